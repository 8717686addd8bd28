// The polynomial record, its storage and cursor, the builder and the handles.
#include <string>

#include "reasoning/tests/poly_support.h"

namespace {

using Storage = PolyTest;

// 1024 terms still fit inline; 1025 switches to chunks of at most 1024, giving one full chunk and
// one of a single term.
TEST_F(Storage, InlineUpTo1024TermsThenChunksOf1024) {
  PolynomialRecord* p = nullptr;
  ASSERT_EQ(polynome_alloue(&p, 1024), qel_res_ok);
  EXPECT_FALSE(p->chunked);
  polynome_supprime(p);
  ASSERT_EQ(polynome_alloue(&p, 1025), qel_res_ok);
  ASSERT_TRUE(p->chunked);
  ASSERT_EQ(p->chunks.size(), 2u);
  EXPECT_EQ(p->chunks[0].size(), 1024u);
  EXPECT_EQ(p->chunks[1].size(), 1u);
  polynome_supprime(p);
}

TEST_F(Storage, GrowingAndShrinkingKeepContentAndEmptyNewTerms) {
  PolynomialRecord* p = nullptr;
  ASSERT_EQ(polynome_alloue(&p, 1000), qel_res_ok);
  // Each term's data is set to its index, so the checks after resizing can compare term(i).data
  // with i.
  for (i32 i = 0; i < 1000; ++i) p->term(i) = PolynomialTerm{kTermeAtome, static_cast<u32>(i)};
  // 1500 is more than 1024, so growing makes the record chunked; the first 1000 terms must survive
  // and the 500 new ones start empty.
  ASSERT_EQ(polynome_agrandit(p, 1500), qel_res_ok);
  ASSERT_TRUE(p->chunked);
  for (i32 i = 0; i < 1000; ++i) ASSERT_EQ(p->term(i).data, static_cast<u32>(i));
  for (i32 i = 1000; i < 1500; ++i) ASSERT_EQ(p->term(i).kind, kTermeVide);
  for (i32 i = 1000; i < 1500; ++i) p->term(i) = PolynomialTerm{kTermeAtome, 1};
  // 2100 terms span three chunks (1024 + 1024 + 52); only terms 1500 to 2099 are new and empty.
  ASSERT_EQ(polynome_agrandit(p, 2100), qel_res_ok);
  for (i32 i = 1500; i < 2100; ++i) ASSERT_EQ(p->term(i).kind, kTermeVide);
  // Shrinking to 500 leaves the record chunked, now with one chunk of 500, and term 499 still
  // holds 499, so the prefix is kept.
  ASSERT_EQ(polynome_agrandit(p, 500), qel_res_ok);
  EXPECT_TRUE(p->chunked);
  ASSERT_EQ(p->chunks.size(), 1u);
  EXPECT_EQ(p->chunks[0].size(), 500u);
  EXPECT_EQ(p->term(499).data, 499u);
  polynome_supprime(p);
}

TEST_F(Storage, CursorSeeksWithinTheCountAndStaysOnTheLastTerm) {
  PolynomialRecord* p = nullptr;
  ASSERT_EQ(polynome_alloue(&p, 1030), qel_res_ok);
  // Seeking is bounded by the count: index 1030 of a 1030-term record is refused, and only 0 to
  // 1029 are accepted.
  EXPECT_EQ(polynome_positionne(p, 1030), qel_res_hors_index);
  ASSERT_EQ(polynome_positionne(p, 1023), qel_res_ok);
  // Stepping from 1023 crosses the chunk boundary: index 1024 is chunk 1, offset 0.
  polynome_suivant(p);
  EXPECT_EQ(p->cursor_index, 1024);
  EXPECT_EQ(p->cursor_chunk, 1);
  EXPECT_EQ(p->cursor_offset, 0);
  ASSERT_EQ(polynome_positionne(p, 1029), qel_res_ok);
  // On the last term (1029) the cursor does not move past the count.
  polynome_suivant(p);
  EXPECT_EQ(p->cursor_index, 1029);
  polynome_supprime(p);
  PolynomialRecord* vide = nullptr;
  // A record of zero terms can still be opened for counting and reports 0.
  ASSERT_EQ(polynome_alloue(&vide, 0), qel_res_ok);
  i32 n = -1;
  PolynomialTerm* c = nullptr;
  EXPECT_EQ(polynome_ouvre_compte(vide, &n, &c), qel_res_ok);
  EXPECT_EQ(n, 0);
  polynome_supprime(vide);
}

using Builder = PolyTest;

TEST_F(Builder, BracketsNestAndCloseBackToTheRoot) {
  Value h = kFreeValue;
  ASSERT_EQ(polynome_cree(&h), qel_res_ok);
  // Closing a bracket at the root is accepted and has no effect, as the later text "[[a,b],c]"
  // shows.
  EXPECT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  Value a = atome("a"), b = atome("b"), c = atome("c");
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  ASSERT_EQ(polynome_ajoute_atome(&h, &a), qel_res_ok);
  ASSERT_EQ(polynome_ajoute_atome(&h, &b), qel_res_ok);
  ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  ASSERT_EQ(polynome_ajoute_atome(&h, &c), qel_res_ok);
  EXPECT_EQ(texte(h), "[[a,b],c]");
  Value sept = val_entier(7);
  ASSERT_EQ(polynome_ajoute_atome(&h, &sept), qel_res_ok);
  ASSERT_EQ(polynome_ajoute_vrai(&h), qel_res_ok);
  ASSERT_EQ(polynome_ajoute_faux(&h), qel_res_ok);
  EXPECT_EQ(texte(h), "[[a,b],c,7,ET,OU]");
  Value chaine = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &chaine, "x"), qel_res_ok);
  // A string is neither an atom nor a number; it is refused and the text stays the same.
  EXPECT_EQ(polynome_ajoute_atome(&h, &chaine), qel_res_mauvais_type);
  release_value(&chaine);
  EXPECT_EQ(texte(h), "[[a,b],c,7,ET,OU]");
  EXPECT_EQ(polynome_detruit(&h), qel_res_ok);
  EXPECT_EQ(polynome_nombre_vivants(), 0u);
}

// Every handle-taking built-in refuses numbers that are not live handles of
// its kind: forged, destroyed, or an alias table's.
TEST_F(Builder, ForgedDestroyedAndCrossKindHandlesAnswer10) {
  // The bad values are a destroyed handle, a number above kHandleIndexLimit, the small number 3,
  // the live alias table used as a polynomial, and a plain integer.
  Value poly = construit("[a]");
  Value table = kFreeValue;
  ASSERT_EQ(polynome_cree_table_alias(&table), qel_res_ok);
  Value detruit = construit("[b]");
  ASSERT_EQ(polynome_detruit(&detruit), qel_res_ok);
  Value forge = val_long(static_cast<i32>(kHandleIndexLimit + 5));
  Value petit = val_long(3);
  Value a = atome("a");
  for (Value bad : {forge, petit, detruit, table, val_entier(4)}) {
    Value status = kFreeValue, list = kFreeValue, x = kFreeValue;
    EXPECT_EQ(polynome_ouvre_crochet(&bad), qel_res_mauvais_type);
    EXPECT_EQ(polynome_ferme_crochet(&bad), qel_res_mauvais_type);
    EXPECT_EQ(polynome_ajoute_atome(&bad, &a), qel_res_mauvais_type);
    EXPECT_EQ(polynome_ajoute_vrai(&bad), qel_res_mauvais_type);
    Value libre = kFreeValue;
    EXPECT_EQ(polynome_developpe_limite(&bad, &libre, &x, &status), qel_res_mauvais_type);
    EXPECT_EQ(polynome_vers_liste(&bad, &list, &status), qel_res_mauvais_type);
    EXPECT_EQ(polynome_trie_taille(&bad), qel_res_mauvais_type);
    EXPECT_EQ(polynome_liste_atomes(&bad, &list), qel_res_mauvais_type);
    EXPECT_EQ(polynome_alias(&bad, &table, &a, &x), qel_res_mauvais_type);
    // Destroying an invalid handle answers ok and does nothing; status stays free, so no refused
    // call has bound an output.
    EXPECT_EQ(polynome_detruit(&bad), qel_res_ok);
    EXPECT_TRUE(est_libre(status));
  }
  // The table-taking built-ins likewise refuse numbers that are not live tables, including the
  // live polynomial.
  for (Value bad : {forge, petit, poly}) {
    Value x = kFreeValue;
    EXPECT_EQ(polynome_alias(&poly, &bad, &a, &x), qel_res_mauvais_type);
    EXPECT_EQ(polynome_debug_alias(&bad), qel_res_mauvais_type);
    EXPECT_EQ(polynome_detruit_table_alias(&bad), qel_res_ok);
  }
  // Nothing was freed by the refused calls: the polynomial and the table are still alive.
  EXPECT_EQ(polynome_nombre_vivants(), 1u);
  EXPECT_EQ(alias_nombre_vivants(), 1u);
  EXPECT_EQ(polynome_detruit_table_alias(&table), qel_res_ok);
  EXPECT_EQ(polynome_detruit(&poly), qel_res_ok);
  // Once both are released, no handle of any kind remains.
  EXPECT_EQ(qel_handles_vivants(), 0u);
}

TEST_F(Builder, FreeingNestedBracketsLeavesNothingAlive) {
  Value h = construit("[a,[b,[c,[d,e]]],f]");
  EXPECT_EQ(texte(h), "[a,[b,[c,[d,e]]],f]");
  // Releasing the value frees the nested brackets along with the root, so both the polynomial
  // count and the global handle count drop to zero.
  polynome_libere_valeur(&h);
  EXPECT_EQ(polynome_nombre_vivants(), 0u);
  EXPECT_EQ(qel_handles_vivants(), 0u);
}

}  // namespace
