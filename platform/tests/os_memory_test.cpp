// Memory handles of the os_ layer and their trace lines.
#include "platform/os_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/channels.h"
#include "host/memory.h"
#include "platform/tests/trace_capture.h"

namespace {

class OsMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_arena_init());
    host_mem_reset_faults();
  }
  void TearDown() override { host_mem_reset_faults(); }
  TraceCapture trace;  // keeps failure lines out of the working directory
};

TEST_F(OsMemory, AllocLockUnlockFree) {
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(100, &h, &a), qel_res_ok);
  EXPECT_GE(h, 9u);
  EXPECT_NE(a, 0u);
  os_unlock(h);
  EXPECT_EQ(os_free_handle(h), 0u);
  EXPECT_EQ(os_free_handle(h), kMemDiscarded);
}

TEST_F(OsMemory, FailuresGiveNineAndThirtyFiveWithTraceLines) {
  u32 h = 0, a = 0;
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(os_alloc_handle(8, &h), qel_res_trop_long);
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(os_alloc_lock(8, &h, &a), qel_res_echec_systeme);
  EXPECT_EQ(trace.text(), "msdos_GlobalLock error:          8\n");
  EXPECT_EQ(os_alloc_handle(8, &h), qel_res_ok);
  host_mem_fail(kMemOpRealloc, 0);
  EXPECT_EQ(os_set_handle_size(64, &h), qel_res_trop_long);
  EXPECT_NE(trace.text().find("os_set_handle_size error:          8\n"), std::string::npos);
  os_free_handle(h);
}

TEST_F(OsMemory, UnlockProblemsAreTraced) {
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(8, &h, &a), qel_res_ok);
  os_lock(h, &a);
  os_unlock(h);  // still locked once
  os_unlock(h);
  os_unlock(h);  // not locked
  char expect[128];
  snprintf(expect, sizeof expect,
           "os_unlock Memoire non deverouille: %10u\nos_unlock Probleme memoire:        158\n", h);
  EXPECT_EQ(trace.text(), expect);
  os_free_handle(h);
}

// Growing keeps the bytes whether the system resizes in place or moves.
class OsGrow : public OsMemory, public ::testing::WithParamInterface<int> {};

TEST_P(OsGrow, GrowKeepsBytes) {
  // 0: resized in place or moved by the system; 1: forced move; 2: the system
  // refuses the resize, so a new block is made and the bytes copied.
  if (GetParam() == 1) host_mem_force_move(true);
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(4000, &h, &a), qel_res_ok);
  for (u32 i = 0; i < 4000; ++i) at<u8>(a)[i] = static_cast<u8>(i * 7);
  if (GetParam() == 2) host_mem_fail(kMemOpRealloc, 0);
  u32 old = h;
  ASSERT_EQ(os_grow_handle(4000, 8000, &h, &a), qel_res_ok);
  for (u32 i = 0; i < 4000; ++i) {
    ASSERT_EQ(at<u8>(a)[i], static_cast<u8>(i * 7)) << i;
  }
  if (GetParam() == 2) {
    EXPECT_NE(h, old);
  }
  EXPECT_EQ(host_mem_size(h), 8000u);
  EXPECT_EQ(os_unlock_free(h), 0u);
}
INSTANTIATE_TEST_SUITE_P(Modes, OsGrow, ::testing::Values(0, 1, 2));

TEST_F(OsMemory, GrowFailureLeavesOldHandleUnlocked) {
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(100, &h, &a), qel_res_ok);
  u32 old = h;
  host_mem_fail(kMemOpRealloc, 0);
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(os_grow_handle(100, 200, &h, &a), qel_res_trop_long);
  EXPECT_EQ(h, old);
  EXPECT_EQ(host_mem_flags(h), 0u);  // allocated, unlocked
  os_free_handle(h);
}

}  // namespace
