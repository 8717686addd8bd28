// One-call system wrappers over the host layer.
#include "platform/wrappers.h"

#include "base/trace.h"
#include "host/memory.h"
#include "host/settings.h"

namespace {

// The trace line of a refused lock: label, ": ", the error number "%10li".
void trace_lock_error(const char* label) {
  // Reads the host's last error when it is called, so lock_handle calls it right after the refused
  // lock and before any other host call.
  qel_trace_long(label, static_cast<i32>(host_last_error()));
}

// Shared by msdos_GlobalAlloc and msdos_LocalAlloc, which both reach the same host allocator. Note
// the host's argument order: flags come before size. A zero handle means refusal: the result is
// qel_res_trop_long and *handle is left untouched.
qel_res alloc_handle(u32 size, u32 flags, u32* handle) {
  u32 h = host_mem_alloc(flags, size);
  if (!h) return qel_res_trop_long;
  *handle = h;
  return qel_res_ok;
}

// Shared by the two lock wrappers; only the label differs, and it chooses the trace line. A zero
// address is a refusal: it is traced, qel_res_echec_systeme is returned, and *address is not
// written.
qel_res lock_handle(u32 handle, u32* address, const char* label) {
  u32 a = host_mem_lock(handle);
  if (!a) {
    trace_lock_error(label);
    return qel_res_echec_systeme;
  }
  *address = a;
  return qel_res_ok;
}

}  // namespace

qel_res msdos_GlobalAlloc(u32 size, u32 flags, u32* handle) {
  return alloc_handle(size, flags, handle);
}

u32 msdos_GlobalFree(u32 handle) {
  // A zero answer from the host free counts as freed and gives 0. Otherwise the result is only the
  // kMemDiscarded bit of the handle's flags, so a refused free of a handle without that bit also
  // gives 0.
  if (host_mem_free(handle) == 0) return 0;
  return host_mem_flags(handle) & kMemDiscarded;
}

qel_res msdos_GlobalLock(u32 handle, u32* address) {
  return lock_handle(handle, address, "msdos_GlobalLock error");
}

qel_res msdos_LocalAlloc(u32 size, u32 flags, u32* handle) {
  return alloc_handle(size, flags, handle);
}

qel_res msdos_LocalLock(u32 handle, u32* address) {
  return lock_handle(handle, address, "msdos_LocalLock error");
}

qel_res msdos_CreateWindow(const char* class_name, const char* title, u32 style, i32 x, i32 y,
                           i32 width, i32 height, u32 parent, u32 menu, u32 instance, u32* window) {
  // The arguments pass through in the same order. A zero window handle is the only failure the
  // wrapper detects.
  u32 w = host_create_window(class_name, title, style, x, y, width, height, parent, menu, instance);
  if (!w) return qel_res_echec_systeme;
  *window = w;
  return qel_res_ok;
}

qel_res msdos_DestroyWindow(u32 window) {
  return host_destroy_window(window) ? qel_res_ok : qel_res_echec_systeme;
}

qel_res msdos_RegisterClass(const HostWindowClass* cls, u16* atom) {
  // The zero check runs on the host's full answer. Only then is the value narrowed to 16 bits for
  // *atom.
  u32 a = host_register_class(cls);
  if (a == 0) return qel_res_echec_systeme;
  *atom = static_cast<u16>(a);
  return qel_res_ok;
}

// The instance is ignored and no new address is made: the same procedure comes back in *out. Only
// a null procedure fails.
qel_res msdos_MakeProcInstance(msdos_proc proc, u32 /*instance*/, msdos_proc* out) {
  if (!proc) return qel_res_echec_systeme;
  *out = proc;
  return qel_res_ok;
}

qel_res msdos_CreateMenu(u32* menu) {
  u32 m = host_create_menu();
  if (!m) return qel_res_echec_systeme;
  *menu = m;
  return qel_res_ok;
}

qel_res msdos_SetMenu(u32 window, u32 menu) {
  return host_set_menu(window, menu) ? qel_res_ok : qel_res_echec_systeme;
}

// Unlike most wrappers here, this one returns the host's yes or no as 1 or 0, not as a qel_res
// code.
u32 msdos_DeleteObject(u32 object) { return host_delete_object(object) ? 1 : 0; }

qel_res msdos_SetTimer(u32 window, u32 id, u32 period_ms, HostTimerProc proc, u32* out_id) {
  u32 t = host_set_timer(window, id, period_ms, proc);
  if (!t) return qel_res_echec_systeme;
  *out_id = window != 0 ? 0 : t;
  return qel_res_ok;
}

qel_res msdos_OpenClipboard(u32 window) {
  return host_open_clipboard(window) ? qel_res_ok : qel_res_echec_systeme;
}

u32 msdos_CloseClipboard() { return host_close_clipboard() ? 1 : 0; }

qel_res msdos_EmptyClipboard() {
  return host_empty_clipboard() ? qel_res_ok : qel_res_echec_systeme;
}

qel_res msdos_SetClipboardData(u32 format, u32 handle) {
  // Success needs a nonzero handle and the host answering with that same handle. For example,
  // handle 0 fails even when the host answers 0.
  return host_set_clipboard_data(format, handle) == handle && handle != 0 ? qel_res_ok
                                                                          : qel_res_echec_systeme;
}

qel_res msdos_GetClipboardData(u32 format, u32* handle) {
  u32 h = host_get_clipboard_data(format);
  // A format with nothing on the clipboard gives plain qel_res_echec, not the system-failure code,
  // so callers can tell "absent" from "refused".
  if (!h) return qel_res_echec;
  *handle = h;
  return qel_res_ok;
}

qel_res msdos_LoadLibrary(const char* file, u32* module) {
  u32 m = host_load_module(file);
  if (!m) return qel_res_echec_systeme;
  *module = m;
  return qel_res_ok;
}

qel_res msdos_GetProcAddress(u32 module, const char* entry, void** address) {
  void* p = host_module_entry(module, entry);
  if (!p) return qel_res_echec;
  *address = p;
  return qel_res_ok;
}

qel_res msdos_GetProfileString(const char* section, const char* key, const char* def, char* buf,
                               u32 size) {
  // n is the character count the host wrote into buf. 0 is taken as failure, even when def itself
  // was empty.
  size_t n = host_profile_string(section, key, def, buf, size);
  return n > 0 ? qel_res_ok : qel_res_echec;
}

void msdos_Nothing() {}
