// The private-profile (ini) reader.
#include "host/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/lib_support.h"

namespace {

constexpr const char* kBlanks = " \t\r\n\v\f";
// Long enough for any path the libraries build.
constexpr size_t kPathMax = 4096;

// "  a b \r" gives "a b"; a line that is all blanks gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// Only A-Z are folded; other bytes, including non-ASCII ones, must match exactly.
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

// Removes one pair only when both ends hold the same quote: 'x' gives x, while "x' stays as it is.
std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> section_of(const std::string& line) {
  // Callers pass trimmed lines; text after the first ']' is ignored, so "[a]x" names a.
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
  // A directory is refused before the stream is opened.
  if (host_stat(app_path, &st) != 0 || st.is_dir) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw;
  bool inside = false;
  while (std::getline(in, raw)) {
    std::string line = trim(raw);
    if (auto name = section_of(line)) {
      // Every header resets inside, so a key is found only under a section of the wanted name, in
      // any of its repeats.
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
  // With no room even for the terminator, nothing is written and 0 is returned.
  if (!out || size == 0) return 0;
  std::optional<std::string> found = lookup(app_path, section, key);
  std::string value;
  if (found) {
    value = *found;
  } else if (def) {
    value = def;
    // Only spaces are trimmed from the default, and only at its end; a found value is already
    // trimmed by lookup.
    size_t end = value.find_last_not_of(' ');
    value.resize(end == std::string::npos ? 0 : end + 1);
  }
  // A value "hello" with size 4 gives n = 3 and out = "hel".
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
  // A number out of range gives LONG_MAX or LONG_MIN, by its sign.
  if (errno == ERANGE) return v < 0 ? LONG_MIN : LONG_MAX;
  return v;
}

// ---- Listing and writing ----

namespace {

struct IniText {
  std::vector<std::string> lines;  // without their line ends
  // Becomes "\r\n" when any line ended in CR, so one CRLF line makes the whole rewritten file
  // CRLF.
  std::string eol = "\n";
};

// False only when the path cannot be mapped; a missing file gives true, exists false and no lines.
bool read_lines(const char* app_path, IniText* out, bool* exists) {
  char host[kPathMax];
  if (!host_path(app_path, host, sizeof host)) return false;
  std::ifstream in(host, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return true;
  std::string raw;
  bool crlf = false;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      crlf = true;
    }
    out->lines.push_back(raw);
  }
  if (crlf) out->eol = "\r\n";
  return true;
}

// The key name of a "key=value" line, or nothing.
std::optional<std::string> key_of(const std::string& raw) {
  // Headers and lines without '=' are not keys; the key is trimmed.
  std::string line = trim(raw);
  size_t eq = line.find('=');
  if (line.empty() || line.front() == '[' || eq == std::string::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

bool has_line_end(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// The edited lines: the key set, deleted, or the section deleted.
std::vector<std::string> edited(const IniText& ini, const char* section, const char* key,
                                const char* value) {
  std::vector<std::string> out;
  bool inside = false;
  bool done = false;
  // The index in out where a new key of the section goes; npos until a line of the section is
  // seen.
  size_t section_end = std::string::npos;  // after the last key line of the section
  for (const std::string& raw : ini.lines) {
    // A header sets inside and still runs through the rest of the loop, so it can move
    // section_end.
    if (auto name = section_of(trim(raw))) inside = same_ascii_nocase(*name, section);
    // Deleting a section drops its header and every line up to the next header of another name,
    // for each section of that name.
    if (inside && !key) continue;  // deleting the section: drop header and lines
    auto k = inside ? key_of(raw) : std::nullopt;
    if (k && key && same_ascii_nocase(*k, key)) {
      if (!value) continue;  // deleting the key
      // The first matching key gets the new line. Later duplicates are kept as they stand, except
      // when deleting, where every match is dropped.
      out.push_back(done ? raw : std::string(key) + "=" + value);
      done = true;
      section_end = out.size();
      continue;
    }
    out.push_back(raw);
    // section_end follows only headers and key lines, so blank or comment lines after a section
    // stay after the new key. For "[s]","a=1","","[t]", setting b inserts at index 2.
    if (inside && (k || section_of(trim(raw)))) section_end = out.size();
  }
  // Nothing is inserted after a section delete, a key delete, or a replacement.
  if (!key || !value || done) return out;
  std::string line = key;
  line.append("=").append(value);
  if (section_end != std::string::npos) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(section_end), line);
  } else {
    std::string header = "[";
    header.append(section).append("]");
    out.push_back(header);
    out.push_back(line);
  }
  return out;
}

}  // namespace

std::vector<std::string> host_private_profile_keys(const char* app_path, const char* section) {
  std::vector<std::string> keys;
  IniText ini;
  bool exists = false;
  if (!app_path || !section || !read_lines(app_path, &ini, &exists)) return keys;
  bool inside = false;
  for (const std::string& raw : ini.lines) {
    if (auto name = section_of(trim(raw))) {
      inside = same_ascii_nocase(*name, section);
      continue;
    }
    auto k = inside ? key_of(raw) : std::nullopt;
    if (!k) continue;
    bool seen = false;
    // Duplicates are matched without regard to ASCII case, so the first spelling is kept.
    for (const std::string& have : keys) seen = seen || same_ascii_nocase(have, k->c_str());
    if (!seen) keys.push_back(*k);
  }
  return keys;
}

int host_write_private_profile_string(const char* app_path, const char* section, const char* key,
                                      const char* value) {
  // Every argument is checked before the file is read, so a refused call changes nothing.
  if (!app_path || !section || has_line_end(section) || has_line_end(key) || has_line_end(value) ||
      (key && std::strchr(key, '='))) {
    return kHostErrInvalidParameter;
  }
  IniText ini;
  bool exists = false;
  // read_lines fails only when the application path cannot be mapped to a host path.
  if (!read_lines(app_path, &ini, &exists)) return kHostErrNameTooLong;
  // A delete on a missing file succeeds without creating the file.
  if (!exists && (!key || !value)) return 0;  // nothing to delete
  std::string text;
  // Every line, the last included, ends with the file's own line end.
  for (const std::string& line : edited(ini, section, key, value)) text += line + ini.eol;
  return host_write_whole_file(app_path, text);
}
