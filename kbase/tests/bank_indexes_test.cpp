// Bank indexes: builds, keeping in step with creations and destructions,
// repositioning, listing in index order and the binary search, for ordinary
// and long-instance models, checked against sorts and scans done here.
#include "kbase/bank_indexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/values/native.h"
#include "kbase/bank_records.h"
#include "kbase/member_queries.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

using qel_comparaison_fn = qel_res (*)(Value*, Value*, Value*);

// Held in a global because a comparator gets only its three Values and no test object; SetUp gives
// it a fresh atom before each test.
Value g_prix = kFreeValue;

// The price slot of a member (an atom, or a long instance's value), -1 when
// it has none.
i32 prix_de(Value* member) {
  Value* c = nullptr;
  // The member is unwrapped first: an atom has its price read as an ordinary slot, anything else
  // is read as a long instance's value.
  Value* m = qel_arg(member);
  qel_res r = est_atome(m) ? qel_get_slot(kCtxEngine, m, &g_prix, &c)
                           : qel_valeur_longue_lecture(kCtxEngine, m, &g_prix, &c);
  // The data word is read through its low 16 bits as a signed number; a failed read, or a value
  // that is no integer, gives -1.
  return r == qel_res_ok && c->tag == qel_tag_entier ? static_cast<int16_t>(c->data) : -1;
}

// Comparator of 1767: (value, member, answer); greater when the member's
// price is above the value for an ordinary model, the reverse for a
// long-instance one.
bool g_comparateur_long = false;
qel_res compare_prix(Value* value, Value* member, Value* answer) {
  // The sign is taken by comparison rather than subtraction: a price of 5 against a value of 3
  // gives (1)-(0) = 1, equal gives 0, below gives -1.
  i32 v = static_cast<int16_t>(qel_arg(value)->data), p = prix_de(member);
  i32 d = (p > v) - (p < v);
  // Flipped for long-instance models, so a price above the value answers smaller there.
  if (g_comparateur_long) d = -d;
  u32 cellule = d == 0 ? kPredefEgal : d > 0 ? kPredefPlusGrand : kPredefPlusPetit;
  return unify(kCtxEngine, predef(cellule), qel_arg(answer));
}
// A comparator that is no order at all.
std::mt19937 g_hasard(3);
qel_res compare_au_hasard(Value*, Value*, Value* answer) {
  // Greater appears twice in the four choices, so it is drawn about half the time; whatever is
  // drawn, the search must still end.
  u32 c[] = {kPredefPlusGrand, kPredefPlusPetit, kPredefPlusGrand, kPredefEgal};
  return unify(kCtxEngine, predef(c[g_hasard() % 4]), qel_arg(answer));
}

class IndexTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    g_prix = nouvel_atome("ix_prix");
    cle_ = nouvel_atome("ix_cle");
    criteres_ = liste_de({g_prix});
    // Reset on every SetUp because the long-instance test sets it true, and globals outlast a
    // test.
    g_comparateur_long = false;
    // Bound only when free, so a name the reversed order already has is kept.
    if (est_libre(*predef(kPredefOrdreInverse))) fixe_predefini(kPredefOrdreInverse, "decroissant");
  }
  void TearDown() override { release_value(&criteres_); }
  // Makes an atom, attaches it as an instance of m and writes its price with a plain slot write.
  Value cree(const Value& m, i32 prix) {
    Value o = nouvel_atome("ix_o");
    EXPECT_EQ(qel_rattache_instance(&o, &m, 0), qel_res_ok);
    Value v = val_entier(prix);
    EXPECT_EQ(qel_ecrit_slot_simple(&o, &g_prix, &v), qel_res_ok);
    return o;
  }
  qel_res index(Value m, u32 mode, Value crit, i32 bank = 0) {
    // The mode travels as a cell; the index is kept under cle_ for the given bank.
    Value b = val_entier(bank), k = cle_, md = cellule(mode);
    return qel_index_banque(kCtxEngine, &m, &b, &k, &md, &crit);
  }
  // The members in index order.
  std::vector<Value> ordre(Value m, i32 bank = 0) {
    Value b = val_entier(bank), k = cle_, out = kFreeValue;
    std::vector<Value> v;
    EXPECT_EQ(qel_lit_enregistrement_ordre(kCtxEngine, &m, &b, &k, &out), qel_res_ok);
    // Each element is taken by value before the list is released.
    for (u32 i = 0; i < longueur(out); ++i) v.push_back(*elt(out, i));
    release_value(&out);
    return v;
  }
  std::vector<i32> prix(const std::vector<Value>& v) {
    std::vector<i32> p;
    for (Value x : v) p.push_back(prix_de(&x));
    return p;
  }
  struct Resultat {
    qel_res r;
    i32 premier, nombre;
    std::vector<i32> prix;  // the prices of the matches, in order
  };
  Resultat cherche(Value m, i32 valeur, qel_comparaison_fn fn) {
    Value b = val_entier(0), k = cle_, v = val_entier(valeur), unused = kFreeValue;
    // The comparison function is wrapped as a native pointer Value so the search can call it.
    Value cmp{qel_tag_pointeur, qel_native_of(kNativeComparison, fn, "test_compare")};
    Value first = kFreeValue, list = kFreeValue, count = kFreeValue;
    Resultat res{
        qel_cherche_index(kCtxEngine, &m, &b, &k, &v, &cmp, &unused, &first, &list, &count),
        static_cast<i32>(first.data),
        static_cast<i32>(count.data),
        {}};
    for (u32 i = 0; i < longueur(list); ++i) res.prix.push_back(prix_de(elt(list, i)));
    release_value(&list);
    return res;
  }
  Value cle_ = kFreeValue, criteres_ = kFreeValue;
};

TEST_F(IndexTest, SortedAndUnsortedBuildsAndModes) {
  Value m = modele("ix_m");
  std::vector<Value> objs;
  for (i32 p : {5, 3, 5, 1, 4}) objs.push_back(cree(m, p));
  ASSERT_EQ(index(m, kObjIndexNonTrie, criteres_), qel_res_ok);
  // An unsorted build keeps the member-list order: 5, 3, 5, 1, 4.
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{5, 3, 5, 1, 4})) << "member-list order";
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  std::vector<Value> o = ordre(m);
  EXPECT_EQ(prix(o), (std::vector<i32>{1, 3, 4, 5, 5}));
  // objs[0] and objs[2] both cost 5; objs[0] comes first in the member list and lands at position
  // 3, ahead of objs[2].
  EXPECT_EQ(o[3].data, objs[0].data) << "equal members keep their member-list order";
  Value v = val_entier(0);
  ASSERT_EQ(qel_ecrit_slot_simple(&objs[3], &g_prix, &v), qel_res_ok);
  // Only objs[3] changed (1 to 0), and the criteria are the same as before, so the entries are not
  // reordered.
  ASSERT_EQ(index(m, kObjIndexSiChange, criteres_), qel_res_ok);
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{0, 3, 4, 5, 5})) << "same criteria: no sort";
  // The unsorted rebuild puts back member-list order, so the next step's sort can be seen.
  ASSERT_EQ(index(m, kObjIndexNonTrie, criteres_), qel_res_ok);
  // A criterion given as a (slot, reversed-order) pair sorts that slot descending.
  Value decroissant = liste_de({liste_de({g_prix, *predef(kPredefOrdreInverse)})});
  ASSERT_EQ(index(m, kObjIndexSiChange, decroissant), qel_res_ok);
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{5, 5, 4, 3, 0})) << "new criteria: sorted again";
  release_value(&decroissant);
  ASSERT_EQ(index(m, kObjIndexRetire, criteres_), qel_res_ok);
  Value b = val_entier(0), k = cle_, out = kFreeValue;
  EXPECT_EQ(qel_lit_enregistrement_ordre(kCtxEngine, &m, &b, &k, &out), qel_res_ok);
  EXPECT_TRUE(est_libre(out)) << "no index of that key: out stays unbound";
  Value pas_modele = objs[0], md = cellule(kObjIndexTrie), autre = cellule(kObjSelLire);
  // An index needs a model, and the mode must be one of the index modes.
  EXPECT_EQ(qel_index_banque(kCtxEngine, &pas_modele, &b, &k, &md, &criteres_), qel_res_pas_modele);
  EXPECT_EQ(qel_index_banque(kCtxEngine, &m, &b, &k, &autre, &criteres_), qel_res_mauvais_type);
}

TEST_F(IndexTest, CreationAppendsAndDestructionClosesTheGap) {
  Value m = modele("ix_m");
  std::vector<Value> objs;
  for (i32 p : {4, 2, 3}) objs.push_back(cree(m, p));
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  Value n = cree(m, 1);
  // The new member is appended at the end until it is repositioned.
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{2, 3, 4, 1})) << "a new member comes last";
  Value key = cle_;
  ASSERT_EQ(qel_construit_index(kCtxEngine, &n, &key), qel_res_ok);
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{1, 2, 3, 4}));
  qel_detruit_objet(&objs[1], 1, 1);
  EXPECT_EQ(prix(ordre(m)), (std::vector<i32>{1, 3, 4}));
  std::vector<u32> e;
  ASSERT_EQ(qel_index_lit_entrees(&m, 0, &cle_, &e), qel_res_ok);
  // Members sit at positions 0..3 (objs[0], objs[1], objs[2], n); the sorted entries were 3, 1, 2,
  // 0; removing position 1 leaves 3, 2, 0, which become 2, 1, 0.
  EXPECT_EQ(e, (std::vector<u32>{2, 1, 0})) << "positions above the removed one drop by one";
}

// Random creations, destructions and price changes, each followed by 1760 on
// the member concerned; the index must stay sorted and 1767 must find what a
// scan finds.
TEST_F(IndexTest, RandomChangesFollowedByRepositionKeepTheOrder) {
  Value m = modele("ix_m");
  std::mt19937 rng(11);
  std::vector<Value> objs;
  for (int i = 0; i < 20; ++i) objs.push_back(cree(m, static_cast<i32>(rng() % 10)));
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  Value key = kFreeValue;
  for (int step = 0; step < 150; ++step) {
    switch (rng() % 3) {
      case 0:
        objs.push_back(cree(m, static_cast<i32>(rng() % 10)));
        // The key is passed unbound here, while the earlier test passes cle_.
        ASSERT_EQ(qel_construit_index(kCtxEngine, &objs.back(), &key), qel_res_ok);
        break;
      case 1:
        // A member is destroyed only when more than two remain, so the list never falls below two.
        if (objs.size() > 2) {
          size_t k = rng() % objs.size();
          qel_detruit_objet(&objs[k], 1, 1);
          objs.erase(objs.begin() + static_cast<long>(k));
        }
        break;
      default: {
        Value& o = objs[rng() % objs.size()];
        Value v = val_entier(static_cast<i32>(rng() % 10));
        ASSERT_EQ(qel_ecrit_slot_simple(&o, &g_prix, &v), qel_res_ok);
        ASSERT_EQ(qel_construit_index(kCtxEngine, &o, &key), qel_res_ok);
      }
    }
    std::vector<Value> o = ordre(m);
    ASSERT_EQ(o.size(), objs.size()) << "step " << step;
    std::vector<i32> p = prix(o), trie = p;
    std::sort(trie.begin(), trie.end());
    ASSERT_EQ(p, trie) << "step " << step;
  }
  // The values -1..10 lie below, among and above the prices 0..9.
  for (i32 v = -1; v <= 10; ++v) {
    Resultat r = cherche(m, v, compare_prix);
    ASSERT_EQ(r.r, qel_res_ok);
    std::vector<i32> p = prix(ordre(m));
    i32 n = static_cast<i32>(std::count(p.begin(), p.end(), v));
    EXPECT_EQ(r.nombre, n) << "value " << v;
    EXPECT_EQ(r.prix, std::vector<i32>(static_cast<size_t>(n), v));
    if (n > 0)
      EXPECT_EQ(r.premier, std::find(p.begin(), p.end(), v) - p.begin());
    else
      EXPECT_EQ(r.premier, std::lower_bound(p.begin(), p.end(), v) - p.begin() - 1);
  }
}

TEST_F(IndexTest, SearchEdgesAndAComparatorThatIsNoOrder) {
  Value m = modele("ix_m");
  for (i32 p : {2, 4, 6}) cree(m, p);
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  Resultat avant = cherche(m, 1, compare_prix);
  EXPECT_EQ(avant.premier, -1);
  EXPECT_EQ(avant.nombre, 0);
  EXPECT_TRUE(avant.prix.empty());
  // A value above every price gives the last position, 2.
  EXPECT_EQ(cherche(m, 9, compare_prix).premier, 2);
  for (int i = 0; i < 50; ++i) cree(m, 5);
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  // Only the end of the search and its result code are checked, since a comparator that is no
  // order has no right answer.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(cherche(m, 5, compare_au_hasard).r, qel_res_ok) << "the search always ends";
  Value vide = modele("ix_vide");
  // A model with no members still takes an index and a search on it finds nothing.
  ASSERT_EQ(index(vide, kObjIndexTrie, criteres_), qel_res_ok);
  Resultat rien = cherche(vide, 1, compare_prix);
  EXPECT_EQ(rien.r, qel_res_ok);
  EXPECT_EQ(rien.premier, -1);
  EXPECT_EQ(rien.nombre, 0);
}

TEST_F(IndexTest, LongInstanceModelsAreIndexedByRecordNumber) {
  Value opt = *predef(kPredefOptionLong);
  Value m = modele("ix_long", &opt);
  std::vector<Value> objs;
  for (i32 p : {7, 3, 9, 3, 1}) {
    Value l = liste_de({m, val_entier(0), kFreeValue});
    ASSERT_EQ(qel_cree_instance_longue(&l, &m), qel_res_ok);
    Value* c = nullptr;
    u32 created = 0;
    ASSERT_EQ(qel_valeur_longue_ecriture(&l, &g_prix, &c, &created), qel_res_ok);
    *c = val_entier(p);
    objs.push_back(l);
  }
  ASSERT_EQ(index(m, kObjIndexTrie, criteres_), qel_res_ok);
  std::vector<Value> o = ordre(m);
  std::vector<i32> recs;
  for (const Value& x : o) recs.push_back(static_cast<i32>(x.data));
  // Records 0..4 cost 7, 3, 9, 3, 1, so the sorted order is 4(1), 1(3), 3(3), 0(7), 2(9); the two
  // 3s keep record order.
  EXPECT_EQ(recs, (std::vector<i32>{4, 1, 3, 0, 2}));
  g_comparateur_long = true;
  Resultat r = cherche(m, 3, compare_prix);
  EXPECT_EQ(r.nombre, 2);
  EXPECT_EQ(r.premier, 1);
  EXPECT_EQ(r.prix, (std::vector<i32>{3, 3}));
  // Long-instance entries are record numbers, so removing record 1 leaves the others unchanged (4,
  // 3, 0, 2), unlike the position shift of ordinary members.
  qel_detruit_objet(&objs[1], 1, 1);
  std::vector<u32> e;
  ASSERT_EQ(qel_index_lit_entrees(&m, 0, &cle_, &e), qel_res_ok);
  EXPECT_EQ(e, (std::vector<u32>{4, 3, 0, 2}));
  for (Value& x : objs) release_value(&x);
}

// The storage number of an index is a rule-visible long integer: one of the
// other model kind's shape (a block for a paged array or the reverse), or any
// forged number, is refused with 11 by every reader and is never followed;
// put back, the index works as before.
TEST_F(IndexTest, AStorageNumberOfTheOtherShapeOrForgedIsRefused) {
  Value opt = *predef(kPredefOptionLong);
  Value ml = modele("ix_long", &opt);
  Value mo = modele("ix_m");
  for (i32 p : {7, 3, 9}) {
    Value l = liste_de({ml, val_entier(0), kFreeValue});
    ASSERT_EQ(qel_cree_instance_longue(&l, &ml), qel_res_ok);
    Value* c = nullptr;
    u32 created = 0;
    ASSERT_EQ(qel_valeur_longue_ecriture(&l, &g_prix, &c, &created), qel_res_ok);
    *c = val_entier(p);
    release_value(&l);
    cree(mo, p);
  }
  ASSERT_EQ(index(ml, kObjIndexTrie, criteres_), qel_res_ok);
  ASSERT_EQ(index(mo, kObjIndexTrie, criteres_), qel_res_ok);
  // The storage element of entry i of bank 0.
  auto stockage = [](Value m, u32 i = 0) {
    Value* c = nullptr;
    EXPECT_EQ(qel_get_slot(kCtxEngine, &m, obj_atom(kObjIndexBanque), &c), qel_res_ok);
    return elt(*elt(*elt(*c, 0), i), 2);
  };
  // Copies of the true storage numbers, written back after each forged one.
  const Value vrai_long = *stockage(ml), vrai_ordinaire = *stockage(mo);
  ASSERT_EQ(vrai_long.tag, qel_tag_long);
  // A released number of the same shape: the storage of a removed index.
  Value autre = cle_;
  // A second key gives the long model a second entry (entry 1); its storage number is kept after
  // that index is removed, and cle_ is then restored.
  cle_ = nouvel_atome("ix_autre");
  ASSERT_EQ(index(ml, kObjIndexTrie, criteres_), qel_res_ok);
  Value libere = *stockage(ml, 1);
  ASSERT_EQ(index(ml, kObjIndexRetire, criteres_), qel_res_ok);
  cle_ = autre;

  struct Cas {
    Value m;
    Value vrai;
    std::vector<u32> forges;
  };
  const std::vector<u32> communs = {0, 65536, static_cast<u32>(-4096), 0x7FFFFFFF, 123456789};
  std::vector<Cas> cas = {{ml, vrai_long, communs}, {mo, vrai_ordinaire, communs}};
  // The long model is also tried with the ordinary model's true number and the released one; the
  // ordinary model with the long model's true number.
  cas[0].forges.push_back(vrai_ordinaire.data);
  cas[0].forges.push_back(libere.data);
  cas[1].forges.push_back(vrai_long.data);
  // The members in index order by their data words (atoms or record numbers).
  auto mots = [&](Value m) {
    std::vector<u32> v;
    for (const Value& x : ordre(m)) v.push_back(x.data);
    return v;
  };
  for (Cas& c : cas) {
    const std::vector<u32> avant = mots(c.m);
    ASSERT_EQ(avant.size(), 3u);
    const bool longue = c.m.data == ml.data;
    // Each reader is given a member of the right kind: an instance list for record avant[0], or
    // the atom whose data word is avant[0].
    Value membre = longue ? liste_de({ml, val_entier(0), val_long(static_cast<i32>(avant[0]))})
                          : Value{qel_tag_atome, avant[0]};
    for (u32 n : c.forges) {
      *stockage(c.m) = val_long(static_cast<i32>(n));
      Value b = val_entier(0), k = cle_, out = kFreeValue;
      EXPECT_EQ(qel_lit_enregistrement_ordre(kCtxEngine, &c.m, &b, &k, &out),
                qel_res_mauvaise_sorte)
          << n;
      release_value(&out);
      EXPECT_EQ(cherche(c.m, 3, compare_prix).r, qel_res_mauvaise_sorte) << n;
      std::vector<u32> e;
      EXPECT_EQ(qel_index_lit_entrees(&c.m, 0, &cle_, &e), qel_res_mauvaise_sorte) << n;
      // All four readers (ordering, search, entry listing, repositioning) must refuse the forged
      // number with the same code.
      EXPECT_EQ(qel_construit_index(kCtxEngine, &membre, &k), qel_res_mauvaise_sorte) << n;
      *stockage(c.m) = c.vrai;
      // After the true number is written back, the same three members come back in the same order.
      EXPECT_EQ(mots(c.m), avant) << "put back after " << n;
    }
    // Only the long member is a list that needs releasing.
    if (longue) release_value(&membre);
  }
  // A creation while the long model's entry holds the ordinary block's
  // number leaves that entry alone (it was the crash); a rebuild after the
  // number is put back takes the new record in.
  *stockage(ml) = vrai_ordinaire;
  Value l = liste_de({ml, val_entier(0), kFreeValue});
  ASSERT_EQ(qel_cree_instance_longue(&l, &ml), qel_res_ok);
  release_value(&l);
  EXPECT_EQ(stockage(ml)->data, vrai_ordinaire.data);
  *stockage(ml) = vrai_long;
  // The rebuild after the true number is put back counts the record created while the entry held
  // the other number, giving four.
  ASSERT_EQ(index(ml, kObjIndexTrie, criteres_), qel_res_ok);
  EXPECT_EQ(mots(ml).size(), 4u);
  EXPECT_EQ(prix(ordre(mo)), (std::vector<i32>{3, 7, 9})) << "the ordinary index is untouched";
}

}  // namespace
