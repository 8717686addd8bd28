// The trace line that says which engine memory ran out.
#pragma once
#include "base/value.h"

// What ran out, as the trace line names it.
inline constexpr const char* kEpuiseCadres = "frame memory exhausted";
inline constexpr const char* kEpuisePool = "pool memory exhausted";
inline constexpr const char* kEpuiseBloc = "block memory exhausted";

// Writes `what` as one line on the trace (channel 0) whatever the current
// channel is, so that it never lands in a file a rule is writing. Only the
// first exhaustion after a re-arm is written: one running out cascades into
// further refusals as a run unwinds.
void qel_signale_memoire_epuisee(const char* what);
// Lets the next exhaustion be written again (at the start and the end of an
// outermost run).
void qel_rearme_memoire_epuisee();
// True when an exhaustion was written since the last re-arm.
bool qel_memoire_epuisee();
