// Block allocator: nine size classes of 8 to 2048 bytes over chunked memory
// handles, larger blocks on a handle of their own; every block at most 32755
// bytes. Paged arrays for tables that outgrow one block.
#pragma once
#include <bit>

#include "base/value.h"

inline constexpr u32 kClassCount = 9;
inline constexpr u32 kMaxClassBlock = 2048;
inline constexpr i32 kMaxBlockBytes = 32755;
inline constexpr u32 kLargeFullCapacity = 32758;
inline constexpr u32 kLargeFullHandle = 32766;

struct SizeClassInfo {
  u32 block_size;
  u32 blocks_per_chunk;
  u32 chunk_bytes;
};
extern const SizeClassInfo kSizeClasses[kClassCount];

// Class of a size of at most 2048 bytes.
inline u32 qel_classe_taille(u32 n) {
  if (n <= 8) return 0;
  return static_cast<u32>(std::bit_width((n - 1) >> 3));
}
// Capacity of a large block of n bytes (n > 2048), and its handle's size.
u32 qel_capacite_grand_bloc(u32 n);

// Creates the nine empty class pools. 1 or the handle layer's code.
qel_res qel_init_pools();
// Forgets the class pools and the paged-array header size (fresh process).
void qel_reset_pools();

// Class pool header, in its own locked memory handle; followed by one
// {handle, address} pair per chunk.
struct ClassPool {
  u32 own_handle;
  u32 chunks;
  u32 free_count;
  u32 first_free;  // class word of the first free block, 0xFFFFFFFF none
};
static_assert(sizeof(ClassPool) == 16);
// Engine address of each class pool header.
extern u32 g_qel_pools[kClassCount];
// A block of class k when its pool has none left: the pool grows first.
qel_res qel_alloue_classe_apres_croissance(u32 k, u32* out);
// Whether a free block's class word w is a sound link of class k's list.
bool qel_lien_libre_sain(u32 w, u32 k);
// A block of class k (content not initialised): the head of the class's
// free list, taken inline where blocks of a known small size are made at
// every step; the growth of the pool stays out of line.
inline qel_res qel_alloue_classe(u32 k, u32* out) {
  QEL_ASSERT(k < kClassCount && g_qel_pools[k] != 0);
  ClassPool* p = at_nonzero<ClassPool>(g_qel_pools[k]);
  if (p->free_count == 0) [[unlikely]]
    return qel_alloue_classe_apres_croissance(k, out);
  const u32 w = p->first_free;
  QEL_ASSERT(w != kEndAddr && qel_lien_libre_sain(w, k));
  p->first_free = word_at(w);
  QEL_ASSERT(qel_lien_libre_sain(p->first_free, k));
  --p->free_count;
  word_at(w) = k;
  *out = w + 4;
  return qel_res_ok;
}

// A block of elem_size x count + extra bytes (content not initialised).
// qel_res_mauvaise_sorte (11) for an element size of 0; 12 for a total outside 16 bits, below 0 or
// of 32756 or more; qel_res_trop_long (9) or 35 from the handle layer.
qel_res block_alloc(u32* out, u32 elem_size, i32 count, i32 extra);
qel_res qel_alloue_octets(i32 n, u32* out);
// Resizes *block keeping its content up to the smaller capacity; *block is
// updated when it moves. On failure the old block is left as it was.
qel_res block_realloc(u32* block, u32 elem_size, i32 count, i32 extra);
void block_free(u32 block);

// One watched block: freeing or resizing it ends the watch, so that a fact
// kept about a block's content is not taken for another block made later at
// the same address. Watching another block ends the previous watch.
// The watched block, 0 when none; read and set in line by the copy that
// keeps a fact at every step.
extern u32 g_qel_bloc_surveille;
inline void qel_surveille_bloc(u32 block) { g_qel_bloc_surveille = block; }
// True while `block` (not 0) is the watched block and was neither freed nor
// resized since it was watched.
inline bool qel_bloc_surveille(u32 block) { return block != 0 && block == g_qel_bloc_surveille; }

// Every block of a class pool comes from one of its chunks, so the free count
// never exceeds what the chunks hold: a block freed twice breaks this sooner
// or later.
inline bool qel_compte_libre_possible(const ClassPool* p, u32 k) {
  return p->free_count <= p->chunks * kSizeClasses[k].blocks_per_chunk;
}
// Gives a block of more than 2048 bytes its handle back.
void qel_libere_grand_bloc(u32 block);
// block_free in line, where lists are released link by link: a block of a
// size class goes to the head of its class's free list (its content, in a
// Debug build, overwritten so that a read after the free shows), a larger
// one out of line.
inline void qel_libere_bloc(u32 block) {
  QEL_ASSERT(block >= kArenaFloor + 8);
  if (block == g_qel_bloc_surveille) g_qel_bloc_surveille = 0;
  const u32 k = word_at(block - 4);
  if (k >= kClassCount) [[unlikely]] {
    qel_libere_grand_bloc(block);
    return;
  }
  QEL_ASSERT(g_qel_pools[k] != 0);
  ClassPool* p = at_nonzero<ClassPool>(g_qel_pools[k]);
  QEL_ASSERT(block % 4 == 0 && host_arena_contains(block - 4, kSizeClasses[k].block_size + 4));
#ifndef NDEBUG
  constexpr unsigned char kFreedByte = 0xDB;
  __builtin_memset(at<unsigned char>(block), kFreedByte, kSizeClasses[k].block_size);
#endif
  word_at(block - 4) = p->first_free;
  p->first_free = block - 4;
  ++p->free_count;
  QEL_ASSERT(qel_compte_libre_possible(p, k));
}

// Bytes usable in a block (its class size or large capacity).
u32 qel_capacite_bloc(u32 block);

// Pools of fixed-size pieces carved from chunks. A pool header lies in a
// locked handle of its own; after its `used` bytes come one {handle, address}
// pair per chunk. Grows the header by one pair (it may move: *header_handle
// and *header follow) and makes a new locked chunk of chunk_bytes, its
// content not initialised: the pool chains or fills it.
qel_res qel_pool_ajoute_chunk(u32* header_handle, u32* header, u32 used, u32 chunk_bytes,
                              u32* chunk);
// Chains count pieces of stride bytes of a chunk through their first word, in
// address order; the last links to tail.
void qel_pool_chaine(u32 chunk, u32 count, u32 stride, u32 tail);

// Pool figures, for tests and benchmarks.
struct PoolStats {
  u32 chunks;
  u32 free_blocks;
};
PoolStats qel_stats_classe(u32 k);

// Paged arrays: fixed-size elements in pages of at most 4000 bytes.
inline constexpr u32 kPageBytes = 4000;
struct PagedArrayHeader {
  u32 count;
  u32 elem_size;
  u32 per_page;
  u32 last_page_count;  // elements of the last page at creation, 0 when full
  u32 pages;
  // followed by {u32 page block; u32 first element} per page
};
static_assert(sizeof(PagedArrayHeader) == 20);

struct PagedCursor {
  u32 array;
  u32 array2;
  u32 count;
  u32 index;
  u32 page;
  u32 left;     // elements left in the page after the current one
  u32 current;  // address of the current element
};
static_assert(sizeof(PagedCursor) == 28);

void qel_init_tableaux_pages();
// 1, qel_res_hors_limite (7) when the page count or last-page count leaves 16 bits, 11 for an
// element size outside 1..4000, or the allocator's code.
qel_res qel_cree_tableau_pages(u32* header, u32 elem_size, u32 count);
qel_res qel_redimensionne_tableau_pages(u32* header, u32 count);
void qel_libere_tableau_pages(u32 header);
// Address of element i (no bound check).
u32 qel_element_tableau(u32 header, u32 i);

void qel_curseur_tableau(u32 header, PagedCursor* c);
void qel_ferme_curseur(PagedCursor* c);
void qel_curseur_suivant(PagedCursor* c);
void qel_curseur_debut(PagedCursor* c);
qel_res qel_curseur_position(PagedCursor* c, i32 i);
