// Engine arena: the one reserved region that holds every piece of engine
// storage. An engine address is a 32-bit offset into it; 0 is null and no
// offset below kArenaFloor is ever handed out, so small integers stored in
// address words can never be taken for addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/qel_assert.h"

using u32 = uint32_t;
using i32 = int32_t;
using u16 = uint16_t;
using i16 = int16_t;
using u8 = uint8_t;

inline constexpr u32 kArenaFloor = 64 * 1024;
// The fixed region just above the floor: the memory-handle table.
inline constexpr u32 kArenaFixedBytes = 16 * 1024 * 1024;
inline constexpr u32 kNullAddr = 0;
inline constexpr u32 kEndAddr = 0xFFFFFFFFu;

// The region a full reservation covers: every u32 offset, followed by an
// inaccessible guard larger than any record, so that no 32-bit address plus
// a record size can reach memory outside the reservation.
inline constexpr uint64_t kArenaSpan = uint64_t{1} << 32;
inline constexpr uint64_t kArenaGuard = 64 * 1024;
// When the system refuses the full span, smaller ones (halving) are tried
// down to this one; below it the engine cannot run.
inline constexpr uint64_t kArenaMinSpan = uint64_t{256} * 1024 * 1024;

// Base of the reserved region; set by host_arena_init().
extern unsigned char* g_arena_base;

// Reserves the region (idempotent): the full span when the system grants
// it, else the largest of the halved spans down to kArenaMinSpan. Returns
// false when even that is refused.
bool host_arena_init();
// The span reserved (0 before a successful host_arena_init()): addresses
// handed out stay below it.
uint64_t host_arena_span();

// Discards everything handed out: the region reads as zeros again, as after
// host_arena_init in a fresh process, and its base stays where it was.
void host_arena_reset();

// True when [a, a + n) lies inside the part of the arena handed out so far.
bool host_arena_contains(u32 a, u32 n = 1);
// True when the object [p, p + n) lies inside the part of the arena handed
// out so far: whether a pointer designates engine memory. Host pointers
// (the C++ stack, the heap) give false whatever their address.
bool host_arena_holds(const void* p, size_t n);

// Typed views of engine addresses. A null address gives nullptr.
template <class T>
inline T* at(u32 a) {
  QEL_ASSERT(a == 0 || host_arena_contains(a, sizeof(T)));
  return a ? reinterpret_cast<T*>(g_arena_base + a) : nullptr;
}
inline u32 addr(const void* p) {
  QEL_ASSERT(p == nullptr || host_arena_holds(p, 1));
  return p ? static_cast<u32>(static_cast<const unsigned char*>(p) - g_arena_base) : 0;
}
// The same views where the address, or the pointer, cannot be 0 (a cell, the
// block of a list or compound, a table's entries): Debug checks it, and the
// compiler drops the null test from the hot paths that use them.
template <class T>
[[gnu::always_inline]] inline T* at_nonzero(u32 a) {
  QEL_ASSERT(a != 0 && host_arena_contains(a, sizeof(T)));
  return reinterpret_cast<T*>(g_arena_base + a);
}
[[gnu::always_inline]] inline u32 addr_nonzero(const void* p) {
  QEL_ASSERT(p != nullptr && host_arena_holds(p, 1));
  return static_cast<u32>(static_cast<const unsigned char*>(p) - g_arena_base);
}
// The word at engine address a.
inline u32& word_at(u32 a) {
  QEL_ASSERT(host_arena_contains(a, sizeof(u32)));
  return *reinterpret_cast<u32*>(g_arena_base + a);
}

// Raw storage of the arena, used only by the memory-handle layer: a block of
// at least n bytes (16-aligned), and its return. 0 when the arena is full.
u32 host_arena_take(u32 n, u32* capacity);
void host_arena_give(u32 a, u32 capacity);
