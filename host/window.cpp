// The headless window system: classes, windows, the GUI thread's queue,
// timers on the host clock, recorded menus, the process-local clipboard,
// non-blocking message boxes and graphics-object ids.
#include "host/window.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "host/clock.h"
#include "host/dde.h"
#include "host/files.h"
#include "host/memory.h"

namespace {

// Class atoms are handed out from here upward. Registration is refused once the next atom would
// pass kLastClassAtom, so at most 16384 classes exist between resets.
constexpr u32 kFirstClassAtom = 0xC000;
constexpr u32 kLastClassAtom = 0xFFFF;
// Windows, menus, device contexts and graphics objects all draw from one counter, so their handles
// never overlap: 0x1000, 0x1004, 0x1008 and so on.
constexpr u32 kFirstHandle = 0x1000;
constexpr u32 kHandleStep = 4;
// A windowless timer gets the lowest id from 1 to this value that no other windowless timer is
// using.
constexpr u32 kLastTimerId = 0xFFFF;
// Copying a menu tree fails past this submenu depth, and freeing a tree stops descending there.
constexpr u32 kMenuCopyDepth = 16;
// A kMsgCreate answer of this value makes host_create_window undo the window and return 0.
constexpr i32 kCreateRefused = -1;
constexpr i32 kPostSliceMs = 50;  // longest DDE wait while another thread may post
// host_dispatch_message looks for the timer's procedure only when the message's lparam equals
// this.
constexpr u32 kTimerHasProc = 1;  // lparam of a kMsgTimer whose timer has a procedure

// The name keeps the spelling it was registered with; lookups compare lowercase copies of it.
struct ClassRec {
  std::string name;
  std::string menu_name;
  HostWndProc proc;
  u32 atom;
};

// Everything the window table holds about one window; parent is 0 for a top-level window.
struct WindowRec {
  std::string class_name;
  std::string title;
  HostWndProc proc;
  u32 style;
  u32 menu;
  // Counts host_draw_menu_bar calls.
  u32 draws;
  bool visible;
  // Set once destruction starts; the window is then skipped by host_find_window and
  // host_broadcast_message.
  bool destroying;
  u32 parent;
};

// A timer is keyed by its window and id together; window 0 gives a windowless timer whose messages
// carry window 0.
struct TimerRec {
  u32 window;
  u32 id;
  u32 period;
  // The tick at which the timer next fires, compared through until() so the comparison works
  // across the counter's wrap.
  u32 due;
  // Taken from g_timer_seq on each set, so a lower value means the timer started earlier; this
  // breaks ties between equal due ticks.
  uint64_t seq;
  HostTimerProc proc;
};

struct MenuRec {
  // The name passed to host_load_menu for a loaded copy, and empty for a menu built with
  // host_create_menu.
  std::string resource;
  std::vector<HostMenuItem> items;
};

// A menu resource: items with their submenus held by value.
struct TemplateItem {
  u32 flags;
  u32 id;
  std::string text;
  std::vector<TemplateItem> sub;
  // Kept apart from sub because a submenu may have no items.
  bool has_sub;
};

// The next skip calls of an operation succeed, the following times calls are refused, and then all
// succeed again. With skip 2 and times 1, calls one and two succeed, call three fails and call
// four onward succeed.
struct Fault {
  u32 skip = 0;
  u32 times = 0;
};

// Queue shared with posting threads; guarded by g_queue_lock.
struct Queue {
  std::deque<HostMsg> messages;
  bool quit = false;
  i32 quit_code = 0;
  // Counts the threads announced through host_window_expect_posts; while it is above 0, an empty
  // host_get_message waits instead of returning nothing.
  i32 expected_posters = 0;
};

std::mutex g_queue_lock;
// Notified after each post, quit or change of expected posters, once the lock has been released.
std::condition_variable g_queue_signal;
Queue g_queue;

// Everything below belongs to the GUI thread.
std::vector<ClassRec> g_classes;
// Ordered by handle, so scans such as host_find_window meet lower handles first.
std::map<u32, WindowRec> g_windows;
std::vector<TimerRec> g_timers;
std::map<u32, MenuRec> g_menus;
// Keyed by the lowercased resource name; each entry holds a snapshot of the menu it was defined
// from.
std::map<std::string, std::vector<TemplateItem>> g_resources;
// Device contexts and graphics objects share this set, so host_delete_object releases either kind.
std::set<u32> g_gdi;
u32 g_next_handle = kFirstHandle;
u32 g_next_atom = kFirstClassAtom;
uint64_t g_timer_seq = 0;

bool g_clip_open = false;
// The clipboard owns these handles: a replaced or emptied entry is freed with host_mem_free.
std::map<u32, u32> g_clip_data;  // format -> memory handle

// Answers that host_message_box hands out in order; once the script is empty it answers kBoxOk.
std::deque<i32> g_box_script;
std::vector<HostMessageBoxShown> g_boxes;

Fault g_faults[kWinOpCount];

// What a window carries besides its WindowRec: rectangle, control ID and the
// pointer-sized procedure.
struct WindowExtra {
  HostRect rect;
  u32 control_id;
  HostWndProcWide wide_proc;
};
// Kept beside g_windows and erased with each window; it holds the rectangle given at creation and
// a child's control id.
std::map<u32, WindowExtra> g_window_extra;
// 0 when no window has the focus; it is cleared when the focused window is destroyed.
u32 g_focus = 0;

// Most guarded operations call this before checking their arguments, so an injected failure is
// used up by any attempt.
bool refused(HostWinOp op) {
  Fault& f = g_faults[op];
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.times > 0) {
    --f.times;
    return true;
  }
  return false;
}

// The counter only moves forward until host_window_reset, so a freed handle is not handed out
// again by the next call.
u32 new_handle() {
  u32 h = g_next_handle;
  g_next_handle += kHandleStep;
  return h;
}

// Only ASCII letters are changed; a null string gives "".
std::string lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The search is linear and ignores case, so "MyClass" and "MYCLASS" name the same class.
const ClassRec* find_class(const char* name) {
  std::string key = lower(name);
  for (const ClassRec& c : g_classes) {
    if (lower(c.name.c_str()) == key) return &c;
  }
  return nullptr;
}

WindowRec* find_window(u32 window) {
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : &it->second;
}

bool virtual_clock() { return dynamic_cast<const HostVirtualClock*>(&host_clock()) != nullptr; }

// Signed distance from now to a due tick, exact across the counter's wrap.
i32 until(u32 due, u32 now) { return static_cast<i32>(due - now); }

// Both bounds 0 mean no filter; otherwise the range is inclusive, so min 5 and max 5 match only
// message 5.
bool in_range(u32 message, u32 min, u32 max) {
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// The due timer that is most overdue (earliest started on a tie), matching a
// window filter; g_timers.end() when none.
std::vector<TimerRec>::iterator due_timer(u32 window) {
  // With now at 0x10, a due tick of 0xFFFFFFF0 gives until -32, so a timer set before the wrap
  // still counts as overdue.
  u32 now = host_tick_count();
  auto best = g_timers.end();
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
    if (window != 0 && it->window != window) continue;
    // An until of 0 means the timer is due exactly now, and that counts as due.
    if (until(it->due, now) > 0) continue;
    if (best == g_timers.end() || until(it->due, now) < until(best->due, now) ||
        (it->due == best->due && it->seq < best->seq)) {
      best = it;
    }
  }
  return best;
}

HostMsg timer_message(const TimerRec& t) {
  // The lparam marks whether the timer has a procedure; the time is the tick at which the message
  // is taken.
  return HostMsg{t.window, kMsgTimer, t.id, t.proc ? kTimerHasProc : 0, host_tick_count()};
}

// Takes a due timer's message and starts its next period from now.
bool take_timer(u32 window, bool remove, HostMsg* out) {
  auto it = due_timer(window);
  if (it == g_timers.end()) return false;
  *out = timer_message(*it);
  // The next period starts from now rather than from the old due tick, so missed periods collapse
  // into one message. With period 10 and due 100, a message taken at 135 gives a next due of 145,
  // not 110. A peek that keeps the message leaves due alone, so the same timer is found again.
  if (remove) it->due = host_tick_count() + it->period;
  return true;
}

// Milliseconds to the earliest timer (0 when one is due); -1 when there is none.
int64_t next_timer_wait() {
  // -1 tells host_get_message that no timer can wake it.
  if (g_timers.empty()) return -1;
  u32 now = host_tick_count();
  i32 best = until(g_timers.front().due, now);
  for (const TimerRec& t : g_timers) best = std::min(best, until(t.due, now));
  // Overdue timers give negative distances; these are clamped to 0 so a wait returns at once.
  return best < 0 ? 0 : best;
}

// Copies a live menu tree into values. *ok must start true and turns false when any menu in the
// tree is missing or lies deeper than kMenuCopyDepth; host_define_menu_resource then discards what
// was built.
std::vector<TemplateItem> to_template(u32 menu, u32 depth, bool* ok) {
  std::vector<TemplateItem> out;
  auto it = g_menus.find(menu);
  if (it == g_menus.end() || depth > kMenuCopyDepth) {
    *ok = false;
    return out;
  }
  for (const HostMenuItem& item : it->second.items) {
    TemplateItem t{item.flags, item.id, item.text, {}, item.submenu != 0};
    if (t.has_sub) t.sub = to_template(item.submenu, depth + 1, ok);
    out.push_back(std::move(t));
  }
  return out;
}

u32 from_template(const std::vector<TemplateItem>& items) {
  // The parent's handle is taken before its submenus are built, and every load makes new menus and
  // handles of its own.
  u32 menu = new_handle();
  MenuRec rec;
  for (const TemplateItem& t : items) {
    u32 sub = t.has_sub ? from_template(t.sub) : 0;
    rec.items.push_back(HostMenuItem{t.flags, t.id, sub, t.text});
  }
  g_menus[menu] = std::move(rec);
  return menu;
}

void free_menu_tree(u32 menu, u32 depth) {
  auto it = g_menus.find(menu);
  // Missing menus (0 included) and depths past kMenuCopyDepth are ignored.
  if (it == g_menus.end() || depth > kMenuCopyDepth) return;
  // The items are moved out and the entry erased before descending, so a submenu met twice in the
  // same tree is found missing the second time and freed only once.
  std::vector<HostMenuItem> items = std::move(it->second.items);
  g_menus.erase(it);
  for (const HostMenuItem& item : items) {
    if (item.submenu) free_menu_tree(item.submenu, depth + 1);
  }
}

void free_clipboard() {
  for (auto& [format, handle] : g_clip_data) host_mem_free(handle);
  g_clip_data.clear();
}

// A clipboard handle must be non-zero and not discarded.
bool live_handle(u32 handle) { return handle != 0 && !(host_mem_flags(handle) & kMemDiscarded); }

}  // namespace

// ---- classes and windows ----------------------------------------------------

u32 host_register_class(const HostWindowClass* cls) {
  // Refusal is checked before the arguments, so an injected failure is used up even by an invalid
  // call.
  if (refused(kWinOpRegisterClass)) return 0;
  if (!cls || !cls->proc || !cls->class_name || !*cls->class_name) return 0;
  // A name already registered in any letter case is refused, and so is any call once the atom
  // range is used up.
  if (find_class(cls->class_name) || g_next_atom > kLastClassAtom) return 0;
  // The atom counter only advances on success.
  ClassRec rec{cls->class_name, cls->menu_name ? cls->menu_name : "", cls->proc, g_next_atom++};
  g_classes.push_back(rec);
  return rec.atom;
}

bool host_class_registered(const char* class_name) { return find_class(class_name) != nullptr; }

u32 host_create_window(const char* class_name, const char* title, u32 style, i32 x, i32 y,
                       i32 width, i32 height, u32 parent, u32 menu, u32 /*instance*/) {
  if (refused(kWinOpCreateWindow)) return 0;
  // For a child window the menu argument carries the control id, and the window gets no menu:
  // kStyleChild with menu 7 gives control id 7 and menu 0.
  u32 control_id = (style & kStyleChild) ? menu : 0;
  if (control_id) menu = 0;
  const ClassRec* cls = find_class(class_name);
  if (!cls) return 0;
  if (parent != 0 && !find_window(parent)) return 0;
  if (menu != 0 && !host_menu_exists(menu)) return 0;
  WindowRec rec{cls->name, title ? title : "",           cls->proc, style, menu,
                0,         (style & kStyleVisible) != 0, false,     parent};
  // When no menu is given, a class menu name loads a fresh copy of that resource for this window;
  // an unknown name leaves the menu at 0.
  if (menu == 0 && !cls->menu_name.empty()) rec.menu = host_load_menu(cls->menu_name.c_str());
  u32 window = new_handle();
  // The record is stored before kMsgCreate, so the procedure can already query the window and send
  // it messages.
  g_windows[window] = rec;
  // The far edges wrap as 32-bit sums do (kUseDefault positions and sizes).
  auto edge = [](i32 a, i32 b) {
    // For example, x of 2147483600 with a width of 100 gives a right edge of -2147483596.
    return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b));
  };
  g_window_extra[window] =
      WindowExtra{HostRect{x, y, edge(x, width), edge(y, height)}, control_id, nullptr};
  HostWndProc proc = rec.proc;
  // A refusal undoes the window and frees its menu tree, whether the caller gave that menu or the
  // class loaded it. The window is looked up again because the procedure may already have
  // destroyed it.
  if (proc(window, kMsgCreate, 0, 0) == kCreateRefused) {
    WindowRec* w = find_window(window);
    if (w) {
      free_menu_tree(w->menu, 0);
      g_windows.erase(window);
    }
    g_window_extra.erase(window);
    return 0;
  }
  return window;
}

bool host_destroy_window(u32 window) {
  WindowRec* w = find_window(window);
  if (!w || refused(kWinOpDestroyWindow)) return false;
  if (w->destroying) return true;  // destroyed from within its own kMsgDestroy
  // Set before kMsgDestroy, so the procedure still finds the window while find and broadcast skip
  // it.
  w->destroying = true;
  HostWndProc proc = w->proc;
  proc(window, kMsgDestroy, 0, 0);
  // Timers are dropped after the procedure runs, so any timers it sets during kMsgDestroy go too.
  std::erase_if(g_timers, [window](const TimerRec& t) { return t.window == window; });
  w = find_window(window);
  if (w) {
    // The window's current menu tree is freed along with the window.
    free_menu_tree(w->menu, 0);
    g_windows.erase(window);
  }
  g_window_extra.erase(window);
  if (g_focus == window) g_focus = 0;
  return true;
}

bool host_window_exists(u32 window) { return find_window(window) != nullptr; }

std::string host_window_title(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->title : std::string();
}

std::string host_window_class(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->class_name : std::string();
}

u32 host_window_style(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->style : 0;
}

u32 host_window_menu(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->menu : 0;
}

bool host_window_visible(u32 window) {
  WindowRec* w = find_window(window);
  return w && w->visible;
}

// Returns the visibility from before the call and keeps the kStyleVisible bit in step with it.
bool host_show_window(u32 window, i32 show) {
  WindowRec* w = find_window(window);
  if (!w) return false;
  bool was = w->visible;
  w->visible = show != 0;
  if (w->visible)
    w->style |= kStyleVisible;
  else
    w->style &= ~kStyleVisible;
  return was;
}

u32 host_window_count() { return static_cast<u32>(g_windows.size()); }

// Only top-level windows that are not being destroyed match. The class is compared without regard
// to case and the title exactly; a null title matches any title. The lowest matching handle wins.
u32 host_find_window(const char* class_name, const char* title) {
  if (!class_name || !*class_name) return 0;
  std::string wanted = lower(class_name);
  for (const auto& [id, w] : g_windows) {
    if (w.parent != 0 || w.destroying || lower(w.class_name.c_str()) != wanted) continue;
    if (title && w.title != title) continue;
    return id;
  }
  return 0;
}

u32 host_broadcast_message(u32 message, u32 wparam, u32 lparam) {
  // Targets are fixed before any message is sent, so windows created while the broadcast runs are
  // not reached.
  std::vector<u32> targets;
  for (const auto& [id, w] : g_windows) {
    if (w.parent == 0 && !w.destroying) targets.push_back(id);
  }
  u32 reached = 0;
  for (u32 id : targets) {
    if (!find_window(id)) continue;  // a procedure may destroy another window
    host_send_message(id, message, wparam, lparam);
    ++reached;
  }
  return reached;
}

i32 host_send_message(u32 window, u32 message, u32 wparam, u32 lparam) {
  WindowRec* w = find_window(window);
  if (!w) return 0;
  // The procedure is copied out before the call; an unknown window gets 0 and no call is made.
  HostWndProc proc = w->proc;
  return proc(window, message, wparam, lparam);
}

i32 host_def_window_proc(u32 window, u32 message, u32 /*wparam*/, u32 /*lparam*/) {
  // Only kMsgClose has an effect here: it destroys the window.
  if (message == kMsgClose) host_destroy_window(window);
  return 0;
}

// ---- child windows, rectangles, focus and pointer-sized messages ----------------

u32 host_window_parent(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->parent : 0;
}

HostRect host_window_rect(u32 window) {
  auto it = g_window_extra.find(window);
  return it == g_window_extra.end() ? HostRect{0, 0, 0, 0} : it->second.rect;
}

u32 host_window_control_id(u32 window) {
  auto it = g_window_extra.find(window);
  return it == g_window_extra.end() ? 0 : it->second.control_id;
}

u32 host_set_focus(u32 window) {
  // An unknown window leaves the focus unchanged and gives 0; window 0 clears the focus and sends
  // no message.
  if (window != 0 && !find_window(window)) return 0;
  u32 previous = g_focus;
  g_focus = window;
  // The new window gets kMsgSetFocus with the previous focus in wparam, even when it already had
  // the focus.
  if (window != 0) host_send_message(window, kMsgSetFocus, previous, 0);
  return previous;
}

u32 host_get_focus() { return g_focus; }

bool host_set_window_wide_proc(u32 window, HostWndProcWide proc) {
  auto it = g_window_extra.find(window);
  if (it == g_window_extra.end()) return false;
  it->second.wide_proc = proc;
  return true;
}

intptr_t host_send_message_wide(u32 window, u32 message, uintptr_t wparam, intptr_t lparam) {
  auto it = g_window_extra.find(window);
  if (it == g_window_extra.end()) return 0;
  // A pointer-sized procedure receives the values as they are.
  if (HostWndProcWide wide = it->second.wide_proc) return wide(window, message, wparam, lparam);
  constexpr uintptr_t kNarrow = 0xFFFFFFFFu;
  // Without such a procedure, values that do not fit in 32 bits give 0 instead of being cut. On a
  // 64-bit host an lparam of -1 becomes 0xFFFFFFFFFFFFFFFF, so no procedure is called.
  if (wparam > kNarrow || static_cast<uintptr_t>(lparam) > kNarrow) return 0;
  return host_send_message(window, message, static_cast<u32>(wparam), static_cast<u32>(lparam));
}

// ---- the queue -----------------------------------------------------------------

bool host_post_message(u32 window, u32 message, u32 wparam, u32 lparam) {
  // Posting threads other than the GUI thread pass window 0 or a window they
  // were given; the window table is only read here, never changed.
  if (window != 0 && !find_window(window)) return false;
  // Stamped with the tick at which it was posted.
  HostMsg m{window, message, wparam, lparam, host_tick_count()};
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    g_queue.messages.push_back(m);
  }
  g_queue_signal.notify_all();
  return true;
}

void host_post_quit_message(i32 code) {
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    // Quit is a flag, not a queued message: a second call before it is read only replaces the
    // code, and a single kMsgQuit is delivered.
    g_queue.quit = true;
    g_queue.quit_code = code;
  }
  g_queue_signal.notify_all();
}

// Serves queued messages first, then quit, then due timers; only when none of these is ready does
// it wait or give up.
i32 host_get_message(HostMsg* out) {
  for (;;) {
    std::unique_lock<std::mutex> hold(g_queue_lock);
    if (!g_queue.messages.empty()) {
      *out = g_queue.messages.front();
      g_queue.messages.pop_front();
      return kHostGetMessage;
    }
    if (g_queue.quit) {
      // The flag is cleared once delivered, so the next call goes on to timers and waits.
      g_queue.quit = false;
      *out = HostMsg{0, kMsgQuit, static_cast<u32>(g_queue.quit_code), 0, host_tick_count()};
      return kHostGetQuit;
    }
    if (take_timer(0, true, out)) return kHostGetMessage;
    int64_t wait = next_timer_wait();
    bool dde = host_dde_watching();
    // Something can still arrive only from a timer, an announced posting thread or a watched DDE
    // conversation.
    bool can_arrive = wait >= 0 || g_queue.expected_posters > 0 || dde;
    // With a virtual clock, or when nothing can arrive, the call returns kHostGetNothing with
    // kMsgNull instead of blocking.
    if (virtual_clock() || !can_arrive) {
      *out = HostMsg{0, kMsgNull, 0, 0, host_tick_count()};
      return kHostGetNothing;
    }
    if (dde) {
      // Conversations' sockets are watched here; posts of other threads are
      // looked at again after each slice.
      i32 slice = g_queue.expected_posters > 0 ? kPostSliceMs : -1;
      if (wait >= 0 && (slice < 0 || wait < slice)) slice = static_cast<i32>(wait);
      // The lock is released before the wait so that other threads can post in the meantime.
      hold.unlock();
      // A readable socket posts kMsgDde to window 0, and the next pass of the loop returns that
      // message.
      if (host_dde_wait_readable(slice)) host_post_message(0, kMsgDde, 0, 0);
      continue;
    }
    auto ready = [] { return !g_queue.messages.empty() || g_queue.quit; };
    if (wait >= 0) {
      // Wakes on a post, a quit or the timer's due time; the loop then checks everything again.
      g_queue_signal.wait_for(hold, std::chrono::milliseconds(wait), ready);
    } else {
      g_queue_signal.wait(hold, ready);
    }
  }
}

// Never waits. Window 0 and a 0..0 range filter nothing. The queue is searched first, then quit,
// then timers.
bool host_peek_message(HostMsg* out, u32 window, u32 min, u32 max, bool remove) {
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    auto& q = g_queue.messages;
    for (auto it = q.begin(); it != q.end(); ++it) {
      if (window != 0 && it->window != window) continue;
      if (!in_range(it->message, min, max)) continue;
      *out = *it;
      // Only the matching message is taken; earlier messages that did not match stay in order.
      if (remove) q.erase(it);
      return true;
    }
    // The quit flag stays set unless remove is given.
    if (g_queue.quit && in_range(kMsgQuit, min, max)) {
      *out = HostMsg{0, kMsgQuit, static_cast<u32>(g_queue.quit_code), 0, host_tick_count()};
      if (remove) g_queue.quit = false;
      return true;
    }
  }
  // Timers are checked only when the range includes kMsgTimer, and outside the queue lock since
  // they belong to the GUI thread.
  if (!in_range(kMsgTimer, min, max)) return false;
  return take_timer(window, remove, out);
}

bool host_translate_message(const HostMsg* msg) {
  if (!msg || msg->message != kMsgKeyDown) return false;
  u32 key = msg->wparam;
  // Escape, Return and the codes 0x20 to 0x7E produce a character; every other key gives false.
  bool printable = key == kKeyEscape || key == kKeyReturn || (key >= 0x20 && key <= 0x7E);
  if (!printable) return false;
  // Capital letters are posted in lowercase: 0x41 'A' becomes 0x61 'a'.
  if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
  return host_post_message(msg->window, kMsgChar, key, msg->lparam);
}

i32 host_dispatch_message(const HostMsg* msg) {
  if (!msg) return 0;
  // A timer message with a procedure goes to that timer's current procedure, found by window and
  // id, with the present tick. If the timer is gone by then, nothing is called.
  if (msg->message == kMsgTimer && msg->lparam == kTimerHasProc) {
    for (const TimerRec& t : g_timers) {
      if (t.window == msg->window && t.id == msg->wparam && t.proc) {
        HostTimerProc proc = t.proc;
        proc(msg->window, kMsgTimer, msg->wparam, host_tick_count());
        return 0;
      }
    }
    return 0;
  }
  // A kMsgDde to window 0 runs the conversations' pump; any other window-0 message has no target
  // and gives 0.
  if (msg->window == 0 && msg->message == kMsgDde) host_dde_pump();
  if (msg->window == 0) return 0;
  return host_send_message(msg->window, msg->message, msg->wparam, msg->lparam);
}

u32 host_queue_size() {
  std::lock_guard<std::mutex> hold(g_queue_lock);
  return static_cast<u32>(g_queue.messages.size());
}

void host_window_expect_posts(i32 delta) {
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    // Never drops below 0: a delta of -1 with no posters expected leaves 0.
    g_queue.expected_posters = std::max(0, g_queue.expected_posters + delta);
  }
  g_queue_signal.notify_all();
}

// ---- keys ----------------------------------------------------------------------

bool host_post_key(u32 window, u32 vkey, bool down) {
  // Keys are posted with lparam 0 and go through host_post_message's window check.
  return host_post_message(window, down ? kMsgKeyDown : kMsgKeyUp, vkey, 0);
}

// ---- timers --------------------------------------------------------------------

u32 host_set_timer(u32 window, u32 id, u32 period_ms, HostTimerProc proc) {
  if (refused(kWinOpSetTimer)) return 0;
  if (window != 0 && !find_window(window)) return 0;
  // A period of 0 becomes 1 ms, and the first firing comes one period from now.
  u32 period = std::max<u32>(period_ms, 1);
  u32 due = host_tick_count() + period;
  // A window timer with id 0 is treated as id 1.
  if (window != 0 && id == 0) id = 1;
  auto same = [&](const TimerRec& t) { return t.window == window && t.id == id; };
  auto it = std::find_if(g_timers.begin(), g_timers.end(), same);
  // Setting an existing window and id pair replaces its period and procedure, restarts it from now
  // and gives it a new sequence number.
  if (it != g_timers.end()) {
    *it = TimerRec{window, id, period, due, ++g_timer_seq, proc};
    return id;
  }
  // For a windowless timer that matches no existing one, the requested id is ignored and the
  // lowest free id from 1 is used; the call gives 0 when all 65535 ids are taken.
  if (window == 0) {
    id = 0;
    for (u32 candidate = 1; candidate <= kLastTimerId && id == 0; ++candidate) {
      auto used = [candidate](const TimerRec& t) { return t.window == 0 && t.id == candidate; };
      if (std::none_of(g_timers.begin(), g_timers.end(), used)) id = candidate;
    }
    if (id == 0) return 0;
  }
  g_timers.push_back(TimerRec{window, id, period, due, ++g_timer_seq, proc});
  return id;
}

bool host_kill_timer(u32 window, u32 id) {
  size_t before = g_timers.size();
  std::erase_if(g_timers, [&](const TimerRec& t) { return t.window == window && t.id == id; });
  return g_timers.size() != before;
}

u32 host_timer_count() { return static_cast<u32>(g_timers.size()); }

u32 host_tick_count() { return host_clock().ticks(); }

// ---- menus ---------------------------------------------------------------------

u32 host_create_menu() {
  if (refused(kWinOpCreateMenu)) return 0;
  u32 menu = new_handle();
  g_menus[menu] = MenuRec{};
  return menu;
}

bool host_append_menu(u32 menu, u32 flags, u32 id, u32 submenu, const char* text) {
  auto it = g_menus.find(menu);
  if (it == g_menus.end()) return false;
  // A submenu must already exist and cannot be the menu itself.
  if (submenu != 0 && (submenu == menu || !host_menu_exists(submenu))) return false;
  // A null text is stored as "".
  it->second.items.push_back(HostMenuItem{flags, id, submenu, text ? text : ""});
  return true;
}

bool host_define_menu_resource(const char* name, u32 menu) {
  if (!name || !*name) return false;
  bool ok = true;
  // The resource is a snapshot: later changes to the menu do not reach it, and defining the same
  // name again replaces it.
  std::vector<TemplateItem> items = to_template(menu, 0, &ok);
  if (!ok) return false;
  g_resources[lower(name)] = std::move(items);
  return true;
}

u32 host_load_menu(const char* name) {
  // The lookup ignores case, but the loaded menu records the name as the caller spelled it. A null
  // or empty name finds nothing, since no resource can be defined under it.
  auto it = g_resources.find(lower(name));
  if (it == g_resources.end()) return 0;
  u32 menu = from_template(it->second);
  g_menus[menu].resource = name;
  return menu;
}

std::string host_menu_resource(u32 menu) {
  auto it = g_menus.find(menu);
  return it == g_menus.end() ? std::string() : it->second.resource;
}

std::vector<HostMenuItem> host_menu_items(u32 menu) {
  auto it = g_menus.find(menu);
  return it == g_menus.end() ? std::vector<HostMenuItem>() : it->second.items;
}

bool host_menu_exists(u32 menu) { return g_menus.count(menu) != 0; }

bool host_set_menu(u32 window, u32 menu) {
  if (refused(kWinOpSetMenu)) return false;
  WindowRec* w = find_window(window);
  if (!w || (menu != 0 && !host_menu_exists(menu))) return false;
  // The menu being replaced is not freed here; passing 0 removes the window's menu.
  w->menu = menu;
  return true;
}

bool host_draw_menu_bar(u32 window) {
  WindowRec* w = find_window(window);
  if (!w) return false;
  // No drawing takes place; the count is what host_menu_bar_draws reports.
  ++w->draws;
  return true;
}

u32 host_menu_bar_draws(u32 window) {
  WindowRec* w = find_window(window);
  return w ? w->draws : 0;
}

bool host_destroy_menu(u32 menu) {
  if (!host_menu_exists(menu)) return false;
  // Windows using this menu are detached first, so none of them keeps a freed handle; the menu's
  // submenus are freed with it.
  for (auto& [id, w] : g_windows) {
    if (w.menu == menu) w.menu = 0;
  }
  free_menu_tree(menu, 0);
  return true;
}

// ---- graphics objects ----------------------------------------------------------

u32 host_get_dc(u32 window) {
  if (refused(kWinOpGetDc)) return 0;
  // Window 0 is allowed and gives a context that belongs to no window.
  if (window != 0 && !find_window(window)) return 0;
  u32 dc = new_handle();
  g_gdi.insert(dc);
  return dc;
}

u32 host_create_gdi_object() {
  u32 object = new_handle();
  g_gdi.insert(object);
  return object;
}

bool host_delete_object(u32 object) { return g_gdi.erase(object) != 0; }

bool host_gdi_object_exists(u32 object) { return g_gdi.count(object) != 0; }

// ---- clipboard -----------------------------------------------------------------

bool host_open_clipboard(u32 /*owner*/) {
  // A second open fails until the clipboard is closed, whatever the owner.
  if (refused(kWinOpOpenClipboard) || g_clip_open) return false;
  g_clip_open = true;
  return true;
}

bool host_close_clipboard() {
  if (!g_clip_open) return false;
  g_clip_open = false;
  return true;
}

bool host_clipboard_is_open() { return g_clip_open; }

bool host_empty_clipboard() {
  if (refused(kWinOpEmptyClipboard) || !g_clip_open) return false;
  free_clipboard();
  return true;
}

u32 host_set_clipboard_data(u32 format, u32 handle) {
  // The handle must be non-zero and not discarded; the clipboard then owns it.
  if (refused(kWinOpSetClipboardData) || !g_clip_open || !live_handle(handle)) return 0;
  auto it = g_clip_data.find(format);
  // A different handle already stored under this format is freed; setting the same handle again
  // keeps it.
  if (it != g_clip_data.end() && it->second != handle) host_mem_free(it->second);
  g_clip_data[format] = handle;
  return handle;
}

u32 host_get_clipboard_data(u32 format) {
  // Reading needs the clipboard to be open.
  if (!g_clip_open) return 0;
  auto it = g_clip_data.find(format);
  return it == g_clip_data.end() ? 0 : it->second;
}

bool host_clipboard_text(std::string* out) {
  // Unlike host_get_clipboard_data, this reads without the clipboard being open.
  auto it = g_clip_data.find(kClipText);
  if (it == g_clip_data.end()) return false;
  u32 size = host_mem_size(it->second);
  u32 a = host_mem_lock(it->second);
  if (!a) return false;
  const char* p = at<const char>(a);
  *out = std::string(p, strnlen(p, size));
  host_mem_unlock(it->second);
  return true;
}

bool host_clipboard_put_text(const std::string& text) {
  // One byte more than the text holds its terminator, so "abc" takes 4 bytes; the clipboard need
  // not be open.
  u32 h = host_mem_alloc(0, static_cast<u32>(text.size()) + 1);
  if (!h) return false;
  u32 a = host_mem_lock(h);
  if (!a) {
    host_mem_free(h);
    return false;
  }
  memcpy(at<char>(a), text.c_str(), text.size() + 1);
  host_mem_unlock(h);
  auto it = g_clip_data.find(kClipText);
  // The old text is freed only after the new block has been filled, so a failed allocation leaves
  // it in place.
  if (it != g_clip_data.end()) host_mem_free(it->second);
  g_clip_data[kClipText] = h;
  return true;
}

// ---- message boxes -------------------------------------------------------------

i32 host_message_box(u32 owner, const char* text, const char* caption, u32 style) {
  // Each call is recorded before it is answered, and nothing waits for a user.
  g_boxes.push_back(HostMessageBoxShown{owner, text ? text : "", caption ? caption : "", style});
  if (g_box_script.empty()) return kBoxOk;
  i32 answer = g_box_script.front();
  g_box_script.pop_front();
  return answer;
}

void host_script_message_box(const std::vector<i32>& answers) {
  // New answers are appended after any that are still unused.
  g_box_script.insert(g_box_script.end(), answers.begin(), answers.end());
}

const std::vector<HostMessageBoxShown>& host_message_boxes_shown() { return g_boxes; }

// ---- loaded modules ------------------------------------------------------------

namespace {
constexpr size_t kModulePath = 4096;
std::vector<void*> g_modules;  // module id k is g_modules[k - 1]
}  // namespace

u32 host_load_module(const char* app_path) {
  char path[kModulePath];
  // An empty path, or one that does not fit the host path buffer, gives 0.
  if (!app_path || !*app_path || !host_path(app_path, path, sizeof path)) return 0;
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) return 0;
  for (size_t i = 0; i < g_modules.size(); ++i) {
    // dlopen gives back the same handle for a library that is already open, so loading it twice
    // gives the same id.
    if (g_modules[i] == h) {
      dlclose(h);  // already held once: keep a single reference
      return static_cast<u32>(i + 1);
    }
  }
  g_modules.push_back(h);
  // Ids start at 1, so 0 can serve as the failure value.
  return static_cast<u32>(g_modules.size());
}

void* host_module_entry(u32 module, const char* entry) {
  // Id 0, an id never handed out, or a null entry name gives null.
  if (module == 0 || module > g_modules.size() || !entry) return nullptr;
  return dlsym(g_modules[module - 1], entry);
}

// ---- test controls -------------------------------------------------------------

void host_window_fail(HostWinOp op, u32 skip, u32 times) {
  // An operation past the table is ignored; a new setting replaces any earlier one, counts
  // included.
  if (op >= kWinOpCount) return;
  g_faults[op] = Fault{skip, times};
}

void host_window_reset() {
  {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    // The queue is reset under its lock because other threads may post to it.
    g_queue = Queue{};
  }
  g_classes.clear();
  g_windows.clear();
  g_window_extra.clear();
  g_focus = 0;
  g_timers.clear();
  g_menus.clear();
  g_resources.clear();
  g_gdi.clear();
  g_next_handle = kFirstHandle;
  g_next_atom = kFirstClassAtom;
  g_timer_seq = 0;
  // Stored clipboard handles are freed before the map is cleared; loaded modules stay loaded.
  free_clipboard();
  g_clip_open = false;
  g_box_script.clear();
  g_boxes.clear();
  for (Fault& f : g_faults) f = Fault{};
}
