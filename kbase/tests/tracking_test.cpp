// Bank change tracking: kinds, filters, the changed flag and the
// modified-since-saved flag.
#include <gtest/gtest.h>

#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Kind cells and answer cells used by the tests; changee compares the answer with kOui, and a
// cleared flag reads as kNon.
constexpr u32 kSorteObjets = 2, kSorteModifies = 3, kOui = 176, kNon = 258;

// Fixture with one model and two slot atoms; every helper works on bank 0.
class SuiviTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    m_ = modele("tr_modele");
    s_ = nouvel_atome("tr_s");
    t_ = nouvel_atome("tr_t");
  }
  // Defines tracking on bank 0; the filter is free when none is given.
  qel_res definit(Value kind, Value filter = kFreeValue) {
    Value b = val_entier(0);
    return qel_definit_suivi(kCtxEngine, &b, &kind, &filter);
  }
  // Built-in 119's two lists.
  std::pair<std::string, std::string> changes() {
    // m_ is copied because the call takes non-const pointers; o and s are bound to the model's
    // changed objects and changed slots.
    Value b = val_entier(0), m = m_, o = kFreeValue, s = kFreeValue;
    EXPECT_EQ(qel_changements_modele(kCtxEngine, &b, &m, &o, &s), qel_res_ok);
    return {forme(o), forme(s)};
  }
  // The created objects and the destroyed objects of m_ in bank 0.
  std::pair<std::string, std::string> crees_detruits() {
    Value b = val_entier(0), m = m_, c = kFreeValue, d = kFreeValue;
    EXPECT_EQ(qel_creations_modele(kCtxEngine, &b, &m, &c, &d), qel_res_ok);
    return {forme(c), forme(d)};
  }
  // True only when the answer is the kOui cell; any other answer reads as unchanged.
  bool changee() {
    Value b = val_entier(0), r = kFreeValue;
    EXPECT_EQ(qel_banque_changee(kCtxEngine, &b, &r), qel_res_ok);
    return r.data == cellule(kOui).data;
  }
  Value m_, s_, t_;
};

// With an empty list as the kind, two writes to s_ and one to t_ list each slot once, both for the
// model and for the object itself.
TEST_F(SuiviTest, DetailedKindKeepsEachSlotOnceAndAnswersPerObject) {
  Value o = instance(m_, "tr_o");
  ASSERT_EQ(definit(liste_de({})), qel_res_ok);
  ASSERT_EQ(ecrit_int(o, s_, 1), qel_res_ok);
  ASSERT_EQ(ecrit_int(o, s_, 2), qel_res_ok);
  ASSERT_EQ(ecrit_int(o, t_, 3), qel_res_ok);
  auto [objets, slots] = changes();
  EXPECT_EQ(objets, forme(liste_de({o})));
  EXPECT_EQ(slots, forme(liste_de({s_, t_})));
  Value sl = kFreeValue;
  ASSERT_EQ(qel_slots_changes_objet(kCtxEngine, &o, &sl), qel_res_ok);
  EXPECT_EQ(forme(sl), forme(liste_de({s_, t_})));
  release_value(&sl);
  Value b = val_entier(0), x = kFreeValue;
  // Clearing with a free second argument removes the table, after which the model query fails.
  ASSERT_EQ(qel_efface_suivi(kCtxEngine, &b, &x), qel_res_ok);
  Value m = m_, ob = kFreeValue, ss = kFreeValue;
  EXPECT_EQ(qel_changements_modele(kCtxEngine, &b, &m, &ob, &ss), qel_res_echec)
      << "the table is gone";
}

// Under the kSorteModifies kind, o is listed as modified until it is destroyed; it then appears
// among the deleted, next to the created n.
TEST_F(SuiviTest, DestroyedObjectMovesFromModifiedToDeleted) {
  ASSERT_EQ(definit(cellule(kSorteModifies)), qel_res_ok);
  Value o = instance(m_, "tr_o");
  ASSERT_EQ(ecrit_int(o, s_, 1), qel_res_ok);
  Value n = nouvel_atome("tr_cree");
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &n, &m_, 1), qel_res_ok);
  EXPECT_EQ(changes().first, forme(liste_de({o})));
  qel_detruit_objet(&o, 1, 1);
  EXPECT_EQ(changes().first, "[]");
  EXPECT_EQ(crees_detruits(), std::make_pair(forme(liste_de({n})), forme(liste_de({o}))));
}

TEST_F(SuiviTest, FilterRaisesTheChangedFlagUntilCleared) {
  Value autre = modele("tr_autre");
  // The filter is a two-element list, a list of models followed by 0; only writes to instances of
  // m_ raise the flag.
  Value filtre = liste_de({liste_de({m_}), val_entier(0)});
  ASSERT_EQ(definit(cellule(kSorteObjets), filtre), qel_res_ok);
  EXPECT_FALSE(changee());
  ASSERT_EQ(ecrit_int(instance(autre, "tr_x"), s_, 1), qel_res_ok);
  EXPECT_FALSE(changee()) << "a model outside the filter";
  ASSERT_EQ(ecrit_int(instance(m_, "tr_y"), s_, 1), qel_res_ok);
  EXPECT_TRUE(changee());
  Value b = val_entier(0), x = val_entier(1);
  ASSERT_EQ(qel_efface_suivi(kCtxEngine, &b, &x), qel_res_ok);
  // Only a clear with a free second argument lowers the flag.
  EXPECT_TRUE(changee()) << "a bound second argument keeps the flag";
  Value libre = kFreeValue;
  ASSERT_EQ(qel_efface_suivi(kCtxEngine, &b, &libre), qel_res_ok);
  EXPECT_FALSE(changee());
  Value r = kFreeValue;
  EXPECT_EQ(qel_banque_changee(kCtxEngine, &b, &r), qel_res_ok);
  EXPECT_EQ(r.data, cellule(kNon).data);
  release_value(&filtre);
}

// kFlagModifie is set by writes even when no tracking is defined, and by qel_instancie_modele with
// 1, but not by qel_note_destruction_suivie.
TEST_F(SuiviTest, ModifiedSinceSavedFlagOnWritesAndCreationsOnly) {
  Value o = instance(m_, "tr_o");
  EXPECT_FALSE(objet(&o)->flags & kFlagModifie);
  ASSERT_EQ(ecrit_int(o, s_, 1), qel_res_ok);
  EXPECT_TRUE(objet(&o)->flags & kFlagModifie) << "without any tracking defined";
  Value n = nouvel_atome("tr_n");
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &n, &m_, 1), qel_res_ok);
  EXPECT_TRUE(objet(&n)->flags & kFlagModifie);
  Value d = instance(m_, "tr_d");
  qel_note_destruction_suivie(&d);
  EXPECT_FALSE(objet(&d)->flags & kFlagModifie);
}

// Argument checks: an atom as the kind gives qel_res_mauvais_type, a string as the bank gives
// qel_res_echec, and bank 50 gives qel_res_hors_index.
TEST_F(SuiviTest, WrongArgumentsAnswerTheirCodes) {
  Value b = kFreeValue, bad = nouvel_atome("tr_bad"), f = kFreeValue;
  EXPECT_EQ(qel_definit_suivi(kCtxEngine, &b, &bad, &f), qel_res_mauvais_type);
  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s, "x"), qel_res_ok);
  Value r = kFreeValue, kind = cellule(kSorteObjets);
  EXPECT_EQ(qel_definit_suivi(kCtxEngine, &s, &kind, &f), qel_res_echec);
  EXPECT_EQ(qel_banque_changee(kCtxEngine, &s, &r), qel_res_echec);
  Value loin = val_entier(50), x = kFreeValue;
  EXPECT_EQ(qel_efface_suivi(kCtxEngine, &loin, &x), qel_res_hors_index);
  Value filtre_mauvais = val_entier(3);
  // A plain integer filter is accepted when tracking is defined; the error shows only when a write
  // notes a change.
  ASSERT_EQ(definit(cellule(kSorteObjets), filtre_mauvais), qel_res_ok);
  EXPECT_EQ(ecrit_int(instance(m_, "tr_z"), s_, 1), qel_res_mauvais_type)
      << "a filter of another shape fails the write that noted the change";
  release_value(&s);
}

}  // namespace
