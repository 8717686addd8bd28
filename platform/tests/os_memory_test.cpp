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
  os_oublie_refus_memoire();
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(os_alloc_handle(8, &h), qel_res_trop_long);
  EXPECT_TRUE(os_memoire_refusee());
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(os_alloc_lock(8, &h, &a), qel_res_echec_systeme);
  EXPECT_EQ(trace.text(),
            "os_alloc_handle error:          8\nmsdos_GlobalLock error:          8\n");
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

// Every failing step of a growth leaves the old block as it was: same
// handle, still locked at the same address, same size and bytes.
TEST_F(OsMemory, GrowFailureLeavesTheOldBlockLockedAndWhole) {
  struct Case {
    const char* name;
    u32 size;  // 4000 cannot grow in place (capacity 112); 110 can
    bool realloc_fails, alloc_fails, lock_fails;
    qel_res want;
  };
  const Case cases[] = {
      {"no new handle", 4000, false, true, false, qel_res_trop_long},
      {"new handle not locked", 4000, false, false, true, qel_res_echec_systeme},
      {"resize refused, no new handle", 110, true, true, false, qel_res_trop_long},
      {"resize refused, new handle not locked", 110, true, false, true, qel_res_echec_systeme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 h = 0, a = 0;
    ASSERT_EQ(os_alloc_lock(100, &h, &a), qel_res_ok);
    for (u32 i = 0; i < 100; ++i) at<u8>(a)[i] = static_cast<u8>(i + 1);
    const u32 old_h = h, old_a = a, live = host_mem_live_handles();
    if (c.realloc_fails) host_mem_fail(kMemOpRealloc, 0);
    if (c.alloc_fails) host_mem_fail(kMemOpAlloc, 0);
    if (c.lock_fails) host_mem_fail(kMemOpLock, 0);
    EXPECT_EQ(os_grow_handle(100, c.size, &h, &a), c.want);
    host_mem_reset_faults();
    EXPECT_EQ(h, old_h);
    EXPECT_EQ(a, old_a);
    EXPECT_EQ(host_mem_flags(h), 1u);  // allocated, locked once
    EXPECT_EQ(host_mem_size(h), 100u);
    EXPECT_EQ(host_mem_live_handles(), live);
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(at<u8>(a)[i], static_cast<u8>(i + 1)) << i;
    EXPECT_EQ(os_unlock_free(h), 0u);
  }
}

// A lock failing after the resize succeeded in place cannot hurt: a block
// that grows in place keeps its lock and address, and takes no new lock.
TEST_F(OsMemory, GrowInPlaceNeedsNoNewLock) {
  u32 h = 0, a = 0;
  ASSERT_EQ(os_alloc_lock(100, &h, &a), qel_res_ok);
  const u32 old_h = h, old_a = a;
  host_mem_force_move(true);
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(os_grow_handle(100, 110, &h, &a), qel_res_ok);
  EXPECT_EQ(h, old_h);
  EXPECT_EQ(a, old_a);
  EXPECT_EQ(host_mem_size(h), 110u);
  EXPECT_EQ(os_unlock_free(h), 0u);
}

// Failure lines reach the trace even while a rule writes a file of its own.
TEST_F(OsMemory, FailureLinesGoToTheTraceWhateverTheChannel) {
  out_canal(qel_canal_fichier);
  u32 h = 0, a = 0;
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(os_alloc_lock(8, &h, &a), qel_res_echec_systeme);
  EXPECT_EQ(out_canal_courant(), static_cast<u32>(qel_canal_fichier));
  out_canal_log();
  EXPECT_EQ(trace.text(), "msdos_GlobalLock error:          8\n");
}

}  // namespace
