// Updates in place of bank files holding links, relations and an index, in
// every version from 3 to 6: what reloads, lazily and whole, is what was
// saved, slot by slot; a second save after a complete save is complete; a
// file damaged on purpose is repaired by the whole load.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/tests/message_fixture.h"
#include "kbase/bank_indexes.h"
#include "kbase/bank_load.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_save.h"
#include "kbase/bank_tools.h"
#include "kbase/links.h"
#include "kbase/slotrefs.h"
#include "kbase/tests/bank_dir.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

constexpr u32 kFormatVersion3 = 2;
constexpr u32 kFormatVersion6 = 5;
constexpr u32 kVersionIndex = 6;
constexpr u32 kEcartFormatVersion = 1;
constexpr u32 kFormatLecture = 10;  // the load option that keeps the file registered
constexpr u32 kCategorieReparation = 5;

Value chaine(const std::string& s) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s.c_str()), qel_res_ok);
  return v;
}

class SurPlaceTest : public MemoireTest,
                     public ::testing::WithParamInterface<u32>,
                     protected DossierBanques {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    ASSERT_EQ(qel_init_fichier_compile(), qel_res_ok);
    if (est_libre(*obj_atom(kObjSansLien))) *obj_atom(kObjSansLien) = atome("sans_lien");
    ASSERT_NO_FATAL_FAILURE(cree_dossier("qel-surplace"));
    ma_ = modele("sp_piece");
    mb_ = modele("sp_vehicule");
    lien_ = nouvel_atome("sp_monte_sur");
    inverse_ = nouvel_atome("sp_pieces");
    relation_ = nouvel_atome("sp_couple");
    mesure_ = nouvel_atome("sp_mesure");
    cle_ = nouvel_atome("sp_par_mesure");
    Value def = liste_de({mb_, inverse_}), liens = cellule(kObjImplLiens);
    ASSERT_EQ(qel_attache_methode(kCtxEngine, &ma_, &lien_, &liens, &def), qel_res_ok);
    release_value(&def);
    Value valeurs = cellule(kObjImplValeurs), libre = kFreeValue, paire = liste_de({ma_, ma_});
    ASSERT_EQ(qel_attache_methode(kCtxEngine, &ma_, &relation_, &valeurs, &libre), qel_res_ok);
    ASSERT_EQ(qel_attache_methode(kCtxEngine, &paire, &relation_, &valeurs, &libre), qel_res_ok);
    release_value(&paire);
  }
  void TearDown() override {
    vide();
    qel_ferme_fichiers_enregistres();
    supprime_dossier();
  }

  Value piece(i32 mesure) {
    a_.push_back(instance(ma_, "sp_a"));
    Value v = val_entier(mesure);
    EXPECT_EQ(qel_ecrit_slot_brut(kCtxEngine, &a_.back(), &mesure_, &v), qel_res_ok);
    return a_.back();
  }
  qel_res lie(Value a, Value b) {
    return qel_liens_dispatcher(kCtxEngine, obj_atom(kObjSelLier), &a, &lien_, &b, nullptr);
  }
  qel_res relie(std::initializer_list<Value> path, i32 n) {
    Value l = liste_de(path);
    qel_res r = ecrit_int(l, relation_, n);
    release_value(&l);
    return r;
  }
  qel_res indexe() {
    Value m = ma_, b = val_entier(0), k = cle_, mode = cellule(kObjIndexTrie);
    Value crit = liste_de({mesure_});
    qel_res r = qel_index_banque(kCtxEngine, &m, &b, &k, &mode, &crit);
    release_value(&crit);
    return r;
  }
  // Five parts of three vehicles, linked, two relations between parts and
  // an index of the parts by their measure.
  void peuple() {
    for (i32 i = 0; i < 3; ++i) b_.push_back(instance(mb_, "sp_b"));
    for (i32 m : {30, 10, 50, 20, 40}) piece(m);
    ASSERT_EQ(lie(a_[0], b_[0]), qel_res_ok);
    ASSERT_EQ(lie(a_[0], b_[1]), qel_res_ok);
    ASSERT_EQ(lie(a_[1], b_[1]), qel_res_ok);
    ASSERT_EQ(relie({a_[0], a_[2]}, 5), qel_res_ok);
    ASSERT_EQ(relie({a_[1], a_[3]}, 7), qel_res_ok);
    ASSERT_EQ(indexe(), qel_res_ok);
  }
  Value modeles() { return liste_de({ma_, mb_}); }
  qel_res sauve(const std::string& path, u32 format) {
    Value name = chaine(path.c_str()), fmt = *qel_atome_format(format);
    Value b = val_entier(0), sub = val_entier(0), tag = val_entier(7);
    Value comment = chaine("atelier"), lists = modeles(), option = kFreeValue;
    Value result = kFreeValue;
    qel_res r =
        qel_sauvegarde(kCtxEngine, &name, &fmt, &b, &sub, &tag, &comment, &lists, &option, &result);
    release_value(&lists);
    return r;
  }
  void vide() {
    Value b = val_entier(0), lists = modeles();
    EXPECT_EQ(qel_vide_banque_simple(kCtxEngine, &b, &lists), qel_res_ok);
    release_value(&lists);
  }
  qel_res charge(const std::string& path) {
    Value name = chaine(path.c_str()), bank = val_entier(0),
          opt = *qel_atome_format(kFormatLecture);
    Value out = kFreeValue, tag = kFreeValue;
    return qel_charge_banque(kCtxEngine, &name, &bank, &opt, &out, &tag);
  }
  void lit_tout() {
    for (const std::vector<Value>* v : {&a_, &b_})
      for (Value o : *v)
        if ((objet(&o)->flags & kFlagInstance) && (objet(&o)->flags & kFlagNonLu)) {
          ASSERT_EQ(qel_charge_objet(&o, 0), qel_res_ok);
        }
  }
  void charge_entier() {
    Value lists = modeles(), b = val_entier(0);
    ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &lists, &b), qel_res_ok);
    release_value(&lists);
  }
  // Every slot of every part and vehicle, then the index order.
  std::string etat() {
    std::vector<Value> tous = a_;
    tous.insert(tous.end(), b_.begin(), b_.end());
    std::string s;
    for (const auto& [atom, slots] : depot(tous)) {
      s += std::to_string(atom) + ":";
      for (const auto& [slot, value] : slots) s += " " + std::to_string(slot) + "=" + value;
      s += "\n";
    }
    if (GetParam() + kEcartFormatVersion < kVersionIndex) return s;
    Value m = ma_, b = val_entier(0), k = cle_, out = kFreeValue;
    EXPECT_EQ(qel_lit_enregistrement_ordre(kCtxEngine, &m, &b, &k, &out), qel_res_ok);
    s += "index " + forme(out);
    release_value(&out);
    return s;
  }
  bool sur_place() {
    const LoadedFileEntry* e = qel_fichier_enregistre(0, 0);
    return e && e->sur_place;
  }

  Value ma_, mb_, lien_, inverse_, relation_, mesure_, cle_;
  std::vector<Value> a_, b_;
};

// After a load, a measure changes, a link and a relation are added, a linked
// part with a relation is destroyed and a new part is created; the update in
// place reloads, lazily and whole, to exactly that state, and so does a
// second update in place that changes nothing more.
TEST_P(SurPlaceTest, LinksRelationsAndIndexSurviveAnUpdateInPlace) {
  const u32 format = GetParam();
  peuple();
  const std::string path = chemin("atelier.qkb");
  ASSERT_EQ(sauve(path, format), qel_res_ok);
  EXPECT_FALSE(sur_place()) << "a bank never loaded is saved whole";
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  lit_tout();
  Value v = val_entier(35);
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxEngine, &a_[1], &mesure_, &v), qel_res_ok);
  ASSERT_EQ(lie(a_[2], b_[2]), qel_res_ok);
  ASSERT_EQ(relie({a_[3], a_[4]}, 9), qel_res_ok);
  qel_detruit_objet(&a_[0], 1, 1);
  piece(25);
  ASSERT_EQ(indexe(), qel_res_ok);
  const std::string attendu = etat();
  ASSERT_EQ(sauve(path, format), qel_res_ok);
  EXPECT_TRUE(sur_place()) << "the loaded file is updated in place";
  for (bool deux_fois : {false, true}) {
    SCOPED_TRACE(deux_fois ? "second update" : "first update");
    vide();
    ASSERT_EQ(charge(path), qel_res_ok);
    lit_tout();
    EXPECT_EQ(etat(), attendu) << "lazy load";
    vide();
    ASSERT_EQ(charge(path), qel_res_ok);
    charge_entier();
    EXPECT_EQ(etat(), attendu) << "whole load";
    ASSERT_EQ(sauve(path, format), qel_res_ok);
    EXPECT_TRUE(sur_place());
  }
}

// A save after a complete save is complete again: the file is byte for byte
// what a complete save of the same bank into a new file gives.
TEST_P(SurPlaceTest, SecondSaveAfterACompleteSaveIsComplete) {
  const u32 format = GetParam();
  peuple();
  const std::string path = chemin("deux.qkb"), reference = chemin("reference.qkb");
  ASSERT_EQ(sauve(path, format), qel_res_ok);
  Value v = val_entier(99);
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxEngine, &a_[2], &mesure_, &v), qel_res_ok);
  ASSERT_EQ(sauve(path, format), qel_res_ok);
  EXPECT_FALSE(sur_place());
  ASSERT_EQ(sauve(reference, format), qel_res_ok);
  EXPECT_EQ(lit(path), lit(reference));
  const std::string attendu = etat();
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  lit_tout();
  EXPECT_EQ(etat(), attendu);
}

// A bank file damaged on purpose before its save (a deleted partner in a
// link list, an inverse link removed, a relation entry missing from a
// partner, a link slot that holds no list) loads whole with built-in 351
// consistent again, each repair reported once, and a second pass reports
// nothing.
TEST_P(SurPlaceTest, DamagedBankComesOutOfTheWholeLoadRepaired) {
  installe_messages(kCategorieReparation,
                    "[@82]R82 #1 #2 #3 #4\n[@83]R83 #1 #2 #3\n[@86]R86 #1 #2 #3\n"
                    "[@87]R87 #1 #2 #3\n[@88]R88 #1 #2 #3\n[@90]R90 #1\n");
  peuple();
  Value fantome = nouvel_atome("sp_fantome");
  auto brut = [](Value o, Value slot, Value v) {
    ASSERT_EQ(qel_ecrit_slot_simple(&o, &slot, &v), qel_res_ok);
  };
  brut(a_[0], lien_, liste_de({b_[0], b_[1], fantome}));
  brut(b_[1], inverse_, liste_de({a_[0]}));
  // The partner that does not hold the relation's value loses its entry.
  Value* held = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &a_[1], &relation_, &held), qel_res_ok);
  Value sans_entree = forme(*held).find("[7,") != std::string::npos ? a_[3] : a_[1];
  ASSERT_EQ(qel_supprime_slot(&sans_entree, &relation_, 0), qel_res_ok);
  brut(a_[4], lien_, val_entier(5));
  const std::string path = chemin("abime.qkb");
  ASSERT_EQ(sauve(path, GetParam()), qel_res_ok);
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  auto passe = [this]() {
    u32 saved = 0;
    out_canal_fenetre(&saved);
    out_capture_tampon().clear();
    charge_entier();
    const std::string text = out_capture_tampon();
    out_canal(saved);
    return text;
  };
  const std::string text = passe();
  for (const char* m : {"R88", "R82", "R83", "R90"}) {
    size_t n = 0;
    for (size_t p = text.find(m); p != std::string::npos; p = text.find(m, p + 1)) ++n;
    EXPECT_EQ(n, 1u) << m << "\n" << text;
  }
  Value l = kFreeValue;
  Value a0 = a_[0], lien = lien_;
  ASSERT_EQ(qel_liens_dispatcher(kCtxEngine, obj_atom(kObjSelRequete), &a0, &lien, &l, nullptr),
            qel_res_ok);
  EXPECT_EQ(forme(l), forme(liste_de({b_[0], b_[1]}))) << "the deleted partner is dropped";
  release_value(&l);
  Value* back = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &b_[1], &inverse_, &back), qel_res_ok);
  const std::string inverse = forme(*back);
  EXPECT_NE(inverse.find(forme(a_[1])), std::string::npos) << "the inverse is added back";
  EXPECT_NE(inverse.find(forme(a_[0])), std::string::npos);
  EXPECT_EQ(lit_int(liste_de({a_[3], a_[1]}), relation_), 7);
  Value* c = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &sans_entree, &relation_, &c), qel_res_ok)
      << "the partner holds its relation entry again";
  EXPECT_EQ(qel_get_slot(kCtxEngine, &a_[4], &lien_, &c) == qel_res_ok && c->tag == qel_tag_entier,
            false)
      << "the value that was no list is reset";
  EXPECT_EQ(passe(), "") << "a second pass finds nothing to repair";
}

INSTANTIATE_TEST_SUITE_P(Versions, SurPlaceTest,
                         ::testing::Range(kFormatVersion3, kFormatVersion6 + 1));

}  // namespace
