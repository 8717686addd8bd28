// The host's real clock and the C runtime's generator, and the switches that
// let tests replace them.
#include "host/clock.h"

#include <cstdlib>
#include <ctime>

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kNsPerMs = 1000000;
// Keeps the low 15 bits, so values lie in 0 to 32767.
constexpr u32 kRandomMask = 0x7FFF;

class RealClock final : public HostClock {
 public:
  HostInstant now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return HostInstant{static_cast<int64_t>(ts.tv_sec), static_cast<u32>(ts.tv_nsec / kNsPerMs)};
  }
  u32 ticks() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // CLOCK_MONOTONIC is used so that changes to the wall clock do not move the ticks.
    int64_t ms = static_cast<int64_t>(ts.tv_sec) * kMsPerSecond + ts.tv_nsec / kNsPerMs;
    return static_cast<u32>(ms);  // wraps at 2^32 like a tick counter
  }
};

// The C runtime's generator, its values cut to 15 bits.
class RuntimeRandom final : public HostRandom {
 public:
  void seed(u32 s) override { srand(s); }
  u32 next15() override { return static_cast<u32>(rand()) & kRandomMask; }
};

const RealClock g_real_clock;
const HostClock* g_clock = &g_real_clock;
RuntimeRandom g_runtime_random;
HostRandom* g_random = &g_runtime_random;

// Rounds toward negative infinity: for -1500 / 1000, a / b is -1, the remainder is nonzero and the
// signs differ, so the result is -2.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

HostVirtualClock::HostVirtualClock(int64_t seconds, u32 millis, u32 ticks)
    : ms_since_epoch_(seconds * kMsPerSecond + millis), ticks_(ticks) {}

HostInstant HostVirtualClock::now() const {
  // Flooring keeps millis in 0 to 999 before the epoch too: -1500 ms gives seconds -2 and millis
  // 500.
  int64_t s = floor_div(ms_since_epoch_, kMsPerSecond);
  return HostInstant{s, static_cast<u32>(ms_since_epoch_ - s * kMsPerSecond)};
}

u32 HostVirtualClock::ticks() const { return ticks_; }

// Only the wall time changes; the tick count stays as it was.
void HostVirtualClock::set(int64_t seconds, u32 millis) {
  ms_since_epoch_ = seconds * kMsPerSecond + millis;
}

void HostVirtualClock::set_ticks(u32 ticks) { ticks_ = ticks; }

// Both move together; ticks_ wraps modulo 2^32 like the real counter.
void HostVirtualClock::advance(u32 ms) {
  ms_since_epoch_ += ms;
  ticks_ += ms;
}

const HostClock& host_clock() { return *g_clock; }

// Null restores the real clock; a clock passed in must outlive its use until it is replaced.
void host_set_clock(const HostClock* clock) { g_clock = clock ? clock : &g_real_clock; }

bool host_local_time(const HostInstant& t, HostLocalTime* out) {
  time_t secs = static_cast<time_t>(t.seconds);
  tm parts{};
  if (!localtime_r(&secs, &parts)) return false;
  // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->millis = static_cast<i32>(t.millis);
  return true;
}

void host_set_random(HostRandom* source) { g_random = source ? source : &g_runtime_random; }

void host_seed_random(u32 s) { g_random->seed(s); }

// The mask is applied again so that a replacement source returning wider values still yields 15
// bits.
u32 host_random15() { return g_random->next15() & kRandomMask; }
