// Engine arena: one reserved region, committed on touch, with a plain
// segregated free-list allocator for the memory-handle layer underneath it.
#include "host/arena.h"

#include <sys/mman.h>

#include <map>
#include <vector>

unsigned char* g_arena_base = nullptr;

namespace {

// The top page of the span is never handed out, so 0xFFFFFFFF is never
// inside a block.
constexpr uint64_t kTopPage = 4096;
constexpr u32 kSmallLimit = 64 * 1024;  // capacities up to this go by 16-byte bins
constexpr u32 kBigGrain = 4096;

uint64_t g_span = 0;
uint64_t g_top = 0;  // first offset never handed out
std::vector<std::vector<u32>> g_small_free(kSmallLimit / 16 + 1);
std::map<u32, std::vector<u32>> g_big_free;

u32 round_capacity(u32 n) {
  if (n == 0) n = 16;
  if (n <= kSmallLimit) return (n + 15) & ~15u;
  return (n + kBigGrain - 1) & ~(kBigGrain - 1);
}

// Reserves span bytes of usable memory followed by the inaccessible guard.
unsigned char* reserve(uint64_t span) {
  void* p = mmap(nullptr, span + kArenaGuard, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p, span, PROT_READ | PROT_WRITE) != 0) {
    munmap(p, span + kArenaGuard);
    return nullptr;
  }
  return static_cast<unsigned char*>(p);
}

}  // namespace

bool host_arena_init() {
  if (g_arena_base) return true;
  for (uint64_t span = kArenaSpan; span >= kArenaMinSpan; span /= 2) {
    if (unsigned char* base = reserve(span)) {
      g_arena_base = base;
      g_span = span;
      g_top = kArenaFloor + kArenaFixedBytes;
      return true;
    }
  }
  return false;
}

uint64_t host_arena_span() { return g_span; }

void host_arena_reset() {
  if (!g_arena_base) return;
  // Giving the pages back to the system makes them read as zeros on next touch.
  madvise(g_arena_base, g_top, MADV_DONTNEED);
  g_top = kArenaFloor + kArenaFixedBytes;
  for (std::vector<u32>& bin : g_small_free) bin.clear();
  g_big_free.clear();
}

bool host_arena_contains(u32 a, u32 n) { return a >= kArenaFloor && uint64_t{a} + n <= g_top; }

bool host_arena_holds(const void* p, size_t n) {
  if (!g_arena_base || !p) return false;
  const uintptr_t q = reinterpret_cast<uintptr_t>(p);
  const uintptr_t low = reinterpret_cast<uintptr_t>(g_arena_base) + kArenaFloor;
  const uintptr_t high = reinterpret_cast<uintptr_t>(g_arena_base) + g_top;
  return q >= low && q <= high && n <= high - q;
}

u32 host_arena_take(u32 n, u32* capacity) {
  if (!host_arena_init()) return 0;
  u32 cap = round_capacity(n);
  if (cap < n) return 0;  // wrapped
  if (cap <= kSmallLimit) {
    auto& bin = g_small_free[cap / 16];
    if (!bin.empty()) {
      u32 a = bin.back();
      bin.pop_back();
      *capacity = cap;
      return a;
    }
  } else {
    auto it = g_big_free.find(cap);
    if (it != g_big_free.end() && !it->second.empty()) {
      u32 a = it->second.back();
      it->second.pop_back();
      *capacity = cap;
      return a;
    }
  }
  if (g_top + cap > g_span - kTopPage) return 0;
  u32 a = static_cast<u32>(g_top);
  g_top += cap;
  *capacity = cap;
  return a;
}

void host_arena_give(u32 a, u32 capacity) {
  if (capacity <= kSmallLimit)
    g_small_free[capacity / 16].push_back(a);
  else
    g_big_free[capacity].push_back(a);
}
