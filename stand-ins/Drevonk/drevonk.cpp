// Stand-in of the GZR board library: Ouvrir, Fermer, LireVersion, Ecrire and
// Lire over scripted frames, and the control interface of the tests.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/window_threads.h"

namespace {

// The data area starts 6 bytes into the frame and runs 4080 bytes, which ends exactly at the
// frame's 4086th byte.
constexpr uint32_t kFrameBytes = 4086;
constexpr uint32_t kDataBytes = 4080;
constexpr uint32_t kDataOffset = 6;
constexpr uint32_t kHeadBytes = 4;
// The request carries the frame's address as a pointer stored 8 bytes from its start.
constexpr uint32_t kFrameAddressOffset = 8;
constexpr int kVersion = 0x0102;

// One accepted Ecrire call: the first 4 bytes of the request and a full copy of its frame.
struct Written {
  uint8_t head[kHeadBytes];
  std::vector<uint8_t> frame;
};

// Shared by every exported function and guarded by its mutex. A window of 0 means closed. Frames
// queued by DrevonkSendFrame wait in pending until Lire takes them in order. Failures holds the
// scripted failures left for each function name.
struct State {
  std::mutex mutex;
  uint32_t window = 0;
  std::deque<std::vector<uint8_t>> pending;
  std::vector<Written> written;
  std::map<std::string, uint32_t> failures;
  std::map<std::string, uint32_t> calls;
};

State& state() {
  static State s;
  return s;
}

// Counts the call and tells whether a scripted failure takes it.
bool fails(State& s, const char* function) {
  // Calls are counted even when a scripted failure then takes them. A count of 2 fails the next
  // two calls, and later calls succeed.
  ++s.calls[function];
  auto it = s.failures.find(function);
  if (it == s.failures.end() || it->second == 0) return false;
  --it->second;
  return true;
}

uint8_t* frame_of(const void* request) {
  uint8_t* frame = nullptr;
  // Copying the bytes avoids assuming the stored pointer is aligned.
  memcpy(&frame, static_cast<const uint8_t*>(request) + kFrameAddressOffset, sizeof frame);
  return frame;
}

}  // namespace

#define DREVONK_EXPORT extern "C" __attribute__((visibility("default")))

DREVONK_EXPORT int Ouvrir(uint32_t window, uint32_t) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A failed open leaves the window and the queue as they were.
  if (fails(s, "Ouvrir")) return 0;
  s.window = window;
  // Opening drops frames queued for the earlier window.
  s.pending.clear();
  return 1;
}

DREVONK_EXPORT int Fermer(uint32_t) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (fails(s, "Fermer")) return 0;
  s.window = 0;
  s.pending.clear();
  return 1;
}

DREVONK_EXPORT int LireVersion() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return fails(s, "LireVersion") ? 0 : kVersion;
}

DREVONK_EXPORT int Ecrire(void* request, uint32_t) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The frame must hold 4086 readable bytes, since the whole frame is copied.
  if (fails(s, "Ecrire") || !request || !frame_of(request)) return 0;
  Written w;
  memcpy(w.head, request, kHeadBytes);
  const uint8_t* frame = frame_of(request);
  w.frame.assign(frame, frame + kFrameBytes);
  s.written.push_back(std::move(w));
  return 1;
}

#ifndef DREVONK_WITHOUT_LIRE
DREVONK_EXPORT int Lire(void* request, uint32_t) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A failed read loses the frame it was announced for.
  if (fails(s, "Lire")) {
    if (!s.pending.empty()) s.pending.pop_front();
    return 0;
  }
  if (!request || !frame_of(request) || s.pending.empty()) return 0;
  uint8_t* data = frame_of(request) + kDataOffset;
  // Clearing first means a shorter frame leaves zeros after it: a 10-byte frame leaves frame bytes
  // 16 to 4085 at zero.
  memset(data, 0, kDataBytes);
  memcpy(data, s.pending.front().data(), s.pending.front().size());
  s.pending.pop_front();
  return 1;
}
#endif

// Also clears scripted failures and call counts, so nothing carries over to the next test.
DREVONK_EXPORT void DrevonkReset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.window = 0;
  s.pending.clear();
  s.written.clear();
  s.failures.clear();
  s.calls.clear();
}

DREVONK_EXPORT bool DrevonkSendFrame(const uint8_t* data, uint32_t size) {
  State& s = state();
  uint32_t window = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null pointer with size 0 is accepted and queues an empty frame.
    if (s.window == 0 || size > kDataBytes || (!data && size > 0)) return false;
    s.pending.emplace_back(data, data + size);
    window = s.window;
  }
  // The post happens outside the lock, using the window copied under it. The frame stays queued
  // even if the post fails.
  return host_thread_post_message(window, kMsgCommNotify, 0, 0);
}

DREVONK_EXPORT uint32_t DrevonkWrittenCount() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.written.size());
}

DREVONK_EXPORT bool DrevonkWritten(uint32_t index, uint8_t* head, uint8_t* frame) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index >= s.written.size()) return false;
  memcpy(head, s.written[index].head, kHeadBytes);
  memcpy(frame, s.written[index].frame.data(), kFrameBytes);
  return true;
}

// Replaces any earlier count, and 0 cancels the failures left.
DREVONK_EXPORT void DrevonkFail(const char* function, uint32_t times) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failures[function] = times;
}

DREVONK_EXPORT uint32_t DrevonkCalls(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Uses find, so asking about a function adds no entry for it.
  auto it = s.calls.find(function);
  return it == s.calls.end() ? 0 : it->second;
}

DREVONK_EXPORT uint32_t DrevonkWindow() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.window;
}

DREVONK_EXPORT uint32_t DrevonkPending() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.pending.size());
}
