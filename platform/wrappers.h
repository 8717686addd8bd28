// One-call system wrappers: each makes one call of the host's window, memory,
// clipboard, timer, module or settings layer and turns its answer into a
// qel_res code, so that callers can chain steps and stop at the first code
// other than 1. Out-parameters are written only on success; no wrapper keeps
// a handle.
#pragma once
#include "base/value.h"
#include "host/window.h"

// Any procedure address handed through msdos_MakeProcInstance.
using msdos_proc = void (*)();

// A new memory handle of size bytes. 1; qel_res_trop_long (9) when the system gives no handle.
qel_res msdos_GlobalAlloc(u32 size, u32 flags, u32* handle);
// 0 when freed; when refused, the handle's discarded bit (0x4000) or 0.
u32 msdos_GlobalFree(u32 handle);
// Locks a handle to its engine address. 1; 35 after the trace line
// "msdos_GlobalLock error: " + the system error number ("%10li").
qel_res msdos_GlobalLock(u32 handle, u32* address);
// As msdos_GlobalAlloc, for the local heap.
qel_res msdos_LocalAlloc(u32 size, u32 flags, u32* handle);
// As msdos_GlobalLock; its trace line names "msdos_LocalLock error".
qel_res msdos_LocalLock(u32 handle, u32* address);

// Creates a window (extended style 0, no creation data). 1; qel_res_echec_systeme (35).
qel_res msdos_CreateWindow(const char* class_name, const char* title, u32 style, i32 x, i32 y,
                           i32 width, i32 height, u32 parent, u32 menu, u32 instance, u32* window);
// 1; qel_res_echec_systeme (35).
qel_res msdos_DestroyWindow(u32 window);
// Registers a class; *atom its 16-bit class atom. 1; qel_res_echec_systeme (35) when the atom is 0.
qel_res msdos_RegisterClass(const HostWindowClass* cls, u16* atom);
// 1 and the address unchanged; qel_res_echec_systeme (35) when the address is null.
qel_res msdos_MakeProcInstance(msdos_proc proc, u32 instance, msdos_proc* out);
// An empty menu. 1; qel_res_echec_systeme (35).
qel_res msdos_CreateMenu(u32* menu);
// 1; qel_res_echec_systeme (35).
qel_res msdos_SetMenu(u32 window, u32 menu);
// The system's answer: 1 deleted, 0 not.
u32 msdos_DeleteObject(u32 object);
// Starts a timer. 1, with *out_id 0 when a window was passed (the timer runs
// under the given id), else the id the system chose; qel_res_echec_systeme (35) when refused.
qel_res msdos_SetTimer(u32 window, u32 id, u32 period_ms, HostTimerProc proc, u32* out_id);

// Opens the clipboard for the window (the caller's main window). 1; qel_res_echec_systeme (35).
qel_res msdos_OpenClipboard(u32 window);
// The system's answer: 1 closed, 0 not open.
u32 msdos_CloseClipboard();
// 1; qel_res_echec_systeme (35).
qel_res msdos_EmptyClipboard();
// 1 when the system answers with the same handle; qel_res_echec_systeme (35) otherwise.
qel_res msdos_SetClipboardData(u32 format, u32 handle);
// 1; 0 (not 35) when the clipboard holds nothing of that format.
qel_res msdos_GetClipboardData(u32 format, u32* handle);

// Loads a library by path. 1; qel_res_echec_systeme (35).
qel_res msdos_LoadLibrary(const char* file, u32* module);
// 1; 0 (not 35) when the module has no such entry (*address untouched).
qel_res msdos_GetProcAddress(u32 module, const char* entry, void** address);
// The WIN.INI setting [section] key (def when absent) into buf of size bytes.
// 1 when the answer has at least one character, else 0.
qel_res msdos_GetProfileString(const char* section, const char* key, const char* def, char* buf,
                               u32 size);
// Does nothing; the engine's no-operation system routine calls it.
void msdos_Nothing();
