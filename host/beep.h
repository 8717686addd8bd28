// The beeps of a headless host: each is counted and, when the environment
// variable QEL_BEEP_SINK names a file, recorded there as a line
// "beep <kind>" (the way a test watches a library that carries its own copy
// of this layer).
#pragma once
#include <cstdint>

// The system's default sound.
constexpr uint32_t kHostBeepDefault = 0xFFFFFFFFu;

// Sounds (records) one beep of the given kind.
void host_beep(uint32_t kind);
// Beeps since the last reset.
uint32_t host_beep_count();
void host_beep_reset();
