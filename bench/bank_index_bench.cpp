// Bank indexes against std::map on the same keys: 100 000 long instances
// created in a bank with two indexes (kept in step by every creation, then
// rebuilt sorted), followed by 100 000 binary searches of built-in 1767;
// the peer inserts the same keys into a std::map and finds each one. Run
// with --benchmark_enable_random_interleaving=true to interleave the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/tests/rule_builder.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/bank_indexes.h"
#include "kbase/models.h"
#include "system/modules.h"

namespace {

constexpr u32 kInstances = 100000;
constexpr int kRepetitions = 5;

// Set once by ready() and read by index, cree and cherche. g_index_a is the only index searched.
Value g_model = kFreeValue, g_cle = kFreeValue, g_autre = kFreeValue;
Value g_index_a = kFreeValue, g_index_b = kFreeValue;
// Raised before each iteration, so the first run builds in bank 1 and every later run uses a bank
// number no earlier run used.
i32 g_bank = 0;

// Fills a predefined slot only while it is free, so a value that is already set is kept.
void predefini(u32 k, const char* name) {
  if (est_libre(*predef(k))) *predef(k) = rules::atom(name);
}

// Runs its set-up once per process. It is false when the system fails to start or the model cannot
// be defined.
bool ready() {
  static const bool ok = [] {
    if (!bench_demarre_systeme()) return false;
    predefini(kPredefOptionLong, "opt_long");
    predefini(kPredefEgal, "egal");
    predefini(kPredefPlusGrand, "superieur");
    predefini(kPredefPlusPetit, "inferieur");
    qel_installe_crochets_modules();
    g_model = rules::atom("bx_pieces");
    g_cle = rules::atom("bx_cle");
    g_autre = rules::atom("bx_autre");
    g_index_a = rules::atom("bx_par_cle");
    g_index_b = rules::atom("bx_par_autre");
    Value racine = *obj_atom(kObjModeleRacine), opt = *predef(kPredefOptionLong);
    return qel_definit_modele(kCtxEngine, &g_model, &racine, &opt) == qel_res_ok;
  }();
  return ok;
}

// Keys 0..99999 shuffled with the fixed seed 42, so both benchmarks see the same order on every
// run.
std::vector<i32> cles() {
  std::vector<i32> k(kInstances);
  std::iota(k.begin(), k.end(), 0);
  std::shuffle(k.begin(), k.end(), std::mt19937(42));
  return k;
}

// Reads the member's g_cle long slot, giving -1 when the read fails. -1 sorts below every real
// key.
i32 cle_de(Value* member) {
  Value* c = nullptr;
  if (qel_valeur_longue_lecture(kCtxEngine, qel_arg(member), &g_cle, &c) != qel_res_ok) return -1;
  return static_cast<i32>(c->data);
}

// The comparator of the search: greater when the searched key sorts after
// the member's (the long-instance reading).
qel_res compare_cle(Value* value, Value* member, Value* answer) {
  i32 v = static_cast<i32>(qel_arg(value)->data), k = cle_de(member);
  // Example: searching 7 against a member holding 3 answers superieur, and searching 3 against 7
  // answers inferieur.
  u32 c = v == k ? kPredefEgal : v > k ? kPredefPlusGrand : kPredefPlusPetit;
  return unify(kCtxEngine, predef(c), qel_arg(answer));
}

// Wraps the slot in a one-element criteria list for qel_index_banque. The list is released whether
// or not the call succeeds.
qel_res index(const Value& key, u32 mode, const Value& slot) {
  Value m = g_model, b = val_entier(g_bank), k = key, md = *obj_atom(mode), crit = kFreeValue;
  Value s = slot;
  qel_res r = qel_liste_vide(kCtxEngine, &crit);
  if (r == qel_res_ok) r = liste_ajoute_copie(&crit, &s);
  if (r == qel_res_ok) r = qel_index_banque(kCtxEngine, &m, &b, &k, &md, &crit);
  release_value(&crit);
  return r;
}

// The list's first two cells name the model and the current bank. Each slot write is skipped once
// an earlier step has failed.
qel_res cree(i32 key) {
  Value l = kFreeValue, m = g_model;
  qel_res r = make_list(kCtxEngine, &l, 3);
  if (r == qel_res_ok) {
    *cell(list_block(l)->cells[0]) = g_model;
    *cell(list_block(l)->cells[1]) = val_entier(g_bank);
    r = qel_cree_instance_longue(&l, &m);
  }
  for (const Value* s : {&g_cle, &g_autre}) {
    Value* c = nullptr;
    u32 created = 0;
    if (r == qel_res_ok) r = qel_valeur_longue_ecriture(&l, s, &c, &created);
    // g_autre holds kInstances - key: key 0 gives 100000 and key 99999 gives 1, so the second
    // index sorts in the reverse order.
    if (r == qel_res_ok) *c = val_long(s == &g_cle ? key : kInstances - key);
  }
  release_value(&l);
  return r;
}

qel_res cherche(i32 key, Value* cmp) {
  Value m = g_model, b = val_entier(g_bank), k = g_index_a, v = val_long(key), unused = kFreeValue;
  Value first = kFreeValue, list = kFreeValue, count = kFreeValue;
  qel_res r = qel_cherche_index(kCtxEngine, &m, &b, &k, &v, cmp, &unused, &first, &list, &count);
  release_value(&list);
  // Succeeds only when exactly one member matches, which holds because every key is distinct.
  return r == qel_res_ok && count.data == 1 ? qel_res_ok : qel_res_echec;
}

void BM_BankIndexes(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  static const std::vector<i32> keys = cles();
  // compare_cle wrapped as a native comparison pointer, passed to every search.
  Value cmp{qel_tag_pointeur, qel_native_of(kNativeComparison, compare_cle, "bench_compare")};
  for (auto _ : state) {
    ++g_bank;
    // The indexes are declared before any creation, so each cree pays for keeping both of them
    // current.
    if (index(g_index_a, kObjIndexTrie, g_cle) != qel_res_ok ||
        index(g_index_b, kObjIndexTrie, g_autre) != qel_res_ok)
      return state.SkipWithError("index");
    for (i32 k : keys)
      if (cree(k) != qel_res_ok) return state.SkipWithError("creation");
    if (index(g_index_a, kObjIndexTrie, g_cle) != qel_res_ok ||
        index(g_index_b, kObjIndexTrie, g_autre) != qel_res_ok)
      return state.SkipWithError("sort");
    for (i32 k : keys)
      if (cherche(k, &cmp) != qel_res_ok) return state.SkipWithError("search");
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_StdMap(benchmark::State& state) {
  static const std::vector<i32> keys = cles();
  for (auto _ : state) {
    // Two maps mirror the two indexes (key and kInstances - key). Only the first is searched, as
    // cherche searches only g_index_a.
    std::map<i32, u32> a, b;
    for (i32 k : keys) {
      a.emplace(k, static_cast<u32>(k));
      b.emplace(static_cast<i32>(kInstances) - k, static_cast<u32>(k));
    }
    u32 found = 0;
    for (i32 k : keys) found += a.find(k) != a.end();
    // Keeps the find loop from being removed as unused.
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// Reports the fastest repetition beside the default statistics.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// One iteration per repetition, with five repetitions, because each iteration builds a whole bank.
BENCHMARK(BM_BankIndexes)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);

}  // namespace
