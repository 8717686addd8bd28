// Lists, large lists, iterators, list changes and set operations.
#include "engine/values/lists.h"

#include <set>
#include <string>
#include <vector>

#include "engine/memory/allocator.h"
#include "engine/tests/support.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Every builder and unify call in these tests passes this one context value.
constexpr qel_mot_contexte kCtx = kCtxEngine;

// Cells and blocks in use, compared before and after a test releases what it
// built (pools may have grown in between).
struct InUse {
  u32 cells;
  u32 chunks;
  // One entry per size class, indexed like kSizeClasses; each entry counts the blocks of that
  // class in use.
  std::vector<u32> blocks;

  // Each figure is derived as made minus free, so pool growth between two snapshots cancels out.
  // For example, if a pool grows from 100 to 200 made while free grows from 10 to 110, the in-use
  // figure stays 90.
  static InUse now() {
    InUse f{qel_stats_cellules().made - qel_stats_cellules().free_count,
            qel_stats_chunks().made - qel_stats_chunks().free_count,
            {}};
    // For class k, the blocks in use are its chunks times blocks_per_chunk minus its free blocks;
    // e.g. 3 chunks of 16 blocks with 5 free gives 43.
    for (u32 k = 0; k < kClassCount; ++k)
      f.blocks.push_back(qel_stats_classe(k).chunks * kSizeClasses[k].blocks_per_chunk -
                         qel_stats_classe(k).free_blocks);
    return f;
  }
  // Compares cell, chunk and per-class block counts with a later snapshot. Both snapshots must
  // hold kClassCount block entries, which now() always pushes.
  void expect_same(const InUse& later) const {
    EXPECT_EQ(cells, later.cells);
    EXPECT_EQ(chunks, later.chunks);
    for (u32 k = 0; k < kClassCount; ++k) EXPECT_EQ(blocks[k], later.blocks[k]) << "class " << k;
  }
};

// On a failed conversion the EXPECT reports it and the returned value stays kFreeValue.
Value atome(const char* s) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, s), qel_res_ok);
  return v;
}

// A plain list of the atoms named by the letters of s ("abc" is [a, b, c]);
// '_' stands for a free element, a digit for a short integer.
Value liste(const char* s) {
  // make_list gives cells that are already free, so '_' skips the cell. Only single digits are
  // read: "a7" is [a, 7].
  Value v = kFreeValue;
  std::string t(s);
  // On a bound v, make_list would test the length instead of building; here v always starts free.
  EXPECT_EQ(make_list(kCtx, &v, static_cast<u32>(t.size())), qel_res_ok);
  for (size_t i = 0; i < t.size(); ++i) {
    Value* c = cell(list_block(v)->cells[i]);
    if (t[i] == '_') continue;
    *c =
        (t[i] >= '0' && t[i] <= '9') ? val_entier(t[i] - '0') : atome(std::string(1, t[i]).c_str());
  }
  return v;
}

// The text form of a list or large list in the same notation; nested lists in
// brackets, other tags as '?'.
std::string texte(const Value& v) {
  // Atoms are checked before integers, integers before free values, and lists last; any other tag
  // prints '?'.
  if (v.tag == qel_tag_atome) return atom_name(v.data);
  if (v.tag == qel_tag_entier) return std::to_string(static_cast<i32>(v.data));
  if (est_libre(v)) return "_";
  if (v.tag != qel_tag_liste && v.tag != qel_tag_grande_liste) return "?";
  u32 n = 0;
  // The count comes from qel_nombre_elements_liste, which accepts both plain and large lists;
  // qel_nombre_elements rejects large ones.
  EXPECT_EQ(qel_nombre_elements_liste(&v, &n), qel_res_ok);
  std::string out;
  for (u32 i = 0; i < n; ++i) {
    const Value& e = *cell(qel_cellule_element(v, i));
    bool nested = e.tag == qel_tag_liste || e.tag == qel_tag_grande_liste;
    // Brackets keep a nested list apart from its neighbours: [a, [b, c]] prints as "a[bc]".
    out += nested ? "[" + texte(e) + "]" : texte(e);
  }
  return out;
}

// A large list of n elements holding the short integers 0..n-1.
Value grande_numerotee(u32 n) {
  // Element i holds i, so after a shift a test can read back which original element landed at each
  // index.
  Value v = kFreeValue;
  EXPECT_EQ(qel_unifie_grande_liste(kCtx, &v, n), qel_res_ok);
  for (u32 i = 0; i < n; ++i) *cell(*large_slot(v, i)) = val_entier(static_cast<i32>(i));
  return v;
}

// Reads the element's data as a signed value, so negative short integers such as -1 come back as
// written; it is only meaningful for integer elements.
i32 entier_en(const Value& list, u32 i) {
  return static_cast<i32>(cell(qel_cellule_element(list, i))->data);
}

// Every element cell of a list is distinct and none lies on the free list.
void expect_distinct_cells(const Value& v) {
  u32 n = 0;
  ASSERT_EQ(qel_nombre_elements_liste(&v, &n), qel_res_ok);
  std::set<u32> seen;
  for (u32 i = 0; i < n; ++i) {
    u32 c = qel_cellule_element(v, i);
    EXPECT_TRUE(seen.insert(c).second) << "cell of element " << i << " appears twice";
    EXPECT_NE(cell(c)->tag, kCellFreeMark) << "element " << i << " lies on the free list";
  }
}

// Holds the pool figures taken after warm-up and checks in TearDown that each test gave everything
// back.
class Lists : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The predefined table must exist before any predef slot is read or written, as SetOperations
    // does.
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    // Warm the pools so that the figures compared below are not disturbed by
    // the atoms and the first growth of each pool.
    for (const char* s : {"a", "b", "c", "d", "x", "f", "g"}) atome(s);
    // Taken last, so the warm-up atoms and the predefined table count as already in use on both
    // sides of the comparison.
    before_ = InUse::now();
  }
  // Each test releases what it builds; the figures must come back.
  void TearDown() override { before_.expect_same(InUse::now()); }

  // SetOperations retakes this snapshot after binding its own atoms.
  InUse before_;
};

// ---- Building ----

TEST_F(Lists, MakeListRules) {
  Value v = kFreeValue;
  ASSERT_EQ(make_list(kCtx, &v, 3), qel_res_ok);
  ASSERT_EQ(v.tag, qel_tag_liste);
  EXPECT_EQ(texte(v), "___");
  // On a bound list, make_list is a check of its length: 3 matches and succeeds, 2 does not and
  // fails.
  EXPECT_EQ(make_list(kCtx, &v, 3), qel_res_ok);
  EXPECT_EQ(make_list(kCtx, &v, 2), qel_res_echec);
  release_value(&v);

  Value a = atome("a");
  // A bound atom is no list, so make_list fails even with a count of 0.
  EXPECT_EQ(make_list(kCtx, &a, 0), qel_res_echec);
  Value big = kFreeValue;
  EXPECT_EQ(qel_unifie_grande_liste(kCtx, &big, 5), qel_res_ok);
  EXPECT_EQ(make_list(kCtx, &big, 5), qel_res_echec);  // a large list is no plain list
  // The large-list builder also tests a bound value by length: 5 matches and 4 fails.
  EXPECT_EQ(qel_unifie_grande_liste(kCtx, &big, 5), qel_res_ok);
  EXPECT_EQ(qel_unifie_grande_liste(kCtx, &big, 4), qel_res_echec);
  release_value(&big);

  Value e = kFreeValue;
  EXPECT_EQ(qel_liste_vide(kCtx, &e), qel_res_ok);
  // qel_liste_vide gives a plain list block with count 0.
  EXPECT_EQ(list_block(e)->count, 0u);
  release_value(&e);
}

TEST_F(Lists, BuildLimitAndGrowthLimit) {
  // Built up to the block limit, grown only up to 8000 elements.
  Value v = kFreeValue;
  // One over the build maximum fails with qel_res_memoire and leaves v free.
  EXPECT_EQ(make_list(kCtx, &v, kListBuildMax + 1), qel_res_memoire);
  EXPECT_TRUE(est_libre(v));
  ASSERT_EQ(make_list(kCtx, &v, 8100), qel_res_ok);
  // 8100 could be built, yet growing it by even 1 is refused because it is already past 8000;
  // shrinking by 200 is allowed and gives 7900.
  EXPECT_EQ(qel_redimensionne_liste(&v, 1, 0), qel_res_hors_index);
  EXPECT_EQ(qel_redimensionne_liste(&v, -200, 0), qel_res_ok);
  EXPECT_EQ(list_block(v)->count, 7900u);
  release_value(&v);

  ASSERT_EQ(make_list(kCtx, &v, 7999), qel_res_ok);
  // 7999 + 2 = 8001 passes the growth limit, so the call is refused and the count stays 7999.
  // Adding 1 reaches exactly 8000, with a new free cell at index 7999.
  EXPECT_EQ(qel_redimensionne_liste(&v, 2, 0), qel_res_hors_index);
  EXPECT_EQ(list_block(v)->count, 7999u);
  EXPECT_EQ(qel_redimensionne_liste(&v, 1, 0), qel_res_ok);
  EXPECT_EQ(list_block(v)->count, 8000u);
  EXPECT_TRUE(est_libre(*cell(list_block(v)->cells[7999])));
  Value x = atome("x");
  // At 8000 elements, append and insert both fail with hors_index and leave the count at 8000.
  EXPECT_EQ(qel_ajoute_en_fin(&v, &x), qel_res_hors_index);
  EXPECT_EQ(qel_insere_element_liste(&v, &x, 0, 0), qel_res_hors_index);
  EXPECT_EQ(list_block(v)->count, 8000u);
  expect_distinct_cells(v);
  release_value(&v);
}

// The cases run in order on the same list. ±40000 fails first as out of limit; -4 on 3 elements
// would go below zero, so it fails as out of index. Then 3 + 0 = 3, 3 - 2 = 1 keeps only "a", and
// 1 + 2 = 3 adds two free cells, giving "a__".
TEST_F(Lists, ResizeChecksComeFirst) {
  Value v = liste("abc");
  struct Case {
    i32 n;
    qel_res r;
    u32 count;
  } cases[] = {{40000, qel_res_hors_limite, 3},
               {-40000, qel_res_hors_limite, 3},
               {-4, qel_res_hors_index, 3},
               {0, qel_res_ok, 3},
               {-2, qel_res_ok, 1},
               {2, qel_res_ok, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(qel_agrandit_liste(&v, c.n, 0), c.r) << c.n;
    EXPECT_EQ(list_block(v)->count, c.count) << c.n;
  }
  EXPECT_EQ(texte(v), "a__");
  release_value(&v);

  Value a = atome("a");
  // A bound atom and a free value are both rejected as the wrong type; the free value is not
  // turned into a list here.
  EXPECT_EQ(qel_redimensionne_liste(&a, 1, 0), qel_res_mauvais_type);
  Value f = kFreeValue;
  EXPECT_EQ(qel_redimensionne_liste(&f, 1, 0), qel_res_mauvais_type);
}

TEST_F(Lists, FixedLengthListsCopyTheirValues) {
  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtx, &s, "texte"), qel_res_ok);
  Value a = atome("a"), b = atome("b");
  Value v = kFreeValue;
  ASSERT_EQ(qel_liste_3(kCtx, &v, &a, &s, &b), qel_res_ok);
  ASSERT_EQ(list_block(v)->count, 3u);
  // Slot 1 holds the string; its data differs from s's, yet it reads the same text.
  Value* copied = cell(list_block(v)->cells[1]);
  ASSERT_EQ(copied->tag, qel_tag_chaine);
  EXPECT_NE(copied->data, s.data);  // its own storage
  EXPECT_STREQ(string_text(*copied), "texte");

  // A bound slot is a test: the same values match, others do not.
  EXPECT_EQ(qel_liste_3(kCtx, &v, &a, &s, &b), qel_res_ok);
  EXPECT_EQ(qel_liste_3(kCtx, &v, &b, &s, &a), qel_res_echec);
  // A 2-element pattern against the bound 3-element list fails on length.
  EXPECT_EQ(qel_liste_2(kCtx, &v, &a, &s), qel_res_echec);
  release_value(&v);

  Value w = kFreeValue;
  ASSERT_EQ(qel_liste_11(kCtx, &w, &a, &b, &a, &b, &a, &b, &a, &b, &a, &b, &s), qel_res_ok);
  EXPECT_EQ(list_block(w)->count, 11u);
  release_value(&w);
  // release_value leaves w free, so the 9-argument builder builds afresh instead of testing
  // against the 11-element list.
  ASSERT_EQ(qel_liste_9(kCtx, &w, &a, &b, &a, &b, &a, &b, &a, &b, &a), qel_res_ok);
  EXPECT_EQ(texte(w), "ababababa");
  release_value(&w);
  release_value(&s);
}

TEST_F(Lists, SharedListsKeepTheOwnersCells) {
  Value owner = liste("abc");
  // Cell indices of the owner's first and last elements, handed to the shared list in reverse
  // order.
  u32 c0 = list_block(owner)->cells[0], c2 = list_block(owner)->cells[2];
  Value shared = kFreeValue;
  // A shared list stores the given cell indices rather than copies, so its first slot is exactly
  // c2 and it reads "ca".
  ASSERT_EQ(qel_liste_partagee_2(kCtx, &shared, c2, c0), qel_res_ok);
  EXPECT_EQ(texte(shared), "ca");
  EXPECT_EQ(list_block(shared)->cells[0], c2);
  Value bound = atome("a");
  // Building a shared list into a bound value is rejected as the wrong type.
  EXPECT_EQ(qel_liste_partagee(kCtx, &bound, 1), qel_res_mauvais_type);
  EXPECT_EQ(qel_prepare_cellule(c0, 30), qel_res_memoire);
  EXPECT_EQ(qel_prepare_cellule(c0, -1), qel_res_memoire);
  Value other = kFreeValue;
  EXPECT_EQ(qel_liste_partagee(kCtx, &other, 31), qel_res_hors_index);
  // Releasing the shared list frees only its own block and leaves the value free; the owner's
  // cells stay bound.
  qel_libere_liste_partagee(&shared);
  EXPECT_TRUE(est_libre(shared));
  EXPECT_EQ(texte(owner), "abc");  // the owner's cells are untouched
  release_value(&owner);
}

// ---- Large lists and the chunk pool ----

u32 chunks_in_use() { return qel_stats_chunks().made - qel_stats_chunks().free_count; }

TEST_F(Lists, LargeListChunksAtTheBoundary) {
  // Counts are taken relative to this figure because other values already hold chunks.
  const u32 base = chunks_in_use();
  Value v = kFreeValue;
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, &v, 0), qel_res_ok);
  EXPECT_EQ(large_header(v)->count, 0u);
  EXPECT_EQ(chunks_in_use(), base);  // no chunk for an empty large list
  release_value(&v);

  // 128 elements fit one chunk, and layout 0 is the layout the iterators accept.
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, &v, 128), qel_res_ok);
  EXPECT_EQ(chunks_in_use(), base + 1);
  EXPECT_EQ(large_header(v)->chunk_capacity, kChunkSlots);
  EXPECT_EQ(large_header(v)->layout, 0u);
  // Growing by one past a full chunk takes a second chunk, and shrinking back returns it at once.
  EXPECT_EQ(qel_redimensionne_liste(&v, 1, 0), qel_res_ok);  // 129: a second chunk
  EXPECT_EQ(large_header(v)->count, 129u);
  EXPECT_EQ(chunks_in_use(), base + 2);
  EXPECT_EQ(qel_redimensionne_liste(&v, -1, 0), qel_res_ok);  // the second chunk returns
  EXPECT_EQ(chunks_in_use(), base + 1);
  // Removing 129 from 128 would go below zero, so it fails and the count stays 128.
  EXPECT_EQ(qel_redimensionne_liste(&v, -129, 0), qel_res_hors_index);
  EXPECT_EQ(large_header(v)->count, 128u);
  release_value(&v);
  EXPECT_EQ(chunks_in_use(), base);

  ASSERT_EQ(qel_unifie_grande_liste(kCtx, &v, 129), qel_res_ok);
  EXPECT_EQ(chunks_in_use(), base + 2);
  // Index 128 is the first slot of the second chunk; large_slot and qel_cellule_element name the
  // same cell there.
  EXPECT_EQ(*large_slot(v, 128), qel_cellule_element(v, 128));
  EXPECT_EQ(qel_redimensionne_liste(&v, -1, 0), qel_res_ok);
  EXPECT_EQ(chunks_in_use(), base + 1);
  release_value(&v);
}

TEST_F(Lists, LargeListGrowsAndShrinksAcrossManyChunks) {
  // 300 elements fill two chunks and part of a third, as the later counts confirm.
  Value v = grande_numerotee(300);  // 3 chunks
  const u32 base = chunks_in_use();
  // 1000 elements need 8 chunks of 128 (7 × 128 = 896 is too few), so 5 more than the 3 held
  // before.
  ASSERT_EQ(qel_redimensionne_liste(&v, 700, 0), qel_res_ok);  // 1000: 8 chunks
  EXPECT_EQ(large_header(v)->count, 1000u);
  EXPECT_EQ(chunks_in_use(), base + 5);
  for (u32 i = 0; i < 300; ++i) ASSERT_EQ(entier_en(v, i), static_cast<i32>(i));
  // Only the first 300 keep their values; every slot added by growth is free.
  for (u32 i = 300; i < 1000; ++i) ASSERT_TRUE(est_libre(*cell(qel_cellule_element(v, i))));
  expect_distinct_cells(v);
  ASSERT_EQ(qel_redimensionne_liste(&v, -999, 0), qel_res_ok);
  EXPECT_EQ(large_header(v)->count, 1u);
  EXPECT_EQ(entier_en(v, 0), 0);
  // One element keeps one chunk, two fewer than the 3 counted in base.
  EXPECT_EQ(chunks_in_use(), base - 2);
  ASSERT_EQ(qel_redimensionne_liste(&v, -1, 0), qel_res_ok);
  EXPECT_EQ(large_header(v)->count, 0u);
  ASSERT_EQ(qel_redimensionne_liste(&v, 128, 0), qel_res_ok);  // back from empty
  EXPECT_EQ(large_header(v)->count, 128u);
  // A growth whose chunk table cannot be held leaves the list as it was.
  EXPECT_EQ(qel_redimensionne_liste(&v, 2000000, 0), qel_res_memoire);
  EXPECT_EQ(large_header(v)->count, 128u);
  EXPECT_EQ(chunks_in_use(), base - 2);
  expect_distinct_cells(v);
  release_value(&v);
}

TEST_F(Lists, ListsOfTwentyThreeThousandElementsAreLarge) {
  // Beyond 8000 elements only the large list holds them.
  Value plain = kFreeValue;
  // 23000 is past the plain build limit: memoire, and the value stays free.
  EXPECT_EQ(make_list(kCtx, &plain, 23000), qel_res_memoire);
  EXPECT_TRUE(est_libre(plain));
  Value v = grande_numerotee(23000);
  u32 n = 0;
  EXPECT_EQ(qel_nombre_elements(&v, &n), qel_res_mauvais_type);
  ASSERT_EQ(qel_nombre_elements_liste(&v, &n), qel_res_ok);
  EXPECT_EQ(n, 23000u);
  EXPECT_EQ(entier_en(v, 22999), 22999);
  // Deleting index 8000 shifts every later element down one: index 8000 now holds 8001, and the
  // list has 22999 elements.
  ASSERT_EQ(qel_efface_element_liste(&v, 8000, 0), qel_res_ok);
  EXPECT_EQ(entier_en(v, 8000), 8001);
  EXPECT_EQ(entier_en(v, 21998), 21999);
  Value x = val_entier(-1);
  // Inserting at 20000 shifts the tail back up. Index 20001 holds 20001 again, and the last index,
  // 22999, holds 22999.
  ASSERT_EQ(qel_insere_element_liste(&v, &x, 20000, 0), qel_res_ok);
  EXPECT_EQ(entier_en(v, 20000), -1);
  EXPECT_EQ(entier_en(v, 20001), 20001);
  EXPECT_EQ(entier_en(v, 22999), 22999);
  release_value(&v);
}

// ---- Iterators ----

TEST_F(Lists, PlainIteratorStopsAfterTheLast) {
  Value v = liste("abc");
  ListIterator it;
  ASSERT_EQ(open_list_iterator(&v, &it), qel_res_ok);
  EXPECT_EQ(it.kind, kIterPlain);
  // An iterator opens on element 0, so the first element is read before the first
  // qel_iterateur_suivant.
  std::string seen = texte(*qel_iterateur_element(&it));
  while (qel_iterateur_suivant(&it) == qel_res_ok) seen += texte(*qel_iterateur_element(&it));
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "c");  // stays on the last one
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_debut(&it), qel_res_ok);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "a");
  // qel_iterateur_index accepts 0 to count-1; 3 and -1 are out of index.
  EXPECT_EQ(qel_iterateur_index(&it, 1), qel_res_ok);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "b");
  EXPECT_EQ(qel_iterateur_index(&it, 3), qel_res_hors_index);
  EXPECT_EQ(qel_iterateur_index(&it, -1), qel_res_hors_index);
  EXPECT_EQ(qel_iterateur_position(&it, 2), qel_res_ok);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "c");
  // The same size of value that is out of index for index calls is out of limit for position when
  // it is as large as 40000.
  EXPECT_EQ(qel_iterateur_position(&it, 40000), qel_res_hors_limite);
  release_value(&v);

  // On an empty list there is no current element (nullptr); stepping fails, while going back to
  // the start still succeeds.
  Value e = liste("");
  ASSERT_EQ(open_list_iterator(&e, &it), qel_res_ok);
  EXPECT_EQ(qel_iterateur_element(&it), nullptr);
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_debut(&it), qel_res_ok);
  EXPECT_EQ(qel_iterateur_element(&it), nullptr);
  release_value(&e);
}

TEST_F(Lists, LargeIteratorCrossesChunksAndEnds) {
  Value v = grande_numerotee(300);
  ListIterator it;
  ASSERT_EQ(open_list_iterator(&v, &it), qel_res_ok);
  EXPECT_EQ(it.kind, kIterLarge);
  EXPECT_EQ(qel_iterateur_nombre(&it), 300u);
  i32 expected = 0;
  u32 steps = 0;
  // The step cap ends the loop even if suivant never failed, so a fault shows as a wrong count
  // rather than a hang.
  do {
    ASSERT_EQ(static_cast<i32>(qel_iterateur_element(&it)->data), expected++);
  } while (qel_iterateur_suivant(&it) == qel_res_ok && ++steps < 1000);
  EXPECT_EQ(expected, 300);  // the loop ended at the last element
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_element(&it)->data, 299u);  // and stayed there

  EXPECT_EQ(qel_iterateur_position(&it, 128), qel_res_ok);
  EXPECT_EQ(qel_iterateur_element(&it)->data, 128u);
  // Position 127 is the last slot of the first chunk; one step moves onto 128 in the second chunk.
  EXPECT_EQ(qel_iterateur_position(&it, 127), qel_res_ok);
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_ok);
  EXPECT_EQ(qel_iterateur_element(&it)->data, 128u);
  EXPECT_EQ(qel_iterateur_position(&it, 300), qel_res_hors_index);
  EXPECT_EQ(qel_iterateur_position(&it, -1), qel_res_hors_index);
  // A large iterator refuses qel_iterateur_index as the wrong type; position is its way to jump.
  EXPECT_EQ(qel_iterateur_index(&it, 0), qel_res_mauvais_type);
  EXPECT_EQ(qel_iterateur_debut(&it), qel_res_ok);
  EXPECT_EQ(qel_iterateur_element(&it)->data, 0u);

  // Any layout other than 0 makes opening fail with mauvaise_sorte; the layout is restored before
  // release so the list is freed normally.
  large_header(v)->layout = 1;
  EXPECT_EQ(open_list_iterator(&v, &it), qel_res_mauvaise_sorte);
  large_header(v)->layout = 0;
  release_value(&v);

  Value a = atome("a"), f = kFreeValue;
  EXPECT_EQ(open_list_iterator(&a, &it), qel_res_mauvais_type);
  EXPECT_EQ(open_list_iterator(&f, &it), qel_res_mauvais_type);
  // With an unknown kind, stepping and restarting fail while position reports the wrong type.
  it.kind = 7;
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_debut(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_position(&it, 0), qel_res_mauvais_type);
}

TEST_F(Lists, CompoundIteratorAndResizing) {
  Value fn = atome("f");
  Value t = kFreeValue;
  ASSERT_EQ(qel_unifie_terme(kCtx, &t, &fn, 2), qel_res_ok);
  *cell(term_block(t)->args[0]) = atome("x");
  *cell(term_block(t)->args[1]) = atome("d");
  ListIterator it;
  // A term iterator walks the arguments of f(x, d) and records the functor.
  ASSERT_EQ(qel_iterateur_terme(&t, &it), qel_res_ok);
  EXPECT_EQ(it.functor, fn.data);
  EXPECT_EQ(qel_iterateur_nombre(&it), 2u);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "x");
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_ok);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "d");
  EXPECT_EQ(qel_iterateur_suivant(&it), qel_res_echec);
  EXPECT_EQ(qel_iterateur_index(&it, 0), qel_res_ok);
  EXPECT_EQ(texte(*qel_iterateur_element(&it)), "x");
  // A term is no list, so the list iterator refuses it.
  EXPECT_EQ(open_list_iterator(&t, &it), qel_res_mauvais_type);

  // Shrinking by 1 keeps the functor and the first argument; -2 on arity 1 would go below zero and
  // fails.
  EXPECT_EQ(qel_redimensionne_terme(&t, -1), qel_res_ok);
  EXPECT_EQ(term_block(t)->arity, 1u);
  EXPECT_EQ(term_block(t)->functor, fn.data);
  EXPECT_EQ(texte(*cell(term_block(t)->args[0])), "x");
  EXPECT_EQ(qel_redimensionne_terme(&t, -2), qel_res_hors_index);
  // Growing by 2 from arity 1 gives 3, with the new last argument free.
  EXPECT_EQ(qel_redimensionne_terme(&t, 2), qel_res_ok);
  EXPECT_EQ(term_block(t)->arity, 3u);
  EXPECT_TRUE(est_libre(*cell(term_block(t)->args[2])));
  // A growth the block cannot hold leaves the term as it was.
  EXPECT_EQ(qel_redimensionne_terme(&t, 9000), qel_res_memoire);
  EXPECT_EQ(term_block(t)->arity, 3u);
  // A change of 0 succeeds and leaves arity 3.
  EXPECT_EQ(qel_redimensionne_terme(&t, 0), qel_res_ok);
  Value l = liste("a");
  EXPECT_EQ(qel_iterateur_terme(&l, &it), qel_res_mauvais_type);
  // Both term calls refuse a plain list as the wrong type.
  EXPECT_EQ(qel_redimensionne_terme(&l, 1), qel_res_mauvais_type);
  release_value(&l);
  release_value(&t);
}

// ---- Counting and search ----

TEST_F(Lists, CountsAndSearch) {
  Value v = liste("ab_3");
  u32 n = 0;
  EXPECT_EQ(qel_nombre_elements(&v, &n), qel_res_ok);
  EXPECT_EQ(n, 4u);
  Value a = atome("a");
  EXPECT_EQ(qel_nombre_elements(&a, &n), qel_res_mauvais_type);
  EXPECT_EQ(qel_nombre_elements_liste(&a, &n), qel_res_mauvais_type);

  // A bound value: the first element that could unify with it (a free
  // element matches anything).
  i32 idx = -1;
  Value b = atome("b");
  // b first matches at index 1.
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &v, &idx, &b), qel_res_ok);
  EXPECT_EQ(idx, 1);
  Value three = val_long(3);
  // The list is "ab_3": index 2 is free and can take any value, so the long 3 is found there,
  // before the integer 3 at index 3.
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &v, &idx, &three), qel_res_ok);
  EXPECT_EQ(idx, 2);
  Value w = liste("ab");
  Value c = atome("c");
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &w, &idx, &c), qel_res_echec);
  // A free value: the element at the index.
  Value out = kFreeValue;
  // With a free value, idx is the input: the element at index 1 is bound into out.
  idx = 1;
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &v, &idx, &out), qel_res_ok);
  EXPECT_EQ(texte(out), "b");
  Value out2 = kFreeValue;
  idx = 4;
  // Index 4 is one past the last of the four elements.
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &v, &idx, &out2), qel_res_hors_index);
  Value big = grande_numerotee(3);
  // Search works on plain lists only; a large list is the wrong type.
  EXPECT_EQ(qel_cherche_element_liste(kCtx, &big, &idx, &b), qel_res_mauvais_type);

  u32 pos = 99;
  EXPECT_EQ(qel_index_atome_liste(kCtx, &v, &pos, &b), qel_res_ok);
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(qel_index_atome_liste(kCtx, &v, &pos, &c), qel_res_echec);  // free matches no atom
  // The atom search refuses a key that is no atom.
  EXPECT_EQ(qel_index_atome_liste(kCtx, &v, &pos, &three), qel_res_mauvais_type);
  EXPECT_EQ(qel_index_atome_liste(kCtx, &big, &pos, &b), qel_res_mauvais_type);
  release_value(&big);
  release_value(&w);
  release_value(&v);
}

// ---- Changing ----

TEST_F(Lists, DeleteInsertSwapOnPlainLists) {
  struct Case {
    const char* list;
    char op;  // 'd' delete at i, 'i' insert x at i
    i32 i;
    qel_res r;
    const char* after;
  } cases[] = {
      {"abc", 'd', 0, qel_res_ok, "bc"},           {"abc", 'd', 2, qel_res_ok, "ab"},
      {"abc", 'd', 1, qel_res_ok, "ac"},           {"abc", 'd', 3, qel_res_hors_index, "abc"},
      {"abc", 'd', -1, qel_res_hors_index, "abc"}, {"a", 'd', 0, qel_res_ok, ""},
      {"abc", 'i', 3, qel_res_ok, "abcx"},         {"abc", 'i', 0, qel_res_ok, "xabc"},
      {"abc", 'i', 1, qel_res_ok, "axbc"},         {"abc", 'i', 4, qel_res_hors_index, "abc"},
      {"abc", 'i', -1, qel_res_hors_index, "abc"}, {"", 'i', 0, qel_res_ok, "x"},
  };
  Value x = atome("x");
  // Each case builds a fresh list, so one case's change never reaches the next.
  for (const Case& c : cases) {
    Value v = liste(c.list);
    qel_res r = c.op == 'd' ? qel_efface_element_liste(&v, c.i, 0)
                            : qel_insere_element_liste(&v, &x, c.i, 0);
    EXPECT_EQ(r, c.r) << c.list << " " << c.op << c.i;
    EXPECT_EQ(texte(v), c.after) << c.list << " " << c.op << c.i;
    // After every delete or insert, including failed ones, no cell may be shared or freed.
    expect_distinct_cells(v);
    release_value(&v);
  }

  Value v = liste("abcd");
  // Swapping the ends of "abcd" gives "dbca"; a swap with itself leaves it as it is.
  EXPECT_EQ(qel_echange_elements(&v, 0, 3), qel_res_ok);
  EXPECT_EQ(texte(v), "dbca");
  EXPECT_EQ(qel_echange_elements(&v, 1, 1), qel_res_ok);
  // Either index outside 0 to 3 fails, and the list keeps "dbca".
  EXPECT_EQ(qel_echange_elements(&v, 0, 4), qel_res_hors_index);
  EXPECT_EQ(qel_echange_elements(&v, -1, 0), qel_res_hors_index);
  EXPECT_EQ(texte(v), "dbca");
  expect_distinct_cells(v);
  Value big = grande_numerotee(2);
  // Swapping is for plain lists only; a large list is the wrong type.
  EXPECT_EQ(qel_echange_elements(&big, 0, 1), qel_res_mauvais_type);
  Value a = atome("a");
  EXPECT_EQ(qel_efface_element(&a, 0, 0), qel_res_mauvais_type);
  EXPECT_EQ(qel_insere_element_liste(&a, &x, 0, 0), qel_res_mauvais_type);
  release_value(&big);
  release_value(&v);
}

TEST_F(Lists, InsertedValueIsACopy) {
  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtx, &s, "abc"), qel_res_ok);
  Value v = liste("ab");
  ASSERT_EQ(qel_insere_element_liste(&v, &s, 1, 0), qel_res_ok);
  Value* e = cell(list_block(v)->cells[1]);
  ASSERT_EQ(e->tag, qel_tag_chaine);
  // The inserted string has its own data, so releasing s afterwards leaves the element's text
  // intact.
  EXPECT_NE(e->data, s.data);
  release_value(&s);
  EXPECT_STREQ(string_text(*e), "abc");
  release_value(&v);
}

TEST_F(Lists, DeleteAndInsertOnLargeListsAcrossChunks) {
  // 257 elements are two full chunks plus one slot in a third.
  Value v = grande_numerotee(257);
  // Deleting element 0 walks every later element down across two boundaries.
  ASSERT_EQ(qel_efface_element_liste(&v, 0, 0), qel_res_ok);
  ASSERT_EQ(large_header(v)->count, 256u);
  for (u32 i = 0; i < 256; ++i) ASSERT_EQ(entier_en(v, i), static_cast<i32>(i + 1));
  Value x = val_entier(-5);
  // After the delete, index i holds i+1. Inserting -5 at 127 leaves 127 at index 126 and pushes
  // 128 to index 128, and the last value, 256, ends up at index 256 of the 257 elements.
  ASSERT_EQ(qel_insere_element_liste(&v, &x, 127, 0), qel_res_ok);
  EXPECT_EQ(entier_en(v, 126), 127);
  EXPECT_EQ(entier_en(v, 127), -5);
  EXPECT_EQ(entier_en(v, 128), 128);
  EXPECT_EQ(entier_en(v, 256), 256);
  // 258 is past the count of 257, and 257 is no existing index, so both calls fail.
  EXPECT_EQ(qel_insere_element_liste(&v, &x, 258, 0), qel_res_hors_index);
  EXPECT_EQ(qel_efface_element_liste(&v, 257, 0), qel_res_hors_index);
  expect_distinct_cells(v);
  release_value(&v);
}

TEST_F(Lists, AppendAndAtomMembership) {
  Value v = kFreeValue;
  Value a = atome("a"), b = atome("b"), c = atome("c");
  // Appending to a free value makes it a list, then the next append extends it.
  ASSERT_EQ(qel_ajoute_en_fin(&v, &a), qel_res_ok);
  ASSERT_EQ(qel_ajoute_en_fin(&v, &b), qel_res_ok);
  EXPECT_EQ(texte(v), "ab");
  EXPECT_EQ(qel_ajoute_en_fin(&a, &b), qel_res_mauvais_type);

  EXPECT_EQ(qel_ajoute_atome_liste(&v, &a), qel_res_ok);  // already there
  EXPECT_EQ(qel_ajoute_atome_liste(&v, &c), qel_res_ok);
  EXPECT_EQ(texte(v), "abc");
  EXPECT_EQ(qel_retire_atome_liste(&v, &b), qel_res_ok);
  EXPECT_EQ(texte(v), "ac");
  EXPECT_EQ(qel_retire_atome_liste(&v, &b), qel_res_ok);  // absent: nothing removed
  EXPECT_EQ(texte(v), "ac");
  Value one = val_entier(1);
  // Atoms only: an integer key is refused, as is an integer in place of the list.
  EXPECT_EQ(qel_retire_atome_liste(&v, &one), qel_res_mauvais_type);
  EXPECT_EQ(qel_ajoute_atome_liste(&one, &a), qel_res_mauvais_type);

  Value big = kFreeValue;
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, &big, 0), qel_res_ok);
  // The atom helpers also work on a large list, growing it from empty and removing from it.
  EXPECT_EQ(qel_ajoute_atome_liste(&big, &a), qel_res_ok);
  EXPECT_EQ(qel_ajoute_atome_liste(&big, &b), qel_res_ok);
  EXPECT_EQ(qel_retire_atome_liste(&big, &a), qel_res_ok);
  EXPECT_EQ(texte(big), "b");
  release_value(&big);
  release_value(&v);
}

// ---- Set operations ----

class SetOperations : public Lists {
 protected:
  void SetUp() override {
    Lists::SetUp();
    // names[k] is bound to predefined slot k, so run(k, ...) uses the operation named at position
    // k of this array.
    const char* names[] = {"inter",   "inter1",   "union", "union_id",
                           "symdiff", "symdiff1", "diff",  "diff1"};
    for (u32 k = 0; k < kSetOperationCount; ++k) {
      Value* p = predef(kPredefOperationsEnsembles + k);
      *p = kFreeValue;
      ASSERT_EQ(qel_atome_depuis_texte(p, names[k]), qel_res_ok);
    }
    // Taken again so the atoms bound above count as already in use.
    before_ = InUse::now();
  }
  // 1092 + k
  std::string run(u32 k, const char* a, const char* b, qel_res expect = qel_res_ok) {
    // Builds both inputs from the letter notation, runs operation k into a free result, and
    // returns its text after releasing all three.
    Value la = liste(a), lb = liste(b), res = kFreeValue;
    Value op = *predef(kPredefOperationsEnsembles + k);
    EXPECT_EQ(qel_operation_ensembles(kCtx, &op, &la, &lb, &res), expect);
    std::string out = texte(res);
    // Only A is checked for change.
    EXPECT_EQ(texte(la), a);  // the inputs are not changed here
    release_value(&res);
    release_value(&la);
    release_value(&lb);
    return out;
  }
};

TEST_F(SetOperations, ExamplesOfEachOperation) {
  EXPECT_EQ(run(1, "abc", "ca"), "ac");
  EXPECT_EQ(run(7, "abc", "ca"), "b");
  EXPECT_EQ(run(3, "ab", "bc"), "abc");
  // Duplicates in A are kept: intersecting "aaa" with "a" gives "aaa".
  EXPECT_EQ(run(1, "aaa", "a"), "aaa");
  EXPECT_EQ(run(0, "abc", "ca"), "ac");
  EXPECT_EQ(run(0, "aaa", "a"), "aaa");
  EXPECT_EQ(run(2, "ab", "bc"), "abc");
  // Both symmetric differences of "abc" and "cd" keep a and b from A and d from B.
  EXPECT_EQ(run(4, "abc", "cd"), "abd");
  EXPECT_EQ(run(5, "abc", "cd"), "abd");
  EXPECT_EQ(run(6, "abc", "ca"), "b");
  // Edge cases: intersection with an empty A is empty, union with an empty A is B, and difference
  // with an empty B is A.
  EXPECT_EQ(run(0, "", "ab"), "");
  EXPECT_EQ(run(2, "", "ab"), "ab");
  EXPECT_EQ(run(6, "ab", ""), "ab");
}

TEST_F(SetOperations, FreeElementsAndBinding) {
  // Copies: B's free element is bound from A's match, so the result holds a.
  EXPECT_EQ(run(0, "ab", "_"), "a");
  // Union by unification: the free element of B matches a present element.
  EXPECT_EQ(run(2, "ab", "_c"), "abc");
  // Union by identity: a free element is no atom, so it is added as a copy.
  EXPECT_EQ(run(3, "ab", "_"), "ab_");
  // The free element of A is not in the result; only a remains.
  EXPECT_EQ(run(7, "a_", "b"), "a");
}

TEST_F(SetOperations, BadOperationsAndInputs) {
  Value la = liste("ab"), lb = liste("b"), res = kFreeValue;
  Value other = atome("x"), num = val_entier(1092);
  // An atom that names no set operation, and an integer, both fail.
  EXPECT_EQ(qel_operation_ensembles(kCtx, &other, &la, &lb, &res), qel_res_echec);
  EXPECT_EQ(qel_operation_ensembles(kCtx, &num, &la, &lb, &res), qel_res_echec);
  Value a = atome("a");
  for (u32 k = 0; k < kSetOperationCount; ++k) {
    Value op = *predef(kPredefOperationsEnsembles + k);
    // For every operation, an A that is no list is the wrong type, and the result stays free.
    EXPECT_EQ(qel_operation_ensembles(kCtx, &op, &a, &lb, &res), qel_res_mauvais_type) << k;
    EXPECT_TRUE(est_libre(res));
  }
  // A bound result is a test.
  Value op = *predef(kPredefOperationsEnsembles + 1);
  Value expected = liste("b"), wrong = liste("a");
  // A bound result is checked against the computed one: [b] matches, [a] does not.
  EXPECT_EQ(qel_operation_ensembles(kCtx, &op, &la, &lb, &expected), qel_res_ok);
  EXPECT_EQ(qel_operation_ensembles(kCtx, &op, &la, &lb, &wrong), qel_res_echec);
  // Large lists are accepted as inputs.
  Value big = kFreeValue;
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, &big, 1), qel_res_ok);
  *cell(*large_slot(big, 0)) = atome("b");
  // A large list holding b works as B and gives "b".
  EXPECT_EQ(qel_operation_ensembles(kCtx, &op, &la, &big, &res), qel_res_ok);
  EXPECT_EQ(texte(res), "b");
  release_value(&res);
  release_value(&big);
  release_value(&expected);
  release_value(&wrong);
  release_value(&la);
  release_value(&lb);
}

}  // namespace
