// Long-instance records in bank files: saved in versions 5 and 6 and loaded
// back lazily, one record at a time, or whole by built-ins 351 and 1815;
// refused below version 5; the record cache bounding what a walk of ten
// times its size keeps loaded from the file; a damaged record dropped.
#include "kbase/bank_longs.h"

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
#include "kbase/record_cache.h"
#include "kbase/tests/bank_dir.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

class BankLongsTest : public MemoireTest, protected DossierBanques {
 protected:
  static constexpr u32 kCategorieReparation = 5;
  Value m_ = kFreeValue, ref_ = kFreeValue, s_ = kFreeValue;

  void SetUp() override {
    MemoireTest::SetUp();
    ASSERT_EQ(qel_init_fichier_compile(), qel_res_ok);
    ASSERT_NO_FATAL_FAILURE(cree_dossier("qel-longs"));
    Value opt = *predef(kPredefOptionLong);
    m_ = modele("bl_long", &opt);
    ref_ = nouvel_atome("bl_ref");
    s_ = nouvel_atome("bl_texte");
  }
  void TearDown() override {
    vide();
    qel_ferme_fichiers_enregistres();
    supprime_dossier();
  }
  Value instance(i32 i) { return liste_de({m_, val_entier(0), val_long(i)}); }

  // n records of bank 0, each with a number, a text and (from the second)
  // a reference to the record before it; record `trou` destroyed.
  void peuple(i32 n, i32 trou = -1) {
    for (i32 i = 0; i < n; ++i) {
      Value l = liste_de({m_, val_entier(0), kFreeValue});
      ASSERT_EQ(qel_cree_instance_longue(&l, &m_), qel_res_ok);
      ecrit_valeur(i, ref_, val_entier(i * 3));
      Value text = kFreeValue;
      ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &text, ("piece " + std::to_string(i)).c_str()),
                qel_res_ok);
      ecrit_valeur(i, s_, text);
      release_value(&l);
    }
    if (trou >= 0) {
      Value l = instance(trou);
      qel_detruit_instance_long(&l, 0, 0);
      release_value(&l);
    }
  }
  void ecrit_valeur(i32 i, Value slot, Value v) {
    Value l = instance(i);
    Value* c = nullptr;
    u32 created = 0;
    ASSERT_EQ(qel_valeur_longue_ecriture(&l, &slot, &c, &created), qel_res_ok);
    release_value(c);
    *c = v;
    release_value(&l);
  }
  u32 tableau() {
    u32 array = 0;
    EXPECT_EQ(qel_tableau_banque_longue(&m_, 0, &array), qel_res_ok);
    return array;
  }
  u32 etat(u32 i) { return qel_enregistrement_long(tableau(), i)->state; }
  // Every record: in use or not, and its values read through the object
  // model (which reads a record not loaded from the file).
  std::string decrit() {
    std::string out;
    for (u32 i = 0; i < qel_taille_tableau_long(tableau()); ++i) {
      if (!(etat(i) & kLongEnUsage)) {
        out += "-\n";
        continue;
      }
      Value l = instance(static_cast<i32>(i));
      for (Value slot : {ref_, s_}) {
        Value* v = nullptr;
        EXPECT_EQ(qel_valeur_longue_lecture(kCtxEngine, &l, &slot, &v), qel_res_ok) << i;
        if (v) out += (v->tag == qel_tag_chaine ? std::string(string_text(*v)) : forme(*v)) + " ";
      }
      out += "\n";
      release_value(&l);
    }
    return out;
  }
  qel_res sauve(const std::string& path, u32 format) {
    Value name = chaine(path), fmt = *qel_atome_format(format);
    Value b = val_entier(0), sub = val_entier(0), tag = val_entier(3);
    Value comment = kFreeValue, lists = liste_de({m_}), option = kFreeValue, result = kFreeValue;
    qel_res r =
        qel_sauvegarde(kCtxEngine, &name, &fmt, &b, &sub, &tag, &comment, &lists, &option, &result);
    release_value(&lists);
    return r;
  }
  void vide() {
    Value b = val_entier(0), lists = liste_de({m_});
    EXPECT_EQ(qel_vide_banque_simple(kCtxEngine, &b, &lists), qel_res_ok);
    release_value(&lists);
  }
  qel_res charge(const std::string& path) {
    Value name = chaine(path), bank = val_entier(0), opt = *qel_atome_format(10);
    Value out = kFreeValue, tag = kFreeValue;
    return qel_charge_banque(kCtxEngine, &name, &bank, &opt, &out, &tag);
  }
  static Value chaine(const std::string& s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s.c_str()), qel_res_ok);
    return v;
  }
  std::vector<i32> stats() { return statistiques_longues(&m_); }
};

// Versions 5 and 6 carry the records, a hole and references between records
// (record 17); the load leaves every record unread until it is used, and
// reading gives back each value. Versions 3 and 4 refuse the model with 11.
TEST_F(BankLongsTest, RoundTripLazyInVersionsFiveAndSix) {
  peuple(6, 2);
  ecrit_valeur(5, ref_, instance(4));
  const std::string avant = decrit();
  for (u32 format : {4u, 5u}) {
    SCOPED_TRACE(format);
    const std::string path = chemin("longs.qkb");
    ASSERT_EQ(sauve(path, format), qel_res_ok);
    vide();
    ASSERT_EQ(charge(path), qel_res_ok);
    ASSERT_EQ(qel_taille_tableau_long(tableau()), 6u);
    for (u32 i = 0; i < 6; ++i)
      EXPECT_EQ(etat(i), i == 2 ? 0u : kLongEnUsage) << "record " << i << " unread";
    i32 count = 0;
    ASSERT_EQ(qel_nb_instances_longues(&m_, 0, &count), qel_res_ok);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(decrit(), avant);
  }
  for (u32 format : {2u, 3u}) EXPECT_EQ(sauve(chemin("v3.qkb"), format), qel_res_mauvaise_sorte);
  // Built-in 308 sees a record created since the load.
  Value models = liste_de({m_}), b0 = val_entier(0), out = kFreeValue, out2 = kFreeValue;
  ASSERT_EQ(qel_banque_modifiee(kCtxEngine, &models, &b0, &out), qel_res_ok);
  EXPECT_EQ(out.data, obj_atom(kObjNon)->data);
  Value l = liste_de({m_, val_entier(0), kFreeValue});
  ASSERT_EQ(qel_cree_instance_longue(&l, &m_), qel_res_ok);
  release_value(&l);
  ASSERT_EQ(qel_banque_modifiee(kCtxEngine, &models, &b0, &out2), qel_res_ok);
  EXPECT_EQ(out2.data, obj_atom(kObjBanqueModifiee)->data);
  release_value(&models);
}

// Built-in 1815 reads every stored record and sets the pair from them; 351
// reads them too; a second complete save gives the same bytes.
TEST_F(BankLongsTest, WholeLoadBy1815And351) {
  peuple(4, 0);
  const std::string avant = decrit();
  const std::string path = chemin("entier.qkb"), second = chemin("second.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  Value m = m_, b = kFreeValue;
  ASSERT_EQ(qel_recharge_banque(kCtxEngine, &m, &b), qel_res_ok);
  for (u32 i = 1; i < 4; ++i) EXPECT_TRUE(etat(i) & kLongCharge) << i;
  Value next = kFreeValue;
  ASSERT_EQ(qel_prochain_indice_libre(&m_, &next, 0), qel_res_ok);
  EXPECT_EQ(next.data, 0u) << "record 0 is the first free one";
  EXPECT_EQ(decrit(), avant);
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  Value models = liste_de({m_}), b0 = val_entier(0);
  ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &models, &b0), qel_res_ok);
  release_value(&models);
  for (u32 i = 1; i < 4; ++i) EXPECT_TRUE(etat(i) & kLongCharge) << i;
  ASSERT_EQ(sauve(second, 4), qel_res_ok);
  EXPECT_EQ(lit(second), lit(path));
  Value pas_long = val_entier(3);
  EXPECT_EQ(qel_recharge_banque(kCtxEngine, &pas_long, &b), qel_res_mauvais_type);
}

// A cache of N cells over records read from a bank file: a walk over 10 N
// records never holds more than N unmarked records loaded, a marked record
// stays loaded, every value read is the saved one, and 1784 counts match.
TEST_F(BankLongsTest, CacheBoundsAWalkOfTenTimesItsSizeOverTheFile) {
  constexpr i32 kTaille = 10, kRecords = 10 * kTaille;
  peuple(kRecords);
  const std::string path = chemin("cache.qkb");
  ASSERT_EQ(sauve(path, 4), qel_res_ok);
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  Value b = val_entier(0), n = val_entier(kTaille);
  ASSERT_EQ(qel_cree_table_nslot(kCtxEngine, &m_, &b, &n), qel_res_ok);
  ecrit_valeur(7, ref_, val_entier(-1));
  u32 r7 = qel_element_tableau(tableau(), 7);
  at<LongInstanceRecord>(r7)->state |= kLongMarque;
  ASSERT_EQ(qel_compte_nouvel_enregistrement(&m_, 0, r7), qel_res_ok);
  for (i32 k = 0; k < kRecords; ++k) {
    const i32 i = (k * 37) % kRecords;
    Value l = instance(i), slot = ref_;
    Value* v = nullptr;
    ASSERT_EQ(qel_valeur_longue_lecture(kCtxEngine, &l, &slot, &v), qel_res_ok);
    EXPECT_EQ(static_cast<i32>(static_cast<i16>(v->data)), i == 7 ? -1 : i * 3);
    release_value(&l);
    u32 charges = 0;
    for (u32 j = 0; j < static_cast<u32>(kRecords); ++j)
      if ((etat(j) & kLongCharge) && !(etat(j) & kLongMarque)) ++charges;
    ASSERT_LE(charges, static_cast<u32>(kTaille)) << "step " << k;
    ASSERT_TRUE(etat(7) & kLongMarque);
    const std::vector<i32> s = stats();
    ASSERT_EQ(s[0], 1);
    ASSERT_EQ(s[1], static_cast<i32>(charges));
    ASSERT_EQ(s[2], kRecords - s[1] - 1);
  }
  EXPECT_EQ(stats()[3], kRecords - 1 - kTaille);
  // A complete save in another version reads every record before the old
  // file goes; afterwards the table bounds them again and they read back
  // from the new file.
  ASSERT_EQ(sauve(chemin("autre.qkb"), 5), qel_res_ok);
  for (i32 i = 0; i < kRecords; ++i) {
    Value l = instance(i), slot = ref_;
    Value* v = nullptr;
    ASSERT_EQ(qel_valeur_longue_lecture(kCtxEngine, &l, &slot, &v), qel_res_ok) << i;
    EXPECT_EQ(static_cast<i32>(static_cast<i16>(v->data)), i == 7 ? -1 : i * 3);
    release_value(&l);
    u32 charges = 0;
    for (u32 j = 0; j < static_cast<u32>(kRecords); ++j)
      if (etat(j) & kLongCharge) ++charges;
    ASSERT_LE(charges, static_cast<u32>(kTaille)) << "after the save, step " << i;
  }
}

// A record whose chain is damaged cannot be read: 351 drops it from the bank
// (the pair counts one less) and reads the others.
TEST_F(BankLongsTest, DamagedRecordIsDroppedByTheWholeLoad) {
  peuple(3);
  const std::string path = chemin("abime.qkb");
  ASSERT_EQ(sauve(path, 5), qel_res_ok);
  vide();
  ASSERT_EQ(charge(path), qel_res_ok);
  const u32 pos = qel_enregistrement_long(tableau(), 1)->file_pos;
  LoadedFileEntry* e = qel_fichier_enregistre(0, 0);
  ASSERT_NE(e, nullptr);
  std::string bytes = lit(e->name);
  bytes[pos + kFirstBlockData] = 0x63;  // not tag 20
  ecrit(e->name, bytes);
  Value models = liste_de({m_}), b0 = val_entier(0);
  ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &models, &b0), qel_res_ok);
  release_value(&models);
  EXPECT_EQ(etat(1), 0u);
  EXPECT_TRUE(etat(0) & kLongCharge);
  EXPECT_TRUE(etat(2) & kLongCharge);
  i32 count = 0;
  ASSERT_EQ(qel_nb_instances_longues(&m_, 0, &count), qel_res_ok);
  EXPECT_EQ(count, 2);
}

// A bank file whose long-instance record holds a dangling partner in a link
// slot, and whose partner lacks the inverse link: built-in 351 loads it and
// the repair drops the partner and adds the inverse, each reported once.
TEST_F(BankLongsTest, WholeLoadRepairsTheLinksOfRecords) {
  if (est_libre(*obj_atom(kObjSansLien))) *obj_atom(kObjSansLien) = atome("sans_lien");
  installe_messages(kCategorieReparation,
                    "[@82]R82 #1 #2 #3 #4\n[@87]R87 #1 #2 #3\n"
                    "[@88]R88 #1 #2 #3\n[@90]R90 #1\n");
  Value mb = modele("bl_partenaire"), lien = nouvel_atome("bl_lien");
  Value inverse = nouvel_atome("bl_inverse"), fantome = nouvel_atome("bl_fantome");
  Value def = liste_de({mb, inverse}), impl = cellule(kObjImplLiens);
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m_, &lien, &impl, &def), qel_res_ok);
  release_value(&def);
  Value b = nouvel_atome("bl_b");
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &b, &mb, 0), qel_res_ok);
  peuple(1);
  ecrit_valeur(0, lien, liste_de({b, fantome}));
  const std::string path = chemin("liens.qkb");
  Value name = chaine(path), fmt = *qel_atome_format(4), b0 = val_entier(0);
  Value sub = val_entier(0), tag = val_entier(3), none = kFreeValue, models = liste_de({m_, mb});
  Value option = kFreeValue, result = kFreeValue;
  ASSERT_EQ(
      qel_sauvegarde(kCtxEngine, &name, &fmt, &b0, &sub, &tag, &none, &models, &option, &result),
      qel_res_ok);
  ASSERT_EQ(qel_vide_banque_simple(kCtxEngine, &b0, &models), qel_res_ok);
  ASSERT_EQ(charge(path), qel_res_ok);
  u32 saved = 0;
  out_canal_fenetre(&saved);
  out_capture_tampon().clear();
  ASSERT_EQ(qel_charge_objets_banque(kCtxEngine, &models, &b0), qel_res_ok);
  const std::string text = out_capture_tampon();
  out_canal(saved);
  Value l = instance(0);
  Value* v = nullptr;
  ASSERT_EQ(qel_valeur_longue_lecture(kCtxEngine, &l, &lien, &v), qel_res_ok);
  EXPECT_EQ(forme(*v), forme(liste_de({b}))) << "the dangling partner is dropped";
  Value* back = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &b, &inverse, &back), qel_res_ok);
  EXPECT_EQ(forme(*back), forme(liste_de({l}))) << "the inverse link is added";
  for (const char* code : {"R82 ", "R88 "})
    EXPECT_EQ(text.find(code), text.rfind(code)) << code << " once: " << text;
  EXPECT_NE(text.find("R82 "), std::string::npos) << text;
  EXPECT_NE(text.find("R88 "), std::string::npos) << text;
  release_value(&l);
  ASSERT_EQ(qel_vide_banque_simple(kCtxEngine, &b0, &models), qel_res_ok);
  release_value(&models);
}

}  // namespace
