// Moveable memory handles over the engine arena.
#include "host/memory.h"

#include <cstring>

namespace {

struct HandleEntry {
  u32 storage;   // engine address of the data; next free entry when unused
  u32 size;      // bytes as requested
  u32 capacity;  // bytes of storage
  u32 state;     // bit 31 in use; low byte lock count
};
static_assert(sizeof(HandleEntry) == 16);

constexpr u32 kInUse = 0x80000000u;
constexpr u32 kMaxHandles = kArenaFixedBytes / sizeof(HandleEntry);
constexpr u32 kMaxLocks = 255;
#ifndef NDEBUG
constexpr unsigned char kFreedByte = 0xDD;
#endif

thread_local u32 t_last_error = 0;
u32 g_entries_made = 0;       // entries ever used, in table order
u32 g_free_entry = kEndAddr;  // index of the first free entry
u32 g_live = 0;
bool g_force_move = false;

struct Fault {
  u32 skip = 0;
  u32 times = 0;
};
Fault g_faults[kMemOpCount];

bool fault(HostMemOp op) {
  Fault& f = g_faults[op];
  if (f.times == 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  --f.times;
  return true;
}

HandleEntry* table() { return at<HandleEntry>(kArenaFloor); }

HandleEntry* entry_of(u32 h) {
  if (h < kMemFirstHandle || h - kMemFirstHandle >= g_entries_made) return nullptr;
  HandleEntry* e = &table()[h - kMemFirstHandle];
  return (e->state & kInUse) ? e : nullptr;
}

u32 fail(u32 err) {
  t_last_error = err;
  return 0;
}

}  // namespace

u32 host_last_error() { return t_last_error; }
void host_set_last_error(u32 e) { t_last_error = e; }

u32 host_mem_alloc(u32 /*flags*/, u32 size) {
  if (!host_arena_init() || fault(kMemOpAlloc)) return fail(kErrNotEnoughMemory);
  u32 index;
  if (g_free_entry != kEndAddr) {
    index = g_free_entry;
  } else {
    if (g_entries_made == kMaxHandles) return fail(kErrNotEnoughMemory);
    index = g_entries_made;
  }
  u32 capacity = 0;
  u32 storage = host_arena_take(size, &capacity);
  if (!storage) return fail(kErrNotEnoughMemory);
  if (index == g_entries_made)
    ++g_entries_made;
  else
    g_free_entry = table()[index].storage;
  memset(g_arena_base + storage, 0, size);
  table()[index] = HandleEntry{storage, size, capacity, kInUse};
  ++g_live;
  return index + kMemFirstHandle;
}

u32 host_mem_lock(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if (fault(kMemOpLock)) return fail(kErrNotEnoughMemory);
  if ((e->state & 0xFF) < kMaxLocks) ++e->state;
  return e->storage;
}

u32 host_mem_unlock(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if ((e->state & 0xFF) == 0) return fail(kErrNotLocked);
  --e->state;
  return e->state & 0xFF;
}

u32 host_mem_realloc(u32 h, u32 size, u32 /*flags*/) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if (fault(kMemOpRealloc)) return fail(kErrNotEnoughMemory);
  bool locked = (e->state & 0xFF) != 0;
  bool fits = size <= e->capacity;
  if (fits && (locked || !g_force_move)) {
    if (size > e->size) memset(g_arena_base + e->storage + e->size, 0, size - e->size);
    e->size = size;
    return h;
  }
  if (locked) return fail(kErrNotEnoughMemory);
  u32 capacity = 0;
  u32 storage = host_arena_take(size, &capacity);
  if (!storage) return fail(kErrNotEnoughMemory);
  u32 keep = size < e->size ? size : e->size;
  memcpy(g_arena_base + storage, g_arena_base + e->storage, keep);
  if (size > keep) memset(g_arena_base + storage + keep, 0, size - keep);
#ifndef NDEBUG
  memset(g_arena_base + e->storage, kFreedByte, e->capacity);
#endif
  host_arena_give(e->storage, e->capacity);
  e->storage = storage;
  e->capacity = capacity;
  e->size = size;
  return h;
}

u32 host_mem_free(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) {
    t_last_error = kErrInvalidHandle;
    return h;
  }
#ifndef NDEBUG
  memset(g_arena_base + e->storage, kFreedByte, e->capacity);
#endif
  host_arena_give(e->storage, e->capacity);
  u32 index = h - kMemFirstHandle;
  *e = HandleEntry{g_free_entry, 0, 0, 0};
  g_free_entry = index;
  --g_live;
  return 0;
}

u32 host_mem_flags(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return kMemDiscarded;
  return e->state & 0xFF;
}

u32 host_mem_size(u32 h) {
  HandleEntry* e = entry_of(h);
  return e ? e->size : 0;
}

void host_mem_fail(HostMemOp op, u32 skip, u32 times) { g_faults[op] = Fault{skip, times}; }
void host_mem_force_move(bool on) { g_force_move = on; }
void host_mem_reset_faults() {
  for (Fault& f : g_faults) f = Fault{};
  g_force_move = false;
}
u32 host_mem_live_handles() { return g_live; }

void host_mem_reset() {
  host_arena_reset();
  g_entries_made = 0;
  g_free_entry = kEndAddr;
  g_live = 0;
  t_last_error = 0;
  host_mem_reset_faults();
}
