// The engine arena: its reservation and guard, and telling engine memory
// from host memory.
#include "host/arena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/memory.h"
#include "host/tests/arena_alias.h"

namespace {

// One /proc/self/maps line: the range [start, end) and its permission text, such as "rw-p".
struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  std::string perms;
};

// The mapping of /proc/self/maps that holds address a.
Mapping mapping_holding(uintptr_t a) {
  // The dash between the bounds is read into dash; when no line holds a, perms is empty, so the
  // callers' comparisons fail.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    Mapping m;
    char dash = 0;
    std::istringstream in(line);
    in >> std::hex >> m.start >> dash >> m.end >> m.perms;
    if (a >= m.start && a < m.end) return m;
  }
  return Mapping{};
}

class HostArena : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_arena_init()); }
};

TEST_F(HostArena, EveryAddressPlusARecordStaysInTheReservation) {
  ASSERT_EQ(host_arena_span(), kArenaSpan) << "the full span is granted without limits";
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_arena_base);
  // The last engine word must be readable and writable.
  Mapping last_word = mapping_holding(base + kEndAddr);
  EXPECT_EQ(last_word.perms.substr(0, 2), "rw");
  // The span must be followed by an inaccessible guard of at least 64 KiB.
  Mapping guard = mapping_holding(base + kArenaSpan);
  EXPECT_EQ(guard.perms.substr(0, 3), "---");
  EXPECT_GE(guard.end, base + kArenaSpan + 64 * 1024);
}

TEST_F(HostArena, HoldsTellsEngineMemoryFromHostMemory) {
  u32 h = host_mem_alloc(kMemMoveable, 64);
  // Locking gives the block's engine address.
  u32 a = host_mem_lock(h);
  ASSERT_NE(a, 0u);
  // The alias's offset from the base, cut to 32 bits, equals a.
  ArenaAlias alias(a, 64);
  ASSERT_NE(alias.at<char>(), nullptr) << "no free host place aliases the block";
  uint64_t on_stack = 0;
  struct Case {
    const char* what;
    const void* p;
    size_t n;
    bool held;
  } cases[] = {
      {"a locked block", at<char>(a), 64, true},
      {"its last byte", at<char>(a) + 63, 1, true},
      {"host memory aliasing the block", alias.at<char>(), 8, false},
      {"the C++ stack", &on_stack, sizeof on_stack, false},
      {"below the floor", g_arena_base + 16, 8, false},
      {"null", nullptr, 1, false},
  };
  for (const Case& c : cases) {
    // The pointer is judged by where it lies, so the alias is refused even though its cut offset
    // is live, as the next check confirms.
    EXPECT_EQ(host_arena_holds(c.p, c.n), c.held) << c.what;
  }
  EXPECT_TRUE(host_arena_contains(static_cast<u32>(alias.at<unsigned char>() - g_arena_base), 8))
      << "cut to 32 bits, the alias is a live engine address";
  host_mem_unlock(h);
  host_mem_free(h);
}

// Release builds compile the checks out without evaluating their condition,
// so a check may call a costly predicate; debug builds evaluate it once.
TEST(QelAssert, TheConditionRunsInDebugBuildsOnly) {
  int evaluated = 0;
  // The condition has a side effect, so the counter shows whether it ran.
  QEL_ASSERT(++evaluated > 0);
#ifdef NDEBUG
  EXPECT_EQ(evaluated, 0);
#else
  EXPECT_EQ(evaluated, 1);
#endif
}

#ifndef NDEBUG
using HostArenaDeathTest = HostArena;

TEST_F(HostArenaDeathTest, ForeignPointersAndAddressesBreakAnInvariant) {
  // Threadsafe style re-runs the test binary for each death, so the child runs SetUp again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  u32 on_stack = 0;
  // A stack address, an address below the floor and a word at kEndAddr - 2 must each abort with
  // "invariant broken".
  EXPECT_DEATH(addr(&on_stack), "invariant broken");
  EXPECT_DEATH(at<u32>(kArenaFloor - 2), "invariant broken");
  EXPECT_DEATH(word_at(kEndAddr - 2), "invariant broken");
}
#endif

}  // namespace
