// The counting loop summing 1..1 000 000, written as rules given as Values:
// the sum starts as a short integer, a long integer or a decimal number.
// Short results become long integers past 32766 and decimals past
// 2147483646, so each run spends its time in different arithmetic. A plain
// C++ loop over int64 is the reference.
#include <benchmark/benchmark.h>

#include "bench/bench_startup.h"
#include "engine/interp/interp.h"
#include "engine/interp/registration.h"
#include "engine/tests/rule_builder.h"
#include "engine/text/decimal.h"

namespace {

constexpr i32 kLimit = 1000000;

// A compound of a construct or operator atom of the predefined table.
Value construct(u32 cell_index, std::initializer_list<Value> args) {
  Value t = kFreeValue, f = *predef(cell_index);
  qel_unifie_terme(kCtxEngine, &t, &f, static_cast<u32>(args.size()));
  u32 i = 0;
  for (const Value& a : args) copy_into_free(&a, cell(term_block(t)->args[i++]));
  return t;
}

// Binds the caller's result from the sum.
qel_res result_of(Value* const* a, u32, Value*) { return qel_unifie_ref(kCtxInterp, a[0], a[1]); }

// sum(Zero, Out) :- S := Zero,
//                   counting loop (N := 1; N <= 1000000; N := N + 1; S := S + N),
//                   result_of(S, Out).
// S is bound before the loop: the loop unbinds at its end what it bound itself.
bool define_sum() {
  using namespace rules;
  if (!bench_demarre_systeme()) return false;
  register_named_builtin("result_of", result_of, nullptr, 2, kNoSecondCount, 0, 1);
  Value s = kFreeValue;
  if (script(&s, "bench_sum") != qel_res_ok) return false;
  qel_init_variables_clause();
  Value zero = var("Zero"), out = var("Out"), n = var("N"), sum = var("S");
  Value plus_n1 = construct(57, {n, val_entier(1)});
  Value plus_sn = construct(57, {sum, n});
  Value init = construct(50, {n, val_entier(1)}), start = construct(50, {sum, zero});
  Value cond = construct(56, {n, val_long(kLimit)});
  Value step = construct(50, {n, plus_n1});
  Value body = construct(50, {sum, plus_sn});
  Value loop = construct(29, {init, cond, step, body});
  Value give = kFreeValue, goals = kFreeValue, head = kFreeValue;
  term(&give, "result_of", {sum, out});
  list(&goals, {start, loop, give});
  term(&head, "sum", {zero, out});
  for (Value* v : {&plus_n1, &plus_sn, &init, &start, &cond, &step, &body, &loop, &give})
    release_value(v);
  if (clause(s, head, goals, 2) != qel_res_ok) return false;
  return prepare("sum") == qel_res_ok;
}

void run_sum(benchmark::State& state, Value zero) {
  static const bool ready = define_sum();
  if (!ready) return state.SkipWithError("rules could not be defined");
  u32 z = 0, out = 0;
  qel_alloue_cellule(&z);
  qel_alloue_cellule(&out);
  *cell(z) = zero;
  Value* args[] = {cell(z), cell(out)};
  Value sum = rules::atom("sum");
  for (auto _ : state) {
    if (run_frames(sum.data, 2, args, nullptr) != qel_res_ok) {
      state.SkipWithError("the loop failed");
      break;
    }
    double total = 0;
    if (cell(out)->tag == qel_tag_decimal) qel_decimal_en_reel(cell(out), &total);
    if (total != 500000500000.0) {
      state.SkipWithError("wrong sum");
      break;
    }
    release_value(cell(out));
  }
  state.SetItemsProcessed(state.iterations() * kLimit);
  qel_libere_cellule(z);
  qel_libere_cellule(out);
}

void BM_CountingLoopShort(benchmark::State& state) { run_sum(state, val_entier(0)); }
void BM_CountingLoopLong(benchmark::State& state) { run_sum(state, val_long(0)); }
void BM_CountingLoopDecimal(benchmark::State& state) {
  Value d = kFreeValue;
  qel_make_decimal(kCtxEngine, &d, 64, '+', "0");
  run_sum(state, d);
}
BENCHMARK(BM_CountingLoopShort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountingLoopLong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountingLoopDecimal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CppLoopInt64(benchmark::State& state) {
  for (auto _ : state) {
    int64_t s = 0;
    for (int64_t n = 1; n <= kLimit; ++n) {
      s += n;
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLimit);
}
BENCHMARK(BM_CppLoopInt64)->Unit(benchmark::kMillisecond);

}  // namespace
