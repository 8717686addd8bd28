// List built-ins: append, insertion, access by index and path, search,
// filtering, removal, counts, resizing, replacement and creation.
#include "builtins/list_builtins.h"

#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "base/channels.h"
#include "builtins/compare.h"
#include "builtins/tests/support.h"
#include "builtins/tests/term_notation.h"
#include "engine/memory/allocator.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

using term_notation::lit;
using term_notation::show;

// A large list of n elements holding the short integers 0..n-1.
Value grande(u32 n) {
  // Starts free so qel_unifie_grande_liste can bind it to a large list of n slots; each slot's
  // cell is then overwritten with its own index, so show prints <0, 1, ...>.
  Value v = kFreeValue;
  EXPECT_EQ(qel_unifie_grande_liste(kCtx, &v, n), qel_res_ok);
  for (u32 i = 0; i < n; ++i) *cell(*large_slot(v, i)) = val_entier(static_cast<i32>(i));
  return v;
}

// Cells and blocks in use.
struct InUse {
  u32 cells;
  std::vector<u32> blocks;
  static InUse now() {
    // Cells in use are those made minus those free; for each size class the blocks in use are its
    // chunks times their blocks per chunk, minus the free blocks.
    InUse f{qel_stats_cellules().made - qel_stats_cellules().free_count, {}};
    for (u32 k = 0; k < kClassCount; ++k)
      f.blocks.push_back(qel_stats_classe(k).chunks * kSizeClasses[k].blocks_per_chunk -
                         qel_stats_classe(k).free_blocks);
    return f;
  }
};

// The slot comparison the tests install: the standard order of the values
// themselves, whatever the slot key.
qel_res standard_order_on_slot(Value* first, Value* second, Value*, Value* result) {
  // The slot key argument is ignored, so criteria such as [ordre] order by the standard order
  // alone.
  return qel_compare_ordre(first, second, result);
}

class ListBuiltins : public EngineTest {
 protected:
  // The predefined table is built before its comparison slots are bound, and the atoms the tests
  // use are made here once, so making them again later does not move the figures taken into
  // before_.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    const char* order[] = {"egal", "plusgrand", "pluspetit"};
    for (u32 k = 0; k < 3; ++k) {
      *predef(kPredefEgal + k) = kFreeValue;
      ASSERT_EQ(qel_atome_depuis_texte(predef(kPredefEgal + k), order[k]), qel_res_ok);
    }
    qel_installe_compare_slot(standard_order_on_slot);
    for (const char* s : {"a", "b", "c", "d", "f", "g", "x", "y", "z", "ordre"}) release(lit(s));
    before_ = InUse::now();
  }
  // Releases every value the test owns, then requires the cells in use and each class's blocks in
  // use to match the SetUp figures, so a built-in that leaves storage behind fails here.
  void TearDown() override {
    for (Value& v : owned_) release_value(&v);
    owned_.clear();
    InUse after = InUse::now();
    EXPECT_EQ(before_.cells, after.cells);
    for (u32 k = 0; k < kClassCount; ++k) EXPECT_EQ(before_.blocks[k], after.blocks[k]) << k;
  }
  static void release(Value v) { release_value(&v); }
  // A Value owned by the test, released at its end (stable address).
  Value* own(Value v) {
    // A deque keeps the addresses of its earlier elements when it grows at the end, so every
    // pointer handed out stays valid until TearDown.
    owned_.push_back(v);
    return &owned_.back();
  }
  Value* of(const char* text) { return own(lit(text)); }
  Value* fresh() { return own(kFreeValue); }

  std::deque<Value> owned_;
  InUse before_;
};

// ---- 128 and the shared appends ----

TEST_F(ListBuiltins, AppendValuesAndLists) {
  Value* l = of("[a]");
  // A value that is not a list is appended as one element; a list adds its elements one by one,
  // its own sublists kept whole, and an empty list adds nothing.
  EXPECT_EQ(qel_ajoute_liste(kCtx, l, of("b")), qel_res_ok);
  EXPECT_EQ(qel_ajoute_liste(kCtx, l, of("[c, [d]]")), qel_res_ok);
  EXPECT_EQ(qel_ajoute_liste(kCtx, l, of("[]")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, b, c, [d]]");
  EXPECT_EQ(qel_ajoute_liste(kCtx, l, l), qel_res_ok);  // onto itself: its first four
  EXPECT_EQ(show(*l), "[a, b, c, [d], a, b, c, [d]]");
  EXPECT_EQ(qel_ajoute_liste(kCtx, of("a"), of("b")), qel_res_mauvais_type);
  EXPECT_EQ(qel_ajoute_liste(kCtx, fresh(), of("b")), qel_res_mauvais_type);

  Value* big = own(grande(2));
  // The appended elements go into the large list's own slots, and it still prints with angle
  // brackets.
  EXPECT_EQ(qel_ajoute_liste(kCtx, big, of("[7, 8]")), qel_res_ok);
  EXPECT_EQ(qel_liste_ajoute(big, of("9"), 0), qel_res_ok);
  EXPECT_EQ(show(*big), "<0, 1, 7, 8, 9>");
}

TEST_F(ListBuiltins, AppendCopiesAndStopsAt8000) {
  Value* s = of("\"texte\"");
  Value* l = of("[]");
  ASSERT_EQ(qel_liste_ajoute(l, s, 0), qel_res_ok);
  EXPECT_NE(cell(list_block(*l)->cells[0])->data, s->data);  // a copy
  EXPECT_EQ(qel_liste_ajoute(of("a"), s, 0), qel_res_mauvais_type);

  Value* full = fresh();
  // A list already at kListGrowMax elements takes no more: both append paths give hors_index and
  // the count stays as it was.
  ASSERT_EQ(make_list(kCtx, full, kListGrowMax), qel_res_ok);
  EXPECT_EQ(qel_liste_ajoute(full, s, 0), qel_res_hors_index);
  EXPECT_EQ(exec_append_list(full, of("[a]"), 0), qel_res_hors_index);
  EXPECT_EQ(list_block(*full)->count, kListGrowMax);
  EXPECT_EQ(exec_append_list(l, of("a"), 0), qel_res_mauvais_type);
}

TEST_F(ListBuiltins, AppendTracesTheFailingElement) {
  // A Value of the never-built tag cannot be copied.
  Value* other = of("[a, _, b]");
  *cell(list_block(*other)->cells[1]) = Value{qel_tag_inutilise, 0};
  Value* l = of("[x]");
  // The trace goes to a temporary file for this one call only and is switched back straight after
  // it.
  FILE* trace = tmpfile();
  FILE* previous = out_trace();
  out_set_trace(trace);
  qel_res r = exec_append_list(l, other, 0);
  out_set_trace(previous);
  EXPECT_EQ(r, qel_res_mauvaise_sorte);
  rewind(trace);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, trace), nullptr);
  fclose(trace);
  // The trace line names the function and the index of the failing element, right aligned in a
  // wide field.
  EXPECT_STREQ(line, "exec_append_list Probleme avec l'element:          1\n");
  // The copies made before stay, the rest of the cells stay free.
  EXPECT_EQ(show(*l), "[x, a, _, _]");
}

// ---- 129 ----

TEST_F(ListBuiltins, InsertAtIndexOrEnd) {
  Value* l = of("[a, b]");
  // A free position appends, giving [a, b, x]; then 0 puts y in front and the long integer L2 puts
  // z before b.
  EXPECT_EQ(qel_insere_element(kCtx, l, of("x"), fresh()), qel_res_ok);
  EXPECT_EQ(qel_insere_element(kCtx, l, of("y"), of("0")), qel_res_ok);
  EXPECT_EQ(qel_insere_element(kCtx, l, of("z"), of("L2")), qel_res_ok);
  EXPECT_EQ(show(*l), "[y, a, z, b, x]");
  // With five elements 6 is past the end; neither it, nor -1, nor a string changes the list.
  EXPECT_EQ(qel_insere_element(kCtx, l, of("z"), of("6")), qel_res_hors_index);
  EXPECT_EQ(qel_insere_element(kCtx, l, of("z"), of("-1")), qel_res_hors_index);
  EXPECT_EQ(qel_insere_element(kCtx, l, of("z"), of("\"s\"")), qel_res_mauvais_type);
  EXPECT_EQ(show(*l), "[y, a, z, b, x]");
  // A free position needs a plain list.
  Value* big = own(grande(2));
  EXPECT_EQ(qel_insere_element(kCtx, big, of("x"), fresh()), qel_res_mauvais_type);
  EXPECT_EQ(qel_insere_element(kCtx, big, of("9"), of("1")), qel_res_ok);
  EXPECT_EQ(show(*big), "<0, 9, 1>");
  EXPECT_EQ(qel_insere_element(kCtx, of("a"), of("x"), of("0")), qel_res_mauvais_type);
}

TEST_F(ListBuiltins, InsertAtSortedPlaceAfterEqualElements) {
  // Equal elements stay before the new one: 2 goes in at index 3, after both 2s, and index reports
  // that place.
  Value* l = of("[1, 2, 2, 3]");
  // Criteria: a list of one slot key, compared by the standard order.
  Value* criteria = of("[ordre]");
  i32 index = -1;
  ASSERT_EQ(qel_insere_element_position(l, of("2"), criteria, &index, 0), qel_res_ok);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(show(*l), "[1, 2, 2, 2, 3]");
  struct Case {
    const char* list;
    const char* value;
    i32 index;
  } cases[] = {{"[]", "5", 0},
               {"[1]", "0", 0},
               {"[1]", "1", 1},
               {"[1, 3]", "2", 1},
               {"[1, 3]", "4", 2},
               {"[1, 2, 3, 4, 5]", "0", 0},
               {"[1, 2, 3, 4, 5]", "6", 5},
               {"[1, 2, 3, 4, 5, 6]", "4", 4}};
  // As the rows show, [1] with 1 gives 1, an empty list gives 0, and a value above every element
  // gives the count.
  for (const Case& c : cases) {
    Value* li = of(c.list);
    ASSERT_EQ(qel_insere_element_position(li, of(c.value), criteria, &index, 0), qel_res_ok)
        << c.list;
    EXPECT_EQ(index, c.index) << c.list << " " << c.value;
  }
}

// ---- 139, three arguments ----

TEST_F(ListBuiltins, ElementByIndexAndSearch) {
  Value* l = of("[a, b, c]");
  Value* e = fresh();
  // Index given and element free binds the element; element given and index free binds the index
  // where it was found.
  EXPECT_EQ(qel_element_liste(kCtx, e, of("1"), l), qel_res_ok);
  EXPECT_EQ(show(*e), "b");
  Value* i = fresh();
  EXPECT_EQ(qel_element_liste(kCtx, of("c"), i, l), qel_res_ok);
  EXPECT_EQ(show(*i), "2");
  EXPECT_EQ(qel_element_liste(kCtx, of("d"), fresh(), l), qel_res_echec);
  EXPECT_EQ(qel_element_liste(kCtx, of("b"), of("1"), l), qel_res_ok);
  EXPECT_EQ(qel_element_liste(kCtx, of("a"), of("1"), l), qel_res_echec);

  struct Case {
    const char* index;
    qel_res r;
  } errors[] = {{"3", qel_res_hors_index},
                {"-1", qel_res_hors_index},
                {"L70000", qel_res_hors_limite},
                {"x", qel_res_mauvais_type}};
  // L70000 gives hors_limite rather than hors_index; a free element with a free index, or a third
  // argument that is not a list, gives mauvais_type.
  for (const Case& c : errors) EXPECT_EQ(qel_element_liste(kCtx, fresh(), of(c.index), l), c.r);
  EXPECT_EQ(qel_element_liste(kCtx, fresh(), of("0"), of("a")), qel_res_mauvais_type);
  EXPECT_EQ(qel_element_liste(kCtx, fresh(), fresh(), l), qel_res_mauvais_type);
}

TEST_F(ListBuiltins, ElementUnificationBindsTheRightSide) {
  // A free element of the list is bound by a bound A1: the list changes.
  Value* l = of("[a, _, f(_, 2)]");
  // The element at index 1 is free and is bound to x, so the list itself changes.
  EXPECT_EQ(qel_element_liste(kCtx, of("x"), of("1"), l), qel_res_ok);
  // A compound A1 and the element bind each other.
  Value* t = of("f(1, _)");
  // f(1, _) and f(_, 2) bind each other, so both A1 and the list show f(1, 2).
  EXPECT_EQ(qel_element_liste(kCtx, t, of("2"), l), qel_res_ok);
  EXPECT_EQ(show(*t), "f(1, 2)");
  EXPECT_EQ(show(*l), "[a, x, f(1, 2)]");
  // Search with a structure: both directions.
  Value* l2 = of("[g(1), f(3, _), f(_, 4)]");
  Value* pat = of("f(_, 4)");
  Value* i = fresh();
  // The search stops at index 1: f(3, _) and f(_, 4) unify, so the pattern gets 3 and that list
  // element gets 4.
  EXPECT_EQ(qel_element_liste(kCtx, pat, i, l2), qel_res_ok);
  EXPECT_EQ(show(*i), "1");
  EXPECT_EQ(show(*pat), "f(3, 4)");
  EXPECT_EQ(show(*l2), "[g(1), f(3, 4), f(_, 4)]");
}

TEST_F(ListBuiltins, SearchInALargeListGivesALongIndex) {
  Value* big = own(grande(9000));
  Value* i = fresh();
  // A found index of 8500 comes back as the long integer L8500, while 12 comes back short.
  EXPECT_EQ(qel_element_liste(kCtx, of("8500"), i, big), qel_res_ok);
  EXPECT_EQ(show(*i), "L8500");
  Value* small = fresh();
  EXPECT_EQ(qel_element_liste(kCtx, of("12"), small, big), qel_res_ok);
  EXPECT_EQ(show(*small), "12");
  Value* e = fresh();
  EXPECT_EQ(qel_element_liste(kCtx, e, of("L8999"), big), qel_res_ok);
  EXPECT_EQ(show(*e), "8999");
  EXPECT_EQ(qel_element_liste(kCtx, fresh(), of("L9000"), big), qel_res_hors_index);
}

TEST_F(ListBuiltins, ElementByIndexPath) {
  const char* rows = "[[1, 2], [3, 4], [5, 6]]";
  // A path holds one index per level and a free entry takes every element at its level: [_, 1]
  // gives column 1 of each row, [1, _] row 1 whole, [] the whole list.
  struct Case {
    const char* path;
    const char* element;
    qel_res r;
    const char* result;
  } cases[] = {
      {"[_, 1]", "_", qel_res_ok, "[2, 4, 6]"},
      {"[1, _]", "_", qel_res_ok, "[3, 4]"},
      {"[1]", "[3, 4]", qel_res_ok, "[3, 4]"},
      {"[1]", "[9]", qel_res_echec, "[9]"},
      {"[2, 0]", "_", qel_res_ok, "5"},
      {"[_, _]", "_", qel_res_ok, "[[1, 2], [3, 4], [5, 6]]"},
      {"[]", "_", qel_res_ok, "[[1, 2], [3, 4], [5, 6]]"},
      {"[3, 0]", "_", qel_res_hors_index, "_"},
      {"[0, 0, 0]", "_", qel_res_mauvais_type, "_"},
  };
  for (const Case& c : cases) {
    Value* l = of(rows);
    Value* e = of(c.element);
    // A failing case leaves the element as it was: [9] stays [9] against row [3, 4], and [0, 0, 0]
    // gives mauvais_type since its third level is an integer.
    EXPECT_EQ(qel_element_liste(kCtx, e, of(c.path), l), c.r) << c.path;
    EXPECT_EQ(show(*e), c.result) << c.path;
    EXPECT_EQ(show(*l), rows) << c.path;
  }
  // A large list is no level a path can walk into.
  EXPECT_EQ(qel_element_liste(kCtx, fresh(), of("[0]"), own(grande(3))), qel_res_mauvais_type);
}

// ---- 139, four arguments ----

TEST_F(ListBuiltins, FilterByPatternOrPickByPositions) {
  Value* l = of("[f(1), g(2), f(3)]");
  Value* els = fresh();
  Value* pos = fresh();
  // els gets the elements that unify with f(_) and pos their indexes, while the list keeps its
  // free parts unbound.
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, of("f(_)"), els, pos, l), qel_res_ok);
  EXPECT_EQ(show(*els), "[f(1), f(3)]");
  EXPECT_EQ(show(*pos), "[0, 2]");
  Value* els2 = fresh();
  Value* pos2 = fresh();
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, of("f(1)"), els2, pos2, l), qel_res_ok);
  EXPECT_EQ(show(*els2), "[f(1)]");
  EXPECT_EQ(show(*pos2), "[0]");
  Value* els3 = fresh();
  Value* pos3 = fresh();
  // A free element unifies with b, so it is kept, shows as _ in els, and adds index 2.
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, of("b"), els3, pos3, of("[a, b, _, b]")), qel_res_ok);
  EXPECT_EQ(show(*els3), "[b, _, b]");
  EXPECT_EQ(show(*pos3), "[1, 2, 3]");
  EXPECT_EQ(show(*l), "[f(1), g(2), f(3)]");

  Value* picked = fresh();
  // A free pattern with a list of positions picks by index instead; a position may repeat and the
  // order given is kept.
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, fresh(), picked, of("[2, 0, 2]"), l), qel_res_ok);
  EXPECT_EQ(show(*picked), "[f(3), f(1), f(3)]");
  // Position 3 is past the end; a free pattern needs a list of positions; a position argument that
  // is not a list, and a large list, are refused.
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, fresh(), fresh(), of("[3]"), l), qel_res_hors_index);
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, fresh(), fresh(), fresh(), l), qel_res_mauvais_type);
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, of("a"), fresh(), of("a"), l), qel_res_mauvais_type);
  EXPECT_EQ(qel_elements_liste_filtre(kCtx, of("a"), fresh(), fresh(), own(grande(1))),
            qel_res_mauvais_type);
}

// ---- 140, 144 ----

TEST_F(ListBuiltins, AtomPositionAndRemoval) {
  Value* l = of("[a, b, c]");
  Value* p = fresh();
  // With a position given the atom and the position must agree, and a position past the end, 5,
  // gives echec rather than hors_index.
  EXPECT_EQ(qel_position_atome(kCtx, of("c"), p, l), qel_res_ok);
  EXPECT_EQ(show(*p), "2");
  EXPECT_EQ(qel_position_atome(kCtx, of("d"), fresh(), l), qel_res_echec);
  EXPECT_EQ(qel_position_atome(kCtx, of("a"), of("0"), l), qel_res_ok);
  EXPECT_EQ(qel_position_atome(kCtx, of("a"), of("1"), l), qel_res_echec);
  EXPECT_EQ(qel_position_atome(kCtx, of("a"), of("5"), l), qel_res_echec);
  EXPECT_EQ(qel_position_atome(kCtx, of("a"), of("\"s\""), l), qel_res_mauvais_type);

  // Removing an atom that is not there succeeds and changes nothing; an atom removes its element,
  // and an integer, short or long, removes by position.
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("d")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, b, c]");
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("b")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, c]");
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("L1")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a]");
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("1")), qel_res_hors_index);
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("-1")), qel_res_hors_index);
  EXPECT_EQ(qel_supprime_element(kCtx, l, of("\"a\"")), qel_res_mauvais_type);
  EXPECT_EQ(qel_supprime_element(kCtx, of("a"), of("a")), qel_res_mauvais_type);

  Value* g = own(grande(300));
  Value* gp = fresh();
  // Removing index 0 shifts the rest down, so 299 is then found at 298.
  EXPECT_EQ(qel_supprime_element(kCtx, g, of("0")), qel_res_ok);
  EXPECT_EQ(qel_element_liste(kCtx, of("299"), gp, g), qel_res_ok);
  EXPECT_EQ(show(*gp), "298");
}

// ---- 145, 148, 2560 ----

TEST_F(ListBuiltins, CountsAndResizing) {
  Value* l = of("[a, b, c]");
  Value* n = fresh();
  // A plain list gives a short count; a large list gives a long one, even for 4.
  EXPECT_EQ(qel_longueur_liste(kCtx, l, n), qel_res_ok);
  EXPECT_EQ(show(*n), "3");
  Value* big = own(grande(4));
  Value* nb = fresh();
  EXPECT_EQ(qel_longueur_liste(kCtx, big, nb), qel_res_ok);
  EXPECT_EQ(show(*nb), "L4");
  EXPECT_EQ(qel_longueur_liste(kCtx, l, of("4")), qel_res_echec);
  EXPECT_EQ(qel_longueur_liste(kCtx, of("a"), fresh()), qel_res_mauvais_type);

  // The argument is a change in length: -2 takes [a, b, c] down to [a], -4 would go below empty
  // and is refused, and 2 adds two free elements.
  EXPECT_EQ(qel_longueur_fixe(kCtx, l, of("-2")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a]");
  EXPECT_EQ(qel_longueur_fixe(kCtx, l, of("-4")), qel_res_hors_index);
  EXPECT_EQ(qel_longueur_fixe(kCtx, l, of("2")), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, _, _]");
  EXPECT_EQ(qel_longueur_fixe(kCtx, l, of("L40000")), qel_res_hors_limite);
  EXPECT_EQ(qel_longueur_fixe(kCtx, l, of("x")), qel_res_mauvais_type);
  // L200 adds 200 slots to the four of the large list, hence 204.
  EXPECT_EQ(qel_longueur_fixe(kCtx, big, of("L200")), qel_res_ok);
  EXPECT_EQ(large_header(*big)->count, 204u);

  Value* buf = fresh();
  // A file buffer of 300 has size L300; a list's size follows its length rules, and a string is
  // refused.
  ASSERT_EQ(qel_cree_tampon_fichier(buf, 300), qel_res_ok);
  Value* size = fresh();
  EXPECT_EQ(qel_taille_valeur(kCtx, buf, size), qel_res_ok);
  EXPECT_EQ(show(*size), "L300");
  Value* ls = fresh();
  EXPECT_EQ(qel_taille_valeur(kCtx, l, ls), qel_res_ok);
  EXPECT_EQ(show(*ls), "3");
  Value* bs = fresh();
  EXPECT_EQ(qel_taille_valeur(kCtx, big, bs), qel_res_ok);
  EXPECT_EQ(show(*bs), "L204");
  EXPECT_EQ(qel_taille_valeur(kCtx, of("\"abc\""), fresh()), qel_res_mauvais_type);
}

// ---- 149 ----

TEST_F(ListBuiltins, ReplaceByIndexAndPath) {
  Value* l = of("[a, b, c]");
  // [x] replaces index 1 and the other elements stay; index 3, equal to the count, gives echec, -1
  // gives hors_index and the long L1 gives mauvais_type.
  EXPECT_EQ(qel_remplace_element(kCtx, of("[x]"), of("1"), l), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, [x], c]");
  EXPECT_EQ(qel_remplace_element(kCtx, of("x"), of("3"), l), qel_res_echec);
  EXPECT_EQ(qel_remplace_element(kCtx, of("x"), of("-1"), l), qel_res_hors_index);
  EXPECT_EQ(qel_remplace_element(kCtx, of("x"), of("L1"), l), qel_res_mauvais_type);
  EXPECT_EQ(qel_remplace_element(kCtx, of("x"), of("1"), own(grande(2))), qel_res_mauvais_type);
  // A value that lies inside the replaced element is copied before the release.
  Value* inner = cell(list_block(*cell(list_block(*l)->cells[1]))->cells[0]);
  EXPECT_EQ(qel_remplace_element(kCtx, inner, of("1"), l), qel_res_ok);
  EXPECT_EQ(show(*l), "[a, x, c]");

  // A free path entry spreads a list over its level: [x, y, z] at [_, 0] sets column 0 of each
  // row, [9, 9] at [1, _] sets row 1 element by element; a list of the wrong length, or a value
  // that is not a list, is refused and the rows stay unchanged.
  struct Case {
    const char* value;
    const char* path;
    qel_res r;
    const char* after;
  } cases[] = {
      {"[x, y, z]", "[_, 0]", qel_res_ok, "[[x, 2], [y, 4], [z, 6]]"},
      {"z", "[1, 1]", qel_res_ok, "[[1, 2], [3, z], [5, 6]]"},
      {"[z]", "[2]", qel_res_ok, "[[1, 2], [3, 4], [z]]"},
      {"[9, 9]", "[1, _]", qel_res_ok, "[[1, 2], [9, 9], [5, 6]]"},
      {"[x, y]", "[_, 0]", qel_res_hors_index, "[[1, 2], [3, 4], [5, 6]]"},
      {"x", "[_, 0]", qel_res_mauvais_type, "[[1, 2], [3, 4], [5, 6]]"},
      {"x", "[3, 0]", qel_res_hors_index, "[[1, 2], [3, 4], [5, 6]]"},
  };
  for (const Case& c : cases) {
    Value* rows = of("[[1, 2], [3, 4], [5, 6]]");
    EXPECT_EQ(qel_remplace_element(kCtx, of(c.value), of(c.path), rows), c.r) << c.path;
    EXPECT_EQ(show(*rows), c.after) << c.value << " " << c.path;
  }
}

// ---- 150, 151 ----

TEST_F(ListBuiltins, CreateListsOfFreeElements) {
  Value* l = fresh();
  // A count gives that many free elements; a list gives as many free elements as it has.
  EXPECT_EQ(qel_cree_liste(kCtx, l, of("3")), qel_res_ok);
  EXPECT_EQ(show(*l), "[_, _, _]");
  Value* e = fresh();
  EXPECT_EQ(qel_cree_liste(kCtx, e, of("0")), qel_res_ok);
  EXPECT_EQ(show(*e), "[]");
  Value* s = fresh();
  EXPECT_EQ(qel_cree_liste(kCtx, s, of("[a, b]")), qel_res_ok);
  EXPECT_EQ(show(*s), "[_, _]");
  EXPECT_EQ(qel_cree_liste(kCtx, of("a"), of("1")), qel_res_mauvais_type);
  EXPECT_EQ(qel_cree_liste(kCtx, fresh(), of("L1")), qel_res_mauvais_type);
  EXPECT_EQ(qel_cree_liste(kCtx, fresh(), of("-1")), qel_res_mauvaise_sorte);
  // No plain list past 8000 elements, whichever built-in would make it.
  Value* plein = fresh();
  // 8000 is the most a plain list holds; 8001 is refused with hors_index.
  EXPECT_EQ(qel_cree_liste(kCtx, plein, of("8000")), qel_res_ok);
  EXPECT_EQ(list_block(*plein)->count, 8000u);
  EXPECT_EQ(qel_cree_liste(kCtx, fresh(), of("8001")), qel_res_hors_index);

  Value* g = fresh();
  // A long count gives a large list of that many free slots; a large or plain list as the second
  // argument gives one of its length.
  EXPECT_EQ(qel_cree_grande_liste(kCtx, g, of("L300")), qel_res_ok);
  EXPECT_EQ(g->tag, qel_tag_grande_liste);
  EXPECT_EQ(large_header(*g)->count, 300u);
  Value* g2 = fresh();
  EXPECT_EQ(qel_cree_grande_liste(kCtx, g2, g), qel_res_ok);
  EXPECT_EQ(large_header(*g2)->count, 300u);
  Value* g3 = fresh();
  EXPECT_EQ(qel_cree_grande_liste(kCtx, g3, of("[a]")), qel_res_ok);
  EXPECT_EQ(show(*g3), "<_>");
  EXPECT_EQ(qel_cree_grande_liste(kCtx, g, of("1")), qel_res_mauvais_type);
  EXPECT_EQ(qel_cree_grande_liste(kCtx, fresh(), of("L-5")), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_cree_grande_liste(kCtx, fresh(), of("x")), qel_res_mauvais_type);
}

// ---- 132 ----

TEST_F(ListBuiltins, JoinedTextOfAList) {
  // Atoms live on once made: make these before the figures are taken.
  release(lit("old"));
  release(lit("ab12"));
  before_ = InUse::now();
  Value* out = of("old");
  // out starts bound to the atom old and ends as the atom ab12: atoms and integers join into an
  // atom.
  EXPECT_EQ(qel_concatene_liste(kCtx, of("[a, b, 12]"), out), qel_res_ok);
  EXPECT_EQ(out->tag, qel_tag_atome);
  EXPECT_EQ(show(*out), "ab12");
  Value* s = fresh();
  // One string among the elements makes the result a string.
  EXPECT_EQ(qel_concatene_liste(kCtx, of("[a, \"b c\"]"), s), qel_res_ok);
  EXPECT_EQ(show(*s), "\"ab c\"");
  Value* t = fresh();
  EXPECT_EQ(qel_liste_vers_texte(of("[x, 1]"), t, kTexteChaine), qel_res_ok);
  EXPECT_EQ(show(*t), "\"x1\"");
  EXPECT_EQ(qel_concatene_liste(kCtx, of("a"), fresh()), qel_res_mauvais_type);
  EXPECT_EQ(qel_concatene_liste(kCtx, own(grande(1)), fresh()), qel_res_mauvais_type);
}

}  // namespace
