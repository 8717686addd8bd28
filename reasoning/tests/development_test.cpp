// Object development (built-in 476) over objects of the developable model,
// and the list module's value store, column lists and cycle list.
#include "reasoning/development.h"

#include "engine/values/native.h"
#include "reasoning/tests/reasoning_support.h"

namespace {

class DevelopmentTest : public ReasoningTest {
 protected:
  void SetUp() override {
    ReasoningTest::SetUp();
    Value m = atome("modele_variable"), racine = atome("objet"), option = atome("modele_simple");
    ASSERT_EQ(appel("definit_modele", {&m, &racine, &option}), qel_res_ok);
  }

  // Writes a slot of an object.
  void ecrit(const std::string& objet, const std::string& slot, const Value& v) {
    Value o = atome(objet), s = atome(slot), copie = v;
    ASSERT_EQ(appel("ecrit_slot_brut", {&o, &s, &copie}), qel_res_ok);
  }

  // A developable object of the value kind with its definition; it answers
  // by no message.
  Value variable(const std::string& nom, const std::string& sorte, const Value& definition) {
    Value o = atome(nom), m = atome("modele_variable");
    EXPECT_EQ(appel("cree_instance", {&o, &m}), qel_res_ok);
    ecrit(nom, "sorte_valeur", atome(sorte));
    ecrit(nom, "reponse_avec_contexte", atome("non"));
    ecrit(nom, "reponse_sans_contexte", atome("non"));
    ecrit(nom, "definition_variable", definition);
    return o;
  }

  // Built-in 476 with the representation, object, context, values and path
  // list; the value and status printed, or the code.
  std::string developpe(const std::string& t, Value o, Value* valeurs, Value* chemin) {
    Value *r = libre(), *s = libre();
    Value tt = atome(t), c = atome("contexte");
    const qel_res res = developpe_objet(kCtxEngine, &tt, &o, &c, valeurs, libre(), chemin, r, s);
    if (res != qel_res_ok) return "code " + std::to_string(res);
    return forme(r) + " " + forme(s);
  }

  Value* vide() { return liste({}); }
};

TEST_F(DevelopmentTest, ConstantOfTheNumericKind) {
  Value d = *liste({atome("constante_variable"), val_entier(5)});
  const Value o = variable("regime", "ud_facilite", d);
  EXPECT_EQ(developpe("ud_facilite", o, vide(), vide()), "5 constante_variable");
}

// A numeric object valued by an atom that is no extended real is refused;
// one of the extended reals is accepted.
TEST_F(DevelopmentTest, NumericObjectValuedByAnOrdinaryAtomAnswers11) {
  const Value rouge =
      variable("couleur", "ud_facilite", *liste({atome("constante_variable"), atome("rouge")}));
  EXPECT_EQ(developpe("ud_facilite", rouge, vide(), vide()), "code 11");
  const Value infini = variable("limite", "ud_facilite",
                                *liste({atome("constante_variable"), atome("plus_infini")}));
  EXPECT_EQ(developpe("ud_facilite", infini, vide(), vide()), "plus_infini constante_variable");
}

// An object whose expression needs itself: the inner occurrence is undefined
// and the triple is recorded once; the cycle list is then handed out and
// emptied.
TEST_F(DevelopmentTest, ObjectNeedingItselfGivesUndefinedAndOneCycle) {
  const Value o = variable("boucle", "ud_facilite", *liste({atome("par_expression"), kFreeValue}));
  ecrit("boucle", "expression_variable", *liste({atome("boucle")}));
  Value* chemin = vide();
  EXPECT_EQ(developpe("ud_facilite", o, vide(), chemin), "indefini constante_variable");
  EXPECT_EQ(developpe("ud_facilite", o, vide(), chemin), "indefini constante_variable");
  EXPECT_EQ(forme(chemin), "[]");
  Value* cycles = libre();
  EXPECT_EQ(appel("prend_liste_cycles", {cycles}), qel_res_ok);
  EXPECT_EQ(forme(cycles), "[[boucle,contexte,[]]]");
  Value* encore = libre();
  EXPECT_EQ(appel("prend_liste_cycles", {encore}), qel_res_ok);
  EXPECT_EQ(forme(encore), "[]");
}

// A development that fails takes its triple off the path: developing the
// object again fails the same way instead of reporting a cycle.
TEST_F(DevelopmentTest, FailedDevelopmentLeavesThePathUnchanged) {
  const Value o = variable("sans_definition", "ud_facilite", kFreeValue);
  Value* chemin = liste({atome("autre")});
  const std::string premier = developpe("ud_facilite", o, vide(), chemin);
  EXPECT_NE(premier, "indefini constante_variable");
  EXPECT_EQ(forme(chemin), "[autre]");
  EXPECT_EQ(developpe("ud_facilite", o, vide(), chemin), premier);
  Value* cycles = libre();
  EXPECT_EQ(appel("prend_liste_cycles", {cycles}), qel_res_ok);
  EXPECT_EQ(forme(cycles), "[]");
}

qel_res calcule_sept(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*, Value* out) {
  return qel_unifie_entier(kCtxEngine, out, 7);
}

// A calculation by a registered native routine; a native value that was
// never registered as a calculation is not called.
TEST_F(DevelopmentTest, CalculationByANativeRoutine) {
  const Value o = variable("natif", "ud_facilite", *liste({atome("par_calcul"), kFreeValue}));
  const Value calcul{qel_tag_pointeur, developpe_enregistre_calcul(calcule_sept, "calcule_sept")};
  ecrit("natif", "calcul_variable", *liste({atome("par_calcul"), calcul}));
  EXPECT_EQ(developpe("ud_facilite", o, vide(), vide()), "7 constante_variable");
  const Value inconnu{qel_tag_pointeur, qel_native_of(kNativeOther, calcule_sept, "autre")};
  developpe_reset();
  ecrit("natif", "calcul_variable", *liste({atome("par_calcul"), inconnu}));
  EXPECT_EQ(developpe("ud_facilite", o, vide(), vide()), "code 0");
}

// The forcing slot with no value to ask forces nothing.
TEST_F(DevelopmentTest, ForcingWithoutValuesForcesNothing) {
  const Value o =
      variable("force", "ud_facilite", *liste({atome("constante_variable"), val_entier(2)}));
  ecrit("force", "forcage_variable", atome("oui"));
  EXPECT_EQ(developpe("ud_facilite", o, vide(), vide()), "2 constante_variable");
}

// A list value: joined with carriage returns for the text kind, undefined
// for another representation.
TEST_F(DevelopmentTest, ListValueByRepresentation) {
  const Value o = variable("mesures", "liste_nombres", *liste({atome("par_calcul"), kFreeValue}));
  ecrit("mesures", "calcul_variable",
        *liste({atome("par_calcul"), *liste({*liste({val_entier(1), val_entier(2)})})}));
  EXPECT_EQ(developpe("ud_facilite", o, vide(), vide()), "indefini constante_variable");
  const std::string texte = developpe("ud_codification", o, vide(), vide());
  EXPECT_NE(texte.find('\r'), std::string::npos) << texte;
}

qel_res une_liste(qel_mot_contexte, Value*, Value*, Value* out) {
  const Value un = val_entier(1);
  return qel_liste_1(kCtxEngine, out, &un);
}
qel_res liste_vide(qel_mot_contexte, Value*, Value*, Value* out) {
  return qel_liste_vide(kCtxEngine, out);
}

// An indexed object applied to list arguments, the second of which is
// empty: there is no combination, the value is [] at once.
TEST_F(DevelopmentTest, EmptyListArgumentGivesNoCombination) {
  const std::pair<const char*, developpe_fonction_fn> fonctions[] = {{"donne_un", une_liste},
                                                                     {"donne_rien", liste_vide}};
  for (const auto& [nom, fn] : fonctions) {
    const Value impl{qel_tag_pointeur, developpe_enregistre_fonction(fn, nom)};
    ecrit(nom, "implementation_fonction", impl);
    ecrit(nom, "sorte_valeur", atome("objet_131"));
  }
  const Value g = variable("indexe", "ud_facilite", *liste({atome("par_calcul"), kFreeValue}));
  ecrit("indexe", "calcul_variable", *liste({atome("par_calcul"), val_entier(7)}));
  ecrit("indexe", "parametres_variable", *liste({atome("modele_bloc"), atome("modele_bloc")}));
  Value x = atome("x"), un = atome("donne_un"), rien = atome("donne_rien"), gg = g;
  Value *a = libre(), *b = libre(), *e = libre();
  ASSERT_EQ(qel_terme_1(a, &un, &x), qel_res_ok);
  ASSERT_EQ(qel_terme_1(b, &rien, &x), qel_res_ok);
  ASSERT_EQ(qel_terme_2(e, &gg, a, b), qel_res_ok);
  const Value o =
      variable("liste_arguments", "ud_facilite", *liste({atome("par_expression"), kFreeValue}));
  ecrit("liste_arguments", "expression_variable", *liste({*e}));
  // No combination: the empty list, joined into an empty text.
  EXPECT_EQ(developpe("ud_codification", o, vide(), vide()), " constante_variable");
}

TEST_F(DevelopmentTest, ValueStoreGrowsWithFillers) {
  Value *cinq = garde(val_entier(5)), *lu = libre();
  EXPECT_EQ(appel("magasin_valeur", {cinq, lu}), qel_res_ok);
  EXPECT_EQ(forme(lu), "case_vide");
  EXPECT_EQ(forme(&liste_etat()->magasin), "[]");
  Value* v = garde(atome("marque_calcul"));
  EXPECT_EQ(appel("magasin_valeur", {cinq, v}), qel_res_ok);
  EXPECT_EQ(forme(&liste_etat()->magasin),
            "[case_vide,case_vide,case_vide,case_vide,case_vide,marque_calcul]");
  Value* relu = libre();
  EXPECT_EQ(appel("magasin_valeur", {cinq, relu}), qel_res_ok);
  EXPECT_EQ(forme(relu), "marque_calcul");
  EXPECT_EQ(magasin_valeur(kCtxEngine, garde(val_entier(-1)), libre()), qel_res_hors_index);
  EXPECT_EQ(magasin_valeur(kCtxEngine, garde(atome("x")), libre()), qel_res_mauvais_type);
}

TEST_F(DevelopmentTest, RowsAcrossSixColumnsOnly) {
  Value* ligne = garde(val_entier(2));
  Value* trois = liste({val_entier(1), atome("b"), val_entier(3)});
  EXPECT_EQ(ecrit_ligne_colonnes(kCtxEngine, ligne, trois), qel_res_ok);
  EXPECT_EQ(forme(&liste_etat()->colonnes[0]), "[_,_,1]");
  EXPECT_EQ(forme(&liste_etat()->colonnes[1]), "[_,_,b]");
  EXPECT_EQ(forme(&liste_etat()->colonnes[3]), "[]");
  Value* sept = liste({val_entier(1), val_entier(2), val_entier(3), val_entier(4), val_entier(5),
                       val_entier(6), val_entier(7)});
  EXPECT_EQ(ecrit_ligne_colonnes(kCtxEngine, garde(val_entier(0)), sept), qel_res_hors_index);
  EXPECT_EQ(forme(&liste_etat()->colonnes[0]), "[_,_,1]");
  EXPECT_EQ(forme(&liste_etat()->colonnes[5]), "[]");
}

}  // namespace
