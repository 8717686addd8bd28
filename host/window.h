// The window system of a headless program: window classes and windows as ids,
// the GUI thread's message queue (post, get, peek, translate, dispatch, quit),
// timers with and without a window driven by the host clock, menus kept as
// recorded state, a process-local clipboard, message boxes that never block,
// key events, graphics-object ids and the tick count.
//
// Threading: the engine's one GUI thread owns every window, timer, menu and
// the queue; only host_post_message / host_post_key / host_post_quit_message
// may be called from another thread (the queue is locked for them).
//
// Getting from an empty queue (host_get_message): posted messages come first,
// then the quit request, then the earliest due timer. When none is there the
// call waits only when something can arrive: the real clock is in use and a
// timer is pending, another thread has announced it may post
// (host_window_expect_posts) or a DDE socket is watched (host/dde.h: a
// readable one posts kMsgDde). In every other case, and always under a HostVirtualClock, it answers
// kHostGetNothing at once and leaves the clock alone: a test advances its
// virtual clock and gets again. Nothing in this layer sleeps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/arena.h"

// Message numbers the system uses.
inline constexpr u32 kMsgNull = 0x0000;
inline constexpr u32 kMsgCreate = 0x0001;
inline constexpr u32 kMsgDestroy = 0x0002;
inline constexpr u32 kMsgClose = 0x0010;
inline constexpr u32 kMsgQuit = 0x0012;
inline constexpr u32 kMsgFontChange = 0x001D;
inline constexpr u32 kMsgKeyDown = 0x0100;
inline constexpr u32 kMsgKeyUp = 0x0101;
inline constexpr u32 kMsgChar = 0x0102;
inline constexpr u32 kMsgCommand = 0x0111;
inline constexpr u32 kMsgTimer = 0x0113;
inline constexpr u32 kMsgUser = 0x0400;

// Virtual key codes.
inline constexpr u32 kKeyEscape = 0x1B;
inline constexpr u32 kKeyReturn = 0x0D;

// Clipboard format of plain text (NUL-terminated bytes).
inline constexpr u32 kClipText = 1;

// Window styles the system sets.
inline constexpr u32 kStyleOverlappedWindow = 0x00CF0000;
inline constexpr u32 kStyleCaption = 0x00C00000;
inline constexpr u32 kStyleVisible = 0x10000000;
// The "let the system choose" position or size.
inline constexpr i32 kUseDefault = static_cast<i32>(0x80000000u);

// Message-box answers (1 is OK) and the style's button group.
inline constexpr i32 kBoxOk = 1;
inline constexpr i32 kBoxCancel = 2;
inline constexpr i32 kBoxYes = 6;
inline constexpr i32 kBoxNo = 7;

// A window's procedure: (window, message, wparam, lparam) -> result.
using HostWndProc = i32 (*)(u32 window, u32 message, u32 wparam, u32 lparam);
// A timer's procedure: (window or 0, kMsgTimer, timer id, tick count).
using HostTimerProc = void (*)(u32 window, u32 message, u32 id, u32 ticks);

// One queued message. `time` is the tick count when it was posted or made.
struct HostMsg {
  u32 window;
  u32 message;
  u32 wparam;
  u32 lparam;
  u32 time;
};

// Answers of host_get_message.
inline constexpr i32 kHostGetMessage = 1;   // *out holds a message
inline constexpr i32 kHostGetQuit = 0;      // the quit request: *out is kMsgQuit, wparam its code
inline constexpr i32 kHostGetNothing = -1;  // empty queue, nothing due, nothing to wait for

// A window class as given to host_register_class. `class_name` must be a
// non-empty text and `proc` non-null; `menu_name` may be null (no class menu).
struct HostWindowClass {
  u32 style;
  HostWndProc proc;
  i32 class_extra;
  i32 window_extra;
  u32 instance;
  u32 icon;
  u32 cursor;
  u32 background;
  const char* menu_name;
  const char* class_name;
};

// ---- classes and windows ----------------------------------------------------

// Registers a class. Its 16-bit class atom (0xC000 or more), or 0 when the
// description is unusable or the name is already registered (case-insensitive).
u32 host_register_class(const HostWindowClass* cls);
// true when a class of that name is registered.
bool host_class_registered(const char* class_name);

// Creates a window of a registered class and sends it kMsgCreate. With menu 0
// and a class menu name, the window gets a copy of the menu resource of that
// name when one is defined. The window id (non-zero), or 0 when the class is
// unknown or the procedure answers -1 to kMsgCreate.
u32 host_create_window(const char* class_name, const char* title, u32 style, i32 x, i32 y,
                       i32 width, i32 height, u32 parent, u32 menu, u32 instance);
// Sends kMsgDestroy to the window's procedure, kills its timers and forgets
// it; messages already queued for it are then dropped by dispatch. false for a
// window that does not exist (or an injected refusal).
bool host_destroy_window(u32 window);
bool host_window_exists(u32 window);
// Recorded state of a live window; neutral values for an unknown one.
std::string host_window_title(u32 window);
std::string host_window_class(u32 window);
u32 host_window_style(u32 window);
u32 host_window_menu(u32 window);
bool host_window_visible(u32 window);
// Makes a window visible (show non-zero) or hidden; the previous visibility.
bool host_show_window(u32 window, i32 show);
// Number of live windows.
u32 host_window_count();
// The first top-level window (no parent) whose class is class_name (ASCII
// case ignored) and, unless title is nullptr, whose title is title exactly;
// 0 when there is none or class_name is empty.
u32 host_find_window(const char* class_name, const char* title);
// Sends the message to every top-level window, waiting for each answer; the
// number of windows reached.
u32 host_broadcast_message(u32 message, u32 wparam, u32 lparam);

// Calls the window's procedure directly and gives its answer; 0 for an unknown
// window.
i32 host_send_message(u32 window, u32 message, u32 wparam, u32 lparam);
// The default procedure: kMsgClose destroys the window; every other message
// answers 0.
i32 host_def_window_proc(u32 window, u32 message, u32 wparam, u32 lparam);

// ---- the queue -----------------------------------------------------------------

// Appends a message (window 0 is a thread message). false only for an unknown
// non-zero window.
bool host_post_message(u32 window, u32 message, u32 wparam, u32 lparam);
// Posts the quit request with its exit code (taken after the posted messages).
void host_post_quit_message(i32 code);
// Takes the next message (see the file comment for the order and for waiting).
i32 host_get_message(HostMsg* out);
// Looks for a message whose window matches (0: any) and whose number lies in
// min..max (both 0: any); timers and the quit request are seen when their
// number is in range. true and *out when found; taken when `remove`.
bool host_peek_message(HostMsg* out, u32 window, u32 min, u32 max, bool remove);
// Key-down messages of printable keys post a kMsgChar. true when it posted one.
bool host_translate_message(const HostMsg* msg);
// Hands a message to its timer procedure (a kMsgTimer whose timer has one) or
// to its window's procedure, and gives the answer; 0 when no one takes it
// (thread message, destroyed window).
i32 host_dispatch_message(const HostMsg* msg);
// Messages waiting in the queue (the quit request and timers not counted).
u32 host_queue_size();
// Another thread announces (+1) or withdraws (-1) that it may post, so that a
// get on the real clock waits for it.
void host_window_expect_posts(i32 delta);

// ---- keys ----------------------------------------------------------------------

// Posts a key-down (down true) or key-release message of a virtual key.
bool host_post_key(u32 window, u32 vkey, bool down);

// ---- timers --------------------------------------------------------------------

// Starts or restarts a timer of period_ms (at least 1) due period_ms from now.
// With a window: the timer (window, id) and the answer is id (1 when id is 0);
// 0 when the window is unknown. Without a window: id names an existing windowless
// timer to restart, otherwise the system chooses a free id in 1..0xFFFF; the
// answer is that id, 0 when none is free. `proc` null means kMsgTimer goes to
// the window's procedure.
u32 host_set_timer(u32 window, u32 id, u32 period_ms, HostTimerProc proc);
// Stops a timer; false when there was none.
bool host_kill_timer(u32 window, u32 id);
// Timers running.
u32 host_timer_count();

// The tick count (milliseconds, wraps at 2^32) of the host clock.
u32 host_tick_count();

// ---- menus ---------------------------------------------------------------------

// One item of a recorded menu; `submenu` 0 for a plain item.
struct HostMenuItem {
  u32 flags;
  u32 id;
  u32 submenu;
  std::string text;
};
// An empty menu (a menu bar); 0 on an injected refusal.
u32 host_create_menu();
// Appends an item; false for an unknown menu.
bool host_append_menu(u32 menu, u32 flags, u32 id, u32 submenu, const char* text);
// Defines (or redefines) a named menu resource as a copy of `menu`.
bool host_define_menu_resource(const char* name, u32 menu);
// A new copy of the named menu resource (submenus copied), or 0.
u32 host_load_menu(const char* name);
// The resource name a menu was loaded from ("" otherwise).
std::string host_menu_resource(u32 menu);
// The items of a menu (empty for an unknown one).
std::vector<HostMenuItem> host_menu_items(u32 menu);
bool host_menu_exists(u32 menu);
// Attaches a menu (0: none) to a window; false for an unknown window or menu.
bool host_set_menu(u32 window, u32 menu);
// Records a redraw of a window's menu bar; false for an unknown window.
bool host_draw_menu_bar(u32 window);
// How many times host_draw_menu_bar was called for a window.
u32 host_menu_bar_draws(u32 window);
// Frees a menu; false for an unknown one.
bool host_destroy_menu(u32 menu);

// ---- graphics objects ----------------------------------------------------------

// A drawing context of a window or (0) of the whole screen; 0 for an unknown
// window.
u32 host_get_dc(u32 window);
// A plain graphics object (pen, font, metafile, ...) for the wrappers to free.
u32 host_create_gdi_object();
// Frees a graphics object or drawing context; false when it is unknown.
bool host_delete_object(u32 object);
bool host_gdi_object_exists(u32 object);

// ---- clipboard -----------------------------------------------------------------

// Opens the clipboard for an owner window (0: none); false when already open.
bool host_open_clipboard(u32 owner);
// false when it was not open.
bool host_close_clipboard();
bool host_clipboard_is_open();
// Frees every block the clipboard holds; false when it is not open.
bool host_empty_clipboard();
// Hands a memory handle (host/memory.h) to the clipboard under a format; the
// clipboard then owns it and frees it when emptied or replaced. The handle, or
// 0 when the clipboard is not open or the handle is not a live one.
u32 host_set_clipboard_data(u32 format, u32 handle);
// The handle held under a format, or 0. The clipboard keeps owning it.
u32 host_get_clipboard_data(u32 format);
// Test helpers: the text held as kClipText (false when none), and puts a text
// there as another program would (the clipboard need not be open).
bool host_clipboard_text(std::string* out);
bool host_clipboard_put_text(const std::string& text);

// ---- message boxes -------------------------------------------------------------

// Shows nothing and never waits: records (text, caption, style) and answers
// the next scripted answer, or kBoxOk when none is left.
i32 host_message_box(u32 owner, const char* text, const char* caption, u32 style);
// Scripts the next answers, in order (appended to those left).
void host_script_message_box(const std::vector<i32>& answers);
struct HostMessageBoxShown {
  u32 owner;
  std::string text;
  std::string caption;
  u32 style;
};
// Every box shown since the last reset.
const std::vector<HostMessageBoxShown>& host_message_boxes_shown();

// ---- loaded modules ------------------------------------------------------------

// Loads a shared library by application path ('\' or '/'); the same file
// loaded twice gives the same module. Its module id (non-zero), or 0 when it
// cannot be loaded.
u32 host_load_module(const char* app_path);
// The address of an entry of a loaded module, or nullptr (unknown module or
// entry).
void* host_module_entry(u32 module, const char* entry);

// ---- child windows, rectangles, focus and pointer-sized messages ----------------

inline constexpr u32 kMsgSetFocus = 0x0007;
inline constexpr u32 kMsgCopyData = 0x004A;
// A child window: the `menu` argument of host_create_window is its control ID.
inline constexpr u32 kStyleChild = 0x40000000;

// The record a kMsgCopyData message points to (its lparam).
struct HostCopyData {
  uintptr_t dwData;
  u32 cbData;
  const void* lpData;
};

// A rectangle; a window's is in its parent's client coordinates.
struct HostRect {
  i32 left;
  i32 top;
  i32 right;
  i32 bottom;
};

// The parent (0: top-level or unknown), the rectangle given at creation
// (x, y, x + width, y + height; all 0 for an unknown window) and the control
// ID of a child window (0 otherwise).
u32 host_window_parent(u32 window);
HostRect host_window_rect(u32 window);
u32 host_window_control_id(u32 window);

// Gives the keyboard focus to a live window (0: to none), sending it
// kMsgSetFocus with the window that had the focus as wparam. The window that
// had it, or 0; an unknown window leaves the focus alone and answers 0. A
// destroyed window loses the focus.
u32 host_set_focus(u32 window);
u32 host_get_focus();

// A window procedure taking pointer-sized parameters, for messages that carry
// addresses (kMsgCopyData).
using HostWndProcWide = intptr_t (*)(u32 window, u32 message, uintptr_t wparam, intptr_t lparam);
// Gives a live window a pointer-sized procedure (nullptr: none); false for an
// unknown window.
bool host_set_window_wide_proc(u32 window, HostWndProcWide proc);
// Sends a message with pointer-sized parameters: to the window's
// pointer-sized procedure when it has one, else to its procedure when both
// parameters fit in 32 bits. 0 for an unknown window or a message its
// procedure cannot take.
intptr_t host_send_message_wide(u32 window, u32 message, uintptr_t wparam, intptr_t lparam);

// ---- test controls -------------------------------------------------------------

// Calls of the layer that a test can make refuse.
enum HostWinOp {
  kWinOpRegisterClass,
  kWinOpCreateWindow,
  kWinOpDestroyWindow,
  kWinOpCreateMenu,
  kWinOpSetMenu,
  kWinOpSetTimer,
  kWinOpOpenClipboard,
  kWinOpEmptyClipboard,
  kWinOpSetClipboardData,
  kWinOpGetDc,
  kWinOpCount
};
// The next `times` calls of kind op refuse (after `skip` that succeed).
void host_window_fail(HostWinOp op, u32 skip = 0, u32 times = 1);
// Forgets every class, window, message, timer, menu, resource, graphics
// object, clipboard content, scripted answer, recorded box and injected fault;
// waiting back on. Loaded modules stay loaded.
void host_window_reset();
