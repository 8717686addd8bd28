// Tests of models, instances, member lists, destruction, model definition
// and long instances, with a randomized run against a reference model.
#include <map>
#include <random>
#include <set>

#include "base/channels.h"
#include "kbase/tests/kb_fixture.h"

namespace {

class ModelTest : public KbTest {
 protected:
  // Lists bank `bank` of model m and reduces it to atom data words. When the call leaves l null,
  // the result is an empty vector, so a failed listing shows as an expectation failure plus an
  // empty result rather than a crash.
  static std::vector<u32> membres(const Value& m, i32 bank = 0) {
    Value* l = nullptr;
    EXPECT_EQ(qel_liste_instances_banque(kCtxEngine, &m, bank, &l), qel_res_ok);
    return l ? atomes_de(l) : std::vector<u32>{};
  }
};

TEST_F(ModelTest, AttachingAListReplacesTheBankMembers) {
  Value m = modele("m");
  Value old = instance(m);
  Value a = atome("a"), b = atome("b"), c = atome("c");
  Value ab = liste({a, b});
  ASSERT_EQ(qel_rattache_instance(&ab, &m, 0), qel_res_ok);
  // Only a and b are listed after the attach: the list replaces bank 0's members, so the earlier
  // instance `old` is no longer among them.
  EXPECT_EQ(membres(m), (std::vector<u32>{a.data, b.data}));
  // A later instantiation into the same bank appends after the attached members, giving the order
  // a, b, c.
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &c, &m, 0), qel_res_ok);
  EXPECT_EQ(membres(m), (std::vector<u32>{a.data, b.data, c.data}));
  // The bank's own member list given back: replaced by a copy of itself.
  Value* l = nullptr;
  ASSERT_EQ(qel_liste_instances_banque(kCtxEngine, &m, 0, &l), qel_res_ok);
  // The list handed back here is the bank's own member list; the order a, b, c must survive being
  // rebuilt from itself.
  ASSERT_EQ(qel_membres_depuis_liste(l, &m), qel_res_ok);
  EXPECT_EQ(membres(m), (std::vector<u32>{a.data, b.data, c.data}));
  // Attaching the same list again, while a and b are already members, answers the numeric code 16
  // instead of ok.
  EXPECT_EQ(qel_rattache_instance(&ab, &m, 0), 16);
  (void)old;
  release_value(&ab);
}

// qel_instance_de matches only the model the instance was made from. i belongs to m, and the test
// for m's parent fails even though m is declared under it.
TEST_F(ModelTest, InstanceOfIsTheOwnModelOnly) {
  Value parent = modele("p");
  Value m = modele("m", nullptr, &parent);
  Value i = instance(m), plain = atome("x");
  EXPECT_EQ(qel_instance_de(kCtxInterp, &i, &m), qel_res_ok);
  EXPECT_EQ(qel_instance_de(kCtxInterp, &i, &parent), qel_res_echec);
  EXPECT_EQ(qel_est_instance(kCtxInterp, &i), qel_res_ok);
  EXPECT_EQ(qel_est_instance(kCtxInterp, &plain), qel_res_echec);
  Value out = kFreeValue;
  ASSERT_EQ(qel_modele(kCtxInterp, &i, &out), qel_res_ok);
  EXPECT_EQ(out.data, m.data);
  EXPECT_EQ(qel_est_modele(kCtxInterp, &m), qel_res_ok);
  EXPECT_EQ(qel_est_modele(kCtxInterp, &i), qel_res_echec);
  out = kFreeValue;
  ASSERT_EQ(qel_modele_parent(kCtxInterp, &m, &out), qel_res_ok);
  EXPECT_EQ(out.data, parent.data);
  // Asking for the parent of an instance gives 17. Other tests here also get 17 when a non-model
  // stands where a model is expected.
  EXPECT_EQ(qel_modele_parent(kCtxInterp, &i, &out), 17);
}

TEST_F(ModelTest, SetNumber) {
  Value x = atome("x"), y = atome("y"), xy = liste({x, y});
  struct Case {
    Value n;
    qel_res want;
  } cases[] = {{val_entier(12), qel_res_ok},
               {val_long(40000), qel_res_hors_limite},
               {val_atome(x.data), qel_res_mauvais_type}};
  // The cases run in order against the same list, so the two refused ones run after x already
  // holds 12.
  for (Case& c : cases) EXPECT_EQ(qel_fixe_numero(kCtxInterp, &c.n, &xy), c.want);
  // Only x ends with the number 12 and y keeps 0. Neither the out-of-range long nor the atom
  // changes the number of x.
  EXPECT_EQ(objet(&x)->number, 12u);
  EXPECT_EQ(objet(&y)->number, 0u);
  release_value(&xy);
}

TEST_F(ModelTest, DestroyingTwiceAndReusing) {
  Value m = modele("m");
  Value k = slot(m);
  Value i = instance(m), j = instance(m);
  Value s = chaine("val");
  ASSERT_EQ(qel_ecrit_slot(&i, &k, &s), qel_res_ok);
  // Destruction clears the object completely: flags, key array, value and class word. It also
  // takes the object out of its model's bank, leaving only j.
  qel_detruit_objet(&i, 1, 1);
  EXPECT_EQ(objet(&i)->flags, 0u);
  EXPECT_EQ(objet(&i)->slot_keys, 0u);
  EXPECT_TRUE(est_libre(objet(&i)->value));
  EXPECT_EQ(objet(&i)->class_word, kSansClasse);
  EXPECT_EQ(membres(m), (std::vector<u32>{j.data}));
  // A second destruction of the same atom leaves the member list as it was.
  qel_detruit_objet(&i, 1, 1);
  EXPECT_EQ(membres(m), (std::vector<u32>{j.data}));
  EXPECT_EQ(qel_existe_objet(kCtxInterp, &i), qel_res_echec);
  // The destroyed atom can be instantiated again; it is appended after j, not put back in its old
  // place.
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, &i, &m, 0), qel_res_ok);
  EXPECT_EQ(membres(m), (std::vector<u32>{j.data, i.data}));
  release_value(&s);
}

TEST_F(ModelTest, DestructionUndoesInverseLinks) {
  Value m = modele("m"), em = modele("em");
  Value link = atome("lien"), inverse = atome("inverse");
  ASSERT_EQ(qel_ajoute_slot_modele(&link, &m), qel_res_ok);
  ASSERT_EQ(qel_ajoute_slot_modele(&inverse, &em), qel_res_ok);
  // This is an assignment, not an OR: link's flags become exactly kSorteSlotLien, whatever
  // qel_ajoute_slot_modele set before.
  objet(&link)->flags = kSorteSlotLien;
  // The declaration [link, inverse, em] is stored in m's kObjLiens slot. It ties m's slot link to
  // the slot inverse on instances of em.
  Value decl = liste({link, inverse, em});
  Value decls = liste({decl});
  ASSERT_EQ(qel_ecrit_slot_simple(&m, obj_atom(kObjLiens), &decls), qel_res_ok);
  Value o = instance(m), e = instance(em);
  ASSERT_EQ(qel_ajoute_a_slot_liste(&o, &link, &e), qel_res_ok);
  ASSERT_EQ(qel_ajoute_a_slot_liste(&e, &inverse, &o), qel_res_ok);
  // Destroying o has to remove o from e's inverse slot, because e still points at o.
  qel_detruit_objet(&o, 1, 1);
  Value* c = nullptr;
  // The read still succeeds: the inverse slot stays in place and is emptied, not removed.
  ASSERT_EQ(qel_get_slot(kCtxEngine, &e, &inverse, &c), qel_res_ok);
  EXPECT_EQ(n_elements(c), 0u);
  release_value(&decl);
  release_value(&decls);
}

class DefinitionTest : public KbTest {};

TEST_F(DefinitionTest, OptionsAndRefusals) {
  Value root = *obj_atom(kObjModeleRacine);
  Value plain = *obj_atom(kObjOptionSimple), demon = *obj_atom(kObjOptionDemon);
  Value lng = *predef(kPredefOptionLong);
  Value unknown = atome("unknown"), v = val_entier(9);
  Value detached = liste({*obj_atom(kObjDetache), v});
  struct Case {
    Value options;
    qel_res want;
    u32 flags;
  } cases[] = {
      {liste({plain, lng}), qel_res_ok, kFlagModele | kFlagLong},
      {liste({lng, demon}), qel_res_ok, kFlagModele | kFlagDemon},
      {liste({plain, detached}), qel_res_ok, kFlagModele | kFlagDetache},
      {plain, qel_res_ok, kFlagModele},
      {unknown, qel_res_mauvais_type, 0},
      {liste({detached}), qel_res_mauvais_type, 0},
      {val_entier(1), qel_res_mauvais_type, 0},
  };
  for (Case& c : cases) {
    // Each case uses a fresh atom, so flags left by an earlier case cannot leak into the next one.
    Value m = atome("def");
    EXPECT_EQ(qel_definit_modele(kCtxInterp, &m, &root, &c.options), c.want);
    // A refused definition leaves the flags at 0, so the atom does not become a model.
    EXPECT_EQ(objet(&m)->flags, c.flags);
    if (c.flags & kFlagDetache) {
      Value* d = nullptr;
      ASSERT_EQ(qel_get_slot(kCtxEngine, &m, obj_atom(kObjDetache), &d), qel_res_ok);
      // The value 9 given after kObjDetache in the option pair is stored in the model's
      // kObjDetache slot.
      EXPECT_EQ(d->data, 9u);
      // t starts at 1 so that the expected 0 shows the call really wrote it.
      u32 t = 1;
      EXPECT_EQ(qel_test_drapeau_21(&m, &t), qel_res_ok);
      EXPECT_EQ(t, 0u);
    }
    release_value(&c.options);
  }
  Value m = modele("twice");
  // Defining a model that is already a model answers 16.
  EXPECT_EQ(qel_definit_modele(kCtxInterp, &m, &root, &plain), 16);
  Value notmodel = atome("nm"), m2 = atome("m2");
  EXPECT_EQ(qel_definit_modele(kCtxInterp, &m2, &notmodel, &plain), 17);
  // Even though the call with a non-model parent is refused with 17, m2's class word already names
  // that parent.
  EXPECT_EQ(objet(&m2)->class_word, notmodel.data);
  release_value(&detached);
}

class LongTest : public KbTest {
 protected:
  // Before every test, m is built with the long option, so the helpers below always address a long
  // model.
  void SetUp() override {
    KbTest::SetUp();
    Value lng = *predef(kPredefOptionLong);
    m = modele("long", &lng);
  }
  // Creates [m, bank, index] (index < 0: automatic); the index taken.
  i32 cree(i32 bank, i32 index, qel_res want = qel_res_ok) {
    // Builds the path [m, bank, index]. When the index is automatic, element 2 is left as
    // make_list set it, and the creation writes the chosen index there; that element is read back
    // as the result.
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, 3), qel_res_ok);
    *elem(&l, 0) = m;
    *elem(&l, 1) = val_entier(bank);
    if (index >= 0) *elem(&l, 2) = val_long(index);
    EXPECT_EQ(qel_cree_instance_longue(&l, &m), want);
    i32 got = static_cast<i32>(elem(&l, 2)->data);
    release_value(&l);
    return got;
  }
  // Builds the same path but always with an explicit index. The caller owns the list and must
  // release it.
  Value chemin(i32 bank, i32 index) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, 3), qel_res_ok);
    *elem(&l, 0) = m;
    *elem(&l, 1) = val_entier(bank);
    *elem(&l, 2) = val_long(index);
    return l;
  }
  void detruit(i32 bank, i32 index) {
    Value l = chemin(bank, index);
    qel_detruit_objet(&l, 1, 1);
    release_value(&l);
  }
  // Reads the per-bank pair from the model's kObjCompteurs slot. Three automatic creations give
  // (3,3), and destroying index 1 gives (2,1). The first number is the count of live instances,
  // the second the index the next automatic creation takes.
  std::pair<i32, i32> paire(i32 bank) {
    Value* c = nullptr;
    EXPECT_EQ(qel_get_slot(kCtxEngine, &m, obj_atom(kObjCompteurs), &c), qel_res_ok);
    Value* p = elem(c, static_cast<u32>(bank));
    return {static_cast<i32>(elem(p, 0)->data), static_cast<i32>(elem(p, 1)->data)};
  }
  // Gives the entry count of the bank's paged array in kObjMembres, or 0 when the bank has no
  // array yet.
  u32 taille(i32 bank) {
    Value* c = nullptr;
    EXPECT_EQ(qel_get_slot(kCtxEngine, &m, obj_atom(kObjMembres), &c), qel_res_ok);
    u32 array = 0;
    EXPECT_EQ(qel_tableau_long(elem(c, static_cast<u32>(bank)), &array), qel_res_ok);
    return array ? at<PagedArrayHeader>(array)->count : 0;
  }
  Value m;
};

TEST_F(LongTest, AutomaticIndexesAndReuse) {
  EXPECT_EQ(cree(0, -1), 0);
  EXPECT_EQ(cree(0, -1), 1);
  EXPECT_EQ(cree(0, -1), 2);
  EXPECT_EQ(paire(0), std::make_pair(3, 3));
  detruit(0, 1);
  // The freed index 1 becomes the next automatic index, ahead of 3.
  EXPECT_EQ(paire(0), std::make_pair(2, 1));
  // This path is built while index 1 is free. It names whichever instance later occupies that
  // index, so existence is decided by position alone.
  Value l = chemin(0, 1);
  EXPECT_EQ(qel_existe_objet(kCtxInterp, &l), qel_res_echec);
  EXPECT_EQ(cree(0, -1), 1);
  EXPECT_EQ(paire(0), std::make_pair(3, 3));
  EXPECT_EQ(qel_existe_objet(kCtxInterp, &l), qel_res_ok);
  // Creating at an index that is already taken answers 16 and leaves both counters unchanged.
  cree(0, 1, 16);
  EXPECT_EQ(paire(0), std::make_pair(3, 3));
  release_value(&l);
}

TEST_F(LongTest, GivenIndexAndShrinking) {
  EXPECT_EQ(cree(2, 5), 5);
  // A given index of 5 makes the array cover indexes 0 to 5, so it has 6 entries even with a
  // single instance.
  EXPECT_EQ(taille(2), 6u);
  // The instance at 5 is counted as live, but the next automatic index stays 0, the lowest free
  // one.
  EXPECT_EQ(paire(2), std::make_pair(1, 0));
  EXPECT_EQ(cree(2, -1), 0);
  EXPECT_EQ(cree(2, 3), 3);
  detruit(2, 5);
  // With 0 and 3 live, destroying 5 trims the array down to the last live index: 4 entries.
  EXPECT_EQ(taille(2), 4u);
  Value idx = kFreeValue, b = val_entier(2);
  ASSERT_EQ(qel_dernier_indice_banque(kCtxInterp, &m, &b, &idx), qel_res_ok);
  EXPECT_EQ(idx.data, 3u);
  Value count = kFreeValue;
  ASSERT_EQ(qel_nb_instances_banque(kCtxInterp, &m, &b, &count), qel_res_ok);
  EXPECT_EQ(count.data, 2u);
  Value list = kFreeValue;
  ASSERT_EQ(qel_indices_instances_longues(kCtxInterp, &m, 2, &list), qel_res_ok);
  ASSERT_EQ(n_elements(&list), 2u);
  // The index list holds 0 and 3, and element 1 is 3, so indexes come in ascending order.
  EXPECT_EQ(elem(&list, 1)->data, 3u);
  release_value(&list);
}

TEST_F(LongTest, SlotValuesAndSearch) {
  cree(0, -1);
  cree(0, -1);
  Value k = atome("k"), k2 = atome("k2");
  Value l1 = chemin(0, 1);
  Value* c = nullptr;
  u32 created = 0;
  // The write call finds or creates the cell for k on record 1. It returns the cell in c and
  // reports the creation in `created`.
  ASSERT_EQ(qel_valeur_longue_ecriture(&l1, &k, &c, &created), qel_res_ok);
  EXPECT_EQ(created, 1u);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, c, "cherche"), qel_res_ok);
  ASSERT_EQ(qel_valeur_longue_ecriture(&l1, &k2, &c, &created), qel_res_ok);
  *c = val_entier(3);
  Value l0 = chemin(0, 0);
  // Record 0 gets a k2 cell that is left as created. The search below must skip it because it has
  // no k.
  ASSERT_EQ(qel_valeur_longue_ecriture(&l0, &k2, &c, &created), qel_res_ok);
  // Record 0 has k2 only: passed over.
  Value want = chaine("cherche"), out = kFreeValue;
  ASSERT_EQ(qel_cherche_long_par_slot(kCtxInterp, &m, 0, &k, &want, &out), qel_res_ok);
  // The answer is a path [m, bank, index], and its index element names record 1.
  EXPECT_EQ(elem(&out, 2)->data, 1u);
  release_value(&out);
  ASSERT_EQ(qel_valeur_longue_lecture(kCtxInterp, &l1, &k, &c), qel_res_ok);
  EXPECT_STREQ(string_text(*c), "cherche");
  // Removing k from record 1 leaves its k2 value untouched.
  ASSERT_EQ(qel_supprime_slot(&l1, &k, 0), qel_res_ok);
  EXPECT_EQ(qel_valeur_longue_lecture(kCtxInterp, &l1, &k, &c), qel_res_echec);
  ASSERT_EQ(qel_valeur_longue_lecture(kCtxInterp, &l1, &k2, &c), qel_res_ok);
  EXPECT_EQ(c->data, 3u);
  const CellPoolStats before = qel_stats_cellules();
  detruit(0, 1);
  // Destroying record 1 returns exactly one cell to the pool.
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count + 1);
  release_value(&l0);
  release_value(&l1);
  release_value(&want);
}

TEST_F(LongTest, MarkersAndASilentDestruction) {
  cree(1, 2);
  Value all = liste({m, val_entier(1)});
  Value k = val_entier(2), op_all = *obj_atom(kObjSelRetirer), on = *obj_atom(kObjMarqueOui);
  // The path [m, 1] without an index addresses the whole of bank 1, and marker key 2 is set to on
  // for all of it.
  ASSERT_EQ(qel_marque_instances_longues(kCtxInterp, &all, &k, &op_all, &on), qel_res_ok);
  Value free0 = chemin(1, 0), test = *obj_atom(kObjSelLire), out = kFreeValue;
  // Index 0 never received an instance, yet its marker reads back as the value set for the whole
  // bank.
  ASSERT_EQ(qel_marque_instances_longues(kCtxInterp, &free0, &k, &test, &out), qel_res_ok);
  EXPECT_EQ(out.data, on.data);
  Value bad = val_entier(5);
  // A marker key of 5 is refused with mauvais_type.
  EXPECT_EQ(qel_marque_instances_longues(kCtxInterp, &free0, &bad, &test, &out),
            qel_res_mauvais_type);
  // Output goes to a buffer that is cleared first, so only what the destruction writes is
  // captured. The log channel is restored before the buffer is checked.
  out_canal(qel_canal_tampon);
  out_capture_tampon().clear();
  detruit(1, 2);
  out_canal_log();
  const std::string& text = out_capture_tampon();
  EXPECT_EQ(text, "") << "a destruction writes nothing to the output channel";
  release_value(&all);
  release_value(&free0);
}

// Figures of the cell pool and the size-class pools in use.
struct Figures {
  // Cells in use: those made minus those free.
  u32 cells;
  // Blocks in use for each size class: chunks times blocks per chunk minus free blocks. For
  // example, 2 chunks of 64 blocks with 10 free give 118.
  std::vector<u32> blocks;
  // The defaulted equality compares the cell count and every class count, so any leak in any pool
  // makes two snapshots differ.
  bool operator==(const Figures&) const = default;
};
Figures figures() {
  Figures f{qel_stats_cellules().made - qel_stats_cellules().free_count, {}};
  for (u32 k = 0; k < kClassCount; ++k) {
    PoolStats p = qel_stats_classe(k);
    f.blocks.push_back(p.chunks * kSizeClasses[k].blocks_per_chunk - p.free_blocks);
  }
  return f;
}

// Random create / write / read / remove / destroy against a reference.
TEST_F(ModelTest, RandomizedAgainstReference) {
  constexpr int kObjects = 12, kKeys = 5, kSteps = 4000;
  Value m = modele("rand");
  std::vector<Value> keys, objs;
  for (int i = 0; i < kKeys; ++i) keys.push_back(slot(m));
  for (int i = 0; i < kObjects; ++i) objs.push_back(atome("r"));
  // Warm-up: the member slot and the pools reach their steady shape.
  Value w = instance(m);
  qel_detruit_objet(&w, 1, 1);
  // The snapshot is taken after the warm-up, so storage that first use allocates and keeps is not
  // counted as a leak at the end.
  const Figures start = figures();
  // An object is live exactly when it is a key here. Its inner map holds only the keys whose slot
  // is written, each with the numbers stored as strings.
  std::map<int, std::map<int, std::vector<i32>>> ref;  // object -> key -> list
  // The fixed seed makes every run take the same sequence of steps.
  std::mt19937 rng(1234);
  for (int step = 0; step < kSteps; ++step) {
    int o = static_cast<int>(rng() % kObjects), k = static_cast<int>(rng() % kKeys);
    Value& ov = objs[o];
    bool exists = ref.count(o) > 0;
    // Writes get two of the six outcomes, so slots fill faster than they are removed.
    switch (rng() % 6) {
      case 0:
        if (!exists) {
          ASSERT_EQ(qel_instancie_modele(kCtxEngine, &ov, &m, 0), qel_res_ok);
          // Inserts an empty slot map, which marks the object as live.
          ref[o];
        }
        break;
      case 1:
      case 2: {
        if (!exists) break;
        // The list may be empty; an empty list is still a written slot and must read back with 0
        // elements.
        std::vector<i32> vals(rng() % 4);
        for (auto& v : vals) v = static_cast<i32>(rng() % 1000);
        Value l = kFreeValue;
        ASSERT_EQ(qel_liste_vide(kCtxEngine, &l), qel_res_ok);
        for (i32 v : vals) {
          Value s = chaine(std::to_string(v).c_str());
          ASSERT_EQ(liste_ajoute_copie(&l, &s), qel_res_ok);
          release_value(&s);
        }
        ASSERT_EQ(qel_ecrit_slot(&ov, &keys[k], &l), qel_res_ok);
        release_value(&l);
        ref[o][k] = vals;
        break;
      }
      case 3: {
        // Writes a part of the slot's own value back into it.
        if (!exists || !ref[o].count(k) || ref[o][k].empty()) break;
        Value* c = nullptr;
        ASSERT_EQ(qel_get_slot(kCtxEngine, &ov, &keys[k], &c), qel_res_ok);
        Value part = liste({});
        // A copy of element 0 is made and released while the slot still holds the original.
        ASSERT_EQ(liste_ajoute_copie(&part, elem(c, 0)), qel_res_ok);
        release_value(&part);
        // The new value is element 0 of the old value itself, so the write must copy it before the
        // old list is released.
        ASSERT_EQ(qel_ecrit_slot_simple(&ov, &keys[k], elem(c, 0)), qel_res_ok);
        ASSERT_EQ(qel_get_slot(kCtxEngine, &ov, &keys[k], &c), qel_res_ok);
        ASSERT_EQ(c->tag, static_cast<u32>(qel_tag_chaine));
        // Back to a list holding that string.
        Value l = liste({*c});
        ASSERT_EQ(qel_ecrit_slot(&ov, &keys[k], &l), qel_res_ok);
        release_value(&l);
        // The slot now holds only the first string, so the reference keeps only the first number.
        ref[o][k].resize(1);
        break;
      }
      case 4:
        if (!exists) break;
        // This runs even when k was never written: removing an absent slot must still answer ok.
        ASSERT_EQ(qel_retire_slot(&ov, &keys[k]), qel_res_ok);
        ref[o].erase(k);
        break;
      case 5:
        // This also runs for objects that are not live, and destroying one must leave everything
        // as it was.
        qel_detruit_objet(&ov, 1, 1);
        ref.erase(o);
        break;
    }
    // Compare one object fully.
    int p = static_cast<int>(rng() % kObjects);
    // One object drawn at random is checked fully: its existence must match the reference, absent
    // keys must fail, and written keys must match in count and text.
    ASSERT_EQ(qel_existe_objet(kCtxInterp, &objs[p]) == qel_res_ok, ref.count(p) > 0);
    if (!ref.count(p)) continue;
    for (int kk = 0; kk < kKeys; ++kk) {
      Value out = kFreeValue;
      qel_res r = qel_lit_slot(kCtxInterp, &objs[p], &keys[kk], &out);
      auto it = ref[p].find(kk);
      if (it == ref[p].end()) {
        ASSERT_EQ(r, qel_res_echec);
        continue;
      }
      ASSERT_EQ(r, qel_res_ok);
      ASSERT_EQ(n_elements(&out), it->second.size());
      for (u32 i = 0; i < it->second.size(); ++i)
        ASSERT_EQ(std::string(string_text(*elem(&out, i))), std::to_string(it->second[i]));
      release_value(&out);
    }
  }
  std::set<u32> want;
  for (auto& [o, slots] : ref) want.insert(objs[o].data);
  auto got = membres(m);
  // Comparing as a set shows the same objects are members. The size check then rules out
  // duplicates.
  EXPECT_EQ(std::set<u32>(got.begin(), got.end()), want);
  EXPECT_EQ(got.size(), want.size());
  for (Value& o : objs) qel_detruit_objet(&o, 1, 1);
  EXPECT_TRUE(membres(m).empty());
  // Once every object is destroyed, all pools must be back at the warm-up figures.
  EXPECT_EQ(figures(), start);
}

}  // namespace
