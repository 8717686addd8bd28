// The numeric module's record and its small built-ins: the status before and
// after computations, the parameter layout, and the release of a
// computation and of a polynomial through checked handles.
#include "reasoning/numeric_state.h"

#include "reasoning/poly_module.h"
#include "reasoning/tests/reasoning_support.h"

namespace {

class NumericStateTest : public ReasoningTest {};

TEST_F(NumericStateTest, StatusBeforeAnyPreparationIsNothingPrepared) {
  Value *banque = libre(), *faits = libre();
  EXPECT_EQ(appel("numerique_etat", {banque, faits}), qel_res_ok);
  EXPECT_EQ(forme(banque), "rien_prepare");
  EXPECT_EQ(forme(faits), "[]");
}

// The stored results are listed in the order of their flags.
TEST_F(NumericStateTest, StatusListsStoredResultsInFlagOrder) {
  NumericState* e = numerique_etat();
  e->banque = 3;
  e->drapeaux = kNumPrepare | kNumFrequence | kNumDisjoints;
  Value *banque = libre(), *faits = libre();
  EXPECT_EQ(appel("numerique_etat", {banque, faits}), qel_res_ok);
  EXPECT_EQ(forme(banque), "3");
  EXPECT_EQ(forme(faits), "[produits_disjoints,frequence_calculee]");
  Value* autre_banque = garde(val_entier(4));
  EXPECT_EQ(appel("numerique_etat", {autre_banque, libre()}), qel_res_echec);
}

TEST_F(NumericStateTest, LayoutTakesOnlyItsTwoAtoms) {
  EXPECT_EQ(numerique_disposition(garde(val_entier(1))), qel_res_mauvais_type);
  Value* un = garde(atome("disposition_1"));
  EXPECT_EQ(numerique_disposition(un), qel_res_ok);
  EXPECT_EQ(numerique_etat()->disposition, 1u);
  EXPECT_EQ(numerique_disposition(garde(atome("rien_prepare"))), qel_res_mauvais_type);
  EXPECT_EQ(numerique_etat()->disposition, 1u);
  EXPECT_EQ(numerique_disposition(garde(atome("disposition_0"))), qel_res_ok);
  EXPECT_EQ(numerique_etat()->disposition, 0u);
}

// 446 releases the computation whatever it is given; a number that is no
// live polynomial is left alone, so a second release frees nothing.
TEST_F(NumericStateTest, ReleaseFreesAPolynomialOnce) {
  NumericState* e = numerique_etat();
  e->drapeaux = kNumPrepare | kNumDisjoints;
  ASSERT_EQ(qel_liste_vide(kCtxEngine, &e->variables), qel_res_ok);
  EXPECT_EQ(numerique_libere(garde(val_long(123456))), qel_res_ok);
  EXPECT_EQ(e->drapeaux, 0u);
  EXPECT_TRUE(est_libre(e->variables));
  Value* p = libre();
  ASSERT_EQ(appel("polynome_cree", {p}), qel_res_ok);
  ASSERT_EQ(polynome_nombre_vivants(), 1u);
  EXPECT_EQ(appel("numerique_libere", {p}), qel_res_ok);
  EXPECT_EQ(polynome_nombre_vivants(), 0u);
  EXPECT_EQ(appel("numerique_libere", {p}), qel_res_ok);
  EXPECT_EQ(appel("polynome_detruit", {p}), qel_res_ok);
  Value *banque = libre(), *faits = libre();
  EXPECT_EQ(appel("numerique_etat", {banque, faits}), qel_res_ok);
  EXPECT_EQ(forme(banque), "rien_prepare");
}

TEST_F(NumericStateTest, NoOperationAnswersOne) {
  EXPECT_EQ(appel("numerique_rien", {libre()}), qel_res_ok);
}

}  // namespace
