// Tests of the object-model initialisation, the method-record pool, method
// attachment, the inert, procedure and delegating implementations and
// message sending.
#include "builtins/compare.h"
#include "host/memory.h"
#include "kbase/tests/method_fixture.h"

using namespace kbt;

namespace {

// The fixture prepares the knowledge base once and clears the recorded calls and canned answers
// before each test.
class MethodsTest : public KbFixture {};

// A copy of object-atom cell k, used as a message selector.
Value sel(u32 k) { return *obj_atom(k); }

// Attaches a fresh method slot of implementation impl to the model.
Value slot_methode(const Value& model, const Value& impl, Value arg = kFreeValue) {
  // Attaches a fresh slot atom to the model. Model and implementation are copied because the
  // attach call takes non-const pointers, and arg stays free unless given.
  Value s = nouvel_atome("slot");
  Value m = model, i = impl;
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &s, &i, &arg), qel_res_ok);
  return s;
}

// Sends a selector to receiver r for slot s and releases the result, so callers see only the code.
qel_res envoie(Value r, Value s, u32 selector, Value* arg) {
  Value m = sel(selector), result = kFreeValue;
  qel_res res = send_message(kCtxInterp, &r, &s, &m, arg, &result);
  release_value(&result);
  return res;
}

// Counts the entries in the object's method-model slot list. It answers 0 when that slot cannot be
// read.
u32 attachements(const Value& o) {
  Value* c = nullptr;
  return qel_get_slot(kCtxEngine, &o, obj_atom(kObjModeleMethode), &c) == qel_res_ok ? longueur(*c)
                                                                                     : 0;
}

// ---- Initialisation ----

TEST_F(MethodsTest, InitialisationMakesMethodModelAndImplementations) {
  Value* mm = obj_atom(kObjModeleMethode);
  ASSERT_EQ(mm->tag, qel_tag_atome);
  EXPECT_EQ(objet(mm)->flags & 0x1B, 0x1Bu);  // model bit and 0x19
  EXPECT_EQ(objet(mm)->class_word, obj_atom(kObjModeleRacine)->data);
  // Each of cells 59 to 63 must be an implementation atom. Its descriptor, wrapped as a native
  // pointer, must give a dispatcher.
  for (u32 k : {59u, 60u, 61u, 62u, 63u}) {
    Value* impl = obj_atom(k);
    ASSERT_EQ(impl->tag, qel_tag_atome) << k;
    EXPECT_EQ(objet(impl)->flags & kFlagImplementation, kFlagImplementation) << k;
    Value native{qel_tag_pointeur, objet(impl)->descriptor};
    EXPECT_NE(qel_dispatcher_de(&native), nullptr) << k;
  }
  for (u32 k : {9u, 10u, 12u, 13u, 22u, 25u, 58u, 271u, 294u, 327u})
    EXPECT_EQ(obj_atom(k)->tag, qel_tag_atome) << k;
  // The initialisation also allocates the long-instance cache table, and the test pins its word at
  // offset 4 to 12.
  EXPECT_NE(g_tableaux_cache_longs, 0u);
  EXPECT_EQ(word_at(g_tableaux_cache_longs + 4), 12u);
  // The initialisation cannot run twice.
  EXPECT_NE(qel_init_modeles_objets(), qel_res_ok);
  // Attaching a dispatcher to the inert implementation, which already is one, answers code 21.
  Value again = qel_valeur_dispatcher(qel_methode_inerte, "qel_methode_inerte");
  EXPECT_EQ(qel_attache_implementation(obj_atom(kObjImplInerte), &again), 21);
}

TEST_F(MethodsTest, AttachImplementationChecks) {
  // The rows run in order on the same atoms: plain succeeds once and then gets 21. A model atom
  // also gets 21, and a non-atom on either side is a bad type.
  Value native = qel_valeur_dispatcher(qel_methode_inerte, "qel_methode_inerte");
  Value integer = val_entier(3);
  Value plain = nouvel_atome("plain");
  Value model = modele("m");
  struct Case {
    Value atom;
    Value native;
    qel_res expected;
  } cases[] = {
      {integer, native, qel_res_mauvais_type},
      {plain, integer, qel_res_mauvais_type},
      {model, native, 21},
      {plain, native, qel_res_ok},
      {plain, native, 21},  // already an implementation
  };
  for (auto& c : cases) EXPECT_EQ(qel_attache_implementation(&c.atom, &c.native), c.expected);
  EXPECT_EQ(objet(&plain)->descriptor, native.data);
}

// ---- Pool ----

TEST_F(MethodsTest, PoolGrowsByBlocksOfFifty) {
  // Allocates one record more than are free, which forces exactly one new block. For example, with
  // 7 free, eight allocations use the 7 and the first record of the new block, leaving
  // kMethodRecordsPerBlock - 1.
  MethodPoolStats before = qel_stats_methodes();
  u32 need = before.free_left + 1;
  u32 last = 0;
  for (u32 i = 0; i < need; ++i) {
    ASSERT_EQ(qel_alloue_enregistrement_methode(&last), qel_res_ok);
    MethodRecord* r = at<MethodRecord>(last);
    EXPECT_TRUE(est_libre(r->dispatcher));
    EXPECT_EQ(r->reserve[0], 0u);
  }
  MethodPoolStats after = qel_stats_methodes();
  EXPECT_EQ(after.blocks, before.blocks + 1);
  EXPECT_EQ(after.free_left, kMethodRecordsPerBlock - 1);
}

TEST_F(MethodsTest, PoolRefusalLeavesPoolAsItWas) {
  u32 rec = 0;
  while (qel_stats_methodes().free_left) ASSERT_EQ(qel_alloue_enregistrement_methode(&rec), 1);
  MethodPoolStats before = qel_stats_methodes();
  // Makes the next host allocation fail. The refused growth must add no block and leave none free;
  // after the reset, one allocation adds exactly one block.
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_NE(qel_alloue_enregistrement_methode(&rec), qel_res_ok);
  host_mem_reset_faults();
  MethodPoolStats after = qel_stats_methodes();
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.free_left, 0u);
  EXPECT_EQ(qel_alloue_enregistrement_methode(&rec), qel_res_ok);
  EXPECT_EQ(qel_stats_methodes().blocks, before.blocks + 1);
}

// ---- Attachment ----

TEST_F(MethodsTest, AttachMakesMethodSlotAndCallsInstall) {
  // Traced: the attach makes s a method slot whose record holds the implementation, the method
  // marker and an empty list. The install selector reaches the recording dispatcher once with no
  // result pointer, and the model gets one entry.
  Value m = modele("m");
  Value impl = implementation_enregistreuse();
  Value s = slot_methode(m, impl);
  EXPECT_TRUE(qel_est_slot_methode(&s));
  MethodRecord* rec = qel_enregistrement_methode(&s);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->implementation.data, impl.data);
  EXPECT_EQ(rec->marqueur.data, obj_atom(kObjMarqueurMethode)->data);
  EXPECT_EQ(longueur(rec->vide), 0u);
  EXPECT_EQ(rec->vide.tag, qel_tag_liste);
  ASSERT_EQ(g_appels.size(), 1u);
  EXPECT_EQ(g_appels[0].selector, obj_atom(kObjSelInstaller)->data);
  EXPECT_TRUE(g_appels[0].result_null);
  EXPECT_EQ(attachements(m), 1u);
}

TEST_F(MethodsTest, AttachingTwiceAddsNoSecondEntryButInstallsAgain) {
  Value m = modele("m");
  Value impl = implementation_enregistreuse();
  Value s = slot_methode(m, impl);
  // obj_atom(...)[0] is the same cell as *obj_atom(...).
  Value other = obj_atom(kObjImplInerte)[0], arg = kFreeValue;
  // A different implementation atom: the first one stays.
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &s, &other, &arg), qel_res_ok);
  // The second attach adds no entry, but it sends install again, so two calls are recorded.
  EXPECT_EQ(attachements(m), 1u);
  EXPECT_EQ(g_appels.size(), 2u);
  EXPECT_EQ(qel_enregistrement_methode(&s)->implementation.data, impl.data);
}

TEST_F(MethodsTest, AttachRefusals) {
  Value m = modele("m");
  Value inert = *obj_atom(kObjImplInerte);
  Value declared = nouvel_atome("declared");
  ASSERT_EQ(qel_ajoute_slot_modele(&declared, &m), qel_res_ok);
  Value not_native = nouvel_atome("notnative");
  Value fresh = nouvel_atome("fresh");
  Value integer = val_entier(4), free_v = kFreeValue;
  // The rows run in order. fresh is reused after the not-native refusal and then gets 21, yet it
  // is still no method slot at the end.
  struct Case {
    Value object, slot, impl;
    qel_res expected;
  } cases[] = {
      {m, declared, inert, 21},                   // a slot of another kind
      {m, integer, inert, qel_res_mauvais_type},  // slot neither atom nor list
      {m, fresh, integer, qel_res_mauvais_type},  // implementation not an atom
      {m, fresh, not_native, 25},                 // not native
      {m, fresh, inert, 21},                      // left an instance by the refusal
  };
  for (auto& c : cases)
    EXPECT_EQ(qel_attache_methode(kCtxInterp, &c.object, &c.slot, &c.impl, &free_v), c.expected);
  EXPECT_FALSE(qel_est_slot_methode(&fresh));
}

// The slot and value lists pair up by position, with one install per slot in list order. A free
// value attaches each slot again, for three more installs. A shorter list gives 11 and an integer
// gives 10, and both are refused before any install, so the count stays 6.
TEST_F(MethodsTest, AttachListOfSlotsPairwiseOrWithTheSameFreeValue) {
  Value m = modele("m");
  Value impl = implementation_enregistreuse();
  Value slots = kFreeValue, values = kFreeValue;
  Value s[3] = {nouvel_atome("s"), nouvel_atome("s"), nouvel_atome("s")};
  Value v[3] = {val_entier(1), val_entier(2), val_entier(3)};
  ASSERT_EQ(qel_liste_3(kCtxEngine, &slots, &s[0], &s[1], &s[2]), qel_res_ok);
  ASSERT_EQ(qel_liste_3(kCtxEngine, &values, &v[0], &v[1], &v[2]), qel_res_ok);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &slots, &impl, &values), qel_res_ok);
  ASSERT_EQ(g_appels.size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(g_appels[k].slot, s[k].data);
    EXPECT_TRUE(qel_est_slot_methode(&s[k]));
  }
  EXPECT_EQ(attachements(m), 3u);
  // With a free value each slot is attached again with it.
  Value free_v = kFreeValue;
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &slots, &impl, &free_v), qel_res_ok);
  EXPECT_EQ(g_appels.size(), 6u);
  // A value list shorter than the slot list is refused before anything.
  Value shorter = kFreeValue;
  ASSERT_EQ(qel_liste_1(kCtxEngine, &shorter, &v[0]), qel_res_ok);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &slots, &impl, &shorter), 11);
  Value integer = val_entier(2);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &m, &slots, &impl, &integer), 10);
  EXPECT_EQ(g_appels.size(), 6u);
  release_value(&slots);
  release_value(&values);
  release_value(&shorter);
}

// b is element 1 of a two-object list. Its single entry has four elements: element 1 is b, and
// elements 2 and 3 hold 1 and 2.
TEST_F(MethodsTest, AttachToListOfObjectsNotesEachPosition) {
  Value a = modele("a"), b = modele("b");
  Value objs = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &objs, &a, &b), qel_res_ok);
  Value impl = implementation_enregistreuse();
  Value s = nouvel_atome("s"), arg = kFreeValue;
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &objs, &s, &impl, &arg), qel_res_ok);
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &b, obj_atom(kObjModeleMethode), &c), qel_res_ok);
  ASSERT_EQ(longueur(*c), 1u);
  Value* entry = elt(*c, 0);
  ASSERT_EQ(longueur(*entry), 4u);
  EXPECT_EQ(elt(*entry, 1)->data, b.data);
  EXPECT_EQ(static_cast<i32>(elt(*entry, 2)->data), 1);
  EXPECT_EQ(static_cast<i32>(elt(*entry, 3)->data), 2);
  release_value(&objs);
}

// A declaration stub that counts its calls and answers g_declaration. It is put into every
// declare_table entry.
qel_res g_declaration = 0;
int g_declarations = 0;
qel_res declaration(Value*, Value*, Value*) {
  ++g_declarations;
  return g_declaration;
}

// For an atom flagged as a table, attaching stored values calls the declaration stub once instead
// of making a method slot. Another implementation gives 10, and the slot atom keeps no flags. The
// seams are saved and restored around the test because they are process-wide.
TEST_F(MethodsTest, DatabaseClassDeclaresInsteadOfAttaching) {
  MethodSeams saved = *qel_seams_methodes();
  for (auto& d : qel_seams_methodes()->declare_table) d = declaration;
  g_declaration = 1;
  Value cls = nouvel_atome("table");
  objet(&cls)->flags = kFlagTable;
  Value s = nouvel_atome("col"), arg = kFreeValue;
  Value column = *obj_atom(kObjImplValeurs), other = *obj_atom(kObjImplInerte);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &cls, &s, &column, &arg), qel_res_ok);
  EXPECT_EQ(g_declarations, 1);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &cls, &s, &other, &arg), 10);
  EXPECT_FALSE(qel_est_slot_methode(&s));
  EXPECT_EQ(objet(&s)->flags, 0u);
  *qel_seams_methodes() = saved;
}

// ---- Sending ----

qel_res g_gestionnaire = 0;
int g_gestionnaires = 0;
// A handler stub that counts its calls and answers g_gestionnaire.
qel_res gestionnaire(qel_mot_contexte, Value*, Value*, Value*, Value*) {
  ++g_gestionnaires;
  return g_gestionnaire;
}

// The slot sent is the model itself, not a method slot, so the handler seam answers and the
// recording dispatcher sees nothing. Once the saved seams are back, the same send is not
// available.
TEST_F(MethodsTest, SendToPlainSlotIsAHandlerCall) {
  MethodSeams saved = *qel_seams_methodes();
  qel_seams_methodes()->appelle_gestionnaire = gestionnaire;
  g_gestionnaire = 1;
  Value m = modele("m");
  Value o = instance(m);
  Value arg = kFreeValue;
  EXPECT_EQ(envoie(o, m, kObjSelLire, &arg), qel_res_ok);
  EXPECT_EQ(g_gestionnaires, 1);
  EXPECT_TRUE(g_appels.empty());
  *qel_seams_methodes() = saved;
  // Without the handler layer the send is not available.
  EXPECT_EQ(envoie(o, m, kObjSelLire, &arg), qel_res_non_disponible);
}

// An integer slot or an integer selector answers code 10.
TEST_F(MethodsTest, SendRefusesNonAtomSlotOrSelector) {
  Value m = modele("m");
  Value o = instance(m);
  Value s = slot_methode(m, *obj_atom(kObjImplInerte));
  Value integer = val_entier(1), arg = kFreeValue, result = kFreeValue;
  Value selector = sel(kObjSelLire);
  EXPECT_EQ(send_message(kCtxInterp, &o, &integer, &selector, &arg, &result), 10);
  EXPECT_EQ(send_message(kCtxInterp, &o, &s, &integer, &arg, &result), 10);
}

// The inert implementation answers ok for the four selectors and for the procedure cell used as a
// selector, and it leaves the argument free every time.
TEST_F(MethodsTest, InertAnswersOneAndLeavesArgumentUnbound) {
  Value m = modele("m");
  Value o = instance(m);
  Value s = slot_methode(m, *obj_atom(kObjImplInerte));
  for (u32 k : {kObjSelLire, kObjSelEcrire, kObjSelCompte, kObjSelInstaller, kObjImplProcedure}) {
    Value arg = kFreeValue;
    EXPECT_EQ(envoie(o, s, k, &arg), qel_res_ok) << k;
    EXPECT_TRUE(est_libre(arg));
  }
}

// Receiver shapes: each row is built and sent with the read or query selector.
TEST_F(MethodsTest, ReceiverKinds) {
  // An expected code of 1 means the dispatcher was reached exactly once; any other code means it
  // was not reached. A free element after an instance is refused for a read but accepted for a
  // query, and a free first element is refused.
  Value m = modele("m");
  Value impl = implementation_enregistreuse();
  Value s = slot_methode(m, impl);
  Value i1 = instance(m), i2 = instance(m);
  Value plain = nouvel_atome("plain");
  Value model_only = m;
  Value free_v = kFreeValue, integer = val_entier(5);
  Value lm_opt = *predef(kPredefOptionLong);
  Value long_model = modele("lm", &lm_opt);
  Value bank = val_entier(0), idx = val_entier(0);
  struct Case {
    const char* name;
    std::vector<Value> elements;  // empty with is_list false: the atom alone
    bool is_list;
    Value atom;
    u32 selector;
    qel_res expected;
  } cases[] = {
      {"instance", {}, false, i1, kObjSelLire, 1},
      {"plain atom", {}, false, plain, kObjSelLire, 15},
      {"model", {}, false, model_only, kObjSelLire, 15},
      {"integer", {}, false, integer, kObjSelLire, 10},
      {"one element", {i1}, true, free_v, kObjSelLire, 1},
      {"one integer", {integer}, true, free_v, kObjSelLire, 10},
      {"path", {i1, i2}, true, free_v, kObjSelLire, 1},
      {"path non-instance", {i1, plain}, true, free_v, kObjSelLire, 15},
      {"path free, read", {i1, free_v}, true, free_v, kObjSelLire, 10},
      {"path free, query", {i1, free_v}, true, free_v, kObjSelRequete, 1},
      {"path free first", {free_v, i1}, true, free_v, kObjSelRequete, 10},
      {"path integer", {i1, integer}, true, free_v, kObjSelRequete, 10},
      {"long instance", {long_model, bank, idx}, true, free_v, kObjSelLire, 1},
      {"three, last not atom", {i1, i2, integer}, true, free_v, kObjSelLire, 1},
      {"three instances", {i1, i2, i1}, true, free_v, kObjSelLire, 1},
      {"three with plain", {i1, plain, i2}, true, free_v, kObjSelLire, 15},
  };
  for (auto& c : cases) {
    g_appels.clear();
    Value r = c.atom;
    if (c.is_list) {
      r = kFreeValue;
      // The list cells are overwritten directly after make_list, and the list is released after
      // each row.
      ASSERT_EQ(make_list(kCtxEngine, &r, static_cast<u32>(c.elements.size())), 1);
      for (u32 k = 0; k < c.elements.size(); ++k) *elt(r, k) = c.elements[k];
    }
    Value arg = kFreeValue;
    EXPECT_EQ(envoie(r, s, c.selector, &arg), c.expected) << c.name;
    EXPECT_EQ(g_appels.size(), c.expected == 1 ? 1u : 0u) << c.name;
    if (c.is_list) release_value(&r);
  }
}

// A row [table class, bank 0, index 3] passes the receiver check and sets the flag to 1.
TEST_F(MethodsTest, ReceiverCheckSetsRowFlagForTableRows) {
  Value cls = nouvel_atome("cls");
  objet(&cls)->flags = kFlagTable;
  Value row = kFreeValue, b = val_entier(0), n = val_entier(3);
  ASSERT_EQ(qel_liste_3(kCtxEngine, &row, &cls, &b, &n), qel_res_ok);
  Value s = nouvel_atome("s"), m = sel(kObjSelLire);
  u32 flag = 0;
  EXPECT_EQ(qel_verifie_recepteur(&row, &s, &m, &flag), qel_res_ok);
  EXPECT_EQ(flag, 1u);
  release_value(&row);
}

qel_res g_sql = 0;
// A stub that takes any list as a table row and answers failure for everything else.
qel_res ligne(qel_mot_contexte, const Value* v) {
  return v->tag == qel_tag_liste ? qel_res_ok : qel_res_echec;
}
qel_res sql(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*) { return g_sql; }

// A one-element list counts as a row, so the read goes to the SQL stub, and its 19 comes back
// unchanged.
TEST_F(MethodsTest, TableRowsGoToTheDatabaseLayer) {
  MethodSeams saved = *qel_seams_methodes();
  qel_seams_methodes()->est_instance_table = ligne;
  qel_seams_methodes()->sql_lit_slot = sql;
  g_sql = 19;
  Value row = kFreeValue, a = val_entier(1);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &row, &a), qel_res_ok);
  Value s = nouvel_atome("plain"), arg = kFreeValue;
  EXPECT_EQ(envoie(row, s, kObjSelLire, &arg), 19);
  release_value(&row);
  *qel_seams_methodes() = saved;
}

// Model dispatch overrides: element 0 of the model's list replaces the method's
// dispatcher; a missing or empty list refuses the message.
TEST_F(MethodsTest, OverridesOfNativeModels) {
  // With native access set on both the model and the instance, the send fails while the model has
  // no delegation list, and still fails when that list is empty. Once a dispatcher is appended, it
  // receives the call with slot s. Index 1 of a one-element list then fails.
  Value m = modele("m");
  Value s = slot_methode(m, *obj_atom(kObjImplInerte));
  objet(&m)->flags += kFlagAccesNatif;
  Value o = instance(m);
  objet(&o)->flags += kFlagAccesNatif;
  Value arg = kFreeValue;
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_echec);  // no list
  Value* list = nullptr;
  u32 created = 0;
  // Creates an empty value on the model under the delegation cell; list points at it for the
  // append below.
  ASSERT_EQ(qel_set_slot(&m, obj_atom(kObjImplDelegation), &list, 1, &created), qel_res_ok);
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_echec);  // empty list
  Value native = qel_valeur_dispatcher(enregistre, "test_enregistre");
  ASSERT_EQ(qel_ajoute_en_fin(list, &native), qel_res_ok);
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_ok);
  ASSERT_EQ(g_appels.size(), 1u);
  EXPECT_EQ(g_appels[0].slot, s.data);
  // A path whose second element answers through overrides uses them too.
  g_appels.clear();
  Value plain_inst = instance(modele("p"));
  Value path = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &path, &plain_inst, &o), qel_res_ok);
  EXPECT_EQ(envoie(path, s, kObjSelLire, &arg), qel_res_ok);
  EXPECT_EQ(g_appels.size(), 1u);
  release_value(&path);
  Value out = kFreeValue;
  EXPECT_EQ(qel_element_natif_modele(&m, 1, &out), qel_res_echec);
}

// ---- Procedure implementation ----

struct AppelProcedure {
  u32 procedure;
  u32 count;
  std::vector<Value> args;
};
std::vector<AppelProcedure> g_procedures;
// Copies the procedure, count and arguments. With four arguments, it binds the fourth to 77 when
// it is free.
qel_res procedure(u32 proc, Value* const* args, u32 count) {
  AppelProcedure a{proc, count, {}};
  for (u32 i = 0; i < count; ++i) a.args.push_back(*args[i]);
  g_procedures.push_back(a);
  if (count == 4) {
    Value* out = nullptr;
    deref_value(args[3], &out);
    if (est_libre(*out)) qel_unifie_entier(kCtxEngine, out, 77);
  }
  return qel_res_ok;
}

// Installs the procedure stub before each test, and TearDown puts back the seams saved before it.
class ProcedureTest : public MethodsTest {
 protected:
  void SetUp() override {
    MethodsTest::SetUp();
    saved_ = *qel_seams_methodes();
    qel_seams_methodes()->appel_procedure = procedure;
    g_procedures.clear();
  }
  void TearDown() override { *qel_seams_methodes() = saved_; }
  MethodSeams saved_;
};

// A read calls the procedure with four arguments: selector, receiver, slot and the argument, which
// the stub binds to 77.
TEST_F(ProcedureTest, ReadCallsProcedureWithFourArguments) {
  Value m = modele("m");
  Value o = instance(m);
  Value proc = nouvel_atome("proc");
  Value s = slot_methode(m, *obj_atom(kObjImplProcedure), proc);
  Value arg = kFreeValue;
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_ok);
  ASSERT_EQ(g_procedures.size(), 1u);
  EXPECT_EQ(g_procedures[0].procedure, proc.data);
  ASSERT_EQ(g_procedures[0].count, 4u);
  EXPECT_EQ(g_procedures[0].args[0].data, obj_atom(kObjSelLire)->data);
  EXPECT_EQ(g_procedures[0].args[1].data, o.data);
  EXPECT_EQ(g_procedures[0].args[2].data, s.data);
  EXPECT_EQ(arg.tag, qel_tag_entier);
  EXPECT_EQ(static_cast<i32>(arg.data), 77);
}

TEST_F(ProcedureTest, CallSelectorPassesTheArgumentList) {
  Value m = modele("m");
  Value o = instance(m);
  Value s = slot_methode(m, *obj_atom(kObjImplProcedure), nouvel_atome("proc"));
  // Lists of 0 and 10 are passed as the argument list, so for n=10 the last argument is 9. A list
  // of 11 answers 26 before any call.
  for (u32 n : {0u, 10u, 11u}) {
    g_procedures.clear();
    Value list = kFreeValue;
    ASSERT_EQ(make_list(kCtxEngine, &list, n), qel_res_ok);
    for (u32 k = 0; k < n; ++k) *elt(list, k) = val_entier(static_cast<i32>(k));
    qel_res r = envoie(o, s, kObjImplProcedure, &list);
    if (n <= 10) {
      EXPECT_EQ(r, qel_res_ok);
      ASSERT_EQ(g_procedures.size(), 1u);
      EXPECT_EQ(g_procedures[0].count, n);
      if (n) {
        EXPECT_EQ(g_procedures[0].args[n - 1].data, n - 1);
      }
    } else {
      EXPECT_EQ(r, 26);
      EXPECT_TRUE(g_procedures.empty());
    }
    release_value(&list);
  }
  Value integer = val_entier(3);
  // An argument that is not a list answers 10.
  EXPECT_EQ(envoie(o, s, kObjImplProcedure, &integer), 10);
}

TEST_F(ProcedureTest, InstallRules) {
  Value m = modele("m");
  Value p1 = nouvel_atome("p"), p2 = nouvel_atome("p");
  Value s = slot_methode(m, *obj_atom(kObjImplProcedure), p1);
  Value free_v = kFreeValue, empty = kFreeValue, integer = val_entier(1);
  ASSERT_EQ(qel_liste_vide(kCtxEngine, &empty), qel_res_ok);
  struct Case {
    Value object, value;
    qel_res expected;
  } cases[] = {
      {m, p1, qel_res_ok},     // the same procedure again
      {m, p2, qel_res_echec},  // a different bound procedure
      {m, free_v, 10},         // free value
      {empty, p1, 10},         // empty object list
      {integer, p1, 10},       // any other object
  };
  // Install on a procedure slot: the same procedure is ok and a different bound one fails. A free
  // value, an empty object list or any other object gives 10.
  for (auto& c : cases)
    EXPECT_EQ(qel_methode_procedure(kCtxEngine, obj_atom(kObjSelInstaller), &c.object, &s, &c.value,
                                    nullptr),
              c.expected);
  // A model whose value for the slot is an empty list: 10 when called.
  Value m2 = modele("m");
  Value* c = nullptr;
  u32 created = 0;
  // The created value of s on m2 is an empty list, so reading it gives 10.
  ASSERT_EQ(qel_set_slot(&m2, &s, &c, 1, &created), qel_res_ok);
  Value o2 = instance(m2), arg = kFreeValue;
  EXPECT_EQ(envoie(o2, s, kObjSelLire, &arg), 10);
  // A model without value: no procedure, 0.
  Value o3 = instance(modele("m"));
  EXPECT_EQ(envoie(o3, s, kObjSelLire, &arg), 0);
  release_value(&empty);
}

TEST_F(ProcedureTest, PathEntriesAreFoundAndReplaced) {
  Value ma = modele("pa"), mb = modele("pb");
  Value p1 = nouvel_atome("p"), p2 = nouvel_atome("p");
  Value models = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &models, &mb, &ma), qel_res_ok);
  Value s = nouvel_atome("s"), impl = *obj_atom(kObjImplProcedure);
  ASSERT_EQ(qel_attache_methode(kCtxInterp, &models, &s, &impl, &p1), qel_res_ok);
  // The entry lives on the first model in the standard order.
  Value first = kFreeValue, res = kFreeValue;
  ASSERT_EQ(qel_compare_ordre(&ma, &mb, &res), qel_res_ok);
  // The entry sits on whichever model comes first in the standard order: ma when ma compares
  // smaller, otherwise mb.
  first = res.data == predef(kPredefPlusPetit)->data ? ma : mb;
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &first, &s, &c), qel_res_ok);
  ASSERT_EQ(longueur(*c), 2u);
  EXPECT_TRUE(est_libre(*elt(*c, 0)));
  // Installing again on the path replaces the procedure.
  ASSERT_EQ(qel_attache_methode(kCtxInterp, &models, &s, &impl, &p2), qel_res_ok);
  ASSERT_EQ(qel_get_slot(kCtxEngine, &first, &s, &c), qel_res_ok);
  EXPECT_EQ(longueur(*c), 2u);
  Value ia = instance(ma), ib = instance(mb), arg = kFreeValue;
  Value path = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &path, &ia, &ib), qel_res_ok);
  EXPECT_EQ(envoie(path, s, kObjSelLire, &arg), qel_res_ok);
  ASSERT_EQ(g_procedures.size(), 1u);
  EXPECT_EQ(g_procedures[0].procedure, p2.data);
  // A path of other models finds no entry: the call answers 10.
  Value path2 = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &path2, &ia, &ia), qel_res_ok);
  Value arg2 = kFreeValue;
  EXPECT_EQ(envoie(path2, s, kObjSelLire, &arg2), 10);
  release_value(&models);
  release_value(&path);
  release_value(&path2);
}

TEST_F(ProcedureTest, SetAndFillWriteAsStoredValues) {
  MethodSeams* seams = qel_seams_methodes();
  // Set and fill go to the stored-values seam as a write and never call the procedure. TearDown
  // restores this seam.
  seams->valeurs = enregistre;
  Value m = modele("m");
  Value o = instance(m);
  Value s = slot_methode(m, *obj_atom(kObjImplProcedure), nouvel_atome("proc"));
  Value v = val_entier(3);
  EXPECT_EQ(envoie(o, s, kObjSelFixer, &v), qel_res_ok);
  Value fill = *qel_selecteur_remplir(), result = kFreeValue;
  EXPECT_EQ(send_message(kCtxInterp, &o, &s, &fill, &v, &result), qel_res_ok);
  ASSERT_EQ(g_appels.size(), 2u);
  EXPECT_EQ(g_appels[0].selector, obj_atom(kObjSelEcrire)->data);
  EXPECT_TRUE(g_procedures.empty());
}

TEST_F(ProcedureTest, WithoutInterpreterTheCallIsNotAvailable) {
  // With the procedure seam saved before SetUp put back, a read answers not available.
  qel_seams_methodes()->appel_procedure = saved_.appel_procedure;
  Value m = modele("m");
  Value o = instance(m);
  Value s = slot_methode(m, *obj_atom(kObjImplProcedure), nouvel_atome("proc"));
  Value arg = kFreeValue;
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_non_disponible);
}

// ---- Delegation ----

TEST_F(MethodsTest, DelegateReadForwardsWithTheDelegateAsSlot) {
  Value m = modele("m");
  Value o = instance(m);
  Value d = slot_methode(m, implementation_enregistreuse());
  // Clears the install call recorded when d was attached, so only the forwarded read remains.
  g_appels.clear();
  Value s = slot_methode(m, *obj_atom(kObjImplDelegation), d);
  Value arg = kFreeValue;
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), qel_res_ok);
  ASSERT_EQ(g_appels.size(), 1u);
  EXPECT_EQ(g_appels[0].slot, d.data);
  EXPECT_EQ(g_appels[0].selector, obj_atom(kObjSelLire)->data);
  // Get reads the receiver's own slot; set writes it.
  Value out = kFreeValue;
  // Get fails while the receiver's own slot has no value. Set then stores an atom, which get
  // returns; an integer is refused by set.
  EXPECT_EQ(envoie(o, s, kObjSelObtenir, &out), qel_res_echec);
  Value other = nouvel_atome("other");
  EXPECT_EQ(envoie(o, s, kObjSelFixer, &other), qel_res_ok);
  EXPECT_EQ(envoie(o, s, kObjSelObtenir, &out), qel_res_ok);
  EXPECT_EQ(out.data, other.data);
  Value integer = val_entier(2);
  EXPECT_EQ(envoie(o, s, kObjSelFixer, &integer), qel_res_echec);
}

TEST_F(MethodsTest, DelegationRefusals) {
  Value m = modele("m");
  Value o = instance(m);
  Value not_method = nouvel_atome("nm");
  Value s = slot_methode(m, *obj_atom(kObjImplDelegation), not_method);
  Value arg = kFreeValue;
  // The delegate is no method slot, so the read answers 10. An instance of a model without a
  // delegate answers 0, and attaching with an integer delegate answers 0.
  EXPECT_EQ(envoie(o, s, kObjSelLire, &arg), 10);  // delegate not a method slot
  Value o2 = instance(modele("m2"));
  EXPECT_EQ(envoie(o2, s, kObjSelLire, &arg), 0);  // model without delegate
  Value integer = val_entier(1), model = m;
  Value impl = *obj_atom(kObjImplDelegation);
  EXPECT_EQ(qel_attache_methode(kCtxInterp, &model, &s, &impl, &integer), 0);
}

// ---- Derived models ----

TEST_F(MethodsTest, DerivedModelWithoutParentMethodsIsDefinedAndAnswersZero) {
  Value m = nouvel_atome("derived"), p = modele("parent");
  Value opt = *obj_atom(kObjOptionSimple);
  // The parent has no methods, so the call answers failure, yet the new atom's class word already
  // names the parent.
  EXPECT_EQ(qel_definit_modele_herite(kCtxInterp, &m, &p, &opt), qel_res_echec);
  EXPECT_EQ(objet(&m)->class_word, p.data);
}

// Deriving re-attaches the parent's stored-values slot and then its link slot, each through the
// recording seam, and leaves two entries on the new model.
TEST_F(MethodsTest, DerivedModelReattachesStoredValuesAndLinks) {
  MethodSeams saved = *qel_seams_methodes();
  qel_seams_methodes()->valeurs = enregistre;
  qel_seams_methodes()->liens = enregistre;
  Value p = modele("parent");
  Value sv = slot_methode(p, *obj_atom(kObjImplValeurs));
  Value link = slot_methode(p, *obj_atom(kObjImplLiens));
  // The parent's link definition [[parent, inverse]].
  Value inverse = nouvel_atome("inv"), pair = kFreeValue, defs = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &pair, &p, &inverse), qel_res_ok);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &defs, &pair), qel_res_ok);
  ASSERT_EQ(qel_ecrit_slot_simple(&p, &link, &defs), qel_res_ok);
  g_appels.clear();
  Value m = nouvel_atome("derived"), opt = *obj_atom(kObjOptionSimple);
  EXPECT_EQ(qel_definit_modele_herite(kCtxInterp, &m, &p, &opt), qel_res_ok);
  ASSERT_EQ(g_appels.size(), 2u);
  EXPECT_EQ(g_appels[0].slot, sv.data);
  EXPECT_EQ(g_appels[1].slot, link.data);
  EXPECT_EQ(attachements(m), 2u);
  release_value(&pair);
  release_value(&defs);
  *qel_seams_methodes() = saved;
}

TEST_F(MethodsTest, DerivedModelRefusals) {
  Value p = modele("parent");
  Value a = modele("a");
  Value objs = kFreeValue;
  ASSERT_EQ(qel_liste_2(kCtxEngine, &objs, &p, &a), qel_res_ok);
  Value s = nouvel_atome("s"), impl = *obj_atom(kObjImplInerte), arg = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxInterp, &objs, &s, &impl, &arg), qel_res_ok);
  Value m = nouvel_atome("derived"), opt = *obj_atom(kObjOptionSimple);
  // The parent's method entry came from attaching to a list of models, and deriving from it
  // answers 13.
  EXPECT_EQ(qel_definit_modele_herite(kCtxInterp, &m, &p, &opt), 13);
  // A link definition that is not a pair.
  Value p2 = modele("parent");
  Value s2 = slot_methode(p2, *obj_atom(kObjImplInerte));
  Value bad = kFreeValue, one = val_entier(1);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &bad, &one), qel_res_ok);
  Value defs = kFreeValue;
  ASSERT_EQ(qel_liste_1(kCtxEngine, &defs, &bad), qel_res_ok);
  ASSERT_EQ(qel_ecrit_slot_simple(&p2, &s2, &defs), qel_res_ok);
  Value m2 = nouvel_atome("derived");
  // A link definition [[1]] that is not a pair makes deriving answer 11.
  EXPECT_EQ(qel_definit_modele_herite(kCtxInterp, &m2, &p2, &opt), 11);
  release_value(&objs);
  release_value(&bad);
  release_value(&defs);
}

}  // namespace
