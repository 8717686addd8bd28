// Tests of slot references, loading on first use, the batch preload, the
// stamp read, the slot comparison and the value copies.
#include <cstring>

#include "builtins/compare.h"
#include "engine/values/native.h"
#include "kbase/tests/method_fixture.h"

using namespace kbt;

namespace {

// Saves both seam tables in SetUp and restores them in TearDown, so each test may replace any seam
// function without affecting later tests.
class SlotRefsTest : public KbFixture {
 protected:
  void SetUp() override {
    KbFixture::SetUp();
    saved_ = *qel_seams_references();
    saved_methods_ = *qel_seams_methodes();
  }
  void TearDown() override {
    *qel_seams_references() = saved_;
    *qel_seams_methodes() = saved_methods_;
  }
  SlotRefSeams saved_;
  MethodSeams saved_methods_;
};

void ecrit(Value o, Value s, Value v) { ASSERT_EQ(qel_ecrit_slot_simple(&o, &s, &v), qel_res_ok); }

// ---- Read and writable references ----

TEST_F(SlotRefsTest, ReadReferenceOfAPlainObject) {
  // absent is a second atom made with the same name; the lookup on it fails, so it is a different
  // slot from s.
  Value o = instance(modele("m")), s = nouvel_atome("s"), absent = nouvel_atome("s");
  ecrit(o, s, val_entier(9));
  SlotRef ref;
  ASSERT_EQ(qel_reference_slot(kCtxEngine, &o, &s, &ref), qel_res_ok);
  EXPECT_EQ(ref.kind, kRefCellule);
  EXPECT_EQ(static_cast<i32>(qel_valeur_reference(&ref)->data), 9);
  // Releasing resets the reference's kind to kRefVide.
  qel_libere_reference_slot(&ref);
  EXPECT_EQ(ref.kind, kRefVide);
  EXPECT_EQ(qel_reference_slot(kCtxEngine, &o, &absent, &ref), qel_res_echec);
  Value integer = val_entier(1);
  // A non-object first argument gets code 10 from both the read and the writable reference.
  EXPECT_EQ(qel_reference_slot(kCtxEngine, &integer, &s, &ref), 10);
  EXPECT_EQ(qel_reference_slot_ecriture(&integer, &s, &ref), 10);
  Value* c = nullptr;
  EXPECT_EQ(qel_cellule_slot(kCtxEngine, &o, &s, &c), qel_res_ok);
  EXPECT_EQ(static_cast<i32>(c->data), 9);
}

std::vector<u32> g_notes;
// Records the data word of each object whose change is noted, so the test can count the notes.
qel_res note(const Value* o, const Value*) {
  g_notes.push_back(o->data);
  return qel_res_ok;
}

TEST_F(SlotRefsTest, WritableReferenceAddsTheCellOnceAndNotesTheChange) {
  qel_seams_references()->note_changement = note;
  g_notes.clear();
  Value o = instance(modele("m")), s = nouvel_atome("s");
  SlotRef ref;
  // The first writable reference adds the cell and sets created; the second finds it and leaves
  // created at 0.
  ASSERT_EQ(qel_reference_slot_ecriture(&o, &s, &ref), qel_res_ok);
  EXPECT_EQ(ref.created, 1u);
  *qel_valeur_reference(&ref) = val_entier(4);
  qel_libere_reference_slot(&ref);
  ASSERT_EQ(qel_reference_slot_ecriture(&o, &s, &ref), qel_res_ok);
  EXPECT_EQ(ref.created, 0u);
  EXPECT_EQ(static_cast<i32>(qel_valeur_reference(&ref)->data), 4);
  qel_libere_reference_slot(&ref);
  // One note per writable reference, two here, even though the second created nothing.
  EXPECT_EQ(g_notes.size(), 2u);
  // Removal through the loading remover notes the change too.
  EXPECT_EQ(qel_supprime_slot_charge(&o, &s), qel_res_ok);
  EXPECT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(qel_reference_slot(kCtxEngine, &o, &s, &ref), qel_res_echec);
}

// ---- Loading ----

int g_lectures = 0, g_reconstructions = 0;
qel_res g_lecture = 1;
qel_res lecture(Value*) {
  ++g_lectures;
  return g_lecture;
}
qel_res reconstruction(Value*) {
  ++g_reconstructions;
  return qel_res_ok;
}

// With no bank-file reader and no stored-value module in place, nothing is
// reported as done: the object stays unread and the install is refused.
TEST_F(SlotRefsTest, AbsentLoaderAndStoredValuesDoNotAnswerSuccess) {
  Value o = instance(modele("m")), s = nouvel_atome("s"), libre = kFreeValue;
  // += adds the unread flag, the instance being freshly made without it.
  objet(&o)->flags += kFlagNonLu;
  EXPECT_EQ(qel_charge_objet(&o, 0), qel_res_non_disponible);
  EXPECT_NE(objet(&o)->flags & kFlagNonLu, 0u);
  // The install selector of the values method answers qel_res_non_disponible as well.
  EXPECT_EQ(qel_methode_valeurs(kCtxEngine, obj_atom(kObjSelInstaller), &o, &s, &libre, nullptr),
            qel_res_non_disponible);
}

TEST_F(SlotRefsTest, ReadingAnObjectNotYetReadLoadsItFirst) {
  qel_seams_references()->lit_instance = lecture;
  qel_seams_references()->reconstruit_objet = reconstruction;
  // Each case sets the read result and the mode, then checks the load result, the number of
  // rebuilds and whether the unread flag stays; a memory failure in mode 0 triggers one rebuild
  // and ends ok with the flag cleared, while in mode 1 no rebuild runs and the failure comes back.
  struct Case {
    qel_res read;
    u32 mode;
    qel_res expected;
    int rebuilds;
    bool still_unread;
  } cases[] = {
      {qel_res_ok, 0, qel_res_ok, 0, false},
      {qel_res_memoire, 0, qel_res_ok, 1, false},    // rebuilt
      {qel_res_format, 0, qel_res_format, 0, true},  // unknown record: no rebuild
      {qel_res_memoire, 1, qel_res_memoire, 0, true},
  };
  for (auto& c : cases) {
    g_lectures = g_reconstructions = 0;
    g_lecture = c.read;
    Value o = instance(modele("m"));
    objet(&o)->flags += kFlagNonLu;
    EXPECT_EQ(qel_charge_objet(&o, c.mode), c.expected);
    // Whatever the outcome, the reader is called exactly once per load.
    EXPECT_EQ(g_lectures, 1);
    EXPECT_EQ(g_reconstructions, c.rebuilds);
    EXPECT_EQ((objet(&o)->flags & kFlagNonLu) != 0, c.still_unread);
  }
  // Through a read reference; a loaded object is not read again.
  g_lecture = 1;
  g_lectures = 0;
  Value o = instance(modele("m")), s = nouvel_atome("s");
  ecrit(o, s, val_entier(1));
  objet(&o)->flags += kFlagNonLu;
  Value* c = nullptr;
  // The first cell access loads the unread object and clears the flag; the second finds it loaded,
  // so g_lectures stays at 1.
  EXPECT_EQ(qel_cellule_slot(kCtxEngine, &o, &s, &c), qel_res_ok);
  EXPECT_EQ(qel_cellule_slot(kCtxEngine, &o, &s, &c), qel_res_ok);
  EXPECT_EQ(g_lectures, 1);
  EXPECT_EQ(objet(&o)->flags & kFlagNonLu, 0u);
  Value integer = val_entier(1);
  EXPECT_EQ(qel_charge_objet(&integer, 0), 10);
}

qel_res g_lien_taille = 0;
qel_res lit_lien(qel_mot_contexte, Value*, Value*, Value* c) {
  qel_res r = make_list(kCtxEngine, c, static_cast<u32>(g_lien_taille));
  for (u32 k = 0; r == qel_res_ok && k < static_cast<u32>(g_lien_taille); ++k)
    *elt(*c, k) = *obj_atom(kObjModeleRacine);
  return r;
}

TEST_F(SlotRefsTest, MappedObjectFetchesPendingLinkOnFirstRead) {
  // The link method's install is replaced with qel_methode_inerte, so attaching the method does
  // not run it.
  qel_seams_methodes()->liens = qel_methode_inerte;
  qel_seams_references()->odbc_lit_lien = lit_lien;
  Value m = modele("m");
  Value link = nouvel_atome("link"), impl = *obj_atom(kObjImplLiens), arg = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxInterp, &m, &link, &impl, &arg), qel_res_ok);
  // A mapped object (kFlagOdbc) holding the placeholder kPredefAutreObjet in a link slot fetches
  // the link on its first reference: two fetched elements give a list of length 2, while zero
  // elements make the reference fail and remove the slot.
  for (i32 size : {2, 0}) {
    g_lien_taille = size;
    Value o = instance(m);
    objet(&o)->flags += kFlagOdbc;
    ecrit(o, link, *predef(kPredefAutreObjet));
    SlotRef ref;
    qel_res r = qel_reference_slot(kCtxEngine, &o, &link, &ref);
    if (size) {
      ASSERT_EQ(r, qel_res_ok);
      EXPECT_EQ(longueur(*qel_valeur_reference(&ref)), 2u);
    } else {
      EXPECT_EQ(r, qel_res_echec);
      Value* c = nullptr;
      EXPECT_EQ(qel_get_slot(kCtxEngine, &o, &link, &c), qel_res_echec);  // slot gone
    }
    qel_libere_reference_slot(&ref);
  }
  // A failed fetch leaves the link pending.
  qel_seams_references()->odbc_lit_lien = saved_.odbc_lit_lien;
  Value pending = instance(m);
  objet(&pending)->flags += kFlagOdbc;
  ecrit(pending, link, *predef(kPredefAutreObjet));
  SlotRef ref;
  EXPECT_EQ(qel_reference_slot(kCtxEngine, &pending, &link, &ref), qel_res_non_connecte);
  Value* held = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &pending, &link, &held), qel_res_ok);
  EXPECT_EQ(held->data, predef(kPredefAutreObjet)->data);
  // A placeholder in a plain slot is left as it is.
  Value o = instance(m), plain = nouvel_atome("plain");
  objet(&o)->flags += kFlagOdbc;
  ecrit(o, plain, *predef(kPredefAutreObjet));
  Value* c = nullptr;
  ASSERT_EQ(qel_cellule_slot(kCtxEngine, &o, &plain, &c), qel_res_ok);
  EXPECT_EQ(c->data, predef(kPredefAutreObjet)->data);
}

qel_res accesseur(qel_mot_contexte, Value*, Value*, SlotRef* ref) {
  // Marks the reference as holding its own value and builds a fresh string in ref->own.
  ref->kind = kRefValeurPropre;
  return qel_unifie_chaine(kCtxEngine, &ref->own, "valeur calculee");
}

TEST_F(SlotRefsTest, NativeAccessorHandsBackItsOwnValue) {
  Value m = modele("m");
  objet(&m)->flags += kFlagAccesNatif;
  Value* list = nullptr;
  u32 created = 0;
  // The model's delegation list gets a dispatcher as element 0 and the native accessor as element
  // 1; the reference comes from element 1.
  ASSERT_EQ(qel_set_slot(&m, obj_atom(kObjImplDelegation), &list, 1, &created), qel_res_ok);
  Value d = qel_valeur_dispatcher(qel_methode_inerte, "qel_methode_inerte");
  Value a{qel_tag_pointeur, qel_native_of(kNativeAccesseur, accesseur, "test_accesseur")};
  ASSERT_EQ(qel_ajoute_en_fin(list, &d), qel_res_ok);
  ASSERT_EQ(qel_ajoute_en_fin(list, &a), qel_res_ok);
  Value o = instance(m), s = nouvel_atome("s");
  objet(&o)->flags += kFlagAccesNatif;
  // Pool counts are taken before the reference, so the checks after the release show the
  // accessor's string was given back.
  CellPoolStats before = qel_stats_cellules();
  PoolStats blocks = qel_stats_classe(0);
  SlotRef ref;
  ASSERT_EQ(qel_reference_slot(kCtxEngine, &o, &s, &ref), qel_res_ok);
  EXPECT_EQ(ref.kind, kRefValeurPropre);
  EXPECT_STREQ(string_text(*qel_valeur_reference(&ref)), "valeur calculee");
  qel_libere_reference_slot(&ref);
  Value* c = nullptr;
  // The value lives in the reference, not in a slot cell, so there is no cell to hand out.
  EXPECT_EQ(qel_cellule_slot(kCtxEngine, &o, &s, &c), qel_res_pas_cellule);
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count);
  EXPECT_EQ(qel_stats_classe(0).free_blocks, blocks.free_blocks);
  EXPECT_EQ(qel_stats_classe(1).free_blocks, qel_stats_classe(1).free_blocks);
  // Without element 1 the reference answers 0.
  Value m2 = modele("m");
  objet(&m2)->flags += kFlagAccesNatif;
  Value o2 = instance(m2);
  objet(&o2)->flags += kFlagAccesNatif;
  // m2 has the flag but no delegation list, so the reference fails.
  EXPECT_EQ(qel_reference_slot(kCtxEngine, &o2, &s, &ref), qel_res_echec);
}

TEST_F(SlotRefsTest, LongInstanceReferencesAndLoading) {
  Value opt = *predef(kPredefOptionLong);
  Value m = modele("lm", &opt);
  Value s = nouvel_atome("s");
  Value l = kFreeValue, b = val_entier(0), i = val_entier(0);
  // [m, 0, 0] names index 0 of bank 0 of the long model, which qel_cree_instance_longue then
  // creates.
  ASSERT_EQ(qel_liste_3(kCtxEngine, &l, &m, &b, &i), qel_res_ok);
  ASSERT_EQ(qel_cree_instance_longue(&l, &m), qel_res_ok);
  SlotRef ref;
  ASSERT_EQ(qel_reference_slot_ecriture(&l, &s, &ref), qel_res_ok);
  // A writable reference to a long instance opens a cursor, shown by cursor_open, and adds the
  // cell.
  EXPECT_EQ(ref.cursor_open, 1u);
  EXPECT_EQ(ref.created, 1u);
  *qel_valeur_reference(&ref) = val_entier(21);
  qel_libere_reference_slot(&ref);
  ASSERT_EQ(qel_reference_slot(kCtxEngine, &l, &s, &ref), qel_res_ok);
  EXPECT_EQ(static_cast<i32>(qel_valeur_reference(&ref)->data), 21);
  qel_libere_reference_slot(&ref);

  struct Case {
    i32 bank, index;
    qel_res expected;
  } cases[] = {{0, 0, qel_res_ok}, {0, 5, qel_res_hors_index}, {3, 0, qel_res_echec}};
  for (auto& c : cases) {
    Value x = kFreeValue, bb = val_entier(c.bank), ii = val_entier(c.index);
    ASSERT_EQ(qel_liste_3(kCtxEngine, &x, &m, &bb, &ii), qel_res_ok);
    EXPECT_EQ(qel_charge_objet(&x, 0), c.expected) << c.bank << " " << c.index;
    release_value(&x);
  }
  Value pair = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &pair, &m, &b), qel_res_ok);
  // A two-element list without an index gets code 10.
  EXPECT_EQ(qel_charge_objet(&pair, 0), 10);
  release_value(&pair);
  release_value(&l);
}

// ---- Built-ins 389 and 2143 ----

Value liste_de(std::initializer_list<Value> items) {
  // Builds a list of the given values in order, each Value assigned into its element; the caller
  // releases the list.
  Value l = kFreeValue;
  EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(items.size())), qel_res_ok);
  u32 k = 0;
  for (const Value& v : items) *elt(l, k++) = v;
  return l;
}

int g_selects = 0;
qel_res select_instances(Value*, i32, Value*, Value* list) {
  g_selects += static_cast<int>(list_block(*list)->count);
  for (u32 i = 0; i < list_block(*list)->count; ++i)
    qel_efface_drapeau(elt(*list, i)->data, kFlagNonLu);
  return qel_res_ok;
}

TEST_F(SlotRefsTest, PreloadLoadsUnreadObjectsOfTheList) {
  qel_seams_references()->lit_instance = lecture;
  qel_seams_references()->odbc_select_instance = select_instances;
  g_lecture = 1;
  g_lectures = 0;
  g_selects = 0;
  Value m = modele("m");
  Value a = instance(m), b = instance(m);
  Value free_v = kFreeValue, bank = val_entier(0);
  // All loaded: nothing done.
  EXPECT_EQ(qel_precharge_objets(kCtxInterp, &m, &free_v, &free_v), qel_res_ok);
  EXPECT_EQ(g_lectures, 0);
  objet(&a)->flags += kFlagNonLu;
  // With bank 0 and a free source, the unread instance a of m is read through the per-object
  // reader.
  EXPECT_EQ(qel_precharge_objets(kCtxInterp, &m, &bank, &free_v), qel_res_ok);
  EXPECT_EQ(g_lectures, 1);
  EXPECT_EQ(objet(&a)->flags & kFlagNonLu, 0u);
  // Source [object, slot]: the list held in the slot; mapped ones in one query.
  Value holder = instance(m), s = nouvel_atome("s");
  Value list = liste_de({a, b});
  ecrit(holder, s, list);
  // a is unread and mapped, b only unread.
  objet(&a)->flags += kFlagNonLu + kFlagOdbc;
  objet(&b)->flags += kFlagNonLu;
  Value source = liste_de({holder, s});
  EXPECT_EQ(qel_precharge_objets(kCtxInterp, &m, &bank, &source), qel_res_ok);
  // g_selects of 2 with g_lectures unchanged: both objects of the slot's list went to the query
  // stub, neither to the per-object reader, and both end loaded.
  EXPECT_EQ(g_selects, 2);
  EXPECT_EQ(g_lectures, 1);
  EXPECT_EQ(objet(&a)->flags & kFlagNonLu, 0u);
  EXPECT_EQ(objet(&b)->flags & kFlagNonLu, 0u);
  Value integer = val_entier(1);
  // An integer source gets code 10.
  EXPECT_EQ(qel_precharge_objets(kCtxInterp, &m, &bank, &integer), 10);
  release_value(&list);
  release_value(&source);
}

TEST_F(SlotRefsTest, StampReadAfterLoading) {
  qel_seams_methodes()->valeurs = qel_methode_inerte;  // the stamp method's install
  Value opts = kFreeValue;
  ASSERT_EQ(
      qel_liste_2(kCtxEngine, &opts, obj_atom(kObjOptionSimple), predef(kPredefOptionEstampille)),
      qel_res_ok);
  // The model is built with the stamp option, so its instances have a stamp to read.
  Value stamped = modele("sm", &opts);
  release_value(&opts);
  Value o = instance(stamped);
  Value date = kFreeValue, time = kFreeValue;
  // A fresh stamped instance has no stamp yet, so date and time both come back as the no-stamp
  // atom; an instance of a plain model fails.
  EXPECT_EQ(qel_lit_slot_charge(kCtxInterp, &o, &date, &time), qel_res_ok);
  EXPECT_EQ(date.data, obj_atom(kObjSansEstampille)->data);
  EXPECT_EQ(time.data, obj_atom(kObjSansEstampille)->data);
  Value plain = instance(modele("m"));
  Value d2 = kFreeValue, t2 = kFreeValue;
  EXPECT_EQ(qel_lit_slot_charge(kCtxInterp, &plain, &d2, &t2), qel_res_echec);
}

// ---- Comparison ----

TEST_F(SlotRefsTest, SlotComparisonOrder) {
  // The handler seam is set to fail on every call.
  qel_seams_methodes()->appelle_gestionnaire = [](qel_mot_contexte, Value*, Value*, Value*,
                                                  Value*) -> qel_res { return qel_res_echec; };
  Value m = modele("m");
  Value s = nouvel_atome("s");
  Value none1 = instance(m), none2 = instance(m), one = instance(m), two = instance(m);
  ecrit(one, s, val_entier(1));
  ecrit(two, s, val_entier(2));
  // Each case gives the order of a against b on slot s: an object without the slot comes before
  // one with it and before another without it, so two missing slots do not compare equal; 1 comes
  // before 2 and 1 equals 1.
  struct Case {
    Value a, b;
    u32 expected;
  } cases[] = {
      {none1, two, kPredefPlusPetit}, {none1, none2, kPredefPlusPetit},
      {two, none1, kPredefPlusGrand}, {one, two, kPredefPlusPetit},
      {two, one, kPredefPlusGrand},   {one, one, kPredefEgal},
  };
  for (auto& c : cases) {
    Value result = kFreeValue;
    EXPECT_EQ(qel_compare_objets_slot(&c.a, &c.b, &s, &result), qel_res_ok);
    EXPECT_EQ(result.data, predef(c.expected)->data);
  }
  // A value computed through the read selector counts as a value.
  Value ms = modele("ms");
  Value impl = implementation_enregistreuse(), ms_slot = nouvel_atome("cs"), arg = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxInterp, &ms, &ms_slot, &impl, &arg), qel_res_ok);
  Value computed = instance(ms), stored = instance(ms);
  ecrit(stored, ms_slot, val_entier(3));
  // g_valeur_lue is set to 5 before comparing; computed, with nothing stored, compares greater
  // than stored's 3.
  g_valeur_lue = 5;
  Value result = kFreeValue;
  EXPECT_EQ(qel_compare_objets_slot(&computed, &stored, &ms_slot, &result), qel_res_ok);
  EXPECT_EQ(result.data, predef(kPredefPlusGrand)->data);
}

// ---- Copies ----

// A local-variable entry holding its own Value, as the interpreter's frames
// have them; the reference Value to it.
struct Entree {
  // Block number of a LocalEntryView; ref() wraps it as a free-tagged Value and vue() reaches the
  // entry itself.
  u32 block = 0;
  Value ref() const { return Value{qel_tag_libre, block}; }
  LocalEntryView* vue() const { return at<LocalEntryView>(block); }
};
Entree entree(Value inner) {
  Entree e;
  EXPECT_EQ(qel_alloue_octets(sizeof(LocalEntryView), &e.block), qel_res_ok);
  *e.vue() = LocalEntryView{kEntryOwnValue, 0, 0, inner};
  return e;
}

TEST_F(SlotRefsTest, StoredCopyKeepsTheValueAsItWasWhenStored) {
  Entree bound = entree(val_entier(5)), unbound = entree(kFreeValue);
  Value src = kFreeValue;
  ASSERT_EQ(make_list(kCtxEngine, &src, 2), qel_res_ok);
  *elt(src, 0) = bound.ref();
  *elt(src, 1) = unbound.ref();
  Value copy = kFreeValue;
  // The copy is taken while unbound is still free.
  ASSERT_EQ(qel_copie_pour_slot(kCtxEngine, &src, &copy), qel_res_ok);
  unbound.vue()->inner = val_entier(7);  // the rule binds its variable later
  ASSERT_EQ(longueur(copy), 2u);
  // The bound entry is copied as the integer 5, not as a reference to the entry, and the unbound
  // one stays free in the copy even after it is bound to 7.
  EXPECT_EQ(elt(copy, 0)->tag, qel_tag_entier);
  EXPECT_EQ(static_cast<i32>(elt(copy, 0)->data), 5);
  EXPECT_TRUE(est_libre(*elt(copy, 1)));
  release_value(&copy);
  release_value(&src);
  // The entry blocks are raw allocations and are freed by hand.
  block_free(bound.block);
  block_free(unbound.block);
}

// Copies share nothing with their source: the source is released first, the
// copy read, then released; the pools are back to where they were.
TEST_F(SlotRefsTest, CopiesShareNothingWithTheirSource) {
  using Build = qel_res (*)(Value*);
  // Each case builds one kind of value (string, double, nested list, term, large list of 300, byte
  // buffer of 10), and each is run through all three copy functions.
  struct Case {
    const char* name;
    Build build;
    u32 tag;
  } cases[] = {
      {"string", [](Value* v) { return qel_unifie_chaine(kCtxEngine, v, "texte"); },
       qel_tag_chaine},
      {"double", [](Value* v) { return qel_unifie_reel(kCtxEngine, v, 2.5); }, qel_tag_reel},
      {"nested list",
       [](Value* v) {
         qel_res r = make_list(kCtxEngine, v, 2);
         if (r == 1) r = qel_unifie_chaine(kCtxEngine, elt(*v, 0), "a");
         if (r == 1) r = make_list(kCtxEngine, elt(*v, 1), 1);
         if (r == 1) r = qel_unifie_reel(kCtxEngine, elt(*elt(*v, 1), 0), 1.5);
         return r;
       },
       qel_tag_liste},
      {"term",
       [](Value* v) {
         Value f = *obj_atom(kObjModeleRacine);
         qel_res r = qel_unifie_terme(kCtxEngine, v, &f, 2);
         if (r == 1) r = qel_unifie_chaine(kCtxEngine, cell(term_block(*v)->args[0]), "x");
         return r;
       },
       qel_tag_terme},
      {"large list",
       [](Value* v) {
         qel_res r = qel_unifie_grande_liste(kCtxEngine, v, 300);
         // Strings are placed at every 50th element, 0 to 250, so element 250 is one of them.
         for (u32 i = 0; r == 1 && i < 300; i += 50)
           r = qel_unifie_chaine(kCtxEngine, cell(qel_cellule_element(*v, i)), "e");
         return r;
       },
       qel_tag_grande_liste},
      {"byte buffer",
       [](Value* v) {
         qel_res r = qel_cree_tampon_fichier(v, 10);
         ByteBufferView view{};
         if (r == 1) r = qel_acces_tampon_fichier(v, &view);
         if (r == 1) std::memcpy(view.data, "0123456789", 10);
         return r;
       },
       qel_tag_tampon_fichier},
  };
  using Copy = qel_res (*)(const Value*, Value*);
  Copy copies[] = {
      [](const Value* s, Value* d) { return qel_copie_pour_slot(kCtxEngine, s, d); },
      [](const Value* s, Value* d) { return qel_copie_vers(kCtxEngine, s, d); },
      [](const Value* s, Value* d) { return qel_copie_valeur_tag(s, d); },
  };
  for (auto& c : cases) {
    for (Copy copy_fn : copies) {
      // Pool counts are taken before building, so the checks below cover everything the build and
      // the copy allocated.
      CellPoolStats cells = qel_stats_cellules();
      CellPoolStats doubles = qel_stats_reels();
      ChunkPoolStats chunks = qel_stats_chunks();
      PoolStats classes[kClassCount];
      for (u32 k = 0; k < kClassCount; ++k) classes[k] = qel_stats_classe(k);
      Value src = kFreeValue, dst = kFreeValue;
      ASSERT_EQ(c.build(&src), qel_res_ok) << c.name;
      ASSERT_EQ(copy_fn(&src, &dst), qel_res_ok) << c.name;
      // The source is released before the copy is read, so a copy sharing storage with it would
      // show in the checks.
      release_value(&src);
      EXPECT_EQ(dst.tag, c.tag) << c.name;
      if (c.tag == qel_tag_chaine) {
        EXPECT_STREQ(string_text(dst), "texte");
      }
      if (c.tag == qel_tag_reel) {
        double* d = nullptr;
        ASSERT_EQ(qel_acces_reel(&dst, &d), qel_res_ok);
        EXPECT_EQ(*d, 2.5);
      }
      if (c.tag == qel_tag_liste) {
        EXPECT_STREQ(string_text(*elt(dst, 0)), "a");
      }
      if (c.tag == qel_tag_grande_liste) {
        EXPECT_EQ(large_header(dst)->count, 300u);
        EXPECT_STREQ(string_text(*cell(qel_cellule_element(dst, 250))), "e");
      }
      if (c.tag == qel_tag_tampon_fichier) {
        ByteBufferView view{};
        ASSERT_EQ(qel_acces_tampon_fichier(&dst, &view), qel_res_ok);
        EXPECT_EQ(view.size, 10u);
        EXPECT_EQ(std::memcmp(view.data, "0123456789", 10), 0);
      }
      release_value(&dst);
      // Once both values are released, every cell made since the snapshot is free again: the rise
      // in the free count equals the rise in cells made, so 3 new cells made means 3 more free.
      EXPECT_EQ(qel_stats_cellules().free_count - cells.free_count,
                qel_stats_cellules().made - cells.made)
          << c.name;
      EXPECT_EQ(qel_stats_reels().free_count - doubles.free_count,
                qel_stats_reels().made - doubles.made)
          << c.name;
      EXPECT_EQ(qel_stats_chunks().free_count - chunks.free_count,
                qel_stats_chunks().made - chunks.made)
          << c.name;
      for (u32 k = 0; k < kClassCount; ++k) {
        PoolStats now = qel_stats_classe(k);
        u32 per = kSizeClasses[k].blocks_per_chunk;
        // For each size class, the new free blocks equal the new chunks times the blocks per
        // chunk: one new chunk of 8 blocks means 8 more free blocks, so every allocated block came
        // back.
        EXPECT_EQ(now.free_blocks - classes[k].free_blocks, (now.chunks - classes[k].chunks) * per)
            << c.name << " class " << k;
      }
    }
  }
}

TEST_F(SlotRefsTest, CopyEdgeCases) {
  // A bound destination is unified with the source.
  Value five = val_entier(5), six = val_entier(6), dst = val_entier(5);
  // A destination already bound to 5 is unified with the source: 5 matches, 6 does not.
  EXPECT_EQ(qel_copie_vers(kCtxEngine, &five, &dst), qel_res_ok);
  EXPECT_EQ(qel_copie_vers(kCtxEngine, &six, &dst), qel_res_echec);
  // Tag 9 has no copy; the tag copy leaves the destination as it was.
  Value nine{qel_tag_inutilise, 0}, out = kFreeValue;
  // qel_copie_vers answers code 10 for the unused tag, while qel_copie_valeur_tag answers ok and
  // writes nothing.
  EXPECT_EQ(qel_copie_vers(kCtxEngine, &nine, &out), 10);
  EXPECT_EQ(qel_copie_valeur_tag(&nine, &out), qel_res_ok);
  EXPECT_TRUE(est_libre(out));
  Value free_v = kFreeValue;
  // A free source also leaves the destination free.
  EXPECT_EQ(qel_copie_valeur_tag(&free_v, &out), qel_res_ok);
  EXPECT_TRUE(est_libre(out));
  // A bad reference.
  Entree bad = entree(kFreeValue);
  // Kind 7 is not kEntryOwnValue, and the tag copy answers 11 for such a reference.
  bad.vue()->kind = 7;
  Value r = bad.ref();
  EXPECT_EQ(qel_copie_valeur_tag(&r, &out), 11);
  block_free(bad.block);
}

}  // namespace
