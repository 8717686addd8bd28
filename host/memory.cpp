// Moveable memory handles over the engine arena.
#include "host/memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct HandleEntry {
  u32 storage;   // engine address of the data; next free entry when unused
  u32 size;      // bytes as requested
  u32 capacity;  // bytes of storage
  u32 state;     // bit 31 in use; generation in bits 8..18; low byte lock count
};
static_assert(sizeof(HandleEntry) == 16);

// A handle id is the entry's slot (its index plus kMemFirstHandle) in the
// low bits and the entry's generation above them. Freeing an entry moves its
// generation on, so an id kept after a free no longer matches; freed entries
// are taken again oldest first, so an id recurs only after its entry has been
// freed kGenerations times.
constexpr u32 kSlotBits = 21;
constexpr u32 kSlotMask = (1u << kSlotBits) - 1;
constexpr u32 kGenerations = 1u << (32 - kSlotBits);
constexpr u32 kGenerationShift = 8;
constexpr u32 kGenerationMask = (kGenerations - 1) << kGenerationShift;
constexpr u32 kLockMask = 0xFF;
constexpr u32 kInUse = 0x80000000u;
constexpr u32 kMaxHandles = kArenaFixedBytes / sizeof(HandleEntry);
constexpr u32 kMaxLocks = 255;
static_assert(kMaxHandles + kMemFirstHandle - 1 <= kSlotMask);
static_assert((kGenerationMask & (kInUse | kLockMask)) == 0);
#ifndef NDEBUG
constexpr unsigned char kFreedByte = 0xDD;
constexpr unsigned char kFreshByte = 0xCB;  // content of a handle made without zeroing
#endif

thread_local u32 t_last_error = 0;
u32 g_entries_made = 0;       // entries ever used, in table order
u32 g_free_first = kEndAddr;  // index of the oldest free entry
u32 g_free_last = kEndAddr;   // index of the newest free entry
u32 g_live = 0;
bool g_force_move = false;

struct Fault {
  u32 skip = 0;
  u32 times = 0;
};
Fault g_faults[kMemOpCount];

// Failures asked for from outside the process, for whole-program tests.
struct EnvFault {
  const char* name;
  HostMemOp op;
};
constexpr EnvFault kEnvFaults[] = {{"QEL_TEST_FAIL_ALLOC", kMemOpAlloc},
                                   {"QEL_TEST_FAIL_LOCK", kMemOpLock},
                                   {"QEL_TEST_FAIL_RESIZE", kMemOpRealloc}};
bool g_env_read = false;

// A decimal count, whole and within u32; false for anything else.
bool parse_count(const char* text, u32* out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull) return false;
  *out = static_cast<u32>(n);
  return true;
}

// Read once per process, before the first memory call is counted.
void read_env_faults() {
  if (g_env_read) return;
  g_env_read = true;
  for (const EnvFault& e : kEnvFaults) {
    u32 skip = 0;
    const char* v = getenv(e.name);
    if (v && parse_count(v, &skip)) host_mem_fail(e.op, skip);
  }
}

bool fault(HostMemOp op) {
  read_env_faults();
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

u32 generation(const HandleEntry& e) { return (e.state & kGenerationMask) >> kGenerationShift; }

u32 handle_id(u32 index, u32 gen) { return gen << kSlotBits | (index + kMemFirstHandle); }

// The live entry an id designates; nullptr for an id never given out, a
// freed one, or one of an older generation of its entry.
HandleEntry* entry_of(u32 h) {
  u32 slot = h & kSlotMask;
  if (slot < kMemFirstHandle || slot - kMemFirstHandle >= g_entries_made) return nullptr;
  HandleEntry* e = &table()[slot - kMemFirstHandle];
  if (!(e->state & kInUse) || generation(*e) != h >> kSlotBits) return nullptr;
  return e;
}

// The entry a new handle takes: the oldest free one, else a fresh one;
// kEndAddr when the table is full.
u32 entry_to_take() {
  if (g_free_first != kEndAddr) return g_free_first;
  return g_entries_made < kMaxHandles ? g_entries_made : kEndAddr;
}

void unlink_first_free() {
  g_free_first = table()[g_free_first].storage;
  if (g_free_first == kEndAddr) g_free_last = kEndAddr;
}

void append_free(u32 index) {
  if (g_free_last == kEndAddr)
    g_free_first = index;
  else
    table()[g_free_last].storage = index;
  g_free_last = index;
}

u32 fail(u32 err) {
  t_last_error = err;
  return 0;
}

}  // namespace

u32 host_last_error() { return t_last_error; }
void host_set_last_error(u32 e) { t_last_error = e; }

namespace {

// A new handle of size bytes whose content the caller sets.
u32 alloc_entry(u32 size, u32* storage_out) {
  if (!host_arena_init() || fault(kMemOpAlloc)) return fail(kErrNotEnoughMemory);
  u32 index = entry_to_take();
  if (index == kEndAddr) return fail(kErrNotEnoughMemory);
  u32 capacity = 0;
  u32 storage = host_arena_take(size, &capacity);
  if (!storage) return fail(kErrNotEnoughMemory);
  if (index == g_entries_made)
    ++g_entries_made;
  else
    unlink_first_free();
  HandleEntry& e = table()[index];
  u32 gen = generation(e);
  e = HandleEntry{storage, size, capacity, kInUse | gen << kGenerationShift};
  ++g_live;
  *storage_out = storage;
  return handle_id(index, gen);
}

}  // namespace

u32 host_mem_alloc(u32 /*flags*/, u32 size) {
  u32 storage = 0;
  const u32 h = alloc_entry(size, &storage);
  if (h) memset(g_arena_base + storage, 0, size);
  return h;
}

u32 host_mem_alloc_brut(u32 size) {
  u32 storage = 0;
  const u32 h = alloc_entry(size, &storage);
#ifndef NDEBUG
  // A word read before it is written shows as this pattern, not as a zero
  // that a fresh arena page would happen to give.
  if (h) memset(g_arena_base + storage, kFreshByte, size);
#endif
  return h;
}

u32 host_mem_lock(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if (fault(kMemOpLock)) return fail(kErrNotEnoughMemory);
  if ((e->state & kLockMask) < kMaxLocks) ++e->state;
  return e->storage;
}

u32 host_mem_unlock(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if ((e->state & kLockMask) == 0) return fail(kErrNotLocked);
  --e->state;
  return e->state & kLockMask;
}

u32 host_mem_realloc(u32 h, u32 size, u32 /*flags*/) {
  HandleEntry* e = entry_of(h);
  if (!e) return fail(kErrInvalidHandle);
  if (fault(kMemOpRealloc)) return fail(kErrNotEnoughMemory);
  bool locked = (e->state & kLockMask) != 0;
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
  u32 index = (h & kSlotMask) - kMemFirstHandle;
  u32 next_gen = (generation(*e) + 1) % kGenerations;
  *e = HandleEntry{kEndAddr, 0, 0, next_gen << kGenerationShift};
  append_free(index);
  --g_live;
  return 0;
}

u32 host_mem_flags(u32 h) {
  HandleEntry* e = entry_of(h);
  if (!e) return kMemDiscarded;
  return e->state & kLockMask;
}

u32 host_mem_size(u32 h) {
  HandleEntry* e = entry_of(h);
  return e ? e->size : 0;
}

void host_mem_fail(HostMemOp op, u32 skip, u32 times) { g_faults[op] = Fault{skip, times}; }
void host_mem_force_move(bool on) { g_force_move = on; }
u32 host_mem_faults_left() {
  u32 n = 0;
  for (const Fault& f : g_faults) n += f.times;
  return n;
}
void host_mem_reset_faults() {
  for (Fault& f : g_faults) f = Fault{};
  g_force_move = false;
}
u32 host_mem_live_handles() { return g_live; }

void host_mem_reset() {
  host_arena_reset();
  g_entries_made = 0;
  g_free_first = kEndAddr;
  g_free_last = kEndAddr;
  g_live = 0;
  t_last_error = 0;
  host_mem_reset_faults();
}
