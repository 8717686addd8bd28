// Unification and copy of lists, atom interning, and slot access.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/tests/rule_builder.h"

namespace {

// Every benchmark in this file calls this first and skips with an error when it returns false, so
// no engine call runs on a system that failed to start.
bool ready() { return bench_demarre_systeme(); }

// A 1000-element list of small terms f(i, "s", 2.5).
u32 small_terms_list() {
  // The list lives in a freshly allocated cell; the caller owns that cell index and frees it with
  // qel_libere_cellule when the benchmark ends.
  u32 c = 0;
  qel_alloue_cellule(&c);
  make_list(kCtxEngine, cell(c), 1000);
  for (u32 i = 0; i < 1000; ++i) {
    Value s = kFreeValue, d = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &s, "s");
    qel_unifie_reel(kCtxEngine, &d, 2.5);
    // Each list element i becomes f(i, s, d); the first element holds f(0, "s", 2.5) and the last
    // f(999, "s", 2.5).
    rules::term(cell(list_block(*cell(c))->cells[i]), "f", {val_entier(static_cast<i32>(i)), s, d});
    // The temporary string and real are released after each term is built and before the next
    // iteration makes new ones.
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
    // Each iteration copies into a fresh free value and releases it afterwards, so copies do not
    // pile up across iterations.
    copy_into_free(cell(src), &dst);
    release_value(&dst);
  }
  // Items are counted per list element, 1000 per copy, so the reported rate is elements per
  // second.
  state.SetItemsProcessed(state.iterations() * 1000);
  qel_libere_cellule(src);
}
BENCHMARK(BM_CopyList1000);

void BM_UnifyEqualLists1000(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  // Two lists are built separately from the same recipe, so unify walks two distinct but equal
  // structures rather than one cell against itself.
  u32 a = small_terms_list(), b = small_terms_list();
  for (auto _ : state) benchmark::DoNotOptimize(unify(kCtxEngine, cell(a), cell(b)));
  state.SetItemsProcessed(state.iterations() * 1000);
  qel_libere_cellule(a);
  qel_libere_cellule(b);
}
BENCHMARK(BM_UnifyEqualLists1000);

constexpr int kNames = 100000;

std::vector<std::string> names(const char* prefix) {
  std::vector<std::string> v;
  v.reserve(kNames);
  // Multiplying by 7919 spreads the numbers apart: i = 2 gives "fresh_15838". The largest value,
  // 99999 * 7919 = 791 912 081, still fits in an int, and distinct i give distinct names.
  for (int i = 0; i < kNames; ++i) v.push_back(prefix + std::to_string(i * 7919));
  return v;
}

void intern_all(const std::vector<std::string>& all) {
  for (const std::string& n : all) {
    Value v = kFreeValue;
    qel_atome_depuis_texte(&v, n.c_str());
    // Only the atom's data is kept live; the Value itself is dropped after each name.
    benchmark::DoNotOptimize(v.data);
  }
}

// Interning 100 000 new names (one round: a name is new only once).
void BM_Intern100k(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  const std::vector<std::string> all = names("fresh_");
  for (auto _ : state) intern_all(all);
  state.SetItemsProcessed(state.iterations() * kNames);
}
// One iteration keeps every timed call an insertion, because a second round would find all 100 000
// names already present.
BENCHMARK(BM_Intern100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// Looking each of them up again.
void BM_LookUp100k(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  const std::vector<std::string> all = names("fresh_");
  // This untimed pass interns every name first, so the timed loop below only finds existing atoms.
  intern_all(all);
  for (auto _ : state) intern_all(all);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_LookUp100k)->Unit(benchmark::kMillisecond);

// The same two with a standard hash map from names to ids.
void BM_StdUnorderedMapInsert100k(benchmark::State& state) {
  const std::vector<std::string> all = names("fresh_");
  for (auto _ : state) {
    // The map is built inside the loop, so each iteration inserts into an empty table; the time to
    // destroy it is counted too.
    std::unordered_map<std::string, u32> table;
    for (const std::string& n : all) benchmark::DoNotOptimize(table.try_emplace(n, 1).first);
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_StdUnorderedMapInsert100k)->Unit(benchmark::kMillisecond);

void BM_StdUnorderedMapLookUp100k(benchmark::State& state) {
  const std::vector<std::string> all = names("fresh_");
  std::unordered_map<std::string, u32> table;
  // Ids follow insertion order, 0 to 99999, because all names are distinct and the size grows by
  // one each time.
  for (const std::string& n : all) table.try_emplace(n, static_cast<u32>(table.size()));
  for (auto _ : state)
    for (const std::string& n : all) benchmark::DoNotOptimize(table.find(n)->second);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_StdUnorderedMapLookUp100k)->Unit(benchmark::kMillisecond);

// An object with n slots; the benchmark reads or writes the last one, which
// the linear key scan reaches last.
Value object_with_slots(u32 n) {
  // Slots are written in order 0 to n-1, so "bench_slot_" followed by n-1 is the last key added.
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
  // With Arg(40) this is "bench_slot_39"; with Arg(4) it is "bench_slot_3".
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
    // The mask keeps the written integer within 0 to 16383 and wraps it: i = 16384 writes 0.
    Value v = val_entier(++i & 0x3FFF);
    benchmark::DoNotOptimize(qel_ecrit_slot_simple(&obj, &key, &v));
  }
}
BENCHMARK(BM_SlotWrite)->Arg(4)->Arg(40);

}  // namespace
