// Shared set-up of the fast base's tests: the five models, instances with
// their slots written through the knowledge base, and calls of the
// built-ins by number.
#pragma once
#include <string>
#include <vector>

#include "engine/text/convert.h"
#include "kbase/objects.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"
#include "reasoning/tests/reasoning_support.h"

class FastTest : public ReasoningTest {
 protected:
  void SetUp() override {
    ReasoningTest::SetUp();
    for (FastAtome m :
         {kFaModeleBloc, kFaModeleFonction, kFaModeleTest, kFaModeleNumerique, kFaModeleGenre}) {
      Value mv = val_atome(fast_atome(m)), racine = atome("objet"), option = atome("modele_simple");
      ASSERT_EQ(appel("definit_modele", {&mv, &racine, &option}), qel_res_ok);
    }
    Value mv = atome("modele_variable"), racine = atome("objet"), option = atome("modele_simple");
    ASSERT_EQ(appel("definit_modele", {&mv, &racine, &option}), qel_res_ok);
    // The ease of every test: a constant 2.
    const Value f = instance("ud_facilite_test", atome("modele_variable"));
    ecrit(f, "sorte_valeur", atome("ud_facilite"));
    ecrit(f, "reponse_avec_contexte", atome("non"));
    ecrit(f, "reponse_sans_contexte", atome("non"));
    ecrit(f, "definition_variable", *liste({atome("constante_variable"), val_entier(2)}));
  }

  static Value modele(FastAtome m) { return val_atome(fast_atome(m)); }
  Value instance(const std::string& nom, Value m) {
    Value o = atome(nom);
    EXPECT_EQ(appel("cree_instance", {&o, &m}), qel_res_ok);
    return o;
  }
  static void ecrit(const Value& o, const std::string& slot, const Value& v) {
    const Value s = atome(slot);
    ASSERT_EQ(qel_ecrit_slot_simple(&o, &s, &v), qel_res_ok);
  }
  static void ecrit(const Value& o, FastAtome slot, const Value& v) {
    const Value s = val_atome(fast_atome(slot));
    ASSERT_EQ(qel_ecrit_slot_simple(&o, &s, &v), qel_res_ok);
  }
  // A block or function of kind 0 (or the kind atom given).
  Value etat(const std::string& nom, bool fonction, FastAtome genre = kFaEtatGenre0) {
    const Value o = instance(nom, modele(fonction ? kFaModeleFonction : kFaModeleBloc));
    ecrit(o, kFaGenre, val_atome(fast_atome(genre)));
    return o;
  }
  Value test(const std::string& nom) { return instance(nom, modele(kFaModeleTest)); }
  Value* atomes(const std::vector<std::string>& noms) {
    Value* l = liste({});
    for (const std::string& n : noms) {
      const Value a = atome(n);
      EXPECT_EQ(qel_ajoute_en_fin(l, &a), qel_res_ok);
    }
    return l;
  }
  // A list of lists of atoms.
  Value* alternatives(const std::vector<std::vector<std::string>>& alts) {
    Value* l = liste({});
    for (const auto& alt : alts) EXPECT_EQ(qel_ajoute_en_fin(l, atomes(alt)), qel_res_ok);
    return l;
  }
  // Built-in 1986 on the bank, its answer as it is (not turned into a
  // failure by the call).
  static qel_res codifie(i32 banque, i32 purge = 0) {
    Value b = val_entier(banque), p = val_entier(purge);
    return base_rapide_codifie(&b, &p);
  }
};
