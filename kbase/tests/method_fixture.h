// Set-up shared by the method and slot-reference tests: the base objects and
// the object-model initialisation, once per process, and small builders of
// models, instances and recording dispatchers.
#pragma once
#include <string>
#include <vector>

#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "kbase/tests/support.h"

namespace kbt {

inline Value atome(const char* text) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, text), qel_res_ok);
  return v;
}

inline void fixe_predefini(u32 k, const char* text) { *predef(k) = atome(text); }

// Prepares the engine, the predefined cells the object model reads, the base
// objects and the object-model initialisation, once per process.
inline void ensure_kbase() {
  ensure_engine();
  static u32 done = 0;
  if (!premiere_fois(&done)) return;
  ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
  fixe_predefini(89, "opt_long");
  fixe_predefini(138, "opt_estampille");
  fixe_predefini(94, "egal");
  fixe_predefini(95, "plus_grand");
  fixe_predefini(96, "plus_petit");
  fixe_predefini(152, "a_lire");
  *obj_atom(113) = atome("sans_estampille");
  ASSERT_EQ(qel_init_base(), qel_res_ok);
  ASSERT_EQ(qel_init_modeles_objets(), qel_res_ok);
}

inline int g_counter = 0;
// A fresh atom name for each call.
inline Value nouvel_atome(const char* prefix) {
  std::string name = std::string(prefix) + "_" + std::to_string(++g_counter);
  return atome(name.c_str());
}

// A plain model under the root model (options: plain, or a given option).
inline Value modele(const char* prefix, const Value* option = nullptr) {
  Value m = nouvel_atome(prefix);
  Value opt = option ? *option : *obj_atom(kObjOptionSimple);
  EXPECT_EQ(qel_definit_modele(kCtxEngine, &m, obj_atom(kObjModeleRacine), &opt), qel_res_ok);
  return m;
}

// A fresh instance of the model.
inline Value instance(const Value& model, const char* prefix = "obj") {
  Value o = nouvel_atome(prefix);
  EXPECT_EQ(qel_rattache_un(&o, &model, kFlagInstance), qel_res_ok);
  return o;
}

// One call seen by the recording dispatcher.
struct Appel {
  u32 selector;
  Value receiver;  // shallow: the receiver as given
  u32 slot;
  bool result_null;
};
inline std::vector<Appel> g_appels;
// What the recording dispatcher answers, and binds into the argument of a
// read when it is not 0.
inline qel_res g_reponse = qel_res_ok;
inline i32 g_valeur_lue = 0;

inline qel_res enregistre(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                          Value* argument, Value* result) {
  g_appels.push_back({selector->data, *receiver, slot->data, result == nullptr});
  if (g_valeur_lue && selector->data == obj_atom(kObjSelLire)->data) {
    Value* a = nullptr;
    deref_value(argument, &a);
    if (est_libre(*a)) qel_unifie_entier(kCtxEngine, a, g_valeur_lue);
  }
  return g_reponse;
}

// A new implementation atom whose dispatcher records its calls.
inline Value implementation_enregistreuse() {
  Value impl = nouvel_atome("impl");
  Value native = qel_valeur_dispatcher(enregistre, "test_enregistre");
  EXPECT_EQ(qel_attache_implementation(&impl, &native), qel_res_ok);
  return impl;
}

inline void remet_a_zero() {
  g_appels.clear();
  g_reponse = qel_res_ok;
  g_valeur_lue = 0;
}

class KbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_kbase();
    remet_a_zero();
  }
};

// Cell count of a list Value (0 for another tag).
inline u32 longueur(const Value& v) { return v.tag == qel_tag_liste ? list_block(v)->count : 0; }
inline Value* elt(const Value& list, u32 i) { return cell(list_block(list)->cells[i]); }

}  // namespace kbt
