// Values: constructors, strings, accessors, release, pools and byte buffers.
#include "engine/values/values.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/memory/allocator.h"
#include "engine/tests/support.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "host/files.h"

namespace {

class Values : public EngineTest {
 protected:
  // An atom record made by hand, enough for the values layer.
  u32 fake_atom(const char* name) {
    u32 rec = 0, nb = 0;
    EXPECT_EQ(qel_alloue_octets(sizeof(Atom), &rec), qel_res_ok);
    EXPECT_EQ(qel_alloue_octets(static_cast<i32>(strlen(name) + 2), &nb), qel_res_ok);
    at<char>(nb)[0] = 1;
    strcpy(at<char>(nb) + 1, name);
    *atom_rec(rec) = Atom{nb, 0, kEndAddr, 0, kFreeValue, 0, kEndAddr, 0, 0, 0};
    return rec;
  }
};

TEST_F(Values, ImmediateConstants) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_unifie_entier(kCtxEngine, &v, 5), qel_res_ok);
  EXPECT_EQ(v.tag, qel_tag_entier);
  EXPECT_EQ(v.data, 5u);
  EXPECT_EQ(qel_unifie_entier(kCtxEngine, &v, 5), qel_res_ok);
  EXPECT_EQ(qel_unifie_entier(kCtxEngine, &v, 6), qel_res_echec);
  EXPECT_EQ(qel_unifie_long(kCtxEngine, &v, 5), qel_res_echec);  // short and long differ
  Value l = kFreeValue;
  EXPECT_EQ(qel_unifie_long(kCtxEngine, &l, -70000), qel_res_ok);
  EXPECT_EQ(static_cast<i32>(l.data), -70000);
  EXPECT_EQ(qel_unifie_entier(kCtxEngine, &l, 1), qel_res_echec);
  Value p = kFreeValue;
  EXPECT_EQ(qel_unifie_pointeur(kCtxEngine, &p, 3), qel_res_ok);
  EXPECT_EQ(qel_unifie_pointeur(kCtxEngine, &p, 3), qel_res_ok);
  EXPECT_EQ(qel_unifie_pointeur(kCtxEngine, &p, 4), qel_res_echec);
}

TEST_F(Values, DoublesCompareWithNaNEqual) {
  Value d = kFreeValue;
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &d, 2.5), qel_res_ok);
  EXPECT_EQ(d.tag, qel_tag_reel);
  double* pd = nullptr;
  ASSERT_EQ(qel_acces_reel(&d, &pd), qel_res_ok);
  EXPECT_EQ(*pd, 2.5);
  EXPECT_EQ(qel_unifie_reel(kCtxEngine, &d, 2.5), qel_res_ok);
  EXPECT_EQ(qel_unifie_reel(kCtxEngine, &d, 2.0), qel_res_echec);
  EXPECT_EQ(qel_unifie_reel(kCtxEngine, &d, NAN), qel_res_ok);  // neither less nor greater
  Value s = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &s, "x");
  EXPECT_EQ(qel_unifie_reel(kCtxEngine, &s, 1.0), qel_res_mauvais_type);
  EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &d, "x"), qel_res_echec);
  CellPoolStats before = qel_stats_reels();
  release_value(&d);
  EXPECT_EQ(qel_stats_reels().free_count, before.free_count + 1);
  EXPECT_TRUE(est_libre(d));
  release_value(&s);
}

TEST_F(Values, Strings) {
  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s, "abc"), qel_res_ok);
  EXPECT_STREQ(string_text(s), "abc");
  EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &s, "abc"), qel_res_ok);
  EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &s, "abd"), qel_res_echec);
  Value len = kFreeValue;
  EXPECT_EQ(qel_longueur_chaine(kCtxInterp, &s, &len), qel_res_ok);
  EXPECT_EQ(len.tag, qel_tag_entier);
  EXPECT_EQ(len.data, 3u);
  Value n = val_entier(3);
  EXPECT_EQ(qel_longueur_chaine(kCtxInterp, &n, &len), qel_res_mauvais_type);
  EXPECT_EQ(qel_cree_chaine_vide(kCtxEngine, &s, 10), qel_res_mauvais_type);  // bound slot
  release_value(&s);

  std::string big(40000, 'q');
  ASSERT_EQ(qel_chaine_depuis_octets(kCtxEngine, &s, 40000, big.data()), qel_res_ok);
  EXPECT_EQ(strlen(string_text(s)), kMaxString);
  release_value(&s);
  ASSERT_EQ(qel_chaine_depuis_octets(kCtxEngine, &s, 2, "xyz"), qel_res_ok);
  EXPECT_STREQ(string_text(s), "xy");
  release_value(&s);
}

TEST_F(Values, ByteBlocks) {
  Value b = kFreeValue;
  ASSERT_EQ(qel_unifie_octets(kCtxEngine, &b, 4, 7, "\x01\x02\x00\x04"), qel_res_ok);
  u32 len = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(qel_acces_octets(&b, &len, &data), qel_res_ok);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(data[3], 4);
  EXPECT_EQ(qel_unifie_octets(kCtxEngine, &b, 4, 7, "\x01\x02\x00\x04"), qel_res_ok);
  EXPECT_EQ(qel_unifie_octets(kCtxEngine, &b, 4, 8, "\x01\x02\x00\x04"), qel_res_echec);
  EXPECT_EQ(qel_unifie_octets(kCtxEngine, &b, 4, 7, "\x01\x02\x00\x05"), qel_res_echec);
  Value i = val_entier(1);
  EXPECT_EQ(qel_unifie_octets(kCtxEngine, &i, 1, 1, "a"), qel_res_mauvais_type);
  EXPECT_EQ(qel_acces_octets(&i, &len, &data), qel_res_mauvais_type);
  release_value(&b);
}

TEST_F(Values, CompoundTerms) {
  Value f = val_atome(fake_atom("f")), g = val_atome(fake_atom("g"));
  Value t = kFreeValue;
  Value notatom = val_entier(1);
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &notatom, 2), qel_res_mauvais_type);
  EXPECT_TRUE(est_libre(t));
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, 2), qel_res_ok);
  EXPECT_EQ(term_block(t)->arity, 2u);
  EXPECT_TRUE(est_libre(*cell(term_block(t)->args[1])));
  qel_unifie_entier(kCtxEngine, cell(term_block(t)->args[0]), 9);
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, 2), qel_res_ok);  // arguments not looked at
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, 3), qel_res_echec);
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &g, 2), qel_res_echec);
  Value s = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &s, "x");
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &s, &f, 1), qel_res_mauvais_type);
  ASSERT_EQ(qel_change_foncteur(&t, &g), qel_res_ok);
  EXPECT_EQ(term_block(t)->functor, g.data);
  release_value(&t);
  release_value(&s);
  Value big = kFreeValue;
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &big, &f, 8186), qel_res_ok);
  release_value(&big);
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &big, &f, 8187), qel_res_memoire);
}

TEST_F(Values, ReleasingAListOfListsReturnsEveryCell) {
  CellPoolStats before = qel_stats_cellules();
  PoolStats class_before[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) class_before[k] = qel_stats_classe(k);
  Value outer = kFreeValue;
  ASSERT_EQ(make_list(kCtxEngine, &outer, 50), qel_res_ok);
  for (u32 i = 0; i < 50; ++i) {
    Value* inner = cell(list_block(outer)->cells[i]);
    ASSERT_EQ(make_list(kCtxEngine, inner, 30), qel_res_ok);
    for (u32 j = 0; j < 30; ++j) {
      Value* e = cell(list_block(*inner)->cells[j]);
      if (j % 3 == 0) qel_unifie_chaine(kCtxEngine, e, "element");
      if (j % 3 == 1) qel_unifie_reel(kCtxEngine, e, j);
    }
  }
  Value large = kFreeValue;
  ASSERT_EQ(qel_unifie_grande_liste(kCtxEngine, &large, 300), qel_res_ok);
  release_value(&outer);
  release_value(&large);
  EXPECT_TRUE(est_libre(outer));
  EXPECT_EQ(qel_stats_cellules().free_count - before.free_count,
            qel_stats_cellules().made - before.made);
  for (u32 k = 0; k < kClassCount; ++k) {
    u32 grown =
        (qel_stats_classe(k).chunks - class_before[k].chunks) * kSizeClasses[k].blocks_per_chunk;
    EXPECT_EQ(qel_stats_classe(k).free_blocks, class_before[k].free_blocks + grown) << k;
  }
}

// A list of pairs [H, T] is as deep as it is long. Releasing a chain far
// deeper than the stack could follow one call per level (pairs and binary
// terms in turn, heads owning strings, reals and small lists) returns every
// cell, real and block.
TEST_F(Values, ReleasingAChainDeeperThanTheStackReturnsEverything) {
  constexpr u32 kDepth = 300000;
  const Value f = val_atome(fake_atom("f"));
  const CellPoolStats cells_before = qel_stats_cellules(), reals_before = qel_stats_reels();
  PoolStats class_before[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) class_before[k] = qel_stats_classe(k);
  Value chain = kFreeValue;
  Value* slot = &chain;
  for (u32 i = 0; i < kDepth; ++i) {
    u32 head = 0, tail = 0;
    if (i % 2 == 0) {
      ASSERT_EQ(make_list(kCtxEngine, slot, 2), qel_res_ok);
      head = list_block(*slot)->cells[0], tail = list_block(*slot)->cells[1];
    } else {
      ASSERT_EQ(qel_unifie_terme(kCtxEngine, slot, &f, 2), qel_res_ok);
      head = term_block(*slot)->args[0], tail = term_block(*slot)->args[1];
    }
    const qel_res made = i % 3 == 0   ? qel_unifie_chaine(kCtxEngine, cell(head), "head")
                         : i % 3 == 1 ? qel_unifie_reel(kCtxEngine, cell(head), i)
                                      : make_list(kCtxEngine, cell(head), 3);
    ASSERT_EQ(made, qel_res_ok);
    slot = cell(tail);
  }
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, slot, "end"), qel_res_ok);
  release_value(&chain);
  EXPECT_TRUE(est_libre(chain));
  const CellPoolStats cells_after = qel_stats_cellules(), reals_after = qel_stats_reels();
  EXPECT_EQ(cells_after.free_count - cells_before.free_count, cells_after.made - cells_before.made);
  EXPECT_EQ(reals_after.free_count - reals_before.free_count, reals_after.made - reals_before.made);
  for (u32 k = 0; k < kClassCount; ++k) {
    u32 grown =
        (qel_stats_classe(k).chunks - class_before[k].chunks) * kSizeClasses[k].blocks_per_chunk;
    EXPECT_EQ(qel_stats_classe(k).free_blocks, class_before[k].free_blocks + grown) << k;
  }
}

// The cells of every list of a value, each list's in its order.
void cells_of_lists(const Value& v, std::vector<std::vector<u32>>* out) {
  if (v.tag != qel_tag_liste) return;
  const ListBlock* b = list_block(v);
  out->emplace_back(b->cells, b->cells + b->count);
  for (u32 i = 0; i < b->count; ++i) cells_of_lists(*cell(b->cells[i]), out);
}

// A table read: the list of records made first, then each record in its
// cell.
Value list_then_records(u32 records, u32 fields) {
  Value outer = kFreeValue;
  EXPECT_EQ(make_list(kCtxEngine, &outer, records), qel_res_ok);
  for (u32 r = 0; r < records; ++r) {
    Value* rec = cell(list_block(outer)->cells[r]);
    EXPECT_EQ(make_list(kCtxEngine, rec, fields), qel_res_ok);
    for (u32 f = 0; f < fields; ++f) *cell(list_block(*rec)->cells[f]) = val_entier(r + f);
  }
  return outer;
}

// A list of pairs [I, T] made from the inside out.
Value pairs_inside_out(u32 n) {
  Value tail = kFreeValue;
  EXPECT_EQ(make_list(kCtxEngine, &tail, 0), qel_res_ok);
  for (u32 i = 1; i <= n; ++i) {
    Value pair = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &pair, 2), qel_res_ok);
    *cell(list_block(pair)->cells[0]) = val_entier(i);
    *cell(list_block(pair)->cells[1]) = tail;
    tail = pair;
  }
  return tail;
}

// A value released and made again the same way gives each of its lists the
// cells one list had before, in the same order, round after round: the
// cells of a list stay one run instead of mixing on the free list with the
// cells of other lists a little more at every round.
TEST_F(Values, AValueMadeAgainTakesBackItsCellsAsRuns) {
  const struct {
    const char* shape;
    Value (*make)();
  } cases[] = {
      {"list then records", [] { return list_then_records(60, 7); }},
      {"pairs inside out", [] { return pairs_inside_out(300); }},
  };
  for (const auto& c : cases) {
    Value v = c.make();
    std::vector<std::vector<u32>> first;
    cells_of_lists(v, &first);
    std::sort(first.begin(), first.end());
    for (int round = 0; round < 3; ++round) {
      release_value(&v);
      v = c.make();
      std::vector<std::vector<u32>> again;
      cells_of_lists(v, &again);
      std::sort(again.begin(), again.end());
      EXPECT_EQ(again, first) << c.shape << ", round " << round;
    }
    release_value(&v);
  }
}

// A chain of links [H, T] (or f(H, T)), each H a small integer or a string,
// the last T `end`: the empty list, an integer, or a list of three integers.
// Every cell and block of it is named in *roles.
struct ChainShape {
  const char* name;
  const char* heads;  // 'i' integer, 's' string, one per link
  char end;           // 'e' empty list, 'i' integer, 'l' list of three
};

Value make_chain(const ChainShape& shape, const Value* functor, std::map<u32, std::string>* roles) {
  Value chain = kFreeValue;
  Value* slot = &chain;
  for (u32 j = 0; shape.heads[j]; ++j) {
    const std::string link = std::to_string(j);
    const u32* parts = nullptr;
    if (functor) {
      EXPECT_EQ(qel_unifie_terme(kCtxEngine, slot, functor, 2), qel_res_ok);
      parts = term_block(*slot)->args;
    } else {
      EXPECT_EQ(make_list(kCtxEngine, slot, 2), qel_res_ok);
      parts = list_block(*slot)->cells;
    }
    (*roles)[slot->data] = "block " + link;
    (*roles)[parts[0]] = "head " + link;
    (*roles)[parts[1]] = "tail " + link;
    if (shape.heads[j] == 's') {
      EXPECT_EQ(qel_unifie_chaine(kCtxEngine, cell(parts[0]), "head"), qel_res_ok);
      (*roles)[cell(parts[0])->data] = "string " + link;
    } else {
      *cell(parts[0]) = val_entier(static_cast<i32>(j));
    }
    slot = cell(parts[1]);
  }
  if (shape.end == 'i') {
    *slot = val_entier(-1);
    return chain;
  }
  const u32 n = shape.end == 'l' ? 3 : 0;
  EXPECT_EQ(make_list(kCtxEngine, slot, n), qel_res_ok);
  (*roles)[slot->data] = "end block";
  for (u32 i = 0; i < n; ++i) {
    (*roles)[list_block(*slot)->cells[i]] = "end cell " + std::to_string(i);
    *cell(list_block(*slot)->cells[i]) = val_entier(static_cast<i32>(i));
  }
  return chain;
}

// What the cell and class pools hand out again after the chain is released,
// as the roles the cells and blocks had in it: the order release left them
// on the free lists.
std::vector<std::string> handed_out_again(const ChainShape& shape, const Value* functor) {
  std::map<u32, std::string> roles;
  Value chain = make_chain(shape, functor, &roles);
  std::map<u32, u32> blocks_of_class;
  u32 cell_count = 0;
  for (const auto& [a, role] : roles) {
    if (role.rfind("head", 0) == 0 || role.rfind("tail", 0) == 0 || role.rfind("end cell", 0) == 0)
      ++cell_count;
    else
      ++blocks_of_class[word_at(a - 4)];
  }
  release_value(&chain);
  std::vector<std::string> order;
  std::vector<u32> taken_cells(cell_count), taken_blocks;
  for (u32& c : taken_cells) {
    EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
    order.push_back(roles.count(c) ? roles[c] : "another cell");
  }
  for (const auto& [k, count] : blocks_of_class) {
    for (u32 i = 0; i < count; ++i) {
      u32 b = 0;
      EXPECT_EQ(qel_alloue_classe(k, &b), qel_res_ok);
      order.push_back(roles.count(b) ? roles[b] : "another block");
      taken_blocks.push_back(b);
    }
  }
  for (u32 c : taken_cells) qel_libere_cellule(c);
  for (u32 b : taken_blocks) block_free(b);
  return order;
}

// Lists of plain elements are released link by link on a path of their own;
// compound links f(H, T) always take the general walk. Chains of both kinds
// built alike leave their cells and blocks on the free lists in the same
// order, whatever mixes the two paths: heads that own a string, ends that
// are the empty list, an integer or a list that continues no chain.
TEST_F(Values, ListChainsAreReleasedInTheOrderOfTheirCompoundTwins) {
  const Value f = val_atome(fake_atom("f"));
  const ChainShape shapes[] = {
      {"plain, empty end", "iiii", 'e'},  {"plain, integer end", "iii", 'i'},
      {"plain, list end", "iii", 'l'},    {"one link", "i", 'e'},
      {"string heads", "isiis", 'e'},     {"string last head", "iis", 'i'},
      {"string first head", "siii", 'l'},
  };
  for (const ChainShape& shape : shapes) {
    const CellPoolStats before = qel_stats_cellules();
    const std::vector<std::string> lists = handed_out_again(shape, nullptr);
    const std::vector<std::string> terms = handed_out_again(shape, &f);
    EXPECT_EQ(lists, terms) << shape.name;
    EXPECT_EQ(std::count(lists.begin(), lists.end(), "another cell"), 0) << shape.name;
    EXPECT_EQ(std::count(lists.begin(), lists.end(), "another block"), 0) << shape.name;
    const CellPoolStats after = qel_stats_cellules();
    EXPECT_EQ(after.made - after.free_count, before.made - before.free_count) << shape.name;
  }
}

// A fact kept about the watched block must not outlive it: releasing a
// value ends the watch on any block it frees, on the path of plain links as
// on the general walk, and leaves the watch on a block it does not free.
TEST_F(Values, ReleasingAValueEndsTheWatchOnTheBlocksItFrees) {
  const struct {
    const char* what;
    bool string_head;  // [S, []] takes the general walk, [1, []] the plain links
    int watched;       // 0 the pair's block, 1 the empty list's, 2 another block
  } cases[] = {
      {"plain link", false, 0},        {"plain link's end", false, 1}, {"general walk", true, 0},
      {"general walk's end", true, 1}, {"another block", false, 2},
  };
  for (const auto& c : cases) {
    Value pair = kFreeValue;
    ASSERT_EQ(make_list(kCtxEngine, &pair, 2), qel_res_ok);
    Value* head = cell(list_block(pair)->cells[0]);
    if (c.string_head)
      ASSERT_EQ(qel_unifie_chaine(kCtxEngine, head, "head"), qel_res_ok);
    else
      *head = val_entier(1);
    Value* end = cell(list_block(pair)->cells[1]);
    ASSERT_EQ(make_list(kCtxEngine, end, 0), qel_res_ok);
    u32 other = 0;
    ASSERT_EQ(block_alloc(&other, 1, 0, 12), qel_res_ok);
    const u32 watched = c.watched == 0 ? pair.data : c.watched == 1 ? end->data : other;
    qel_surveille_bloc(watched);
    release_value(&pair);
    EXPECT_EQ(qel_bloc_surveille(watched), c.watched == 2) << c.what;
    block_free(other);
    EXPECT_FALSE(qel_bloc_surveille(watched)) << c.what;
  }
}

#ifndef NDEBUG
TEST_F(Values, ReleasedCellsAndBlocksArePoisoned) {
  Value l = kFreeValue;
  ASSERT_EQ(make_list(kCtxEngine, &l, 1), qel_res_ok);
  u32 c = list_block(l)->cells[0];
  u32 block = l.data;
  qel_unifie_chaine(kCtxEngine, cell(c), "gone");
  u32 text = cell(c)->data;
  release_value(&l);
  EXPECT_EQ(cell(c)->tag, kCellFreeMark);
  EXPECT_EQ(at<u8>(text)[0], 0xDB);
  EXPECT_NE(at<ListBlock>(block)->count, 1u);
}
#endif

TEST_F(Values, TextHolder) {
  Value s = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &s, "plain");
  TextHolder h{};
  ASSERT_EQ(qel_texte_ou_message(&s, &h), qel_res_ok);
  EXPECT_STREQ(h.text, "plain");
  qel_libere_texte_ou_message(&h);
  Value a = val_atome(fake_atom("nom"));
  ASSERT_EQ(qel_texte_ou_message(&a, &h), qel_res_ok);
  EXPECT_STREQ(h.text, "nom");
  qel_libere_texte_ou_message(&h);
  Value one = kFreeValue;
  make_list(kCtxEngine, &one, 1);
  qel_unifie_entier(kCtxEngine, cell(list_block(one)->cells[0]), 5);
  EXPECT_EQ(qel_texte_ou_message(&one, &h), qel_res_echec);
  Value n = val_entier(2);
  EXPECT_EQ(qel_texte_ou_message(&n, &h), qel_res_echec);
  const char* t = nullptr;
  EXPECT_EQ(qel_texte_de_valeur(&a, &t), qel_res_ok);
  EXPECT_STREQ(t, "nom");
  EXPECT_EQ(qel_texte_de_valeur(&n, &t), qel_res_mauvais_type);
  release_value(&s);
  release_value(&one);
}

TEST_F(Values, ByteBufferLimits) {
  Value b = kFreeValue;
  EXPECT_EQ(qel_cree_tampon_fichier(&b, 32757), qel_res_trop_long);
  EXPECT_EQ(qel_cree_tampon_fichier(&b, 32470), qel_res_memoire);
  EXPECT_TRUE(est_libre(b));
  ASSERT_EQ(qel_cree_tampon_fichier(&b, 32469), qel_res_ok);
  ByteBufferView v{};
  ASSERT_EQ(qel_acces_tampon_fichier(&b, &v), qel_res_ok);
  EXPECT_EQ(v.size, 32469u);
  EXPECT_EQ(v.state, 0u);
  release_value(&b);
}

TEST_F(Values, ByteBufferFileView) {
  Value b = kFreeValue;
  ASSERT_EQ(qel_cree_tampon_fichier(&b, 5), qel_res_ok);
  ByteBufferView v{};
  qel_acces_tampon_fichier(&b, &v);
  memcpy(v.data, "hello", 5);
  ASSERT_EQ(qel_ouvre_vue_fichier(&b), qel_res_ok);
  ASSERT_EQ(qel_ouvre_vue_fichier(&b), qel_res_ok);
  qel_acces_tampon_fichier(&b, &v);
  EXPECT_EQ(v.state, 1u);
  std::string name = v.temp_name;
  char buf[8] = {};
  u32 got = 0;
  ASSERT_EQ(host_file_read(v.file, buf, 5, &got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_STREQ(buf, "hello");
  qel_ferme_vue_fichier(&b);
  qel_acces_tampon_fichier(&b, &v);
  EXPECT_EQ(v.state, 1u);
  qel_ferme_vue_fichier(&b);
  qel_acces_tampon_fichier(&b, &v);
  EXPECT_EQ(v.state, 2u);
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  release_value(&b);
  EXPECT_NE(access(name.c_str(), F_OK), 0);  // deleted with the buffer
}

// The view's file is a checked host handle: a number in the buffer's header
// that is not the view's own open handle (forged, or stale once closed and
// its slot taken by another file) is refused with 10 and reaches no file.
TEST_F(Values, ByteBufferFileViewRefusesForeignHandles) {
  const u32 ouverts = host_file_open_count();
  Value b = kFreeValue;
  ASSERT_EQ(qel_cree_tampon_fichier(&b, 3), qel_res_ok);
  ByteBuffer* bb = at<ByteBuffer>(b.data);
  memcpy(bb->data, "abc", 3);
  ASSERT_EQ(qel_ouvre_vue_fichier(&b), qel_res_ok);
  const host_file vue = bb->file;
  ASSERT_EQ(qel_ferme_vue_fichier(&b), qel_res_ok);
  ASSERT_EQ(bb->state, 2u);
  const std::string nom = bb->temp_name;

  char autre_nom[512];
  host_file autre = 0;  // takes the slot the view's handle had
  ASSERT_EQ(host_temp_file(autre_nom, sizeof autre_nom, &autre), 0);
  ASSERT_EQ(autre & 0xFFFFu, vue & 0xFFFFu);
  const u32 generation = 0x10000u;
  const host_file forges[] = {vue, 0, autre ^ generation, autre + 1, 0xFFFFFFFFu};
  for (host_file f : forges) {
    bb->state = 1;
    bb->open_count = 1;
    bb->file = f;
    EXPECT_EQ(qel_ouvre_vue_fichier(&b), qel_res_mauvais_type) << std::hex << f;
    EXPECT_EQ(qel_ferme_vue_fichier(&b), qel_res_mauvais_type) << std::hex << f;
    EXPECT_EQ(bb->state, 1u);
  }
  bb->state = 7;
  EXPECT_EQ(qel_ouvre_vue_fichier(&b), qel_res_mauvais_type);
  bb->state = 1;
  bb->file = vue;
  release_value(&b);  // closes nothing, still deletes the view's file
  EXPECT_TRUE(host_file_valid(autre));
  EXPECT_NE(access(nom.c_str(), F_OK), 0);
  EXPECT_EQ(host_file_close(autre), 0);
  EXPECT_EQ(host_temp_remove(autre_nom), 0);
  EXPECT_EQ(host_file_open_count(), ouverts);
}

TEST_F(Values, KindRegistration) {
  Value d = Value{qel_tag_pointeur, qel_native_register(kNativeDescriber, nullptr, "desc")};
  EXPECT_EQ(qel_describer_sorte(77), nullptr);
  ASSERT_EQ(qel_enregistre_sorte_octets(77, &d), qel_res_ok);
  ASSERT_EQ(qel_enregistre_sorte_octets(78, &d), qel_res_ok);
  EXPECT_EQ(qel_enregistre_sorte_octets(77, &d), qel_res_double);
  ASSERT_NE(qel_describer_sorte(78), nullptr);
  EXPECT_EQ(qel_describer_sorte(78)->data, d.data);
}

TEST_F(Values, CellPoolGrowsByChunksOf1024) {
  CellPoolStats before = qel_stats_cellules();
  std::vector<u32> cells(before.free_count + 1);
  for (auto& c : cells) ASSERT_EQ(qel_alloue_cellule(&c), qel_res_ok);
  EXPECT_EQ(qel_stats_cellules().chunks, before.chunks + 1);
  EXPECT_EQ(qel_stats_cellules().free_count, 1023u);
  for (u32 c : cells) {
    ASSERT_TRUE(est_libre(*cell(c)));
    qel_libere_cellule(c);
  }
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count + 1024);
}

#ifndef NDEBUG
using ValuesDeathTest = Values;

// Freeing a cell twice would link it into the free list twice and hand it
// out to two owners.
TEST_F(ValuesDeathTest, ACellFreedTwiceIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  u32 c = 0;
  ASSERT_EQ(qel_alloue_cellule(&c), qel_res_ok);
  qel_libere_cellule(c);
  EXPECT_DEATH(qel_libere_cellule(c), "invariant broken");
}
#endif

}  // namespace
