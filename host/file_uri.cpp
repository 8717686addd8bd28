// File URIs of application path names, percent-encoded.
#include "host/file_uri.h"

#include <cstring>

#include "host/files.h"

namespace {

// Size of the buffers for the converted path and the current directory.
constexpr size_t kPathMax = 4096;

bool plain_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

bool host_file_uri(const char* app_path, std::string* out) {
  if (!app_path || !*app_path) return false;
  char path[kPathMax];
  if (!host_path(app_path, path, sizeof path) || !*path) return false;
  std::string full;
  if (path[0] != '/') {
    char cwd[kPathMax];
    if (!host_current_directory(cwd, sizeof cwd)) return false;
    full = std::string(cwd) + "/";
  }
  full += path;
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Each byte is treated as unsigned, so c >> 4 is 0..15. Each byte of a multi-byte character is
  // encoded on its own.
  for (unsigned char c : full) {
    if (plain_byte(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  *out = uri;
  return true;
}
