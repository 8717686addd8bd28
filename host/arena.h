// Engine arena: the one reserved region that holds every piece of engine
// storage. An engine address is a 32-bit offset into it; 0 is null and no
// offset below kArenaFloor is ever handed out, so small integers stored in
// address words can never be taken for addresses.
#pragma once
#include <cstddef>
#include <cstdint>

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

// Base of the reserved region; set by host_arena_init().
extern unsigned char* g_arena_base;

// Reserves the region (idempotent). Returns false when the system refuses it.
bool host_arena_init();
// Discards everything handed out: the region reads as zeros again, as after
// host_arena_init in a fresh process, and its base stays where it was.
void host_arena_reset();

// True when [a, a + n) lies inside the part of the arena handed out so far.
bool host_arena_contains(u32 a, u32 n = 1);

// Typed views of engine addresses. A null address gives nullptr.
template <class T>
inline T* at(u32 a) {
  return a ? reinterpret_cast<T*>(g_arena_base + a) : nullptr;
}
inline u32 addr(const void* p) {
  return p ? static_cast<u32>(static_cast<const unsigned char*>(p) - g_arena_base) : 0;
}
// The word at engine address a.
inline u32& word_at(u32 a) { return *reinterpret_cast<u32*>(g_arena_base + a); }

// Raw storage of the arena, used only by the memory-handle layer: a block of
// at least n bytes (16-aligned), and its return. 0 when the arena is full.
u32 host_arena_take(u32 n, u32* capacity);
void host_arena_give(u32 a, u32 capacity);
