// Bank files of 100 000 instances: a complete save, an update in place after
// 1% of the instances of the loaded bank changed (a copy of the registered
// file updated and switched in one step), the cheap load that leaves every
// instance unread, and the load followed by reading every instance. Items
// are instances.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/tests/rule_builder.h"
#include "engine/values/lists.h"
#include "kbase/bank_load.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/bank_tools.h"
#include "kbase/slotrefs.h"

namespace {

// A model's member list holds at most 8000 instances: 20 models of 5000.
constexpr u32 kModeles = 20;
constexpr u32 kParModele = 5000;
constexpr u32 kInstances = kModeles * kParModele;
constexpr u32 kUnPourcent = kInstances / 100;
constexpr u32 kFormatVersion6 = 5;
constexpr u32 kFormatCopie = 10;

struct Banque {
  std::vector<Value> models;
  std::vector<Value> instances;
  Value slot = kFreeValue;
  Value selection = kFreeValue;
  std::string path;
};

Banque& banque() {
  static Banque b = [] {
    Banque x;
    if (!bench_demarre_systeme() || qel_init_fichier_compile() != qel_res_ok) abort();
    qel_seams_references()->lit_instance = qel_lit_instance;
    qel_seams_references()->reconstruit_objet = qel_reconstruit_objet;
    char dir[] = "/tmp/qel-bank-bench-XXXXXX";
    if (!mkdtemp(dir)) abort();
    x.path = std::string(dir) + "/banque.qkb";
    x.slot = rules::atom("mesure");
    qel_liste_vide(kCtxEngine, &x.selection);
    Value root = *obj_atom(kObjModeleRacine), option = *obj_atom(kObjOptionSimple);
    for (u32 m = 0; m < kModeles; ++m) {
      Value model = rules::atom(("modele_" + std::to_string(m)).c_str());
      qel_definit_modele(kCtxEngine, &model, &root, &option);
      qel_ajoute_slot_modele(&x.slot, &model);
      liste_ajoute_copie(&x.selection, &model);
      x.models.push_back(model);
      for (u32 i = 0; i < kParModele; ++i) {
        Value inst = rules::atom(("i_" + std::to_string(m) + "_" + std::to_string(i)).c_str());
        qel_instancie_modele(kCtxEngine, &inst, &model, 0);
        Value v = val_long(static_cast<i32>(m * kParModele + i));
        qel_ecrit_slot_simple(&inst, &x.slot, &v);
        x.instances.push_back(inst);
      }
    }
    return x;
  }();
  return b;
}

qel_res sauve(Banque& b) {
  Value name = kFreeValue, fmt = *qel_atome_format(kFormatVersion6);
  qel_unifie_chaine(kCtxEngine, &name, b.path.c_str());
  Value bank = val_entier(0), sub = val_entier(0), tag = val_entier(1), none = kFreeValue;
  Value option = kFreeValue, result = kFreeValue;
  qel_res r = qel_sauvegarde(kCtxEngine, &name, &fmt, &bank, &sub, &tag, &none, &b.selection,
                             &option, &result);
  release_value(&name);
  return r;
}

void vide_et_charge(Banque& b, bool whole) {
  Value bank = val_entier(0);
  qel_vide_banque_simple(kCtxEngine, &bank, &b.selection);
  Value name = kFreeValue, opt = *qel_atome_format(kFormatCopie), out = kFreeValue,
        tag = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &name, b.path.c_str());
  if (qel_charge_banque(kCtxEngine, &name, &bank, &opt, &out, &tag) != qel_res_ok) abort();
  if (whole) qel_charge_objets_banque(kCtxEngine, &b.selection, &bank);
  release_value(&name);
  release_value(&out);
}

void BM_SauvegardeComplete(benchmark::State& state) {
  Banque& b = banque();
  for (auto _ : state)
    if (sauve(b) != qel_res_ok) state.SkipWithError("save failed");
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// The bank loaded from its file, 1% of its instances read and changed, then
// the bank saved again in the same format: an update in place.
void BM_SauvegardeSurPlaceApresUnPourcent(benchmark::State& state) {
  Banque& b = banque();
  if (sauve(b) != qel_res_ok) state.SkipWithError("save failed");
  vide_et_charge(b, false);
  i32 round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (u32 i = 0; i < kInstances; i += kInstances / kUnPourcent) {
      Value v = val_long(round);
      qel_charge_objet(&b.instances[i], 0);
      qel_ecrit_slot_simple(&b.instances[i], &b.slot, &v);
      objet(&b.instances[i])->flags |= kFlagModifie;
    }
    state.ResumeTiming();
    if (sauve(b) != qel_res_ok) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_ChargementParesseux(benchmark::State& state) {
  Banque& b = banque();
  if (sauve(b) != qel_res_ok) state.SkipWithError("save failed");
  for (auto _ : state) vide_et_charge(b, false);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_ChargementComplet(benchmark::State& state) {
  Banque& b = banque();
  if (sauve(b) != qel_res_ok) state.SkipWithError("save failed");
  for (auto _ : state) vide_et_charge(b, true);
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// The peers run interleaved, each repeated for its minimum and median.
BENCHMARK(BM_SauvegardeComplete)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_SauvegardeSurPlaceApresUnPourcent)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1);
BENCHMARK(BM_ChargementParesseux)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_ChargementComplet)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

}  // namespace
