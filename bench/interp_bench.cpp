// The interpreter on naive reverse of a 30-element list, written as rules
// given as Values. Lists are arrays here, so taking a list apart and putting
// an element in front are native built-ins; every procedure call and every
// built-in call counts as one logical inference.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/channels.h"
#include "bench/bench_startup.h"
#include "engine/interp/interp.h"
#include "engine/interp/registration.h"
#include "engine/tests/rule_builder.h"

namespace {

u32 g_native_calls = 0;

// split(L, H, T): H is the first element of L, T the rest; fails on [].
qel_res split(Value* const* a, u32, Value*) {
  ++g_native_calls;
  if (a[0]->tag != qel_tag_liste || list_block(*a[0])->count == 0) return qel_res_echec;
  ListBlock* lb = list_block(*a[0]);
  qel_res r = qel_unifie_ref(kCtxInterp, cell(lb->cells[0]), a[1]);
  Value rest = kFreeValue;
  if (r == qel_res_ok) r = make_list(kCtxInterp, &rest, lb->count - 1);
  for (u32 i = 1; r == qel_res_ok && i < list_block(*a[0])->count; ++i)
    r = qel_lie_ref(cell(list_block(*a[0])->cells[i]), cell(list_block(rest)->cells[i - 1]));
  if (r == qel_res_ok) r = unify(kCtxInterp, &rest, a[2]);
  release_value(&rest);
  return r;
}

// cons(H, R, C): C is [H | R].
qel_res cons(Value* const* a, u32, Value*) {
  ++g_native_calls;
  if (a[1]->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*a[1])->count;
  Value out = kFreeValue;
  qel_res r = make_list(kCtxInterp, &out, n + 1);
  if (r == qel_res_ok) r = qel_lie_ref(a[0], cell(list_block(out)->cells[0]));
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = qel_lie_ref(cell(list_block(*a[1])->cells[i]), cell(list_block(out)->cells[i + 1]));
  if (r == qel_res_ok) r = unify(kCtxInterp, &out, a[2]);
  release_value(&out);
  return r;
}

// same(A, B): unifies A into B through references.
qel_res same(Value* const* a, u32, Value*) {
  ++g_native_calls;
  return qel_unifie_ref(kCtxInterp, a[0], a[1]);
}

constexpr u32 kLength = 30;
// nrev calls (31) and app calls (1 + 2 + ... + 30) of one naive reverse.
constexpr u32 kProcedureCalls = (kLength + 1) + kLength * (kLength + 1) / 2;

bool define_rules() {
  using namespace rules;
  if (!bench_demarre_systeme()) return false;
  register_named_builtin("split", split, nullptr, 3, kNoSecondCount, 0, 1);
  register_named_builtin("cons", cons, nullptr, 3, kNoSecondCount, 0, 1);
  register_named_builtin("same", same, nullptr, 2, kNoSecondCount, 0, 1);
  Value s = kFreeValue, head = kFreeValue, body = kFreeValue, empty = kFreeValue;
  if (script(&s, "bench_nrev") != qel_res_ok) return false;
  qel_liste_vide(kCtxEngine, &empty);
  qel_init_variables_clause();
  // nrev([], R) :- same([], R).
  Value r = var("R");
  term(&head, "nrev", {empty, r});
  term(&body, "same", {empty, r});
  clause(s, head, body, 1);
  // nrev(L, R) :- split(L, H, T), nrev(T, RT), app(RT, [H], R).
  Value l = var("L"), r2 = var("R"), h = var("H"), t = var("T"), rt = var("RT");
  Value g1 = kFreeValue, g2 = kFreeValue, g3 = kFreeValue, hl = kFreeValue;
  head = kFreeValue;
  body = kFreeValue;
  term(&head, "nrev", {l, r2});
  term(&g1, "split", {l, h, t});
  term(&g2, "nrev", {t, rt});
  list(&hl, {h});
  term(&g3, "app", {rt, hl, r2});
  list(&body, {g1, g2, g3});
  for (Value* v : {&g1, &g2, &g3, &hl}) release_value(v);
  clause(s, head, body, 2);
  // app([], B, C) :- same(B, C).
  Value b = var("B"), c = var("C");
  head = kFreeValue;
  body = kFreeValue;
  term(&head, "app", {empty, b, c});
  term(&body, "same", {b, c});
  clause(s, head, body, 2);
  // app(A, B, C) :- split(A, H, T), app(T, B, R), cons(H, R, C).
  Value a = var("A"), b2 = var("B"), c2 = var("C"), h2 = var("H"), t2 = var("T"), r3 = var("R");
  head = kFreeValue;
  body = kFreeValue;
  term(&head, "app", {a, b2, c2});
  term(&g1, "split", {a, h2, t2});
  term(&g2, "app", {t2, b2, r3});
  term(&g3, "cons", {h2, r3, c2});
  list(&body, {g1, g2, g3});
  for (Value* v : {&g1, &g2, &g3}) release_value(v);
  clause(s, head, body, 3);
  release_value(&empty);
  return prepare("nrev") == qel_res_ok && prepare("app") == qel_res_ok;
}

void BM_NaiveReverse30(benchmark::State& state) {
  static const bool ready = define_rules();
  if (!ready) {
    state.SkipWithError("rules could not be defined");
    return;
  }
  u32 input = 0, output = 0;
  qel_alloue_cellule(&input);
  qel_alloue_cellule(&output);
  make_list(kCtxEngine, cell(input), kLength);
  for (u32 i = 0; i < kLength; ++i)
    *cell(list_block(*cell(input))->cells[i]) = val_entier(static_cast<i32>(i));
  Value nrev = rules::atom("nrev");
  Value* args[] = {cell(input), cell(output)};
  g_native_calls = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    qel_res r = run_frames(nrev.data, 2, args, nullptr);
    if (r != qel_res_ok || list_block(*cell(output))->count != kLength ||
        cell(list_block(*cell(output))->cells[0])->data != kLength - 1) {
      state.SkipWithError("naive reverse gave a wrong answer");
      break;
    }
    release_value(cell(output));
    ++runs;
  }
  double inferences =
      static_cast<double>(g_native_calls) + static_cast<double>(runs) * kProcedureCalls;
  state.counters["LIPS"] = benchmark::Counter(inferences, benchmark::Counter::kIsRate);
  state.counters["inferences_per_run"] = runs ? inferences / static_cast<double>(runs) : 0;
  qel_libere_cellule(input);
  qel_libere_cellule(output);
}
BENCHMARK(BM_NaiveReverse30)->Iterations(10000);

}  // namespace
