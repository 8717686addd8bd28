// The host's clock and pseudo-random source. Both are reached through a
// replaceable object so that tests can run on a virtual clock and a seeded
// generator; by default they are the system's real clock and the C runtime's
// generator.
#pragma once
#include <cstdint>

#include "host/arena.h"

// A moment of the calendar clock: seconds since 1970-01-01 UTC and the
// milliseconds within that second (0..999).
struct HostInstant {
  int64_t seconds;
  u32 millis;
};

// A clock: the calendar time and a millisecond tick count that wraps at 2^32.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual HostInstant now() const = 0;
  virtual u32 ticks() const = 0;
};

// A clock that only moves when told: tests set it and advance it.
class HostVirtualClock : public HostClock {
 public:
  HostVirtualClock(int64_t seconds = 0, u32 millis = 0, u32 ticks = 0);
  HostInstant now() const override;
  u32 ticks() const override;
  // Sets the calendar time (millis 0..999); the tick count is left as it is.
  void set(int64_t seconds, u32 millis = 0);
  void set_ticks(u32 ticks);
  // Moves both the calendar time and the tick count forward by ms.
  void advance(u32 ms);

 private:
  int64_t ms_since_epoch_;
  u32 ticks_;
};

// The clock in use (the real one unless a test installed another).
const HostClock& host_clock();
// Installs a clock; nullptr restores the real clock. The caller keeps
// ownership and must keep it alive while it is installed.
void host_set_clock(const HostClock* clock);

// Local calendar time of an instant, in the process's time zone.
struct HostLocalTime {
  i32 year;    // e.g. 2024
  i32 month;   // 1..12
  i32 day;     // 1..31
  i32 hour;    // 0..23
  i32 minute;  // 0..59
  i32 second;  // 0..60
  i32 millis;  // 0..999
};
// false when the system cannot convert the instant.
bool host_local_time(const HostInstant& t, HostLocalTime* out);

// A pseudo-random source of 15-bit values (0..32767).
class HostRandom {
 public:
  virtual ~HostRandom() = default;
  virtual void seed(u32 s) = 0;
  virtual u32 next15() = 0;
};

// Installs a source; nullptr restores the C runtime's. The caller keeps
// ownership.
void host_set_random(HostRandom* source);
// Seeds the source in use.
void host_seed_random(u32 s);
// The next value 0..32767 of the source in use.
u32 host_random15();
