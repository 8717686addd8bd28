// What the database benchmarks share: Values made from C++ texts and
// numbers, the table-backed and mapped classes they declare, the instance
// work every side of a comparison does alike, and the checks of a run.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/odbc_instances.h"
#include "database/table_declare.h"
#include "database/table_records.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"

// Columns of the table a bank reads, and the slot holding its key.
inline constexpr int kBancColonnes = 10;
inline constexpr u32 kCleColonne = 324;

inline Value db_atome(const std::string& nom) {
  Value v = kFreeValue;
  qel_atome_depuis_texte(&v, nom.c_str());
  return v;
}
inline Value db_chaine(const std::string& s) {
  Value v = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &v, s.c_str());
  return v;
}
inline Value db_reel(double d) {
  Value v = kFreeValue;
  qel_unifie_reel(kCtxEngine, &v, d);
  return v;
}
inline Value db_liste(std::vector<Value> elements) {
  Value l = kFreeValue;
  qel_liste_vide(kCtxEngine, &l);
  for (Value& e : elements) liste_ajoute_prise(&l, &e);
  return l;
}

// The SELECT of the bank benchmarks' plain loops.
inline std::string db_requete_banc(const std::string& table) {
  std::string s = "SELECT ";
  for (int k = 0; k < kBancColonnes; ++k) s += (k ? ",c" : "c") + std::to_string(k);
  return s + " FROM " + table;
}

// Column ck of a table-backed class (c0 its key).
inline qel_res db_colonne_banc(Value* classe, int k) {
  Value nom = db_atome("c" + std::to_string(k)), sql = db_chaine("c" + std::to_string(k));
  Value partie = kFreeValue, desc = kFreeValue;
  qel_liste_2(kCtxEngine, &partie, &sql, &kFreeValue);
  const Value* attrs = k == 0 ? obj_atom(kCleColonne) : &kFreeValue;
  qel_liste_5(kCtxEngine, &desc, &kFreeValue, &kFreeValue, attrs, &partie, &kFreeValue);
  qel_res r = qel_table_declare_colonne(classe, &nom, &desc);
  for (Value* v : {&sql, &partie, &desc}) release_value(v);
  return r;
}

// Declares the table-backed class on the table with its first colonnes
// columns.
inline bool db_declare_banc(Value* classe, const std::string& table, int colonnes) {
  Value t = db_chaine(table), noms = kFreeValue, libre = kFreeValue;
  qel_liste_2(kCtxEngine, &noms, &t, &kFreeValue);
  bool ok =
      qel_table_declare_classe(kCtxEngine, classe, &libre, &libre, &noms, &libre) == qel_res_ok;
  release_value(&noms);
  for (int k = 0; ok && k < colonnes; ++k) ok = db_colonne_banc(classe, k) == qel_res_ok;
  return ok;
}

// True when the bank of the class holds rows 0..n-1 and no row n.
inline bool db_banque_pleine(Value* classe, int n) {
  u32 etats[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    Value inst = kFreeValue, zero = val_entier(0), ligne = val_long(n - 1 + k);
    qel_liste_3(kCtxEngine, &inst, classe, &zero, &ligne);
    const qel_res r = qel_table_etat_ligne_instance(kCtxEngine, &inst, &etats[k]);
    release_value(&inst);
    if (r != qel_res_ok) return false;
  }
  return (etats[0] & 1) && !(etats[1] & 1);
}

// The instances of a mapped-class comparison: a class kept in a table
// (id, n, x, s), a class without one, their slots and instance names.
struct DbInstances {
  Value mappe = kFreeValue, libre = kFreeValue;
  Value slots[3] = {kFreeValue, kFreeValue, kFreeValue};
  std::vector<Value> noms_mappes, noms_libres;
};

// The row values: an integer, a real and a short text per key.
inline double db_reel_de(int i) { return i * 0.25; }
inline std::string db_texte_de(int i) { return "capteur " + std::to_string(i); }

// Defines both classes, prefix + i naming the mapped instances and
// prefix_libre + i the others.
inline bool db_definit_instances(DbInstances* d, const std::string& mappe, const std::string& libre,
                                 const std::string& prefixe, const std::string& prefixe_libre,
                                 int lignes) {
  d->mappe = db_atome(mappe);
  d->libre = db_atome(libre);
  const char* slots[] = {"nombre", "mesure", "libelle"};
  for (int k = 0; k < 3; ++k) d->slots[k] = db_atome(slots[k]);
  for (int i = 0; i < lignes; ++i) {
    d->noms_mappes.push_back(db_atome(prefixe + std::to_string(i)));
    d->noms_libres.push_back(db_atome(prefixe_libre + std::to_string(i)));
  }
  for (Value* m : {&d->mappe, &d->libre}) {
    Value racine = *obj_atom(kObjModeleSysteme), opt = *obj_atom(kObjOptionSimple);
    if (qel_definit_modele(kCtxEngine, m, &racine, &opt) != qel_res_ok) return false;
  }
  return true;
}

// Maps the class on the table, key column id behind the prefix.
inline bool db_lie_instances(DbInstances* d, Value* connexion, const std::string& table,
                             const std::string& prefixe) {
  Value t = db_chaine(table),
        cle = db_liste({db_chaine(prefixe), db_chaine("id"), db_atome("entier")});
  Value colonnes = db_liste({db_liste({d->slots[0], db_chaine("n"), db_atome("entier")}),
                             db_liste({d->slots[1], db_chaine("x"), db_atome("reel")}),
                             db_liste({d->slots[2], db_chaine("s"), db_atome("texte")})});
  Value libre = kFreeValue;
  qel_res r = qel_odbc_lie(kCtxEngine, connexion, &d->mappe, &t, &cle, &colonnes);
  if (r == qel_res_ok) r = qel_odbc_decrit_tables(kCtxEngine, connexion, &libre);
  qel_odbc_end_all();
  return r == qel_res_ok;
}

// Writes the three slots of instance i.
inline qel_res db_ecrit_slots(DbInstances* d, Value* o, int i) {
  Value v[3] = {val_long(i), db_reel(db_reel_de(i)), db_chaine(db_texte_de(i))};
  qel_res r = qel_res_ok;
  for (int k = 0; r == qel_res_ok && k < 3; ++k)
    r = qel_valeurs_ecrit(kCtxEngine, o, &d->slots[k], &v[k]);
  release_value(&v[1]);
  release_value(&v[2]);
  return r;
}

// Makes instance i of the mapped class (its row) or of the other, and
// writes its three slots.
inline bool db_cree_instance(DbInstances* d, bool mappee, int i) {
  Value* nom = &(mappee ? d->noms_mappes : d->noms_libres)[static_cast<size_t>(i)];
  return qel_instancie_modele(kCtxEngine, nom, mappee ? &d->mappe : &d->libre, 0) == qel_res_ok &&
         db_ecrit_slots(d, nom, i) == qel_res_ok;
}

// Makes instance name of the class without a table from a row's values, as
// a load does.
inline qel_res db_instance_de_ligne(DbInstances* d, Value* nom, int n, double x, const char* s) {
  Value v[3] = {val_long(n), db_reel(x), db_chaine(s)};
  qel_res r = qel_instancie_modele(kCtxEngine, nom, &d->libre, 0);
  for (int k = 0; r == qel_res_ok && k < 3; ++k)
    r = qel_valeurs_ecrit(kCtxEngine, nom, &d->slots[k], &v[k]);
  release_value(&v[1]);
  release_value(&v[2]);
  return r;
}

// Destroys the instances in memory only (their rows stay).
inline void db_oublie(std::vector<Value>& noms) {
  for (Value& n : noms) qel_detruit_objet(&n, 0, 0);
}

// The instances of the mapped class's bank 0.
inline u32 db_instances_mappees(DbInstances* d) {
  Value* l = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, &d->mappe, 0, &l) != qel_res_ok || !l ||
      l->tag != qel_tag_liste)
    return 0;
  return list_block(*l)->count;
}

// The load benchmark: built-in 388 attaching every row of the table as an
// unread instance, then 389 reading them; each run checks the instances and
// the last one's text.
inline void db_charge_mappees(benchmark::State& state, DbInstances* d, Value* connexion,
                              int lignes) {
  for (auto _ : state) {
    Value banque = val_entier(0), libre = kFreeValue;
    if (qel_odbc_charge_instances(kCtxEngine, connexion, &d->mappe, &banque) != qel_res_ok ||
        qel_precharge_objets(kCtxEngine, &d->mappe, &banque, &libre) != qel_res_ok)
      return state.SkipWithError("load failed");
    qel_odbc_end_all();
    state.PauseTiming();
    const u32 chargees = db_instances_mappees(d);
    Value* lu = nullptr;
    const bool lue = qel_cellule_slot(kCtxEngine, &d->noms_mappes[lignes - 1], &d->slots[2], &lu) ==
                         qel_res_ok &&
                     lu->tag == qel_tag_chaine && string_text(*lu) == db_texte_de(lignes - 1);
    db_oublie(d->noms_mappes);
    state.ResumeTiming();
    if (chargees != static_cast<u32>(lignes) || !lue)
      return state.SkipWithError("instances not loaded");
  }
  state.SetItemsProcessed(state.iterations() * lignes);
}

// The minimum of the repetitions, reported beside the median.
inline double db_minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// A benchmark run once per repetition, in real time (the driver's and the
// server's work count), its minimum reported beside the median.
#define QEL_DB_BENCH(f, repetitions)         \
  BENCHMARK(f)                               \
      ->Unit(benchmark::kMillisecond)        \
      ->Iterations(1)                        \
      ->Repetitions(repetitions)             \
      ->ComputeStatistics("min", db_minimum) \
      ->UseRealTime()
