// Clause variables, clause registration, local-variable tables and the
// channel built-ins of the last-error record.
#include <string>

#include "engine/tests/interp_fixture.h"

namespace {

// ok succeeds without reading its arguments; it only gives cl_builtin a native definition.
qel_res ok(Value* const*, u32, Value*) { return qel_res_ok; }

class Clauses : public InterpTest {
 protected:
  // Clause-variable numbering starts afresh for each test, which VariablesAreNumberedAndCounted
  // relies on when it expects X to be 0; the trace is flushed first so that mark_ is the real end
  // of what earlier tests wrote.
  void SetUp() override {
    InterpTest::SetUp();
    qel_init_variables_clause();
    fflush(out_trace());
    mark_ = ftell(out_trace());
  }
  // What the trace received since the test began.
  std::string trace_since() {
    // Reads the bytes from mark_ to the current end, then seeks back to the end so that later
    // trace output is appended after them instead of overwriting them.
    FILE* f = out_trace();
    fflush(f);
    long end = ftell(f);
    std::string s(static_cast<size_t>(end - mark_), '\0');
    fseek(f, mark_, SEEK_SET);
    size_t n = fread(s.data(), 1, s.size(), f);
    s.resize(n);
    fseek(f, end, SEEK_SET);
    return s;
  }
  // Looks up the slot of the predefined cell at cell_index for the named procedure; a failing
  // lookup is only recorded with EXPECT, and c is returned either way.
  static Value* slot_of(const char* proc, u32 cell_index) {
    Value p = atom(proc);
    Value* c = nullptr;
    EXPECT_EQ(qel_cellule_slot_verifiee(kCtxEngine, &p, predef(cell_index), &c), qel_res_ok);
    return c;
  }
  long mark_ = 0;
};

TEST_F(Clauses, VariablesAreNumberedAndCounted) {
  // var gives one number per name: X twice is 0 and Y is 1, while each '_' gets a fresh number, so
  // the clause counts four variables.
  Value x1 = var("X"), y = var("Y"), x2 = var("X");
  Value anon1 = kFreeValue, anon2 = kFreeValue;
  ASSERT_EQ(qel_variable_clause(&anon1, predef(15), "_"), qel_res_ok);
  ASSERT_EQ(qel_variable_clause(&anon2, predef(15), "_"), qel_res_ok);
  EXPECT_EQ(x1.data, 0u);
  EXPECT_EQ(y.data, 1u);
  EXPECT_EQ(x2.data, 0u);
  EXPECT_NE(anon1.data, anon2.data);  // anonymous variables are never shared
  u32 n = 0;
  qel_nombre_variables_clause(&n);
  EXPECT_EQ(n, 4u);
  // A slot that is already bound is refused with qel_res_echec.
  Value bound = val_entier(1);
  EXPECT_EQ(qel_variable_clause(&bound, predef(14), "Z"), qel_res_echec);
}

TEST_F(Clauses, SingletonsAreReportedByName) {
  Value s = script("cl_single");
  // Y occurs once, so its name appears in the trace followed by a period and a newline; X occurs
  // twice, and the anonymous variable is never reported.
  Value x = var("X"), y = var("Y"), x2 = var("X");
  Value anon = kFreeValue;
  qel_variable_clause(&anon, predef(15), "_");
  clause(s, term("p3", {x, y, x2, anon}), list({}), 3);
  std::string t = trace_since();
  EXPECT_NE(t.find("Y.\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("X"), std::string::npos) << t;  // seen twice
}

TEST_F(Clauses, SlotsGrowFromOneClauseToLists) {
  Value s = script("cl_slots");
  // With one clause, slot 5 holds the head term itself and slot 6 the body atom; the second clause
  // turns both into lists with one entry per clause, and slot 10 follows the same count.
  clause(s, term("pq", {val_entier(1), val_entier(2)}), atom("b1"), 0);
  EXPECT_EQ(slot_of("pq", 5)->tag, qel_tag_terme);
  EXPECT_EQ(slot_of("pq", 6)->tag, qel_tag_atome);
  clause(s, term("pq", {val_entier(3), val_entier(4)}), atom("b2"), 0);
  ASSERT_EQ(slot_of("pq", 5)->tag, qel_tag_liste);
  EXPECT_EQ(list_block(*slot_of("pq", 5))->count, 2u);
  EXPECT_EQ(list_block(*slot_of("pq", 6))->count, 2u);
  EXPECT_EQ(list_block(*slot_of("pq", 10))->count, 2u);
  Value x = var("X");
  // The third clause has the variable X in its head; the descriptor's nb_variable_libre becomes 1,
  // and slot 10's entry for this clause holds 1.
  clause(s, term("pq", {x, val_entier(5)}), atom("b3"), 1);
  EXPECT_EQ(list_block(*slot_of("pq", 5))->count, 3u);
  EXPECT_EQ(list_block(*slot_of("pq", 10))->count, 3u);
  EXPECT_EQ(cell(list_block(*slot_of("pq", 10))->cells[2])->data, 1u);
  BuiltinDescriptor* d = qel_descripteur(atom("pq").data);
  EXPECT_EQ(d->nb_clauses, 3u);
  EXPECT_EQ(d->nb_variable_libre, 1u);
}

TEST_F(Clauses, RefusedClauses) {
  Value s = script("cl_refused");
  clause(s, term("pr", {atom("a"), atom("b")}), list({}), 0);
  // Another arity: reported, not stored, result still 1.
  clause(s, term("pr", {atom("a")}), list({}), 0);
  EXPECT_EQ(qel_descripteur(atom("pr").data)->nb_clauses, 1u);
  // A head that is neither an atom nor a compound: 0.
  Value str = kFreeValue, body = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &str, "head");
  qel_liste_vide(kCtxEngine, &body);
  // Here qel_ajoute_clause itself fails, unlike the refusals around it, which are only reported;
  // str and body are released afterwards because both were made for this call.
  EXPECT_EQ(qel_ajoute_clause(&s, &str, &body, 0, 0), qel_res_echec);
  release_value(&str);
  release_value(&body);
  // A name that is an object of another model: reported, not stored.
  ASSERT_EQ(register_named_builtin("cl_builtin", ok, nullptr, 0, kNoSecondCount, 0, 1), qel_res_ok);
  clause(s, atom("cl_builtin"), list({}), 0);
  EXPECT_TRUE(atom_rec(atom("cl_builtin").data)->flags & kFlagNatif);
}

TEST_F(Clauses, ProcedureTakenOverByAnotherScript) {
  Value s1 = script("cl_owner1"), s2 = script("cl_owner2");
  clause(s1, atom("moved"), list({}), 0);
  EXPECT_EQ(atom_rec(atom("moved").data)->class_word, s1.data);
  // The second script takes the name over: class_word moves to s2 and the clause count stays 1, so
  // the first script's clause is not kept alongside the new one.
  clause(s2, atom("moved"), list({}), 0);
  EXPECT_EQ(atom_rec(atom("moved").data)->class_word, s2.data);
  EXPECT_EQ(qel_descripteur(atom("moved").data)->nb_clauses, 1u);
}

// A procedure that, while running, has its name taken over by another script:
// the clauses its frame is using must stay alive.
Value g_thief_script = kFreeValue;
qel_res take_over_me(Value* const*, u32, Value*) {
  // This is called from inside busy's body, so the clause for busy is added while busy's frame is
  // running; any refusal becomes qel_res_echec, which run then reports as the failure of busy.
  Value head = rules::atom("busy"), body = kFreeValue;
  qel_liste_vide(kCtxEngine, &body);
  qel_res r = qel_ajoute_clause(&g_thief_script, &head, &body, 0, 0);
  release_value(&body);
  return r == qel_res_ok ? qel_res_ok : qel_res_echec;
}

TEST_F(Clauses, TakingOverARunningProcedureIsRefused) {
  Value s1 = script("cl_busy1");
  g_thief_script = script("cl_busy2");
  ASSERT_EQ(register_named_builtin("take_over_me", take_over_me, nullptr, 0, kNoSecondCount, 0, 1),
            qel_res_ok);
  clause(s1, atom("busy"), list({atom("take_over_me")}), 0);
  prepare("busy");
  EXPECT_EQ(run("busy", {}), qel_res_echec);  // the take-over was refused
  // The owner is unchanged, so the refused take-over left the procedure with its first script.
  EXPECT_EQ(atom_rec(atom("busy").data)->class_word, s1.data);
  qel_init_variables_clause();
}

TEST_F(Clauses, LocalTablesAndSnapshots) {
  Value s = script("cl_locals");
  clause(s, atom("novars"), list({}), 0);
  prepare("novars");
  EXPECT_EQ(qel_descripteur(atom("novars").data)->handle_variables_locales, 0u);
  Value a = var("A"), b = var("B");
  clause(s, atom("twovars"), list({term("ignore", {a, b})}), 0);
  prepare("twovars");
  BuiltinDescriptor* d = qel_descripteur(atom("twovars").data);
  ASSERT_NE(d->handle_variables_locales, 0u);
  u32 table = d->variables_locales_defaut;
  LocalEntry* ea = local_entry(table, 0);
  LocalEntry* eb = local_entry(table, 1);
  // Entry 0 is bound before the snapshot and entry 1 after it; restoring from the snapshot must
  // undo only entry 1, returning it to unbound with a free inner value.
  ea->kind = kLocalOwn;
  ea->inner = val_entier(1);  // bound before the snapshot
  u32 snap = 0;
  ASSERT_EQ(qel_instantane_variables(table, 2, &snap), qel_res_ok);
  eb->kind = kLocalOwn;
  qel_unifie_chaine(kCtxEngine, &eb->inner, "bound in the loop");
  qel_restaure_variables(table, 2, snap);
  qel_libere_instantane(snap);
  EXPECT_EQ(ea->kind, kLocalOwn);
  EXPECT_EQ(eb->kind, kLocalUnbound);
  EXPECT_TRUE(est_libre(eb->inner));
  // The anonymous variable is never linked nor activated.
  Value anon = Value{qel_tag_libre, kAnonymous};
  qel_lie_variables(&anon, table);
  qel_active_variables(&anon);
  EXPECT_EQ(anon.data, kAnonymous);
  ea->kind = kLocalUnbound;
}

// Constants in a head match only a Value of the same tag and value: a long
// integer never matches a short one of the same number.
TEST_F(Clauses, HeadConstantsMatchSameTagAndValue) {
  Value s1 = Value{}, s2 = Value{};
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s1, "abc"), qel_res_ok);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s2, "abc"), qel_res_ok);
  // Each case pairs a head pattern with an argument. An atom against an integer equal to its code
  // fails, so tags are compared and not only data, while two separately made strings with the same
  // text match.
  const struct {
    Value pattern, actual;
    qel_res want;
  } cases[] = {
      {val_entier(7), val_entier(7), qel_res_ok},
      {val_entier(7), val_entier(8), qel_res_echec},
      {val_entier(-1), val_entier(-1), qel_res_ok},
      {val_entier(7), val_long(7), qel_res_echec},
      {val_long(7), val_entier(7), qel_res_echec},
      {val_entier(7), atom("sept"), qel_res_echec},
      {atom("sept"), atom("sept"), qel_res_ok},
      {atom("sept"), atom("huit"), qel_res_echec},
      {atom("sept"), val_entier(static_cast<i32>(atom("sept").data)), qel_res_echec},
      {s1, s2, qel_res_ok},
  };
  for (const auto& c : cases) {
    // The argument is copied because qel_unifie_argument_tete takes a mutable pointer; this keeps
    // the const case table untouched.
    Value actual = c.actual;
    EXPECT_EQ(qel_unifie_argument_tete(&actual, &c.pattern, 0), c.want)
        << c.pattern.tag << ":" << c.pattern.data << " / " << c.actual.tag << ":" << c.actual.data;
  }
  release_value(&s1);
  release_value(&s2);
}

// Emptying a table frees what its entries own and leaves every entry unbound
// with its own number.
TEST_F(Clauses, EmptiedTableOwnsNothing) {
  Value s = script("cl_empty");
  Value a = var("A"), b = var("B"), c = var("C");
  clause(s, atom("threevars"), list({term("ignore", {a, b, c})}), 0);
  prepare("threevars");
  const u32 table = qel_descripteur(atom("threevars").data)->variables_locales_defaut;
  // Entry 0 owns a string, entry 1 refers by address to entry 0's inner value, and entry 2 owns an
  // integer, so emptying meets all three kinds. Afterwards word1 must equal each entry's index.
  local_entry(table, 0)->kind = kLocalOwn;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &local_entry(table, 0)->inner, "owned"), qel_res_ok);
  local_entry(table, 1)->kind = kLocalByRef;
  local_entry(table, 1)->target = addr(&local_entry(table, 0)->inner);
  local_entry(table, 2)->kind = kLocalOwn;
  local_entry(table, 2)->inner = val_entier(3);
  qel_vide_table(table, 3);
  for (u32 i = 0; i < 3; ++i) {
    const LocalEntry* e = local_entry(table, i);
    EXPECT_EQ(e->kind, kLocalUnbound) << i;
    EXPECT_EQ(e->word1, i);
    EXPECT_EQ(e->target, 0u) << i;
    EXPECT_TRUE(est_libre(e->inner)) << i;
  }
}

TEST_F(Clauses, LastErrorBuiltins) {
  Value code = val_entier(5), text = kFreeValue, code7 = val_entier(7), text7 = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &text, "x");
  qel_unifie_chaine(kCtxEngine, &text7, "y");
  ASSERT_EQ(qel_pose_erreur(kCtxInterp, &code, &text), qel_res_ok);
  ASSERT_EQ(qel_pose_erreur(kCtxInterp, &code7, &text7), qel_res_ok);  // the first error wins
  Value c = kFreeValue, t = kFreeValue;
  ASSERT_EQ(qel_derniere_erreur(kCtxInterp, &c, &t), qel_res_ok);
  EXPECT_EQ(c.data, 5u);
  EXPECT_STREQ(string_text(t), "x");
  release_value(&t);
  Value other = val_entier(6), untouched = kFreeValue;
  // With the code argument already bound to 6, which differs from the stored 5, the read fails and
  // the text argument stays free.
  EXPECT_EQ(qel_derniere_erreur(kCtxInterp, &other, &untouched), qel_res_echec);
  EXPECT_TRUE(est_libre(untouched));
  Value zero = val_entier(0);
  // A zero code is accepted and shows as 0 in the shared record; a code that is not a number is
  // refused with qel_res_mauvais_type.
  ASSERT_EQ(qel_pose_erreur(kCtxInterp, &zero, &text), qel_res_ok);
  EXPECT_EQ(qel_erreur_partagee()->code, 0u);
  Value notnum = atom("five");
  EXPECT_EQ(qel_pose_erreur(kCtxInterp, &notnum, &text), qel_res_mauvais_type);
  release_value(&text);
  release_value(&text7);
}

TEST_F(Clauses, ChannelAvailability) {
  Value answer = kFreeValue;
  // Channel 5 answers with obj_atom(259) and the DDE channel with obj_atom(258); an unknown atom
  // is refused by type, while the integer 3 is accepted.
  ASSERT_EQ(qel_canal_disponible(kCtxInterp, const_cast<Value*>(qel_nom_canal(5)), &answer),
            qel_res_ok);
  EXPECT_EQ(answer.data, obj_atom(259)->data);  // no
  answer = kFreeValue;
  ASSERT_EQ(qel_canal_disponible(kCtxInterp, const_cast<Value*>(qel_nom_canal(kCanalDde)), &answer),
            qel_res_ok);
  EXPECT_EQ(answer.data, obj_atom(258)->data);  // yes
  Value stranger = atom("no_such_channel");
  EXPECT_EQ(qel_canal_disponible(kCtxInterp, &stranger, &answer), qel_res_mauvais_type);
  Value n = val_entier(3);
  EXPECT_EQ(qel_canal_disponible(kCtxInterp, &n, &answer), qel_res_ok);
  Value l = kFreeValue;
  ASSERT_EQ(qel_canaux_disponibles(kCtxInterp, &l), qel_res_ok);
  ASSERT_EQ(list_block(l)->count, 1u);
  EXPECT_EQ(cell(list_block(l)->cells[0])->data, qel_nom_canal(kCanalDde)->data);
  release_value(&l);
}

TEST_F(Clauses, SystemErrorMessages) {
  struct Case {
    u32 code;
    i32 message;
  } cases[] = {{1, 301},  {34, 334}, {35, 261}, {36, 335},  {37, 261},
               {38, 336}, {39, 337}, {50, 338}, {51, 339},  {72, 360},
               {80, 361}, {82, 362}, {89, 369}, {100, 370}, {99, 261}};
  // Codes 35, 37 and 99 all give 261, while each other code listed gets a distinct message.
  for (auto c : cases) EXPECT_EQ(qel_message_erreur_systeme(c.code), c.message) << c.code;
  QelErreur e{0x4003, kFreeValue};
  qel_signale_erreur(&e);
  EXPECT_EQ(e.texte.tag, qel_tag_chaine);  // the text of message 6/196
  qel_efface_erreur(&e);
}

}  // namespace
