// Standard order, criteria, the stable merge sort and the filter.
#include "builtins/compare.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/tests/support.h"
#include "engine/memory/allocator.h"
#include "engine/tests/interp_fixture.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxEngine;

// Fixture for the comparison, sort and filter built-ins. SetUp builds the predefined table first,
// then gives the comparison-answer cells, the reversed-order cell and cells 62 and 63 the names
// the tests read back. Every value passed through keep is released in TearDown.
class Compare : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    // "descending" fills kPredefOrdreInverse, which the Criteria cases use to reverse a key. 62
    // and 63 are the filter modes the Filter tests pass by cell number.
    const std::pair<u32, const char*> names[] = {
        {kPredefEgal, "="},      {kPredefPlusGrand, ">"},
        {kPredefPlusPetit, "<"}, {kPredefOrdreInverse, "descending"},
        {62, "any_group"},       {63, "every_group"}};
    for (auto& [k, name] : names) ASSERT_EQ(qel_atome_depuis_texte(predef(k), name), qel_res_ok);
  }
  void TearDown() override {
    for (Value& v : owned_) release_value(&v);
  }

  // Returns a pointer into owned_. It stays valid only because owned_ is reserved for 256 values
  // and so never reallocates. A single test that keeps more than 256 values would move the earlier
  // ones.
  Value* keep(Value v) {
    owned_.push_back(v);
    return &owned_.back();
  }
  static Value atome(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, s), qel_res_ok);
    return v;
  }
  static Value chaine(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtx, &v, s), qel_res_ok);
    return v;
  }
  static Value reel(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtx, &v, d), qel_res_ok);
    return v;
  }
  // The items are stored straight into the new list's cells, so the list owns them. Releasing the
  // list releases them; they must not also be kept on their own.
  static Value liste(std::vector<Value> items) {
    Value v = kFreeValue;
    EXPECT_EQ(make_list(kCtx, &v, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i) *cell(list_block(v)->cells[i]) = items[i];
    return v;
  }
  // Builds a compound of functor f whose argument cells take args in order; the functor atom is a
  // local temporary.
  static Value terme(const char* f, std::vector<Value> args) {
    Value fa = atome(f);
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kCtx, &v, &fa, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i) *cell(term_block(v)->args[i]) = args[i];
    return v;
  }
  // A decimal-tagged value over a freshly allocated 5-byte block with a fixed payload. It is used
  // only to check where decimals fall in the standard order.
  static Value decimal_un() {
    u32 b = 0;
    EXPECT_EQ(block_alloc(&b, 1, 5, 0), qel_res_ok);
    memcpy(at<char>(b), "\x01+@1", 5);
    return Value{qel_tag_decimal, b};
  }
  static Value* elem(const Value& v, u32 i) { return cell(list_block(v)->cells[i]); }
  // The comparison atom a result holds: "=", ">", "<", or "" when none.
  static std::string answer(const Value& v) {
    // After a failed comparison the result stays free, so this gives "". The cases' expected order
    // for a 0 result is therefore "".
    return v.tag == qel_tag_atome ? atom_name(v.data) : "";
  }
  // A pair [name, key] for sorting.
  static Value paire(const char* name, i32 key) { return liste({atome(name), val_entier(key)}); }
  // Wraps qel_compare_paires as a native of the comparison kind. A pointer-tagged value like this
  // is what the sort built-ins accept as a criterion.
  static Value pair_criterion() {
    return Value{qel_tag_pointeur,
                 qel_native_of(kNativeComparison, &qel_compare_paires, "qel_compare_paires")};
  }

  // The reserve is what keeps keep's pointers stable (see keep).
  std::vector<Value> owned_ = [] {
    std::vector<Value> v;
    v.reserve(256);
    return v;
  }();
};

TEST_F(Compare, StandardOrder) {
  struct Case {
    Value a, b;
    qel_res want;
    const char* order;
    const char* what;
  };
  // Each case gives two operands, the expected result code (1 success, 0 failure) and the answer
  // atom. A 0 case expects no atom at all, not an atom meaning "unordered".
  std::vector<Case> cases = {
      {val_entier(3), reel(3.0), 1, "=", "3 / 3.0"},
      {val_entier(2), reel(2.5), 1, "<", "2 / 2.5"},
      {reel(2.5), val_entier(2), 1, ">", "2.5 / 2"},
      {reel(2.5), val_long(7), 0, "", "a real has no answer against a long"},
      {reel(2.5), chaine("x"), 0, "", "a real has no answer against a string"},
      {reel(NAN), val_entier(1), 1, "=", "NaN equals any number"},
      {val_long(-70000), val_entier(5), 1, "<", "long / short"},
      {val_entier(7), chaine("abc"), 1, "<", "number / string"},
      {val_entier(7), decimal_un(), 1, "<", "number / decimal"},
      {val_entier(7), kFreeValue, 1, "<", "number / free"},
      {chaine("abc"), val_entier(7), 1, ">", "string / number"},
      {chaine("abc"), chaine("ABC"), 1, "=", "strings ignore case"},
      {chaine("\xe9t\xe9"), chaine("ETE"), 1, "=", "strings ignore accents"},
      {chaine("abc"), atome("abd"), 1, "<", "string / atom by name"},
      {chaine("abc"), liste({}), 1, "<", "string / list"},
      {atome("abc"), atome("ABC"), 1, ">", "atoms: folded tie, then byte codes"},
      {atome("abc"), chaine("abc"), 1, "=", "atom / string"},
      {atome("a"), reel(1.0), 1, ">", "atom / number"},
      {atome("a"), liste({}), 1, "<", "atom / list"},
      {liste({val_entier(1), val_entier(2)}), liste({val_entier(1), val_entier(2), val_entier(3)}),
       1, "<", "shorter list first"},
      {liste({val_entier(1), val_entier(3)}), liste({val_entier(1), val_entier(2), val_entier(3)}),
       1, ">", "first differing element decides"},
      {liste({atome("a")}), liste({atome("a")}), 1, "=", "equal lists"},
      {liste({reel(1.5)}), liste({val_long(1)}), 0, "", "an element pair without answer"},
      {liste({}), atome("z"), 1, ">", "list / atom"},
      {liste({}), terme("f", {}), 1, "<", "list / compound"},
      {kFreeValue, val_entier(1), 1, "=", "free / anything"},
      {terme("f", {}), terme("f", {}), 0, "", "compounds have no answer"},
      {decimal_un(), val_entier(1), 0, "", "decimals have no answer"},
      {Value{qel_tag_pointeur, 1}, val_entier(1), 0, "", "natives have no answer"},
  };
  // Operands are kept so the strings, lists and terms built for each case are released at
  // teardown; each result starts free.
  for (Case& c : cases) {
    Value* result = keep(kFreeValue);
    EXPECT_EQ(qel_compare_types(kCtx, keep(c.a), keep(c.b), result), c.want) << c.what;
    EXPECT_EQ(answer(*result), c.order) << c.what;
  }
  // A bound result makes the comparison a test.
  Value* less = keep(*predef(kPredefPlusPetit));
  // With the result already bound to "<", the call only succeeds when the operands really are in
  // that order: 1 vs 2 gives 1, 2 vs 1 gives 0.
  EXPECT_EQ(qel_compare_ordre(keep(val_entier(1)), keep(val_entier(2)), less), 1);
  EXPECT_EQ(qel_compare_ordre(keep(val_entier(2)), keep(val_entier(1)), less), 0);
  // The atom row on its own.
  Value* r = keep(kFreeValue);
  EXPECT_EQ(qel_compare_atome(keep(atome("b")), keep(atome("a")), r), 1);
  EXPECT_EQ(answer(*r), ">");
  // The atom-only comparison refuses a non-atom operand with qel_res_mauvais_type rather than
  // failing.
  EXPECT_EQ(qel_compare_atome(keep(val_entier(1)), keep(atome("a")), keep(kFreeValue)),
            qel_res_mauvais_type);
}

// The list's only element is a free-tagged value naming a local entry block whose own value is 4.
// The ">" against [3] can only come out if the comparison follows that reference to 4.
TEST_F(Compare, ListElementsAreFollowedThroughReferences) {
  u32 entries = 0;
  ASSERT_EQ(block_alloc(&entries, sizeof(LocalEntryView), 1, 0), qel_res_ok);
  *at<LocalEntryView>(entries) = LocalEntryView{kEntryOwnValue, 0, 0, val_entier(4)};
  Value* a = keep(liste({Value{qel_tag_libre, entries}}));
  Value* b = keep(liste({val_entier(3)}));
  Value* r = keep(kFreeValue);
  EXPECT_EQ(qel_compare_ordre(a, b, r), 1);
  EXPECT_EQ(answer(*r), ">");
  // The entry block is not a Value in owned_, so it is freed by hand once the lists no longer need
  // it.
  block_free(entries);
}

TEST_F(Compare, PairSortKeepsEqualKeysInOrder) {
  // Keys 2, 1, 2: "a" (key 1) must move first while "b" and "c" (both key 2) keep their input
  // order.
  Value* list = keep(liste({paire("b", 2), paire("a", 1), paire("c", 2)}));
  Value* crit = keep(pair_criterion());
  ASSERT_EQ(qel_trie_criteres_liste(list, crit), qel_res_ok);
  const char* want[] = {"a", "b", "c"};
  for (u32 i = 0; i < 3; ++i) EXPECT_STREQ(atom_name(elem(*elem(*list, i), 0)->data), want[i]);
}

// Every range size path (two, three, merge) with many equal keys.
TEST_F(Compare, MergeSortIsStableAtEverySize) {
  Value* crit = keep(pair_criterion());
  // The sizes reach the two-element and three-element ranges and the merge path. Key (i*7+3)%4
  // cycles 3, 2, 1, 0 for i = 0..3, so every size above 3 repeats each key.
  for (i32 n : {2, 3, 4, 5, 7, 64, 301}) {
    std::vector<Value> items;
    std::vector<std::string> names;
    for (i32 i = 0; i < n; ++i) {
      // Each name is "e" plus the element's input index, so the index survives the sort and can be
      // recovered later.
      names.push_back("e" + std::to_string(i));
      items.push_back(paire(names.back().c_str(), (i * 7 + 3) % 4));
    }
    // Built without keep because it is released at the end of each round.
    Value list = liste(items);
    ASSERT_EQ(qel_trie_criteres_liste(&list, crit), qel_res_ok) << n;
    i32 prev_key = -1, prev_index = -1;
    for (i32 i = 0; i < n; ++i) {
      Value* p = elem(list, static_cast<u32>(i));
      i32 key = static_cast<i32>(elem(*p, 1)->data);
      // Skipping the leading 'e' gives the input index, e.g. "e12" gives 12. Equal keys must show
      // rising indexes, which is what stability means here.
      i32 index = std::stoi(atom_name(elem(*p, 0)->data) + 1);
      ASSERT_LE(prev_key, key) << "size " << n << " at " << i;
      if (key == prev_key) {
        ASSERT_LT(prev_index, index) << "size " << n << " at " << i;
      }
      prev_key = key;
      prev_index = index;
    }
    release_value(&list);
  }
}

// A native criterion that fails on its k-th call.
i32 g_calls_left = 0;
// Counts down a global. With g_calls_left = 1 the first call compares normally and the second
// returns qel_res_mauvais_type.
qel_res failing_after(Value* a, Value* b, Value* r) {
  if (--g_calls_left < 0) return qel_res_mauvais_type;
  return qel_compare_ordre(a, b, r);
}
// A native criterion that answers with something that is no comparison atom.
qel_res answers_integer(Value*, Value*, Value* r) { return qel_unifie_entier(kCtx, r, 1); }
// The slot comparison the object model installs, faked: it orders the
// objects themselves (short integers) by the standard order.
qel_res fake_slot_compare(Value* a, Value* b, Value* key, Value* r) {
  if (key->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (strcmp(atom_name(key->data), "same") == 0) return unify(kCtx, predef(kPredefEgal), r);
  return qel_compare_ordre(a, b, r);
}

TEST_F(Compare, Criteria) {
  Value* one = keep(val_entier(1));
  Value* two = keep(val_entier(2));
  // Preset to 9 so a case that leaves order unwritten can be told apart from one that writes 0.
  i32 order = 9;
  // Without the object model slot-key criteria are not available.
  qel_installe_compare_slot(nullptr);
  EXPECT_EQ(qel_compare_criteres(one, two, keep(liste({atome("k")})), &order, 1),
            qel_res_non_disponible);
  qel_installe_compare_slot(&fake_slot_compare);
  struct Case {
    Value criteria;
    u32 three_way;
    qel_res want;
    i32 order;
    const char* what;
  };
  // three_way 1 expects -1, 0 or 1. With 0, only "greater" counts, so "1 before 2" gives 0. A
  // [key, atom] pair reverses only with the descending atom. Criteria are tried in turn until one
  // is not "=". A native criterion of another kind gives 11.
  std::vector<Case> cases = {
      {liste({atome("k")}), 1, 1, -1, "key: 1 before 2"},
      {liste({atome("k")}), 0, 1, 0, "less counts as not greater"},
      {liste({liste({atome("k"), *predef(kPredefOrdreInverse)})}), 1, 1, 1, "reversed"},
      {liste({liste({atome("k"), atome("ascending")})}), 1, 1, -1, "other order atom"},
      {liste({atome("same"), liste({atome("k"), *predef(kPredefOrdreInverse)})}), 1, 1, 1,
       "first equal, second decides"},
      {liste({atome("same")}), 1, 1, 0, "all equal"},
      {liste({}), 1, 1, 0, "no criterion"},
      {liste({val_entier(3)}), 1, 0, 0, "criterion of a wrong kind"},
      {liste({liste({atome("k")})}), 1, 0, 0, "one-element criterion"},
      {val_entier(3), 1, 0, 0, "criteria of a wrong kind"},
      {Value{qel_tag_pointeur, qel_native_of(kNativeComparison, &answers_integer, "int")}, 1, 0, 0,
       "answer that is no comparison atom"},
      {Value{qel_tag_pointeur, qel_native_of(kNativeOther, &answers_integer, "other")}, 1, 11, 0,
       "native of another kind"},
  };
  for (Case& c : cases) {
    order = 9;
    EXPECT_EQ(qel_compare_criteres(one, two, keep(c.criteria), &order, c.three_way), c.want)
        << c.what;
    // Order is only checked for successful cases; failures may leave it at any value.
    if (c.want == 1) {
      EXPECT_EQ(order, c.order) << c.what;
    }
  }
  // Uninstalled again so later tests start without the fake comparison.
  qel_installe_compare_slot(nullptr);
}

TEST_F(Compare, SortStopsAtTheFirstFailingComparison) {
  Value* list = keep(liste({val_entier(3), val_entier(1), val_entier(2), val_entier(0)}));
  Value* crit =
      keep(Value{qel_tag_pointeur, qel_native_of(kNativeComparison, &failing_after, "fail")});
  // The sort of four elements reaches a second comparison, so it must stop there and return that
  // call's code.
  g_calls_left = 1;
  EXPECT_EQ(qel_trie_criteres_liste(list, crit), qel_res_mauvais_type);
  // Even after the aborted sort, all four cells are still in the list.
  EXPECT_EQ(list_block(*list)->count, 4u);  // cells are only moved, never lost
  // A one-element list and a non-list both fail with 0 under this criterion.
  EXPECT_EQ(qel_trie_criteres_liste(keep(liste({val_entier(1)})), crit), qel_res_echec);
  EXPECT_EQ(qel_trie_criteres_liste(keep(val_entier(1)), crit), qel_res_echec);
}

TEST_F(Compare, SortBuiltinCopiesThenSorts) {
  Value* crit = keep(pair_criterion());
  Value* src = keep(liste({paire("b", 2), paire("a", 1)}));
  // Cell counts are taken before the scope. After dst is released, the difference between made and
  // free cells must be unchanged, so the copy-and-sort keeps no cell.
  u32 free_cells = qel_stats_cellules().free_count;
  u32 made_cells = qel_stats_cellules().made;
  {
    Value dst = kFreeValue;
    ASSERT_EQ(qel_trie_liste_criteres(kCtx, src, &dst, crit), qel_res_ok);
    EXPECT_STREQ(atom_name(elem(*elem(dst, 0), 0)->data), "a");
    // The sort works on a copy: dst is ordered while src still starts with "b".
    EXPECT_STREQ(atom_name(elem(*elem(*src, 0), 0)->data), "b");  // the source is untouched
    // A bound destination or a source that is not a list fails, doing nothing.
    EXPECT_EQ(qel_trie_liste_criteres(kCtx, src, &dst, crit), qel_res_echec);
    Value other = kFreeValue;
    EXPECT_EQ(qel_trie_liste_criteres(kCtx, keep(atome("x")), &other, crit), qel_res_echec);
    EXPECT_TRUE(est_libre(other));
    release_value(&dst);
  }
  EXPECT_EQ(made_cells - free_cells,
            qel_stats_cellules().made - qel_stats_cellules().free_count);  // no cell kept
  Value empty = kFreeValue;
  // An empty source gives an empty list rather than leaving the destination free.
  EXPECT_EQ(qel_trie_liste_criteres(kCtx, keep(liste({})), &empty, crit), qel_res_ok);
  EXPECT_EQ(empty.tag, qel_tag_liste);
  EXPECT_EQ(list_block(empty)->count, 0u);
  release_value(&empty);
}

// A native filter routine: even short integers are selected.
qel_res even(Value* element, Value* decision) {
  if (element->tag == qel_tag_entier && static_cast<i32>(element->data) % 2 == 0)
    return unify(kCtx, predef(kPredefEgal), decision);
  return qel_res_ok;
}
// A routine that returns 10 for every element.
qel_res refuses(Value*, Value*) { return qel_res_mauvais_type; }

TEST_F(Compare, Filter) {
  Value* src = keep(liste({val_entier(1), val_entier(2), val_entier(4), val_entier(5)}));
  Value* any_group = predef(62);
  Value* every_group = predef(63);
  Value* out = keep(kFreeValue);
  Value* evens = keep(Value{qel_tag_pointeur, qel_native_of(kNativeOther, &even, "even")});
  // With the routine as conditions, only 2 and 4 out of [1, 2, 4, 5] are copied out, in source
  // order.
  ASSERT_EQ(qel_filtre_liste(src, out, any_group, evens), qel_res_ok);
  ASSERT_EQ(list_block(*out)->count, 2u);
  EXPECT_EQ(elem(*out, 0)->data, 2u);
  EXPECT_EQ(elem(*out, 1)->data, 4u);

  struct Case {
    Value* mode;
    Value conditions;
    qel_res want;
    u32 kept;
    const char* what;
  };
  Value no_groups = liste({});
  // Conditions are a list of groups. With no groups, every-group mode keeps all elements and
  // any-group mode keeps none. A single empty group flips both. Any code other than 1 from a
  // condition ends the whole filter with that code.
  std::vector<Case> cases = {
      {every_group, liste({}), 1, 4, "no group: every element in every-group mode"},
      {any_group, liste({}), 1, 0, "no group: none in any-group mode"},
      {any_group, liste({liste({})}), 1, 4, "an empty group holds in any-group mode"},
      {every_group, liste({liste({})}), 1, 0, "an empty group rejects in every-group mode"},
      // The elements are numbers, not objects: the slot read is refused with
      // 10, which ends the filter.
      {any_group, liste({liste({liste({atome("k"), kFreeValue, val_entier(2)})})}), 10, 0,
       "slot read on a non-object"},
      {every_group, liste({liste({val_entier(1)})}), 10, 0, "condition of a wrong shape"},
      {any_group, val_entier(3), 1, 0, "conditions of another kind select nothing"},
      {any_group, Value{qel_tag_pointeur, qel_native_of(kNativeOther, &refuses, "refuses")}, 10, 0,
       "a routine that does not succeed ends the filter"},
  };
  for (Case& c : cases) {
    Value* o = keep(kFreeValue);
    EXPECT_EQ(qel_filtre_liste(src, o, c.mode, keep(c.conditions)), c.want) << c.what;
    // The kept count is only checked for successful cases.
    if (c.want == 1) {
      EXPECT_EQ(list_block(*o)->count, c.kept) << c.what;
    }
  }
  release_value(&no_groups);
  // A mode atom that is neither of the two group modes gives 10.
  EXPECT_EQ(qel_filtre_liste(src, keep(kFreeValue), keep(atome("neither")), evens),
            qel_res_mauvais_type);
}

// Number conditions on objects' slots, with a running knowledge base: the
// ordering relations compare numbers by value across their kinds.
class NumericFilter : public InterpTest {
 protected:
  // The stored-value method, reduced to reading a slot's plain value; like
  // the method, it answers through its argument.
  static qel_res lit_valeur(qel_mot_contexte ctx, Value* selector, Value* receiver, Value* slot,
                            Value* argument, Value*) {
    // The installer selector is answered with success and nothing else. Every other selector reads
    // the receiver's slot and unifies its value with the argument.
    if (selector->data == obj_atom(kObjSelInstaller)->data) return qel_res_ok;
    Value* c = nullptr;
    qel_res r = qel_get_slot(ctx, receiver, slot, &c);
    return r == qel_res_ok ? unify(ctx, c, argument) : r;
  }
  void SetUp() override {
    InterpTest::SetUp();
    avant_ = qel_seams_methodes()->valeurs;
    qel_seams_methodes()->valeurs = lit_valeur;
  }
  void TearDown() override {
    qel_seams_methodes()->valeurs = avant_;
    InterpTest::TearDown();
  }
  MethodDispatcher avant_ = nullptr;
};

TEST_F(NumericFilter, OrderingRelationsCompareNumbers) {
  Value modele = atom("nf_capteur"), parent = *obj_atom(kObjModeleSysteme);
  Value option = *obj_atom(kObjOptionSimple), mesure = atom("nf_mesure");
  // A model with a value method on the mesure slot. Four instances then get 5, the long 100000, 10
  // and -3.
  ASSERT_EQ(qel_definit_modele(kCtxEngine, &modele, &parent, &option), qel_res_ok);
  Value impl = *obj_atom(kObjImplValeurs), rien = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &modele, &mesure, &impl, &rien), qel_res_ok);
  release_value(&rien);
  const Value mesures[] = {val_entier(5), val_long(100000), val_entier(10), val_entier(-3)};
  std::vector<Value> capteurs;
  for (size_t i = 0; i < std::size(mesures); ++i) {
    Value c = atom(("nf_c" + std::to_string(i)).c_str());
    ASSERT_EQ(qel_instancie_modele(kCtxEngine, &c, &modele, 0), qel_res_ok);
    ASSERT_EQ(qel_ecrit_slot_simple(&c, &mesure, &mesures[i]), qel_res_ok);
    capteurs.push_back(c);
  }
  Value* src = hold(list(capteurs));
  struct Case {
    u32 relation;
    Value seuil;
    std::vector<u32> gardes;  // indexes of the sensors kept
  } cases[] = {
      {53, val_entier(5), {1, 2}},     {55, val_entier(5), {0, 1, 2}}, {54, val_entier(5), {3}},
      {56, val_long(10), {0, 2, 3}},   {53, val_long(99999), {1}},     {51, val_entier(10), {2}},
      {52, val_entier(10), {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relation);
    Value* out = hold(kFreeValue);
    // One group holding one [slot, relation, threshold] triple, filtered in any-group mode.
    Value* conds = hold(list({list({list({mesure, *predef(c.relation), c.seuil})})}));
    ASSERT_EQ(qel_filtre_liste(src, out, predef(62), conds), qel_res_ok);
    std::vector<u32> gardes;
    // Each kept object is mapped back to its input index by atom identity, so gardes follows the
    // output order.
    for (u32 i = 0; i < list_block(*out)->count; ++i)
      for (u32 k = 0; k < capteurs.size(); ++k)
        if (cell(list_block(*out)->cells[i])->data == capteurs[k].data) gardes.push_back(k);
    EXPECT_EQ(gardes, c.gardes);
  }
}

}  // namespace
