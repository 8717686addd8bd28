// fsync, atomic replacement with a directory flush, and the fault points.
#include "host/durable.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// nth is the armed operation (0: disarmed), seen is the count since arming, and action is what
// happens when seen reaches nth.
struct Fault {
  u32 nth = 0;
  u32 seen = 0;
  HostFaultAction action = kHostFaultFail;
};
// One entry per HostFaultKind, indexed by the kind.
Fault g_faults[kHostFaultKinds];

// Flushes the directory that holds the host path (its entries: a rename is
// durable only once its directory is).
int sync_parent(const char* host) {
  char dir[PATH_MAX];
  size_t n = strlen(host);
  // n must leave room for the terminator.
  if (n >= sizeof dir) return kHostErrNameTooLong;
  memcpy(dir, host, n + 1);
  char* slash = strrchr(dir, '/');
  // With no slash the file lies in the current directory, so "." is flushed. For "/name" the slash
  // itself is kept so the root is flushed.
  if (!slash) {
    dir[0] = '.';
    dir[1] = '\0';
  } else if (slash == dir) {
    dir[1] = '\0';
  } else {
    *slash = '\0';
  }
  // O_DIRECTORY makes the open fail on a non-directory. fsync on a read-only directory descriptor
  // flushes its entries.
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return host_error_from_errno(errno);
  int r = fsync(fd) == 0 ? 0 : host_error_from_errno(errno);
  close(fd);
  return r;
}

}  // namespace

int host_replace_durable(const char* from, const char* to) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  if (!host_path(from, a, sizeof a) || !host_path(to, b, sizeof b)) return kHostErrNameTooLong;
  // The fault is checked before the rename, so an armed fault leaves both names as they were.
  if (host_fault_hit(kHostFaultRename)) return kHostErrAccessDenied;
  if (rename(a, b) != 0) return host_error_from_errno(errno);
  // The directory is flushed only after the rename, so the new entry is on disk before success is
  // reported.
  return sync_parent(b);
}

void host_fault_arm(HostFaultKind kind, u32 nth, HostFaultAction action) {
  // Kinds past the table are ignored, so g_faults is never indexed out of range.
  if (kind >= kHostFaultKinds) return;
  // seen restarts at 0, so nth counts from this call.
  g_faults[kind] = Fault{nth, 0, action};
}

void host_fault_reset() {
  for (Fault& f : g_faults) f = Fault{};
}

void host_fault_arm_from_env() {
  const char* text = getenv("QEL_FAULT_KILL_WRITE");
  if (!text || !*text) return;
  char* end = nullptr;
  // Only an all-digit value from 1 to UINT32_MAX arms; "0" or "12x" leave the faults unchanged.
  unsigned long n = strtoul(text, &end, 10);
  if (*end == '\0' && n > 0 && n <= UINT32_MAX)
    host_fault_arm(kHostFaultWrite, static_cast<u32>(n), kHostFaultKill);
}

bool host_fault_hit(HostFaultKind kind) {
  Fault& f = g_faults[kind];
  // Every call counts, even for a disarmed kind; arming resets the count.
  ++f.seen;
  // Example: nth 3: calls 1 and 2 return false, call 3 fails, and later calls pass because seen
  // has gone past nth, so a fault fires once.
  if (f.nth == 0 || f.seen != f.nth) return false;
  // SIGKILL cannot be caught, so the process ends at this operation.
  if (f.action == kHostFaultKill) raise(SIGKILL);
  return true;
}
