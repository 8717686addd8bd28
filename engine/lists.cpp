// Lists, large lists and the chunk pool.
#include "engine/lists.h"

#include "engine/allocator.h"
#include "platform/os_memory.h"

namespace {

// Chunk pool header, in its own locked handle; followed by one
// {handle, address} pair per handle of 20 chunks.
struct ChunkPool {
  u32 handles;
  u32 made;
  u32 free_count;
  u32 first_free;  // 0xFFFFFFFF none
};
u32 g_chunk_pool = 0;
u32 g_chunk_pool_handle = 0;

ChunkPool* chunk_pool() { return at<ChunkPool>(g_chunk_pool); }

// Adds one handle of chunks to the pool. The header handle is first grown by 8 bytes to hold one
// more {handle, address} pair. With handles = 2, used is sizeof(ChunkPool) + 16 and the new pair
// goes at that offset.
qel_res grow_chunks() {
  ChunkPool* p = chunk_pool();
  u32 used = sizeof(ChunkPool) + 8 * p->handles;
  u32 h = g_chunk_pool_handle, a = g_chunk_pool;
  // The grown header may come back at a new address. That is why h and a are passed by pointer and
  // stored back before p is fetched again.
  qel_res r = os_grow_handle(used, used + 8, &h, &a);
  if (r != qel_res_ok) return r;
  g_chunk_pool_handle = h;
  g_chunk_pool = a;
  p = chunk_pool();
  u32 ch = 0, ca = 0;
  // If this allocation fails, the header keeps its extra 8 bytes but handles is not bumped.
  r = os_alloc_lock(kChunkHandleBytes, &ch, &ca);
  if (r != qel_res_ok) return r;
  u32* pair = at<u32>(a + sizeof(ChunkPool) + 8 * p->handles);
  pair[0] = ch;
  pair[1] = ca;
  ++p->handles;
  // Threads the new chunks into the free list through each chunk's first word. Each chunk points
  // to the next one, and the last points to the old first_free, so chunks already free stay
  // reachable.
  for (u32 i = 0; i < kChunksPerHandle; ++i)
    word_at(ca + i * kChunkBytes) = (i + 1 < kChunksPerHandle) ? ca + (i + 1) * kChunkBytes : p->first_free;
  p->first_free = ca;
  p->made += kChunksPerHandle;
  p->free_count += kChunksPerHandle;
  return qel_res_ok;
}

}  // namespace

// Must run before any other pool call, because chunk_pool() reads g_chunk_pool. The pool starts
// with no handles and an empty free list.
qel_res qel_init_chunks() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(ChunkPool), &h, &a);
  if (r != qel_res_ok) return r;
  *at<ChunkPool>(a) = ChunkPool{0, 0, 0, kEndAddr};
  g_chunk_pool = a;
  g_chunk_pool_handle = h;
  return qel_res_ok;
}

// Pops the head of the free list. The pool grows only when free_count reaches zero.
qel_res qel_prend_chunk(u32* out) {
  if (chunk_pool()->free_count == 0) {
    qel_res r = grow_chunks();
    if (r != qel_res_ok) return r;
  }
  // Fetched again after grow_chunks, because growing may have moved the header.
  ChunkPool* p = chunk_pool();
  u32 c = p->first_free;
  p->first_free = word_at(c);
  --p->free_count;
  *out = c;
  return qel_res_ok;
}

// Pushes the chunk back as the new head without checking it. Each chunk must be returned once
// only, or it would be handed out twice.
void qel_rend_chunk(u32 chunk) {
  ChunkPool* p = chunk_pool();
  word_at(chunk) = p->first_free;
  p->first_free = chunk;
  ++p->free_count;
}

ChunkPoolStats qel_stats_chunks() {
  ChunkPool* p = chunk_pool();
  return ChunkPoolStats{p->handles, p->made, p->free_count};
}

// Works as unification on the slot. A slot already holding a list succeeds only if its count
// equals n, another bound slot fails, and a free slot gets a new list of n fresh cells.
qel_res make_list(qel_mot_contexte, Value* slot, u32 n) {
  if (slot->tag == qel_tag_liste) return list_block(*slot)->count == n ? qel_res_ok : qel_res_echec;
  if (slot->tag != qel_tag_libre) return qel_res_echec;
  u32 b = 0;
  // Reserves n 4-byte cell entries after a kListHeader-sized header.
  qel_res r = block_alloc(&b, 4, static_cast<i32>(n), kListHeader);
  if (r != qel_res_ok) return r;
  ListBlock* lb = at<ListBlock>(b);
  lb->count = 0;
  for (u32 i = 0; i < n; ++i) {
    u32 c = 0;
    r = qel_alloue_cellule(&c);
    // On failure, the block is released as a list whose count covers only the cells made so far.
    // The slot is left untouched.
    if (r != qel_res_ok) {
      Value partial{qel_tag_liste, b};
      release_value(&partial);
      return r;
    }
    // Re-derived from b after each cell allocation, so no pointer into the block is held across
    // that call.
    lb = at<ListBlock>(b);
    lb->cells[i] = c;
    lb->count = i + 1;
  }
  *slot = Value{qel_tag_liste, b};
  return qel_res_ok;
}

// With n = 0, a free slot becomes an empty list, and a bound list matches only if it is empty.
qel_res qel_liste_vide(qel_mot_contexte ctx, Value* slot) { return make_list(ctx, slot, 0); }

// Follows the same unification rules as make_list, but spreads the cells over pool chunks of
// kChunkSlots entries. The header records which chunks hold them.
qel_res qel_unifie_grande_liste(qel_mot_contexte, Value* slot, u32 n) {
  if (slot->tag == qel_tag_grande_liste)
    return large_header(*slot)->count == n ? qel_res_ok : qel_res_echec;
  if (slot->tag != qel_tag_libre) return qel_res_echec;
  u32 chunks = large_chunk_count(n);
  u32 h = 0;
  qel_res r = block_alloc(&h, 4, static_cast<i32>(chunks), kLargeListHeader);
  if (r != qel_res_ok) return r;
  *at<LargeListHeader>(h) = LargeListHeader{0, n, 0, 0, chunks, kChunkSlots, 0, {0}};
  // Built before any chunk is taken so that each failure path can hand a consistent value to
  // release_value.
  Value v{qel_tag_grande_liste, h};
  for (u32 k = 0; k < chunks; ++k) {
    u32 c = 0;
    r = qel_prend_chunk(&c);
    if (r != qel_res_ok) {
      release_value(&v);
      return r;
    }
    large_header(v)->chunks[k] = c;
    // Every chunk but the last is full. If kChunkSlots were 64 and n = 150 over 3 chunks, the last
    // one holds 150 − 128 = 22 cells.
    u32 in_chunk = (k + 1 < chunks) ? kChunkSlots : n - k * kChunkSlots;
    for (u32 s = 0; s < in_chunk; ++s) {
      u32 cl = 0;
      r = qel_alloue_cellule(&cl);
      if (r != qel_res_ok) {
        release_value(&v);
        return r;
      }
      at<u32>(c)[s] = cl;
      // Kept equal to the number of cells made so far, which is what a release after a later
      // failure walks.
      large_header(v)->count = k * kChunkSlots + s + 1;
    }
  }
  *slot = v;
  return qel_res_ok;
}

// Frees cells chunk by chunk using the stored count, returns each chunk to the pool, and then
// frees the header block.
void qel_libere_grande_liste(Value* v) {
  LargeListHeader* lh = large_header(*v);
  u32 count = lh->count;
  u32 chunks = large_chunk_count(count);
  for (u32 k = 0; k < chunks; ++k) {
    u32 c = lh->chunks[k];
    // Uses the same split as when the list was built, so only slots that were filled are freed.
    u32 in_chunk = (k + 1 < chunks) ? kChunkSlots : count - k * kChunkSlots;
    for (u32 s = 0; s < in_chunk; ++s) qel_libere_cellule(at<u32>(c)[s]);
    qel_rend_chunk(c);
    // Fetched again after each chunk is returned, before the next chunk address is read.
    lh = large_header(*v);
  }
  block_free(v->data);
}

// Not yet written.
qel_res qel_liste_1(qel_mot_contexte, Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_2(qel_mot_contexte, Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_3(qel_mot_contexte, Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_4(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_5(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_6(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_7(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_8(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_9(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_liste_11(qel_mot_contexte, Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_prepare_cellule(u32, i32) { return qel_res_non_disponible; }
qel_res qel_liste_partagee(qel_mot_contexte, Value*, i32) { return qel_res_non_disponible; }
qel_res qel_liste_partagee_1(qel_mot_contexte, Value*, u32) { return qel_res_non_disponible; }
qel_res qel_liste_partagee_2(qel_mot_contexte, Value*, u32, u32) { return qel_res_non_disponible; }
void qel_libere_liste_partagee(Value*) {  }
qel_res qel_nombre_elements(const Value*, u32*) { return qel_res_non_disponible; }
qel_res qel_nombre_elements_liste(const Value*, u32*) { return qel_res_non_disponible; }
qel_res open_list_iterator(const Value*, ListIterator*) { return qel_res_non_disponible; }
qel_res qel_iterateur_terme(const Value*, ListIterator*) { return qel_res_non_disponible; }
qel_res qel_iterateur_suivant(ListIterator*) { return qel_res_non_disponible; }
qel_res qel_iterateur_debut(ListIterator*) { return qel_res_non_disponible; }
qel_res qel_iterateur_index(ListIterator*, i32) { return qel_res_non_disponible; }
qel_res qel_iterateur_position(ListIterator*, i32) { return qel_res_non_disponible; }
u32 qel_cellule_element(const Value&, u32) { return 0; }
qel_res qel_cherche_element_liste(qel_mot_contexte, const Value*, i32*, Value*) { return qel_res_non_disponible; }
qel_res qel_index_atome_liste(qel_mot_contexte, const Value*, u32*, const Value*) { return qel_res_non_disponible; }
qel_res qel_ajoute_en_fin(Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_efface_element_liste(Value*, i32, u32) { return qel_res_non_disponible; }
qel_res qel_efface_element(Value*, i32, u32) { return qel_res_non_disponible; }
qel_res qel_insere_element_liste(Value*, Value*, i32, u32) { return qel_res_non_disponible; }
qel_res qel_echange_elements(Value*, i32, i32) { return qel_res_non_disponible; }
qel_res qel_redimensionne_liste(Value*, i32, u32) { return qel_res_non_disponible; }
qel_res qel_agrandit_liste(Value*, i32, u32) { return qel_res_non_disponible; }
qel_res qel_redimensionne_terme(Value*, i32) { return qel_res_non_disponible; }
qel_res qel_retire_atome_liste(Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_ajoute_atome_liste(Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_operation_ensembles(qel_mot_contexte, Value*, Value*, Value*, Value*) { return qel_res_non_disponible; }
