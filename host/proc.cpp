// The /proc readers of the process listing and of the machine's memory,
// and the machine and user names.
#include "host/proc.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/files.h"

namespace {

// Field numbers of /proc/PID/stat, counted from 1 (pid) as proc(5) does.
constexpr int kFieldPpid = 4;
// With kFieldPpid this bounds the skip loop in host_parse_proc_stat: fields 5 to 19 are skipped
// and field 20, the thread count, is read.
constexpr int kFieldThreads = 20;
// The statm fields are counted in pages; host_proc_data_bytes reads six numbers and keeps the
// sixth.
constexpr int kStatmData = 6;
// The size of each fread chunk; a longer file, such as a big maps file, is read in several chunks.
constexpr size_t kStatMax = 4096;

// The one pid whose files read_proc refuses; 0 means none, and read_proc never refuses pid 0.
u32 g_refuse = 0;

std::string proc_file(u32 pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// Reads a whole /proc file: 0, 2 when the process is gone, 5 when refused.
int read_proc(u32 pid, const char* leaf, std::string* out) {
  // The refusal is checked before the open, so it holds even for a pid that has no directory.
  if (pid != 0 && pid == g_refuse) return kHostErrAccessDenied;
  // The "e" mode, a glibc extension, opens with close-on-exec, so spawned children do not inherit
  // the stream.
  FILE* f = fopen(proc_file(pid, leaf).c_str(), "re");
  // Both ENOENT and ESRCH mean the process has gone, so both map to 2.
  if (!f)
    return errno == ENOENT || errno == ESRCH ? kHostErrFileNotFound : host_error_from_errno(errno);
  char buf[kStatMax];
  size_t got = 0;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
  const bool bad = ferror(f) != 0;
  // errno is saved before fclose, which may change it.
  const int err = errno;
  fclose(f);
  if (bad) return err == ESRCH ? kHostErrFileNotFound : host_error_from_errno(err);
  return 0;
}

// Skips blanks, then reads decimal digits; false when there is no digit or the value passes
// UINT32_MAX, e.g. "4294967296" fails on its last digit. On success p stops at the first
// non-digit.
bool read_u32(const char** p, const char* end, u32* out) {
  while (*p < end && **p == ' ') ++*p;
  const char* start = *p;
  uint64_t v = 0;
  while (*p < end && **p >= '0' && **p <= '9') {
    v = v * 10 + static_cast<uint64_t>(**p - '0');
    if (v > UINT32_MAX) return false;
    ++*p;
  }
  *out = static_cast<u32>(v);
  return *p > start;
}

// Skips one blank-separated field.
bool skip_field(const char** p, const char* end) {
  while (*p < end && **p == ' ') ++*p;
  const char* start = *p;
  while (*p < end && **p != ' ') ++*p;
  return *p > start;
}

}  // namespace

bool host_parse_proc_stat(const char* text, size_t n, HostProcStat* out) {
  const char* end = text + n;
  // The name runs from the first '(' to the last ')', e.g. "12 (a) b) S 1 ..." gives the name "a)
  // b".
  const char* open = static_cast<const char*>(memchr(text, '(', n));
  const char* close = nullptr;
  for (const char* p = end; p > text; --p)
    if (p[-1] == ')') {
      close = p - 1;
      break;
    }
  // Rejects text with no parentheses, or whose last ')' comes before the first '('.
  if (!open || !close || close < open) return false;
  const char* p = text;
  // The pid is read only up to the '(', so digits must come before the name.
  if (!read_u32(&p, open, &out->pid)) return false;
  out->name.assign(open + 1, close);
  p = close + 1;
  // Field 3 is the state; fields from 4 on are numbers.
  if (!skip_field(&p, end)) return false;
  if (!read_u32(&p, end, &out->ppid)) return false;
  // Skips fields 5 to 19 (15 fields), leaving p just before field 20.
  for (int f = kFieldPpid + 1; f < kFieldThreads; ++f)
    if (!skip_field(&p, end)) return false;
  return read_u32(&p, end, &out->threads);
}

int host_proc_pids(std::vector<u32>* out) {
  DIR* d = opendir("/proc");
  if (!d) return host_error_from_errno(errno);
  while (const dirent* e = readdir(d)) {
    char* stop = nullptr;
    const unsigned long v = strtoul(e->d_name, &stop, 10);
    // Names such as ".", "self" or "0" fail these tests: strtoul stops at a non-digit, and a
    // leading '0' is refused.
    if (*stop == '\0' && e->d_name[0] >= '1' && e->d_name[0] <= '9' && v <= UINT32_MAX)
      out->push_back(static_cast<u32>(v));
  }
  closedir(d);
  return 0;
}

int host_proc_stat(u32 pid, HostProcStat* out) {
  std::string text;
  int e = read_proc(pid, "stat", &text);
  if (e != 0) return e;
  return host_parse_proc_stat(text.data(), text.size(), out) ? 0 : kHostErrGeneral;
}

int host_proc_data_bytes(u32 pid, uint64_t* out) {
  std::string text;
  int e = read_proc(pid, "statm", &text);
  if (e != 0) return e;
  std::istringstream in(text);
  uint64_t v = 0;
  for (int f = 1; f <= kStatmData; ++f)
    if (!(in >> v)) return kHostErrGeneral;
  *out = v * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return 0;
}

int host_proc_modules(u32 pid, std::vector<HostProcModule>* out) {
  std::string text;
  int e = read_proc(pid, "maps", &text);
  if (e != 0) return e;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    uint64_t lo = 0, hi = 0;
    int path_at = -1;
    // A line with nothing after the inode leaves path_at at the line end, where operator[] gives
    // '\0'. A line with too few fields leaves path_at at -1. Both are skipped, and so are names
    // like [heap] that do not start with '/'.
    if (sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %n", &lo, &hi, &path_at) < 2) continue;
    if (path_at < 0 || line[static_cast<size_t>(path_at)] != '/') continue;
    const std::string path = line.substr(static_cast<size_t>(path_at));
    HostProcModule* m = nullptr;
    for (HostProcModule& k : *out)
      if (k.path == path) m = &k;
    if (!m) {
      // The path starts with '/', so rfind finds a slash, at index 0 at least.
      const size_t slash = path.rfind('/');
      out->push_back(HostProcModule{path.substr(slash + 1), path, 0});
      // The pointer is taken after push_back, so a reallocation cannot leave it dangling.
      m = &out->back();
    }
    // Every mapping of one path adds to its size, e.g. two 0x1000-byte mappings give 0x2000.
    m->size += hi - lo;
  }
  return 0;
}

u32 host_proc_self() { return static_cast<u32>(getpid()); }

void host_proc_refuse(u32 pid) { g_refuse = pid; }
void host_proc_reset() { g_refuse = 0; }

namespace {

constexpr uint64_t kKilo = 1024;
constexpr uint64_t kPourcent = 100;

}  // namespace

int host_memory_status(HostMemoryStatus* out) {
  std::ifstream in("/proc/meminfo");
  if (!in) return host_error_from_errno(errno);
  *out = HostMemoryStatus{};
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  // Each line is "Key: number kB". The key keeps its colon, getline drops the unit, and the loop
  // ends at the first line that lacks this shape.
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemTotal:") out->total_phys = kb * kKilo;
    if (key == "MemAvailable:") out->avail_phys = kb * kKilo;
    if (key == "SwapTotal:") out->total_swap = kb * kKilo;
    if (key == "SwapFree:") out->avail_swap = kb * kKilo;
  }
  // The guard prevents a division by zero. With 8000000 kB in total and 2000000 kB available, the
  // load is 75.
  if (out->total_phys > 0)
    out->load_percent =
        static_cast<u32>((out->total_phys - out->avail_phys) * kPourcent / out->total_phys);
  return 0;
}

bool host_computer_name(std::string* out) {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is one byte longer than the length passed and starts zeroed, so the name is always
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0) return false;
  *out = name;
  return true;
}

bool host_user_name(std::string* out) {
  // The name is that of the effective user.
  const passwd* pw = getpwuid(geteuid());
  if (!pw || !pw->pw_name) return false;
  *out = pw->pw_name;
  return true;
}
