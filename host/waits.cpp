// Sleeps on the host clock: a virtual clock is advanced, the real one waited.
#include "host/waits.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "host/clock.h"

namespace {
// A virtual clock is moved and read under this lock, so that threads that
// sleep and time their waits at once see it whole.
std::mutex g_advance_mutex;

const HostVirtualClock* virtual_clock() {
  return dynamic_cast<const HostVirtualClock*>(&host_clock());
}
}  // namespace

void host_sleep_ms(uint32_t ms) {
  if (ms == 0) return;
  const HostVirtualClock* virt = virtual_clock();
  if (!virt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // The test that installed the clock owns it as a modifiable object; a
  // sleep stands for the time passing.
  std::lock_guard<std::mutex> guard(g_advance_mutex);
  const_cast<HostVirtualClock*>(virt)->advance(ms);
}

uint32_t host_tick_ms() {
  if (!virtual_clock()) return host_clock().ticks();
  std::lock_guard<std::mutex> guard(g_advance_mutex);
  return host_clock().ticks();
}

uint32_t host_elapsed_ms(uint32_t start) { return host_tick_ms() - start; }
