// The interpreter: clause registration, selection, head matching, frames,
// native calls and the constructs the main loop runs itself.
#include <tuple>
#include <vector>

#include "base/channels.h"
#include "engine/interp/call_object.h"
#include "engine/interp/constructs.h"
#include "engine/interp/object_store.h"
#include "engine/tests/fault_sweep.h"
#include "engine/tests/interp_fixture.h"
#include "engine/text/messages.h"
#include "engine/values/predefined.h"

namespace {

std::vector<i32> g_notes;
i32 g_handler_calls = 0;

// note(X): records the short integer X.
qel_res note(Value* const* a, u32, Value*) {
  g_notes.push_back(a[0]->tag == qel_tag_entier ? static_cast<i16>(a[0]->data) : -999);
  return qel_res_ok;
}
// dec(N, M): M is N - 1.
qel_res dec(Value* const* a, u32, Value*) {
  return qel_unifie_entier(kCtxInterp, a[1], static_cast<i16>(a[0]->data) - 1);
}
// answer(C): answers the code C.
qel_res answer(Value* const* a, u32, Value*) {
  ++g_handler_calls;
  return static_cast<i16>(a[0]->data);
}
// give(V): binds the caller's result Value to V (registered to receive it).
qel_res give(Value* const* a, u32, Value* result) { return unify(kCtxInterp, a[0], result); }
// first(X): X is the first element of the caller's result Value, a list
// (registered to receive it).
qel_res first(Value* const* a, u32, Value* result) {
  Value* r = nullptr;
  if (deref_value(result, &r) != qel_res_ok) return qel_res_echec;
  result = r;
  if (result->tag != qel_tag_liste || list_block(*result)->count == 0) return qel_res_echec;
  const Value* e = cell(list_block(*result)->cells[0]);
  if (e->tag != qel_tag_entier) return qel_res_echec;
  return qel_unifie_entier(kCtxInterp, a[0], static_cast<i16>(e->data));
}
// The first argument of proc's stored head c.
Value* first_head_argument(const char* proc, u32 c) {
  Value obj = rules::atom(proc);
  Value* heads = nullptr;
  EXPECT_EQ(
      qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(kPredefSlotTetes), &heads),
      qel_res_ok);
  return cell(term_block(*cell(list_block(*heads)->cells[c]))->args[0]);
}
qel_res one_arg(Value* const*, u32, Value*) { return 11; }
qel_res two_args(Value* const*, u32, Value*) { return qel_res_ok; }

class Interp : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_notes.clear();
    g_handler_calls = 0;
    ASSERT_EQ(register_named_builtin("note", note, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
    ASSERT_EQ(register_named_builtin("dec", dec, nullptr, 2, kNoSecondCount, 0, 1), qel_res_ok);
    ASSERT_EQ(register_named_builtin("answer", answer, nullptr, 1, kNoSecondCount, 0, 1),
              qel_res_ok);
    ASSERT_EQ(register_named_builtin("give", give, nullptr, 1, kNoSecondCount, 0, 0), qel_res_ok);
    ASSERT_EQ(register_named_builtin("first", first, nullptr, 1, kNoSecondCount, 0, 0), qel_res_ok);
    ASSERT_EQ(register_named_builtin("two", one_arg, two_args, 1, 2, 0, 1), qel_res_ok);
    qel_init_variables_clause();
  }
  static Value goal(const char* f, i32 n) { return term(f, {val_entier(n)}); }
  static Value fail_goal() { return *predef(19); }
  i32 top_before_ = qel_sommet_cadre();
};

TEST_F(Interp, FirstMatchingClauseOnlyAndNoRetry) {
  Value s = script("s_first");
  clause(s, term("p", {atom("a")}), list({goal("note", 1), fail_goal()}), 0);
  Value x = var("X");
  clause(s, term("p", {x}), goal("note", 2), 1);
  prepare("p");
  EXPECT_EQ(run("p", {hold(atom("a"))}), qel_res_echec);
  EXPECT_EQ(g_notes, std::vector<i32>{1});  // the second clause is never tried
  g_notes.clear();
  EXPECT_EQ(run("p", {hold(atom("b"))}), qel_res_ok);
  EXPECT_EQ(g_notes, std::vector<i32>{2});
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

TEST_F(Interp, HeadsMatchOneWay) {
  Value s = script("s_oneway");
  clause(s, term("q", {atom("a")}), goal("note", 1), 0);
  prepare("q");
  Value* caller_var = hold(kFreeValue);
  EXPECT_EQ(run("q", {caller_var}), qel_res_echec);  // a head constant never binds the caller
  EXPECT_TRUE(est_libre(*caller_var));
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(Interp, HeadVariablesReachTheCallersValues) {
  Value s = script("s_headvar");
  Value x = var("X");
  clause(s, term("r", {x}), term("note", {x}), 1);
  prepare("r");
  EXPECT_EQ(run("r", {hold(val_entier(42))}), qel_res_ok);
  EXPECT_EQ(g_notes, std::vector<i32>{42});
}

TEST_F(Interp, AVariableTwiceInAHeadMatchesNothing) {
  Value s = script("s_twice");
  Value x = var("X");
  clause(s, term("twice", {x, x}), goal("note", 1), 1);
  prepare("twice");
  EXPECT_EQ(run("twice", {hold(val_entier(1)), hold(val_entier(1))}), qel_res_echec);
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(Interp, EmptyBodySucceedsAndAtomHeads) {
  Value s = script("s_empty");
  clause(s, atom("nothing"), list({}), 0);
  prepare("nothing");
  EXPECT_EQ(run("nothing", {}), qel_res_ok);
}

TEST_F(Interp, RecursionThousandDeepUsesPrivateTables) {
  Value s = script("s_depth");
  clause(s, term("depth", {val_entier(0)}), goal("note", 0), 0);
  Value n = var("N"), m = var("M");
  clause(s, term("depth", {n}), list({term("dec", {n, m}), term("note", {n}), term("depth", {m})}),
         1);
  prepare("depth");
  ASSERT_EQ(run("depth", {hold(val_entier(1000))}), qel_res_ok);
  ASSERT_EQ(g_notes.size(), 1001u);
  for (i32 i = 0; i < 1000; ++i) ASSERT_EQ(g_notes[i], 1000 - i);  // outer bindings untouched
  EXPECT_EQ(g_notes.back(), 0);
  EXPECT_GE(qel_pages_cadres(), 16u);
  EXPECT_EQ(qel_sommet_cadre(), -1);
  EXPECT_EQ(qel_descripteur(atom("depth").data)->nb_appels_actifs, 0u);
}

TEST_F(Interp, RepeatedRunsLeakNothing) {
  Value s = script("s_leak");
  clause(s, term("depth2", {val_entier(0)}), list({}), 0);
  Value n = var("N"), m = var("M");
  clause(s, term("depth2", {n}), list({term("dec", {n, m}), term("depth2", {m})}), 1);
  prepare("depth2");
  Value* arg = hold(val_entier(50));
  // The first run fills the kept body copies with their tables; the second
  // leaves one private table kept for the next activation (each activation
  // takes one for its head, then moves onto the kept copy's).
  for (int i = 0; i < 2; ++i) ASSERT_EQ(run("depth2", {arg}), qel_res_ok);
  CellPoolStats before = qel_stats_cellules();
  PoolStats blocks[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) blocks[k] = qel_stats_classe(k);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(run("depth2", {arg}), qel_res_ok);
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count);
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, blocks[k].free_blocks) << k;
}

// Blocks of the size classes in use.
std::vector<u32> blocks_in_use() {
  std::vector<u32> used;
  for (u32 k = 0; k < kClassCount; ++k)
    used.push_back(qel_stats_classe(k).chunks * kSizeClasses[k].blocks_per_chunk -
                   qel_stats_classe(k).free_blocks);
  return used;
}

TEST_F(Interp, KeptTablesAndBodyCopiesAreFreedWhenForgotten) {
  Value s = script("s_kept");
  clause(s, term("depth3", {val_entier(0)}), list({}), 0);
  Value n = var("N"), m = var("M");
  clause(s, term("depth3", {n}), list({term("dec", {n, m}), term("depth3", {m})}), 1);
  prepare("depth3");
  Value* arg = hold(val_entier(100));
  const std::vector<u32> before = blocks_in_use();
  ASSERT_EQ(run("depth3", {arg}), qel_res_ok);
  EXPECT_NE(blocks_in_use(), before);
  qel_oublie_copies_corps();
  EXPECT_EQ(blocks_in_use(), before);
}

u32 g_class_watched = 0;
u32 g_in_use_at_bottom = 0;
// at_bottom(): notes how many blocks of the watched class are in use.
qel_res at_bottom(Value* const*, u32, Value*) {
  g_in_use_at_bottom = blocks_in_use()[g_class_watched];
  return qel_res_ok;
}

// The private tables of a recursion are taken from pools of their own size:
// a thousand levels hold a thousand tables of 4 entries (80 bytes) without
// a thousand blocks of the class that would round each up to 128 bytes.
TEST_F(Interp, PrivateTablesOfARecursionAreNotClassBlocks) {
  ASSERT_EQ(register_named_builtin("at_bottom", at_bottom, nullptr, 0, kNoSecondCount, 0, 1),
            qel_res_ok);
  Value s = script("s_depth4");
  Value n = var("N"), m = var("M"), r = var("R"), r1 = var("R1");
  clause(s, term("depth4", {val_entier(0), r}),
         list({atom("at_bottom"), term("dec", {val_entier(1), r})}), 0);
  clause(s, term("depth4", {n, r}),
         list({term("dec", {n, m}), term("depth4", {m, r1}), term("dec", {r1, r})}), 1);
  prepare("depth4");
  ASSERT_EQ(qel_descripteur(atom("depth4").data)->nb_variable_libre, 4u);
  g_class_watched = qel_classe_taille(4 * sizeof(LocalEntry));
  const u32 before = blocks_in_use()[g_class_watched];
  Value* result = hold(kFreeValue);
  ASSERT_EQ(run("depth4", {hold(val_entier(1000)), result}), qel_res_ok);
  Value* got = result;
  ASSERT_EQ(deref_value(result, &got), qel_res_ok);
  ASSERT_EQ(got->tag, qel_tag_entier);
  EXPECT_EQ(static_cast<i16>(got->data), -1000);
  EXPECT_LT(g_in_use_at_bottom - before, 100u);
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

// alt(N, S) alternates between a clause for S = a and one for S = b down to
// 0, so that each recursive level tries a clause whose head fails on its
// second argument before the one that matches, on the table of a kept copy
// of the failing clause's body; the clause for S = d calls a level with
// S = c, which matches no clause at all. Every run notes the same clauses, a run that ends without
// a clause fails and leaves nothing behind, and the kept copies and tables are all freed when
// forgotten.
TEST_F(Interp, RecursiveLevelsMatchHeadsOnKeptTablesAndLeaveThemClean) {
  Value s = script("s_alt");
  Value x = var("X");
  clause(s, term("alt", {val_entier(0), x}), goal("note", 0), 1);
  for (const auto& [mine, next, mark] :
       {std::tuple{"d", "c", 3}, std::tuple{"a", "b", 1}, std::tuple{"b", "a", 2}}) {
    Value n = var("N"), m = var("M");
    clause(s, term("alt", {n, atom(mine)}),
           list({term("dec", {n, m}), goal("note", mark), term("alt", {m, atom(next)})}), 1);
  }
  prepare("alt");
  const Value none_matches = atom("c");
  const std::vector<u32> before = blocks_in_use();
  const std::vector<i32> expected{1, 2, 1, 2, 1, 2, 0};
  for (int round = 0; round < 3; ++round) {
    g_notes.clear();
    ASSERT_EQ(run("alt", {hold(val_entier(6)), hold(atom("a"))}), qel_res_ok);
    EXPECT_EQ(g_notes, expected) << round;
    g_notes.clear();
    EXPECT_EQ(run("alt", {hold(val_entier(6)), hold(none_matches)}), qel_res_echec);
    EXPECT_TRUE(g_notes.empty()) << round;
  }
  // The second level of a run from d is called with c: a recursive level
  // that matches no clause must not keep a copy's table as its own.
  for (int round = 0; round < 3; ++round) {
    g_notes.clear();
    EXPECT_EQ(run("alt", {hold(val_entier(6)), hold(atom("d"))}), qel_res_echec);
    EXPECT_EQ(g_notes, std::vector<i32>{3}) << round;
    g_notes.clear();
    EXPECT_EQ(run("alt", {hold(val_entier(6)), hold(atom("b"))}), qel_res_ok);
    EXPECT_EQ(g_notes, (std::vector<i32>{2, 1, 2, 1, 2, 1, 0})) << round;
  }
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  EXPECT_EQ(blocks_in_use(), before);
}

// A goal of the construct attached to predefined cell c.
Value construct_goal(u32 c, std::vector<Value> args) {
  Value t = kFreeValue;
  EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, predef(c), static_cast<u32>(args.size())), qel_res_ok);
  for (size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(copy_into_free(&args[i], cell(term_block(t)->args[i])), qel_res_ok);
  return t;
}

// Argument a of goal g of the stored body of clause c (a list body).
Value* stored_argument(const char* proc, u32 c, u32 g, u32 a) {
  Value obj = rules::atom(proc);
  Value* bodies = nullptr;
  EXPECT_EQ(
      qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(kPredefSlotCorps), &bodies),
      qel_res_ok);
  const Value* body = cell(list_block(*bodies)->cells[c]);
  return cell(term_block(*cell(list_block(*body)->cells[g]))->args[a]);
}

// tick(N) notes K = 7 at each level: a body no goal of which can write into
// a copy of it, so that its kept copies are used again unchecked until the
// object store signals a slot write (or a reference into a procedure slot).
TEST_F(Interp, KeptCopiesOfASealedBodyAreCheckedAgainAfterASlotWrite) {
  constexpr u32 kAffecte = 50;
  Value s = script("s_sealed");
  clause(s, term("tick", {val_entier(0)}), list({}), 0);
  Value n = var("N"), m = var("M"), k = var("K");
  clause(s, term("tick", {n}),
         list({term("dec", {n, m}), construct_goal(kAffecte, {k, val_entier(7)}), term("note", {k}),
               term("tick", {m})}),
         1);
  prepare("tick");
  ASSERT_EQ(run("tick", {hold(val_entier(3))}), qel_res_ok);
  EXPECT_EQ(g_notes, (std::vector<i32>{7, 7, 7}));
  struct Step {
    i32 literal;
    void (*signal)();
  } steps[] = {{8, qel_slots_modifies}, {9, qel_reference_slot_procedure}, {10, [] {}}};
  for (const Step& step : steps) {
    stored_argument("tick", 1, 1, 1)->data = static_cast<u32>(step.literal);
    step.signal();
    g_notes.clear();
    ASSERT_EQ(run("tick", {hold(val_entier(3))}), qel_res_ok);
    EXPECT_EQ(g_notes, (std::vector<i32>(3, step.literal))) << step.literal;
  }
  qel_oublie_copies_corps();
}

// smash(L, N): notes the first element of the list L and, below level 3,
// writes 99 over it in place.
qel_res smash(Value* const* a, u32, Value*) {
  Value* first = cell(list_block(*a[0])->cells[0]);
  g_notes.push_back(static_cast<i16>(first->data));
  if (static_cast<i16>(a[1]->data) < 3) first->data = 99;
  return qel_res_ok;
}

// knock(N) :- dec(N, M), K := 7, smash([5], N), note(K), knock(M). The
// recursive levels write into the literal of their body copy through the one
// goal that can (its sealed goals cannot), with no slot write between runs:
// a kept copy known equal to the stored body at this generation is still
// compared where an open goal may have changed it, and not used again.
TEST_F(Interp, AKeptCopyAnOpenGoalWroteIntoIsNotUsedAgain) {
  constexpr u32 kAffecte = 50;
  ASSERT_EQ(register_named_builtin("smash", smash, nullptr, 2, kNoSecondCount, 0, 1), qel_res_ok);
  Value s = script("s_open");
  clause(s, term("knock", {val_entier(0)}), list({}), 0);
  Value n = var("N"), m = var("M"), k = var("K");
  clause(s, term("knock", {n}),
         list({term("dec", {n, m}), construct_goal(kAffecte, {k, val_entier(7)}),
               term("smash", {list({val_entier(5)}), n}), term("note", {k}), term("knock", {m})}),
         1);
  prepare("knock");
  for (i32 run_count = 0; run_count < 3; ++run_count) {
    g_notes.clear();
    ASSERT_EQ(run("knock", {hold(val_entier(3))}), qel_res_ok);
    EXPECT_EQ(g_notes, (std::vector<i32>{5, 7, 5, 7, 5, 7})) << run_count;
  }
  qel_oublie_copies_corps();
}

// rewrite: what the object store does at a slot write, from inside a run:
// signals it (g_signal), then writes g_literal over the literal of the third
// goal of tock's second clause.
void (*g_signal)() = nullptr;
i32 g_literal = 0;
qel_res rewrite(Value* const*, u32, Value*) {
  g_signal();
  stored_argument("tock", 1, 2, 1)->data = static_cast<u32>(g_literal);
  return qel_res_ok;
}

// tock(N) :- dec(N, M), tock(M), K := 7, note(K), with tock(0) :- rewrite.
class InterpTock : public Interp {
 protected:
  static void define_tock() {
    constexpr u32 kAffecte = 50;
    ASSERT_EQ(register_named_builtin("rewrite", rewrite, nullptr, 0, kNoSecondCount, 0, 1),
              qel_res_ok);
    Value s = script("s_tock");
    clause(s, term("tock", {val_entier(0)}), atom("rewrite"), 0);
    Value n = var("N"), m = var("M"), k = var("K");
    clause(s, term("tock", {n}),
           list({term("dec", {n, m}), term("tock", {m}),
                 construct_goal(kAffecte, {k, val_entier(7)}), term("note", {k})}),
           1);
    prepare("tock");
  }
  // Runs proc(depth) with g_literal set to `literal`: every level notes
  // `before` but the first activation, which notes `literal`.
  void expect_only_the_first_activation_reads(const char* proc, i32 depth, i32 before,
                                              i32 literal) {
    g_literal = literal;
    g_notes.clear();
    ASSERT_EQ(run(proc, {hold(val_entier(depth))}), qel_res_ok) << literal;
    std::vector<i32> expected(depth - 1, before);
    expected.push_back(literal);
    EXPECT_EQ(g_notes, expected) << literal;
  }
};

// tock(N) :- dec(N, M), tock(M), K := 7, note(K). Its body, sealed, is run
// goal by goal by the recursive levels no kept copy serves (past the 64
// kept per body). The deepest level changes the stored body while every
// level above is still in tock(M): each of those finishes the body it
// selected, the literal it read then; only the first activation, which runs
// the stored body itself, reads the new one.
TEST_F(InterpTock, LevelsDeepInABodyFinishItWhenTheStoredBodyChanges) {
  constexpr i32 kDepth = 100;
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  define_tock();
  struct Step {
    i32 literal;
    void (*signal)();
  } steps[] = {
      {7, [] {}},  // fills the kept copies: later runs mix them with goal-by-goal levels
      {8, qel_slots_modifies},
      {9, qel_slots_modifies},
      {10, qel_reference_slot_procedure},
      {11, qel_slots_modifies},
  };
  i32 before = 7;
  for (const Step& step : steps) {
    g_signal = step.signal;
    expect_only_the_first_activation_reads("tock", kDepth, before, step.literal);
    before = step.literal;
  }
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// The same recursion where the memory for the goals a level has left runs
// out as the stored body is about to change: that level cannot go on with
// the body it selected, and rather than run goals of the changed one it ends
// with 6, which ends the run. Nothing is left behind, and the next run goes
// through.
void signal_without_memory() {
  fault_sweep::drain_pools();
  fault_sweep::arm(kMemOpAlloc, 0);
  qel_slots_modifies();
  EXPECT_TRUE(fault_sweep::disarm());
}

TEST_F(InterpTock, ALevelThatCannotKeepTheGoalsItHasLeftEndsWithSix) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  define_tock();
  g_literal = 8;
  g_signal = signal_without_memory;
  ASSERT_NE(run("tock", {hold(val_entier(100))}), qel_res_ok);
  EXPECT_EQ(qel_fin_dernier_run().code, kFrameNoBody);
  EXPECT_TRUE(g_notes.empty());
  EXPECT_EQ(qel_sommet_cadre(), -1);
  EXPECT_EQ(qel_descripteur(atom("tock").data)->nb_appels_actifs, 0u);
  g_literal = 9;
  g_signal = qel_slots_modifies;
  ASSERT_EQ(run("tock", {hold(val_entier(100))}), qel_res_ok);
  std::vector<i32> expected(99, 8);
  expected.push_back(9);
  EXPECT_EQ(g_notes, expected);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// rewrite_at(N): at level g_level only, signals a slot write, then writes
// g_literal over the literal of the fourth goal of tack's second clause.
i32 g_level = 0;
qel_res rewrite_at(Value* const* a, u32, Value*) {
  if (static_cast<i16>(a[0]->data) != g_level) return qel_res_ok;
  qel_slots_modifies();
  stored_argument("tack", 1, 3, 1)->data = static_cast<u32>(g_literal);
  return qel_res_ok;
}

// tack(N) :- dec(N, M), tack(M), rewrite_at(N), K := 7, note(K). Past the
// kept copies a level runs its body goal by goal, and the goals after
// tack(M) all end in place: the level goes on with them while it still runs
// its stored body goal by goal, and goes on with the copy of the goals it
// had left once the slot write its own rewrite_at signals moved it onto
// one. Every level notes the literal of the body it selected; the first
// activation, which runs the stored body itself, reads the new one.
TEST_F(InterpTock, ALevelGoalByGoalGoesOnWithItsGoalsWhenItsOwnGoalChangesTheBody) {
  constexpr u32 kAffecte = 50;
  constexpr i32 kDepth = 100;
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  ASSERT_EQ(register_named_builtin("rewrite_at", rewrite_at, nullptr, 1, kNoSecondCount, 0, 1),
            qel_res_ok);
  Value s = script("s_tack");
  clause(s, term("tack", {val_entier(0)}), list({}), 0);
  Value n = var("N"), m = var("M"), k = var("K");
  clause(s, term("tack", {n}),
         list({term("dec", {n, m}), term("tack", {m}), term("rewrite_at", {n}),
               construct_goal(kAffecte, {k, val_entier(7)}), term("note", {k})}),
         1);
  prepare("tack");
  // Levels 10 and 5 are past the kept copies once the first run has filled
  // them; level kDepth is the first activation.
  struct Step {
    i32 level;
    i32 literal;
  } steps[] = {{-1, 7}, {10, 8}, {-1, 8}, {kDepth, 9}, {5, 10}};
  i32 before = 7;
  for (const Step& step : steps) {
    g_level = step.level;
    expect_only_the_first_activation_reads("tack", kDepth, before, step.literal);
    before = step.literal;
  }
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// probe: notes how many cells are in use.
CellPoolStats g_probe;
qel_res probe(Value* const*, u32, Value*) {
  g_probe = qel_stats_cellules();
  return qel_res_ok;
}

// A level of a recursion past the kept copies holds the goal it is in, not a
// copy of its whole body: deeper by 200 levels costs at most 2 cells a level
// (the two argument cells of deep(M)), where a whole copy of the body takes
// 8 (3 for the goal list, 2 + 2 + 1 for the goals).
TEST_F(Interp, LevelsPastTheKeptCopiesHoldOnlyTheGoalTheyAreIn) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  ASSERT_EQ(register_named_builtin("probe", probe, nullptr, 0, kNoSecondCount, 0, 1), qel_res_ok);
  Value s = script("s_probe");
  clause(s, term("deep", {val_entier(0)}), atom("probe"), 0);
  Value n = var("N"), m = var("M");
  clause(s, term("deep", {n}), list({term("dec", {n, m}), term("deep", {m}), term("note", {n})}),
         1);
  prepare("deep");
  auto in_use_at_the_bottom = [&](i32 depth) {
    EXPECT_EQ(run("deep", {hold(val_entier(depth))}), qel_res_ok);
    return g_probe.made - g_probe.free_count;
  };
  in_use_at_the_bottom(400);  // fills the kept copies and the pools
  const u32 shallow = in_use_at_the_bottom(200);
  const u32 deeper = in_use_at_the_bottom(400);
  EXPECT_LE(deeper - shallow, 2u * 200u);
  std::vector<i32> last_run(g_notes.end() - 400, g_notes.end());
  for (i32 i = 0; i < 400; ++i) ASSERT_EQ(last_run[i], i + 1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// Where a procedure's clause slots are is kept between calls, yet a slot
// list put in place of the procedure's own without a slot write (as a
// rollback that restores saved values does) is read anew: the kept cells
// belong to the list that was released.
TEST_F(Interp, ClauseCellsOfAReplacedSlotListAreReadAnew) {
  Value s = script("s_cells");
  clause(s, atom("cells"), goal("note", 1), 0);
  prepare("cells");
  ASSERT_EQ(run("cells", {}), qel_res_ok);
  Atom* a = atom_rec(atom("cells").data);
  Value copy = kFreeValue;
  ASSERT_EQ(copy_into_free(&a->value, &copy), qel_res_ok);
  const u32 generation = qel_generation_slots();
  Value obj = atom("cells");
  Value* bodies = nullptr;
  ASSERT_EQ(
      qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(kPredefSlotCorps), &bodies),
      qel_res_ok);
  u32 slot = 0;
  while (cell(list_block(a->value)->cells[slot]) != bodies) ++slot;
  // The copy's body is note(2) where the procedure's own is note(1).
  *cell(term_block(*cell(list_block(copy)->cells[slot]))->args[0]) = val_entier(2);
  release_value(&a->value);
  atom_rec(atom("cells").data)->value = copy;
  ASSERT_EQ(qel_generation_slots(), generation);
  g_notes.clear();
  ASSERT_EQ(run("cells", {}), qel_res_ok);
  EXPECT_EQ(g_notes, std::vector<i32>{2});
}

// The value a free Value leads to, itself when it leads nowhere.
const Value* followed(const Value* v) {
  Value* out = nullptr;
  return deref_value(const_cast<Value*>(v), &out) == qel_res_ok ? out : v;
}

// Levels of nest's result [Inner, Second] down to the atom: -1 when a
// level's second element is not `second` (nullptr: the first element).
i32 nest_levels(const Value* v, const Value* second) {
  v = followed(v);
  if (v->tag == qel_tag_atome) return 0;
  if (v->tag != qel_tag_liste || list_block(*v)->count != 2) return -1;
  const Value* first = followed(cell(list_block(*v)->cells[0]));
  const Value* other = followed(cell(list_block(*v)->cells[1]));
  const bool as_said = second ? other->tag == second->tag
                              : other->tag == first->tag &&
                                    nest_levels(other, nullptr) == nest_levels(first, nullptr);
  const i32 below = nest_levels(first, second);
  return as_said && below >= 0 ? below + 1 : -1;
}

// nest(N, R): R is N levels of [T, X] over the level below. The last goal
// hands T's list over instead of copying it while it names T once, which
// the levels learn once from the stored goal (the first level, which runs
// the stored goal itself, as well as the recursive ones, which run copies). Once a slot write makes
// the stored goal name T twice, both elements hold the level below, in
// every run after; what is known of the stored goal is learnt again (Debug
// builds check it against the goal itself at each use).
TEST_F(Interp, LastGoalMovesFollowTheStoredGoal) {
  Value s = script("s_moves");
  Value r = var("R");
  clause(s, term("nest", {val_entier(0), r}), construct_goal(kPredefUnifie, {r, atom("fin")}), 1);
  Value n = var("N"), r2 = var("R"), m = var("M"), t = var("T"), x = var("X");
  clause(s, term("nest", {n, r2}),
         list({term("dec", {n, m}), term("nest", {m, t}),
               construct_goal(kPredefUnifie, {r2, list({t, x})})}),
         2);
  prepare("nest");
  const Value free_value = kFreeValue;
  for (int i = 0; i < 3; ++i) {
    Value* res = hold(kFreeValue);
    ASSERT_EQ(run("nest", {hold(val_entier(4)), res}), qel_res_ok);
    EXPECT_EQ(nest_levels(res, &free_value), 4) << i;
    release_value(res);
  }
  const Value* pair = stored_argument("nest", 1, 2, 1);
  *cell(list_block(*pair)->cells[1]) = *cell(list_block(*pair)->cells[0]);
  qel_slots_modifies();
  for (int i = 0; i < 3; ++i) {
    Value* res = hold(kFreeValue);
    ASSERT_EQ(run("nest", {hold(val_entier(4)), res}), qel_res_ok);
    EXPECT_EQ(nest_levels(res, nullptr), 4) << i;
    release_value(res);
  }
  qel_oublie_copies_corps();
}

// turn(X): once armed, makes the stored last goal of turned's second clause
// name X where it named T a second time, and signals the slot write, from
// inside a run.
bool g_turn_armed = false;
qel_res turn(Value* const*, u32, Value*) {
  if (!g_turn_armed) return qel_res_ok;
  g_turn_armed = false;
  const Value* pair = stored_argument("turned", 1, 3, 1);
  *cell(list_block(*pair)->cells[1]) = *stored_argument("turned", 1, 2, 0);
  qel_slots_modifies();
  return qel_res_ok;
}

// turned(N, R): R is N levels of [T, T] over the level below. The second
// run turns the stored goal into R -> [T, X] under the deepest level: the
// levels that run copies made before it still name T twice and hand
// nothing over (what is known of the stored goal at the new generation is
// not theirs), while the first level, which runs the stored goal itself,
// hands T's list over and leaves X free.
TEST_F(Interp, LastGoalMovesOfCopiesMadeBeforeASlotWriteFollowTheCopies) {
  ASSERT_EQ(register_named_builtin("turn", turn, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
  Value s = script("s_turned");
  Value r = var("R");
  clause(s, term("turned", {val_entier(0), r}), construct_goal(kPredefUnifie, {r, atom("fin")}), 1);
  Value n = var("N"), r2 = var("R"), m = var("M"), t = var("T"), x = var("X");
  clause(s, term("turned", {n, r2}),
         list({term("dec", {n, m}), term("turned", {m, t}), term("turn", {x}),
               construct_goal(kPredefUnifie, {r2, list({t, t})})}),
         2);
  prepare("turned");
  Value* res = hold(kFreeValue);
  ASSERT_EQ(run("turned", {hold(val_entier(4)), res}), qel_res_ok);
  EXPECT_EQ(nest_levels(res, nullptr), 4);
  release_value(res);
  g_turn_armed = true;
  res = hold(kFreeValue);
  ASSERT_EQ(run("turned", {hold(val_entier(4)), res}), qel_res_ok);
  EXPECT_FALSE(g_turn_armed);
  const Value* top = followed(res);
  ASSERT_EQ(top->tag, qel_tag_liste);
  EXPECT_EQ(nest_levels(cell(list_block(*top)->cells[0]), nullptr), 3);
  EXPECT_EQ(followed(cell(list_block(*top)->cells[1]))->tag, qel_tag_libre);
  release_value(res);
  qel_oublie_copies_corps();
}

TEST_F(Interp, NativeResultsThroughRunsAndBodies) {
  struct Case {
    i32 code;
    qel_res at_top;   // the native called as the run's callee
    qel_res in_body;  // called as a body goal
  } cases[] = {{1, 1, 1}, {0, 0, 0}, {7, 7, 0}, {22, 0, 0}, {6, 0, 0}, {46, 0, 0}, {8, 8, 0}};
  Value s = script("s_codes");
  Value c = var("C");
  clause(s, term("wrap", {c}), list({term("answer", {c}), goal("note", 1)}), 1);
  prepare("wrap");
  for (const Case& k : cases) {
    g_notes.clear();
    EXPECT_EQ(run("answer", {hold(val_entier(k.code))}), k.at_top) << k.code;
    EXPECT_EQ(run("wrap", {hold(val_entier(k.code))}), k.in_body) << k.code;
    EXPECT_EQ(g_notes.size(), k.code == 1 ? 1u : 0u) << "goals after a failing one never run";
  }
}

TEST_F(Interp, NativeArgumentCounts) {
  EXPECT_EQ(run("two", {hold(val_entier(1)), hold(val_entier(2))}), qel_res_ok);  // second handler
  EXPECT_EQ(run("two", {hold(val_entier(1))}), qel_res_echec);                    // first: 11 -> 0
  std::vector<Value*> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(hold(val_entier(i)));
  g_handler_calls = 0;
  EXPECT_EQ(run("answer", eleven), kFrameBadCount);
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(run("answer", {}), kFrameBadCount);  // neither count: message 5/2
  Value s = script("s_count");
  clause(s, atom("calls_eleven"),
         term("answer", {val_entier(1), val_entier(2), val_entier(3), val_entier(4), val_entier(5),
                         val_entier(6), val_entier(7), val_entier(8), val_entier(9), val_entier(10),
                         val_entier(11)}),
         0);
  prepare("calls_eleven");
  EXPECT_EQ(run("calls_eleven", {}), qel_res_echec);
  EXPECT_EQ(g_handler_calls, 0);
}

TEST_F(Interp, ResultValueReachesResultTakingHandlers) {
  Value* result = hold(kFreeValue);
  ASSERT_EQ(run("give", {hold(val_entier(9))}, result), qel_res_ok);
  EXPECT_EQ(result->tag, qel_tag_entier);
  EXPECT_EQ(result->data, 9u);
  // Called as a goal whose frame has a free result: the handler still gets a
  // Value of its own, never a null one.
  Value s = script("s_give");
  clause(s, atom("gives"), goal("give", 3), 0);
  prepare("gives");
  EXPECT_EQ(run("gives", {}), qel_res_ok);
}

// A run's result Value that is a list is copied into each procedure level
// started under it: the handler at the bottom reads the run's list, and the
// copies go with their frames.
TEST_F(Interp, AListResultValueReachesHandlersThroughProcedureLevels) {
  Value s = script("s_first");
  Value x = var("X");
  clause(s, term("outer_first", {x}), term("inner_first", {x}), 1);
  Value y = var("Y");
  clause(s, term("inner_first", {y}), list({term("first", {y}), goal("note", 1)}), 1);
  prepare("outer_first");
  prepare("inner_first");
  for (int i = 0; i < 3; ++i) {
    Value* result = hold(list({val_entier(7), val_entier(8)}));
    Value* got = hold(kFreeValue);
    g_notes.clear();
    ASSERT_EQ(run("outer_first", {got}, result), qel_res_ok) << i;
    Value* v = got;
    ASSERT_EQ(deref_value(got, &v), qel_res_ok);
    EXPECT_EQ(v->tag, qel_tag_entier);
    EXPECT_EQ(v->data, 7u);
    EXPECT_EQ(g_notes, std::vector<i32>{1});
    EXPECT_EQ(result->tag, qel_tag_liste) << "the run's own result is left as it was";
    release_value(got);
    release_value(result);
  }
  EXPECT_EQ(qel_sommet_cadre(), top_before_);
}

TEST_F(Interp, LastErrorRecordClearedBeforeMarkedBuiltins) {
  ASSERT_EQ(register_named_builtin("clears", two_args, nullptr, 0, kNoSecondCount, -1, 1),
            qel_res_ok);
  Value code = val_entier(5), text = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &text, "x");
  ASSERT_EQ(qel_pose_erreur(kCtxInterp, &code, &text), qel_res_ok);
  EXPECT_EQ(qel_erreur_partagee()->code, 5u);
  EXPECT_EQ(run("note", {hold(val_entier(1))}), qel_res_ok);  // not marked: kept
  EXPECT_EQ(qel_erreur_partagee()->code, 5u);
  EXPECT_EQ(run("clears", {}), qel_res_ok);
  EXPECT_EQ(qel_erreur_partagee()->code, 0u);
  release_value(&text);
}

// Every built-in's result reaches the shared record: an error code is kept
// when the record holds none, so a handler that answers an error without
// storing one is still seen; an error already there (stored by the handler
// or earlier) wins, and other results leave the record alone.
TEST_F(Interp, BuiltinErrorCodesReachTheLastErrorRecord) {
  ASSERT_EQ(register_named_builtin("answer_clears", answer, nullptr, 1, kNoSecondCount, -1, 1),
            qel_res_ok);
  struct Case {
    const char* builtin;
    i32 code;
    u32 before;  // record code before the call (0: none)
    u32 after;   // record code after it
  } cases[] = {
      {"answer", 10, 0, 10},        {"answer", 6, 0, 6},
      {"answer", 46, 0, 46},        {"answer", 7, 0, 0},  // not an error code: handed on
      {"answer", 8, 0, 0},          {"answer", 0, 0, 0},
      {"answer", 1, 0, 0},          {"answer", 22, 5, 5},  // the first error wins
      {"answer_clears", 35, 5, 35},                        // cleared before the call, then noted
      {"answer_clears", 1, 5, 0},
  };
  for (const Case& k : cases) {
    qel_efface_erreur(qel_erreur_partagee());
    if (k.before) qel_erreur_partagee()->code = k.before;
    run(k.builtin, {hold(val_entier(k.code))});
    EXPECT_EQ(qel_erreur_partagee()->code, k.after) << k.builtin << " " << k.code;
  }
  // A body goal goes through the same path; the goal fails and the code stays.
  Value s = script("s_record");
  clause(s, atom("wraps_error"), list({goal("answer", 23), goal("note", 1)}), 0);
  prepare("wraps_error");
  qel_efface_erreur(qel_erreur_partagee());
  EXPECT_EQ(run("wraps_error", {}), qel_res_echec);
  EXPECT_EQ(qel_erreur_partagee()->code, 23u);
  EXPECT_TRUE(est_libre(qel_erreur_partagee()->texte));
  qel_efface_erreur(qel_erreur_partagee());
}

TEST_F(Interp, UndefinedAndUncallable) {
  Value a = atom("never_defined");
  EXPECT_EQ(run_frames(a.data, 0, nullptr, nullptr), qel_res_echec);
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

// Constructs run by the loop itself, as body goals.
class Constructs : public Interp {
 protected:
  // Runs a one-clause procedure whose body is the goal (taken over).
  qel_res body(Value g) {
    static int n = 0;
    std::string name = "c_body_" + std::to_string(n++);
    Value s = script((name + "_s").c_str());
    clause(s, atom(name.c_str()), g, 0);
    prepare(name.c_str());
    return run(name.c_str(), {});
  }
  static Value construct(u32 cell_index, std::vector<Value> args) {
    Value t = kFreeValue, f = *predef(cell_index);
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i) copy_into_free(&args[i], cell(term_block(t)->args[i]));
    return t;
  }
  // A body, what its run gives and the notes it leaves.
  struct Case {
    const char* what;
    Value goal;
    qel_res result;
    std::vector<i32> notes;
  };
};

TEST_F(Constructs, AlternativesSequencesAndConditionals) {
  Case cases[] = {
      {"or: first fails, second succeeds, third not run",
       construct(31, {fail_goal(), goal("note", 2), goal("note", 3)}),
       1,
       {2}},
      {"or: all fail", construct(31, {fail_goal(), fail_goal()}), 0, {}},
      {"and: second fails, third not run",
       construct(32, {goal("note", 1), fail_goal(), goal("note", 3)}),
       0,
       {1}},
      {"and: all succeed", construct(32, {goal("note", 1), goal("note", 2)}), 1, {1, 2}},
      {"if-then: condition fails, then not run, succeeds",
       construct(21, {fail_goal(), goal("note", 2)}),
       1,
       {}},
      {"if-then-else: condition fails",
       construct(21, {fail_goal(), goal("note", 2), goal("note", 3)}),
       1,
       {3}},
      {"if-then-else: condition holds",
       construct(21, {goal("note", 1), goal("note", 2), goal("note", 3)}),
       1,
       {1, 2}},
      {"unless: condition holds", construct(22, {goal("note", 1), goal("note", 2)}), 1, {1}},
      {"unless: condition fails", construct(22, {fail_goal(), goal("note", 2)}), 1, {2}},
      {"protect 3: first succeeds, second's failure ignored",
       construct(23, {goal("note", 1), fail_goal(), goal("note", 3)}),
       1,
       {1}},
      {"protect 3: first fails, third decides",
       construct(23, {fail_goal(), goal("note", 2), fail_goal()}),
       0,
       {2}},
      {"protect 2: first succeeds, second decides",
       construct(23, {goal("note", 1), fail_goal()}),
       0,
       {1}},
      {"once: error becomes success", construct(18, {goal("answer", 7)}), 1, {}},
      {"once: interrupt passes", construct(18, {goal("answer", 8)}), 0, {}},
      {"true", construct(18, {}), 1, {}},
      {"goal list inside",
       construct(32, {list({goal("note", 1), goal("note", 2)}), goal("note", 3)}),
       1,
       {1, 2, 3}},
  };
  for (Case& c : cases) {
    g_notes.clear();
    EXPECT_EQ(body(c.goal), c.result) << c.what;
    EXPECT_EQ(g_notes, c.notes) << c.what;
  }
}

TEST_F(Constructs, OnceClearsTheLastErrorAfterAnError) {
  Value code = val_entier(5), text = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &text, "x");
  qel_pose_erreur(kCtxInterp, &code, &text);
  EXPECT_EQ(body(construct(18, {goal("answer", 7)})), qel_res_ok);
  EXPECT_EQ(qel_erreur_partagee()->code, 0u);
  release_value(&text);
}

TEST_F(Constructs, WrongCountsEndWithThree) {
  // Cell 25 accepts 3, 4 or 5 arguments; cell 18 0 or 1.
  std::vector<Value> six(6, val_entier(0));
  EXPECT_EQ(body(construct(25, six)), qel_res_echec);
  EXPECT_EQ(body(construct(18, {fail_goal(), fail_goal()})), qel_res_echec);
}

TEST_F(Constructs, BreakPassesAlternativesToTheBottom) {
  EXPECT_EQ(body(construct(31, {*predef(33), goal("note", 2)})), qel_res_echec);
  EXPECT_TRUE(g_notes.empty());
}

// A goal that cannot start (nothing callable) fails where it stands: the
// goals after it in a body or a goal list never run, and a construct that
// goes on after a failed run (an alternative) starts its next run whole.
// Each procedure is run twice, so that its second activation finds
// nothing left of the first.
TEST_F(Constructs, AGoalThatCannotStartFailsWhereItStands) {
  Case cases[] = {
      {"body, in the middle",
       list({goal("note", 1), goal("no_such_goal", 2), goal("note", 3)}),
       0,
       {1}},
      {"body, last", list({goal("note", 1), goal("no_such_goal", 2)}), 0, {1}},
      {"body, first", list({goal("no_such_goal", 1), goal("note", 2)}), 0, {}},
      {"goal list of a sequence",
       construct(32, {list({goal("note", 1), goal("no_such_goal", 2), goal("note", 3)}),
                      goal("note", 4)}),
       0,
       {1}},
      {"alternatives: the next run starts whole",
       construct(31, {goal("no_such_goal", 1), list({goal("note", 2), goal("note", 3)})}),
       1,
       {2, 3}},
      {"alternatives after a goal list stopped in the middle",
       construct(31, {list({goal("note", 1), goal("no_such_goal", 2), goal("note", 3)}),
                      list({goal("note", 4), goal("note", 5)})}),
       1,
       {1, 4, 5}},
  };
  int n = 0;
  for (Case& c : cases) {
    const std::string name = "cannot_start_" + std::to_string(n++);
    clause(script((name + "_s").c_str()), atom(name.c_str()), c.goal, 0);
    prepare(name.c_str());
    for (int activation = 0; activation < 2; ++activation) {
      g_notes.clear();
      EXPECT_EQ(run(name.c_str(), {}), c.result) << c.what;
      EXPECT_EQ(g_notes, c.notes) << c.what;
      EXPECT_EQ(qel_sommet_cadre(), top_before_) << c.what;
    }
  }
}

// A construct whose state no routine carries out ends with an error instead
// of spinning.
void stuck_entry(CallFrame* f) { f->etat = 12; }

TEST_F(Constructs, AStateWithNoActionEndsTheFrame) {
  ASSERT_EQ(qel_attache_construction(20, stuck_entry), qel_res_ok);
  EXPECT_EQ(body(*predef(20)), qel_res_echec);
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

TEST_F(Interp, RegistrationConflictsAndCoreRegistrar) {
  EXPECT_EQ(register_named_builtin("note", note, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
  Value n = atom("note");
  BuiltinDescriptor* d = qel_descripteur(n.data);
  EXPECT_EQ(register_named_builtin("note", dec, nullptr, 2, kNoSecondCount, 5, 1), qel_res_echec);
  EXPECT_EQ(qel_descripteur(n.data), d);  // untouched
  EXPECT_EQ(d->nb_arguments, 1u);
  EXPECT_EQ(d->mot_supplementaire, 0u);
  ASSERT_EQ(qel_enregistre_predicats_noyau(), qel_res_ok);
  char name[kMessageBuffer];
  qel_message_text(7, 477, name);
  Value b477 = atom(name);
  EXPECT_EQ(run_frames(b477.data, 1, std::vector<Value*>{hold(val_entier(1))}.data(), nullptr),
            qel_res_echec);
  qel_message_text(7, 479, name);
  EXPECT_EQ(run_frames(atom(name).data, 0, nullptr, nullptr), qel_res_ok);
}

}  // namespace

namespace {

TEST_F(Interp, CallObjectFunctionPassesOutsideArgumentsByCopy) {
  Value s = script("s_call");
  Value x = var("X");
  clause(s, term("sets", {x}), term("dec", {val_entier(5), x}), 1);
  prepare("sets");
  Value out = kFreeValue;  // outside engine memory
  Value* args[] = {&out};
  Value proc = atom("sets");
  ASSERT_EQ(qel_call_object_function(kCtxEngine, &proc, 1, args, nullptr), qel_res_ok);
  EXPECT_EQ(out.tag, qel_tag_entier);
  EXPECT_EQ(out.data, 4u);
  Value bound = val_entier(3);  // bound: matched against, not changed
  args[0] = &bound;
  EXPECT_EQ(qel_call_object_function(kCtxEngine, &proc, 1, args, nullptr), qel_res_echec);
  Value n = val_entier(1);
  EXPECT_EQ(qel_call_object_function(kCtxEngine, &n, 0, nullptr, nullptr), qel_res_mauvais_type);
}

}  // namespace

namespace {

qel_res breaks(Value* const*, u32, Value*) { return -1; }

TEST_F(Interp, ANativeBreakAtTheTopIsNoFrame) {
  ASSERT_EQ(register_named_builtin("breaks", breaks, nullptr, 0, kNoSecondCount, 0, 1), qel_res_ok);
  EXPECT_EQ(run("breaks", {}), -1);  // the code, not a frame taken for made
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

}  // namespace

namespace {

// give_text(): binds the caller's result Value to a string.
qel_res give_text(Value* const*, u32, Value* result) {
  return qel_unifie_chaine(kCtxInterp, result, "a result that owns a block");
}

TEST_F(Interp, ResultValuesBoundInsideFramesAreReleasedWithThem) {
  ASSERT_EQ(register_named_builtin("give_text", give_text, nullptr, 0, kNoSecondCount, 0, 0),
            qel_res_ok);
  Value s = script("s_give_text");
  clause(s, atom("gives_text"), list({atom("give_text"), atom("give_text")}), 0);
  prepare("gives_text");
  ASSERT_EQ(run("gives_text", {}), qel_res_ok);
  PoolStats before[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) before[k] = qel_stats_classe(k);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run("gives_text", {}), qel_res_ok);
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, before[k].free_blocks) << k;
}

// The top frame's address is kept beside the store's indexes and moves by
// one frame inside a page: pushes and pops across page boundaries agree
// with the page table at every depth.
TEST_F(Interp, TopFrameAddressFollowsPushesAndPopsAcrossPages) {
  ASSERT_EQ(qel_sommet_cadre(), -1);
  EXPECT_EQ(qel_cadre_sommet(), nullptr);
  const i32 depth = static_cast<i32>(3 * kFramesPerPage + 5);
  std::vector<CallFrame*> pushed;
  for (i32 i = 0; i < depth; ++i) {
    CallFrame* f = nullptr;
    ASSERT_EQ(qel_empile_cadre(&f), qel_res_ok);
    ASSERT_EQ(qel_sommet_cadre(), i);
    ASSERT_EQ(f, qel_adresse_cadre(i));
    ASSERT_EQ(qel_cadre_sommet(), f);
    ASSERT_EQ(qel_cadre_libre(), i + 1 < static_cast<i32>(qel_pages_cadres() * kFramesPerPage));
    pushed.push_back(f);
  }
  for (i32 i = depth - 1; i >= 0; --i) {
    ASSERT_EQ(qel_cadre_sommet(), pushed[static_cast<size_t>(i)]);
    qel_depile_cadre();
    ASSERT_EQ(qel_sommet_cadre(), i - 1);
    if (i > 0) {
      ASSERT_EQ(qel_cadre_sommet(), qel_adresse_cadre(i - 1));
    }
  }
  EXPECT_EQ(qel_cadre_sommet(), nullptr);
  // Pushing again reuses the pages from the first frame on.
  CallFrame* again = nullptr;
  ASSERT_EQ(qel_empile_cadre(&again), qel_res_ok);
  EXPECT_EQ(again, pushed[0]);
  qel_depile_cadre();
}

#ifndef NDEBUG
using InterpDeathTest = Interp;

// Frames are addressed only inside the store's pages and end in the order
// they were pushed.
TEST_F(InterpDeathTest, FramesOutsideTheStoreOrEndedOutOfOrderAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(qel_sommet_cadre(), -1);
  CallFrame* lower = nullptr;
  CallFrame* upper = nullptr;
  ASSERT_EQ(qel_empile_cadre(&lower), qel_res_ok);
  ASSERT_EQ(qel_empile_cadre(&upper), qel_res_ok);
  for (CallFrame* f : {lower, upper}) {
    f->atome_appele = predef(kPredefUnifie)->data;  // a construct: no descriptor
    f->drapeaux = 0;
    f->valeur_resultat = kFreeValue;
  }
  const i32 past = static_cast<i32>(qel_pages_cadres() * kFramesPerPage);
  EXPECT_DEATH(qel_adresse_cadre(past), "invariant broken");
  EXPECT_DEATH(qel_adresse_cadre(-1), "invariant broken");
  EXPECT_DEATH(qel_termine_cadre(lower), "invariant broken");
  qel_termine_cadre(upper);
  qel_termine_cadre(lower);
  EXPECT_DEATH(qel_depile_cadre(), "invariant broken");
  EXPECT_EQ(qel_sommet_cadre(), -1);
}
#endif

}  // namespace

// Clause choice by first argument in a procedure of enough clauses to be
// indexed: keyed heads of every kind, a repeated key whose first head fails
// on the second argument, and a variable first argument between keyed ones
// (chosen before the keyed clauses after it).
TEST_F(Interp, ClauseChoiceByFirstArgumentKeepsTheOrderOfTheClauses) {
  // The walk of every head stays the reference: from a fresh state, so that
  // no earlier reference into a procedure slot has turned the index off.
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s = script("s_pick");
  const Value heads[] = {val_entier(0),
                         val_entier(1),
                         val_entier(1),
                         atom("a"),
                         list({atom("x"), atom("y")}),
                         term("f", {atom("x")}),
                         var("X"),
                         val_entier(2),
                         val_entier(2),
                         val_entier(1),
                         term("g", {atom("x")}),
                         val_long(3)};
  const i32 seconds[] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 2, 0, 0};
  for (u32 i = 0; i < std::size(heads); ++i)
    clause(s, term("pick", {heads[i], val_entier(seconds[i])}), goal("note", static_cast<i32>(i)),
           heads[i].tag == qel_tag_libre ? 1 : 0);
  prepare("pick");
  struct Case {
    Value first;
    i32 second;
    i32 chosen;  // -1: no clause
  } cases[] = {{val_entier(0), 0, 0},
               {val_entier(1), 1, 2},
               {val_entier(1), 2, 9},
               {val_entier(2), 1, 6},
               {val_entier(2), 0, 8},
               {atom("a"), 0, 3},
               {atom("b"), 0, -1},
               {atom("b"), 1, 6},
               {list({atom("p"), atom("q")}), 0, -1},
               {list({atom("x"), atom("y")}), 0, 4},
               {list({atom("x")}), 0, -1},
               {term("f", {atom("z")}), 0, -1},
               {term("f", {atom("x")}), 0, 5},
               {term("g", {atom("x")}), 0, 10},
               {term("f", {atom("x"), atom("x")}), 1, 6},
               {val_entier(0), 5, -1},
               {val_long(1), 2, -1},
               {val_long(3), 0, 11},
               {val_entier(3), 0, -1}};
  for (const Case& k : cases) {
    g_notes.clear();
    const qel_res r = run("pick", {hold(k.first), hold(val_entier(k.second))});
    EXPECT_EQ(r, k.chosen < 0 ? qel_res_echec : qel_res_ok) << k.chosen;
    EXPECT_EQ(g_notes, k.chosen < 0 ? std::vector<i32>{} : std::vector<i32>{k.chosen}) << k.chosen;
  }
}

// The heads the choice by first argument relies on change by a slot write,
// by an added clause, by a literal changed in place (signalled, or reached
// through a reference into a procedure slot) and by a reload: each shows at
// the next call.
TEST_F(Interp, ClauseChoiceByFirstArgumentFollowsChangedClauses) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  constexpr i32 kFacts = 12;
  Value s = script("s_look");
  for (i32 i = 0; i < kFacts; ++i) clause(s, term("look", {val_entier(i)}), goal("note", i), 0);
  prepare("look");
  auto chosen = [&](i32 key) {
    g_notes.clear();
    return run("look", {hold(val_entier(key))}) == qel_res_ok && g_notes.size() == 1 ? g_notes[0]
                                                                                     : -1;
  };
  ASSERT_EQ(chosen(3), 3);
  Value obj = atom("look");
  Value* stored = nullptr;
  ASSERT_EQ(
      qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(kPredefSlotTetes), &stored),
      qel_res_ok);
  auto first_of = [](u32 c) { return first_head_argument("look", c); };

  // A new heads list written into the slot: clause 3 answers 33.
  Value copy = kFreeValue;
  ASSERT_EQ(copy_into_free(stored, &copy), qel_res_ok);
  cell(term_block(*cell(list_block(copy)->cells[3]))->args[0])->data = 33;
  ASSERT_EQ(qel_objets().qel_ecrit_slot(&obj, predef(kPredefSlotTetes), &copy), qel_res_ok);
  release_value(&copy);
  EXPECT_EQ(chosen(3), -1);
  EXPECT_EQ(chosen(33), 3);

  // A clause added at the end.
  clause(s, term("look", {val_entier(40)}), goal("note", 40), 0);
  EXPECT_EQ(chosen(40), 40);

  // A literal changed in place, then a slot write anywhere.
  first_of(4)->data = 44;
  qel_slots_modifies();
  EXPECT_EQ(chosen(4), -1);
  EXPECT_EQ(chosen(44), 4);

  // A literal changed in place once a reference into a procedure slot was
  // handed out: no signal comes.
  qel_reference_slot_procedure();
  first_of(5)->data = 55;
  EXPECT_EQ(chosen(5), -1);
  EXPECT_EQ(chosen(55), 5);

  // Reloaded by another script: only its clauses answer.
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s2 = script("s_look2");
  for (i32 i = 0; i < kFacts; ++i)
    clause(s2, term("look", {val_entier(i + 100)}), goal("note", -i), 0);
  prepare("look");
  EXPECT_EQ(chosen(3), -1);
  EXPECT_EQ(chosen(103), -3);
  qel_oublie_copies_corps();
}

// Below the clause count that is indexed, heads are walked: a first
// argument of the same tag and shape is compared once before the head is
// matched, and what is left of it (a list's or compound's elements, the
// other arguments) still decides and binds.
TEST_F(Interp, HeadWalkMatchesWhatTheFirstArgumentCheckLeaves) {
  Value s = script("s_walk");
  Value y = var("Y"), z = var("Z"), x = var("X");
  clause(s, term("w", {val_entier(0), val_entier(0)}), goal("note", 0), 0);
  clause(s, term("w", {atom("a"), val_entier(0)}), goal("note", 1), 0);
  clause(s, term("w", {list({atom("x"), y}), val_entier(1)}), term("note", {y}), 1);
  clause(s, term("w", {term("f", {atom("x")}), val_entier(0)}), goal("note", 3), 0);
  clause(s, term("w", {term("f", {z}), val_entier(1)}), term("note", {z}), 1);
  clause(s, term("w", {x, val_entier(2)}), goal("note", 5), 1);
  prepare("w");
  struct Case {
    Value first;
    i32 second;
    std::vector<i32> notes;  // empty: no clause
  } cases[] = {{val_entier(0), 0, {0}},
               {val_entier(0), 1, {}},
               {atom("a"), 0, {1}},
               {atom("a"), 2, {5}},
               {list({atom("x"), val_entier(7)}), 1, {7}},
               {list({atom("y"), val_entier(7)}), 1, {}},
               {list({atom("x"), val_entier(7), val_entier(8)}), 2, {5}},
               {term("f", {atom("x")}), 0, {3}},
               {term("f", {val_entier(9)}), 1, {9}},
               {term("f", {atom("x")}), 1, {-999}},
               {term("g", {atom("x")}), 1, {}},
               {term("f", {atom("x"), atom("x")}), 2, {5}}};
  for (const Case& k : cases) {
    g_notes.clear();
    const qel_res r = run("w", {hold(k.first), hold(val_entier(k.second))});
    EXPECT_EQ(r, k.notes.empty() ? qel_res_echec : qel_res_ok) << k.second;
    EXPECT_EQ(g_notes, k.notes) << k.second;
  }
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

// In a procedure of a few clauses the keys of the first head arguments are
// read once per generation and a call's first argument is compared by its
// key: heads of every kind, a string compared in full, and a head changed
// in place. Every call gives the same clause from the keys as from the
// walk of the heads (once a reference into a procedure slot is handed out).
TEST_F(Interp, FirstArgumentKeysOfAFewClausesChooseAsTheHeadWalk) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s = script("s_keys");
  Value y = var("Y"), z = var("Z"), x = var("X");
  Value text = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &text, "s"), qel_res_ok);
  clause(s, term("k", {val_entier(0), val_entier(0)}), goal("note", 0), 0);
  clause(s, term("k", {list({atom("x"), y}), val_entier(1)}), term("note", {y}), 1);
  clause(s, term("k", {term("f", {z}), val_entier(1)}), term("note", {z}), 1);
  clause(s, term("k", {x, val_entier(2)}), goal("note", 3), 1);
  clause(s, term("m", {text, val_entier(0)}), goal("note", 0), 0);
  clause(s, term("m", {atom("a"), val_entier(0)}), goal("note", 1), 0);
  clause(s, term("m", {val_long(3), val_entier(0)}), goal("note", 2), 0);
  clause(s, term("m", {term("f", {atom("x")}), val_entier(0)}), goal("note", 3), 0);
  release_value(&text);
  prepare("k");
  prepare("m");
  // Each call is given its own copy of the first argument.
  auto chosen = [&](const char* proc, const Value& first, i32 second) {
    Value copy = kFreeValue;
    EXPECT_EQ(copy_into_free(&first, &copy), qel_res_ok);
    g_notes.clear();
    const qel_res r = run(proc, {hold(copy), hold(val_entier(second))});
    EXPECT_EQ(r == qel_res_ok, !g_notes.empty()) << proc << second;
    return g_notes;
  };
  auto string = [](const char* t) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, t), qel_res_ok);
    return v;
  };
  struct Case {
    const char* proc;
    Value first;
    i32 second;
    std::vector<i32> notes;  // empty: no clause
  } cases[] = {{"k", val_entier(0), 0, {0}},
               {"k", val_entier(0), 1, {}},
               {"k", val_entier(1), 0, {}},
               {"k", list({atom("x"), val_entier(7)}), 1, {7}},
               {"k", list({atom("y"), val_entier(7)}), 1, {}},
               {"k", list({atom("x")}), 1, {}},
               {"k", list({atom("x"), val_entier(7)}), 2, {3}},
               {"k", term("f", {val_entier(9)}), 1, {9}},
               {"k", term("g", {val_entier(9)}), 1, {}},
               {"k", term("f", {val_entier(9), val_entier(9)}), 1, {}},
               {"k", atom("a"), 2, {3}},
               {"k", string("s"), 2, {3}},
               {"m", string("s"), 0, {0}},
               {"m", string("t"), 0, {}},
               {"m", atom("a"), 0, {1}},
               {"m", atom("b"), 0, {}},
               {"m", val_long(3), 0, {2}},
               {"m", val_long(4), 0, {}},
               {"m", val_entier(3), 0, {}},
               {"m", term("f", {atom("x")}), 0, {3}},
               {"m", term("f", {atom("y")}), 0, {}}};
  auto all_cases = [&] {
    for (const Case& k : cases) EXPECT_EQ(chosen(k.proc, k.first, k.second), k.notes) << k.proc;
  };
  // The first calls read the clause cells, the next ones the keys, the
  // others use them.
  all_cases();
  all_cases();
  all_cases();

  auto first_of = [](u32 c) { return first_head_argument("k", c); };
  // Changed in place, then a slot write anywhere: the keys are read anew.
  first_of(0)->data = 5;
  qel_slots_modifies();
  EXPECT_EQ(chosen("k", val_entier(0), 0), std::vector<i32>{});
  EXPECT_EQ(chosen("k", val_entier(5), 0), std::vector<i32>{0});
  EXPECT_EQ(chosen("k", val_entier(5), 0), std::vector<i32>{0});
  first_of(0)->data = 0;
  qel_slots_modifies();
  // Keys read again and current when the reference below is handed out.
  all_cases();
  all_cases();

  // Once a reference into a procedure slot is handed out no keys are
  // kept: the heads are walked, and a change in place shows unsignalled.
  qel_reference_slot_procedure();
  all_cases();
  first_of(0)->data = 6;
  EXPECT_EQ(chosen("k", val_entier(6), 0), std::vector<i32>{0});
  EXPECT_EQ(chosen("k", val_entier(0), 0), std::vector<i32>{});
  for (Case& k : cases) release_value(&k.first);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// The keys of a procedure of a few clauses keep where its bodies lie and
// which heads can match a call: a bodies or heads slot written, a bodies
// list replaced in place and signalled, or replaced unsignalled once a
// reference into a procedure slot is handed out, shows at the next call.
TEST_F(Interp, KeptKeysFollowReplacedBodiesAndHeads) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s = script("s_kb");
  clause(s, term("kb", {val_entier(0)}), goal("note", 0), 0);
  clause(s, term("kb", {var("X")}), goal("note", 1), 1);
  prepare("kb");
  Value obj = atom("kb");
  auto chosen = [&](i32 key) {
    g_notes.clear();
    run("kb", {hold(val_entier(key))});
    return g_notes;
  };
  auto slot = [&](u32 which) {
    Value* c = nullptr;
    EXPECT_EQ(qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(which), &c),
              qel_res_ok);
    return c;
  };
  // A copy of the slot's list with element i replaced by v.
  auto replaced = [&](u32 which, u32 i, Value v) {
    Value copy = kFreeValue;
    EXPECT_EQ(copy_into_free(slot(which), &copy), qel_res_ok);
    Value* e = cell(list_block(copy)->cells[i]);
    release_value(e);
    *e = v;
    return copy;
  };
  // The stored list swapped for `v` in place, without a slot write.
  auto swap_in_place = [&](u32 which, Value v) {
    Value* c = slot(which);
    release_value(c);
    *c = v;
  };
  using Notes = std::vector<i32>;
  // The first calls read the keys, the next ones use them.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(chosen(0), Notes{0});
    EXPECT_EQ(chosen(5), Notes{1});
  }
  Value bodies = replaced(kPredefSlotCorps, 0, goal("note", 10));
  ASSERT_EQ(qel_objets().qel_ecrit_slot(&obj, predef(kPredefSlotCorps), &bodies), qel_res_ok);
  release_value(&bodies);
  EXPECT_EQ(chosen(0), Notes{10});
  EXPECT_EQ(chosen(0), Notes{10});
  // A head of another functor matches no call: the second clause answers.
  Value heads = replaced(kPredefSlotTetes, 0, term("other", {val_entier(0)}));
  ASSERT_EQ(qel_objets().qel_ecrit_slot(&obj, predef(kPredefSlotTetes), &heads), qel_res_ok);
  release_value(&heads);
  EXPECT_EQ(chosen(0), Notes{1});
  EXPECT_EQ(chosen(0), Notes{1});
  swap_in_place(kPredefSlotCorps, replaced(kPredefSlotCorps, 1, goal("note", 11)));
  qel_slots_modifies();
  EXPECT_EQ(chosen(0), Notes{11});
  EXPECT_EQ(chosen(0), Notes{11});
  qel_reference_slot_procedure();
  swap_in_place(kPredefSlotCorps, replaced(kPredefSlotCorps, 1, goal("note", 12)));
  EXPECT_EQ(chosen(0), Notes{12});
  swap_in_place(kPredefSlotCorps, replaced(kPredefSlotCorps, 1, goal("note", 13)));
  EXPECT_EQ(chosen(0), Notes{13});
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// A run's result and the notes it wrote.
struct NotedRun {
  qel_res result;
  std::vector<i32> notes;
  bool operator==(const NotedRun&) const = default;
};

// Once a reference into a procedure slot is handed out no keys are kept:
// `runs` gives again what it gave from them (`keyed`), from the walk of the
// heads, and leaves no frame; the kept copies are then dropped.
template <class Runs>
void expect_same_runs_from_the_head_walk(const Runs& runs, const std::vector<NotedRun>& keyed) {
  qel_reference_slot_procedure();
  EXPECT_TRUE(runs() == keyed);
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// Recursive levels of procedures of a few clauses whose heads' counts are
// (mk_dense) or are not (a variable the count leaves out, a variable named
// twice) the head's numbered variables:
// the first clause binds N before its second argument fails, on the clean
// table a level is steered to. Every run gives the same result and notes
// with the kept keys as with the heads walked (once a reference into a
// procedure slot is handed out).
TEST_F(Interp, HeadEntriesMarkedAsTheHeadWalkMarksThem) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s = script("s_marks");
  struct Proc {
    const char* name;
    u32 heads;
    bool twice;
  } procs[] = {{"mk_dense", 3, false}, {"mk_fewer", 2, false}, {"mk_twice", 2, true}};
  for (const Proc& p : procs) {
    Value n = var("N"), y = var("Y");
    clause(s, term(p.name, {n, atom("stop"), y}), term("note", {n}), 2);
    Value x = var("X");
    y = var("Y");
    clause(s, term(p.name, {val_entier(0), x, y}), goal("note", 0), 2);
    n = var("N");
    x = var("X");
    y = p.twice ? x : var("Y");
    Value m = var("M");
    clause(s, term(p.name, {n, x, y}),
           list({term("dec", {n, m}), term("note", {n}), term(p.name, {m, x, y})}), p.heads);
    prepare(p.name);
  }
  auto runs = [&] {
    std::vector<NotedRun> got;
    for (const Proc& p : procs)
      for (const char* second : {"go", "stop"})
        for (int round = 0; round < 3; ++round) {
          g_notes.clear();
          const qel_res r =
              run(p.name, {hold(val_entier(3)), hold(atom(second)), hold(atom(second))});
          got.push_back({r, g_notes});
        }
    return got;
  };
  const std::vector<NotedRun> keyed = runs();
  EXPECT_EQ(keyed[0], (NotedRun{qel_res_ok, {3, 2, 1, 0}}));
  EXPECT_EQ(keyed[3], (NotedRun{qel_res_ok, {3}}));
  expect_same_runs_from_the_head_walk(runs, keyed);
}

// Recursive walks down a list whose heads take the parts of their first
// argument: each a variable named once (the entries bound from the kept
// keys), or an anonymous part, a literal part, or a part named again in the
// head (matched pattern by pattern). Every run gives the same result and
// notes from the kept keys as from the walk of the heads (once a reference
// into a procedure slot is handed out).
TEST_F(Interp, HeadPartsBoundFromTheKeysAsTheHeadWalkBindsThem) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  Value s = script("s_parts");
  const Value anonymous{qel_tag_libre, kAnonymous};
  enum Part { kVariable, kAnonymousPart, kLiteral, kNamedAgain };
  struct Proc {
    const char* name;
    Part part;
  } procs[] = {{"pw_vars", kVariable},
               {"pw_anon", kAnonymousPart},
               {"pw_lit", kLiteral},
               {"pw_again", kNamedAgain}};
  for (const Proc& p : procs) {
    Value x = var("X");
    clause(s, term(p.name, {list({}), x}), term("note", {x}), 1);
    if (p.part == kVariable || p.part == kNamedAgain) {
      Value h = var("H"), t = var("T");
      x = p.part == kNamedAgain ? h : var("X");
      clause(s, term(p.name, {list({h, t}), x}), list({term("note", {h}), term(p.name, {t, x})}),
             p.part == kNamedAgain ? 2 : 3);
    } else {
      Value t = var("T");
      x = var("X");
      clause(s, term(p.name, {list({p.part == kLiteral ? val_entier(1) : anonymous, t}), x}),
             list({goal("note", 8), term(p.name, {t, x})}), 2);
    }
    prepare(p.name);
  }
  auto walk_of = [](std::vector<i32> items) {
    Value l = list({});
    for (auto i = items.rbegin(); i != items.rend(); ++i) l = list({val_entier(*i), l});
    return l;
  };
  auto runs = [&] {
    std::vector<NotedRun> got;
    for (const Proc& p : procs)
      for (const std::vector<i32>& items : {std::vector<i32>{1, 2, 3}, std::vector<i32>{1, 1}})
        for (int round = 0; round < 3; ++round) {
          g_notes.clear();
          const qel_res r = run(p.name, {hold(walk_of(items)), hold(val_entier(items.back()))});
          got.push_back({r, g_notes});
        }
    return got;
  };
  const std::vector<NotedRun> keyed = runs();
  EXPECT_EQ(keyed[0], (NotedRun{qel_res_ok, {1, 2, 3, 3}}));
  EXPECT_EQ(keyed[6], (NotedRun{qel_res_ok, {8, 8, 8, 3}}));
  EXPECT_EQ(keyed[12], (NotedRun{qel_res_echec, {8}}));
  EXPECT_EQ(keyed[15], (NotedRun{qel_res_ok, {8, 8, 1}}));
  expect_same_runs_from_the_head_walk(runs, keyed);
}

// Past the kept copies a level runs its stored body goal by goal; a call
// whose arguments are all clause variables is started without a copy, its
// callee given what the variables' entries in the level's table lead to:
// an entry unbound until then (R1, bound by the callee), one the level owns
// (M) and one bound to the caller's argument (N). Such a level holds no
// cell for the call it is in.
TEST_F(Interp, CallsOfClauseVariablesPastTheKeptCopiesReachTheLevelsEntries) {
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
  ASSERT_EQ(register_named_builtin("probe", probe, nullptr, 0, kNoSecondCount, 0, 1), qel_res_ok);
  Value s = script("s_count");
  Value r0 = var("R");
  clause(s, term("count", {val_entier(0), r0}),
         list({atom("probe"), term("dec", {val_entier(1), r0})}), 1);
  Value n = var("N"), r = var("R"), m = var("M"), r1 = var("R1");
  clause(
      s, term("count", {n, r}),
      list({term("dec", {n, m}), term("count", {m, r1}), term("dec", {r1, r}), term("note", {n})}),
      1);
  prepare("count");
  auto in_use_at_the_bottom = [&](i32 depth) {
    g_notes.clear();
    Value* result = hold(kFreeValue);
    EXPECT_EQ(run("count", {hold(val_entier(depth)), result}), qel_res_ok);
    Value* got = nullptr;
    EXPECT_EQ(deref_value(result, &got), qel_res_ok);
    EXPECT_EQ(got->tag, qel_tag_entier);
    EXPECT_EQ(static_cast<i16>(got->data), -depth);
    EXPECT_EQ(g_notes.size(), static_cast<size_t>(depth));
    return g_probe.made - g_probe.free_count;
  };
  in_use_at_the_bottom(400);  // fills the kept copies and the pools
  const u32 shallow = in_use_at_the_bottom(200);
  const u32 deeper = in_use_at_the_bottom(400);
  EXPECT_LT(deeper - shallow, 200u);
  EXPECT_EQ(qel_sommet_cadre(), -1);
  qel_oublie_copies_corps();
  qel_reset_copies_corps();
}

// A head count that names more entries than the head binds (a counts slot
// written by hand): the extra entry is marked as the caller's, yet no
// argument was given to it. A body goal that reaches it does not start, as
// for an entry of a wrong kind, on a first activation and on a recursive
// one, and nothing reads through the entry.
TEST_F(Interp, AHeadCountPastTheHeadsVariablesStopsTheGoalThatReachesIt) {
  Value s = script("s_count_past");
  Value x = var("X"), z = var("Z");
  clause(s, term("cp", {x}), term("note", {z}), 2);
  prepare("cp");
  EXPECT_EQ(run("cp", {hold(val_entier(1))}), qel_res_echec);
  EXPECT_TRUE(g_notes.empty());
  Value w = var("W");
  clause(s, term("cq", {val_entier(0)}), term("note", {w}), 1);
  Value n = var("N"), m = var("M");
  clause(s, term("cq", {n}), list({term("dec", {n, m}), term("note", {n}), term("cq", {m})}), 1);
  prepare("cq");
  EXPECT_EQ(run("cq", {hold(val_entier(2))}), qel_res_echec);
  EXPECT_EQ(g_notes, (std::vector<i32>{2, 1}));
  EXPECT_EQ(qel_sommet_cadre(), -1);
}
