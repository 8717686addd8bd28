// Processes of the machine read from /proc: identifiers, the status line of
// each (name, parent, threads), its data size and its mapped modules. A
// process that ends during a walk simply vanishes from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/arena.h"

// The longest command name /proc gives (the kernel's 16 bytes less the zero).
inline constexpr size_t kHostProcNameMax = 15;

struct HostProcStat {
  u32 pid;
  u32 ppid;
  u32 threads;
  std::string name;  // the command name, as its bytes stand
};

// Reads "pid (name) state ppid ... num_threads ..." as /proc/PID/stat gives
// it. The name runs to the LAST ')' of the text (a name may hold ')' and
// blanks, and is chosen by whoever started the process); the fields are read
// after it. false for text that does not have that shape.
bool host_parse_proc_stat(const char* text, size_t n, HostProcStat* out);

// The identifiers of the running processes, in the order /proc lists them.
// 0, or the system error number when /proc cannot be read.
int host_proc_pids(std::vector<u32>* out);

// The status of one process. 0; 2 when it does not exist (any more); 5 when
// its files are refused; another error number otherwise.
int host_proc_stat(u32 pid, HostProcStat* out);

// The data and stack size of the process in bytes (/proc/PID/statm, field 6,
// times the page size). 0, or 2 / 5 / another error number as above.
int host_proc_data_bytes(u32 pid, uint64_t* out);

struct HostProcModule {
  std::string name;  // the file name, after the last '/'
  std::string path;  // the full path of the mapped file
  uint64_t size;     // the bytes of all its mappings
};
// The files mapped into the process (shared objects and the executable), in
// order of first appearance in /proc/PID/maps. 0, or 2 / 5 / another error
// number as above.
int host_proc_modules(u32 pid, std::vector<HostProcModule>* out);

// The process's own identifier.
u32 host_proc_self();

// Test injection: every /proc file of pid is refused (5) as if it belonged
// to another user; 0 clears. host_proc_reset clears too.
void host_proc_refuse(u32 pid);
void host_proc_reset();

// ---- The machine ----

struct HostMemoryStatus {
  u32 load_percent;  // used physical memory, percent
  uint64_t total_phys;
  uint64_t avail_phys;
  uint64_t total_swap;
  uint64_t avail_swap;
};
// From /proc/meminfo. 0, or the system error number.
int host_memory_status(HostMemoryStatus* out);
// The machine's name and the process user's name, as their bytes stand.
// false when the system has none.
bool host_computer_name(std::string* out);
bool host_user_name(std::string* out);
