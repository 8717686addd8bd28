// The link method: both sides of every link, the selectors, installing
// definitions, destruction, and a randomized run checked against a model of
// the lists kept in the test.
#include "kbase/links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Fixture that attaches the link method to slot s_ of model li_a, pairing it with slot s2_ of
// model li_b, so every test starts with one installed definition and can link an li_a instance to
// an li_b instance.
class LiensTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    // The no-link atom is written into its table entry only while that entry is still free, so an
    // entry that already holds a value keeps it.
    if (est_libre(*obj_atom(kObjSansLien))) *obj_atom(kObjSansLien) = atome("sans_lien");
    ma_ = modele("li_a");
    mb_ = modele("li_b");
    s_ = nouvel_atome("li_s");
    s2_ = nouvel_atome("li_s2");
    // The definition is the list [partner model, partner slot]; attaching it also records the
    // reverse pair [ma_, s_] on mb_'s slot s2_, as the first test checks.
    Value def = liste_de({mb_, s2_}), impl = cellule(kObjImplLiens);
    ASSERT_EQ(qel_attache_methode(kCtxEngine, &ma_, &s_, &impl, &def), qel_res_ok);
    release_value(&def);
  }
  // Sends selector sel to slot s of object r, with a as the argument or result cell; the last
  // argument is always null here.
  qel_res envoie_lien(u32 sel, Value r, Value s, Value* a) {
    return qel_liens_dispatcher(kCtxEngine, obj_atom(sel), &r, &s, a, nullptr);
  }
  // Always goes through s_, so r is on the li_a side and t is its li_b partner.
  qel_res lie(u32 sel, Value r, Value t) { return envoie_lien(sel, r, s_, &t); }
  // The list of linked objects read through the method.
  std::string liens(Value o, Value s) {
    Value l = kFreeValue;
    EXPECT_EQ(envoie_lien(kObjSelRequete, o, s, &l), qel_res_ok);
    std::string f = forme(l);
    release_value(&l);
    return f;
  }
  // Reads the slot directly, bypassing the method: "absent" when the slot does not exist,
  // "sans_lien" when it holds the no-link atom, otherwise the printed value. This separates a slot
  // that was emptied from one that was removed.
  std::string brut(Value o, Value s) {
    Value* c = nullptr;
    if (qel_get_slot(kCtxEngine, &o, &s, &c) != qel_res_ok) return "absent";
    return est_atome(c) && c->data == obj_atom(kObjSansLien)->data ? "sans_lien" : forme(*c);
  }
  std::string f(std::initializer_list<Value> vs) {
    Value l = liste_de(vs);
    std::string r = forme(l);
    release_value(&l);
    return r;
  }
  Value ma_, mb_, s_, s2_;
};

// The stored definition is a list of [model, slot] pairs, and a second attach appends [mc, s2_]
// instead of replacing. A one-element definition sent through the install selector is refused with
// mauvais_type.
TEST_F(LiensTest, InstallRecordsTheDefinitionOnBothModels) {
  EXPECT_EQ(brut(ma_, s_), f({liste_de({mb_, s2_})}));
  EXPECT_EQ(brut(mb_, s2_), f({liste_de({ma_, s_})}));
  Value mc = modele("li_c");
  Value def = liste_de({mc, s2_}), impl = cellule(kObjImplLiens);
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &ma_, &s_, &impl, &def), qel_res_ok);
  release_value(&def);
  EXPECT_EQ(brut(ma_, s_), f({liste_de({mb_, s2_}), liste_de({mc, s2_})}));
  Value mauvais = liste_de({mb_});
  EXPECT_EQ(envoie_lien(kObjSelInstaller, ma_, s_, &mauvais), qel_res_mauvais_type);
  release_value(&mauvais);
}

TEST_F(LiensTest, ReadCountAndTestSelectors) {
  Value a = instance(ma_), b = instance(mb_), c = instance(mb_);
  Value v = kFreeValue;
  EXPECT_EQ(envoie_lien(kObjSelCompte, a, s_, &v), qel_res_ok);
  EXPECT_EQ(forme(v), "0");
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  v = kFreeValue;
  ASSERT_EQ(envoie_lien(kObjSelLire, a, s_, &v), qel_res_ok);
  EXPECT_EQ(v.data, b.data);
  ASSERT_EQ(lie(kObjSelLier, a, c), qel_res_ok);
  v = kFreeValue;
  EXPECT_EQ(envoie_lien(kObjSelLire, a, s_, &v), qel_res_echec) << "two links: no single answer";
  EXPECT_EQ(envoie_lien(kObjSelCompte, a, s_, &v), qel_res_ok);
  EXPECT_EQ(forme(v), "2");
  EXPECT_EQ(envoie_lien(kObjSelTester, a, s_, &c), qel_res_ok);
  EXPECT_EQ(envoie_lien(kObjSelTester, b, s2_, &c), qel_res_echec);
  EXPECT_EQ(liens(b, s2_), f({a}));
  Value chaine = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &chaine, "x"), qel_res_ok);
  EXPECT_EQ(envoie_lien(kObjSelRequete, chaine, s_, &v), qel_res_mauvais_type);
  EXPECT_EQ(envoie_lien(kObjSelFixer, a, s_, &v), qel_res_mauvais_type);
  release_value(&chaine);
}

// Lier appends even an existing partner, on both sides. LierSiAbsent adds nothing when the pair is
// already there. LierUnique leaves a single link after two calls.
TEST_F(LiensTest, LinkModesAndDuplicates) {
  Value a = instance(ma_), b = instance(mb_);
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  EXPECT_EQ(liens(a, s_), f({b, b}));
  EXPECT_EQ(liens(b, s2_), f({a, a}));
  ASSERT_EQ(lie(kObjSelLierSiAbsent, a, b), qel_res_ok);
  EXPECT_EQ(liens(a, s_), f({b, b})) << "already linked: nothing added";
  Value a2 = instance(ma_);
  ASSERT_EQ(lie(kObjSelLierUnique, a2, b), qel_res_ok);
  ASSERT_EQ(lie(kObjSelLierUnique, a2, b), qel_res_ok);
  EXPECT_EQ(liens(a2, s_), f({b}));
  // The reverse list keeps the order in which links arrived: a twice, then a2.
  EXPECT_EQ(liens(b, s2_), f({a, a, a2}));
}

// Ecrire replaces the whole list and updates the partners. A dropped partner, or a list written
// empty, keeps the no-link atom. Removing the last link with Delier deletes the slot on both
// sides, so it then reads absent.
TEST_F(LiensTest, WriteReplacesAndUnlinkEmptiesBothSides) {
  Value a = instance(ma_), b = instance(mb_), c = instance(mb_);
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  Value nouveaux = liste_de({c});
  ASSERT_EQ(envoie_lien(kObjSelEcrire, a, s_, &nouveaux), qel_res_ok);
  release_value(&nouveaux);
  EXPECT_EQ(liens(a, s_), f({c}));
  EXPECT_EQ(brut(b, s2_), "sans_lien") << "the old partner keeps the no-link atom";
  EXPECT_EQ(liens(c, s2_), f({a}));
  Value vide = liste_de({});
  ASSERT_EQ(envoie_lien(kObjSelEcrire, a, s_, &vide), qel_res_ok);
  release_value(&vide);
  EXPECT_EQ(brut(a, s_), "sans_lien");
  Value n = kFreeValue;
  EXPECT_EQ(envoie_lien(kObjSelCompte, a, s_, &n), qel_res_ok);
  EXPECT_EQ(forme(n), "0");
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  ASSERT_EQ(lie(kObjSelDelier, a, b), qel_res_ok);
  EXPECT_EQ(brut(a, s_), "absent");
  EXPECT_EQ(brut(b, s2_), "absent");
  // Unlinking a pair that was never linked still returns ok.
  EXPECT_EQ(lie(kObjSelDelier, a, c), qel_res_ok) << "never linked: nothing to do";
}

// The partner must be an instance of mb_. An li_c instance or a second li_a instance gives
// mauvaise_sorte, from c's side the call fails, and a refused link writes nothing into a.
TEST_F(LiensTest, PartnerOfAModelWithoutPairIsRefused) {
  Value mc = modele("li_c");
  Value a = instance(ma_), c = instance(mc), a2 = instance(ma_);
  EXPECT_EQ(lie(kObjSelLier, a, c), qel_res_mauvaise_sorte);
  EXPECT_EQ(lie(kObjSelLier, c, a), qel_res_echec) << "no definition of the slot on c's model";
  EXPECT_EQ(lie(kObjSelLier, a, a2), qel_res_mauvaise_sorte);
  EXPECT_EQ(brut(a, s_), "absent");
}

// Destroying an object removes it from every partner, even one it was linked to twice. The
// partners keep the no-link atom, and this holds whichever side is destroyed.
TEST_F(LiensTest, DestroyingAnObjectUnlinksItsPartners) {
  Value a = instance(ma_), b = instance(mb_), c = instance(mb_);
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  ASSERT_EQ(lie(kObjSelLier, a, c), qel_res_ok);
  ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
  qel_detruit_objet(&a, 1, 1);
  EXPECT_EQ(brut(b, s2_), "sans_lien");
  EXPECT_EQ(brut(c, s2_), "sans_lien");
  Value a2 = instance(ma_);
  ASSERT_EQ(lie(kObjSelLier, a2, b), qel_res_ok);
  qel_detruit_objet(&b, 1, 1);
  EXPECT_EQ(brut(a2, s_), "sans_lien");
}

// The derived model gets its own copy of the definition in s_, and its instances are accepted as
// partners of li_b instances.
TEST_F(LiensTest, DerivedModelInheritsTheLinkDefinition) {
  Value md = nouvel_atome("li_d");
  Value opt = cellule(kObjOptionSimple);
  ASSERT_EQ(qel_definit_modele_herite(kCtxEngine, &md, &ma_, &opt), qel_res_ok);
  EXPECT_EQ(brut(md, s_), f({liste_de({mb_, s2_})}));
  Value d = instance(md), b = instance(mb_);
  ASSERT_EQ(lie(kObjSelLier, d, b), qel_res_ok);
  EXPECT_EQ(liens(b, s2_), f({d}));
}

// A randomized run of link, unlink, write, remove and destruction, compared
// after every step with lists kept here, and both sides checked equal.
TEST_F(LiensTest, RandomOperationsKeepBothSidesEqual) {
  // Six objects per side and 400 steps, with seed 7 so every run follows the same sequence.
  constexpr int kObjets = 6, kEtapes = 400;
  std::vector<Value> as, bs;
  for (int i = 0; i < kObjets; ++i) as.push_back(instance(ma_)), bs.push_back(instance(mb_));
  // The model lists, keyed by object number, in link order: la holds each li_a object's partners
  // and lb each li_b object's partners.
  std::map<u32, std::vector<u32>> la, lb;
  // Removes only the first occurrence, so a pair linked twice needs two unlinks before it
  // disappears from the model.
  auto efface = [](std::vector<u32>* v, u32 x) {
    auto it = std::find(v->begin(), v->end(), x);
    if (it != v->end()) v->erase(it);
  };
  auto delie = [&](u32 a, u32 b) { efface(&la[a], b), efface(&lb[b], a); };
  std::mt19937 rng(7);
  for (int step = 0; step < kEtapes; ++step) {
    Value a = as[rng() % as.size()], b = bs[rng() % bs.size()];
    // Cases 0 and 1 both link, so linking is twice as frequent as unlink, write, remove or
    // destruction (case 5).
    switch (rng() % 6) {
      case 0:
      case 1:
        ASSERT_EQ(lie(kObjSelLier, a, b), qel_res_ok);
        la[a.data].push_back(b.data), lb[b.data].push_back(a.data);
        break;
      case 2:
        ASSERT_EQ(lie(kObjSelDelier, a, b), qel_res_ok);
        delie(a.data, b.data);
        break;
      case 3: {
        Value b2 = bs[rng() % bs.size()];
        // When both picks are the same object, the written list holds it once.
        Value cibles = b2.data == b.data ? liste_de({b}) : liste_de({b, b2});
        ASSERT_EQ(envoie_lien(kObjSelEcrire, a, s_, &cibles), qel_res_ok);
        // The list is copied because delie erases from la[a.data] while the loop walks it.
        for (u32 x : std::vector<u32>(la[a.data])) delie(a.data, x);
        for (u32 i = 0; i < longueur(cibles); ++i)
          la[a.data].push_back(elt(cibles, i)->data), lb[elt(cibles, i)->data].push_back(a.data);
        release_value(&cibles);
        break;
      }
      case 4:
        // Retirer takes no argument and drops every partner of a, on both sides.
        ASSERT_EQ(envoie_lien(kObjSelRetirer, a, s_, nullptr), qel_res_ok);
        for (u32 x : std::vector<u32>(la[a.data])) delie(a.data, x);
        break;
      // Destroys an object on a random side, clears it from the model, then puts a fresh instance
      // of the same model in its place so each pool keeps kObjets members.
      default: {
        bool cote_a = rng() % 2;
        std::vector<Value>& pool = cote_a ? as : bs;
        size_t k = rng() % pool.size();
        Value o = pool[k];
        qel_detruit_objet(&o, 1, 1);
        if (cote_a)
          for (u32 x : std::vector<u32>(la[o.data])) delie(o.data, x);
        else
          for (u32 x : std::vector<u32>(lb[o.data])) delie(x, o.data);
        pool[k] = instance(cote_a ? ma_ : mb_);
      }
    }
    // Renders a model list the way forme prints a list of objects, for example {3, 5} gives
    // "[@3,@5]".
    auto attendu = [](const std::vector<u32>& v) {
      std::string s = "[";
      for (size_t i = 0; i < v.size(); ++i) s += (i ? ",@" : "@") + std::to_string(v[i]);
      return s + "]";
    };
    // Both sides are compared after every step, and the message names the step that first
    // diverged.
    for (const Value& o : as) ASSERT_EQ(liens(o, s_), attendu(la[o.data])) << "step " << step;
    for (const Value& o : bs) ASSERT_EQ(liens(o, s2_), attendu(lb[o.data])) << "step " << step;
  }
}

}  // namespace
