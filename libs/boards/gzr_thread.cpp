// The GZR communication thread, its window and its frame buffer.
#include "libs/boards/gzr_thread.h"

#include <chrono>
#include <string>

#include "host/window.h"
#include "libs/boards/gzr_detection.h"
#include "libs/common/log_hook.h"

namespace cns_CmpGzr {

namespace {

// Used both as the window class name and as the window's title, and always paired with
// class_instance() when registering, creating and unregistering.
constexpr const char* kClassName = "CWndCommGZRMgmt";
// A time-out only restarts the wait in run(), so this bounds each wait rather than the worker's
// life; the stop event still ends the wait at once.
constexpr uint32_t kLoopWaitMs = 50;

// The thread object whose worker is the calling thread (its window's
// procedure runs there).
thread_local WndComGZRThreaded* t_self = nullptr;

// The address of this function belongs to this module's code, and it serves as the instance value
// that must match across register, create and unregister.
uintptr_t class_instance() { return reinterpret_cast<uintptr_t>(&class_instance); }

}  // namespace

// Drops from the front until fewer than kCapacity remain, then appends. With 10 held, one frame is
// dropped and 10 remain, so the call returns 1. The total in m_dropped grows by the same amount.
size_t CircularBuffer::Push(const GzrFrame& frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t dropped = 0;
  while (m_frames.size() >= kCapacity) {
    m_frames.pop_front();
    ++dropped;
  }
  m_frames.push_back(frame);
  m_dropped += dropped;
  return dropped;
}

// Copy and removal happen under one lock, so a concurrent Push cannot drop the front frame between
// them.
bool CircularBuffer::Pop(GzrFrame* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_frames.empty()) return false;
  *out = m_frames.front();
  m_frames.pop_front();
  return true;
}

size_t CircularBuffer::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames.size();
}

// Only the frames are cleared; the Dropped() count keeps its total.
void CircularBuffer::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_frames.clear();
}

size_t CircularBuffer::Dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

// Departure: the stop event and the readiness belong to the object and stay
// within the process (a kill event shared by name ended another process's
// worker; a ready event never reset let Init read a window not made yet).
WndComGZRThreaded::WndComGZRThreaded() : m_killEvent(host_stop_event_create()) {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::WndComGZRThreaded: WndComGZRThreaded built");
}

// killMe runs before the event is destroyed because the worker waits on m_killEvent until it is
// joined.
WndComGZRThreaded::~WndComGZRThreaded() {
  killMe();
  host_stop_event_destroy(m_killEvent);
  BoardLog("cns_CmpGzr::WndComGZRThreaded::~WndComGZRThreaded: WndComGZRThreaded finalized");
}

// If the thread cannot be started, std::thread throws std::system_error and m_thread stays
// non-joinable, so killMe later does nothing. Assigning to m_thread while a worker is still
// joinable terminates the process, so this must not be called again before killMe.
bool WndComGZRThreaded::startMe() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::startMe: starting thread");
  try {
    m_thread = std::thread(&WndComGZRThreaded::threadFunc, this);
  } catch (const std::system_error&) {
    return false;
  }
  BoardLogf(5, "cns_CmpGzr::WndComGZRThreaded::startMe: ThreadId = %lu",
            static_cast<unsigned long>(m_thread.native_handle()));
  return true;
}

// The predicate covers a signal sent before the wait began and spurious wake-ups. After a
// time-out, m_ready is still read under the lock.
bool WndComGZRThreaded::WaitReady(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_readyMutex);
  m_readyChanged.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return m_ready != Ready::kPending; });
  return m_ready == Ready::kCreated;
}

// After join, m_thread is no longer joinable, so a second call (such as the one from the
// destructor) returns at once.
void WndComGZRThreaded::killMe() {
  if (!m_thread.joinable()) return;
  BoardLog("cns_CmpGzr::WndComGZRThreaded::killMe: Killing thread");
  host_stop_event_set(m_killEvent);
  m_thread.join();
}

void WndComGZRThreaded::clearData() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::clearData: Clearing Data");
  m_buffer.Clear();
}

// The state is written under the lock so that WaitReady's predicate sees it. The notify comes
// after the lock is released.
void WndComGZRThreaded::signalReady(Ready state) {
  {
    std::lock_guard<std::mutex> lock(m_readyMutex);
    m_ready = state;
  }
  m_readyChanged.notify_all();
}

// WndProc is static and receives no object, so t_self must be set before run() creates the window
// and dispatches messages on this thread. An exception out of run() is reported as kFailed, so
// WaitReady does not wait out its full time.
void WndComGZRThreaded::threadFunc() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::threadFunc");
  t_self = this;
  try {
    run();
  } catch (...) {
    signalReady(Ready::kFailed);
  }
  t_self = nullptr;
}

void WndComGZRThreaded::run() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::run: polling Message Queue");
  // Departure: a window that could not be made reports failure instead of
  // readiness, and the worker ends at once.
  if (!createWnd()) {
    signalReady(Ready::kFailed);
    return;
  }
  m_running = true;
  signalReady(Ready::kCreated);
  for (;;) {
    // A time-out waits again, input reads one message, and any other result (the stop event or an
    // error) leaves the loop.
    HostThreadWait w = host_thread_wait_input_or_stop(m_killEvent, kLoopWaitMs);
    if (w == kThreadWaitTimeout) continue;
    if (w != kThreadWaitInput) break;
    HostThreadMsg msg;
    // Dispatching calls WndProc on this thread, where t_self points to this object.
    if (host_thread_peek_message(&msg, m_window.load(), true)) host_thread_dispatch_message(&msg);
  }
  // m_running is cleared before the window is destroyed, so running() is already false while
  // teardown goes on.
  m_running = false;
  destroyWnd();
  BoardLog("cns_CmpGzr::WndComGZRThreaded::run: end of polling Message Queue");
}

bool WndComGZRThreaded::createWnd() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::createWnd: Messages Window creation");
  if (!host_thread_register_class(kClassName, &WndComGZRThreaded::WndProc, class_instance())) {
    return false;
  }
  uint32_t window = host_thread_create_window(kClassName, class_instance(), kClassName);
  // A class left registered after a failed creation would make the next createWnd fail at
  // registration, so it is unregistered here.
  if (window == 0) {
    host_thread_unregister_class(kClassName, class_instance());
    return false;
  }
  m_window = window;
  return true;
}

void WndComGZRThreaded::destroyWnd() {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::destroyWnd: Messages Window destroyed");
  // The class is unregistered and the handle cleared only when destruction succeeds; otherwise
  // windowHandle() keeps the old value.
  if (host_thread_destroy_window(m_window.load())) {
    host_thread_unregister_class(kClassName, class_instance());
    m_window = 0;
  }
}

// Each message, including kMsgCommNotify, is passed on to the default procedure after being
// logged.
intptr_t WndComGZRThreaded::WndProc(uint32_t window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam) {
  BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: begin");
  if (message == kMsgCommNotify) {
    BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: WM_COMMNOTIFY received");
    if (t_self) t_self->OnWindowMessage();
  } else if (message == kMsgDestroy) {
    BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: WM_DESTROY received");
  } else if (message == kMsgTimer) {
    BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: WM_TIMER received");
  } else {
    BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: another MESSAGE received");
  }
  BoardLog("cns_CmpGzr::WndComGZRThreaded::WndProc: end");
  return host_thread_def_window_proc(window, message, wparam, lparam);
}

// The frame starts as EmptyGzrFrame() and is filled by readGzr through the request's pointer; the
// request has direction kGzrRead and zero length and flag. A failed read queues nothing, and when
// ten frames are held, Push drops the oldest one.
void WndComGZRThreaded::OnWindowMessage() {
  GzrFrame frame = EmptyGzrFrame();
  GzrRequest request{kGzrRead, 0, 0, 0, &frame};
  BoardLog("cns_CmpGzr::WndComGZRThreaded::OnWindowMessage: readGzr began.");
  if (!CUSBGzrUnitsManager::readGzr(&request)) {
    BoardLog("cns_CmpGzr::WndComGZRThreaded::OnWindowMessage: readGzr failed.");
    return;
  }
  BoardLog("cns_CmpGzr::WndComGZRThreaded::OnWindowMessage: readGzr ended.");
  size_t dropped = m_buffer.Push(frame);
  if (dropped > 0) {
    BoardLogf(5, "cns_CmpGzr::WndComGZRThreaded::OnWindowMessage: %zu oldest frame(s) dropped",
              dropped);
  }
  BoardLog("cns_CmpGzr::WndComGZRThreaded::OnWindowMessage: Message queued");
}

}  // namespace cns_CmpGzr
