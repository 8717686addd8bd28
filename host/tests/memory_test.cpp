// Moveable memory handles of the host.
#include "host/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

class HostMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_arena_init());
    host_mem_reset_faults();
  }
};

TEST_F(HostMemory, HandlesAreNineOrMoreAndLockToArenaAddresses) {
  u32 h = host_mem_alloc(kMemMoveable, 100);
  ASSERT_GE(h, kMemFirstHandle);
  u32 a = host_mem_lock(h);
  ASSERT_NE(a, 0u);
  EXPECT_GE(a, kArenaFloor);
  EXPECT_TRUE(host_arena_contains(a, 100));
  EXPECT_EQ(host_mem_flags(h), 1u);
  EXPECT_EQ(host_mem_unlock(h), 0u);
  EXPECT_EQ(host_mem_free(h), 0u);
}

TEST_F(HostMemory, LockCountsAndUnlockErrors) {
  u32 h = host_mem_alloc(kMemMoveable, 16);
  host_mem_lock(h);
  host_mem_lock(h);
  EXPECT_EQ(host_mem_flags(h), 2u);
  EXPECT_NE(host_mem_unlock(h), 0u);  // still locked once
  host_set_last_error(0);
  EXPECT_EQ(host_mem_unlock(h), 0u);
  EXPECT_EQ(host_last_error(), 0u);
  EXPECT_EQ(host_mem_unlock(h), 0u);  // not locked
  EXPECT_EQ(host_last_error(), kErrNotLocked);
  host_mem_free(h);
}

TEST_F(HostMemory, BadAndFreedHandlesAreRefused) {
  EXPECT_EQ(host_mem_lock(3), 0u);
  EXPECT_EQ(host_last_error(), kErrInvalidHandle);
  u32 h = host_mem_alloc(kMemMoveable, 16);
  EXPECT_EQ(host_mem_free(h), 0u);
  EXPECT_EQ(host_mem_free(h), h);
  EXPECT_EQ(host_mem_flags(h), kMemDiscarded);
}

TEST_F(HostMemory, ResizeKeepsContentAndMovesOnlyWhenUnlocked) {
  u32 h = host_mem_alloc(kMemMoveable, 64);
  u32 a = host_mem_lock(h);
  memset(at<char>(a), 'x', 64);
  EXPECT_EQ(host_mem_realloc(h, 100000, 0), 0u);  // locked and too small: refused
  EXPECT_EQ(host_last_error(), kErrNotEnoughMemory);
  host_mem_unlock(h);
  ASSERT_EQ(host_mem_realloc(h, 100000, 0), h);
  u32 b = host_mem_lock(h);
  EXPECT_NE(b, a);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(at<char>(b)[i], 'x');
  EXPECT_EQ(at<char>(b)[64], 0);  // growth is zeroed
  EXPECT_EQ(host_mem_size(h), 100000u);
  host_mem_unlock(h);
  host_mem_free(h);
}

TEST_F(HostMemory, InjectedFailures) {
  host_mem_fail(kMemOpAlloc, 1);
  u32 first = host_mem_alloc(kMemMoveable, 8);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(host_mem_alloc(kMemMoveable, 8), 0u);
  u32 third = host_mem_alloc(kMemMoveable, 8);
  EXPECT_NE(third, 0u);
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(host_mem_lock(first), 0u);
  EXPECT_NE(host_mem_lock(first), 0u);
  host_mem_free(first);
  host_mem_free(third);
}

// A freed handle's id stays refused when its entry is taken again: the
// holder of the old id can neither reach nor free the new owner's block.
TEST_F(HostMemory, StaleHandlesAreRefused) {
  u32 live = host_mem_live_handles();
  u32 old = host_mem_alloc(kMemMoveable, 8);
  ASSERT_EQ(host_mem_free(old), 0u);
  u32 now = host_mem_alloc(kMemMoveable, 8);
  ASSERT_GE(now, kMemFirstHandle);
  EXPECT_NE(now, old);
  host_set_last_error(0);
  EXPECT_EQ(host_mem_lock(old), 0u);
  EXPECT_EQ(host_last_error(), kErrInvalidHandle);
  EXPECT_EQ(host_mem_realloc(old, 16, 0), 0u);
  EXPECT_EQ(host_mem_size(old), 0u);
  EXPECT_EQ(host_mem_flags(old), kMemDiscarded);
  EXPECT_EQ(host_mem_free(old), old);
  EXPECT_EQ(host_mem_size(now), 8u) << "the new owner's block is untouched";
  EXPECT_EQ(host_mem_live_handles(), live + 1);
  EXPECT_EQ(host_mem_free(now), 0u);
  EXPECT_EQ(host_mem_live_handles(), live);
}

// Allocating and freeing over and over recycles table entries: the ids stay
// 9 or more, the last one freed is refused, and an id comes round again only
// after a long run of others.
TEST_F(HostMemory, IdsAreRecycledOnlyAfterManyFrees) {
  constexpr int kRecentIds = 1000;
  constexpr int kRounds = 1 << 18;
  u32 first = host_mem_alloc(kMemMoveable, 8);
  host_mem_free(first);
  std::vector<u32> recent{first};
  int came_round = -1;
  for (int i = 1; i < kRounds && came_round < 0; ++i) {
    u32 h = host_mem_alloc(kMemMoveable, 8);
    ASSERT_GE(h, kMemFirstHandle);
    ASSERT_EQ(std::count(recent.begin(), recent.end(), h), 0) << "round " << i;
    ASSERT_EQ(host_mem_lock(recent.back()), 0u) << "the id freed just before is refused";
    if (h == first) came_round = i;
    host_mem_free(h);
    recent.push_back(h);
    if (recent.size() > kRecentIds) recent.erase(recent.begin());
  }
  EXPECT_GT(came_round, kRecentIds) << "ids are recycled, never exhausted";
}

TEST_F(HostMemory, ResetForgetsHandlesAndGivesZeroedStorageAgain) {
  constexpr u32 kBytes = 256;
  constexpr unsigned char kFill = 0xA5;
  host_mem_reset();
  const u32 first = host_mem_alloc(kMemMoveable, kBytes);
  const u32 a = host_mem_lock(first);
  ASSERT_NE(a, 0u);
  memset(g_arena_base + a, kFill, kBytes);
  ASSERT_NE(host_mem_alloc(kMemMoveable, kBytes), 0u);  // left live on purpose
  host_mem_fail(kMemOpAlloc, 0, 1);
  host_set_last_error(kErrInvalidHandle);

  host_mem_reset();
  EXPECT_EQ(host_mem_live_handles(), 0u);
  EXPECT_EQ(host_last_error(), 0u);
  EXPECT_EQ(host_mem_flags(first), kMemDiscarded);  // the old handle is gone
  EXPECT_FALSE(host_arena_contains(a, kBytes));     // nothing handed out yet
  // The same first handle and storage as in a fresh process, reading zeros
  // even past the requested size, and the injected failure dropped.
  const u32 again = host_mem_alloc(kMemMoveable, 1);
  ASSERT_EQ(again, first);
  ASSERT_EQ(host_mem_lock(again), a);
  for (u32 i = 0; i < kBytes; ++i) ASSERT_EQ(g_arena_base[a + i], 0) << "byte " << i;
  EXPECT_EQ(host_mem_live_handles(), 1u);
  host_mem_reset();
}

// Storage given back and taken again holds whatever was left in it: only
// host_mem_alloc clears it; the unzeroed kind is a live handle like any
// other and fails the same way.
TEST_F(HostMemory, OnlyTheZeroingAllocationClearsReusedStorage) {
  constexpr u32 kBytes = 256;
  u32 dirty = host_mem_alloc(kMemMoveable, kBytes);
  memset(at<char>(host_mem_lock(dirty)), 'x', kBytes);
  host_mem_unlock(dirty);
  host_mem_free(dirty);
  u32 zeroed = host_mem_alloc(kMemMoveable, kBytes);
  const char* z = at<char>(host_mem_lock(zeroed));
  EXPECT_TRUE(std::all_of(z, z + kBytes, [](char c) { return c == 0; }));

  u32 raw = host_mem_alloc_brut(kBytes);
  ASSERT_GE(raw, kMemFirstHandle);
  EXPECT_EQ(host_mem_size(raw), kBytes);
  u32 a = host_mem_lock(raw);
  ASSERT_TRUE(host_arena_contains(a, kBytes));
#ifndef NDEBUG
  // Debug builds fill it, so that a read before a write cannot pass for a zero.
  const unsigned char* r = at<unsigned char>(a);
  EXPECT_TRUE(std::all_of(r, r + kBytes, [](unsigned char c) { return c == 0xCB; }));
#endif
  host_mem_unlock(raw);
  EXPECT_EQ(host_mem_free(raw), 0u);
  host_mem_unlock(zeroed);
  host_mem_free(zeroed);

  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(host_mem_alloc_brut(kBytes), 0u);
  EXPECT_EQ(host_last_error(), kErrNotEnoughMemory);
}
