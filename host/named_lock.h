// Named locks shared by every thread of the process and by every process of
// the user: an in-process owner with a recursion count, backed by flock on a
// lock file in a private per-user directory, so that a holder that dies
// (even by SIGKILL) frees the lock.
#pragma once
#include <cstdint>

struct HostNamedLock;

// Opens the lock of that name (created on first use; any bytes allowed, the
// file name is an escaped form of it). The lock files live in $QEL_LOCK_DIR
// when it is set, else in /tmp/qel-locks-<uid>; the directory is made with
// mode 0700 and must be a directory (not a link) owned by the user with no
// access for others. nullptr when the name is empty or the file cannot be
// opened. Every open must be closed with host_named_lock_close.
HostNamedLock* host_named_lock_open(const char* name);
// Waits without limit until the calling thread owns the lock; a thread that
// owns it already only counts one more acquisition. false when the lock file
// cannot be locked (the lock is then not owned).
bool host_named_lock_acquire(HostNamedLock* lock);
// Gives one acquisition back; the last one frees the lock for other threads
// and processes. false, and nothing changes, when the calling thread does not
// own the lock.
bool host_named_lock_release(HostNamedLock* lock);
// Closes one open of the lock (nullptr does nothing). Acquisitions the
// calling thread still holds through it are given back first.
void host_named_lock_close(HostNamedLock* lock);

// The directory of the lock files (made when absent); "" when it cannot be
// made or is not private.
const char* host_named_lock_dir();
