// Directory listing with opendir, and the wildcard matcher.
#include "host/directories.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace {

// Size of the host path buffer; an application path whose host form does not fit makes
// host_list_directory return kHostErrNameTooLong.
constexpr size_t kHostPathMax = 4096;

// Folds ASCII case only. The cast to unsigned char keeps bytes above 127 a valid argument to
// tolower.
bool same_char(char p, char n) {
  return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(n));
}

// The greedy matcher: on a mismatch it only moves the last star on by one,
// so the work is bounded by |pattern| x |name|.
bool match_plain(const char* p, const char* n) {
  // star holds the last '*' seen and resume the name position it was last tried from. Only that
  // star is ever retried, so nothing scans back to earlier stars.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p && same_char(*p, *n))) {
      ++p;
      ++n;
    } else if (star) {
      // On a mismatch after a star, the star takes one more name character. Example: "a*b" against
      // "axb": 'b' misses 'x', so p returns to 'b' and n moves to the final 'b', which matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

bool is_dir(const std::string& dir, const dirent* e) {
  // d_type settles most entries without a system call. Links and unknown types fall back to stat,
  // which follows a link, so a link to a directory counts as a directory.
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  std::string full = dir + "/" + e->d_name;
  return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int host_list_directory(const char* app_path, std::vector<HostDirEntry>* out) {
  char host[kHostPathMax];
  if (!host_path(app_path, host, sizeof host)) return kHostErrNameTooLong;
  // An empty host path lists the current directory.
  DIR* d = opendir(host[0] ? host : ".");
  if (!d)
    return errno == ENOENT || errno == ENOTDIR ? kHostErrPathNotFound
                                               : host_error_from_errno(errno);
  const std::string dir = host[0] ? host : ".";
  int e = 0;
  for (;;) {
    // errno is cleared so that a null from readdir can tell the end of the directory (errno still
    // 0) from a failure.
    errno = 0;
    const dirent* ent = readdir(d);
    if (!ent) {
      e = errno ? host_error_from_errno(errno) : 0;
      break;
    }
    if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
    // Entries are appended, so whatever out already held is kept.
    out->push_back(HostDirEntry{ent->d_name, is_dir(dir, ent)});
  }
  closedir(d);
  return e;
}

bool host_wildcard_match(const char* pattern, const char* name) {
  // Needed because match_plain wants a literal '.' and would reject names that have no dot.
  if (strcmp(pattern, "*.*") == 0) return true;
  if (match_plain(pattern, name)) return true;
  const size_t n = strlen(pattern);
  // Example: "rep*.*" against "report": match_plain fails on the missing dot, then the stem "rep*"
  // matches.
  if (n < 2 || strcmp(pattern + n - 2, ".*") != 0) return false;
  const std::string stem(pattern, n - 2);
  return match_plain(stem.c_str(), name);
}
