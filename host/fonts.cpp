// The font table: system faces, declared font files and added resources.
#include "host/fonts.h"

#include <algorithm>
#include <map>

#include "host/files.h"

namespace {

// A path whose host form does not fit this buffer makes host_form fail.
constexpr size_t kPathMax = 4096;

const std::vector<std::string> kDefaultFaces = {"Arial", "Courier New", "Times New Roman"};

// Files are keyed by host form, so application spellings that give the same host form meet in one
// entry; added keeps duplicates so each addition needs its own removal.
struct FontTable {
  std::vector<std::string> system_faces = kDefaultFaces;
  std::map<std::string, std::string> declared;  // host path -> face
  std::vector<std::string> added;               // host paths, one per addition
  unsigned last_error = 0;
};

FontTable& table() {
  static FontTable t;
  return t;
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool host_form(const char* app_path, std::string* out) {
  char buf[kPathMax];
  if (!app_path || !*app_path || !host_path(app_path, buf, sizeof buf)) return false;
  *out = buf;
  return true;
}

}  // namespace

// A declared file counts only while it is added and not removed; its face is looked up at query
// time, so declaring the file again changes what an already added file brings.
bool host_font_face_exists(const char* face) {
  if (!face || !*face) return false;
  const FontTable& t = table();
  std::string wanted = lower(face);
  for (const std::string& f : t.system_faces) {
    if (lower(f) == wanted) return true;
  }
  for (const std::string& file : t.added) {
    auto d = t.declared.find(file);
    if (d != t.declared.end() && lower(d->second) == wanted) return true;
  }
  return false;
}

int host_font_add_resource(const char* app_path) {
  FontTable& t = table();
  std::string path;
  HostStat st;
  if (!host_form(app_path, &path) || host_stat(app_path, &st) != 0 || st.is_dir) {
    t.last_error = kHostFontErrNotFound;
    return 0;
  }
  // The existence check comes first, so a missing file gives 2 even when declared, and only an
  // existing undeclared file gives 11.
  if (t.declared.count(path) == 0) {
    t.last_error = kHostFontErrBadFormat;
    return 0;
  }
  t.added.push_back(path);
  return 1;
}

bool host_font_remove_resource(const char* app_path) {
  FontTable& t = table();
  std::string path;
  auto it =
      host_form(app_path, &path) ? std::find(t.added.begin(), t.added.end(), path) : t.added.end();
  if (it == t.added.end()) {
    t.last_error = kHostFontErrNotFound;
    return false;
  }
  t.added.erase(it);
  return true;
}

// Successful calls leave it unchanged, so it may describe an older failure.
unsigned host_font_last_error() { return table().last_error; }

void host_font_declare_file(const char* app_path, const char* face) {
  std::string path;
  if (host_form(app_path, &path) && face) table().declared[path] = face;
}

void host_font_set_system_faces(const std::vector<std::string>& faces) {
  table().system_faces = faces;
}

std::vector<std::string> host_font_added_files() { return table().added; }

void host_fonts_reset() { table() = FontTable{}; }
