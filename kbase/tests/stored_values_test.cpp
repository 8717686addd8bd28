// The stored-value method on single objects and on paths (n-ary relations).
#include <gtest/gtest.h>

#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Fixture for the stored-value tests: after the base set-up it makes one model, one slot atom s_
// and three instances of that model, so every test starts on fresh objects that share a single
// slot.
class ValeursTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    m_ = modele("sv_modele");
    s_ = nouvel_atome("sv_slot");
    a_ = instance(m_, "sv_a");
    b_ = instance(m_, "sv_b");
    c_ = instance(m_, "sv_c");
  }
  // The raw content of slot s_ of o, "" when absent.
  std::string brut(Value o) {
    Value* c = nullptr;
    // Reads the slot with qel_get_slot rather than through a send, so tests see the stored layout
    // with its entries and placeholders; any result other than qel_res_ok gives the empty string.
    return qel_get_slot(kCtxEngine, &o, &s_, &c) == qel_res_ok ? forme(*c) : "";
  }
  Value m_, s_, a_, b_, c_;
};

// Takes one object through the whole cycle: while the slot is empty Tester fails and lit_int gives
// -1, then after a write of 7 both the object and a one-element list of it read 7.
TEST_F(ValeursTest, SingleObjectReadWriteTestRemoveAndQuery) {
  EXPECT_EQ(envoie(kObjSelTester, a_, s_, nullptr), qel_res_echec);
  EXPECT_EQ(lit_int(a_, s_), -1);
  ASSERT_EQ(ecrit_int(a_, s_, 7), qel_res_ok);
  EXPECT_EQ(lit_int(a_, s_), 7);
  EXPECT_EQ(lit_int(liste_de({a_}), s_), 7) << "a one-element list stands for its element";
  EXPECT_EQ(envoie(kObjSelTester, a_, s_, nullptr), qel_res_ok);

  Value q = kFreeValue;
  // A free argument to Requete is bound to the list of stored values, here the single 7.
  ASSERT_EQ(envoie(kObjSelRequete, a_, s_, &q), qel_res_ok);
  EXPECT_EQ(forme(q), "[7]");
  release_value(&q);
  // A bound argument of two elements still answers qel_res_ok and comes back unchanged.
  Value deux = liste_de({val_entier(1), val_entier(2)});
  EXPECT_EQ(envoie(kObjSelRequete, a_, s_, &deux), qel_res_ok);
  EXPECT_EQ(forme(deux), "[1,2]") << "a two-element argument is left unread";
  release_value(&deux);

  // After Retirer, brut finds nothing in the slot, and a second Retirer on it still answers
  // qel_res_ok.
  ASSERT_EQ(envoie(kObjSelRetirer, a_, s_, nullptr), qel_res_ok);
  EXPECT_EQ(brut(a_), "");
  EXPECT_EQ(envoie(kObjSelRetirer, a_, s_, nullptr), qel_res_ok) << "nothing to remove";
  Value v = kFreeValue;
  Value chaine = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &chaine, "x"), qel_res_ok);
  // Type errors: a string receiver fails Lire, and Compte on a plain object answers
  // qel_res_mauvais_type; Installer with no argument answers qel_res_ok.
  EXPECT_EQ(envoie(kObjSelLire, chaine, s_, &v), qel_res_mauvais_type);
  EXPECT_EQ(envoie(kObjSelCompte, a_, s_, &v), qel_res_mauvais_type);
  EXPECT_EQ(envoie(kObjSelInstaller, a_, s_, nullptr), qel_res_ok);
  release_value(&chaine);
}

// Writes the slot's own cell back into the slot: the source points into the storage being
// replaced, and the expected [1,2] shows that the content survives this aliasing.
TEST_F(ValeursTest, WritingAValueReadFromTheSameSlotKeepsIt) {
  Value l = liste_de({val_entier(1), val_entier(2)});
  ASSERT_EQ(envoie(kObjSelEcrire, a_, s_, &l), qel_res_ok);
  // The expected [1,2] further down is read after this release of the written list.
  release_value(&l);
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &a_, &s_, &c), qel_res_ok);
  ASSERT_EQ(envoie(kObjSelEcrire, a_, s_, c), qel_res_ok);
  EXPECT_EQ(brut(a_), "[1,2]");
}

// Paths work as n-ary relations: the same objects in any order name one entry, while paths of
// different lengths over shared objects name separate entries.
TEST_F(ValeursTest, PathOrderDoesNotMatterAndEveryObjectHoldsAnEntry) {
  ASSERT_EQ(ecrit_int(liste_de({b_, a_}), s_, 5), qel_res_ok);
  EXPECT_EQ(lit_int(liste_de({a_, b_}), s_), 5);
  ASSERT_EQ(ecrit_int(liste_de({c_, a_, b_}), s_, 9), qel_res_ok);
  EXPECT_EQ(lit_int(liste_de({b_, c_, a_}), s_), 9);
  EXPECT_EQ(lit_int(liste_de({a_, b_}), s_), 5) << "the pair and the triple are apart";
  // The first sorted object holds the value, the others the placeholder.
  std::vector<Value> objs = {a_, b_, c_};
  // Sorts the three objects by the engine's own order, so the test can tell which one holds the
  // triple's value without relying on the order the atoms were made.
  std::sort(objs.begin(), objs.end(), [](const Value& x, const Value& y) {
    Value r = kFreeValue;
    // Copies are taken because qel_compare_ordre takes non-const pointers while the comparator
    // gets const references; x sorts first only when the answer equals the kPredefPlusPetit cell.
    Value xx = x, yy = y;
    qel_compare_ordre(&xx, &yy, &r);
    return r.data == predef(kPredefPlusPetit)->data;
  });
  const std::string rep = forme(*predef(kPredefAutreObjet));
  // Each raw slot is searched for the triple's entry by its leading element: 9 in the first sorted
  // object, and the kPredefAutreObjet rendering in the other two.
  EXPECT_NE(brut(objs[0]).find("[9,"), std::string::npos) << brut(objs[0]);
  EXPECT_NE(brut(objs[1]).find("[" + rep + ","), std::string::npos) << brut(objs[1]);
  EXPECT_NE(brut(objs[2]).find("[" + rep + ","), std::string::npos) << brut(objs[2]);
  EXPECT_EQ(envoie(kObjSelTester, liste_de({c_, b_, a_}), s_, nullptr), qel_res_ok);

  // Removal also ignores path order: the triple's entry leaves all three objects, while the pair's
  // entry in a_ and b_ can still be read.
  ASSERT_EQ(envoie(kObjSelRetirer, liste_de({a_, c_, b_}), s_, nullptr), qel_res_ok);
  EXPECT_EQ(envoie(kObjSelTester, liste_de({c_, b_, a_}), s_, nullptr), qel_res_echec);
  EXPECT_EQ(lit_int(liste_de({b_, a_}), s_), 5);
  EXPECT_EQ(brut(c_), "") << "c held only the triple's entry";
  EXPECT_EQ(envoie(kObjSelRetirer, liste_de({a_, c_}), s_, nullptr), qel_res_ok)
      << "removing a relation that does not exist";
  ASSERT_EQ(envoie(kObjSelRetirer, liste_de({a_, b_}), s_, nullptr), qel_res_ok);
  EXPECT_EQ(brut(a_), "");
  EXPECT_EQ(brut(b_), "");
}

// Damages a relation by swapping the value and the placeholder between the first entries of the
// two objects, then checks that a read puts them back.
TEST_F(ValeursTest, LostValueIsRepairedFromAPartner) {
  ASSERT_EQ(ecrit_int(liste_de({a_, b_}), s_, 4), qel_res_ok);
  // The first object's value moves to its partner's entry: the read gives it
  // back to the first and puts the placeholder in the partner.
  bool a_premier = brut(a_).rfind("[[4,", 0) == 0;
  Value premier = a_premier ? a_ : b_, second = a_premier ? b_ : a_;
  Value *c1 = nullptr, *c2 = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &premier, &s_, &c1), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &second, &s_, &c2), qel_res_ok);
  *elt(*elt(*c1, 0), 0) = *predef(kPredefAutreObjet);
  *elt(*elt(*c2, 0), 0) = val_entier(4);
  EXPECT_EQ(lit_int(liste_de({b_, a_}), s_), 4);
  EXPECT_EQ(brut(premier).rfind("[[4,", 0), 0u) << brut(premier);
  EXPECT_EQ(forme(*elt(*elt(*c2, 0), 0)), forme(*predef(kPredefAutreObjet)));
}

// A query whose last path element is free binds that element to the list of matching last objects
// and answers their values.
TEST_F(ValeursTest, QueriesAnswerFromEntriesOfTheirSize) {
  ASSERT_EQ(ecrit_int(liste_de({a_, b_}), s_, 1), qel_res_ok);
  ASSERT_EQ(ecrit_int(liste_de({a_, b_, c_}), s_, 2), qel_res_ok);
  Value r = kFreeValue, v = kFreeValue;
  Value path = liste_de({a_, b_, kFreeValue});
  ASSERT_EQ(envoie(kObjSelRequete, path, s_, &v), qel_res_ok);
  EXPECT_EQ(forme(*elt(path, 2)), forme(liste_de({c_})));
  EXPECT_EQ(forme(v), "[2]");
  release_value(&path);
  release_value(&v);
  // Queried with [b_, free], both entries that hold b_ answer: the free element is bound to two
  // items and the values are [1,2].
  Value pair = liste_de({b_, kFreeValue});
  ASSERT_EQ(envoie(kObjSelRequete, pair, s_, &v), qel_res_ok);
  EXPECT_EQ(longueur(*qel_arg(elt(pair, 1))), 2u) << "every entry of b answers";
  EXPECT_EQ(forme(v), "[1,2]");
  release_value(&pair);
  release_value(&v);
  // A slot that no object has written answers an empty list rather than failing.
  Value vide = liste_de({c_, a_, kFreeValue});
  Value autre = nouvel_atome("sv_slot_vide");
  ASSERT_EQ(envoie(kObjSelRequete, vide, autre, &r), qel_res_ok);
  EXPECT_EQ(forme(r), "[]");
  release_value(&vide);
  release_value(&r);
}

// With kObjImplValeurs attached to the model for s_, destroying b_ must drop the pair and the
// triple that contain it, while the a_–c_ entry and its value 3 stay.
TEST_F(ValeursTest, DestroyedPartnerTakesItsRelationsAlong) {
  Value impl = cellule(kObjImplValeurs);
  Value libre = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m_, &s_, &impl, &libre), qel_res_ok);
  ASSERT_EQ(ecrit_int(liste_de({a_, b_}), s_, 1), qel_res_ok);
  ASSERT_EQ(ecrit_int(liste_de({a_, b_, c_}), s_, 2), qel_res_ok);
  ASSERT_EQ(ecrit_int(liste_de({a_, c_}), s_, 3), qel_res_ok);
  qel_detruit_objet(&b_, 1, 1);
  EXPECT_EQ(lit_int(liste_de({a_, c_}), s_), 3);
  // Reads a_'s raw cell in place; the only entry left is the a_–c_ relation.
  EXPECT_EQ(longueur(*[&] {
              Value* c = nullptr;
              qel_get_slot(kCtxEngine, &a_, &s_, &c);
              return c;
            }()),
            1u)
      << brut(a_);
  // c_'s slot no longer mentions b_ anywhere.
  EXPECT_EQ(brut(c_).find(forme(b_)), std::string::npos) << brut(c_);
}

}  // namespace
