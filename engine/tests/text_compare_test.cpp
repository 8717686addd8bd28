// Text comparison with options, occurrences and the distance of two texts.
#include "engine/text/text_compare.h"

#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/tests/char_expect.h"
#include "engine/tests/support.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"

namespace {

namespace ce = char_expect;

// Each of these cells gets its own atom in SetUp, so a result atom tells which of the three
// answers came back. BuiltinCases checks its data against predef(k)->data.
constexpr u32 kEgal = 94, kPlusGrand = 95, kPlusPetit = 96;
// These are the four combinations of the case and accent flags: none, case only, accent only, and
// both. Every all-pairs test runs once for each.
constexpr u32 kCaseAccent[] = {0, kTexteSansCasse, kTexteSansAccent,
                               kTexteSansCasse | kTexteSansAccent};

// The cells the comparison reads hold atoms of their own.
class TextCompare : public EngineTest {
 protected:
  // The predefined table must exist before atoms can be written into its cells. Each listed cell
  // then gets a distinct atom named "cell_k", so no two answers share atom data. An ASSERT inside
  // the loop stops set-up at the first failing cell.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    for (u32 k : {44u, 45u, 46u, 47u, 48u, 49u, 51u, 52u, 53u, 54u, 55u, 56u, 94u, 95u, 96u})
      ASSERT_EQ(qel_atome_depuis_texte(predef(k), ("cell_" + std::to_string(k)).c_str()),
                qel_res_ok);
  }
  // Only what str and options pushed is released here. Values such as tolerance lists are owned by
  // the list that holds them and go with it.
  void TearDown() override {
    for (Value& v : temps) release_value(&v);
  }

  // A free value is pushed first and the string is unified into it in place. The returned pointer
  // stays valid while later temporaries are added, because a deque's push_back never moves
  // existing elements.
  Value* str(const std::string& s) {
    temps.push_back(kFreeValue);
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &temps.back(), s.c_str()), qel_res_ok);
    return &temps.back();
  }
  // An option list: cells, or {47, N} pairs given as negative N markers.
  Value* options(std::initializer_list<Value> items) {
    temps.push_back(kFreeValue);
    Value* l = &temps.back();
    EXPECT_EQ(make_list(kCtxEngine, l, static_cast<u32>(items.size())), qel_res_ok);
    u32 i = 0;
    for (const Value& it : items) *cell(list_block(*l)->cells[i++]) = it;
    return l;
  }
  // This is a copy of the atom held by predefined cell k. It owns no storage, so it is not tracked
  // in temps.
  Value opt(u32 k) { return *predef(k); }
  // This builds the pair form of an option: a two-cell list of the approximate marker and the
  // integer n. It is left untracked because options() places it inside a list that is released
  // later.
  Value tolerance(i32 n) {
    Value v = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &v, 2), qel_res_ok);
    *cell(list_block(v)->cells[0]) = *predef(kPredefOptApproche);
    *cell(list_block(v)->cells[1]) = val_entier(n);
    return v;  // released with the list that holds it
  }

  // A vector would reallocate as it grows and leave dangling the pointers that str and options
  // have already handed out.
  std::deque<Value> temps{};  // stable addresses as it grows
};

// ---- Expectations written from the rules ----

i32 expected_step(u32 c1, u32 c2, u32 options) {
  // A zero byte marks the end of a text. Both ended gives equal, only the first ended gives
  // smaller, only the second gives greater.
  if (c1 == 0) return c2 == 0 ? kTexteEgal : kTextePlusPetit;
  if (c2 == 0) return kTextePlusGrand;
  if (c1 == c2) return kTexteContinue;
  // Case-insensitive compares by upper, accent-insensitive by unaccent, and both by fold. A match
  // under the chosen flags lets the comparison continue.
  bool nc = options & kTexteSansCasse, na = options & kTexteSansAccent;
  bool same = (nc && na && ce::fold(c1) == ce::fold(c2)) ||
              (nc && !na && ce::upper(c1) == ce::upper(c2)) ||
              (!nc && na && ce::unaccent(c1) == ce::unaccent(c2));
  if (same) return kTexteContinue;
  // When the folded forms differ, they decide the order. When they tie, the raw bytes decide: 'A'
  // (65) against 'a' (97) gives smaller, as "Abc" against "abc" expects in BuiltinCases.
  if (ce::fold(c1) != ce::fold(c2))
    return ce::fold(c1) < ce::fold(c2) ? kTextePlusPetit : kTextePlusGrand;
  // Equal bytes already returned above, so in practice this branch only sees c1 < c2 or c1 > c2.
  return c1 <= c2 ? kTextePlusPetit : kTextePlusGrand;
}

// The letter a byte counts as in the approximate mode, 0 for none.
u32 letter(u32 c) {
  // Upper first, then unaccent, so an accented lowercase byte and its plain capital map to the
  // same letter. Anything outside A to Z counts as no letter.
  u32 l = ce::unaccent(ce::upper(c));
  return (l >= 'A' && l <= 'Z') ? l : 0;
}

// The pair loops start c at 1: a zero first byte would end the text at once under c_str, and the
// test would no longer exercise c.
std::string two(u32 c, char tail) { return std::string{static_cast<char>(c), tail}; }

// c1 or c2 equal to 0 stands for a text that has ended, so this test also covers the end rules of
// expected_step.
TEST_F(TextCompare, CharacterStepOverAllPairs) {
  for (u32 options : kCaseAccent)
    for (u32 c1 = 0; c1 < 256; ++c1)
      for (u32 c2 = 0; c2 < 256; ++c2)
        ASSERT_EQ(qel_compare_caracteres(static_cast<unsigned char>(c1),
                                         static_cast<unsigned char>(c2), options),
                  expected_step(c1, c2, options))
            << c1 << " " << c2 << " options " << options;
}

TEST_F(TextCompare, TextsUnderCaseAndAccentOverAllPairs) {
  // c1 'q' against c2 'q': equal when the characters agree, else their order.
  for (u32 options : kCaseAccent)
    for (u32 c1 = 1; c1 < 256; ++c1)
      for (u32 c2 = 1; c2 < 256; ++c2) {
        i32 step = expected_step(c1, c2, options);
        // A continue on the first bytes leaves the identical 'q' tails to decide, so the whole
        // texts compare equal.
        i32 want = step == kTexteContinue ? kTexteEgal : step;
        ASSERT_EQ(
            qel_compare_textes_resultat(two(c1, 'q').c_str(), two(c2, 'q').c_str(), options, 0),
            want)
            << c1 << " " << c2 << " options " << options;
      }
}

TEST_F(TextCompare, WildcardOverAllPairs) {
  for (u32 cv : kCaseAccent) {
    u32 options = kTexteJoker | cv;
    for (u32 c1 = 1; c1 < 256; ++c1)
      for (u32 c2 = 1; c2 < 256; ++c2) {
        // A '*' in the pattern agrees with any byte. Otherwise the plain step under the same case
        // and accent flags must continue.
        bool agree = c1 == '*' || expected_step(c1, c2, cv) == kTexteContinue;
        // Pattern c1 'z' against c2 'z': before any '*' a difference orders.
        i32 want = agree ? kTexteEgal : expected_step(c1, c2, cv);
        ASSERT_EQ(
            qel_compare_textes_resultat(two(c1, 'z').c_str(), two(c2, 'z').c_str(), options, 0),
            want)
            << c1 << " " << c2 << " options " << cv;
        // Pattern '*' c1 against "ab" c2: after a '*' a failed match is greater.
        std::string pattern = std::string("*") + static_cast<char>(c1);
        std::string text = std::string("ab") + static_cast<char>(c2);
        // A mismatch after a '*' is always greater, whatever the byte order would say.
        want = agree ? kTexteEgal : kTextePlusGrand;
        ASSERT_EQ(qel_compare_textes_resultat(pattern.c_str(), text.c_str(), options, 0), want)
            << c1 << " " << c2 << " options " << cv;
      }
  }
}

TEST_F(TextCompare, ApproximateOverAllPairs) {
  // Six copies of c1 against six of c2: threshold 5, distance 0 when both
  // count as the same letter or as none, 6 when one only is a letter, 12 when
  // they are different letters; not equal, the plain order decides.
  for (u32 cv : kCaseAccent) {
    u32 options = kTexteApproche | cv;
    for (u32 c1 = 1; c1 < 256; ++c1)
      for (u32 c2 = 1; c2 < 256; ++c2) {
        std::string t1(6, static_cast<char>(c1)), t2(6, static_cast<char>(c2));
        i32 step = expected_step(c1, c2, cv);
        // Two digits such as '1' and '2' both map to no letter, so they come out equal even though
        // their plain step orders them.
        i32 want = (letter(c1) == letter(c2) || step == kTexteContinue) ? kTexteEgal : step;
        ASSERT_EQ(qel_compare_textes_resultat(t1.c_str(), t2.c_str(), options, 0), want)
            << c1 << " " << c2 << " options " << cv;
      }
  }
}

// Built-in 147 with an option list; the comparison atom or the result code.
struct Case147 {
  const char* a;
  const char* b;
  std::vector<u32> cells;  // option cells in order
  // This is the result code expected from qel_compare_textes for this case.
  qel_res code;
  u32 answer;  // comparison cell for relation 0, else 0
};

TEST_F(TextCompare, BuiltinCases) {
  const Case147 cases[] = {
      {"abc", "abd", {}, qel_res_ok, kPlusPetit},
      {"abc", "ab", {}, qel_res_ok, kPlusGrand},
      {"ab", "abc", {}, qel_res_ok, kPlusPetit},
      {"Abc", "abc", {}, qel_res_ok, kPlusPetit},
      {"abc", "abc", {}, qel_res_ok, kEgal},
      {"", "", {}, qel_res_ok, kEgal},
      {"abc", "ABC", {51, 48}, qel_res_ok, 0},
      {"abc", "ABC", {48, 51}, qel_res_echec, 0},  // the relation resets the word
      {"abc", "ABC", {48}, qel_res_ok, kEgal},
      {"\xe9t\xe9", "ete", {51, 49}, qel_res_ok, 0},
      {"\xe9t\xe9", "ete", {51, 48}, qel_res_echec, 0},
      {"\xe9t\xe9", "ETE", {51, 48, 49}, qel_res_ok, 0},
      {"ell", "hello", {51, 45}, qel_res_ok, 0},
      {"elo", "hello", {51, 45}, qel_res_echec, 0},
      {"", "hello", {51, 45}, qel_res_ok, 0},
      {"ELL", "hello", {51, 45, 48}, qel_res_ok, 0},
      {"hello!", "hello", {51, 45}, qel_res_echec, 0},
      {"abc", "abcdef", {51, 46}, qel_res_ok, 0},
      {"abcdef", "abc", {51, 46}, qel_res_ok, 0},
      {"abd", "abcdef", {51, 46}, qel_res_echec, 0},
      {"a*c", "abbbc", {51, 44}, qel_res_ok, 0},
      {"a*c", "ac", {51, 44}, qel_res_ok, 0},
      {"a*c", "abd", {51, 44}, qel_res_echec, 0},
      {"a*c", "a", {51, 44}, qel_res_echec, 0},  // the text ends at the '*'
      {"a**", "a", {51, 44}, qel_res_ok, 0},
      {"*", "", {51, 44}, qel_res_ok, 0},
      {"*b*d*", "abcde", {51, 44}, qel_res_ok, 0},
      {"*b*d", "abcde", {51, 44}, qel_res_echec, 0},
      {"A*C", "abbbc", {51, 44, 48}, qel_res_ok, 0},
      {"abc", "abcdefghijkl", {51, 47}, qel_res_echec, 0},  // 18 over 8: plain
      {"listen", "silent", {51, 47}, qel_res_ok, 0},
      {"abc", "abd", {52}, qel_res_ok, 0},
      {"abd", "abc", {53}, qel_res_ok, 0},
      {"abc", "abc", {55}, qel_res_ok, 0},
      {"abc", "abd", {54}, qel_res_ok, 0},
      {"abd", "abc", {56}, qel_res_echec, 0},
      {"abc", "abc", {56}, qel_res_ok, 0},
      {"ell", "hello", {51, 45, 44}, qel_res_echec, 0},  // wildcard clears substring
      {"ell", "hello", {44, 45, 51}, qel_res_echec, 0},
      {"abc", "abc", {95}, qel_res_mauvais_type, 0},  // not an option
  };
  // Each case pushes its own result and list into temps, so TearDown frees everything this loop
  // builds.
  for (const Case147& c : cases) {
    temps.push_back(kFreeValue);
    Value* result = &temps.back();
    std::vector<Value> items;
    for (u32 k : c.cells) items.push_back(opt(k));
    temps.push_back(kFreeValue);
    Value* list = &temps.back();
    ASSERT_EQ(make_list(kCtxEngine, list, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i) *cell(list_block(*list)->cells[i]) = items[i];
    EXPECT_EQ(qel_compare_textes(kCtxInterp, str(c.a), str(c.b), list, result), c.code)
        << c.a << " / " << c.b;
    // The answer is only checked where a nonzero cell is given, that is, where the result atom
    // should have been unified.
    if (c.answer) {
      EXPECT_EQ(result->tag, qel_tag_atome) << c.a << " / " << c.b;
      EXPECT_EQ(result->data, predef(c.answer)->data) << c.a << " / " << c.b;
    }
  }
}

TEST_F(TextCompare, OptionForms) {
  Value result = kFreeValue;
  // A single option atom.
  Value eq = opt(51);
  // A lone option atom is accepted in place of a list.
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("x"), str("x"), &eq, &result), qel_res_ok);
  // Atoms as texts.
  Value a1 = *predef(94), a2 = *predef(94);
  // Atoms are accepted as the texts being compared.
  EXPECT_EQ(qel_compare_textes(kCtxInterp, &a1, &a2, &eq, &result), qel_res_ok);
  // [approximate, N]: N widens the threshold.
  Value* wide = options({opt(51), tolerance(20)});
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("abc"), str("abcdefghijkl"), wide, &result),
            qel_res_ok);
  Value* plain = options({opt(51), tolerance(0)});
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("abcd"), str("abxy"), plain, &result), qel_res_ok);
  // A negative tolerance narrows the threshold, so "abcd" against "abxy", which passes with 0, now
  // fails.
  Value* narrow = options({opt(51), tolerance(-3)});
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("abcd"), str("abxy"), narrow, &result),
            qel_res_echec);
  // A tolerance of 40000 is refused as out of range before any comparison is made.
  Value* huge = options({opt(51), tolerance(40000)});
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("a"), str("a"), huge, &result), qel_res_hors_limite);
  // Wrong kinds.
  Value n = val_entier(3);
  EXPECT_EQ(qel_compare_textes(kCtxInterp, &n, str("a"), &eq, &result), qel_res_mauvais_type);
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("a"), &n, &eq, &result), qel_res_mauvais_type);
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("a"), str("a"), &n, &result), qel_res_mauvais_type);
  Value* bad_item = options({opt(51), val_entier(1)});
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("a"), str("a"), bad_item, &result),
            qel_res_mauvais_type);
  Value* bad_pair = options({tolerance(1), opt(48)});
  *cell(list_block(*cell(list_block(*bad_pair)->cells[0]))->cells[0]) = opt(48);
  EXPECT_EQ(qel_compare_textes(kCtxInterp, str("a"), str("a"), bad_pair, &result),
            qel_res_mauvais_type);
}

TEST_F(TextCompare, RelationsAndResults) {
  // These relation numbers are refused with the wrong-sort code.
  for (u32 bad : {1u, 2u, 3u, 10u, 15u}) {
    Value r = kFreeValue;
    EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "a", "a", bad, 0, &r), qel_res_mauvaise_sorte)
        << bad;
  }
  // Relation 0 unifies: a result already bound to the answer succeeds, to
  // another atom fails.
  Value same = *predef(kEgal), other = *predef(kPlusGrand);
  EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "a", "a", 0, 0, &same), qel_res_ok);
  EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "a", "a", 0, 0, &other), qel_res_echec);
  // Each relation against each outcome.
  struct Row {
    u32 relation;
    bool greater, equal, less;
  } rows[] = {{4, true, false, false}, {5, true, true, false},  {6, false, false, true},
              {7, false, true, true},  {8, false, true, false}, {9, true, false, true}};
  // Each relation is tried on a greater pair ("b", "a"), an equal pair, and a less pair. Success
  // must match the row's flag for that outcome.
  for (const Row& r : rows) {
    Value x = kFreeValue;
    EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "b", "a", r.relation, 0, &x) == qel_res_ok,
              r.greater);
    EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "a", "a", r.relation, 0, &x) == qel_res_ok,
              r.equal);
    EXPECT_EQ(qel_compare_textes_options(kCtxEngine, "a", "b", r.relation, 0, &x) == qel_res_ok,
              r.less);
  }
}

TEST_F(TextCompare, DistanceAndThreshold) {
  struct Case {
    const char* a;
    const char* b;
    i32 n, distance, threshold;
  } cases[] = {
      {"abc", "cab", -1, 0, 4},
      {"abc", "abcd", -1, 2, 4},
      {"abc", "abcdefghijkl", 0, 18, 8},  // doubled difference over the threshold
      {"abc", "abd", 0, 2, 5},
      {"abcdef", "abcdefgh", 0, 6, 5},  // doubled difference 4, then letters g and h
      {"\xe9T\xc9", "ete", -1, 0, 4},   // accents and case dropped in the counts
      {"12-3", "", -1, 4, 4},
  };
  for (const Case& c : cases) {
    i32 d = 0, t = 0;
    // Both the distance and the threshold come back through out-parameters. n changes the
    // threshold for the same texts: "abc" gives 4 with n -1 and 5 with n 0.
    qel_distance_seuil(c.a, c.b, c.n, &d, &t);
    EXPECT_EQ(d, c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(t, c.threshold) << c.a << " / " << c.b;
  }
  Value r = kFreeValue;
  EXPECT_EQ(qel_distance_textes(kCtxInterp, str("abc"), str("cab"), &r), qel_res_ok);
  EXPECT_EQ(r.tag, qel_tag_entier);
  EXPECT_EQ(r.data, 0u);
  Value r2 = kFreeValue;
  EXPECT_EQ(qel_distance_textes(kCtxInterp, str("abc"), str("abcd"), &r2), qel_res_ok);
  EXPECT_EQ(r2.data, 2u);
  // A result already bound to 3 fails because the distance is 2, so the result is unified rather
  // than overwritten.
  Value bound = val_entier(3);
  EXPECT_EQ(qel_distance_textes(kCtxInterp, str("abc"), str("abcd"), &bound), qel_res_echec);
  // Unlike qel_compare_textes, the distance built-in rejects an atom on either side.
  Value atom = *predef(94);
  EXPECT_EQ(qel_distance_textes(kCtxInterp, &atom, str("a"), &r), qel_res_mauvais_type);
  EXPECT_EQ(qel_distance_textes(kCtxInterp, str("a"), &atom, &r), qel_res_mauvais_type);
}

TEST_F(TextCompare, Occurrences) {
  struct Case {
    const char* text;
    Value what;
    qel_res code;
    i32 count;
  };
  // An atom is refused as the thing searched for, yet it is accepted as the text itself below,
  // where its name is searched.
  Value atom = *predef(94);
  // Strings count overlapping occurrences: "ll" is found 3 times in "llll". An empty or longer
  // needle finds 0. Code 70000 is out of range.
  const Case cases[] = {
      {"hello", val_entier(108), qel_res_ok, 2},
      {"hello", val_long(108), qel_res_ok, 2},
      {"h\xe9llo", val_entier(233), qel_res_ok, 1},
      {"hello", val_entier(0), qel_res_ok, 0},
      {"hello", val_long(70000), qel_res_hors_limite, 0},
      {"llll", *str("ll"), qel_res_ok, 3},
      {"aaa", *str("aa"), qel_res_ok, 2},
      {"hello", *str("l"), qel_res_ok, 2},
      {"hello", *str(""), qel_res_ok, 0},
      {"hi", *str("high"), qel_res_ok, 0},
      {"Hello", *str("h"), qel_res_ok, 0},  // exact bytes
      {"hello", atom, qel_res_mauvais_type, 0},
  };
  for (const Case& c : cases) {
    Value what = c.what, r = kFreeValue;
    EXPECT_EQ(qel_compte_occurrences(kCtxInterp, str(c.text), &what, &r), c.code) << c.text;
    if (c.code == qel_res_ok) {
      EXPECT_EQ(r.tag, qel_tag_entier);
      EXPECT_EQ(static_cast<i32>(r.data), c.count) << c.text;
    }
  }
  Value r = kFreeValue, code = val_entier(108);
  EXPECT_EQ(qel_compte_occurrences(kCtxInterp, &atom, &code, &r), qel_res_ok);  // atom's name
  Value real_code = kFreeValue;
  // The real 108.4 counts as code 108, so 'l' is found twice in "hello".
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &real_code, 108.4), qel_res_ok);
  Value r3 = kFreeValue;
  EXPECT_EQ(qel_compte_occurrences(kCtxInterp, str("hello"), &real_code, &r3), qel_res_ok);
  EXPECT_EQ(r3.data, 2u);
  // real_code owns a block and was not pushed to temps, so it must be released here.
  release_value(&real_code);
  Value n = val_entier(1);
  // An integer as the text is refused, even with a valid code to search for.
  EXPECT_EQ(qel_compte_occurrences(kCtxInterp, &n, &code, &r), qel_res_mauvais_type);
}

}  // namespace
