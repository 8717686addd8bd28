// Counted library loading, case-insensitive names and trace-file removal.
#include "host/lib_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/durable.h"
#include "host/files.h"
#include "host/lib_files.h"

namespace {

constexpr size_t kPathMax = 4096;

// Converts an application path to its host form through host_path. Returns false for a null path
// or when host_path refuses it within kPathMax bytes.
bool host_form(const char* app_path, std::string* out) {
  std::vector<char> buf(kPathMax);
  if (!app_path || !host_path(app_path, buf.data(), buf.size())) return false;
  *out = buf.data();
  return true;
}

// The strings are equal when they match byte for byte after folding only A-Z to lower case and
// both end together: "Read.ME" equals "read.me", but "abc" and "abcd" differ when 'd' meets the
// terminator.
bool same_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The entry of dir matching name without regard to case, or "".
std::string match_in(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  struct stat st;
  // lstat lets an exact name count even when it is a dangling link, and the exact spelling wins
  // before any scan.
  if (lstat(exact.c_str(), &st) == 0) return name;
  // An empty dir is the root, where host_find_nocase's walk starts.
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return "";
  std::string best;
  while (const struct dirent* e = readdir(d)) {
    // Keeping the smallest match makes the result independent of readdir order, so "A.txt" wins
    // over "a.txt".
    if (same_nocase(e->d_name, name.c_str()) && (best.empty() || best > e->d_name)) {
      best = e->d_name;
    }
  }
  closedir(d);
  return best;
}

}  // namespace

void* host_library_load(const char* app_path, std::string* why) {
  std::string path;
  if (!app_path || !*app_path || !host_form(app_path, &path)) {
    if (why) *why = "the path is empty or does not fit";
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load, so a missing symbol fails here and not at a later
  // call. RTLD_LOCAL keeps the library's symbols from serving later loads.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && why) {
    const char* e = dlerror();
    *why = e ? e : "the library cannot be loaded";
  }
  return library;
}

void* host_library_entry(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

void host_library_free(void* library) {
  if (library) dlclose(library);
}

bool host_find_nocase(const char* app_path, const char* base, std::string* out) {
  std::string path;
  if (!app_path || !*app_path || !host_form(app_path, &path)) return false;
  // A relative path gets base's host form or the current directory in front, so the walk below
  // always starts at the root.
  if (path.front() != '/') {
    std::string from;
    if (base && *base) {
      if (!host_form(base, &from)) return false;
    } else {
      std::vector<char> cwd(kPathMax);
      if (!getcwd(cwd.data(), cwd.size())) return false;
      from = cwd.data();
    }
    path = from + "/" + path;
  }
  std::string done;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    // Empty parts from doubled or trailing slashes, and ".", add nothing.
    if (part.empty() || part == ".") continue;
    // ".." is kept literally, and the next part is listed through it: "/home/u/Docs/../notes"
    // matches "Docs", then scans "/home/u/Docs/.." for "notes".
    std::string found = part == ".." ? part : match_in(done, part);
    if (found.empty()) return false;
    done += "/" + found;
  }
  struct stat st;
  if (stat(done.empty() ? "/" : done.c_str(), &st) != 0) return false;
  *out = done.empty() ? "/" : done;
  return true;
}

int host_remove_own_file(const char* app_path) {
  std::string path;
  if (!host_form(app_path, &path)) return kHostErrNameTooLong;
  struct stat st;
  // lstat examines a link itself, so the next check refuses the link and not its target.
  if (lstat(path.c_str(), &st) != 0) return host_error_from_errno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return kHostErrAccessDenied;
  return unlink(path.c_str()) == 0 ? 0 : host_error_from_errno(errno);
}

int host_write_whole_file(const char* app_path, const std::string& text) {
  std::string temp;
  host_file f = 0;
  int err = host_create_beside(app_path, &temp, &f);
  if (err != 0) return err;
  size_t done = 0;
  // Writes in chunks until all of text is out. A write of 0 bytes without an error counts as a
  // full disk, which ends the loop instead of spinning.
  while (err == 0 && done < text.size()) {
    u32 put = 0;
    err = host_file_write(f, text.data() + done, static_cast<u32>(text.size() - done), &put);
    if (err == 0 && put == 0) err = kHostErrDiskFull;
    done += put;
  }
  if (err == 0) err = host_file_sync(f);
  host_file_close(f);
  if (err == 0) err = host_replace_durable(temp.c_str(), app_path);
  // On any failure, including the replace, the new file is removed and app_path keeps its old
  // content.
  if (err != 0) host_remove_file(temp.c_str());
  return err;
}
