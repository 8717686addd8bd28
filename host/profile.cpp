// The private-profile (ini) reader.
#include "host/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "host/files.h"

namespace {

constexpr const char* kBlanks = " \t\r\n\v\f";
// Long enough for any path the libraries build.
constexpr size_t kPathMax = 4096;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

bool same_ascii_nocase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> section_of(const std::string& line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

std::optional<std::string> lookup(const char* app_path, const char* section, const char* key) {
  if (!app_path || !section || !key) return std::nullopt;
  char host[kPathMax];
  if (!host_path(app_path, host, sizeof host)) return std::nullopt;
  HostStat st;
  if (host_stat(app_path, &st) != 0 || st.is_dir) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw;
  bool inside = false;
  while (std::getline(in, raw)) {
    std::string line = trim(raw);
    if (auto name = section_of(line)) {
      inside = same_ascii_nocase(*name, section);
      continue;
    }
    size_t eq = line.find('=');
    if (!inside || eq == std::string::npos) continue;
    if (same_ascii_nocase(trim(line.substr(0, eq)), key)) {
      return unquote(trim(line.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

size_t host_private_profile_string(const char* app_path, const char* section, const char* key,
                                   const char* def, char* out, size_t size) {
  if (!out || size == 0) return 0;
  std::optional<std::string> found = lookup(app_path, section, key);
  std::string value;
  if (found) {
    value = *found;
  } else if (def) {
    value = def;
    size_t end = value.find_last_not_of(' ');
    value.resize(end == std::string::npos ? 0 : end + 1);
  }
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n;
}

long host_private_profile_int(const char* app_path, const char* section, const char* key,
                              long def) {
  std::optional<std::string> found = lookup(app_path, section, key);
  if (!found) return def;
  errno = 0;
  long v = std::strtol(found->c_str(), nullptr, 10);
  if (errno == ERANGE) return v < 0 ? LONG_MIN : LONG_MAX;
  return v;
}
