// Unification and copy of lists, atom interning, and slot access.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tests/rule_builder.h"

namespace {

bool ready() {
  static const bool ok = rules::init_interpreter() == qel_res_ok;
  return ok;
}

// A 1000-element list of small terms f(i, "s", 2.5).
u32 small_terms_list() {
  u32 c = 0;
  qel_alloue_cellule(&c);
  make_list(kCtxEngine, cell(c), 1000);
  for (u32 i = 0; i < 1000; ++i) {
    Value s = kFreeValue, d = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &s, "s");
    qel_unifie_reel(kCtxEngine, &d, 2.5);
    rules::term(cell(list_block(*cell(c))->cells[i]), "f", {val_entier(static_cast<i32>(i)), s, d});
    release_value(&s);
    release_value(&d);
  }
  return c;
}

void BM_CopyList1000(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  u32 src = small_terms_list();
  for (auto _ : state) {
    Value dst = kFreeValue;
    copy_into_free(cell(src), &dst);
    release_value(&dst);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  qel_libere_cellule(src);
}
BENCHMARK(BM_CopyList1000);

void BM_UnifyEqualLists1000(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  u32 a = small_terms_list(), b = small_terms_list();
  for (auto _ : state) benchmark::DoNotOptimize(unify(kCtxEngine, cell(a), cell(b)));
  state.SetItemsProcessed(state.iterations() * 1000);
  qel_libere_cellule(a);
  qel_libere_cellule(b);
}
BENCHMARK(BM_UnifyEqualLists1000);

constexpr int kNames = 100000;

std::vector<std::string> names() {
  std::vector<std::string> v;
  v.reserve(kNames);
  for (int i = 0; i < kNames; ++i) v.push_back("name_" + std::to_string(i * 7919));
  return v;
}

void BM_InternThenLookUp100k(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  static const std::vector<std::string> all = names();
  for (auto _ : state) {  // the first round interns, the others look up
    for (const std::string& n : all) {
      Value v = kFreeValue;
      qel_atome_depuis_texte(&v, n.c_str());
      benchmark::DoNotOptimize(v.data);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_InternThenLookUp100k)->Iterations(5);

// The same work with a standard hash map from names to ids.
void BM_StdUnorderedMapInternThenLookUp100k(benchmark::State& state) {
  static const std::vector<std::string> all = names();
  std::unordered_map<std::string, u32> table;
  for (auto _ : state) {
    for (const std::string& n : all) {
      auto it = table.try_emplace(n, static_cast<u32>(table.size())).first;
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_StdUnorderedMapInternThenLookUp100k)->Iterations(5);

// An object with n slots; the benchmark reads or writes the last one, which
// the linear key scan reaches last.
Value object_with_slots(u32 n) {
  Value obj = rules::atom(("bench_obj_" + std::to_string(n)).c_str());
  for (u32 i = 0; i < n; ++i) {
    Value key = rules::atom(("bench_slot_" + std::to_string(i)).c_str());
    Value v = val_entier(static_cast<i32>(i));
    qel_ecrit_slot_simple(&obj, &key, &v);
  }
  return obj;
}

void BM_SlotRead(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  u32 n = static_cast<u32>(state.range(0));
  Value obj = object_with_slots(n);
  Value key = rules::atom(("bench_slot_" + std::to_string(n - 1)).c_str());
  for (auto _ : state) {
    Value* c = nullptr;
    benchmark::DoNotOptimize(qel_get_slot(kCtxEngine, &obj, &key, &c));
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_SlotRead)->Arg(4)->Arg(40);

void BM_SlotWrite(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  u32 n = static_cast<u32>(state.range(0));
  Value obj = object_with_slots(n);
  Value key = rules::atom(("bench_slot_" + std::to_string(n - 1)).c_str());
  i32 i = 0;
  for (auto _ : state) {
    Value v = val_entier(++i & 0x3FFF);
    benchmark::DoNotOptimize(qel_ecrit_slot_simple(&obj, &key, &v));
  }
}
BENCHMARK(BM_SlotWrite)->Arg(4)->Arg(40);

}  // namespace
