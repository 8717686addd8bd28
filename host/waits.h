// Sleeps and time-outs on the host clock: with the real clock a sleep
// waits, with a virtual clock installed it advances that clock at once.
#pragma once
#include <cstdint>

// Sleeps ms milliseconds of the host clock.
void host_sleep_ms(uint32_t ms);
// The host clock's tick count in milliseconds (wraps at 2^32).
uint32_t host_tick_ms();
// Milliseconds from start (a tick count) to now, correct across the wrap.
uint32_t host_elapsed_ms(uint32_t start);
