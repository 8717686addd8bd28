// Text rule scripts: clause syntax, registration into procedures, reloads,
// error reports with their lines, built-in 257, and scripts that use every
// construct and literal form run through the interpreter.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/interp/registration.h"
#include "engine/tests/fault_sweep.h"
#include "engine/tests/script_fixture.h"
#include "engine/values/atoms.h"
#include "kbase/objects.h"
#include "platform/tests/trace_capture.h"
#include "system/builtin_table.h"

namespace {

using script_test::Capture;
using script_test::reports;

// Integers recorded by the note built-in, in call order; SetUp clears them before each test and
// jusqua's check clears them again so that only its own calls are compared.
std::vector<i32> g_notes;
std::string g_reload_path;
Value g_reload_script = kFreeValue;
// Holds -99 until recharge stores the answer of qel_init_script, so a test can tell whether the
// reload was tried at all; g_reload_path and g_reload_script must be set before a procedure calls
// recharge.
qel_res g_reload_result = -99;

// Short integers keep their value in the low 16 bits, read back sign-extended (data 65535 gives
// -1); long values are cast to 32 bits; any other tag, a free or bound variable included, gives
// -999.
i32 int_of(const Value* v) {
  if (v->tag == qel_tag_entier) return static_cast<i16>(v->data);
  if (v->tag == qel_tag_long) return static_cast<i32>(v->data);
  return -999;
}
// note(X): records X.
qel_res note(Value* const* a, u32, Value*) {
  // Reads the argument as it is given, without dereferencing, and always succeeds, so the clause
  // that calls note carries on.
  g_notes.push_back(int_of(a[0]));
  return qel_res_ok;
}
// recharge: reloads the script of g_reload_path while a procedure runs.
qel_res recharge(Value* const*, u32, Value*) {
  // The reload's own answer goes only into g_reload_result; the built-in succeeds either way, so
  // the procedure that called it finishes normally even when the loader refuses.
  g_reload_result = qel_init_script(g_reload_path.c_str(), &g_reload_script);
  return qel_res_ok;
}

// Tests that load text scripts into the named engine, run their procedures and inspect the
// descriptors and slots that registration leaves behind.
class Scripts : public InterpTest {
 protected:
  // The named engine comes up first because the built-ins below are registered into it;
  // premiere_fois makes the registration happen once per engine life, so a test that resets the
  // engine and calls SetUp again gets note and recharge back.
  void SetUp() override {
    script_test::ensure_named_interpreter();
    g_notes.clear();
    static u32 registered = 0;
    if (premiere_fois(&registered)) {
      // note is registered with 1 in the position where recharge has 0, matching the single
      // argument that note reads.
      ASSERT_EQ(register_named_builtin("note", note, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
      ASSERT_EQ(register_named_builtin("recharge", recharge, nullptr, 0, kNoSecondCount, 0, 1),
                qel_res_ok);
    }
  }
  void TearDown() override {
    // Every script file written through load, or pushed onto files_ by a test, is removed before
    // the base fixture tears down.
    for (const std::string& p : files_) unlink(p.c_str());
    InterpTest::TearDown();
  }
  // Writes the script text to a file and loads it into a script named
  // `name`; the reports go to errors_, the whole output to output_.
  qel_res load(const char* name, const std::string& text, std::string* path_out = nullptr) {
    // An empty path means the file could not be written; the expectation flags it, and the load
    // then goes on with that empty path.
    std::string path = script_test::write_file(text);
    EXPECT_FALSE(path.empty());
    files_.push_back(path);
    if (path_out) *path_out = path;
    return load_path(name, path);
  }
  // The script atom comes from qel_atome_script, so loading again under the same name replaces
  // that script's clauses; only the "[line:eN]" reports of the captured output go into errors_.
  qel_res load_path(const char* name, const std::string& path) {
    Value s = kFreeValue;
    EXPECT_EQ(qel_atome_script(name, &s), qel_res_ok);
    Capture c;
    qel_res r = qel_init_script(path.c_str(), &s);
    output_ = c.text();
    errors_ = reports(output_);
    return r;
  }
  static BuiltinDescriptor* descriptor(const char* proc) {
    // The descriptor is looked up by the atom number of the procedure's name.
    return qel_descripteur(atom(proc).data);
  }
  // cell_index is a predefined atom naming a slot of the procedure object: these tests read 5 for
  // the head, 6 for the body list and 10 for the per-clause head-variable counts; the slot is
  // returned by value, or kFreeValue when none was found.
  static Value slot(const char* proc, u32 cell_index) {
    Value obj = atom(proc);
    Value* v = nullptr;
    EXPECT_EQ(qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(cell_index), &v), qel_res_ok);
    return v ? *v : kFreeValue;
  }
  // Runs proc with the integers given and one free result; the result.
  double result(const char* proc, std::vector<i32> args, qel_res expected = qel_res_ok) {
    std::vector<Value*> a;
    for (i32 x : args) a.push_back(hold(x >= -32768 && x <= 32767 ? val_entier(x) : val_long(x)));
    Value* r = hold(kFreeValue);
    a.push_back(r);
    EXPECT_EQ(run(proc, a), expected) << proc;
    return script_test::number(r);
  }

  std::string output_;
  std::vector<std::string> errors_;
  std::vector<std::string> files_;
};

// A fact gets an empty body list and the arity 0; q(X) stores its head with the argument data 0
// and two body goals, and counts X both as a free variable and as a head variable; loading also
// sets the loaded and fixed-module flags on the script atom.
TEST_F(Scripts, ClauseShapes) {
  ASSERT_EQ(load("s_shapes", "p.\nq(X) :- r(X), t(X).\n"), qel_res_ok);
  EXPECT_TRUE(errors_.empty()) << output_;
  BuiltinDescriptor* p = descriptor("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->nb_clauses, 1u);
  EXPECT_EQ(p->nb_arguments, 0u);
  Value pb = slot("p", 6);
  ASSERT_EQ(pb.tag, qel_tag_liste);
  EXPECT_EQ(list_block(pb)->count, 0u);
  Value qh = slot("q", 5), qb = slot("q", 6);
  ASSERT_EQ(qh.tag, qel_tag_terme);
  EXPECT_EQ(cell(term_block(qh)->args[0])->data, 0u);
  ASSERT_EQ(qb.tag, qel_tag_liste);
  ASSERT_EQ(list_block(qb)->count, 2u);
  EXPECT_EQ(descriptor("q")->nb_variable_libre, 1u);
  EXPECT_EQ(descriptor("q")->nb_variables_tete_defaut, 1u);
  Value s = atom("s_shapes");
  EXPECT_EQ(atom_rec(s.data)->flags & (kFlagCharge | kFlagModuleFixe),
            kFlagCharge | kFlagModuleFixe);
  EXPECT_EQ(run("p", {}), qel_res_ok);
}

// Each clause of ajoute stores its own head-variable count in slot 10.
TEST_F(Scripts, HeadVariableCountsAreWhatSelectionReads) {
  // Two clauses with different head-variable counts: the count stored per
  // clause lets the second clause bind both of its head variables.
  const char* text =
      "ajoute(0, _, R) :- R is 100.\n"
      "ajoute(X, Y, R) :- Z is X + Y, R is Z * 2.\n"
      "kind :+ note(1).\n";
  ASSERT_EQ(load("s_counts", text), qel_res_ok);
  Value counts = slot("ajoute", 10);
  ASSERT_EQ(counts.tag, qel_tag_liste);
  EXPECT_EQ(cell(list_block(counts)->cells[0])->data, 2u);  // _ and R
  EXPECT_EQ(cell(list_block(counts)->cells[1])->data, 3u);  // X, Y and R; Z is the body's
  EXPECT_EQ(descriptor("ajoute")->nb_variable_libre, 4u);
  // With X = 0 the first clause gives 100; with 3 and 4 the first head does not match, so the
  // second clause computes Z = 7 and R = 14.
  EXPECT_DOUBLE_EQ(result("ajoute", {0, 5}), 100);
  EXPECT_DOUBLE_EQ(result("ajoute", {3, 4}), 14);
  // A clause written with :+ instead of :- leaves mot_lecteur at 1 on the descriptor of kind.
  EXPECT_EQ(descriptor("kind")->mot_lecteur, 1u);
}

// A reload under the same script name replaces both clauses of val rather than adding to them, so
// the count stays 2 and the first clause now answers 3.
TEST_F(Scripts, ReloadingReplacesTheClauses) {
  std::string path;
  ASSERT_EQ(load("s_reload", "val(R) :- R is 1.\nval(R) :- R is 2.\n", &path), qel_res_ok);
  EXPECT_EQ(descriptor("val")->nb_clauses, 2u);
  EXPECT_DOUBLE_EQ(result("val", {}), 1);
  ASSERT_TRUE(script_test::rewrite_file(path, "val(R) :- R is 3.\nval(R) :- R is 4.\n"));
  ASSERT_EQ(load_path("s_reload", path), qel_res_ok);
  EXPECT_EQ(descriptor("val")->nb_clauses, 2u);
  EXPECT_DOUBLE_EQ(result("val", {}), 3);
  // The snapshot is taken after a reload has already happened, so loading the same text once more
  // must give back exactly as many cells and blocks as it takes.
  CellPoolStats cells = qel_stats_cellules();
  PoolStats blocks[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) blocks[k] = qel_stats_classe(k);
  ASSERT_EQ(load_path("s_reload", path), qel_res_ok);
  EXPECT_EQ(qel_stats_cellules().free_count, cells.free_count);  // reloads leak nothing
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, blocks[k].free_blocks) << k;
}

// A path that cannot be opened fails the load with the message naming that path, and the procedure
// loaded earlier from the same script still answers 7.
TEST_F(Scripts, AnUnreadableFileKeepsTheLoadedProcedures) {
  ASSERT_EQ(load("s_keep", "garde(R) :- R is 7.\n"), qel_res_ok);
  const std::string missing = std::string(host_private_temp_dir()) + "/absent_script.txt";
  EXPECT_EQ(load_path("s_keep", missing), qel_res_echec);
  EXPECT_NE(output_.find("qel_init_script impossible d'ouvrir le fichier: " + missing),
            std::string::npos);
  EXPECT_DOUBLE_EQ(result("garde", {}), 7);
}

// The file is rewritten before boucle runs, so the refusal comes from the script being in use
// (message 100, "<en cours boucle>") and not from unchanged text; once boucle has returned, the
// same reload succeeds.
TEST_F(Scripts, ARunningScriptIsNotReloaded) {
  std::string path;
  ASSERT_EQ(load("s_running", "boucle :- recharge.\nautre(R) :- R is 1.\n", &path), qel_res_ok);
  g_reload_path = path;
  g_reload_script = atom("s_running");
  ASSERT_TRUE(script_test::rewrite_file(path, "autre(R) :- R is 2.\n"));
  {
    Capture c;
    EXPECT_EQ(run("boucle", {}), qel_res_ok);
    EXPECT_NE(c.text().find("<en cours boucle>"), std::string::npos) << c.text();
  }
  EXPECT_EQ(g_reload_result, qel_res_echec);
  EXPECT_DOUBLE_EQ(result("autre", {}), 1);  // the old clauses stay
  ASSERT_EQ(load_path("s_running", path), qel_res_ok);
  EXPECT_DOUBLE_EQ(result("autre", {}), 2);
}

TEST_F(Scripts, SyntaxErrorsAreReportedWithTheirLinesAndTheRestLoads) {
  const char* text =
      "bon1(R) :- R is 1.\n"  // 1
      "p :- q r.\n"           // 2: error 10, the load goes on
      "h1 : note(1).\n"       // 3: error 8
      "h2 note(2).\n"         // 4: error 9
      "l([a, ]).\n"           // 5: error 14
      "l2([a b]).\n"          // 6: error 15
      "c(f(a, )).\n"          // 7: error 17
      "c2(f(a b)).\n"         // 8: error 18
      "\n"
      "e :- X is (1 + 2.\n"   // 10: error 30
      "bon2(R) :- R is 2.\n"  // 11
      "z :- note(1)";         // 12: error 11 at the end
  ASSERT_EQ(load("s_errors", text), qel_res_ok);
  EXPECT_EQ(errors_, (std::vector<std::string>{"2:e10", "3:e8", "4:e9", "5:e14", "6:e15", "7:e17",
                                               "8:e18", "10:e30", "12:e11"}))
      << output_;
  EXPECT_DOUBLE_EQ(result("bon1", {}), 1);
  EXPECT_DOUBLE_EQ(result("bon2", {}), 2);
  // The clause of p with the error still registers its body, holding both goals q and r.
  Value pb = slot("p", 6);
  ASSERT_EQ(pb.tag, qel_tag_liste);
  EXPECT_EQ(list_block(pb)->count, 2u);  // q and r
}

TEST_F(Scripts, RegistrationRefusalsAreReported) {
  // A string head is refused with message 84 and the second clause of ar with message 87; ar keeps
  // only its one-argument clause, and the clauses after the refusals still load.
  ASSERT_EQ(load("s_refus", "\"texte\" :- note(1).\nar(a).\nar(a, b).\nsuite(R) :- R is 5.\n"),
            qel_res_ok);
  EXPECT_NE(output_.find("<tete texte>"), std::string::npos) << output_;
  EXPECT_NE(output_.find("<arite ar>"), std::string::npos) << output_;
  EXPECT_EQ(descriptor("ar")->nb_clauses, 1u);
  EXPECT_DOUBLE_EQ(result("suite", {}), 5);
}

TEST_F(Scripts, DeclaringScripts) {
  Value s = kFreeValue;
  ASSERT_EQ(qel_atome_script("s_declared", &s), qel_res_ok);
  // A script atom's class word is the predefined atom 4; declaring it as a script again is
  // accepted, while a model of class predefined atom 0 is refused with message 3.
  EXPECT_EQ(atom_rec(s.data)->class_word, predef(4)->data);
  EXPECT_EQ(qel_declare_script(&s), qel_res_ok);  // already a script: accepted
  Value other = atom("un_modele");
  ASSERT_EQ(qel_definit_modele(kCtxEngine, &other, predef(0), obj_atom(64)), qel_res_ok);
  Capture c;
  EXPECT_EQ(qel_declare_script(&other), qel_res_echec);
  EXPECT_NE(c.text().find("<pas script un_modele>"), std::string::npos);
}

TEST_F(Scripts, Builtin257) {
  u32 n = 0;
  // Built-in 257 is looked up in table 2 by its number and called directly through h1.
  const BuiltinRow* rows = qel_table_predicats(2, &n);
  const BuiltinRow* row = nullptr;
  for (u32 i = 0; i < n; ++i)
    if (rows[i].numero == 257) row = &rows[i];
  ASSERT_NE(row, nullptr);
  const std::string path = script_test::write_file("par_builtin(R) :- R is 9.\n");
  files_.push_back(path);
  // The file name has to be a string Value: with a string the built-in loads the file and prints
  // message 262, with a missing path it fails with message 2, and with an atom it fails without
  // writing anything.
  Value* name = hold(kFreeValue);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, name, path.c_str()), qel_res_ok);
  Value scratch = kFreeValue;
  {
    Capture c;
    EXPECT_EQ(row->h1(&name, 1, &scratch), qel_res_ok);
    EXPECT_NE(c.text().find("<charge " + path + ">"), std::string::npos) << c.text();
  }
  EXPECT_DOUBLE_EQ(result("par_builtin", {}), 9);
  Value* missing = hold(kFreeValue);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, missing, "/pas/de/fichier.txt"), qel_res_ok);
  {
    Capture c;
    EXPECT_EQ(row->h1(&missing, 1, &scratch), qel_res_echec);
    EXPECT_NE(c.text().find("<absent /pas/de/fichier.txt>"), std::string::npos) << c.text();
  }
  Value* not_string = hold(atom("nom"));
  Capture c;
  EXPECT_EQ(row->h1(&not_string, 1, &scratch), qel_res_echec);
  EXPECT_EQ(c.text(), "");
}

// Procedures in the text syntax that use lists, arithmetic, comparisons,
// loops and conditionals, checked by running them.
TEST_F(Scripts, EveryConstructAndLiteralFormRuns) {
  // Lines between # signs are comments; a doubled quote inside quotes stands for one quote; $...$
  // reads as a decimal value.
  const char* text =
      "# arithmetic and literals #\n"
      "calcul(X, R) :- R is (X + 3) * 4 - 10 / 2.\n"
      "signes(R) :- R is - - 3 + -2 * abs (0 - 4).\n"
      "grand(R) :- R -> 12345.\n"
      "reel(R) :- R is 1.5e1 + 0.5.\n"
      "texte(R) :- R -> \"chaine \"\"citee\"\"\", note(1).\n"
      "quote(R) :- R -> 'It''s'.\n"
      "decimal(R) :- R -> $+B150$.\n"
      "# comparisons and conditionals #\n"
      "classe(X, R) :- si(X > 10, R -> 2, si(X >= 5, R -> 1, R -> 0)).\n"
      "compare(X, Y, R) :- si(X < Y, R -> -1, si(X = Y, R -> 0, R -> 1)).\n"
      "petit(X) :- X <= 3.\n"
      "pas_a(X) :- X != a.\n"
      "# lists #\n"
      "somme(L, S) :- T is 0, pour_chaque(L, X, [T is T + X]), S is T.\n"
      "paire(X, Y, P) :- P -> [X, Y, [X]].\n"
      "tete([A, _, _], R) :- R -> A.\n"
      "premier(L, R) :- tete(L, R).\n"
      "# loops #\n"
      "compte_grands(L, N) :- C is 0,\n"
      "    pour_tous(L, X, [echec, note(X)]), pour_tous(L, X, si(X > 2, C is C + 1)),\n"
      "    N is C.\n"
      "jusqua(N, R) :- I is 0, tant_que(I < N, [I is I + 1, note(I)]), R is I.\n"
      "alterne(X, R) :- ou([X > 5, R -> haut], R -> bas).\n"
      "cherche(L, R) :- R is 0, pour_chaque(L, X, [si(X > 2, [R is X, sortie])]).\n";
  ASSERT_EQ(load("s_all", text), qel_res_ok);
  EXPECT_TRUE(errors_.empty()) << output_;

  // (2 + 3) * 4 - 10 / 2 = 20 - 5 = 15.
  EXPECT_DOUBLE_EQ(result("calcul", {2}), 15);
  // - - 3 is 3, and -2 * abs(0 - 4) is -8, so the sum is -5.
  EXPECT_DOUBLE_EQ(result("signes", {}), -5);
  Value* g = hold(kFreeValue);
  ASSERT_EQ(run("grand", {g}), qel_res_ok);
  // The literal 12345 is read as a long even though it fits in a short integer.
  EXPECT_EQ(g->tag, qel_tag_long);
  EXPECT_DOUBLE_EQ(result("reel", {}), 15.5);

  Value* t = hold(kFreeValue);
  ASSERT_EQ(run("texte", {t}), qel_res_ok);
  ASSERT_EQ(t->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*t), "chaine \"citee\"");
  Value* q = hold(kFreeValue);
  ASSERT_EQ(run("quote", {q}), qel_res_ok);
  EXPECT_STREQ(atom_name(q->data), "It's");
  Value* d = hold(kFreeValue);
  ASSERT_EQ(run("decimal", {d}), qel_res_ok);
  EXPECT_EQ(d->tag, qel_tag_decimal);

  // 11 passes X > 10; 5 fails it and passes X >= 5; 4 passes neither and falls through to 0.
  EXPECT_DOUBLE_EQ(result("classe", {11}), 2);
  EXPECT_DOUBLE_EQ(result("classe", {5}), 1);
  EXPECT_DOUBLE_EQ(result("classe", {4}), 0);
  EXPECT_DOUBLE_EQ(result("compare", {1, 2}), -1);
  EXPECT_DOUBLE_EQ(result("compare", {2, 2}), 0);
  EXPECT_DOUBLE_EQ(result("compare", {3, 2}), 1);
  EXPECT_EQ(run("petit", {hold(val_entier(3))}), qel_res_ok);
  EXPECT_EQ(run("petit", {hold(val_entier(4))}), qel_res_echec);
  EXPECT_EQ(run("pas_a", {hold(atom("b"))}), qel_res_ok);
  EXPECT_EQ(run("pas_a", {hold(atom("a"))}), qel_res_echec);

  // pour_chaque adds each element to T: 1 + 2 + 3 + 4 = 10.
  Value* l = hold(list({val_entier(1), val_entier(2), val_entier(3), val_entier(4)}));
  Value* s = hold(kFreeValue);
  ASSERT_EQ(run("somme", {l, s}), qel_res_ok);
  EXPECT_DOUBLE_EQ(script_test::number(s), 10);
  Value* p = hold(kFreeValue);
  ASSERT_EQ(run("paire", {hold(val_entier(7)), hold(atom("b")), p}), qel_res_ok);
  ASSERT_EQ(p->tag, qel_tag_liste);
  EXPECT_EQ(list_block(*p)->count, 3u);
  EXPECT_EQ(int_of(cell(list_block(*p)->cells[0])), 7);
  Value* first = hold(kFreeValue);
  ASSERT_EQ(run("premier", {hold(list({atom("x"), atom("y"), atom("z")})), first}), qel_res_ok);
  Value* fd = nullptr;
  deref_value(first, &fd);
  EXPECT_STREQ(atom_name(fd->data), "x");

  Value* n = hold(kFreeValue);
  // The first pour_tous fails at echec on every element, so it never reaches note(X) and yet the
  // clause goes on; the second counts the elements above 2 in 1, 2, 4, 7, which are 4 and 7,
  // giving 2.
  ASSERT_EQ(run("compte_grands",
                {hold(list({val_entier(1), val_entier(2), val_entier(4), val_entier(7)})), n}),
            qel_res_ok);
  EXPECT_DOUBLE_EQ(script_test::number(n), 2);
  g_notes.clear();
  // tant_que checks I < 3 before each pass, so note sees 1, 2 and 3 and the loop stops with I = 3.
  EXPECT_DOUBLE_EQ(result("jusqua", {3}), 3);
  EXPECT_EQ(g_notes, (std::vector<i32>{1, 2, 3}));
  Value* a = hold(kFreeValue);
  ASSERT_EQ(run("alterne", {hold(val_entier(9)), a}), qel_res_ok);
  Value* ad = nullptr;
  deref_value(a, &ad);
  EXPECT_STREQ(atom_name(ad->data), "haut");
  // sortie ends pour_chaque at the first element above 2, so R keeps 5 and the 9 after it is never
  // taken.
  Value* c = hold(kFreeValue);
  ASSERT_EQ(run("cherche", {hold(list({val_entier(1), val_entier(5), val_entier(9)})), c}),
            qel_res_ok);
  EXPECT_DOUBLE_EQ(script_test::number(c), 5);
}

// The constructs the previous script does not use, in the text syntax.
TEST_F(Scripts, RemainingConstructsRunFromText) {
  // compte and tant_que with four arguments take an initial step, a test, a step and a body;
  // premiers wraps pour_chaque in vrai so the clause succeeds even when the loop stops early.
  const char* text =
      "tous(X) :- et(X > 1, X < 5).\n"
      "jamais :- echec.\n"
      "classe2(X, R) :- sauf(X > 3, R -> petit, R -> grand).\n"
      "somme_compte(R) :- S is 0, compte(I is 0, I < 5, I is I + 1, S is S + I), R is S.\n"
      "somme_tant(R) :- S is 0, tant_que(I is 0, I < 5, I is I + 1, S is S + I), R is S.\n"
      "premiers(L, N) :- C is 0, vrai(pour_chaque(L, X, [X < 3, C is C + 1])), N is C.\n"
      "relie(R) :- X -> 1, delie(X), X -> 2, R -> X.\n"
      "apres(R) :- protege(vrai, R -> 3).\n"
      "apres_echec :- protege(echec, vrai).\n"
      "reference(R) :- X -> 5, X ~ Y, R -> Y.\n";
  ASSERT_EQ(load("s_rest", text), qel_res_ok);
  EXPECT_TRUE(errors_.empty()) << output_;
  EXPECT_EQ(run("tous", {hold(val_entier(3))}), qel_res_ok);
  EXPECT_EQ(run("tous", {hold(val_entier(7))}), qel_res_echec);
  EXPECT_EQ(run("jamais", {}), qel_res_echec);
  Value* r = hold(kFreeValue);
  // sauf with 2 > 3 false takes its second branch, R -> petit.
  ASSERT_EQ(run("classe2", {hold(val_entier(2)), r}), qel_res_ok);
  Value* rd = nullptr;
  deref_value(r, &rd);
  EXPECT_STREQ(atom_name(rd->data), "petit");
  // The loop adds I = 0 to 4 into S: 0 + 1 + 2 + 3 + 4 = 10.
  EXPECT_DOUBLE_EQ(result("somme_compte", {}), 10);
  EXPECT_DOUBLE_EQ(result("somme_tant", {}), 10);
  Value* n = hold(kFreeValue);
  ASSERT_EQ(run("premiers",
                {hold(list({val_entier(1), val_entier(2), val_entier(5), val_entier(1)})), n}),
            qel_res_ok);
  // The count stops at 5 and misses the last 1: only the two elements before it are counted.
  EXPECT_DOUBLE_EQ(script_test::number(n), 2);  // stops at the first element that fails
  // delie frees X after it is bound to 1, so X -> 2 binds it afresh.
  EXPECT_DOUBLE_EQ(result("relie", {}), 2);
  EXPECT_DOUBLE_EQ(result("apres", {}), 3);
  EXPECT_EQ(run("apres_echec", {}), qel_res_echec);
  EXPECT_DOUBLE_EQ(result("reference", {}), 5);
}

}  // namespace

namespace {

// n copies of motif joined end to end; n = 0 gives an empty string.
std::string repete(const char* motif, u32 n) {
  std::string t;
  for (u32 i = 0; i < n; ++i) t += motif;
  return t;
}

// A fact whose head nests n compounds, lists or both alternately (n opening
// characters in all), the innermost holding an atom.
std::string fait_imbrique(const char* ouvre, const char* ferme, u32 n) {
  // fait_imbrique("f(", ")", 2) gives "f(f(a)).\n"; with "f([" and "])" each step adds two opening
  // characters.
  return repete(ouvre, n) + "a" + repete(ferme, n) + ".\n";
}

// A Value in a cell of the current engine life, left to the next reset (a
// held cell would be given back after the engine it came from).
Value* engine_cell(Value v) {
  // The cell is never handed back by the test; reset_engine takes it away with the rest of the
  // engine's storage.
  u32 c = 0;
  EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
  *cell(c) = v;
  return cell(c);
}

// Built-in 257 loading a script of a few procedures with one memory call
// failing at each position in turn: the load either goes through or fails
// with the failure named on the trace, and the same engine then loads the
// script normally and its procedures give their results.
TEST_F(Scripts, Builtin257UnderEveryMemoryFailure) {
  // Each kind of memory call is failed at positions 0, 1, 2 and on; every position starts from a
  // reset engine, and SetUp runs again to give it its names and built-ins back.
  u32 n = 0;
  const BuiltinRow* rows = qel_table_predicats(2, &n);
  const BuiltinRow* row = nullptr;
  for (u32 i = 0; i < n; ++i)
    if (rows[i].numero == 257) row = &rows[i];
  ASSERT_NE(row, nullptr);
  const std::string path = script_test::write_file(
      "carre(X, R) :- R is X * X.\n"
      "somme(L, S) :- T is 0, pour_chaque(L, X, [T is T + X]), S is T.\n"
      "classe(X, R) :- si(X > 10, R -> 2, si(X >= 5, R -> 1, R -> 0)).\n"
      "mot(R) :- R -> \"chaine\".\n");
  files_.push_back(path);
  for (const fault_sweep::Kind& k : fault_sweep::kKinds) {
    for (u32 pos = 0;; ++pos) {
      SCOPED_TRACE(fault_sweep::label(k, pos));
      // Guards against a sweep that never reaches the position past the last memory call.
      ASSERT_LT(pos, fault_sweep::kMaxPosition);
      reset_engine();
      SetUp();
      Value* name = engine_cell(kFreeValue);
      ASSERT_EQ(qel_unifie_chaine(kCtxEngine, name, path.c_str()), qel_res_ok);
      Value scratch = kFreeValue;
      TraceCapture trace;
      qel_res r = qel_res_echec;
      {
        Capture c;
        // The pools are drained just before the fault is armed, so the load has to reach the
        // memory calls being counted instead of reusing free storage.
        fault_sweep::drain_pools();
        fault_sweep::arm(k.op, pos);
        r = row->h1(&name, 1, &scratch);
      }
      // When disarm answers false, the position is treated as lying past the load's last memory
      // call: the load must have succeeded, and this kind is finished.
      if (!fault_sweep::disarm()) {
        EXPECT_EQ(r, qel_res_ok);
        break;
      }
      if (r != qel_res_ok) {
        EXPECT_TRUE(fault_sweep::names_failure(trace.text())) << trace.text();
      }
      {
        // The failed attempt must leave the engine able to take the same load again; carre(7) = 49
        // and classe(6) = 1 then show that the procedures loaded.
        Capture c;
        ASSERT_EQ(row->h1(&name, 1, &scratch), qel_res_ok) << c.text();
      }
      Value* r1 = engine_cell(kFreeValue);
      Value* r2 = engine_cell(kFreeValue);
      EXPECT_EQ(run("carre", {engine_cell(val_entier(7)), r1}), qel_res_ok);
      EXPECT_EQ(run("classe", {engine_cell(val_entier(6)), r2}), qel_res_ok);
      EXPECT_DOUBLE_EQ(script_test::number(r1), 49);
      EXPECT_DOUBLE_EQ(script_test::number(r2), 1);
    }
  }
}

}  // namespace

// Nesting up to the limit reads; one level more is reported with its line
// and stops the load without touching the machine stack further; the clauses
// read before it stay loaded.
TEST_F(Scripts, NestingDeeperThanTheLimitIsRefusedWithItsLine) {
  struct Cas {
    const char* nom;
    std::string fait;
    bool refuse;
  };
  const u32 kLimite = kProfondeurTermeMax;
  // The "p(" prefix adds one level, so a list nest of kLimite - 1 reaches exactly the limit;
  // kLimite / 2 repeats of "f([" also make kLimite opening characters.
  const Cas cas[] = {
      {"compounds at the limit", fait_imbrique("f(", ")", kLimite), false},
      {"lists at the limit", "p(" + fait_imbrique("[", "]", kLimite - 1), false},
      {"mixed at the limit", fait_imbrique("f([", "])", kLimite / 2), false},
      {"compounds one too deep", fait_imbrique("f(", ")", kLimite + 1), true},
      {"lists one too deep", "p(" + fait_imbrique("[", "]", kLimite), true},
      {"100 000 compounds", fait_imbrique("f(", ")", 100000), true},
      {"100 000 lists", "p(" + fait_imbrique("[", "]", 100000), true},
      {"100 000 mixed", fait_imbrique("f([", "])", 50000), true},
      {"100 000 unclosed", repete("f([", 50000), true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // "p(" + list fact ends with "].\n": close the p( before the full stop.
    std::string fait = c.fait;
    // fait ends with ".\n", so inserting at size - 2 puts the ")" in front of the full stop.
    if (fait.rfind("p(", 0) == 0) fait.insert(fait.size() - 2, ")");
    const std::string texte = "bon1(R) :- R is 1.\n\n" + fait + "bon2(R) :- R is 2.\n";
    const qel_res r = load("s_nesting", texte);
    // A refused nest ends the load with qel_res_memoire, and only bon1, read before it, is
    // checked; in the cases under the limit, bon2 after the fact has to load too.
    if (c.refuse) {
      EXPECT_EQ(r, qel_res_memoire);
      EXPECT_EQ(errors_, std::vector<std::string>{"3:e27"});
      EXPECT_DOUBLE_EQ(result("bon1", {}), 1);
    } else {
      EXPECT_EQ(r, qel_res_ok);
      EXPECT_TRUE(errors_.empty()) << output_.substr(0, 200);
      EXPECT_DOUBLE_EQ(result("bon2", {}), 2);
    }
  }
}

// An unclosed compound nested just under the limit is reported once, where
// the innermost level meets the end of the text, and the reading takes time
// in proportion to the nesting: eight times the levels take nowhere near
// sixty-four times as long.
TEST_F(Scripts, DeepUnclosedCompoundsReadInLinearTime) {
  // Sixteen levels under the limit the text is never refused for depth; the shallow run has one
  // eighth of the levels.
  const u32 kProfond = kProfondeurTermeMax - 16;
  const u32 kPeu = kProfond / 8;
  auto lit = [&](u32 n, std::vector<std::string>* erreurs) {
    auto meilleur = std::chrono::steady_clock::duration::max();
    // The fastest of three loads is kept, to damp timing noise.
    for (int essai = 0; essai < 3; ++essai) {
      const auto debut = std::chrono::steady_clock::now();
      EXPECT_EQ(load("s_ouverts", "p :- " + repete("f(", n)), qel_res_ok);
      meilleur = std::min(meilleur, std::chrono::steady_clock::now() - debut);
    }
    *erreurs = errors_;
    return meilleur;
  };
  std::vector<std::string> peu, profond;
  const auto court = lit(kPeu, &peu);
  const auto long_ = lit(kProfond, &profond);
  // Both texts are a single line with the nest left open, so each must give the same single
  // report.
  EXPECT_EQ(profond, peu);
  EXPECT_EQ(profond.size(), 1u);
  // Quadratic reading would take about 64 times as long for eight times the levels; 16 times plus
  // 200 ms leaves room for noise while still catching that.
  EXPECT_LT(long_, 16 * court + std::chrono::milliseconds(200));
}

// A recursion without a base case ends on the frame limit in bounded time,
// with the out-of-memory code and a single trace line saying what ran out;
// the frame store is back where it was and runs again afterwards.
TEST_F(Scripts, RunawayRecursionEndsOnFrameMemoryWithOneTraceLine) {
  ASSERT_EQ(load("s_boucle",
                 "boucle(N) :- M is N + 1, boucle(M).\n"
                 "profond(N, R) :- M is N + 1, profond(M, R), R is 0.\n"
                 "bon(R) :- R is 3.\n"),
            qel_res_ok);
  // The frame top is read before any runaway call, so each run can be checked for leaving the
  // frame store where it found it.
  const i32 top = qel_sommet_cadre();
  for (const char* proc : {"boucle", "profond"}) {
    SCOPED_TRACE(proc);
    TraceCapture trace;
    const auto debut = std::chrono::steady_clock::now();
    std::vector<Value*> args = {hold(val_entier(0))};
    // profond has a goal after its recursive call while boucle has none, and it needs a free
    // result argument; both must end with qel_res_trop_long.
    if (std::string(proc) == "profond") args.push_back(hold(kFreeValue));
    EXPECT_EQ(run(proc, args), qel_res_trop_long);
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_LT(duree, std::chrono::seconds(20));
    // The trace must hold exactly this one line, not one line per level of recursion.
    EXPECT_EQ(trace.text(), "frame memory exhausted\n");
    EXPECT_EQ(qel_sommet_cadre(), top);
  }
  // After both runaways, a plain procedure still runs on the restored frame store.
  EXPECT_DOUBLE_EQ(result("bon", {}), 3);
}
