// Lists, large lists and the chunk pool.
#include "engine/values/lists.h"

#include "engine/memory/allocator.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "platform/os_memory.h"

using i64 = int64_t;

namespace {

// Chunk pool header, in its own locked handle; followed by one
// {handle, address} pair per handle of 20 chunks.
struct ChunkPool {
  // Number of chunk handles added so far. The header's handle also holds one 8-byte {handle,
  // address} pair per handle, so its size is sizeof(ChunkPool) + 8 * handles.
  u32 handles;
  // Chunks created in total: kChunksPerHandle for each handle, whether free or in use.
  u32 made;
  // Chunks now on the free list. qel_prend_chunk grows the pool only when this reaches 0.
  u32 free_count;
  u32 first_free;  // 0xFFFFFFFF none
};
// Address of the pool header. It is 0 until qel_init_chunks and again after qel_reset_chunks, and
// chunk_pool() dereferences it, so the pool must be set up before any chunk is taken.
u32 g_chunk_pool = 0;
u32 g_chunk_pool_handle = 0;

ChunkPool* chunk_pool() { return at<ChunkPool>(g_chunk_pool); }

// Adds one handle of kChunksPerHandle chunks and puts them all on the free list. The header's
// current size is passed with g_chunk_pool by address, so the call may move the header. That is
// why the header is fetched again through chunk_pool() afterwards and no earlier pointer is kept.
qel_res grow_chunks() {
  u32 chunk = 0;
  qel_res r = qel_pool_ajoute_chunk(&g_chunk_pool_handle, &g_chunk_pool,
                                    sizeof(ChunkPool) + 8 * chunk_pool()->handles,
                                    kChunkHandleBytes, &chunk);
  if (r != qel_res_ok) return r;
  ChunkPool* p = chunk_pool();
  ++p->handles;
  // Links the new chunks together, with the last one pointing to the old free head. The whole new
  // handle sits in front of any chunks already free.
  qel_pool_chaine(chunk, kChunksPerHandle, kChunkBytes, p->first_free);
  p->first_free = chunk;
  p->made += kChunksPerHandle;
  p->free_count += kChunksPerHandle;
  return qel_res_ok;
}

}  // namespace

// Creates the pool header in a locked handle, with no handles, no chunks and an empty free list.
// Chunks are then made on the first qel_prend_chunk.
qel_res qel_init_chunks() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(ChunkPool), &h, &a);
  if (r != qel_res_ok) return r;
  *at<ChunkPool>(a) = ChunkPool{0, 0, 0, kEndAddr};
  g_chunk_pool = a;
  g_chunk_pool_handle = h;
  return qel_res_ok;
}

// Pops the head of the free list, growing the pool first when it is empty. On a growth failure
// nothing is taken and *out is not written.
qel_res qel_prend_chunk(u32* out) {
  if (chunk_pool()->free_count == 0) {
    qel_res r = grow_chunks();
    if (r != qel_res_ok) return r;
  }
  ChunkPool* p = chunk_pool();
  u32 c = p->first_free;
  // The first word of a free chunk holds the address of the next free chunk.
  p->first_free = word_at(c);
  --p->free_count;
  *out = c;
  return qel_res_ok;
}

// Pushes the chunk on the head of the free list, so it is the next one qel_prend_chunk hands out.
// Its first word is overwritten with the link.
void qel_rend_chunk(u32 chunk) {
  ChunkPool* p = chunk_pool();
  word_at(chunk) = p->first_free;
  p->first_free = chunk;
  ++p->free_count;
}

// Handles, chunks made and free chunks, read from the header as they stand.
ChunkPoolStats qel_stats_chunks() {
  ChunkPool* p = chunk_pool();
  return ChunkPoolStats{p->handles, p->made, p->free_count};
}

// ---- Private helpers ----

namespace {

inline constexpr i32 kShortMin = -32768;
inline constexpr i32 kShortMax = 32767;

// Signed 16-bit range. It bounds plain-list resize amounts and plain-iterator positions.
bool fits_16(i32 n) { return n >= kShortMin && n <= kShortMax; }
bool is_list(const Value& v) { return v.tag == qel_tag_liste || v.tag == qel_tag_grande_liste; }

// Element count read from a plain list's block or a large list's header. The caller must already
// know the Value is one of the two.
u32 list_count(const Value& v) {
  return v.tag == qel_tag_liste ? list_block(v)->count : large_header(v)->count;
}

// Address of the cell-address word of element i of a plain or large list.
u32* element_word(const Value& v, u32 i) {
  // A plain list keeps its cell addresses in one array. A large list reaches them through its
  // chunks via large_slot.
  return v.tag == qel_tag_liste ? &list_block(v)->cells[i] : large_slot(v, i);
}

// Moves element i to the end; the later ones shift down by one. Each cell
// address is kept exactly once.
void move_to_end(const Value& v, u32 i) {
  // Example: [A,B,C,D] with i = 1 becomes [A,C,D,B]. Deletion uses this so that the element to
  // drop is the last one, which a shrink by one releases.
  u32 n = list_count(v);
  u32 saved = *element_word(v, i);
  for (u32 k = i; k + 1 < n; ++k) *element_word(v, k) = *element_word(v, k + 1);
  *element_word(v, n - 1) = saved;
}

// Moves the last element to position i; the elements from i on shift up.
void move_last_to(const Value& v, u32 i) {
  // Example: [A,B,C,D] with i = 1 becomes [A,D,B,C]. Insertion adds the new element at the end and
  // then brings it to i.
  u32 n = list_count(v);
  u32 saved = *element_word(v, n - 1);
  for (u32 k = n - 1; k > i; --k) *element_word(v, k) = *element_word(v, k - 1);
  *element_word(v, i) = saved;
}

// Drops the last -n elements of a plain list (count + n >= 0 checked).
void shrink_plain(Value* v, u32 new_count) {
  // Works from the end down. The count is lowered before each cell is released, so the block never
  // counts a released cell. Example: count 5 to new_count 3 releases cells[4], then cells[3].
  u32 b = v->data;
  for (u32 k = list_block(*v)->count; k > new_count; --k) {
    u32 c = at<ListBlock>(b)->cells[k - 1];
    at<ListBlock>(b)->count = k - 1;
    qel_libere_cellule(c);
  }
  // A failed shrink keeps the larger block, which stays consistent.
  if (block_realloc(&b, 4, static_cast<i32>(new_count), kListHeader) == qel_res_ok) v->data = b;
}

// Adds n free cells to a plain list (range checked by the caller). On failure
// the list is left as it was.
qel_res grow_plain(Value* v, u32 n) {
  // The block is enlarged first, then the cells are added one at a time with the count raised
  // after each. On a failure, shrink_plain(v, old) therefore releases exactly the cells this call
  // added and shrinks the block back.
  u32 old = list_block(*v)->count;
  u32 b = v->data;
  qel_res r = block_realloc(&b, 4, static_cast<i32>(old + n), kListHeader);
  if (r != qel_res_ok) return r;
  v->data = b;
  for (u32 k = old; k < old + n; ++k) {
    u32 c = 0;
    r = qel_alloue_cellule(&c);
    if (r != qel_res_ok) {
      shrink_plain(v, old);
      return r;
    }
    ListBlock* lb = at<ListBlock>(v->data);
    lb->cells[k] = c;
    lb->count = k + 1;
  }
  return qel_res_ok;
}

// Resizes a large-list header to hold `chunks` chunk addresses.
qel_res resize_large_header(Value* v, u32 chunks) {
  // The header's address changes only when the reallocation succeeds. On failure v keeps its old
  // header.
  u32 h = v->data;
  qel_res r = block_realloc(&h, 4, static_cast<i32>(chunks), kLargeListHeader);
  if (r == qel_res_ok) v->data = h;
  return r;
}

// Drops the elements of a large list from new_count on: their cells are
// released, the chunks past the new last one go back to the pool, and the
// header shrinks to one address per remaining chunk.
void shrink_large(Value* v, u32 new_count) {
  // Element k lives in chunk k >> 7 at position k & (kChunkSlots - 1). For example, element 130 is
  // in chunk 1 at position 2. Cells are released from the end, with the count lowered first, as
  // for plain lists.
  u32 count = large_header(*v)->count;
  u32 old_chunks = large_chunk_count(count);
  u32 new_chunks = large_chunk_count(new_count);
  for (u32 k = count; k > new_count; --k) {
    u32 c = *large_slot(*v, k - 1);
    large_header(*v)->count = k - 1;
    qel_libere_cellule(c);
  }
  for (u32 k = new_chunks; k < old_chunks; ++k) qel_rend_chunk(large_header(*v)->chunks[k]);
  // The header is reallocated only when the number of chunks changes. Shrinking within one chunk
  // keeps the header as it is.
  if (new_chunks != old_chunks) resize_large_header(v, new_chunks);
}

// Fills a large list whose header already has room for the chunks of
// new_count elements, from its count up to new_count, taking chunks as
// needed. Every step keeps the list consistent (chunks held = chunks of the
// count), so a failure can be undone by shrink_large.
qel_res fill_large(Value* v, u32 new_count) {
  // A chunk is taken when k is the first position of a chunk. For example, going from count 128 to
  // 130 takes chunk 1 at k = 128 and then fills positions 0 and 1 of it.
  for (u32 k = large_header(*v)->count; k < new_count; ++k) {
    bool new_chunk = (k & (kChunkSlots - 1)) == 0;
    if (new_chunk) {
      u32 ch = 0;
      qel_res r = qel_prend_chunk(&ch);
      if (r != qel_res_ok) return r;
      large_header(*v)->chunks[k >> 7] = ch;
    }
    u32 c = 0;
    qel_res r = qel_alloue_cellule(&c);
    if (r != qel_res_ok) {
      // The count is still k, so a chunk taken for this element holds nothing yet. Giving it back
      // keeps chunks held equal to the chunks of the count.
      if (new_chunk) qel_rend_chunk(large_header(*v)->chunks[k >> 7]);
      return r;
    }
    *large_slot(*v, k) = c;
    large_header(*v)->count = k + 1;
  }
  return qel_res_ok;
}

// Adds n free cells to a large list; on failure the list is left as it was.
qel_res grow_large(Value* v, u32 n) {
  // The header is enlarged to its final chunk count before filling, so fill_large always finds
  // room for the chunk addresses it writes.
  u32 old = large_header(*v)->count;
  u32 new_count = old + n;
  // The u32 sum wraps on overflow. For example, old = 0xFFFFFFF0 and n = 0x20 give 0x10, which is
  // below old, and the call is refused.
  if (new_count < old) return qel_res_hors_index;
  u32 old_chunks = large_chunk_count(old);
  u32 new_chunks = large_chunk_count(new_count);
  if (new_chunks != old_chunks) {
    qel_res r = resize_large_header(v, new_chunks);
    if (r != qel_res_ok) return r;
  }
  qel_res r = fill_large(v, new_count);
  // Removes whatever fill_large added and returns the header to the chunk count of old.
  if (r != qel_res_ok) shrink_large(v, old);
  return r;
}

// Resizes a plain or large list by n after the range checks.
qel_res resize_list(Value* v, i32 n) {
  // A plain list takes a change only within 16 bits, and it may grow to at most kListGrowMax
  // elements. Shrinking has no upper check. The target is computed in 64 bits so that count + n
  // cannot wrap. Example: count 3, n = -5 gives target -2, answered qel_res_hors_index. n = 0
  // answers 1 with no change.
  if (v->tag == qel_tag_liste) {
    if (!fits_16(n)) return qel_res_hors_limite;
    i64 target = static_cast<i64>(list_block(*v)->count) + n;
    if (target < 0) return qel_res_hors_index;
    if (n > 0 && target > kListGrowMax) return qel_res_hors_index;
    if (n > 0) return grow_plain(v, static_cast<u32>(n));
    if (n < 0) shrink_plain(v, static_cast<u32>(target));
    return qel_res_ok;
  }
  // A large list has no 16-bit limit on n. Growth is bounded only by the overflow check in
  // grow_large.
  if (v->tag == qel_tag_grande_liste) {
    i64 target = static_cast<i64>(large_header(*v)->count) + n;
    if (target < 0) return qel_res_hors_index;
    if (n > 0) return grow_large(v, static_cast<u32>(n));
    if (n < 0) shrink_large(v, static_cast<u32>(target));
    return qel_res_ok;
  }
  return qel_res_mauvais_type;
}

// Builds a plain list of copies of the given Values: into a free slot
// directly; for a bound slot, into a temporary that is then unified with it.
qel_res build_list(qel_mot_contexte ctx, Value* slot, const Value* const* vals, u32 n) {
  // The list is built in a free temporary, with each Value copied into its own new cell. The
  // copying loop stops at the first failure. After a unification, successful or not, the temporary
  // is released.
  Value tmp = kFreeValue;
  qel_res r = make_list(ctx, &tmp, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = copy_into_free(vals[i], cell(list_block(tmp)->cells[i]));
  if (r == qel_res_ok) {
    if (est_libre(*slot)) {
      *slot = tmp;
      return qel_res_ok;
    }
    r = unify(ctx, &tmp, slot);
  }
  release_value(&tmp);
  return r;
}

// Cell addresses staged by qel_prepare_cellule for qel_liste_partagee. That function reads them
// without clearing them, so entries stay until they are overwritten or qel_reset_chunks runs.
u32 g_staging[kSharedStaging];

}  // namespace

// ---- Building ----

qel_res make_list(qel_mot_contexte, Value* slot, u32 n) {
  // A slot that is already a plain list is not rebuilt. The call succeeds only when its count
  // equals n, which makes this a length unification.
  if (slot->tag == qel_tag_liste) return list_block(*slot)->count == n ? qel_res_ok : qel_res_echec;
  if (!est_libre(*slot)) return qel_res_echec;
  if (n <= kListClassMax) return qel_liste_libre(slot, n);
  // Small sizes up to kListClassMax go to qel_liste_libre. Sizes above kListBuildMax are refused
  // as memory. Sizes in between get a block of their own.
  if (n > kListBuildMax) return qel_res_memoire;
  // Within the block limit, as block_alloc would find it.
  u32 b = 0;
  const qel_res r = block_alloc(&b, 4, static_cast<i32>(n), kListHeader);
  if (r != qel_res_ok) return r;
  return qel_liste_dans_bloc(slot, b, n);
}

// Same rules as make_list with n = 0, so an existing plain list matches only if it is empty.
qel_res qel_liste_vide(qel_mot_contexte ctx, Value* slot) { return make_list(ctx, slot, 0); }

// Follows make_list's rule for an existing large list: the counts must be equal, and nothing is
// allocated. A fresh list is built in a local Value, and the slot is written only once every cell
// is in place. On a failure the partial list is released and the slot is untouched.
qel_res qel_unifie_grande_liste(qel_mot_contexte, Value* slot, u32 n) {
  if (slot->tag == qel_tag_grande_liste)
    return large_header(*slot)->count == n ? qel_res_ok : qel_res_echec;
  if (!est_libre(*slot)) return qel_res_echec;
  u32 chunks = large_chunk_count(n);
  u32 h = 0;
  qel_res r = block_alloc(&h, 4, static_cast<i32>(chunks), kLargeListHeader);
  if (r != qel_res_ok) return r;
  *at<LargeListHeader>(h) = LargeListHeader{0, n, 0, 0, chunks, kChunkSlots, 0, {0}};
  Value v{qel_tag_grande_liste, h};
  r = fill_large(&v, n);
  if (r != qel_res_ok) {
    release_value(&v);
    return r;
  }
  *slot = v;
  return qel_res_ok;
}

// Releases every cell and chunk through shrink_large, then frees the header block. The Value's tag
// and data are left as they were.
void qel_libere_grande_liste(Value* v) {
  shrink_large(v, 0);
  block_free(v->data);
}

// Fixed-size builders that gather their arguments in order for build_list. For example,
// qel_liste_2 gives [a, b], with each element copied into a new cell.
qel_res qel_liste_1(qel_mot_contexte ctx, Value* slot, const Value* a) {
  const Value* vals[] = {a};
  return build_list(ctx, slot, vals, 1);
}
qel_res qel_liste_2(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b) {
  const Value* vals[] = {a, b};
  return build_list(ctx, slot, vals, 2);
}
qel_res qel_liste_3(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                    const Value* c) {
  const Value* vals[] = {a, b, c};
  return build_list(ctx, slot, vals, 3);
}
qel_res qel_liste_4(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                    const Value* c, const Value* d) {
  const Value* vals[] = {a, b, c, d};
  return build_list(ctx, slot, vals, 4);
}
qel_res qel_liste_5(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                    const Value* c, const Value* d, const Value* e) {
  const Value* vals[] = {a, b, c, d, e};
  return build_list(ctx, slot, vals, 5);
}
qel_res qel_liste_6(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                    const Value* c, const Value* d, const Value* e, const Value* f) {
  const Value* vals[] = {a, b, c, d, e, f};
  return build_list(ctx, slot, vals, 6);
}
qel_res qel_liste_9(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                    const Value* c, const Value* d, const Value* e, const Value* f, const Value* g,
                    const Value* h, const Value* i) {
  const Value* vals[] = {a, b, c, d, e, f, g, h, i};
  return build_list(ctx, slot, vals, 9);
}
qel_res qel_liste_11(qel_mot_contexte ctx, Value* slot, const Value* a, const Value* b,
                     const Value* c, const Value* d, const Value* e, const Value* f, const Value* g,
                     const Value* h, const Value* i, const Value* j, const Value* k) {
  const Value* vals[] = {a, b, c, d, e, f, g, h, i, j, k};
  return build_list(ctx, slot, vals, 11);
}

// ---- Shared lists ----

qel_res qel_prepare_cellule(u32 c, i32 i) {
  // Index i must be in 0..kSharedStaging-1. Otherwise nothing is staged and the answer is
  // qel_res_memoire.
  if (i < 0 || i >= static_cast<i32>(kSharedStaging)) return qel_res_memoire;
  g_staging[i] = c;
  return qel_res_ok;
}

// The list block takes the staged cell addresses themselves and makes no new cells, so the list
// shares its cells with their owners. n may range from 0 to kSharedStaging. A staged 0 among the
// first n entries refuses the whole call before anything is allocated.
qel_res qel_liste_partagee(qel_mot_contexte, Value* slot, i32 n) {
  if (!est_libre(*slot)) return qel_res_mauvais_type;
  if (n < 0 || n > static_cast<i32>(kSharedStaging)) return qel_res_hors_index;
  for (i32 i = 0; i < n; ++i)
    if (g_staging[i] == 0) return qel_res_mauvaise_sorte;
  u32 b = 0;
  qel_res r = block_alloc(&b, 4, n, kListHeader);
  if (r != qel_res_ok) return r;
  ListBlock* lb = at<ListBlock>(b);
  lb->count = static_cast<u32>(n);
  for (i32 i = 0; i < n; ++i) lb->cells[i] = g_staging[i];
  *slot = Value{qel_tag_liste, b};
  return qel_res_ok;
}

// Stages a at index 0 and b at index 1, then builds the two-element list [a, b] over those cells.
qel_res qel_liste_partagee_2(qel_mot_contexte ctx, Value* slot, u32 a, u32 b) {
  qel_prepare_cellule(a, 0);
  qel_prepare_cellule(b, 1);
  return qel_liste_partagee(ctx, slot, 2);
}

// Only the block is freed, not the cells, because they belong to the lists they were shared from.
// The slot becomes free whatever its tag was.
void qel_libere_liste_partagee(Value* slot) {
  if (slot->tag == qel_tag_liste) block_free(slot->data);
  *slot = kFreeValue;
}

// ---- Counting ----

qel_res qel_nombre_elements(const Value* v, u32* count) {
  // Plain lists only. qel_nombre_elements_liste below also accepts large lists.
  if (v->tag != qel_tag_liste) return qel_res_mauvais_type;
  *count = list_block(*v)->count;
  return qel_res_ok;
}

qel_res qel_nombre_elements_liste(const Value* v, u32* count) {
  if (!is_list(*v)) return qel_res_mauvais_type;
  *count = list_count(*v);
  return qel_res_ok;
}

// ---- Iterators ----

namespace {

// Positions a large-list iterator at element i (i < count).
void iter_large_at(ListIterator* it, u32 i) {
  // Example: i = 300 gives chunk 2 and position 44, so current_ptr is chunks[2] + 176 and current
  // is the cell address stored there.
  it->index = i;
  it->chunk = i >> 7;
  it->position = i & (kChunkSlots - 1);
  it->current_ptr = at<LargeListHeader>(it->block)->chunks[it->chunk] + 4 * it->position;
  it->current = word_at(it->current_ptr);
}

}  // namespace

// Large lists are iterated only with header layout 0. For an empty large list the iterator is
// opened without positioning, and first is not set from any element.
qel_res qel_ouvre_iterateur_autre(const Value* v, ListIterator* it) {
  if (v->tag == qel_tag_liste) return open_list_iterator(v, it);
  if (v->tag != qel_tag_grande_liste) return qel_res_mauvais_type;
  LargeListHeader* lh = large_header(*v);
  if (lh->layout != 0) return qel_res_mauvaise_sorte;
  *it = ListIterator{};
  it->kind = kIterLarge;
  it->large_count = lh->count;
  it->block = v->data;
  if (lh->count) {
    iter_large_at(it, 0);
    it->first = it->current_ptr;
  }
  return qel_res_ok;
}

// Iterates over a term's argument cell addresses, which start right after the kTermHeader header,
// with arity as the count. The functor is kept with the iterator.
qel_res qel_iterateur_terme(const Value* v, ListIterator* it) {
  if (v->tag != qel_tag_terme) return qel_res_mauvais_type;
  qel_iterateur_simple(it, v->data, term_block(*v)->arity, v->data + kTermHeader);
  it->functor = term_block(*v)->functor;
  return qel_res_ok;
}

// Only large iterators advance here. Every other kind answers qel_res_echec.
qel_res qel_iterateur_suivant_autre(ListIterator* it) {
  if (it->kind == kIterLarge) {
    // At the last element the iterator stays there and answers 0, as for a
    // plain list, so that "while next" loops end.
    if (it->index + 1 >= it->large_count) return qel_res_echec;
    iter_large_at(it, it->index + 1);
    return qel_res_ok;
  }
  return qel_res_echec;
}

// Rewinds to element 0. For an empty plain list current is 0, and an empty large iterator is left
// unchanged. Any other kind answers qel_res_echec.
qel_res qel_iterateur_debut(ListIterator* it) {
  if (it->kind == kIterPlain) {
    it->position = 0;
    it->current_ptr = it->first;
    it->current = it->count ? word_at(it->first) : 0;
    return qel_res_ok;
  }
  if (it->kind == kIterLarge) {
    if (it->large_count) iter_large_at(it, 0);
    return qel_res_ok;
  }
  return qel_res_echec;
}

// Plain iterators only. The position word is first + 4 * i, so i = 3 reads the word 12 bytes after
// first.
qel_res qel_iterateur_index(ListIterator* it, i32 i) {
  if (it->kind != kIterPlain) return qel_res_mauvais_type;
  if (i < 0 || static_cast<u32>(i) >= it->count) return qel_res_hors_index;
  it->position = static_cast<u32>(i);
  it->current_ptr = it->first + 4 * it->position;
  it->current = word_at(it->current_ptr);
  return qel_res_ok;
}

// For a plain iterator the 16-bit check comes first. For example, i = 40000 answers
// qel_res_hors_limite on a plain list, while on a large list it is only compared with the count.
qel_res qel_iterateur_position(ListIterator* it, i32 i) {
  if (it->kind == kIterPlain) {
    if (!fits_16(i)) return qel_res_hors_limite;
    return qel_iterateur_index(it, i);
  }
  if (it->kind != kIterLarge) return qel_res_mauvais_type;
  if (i < 0 || static_cast<u32>(i) >= it->large_count) return qel_res_hors_index;
  iter_large_at(it, static_cast<u32>(i));
  return qel_res_ok;
}

// No bound or tag check beyond element_word's choice between plain and large.
u32 qel_cellule_element(const Value& list, u32 i) { return *element_word(list, i); }

// ---- Search ----

qel_res qel_cherche_element_liste(qel_mot_contexte ctx, const Value* list, i32* index,
                                  Value* value) {
  // With a free value this is indexed access: element *index is unified with the value. Otherwise
  // the list is scanned, and the index of the first element that qel_compare_pour_unifier accepts
  // is returned, with its bind answer unused. Any answer other than 1 or 0 stops the scan.
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*list)->count;
  if (value->tag == qel_tag_libre) {
    if (*index < 0 || static_cast<u32>(*index) >= n) return qel_res_hors_index;
    return unify(ctx, cell(list_block(*list)->cells[*index]), value);
  }
  for (u32 i = 0; i < n; ++i) {
    u32 bind = 0;
    qel_res r = qel_compare_pour_unifier(ctx, cell(list_block(*list)->cells[i]), value, &bind);
    if (r == qel_res_ok) {
      *index = static_cast<i32>(i);
      return qel_res_ok;
    }
    if (r != qel_res_echec) return r;
  }
  return qel_res_echec;
}

// Each element is dereferenced, and an atom matches when its data word equals the given atom's.
// Only plain lists are searched.
qel_res qel_index_atome_liste(qel_mot_contexte, const Value* list, u32* index, const Value* atom) {
  if (list->tag != qel_tag_liste || atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 n = list_block(*list)->count;
  for (u32 i = 0; i < n; ++i) {
    Value* e = nullptr;
    qel_res r = deref_value(cell(list_block(*list)->cells[i]), &e);
    if (r != qel_res_ok) return r;
    if (e->tag == qel_tag_atome && e->data == atom->data) {
      *index = i;
      return qel_res_ok;
    }
  }
  return qel_res_echec;
}

// ---- Changing ----

qel_res qel_ajoute_en_fin(Value* slot, const Value* value) {
  // A free slot becomes the one-element list [value]. A plain list grows by one free cell that is
  // unified with the value. If that unification fails, the new cell is dropped again, so the list
  // keeps its length.
  if (est_libre(*slot)) return qel_liste_1(kCtxEngine, slot, value);
  if (slot->tag != qel_tag_liste) return qel_res_mauvais_type;
  qel_res r = resize_list(slot, 1);
  if (r != qel_res_ok) return r;
  u32 n = list_block(*slot)->count;
  r = unify(kCtxEngine, value, cell(list_block(*slot)->cells[n - 1]));
  if (r != qel_res_ok) shrink_plain(slot, n - 1);
  return r;
}

// The last parameter is unused. Example: deleting i = 0 from [A,B,C] moves A to the end, giving
// [B,C,A], and the shrink by one then releases A's cell.
qel_res qel_efface_element_liste(Value* list, i32 i, u32) {
  if (!is_list(*list)) return qel_res_mauvais_type;
  u32 n = list_count(*list);
  if (i < 0 || static_cast<u32>(i) >= n) return qel_res_hors_index;
  move_to_end(*list, static_cast<u32>(i));
  return resize_list(list, -1);
}

qel_res qel_efface_element(Value* list, i32 i, u32 unused) {
  return qel_efface_element_liste(list, i, unused);
}

// i may equal n, which appends. The new cell is added at index n and unified with the value, then
// moved to i. A failed unification shrinks the list back to n elements.
qel_res qel_insere_element_liste(Value* list, Value* value, i32 i, u32) {
  if (!is_list(*list)) return qel_res_mauvais_type;
  u32 n = list_count(*list);
  if (i < 0 || static_cast<u32>(i) > n) return qel_res_hors_index;
  qel_res r = resize_list(list, 1);
  if (r != qel_res_ok) return r;
  r = qel_unifie_ref(kCtxEngine, value, cell(*element_word(*list, n)));
  if (r != qel_res_ok) {
    resize_list(list, -1);
    return r;
  }
  if (static_cast<u32>(i) != n) move_last_to(*list, static_cast<u32>(i));
  return qel_res_ok;
}

// Only the cell addresses are swapped. The cells and their contents stay put.
qel_res qel_echange_elements(Value* list, i32 i, i32 j) {
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*list)->count;
  if (i < 0 || j < 0 || static_cast<u32>(i) >= n || static_cast<u32>(j) >= n)
    return qel_res_hors_index;
  u32* cells = list_block(*list)->cells;
  u32 t = cells[i];
  cells[i] = cells[j];
  cells[j] = t;
  return qel_res_ok;
}

// A positive n adds free cells and a negative n drops cells from the end, under resize_list's
// limits.
qel_res qel_redimensionne_liste(Value* list, i32 n, u32) { return resize_list(list, n); }

qel_res qel_agrandit_liste(Value* list, i32 n, u32) { return resize_list(list, n); }

// Works like a plain-list resize but has no 16-bit or growth limit. Dropped arguments release
// their cells, and a failed block shrink keeps the larger block.
qel_res qel_redimensionne_terme(Value* term, i32 n) {
  if (term->tag != qel_tag_terme) return qel_res_mauvais_type;
  u32 old = term_block(*term)->arity;
  i64 target = static_cast<i64>(old) + n;
  if (target < 0) return qel_res_hors_index;
  u32 b = term->data;
  if (n < 0) {
    for (u32 k = old; k > target; --k) {
      u32 c = at<TermBlock>(b)->args[k - 1];
      at<TermBlock>(b)->arity = k - 1;
      qel_libere_cellule(c);
    }
    if (block_realloc(&b, 4, static_cast<i32>(target), kTermHeader) == qel_res_ok) term->data = b;
    return qel_res_ok;
  }
  if (n == 0) return qel_res_ok;
  qel_res r = block_realloc(&b, 4, static_cast<i32>(target), kTermHeader);
  if (r != qel_res_ok) return r;
  term->data = b;
  for (u32 k = old; k < target; ++k) {
    u32 c = 0;
    r = qel_alloue_cellule(&c);
    if (r != qel_res_ok) {
      // The arity is k at this point. Example: old 2, target 5, failure at k = 4 calls this with n
      // = -2, which releases the two added cells and returns the arity to 2.
      qel_redimensionne_terme(term, static_cast<i32>(old) - static_cast<i32>(k));
      return r;
    }
    at<TermBlock>(b)->args[k] = c;
    at<TermBlock>(b)->arity = k + 1;
  }
  return qel_res_ok;
}

// Compares each element's own cell, without dereferencing. Only the first matching atom is
// removed. An absent atom also answers 1.
qel_res qel_retire_atome_liste(Value* list, const Value* atom) {
  if (atom->tag != qel_tag_atome || !is_list(*list)) return qel_res_mauvais_type;
  u32 n = list_count(*list);
  for (u32 i = 0; i < n; ++i) {
    const Value* e = cell(*element_word(*list, i));
    if (e->tag == qel_tag_atome && e->data == atom->data)
      return qel_efface_element_liste(list, static_cast<i32>(i), 0);
  }
  return qel_res_ok;
}

// Any element whose data word equals the atom's counts as present, and the call then answers 1
// unchanged. Otherwise the list grows by one and the atom Value is written straight into the new
// cell.
qel_res qel_ajoute_atome_liste(Value* list, const Value* atom) {
  if (atom->tag != qel_tag_atome || !is_list(*list)) return qel_res_mauvais_type;
  u32 n = list_count(*list);
  for (u32 i = 0; i < n; ++i)
    if (cell(*element_word(*list, i))->data == atom->data) return qel_res_ok;
  qel_res r = resize_list(list, 1);
  if (r != qel_res_ok) return r;
  *cell(*element_word(*list, n)) = *atom;
  return qel_res_ok;
}

// ---- Set operations ----

namespace {

// Even operations work on copies of the inputs and odd ones on the given lists, as works_on_copies
// reads from the low bit.
enum SetOperation : u32 {
  kInterCopies = 0,
  kInterAsGiven = 1,
  kUnionCopies = 2,
  kUnionIdentity = 3,
  kSymCopies = 4,
  kSymAsGiven = 5,
  kDiffCopies = 6,
  kDiffAsGiven = 7
};

enum class ElementTest { kBothWays, kOneWay, kIdentity };

// kInterAsGiven and kSymAsGiven test in one direction only. kUnionIdentity compares dereferenced
// tag and data. Every other operation tests both ways.
ElementTest test_of(u32 op) {
  switch (op) {
    case kInterAsGiven:
    case kSymAsGiven:
      return ElementTest::kOneWay;
    case kUnionIdentity:
      return ElementTest::kIdentity;
    default:
      return ElementTest::kBothWays;
  }
}

bool works_on_copies(u32 op) { return (op & 1) == 0; }

// Does `other` pass the test against `self`? Nothing is bound. *bind tells
// whether a binding would be needed. 1, 0, or a reference error.
qel_res passes(qel_mot_contexte ctx, ElementTest t, Value* other, Value* self, u32* bind) {
  *bind = 0;
  if (t == ElementTest::kIdentity) {
    Value* a = nullptr;
    Value* b = nullptr;
    qel_res r = deref_value(other, &a);
    if (r == qel_res_ok) r = deref_value(self, &b);
    if (r != qel_res_ok) return r;
    return (a->tag == b->tag && a->data == b->data) ? qel_res_ok : qel_res_echec;
  }
  u32 f1 = 0;
  qel_res r = qel_compare_ref(ctx, other, self, &f1);
  if (r != qel_res_ok || t == ElementTest::kOneWay) {
    *bind = f1;
    return r;
  }
  u32 f2 = 0;
  r = qel_compare_ref(ctx, self, other, &f2);
  *bind = f1 | f2;
  return r;
}

// A working plain result list that grows by one free cell at a time.
qel_res next_result_cell(Value* res, Value** out) {
  // Each call reallocates the working list by one cell. The cell pointer is taken after the
  // growth, because the block may move.
  qel_res r = resize_list(res, 1);
  if (r != qel_res_ok) return r;
  *out = cell(list_block(*res)->cells[list_block(*res)->count - 1]);
  return qel_res_ok;
}

// Index of the first element of `in` (its first `limit` elements) that passes
// the test against x, or -1 (*found); an error code stops the scan and is returned.
qel_res find_match(qel_mot_contexte ctx, ElementTest t, const Value& in, u32 limit, Value* x,
                   i32* found, u32* bind) {
  *found = -1;
  for (u32 i = 0; i < limit; ++i) {
    qel_res r = passes(ctx, t, x, cell(*element_word(in, i)), bind);
    if (r == qel_res_ok) {
      *found = static_cast<i32>(i);
      return qel_res_ok;
    }
    if (r != qel_res_echec) return r;
  }
  return qel_res_ok;
}

// For each element of A, the first element of B that passes the test against it is appended to the
// result as a reference. Duplicates in A each add an entry. With kInterCopies, when the match
// would need a binding, A's element is first linked to B's.
qel_res set_intersection(qel_mot_contexte ctx, u32 op, const Value& a, const Value& b, Value* res) {
  ElementTest t = test_of(op);
  u32 na = list_count(a);
  for (u32 i = 0; i < na; ++i) {
    Value* ea = cell(*element_word(a, i));
    i32 found = -1;
    u32 bind = 0;
    // B's element is tested against A's.
    u32 nb = list_count(b);
    qel_res r = qel_res_ok;
    for (u32 j = 0; j < nb && found < 0; ++j) {
      r = passes(ctx, t, cell(*element_word(b, j)), ea, &bind);
      if (r == qel_res_ok)
        found = static_cast<i32>(j);
      else if (r != qel_res_echec)
        return r;
    }
    if (found < 0) continue;
    Value* eb = cell(*element_word(b, static_cast<u32>(found)));
    if (op == kInterCopies && bind) {
      r = qel_lie_ref(ea, eb);
      if (r != qel_res_ok) return r;
    }
    Value* out = nullptr;
    r = next_result_cell(res, &out);
    if (r == qel_res_ok) r = qel_lie_ref(eb, out);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// The result starts as references to every element of A. An element of B is appended only when
// none of those first na entries matches it, so duplicates within B are all kept. kUnionIdentity
// appends a copy, and the other operation appends a reference.
qel_res set_union(qel_mot_contexte ctx, u32 op, const Value& a, const Value& b, Value* res) {
  ElementTest t = test_of(op);
  u32 na = list_count(a);
  qel_res r = qel_res_ok;
  for (u32 i = 0; i < na && r == qel_res_ok; ++i) {
    Value* out = nullptr;
    r = next_result_cell(res, &out);
    if (r == qel_res_ok) r = qel_lie_ref(cell(*element_word(a, i)), out);
  }
  u32 nb = list_count(b);
  for (u32 j = 0; j < nb && r == qel_res_ok; ++j) {
    Value* eb = nullptr;
    r = deref_value(cell(*element_word(b, j)), &eb);
    if (r != qel_res_ok) break;
    i32 found = -1;
    u32 bind = 0;
    r = find_match(ctx, t, *res, na, eb, &found, &bind);
    if (r != qel_res_ok) break;
    if (found >= 0) {
      // Under kUnionCopies, a B element whose match needs a binding is linked to the matching
      // result entry.
      if (op == kUnionCopies && bind) r = qel_lie_ref(eb, cell(*element_word(*res, found)));
      continue;
    }
    Value* out = nullptr;
    r = next_result_cell(res, &out);
    if (r != qel_res_ok) break;
    r = (op == kUnionIdentity) ? copy_into_free(eb, out) : qel_lie_ref(eb, out);
  }
  return r;
}

// Elements of `self` with no element of `other` passing the test against
// them, appended to res.
qel_res set_minus(qel_mot_contexte ctx, ElementTest t, const Value& self, const Value& other,
                  Value* res) {
  u32 n = list_count(self);
  for (u32 i = 0; i < n; ++i) {
    Value* e = cell(*element_word(self, i));
    i32 found = -1;
    u32 bind = 0;
    qel_res r = find_match(ctx, t, other, list_count(other), e, &found, &bind);
    if (r != qel_res_ok) return r;
    if (found >= 0) continue;
    Value* out = nullptr;
    r = next_result_cell(res, &out);
    if (r == qel_res_ok) r = qel_lie_ref(e, out);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// The difference operations compute A minus B. The symmetric ones then append B minus A to the
// same result.
qel_res run_set_operation(qel_mot_contexte ctx, u32 op, const Value& a, const Value& b,
                          Value* res) {
  switch (op) {
    case kInterCopies:
    case kInterAsGiven:
      return set_intersection(ctx, op, a, b, res);
    case kUnionCopies:
    case kUnionIdentity:
      return set_union(ctx, op, a, b, res);
    default: {
      ElementTest t = test_of(op);
      qel_res r = set_minus(ctx, t, a, b, res);
      if (r == qel_res_ok && (op == kSymCopies || op == kSymAsGiven))
        r = set_minus(ctx, t, b, a, res);
      return r;
    }
  }
}

// The operation number of an atom Value, or -1.
i32 set_operation_of(const Value* op) {
  if (op->tag != qel_tag_atome) return -1;
  for (u32 k = 0; k < kSetOperationCount; ++k) {
    const Value* p = predef(kPredefOperationsEnsembles + k);
    if (p->tag == qel_tag_atome && p->data == op->data) return static_cast<i32>(k);
  }
  return -1;
}

// The working inputs: copies through references, or the given lists.
qel_res set_inputs(qel_mot_contexte ctx, u32 op, Value* a, Value* b, Value* ta, Value* tb,
                   Value** wa, Value** wb) {
  qel_res r = qel_res_ok;
  if (works_on_copies(op)) {
    r = qel_unifie_ref(ctx, a, ta);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, b, tb);
    *wa = ta;
    *wb = tb;
  } else {
    r = deref_value(a, wa);
    if (r == qel_res_ok) r = deref_value(b, wb);
  }
  if (r != qel_res_ok) return r;
  return (is_list(**wa) && is_list(**wb)) ? qel_res_ok : qel_res_mauvais_type;
}

}  // namespace

// An operator that cannot be dereferenced or is not one of the set-operation atoms answers
// qel_res_echec, not an error. The temporaries are released whatever the outcome. The result list
// is moved into a free result, or else unified with it and then released.
qel_res qel_operation_ensembles(qel_mot_contexte ctx, Value* op, Value* a, Value* b,
                                Value* result) {
  Value* opv = nullptr;
  if (deref_value(op, &opv) != qel_res_ok) return qel_res_echec;
  i32 k = set_operation_of(opv);
  if (k < 0) return qel_res_echec;
  Value ta = kFreeValue, tb = kFreeValue, res = kFreeValue;
  Value* wa = nullptr;
  Value* wb = nullptr;
  qel_res r = set_inputs(ctx, static_cast<u32>(k), a, b, &ta, &tb, &wa, &wb);
  if (r == qel_res_ok) r = make_list(ctx, &res, 0);
  if (r == qel_res_ok) r = run_set_operation(ctx, static_cast<u32>(k), *wa, *wb, &res);
  release_value(&ta);
  release_value(&tb);
  if (r == qel_res_ok) {
    Value* dst = nullptr;
    r = deref_value(result, &dst);
    if (r == qel_res_ok && est_libre(*dst)) {
      *dst = res;
      return qel_res_ok;
    }
    if (r == qel_res_ok) r = unify(ctx, &res, dst);
  }
  release_value(&res);
  return r;
}

// Only forgets the pool header and its handle, without freeing them, and clears the staged cells.
// qel_init_chunks must run again before chunks are used.
void qel_reset_chunks() {
  g_chunk_pool = 0;
  g_chunk_pool_handle = 0;
  for (u32& c : g_staging) c = 0;
}
