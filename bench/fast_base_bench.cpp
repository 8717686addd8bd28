// The fast base: built-in 1986 compiling a bank of 8000 blocks and 8000
// functions in one chain and built-in 2020 propagating along it; then 100 000
// records made by the compilation's record-making routine (random
// successors, mean out-degree 3, one alternative per predecessor, 10 starts,
// 1% barriers), built-in 2020 whole (flag clearing, walk, result list) and
// its walk alone against a plain breadth-first search over CSR arrays of the
// same graph, after checking that both reach the same records. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/interp/call_object.h"
#include "engine/interp/canaux.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "reasoning/application.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"
#include "reasoning/fast_walk.h"

namespace {

// The chain has 2 * 8000 = 16000 objects, c0 to c15999; the first 8000 are blocks and the rest are
// functions.
constexpr u32 kChaine = 8000;
constexpr i32 kBanqueChaine = 0;
constexpr u32 kRecords = 100000;
constexpr u32 kDegreMax = 6;  // out-degree 0..6, mean 3
constexpr u32 kDeparts = 10;
// A record becomes a barrier when rng() % 100 == 0, which happens for about one record in 100.
constexpr u32 kPourBarriere = 100;
// The large graph lives in bank 1, apart from the chain in bank 0.
constexpr i32 kBanqueGrande = 1;

Value atome(const std::string& nom) {
  Value v = kFreeValue;
  qel_atome_depuis_texte(&v, nom.c_str());
  return v;
}

// The function is named by an atom and receives the argument pointers with their count.
qel_res appel(const char* nom, std::vector<Value*> args) {
  Value a = atome(nom);
  return qel_call_object_function(kCtxEngine, &a, static_cast<u32>(args.size()), args.data(),
                                  nullptr);
}

// The slot is named by the atom that the FastAtome maps to, and is written on object o.
void ecrit(const Value& o, FastAtome slot, const Value& v) {
  const Value s = val_atome(fast_atome(slot));
  qel_ecrit_slot_simple(&o, &s, &v);
}

// Starts from an empty list and appends each value in order.
Value liste_de(std::initializer_list<Value> vs) {
  Value l = kFreeValue;
  qel_liste_vide(kCtxEngine, &l);
  for (const Value& v : vs) qel_ajoute_en_fin(&l, &v);
  return l;
}

// The chain n0 -> n1 -> ... of 8000 blocks then 8000 functions in bank 0.
bool chaine_prete() {
  // The static lambda runs once per process. Every later call returns the cached result, so the
  // chain is built and compiled only once and is shared by all benchmarks here, including the
  // large graph's set-up.
  static const bool ok = [] {
    if (!bench_demarre_systeme() || qel_init_canaux(0) != qel_res_ok ||
        init_application() != qel_res_ok)
      return false;
    Value racine = atome("objet"), option = atome("modele_simple");
    // Defines each of the five models with root "objet" and option "modele_simple"; any failure
    // aborts the whole set-up.
    for (FastAtome m :
         {kFaModeleBloc, kFaModeleFonction, kFaModeleTest, kFaModeleNumerique, kFaModeleGenre}) {
      Value mv = val_atome(fast_atome(m));
      if (appel("definit_modele", {&mv, &racine, &option}) != qel_res_ok) return false;
    }
    for (u32 i = 0; i < 2 * kChaine; ++i) {
      Value o = atome("c" + std::to_string(i));
      Value m = val_atome(fast_atome(i < kChaine ? kFaModeleBloc : kFaModeleFonction));
      if (appel("cree_instance", {&o, &m}) != qel_res_ok) return false;
      ecrit(o, kFaGenre, val_atome(fast_atome(kFaEtatGenre0)));
      Value s = liste_de({atome("c" + std::to_string(i + 1))});
      // Each object's successor is the next object; c15999 has none because i + 1 reaches 16000.
      if (i + 1 < 2 * kChaine) ecrit(o, kFaSuccesseurs, s);
      release_value(&s);
      // Each object's conditions hold one alternative listing its predecessor. c0 gets none: the
      // index computed for it is 0, but the write below is skipped.
      Value alt = liste_de({atome("c" + std::to_string(i ? i - 1 : 0))});
      Value c = liste_de({alt});
      if (i > 0) ecrit(o, kFaConditions, c);
      release_value(&alt);
      release_value(&c);
    }
    Value b = val_entier(kBanqueChaine), p = val_entier(0);
    // Bank 0 is compiled once here, and the set-up succeeds only if that compilation does.
    return base_rapide_codifie(&b, &p) == qel_res_ok;
  }();
  return ok;
}

void BM_Codifie_16000(benchmark::State& state) {
  if (!chaine_prete()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    Value b = val_entier(kBanqueChaine), p = val_entier(0);
    // The bank is emptied before each compilation, so every iteration compiles all 16000 objects
    // from scratch.
    base_rapide_vide_banque(&b);
    if (base_rapide_codifie(&b, &p) != qel_res_ok) return state.SkipWithError("1986 failed");
  }
}
BENCHMARK(BM_Codifie_16000)->Unit(benchmark::kMillisecond);

void BM_Propage_16000(benchmark::State& state) {
  if (!chaine_prete()) return state.SkipWithError("set-up failed");
  // There is one start, c0, and no barriers, so propagation can follow the chain to its end.
  Value departs = liste_de({atome("c0")}), barrieres = liste_de({});
  for (auto _ : state) {
    Value b = val_entier(kBanqueChaine), out = kFreeValue;
    if (base_rapide_propage(kCtxEngine, &b, &barrieres, &departs, &out) != qel_res_ok)
      return state.SkipWithError("2020 failed");
    release_value(&out);
  }
  release_value(&departs);
  release_value(&barrieres);
}
BENCHMARK(BM_Propage_16000)->Unit(benchmark::kMillisecond);

// ---- 100 000 records ----

struct Grand {
  // The successors of record i are cibles[debut[i]] up to cibles[debut[i + 1]] exclusive.
  std::vector<u32> debut, cibles;  // CSR successors
  std::vector<uint8_t> barriere;
  std::vector<u32> departs;
  // Maps graph index i to its record, so CSR indices and records share one numbering.
  std::vector<FastRecord*> records;
  FastBank* banque = nullptr;
  // The same starts and barriers expressed as lists of atoms, for the whole built-in 2020.
  Value liste_departs = kFreeValue, liste_barrieres = kFreeValue;
};

Grand* grand() {
  // Built once per process. If the chain set-up failed it returns an empty Grand, which callers
  // detect through records.empty().
  static Grand* g = [] {
    auto* x = new Grand;
    if (!chaine_prete()) return x;
    // The fixed seed makes the graph, the barriers and the starts the same on every run.
    std::mt19937 rng(11);
    std::vector<std::vector<u32>> succ(kRecords), pred(kRecords);
    for (u32 i = 0; i < kRecords; ++i)
      for (u32 k = 0, d = static_cast<u32>(rng() % (kDegreMax + 1)); k < d; ++k) {
        const u32 j = static_cast<u32>(rng() % kRecords);
        succ[i].push_back(j);
        // pred mirrors succ: each edge i to j is also recorded as i in pred[j].
        pred[j].push_back(i);
      }
    FastBank* b = nullptr;
    base_rapide_banque(kBanqueGrande, &b);
    x->banque = b;
    for (u32 i = 0; i < kRecords; ++i) {
      FastRecord* r =
          base_rapide_nouveau(b, kBanqueGrande, kFastBloc, atome("g" + std::to_string(i)).data);
      base_rapide_lie(r);
      x->records.push_back(r);
    }
    x->barriere.assign(kRecords, 0);
    x->liste_departs = liste_de({});
    x->liste_barrieres = liste_de({});
    for (u32 i = 0; i < kRecords; ++i) {
      FastRecord* r = x->records[i];
      r->a_successeurs = r->successeurs_liste = true;
      r->a_conditions = r->conditions_liste = true;
      for (u32 j : succ[i]) r->successeurs.push_back(x->records[j]);
      // Each predecessor becomes its own one-element alternative, which gives one alternative per
      // predecessor.
      for (u32 p : pred[i]) r->conditions.push_back(FastAlternative{true, {x->records[p]}});
      // debut[i] is taken before i's successors are appended, so it is the offset of their first
      // entry.
      x->debut.push_back(static_cast<u32>(x->cibles.size()));
      x->cibles.insert(x->cibles.end(), succ[i].begin(), succ[i].end());
      // Barrier draws come after all edge draws and before the start draws; changing this order
      // changes which records the fixed seed picks.
      if (rng() % kPourBarriere == 0) {
        x->barriere[i] = 1;
        const Value a = val_atome(r->atome);
        qel_ajoute_en_fin(&x->liste_barrieres, &a);
      }
    }
    // This final entry gives debut kRecords + 1 offsets, so debut[i + 1] is valid for the last
    // record.
    x->debut.push_back(static_cast<u32>(x->cibles.size()));
    for (u32 k = 0; k < kDeparts; ++k) {
      // Starts are drawn with replacement, so a record may appear twice; the search checks vu
      // before queueing to handle that.
      const u32 d = static_cast<u32>(rng() % kRecords);
      x->departs.push_back(d);
      const Value a = val_atome(x->records[d]->atome);
      qel_ajoute_en_fin(&x->liste_departs, &a);
    }
    return x;
  }();
  return g;
}

// The plain search: starts reached, barriers reached but not passed on.
std::vector<uint8_t> bfs(const Grand& g) {
  // file is the queue, read by index k; reserving kRecords entries means it never reallocates,
  // since each record is queued at most once.
  std::vector<uint8_t> vu(kRecords, 0);
  std::vector<u32> file;
  file.reserve(kRecords);
  for (u32 d : g.departs)
    if (!vu[d]) vu[d] = 1, file.push_back(d);
  for (size_t k = 0; k < file.size(); ++k) {
    const u32 i = file[k];
    // A barrier is still marked reached, even when it is a start, but its successors are not
    // queued.
    if (g.barriere[i]) continue;
    for (u32 e = g.debut[i]; e < g.debut[i + 1]; ++e)
      if (!vu[g.cibles[e]]) vu[g.cibles[e]] = 1, file.push_back(g.cibles[e]);
  }
  return vu;
}

// The walk of 2020 alone: flags set by hand as 2020 sets them.
qel_res marche(Grand& g, std::vector<FastRecord*>& departs) {
  std::vector<u8>& d = g.banque->drapeaux;
  // Every flag is reset on each call, so reached marks from an earlier walk are cleared; only
  // barriers keep a bit.
  for (u32 i = 0; i < kRecords; ++i) d[i] = g.barriere[i] ? kDrapBarriere : 0;
  // The start bit is ORed in, so a start that is also a barrier keeps both bits.
  for (FastRecord* r : departs) d[r->rang] |= kDrapDepart;
  return fast_propage_a(departs);
}

bool memes_atteints(Grand& g) {
  // The check runs once per process and the result is cached; one mismatch makes all three
  // large-graph benchmarks skip.
  static const bool ok = [&] {
    std::vector<FastRecord*> departs;
    for (u32 d : g.departs) departs.push_back(g.records[d]);
    if (marche(g, departs) != qel_res_ok) return false;
    const std::vector<uint8_t> vu = bfs(g);
    for (u32 i = 0; i < kRecords; ++i)
      if (((fast_drap(g.records[i]) & kDrapAtteint) != 0) != (vu[i] != 0)) return false;
    return true;
  }();
  return ok;
}

void BM_Propage_100000(benchmark::State& state) {
  Grand* g = grand();
  if (g->records.empty() || !memes_atteints(*g)) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    Value b = val_entier(kBanqueGrande), out = kFreeValue;
    // The whole built-in is timed here, including its flag clearing and the building of the result
    // list.
    if (base_rapide_propage(kCtxEngine, &b, &g->liste_barrieres, &g->liste_departs, &out) !=
        qel_res_ok)
      return state.SkipWithError("2020 failed");
    release_value(&out);
  }
}
BENCHMARK(BM_Propage_100000)->Unit(benchmark::kMillisecond);

void BM_Marche_100000(benchmark::State& state) {
  Grand* g = grand();
  if (g->records.empty() || !memes_atteints(*g)) return state.SkipWithError("set-up failed");
  std::vector<FastRecord*> departs;
  for (u32 d : g->departs) departs.push_back(g->records[d]);
  // Each call also includes the flag reset over all 100 000 records, not only the walk.
  for (auto _ : state) benchmark::DoNotOptimize(marche(*g, departs));
}
BENCHMARK(BM_Marche_100000)->Unit(benchmark::kMillisecond);

void BM_BfsCsr_100000(benchmark::State& state) {
  Grand* g = grand();
  if (g->records.empty() || !memes_atteints(*g)) return state.SkipWithError("set-up failed");
  // Each call allocates and returns new vu and file vectors, and that cost is timed.
  for (auto _ : state) benchmark::DoNotOptimize(bfs(*g));
}
BENCHMARK(BM_BfsCsr_100000)->Unit(benchmark::kMillisecond);

}  // namespace
