// Moveable memory handles, as the platform layer expects of the system:
// allocate, lock to an engine address, unlock, resize (possibly moving while
// unlocked), flags, free; lock counts and last-error numbers. Handle ids are
// 9 or more and carry a generation: once a handle is freed its id is refused
// (last error kErrInvalidHandle) until, many frees of its table entry later,
// the id comes round again. The handle table lives in the engine arena.
#pragma once
#include "host/arena.h"

inline constexpr u32 kMemMoveable = 0x0002;   // the only kind the engine asks for
inline constexpr u32 kMemDiscarded = 0x4000;  // flag bit of host_mem_flags
inline constexpr u32 kMemFirstHandle = 9;

// System error numbers the layer sets.
inline constexpr u32 kErrInvalidHandle = 6;
inline constexpr u32 kErrNotEnoughMemory = 8;
inline constexpr u32 kErrNotLocked = 158;

// Last-error number of the calling thread, as the system keeps it.
u32 host_last_error();
void host_set_last_error(u32 e);

// A new handle of size bytes (content zeroed), or 0 with the last error set.
u32 host_mem_alloc(u32 flags, u32 size);
// As host_mem_alloc, but the content is not zeroed (in Debug builds it is
// filled with 0xCB): for callers that write every word before reading it.
// host_mem_realloc still zeroes what a resize adds.
u32 host_mem_alloc_brut(u32 size);
// Locks h and gives its engine address, or 0 with the last error set.
u32 host_mem_lock(u32 h);
// Decrements the lock count: non-zero while h is still locked; 0 when the count
// reached 0 (last error left as it was) or h was not locked (last error 158).
u32 host_mem_unlock(u32 h);
// Resizes h to size bytes keeping its content; an unlocked block may move.
// Gives h, or 0 with the last error set (a locked block that cannot grow in
// place is refused).
u32 host_mem_realloc(u32 h, u32 size, u32 flags);
// 0 when freed; h itself when refused (bad, freed or stale handle).
u32 host_mem_free(u32 h);
// Lock count in the low byte, kMemDiscarded for a bad or freed handle.
u32 host_mem_flags(u32 h);
// Size in bytes as allocated or last resized; 0 for a bad handle.
u32 host_mem_size(u32 h);

// Test controls.
enum HostMemOp { kMemOpAlloc, kMemOpLock, kMemOpRealloc, kMemOpCount };
// The call of kind op that comes after `skip` successful ones fails, `times`
// times in a row.
void host_mem_fail(HostMemOp op, u32 skip, u32 times = 1);
// A whole program can be given the same failures from outside: the
// environment variables QEL_TEST_FAIL_ALLOC, QEL_TEST_FAIL_LOCK and
// QEL_TEST_FAIL_RESIZE, each a decimal N, make the call of that kind after N
// successful ones fail once. They are read at the first memory call of the
// process; anything but a decimal number is ignored. For tests only.
// Every resize of an unlocked block moves it (true) or stays in place when it
// fits (false, the default).
void host_mem_force_move(bool on);
// Injected failures not yet produced, of every kind: 0 once all happened.
u32 host_mem_faults_left();
// Drops every injected failure and the forced move.
void host_mem_reset_faults();
// Handles allocated and not yet freed.
u32 host_mem_live_handles();
// Forgets every handle and discards the arena under them, drops the injected
// failures and the last error: the layer is as in a fresh process.
void host_mem_reset();
