// Block allocator and paged arrays.
#include "engine/memory/allocator.h"

#include <cstring>
#include <vector>

#include "engine/tests/support.h"
#include "host/memory.h"

namespace {

// Each test may inject host memory failures through host_mem_fail; resetting them in TearDown
// keeps a failure set in one test from reaching the next.
class Allocator : public EngineTest {
 protected:
  void TearDown() override { host_mem_reset_faults(); }
};

// Reads the word just below a block. The tests treat it as the size class of a class block, as the
// host handle of a large block (at least 9), and as the free-list link once a class block is
// freed.
u32 class_word(u32 block) { return word_at(block - 4); }

// Classes double from 8 bytes: class 0 takes 1..8, class 1 takes 9..16, class 2 takes 17..32, and
// so on up to class 8 for 1025..2048. So 1024 is the last size in class 7 and 1025 the first in
// class 8.
TEST_F(Allocator, ClassOfSizes) {
  struct Case {
    u32 size, cls;
  } cases[] = {{1, 0},  {8, 0},  {9, 1},    {16, 1},   {17, 2},
               {32, 2}, {33, 3}, {1024, 7}, {1025, 8}, {2048, 8}};
  for (auto c : cases) EXPECT_EQ(qel_classe_taille(c.size), c.cls) << c.size;
}

// The requested size is elem * count + extra (4 * 100 + 4 = 404, class 6). Up to 2048 bytes a
// class block is used. Past that a large block is used: its capacity sits 8 below the block and
// its host handle is capacity + 8 bytes. For example 2049 gets 2560, 4096 stays 4096, 4097 gets
// 4608, and near the limit 32755 gets 32758.
TEST_F(Allocator, SizesPickTheirKind) {
  struct Case {
    u32 elem;
    i32 count, extra;
    u32 cls_or_capacity;  // class for class blocks, capacity for large ones
    u32 handle_bytes;     // 0 for class blocks
  } cases[] = {
      {1, 0, 8, 0, 0},
      {1, 0, 9, 1, 0},
      {1, 0, 2048, 8, 0},
      {1, 0, 2049, 2560, 2568},
      {1, 0, 32755, 32758, 32766},
      {4, 100, 4, 6, 0},
      {1, 0, 4096, 4096, 4104},
      {1, 0, 4097, 4608, 4616},
  };
  for (auto c : cases) {
    u32 b = 0;
    ASSERT_EQ(block_alloc(&b, c.elem, c.count, c.extra), qel_res_ok);
    if (c.handle_bytes == 0) {
      EXPECT_EQ(class_word(b), c.cls_or_capacity);
    } else {
      u32 h = class_word(b);
      EXPECT_GE(h, 9u);
      EXPECT_EQ(word_at(b - 8), c.cls_or_capacity);
      EXPECT_EQ(host_mem_size(h), c.handle_bytes);
    }
    // Writes over the full capacity reported by qel_capacite_bloc before freeing, so the free path
    // runs on a block used to its last byte.
    memset(at<char>(b), 0x5A, qel_capacite_bloc(b));
    block_free(b);
  }
}

// 32755 is the largest request accepted, so 32756 is refused with qel_res_memoire, as are 4 *
// 40000 bytes and a negative extra. Element size 0 is a wrong kind. An injected host allocation
// failure comes back as qel_res_trop_long and a lock failure as qel_res_echec_systeme.
TEST_F(Allocator, Refusals) {
  u32 b = 0;
  EXPECT_EQ(block_alloc(&b, 1, 0, 32756), qel_res_memoire);
  EXPECT_EQ(block_alloc(&b, 0, 5, 5), qel_res_mauvaise_sorte);
  EXPECT_EQ(block_alloc(&b, 4, 40000, 0), qel_res_memoire);
  EXPECT_EQ(block_alloc(&b, 1, 0, -1), qel_res_memoire);
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(block_alloc(&b, 1, 0, 3000), qel_res_trop_long);
  host_mem_fail(kMemOpLock, 0);
  u32 live = host_mem_live_handles();
  EXPECT_EQ(block_alloc(&b, 1, 0, 3000), qel_res_echec_systeme);
  EXPECT_EQ(host_mem_live_handles(), live);  // the unlockable handle was freed
}

TEST_F(Allocator, ClassPoolGrowsByChunksAndKeepsThem) {
  // On a fresh pool: 2049 blocks of 8 bytes need a second chunk.
  PoolStats before = qel_stats_classe(0);
  // The first before.free_blocks allocations use the blocks already free, and the 2049 after them
  // need new chunks. Each chunk holds 2048 blocks, so two chunks are added (4096 blocks) and 4096
  // - 2049 = 2047 stay free.
  std::vector<u32> blocks(before.free_blocks + 2049);
  for (auto& b : blocks) ASSERT_EQ(block_alloc(&b, 1, 0, 8), qel_res_ok);
  EXPECT_EQ(qel_stats_classe(0).chunks, before.chunks + 2);
  EXPECT_EQ(qel_stats_classe(0).free_blocks, 2047u);
  for (u32 b : blocks) block_free(b);
  // Freed blocks go back to the free list and no chunk is returned, so the free count ends exactly
  // 4096 above where it started.
  EXPECT_EQ(qel_stats_classe(0).chunks, before.chunks + 2);
  EXPECT_EQ(qel_stats_classe(0).free_blocks, before.free_blocks + 4096);
}

TEST_F(Allocator, ResizeClassToClass) {
  u32 b = 0;
  // A 20-byte request is class 2, and all 32 bytes of that class are filled so the copies can be
  // checked byte for byte.
  ASSERT_EQ(block_alloc(&b, 1, 0, 20), qel_res_ok);
  for (u32 i = 0; i < 32; ++i) at<u8>(b)[i] = static_cast<u8>(i + 1);
  u32 same = b;
  // 30 bytes still fits class 2, so the block stays where it is; 40 bytes needs class 3, so the
  // block moves and its 32 bytes are copied.
  ASSERT_EQ(block_realloc(&b, 1, 0, 30), qel_res_ok);
  EXPECT_EQ(b, same);
  ASSERT_EQ(block_realloc(&b, 1, 0, 40), qel_res_ok);
  EXPECT_NE(b, same);
  EXPECT_EQ(class_word(b), 3u);
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(at<u8>(b)[i], i + 1);
  ASSERT_EQ(block_realloc(&b, 1, 0, 10), qel_res_ok);  // down to class 1 keeps 16 bytes
  EXPECT_EQ(class_word(b), 1u);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(at<u8>(b)[i], i + 1);
  block_free(b);
}

TEST_F(Allocator, ResizeAcrossLargeBlocks) {
  u32 b = 0;
  // 2048 bytes is the largest class block; growing it to 5000 takes it to a large block of
  // capacity 5120 with the first 2048 bytes copied.
  ASSERT_EQ(block_alloc(&b, 1, 0, 2048), qel_res_ok);
  for (u32 i = 0; i < 2048; ++i) at<u8>(b)[i] = static_cast<u8>(i * 3);
  ASSERT_EQ(block_realloc(&b, 1, 0, 5000), qel_res_ok);  // class to large
  EXPECT_EQ(word_at(b - 8), 5120u);
  for (u32 i = 0; i < 2048; ++i) ASSERT_EQ(at<u8>(b)[i], static_cast<u8>(i * 3));
  for (u32 i = 2048; i < 5000; ++i) at<u8>(b)[i] = static_cast<u8>(i);
  // 5100 still fits the 5120 capacity. Going to 20000 gives capacity 20480, and shrinking to 100
  // lands in class 4 (65..128), keeping only the first 128 bytes.
  ASSERT_EQ(block_realloc(&b, 1, 0, 5100), qel_res_ok);   // same capacity: nothing moves
  ASSERT_EQ(block_realloc(&b, 1, 0, 20000), qel_res_ok);  // large to large
  EXPECT_EQ(word_at(b - 8), 20480u);
  for (u32 i = 2048; i < 5000; ++i) ASSERT_EQ(at<u8>(b)[i], static_cast<u8>(i));
  ASSERT_EQ(block_realloc(&b, 1, 0, 100), qel_res_ok);  // large to class 4
  EXPECT_EQ(class_word(b), 4u);
  for (u32 i = 0; i < 128; ++i) ASSERT_EQ(at<u8>(b)[i], static_cast<u8>(i * 3));
  block_free(b);
}

// Growing 100 bytes to 3000 needs a host allocation. When that fails, the call returns
// qel_res_trop_long and leaves b and its contents as they were.
TEST_F(Allocator, FailedResizeKeepsTheOldBlock) {
  u32 b = 0;
  ASSERT_EQ(block_alloc(&b, 1, 0, 100), qel_res_ok);
  memset(at<char>(b), 'k', 100);
  u32 old = b;
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(block_realloc(&b, 1, 0, 3000), qel_res_trop_long);
  EXPECT_EQ(b, old);
  EXPECT_EQ(at<char>(b)[99], 'k');
  block_free(b);
}

#ifndef NDEBUG
// The block is read after block_free only to see the 0xDB fill that debug builds write into freed
// blocks.
TEST_F(Allocator, FreedBlocksArePoisoned) {
  u32 b = 0;
  ASSERT_EQ(block_alloc(&b, 1, 0, 64), qel_res_ok);
  memset(at<char>(b), 0, 64);
  block_free(b);
  EXPECT_EQ(at<u8>(b)[10], 0xDB);
}
#endif

// 12-byte elements give 333 per page. 1000 elements take 4 pages with 1 on the last (3 * 333 =
// 999). Resizing to 666 leaves exactly 2 full pages, and 2000 needs 7 pages (6 * 333 = 1998, plus
// 2). Element sizes 0 and 4001 are refused, and so is a total of 160 000 000 one-byte elements.
TEST_F(Allocator, PagedArrayLayoutAndResize) {
  u32 h = 0;
  ASSERT_EQ(qel_cree_tableau_pages(&h, 12, 1000), qel_res_ok);
  auto* ph = at<PagedArrayHeader>(h);
  EXPECT_EQ(ph->per_page, 333u);
  EXPECT_EQ(ph->pages, 4u);
  EXPECT_EQ(ph->last_page_count, 1u);
  for (u32 i = 0; i < 1000; ++i) word_at(qel_element_tableau(h, i)) = i;
  ASSERT_EQ(qel_redimensionne_tableau_pages(&h, 666), qel_res_ok);
  ph = at<PagedArrayHeader>(h);
  EXPECT_EQ(ph->pages, 2u);
  EXPECT_EQ(ph->count, 666u);
  for (u32 i = 0; i < 666; ++i) ASSERT_EQ(word_at(qel_element_tableau(h, i)), i);
  ASSERT_EQ(qel_redimensionne_tableau_pages(&h, 2000), qel_res_ok);
  EXPECT_EQ(at<PagedArrayHeader>(h)->pages, 7u);
  for (u32 i = 0; i < 666; ++i) ASSERT_EQ(word_at(qel_element_tableau(h, i)), i);
  for (u32 i = 666; i < 2000; ++i) word_at(qel_element_tableau(h, i)) = i;
  for (u32 i = 0; i < 2000; ++i) ASSERT_EQ(word_at(qel_element_tableau(h, i)), i);
  qel_libere_tableau_pages(h);
  EXPECT_EQ(qel_cree_tableau_pages(&h, 0, 10), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_cree_tableau_pages(&h, 4001, 10), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_cree_tableau_pages(&h, 1, 4000u * 40000u), qel_res_hors_limite);
}

TEST_F(Allocator, PagedCursor) {
  u32 h = 0;
  ASSERT_EQ(qel_cree_tableau_pages(&h, 12, 1000), qel_res_ok);
  for (u32 i = 0; i < 1000; ++i) word_at(qel_element_tableau(h, i)) = i;
  PagedCursor c{};
  qel_curseur_tableau(h, &c);
  // The cursor steps in index order across page boundaries; after 999 steps it sits on the last
  // element.
  for (u32 i = 0; i < 999; ++i) {
    ASSERT_EQ(word_at(c.current), i);
    qel_curseur_suivant(&c);
  }
  EXPECT_EQ(word_at(c.current), 999u);
  // Stepping past the last element leaves the cursor on it, and positions outside 0..999 give
  // qel_res_hors_index.
  qel_curseur_suivant(&c);  // stays on the last element
  EXPECT_EQ(c.index, 999u);
  EXPECT_EQ(word_at(c.current), 999u);
  EXPECT_EQ(qel_curseur_position(&c, 1000), qel_res_hors_index);
  EXPECT_EQ(qel_curseur_position(&c, -1), qel_res_hors_index);
  // Index 332 is the last element of page 0, so left is 0 and the next step moves to page 1 at
  // element 333.
  ASSERT_EQ(qel_curseur_position(&c, 332), qel_res_ok);
  EXPECT_EQ(c.left, 0u);
  qel_curseur_suivant(&c);
  EXPECT_EQ(word_at(c.current), 333u);
  EXPECT_EQ(c.page, 1u);
  qel_curseur_debut(&c);
  EXPECT_EQ(word_at(c.current), 0u);
  qel_ferme_curseur(&c);
  qel_libere_tableau_pages(h);
}

#ifndef NDEBUG
using AllocatorDeathTest = Allocator;

// A stray write into a freed block's link or into a large block's header is
// caught when the allocator next reads it, not followed into memory outside
// the pools.
TEST_F(AllocatorDeathTest, BrokenFreeLinksAndLargeHeadersAreCaught) {
  // The threadsafe style re-runs the test binary for each death check instead of forking the
  // running process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  u32 b = 0;
  ASSERT_EQ(block_alloc(&b, 1, 0, 24), qel_res_ok);
  block_free(b);
  // Once the block is freed, the word below it holds its free-list link; it is saved so it can be
  // restored after the broken cases.
  const u32 link = class_word(b);
  struct Case {
    const char* what;
    u32 link;
  } cases[] = {
      {"below the arena floor", kArenaFloor - 16},
      {"off the 4-byte grid", b + 2},
      {"past the arena in use", kEndAddr - 8},
  };
  for (const Case& c : cases) {
    // Each case writes a bad link into that word. The next 24-byte allocation takes this block
    // from the free list and must abort with "invariant broken".
    word_at(b - 4) = c.link;
    EXPECT_DEATH(
        {
          u32 x = 0;
          block_alloc(&x, 1, 0, 24);
        },
        "invariant broken")
        << c.what;
  }
  // Restoring the link repairs the pool, so the large-block case and later allocations run on a
  // sound free list.
  word_at(b - 4) = link;

  u32 big = 0;
  ASSERT_EQ(block_alloc(&big, 1, 0, 4000), qel_res_ok);
  // The capacity is saved, and 100 is written in its place, a value no large block has; block_free
  // must abort on it. The real capacity is put back before the block is freed for real.
  const u32 capacity = word_at(big - 8);
  word_at(big - 8) = 100;
  EXPECT_DEATH(block_free(big), "invariant broken");
  word_at(big - 8) = capacity;
  block_free(big);
}
#endif

}  // namespace
