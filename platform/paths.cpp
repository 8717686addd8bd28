// Temporary directory and names; joining, splitting and searching paths.
#include "platform/paths.h"

#include <cstdio>
#include <cstring>

#include "host/files.h"

namespace {

constexpr u32 kMaxPathChars = kPathBuffer - 1;
constexpr u32 kMaxTempCounter = 9999;
constexpr char kTempPrefix[] = "~qel";
constexpr char kTempSuffix[] = ".tmp";

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool ends_with_sep(const char* s) {
  size_t n = strlen(s);
  return n > 0 && is_sep(s[n - 1]);
}

// Appends text to out (kPathBuffer bytes); false when it would not fit.
bool append(char* out, const char* text) {
  size_t n = strlen(out);
  size_t m = strlen(text);
  if (n + m > kMaxPathChars) return false;
  memcpy(out + n, text, m + 1);
  return true;
}

bool exists(const char* path) {
  HostStat st;
  return host_stat(path, &st) == 0;
}

// dir becomes an existing directory ending in a backslash: made when absent.
bool existing_dir_with_sep(char* dir) {
  if (!exists(dir) && host_mkdir(dir) != 0) return false;
  return append(dir, "\\");
}

// Step 2: the Windows directory's own temp directory when it lies on 'D'.
bool windows_temp(char* out) {
  char win[kPathBuffer];
  if (!host_windows_directory(win, sizeof win) || win[0] != 'D') return false;
  strcpy(out, win);
  if (!ends_with_sep(out) && !append(out, "\\")) return false;
  return append(out, "temp") && existing_dir_with_sep(out);
}

}  // namespace

qel_res msdos_TempDirectory(char* out) {
  if (host_temp_path(out, kPathBuffer)) {
    if (ends_with_sep(out) || append(out, "\\")) return qel_res_ok;
  }
  // A temporary directory the system names but that does not fit is refused
  // outright rather than replaced: the fallbacks below would otherwise put
  // the trace and temporary files in "c:\temp", a directory made at the root
  // of the file system.
  if (host_has_temp_path()) {
    fprintf(stderr, "Pelvorn: temporary directory refused: its name is longer than %u characters\n",
            kMaxPathChars);
    out[0] = '\0';
    return qel_res_echec;
  }
  if (windows_temp(out)) return qel_res_ok;
  msdos_JoinPath("c:", "temp", out);
  if (out[0] && existing_dir_with_sep(out)) return qel_res_ok;
  out[0] = '\0';
  return qel_res_echec;
}

qel_res msdos_TempFilePath(char* out) {
  char dir[kPathBuffer];
  if (msdos_TempDirectory(dir) == qel_res_ok) {
    for (u32 n = 1; n <= kMaxTempCounter; ++n) {
      int len = snprintf(out, kPathBuffer, "%s%s%u%s", dir, kTempPrefix, n, kTempSuffix);
      if (len < 0 || static_cast<u32>(len) > kMaxPathChars) break;
      int err = host_create_exclusive(out);
      if (err == 0) return qel_res_ok;
      if (err != kHostErrFileExists) break;
    }
  }
  out[0] = '\0';
  return qel_res_echec;
}

qel_res msdos_JoinPath(const char* directory, const char* name, char* out) {
  out[0] = '\0';
  bool name_alone = directory[0] == '\0' || (name[0] && name[1] == ':');
  bool ok = true;
  if (!name_alone) {
    ok = append(out, directory) && (ends_with_sep(directory) || append(out, "\\"));
  }
  if (!ok || !append(out, name)) out[0] = '\0';
  return qel_res_ok;
}

qel_res msdos_SplitPath(const char* path, char* name, char* directory) {
  const char* last = nullptr;
  for (const char* p = path; *p; ++p) {
    if (is_sep(*p)) last = p;
  }
  size_t dir_len = last ? static_cast<size_t>(last - path) : 0;
  const char* file = last ? last + 1 : path;
  if (dir_len > kMaxPathChars) dir_len = kMaxPathChars;
  memcpy(directory, path, dir_len);
  directory[dir_len] = '\0';
  size_t file_len = strlen(file);
  if (file_len > kMaxPathChars) file_len = kMaxPathChars;
  memcpy(name, file, file_len);
  name[file_len] = '\0';
  return qel_res_ok;
}

qel_res msdos_SearchPath(const char* name, char* out) {
  using DirQuery = bool (*)(char*, size_t);
  const DirQuery queries[] = {host_windows_directory, host_system_directory};
  char dir[kPathBuffer];
  char candidate[kPathBuffer];
  auto try_dir = [&](const char* d) {
    candidate[0] = '\0';
    if (!append(candidate, d) || !append(candidate, "\\") || !append(candidate, name)) return false;
    return exists(candidate);
  };
  for (DirQuery q : queries) {
    if (q(dir, sizeof dir) && try_dir(dir)) {
      strcpy(out, candidate);
      return qel_res_ok;
    }
  }
  if (host_module_file_name(dir, sizeof dir)) {
    char file[kPathBuffer];
    char program_dir[kPathBuffer];
    msdos_SplitPath(dir, file, program_dir);
    if (try_dir(program_dir)) {
      strcpy(out, candidate);
      return qel_res_ok;
    }
  }
  return host_search_env_path(name, out, kPathBuffer) ? qel_res_ok : qel_res_echec;
}
