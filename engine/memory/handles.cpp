// Engine handle table: index + generation numbers checked on every use.
#include "engine/memory/handles.h"

#include "engine/memory/allocator.h"

namespace {

// One entry of the table. While free, target links to the next free index.
struct HandleEntry {
  u32 target;
  u32 kind;
  u32 generation;
};
static_assert(sizeof(HandleEntry) == 12);

constexpr u32 kIndexMask = kHandleIndexLimit - 1;
constexpr u32 kFirstCapacity = 64;

u32 g_table = 0;        // paged array of HandleEntry, 0 until the first handle
u32 g_made = 0;         // entries ever used, in index order
u32 g_free = kEndAddr;  // first free index, kEndAddr when none
u32 g_live = 0;

u32 capacity() { return g_table ? at<PagedArrayHeader>(g_table)->count : 0; }

HandleEntry* entry(u32 index) {
  QEL_ASSERT(g_table != 0 && index < capacity());
  return at<HandleEntry>(qel_element_tableau(g_table, index));
}

// Generations run 1..kHandleGenerationMax and wrap to 1; 0 is never one.
u32 next_generation(u32 g) { return g >= kHandleGenerationMax ? 1 : g + 1; }

u32 pack(u32 index, u32 generation) { return generation << kHandleIndexBits | index; }

// Room for one more entry at index g_made.
qel_res grow() {
  if (g_made >= kHandleIndexLimit) return qel_res_memoire;
  if (g_made < capacity()) return qel_res_ok;
  if (!g_table) return qel_cree_tableau_pages(&g_table, sizeof(HandleEntry), kFirstCapacity);
  u32 n = capacity() * 2;
  if (n > kHandleIndexLimit) n = kHandleIndexLimit;
  return qel_redimensionne_tableau_pages(&g_table, n);
}

// The live entry a number designates with the kind, nullptr when none.
HandleEntry* live_entry(u32 handle, u32 kind) {
  const u32 index = handle & kIndexMask;
  const u32 generation = handle >> kHandleIndexBits;
  if (generation == 0 || generation > kHandleGenerationMax || index >= g_made) return nullptr;
  HandleEntry* e = entry(index);
  if (e->generation != generation || e->kind != kind || kind == kHandleLibre) return nullptr;
  return e;
}

}  // namespace

qel_res qel_handle_cree(u32 kind, u32 target, u32* handle) {
  if (kind == kHandleLibre || !target) return qel_res_mauvaise_sorte;
  u32 index = g_free;
  if (index != kEndAddr) {
    // The free chain holds only entries already made, each marked free.
    QEL_ASSERT(index < g_made && entry(index)->kind == kHandleLibre);
    g_free = entry(index)->target;
  } else {
    qel_res r = grow();
    if (r != qel_res_ok) return r;
    index = g_made++;
    *entry(index) = HandleEntry{0, kHandleLibre, 1};
  }
  HandleEntry* e = entry(index);
  e->target = target;
  e->kind = kind;
  ++g_live;
  *handle = pack(index, e->generation);
  return qel_res_ok;
}

qel_res qel_handle_cible(u32 handle, u32 kind, u32* target) {
  const HandleEntry* e = live_entry(handle, kind);
  if (!e) return qel_res_mauvais_type;
  *target = e->target;
  return qel_res_ok;
}

qel_res qel_handle_deplace(u32 handle, u32 kind, u32 target) {
  HandleEntry* e = live_entry(handle, kind);
  if (!e || !target) return qel_res_mauvais_type;
  e->target = target;
  return qel_res_ok;
}

qel_res qel_handle_libere(u32 handle, u32 kind) {
  HandleEntry* e = live_entry(handle, kind);
  if (!e) return qel_res_mauvais_type;
  QEL_ASSERT(g_live > 0);
  *e = HandleEntry{g_free, kHandleLibre, next_generation(e->generation)};
  g_free = handle & kIndexMask;
  --g_live;
  return qel_res_ok;
}

u32 qel_handles_vivants() { return g_live; }

void qel_reset_handles() {
  g_table = 0;
  g_made = 0;
  g_free = kEndAddr;
  g_live = 0;
}
