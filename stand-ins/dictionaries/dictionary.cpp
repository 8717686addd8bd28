// Dictionary files, lookups and the control state of the stand-ins.
#include "dictionary.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "host/lib_files.h"
#include "host/lib_support.h"

int g_dico_open_count = 0;

namespace {

struct Control {
  std::map<std::string, std::string> scripted;
  std::set<std::string> failing;
  bool unterminated = false;
  std::string calls;
};

Control& control() {
  static Control c;
  return c;
}

// The stand-in's own directory, in application form.
std::string own_directory() {
  std::string path;
  host_module_path_of(reinterpret_cast<const void*>(&own_directory), &path);
  // Keeps the path up to and including its last backslash, so C:\s\Quilnet.dll gives C:\s\; a path
  // with no backslash gives an empty directory.
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

bool dico_find(const std::string& name, std::string* found) {
  return !name.empty() && host_find_nocase(name.c_str(), own_directory().c_str(), found);
}

bool dico_read(const std::string& name, const char* header, DicoEntries* out) {
  std::string found;
  if (!dico_find(name, &found)) return false;
  std::ifstream in(found, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The header must match exactly once one trailing carriage return is dropped; out is cleared
  // only after this check, so a failed read leaves it untouched.
  if (line != header) return false;
  out->clear();
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    // The key is the text before the first '=', so a phrase may hold '=' ("12=a=b" gives key 12
    // and phrase a=b); lines without '=' are skipped, and emplace keeps the first of a repeated
    // key.
    if (eq != std::string::npos) out->emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

void dico_record(const std::string& name, std::initializer_list<std::string> args) {
  std::string line = name;
  for (const std::string& a : args) line += "|" + a;
  control().calls += line + "\n";
}

bool dico_failing(const char* function) { return control().failing.count(function) != 0; }

bool dico_lookup(const DicoEntries* entries, const std::string& key, char* buffer, int size) {
  if (!buffer || size < 1) return false;
  const Control& c = control();
  std::string phrase;
  // Scripted phrases win over the file's and are found even when entries is null.
  auto s = c.scripted.find(key);
  if (s != c.scripted.end()) {
    phrase = s->second;
  } else if (entries && entries->count(key)) {
    phrase = entries->at(key);
  } else {
    return false;
  }
  size_t room = static_cast<size_t>(size);
  // An empty phrase falls through to the normal copy; phrase "ab" with size 5 fills the buffer
  // with "ababa" and no zero byte.
  if (c.unterminated && !phrase.empty()) {
    for (size_t i = 0; i < room; ++i) buffer[i] = phrase[i % phrase.size()];
    return true;
  }
  // At most size - 1 bytes are copied so the zero byte fits; size 1 gives just the zero byte.
  size_t n = std::min(phrase.size(), room - 1);
  std::memcpy(buffer, phrase.data(), n);
  buffer[n] = '\0';
  return true;
}

void dico_control_reset() { control() = Control{}; }

void dico_control_script_phrase(const char* key, const char* phrase) {
  // A null key is ignored; a null phrase scripts an empty one, which still counts as found.
  if (key) control().scripted[key] = phrase ? phrase : "";
}

void dico_control_fail(const char* function) {
  if (function) control().failing.insert(function);
}

void dico_control_unterminated(int on) { control().unterminated = on != 0; }

const char* dico_control_calls() { return control().calls.c_str(); }

int dico_control_open_count() { return g_dico_open_count; }
