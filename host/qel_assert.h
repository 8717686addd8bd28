// QEL_ASSERT: invariants checked in debug builds, nothing at all in release.
#pragma once

// Prints where the invariant broke and what it said on standard error, then
// aborts the process.
[[noreturn]] void qel_assert_failed(const char* condition, const char* file, int line);

#ifdef NDEBUG
// The condition is never evaluated; sizeof keeps its names used.
#define QEL_ASSERT(cond) ((void)sizeof(!(cond)))
#else
#define QEL_ASSERT(cond) ((cond) ? (void)0 : qel_assert_failed(#cond, __FILE__, __LINE__))
#endif
