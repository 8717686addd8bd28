// Construct bodies run through the interpreter: loops, filters, selections,
// tests, error handling, the interruptible block with ESC polling, and the
// procedure-clauses built-in.
#include "engine/interp/constructs.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/interp/construct_bodies.h"
#include "engine/interp/interrupt.h"
#include "engine/tests/interp_fixture.h"
#include "host/window.h"

namespace {

// Predefined cells of the constructs used here.
enum : u32 {
  // Each constant is a predefined-cell index: c() reads that cell through predef() to build a
  // compound with the cell's functor, and the bare contents of the kFail and kBreak cells are used
  // directly as goals.
  kTrue = 18,
  kFail = 19,
  kIf = 21,
  kForAll = 25,
  kForEach = 26,
  kFilter = 28,
  kWhile = 29,
  kCount = 24,
  kAnd = 32,
  kBreak = 33,
  kCase = 34,
  kBlock = 35,
  kSetElement = 39,
  kOnError = 40,
  kUnify = 17,
  kBind = 16,
  kAssign = 50,
  kGreater = 53,
  kLess = 54,
  kPlus = 57
};

// Values recorded by note() in call order. outcome() strips its own 1000 and 2000 markers out of
// it, so each test compares only the goal's own trace.
std::vector<i32> g_notes;
// Shared by tick() and below(). SetUp and each while-loop case reset it to 0, so tick counts start
// fresh.
i32 g_counter = 0;
// Each pair is a key code and its up flag. injected_reader hands them out front first, and the
// block tests expect the queue to be empty afterwards.
std::deque<std::pair<u32, bool>> g_keys;  // injected keyboard messages
// Counts every call of injected_reader, including calls on an empty queue, so a test can see
// exactly when the engine polled.
u32 g_reads = 0;

// Reads an integer from a short value (sign-extended through i16) or from a long value. Any other
// tag, such as an unbound variable or a list, gives -999, which the tests expect whenever note()
// receives something that is not a number.
i32 short_of(const Value* v) {
  if (v->tag == qel_tag_entier) return static_cast<i16>(v->data);
  if (v->tag == qel_tag_long) return static_cast<i32>(v->data);
  return -999;
}
// note(X): records X.
qel_res note(Value* const* a, u32, Value*) {
  g_notes.push_back(short_of(a[0]));
  return qel_res_ok;
}
// answer(C): answers the code C.
qel_res answer(Value* const* a, u32, Value*) { return short_of(a[0]); }
// even(X): succeeds for an even number.
qel_res even(Value* const* a, u32, Value*) { return short_of(a[0]) % 2 == 0; }
// tick: adds one to the counter; below(N): the counter is below N.
qel_res tick(Value* const*, u32, Value*) {
  ++g_counter;
  return qel_res_ok;
}
// The comparison itself is the result code: 1 while the counter is under N and 0 after. For
// example, below(3) holds at counts 0, 1 and 2, so a while loop that ticks once per turn runs
// three times.
qel_res below(Value* const* a, u32, Value*) { return g_counter < short_of(a[0]); }
// work: a long computation that polls for the user's interruption.
qel_res work(Value* const*, u32, Value*) {
  // Fifty polls with interval 0 give a pending ESC release many chances to be seen. The first code
  // other than ok, which is the interruption, is returned at once and cuts the work short.
  for (int i = 0; i < 50; ++i) {
    qel_res r = qel_teste_interruption(0);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}
// raise: built-in 392.
qel_res raise(Value* const*, u32, Value*) { return qel_declenche_interruption(kCtxInterp); }

// Returns 0 when the queue is empty. Otherwise it pops the front key and its up flag and returns
// 1. g_reads counts every call, whether or not a key was given.
int injected_reader(u32* key, bool* up) {
  ++g_reads;
  if (g_keys.empty()) return 0;
  *key = g_keys.front().first;
  *up = g_keys.front().second;
  g_keys.pop_front();
  return 1;
}

// Registers the native test built-ins, installs the injected key reader, and gives helpers that
// build construct terms and run them as the only clause of a fresh procedure. SetUp clears the
// notes, counter, key queue and read count before every test.
class ConstructBodies : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_notes.clear();
    g_counter = 0;
    g_keys.clear();
    g_reads = 0;
    // Installed before any body runs, so polling inside interruptible blocks reads g_keys.
    // TearDown installs nullptr again, which PollsTheWindowQueueByDefault shows falls back to the
    // window queue.
    qel_installe_lecteur_touches(injected_reader);
    struct Native {
      const char* name;
      BuiltinHandler fn;
      u32 count;
    };
    // Each entry gives the name, the handler and the argument count. tick, work and raise take no
    // arguments.
    const Native natives[] = {{"note", note, 1},   {"answer", answer, 1}, {"even", even, 1},
                              {"below", below, 1}, {"tick", tick, 0},     {"work", work, 0},
                              {"raise", raise, 0}};
    // ASSERT aborts SetUp on any refused registration, so no test runs with a built-in missing.
    for (const Native& k : natives)
      ASSERT_EQ(register_named_builtin(k.name, k.fn, nullptr, k.count, kNoSecondCount, 0, 1),
                qel_res_ok);
    // FilterTest unifies D with this cell's value to drop an element, so the cell is made the atom
    // drop unless it already holds an atom.
    if (predef(65)->tag != qel_tag_atome) *predef(65) = atom("drop");
    // Starts an empty clause-variable table. Tests call it again before each case that makes
    // variables with var().
    qel_init_variables_clause();
  }
  void TearDown() override {
    qel_installe_lecteur_touches(nullptr);
    InterpTest::TearDown();
  }

  static Value n(i32 v) { return val_entier(v); }
  static Value goal(const char* f, i32 v) { return term(f, {n(v)}); }
  // Unifying a free value with the predefined cell's content at arity args.size() yields a
  // compound with that many free arguments; each given argument is then copied into its argument
  // cell. For example, c(kIf, {g, a, b}) gives an if-term with those three arguments.
  static Value c(u32 cell_index, std::vector<Value> args) {
    Value t = kFreeValue, f = *predef(cell_index);
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i) copy_into_free(&args[i], cell(term_block(t)->args[i]));
    return t;
  }
  static Value ints(std::vector<i32> v) {
    std::vector<Value> items;
    for (i32 x : v) items.push_back(n(x));
    return list(items);
  }
  // Defines name(head args) :- body as the only clause and prepares it.
  static void define(const std::string& name, std::vector<Value> head, Value body) {
    // Each procedure gets its own script, named after the procedure with _s appended.
    Value s = script((name + "_s").c_str());
    // A procedure with no head arguments gets an atom head; otherwise the head is name(args...),
    // and the arity passed to clause matches head.size().
    Value h = head.empty() ? atom(name.c_str()) : term(name.c_str(), head);
    clause(s, h, body, static_cast<u32>(head.size()));
    prepare(name.c_str());
  }
  // Runs a body with no head arguments (variables made by var() before it).
  qel_res body(Value b) {
    // A new name per call (cb_0, cb_1, ...) keeps each body in a separate one-clause procedure,
    // because define makes that body the only clause. counter_ is static, so names stay unique
    // across all tests in the run.
    std::string name = "cb_" + std::to_string(counter_++);
    define(name, {}, b);
    return run(name.c_str(), {});
  }
  // Runs g and tells its outcome: 1 success, 0 failure, 8 interrupt (or -1 /
  // 9), 2 any other code.
  i32 outcome(Value g) {
    g_notes.clear();
    // Wraps g as true(if(g, note(1000), note(2000))), so the branch taken leaves a marker of
    // success or failure after g's own notes.
    Value probe = c(kTrue, {c(kIf, {g, goal("note", 1000), goal("note", 2000)})});
    qel_res r = body(probe);
    std::vector<i32> seen;
    bool tagged = false;
    // Markers are set apart from g's own notes. Any 1000 or 2000 marks that the branch ran.
    for (i32 x : g_notes) {
      if (x == 1000 || x == 2000)
        tagged = true;
      else
        seen.push_back(x);
    }
    // With a marker, the last note decides: notes 1, 2, 2000 give 0. Without one, g left the if
    // with a code instead: a run that still ends ok gives 2, and any other result, such as
    // answer(8), gives 8.
    i32 verdict = tagged ? (g_notes.back() == 1000 ? 1 : 0) : (r == qel_res_ok ? 2 : 8);
    // Only g's own notes remain for the caller to compare.
    g_notes = seen;
    return verdict;
  }

 private:
  // Shared by every test through the static member, and only ever increased.
  static inline int counter_ = 0;
};

TEST_F(ConstructBodies, ListLoops) {
  struct Case {
    const char* what;
    std::vector<i32> list;
    bool stop_on_failure;
    Value body_after_note;  // goal after note(X); free for none
    i32 outcome;
    std::vector<i32> notes;
  };
  // Each case gives the list, the loop kind, an optional replacement for the even-test goal, the
  // expected outcome and the expected notes.
  Case cases[] = {
      {"1018 stops at the first failing body", {1, 2, 3}, true, kFreeValue, 0, {1, 2}},
      {"1017 ignores failing bodies", {1, 2, 3}, false, kFreeValue, 1, {1, 2, 3}},
      {"empty list", {}, true, kFreeValue, 1, {}},
      {"break ends the loop with success", {1, 2, 3}, true, *predef(kBreak), 1, {1}},
      {"1017 passes the interrupt", {1, 2, 3}, false, goal("answer", 8), 8, {1}},
      {"1017 counts error codes as success",
       {1, 2, 3},
       false,
       c(kForAll, std::vector<Value>(6, n(0))),
       1,
       {1, 2, 3}},
  };
  for (Case& k : cases) {
    qel_init_variables_clause();
    Value x = var("X");
    // The default body notes X, then fails on an even X and succeeds otherwise. Over 1, 2, 3 the
    // stopping loop notes 1 and 2 and fails, while the other notes all three and succeeds.
    Value b = list({term("note", {x}), c(kIf, {term("even", {x}), *predef(kFail), c(kTrue, {})})});
    // A case's own goal replaces the even test but keeps note(X) first, so the trace shows how
    // many turns ran.
    if (!est_libre(k.body_after_note)) b = list({term("note", {x}), k.body_after_note});
    // stop_on_failure picks kForEach, otherwise kForAll. The arguments are the list, the loop
    // variable and the body.
    Value loop = c(k.stop_on_failure ? kForEach : kForAll, {ints(k.list), x, b});
    release_value(&b);
    EXPECT_EQ(outcome(loop), k.outcome) << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
  }
}

// break ends only the inner loop. Each outer turn notes its X, then the inner loop notes 10 and
// stops before 20, giving 1, 10, 2, 10.
TEST_F(ConstructBodies, NestedLoopsBreakOnlyTheInnerOne) {
  Value x = var("X"), y = var("Y");
  Value inner = c(kForEach, {ints({10, 20}), y, list({term("note", {y}), *predef(kBreak)})});
  Value outer = c(kForEach, {ints({1, 2}), x, list({term("note", {x}), inner})});
  EXPECT_EQ(outcome(outer), 1);
  EXPECT_EQ(g_notes, (std::vector<i32>{1, 10, 2, 10}));
}

// Arguments are the list, the element variable, the position variable, an optional start and the
// body. Positions count from 0, so start 1 over 5, 6, 7 notes 6, 1 and then 7, 2.
TEST_F(ConstructBodies, PositionLoops) {
  struct Case {
    const char* what;
    std::vector<i32> list;
    Value start;  // free: the four-argument form
    i32 outcome;
    std::vector<i32> notes;  // element, position, ...
  } cases[] = {
      {"from 0", {5, 6, 7}, kFreeValue, 1, {5, 0, 6, 1, 7, 2}},
      {"from 1", {5, 6, 7}, n(1), 1, {6, 1, 7, 2}},
      {"start past the end", {5, 6}, n(2), 1, {}},
      {"negative start", {5, 6}, n(-1), 0, {}},
      {"atom start", {5, 6}, atom("x"), 0, {}},
      {"long start", {5, 6, 7}, val_long(2), 1, {7, 2}},
  };
  // A start past the end succeeds without running the body. A negative or atom start fails. A long
  // start is accepted like a short one.
  for (Case& k : cases) {
    qel_init_variables_clause();
    Value x = var("X"), p = var("N");
    Value b = list({term("note", {x}), term("note", {p})});
    std::vector<Value> args = {ints(k.list), x, p};
    // A free start selects the four-argument form, which begins at position 0.
    if (!est_libre(k.start)) args.push_back(k.start);
    args.push_back(b);
    EXPECT_EQ(outcome(c(kForEach, args)), k.outcome) << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
  }
}

// X is already 4 when the loop tries to take each element, so the construct fails without running
// note once.
TEST_F(ConstructBodies, BoundLoopVariableFails) {
  Value x = var("X");
  Value b = list({c(kUnify, {x, n(4)}), c(kForEach, {ints({1}), x, term("note", {x})})});
  EXPECT_EQ(outcome(b), 0);
  EXPECT_TRUE(g_notes.empty());
}

// filt(L) :- 1019(L, X, D, [note(X), Decide]).
class FilterTest : public ConstructBodies {
 protected:
  // Defines a filter procedure with the decision goal; gives its name.
  std::string define_filter(i32 stop_at, Value stop) {
    // n_ makes each filter a new procedure, since define gives a procedure its only clause.
    std::string name = "filt_" + std::to_string(n_++);
    qel_init_variables_clause();
    Value l = var("L"), x = var("X"), d = var("D");
    // An even X binds D to cell 65's atom, which drops the element. An odd X leaves D free, so the
    // element is kept.
    Value drop = c(kIf, {term("even", {x}), c(kUnify, {d, *predef(65)})});
    // stop_at < 0 gives the drop rule alone. Otherwise, an X equal to stop_at runs the stop goal
    // (break or fail) in place of the drop rule.
    Value decide = stop_at < 0 ? drop : c(kIf, {c(kUnify, {x, n(stop_at)}), stop, drop});
    define(name, {l}, c(kFilter, {l, x, d, list({term("note", {x}), decide})}));
    return name;
  }
  // Runs the filter over a list of its own and gives what is left (the list
  // is released afterwards).
  std::vector<i32> filter(const std::string& name, std::vector<i32> items, qel_res* result) {
    // The list lives in an allocated cell so that run gets a pointer it can rewrite. After the
    // run, that same cell holds whatever the filter left.
    u32 holder = 0;
    EXPECT_EQ(qel_alloue_cellule(&holder), qel_res_ok);
    Value* arg = cell(holder);
    *arg = ints(items);
    g_notes.clear();
    *result = run(name.c_str(), {arg});
    std::vector<i32> out;
    // Each remaining element is read back through short_of, in list order.
    for (u32 i = 0; i < list_block(*arg)->count; ++i)
      out.push_back(short_of(cell(list_block(*arg)->cells[i])));
    // The list is released before its holding cell is returned, so the leak test sees both given
    // back.
    release_value(arg);
    qel_libere_cellule(holder);
    return out;
  }
  static inline int n_ = 0;
};

// Worked case "break on 3": 1 is kept, 2 is dropped, and break at 3 keeps 3 and the unvisited 4,
// leaving 1, 3, 4. A failure at 3 leaves the same list but makes the run fail.
TEST_F(FilterTest, DropsKeepsAndStopsWithoutLosingElements) {
  struct Case {
    const char* what;
    i32 stop_at;
    Value stop;
    qel_res result;
    std::vector<i32> left;
    std::vector<i32> visited;
  } cases[] = {
      {"drops the even elements", -1, kFreeValue, 1, {1, 3}, {1, 2, 3, 4}},
      {"break on 2 keeps every element", 2, *predef(kBreak), 1, {1, 2, 3, 4}, {1, 2}},
      {"break on 3 keeps what is left", 3, *predef(kBreak), 1, {1, 3, 4}, {1, 2, 3}},
      {"failure on 3 keeps the unvisited elements", 3, *predef(kFail), 0, {1, 3, 4}, {1, 2, 3}},
  };
  // Every case defines its own filter procedure before running it over 1, 2, 3, 4.
  for (Case& k : cases) {
    std::string name = define_filter(k.stop_at, k.stop);
    qel_res r = 0;
    EXPECT_EQ(filter(name, {1, 2, 3, 4}, &r), k.left) << k.what;
    EXPECT_EQ(r, k.result) << k.what;
    EXPECT_EQ(g_notes, k.visited) << k.what;
  }
}

// Measures the free cells and free blocks of each class around ten rounds of two filters; any leak
// would lower a free count.
TEST_F(FilterTest, RepeatedFiltersLeakNoCells) {
  // A stop value of 99 never occurs in 2, 4, 6, so this filter only drops even elements and leaves
  // an empty list.
  std::string drop_evens = define_filter(99, kFreeValue);
  std::string fail_at_5 = define_filter(5, *predef(kFail));
  qel_res r = 0;
  // The first run's allocations land before the snapshot, so a pool that grows once on first use
  // is not counted as a leak.
  filter(fail_at_5, {1, 2, 3, 4, 5, 6}, &r);  // warm the pools
  CellPoolStats before = qel_stats_cellules();
  PoolStats blocks[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) blocks[k] = qel_stats_classe(k);
  for (int i = 0; i < 10; ++i) {
    // 1 is kept, 2 is dropped, 3 is kept, 4 is dropped, fail at 5 keeps 5, and 6 is unvisited, so
    // 1, 3, 5, 6 remain.
    EXPECT_EQ(filter(fail_at_5, {1, 2, 3, 4, 5, 6}, &r), (std::vector<i32>{1, 3, 5, 6}));
    EXPECT_EQ(filter(drop_evens, {2, 4, 6}, &r), std::vector<i32>{});
  }
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count);
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, blocks[k].free_blocks) << k;
}

// The two-argument while takes a condition and a body. The four-argument forms take start,
// condition, step and body, as the cases order them. Each case checks both the outcome and how
// many ticks ran.
TEST_F(ConstructBodies, WhileAndCountingLoops) {
  struct Case {
    const char* what;
    Value loop;
    i32 outcome;
    i32 ticks;
  } cases[] = {
      {"while runs until the condition fails", c(kWhile, {goal("below", 3), term("tick", {})}), 1,
       3},
      {"while body failing ends with 0", c(kWhile, {goal("below", 3), *predef(kFail)}), 0, 0},
      {"while body break ends with 1",
       c(kWhile, {goal("below", 3), list({term("tick", {}), *predef(kBreak)})}), 1, 1},
      {"1016: a failing step counts as success",
       c(kCount, {c(kTrue, {}), goal("below", 3), *predef(kFail), term("tick", {})}), 1, 3},
      {"1020 with four: a failing step ends it",
       c(kWhile, {c(kTrue, {}), goal("below", 3), *predef(kFail), term("tick", {})}), 0, 1},
      {"1020 with four: step ticks",
       c(kWhile, {c(kTrue, {}), goal("below", 3), term("tick", {}), c(kTrue, {})}), 1, 3},
      {"start failing ends with it",
       c(kCount, {*predef(kFail), goal("below", 3), term("tick", {}), c(kTrue, {})}), 0, 0},
      {"interrupt in the body passes",
       c(kCount, {c(kTrue, {}), goal("below", 3), term("tick", {}), goal("answer", 8)}), 8, 0},
  };
  for (Case& k : cases) {
    // Reset per case, because below() and tick() share this counter across cases.
    g_counter = 0;
    EXPECT_EQ(outcome(k.loop), k.outcome) << k.what;
    EXPECT_EQ(g_counter, k.ticks) << k.what;
  }
}

// If X stayed bound from turn 1, unifying Y with X at turn 2 would compare 5 against 4 and the
// note trace would stop early.
TEST_F(ConstructBodies, LoopBindingsAreUndoneEachTurn) {
  // X bound inside the body is free again at the next turn: 1010(Y, X) binds
  // Y to each element in turn.
  Value x = var("X"), y = var("Y");
  Value b = list({c(kUnify, {y, x}), term("note", {y})});
  EXPECT_EQ(outcome(c(kForEach, {ints({4, 5, 6}), x, b})), 1);
  EXPECT_EQ(g_notes, (std::vector<i32>{4, 5, 6}));
}

TEST_F(ConstructBodies, LoopBindingsAreUndoneInSmallAndLargeTables) {
  // The same while loop in a clause of 3 variables and in one of more than
  // 64 (other variables named first, bound before the loop): Y, bound each
  // turn, is free again at the next.
  for (u32 pads : {0u, 70u}) {
    std::vector<Value> names;
    // Pad variables are named before X, Y, Z and I, so the pad variables come first in the
    // clause's table.
    for (u32 i = 0; i < pads; ++i) names.push_back(var(("P" + std::to_string(i)).c_str()));
    Value x = var("X"), y = var("Y"), z = var("Z"), i = var("I");
    std::vector<Value> goals;
    // Binding X to pad(P0..P69) puts every pad variable into the clause body.
    if (pads) goals.push_back(c(kUnify, {x, term("pad", names)}));
    goals.push_back(c(kAssign, {i, n(0)}));
    // Y -> Z fails on a Y still bound from the turn before.
    Value turn = list({c(kAssign, {z, c(kPlus, {i, n(10)})}), c(kUnify, {y, z}), term("note", {y}),
                       c(kAssign, {i, c(kPlus, {i, n(1)})})});
    // While I < 3, each turn sets Z := I + 10, unifies Y with Z, notes Y and increments I. It
    // notes 10, 11, 12 only if Y is free again at every turn.
    goals.push_back(c(kWhile, {c(kLess, {i, n(3)}), turn}));
    g_notes.clear();
    // The whole goal list runs as one body; pads is streamed so a failure names the table size.
    EXPECT_EQ(body(list(goals)), qel_res_ok) << pads;
    EXPECT_EQ(g_notes, (std::vector<i32>{10, 11, 12})) << pads;
  }
}

TEST_F(ConstructBodies, Selections) {
  // Makes a two-element list [condition-or-key, action] for one branch of the selection.
  auto pair = [](Value a, Value b) { return list({a, b}); };
  struct Case {
    const char* what;
    Value g;
    i32 outcome;
    std::vector<i32> notes;
  } cases[] = {
      {"first condition that holds",
       c(kCase, {list({pair(*predef(kFail), goal("note", 1)), pair(c(kTrue, {}), goal("note", 2)),
                       pair(c(kTrue, {}), goal("note", 3))})}),
       1,
       {2}},
      {"no condition holds", c(kCase, {list({pair(*predef(kFail), goal("note", 1))})}), 0, {}},
      {"not a list", c(kCase, {n(3)}), 0, {}},
      {"selection by value",
       c(kCase, {n(2), list({pair(n(1), goal("note", 1)), pair(n(2), goal("note", 2))})}),
       1,
       {2}},
      {"no matching key succeeds", c(kCase, {n(5), list({pair(n(1), goal("note", 1))})}), 1, {}},
      {"free value", c(kCase, {kFreeValue, list({})}), 2, {}},
      {"the action's result", c(kCase, {n(1), list({pair(n(1), *predef(kFail))})}), 0, {}},
  };
  // The list form takes the first pair whose condition holds and runs its action. The keyed form
  // runs the action whose key equals the value. A missing key succeeds, and the action's own
  // result is the construct's result.
  for (Case& k : cases) {
    EXPECT_EQ(outcome(k.g), k.outcome) << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
  }
}

// kSetElement(R, index, list) binds R to the element at a 0-based index. A short or long index
// works. Out-of-range, negative or non-number indexes end with a code (outcome 2). A non-list
// succeeds and leaves R unbound, which note shows as -999.
TEST_F(ConstructBodies, ElementByPosition) {
  struct Case {
    const char* what;
    Value list_arg;
    Value index;
    i32 outcome;
    std::vector<i32> notes;
  } cases[] = {
      {"position 0", ints({7, 8}), n(0), 1, {7}},
      {"position 1, long index", ints({7, 8}), val_long(1), 1, {8}},
      {"out of range", ints({7, 8}), n(2), 2, {}},
      {"negative", ints({7, 8}), n(-1), 2, {}},
      {"not a list: success with R unbound", atom("nolist"), n(0), 1, {-999}},
      {"index not a number", ints({7}), atom("a"), 2, {}},
  };
  for (Case& k : cases) {
    qel_init_variables_clause();
    Value r = var("R");
    EXPECT_EQ(outcome(list({c(kSetElement, {r, k.index, k.list_arg}), term("note", {r})})),
              k.outcome)
        << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
  }
}

TEST_F(ConstructBodies, BindUnifyAndCompare) {
  struct Case {
    const char* what;
    // A captureless lambda converts to this function pointer. It builds the goals from the case's
    // R and A, and the loop then appends note(R).
    std::vector<Value> (*goals)(Value r, Value a);  // run in sequence, then note(R)
    i32 outcome;
    std::vector<i32> notes;
  } cases[] = {
      {"bind by reference",
       [](Value r, Value) {
         return std::vector{c(kBind, {n(4), r})};
       },
       1,
       {4}},
      {"bind a list pattern",
       [](Value r, Value a) {
         return std::vector{c(kBind, {ints({1, 2}), list({a, r})})};
       },
       1,
       {2}},
      {"bind a list of another length",
       [](Value r, Value a) {
         return std::vector{c(kBind, {ints({1, 2, 3}), list({a, r})})};
       },
       0,
       {}},
      {"bind a bound target fails",
       [](Value r, Value) {
         return std::vector{c(kUnify, {r, n(1)}), c(kBind, {n(4), r})};
       },
       0,
       {}},
      {"unify both ways",
       [](Value r, Value) {
         return std::vector{c(kUnify, {n(6), r})};
       },
       1,
       {6}},
      {"unify different numbers",
       [](Value, Value) {
         return std::vector{c(kUnify, {n(6), n(7)})};
       },
       0,
       {}},
      {"greater holds",
       [](Value r, Value) {
         return std::vector{c(kGreater, {n(5), n(3)}), c(kUnify, {r, n(1)})};
       },
       1,
       {1}},
      {"greater does not hold",
       [](Value, Value) {
         return std::vector{c(kGreater, {n(3), n(5)})};
       },
       0,
       {}},
      {"less with an expression",
       [](Value r, Value) {
         // Cell 57 is kPlus, so the right side is the expression 1 + 5, which is evaluated for the
         // comparison 3 < 6.
         return std::vector{c(kLess, {n(3), c(57, {n(1), n(5)})}), c(kUnify, {r, n(1)})};
       },
       1,
       {1}},
      {"assignment",
       [](Value r, Value) {
         return std::vector{c(kAssign, {r, c(57, {n(2), n(3)})})};
       },
       1,
       {5}},
      {"a variable given the same constant twice",
       [](Value r, Value) {
         return std::vector{c(kUnify, {r, n(4)}), c(kUnify, {r, n(4)})};
       },
       1,
       {4}},
      {"a variable given another constant",
       [](Value r, Value) {
         return std::vector{c(kUnify, {r, n(4)}), c(kUnify, {r, n(5)})};
       },
       0,
       {}},
      {"a written list read back",
       [](Value r, Value a) {
         // R ends bound to a list, so note(R) records -999. The third unification succeeds because
         // A was already 7 when the list was written.
         return std::vector{c(kUnify, {a, n(7)}), c(kUnify, {r, list({a, n(2)})}),
                            c(kUnify, {r, list({n(7), n(2)})})};
       },
       1,
       {-999}},
      {"a written list read back wrong",
       [](Value r, Value a) {
         return std::vector{c(kUnify, {a, n(7)}), c(kUnify, {r, list({a, n(2)})}),
                            c(kUnify, {r, list({n(8), n(2)})})};
       },
       0,
       {}},
      {"a written list with an unbound part leaves its copy free",
       [](Value r, Value a) {
         // A is unbound when the list is written, so the later unification with [5, 2] binds that
         // copy's part. Binding A to 6 afterwards does not stop R from matching [5, 2] again.
         return std::vector{c(kUnify, {r, list({a, n(2)})}), c(kUnify, {r, list({n(5), n(2)})}),
                            c(kUnify, {a, n(6)}), c(kUnify, {r, list({n(5), n(2)})})};
       },
       1,
       {-999}},
      {"assignment over a bound number",
       [](Value r, Value) {
         return std::vector{c(kUnify, {r, n(4)}), c(kAssign, {r, c(57, {n(2), n(3)})})};
       },
       1,
       {5}},
      {"assignment to a list fails",
       [](Value r, Value) {
         return std::vector{c(kUnify, {r, list({n(1)})}), c(kAssign, {r, c(57, {n(2), n(3)})})};
       },
       0,
       {}},
      {"unbound variable in an expression is an error",
       [](Value r, Value a) {
         // A is unbound inside the expression A + 3, so the assignment ends with a code (outcome
         // 2) rather than failing.
         return std::vector{c(kAssign, {r, c(57, {a, n(3)})})};
       },
       2,
       {}},
  };
  for (Case& k : cases) {
    qel_init_variables_clause();
    Value r = var("R"), a = var("A");
    // qel_init_variables_clause ran just before, so R and A are the only variables of this case's
    // clause.
    std::vector<Value> gs = k.goals(r, a);
    gs.push_back(term("note", {r}));
    EXPECT_EQ(outcome(list(gs)), k.outcome) << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
  }
}

// kBlock(first, on_success, on_interrupt) runs first inside an interruptible block. Notes 1 and 2
// show which branch followed. After every case the nesting depth must be 0 and every injected key
// consumed.
TEST_F(ConstructBodies, InterruptibleBlock) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, bool>> keys;
    Value first;
    i32 outcome;
    std::vector<i32> notes;
  } cases[] = {
      {"no key: the success branch", {}, term("work", {}), 1, {1}},
      {"ESC down alone does not interrupt", {{27, false}}, term("work", {}), 1, {1}},
      {"ESC released: the interruption branch",
       {{65, true}, {27, false}, {27, true}},
       term("work", {}),
       1,
       {2}},
      {"built-in 392 inside the block", {}, term("raise", {}), 1, {2}},
      {"failure of the block is returned", {}, *predef(kFail), 0, {}},
  };
  for (Case& k : cases) {
    // Loads this case's keys; injected_reader takes them front first while work polls.
    g_keys.assign(k.keys.begin(), k.keys.end());
    // In the ESC case, 65 released and ESC pressed do not interrupt, but the ESC release does.
    // work then returns the interruption, and the block runs note(2) and still succeeds.
    EXPECT_EQ(outcome(c(kBlock, {k.first, goal("note", 1), goal("note", 2)})), k.outcome) << k.what;
    EXPECT_EQ(g_notes, k.notes) << k.what;
    EXPECT_EQ(qel_profondeur_interruptible(), 0u) << k.what;
    EXPECT_TRUE(g_keys.empty()) << k.what << ": keys taken off the queue";
  }
  // Outside a block nothing polls and 392 answers 1.
  g_keys = {{27, true}};
  // Outside any block, work's polls read nothing, so the ESC release stays queued and work
  // succeeds.
  EXPECT_EQ(outcome(term("work", {})), 1);
  EXPECT_EQ(g_keys.size(), 1u);
  // Outside a block, raising an interruption just answers ok.
  EXPECT_EQ(qel_declenche_interruption(kCtxInterp), qel_res_ok);
}

// Inside a block, an argument of 3 polls on every fourth call: calls 4, 8 and 12 of twelve.
// Outside a block, calls with 0 never poll.
TEST_F(ConstructBodies, PollingEveryNPlusOneCalls) {
  // Entered directly, so the depth is 1 and polling is active until qel_sort_bloc_interruptible.
  qel_entre_bloc_interruptible();
  g_reads = 0;
  std::vector<u32> polled_at;
  for (u32 call = 1; call <= 12; ++call) {
    u32 before = g_reads;
    EXPECT_EQ(qel_teste_interruption(3), qel_res_ok);
    // A poll is detected by g_reads changing during the call, since an empty queue still counts a
    // read.
    if (g_reads != before) polled_at.push_back(call);
  }
  qel_sort_bloc_interruptible();
  EXPECT_EQ(polled_at, (std::vector<u32>{4, 8, 12}));
  g_reads = 0;
  for (int i = 0; i < 10; ++i) qel_teste_interruption(0);
  EXPECT_EQ(g_reads, 0u);  // outside a block: never polls
}

TEST_F(ConstructBodies, PollsTheWindowQueueByDefault) {
  // Without an injected reader, polling reads the host window queue.
  qel_installe_lecteur_touches(nullptr);
  host_window_reset();
  qel_entre_bloc_interruptible();
  // Only a key-down is posted at first, and that alone does not interrupt.
  host_post_key(0, kKeyEscape, true);
  EXPECT_EQ(qel_teste_interruption(0), qel_res_ok);  // key-down only
  // The user message, posted before the ESC release, must survive polling, as the queue size
  // checks below.
  host_post_message(0, kMsgUser, 0, 0);
  host_post_key(0, kKeyEscape, false);
  EXPECT_EQ(qel_teste_interruption(0), qel_res_interruption);
  // Polling took only the keyboard messages, so the user message is the one left.
  EXPECT_EQ(host_queue_size(), 1u);  // the other message stays
  qel_sort_bloc_interruptible();
  host_window_reset();
}

// The handler goal of kOnError runs with the code recorded by the failing goal, and the construct
// then returns the goal's own result.
TEST_F(ConstructBodies, ErrorHandler) {
  // A built-in that reports through the last-error record.
  auto failing = [](Value* const*, u32, Value*) -> qel_res {
    Value code = val_entier(42), text = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &text, "boom");
    qel_pose_erreur(kCtxInterp, &code, &text);
    release_value(&text);
    return qel_res_echec;
  };
  ASSERT_EQ(register_named_builtin("failing", failing, nullptr, 1, kNoSecondCount, -1, 1),
            qel_res_ok);
  Value code = var("C"), text = var("T");
  // The handler runs with the recorded code; the construct returns the
  // goal's own result.
  Value g = c(kOnError, {goal("failing", 0), term("answer_h", {code, text})});
  ASSERT_EQ(register_named_builtin(
                "answer_h",
                [](Value* const* a, u32, Value*) -> qel_res {
                  g_notes.push_back(short_of(a[0]));
                  return qel_res_ok;
                },
                nullptr, 2, kNoSecondCount, 0, 1),
            qel_res_ok);
  // Outcome 0 is the goal's own failure. The handler still ran and noted the recorded code 42.
  EXPECT_EQ(outcome(g), 0);
  EXPECT_EQ(g_notes, std::vector<i32>{42});
  // Not a compound: 10.
  EXPECT_EQ(outcome(c(kOnError, {atom("x"), goal("note", 1)})), 2);
  // A goal that succeeds: 1, the handler not run.
  EXPECT_EQ(outcome(c(kOnError, {goal("note", 5), goal("note", 6)})), 1);
  // Only the goal's note 5 is present, so the handler did not run.
  EXPECT_EQ(g_notes, std::vector<i32>{5});
}

// Runs a procedure mixing a position loop broken on its first turn, a while loop whose condition
// below(0) never holds, and a block around work. The free cell and block counts must be the same
// after twenty more runs.
TEST_F(ConstructBodies, RepeatedRunsLeakNothing) {
  Value x = var("X"), p = var("N"), y = var("Y");
  Value b = list({c(kForAll, {ints({1, 2, 3}), x, p, list({c(kUnify, {y, x}), c(kBreak, {})})}),
                  c(kWhile, {goal("below", 0), term("tick", {})}),
                  c(kBlock, {term("work", {}), c(kTrue, {}), c(kTrue, {})})});
  define("leaky", {}, b);
  // The first run happens before the snapshot, so allocations that persist after the first use are
  // not counted.
  ASSERT_EQ(run("leaky", {}), qel_res_ok);
  CellPoolStats before = qel_stats_cellules();
  PoolStats blocks[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) blocks[k] = qel_stats_classe(k);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(run("leaky", {}), qel_res_ok);
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count);
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, blocks[k].free_blocks) << k;
  // After the runs the frame top is back to -1.
  EXPECT_EQ(qel_sommet_cadre(), -1);
}

// Copies the clauses of twoc. Cell 6 of the procedure atom gives its stored clauses, which must
// differ from the copy given back, while the count is 1 for its one clause.
TEST_F(ConstructBodies, ProcedureClausesBuiltin) {
  Value x = var("X");
  define("twoc", {x}, list({term("note", {x}), term("note", {n(3)})}));
  Value p = atom("twoc");
  Value* cnt = hold(kFreeValue);
  Value* cl = hold(kFreeValue);
  Value* pp = hold(p);
  ASSERT_EQ(qel_copie_clauses_procedure(kCtxInterp, pp, cnt, cl), qel_res_ok);
  EXPECT_EQ(cnt->tag, qel_tag_entier);
  EXPECT_EQ(cnt->data, 1u);
  EXPECT_NE(cl->tag, qel_tag_libre);
  Value* body = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &p, predef(6), &body), qel_res_ok);
  EXPECT_NE(cl->data, body->data);  // a copy, not the stored clause
  // A number is not a procedure name, so the built-in answers qel_res_mauvais_type.
  EXPECT_EQ(qel_copie_clauses_procedure(kCtxInterp, hold(n(3)), cnt, cl), qel_res_mauvais_type);
}

}  // namespace

namespace {

// Deltas passed to the busy counter, in call order.
std::vector<i32> g_busy;
qel_res busy(const Value*, i32 delta) {
  g_busy.push_back(delta);
  return qel_res_ok;
}
// Refuses every count with the memory code, so the busy goal is never run.
qel_res refuse_busy(const Value*, i32) { return qel_res_memoire; }

// Cell 36 is used as a busy block: the counter gets +1 before the goal and -1 after it, on failure
// as well as on success.
TEST_F(ConstructBodies, BusyBlockCountsUpAndDownAroundItsGoal) {
  enum : u32 { kBusy = 36 };
  qel_installe_compteur_occupe(busy);
  g_busy.clear();
  EXPECT_EQ(outcome(c(kBusy, {atom("obj"), goal("note", 1)})), 1);
  EXPECT_EQ(g_busy, (std::vector<i32>{1, -1}));
  g_busy.clear();
  EXPECT_EQ(outcome(c(kBusy, {atom("obj"), *predef(kFail)})), 0);
  EXPECT_EQ(g_busy, (std::vector<i32>{1, -1}));  // down again after a failure
  qel_installe_compteur_occupe(refuse_busy);
  g_notes.clear();
  // The counter refused the +1, so the goal did not run, and the refusal ends the construct with a
  // code (outcome 2).
  EXPECT_EQ(outcome(c(kBusy, {atom("obj"), goal("note", 1)})), 2);
  EXPECT_TRUE(g_notes.empty());
  // Installs nullptr so later tests do not call this test's counter.
  qel_installe_compteur_occupe(nullptr);
}

}  // namespace
