// Test set-up of the object model: engine memory, the base objects created
// through qel_init_base from installed message texts, and helpers.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "engine/tests/message_fixture.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/tests/support.h"

// The base objects, made once per process.
inline void ensure_base() {
  ensure_engine();
  static u32 done = 0;
  if (!premiere_fois(&done)) return;
  std::string low, high;
  std::vector<i32> numbers;
  for (u32 i = 0; i < kNombreCellulesBase; ++i) numbers.push_back(kCellulesBase[i].message);
  std::sort(numbers.begin(), numbers.end());
  for (i32 m : numbers) {
    (m < 1500 ? low : high) += "[@" + std::to_string(m) + "]kb_" + std::to_string(m) + "\n";
  }
  installe_messages(qel_cat_vocabulaire, low.c_str());
  installe_messages(qel_cat_textes, high.c_str());
  ASSERT_EQ(qel_init_base(), qel_res_ok);
  // Further cells the object model reads, named directly.
  for (u32 c : {kObjSelLire, kObjSelRequete, kObjSelEcrire, kObjSelRetirer, kObjSelInstaller,
                kObjImplValeurs, kObjSansEstampille, kObjMarqueOui, kObjMarqueNon}) {
    std::string name = "kb_cell_" + std::to_string(c);
    ASSERT_EQ(qel_atome_depuis_texte(obj_atom(c), name.c_str()), qel_res_ok);
  }
  ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
  ASSERT_EQ(qel_atome_depuis_texte(predef(kPredefOptionLong), "kb_option_long"), qel_res_ok);
}

class KbTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ensure_base();
  }
  // A new atom with a name unique in the process.
  static Value atome(const char* prefix) {
    static int n = 0;
    std::string name = "kbt_" + std::string(prefix) + "_" + std::to_string(++n);
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, name.c_str()), qel_res_ok);
    return v;
  }
  // A new model under the root with the option (default: plain model).
  static Value modele(const char* prefix, Value* option = nullptr, Value* parent = nullptr) {
    Value m = atome(prefix);
    Value opt = option ? *option : *obj_atom(kObjOptionSimple);
    Value p = parent ? *parent : *obj_atom(kObjModeleRacine);
    EXPECT_EQ(qel_definit_modele(kCtxEngine, &m, &p, &opt), qel_res_ok);
    return m;
  }
  // A slot atom declared on the model.
  static Value slot(const Value& model, const char* prefix = "slot") {
    Value s = atome(prefix);
    EXPECT_EQ(qel_ajoute_slot_modele(&s, &model), qel_res_ok);
    return s;
  }
  static Value instance(const Value& model) {
    Value i = atome("inst");
    EXPECT_EQ(qel_instancie_modele(kCtxEngine, &i, &model, 0), qel_res_ok);
    return i;
  }
  // A plain list of the Values given (copies).
  static Value liste(std::initializer_list<Value> vs) {
    Value l = kFreeValue;
    EXPECT_EQ(qel_liste_vide(kCtxEngine, &l), qel_res_ok);
    for (const Value& v : vs) EXPECT_EQ(liste_ajoute_copie(&l, &v), qel_res_ok);
    return l;
  }
  static Value chaine(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s), qel_res_ok);
    return v;
  }
  static u32 n_elements(const Value* l) { return list_block(*l)->count; }
  static Value* elem(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }
  // Atom records of a list of atoms, in order.
  static std::vector<u32> atomes_de(const Value* l) {
    std::vector<u32> out;
    for (u32 i = 0; i < n_elements(l); ++i) out.push_back(elem(l, i)->data);
    return out;
  }
  static bool egaux(const Value* a, const Value* b) {
    return qel_egalite_termes(kCtxEngine, a, b) == qel_res_ok;
  }
};
