// Targets of the view: schemes taken as given, paths made file URIs, and
// the PDF test on the path's extension.
#include "libs/htmlview/target.h"

#include "host/file_uri.h"

namespace {

constexpr const char* kBlank = "about:blank";
constexpr const char* kPassed[] = {"http", "https", "file"};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool scheme_char(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The lower-case scheme of a URL ("" for a path: none, or a one-letter
// drive prefix).
std::string scheme_of(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return "";
  for (size_t i = 0; i < colon; ++i) {
    if (!scheme_char(text[i], i == 0)) return "";
  }
  return lower(text.substr(0, colon));
}

}  // namespace

bool target_uri(const std::string& path_or_url, std::string* uri) {
  if (path_or_url == kBlank) {
    *uri = path_or_url;
    return true;
  }
  std::string scheme = scheme_of(path_or_url);
  if (scheme.empty()) return host_file_uri(path_or_url.c_str(), uri);
  for (const char* passed : kPassed) {
    if (scheme == passed) {
      *uri = path_or_url;
      return true;
    }
  }
  return false;
}

bool target_is_pdf(const std::string& path_or_url) {
  std::string path = path_or_url;
  if (!scheme_of(path).empty()) path = path.substr(0, path.find_first_of("?#"));
  size_t dot = path.rfind('.');
  size_t separator = path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
    return false;
  }
  return lower(path.substr(dot + 1)) == "pdf";
}
