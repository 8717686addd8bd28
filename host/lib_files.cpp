// File services of the shared libraries over the dynamic loader and POSIX.
#include "host/lib_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Names tried beside a file before giving up.
constexpr int kBesideTries = 100;

bool host_form(const char* app_path, std::string* out) {
  std::vector<char> buf(PATH_MAX);
  if (!host_path(app_path, buf.data(), buf.size())) return false;
  *out = buf.data();
  return true;
}

// Compares ASCII letters without case and other bytes exactly; e.g. "A.TTF" with ".ttf" compares
// the last 4 bytes and matches, and an empty suffix matches any name.
bool ends_with_nocase(const char* name, const char* suffix) {
  size_t n = std::strlen(name);
  size_t m = std::strlen(suffix);
  if (m > n) return false;
  for (size_t i = 0; i < m; ++i) {
    unsigned char a = static_cast<unsigned char>(name[n - m + i]);
    unsigned char b = static_cast<unsigned char>(suffix[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Loops over partial writes and retries interrupted ones; a failed or zero-byte write ends it with
// false.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// Converts '/' to '\' so the loaded object's file name comes back in application form, without any
// length limit.
bool host_module_path_of(const void* address, std::string* out) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || !info.dli_fname) return false;
  std::string path = info.dli_fname;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  *out = path;
  return true;
}

int host_append_own_file(const char* app_path, const void* data, size_t n) {
  std::string path;
  if (!host_form(app_path, &path)) return kHostErrNameTooLong;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return host_error_from_errno(errno);
  struct stat st;
  int err = 0;
  // Checked on the opened descriptor, so the file tested is the one written; a file of another
  // user, or a device or pipe, gets 5 and no bytes.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    err = kHostErrAccessDenied;
  } else if (!write_all(fd, static_cast<const char*>(data), n)) {
    err = host_error_from_errno(errno);
  }
  close(fd);
  return err;
}

bool host_regular_file_exists(const char* app_path) {
  std::string path;
  struct stat st;
  return host_form(app_path, &path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the smallest matching name by strcmp, so the answer does not depend on readdir order;
// fstatat follows links, so a link to a regular file counts.
bool host_first_file_with_suffix(const char* dir, const char* suffix, std::string* name) {
  std::string path;
  if (!host_form(dir, &path)) return false;
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool found = false;
  while (const struct dirent* e = readdir(d)) {
    if (!ends_with_nocase(e->d_name, suffix)) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!found || std::strcmp(e->d_name, name->c_str()) < 0) *name = e->d_name;
    found = true;
  }
  closedir(d);
  return found;
}

// Tries "<app_path>.~<pid>_0" up to "_99"; only a taken name (80) moves to the next one, and any
// other error stops the search.
int host_create_beside(const char* app_path, std::string* name, host_file* out) {
  int err = kHostErrFileExists;
  for (int i = 0; i < kBesideTries && err == kHostErrFileExists; ++i) {
    std::string candidate =
        std::string(app_path) + ".~" + std::to_string(getpid()) + "_" + std::to_string(i);
    err = host_create_exclusive(candidate.c_str());
    if (err != 0) continue;
    // Share 0 makes other opens of the reserved file in this process fail with 32 while this
    // handle is open; if this open fails, the reserved name is removed again.
    err = host_file_open(candidate.c_str(), kHostWrite, kHostOpenExisting, 0, out);
    if (err != 0) {
      host_remove_file(candidate.c_str());
      return err;
    }
    *name = candidate;
  }
  // 0 once a name is reserved and opened, or 80 after all 100 names were taken.
  return err;
}

int host_replace_file(const char* from, const char* to) {
  std::string a;
  std::string b;
  if (!host_form(from, &a) || !host_form(to, &b)) return kHostErrNameTooLong;
  return rename(a.c_str(), b.c_str()) == 0 ? 0 : host_error_from_errno(errno);
}
