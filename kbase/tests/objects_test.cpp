// Tests of objects and slots: the slot store, checked access and demons,
// list-valued slots, stamps, the raw built-ins and the base objects.
#include <cstring>

#include "engine/values/native.h"
#include "kbase/seams.h"
#include "kbase/tests/kb_fixture.h"

namespace {

class SlotStoreTest : public KbTest {};

// These helpers read through slot_keys without checking that it is non-zero, so they are used only
// after a slot has been written.
u32 keys_count(const Value& o) { return at<SlotKeyArray>(objet(&o)->slot_keys)->count; }
u32 key_at(const Value& o, u32 i) { return at<SlotKeyArray>(objet(&o)->slot_keys)->keys[i]; }

// An ASSERT inside this helper returns from the helper only; the test goes on.
void write_int(const Value& o, const Value& k, i32 n) {
  Value v = val_entier(n);
  ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, &v), qel_res_ok);
}
i32 read_int(const Value& o, const Value& k) {
  Value* c = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  // -999 marks a read that found no cell.
  return c ? static_cast<i32>(c->data) : -999;
}

TEST_F(SlotStoreTest, RemovingClosesTheGapAndKeepsTheEmptyKeyArray) {
  Value o = atome("o"), a = atome("a"), b = atome("b"), c = atome("c");
  write_int(o, a, 1);
  write_int(o, b, 2);
  write_int(o, c, 3);
  // Removing the middle key shifts c down to position 1, and the values stay aligned with their
  // keys: a still reads 1 and c reads 3.
  ASSERT_EQ(qel_supprime_slot(&o, &b, 0), qel_res_ok);
  EXPECT_EQ(keys_count(o), 2u);
  EXPECT_EQ(key_at(o, 0), a.data);
  EXPECT_EQ(key_at(o, 1), c.data);
  EXPECT_EQ(read_int(o, a), 1);
  EXPECT_EQ(read_int(o, c), 3);
  Value* cl = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &o, &b, &cl), qel_res_echec);
  // Absent slot: 1, nothing changes.
  EXPECT_EQ(qel_supprime_slot(&o, &b, 0), qel_res_ok);
  ASSERT_EQ(qel_supprime_slot(&o, &a, 0), qel_res_ok);
  ASSERT_EQ(qel_supprime_slot(&o, &c, 0), qel_res_ok);
  // Removing the last slot keeps the key array, now empty, and leaves the value as an empty list.
  // The next write reuses both.
  u32 array = objet(&o)->slot_keys;
  EXPECT_NE(array, 0u);
  EXPECT_EQ(keys_count(o), 0u);
  EXPECT_EQ(objet(&o)->value.tag, static_cast<u32>(qel_tag_liste));
  EXPECT_EQ(n_elements(&objet(&o)->value), 0u);
  write_int(o, b, 9);
  EXPECT_EQ(keys_count(o), 1u);
  EXPECT_EQ(read_int(o, b), 9);
}

TEST_F(SlotStoreTest, SetSlotFindsOrAdds) {
  Value o = atome("o"), k = atome("k"), other = atome("x");
  Value* c = nullptr;
  // created starts at 9 so that both 1 and 0 prove the call wrote it.
  u32 created = 9;
  ASSERT_EQ(qel_set_slot(&o, &k, &c, 1, &created), qel_res_ok);
  EXPECT_EQ(created, 1u);
  // With the create flag set, a new cell is added and starts out holding a list.
  EXPECT_EQ(c->tag, static_cast<u32>(qel_tag_liste));
  *c = val_entier(5);  // an immediate: nothing owned is dropped
  ASSERT_EQ(qel_set_slot(&o, &k, &c, 1, &created), qel_res_ok);
  EXPECT_EQ(created, 0u);
  EXPECT_EQ(c->tag, static_cast<u32>(qel_tag_entier));
  // With the create flag clear and the key absent, the call still answers ok, but the cell it
  // gives back is free.
  ASSERT_EQ(qel_set_slot(&o, &other, &c, 0, &created), qel_res_ok);
  EXPECT_TRUE(est_libre(*c));
  Value n = val_entier(1);
  // An integer is refused with mauvais_type, whether it stands as the object or as the key.
  EXPECT_EQ(qel_set_slot(&n, &k, &c, 0, &created), qel_res_mauvais_type);
  EXPECT_EQ(qel_get_slot(kCtxEngine, &o, &n, &c), qel_res_mauvais_type);
}

TEST_F(SlotStoreTest, AtomHoldingAHandlerTakesNoSlot) {
  Value o = atome("builtin"), k = atome("k");
  // The atom's value is made a pointer. Such an atom refuses slots and keeps its value.
  objet(&o)->value = Value{qel_tag_pointeur, 3};
  Value* c = nullptr;
  u32 created = 0;
  EXPECT_EQ(qel_set_slot(&o, &k, &c, 0, &created), qel_res_echec);
  EXPECT_EQ(objet(&o)->slot_keys, 0u);
  EXPECT_EQ(objet(&o)->value.tag, static_cast<u32>(qel_tag_pointeur));
}

// Writing a value that shares storage with the slot's old value: the copy is
// made before the old value is released.
TEST_F(SlotStoreTest, WriteOfAPartOfTheOldValueIsSafe) {
  Value o = atome("o"), k = atome("k");
  Value inner = liste({val_entier(2), chaine("deux")});
  Value s = chaine("texte");
  // outer is [1, inner, s], so element 1 of the stored value is a list that lives inside the old
  // value.
  Value outer = liste({val_entier(1), inner, s});
  ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, &outer), qel_res_ok);
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  // The new value is part of the old one; after the write the slot must equal inner.
  ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, elem(c, 1)), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  EXPECT_TRUE(egaux(c, &inner));
  // The value itself, read from the slot.
  ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, c), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  EXPECT_TRUE(egaux(c, &inner));
  // Through the raw built-in and the demon setter too.
  Value part = *elem(c, 1);
  // The raw write takes element 1 of inner, the string "deux", from inside the current value.
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxInterp, &o, &k, elem(c, 1)), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  EXPECT_STREQ(string_text(*c), "deux");
  (void)part;
  release_value(&outer);
  release_value(&inner);
  release_value(&s);
}

TEST_F(SlotStoreTest, RawBuiltinsCopyAndFailWhenAbsent) {
  Value o = atome("o"), k = atome("k"), out = kFreeValue;
  EXPECT_EQ(qel_lit_slot_brut(kCtxInterp, &o, &k, &out), qel_res_echec);
  Value v = liste({val_entier(7), chaine("x")});
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxInterp, &o, &k, &v), qel_res_ok);
  ASSERT_EQ(qel_lit_slot_brut(kCtxInterp, &o, &k, &out), qel_res_ok);
  EXPECT_TRUE(egaux(&out, &v));
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  // The raw read gives a separate copy: out's block is not the slot cell's block.
  EXPECT_NE(c->data, out.data);  // a copy, not the same block
  Value n = val_entier(1);
  EXPECT_EQ(qel_ecrit_slot_brut(kCtxInterp, &n, &k, &v), qel_res_mauvais_type);
  EXPECT_EQ(qel_lit_slot_brut(kCtxInterp, &o, &n, &out), qel_res_mauvais_type);
  release_value(&v);
  release_value(&out);
}

// Integers, longs, atoms and natives are written and read as they stand; a
// slot holding one is written with its own cell, and read into targets that
// are free, equal (a short against a long or a double of the same number
// included) or different.
TEST_F(SlotStoreTest, RawScalarsWriteAndReadAsTheyStand) {
  Value o = atome("o"), k = atome("k");
  Value s = chaine("ancienne");
  // A string is stored first, so the first scalar write has to replace an owned value.
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxInterp, &o, &k, &s), qel_res_ok);
  release_value(&s);
  const Value scalars[] = {val_entier(-32768), val_long(100000), atome("a"),
                           Value{qel_tag_pointeur, 1}};
  for (const Value& w : scalars) {
    Value v = w;
    ASSERT_EQ(qel_ecrit_slot_brut(kCtxInterp, &o, &k, &v), qel_res_ok);
    Value* c = nullptr;
    ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
    EXPECT_EQ(c->tag, w.tag);
    EXPECT_EQ(c->data, w.data);
    // Writing the slot's own cell back into the slot must leave the scalar unchanged.
    ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, c), qel_res_ok);
    ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
    EXPECT_EQ(c->tag, w.tag);
    EXPECT_EQ(c->data, w.data);
    Value out = kFreeValue;
    ASSERT_EQ(qel_lit_slot_brut(kCtxInterp, &o, &k, &out), qel_res_ok);
    EXPECT_EQ(out.tag, w.tag);
    EXPECT_EQ(out.data, w.data);
  }
  Value five = val_entier(5);
  ASSERT_EQ(qel_ecrit_slot_brut(kCtxInterp, &o, &k, &five), qel_res_ok);
  Value reel = kFreeValue;
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &reel, 5.0), qel_res_ok);
  struct Case {
    Value target;
    qel_res want;
  };
  const Case cases[] = {{val_entier(5), qel_res_ok}, {val_long(5), qel_res_ok},
                        {reel, qel_res_ok},          {val_entier(6), qel_res_echec},
                        {atome("b"), qel_res_echec}, {chaine("5"), qel_res_echec}};
  // Reading into a bound target compares instead of copying. A 5 held as integer, long or real
  // matches; 6, an atom or the string "5" do not. In every case the target is left as it was.
  for (const Case& t : cases) {
    Value target = t.target;
    EXPECT_EQ(qel_lit_slot_brut(kCtxInterp, &o, &k, &target), t.want) << target.tag;
    EXPECT_EQ(target.tag, t.target.tag);
    EXPECT_EQ(target.data, t.target.data);
  }
  release_value(&reel);
  // Releases the string target made for cases[5].
  Value last = cases[5].target;
  release_value(&last);
}

class CheckedTest : public KbTest {};

TEST_F(CheckedTest, RefusalsOfTheCheckedWrite) {
  Value parent = modele("parent");
  Value child = modele("child", nullptr, &parent);
  Value declared = slot(child), on_parent = slot(parent);
  Value plain = atome("plain");
  Value inst = instance(child), not_inst = atome("ni");
  Value v = val_entier(3);
  struct Case {
    Value o, k;
    qel_res want;
  } cases[] = {
      {inst, declared, qel_res_ok},
      {not_inst, declared, 15},
      {inst, plain, 14},
      {inst, on_parent, 14},
      {v, declared, qel_res_mauvais_type},
      {inst, v, qel_res_mauvais_type},
  };
  for (const Case& c : cases) EXPECT_EQ(qel_ecrit_slot(&c.o, &c.k, &v), c.want);
  Value out = kFreeValue;
  ASSERT_EQ(qel_lit_slot(kCtxEngine, &inst, &declared, &out), qel_res_ok);
  EXPECT_EQ(out.data, 3u);
  Value other = slot(child);
  // other is declared but was never written, so the checked read fails.
  EXPECT_EQ(qel_lit_slot(kCtxEngine, &inst, &other, &out), qel_res_echec);
  EXPECT_EQ(qel_a_slot(kCtxEngine, &inst, &declared), qel_res_ok);
  EXPECT_EQ(qel_retire_slot(&inst, &declared), qel_res_ok);
  EXPECT_EQ(qel_a_slot(kCtxEngine, &inst, &declared), qel_res_echec);
}

// The demon's answer is set by the test before each call, and the selector it last received is
// recorded for checking.
i32 g_demon_answer = 0;
u32 g_demon_selector = 0;
// The native demon records its selector and returns the test's answer. On a read selector it also
// writes 77 into the value.
qel_res demon_natif(qel_mot_contexte, Value* sel, Value*, Value*, Value* value) {
  g_demon_selector = sel->data;
  if (sel->data == obj_atom(kObjDemonLecture)->data) *value = val_entier(77);
  return g_demon_answer;
}

TEST_F(CheckedTest, DemonProtocol) {
  Value demon_opt = *obj_atom(kObjOptionDemon);
  Value m = modele("dm", &demon_opt);
  EXPECT_TRUE(objet(&m)->flags & kFlagDemon);
  Value k = slot(m);
  Value i = atome("inst");
  // No demon on a model with the demon flag: the creation answers 0, the
  // instance stays attached.
  EXPECT_EQ(qel_instancie_modele(kCtxEngine, &i, &m, 0), qel_res_echec);
  EXPECT_TRUE(objet(&i)->flags & kFlagInstance);
  Value v = val_entier(5);
  // Demon flag without a demon: 0 and nothing written.
  EXPECT_EQ(qel_ecrit_slot(&i, &k, &v), qel_res_echec);
  Value* c = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &i, &k, &c), qel_res_echec);
  // Wraps demon_natif as a native handler so it can be set as the model's demon.
  Value native{qel_tag_pointeur, qel_native_of(kNativeHandler, demon_natif, "demon_natif")};
  ASSERT_EQ(qel_fixe_demon(kCtxInterp, &m, &native), qel_res_ok);
  // The demon handles the write itself: the slot is not written.
  g_demon_answer = qel_res_ok;
  EXPECT_EQ(qel_ecrit_slot(&i, &k, &v), qel_res_ok);
  EXPECT_EQ(g_demon_selector, obj_atom(kObjDemonEcriture)->data);
  EXPECT_EQ(qel_get_slot(kCtxEngine, &i, &k, &c), qel_res_echec);
  // The demon declines: the plain write runs.
  g_demon_answer = qel_res_echec;
  EXPECT_EQ(qel_ecrit_slot(&i, &k, &v), qel_res_ok);
  EXPECT_EQ(qel_get_slot(kCtxEngine, &i, &k, &c), qel_res_ok);
  // An absent slot is asked of the read demon.
  Value k2 = slot(m), out = kFreeValue;
  g_demon_answer = qel_res_ok;
  // Reading the absent slot k2 goes to the demon with the read selector, and the demon's 77
  // becomes the result.
  EXPECT_EQ(qel_lit_slot(kCtxEngine, &i, &k2, &out), qel_res_ok);
  EXPECT_EQ(g_demon_selector, obj_atom(kObjDemonLecture)->data);
  EXPECT_EQ(out.data, 77u);
  // A demon of another kind: 11.
  Value bad = val_entier(1);
  ASSERT_EQ(qel_fixe_demon(kCtxInterp, &m, &bad), qel_res_ok);
  EXPECT_EQ(qel_ecrit_slot(&i, &k, &v), qel_res_mauvaise_sorte);
  // A script procedure demon: no procedure runs, the plain write is made.
  Value proc = atome("proc");
  ASSERT_EQ(qel_fixe_demon(kCtxInterp, &m, &proc), qel_res_ok);
  Value v2 = val_entier(8);
  EXPECT_EQ(qel_ecrit_slot(&i, &k, &v2), qel_res_ok);
  EXPECT_EQ(qel_get_slot(kCtxEngine, &i, &k, &c), qel_res_ok);
  EXPECT_EQ(c->data, 8u);
}

class ListSlotTest : public KbTest {};

TEST_F(ListSlotTest, AddRemoveAndElements) {
  Value o = atome("o"), k = atome("k"), a = atome("a"), b = atome("b");
  ASSERT_EQ(qel_ajoute_a_slot_liste(&o, &k, &a), qel_res_ok);
  Value ab = liste({a, b});
  // Adding [a, b] to a slot that holds a adds only b: an element already present is not added
  // twice.
  ASSERT_EQ(qel_ajoute_a_slot_liste(&o, &k, &ab), qel_res_ok);
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &c), qel_res_ok);
  EXPECT_EQ(atomes_de(c), (std::vector<u32>{a.data, b.data}));
  // The slot's own list given back: nothing added.
  ASSERT_EQ(qel_ajoute_a_slot_liste(&o, &k, c), qel_res_ok);
  EXPECT_EQ(n_elements(c), 2u);
  // Removal takes a out of the same list that c points to, so c shows [b] without a second read.
  ASSERT_EQ(qel_retire_de_slot_liste(&o, &k, &a), qel_res_ok);
  EXPECT_EQ(atomes_de(c), (std::vector<u32>{b.data}));
  Value n = val_entier(1);
  EXPECT_EQ(qel_ajoute_a_slot_liste(&o, &k, &n), qel_res_mauvais_type);
  Value k2 = atome("k2");
  write_int(o, k2, 4);
  // A slot holding an integer is not a list: both adding and removing answer mauvaise_sorte.
  EXPECT_EQ(qel_ajoute_a_slot_liste(&o, &k2, &a), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_retire_de_slot_liste(&o, &k2, &a), qel_res_mauvaise_sorte);
  // Element cells.
  Value k3 = atome("k3");
  // Reading element 2 of an absent slot fails. The cell call creates the slot and gives a cell at
  // that position.
  ASSERT_EQ(qel_element_slot(kCtxEngine, &o, 2, &k3, &c), qel_res_echec);
  ASSERT_EQ(qel_cellule_element_slot(&o, 2, &k3, &c), qel_res_ok);
  *c = val_entier(42);
  ASSERT_EQ(qel_element_slot(kCtxEngine, &o, 2, &k3, &c), qel_res_ok);
  EXPECT_EQ(c->data, 42u);
  // Position 3 was never made, so reading it fails.
  EXPECT_EQ(qel_element_slot(kCtxEngine, &o, 3, &k3, &c), qel_res_echec);
  // Lists of lists, grown with empty lists.
  Value k4 = atome("k4"), x = val_entier(6);
  // Adding x at position 2 of an absent slot fills positions 0 and 1 with empty lists, giving 3
  // elements. Only position 2 holds one element, x.
  ASSERT_EQ(qel_ajoute_slot_liste(&o, &k4, &x, 2), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k4, &c), qel_res_ok);
  ASSERT_EQ(n_elements(c), 3u);
  EXPECT_EQ(n_elements(elem(c, 0)), 0u);
  EXPECT_EQ(n_elements(elem(c, 2)), 1u);
  release_value(&ab);
}

TEST_F(ListSlotTest, DeclaringSlots) {
  Value m = modele("m"), s = atome("s"), plain = atome("plain");
  ASSERT_EQ(qel_ajoute_slot_modele(&s, &m), qel_res_ok);
  // Declaring the same slot twice is accepted, but the model's slot list keeps a single entry.
  ASSERT_EQ(qel_ajoute_slot_modele(&s, &m), qel_res_ok);
  EXPECT_TRUE(objet(&s)->flags & kFlagSlot);
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &m, obj_atom(kObjSlots), &c), qel_res_ok);
  EXPECT_EQ(atomes_de(c), (std::vector<u32>{s.data}));
  // Declaring a slot on a non-model answers 17, and declaring an instance as a slot answers 21.
  EXPECT_EQ(qel_ajoute_slot_modele(&s, &plain), 17);
  Value i = instance(m);
  EXPECT_EQ(qel_ajoute_slot_modele(&i, &m), 21);
}

class StampTest : public KbTest {
 protected:
  // The clock is removed after each test, so a later test starts without one.
  // NoStampWithoutAWorkingClock relies on this.
  void TearDown() override {
    qel_installe_horloge(nullptr);
    KbTest::TearDown();
  }
  // The engine clock as the system installs it: a day number counted from
  // 1 January 1900 and the seconds of that day.
  static qel_res horloge(i32* day, i32* seconds) {
    *day = kJour;
    *seconds = kSecondes;
    return qel_res_ok;
  }
  // A clock that fails passes qel_res_echec_systeme back through the stamp call.
  static qel_res horloge_en_panne(i32*, i32*) { return qel_res_echec_systeme; }
  static constexpr i32 kJour = 46005;  // 14 December 2025
  static constexpr i32 kSecondes = 100;
};

TEST_F(StampTest, StampIsDayAndSeconds) {
  qel_installe_horloge(horloge);
  Value m = modele("st");
  // The += adds the flag bit to the model's flags from modele.
  objet(&m)->flags += kFlagEstampille;
  Value i = instance(m);
  Value day = kFreeValue, secs = kFreeValue;
  ASSERT_EQ(qel_lit_estampille(kCtxEngine, &i, &day, &secs), qel_res_ok);
  // Before any stamp, the day reads back as the kObjSansEstampille atom.
  EXPECT_EQ(day.data, obj_atom(kObjSansEstampille)->data);
  ASSERT_EQ(qel_estampille_objet(&i), qel_res_ok);
  day = secs = kFreeValue;
  ASSERT_EQ(qel_lit_estampille(kCtxEngine, &i, &day, &secs), qel_res_ok);
  EXPECT_EQ(day.tag, static_cast<u32>(qel_tag_long));
  EXPECT_EQ(day.data, static_cast<u32>(kJour));
  EXPECT_EQ(secs.data, static_cast<u32>(kSecondes));
  Value bad = val_entier(1);
  // A stamp slot holding an integer makes the stamp read answer mauvaise_sorte.
  ASSERT_EQ(qel_ecrit_slot_simple(&i, obj_atom(kObjEstampille), &bad), qel_res_ok);
  EXPECT_EQ(qel_lit_estampille(kCtxEngine, &i, &day, &secs), qel_res_mauvaise_sorte);
  Value m2 = modele("nost");
  Value j = instance(m2);
  // On a model without the stamp flag, stamping answers ok but writes no stamp slot.
  EXPECT_EQ(qel_estampille_objet(&j), qel_res_ok);
  Value* c = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &j, obj_atom(kObjEstampille), &c), qel_res_echec);
  EXPECT_EQ(qel_lit_estampille(kCtxEngine, &j, &day, &secs), qel_res_echec);
}

TEST_F(StampTest, NoStampWithoutAWorkingClock) {
  Value m = modele("st");
  objet(&m)->flags += kFlagEstampille;
  Value i = instance(m);
  // Without any installed clock, stamping answers non_disponible. With a failing clock the failure
  // is passed on, and no slot is written in either case.
  EXPECT_EQ(qel_estampille_objet(&i), qel_res_non_disponible);
  qel_installe_horloge(horloge_en_panne);
  EXPECT_EQ(qel_estampille_objet(&i), qel_res_echec_systeme);
  Value* c = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, &i, obj_atom(kObjEstampille), &c), qel_res_echec);
}

class FootprintTest : public KbTest {};

TEST_F(FootprintTest, SizesOfObjects) {
  Value o = atome("o"), k = atome("k"), size = kFreeValue, list = kFreeValue;
  ASSERT_EQ(qel_taille_objet(kCtxInterp, &o, &size, &list), qel_res_ok);
  EXPECT_EQ(size.data, 56u);
  EXPECT_EQ(n_elements(&list), 0u);
  release_value(&list);
  Value s = chaine("abc");
  ASSERT_EQ(qel_ecrit_slot_simple(&o, &k, &s), qel_res_ok);
  size = kFreeValue;
  ASSERT_EQ(qel_taille_objet(kCtxInterp, &o, &size, &list), qel_res_ok);
  // 48 + list (12 + 4 + 12 for the string) + keys (4 + 4)
  EXPECT_EQ(size.data, 48u + 28u + 8u);
  ASSERT_EQ(n_elements(&list), 1u);
  EXPECT_EQ(elem(elem(&list, 0), 0)->data, k.data);
  // Each entry of the size list is [slot key, bytes of that slot's value]; the string counts 12.
  EXPECT_EQ(elem(elem(&list, 0), 1)->data, 12u);
  release_value(&list);
  ASSERT_EQ(qel_supprime_slot(&o, &k, 0), qel_res_ok);
  size = kFreeValue;
  ASSERT_EQ(qel_taille_objet(kCtxInterp, &o, &size, &list), qel_res_ok);
  // After the slot is removed the size is 64, above the fresh atom's 56, because the emptied key
  // array and the empty value list are kept.
  EXPECT_EQ(size.data, 64u);
  release_value(&list);
  Value n = val_entier(3);
  size = kFreeValue;
  // An integer is not an object and counts 0 bytes.
  ASSERT_EQ(qel_taille_objet(kCtxInterp, &n, &size, &list), qel_res_ok);
  EXPECT_EQ(size.data, 0u);
  release_value(&list);
  release_value(&s);
}

TEST_F(FootprintTest, ModelSlotBuiltin) {
  Value m = modele("m"), s = atome("s"), out = kFreeValue, plain = atome("p");
  EXPECT_EQ(qel_lit_slot_modele(kCtxInterp, &s, &m, &out), qel_res_echec);
  // A non-model answers 17, and asking for the kObjMembres slot answers 20.
  EXPECT_EQ(qel_lit_slot_modele(kCtxInterp, &s, &plain, &out), 17);
  EXPECT_EQ(qel_lit_slot_modele(kCtxInterp, obj_atom(kObjMembres), &m, &out), 20);
  Value v = val_entier(4);
  ASSERT_EQ(qel_ecrit_slot_simple(&m, &s, &v), qel_res_ok);
  // The model's own slot value is what comes back.
  EXPECT_EQ(qel_lit_slot_modele(kCtxInterp, &s, &m, &out), qel_res_ok);
  EXPECT_EQ(out.data, 4u);
}

TEST_F(KbTest, BaseObjects) {
  Value root = *obj_atom(kObjModeleRacine);
  EXPECT_TRUE(objet(&root)->flags & kFlagModele);
  // The root model is its own class.
  EXPECT_EQ(objet(&root)->class_word, root.data);
  EXPECT_EQ(objet(obj_atom(kObjModeleBase))->class_word, root.data);
  EXPECT_EQ(objet(obj_atom(kObjModeleRappel))->class_word, obj_atom(kObjModeleSysteme)->data);
  EXPECT_EQ(objet(obj_atom(kObjConteneur))->class_word, obj_atom(kObjModeleSysteme)->data);
  for (u32 c : {kObjMembres, kObjSlots, kObjLiens})
    EXPECT_EQ(objet(obj_atom(c))->flags & kSorteSlotLien, kSorteSlotLien);
  // kObjCompteurs carries exactly kFlagSlot, while the three slots above carry the link kind bits.
  EXPECT_EQ(objet(obj_atom(kObjCompteurs))->flags, kFlagSlot);
  EXPECT_STREQ(atom_name(obj_atom(kObjModeleRacine)->data), "kb_1228");
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, obj_atom(kObjConteneur), obj_atom(kObjSlots), &c), qel_res_ok);
  EXPECT_EQ(atomes_de(c), (std::vector<u32>{obj_atom(kObjListeEnregistrements)->data}));
  // The models under the root are its members of bank 0.
  Value members = kFreeValue;
  // Bank 0 of the root lists ModeleBase but not the root itself, even though the root's class word
  // names itself.
  ASSERT_EQ(qel_instances_banque(kCtxEngine, &root, 0, &members), qel_res_ok);
  auto ms = atomes_de(&members);
  EXPECT_NE(std::find(ms.begin(), ms.end(), obj_atom(kObjModeleBase)->data), ms.end());
  EXPECT_EQ(std::find(ms.begin(), ms.end(), root.data), ms.end());
  release_value(&members);
}

}  // namespace
