// Shared set-up of the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include "base/channels.h"
#include "engine/allocator.h"
#include "engine/values.h"
#include "kbase/objects.h"

// Prepares engine memory once per test process, with the trace going to an
// anonymous temporary file (so no test writes "message.txt" where it runs).
inline void ensure_engine() {
  if (!out_trace_ouverte()) out_set_trace(tmpfile());
  static const qel_res r = qel_init_memoire_objets();
  ASSERT_EQ(r, qel_res_ok);
}

// Fixture that prepares engine memory.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_engine(); }
};
