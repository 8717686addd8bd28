// The failure report of QEL_ASSERT.
#include "host/qel_assert.h"

#include <cstdio>
#include <cstdlib>

void qel_assert_failed(const char* condition, const char* file, int line) {
  fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  // abort need not flush streams, so the report is flushed before it.
  fflush(stderr);
  abort();
}
