// WndComGZRThreaded: the GZR board's communication thread, a std::thread
// owning a message-only window to which the board library announces
// frames; each announced frame is read and queued in the thread's
// CircularBuffer of the ten newest frames.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "host/window_threads.h"
#include "libs/boards/gzr_wrapper.h"

namespace cns_CmpGzr {

// A first-in first-out queue of at most ten frames under a lock of the
// process. Every operation is one section under the lock: nothing is
// skipped for want of it, and only the ten-frame rule drops frames.
class CircularBuffer {
 public:
  static constexpr size_t kCapacity = 10;
  // Appends a frame, dropping the oldest while ten are held; the number
  // dropped.
  size_t Push(const GzrFrame& frame);
  // Takes the oldest frame into *out; false (and *out untouched) when empty.
  bool Pop(GzrFrame* out);
  size_t Count() const;
  void Clear();
  // Frames dropped by the ten-frame rule since construction.
  size_t Dropped() const;

 private:
  mutable std::mutex m_mutex;
  std::deque<GzrFrame> m_frames;
  size_t m_dropped = 0;
};

class WndComGZRThreaded {
 public:
  WndComGZRThreaded();
  // Stops and joins the worker when it still runs.
  ~WndComGZRThreaded();
  WndComGZRThreaded(const WndComGZRThreaded&) = delete;
  WndComGZRThreaded& operator=(const WndComGZRThreaded&) = delete;

  // Starts the worker thread; false when it cannot be started.
  bool startMe();
  // Waits at most ms of real time for the worker's window: true when it was
  // created, false when its creation failed or the time ran out.
  bool WaitReady(uint32_t ms);
  // Signals the stop event and joins the worker (which leaves its wait at
  // once); the window is destroyed by then.
  void killMe();

  uint32_t windowHandle() const { return m_window.load(); }
  bool running() const { return m_running.load(); }
  CircularBuffer& Buffer() { return m_buffer; }
  // Logs the clear line and empties the buffer.
  void clearData();

 private:
  enum class Ready { kPending, kCreated, kFailed };
  void threadFunc();
  void run();
  bool createWnd();
  void destroyWnd();
  void signalReady(Ready state);
  void OnWindowMessage();
  static intptr_t WndProc(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  HostStopEvent* m_killEvent;
  std::mutex m_readyMutex;
  std::condition_variable m_readyChanged;
  Ready m_ready = Ready::kPending;
  std::atomic<uint32_t> m_window{0};
  std::atomic<bool> m_running{false};
  std::thread m_thread;
  CircularBuffer m_buffer;
};

}  // namespace cns_CmpGzr
