// Durable file updates: flushing a file to the disk, replacing a file by
// another in one atomic step, and the fault points tests arm to make the Nth
// write, flush or rename fail (or stop the process there).
#pragma once
#include "host/files.h"

// Flushes the file's data and size to the disk (fsync). 0, or the system
// error number (6 for a handle that is not open).
int host_file_sync(host_file h);

// Gives the open file the permission bits of the file it is about to
// replace (an application path name), or, when there is no such file, those
// a new file gets under the process's umask (0666 & ~umask): a file made
// privately and renamed over another must not change who may read it. 0, or
// the system error number (6 for a handle that is not open).
int host_file_take_mode(host_file h, const char* replaced);

// Replaces `to` by `from` in one step (rename over an existing file), then
// flushes the directory of `to`, so that after any failure or crash the name
// holds either the old file or the new one, never a mixture. 0, or the
// system error number (nothing replaced then).
int host_replace_durable(const char* from, const char* to);

// ---- Fault points ----

// The operations a fault can be armed on.
enum HostFaultKind : u32 { kHostFaultWrite = 0, kHostFaultSync = 1, kHostFaultRename = 2 };
inline constexpr u32 kHostFaultKinds = 3;
// What happens at the armed operation: it fails (a write stores half its
// bytes first, as a full disk does), or the process is killed on the spot.
enum HostFaultAction : u32 { kHostFaultFail = 0, kHostFaultKill = 1 };

// Arms the nth (from 1) operation of the kind counted from now; 0 disarms
// it. Every kind counts its operations from its own arming.
void host_fault_arm(HostFaultKind kind, u32 nth, HostFaultAction action);
// Disarms every kind and clears the counts.
void host_fault_reset();
// Arms from the environment: QEL_FAULT_KILL_WRITE=n kills the process at
// its nth write from now (the whole-program crash tests). No variable: no
// change.
void host_fault_arm_from_env();
// Counts one operation of the kind: true when it is the armed one and must
// fail (the kill action does not return).
bool host_fault_hit(HostFaultKind kind);
