// Lists (tag 4), large lists in chunks of 128 (tag 12), the chunk pool, list
// iterators, fixed-length and shared lists, search, changes and set operations.
#pragma once
#include "engine/memory/allocator.h"
#include "engine/values/values.h"

inline constexpr u32 kListGrowMax = 8000;   // a list grows to at most this many elements
inline constexpr u32 kListBuildMax = 8187;  // the block limit
inline constexpr u32 kChunkSlots = 128;
inline constexpr u32 kChunkBytes = 512;
inline constexpr u32 kChunksPerHandle = 20;
inline constexpr u32 kChunkHandleBytes = 10240;

// Large-list header: 28 bytes, then one chunk address per chunk.
// Invariant: the header holds exactly large_chunk_count(count) chunks.
struct LargeListHeader {
  u32 count;
  u32 count_at_creation;
  u32 unused;
  u32 layout;  // 0 chunked; anything else is refused by iteration
  u32 chunks_at_creation;
  u32 chunk_capacity;  // 128
  u32 zero;
  u32 chunks[1];
};
inline constexpr u32 kLargeListHeader = 28;
static_assert(__builtin_offsetof(LargeListHeader, chunks) == kLargeListHeader);

inline u32 large_chunk_count(u32 count) { return count ? ((count - 1) >> 7) + 1 : 0; }
inline LargeListHeader* large_header(const Value& v) { return at<LargeListHeader>(v.data); }
// Address of the cell-address word of element n of a large list.
inline u32* large_slot(const Value& v, u32 n) {
  return at<u32>(large_header(v)->chunks[n >> 7]) + (n & 127);
}

// Chunk pool: 512-byte chunks of 128 cell addresses, 20 to a memory handle.
qel_res qel_init_chunks();
// Forgets the chunk pool and the shared staging cells (fresh process).
void qel_reset_chunks();
qel_res qel_prend_chunk(u32* out);
void qel_rend_chunk(u32 chunk);
struct ChunkPoolStats {
  u32 handles;
  u32 made;
  u32 free_count;
};
ChunkPoolStats qel_stats_chunks();

// ---- Building ----

// A free slot becomes a list of n free cells; a bound list matches when it
// has n elements (0 otherwise); any other tag gives 0. On failure nothing is
// left allocated and the slot is unchanged.
qel_res make_list(qel_mot_contexte, Value* slot, u32 n);
// Elements of the longest list whose block is a class block.
inline constexpr u32 kListClassMax = (kMaxClassBlock - kListHeader) / 4;
// The free slot becomes the list of n free cells in the new block b; when
// the cells cannot be had, b is freed and the slot left free.
[[gnu::always_inline]] inline qel_res qel_liste_dans_bloc(Value* slot, u32 b, u32 n) {
  ListBlock* lb = at_nonzero<ListBlock>(b);
  const qel_res r = qel_alloue_cellules(lb->cells, n);
  if (r != qel_res_ok) [[unlikely]] {
    block_free(b);
    return r;
  }
  lb->count = n;
  *slot = Value{qel_tag_liste, b};
  return qel_res_ok;
}
// make_list for a free slot and a list of at most kListClassMax elements:
// block and cells are taken in line, where small lists are made at every
// step; the growth of a pool stays out of line.
[[gnu::always_inline]] inline qel_res qel_liste_libre(Value* slot, u32 n) {
  QEL_ASSERT(est_libre(*slot) && n <= kListClassMax);
  u32 b = 0;
  const qel_res r = qel_alloue_classe(qel_classe_taille(4 * n + kListHeader), &b);
  if (r != qel_res_ok) return r;
  return qel_liste_dans_bloc(slot, b, n);
}
// qel_liste_libre when both pools have room as they stand: true with the
// list made, false with nothing taken when either would have to grow.
[[gnu::always_inline]] inline bool qel_liste_libre_sans_croissance(Value* slot, u32 n) {
  QEL_ASSERT(est_libre(*slot) && n <= kListClassMax);
  const u32 k = qel_classe_taille(4 * n + kListHeader);
  QEL_ASSERT(g_qel_pools[k] != 0);
  ClassPool* blocks = at_nonzero<ClassPool>(g_qel_pools[k]);
  CellPool* cells = at_nonzero<CellPool>(g_qel_cellules);
  if (blocks->free_count == 0 || cells->free_count < n) return false;
  const u32 b = qel_prend_classe(blocks, k);
  ListBlock* lb = at_nonzero<ListBlock>(b);
  qel_prend_cellules(cells, lb->cells, n);
  lb->count = n;
  *slot = Value{qel_tag_liste, b};
  return true;
}
qel_res qel_liste_vide(qel_mot_contexte, Value* slot);
// The same for a large list of n free cells (no chunk for n = 0).
qel_res qel_unifie_grande_liste(qel_mot_contexte, Value* slot, u32 n);
// Releases the cells and chunks of a large list and frees its header.
void qel_libere_grande_liste(Value* v);

// A list of deep copies of the given Values (make_list, then copy_into_free
// into each element), stopping at the first failure, which leaves nothing
// behind. A free slot receives the list; a bound slot is unified with it (1
// or 0), so a bound list matches only when its elements do.
qel_res qel_liste_1(qel_mot_contexte, Value* slot, const Value* a);
qel_res qel_liste_2(qel_mot_contexte, Value* slot, const Value* a, const Value* b);
qel_res qel_liste_3(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c);
qel_res qel_liste_4(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c,
                    const Value* d);
qel_res qel_liste_5(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c,
                    const Value* d, const Value* e);
qel_res qel_liste_6(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c,
                    const Value* d, const Value* e, const Value* f);
qel_res qel_liste_9(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c,
                    const Value* d, const Value* e, const Value* f, const Value* g, const Value* h,
                    const Value* i);
qel_res qel_liste_11(qel_mot_contexte, Value* slot, const Value* a, const Value* b, const Value* c,
                     const Value* d, const Value* e, const Value* f, const Value* g, const Value* h,
                     const Value* i, const Value* j, const Value* k);

// ---- Shared lists ----

inline constexpr u32 kSharedStaging = 30;
// Stages a cell address in slot i of the staging array; 12 unless 0 <= i < 30.
qel_res qel_prepare_cellule(u32 cell, i32 i);
// A free slot becomes a list whose element addresses are the first n staged
// cells themselves (not copies). 10 for a bound slot, 23 unless 0 <= n <= 30,
// qel_res_mauvaise_sorte (11) when one of those staged slots holds no cell. Free such a list only
// with qel_libere_liste_partagee: the cells stay with their owner.
qel_res qel_liste_partagee(qel_mot_contexte, Value* slot, i32 n);
qel_res qel_liste_partagee_2(qel_mot_contexte, Value* slot, u32 cell_a, u32 cell_b);
// Frees the block of a shared list without releasing any cell; resets the slot.
void qel_libere_liste_partagee(Value* slot);

// ---- Counting ----

// Element count of a plain list; qel_res_mauvais_type (10) otherwise.
qel_res qel_nombre_elements(const Value* v, u32* count);
// Element count of a plain or large list; qel_res_mauvais_type (10) otherwise.
qel_res qel_nombre_elements_liste(const Value* v, u32* count);

// ---- Iterators ----

inline constexpr u32 kIterPlain = 4;  // plain list or compound arguments
inline constexpr u32 kIterLarge = 0;  // large list

// Cursor over a plain list, a large list or a compound's arguments. Plain
// record owned by the caller; valid while the list is neither resized nor
// released. Addresses are engine addresses.
struct ListIterator {
  u32 functor;      // functor atom (compound iterators only)
  u32 kind;         // kIterPlain or kIterLarge
  u32 count;        // element count (plain list, compound)
  u32 large_count;  // element count (large list)
  u32 position;     // plain: element index; large: slot within the chunk
  u32 chunk;        // large: chunk number
  u32 index;        // large: element index
  u32 block;        // block of the Value iterated (list, term or large header)
  u32 first;        // address of the first cell-address word (0 when empty)
  u32 current_ptr;  // address of the current cell-address word
  u32 current;      // current element cell, 0 when there is none
};
static_assert(sizeof(ListIterator) == 44);

// Opens on a plain or large list: 10 for other tags, 11 for a large list whose
// layout word is not 0. The current element is the first (none when empty).
// The plain list is opened inline: goal lists open one at every body.
qel_res qel_ouvre_iterateur_autre(const Value* v, ListIterator* it);
inline void qel_iterateur_simple(ListIterator* it, u32 block, u32 count, u32 first) {
  *it = ListIterator{};
  it->kind = kIterPlain;
  it->count = count;
  it->block = block;
  it->first = count ? first : 0;
  it->current_ptr = it->first;
  it->current = count ? word_at(first) : 0;
}
inline qel_res open_list_iterator(const Value* v, ListIterator* it) {
  if (v->tag != qel_tag_liste) return qel_ouvre_iterateur_autre(v, it);
  qel_iterateur_simple(it, v->data, list_block(*v)->count, v->data + kListHeader);
  return qel_res_ok;
}
// Opens on a compound's arguments (10 otherwise); the functor goes in word 0.
qel_res qel_iterateur_terme(const Value* v, ListIterator* it);
// Advances: 1 while an element is designated; 0 once past the last, the
// current element then staying the last one (both kinds); 0 for an unknown kind.
// The plain step is inline: goal lists take it at every goal.
qel_res qel_iterateur_suivant_autre(ListIterator* it);
inline qel_res qel_iterateur_suivant(ListIterator* it) {
  if (it->kind != kIterPlain) return qel_iterateur_suivant_autre(it);
  ++it->position;
  if (it->position >= it->count) return qel_res_echec;
  it->current_ptr += 4;
  it->current = word_at(it->current_ptr);
  return qel_res_ok;
}
// Back to the first element; 0 for an unknown kind, else 1.
qel_res qel_iterateur_debut(ListIterator* it);
// Plain lists and compounds: positions at 0-based i; qel_res_mauvais_type (10) for another kind, 23
// unless 0 <= i < count.
qel_res qel_iterateur_index(ListIterator* it, i32 i);
// Plain list: 7 when i leaves 16 bits, else as qel_iterateur_index; large list:
// element i (23 unless 0 <= i < count); other kinds 10.
qel_res qel_iterateur_position(ListIterator* it, i32 i);
// Element count of whatever the iterator walks.
inline u32 qel_iterateur_nombre(const ListIterator* it) {
  return it->kind == kIterLarge ? it->large_count : it->count;
}
// The current element, or nullptr when there is none.
inline Value* qel_iterateur_element(const ListIterator* it) {
  return it->current ? cell(it->current) : nullptr;
}

// Address of the cell of element i of a plain or large list (no check).
u32 qel_cellule_element(const Value& list, u32 i);

// ---- Search ----

// Plain lists only (qel_res_mauvais_type (10)). A value whose tag is not 0: *index receives the
// index of the first element that passes qel_compare_pour_unifier against it (1), 0 when none does,
// or the test's error code. A tag-0 value: the element at *index is unified into it (unify);
// qel_res_hors_index (23) for an index out of range.
qel_res qel_cherche_element_liste(qel_mot_contexte, const Value* list, i32* index, Value* value);
// Plain list and atom (10 otherwise): index of the first element that
// dereferences to that very atom; 0 when none; a failed dereference's code.
qel_res qel_index_atome_liste(qel_mot_contexte, const Value* list, u32* index, const Value* atom);

// ---- Changing ----

// A free slot becomes a one-element list with a copy of value; a plain list
// grows by one and value is unified into the new last element (on failure the
// list is left as it was); other tags 10.
qel_res qel_ajoute_en_fin(Value* slot, const Value* value);
// Plain or large list (10 otherwise); 23 unless 0 <= i < count. Removes element
// i (later ones shift down) and releases its cell.
qel_res qel_efface_element_liste(Value* list, i32 i, u32 unused);
qel_res qel_efface_element(Value* list, i32 i, u32 unused);
// Plain or large list (10 otherwise); 23 unless 0 <= i <= count (and for a
// plain list of 8000). Inserts a copy of value (bound through references) at
// position i. On any failure the list is left as it was.
qel_res qel_insere_element_liste(Value* list, Value* value, i32 i, u32 unused);
// Plain lists (10 otherwise): swaps elements i and j; 23 unless both lie in
// 0..count-1.
qel_res qel_echange_elements(Value* list, i32 i, i32 j);
// Grows (n > 0, new free cells at the end) or shrinks (n < 0, last cells
// released) a plain or large list; 0 does nothing; qel_res_mauvais_type (10) for other tags. Plain
// list: 7 when n leaves 16 bits, 23 when the count would leave 0..8000. Large
// list: 23 below 0. The range checks come first; a growth that runs out of
// memory leaves the list as it was and gives the code.
qel_res qel_redimensionne_liste(Value* list, i32 n, u32 unused);
qel_res qel_agrandit_liste(Value* list, i32 n, u32 unused);
// Grows or shrinks a compound's arguments by n (free new arguments, removed
// ones released); qel_res_mauvais_type (10) for other tags; qel_res_hors_index (23) when the arity
// would fall below 0.
qel_res qel_redimensionne_terme(Value* term, i32 n);
// Removes the first element that is the atom itself (tag 5, same record, no
// dereferencing) from a plain or large list; absent is still 1; qel_res_mauvais_type (10) when atom
// is not an atom or list not a list.
qel_res qel_retire_atome_liste(Value* list, const Value* atom);
// Appends the atom unless an element already holds its record in its data
// word; qel_res_mauvais_type (10) as above.
qel_res qel_ajoute_atome_liste(Value* list, const Value* atom);

// ---- Set operations (built-in 345) ----

// Predefined cells of the eight operation atoms, in order: intersection
// (copies / as given), union (copies / identity), symmetric difference (copies
// / as given), difference (copies / as given).
inline constexpr u32 kSetOperationCount = 8;
// op must be one of those atoms (else 0, as for a non-atom op). The result
// follows the slot rule of make_list.
qel_res qel_operation_ensembles(qel_mot_contexte, Value* op, Value* a, Value* b, Value* result);
