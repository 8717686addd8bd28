// Thread-owned message-only windows, their per-thread queues, stop events
// and the wait for input or stop, all under one process-local lock.
#include "host/window_threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "host/window.h"

// The flag is read and written only under the state mutex, so the predicate of
// host_thread_wait_input_or_stop sees a set made by another thread.
struct HostStopEvent {
  bool set = false;
};

namespace {

// The first id given to a thread window; later ids count up from it one by one and are never
// reused within a process.
constexpr u32 kFirstThreadWindow = 0x40000000;

using ClassKey = std::pair<std::string, uintptr_t>;

// The owner is the creating thread: posts go to its queue, and only that thread may destroy the
// window.
struct WindowRec {
  ClassKey cls;
  std::thread::id owner;
  std::string title;
};

// Every table of the layer sits behind one mutex; changed is notified on every post and every
// stop-event set, which wakes threads waiting for input or stop. Classes are keyed by (name,
// instance), compared exactly, so one name may be registered once per instance.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<ClassKey, HostThreadWndProc> classes;
  std::map<u32, WindowRec> windows;
  // One queue per owning thread, made by operator[] on the first post to it and erased when a
  // removing peek empties it; drop_messages_of may also leave a queue empty in the map.
  std::map<std::thread::id, std::deque<HostThreadMsg>> queues;
  u32 next_window = kFirstThreadWindow;
  // Creations still to refuse; host_thread_window_fail_create sets this count rather than adding
  // to it.
  u32 fail_create = 0;
};

State& state() {
  static State s;
  return s;
}

bool take_failure(u32* counter) {
  if (*counter == 0) return false;
  --*counter;
  return true;
}

// The caller holds the mutex; every queue is filtered for the window.
void drop_messages_of(State& s, u32 window) {
  for (auto& [owner, queue] : s.queues) {
    std::erase_if(queue, [window](const HostThreadMsg& m) { return m.window == window; });
  }
}

}  // namespace

bool host_thread_register_class(const char* class_name, HostThreadWndProc proc,
                                uintptr_t instance) {
  if (!class_name || !*class_name || !proc) return false;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.classes.emplace(ClassKey{class_name, instance}, proc).second;
}

bool host_thread_unregister_class(const char* class_name, uintptr_t instance) {
  if (!class_name) return false;
  const ClassKey key{class_name, instance};
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A class stays while any window of it lives, since destroy and dispatch look its procedure up
  // with at(), which throws for a missing key.
  for (const auto& [id, w] : s.windows) {
    if (w.cls == key) return false;
  }
  return s.classes.erase(key) == 1;
}

u32 host_thread_create_window(const char* class_name, uintptr_t instance, const char* title) {
  if (!class_name) return 0;
  const ClassKey key{class_name, instance};
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The injected failure is checked first, so a pending failure is used up even by a call naming
  // an unknown class.
  if (take_failure(&s.fail_create) || !s.classes.count(key)) return 0;
  u32 id = s.next_window++;
  s.windows[id] = WindowRec{key, std::this_thread::get_id(), title ? title : ""};
  return id;
}

bool host_thread_destroy_window(u32 window) {
  State& s = state();
  HostThreadWndProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end() || it->second.owner != std::this_thread::get_id()) return false;
    // The procedure is copied out under the lock and called after the lock is released; a
    // procedure that called back into this layer would otherwise deadlock on the non-recursive
    // mutex.
    proc = s.classes.at(it->second.cls);
  }
  proc(window, kMsgDestroy, 0, 0);
  std::lock_guard<std::mutex> lock(s.mutex);
  // The window is forgotten only after kMsgDestroy returns, so during that call it can still be
  // posted to; anything posted then is dropped with the rest of its messages.
  s.windows.erase(window);
  drop_messages_of(s, window);
  return true;
}

bool host_thread_window_exists(u32 window) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.windows.count(window) == 1;
}

u32 host_thread_window_count() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<u32>(s.windows.size());
}

bool host_thread_post_message(u32 window, u32 message, uintptr_t wparam, intptr_t lparam) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    s.queues[it->second.owner].push_back(HostThreadMsg{window, message, wparam, lparam});
  }
  // Waiters are notified after the lock is released, so a woken thread can take the mutex at once.
  s.changed.notify_all();
  return true;
}

bool host_thread_peek_message(HostThreadMsg* out, u32 window, bool remove) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only the calling thread's queue is searched; the first match in posting order is taken, and
  // messages for other windows keep their order.
  auto q = s.queues.find(std::this_thread::get_id());
  if (q == s.queues.end()) return false;
  for (auto it = q->second.begin(); it != q->second.end(); ++it) {
    if (window != 0 && it->window != window) continue;
    *out = *it;
    if (remove) q->second.erase(it);
    if (q->second.empty() && remove) s.queues.erase(q);
    return true;
  }
  return false;
}

intptr_t host_thread_dispatch_message(const HostThreadMsg* msg) {
  if (!msg) return 0;
  State& s = state();
  HostThreadWndProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(msg->window);
    // A message whose window was destroyed after it was peeked answers 0 and calls nothing.
    if (it == s.windows.end()) return 0;
    proc = s.classes.at(it->second.cls);
  }
  return proc(msg->window, msg->message, msg->wparam, msg->lparam);
}

intptr_t host_thread_def_window_proc(u32, u32, uintptr_t, intptr_t) { return 0; }

// The caller owns the event and must destroy it only once no thread still waits on it.
HostStopEvent* host_stop_event_create() { return new HostStopEvent; }

void host_stop_event_destroy(HostStopEvent* event) { delete event; }

void host_stop_event_set(HostStopEvent* event) {
  if (!event) return;
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    event->set = true;
  }
  s.changed.notify_all();
}

HostThreadWait host_thread_wait_input_or_stop(HostStopEvent* stop, u32 timeout_ms) {
  if (!stop) return kThreadWaitFailed;
  State& s = state();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(s.mutex);
  auto has_input = [&] {
    auto q = s.queues.find(self);
    return q != s.queues.end() && !q->second.empty();
  };
  // wait_for with a predicate tests it before sleeping and again after every wakeup, so a timeout
  // of 0 tests once and returns. Stop is checked first below, so a set event wins even when input
  // is queued.
  s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [&] { return stop->set || has_input(); });
  if (stop->set) return kThreadWaitStop;
  return has_input() ? kThreadWaitInput : kThreadWaitTimeout;
}

void host_thread_window_fail_create(u32 times) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_create = times;
}
