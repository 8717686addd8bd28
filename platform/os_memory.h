// Memory handles of the os_ layer: moveable blocks locked to an engine
// address while used. Failures are traced as label lines.
#pragma once
#include "base/value.h"

// A moveable handle of size bytes. 1, or qel_res_trop_long (9) when refused (traced as
// "os_alloc_handle error").
qel_res os_alloc_handle(u32 size, u32* handle);
// Allocates and locks. 1, qel_res_trop_long (9) or 35 (the handle is freed again on 35).
qel_res os_alloc_lock(u32 size, u32* handle, u32* address);
// The same without zeroing the block (host_mem_alloc_brut): for callers that
// write every word before they read it.
qel_res os_alloc_lock_brut(u32 size, u32* handle, u32* address);
// 1 and the locked address, or 35 after "msdos_GlobalLock error".
qel_res os_lock(u32 handle, u32* address);
// Unlocks; traces an unlock problem or a handle still locked.
void os_unlock(u32 handle);
// Resizes an unlocked handle (its content kept). 1, or 9 after
// "os_set_handle_size error".
qel_res os_set_handle_size(u32 size, u32* handle);
// Resizes a locked block keeping its first `keep` bytes: in place when the
// system can, else into a new locked handle that replaces the old one (freed).
// 1 with *handle and *address the block's (possibly new) handle and address.
// On failure (qel_res_trop_long (9) or qel_res_echec_systeme (35)) nothing changed: *handle and
// *address are untouched, the old block is still allocated, locked at the same address, its content
// and size as before. Callers re-read both after the call either way.
qel_res os_grow_handle(u32 keep, u32 size, u32* handle, u32* address);
// Size in bytes of a handle as allocated or last resized (0 for a bad one).
u32 os_handle_size(u32 handle);
// Unlocks, then frees: as os_free_handle.
u32 os_unlock_free(u32 handle);
// 0 when freed; otherwise the handle's discarded flag (flags AND 0x4000).
u32 os_free_handle(u32 handle);
// True once an allocation, lock or resize was refused (and traced) since the
// last os_oublie_refus_memoire: a run that met one did not do all it was
// asked, whatever its rules answered.
bool os_memoire_refusee();
void os_oublie_refus_memoire();
