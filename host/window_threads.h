// Windows owned by the thread that creates them: message-only windows of
// worker threads, kept with their classes in one locked table; a message
// queue per owning thread that any thread may post to; stop events local to
// the process; and the wait of a worker for input or its stop event.
//
// Unlike the GUI thread's windows (host/window.h), these may be used from
// any thread: only their creator destroys them, peeks and dispatches their
// messages, while every thread may post to them.
#pragma once
#include <cstdint>

#include "host/arena.h"

// The message a device library sends when it has data to be read.
inline constexpr u32 kMsgCommNotify = 0x0044;

// A thread window's procedure.
using HostThreadWndProc = intptr_t (*)(u32 window, u32 message, uintptr_t wparam, intptr_t lparam);

// One message of a thread's queue.
struct HostThreadMsg {
  u32 window;
  u32 message;
  uintptr_t wparam;
  intptr_t lparam;
};

// Registers a class of thread windows for a module instance (classes of
// several modules may share a name). false when the name is empty or
// already registered for that instance (case-sensitive), the procedure is
// null, or a registration failure was injected.
bool host_thread_register_class(const char* class_name, HostThreadWndProc proc, uintptr_t instance);
// Forgets a class; false when it is unknown or a window of it still lives.
bool host_thread_unregister_class(const char* class_name, uintptr_t instance);
// Creates a message-only window of a registered class, owned by the calling
// thread. Its id (non-zero, never given twice in a process), or 0 when the
// class is unknown or a creation failure was injected.
u32 host_thread_create_window(const char* class_name, uintptr_t instance, const char* title);
// Destroys a window of the calling thread: sends it kMsgDestroy, forgets it
// and drops the messages queued for it. false when it does not exist or
// belongs to another thread.
bool host_thread_destroy_window(u32 window);
bool host_thread_window_exists(u32 window);
// Number of live thread windows.
u32 host_thread_window_count();

// Appends a message to the queue of the window's owner and wakes it; any
// thread may call it. false for a window that does not exist.
bool host_thread_post_message(u32 window, u32 message, uintptr_t wparam, intptr_t lparam);
// The oldest message of the calling thread's queue for window (0: any);
// taken when remove. false when there is none.
bool host_thread_peek_message(HostThreadMsg* out, u32 window, bool remove);
// Hands a message to its window's procedure and gives the answer; 0 when
// the window is gone.
intptr_t host_thread_dispatch_message(const HostThreadMsg* msg);
// The default procedure: 0 for every message.
intptr_t host_thread_def_window_proc(u32 window, u32 message, uintptr_t wparam, intptr_t lparam);

// A manual-reset event of the process (never shared with another process
// by name).
struct HostStopEvent;
HostStopEvent* host_stop_event_create();
void host_stop_event_destroy(HostStopEvent* event);
void host_stop_event_set(HostStopEvent* event);

// Answers of host_thread_wait_input_or_stop.
enum HostThreadWait { kThreadWaitInput, kThreadWaitStop, kThreadWaitTimeout, kThreadWaitFailed };
// Waits until the stop event is set or the calling thread's queue holds a
// message, at most timeout_ms of real time (a blocked wait, not a sleep, so
// it is the same under a virtual clock). The stop event wins over input;
// a null event fails.
HostThreadWait host_thread_wait_input_or_stop(HostStopEvent* stop, u32 timeout_ms);

// Test control: the next `times` window creations fail.
void host_thread_window_fail_create(u32 times);
