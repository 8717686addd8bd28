// Block allocator and paged arrays.
#include "engine/memory/allocator.h"

#include <bit>
#include <cstring>

#include "engine/memory/memory_report.h"
#include "platform/os_memory.h"

// Address of the one watched block, 0 when none; qel_reset_pools clears it, and freeing or
// resizing that block (qel_libere_bloc, block_realloc) clears it too.
u32 g_qel_bloc_surveille = 0;

// Each chunk holds blocks_per_chunk pieces of block_size plus a 4-byte class word, so chunk_bytes
// is blocks_per_chunk × (block_size + 4); for example, 2048 × 12 = 24576 for the 8-byte class.
const SizeClassInfo kSizeClasses[kClassCount] = {
    {8, 2048, 24576}, {16, 1024, 20480}, {32, 512, 18432},  {64, 256, 17408}, {128, 128, 16896},
    {256, 64, 16640}, {512, 32, 16512},  {1024, 16, 16448}, {2048, 8, 16416},
};

namespace {

// Sits in the 8 bytes before a large block. The handle takes the place of a class block's class
// word, and being at least kClassCount is what tells the two kinds apart.
struct LargeHeader {
  u32 capacity;
  u32 handle;
};

// The `extra` byte count of a paged array's header block, ahead of its page entries.
u32 g_paged_header_size = sizeof(PagedArrayHeader);

ClassPool* pool(u32 k) {
  QEL_ASSERT(k < kClassCount && g_qel_pools[k] != 0);
  return at<ClassPool>(g_qel_pools[k]);
}

// The class word of a free block links to the next free block (whole inside
// the arena, on the 4-byte grid) or ends the list with kEndAddr.
bool free_link_sound(u32 w, u32 k) {
  return w == kEndAddr || (w % 4 == 0 && host_arena_contains(w, kSizeClasses[k].block_size + 4));
}

// A large block's header records its capacity (a 512-byte step above the
// class sizes, or the full capacity) and the handle its class word holds.
bool large_header_sound(u32 block) {
  const u32 capacity = word_at(block - 8);
  const u32 handle = word_at(block - 4);
  return handle >= kClassCount && capacity > kMaxClassBlock &&
         (capacity % 512 == 0 || capacity == kLargeFullCapacity);
}

// Adds one chunk and pushes all its blocks in front of the existing free list, which becomes the
// new chunk's tail.
qel_res grow_pool(u32 k) {
  const SizeClassInfo& info = kSizeClasses[k];
  u32 h = pool(k)->own_handle, chunk = 0;
  // Not zeroed: a block's content is not initialised (block_alloc), and
  // the chaining below writes the word of each block it reads.
  qel_res r = qel_pool_ajoute_chunk(&h, &g_qel_pools[k], sizeof(ClassPool) + 8 * pool(k)->chunks,
                                    info.chunk_bytes, &chunk);
  if (r != qel_res_ok) return r;
  // Re-read: growing the header by a pair may have moved it, and g_qel_pools[k] now holds the new
  // address.
  ClassPool* p = pool(k);
  QEL_ASSERT(chunk % 16 == 0 && qel_compte_libre_possible(p, k));
  p->own_handle = h;
  ++p->chunks;
  // Stride block_size + 4 keeps each piece's class word first, so first_free and every link point
  // at a class word and the block starts 4 bytes further on.
  qel_pool_chaine(chunk, info.blocks_per_chunk, info.block_size + 4, p->first_free);
  p->first_free = chunk;
  p->free_count += info.blocks_per_chunk;
  return qel_res_ok;
}

u32 large_handle_size(u32 capacity) {
  return capacity == kLargeFullCapacity ? kLargeFullHandle : capacity + 8;
}

// Rounds n up to a large capacity, takes a locked handle of capacity plus header, and returns the
// address just past the 8-byte header.
[[gnu::noinline]] qel_res alloc_large(u32 n, u32* out) {
  u32 cap = qel_capacite_grand_bloc(n);
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(large_handle_size(cap), &h, &a);
  if (r != qel_res_ok) {
    qel_signale_memoire_epuisee(kEpuiseBloc);
    return r;
  }
  *at<LargeHeader>(a) = LargeHeader{cap, h};
  *out = a + 8;
  QEL_ASSERT(large_header_sound(*out));
  return qel_res_ok;
}

// The checked total of a request, or the refusal code.
qel_res total_of(u32 elem_size, i32 count, i32 extra, u32* total) {
  if (elem_size == 0) return qel_res_mauvaise_sorte;
  int64_t t = int64_t{elem_size} * count + extra;
  if (t < 0 || t > kMaxBlockBytes) return qel_res_memoire;
  *total = static_cast<u32>(t);
  return qel_res_ok;
}

// Large blocks carry their handle here instead, which is never below kClassCount.
bool is_class_block(u32 block) { return word_at(block - 4) < kClassCount; }

}  // namespace

// 0 until qel_init_pools sets them.
u32 g_qel_pools[kClassCount];

// Out of line: a pool grows once per chunk of blocks, and kept apart the
// common path of qel_alloue_classe saves no registers.
qel_res qel_alloue_classe_apres_croissance(u32 k, u32* out) {
  qel_res r = grow_pool(k);
  if (r != qel_res_ok) return r;
  // The pool now has free blocks, so the inline path takes the new head.
  return qel_alloue_classe(k, out);
}

bool qel_lien_libre_sain(u32 w, u32 k) { return free_link_sound(w, k); }

// The chunk is not zeroed: every pool chains or fills its new chunk at once
// and writes each piece before reading it.
qel_res qel_pool_ajoute_chunk(u32* header_handle, u32* header, u32 used, u32 chunk_bytes,
                              u32* chunk) {
  // The chunk comes first: when the header cannot grow, freeing it again
  // leaves the pool exactly as it was.
  u32 ch = 0, ca = 0;
  qel_res r = os_alloc_lock_brut(chunk_bytes, &ch, &ca);
  if (r != qel_res_ok) {
    qel_signale_memoire_epuisee(kEpuisePool);
    return r;
  }
  u32 h = *header_handle, a = *header;
  // Keeps the first `used` bytes and adds room for one {handle, address} pair; the header may
  // move.
  r = os_grow_handle(used, used + 8, &h, &a);
  if (r != qel_res_ok) {
    // Freeing the new chunk undoes the first step, so the pool is as it was before the call.
    os_unlock_free(ch);
    qel_signale_memoire_epuisee(kEpuisePool);
    return r;
  }
  *header_handle = h;
  *header = a;
  word_at(a + used) = ch;
  word_at(a + used + 4) = ca;
  *chunk = ca;
  return qel_res_ok;
}

void qel_pool_chaine(u32 chunk, u32 count, u32 stride, u32 tail) {
  QEL_ASSERT(count > 0 && stride >= 4 && host_arena_contains(chunk, count * stride));
  // For example, count 3, stride 12 at C: C links to C+12, C+12 to C+24, and C+24 to tail.
  for (u32 i = 0; i + 1 < count; ++i) word_at(chunk + i * stride) = chunk + (i + 1) * stride;
  word_at(chunk + (count - 1) * stride) = tail;
}

u32 qel_capacite_grand_bloc(u32 n) {
  // Keeps bits 9 to 14, the 512-byte steps below 32768. For example, n = 3000 gives r = 2560, and
  // the low bits 440 round it up to 3072.
  u32 r = n & 0x7E00;
  // Rounding up from 32256 would pass 32767, so the full capacity is used instead. For example,
  // 32300 goes to kLargeFullCapacity, while 32000 gives 32256.
  if (r >= 32256) return kLargeFullCapacity;
  return (n & 0x1FF) ? r + 512 : r;
}

void qel_reset_pools() {
  // Only the addresses are zeroed; no handle is released here.
  for (u32& p : g_qel_pools) p = 0;
  g_qel_bloc_surveille = 0;
  qel_init_tableaux_pages();
}

qel_res qel_init_pools() {
  for (u32 k = 0; k < kClassCount; ++k) {
    u32 h = 0, a = 0;
    qel_res r = os_alloc_lock(sizeof(ClassPool), &h, &a);
    if (r != qel_res_ok) return r;
    *at<ClassPool>(a) = ClassPool{h, 0, 0, kEndAddr};
    g_qel_pools[k] = a;
  }
  return qel_res_ok;
}

qel_res block_alloc(u32* out, u32 elem_size, i32 count, i32 extra) {
  u32 total = 0;
  qel_res r = total_of(elem_size, count, extra, &total);
  if (r != qel_res_ok) return r;
  // For example, a total of 44 gives class bit_width(43 >> 3) = 3, the 64-byte blocks, while 2049
  // or more goes to a handle of its own.
  if (total <= kMaxClassBlock) return qel_alloue_classe(qel_classe_taille(total), out);
  return alloc_large(total, out);
}

// The bytes are the extra of count 0; a negative n is refused by total_of.
qel_res qel_alloue_octets(i32 n, u32* out) { return block_alloc(out, 1, 0, n); }

void block_free(u32 block) { qel_libere_bloc(block); }

void qel_libere_grand_bloc(u32 block) {
  QEL_ASSERT(large_header_sound(block));
  // The class word slot holds the handle, and freeing it releases the header and the block
  // together.
  os_unlock_free(word_at(block - 4));
}

u32 qel_capacite_bloc(u32 block) {
  u32 w = word_at(block - 4);
  return w < kClassCount ? kSizeClasses[w].block_size : word_at(block - 8);
}

qel_res block_realloc(u32* block, u32 elem_size, i32 count, i32 extra) {
  u32 total = 0;
  qel_res r = total_of(elem_size, count, extra, &total);
  if (r != qel_res_ok) return r;
  u32 old = *block;
  // The block may move or change size, so a fact kept about it no longer holds.
  if (old == g_qel_bloc_surveille) g_qel_bloc_surveille = 0;
  bool old_class = is_class_block(old);
  // Large to large: the handle is resized in place and the content stays without a copy.
  if (!old_class && total > kMaxClassBlock) {
    u32 cap = qel_capacite_grand_bloc(total);
    QEL_ASSERT(large_header_sound(old));
    LargeHeader* lh = at<LargeHeader>(old - 8);
    if (cap == lh->capacity) return qel_res_ok;
    u32 h = lh->handle, a = old - 8;
    // Header plus the smaller capacity, the bytes that must survive; for example, 4096 to 3072
    // keeps 3080.
    u32 keep = 8 + (cap < lh->capacity ? cap : lh->capacity);
    // On failure the block is untouched, still locked where it was.
    r = os_grow_handle(keep, large_handle_size(cap), &h, &a);
    if (r != qel_res_ok) {
      qel_signale_memoire_epuisee(kEpuiseBloc);
      return r;
    }
    *at<LargeHeader>(a) = LargeHeader{cap, h};
    *block = a + 8;
    return qel_res_ok;
  }
  // Same class: for example, 20 to 30 bytes both stay in class 2 (32 bytes), so the block stays
  // put.
  if (old_class && total <= kMaxClassBlock && word_at(old - 4) == qel_classe_taille(total))
    return qel_res_ok;
  // Otherwise a new block is made and the old one is freed only after the copy, so a failed
  // allocation leaves the old block untouched.
  u32 nb = 0;
  r = total <= kMaxClassBlock ? qel_alloue_classe(qel_classe_taille(total), &nb)
                              : alloc_large(total, &nb);
  if (r != qel_res_ok) return r;
  u32 old_cap = qel_capacite_bloc(old), new_cap = qel_capacite_bloc(nb);
  // Copies the smaller capacity, not the requested total: shrinking keeps only what the new block
  // holds.
  memcpy(at<unsigned char>(nb), at<unsigned char>(old), old_cap < new_cap ? old_cap : new_cap);
  block_free(old);
  *block = nb;
  return qel_res_ok;
}

PoolStats qel_stats_classe(u32 k) { return PoolStats{pool(k)->chunks, pool(k)->free_count}; }

// ---- Paged arrays ----

namespace {

// A page's block and the address of its first element; both are set to the same address here.
struct PageEntry {
  u32 block;
  u32 first;
};

PageEntry* pages_of(u32 header) { return at<PageEntry>(header + sizeof(PagedArrayHeader)); }

struct Layout {
  u32 per_page;
  u32 pages;
  u32 last_bytes;  // bytes of the last page
  u32 last_count;  // elements of the last page, 0 when full
};

// For example, elem_size 12 and count 1000 give per_page 333 and 3 full pages, with remainder 1.
// That makes 4 pages, whose last holds 12 bytes. Count 999 gives 3 pages, the last of them full at
// 3996 bytes.
qel_res layout_of(u32 elem_size, u32 count, Layout* l) {
  if (elem_size == 0 || elem_size > kPageBytes) return qel_res_mauvaise_sorte;
  l->per_page = kPageBytes / elem_size;
  l->pages = count / l->per_page;
  l->last_count = count % l->per_page;
  l->last_bytes = l->per_page * elem_size;
  if (l->last_count) {
    ++l->pages;
    l->last_bytes = l->last_count * elem_size;
  }
  if (l->pages > 0x7FFF || l->last_count > 0x7FFF) return qel_res_hors_limite;
  return qel_res_ok;
}

}  // namespace

void qel_init_tableaux_pages() { g_paged_header_size = sizeof(PagedArrayHeader); }

qel_res qel_cree_tableau_pages(u32* header, u32 elem_size, u32 count) {
  Layout l{};
  qel_res r = layout_of(elem_size, count, &l);
  if (r != qel_res_ok) return r;
  u32 h = 0;
  // One 8-byte entry per page after the header; for example, 4 pages need 8 × 4 + 20 = 52 bytes.
  r = block_alloc(&h, 8, static_cast<i32>(l.pages), static_cast<i32>(g_paged_header_size));
  if (r != qel_res_ok) return r;
  *at<PagedArrayHeader>(h) = PagedArrayHeader{count, elem_size, l.per_page, l.last_count, l.pages};
  PageEntry* pe = pages_of(h);
  // Entries start empty, so the release below skips any that have no block.
  for (u32 i = 0; i < l.pages; ++i) pe[i] = PageEntry{0, 0};
  for (u32 i = 0; i < l.pages; ++i) {
    u32 bytes = (i + 1 == l.pages) ? l.last_bytes : l.per_page * elem_size;
    u32 b = 0;
    r = qel_alloue_octets(static_cast<i32>(bytes), &b);
    if (r != qel_res_ok) {
      // Only the first i pages exist, so the release frees those and then the header.
      at<PagedArrayHeader>(h)->pages = i;
      qel_libere_tableau_pages(h);
      return r;
    }
    pe = pages_of(h);
    pe[i] = PageEntry{b, b};
  }
  *header = h;
  return qel_res_ok;
}

qel_res qel_redimensionne_tableau_pages(u32* header, u32 count) {
  u32 h = *header;
  PagedArrayHeader* ph = at<PagedArrayHeader>(h);
  u32 size = ph->elem_size, old_pages = ph->pages;
  Layout l{};
  qel_res r = layout_of(size, count, &l);
  if (r != qel_res_ok) return r;
  u32 full = l.per_page * size;
  // Pages past the new count are freed first, before the header shrinks.
  for (u32 i = l.pages; i < old_pages; ++i) block_free(pages_of(h)[i].block);
  // The new last page is resized to its exact byte count, and first follows the block if it moved.
  if (l.pages <= old_pages && l.pages > 0) {
    PageEntry& last = pages_of(h)[l.pages - 1];
    r = block_realloc(&last.block, 1, 0, static_cast<i32>(l.last_bytes));
    last.first = last.block;
    if (r != qel_res_ok) return r;
  }
  if (l.pages != old_pages) {
    // The header block holds 8 bytes per page, so it changes only when the page count does; it may
    // move, so *header is updated.
    r = block_realloc(&h, 8, static_cast<i32>(l.pages), static_cast<i32>(g_paged_header_size));
    if (r != qel_res_ok) return r;
    *header = h;
  }
  if (l.pages > old_pages) {
    // The old last page may have been partial, so it is widened to a full page first. For example,
    // count 1000 to 1400 at 12 bytes widens page 3 to 3996 bytes, then adds page 4 of 68 × 12 =
    // 816 bytes.
    if (old_pages > 0) {
      PageEntry& last = pages_of(h)[old_pages - 1];
      r = block_realloc(&last.block, 1, 0, static_cast<i32>(full));
      last.first = last.block;
      if (r != qel_res_ok) return r;
    }
    for (u32 i = old_pages; i < l.pages; ++i) {
      u32 bytes = (i + 1 == l.pages) ? l.last_bytes : full;
      u32 b = 0;
      r = qel_alloue_octets(static_cast<i32>(bytes), &b);
      if (r != qel_res_ok) {
        // Records the pages made so far; the count stays the old one.
        at<PagedArrayHeader>(h)->pages = i;
        return r;
      }
      pages_of(h)[i] = PageEntry{b, b};
    }
  }
  // Re-read: the header may have moved in the resize above.
  ph = at<PagedArrayHeader>(h);
  ph->count = count;
  ph->pages = l.pages;
  return qel_res_ok;
}

void qel_libere_tableau_pages(u32 header) {
  PagedArrayHeader* ph = at<PagedArrayHeader>(header);
  for (u32 i = 0; i < ph->pages; ++i)
    if (pages_of(header)[i].block) block_free(pages_of(header)[i].block);
  block_free(header);
}

u32 qel_element_tableau(u32 header, u32 i) {
  PagedArrayHeader* ph = at<PagedArrayHeader>(header);
  QEL_ASSERT(ph->per_page > 0 && i / ph->per_page < ph->pages);
  // For example, per_page 333 and elem_size 12 put i = 700 on page 2 at slot 34, which is first +
  // 408.
  return pages_of(header)[i / ph->per_page].first + (i % ph->per_page) * ph->elem_size;
}

void qel_curseur_tableau(u32 header, PagedCursor* c) {
  *c = PagedCursor{header, header, at<PagedArrayHeader>(header)->count, 0, 0, 0, 0};
  qel_curseur_debut(c);
}

// A cursor holds nothing to release.
void qel_ferme_curseur(PagedCursor*) {}

void qel_curseur_debut(PagedCursor* c) {
  PagedArrayHeader* ph = at<PagedArrayHeader>(c->array);
  c->index = 0;
  c->page = 0;
  c->left = ph->per_page - 1;
  // With no pages, there is no element, so current is 0.
  c->current = ph->pages ? pages_of(c->array)[0].first : 0;
}

void qel_curseur_suivant(PagedCursor* c) {
  PagedArrayHeader* ph = at<PagedArrayHeader>(c->array);
  // At the last element, and for an empty array, the cursor stays where it is.
  if (c->index + 1 >= ph->count) return;
  ++c->index;
  // Steps within the page by elem_size, or else moves to the next page's first element. For
  // example, with per_page 333, index 332 moves on to page 1.
  if (c->left > 0) {
    --c->left;
    c->current += ph->elem_size;
  } else {
    ++c->page;
    QEL_ASSERT(c->page < ph->pages);
    c->left = ph->per_page - 1;
    c->current = pages_of(c->array)[c->page].first;
  }
}

qel_res qel_curseur_position(PagedCursor* c, i32 i) {
  PagedArrayHeader* ph = at<PagedArrayHeader>(c->array);
  if (i < 0 || static_cast<u32>(i) >= ph->count) return qel_res_hors_index;
  u32 slot = static_cast<u32>(i) % ph->per_page;
  c->index = static_cast<u32>(i);
  c->page = static_cast<u32>(i) / ph->per_page;
  c->current = pages_of(c->array)[c->page].first + slot * ph->elem_size;
  // For example, i = 700 with per_page 333 gives slot 34 and left 298.
  c->left = ph->per_page - slot - 1;
  return qel_res_ok;
}
