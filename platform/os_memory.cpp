// Memory handles of the os_ layer over the host's moveable handles.
#include "platform/os_memory.h"

#include <cstring>

#include "base/channels.h"
#include "base/trace.h"
#include "host/memory.h"

namespace {

// Failure lines go to the trace whatever the current channel is: written to
// the channel in use they would land in a file a rule is writing (channel 4)
// or in the text of a message being expanded (channel 3).
void trace_label(const char* label, u32 n) {
  u32 canal = out_canal_courant();
  out_canal(qel_canal_trace);
  qel_trace_long(label, static_cast<i32>(n));
  out_canal(canal);
}

bool g_refus = false;  // a memory call was refused since the last reset

// A refused call: traced, and remembered for the run's exit code.
void trace_refus(const char* label) {
  g_refus = true;
  trace_label(label, host_last_error());
}

}  // namespace

bool os_memoire_refusee() { return g_refus; }
void os_oublie_refus_memoire() { g_refus = false; }

namespace {

qel_res alloc_handle(u32 size, bool zeroed, u32* handle) {
  u32 h = zeroed ? host_mem_alloc(kMemMoveable, size) : host_mem_alloc_brut(size);
  if (!h) {
    // Refused allocations are traced like refused locks and resizes: several
    // callers pass the refusal on without a line of their own.
    trace_refus("os_alloc_handle error");
    return qel_res_trop_long;
  }
  *handle = h;
  return qel_res_ok;
}

qel_res alloc_lock(u32 size, bool zeroed, u32* handle, u32* address) {
  u32 h = 0;
  qel_res r = alloc_handle(size, zeroed, &h);
  if (r != qel_res_ok) return r;
  r = os_lock(h, address);
  if (r != qel_res_ok) {
    os_free_handle(h);
    return r;
  }
  *handle = h;
  return qel_res_ok;
}

}  // namespace

qel_res os_alloc_handle(u32 size, u32* handle) { return alloc_handle(size, true, handle); }

qel_res os_lock(u32 handle, u32* address) {
  u32 a = host_mem_lock(handle);
  if (!a) {
    trace_refus("msdos_GlobalLock error");
    return qel_res_echec_systeme;
  }
  *address = a;
  return qel_res_ok;
}

qel_res os_alloc_lock(u32 size, u32* handle, u32* address) {
  return alloc_lock(size, true, handle, address);
}

qel_res os_alloc_lock_brut(u32 size, u32* handle, u32* address) {
  return alloc_lock(size, false, handle, address);
}

void os_unlock(u32 handle) {
  host_set_last_error(0);
  u32 still_locked = host_mem_unlock(handle);
  if (still_locked == 0) {
    u32 err = host_last_error();
    if (err != 0) trace_label("os_unlock Probleme memoire", err);
  } else {
    trace_label("os_unlock Memoire non deverouille", handle);
  }
}

qel_res os_set_handle_size(u32 size, u32* handle) {
  host_set_last_error(0);
  u32 h = host_mem_realloc(*handle, size, 0);
  if (!h) {
    trace_refus("os_set_handle_size error");
    return qel_res_trop_long;
  }
  *handle = h;
  return qel_res_ok;
}

// The block stays locked at its address until its replacement is ready.
// Unlocking first, as the system's own recipe does, means a re-lock that
// fails after a resize leaves the caller's structure unlocked and possibly
// moved, its old address pointing into freed storage; here every failure
// leaves the old block exactly as it was.
qel_res os_grow_handle(u32 keep, u32 size, u32* handle, u32* address) {
  // A locked block is only ever resized in place: its address stays valid.
  if (host_mem_realloc(*handle, size, 0) == *handle) return qel_res_ok;
  u32 nh = 0, na = 0;
  qel_res r = os_alloc_lock(size, &nh, &na);
  if (r != qel_res_ok) return r;
  u32 n = keep < size ? keep : size;
  memcpy(at<unsigned char>(na), at<unsigned char>(*address), n);
  os_unlock_free(*handle);
  *handle = nh;
  *address = na;
  return qel_res_ok;
}

u32 os_handle_size(u32 handle) { return host_mem_size(handle); }

u32 os_free_handle(u32 handle) {
  if (host_mem_free(handle) == 0) return 0;
  return host_mem_flags(handle) & kMemDiscarded;
}

u32 os_unlock_free(u32 handle) {
  host_mem_unlock(handle);
  return os_free_handle(handle);
}
