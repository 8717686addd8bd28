// Unification, copy, references and term equality.
#include "engine/values/unify.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/memory/allocator.h"
#include "engine/tests/support.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxEngine;

// Pool figures that must come back after a test releases what it built.
struct PoolFigures {
  u32 free_cells;
  u32 made_cells;
  u32 free_doubles;
  u32 made_doubles;
  std::vector<u32> free_blocks;
  std::vector<u32> chunks;

  static PoolFigures now() {
    PoolFigures f{qel_stats_cellules().free_count,
                  qel_stats_cellules().made,
                  qel_stats_reels().free_count,
                  qel_stats_reels().made,
                  {},
                  {}};
    for (u32 k = 0; k < kClassCount; ++k) {
      f.free_blocks.push_back(qel_stats_classe(k).free_blocks);
      f.chunks.push_back(qel_stats_classe(k).chunks);
    }
    return f;
  }
  // Cells and blocks in use: pools may have grown, but what is in use is the same.
  void expect_same_use(const PoolFigures& later) const {
    EXPECT_EQ(made_cells - free_cells, later.made_cells - later.free_cells);
    EXPECT_EQ(made_doubles - free_doubles, later.made_doubles - later.free_doubles);
    for (u32 k = 0; k < kClassCount; ++k) {
      const u32 per = kSizeClasses[k].blocks_per_chunk;
      EXPECT_EQ(chunks[k] * per - free_blocks[k], later.chunks[k] * per - later.free_blocks[k])
          << "class " << k;
    }
  }
};

class Unify : public EngineTest {
 protected:
  void TearDown() override {
    release_entries();
    for (Value& v : owned_) release_value(&v);
    for (u32 c : cells_) qel_libere_cellule(c);
    if (entries_) block_free(entries_);
  }

  // Values made by the helpers live in owned_ (stable addresses, released at the end).
  Value* keep(Value v) {
    owned_.push_back(v);
    return &owned_.back();
  }
  Value* fresh() { return keep(kFreeValue); }
  // A Value in engine memory (what a kind-1 entry may point to).
  Value* engine_cell(Value v) {
    u32 c = 0;
    EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
    *cell(c) = v;
    cells_.push_back(c);
    return cell(c);
  }

  static Value entier(i32 n) { return val_entier(n); }
  static Value longv(i32 n) { return val_long(n); }
  static Value reel(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtx, &v, d), qel_res_ok);
    return v;
  }
  static Value chaine(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtx, &v, s), qel_res_ok);
    return v;
  }
  static Value atome(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, s), qel_res_ok);
    return v;
  }
  static Value octets(const char* s, u32 kind = 1) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_octets(kCtx, &v, static_cast<u32>(strlen(s)), kind, s), qel_res_ok);
    return v;
  }
  static Value tampon(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_cree_tampon_fichier(&v, static_cast<u32>(strlen(s))), qel_res_ok);
    memcpy(at<ByteBuffer>(v.data)->data, s, strlen(s));
    return v;
  }
  // Decimal from its text form pieces: sign, scale, digits ("+", 2, "150" is 1.50).
  static Value decimal(char sign, u32 scale, const char* digits) {
    u32 n = static_cast<u32>(strlen(digits));
    u32 b = 0;
    EXPECT_EQ(block_alloc(&b, 1, static_cast<i32>(n + 4), 0), qel_res_ok);
    unsigned char* p = at<unsigned char>(b);
    p[0] = static_cast<unsigned char>(n);
    p[1] = static_cast<unsigned char>(sign);
    p[2] = static_cast<unsigned char>(scale + 64);
    memcpy(p + 3, digits, n + 1);
    return Value{qel_tag_decimal, b};
  }
  // The Values are moved into the list (their storage now belongs to it).
  static Value liste(std::vector<Value> items) {
    Value v = kFreeValue;
    EXPECT_EQ(make_list(kCtx, &v, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i) *cell(list_block(v)->cells[i]) = items[i];
    return v;
  }
  static Value grande(std::vector<Value> items) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_grande_liste(kCtx, &v, static_cast<u32>(items.size())), qel_res_ok);
    for (u32 i = 0; i < items.size(); ++i) *cell(*large_slot(v, i)) = items[i];
    return v;
  }
  static Value terme(const char* f, std::vector<Value> args) {
    Value fa = atome(f);
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kCtx, &v, &fa, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i) *cell(term_block(v)->args[i]) = args[i];
    return v;
  }
  static Value* elem(const Value& v, u32 i) {
    if (v.tag == qel_tag_terme) return cell(term_block(v)->args[i]);
    if (v.tag == qel_tag_grande_liste) return cell(*large_slot(v, i));
    return cell(list_block(v)->cells[i]);
  }

  // Local-variable entries in one block of the test; a reference to entry i.
  LocalEntryView* entry(u32 i) {
    if (!entries_) {
      EXPECT_EQ(block_alloc(&entries_, sizeof(LocalEntryView), kEntries, 0), qel_res_ok);
      for (u32 k = 0; k < kEntries; ++k)
        *at<LocalEntryView>(entries_ + 20 * k) = LocalEntryView{0, k, 0, kFreeValue};
    }
    return at<LocalEntryView>(entries_ + 20 * i);
  }
  Value ref(u32 i) {
    entry(i);
    return Value{qel_tag_libre, entries_ + 20 * i};
  }
  // Entry i made kind 2 holding v (a free value when none).
  Value own(u32 i, Value v = kFreeValue) {
    LocalEntryView* e = entry(i);
    e->kind = kEntryOwnValue;
    e->inner = v;
    return ref(i);
  }
  // Entry i made kind 1 standing for the Value at target.
  Value by_ref(u32 i, Value* target) {
    LocalEntryView* e = entry(i);
    e->kind = kEntryByReference;
    e->target = addr(target);
    return ref(i);
  }
  void release_entries() {
    for (u32 k = 0; k < kEntries && entries_; ++k) {
      LocalEntryView* e = entry(k);
      if (e->kind == kEntryOwnValue) release_value(&e->inner);
      e->kind = 0;
    }
  }

  static constexpr u32 kEntries = 8;
  std::vector<Value> owned_ = [] {
    std::vector<Value> v;
    v.reserve(256);
    return v;
  }();
  std::vector<u32> cells_;
  u32 entries_ = 0;
};

// ---- unify across every tag pair ----

// Samples: one row per tag; `same` all stand for 5 among numbers, `other`
// differ from every `same` sample.
TEST_F(Unify, EveryTagPair) {
  std::vector<Value*> same = {keep(entier(5)),
                              keep(longv(5)),
                              keep(reel(5.0)),
                              keep(decimal('+', 0, "5")),
                              keep(chaine("x")),
                              keep(liste({entier(1)})),
                              keep(atome("a")),
                              keep(terme("f", {entier(1)})),
                              keep(Value{qel_tag_pointeur, 1}),
                              keep(octets("ab")),
                              keep(grande({entier(1), entier(2)})),
                              keep(tampon("ab")),
                              keep(Value{qel_tag_inutilise, 0})};
  std::vector<Value*> other = {keep(entier(6)),
                               keep(longv(6)),
                               keep(reel(5.5)),
                               keep(decimal('+', 1, "55")),
                               keep(chaine("y")),
                               keep(liste({entier(2)})),
                               keep(atome("b")),
                               keep(terme("f", {entier(2)})),
                               keep(Value{qel_tag_pointeur, 2}),
                               keep(octets("ac")),
                               keep(grande({entier(1), entier(3)})),
                               keep(tampon("ac"))};
  auto numeric = [](const Value* v) {
    return v->tag == 1 || v->tag == 2 || v->tag == 10 || v->tag == 11;
  };
  for (size_t i = 0; i < same.size(); ++i) {
    for (size_t j = 0; j < same.size(); ++j) {
      u32 bind = 7;
      qel_res want = (i == j || (numeric(same[i]) && numeric(same[j]))) ? 1 : 0;
      EXPECT_EQ(qel_compare_pour_unifier(kCtx, same[i], same[j], &bind), want)
          << "tags " << same[i]->tag << " / " << same[j]->tag;
      EXPECT_EQ(bind, 0u);
      EXPECT_EQ(unify(kCtx, same[i], same[j]), want);
    }
    for (size_t j = 0; j < other.size(); ++j)
      EXPECT_EQ(unify(kCtx, same[i], other[j]), 0) << same[i]->tag << " / " << other[j]->tag;
  }
  // A list never matches a large list, even with the same elements.
  Value* l2 = keep(liste({entier(1), entier(2)}));
  EXPECT_EQ(unify(kCtx, l2, same[10]), 0);
  // Different functors, arities and counts.
  EXPECT_EQ(unify(kCtx, keep(terme("f", {atome("a")})), keep(terme("g", {atome("a")}))), 0);
  EXPECT_EQ(unify(kCtx, keep(terme("f", {atome("a")})), keep(terme("f", {atome("b")}))), 0);
  EXPECT_EQ(unify(kCtx, keep(terme("f", {})), keep(terme("f", {kFreeValue}))), 0);
  EXPECT_EQ(unify(kCtx, l2, keep(liste({entier(1), entier(2), entier(3)}))), 0);
  EXPECT_EQ(unify(kCtx, keep(octets("ab", 1)), keep(octets("ab", 2))), 0);
}

TEST_F(Unify, NumbersAcrossTags) {
  struct Case {
    Value a, b;
    qel_res want;
    const char* what;
  };
  std::vector<Case> cases = {
      {entier(5), longv(5), 1, "short = long"},
      {longv(-70000), longv(-70000), 1, "long = long"},
      {entier(-1), longv(-1), 1, "negative short = long"},
      {entier(5), reel(5.0), 1, "short = double"},
      {reel(5.0), longv(5), 1, "double = long"},
      {entier(1), decimal('+', 2, "100"), 1, "short 1 = decimal 1.00"},
      {decimal('+', 2, "100"), entier(1), 1, "decimal 1.00 = short 1"},
      {longv(-3), decimal('-', 1, "30"), 1, "long -3 = decimal -3.0"},
      {entier(3), decimal('-', 1, "30"), 0, "signs differ"},
      {entier(1), decimal('+', 2, "0100"), 1, "1.00 with a leading zero equals 1"},
      {decimal('+', 1, "15"), decimal('+', 2, "150"), 0, "1.5 and 1.50 differ"},
      {decimal('+', 1, "15"), decimal('+', 1, "15"), 1, "same decimal"},
      {reel(1.5), decimal('+', 2, "150"), 1, "double = decimal as doubles"},
      {decimal('+', 3, "5"), reel(0.005), 1, "decimal with fewer digits than scale"},
      {reel(NAN), reel(NAN), 1, "NaN = NaN"},
      {reel(NAN), entier(5), 1, "NaN = anything numeric"},
      {entier(2), reel(2.5), 0, "2 and 2.5"},
      {entier(5), chaine("5"), 0, "number against string"},
      {chaine("5"), entier(5), 0, "string against number"},
  };
  for (Case& c : cases) {
    Value* a = keep(c.a);
    Value* b = keep(c.b);
    EXPECT_EQ(unify(kCtx, a, b), c.want) << c.what;
    u32 bind = 0;
    EXPECT_EQ(qel_compare_ref(kCtx, a, b, &bind), c.want) << c.what;
  }
}

TEST_F(Unify, OneWay) {
  Value* five = keep(entier(5));
  Value* x = fresh();
  EXPECT_EQ(unify(kCtx, x, five), 1);  // a free first Value matches and stays free
  EXPECT_TRUE(est_libre(*x));
  EXPECT_EQ(five->data, 5u);
  EXPECT_EQ(unify(kCtx, five, x), 1);
  EXPECT_EQ(x->tag, qel_tag_entier);
  EXPECT_EQ(x->data, 5u);

  // [1, Y] against [Z, 2]: Z gets 1, Y stays free, 2 stays.
  Value* a = keep(liste({entier(1), kFreeValue}));
  Value* b = keep(liste({kFreeValue, entier(2)}));
  u32 bind = 0;
  EXPECT_EQ(qel_compare_pour_unifier(kCtx, a, b, &bind), 1);
  EXPECT_EQ(bind, 1u);
  EXPECT_EQ(unify(kCtx, a, b), 1);
  EXPECT_EQ(elem(*b, 0)->tag, qel_tag_entier);
  EXPECT_EQ(elem(*b, 0)->data, 1u);
  EXPECT_TRUE(est_libre(*elem(*a, 1)));
  EXPECT_EQ(elem(*b, 1)->data, 2u);

  // Two unbound values are the same free variable: no binding needed.
  Value* y = fresh();
  EXPECT_EQ(qel_compare_pour_unifier(kCtx, x = fresh(), y, &bind), 1);
  EXPECT_EQ(bind, 0u);
  // A reference into the second side is overwritten, not followed.
  Value r = own(0, kFreeValue);
  Value* rb = keep(r);
  EXPECT_EQ(unify(kCtx, five, rb), 1);
  EXPECT_EQ(rb->tag, qel_tag_entier);
  EXPECT_TRUE(est_libre(entry(0)->inner));
}

// ---- Copies ----

TEST_F(Unify, CopySharesNothingWithItsSource) {
  atome("f");  // atoms live for the whole run: interned before the figures
  atome("k");
  PoolFigures before = PoolFigures::now();
  {
    Value src = liste({chaine("abc"), reel(2.5), terme("f", {chaine("s"), liste({longv(9)})}),
                       octets("xyz", 4), decimal('-', 2, "150"), grande({entier(7)}), tampon("buf"),
                       atome("k"), entier(-2)});
    Value dst = kFreeValue;
    ASSERT_EQ(copy_into_free(&src, &dst), qel_res_ok);
    ASSERT_EQ(dst.tag, qel_tag_liste);
    EXPECT_NE(dst.data, src.data);
    for (u32 i = 0; i < 7; ++i) EXPECT_NE(elem(dst, i)->data, elem(src, i)->data) << i;
    release_value(&src);  // debug builds poison what the source owned
    EXPECT_STREQ(string_text(*elem(dst, 0)), "abc");
    EXPECT_EQ(*at<double>(elem(dst, 1)->data), 2.5);
    Value* t = elem(dst, 2);
    EXPECT_STREQ(atom_name(term_block(*t)->functor), "f");
    EXPECT_STREQ(string_text(*elem(*t, 0)), "s");
    EXPECT_EQ(elem(*elem(*t, 1), 0)->tag, qel_tag_long);
    EXPECT_EQ(elem(*elem(*t, 1), 0)->data, 9u);
    const ByteBlock* bb = at<ByteBlock>(elem(dst, 3)->data);
    EXPECT_EQ(bb->length, 3u);
    EXPECT_EQ(bb->kind, 4u);
    EXPECT_EQ(memcmp(bb->bytes, "xyz", 3), 0);
    EXPECT_EQ(memcmp(at<char>(elem(dst, 4)->data), "\x03-B150", 7), 0);
    EXPECT_EQ(elem(*elem(dst, 5), 0)->data, 7u);
    EXPECT_EQ(memcmp(at<ByteBuffer>(elem(dst, 6)->data)->data, "buf", 3), 0);
    EXPECT_STREQ(atom_name(elem(dst, 7)->data), "k");
    EXPECT_EQ(static_cast<i32>(elem(dst, 8)->data), -2);
    release_value(&dst);
  }
  before.expect_same_use(PoolFigures::now());
}

TEST_F(Unify, CopyIntoStructuresFillsOnlyFreeParts) {
  Value* src = keep(terme("f", {entier(1), chaine("s")}));
  Value* dst = keep(terme("f", {kFreeValue, chaine("kept")}));
  EXPECT_EQ(copy_into_free(src, dst), qel_res_ok);
  EXPECT_EQ(elem(*dst, 0)->data, 1u);
  EXPECT_STREQ(string_text(*elem(*dst, 1)), "kept");  // bound parts are left alone
  EXPECT_EQ(copy_into_free(keep(liste({entier(1)})), dst), qel_res_mauvais_type);
  EXPECT_EQ(copy_into_free(keep(entier(3)), keep(chaine("t"))), qel_res_ok);
  Value* bad = keep(Value{qel_tag_inutilise, 0});
  Value* out = fresh();
  EXPECT_EQ(copy_into_free(bad, out), qel_res_mauvaise_sorte);
  EXPECT_TRUE(est_libre(*out));
}

// ---- References ----

TEST_F(Unify, DerefThroughEntries) {
  Value* target = engine_cell(entier(4));
  Value chain = by_ref(0, engine_cell(own(1, entier(8))));
  Value* out = nullptr;
  ASSERT_EQ(deref_value(&chain, &out), qel_res_ok);
  EXPECT_EQ(out, &entry(1)->inner);
  EXPECT_EQ(out->data, 8u);
  Value direct = by_ref(2, target);
  ASSERT_EQ(deref_value(&direct, &out), qel_res_ok);
  EXPECT_EQ(out, target);
  Value bad = ref(3);
  entry(3)->kind = 3;
  EXPECT_EQ(deref_value(&bad, &out), qel_res_mauvaise_sorte);
  EXPECT_EQ(out, &bad);
  u32 bind = 0;
  EXPECT_EQ(qel_compare_ref(kCtx, &bad, target, &bind), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_egalite_termes(kCtx, target, &bad), qel_res_mauvaise_sorte);
}

TEST_F(Unify, UnifyThroughReferences) {
  // A bound a binds the free entry behind b.
  Value x = own(0);
  Value* five = keep(entier(5));
  EXPECT_EQ(qel_unifie_ref(kCtx, five, &x), 1);
  EXPECT_EQ(entry(0)->inner.data, 5u);
  EXPECT_EQ(x.data, entries_);  // the reference itself is unchanged
  // Kind 1 entry standing for a free cell elsewhere: the cell is bound.
  Value* cellv = engine_cell(kFreeValue);
  Value y = by_ref(1, cellv);
  EXPECT_EQ(qel_unifie_ref(kCtx, keep(chaine("t")), &y), 1);
  EXPECT_STREQ(string_text(*cellv), "t");
  // A free a through a reference binds nothing.
  Value z = own(2);
  EXPECT_EQ(qel_unifie_ref(kCtx, &z, five), 1);
  EXPECT_TRUE(est_libre(entry(2)->inner));
  // Structures are walked through references; the copy holds no reference.
  Value w = own(3, entier(9));
  Value* a = keep(liste({w, atome("q")}));
  Value* b = fresh();
  EXPECT_EQ(qel_unifie_ref(kCtx, a, b), 1);
  ASSERT_EQ(b->tag, qel_tag_liste);
  EXPECT_EQ(elem(*b, 0)->tag, qel_tag_entier);
  EXPECT_EQ(elem(*b, 0)->data, 9u);
  // f(a) / f(b) and f(a) / g(a) never unify.
  EXPECT_EQ(qel_unifie_ref(kCtx, keep(terme("f", {atome("a")})), keep(terme("f", {atome("b")}))),
            0);
  EXPECT_EQ(qel_unifie_ref(kCtx, keep(terme("f", {atome("a")})), keep(terme("g", {atome("a")}))),
            0);
  // f(7) against f(X): X is bound through its entry.
  Value v = own(4);
  Value* fx = keep(terme("f", {v}));
  Value* f7 = keep(terme("f", {entier(7)}));
  EXPECT_EQ(qel_unifie_ref(kCtx, f7, fx), 1);
  EXPECT_EQ(entry(4)->inner.data, 7u);
  release_entries();
}

TEST_F(Unify, BindingAStructureAgainstAnotherTagFails) {
  struct Case {
    Value a, b;
    qel_res want;
    const char* what;
  };
  std::vector<Case> cases = {
      {liste({entier(1)}), atome("a"), 0, "list against atom"},
      {terme("f", {entier(1)}), liste({entier(1)}), 0, "compound against list"},
      {atome("a"), terme("f", {kFreeValue}), 0, "atom against compound"},
      {liste({entier(1)}), liste({entier(1), kFreeValue}), 0, "counts differ"},
      {terme("f", {entier(1)}), terme("g", {kFreeValue}), 0, "functors differ"},
      {kFreeValue, liste({entier(1)}), 1, "free a"},
      {liste({entier(1)}), liste({kFreeValue}), 1, "same shape"},
      {entier(2), chaine("2"), 0, "number against string"},
      {chaine("s"), chaine("s"), 1, "same strings"},
  };
  for (Case& c : cases) EXPECT_EQ(qel_lie_ref(keep(c.a), keep(c.b)), c.want) << c.what;
}

TEST_F(Unify, TwoWays) {
  Value x = own(0);
  Value y = own(1);
  Value* a = keep(liste({x, entier(2)}));
  Value* b = keep(liste({entier(1), y}));
  EXPECT_EQ(qel_unifie_deux_sens(kCtx, a, b), 1);
  EXPECT_EQ(entry(0)->inner.data, 1u);
  EXPECT_EQ(entry(1)->inner.data, 2u);
  // A conflict in either direction binds nothing.
  Value u = own(2);
  Value* c = keep(liste({u, entier(2)}));
  Value* d = keep(liste({entier(1), entier(3)}));
  EXPECT_EQ(qel_unifie_deux_sens(kCtx, c, d), 0);
  EXPECT_TRUE(est_libre(entry(2)->inner));
  // A free a is bound from b; two free values stay unlinked.
  Value p = own(3);
  EXPECT_EQ(qel_unifie_deux_sens(kCtx, &p, keep(atome("k"))), 1);
  EXPECT_EQ(entry(3)->inner.tag, qel_tag_atome);
  Value q = own(4);
  Value r = own(5);
  EXPECT_EQ(qel_unifie_deux_sens(kCtx, &q, &r), 1);
  EXPECT_TRUE(est_libre(entry(4)->inner));
  EXPECT_TRUE(est_libre(entry(5)->inner));
  release_entries();
}

TEST_F(Unify, EqualityWithoutBinding) {
  Value x = own(0);
  struct Case {
    Value a, b;
    qel_res want;
    const char* what;
  };
  std::vector<Case> cases = {
      {liste({x, atome("a")}), liste({atome("b"), atome("a")}), 2, "[X, a] / [b, a]"},
      {liste({atome("a"), atome("c")}), liste({atome("a"), atome("b")}), 0, "[a, c] / [a, b]"},
      {liste({atome("a"), x}), liste({atome("b"), atome("a")}), 0, "a difference wins over X"},
      {x, entier(1), 2, "X / 1"},
      {entier(1), x, 2, "1 / X"},
      {liste({atome("a")}), x, 2, "list / X"},
      {entier(1), reel(1.0), 1, "1 / 1.0"},
      {entier(1), longv(1), 1, "1 / long 1"},
      {entier(1), decimal('+', 2, "100"), 1, "1 / 1.00"},
      {decimal('+', 1, "15"), decimal('+', 2, "150"), 1, "1.5 / 1.50 at a common scale"},
      {reel(1.5), decimal('+', 2, "150"), 1, "1.5 / decimal 1.50"},
      {decimal('-', 1, "25"), reel(-2.5), 1, "decimal -2.5 / -2.5"},
      {reel(0.1), decimal('+', 1, "2"), 0, "0.1 / decimal 0.2"},
      {entier(2), reel(2.5), 0, "2 / 2.5"},
      {entier(2), atome("a"), 0, "number / atom"},
      {chaine("s"), chaine("s"), 1, "strings"},
      {terme("f", {atome("a")}), terme("f", {x}), 2, "f(a) / f(X)"},
      {liste({}), liste({atome("a")}), 0, "counts differ"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(qel_egalite_termes(kCtx, keep(c.a), keep(c.b)), c.want) << c.what;
  }
  EXPECT_TRUE(est_libre(entry(0)->inner));  // nothing bound
}

TEST_F(Unify, UnbindVariables) {
  Value* t = keep(terme("f", {own(0, entier(3)), liste({ref(1), entier(2)}), grande({ref(2)})}));
  qel_delie_variables(t);
  EXPECT_TRUE(est_libre(*elem(*t, 0)));
  EXPECT_TRUE(est_libre(*elem(*elem(*t, 1), 0)));
  EXPECT_EQ(elem(*elem(*t, 1), 1)->data, 2u);
  EXPECT_TRUE(est_reference(*elem(*elem(*t, 2), 0)));  // large lists are not walked
  Value r = ref(3);
  qel_delie_variables(&r);
  EXPECT_TRUE(est_libre(r));
  release_entries();
}

// ---- Compound builders ----

TEST_F(Unify, CompoundBuilders) {
  Value f = atome("f");
  PoolFigures before = PoolFigures::now();
  {
    Value a = entier(1);
    Value b = chaine("s");
    Value c = liste({reel(0.5)});
    Value t1 = kFreeValue, t3 = kFreeValue;
    ASSERT_EQ(qel_terme_1(&t1, &f, &a), qel_res_ok);
    EXPECT_EQ(term_block(t1)->arity, 1u);
    ASSERT_EQ(qel_terme_3(&t3, &f, &a, &b, &c), qel_res_ok);
    EXPECT_EQ(term_block(t3)->functor, f.data);
    EXPECT_STREQ(string_text(*elem(t3, 1)), "s");
    EXPECT_NE(elem(t3, 1)->data, b.data);  // a copy
    EXPECT_NE(elem(t3, 2)->data, c.data);
    // A bound compound must match the given arguments.
    EXPECT_EQ(qel_terme_1(&t1, &f, &a), qel_res_ok);
    Value two = entier(2);
    EXPECT_EQ(qel_terme_1(&t1, &f, &two), qel_res_echec);
    EXPECT_EQ(qel_terme_2(&t1, &f, &a, &two), qel_res_echec);
    Value notatom = entier(0);
    Value t2 = kFreeValue;
    EXPECT_EQ(qel_terme_2(&t2, &notatom, &a, &b), qel_res_mauvais_type);
    EXPECT_TRUE(est_libre(t2));
    Value bad = Value{qel_tag_inutilise, 0};
    EXPECT_EQ(qel_terme_2(&t2, &f, &a, &bad), qel_res_mauvaise_sorte);
    EXPECT_TRUE(est_libre(t2));  // nothing half-built is left behind
    release_value(&t1);
    release_value(&t3);
    release_value(&b);
    release_value(&c);
  }
  before.expect_same_use(PoolFigures::now());
}

}  // namespace

// A bound copy stops at its depth limit with the memory code and leaves the
// destination free, however deep the source; below the limit it copies.
TEST_F(Unify, DeepCopyStopsAtItsDepthLimit) {
  constexpr u32 kBelowLimit = 2000;
  constexpr u32 kFarPastLimit = 100000;
  for (u32 depth : {kBelowLimit, kFarPastLimit}) {
    SCOPED_TRACE(depth);
    PoolFigures before = PoolFigures::now();
    // [0, [1, [2, ... []]]], each level the second cell of the one above.
    Value top = kFreeValue;
    ASSERT_EQ(make_list(kCtx, &top, 2), qel_res_ok);
    std::vector<u32> levels;
    Value* slot = &top;
    for (u32 k = 0; k < depth; ++k) {
      *cell(list_block(*slot)->cells[0]) = val_entier(static_cast<i32>(k));
      u32 next = list_block(*slot)->cells[1];
      ASSERT_EQ(make_list(kCtx, cell(next), k + 1 < depth ? 2 : 0), qel_res_ok);
      levels.push_back(next);
      slot = cell(next);
    }
    Value dst = kFreeValue;
    const qel_res r = qel_lie_ref(&top, &dst);
    if (depth == kBelowLimit) {
      ASSERT_EQ(r, qel_res_ok);
      EXPECT_EQ(qel_egalite_termes(kCtx, &top, &dst), qel_res_ok);
      release_value(&dst);
    } else {
      EXPECT_EQ(r, qel_res_memoire);
      EXPECT_EQ(dst.tag, qel_tag_libre);
    }
    // Released from the innermost level out, so that no release runs deep.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) release_value(cell(*it));
    release_value(&top);
    before.expect_same_use(PoolFigures::now());
  }
}

// ---- Moves out of dying locals ----

// Same tags and the same scalars, part for part (free parts included).
bool same_shape_and_scalars(const Value& a, const Value& b) {
  if (a.tag != b.tag) return false;
  if (a.tag == qel_tag_reel) return *at<double>(a.data) == *at<double>(b.data);
  if (a.tag == qel_tag_chaine) return strcmp(string_text(a), string_text(b)) == 0;
  if (a.tag != qel_tag_liste && a.tag != qel_tag_terme) return a.data == b.data;
  if (a.tag == qel_tag_terme && term_block(a)->functor != term_block(b)->functor) return false;
  const u32 n = a.tag == qel_tag_liste ? list_block(a)->count : term_block(a)->arity;
  const u32 m = b.tag == qel_tag_liste ? list_block(b)->count : term_block(b)->arity;
  if (n != m) return false;
  for (u32 i = 0; i < n; ++i) {
    const u32 ca = a.tag == qel_tag_liste ? list_block(a)->cells[i] : term_block(a)->args[i];
    const u32 cb = b.tag == qel_tag_liste ? list_block(b)->cells[i] : term_block(b)->args[i];
    if (!same_shape_and_scalars(*cell(ca), *cell(cb))) return false;
  }
  return true;
}

// The two ways of one build agree: the same code, success, the same
// hand-over and values of one shape, which are released; the pools are then
// used as `before`.
void expect_ways_agree(const qel_res (&codes)[2], const bool (&handed)[2], Value (&results)[2],
                       const PoolFigures& before) {
  EXPECT_EQ(codes[0], qel_res_ok);
  EXPECT_EQ(codes[0], codes[1]);
  EXPECT_EQ(handed[0], handed[1]);
  EXPECT_TRUE(same_shape_and_scalars(results[0], results[1]));
  for (Value& r : results) release_value(&r);
  before.expect_same_use(PoolFigures::now());
}

// [0, [1, ... []]] nested `depth` lists deep.
Value chained_list(u32 depth) {
  Value top = kFreeValue;
  Value* slot = &top;
  for (u32 k = 0; k < depth; ++k) {
    EXPECT_EQ(make_list(kCtx, slot, k + 1 < depth ? 2 : 0), qel_res_ok);
    if (k + 1 == depth) break;
    *cell(list_block(*slot)->cells[0]) = val_entier(static_cast<i32>(k));
    slot = cell(list_block(*slot)->cells[1]);
  }
  return top;
}

// Released from the innermost level out, so that no release runs deep.
void release_chained(Value* v) {
  std::vector<Value*> levels;
  for (Value* p = v; p->tag == qel_tag_liste && list_block(*p)->count == 2;
       p = cell(list_block(*p)->cells[1]))
    levels.push_back(cell(list_block(*p)->cells[1]));
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) release_value(*it);
  release_value(v);
}

// The ways a free variable receives a list written in a goal: the general
// two-way unify, and the direct builds (which take the variable followed),
// the second of which makes lists of plain parts in one pass.
enum class Route { two_way, written_list, one_pass };
qel_res unify_with_list(Route route, Value* var, Value* list) {
  if (route == Route::two_way) return qel_unifie_deux_sens(kCtx, var, list);
  Value* d = nullptr;
  EXPECT_EQ(deref_value(var, &d), qel_res_ok);
  if (route == Route::written_list) return qel_unifie_liste_ecrite(d, list);
  qel_res r = qel_res_memoire;
  EXPECT_TRUE(qel_unifie_liste_directe(d, list, &r));
  return r;
}
const char* route_name(Route route) {
  return route == Route::two_way        ? ", two-way"
         : route == Route::written_list ? ", written list"
                                        : ", one pass";
}

// `X -> [1, V, W...]` with V owning the value a case builds (entry 0) and X
// free: run once with no moves allowed and once with V allowed to move, the
// caller gets the same value, and V gave its storage away exactly when the
// copy could not have given anything else; the direct build of a written
// list does exactly what the general unify does.
TEST_F(Unify, MovesGiveWhatCopiesGive) {
  struct Case {
    const char* what;
    Value (*source)();
    bool moves;
    bool alias;  // the goal also reads V through a second entry standing for it
  };
  const Case cases[] = {
      {"list",
       [] {
         return liste({entier(2), liste({entier(3), liste({})})});
       },
       true, false},
      {"compound",
       [] {
         return terme("f", {atome("a"), liste({longv(7)})});
       },
       true, false},
      {"free part",
       [] {
         return liste({entier(1), kFreeValue});
       },
       true, false},
      {"read again through an alias", [] { return liste({entier(4)}); }, true, true},
      {"real inside", [] { return liste({reel(1.5)}); }, false, false},
      {"string inside", [] { return liste({chaine("s")}); }, false, false},
      {"just within the copy's depth limit", [] { return chained_list(9999); }, true, false},
      {"past the copy's depth limit", [] { return chained_list(10000); }, false, false},
  };
  for (const Case& c : cases)
    for (Route route : {Route::two_way, Route::written_list, Route::one_pass}) {
      SCOPED_TRACE(std::string(c.what) + route_name(route));
      // Entries and atoms made once stay: what is in use is counted after them.
      entry(0);
      Value first = c.source();
      release_chained(&first);
      PoolFigures before = PoolFigures::now();
      Value results[2];
      qel_res codes[2];
      for (int allow = 0; allow < 2; ++allow) {
        const Value source = c.source();
        Value v = own(0, source);
        Value alias = by_ref(1, &entry(0)->inner);
        Value goal = liste({entier(1), v});
        if (c.alias) *elem(goal, 0) = alias;
        Value dst = own(2);
        if (allow) qel_ouvre_deplacements(entries_, kEntries, 1);
        codes[allow] = unify_with_list(route, &dst, &goal);
        qel_ferme_deplacements();
        const bool moved = est_libre(entry(0)->inner);
        EXPECT_EQ(moved, allow && c.moves && codes[allow] == qel_res_ok);
        if (moved) {
          EXPECT_EQ(elem(entry(2)->inner, 1)->data, source.data);
        }
        results[allow] = entry(2)->inner;
        entry(2)->kind = 0;
        release_chained(&entry(0)->inner);
        entry(0)->kind = 0;
        release_value(&goal);
        if (allow) {
          EXPECT_TRUE(same_shape_and_scalars(results[0], results[1]));
        }
      }
      EXPECT_EQ(codes[0], codes[1]);
      for (Value& r : results)
        if (r.tag == qel_tag_liste && list_block(r)->count == 2) release_chained(elem(r, 1));
      for (Value& r : results) release_value(&r);
      before.expect_same_use(PoolFigures::now());
    }
}

// The one-pass build takes lists of plain parts (the last perhaps a variable
// handing its list or compound over) and leaves any other list to the
// general build of a written list: either way the caller gets the same
// value, the variable gives its value away in the same cases and the same
// storage stays in use.
TEST_F(Unify, OnePassBuildOfAWrittenListMatchesTheGeneralOne) {
  struct Case {
    const char* what;
    std::function<std::vector<Value>()> parts;
    bool window;
  };
  const Case cases[] = {
      {"scalars written, owned and stood for",
       [this] {
         own(4, atome("b"));
         return std::vector<Value>{entier(1), own(1, longv(70000)), by_ref(3, &entry(4)->inner)};
       },
       true},
      {"empty list", [] { return std::vector<Value>{}; }, true},
      {"last part hands its list over",
       [this] {
         return std::vector<Value>{atome("a"), own(0, liste({entier(2), liste({})}))};
       },
       true},
      {"last part hands its compound over",
       [this] {
         return std::vector<Value>{entier(1), own(0, terme("f", {atome("a")}))};
       },
       true},
      {"last part outside a window",
       [this] {
         return std::vector<Value>{atome("a"), own(0, liste({entier(2)}))};
       },
       false},
      {"last part's list holding a real",
       [this] {
         return std::vector<Value>{entier(1), own(0, liste({reel(1.5)}))};
       },
       true},
      {"owned list not last",
       [this] {
         return std::vector<Value>{own(0, liste({entier(2)})), entier(1)};
       },
       true},
      {"a string written",
       [] {
         return std::vector<Value>{entier(1), chaine("s")};
       },
       true},
      {"nine parts", [] { return std::vector<Value>(9, entier(3)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Atoms made once stay: what is in use is counted after them.
    Value warm = liste(c.parts());
    release_value(&warm);
    release_entries();
    const PoolFigures before = PoolFigures::now();
    Value results[2];
    qel_res codes[2] = {qel_res_memoire, qel_res_memoire};
    bool moved[2];
    for (int way = 0; way < 2; ++way) {
      Value goal = liste(c.parts());
      own(2);
      if (c.window) qel_ouvre_deplacements(entries_, kEntries, 1);
      if (way == 0)
        codes[0] = qel_unifie_liste_ecrite(&entry(2)->inner, &goal);
      else
        EXPECT_TRUE(qel_unifie_liste_directe(&entry(2)->inner, &goal, &codes[1]));
      qel_ferme_deplacements();
      moved[way] = entry(0)->kind == kEntryOwnValue && est_libre(entry(0)->inner);
      results[way] = entry(2)->inner;
      entry(2)->kind = 0;
      release_entries();
      release_value(&goal);
    }
    expect_ways_agree(codes, moved, results, before);
  }
  // A part still to activate, a variable met unbound or a structure written
  // in place, is refused with nothing done.
  for (bool unbound : {true, false}) {
    SCOPED_TRACE(unbound ? "a variable met unbound" : "a list written in place");
    Value goal = liste({entier(1), unbound ? ref(5) : liste({entier(2)})});
    own(2);
    const PoolFigures before = PoolFigures::now();
    qel_res r = qel_res_memoire;
    EXPECT_FALSE(qel_unifie_liste_directe(&entry(2)->inner, &goal, &r));
    EXPECT_EQ(r, qel_res_memoire);
    EXPECT_TRUE(est_libre(entry(2)->inner));
    EXPECT_EQ(entry(5)->kind, 0u);
    before.expect_same_use(PoolFigures::now());
    release_entries();
    release_value(&goal);
  }
}

// A value a two-way unify built is handed over later without a walk over it
// only while nothing can have changed it. A real put into it in place (which
// only a step can do) is taken along when no step started; after a step, or
// once its block was resized, the walk sees the real and the value is copied.
TEST_F(Unify, AKeptProofHoldsUntilAStepOrAResize) {
  struct Case {
    const char* what;
    void (*between)(Value* built);
    bool moved;
  };
  const Case cases[] = {
      {"nothing started", [](Value*) {}, true},
      {"a step started", [](Value*) { qel_nouvelle_etape(); }, false},
      {"its block resized", [](Value* v) { EXPECT_EQ(qel_agrandit_liste(v, 1, 0), qel_res_ok); },
       false},
  };
  // Built by either unify of a whole list, read by the general one or the
  // one-pass build.
  for (const Case& c : cases)
    for (Route route : {Route::two_way, Route::written_list})
      for (Route reader : {Route::two_way, Route::one_pass}) {
        SCOPED_TRACE(std::string(c.what) + route_name(route) + ", read" + route_name(reader));
        Value built = own(0);
        ASSERT_EQ(unify_with_list(route, &built, keep(liste({entier(1), liste({entier(2)})}))),
                  qel_res_ok);
        *elem(entry(0)->inner, 0) = reel(2.5);
        c.between(&entry(0)->inner);
        Value* goal = keep(liste({entier(0), ref(0)}));
        Value dst = own(2);
        qel_ouvre_deplacements(entries_, kEntries, 1);
        ASSERT_EQ(unify_with_list(reader, &dst, goal), qel_res_ok);
        qel_ferme_deplacements();
        EXPECT_EQ(est_libre(entry(0)->inner), c.moved);
        EXPECT_EQ(*at<double>(elem(*elem(entry(2)->inner, 1), 0)->data), 2.5);
        release_entries();
      }
}

// A destination inside the value itself (reached through a reference) or a
// variable named where moves are not allowed is copied, never moved.
TEST_F(Unify, NoMoveIntoItselfOrOutsideTheWindow) {
  Value v = own(0, liste({atome("a"), kFreeValue}));
  Value inside = by_ref(1, elem(entry(0)->inner, 1));
  Value* goal = keep(liste({entier(1), v}));
  qel_ouvre_deplacements(entries_, kEntries, 1);
  qel_unifie_deux_sens(kCtx, &inside, goal);
  qel_ferme_deplacements();
  EXPECT_EQ(entry(0)->inner.tag, qel_tag_liste);
  // The same through the one-pass build, which decides before dst is bound.
  qel_res r = qel_res_ok;
  qel_ouvre_deplacements(entries_, kEntries, 1);
  EXPECT_TRUE(qel_unifie_liste_directe(elem(entry(0)->inner, 1), goal, &r));
  qel_ferme_deplacements();
  EXPECT_EQ(r, qel_res_memoire);
  EXPECT_EQ(entry(0)->inner.tag, qel_tag_liste);
  Value w = own(3, liste({entier(5)}));
  Value* goal2 = keep(liste({w}));
  Value dst = own(4);
  qel_ouvre_deplacements(entries_, kEntries, 1);
  ASSERT_EQ(qel_unifie_deux_sens(kCtx, &dst, goal2), qel_res_ok);
  qel_ferme_deplacements();
  EXPECT_EQ(entry(3)->inner.tag, qel_tag_liste);
  release_entries();
}

// A variable unified whole with a free one, on either side, hands its value
// over when a window names it and the value is a list or compound; a scalar,
// or any value outside a window, is copied and stays with the variable.
TEST_F(Unify, AWholeVariableIntoAFreeOneMovesOnlyWhereAPartWould) {
  struct Case {
    const char* what;
    Value (*source)();
    bool window;
    bool moved;
  };
  const Case cases[] = {
      {"list in a window",
       [] {
         return liste({entier(2), liste({entier(3)})});
       },
       true, true},
      {"compound in a window", [] { return terme("f", {atome("a")}); }, true, true},
      {"list outside a window", [] { return liste({entier(2)}); }, false, false},
      {"integer", [] { return entier(7); }, true, false},
      {"long", [] { return longv(70000); }, true, false},
      {"real", [] { return reel(1.5); }, true, false},
  };
  for (const Case& c : cases)
    for (bool free_first : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (free_first ? ", free side first" : ", free side last"));
      const Value source = c.source();
      Value v = own(0, source);
      Value dst = own(2);
      if (c.window) qel_ouvre_deplacements(entries_, kEntries, 1);
      const qel_res r =
          free_first ? qel_unifie_deux_sens(kCtx, &dst, &v) : qel_unifie_deux_sens(kCtx, &v, &dst);
      qel_ferme_deplacements();
      ASSERT_EQ(r, qel_res_ok);
      const Value got = entry(2)->inner;
      EXPECT_EQ(est_libre(entry(0)->inner), c.moved);
      if (c.moved) {
        EXPECT_EQ(got.data, source.data);
        EXPECT_TRUE(same_shape_and_scalars(got, source));
      } else {
        EXPECT_TRUE(same_shape_and_scalars(got, entry(0)->inner));
        if (!qel_scalaire_simple(source.tag)) {
          EXPECT_NE(got.data, source.data);
        }
      }
      release_entries();
    }
}

// A list a variable stands for (not owns), unified whole with a free one,
// is copied at one look when its parts are plain scalars and empty lists,
// and part by part otherwise: either way the caller gets what the copy of
// the same list written in place gives, the same storage stays in use and
// the same proof is kept (told by whether a later build may take the copy
// over once a real was put into it in place).
TEST_F(Unify, AListStoodForCopiesAsTheSameListWritten) {
  struct Case {
    const char* what;
    std::function<Value()> source;
  };
  const Case cases[] = {
      {"scalars and a chained list's end",
       [this] {
         return liste({entier(1), by_ref(4, engine_cell(entier(7))), atome("a"), liste({})});
       }},
      {"a list below the first level",
       [] {
         return liste({entier(1), liste({entier(2)})});
       }},
      {"a free part",
       [] {
         return liste({entier(1), kFreeValue});
       }},
      {"a real",
       [] {
         return liste({entier(1), reel(1.5)});
       }},
      {"a string",
       [] {
         return liste({entier(1), chaine("s")});
       }},
      {"nine parts", [] { return liste(std::vector<Value>(9, entier(3))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Atoms and cells made once stay: what is in use is counted after them.
    Value* source = engine_cell(c.source());
    const PoolFigures before = PoolFigures::now();
    Value results[2];
    qel_res codes[2] = {qel_res_memoire, qel_res_memoire};
    bool taken_over[2];
    for (int way = 0; way < 2; ++way) {
      Value dst = own(2);
      if (way == 0) {
        codes[0] = qel_unifie_liste_ecrite(&entry(2)->inner, source);
      } else {
        Value stood_for = by_ref(1, source);
        codes[1] = qel_unifie_deux_sens(kCtx, &dst, &stood_for);
      }
      ASSERT_EQ(entry(2)->inner.tag, qel_tag_liste);
      *elem(entry(2)->inner, 0) = reel(2.5);
      Value goal = liste({entier(0), ref(2)});
      own(3);
      qel_res r = qel_res_memoire;
      qel_ouvre_deplacements(entries_, kEntries, uint64_t{1} << 2);
      EXPECT_TRUE(qel_unifie_liste_directe(&entry(3)->inner, &goal, &r));
      qel_ferme_deplacements();
      EXPECT_EQ(r, qel_res_ok);
      taken_over[way] = est_libre(entry(2)->inner);
      results[way] = *elem(entry(3)->inner, 1);
      *elem(entry(3)->inner, 1) = kFreeValue;
      // Entry 4, which a part of the source may stand for, stays.
      for (u32 k = 1; k <= 3; ++k) {
        if (entry(k)->kind == kEntryOwnValue) release_value(&entry(k)->inner);
        entry(k)->kind = 0;
      }
      release_value(&goal);
    }
    expect_ways_agree(codes, taken_over, results, before);
    release_value(source);
  }
}
