// Memory handles of the os_ layer over the host's moveable handles.
#include "platform/os_memory.h"

#include <cstring>

#include "base/trace.h"
#include "host/memory.h"

qel_res os_alloc_handle(u32 size, u32* handle) {
  u32 h = host_mem_alloc(kMemMoveable, size);
  if (!h) return qel_res_trop_long;
  *handle = h;
  return qel_res_ok;
}

qel_res os_lock(u32 handle, u32* address) {
  u32 a = host_mem_lock(handle);
  if (!a) {
    qel_trace_long("msdos_GlobalLock error", static_cast<i32>(host_last_error()));
    return qel_res_echec_systeme;
  }
  *address = a;
  return qel_res_ok;
}

qel_res os_alloc_lock(u32 size, u32* handle, u32* address) {
  u32 h = 0;
  qel_res r = os_alloc_handle(size, &h);
  if (r != qel_res_ok) return r;
  r = os_lock(h, address);
  if (r != qel_res_ok) {
    os_free_handle(h);
    return r;
  }
  *handle = h;
  return qel_res_ok;
}

void os_unlock(u32 handle) {
  host_set_last_error(0);
  u32 still_locked = host_mem_unlock(handle);
  if (still_locked == 0) {
    u32 err = host_last_error();
    if (err != 0) qel_trace_long("os_unlock Probleme memoire", static_cast<i32>(err));
  } else {
    qel_trace_long("os_unlock Memoire non deverouille", static_cast<i32>(handle));
  }
}

qel_res os_set_handle_size(u32 size, u32* handle) {
  host_set_last_error(0);
  u32 h = host_mem_realloc(*handle, size, 0);
  if (!h) {
    qel_trace_long("os_set_handle_size error", static_cast<i32>(host_last_error()));
    return qel_res_trop_long;
  }
  *handle = h;
  return qel_res_ok;
}

qel_res os_grow_handle(u32 keep, u32 size, u32* handle, u32* address) {
  os_unlock(*handle);
  u32 h = *handle;
  if (os_set_handle_size(size, &h) == qel_res_ok) {
    qel_res r = os_lock(h, address);
    if (r != qel_res_ok) return r;
    *handle = h;
    return qel_res_ok;
  }
  u32 nh = 0, na = 0;
  qel_res r = os_alloc_lock(size, &nh, &na);
  if (r != qel_res_ok) return r;
  u32 old = 0;
  r = os_lock(*handle, &old);
  if (r != qel_res_ok) {
    os_unlock_free(nh);
    return r;
  }
  u32 n = keep < size ? keep : size;
  memcpy(at<unsigned char>(na), at<unsigned char>(old), n);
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
