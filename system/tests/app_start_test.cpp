// The application start: the order of the start procedures, batch mode, the
// application globals, the start image path, finding files along the search
// directories, the text-or-compiled choice and built-ins 256, 343 and 344.
#include "system/app_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/files/app_globals.h"
#include "engine/tests/interp_fixture.h"
#include "host/files.h"
#include "platform/paths.h"
#include "system/startup.h"

namespace {

std::string g_journal;
// The answer natif returns; the native start-procedure test sets it before each call to
// qel_start_application.
qel_res g_reponse_native = qel_res_ok;
// Counts every call that reaches dix; the refusal loop checks it is still 1, so none of the
// refused calls ran dix.
int g_appels_dix = 0;
// Rebuilt on each call: ten short integers 1..10 give "1,2,3,4,5,6,7,8,9,10,", and any argument
// that is not an integer gives "?,".
std::string g_args_dix;

// note(X): appends X (a string or an atom's name) and ";" to the journal.
qel_res note(Value* const* a, u32, Value*) {
  const char* t = nullptr;
  // When the argument has no text (qel_texte_de_valeur not ok), "?" is noted instead, so the
  // separator ";" is always appended.
  g_journal += qel_texte_de_valeur(a[0], &t) == qel_res_ok ? t : "?";
  g_journal += ";";
  return qel_res_ok;
}

// dix(A..J): records its ten short integers.
qel_res dix(Value* const* a, u32 count, Value*) {
  ++g_appels_dix;
  g_args_dix.clear();
  for (u32 i = 0; i < count; ++i)
    g_args_dix +=
        a[i]->tag == qel_tag_entier ? std::to_string(static_cast<i32>(a[i]->data)) + "," : "?,";
  return qel_res_ok;
}

// pose(X): binds X to 7.
qel_res pose(Value* const* a, u32, Value*) { return qel_unifie_entier(kCtxEngine, a[0], 7); }

// natif(): answers g_reponse_native.
qel_res natif(Value* const*, u32, Value*) { return g_reponse_native; }

class AppStart : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The static flag limits the three registrations to the first SetUp in the process; later
    // tests in the same process reuse the registered built-ins.
    static u32 natifs = 0;
    if (premiere_fois(&natifs)) {
      ASSERT_EQ(register_named_builtin("note", note, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
      ASSERT_EQ(register_named_builtin("dix", dix, nullptr, 10, kNoSecondCount, 0, 1), qel_res_ok);
      ASSERT_EQ(register_named_builtin("pose", pose, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
    }
    // Each test's expected journal starts from an empty one.
    g_journal.clear();
  }

  // proc :- note(marker).   (no argument)
  void procedure_notee(const char* proc, const char* marqueur) {
    // Each procedure gets its own script, named "s_" + proc, e.g. "s_initialise_led".
    Value s = script((std::string("s_") + proc).c_str());
    // The last argument follows the clause's variable count in these tests: 0 here, 1 in the
    // clauses that use X.
    clause(s, atom(proc), term("note", {atom(marqueur)}), 0);
    prepare(proc);
  }
};

TEST_F(AppStart, StartProceduresRunInOrderWhenDefined) {
  // Nothing defined: every run answers failure, which lets the start go on.
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  EXPECT_EQ(g_journal, "");

  procedure_notee("initialise_application", "app");
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  EXPECT_EQ(g_journal, "app;");

  procedure_notee("initialise_led", "led");
  g_journal.clear();
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  // initialise_led runs before initialise_application even though it was defined after it.
  EXPECT_EQ(g_journal, "led;app;");

  // Batch mode: neither of them, and "batch" (not defined yet) fails quietly.
  g_journal.clear();
  // In batch mode neither start procedure runs, and the missing batch procedure is not an error.
  EXPECT_EQ(qel_start_application("", 1, "x"), qel_res_ok);
  EXPECT_EQ(g_journal, "");

  // batch(X) :- note(X).
  Value s = script("s_batch");
  Value x = var("X");
  clause(s, term("batch", {x}), term("note", {x}), 1);
  prepare("batch");
  // The batch argument reaches batch(X) as one string: "two words" stays a single value and ""
  // gives just ";".
  for (const char* argument : {"x", "two words", ""}) {
    g_journal.clear();
    EXPECT_EQ(qel_start_application("", 1, argument), qel_res_ok);
    EXPECT_EQ(g_journal, std::string(argument) + ";");
  }
  g_journal.clear();
  // A null argument is handled like "", so batch still runs and notes an empty text.
  EXPECT_EQ(qel_start_application("", 1, nullptr), qel_res_ok);
  EXPECT_EQ(g_journal, ";");

  // The tool bar procedure, run by the main window after the start.
  g_journal.clear();
  // Without initialise_barre_outil the tool bar start still answers ok and notes nothing.
  EXPECT_EQ(qel_lance_barre_outil(), qel_res_ok);
  EXPECT_EQ(g_journal, "");
  procedure_notee("initialise_barre_outil", "barre");
  EXPECT_EQ(qel_lance_barre_outil(), qel_res_ok);
  EXPECT_EQ(g_journal, "barre;");
}

TEST_F(AppStart, FailingStartProcedureCountsAsSuccess) {
  // initialise_application :- note(avant), fail.
  Value s = script("s_echec");
  clause(s, atom("initialise_application"), list({term("note", {atom("avant")}), *predef(19)}), 0);
  prepare("initialise_application");
  procedure_notee("initialise_led", "led");
  // The failure of initialise_application comes after note(avant) has run, and the start still
  // answers ok; "led;" first shows the order.
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  EXPECT_EQ(g_journal, "led;avant;");
}

// The code of a native start procedure is passed on: ok and failure both give ok, while an
// interruption ends the start with that same code.
TEST_F(AppStart, CodeOfANativeStartProcedureEndsTheStart) {
  // Needs a process where "initialise_application" is not a script procedure
  // (each test runs in its own process under ctest).
  if (register_named_builtin("initialise_application", natif, nullptr, 0, kNoSecondCount, 0, 1) !=
      qel_res_ok)
    GTEST_SKIP() << "initialise_application already defined in this process";
  const struct {
    qel_res reponse;
    qel_res attendu;
  } cas[] = {{qel_res_ok, qel_res_ok},
             {qel_res_echec, qel_res_ok},
             {qel_res_interruption, qel_res_interruption}};
  for (const auto& k : cas) {
    g_reponse_native = k.reponse;
    EXPECT_EQ(qel_start_application("", 0, ""), k.attendu) << k.reponse;
  }
}

TEST_F(AppStart, GlobalsAfterTheStart) {
  // After a start, the application name is "pelvorn", the search directories are ["."] and the
  // start banks are an empty list, so loading them fails.
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  Value* nom = qel_valeur_nom_application();
  ASSERT_EQ(nom->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*nom), "pelvorn");
  Value* reps = qel_repertoires_recherche();
  ASSERT_EQ(reps->tag, qel_tag_liste);
  ASSERT_EQ(list_block(*reps)->count, 1u);
  Value* premier = cell(list_block(*reps)->cells[0]);
  ASSERT_EQ(premier->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*premier), ".");
  Value* banques = qel_banques_depart();
  ASSERT_EQ(banques->tag, qel_tag_liste);
  EXPECT_EQ(list_block(*banques)->count, 0u);
  EXPECT_EQ(qel_charge_banques_depart(kCtxInterp), qel_res_echec);

  // A second start replaces the globals without keeping the old ones.
  CellPoolStats avant = qel_stats_cellules();
  EXPECT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  CellPoolStats apres = qel_stats_cellules();
  EXPECT_EQ(apres.free_count, avant.free_count);

  qel_reinitialise_application();
  // Re-initialising leaves the search-directory global as a free value.
  EXPECT_TRUE(est_libre(*qel_repertoires_recherche()));
}

TEST_F(AppStart, StartImagePath) {
  qel_reinitialise_application();
  char chemin[kPathBuffer];
  // Without a start record the path cannot be built: mauvais_type and an empty buffer.
  EXPECT_EQ(qel_chemin_image_depart(chemin), qel_res_mauvais_type);
  EXPECT_STREQ(chemin, "");

  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  // The string-file directory of the record is the base of the image path; "C:\\appli" gives
  // "C:\\appli\\pelvorn.qvo".
  strcpy(qel_contexte_depart()->repertoire_string, "C:\\appli");
  ASSERT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  EXPECT_EQ(qel_chemin_image_depart(chemin), qel_res_ok);
  EXPECT_STREQ(chemin, "C:\\appli\\pelvorn.qvo");
  // With an empty directory no separator is added: just "pelvorn.qvo".
  qel_contexte_depart()->repertoire_string[0] = '\0';
  EXPECT_EQ(qel_chemin_image_depart(chemin), qel_res_ok);
  EXPECT_STREQ(chemin, "pelvorn.qvo");
}

// Only trailing '\r' and '\n' are cut; an inner '\r' is kept ("a\rb\n" gives "a\rb"). The result
// is 1 when text remains and 2 when the line ends up empty.
TEST_F(AppStart, LineEndsAreCutFromTheEnd) {
  struct Case {
    const char* texte;
    qel_res attendu;
    const char* reste;
  } cases[] = {
      {"abc\r\n", 1, "abc"}, {"abc\n\r\n", 1, "abc"}, {"a\rb\n", 1, "a\rb"},
      {"abc", 1, "abc"},     {"\r\n", 2, ""},         {"", 2, ""},
  };
  for (const Case& c : cases) {
    // 16 bytes hold the longest case, "abc\n\r\n" with its NUL.
    char buf[16];
    strcpy(buf, c.texte);
    EXPECT_EQ(qel_coupe_fin_ligne(buf), c.attendu) << c.texte;
    EXPECT_STREQ(buf, c.reste);
  }
}

TEST_F(AppStart, OperatorAndFunctionInstances) {
  // The interpreter's start made the operators and functions instances.
  EXPECT_EQ(atom_rec(predef(57)->data)->class_word, predef(3)->data);
  EXPECT_EQ(atom_rec(predef(76)->data)->class_word, predef(64)->data);
  Value op = atom("nouvel_operateur"), fn = atom("nouvelle_fonction");
  ASSERT_EQ(qel_cree_instance_modele3(&op), qel_res_ok);
  ASSERT_EQ(qel_cree_instance_modele64(&fn), qel_res_ok);
  EXPECT_EQ(atom_rec(op.data)->class_word, predef(3)->data);
  EXPECT_EQ(atom_rec(fn.data)->class_word, predef(64)->data);
}

// ---- Files ----

// A temporary directory with helpers to make files and give paths in the
// application's form.
class AppFiles : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // mkdtemp replaces the XXXXXX in place and makes the directory, so each test gets its own
    // root.
    char tmpl[] = "/tmp/qel-appstart-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    racine_ = tmpl;
    // The working directory is saved because a test changes into one of its directories; TearDown
    // goes back there before removing the root.
    ASSERT_NE(getcwd(ancien_, sizeof ancien_), nullptr);
  }
  void TearDown() override {
    if (chdir(ancien_) != 0) ADD_FAILURE() << "chdir back";
    // The root is quoted for the shell; mkdtemp's suffix holds no quote.
    std::string cmd = "rm -rf '" + racine_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    InterpTest::TearDown();
  }

  std::string dossier(const char* nom) {
    std::string d = racine_ + "/" + nom;
    EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
    return d;
  }
  static void fichier(const std::string& chemin, long mtime) {
    // The temporary stream writes and closes at the end of this statement, before utime; writing
    // after utime would move the modification time again.
    std::ofstream(chemin) << "x";
    // Access and modification times both get mtime, so the tests control which file is newer.
    utimbuf t{mtime, mtime};
    ASSERT_EQ(utime(chemin.c_str(), &t), 0);
  }
  static std::string app(const std::string& host) {
    char out[kPathBuffer];
    // Host paths are turned into the application's form; the expected paths below join a directory
    // and a name with a backslash.
    EXPECT_TRUE(host_app_path(host.c_str(), out, sizeof out));
    return out;
  }
  static Value chaine(const std::string& s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s.c_str()), qel_res_ok);
    return v;
  }
  Value* liste_de(std::initializer_list<std::string> reps) {
    std::vector<Value> items;
    for (const std::string& r : reps) items.push_back(chaine(r));
    Value* l = hold(list(items));
    // The local values are released once the held list has been made from them.
    for (Value& v : items) release_value(&v);
    return l;
  }

  std::string racine_;
  char ancien_[kPathBuffer] = {};
};

TEST_F(AppFiles, FindAlongTheSearchDirectories) {
  std::string a = dossier("a");
  std::string b = dossier("b");
  fichier(b + "/f.txt", 1000);
  fichier(a + "/g.txt", 1000);
  fichier(racine_ + "/seul.txt", 1000);

  // f.txt exists only in b and g.txt only in a, so the directory that is found shows the search
  // order.
  Value* deux = liste_de({app(a), app(b)});
  Value* vide = hold(list({}));
  // A list whose element is an integer is not a directory list: mauvais_type.
  Value* mauvaise = hold(list({val_entier(3)}));
  const std::string seul = app(racine_ + "/seul.txt");

  // A drive-qualified name such as "C:nulle_part.txt" is answered as it stands without a search;
  // with an empty list the name is checked as given, and a missing file fails while still leaving
  // its name in out.
  const struct {
    Value* dirs;
    Value nom;
    qel_res attendu;
    std::string chemin;
  } cas[] = {
      {deux, chaine("f.txt"), qel_res_ok, app(b) + "\\f.txt"},
      {deux, atom("g.txt"), qel_res_ok, app(a) + "\\g.txt"},
      {deux, chaine("absent.txt"), qel_res_echec, ""},
      {deux, chaine("C:nulle_part.txt"), qel_res_ok, "C:nulle_part.txt"},
      {vide, chaine(seul), qel_res_ok, seul},
      {vide, chaine(app(racine_ + "/absent.txt")), qel_res_echec, app(racine_ + "/absent.txt")},
      {vide, chaine("C:\\x.txt"), qel_res_ok, "C:\\x.txt"},
      {deux, val_entier(4), qel_res_mauvais_type, ""},
      {mauvaise, chaine("f.txt"), qel_res_mauvais_type, ""},
  };
  for (const auto& k : cas) {
    // The "junk" fill shows whether out was written.
    char out[kPathBuffer] = "junk";
    Value* nom = hold(k.nom);
    EXPECT_EQ(qel_find_in_search_dirs(0, k.dirs, nom, out), k.attendu) << k.chemin;
    // out is not compared for type errors or for cases with no expected path.
    if (k.attendu != qel_res_mauvais_type && !k.chemin.empty()) {
      EXPECT_EQ(out, k.chemin);
    }
  }

  // The start's list ["."]: x.txt is looked up as .\x.txt.
  ASSERT_EQ(chdir(b.c_str()), 0);
  ASSERT_EQ(qel_start_application("", 0, ""), qel_res_ok);
  char out[kPathBuffer];
  EXPECT_EQ(qel_find_in_search_dirs(0, qel_repertoires_recherche(), hold(chaine("f.txt")), out),
            qel_res_ok);
  EXPECT_STREQ(out, ".\\f.txt");
  EXPECT_EQ(qel_find_in_search_dirs(0, qel_repertoires_recherche(), hold(chaine("g.txt")), out),
            qel_res_echec);
}

TEST_F(AppFiles, TextOrCompiledChoice) {
  std::string d = dossier("scripts");
  // The first search directory does not exist; the text file can only be found in the second one.
  Value* dirs = liste_de({app(racine_ + "/vide"), app(d)});
  Value* vide = hold(list({}));
  const std::string texte = app(d) + "\\s.txt";
  const std::string compile = app(racine_ + "/s.qvo");

  const struct {
    long t_texte;    // 0: no text file
    long t_compile;  // 0: no compiled file
    qel_res attendu;
    u32 sorte;
    std::string chemin;
  } cas[] = {
      {2000, 1000, qel_res_ok, qel_choix_texte, texte},
      {1000, 1000, qel_res_ok, qel_choix_compile, compile},
      {1000, 2000, qel_res_ok, qel_choix_compile, compile},
      {1000, 0, qel_res_ok, qel_choix_texte, texte},
      {0, 1000, qel_res_ok, qel_choix_compile_seul, compile},
      {0, 0, qel_res_echec, 0, ""},
  };
  for (const auto& k : cas) {
    // Both files are removed before each case; an unlink of a missing file is ignored.
    unlink((d + "/s.txt").c_str());
    unlink((racine_ + "/s.qvo").c_str());
    if (k.t_texte) fichier(d + "/s.txt", k.t_texte);
    if (k.t_compile) fichier(racine_ + "/s.qvo", k.t_compile);
    char out[kPathBuffer] = "junk";
    u32 sorte = 99;
    EXPECT_EQ(qel_choisit_texte_ou_compile("s.txt", compile.c_str(), dirs, out, &sorte), k.attendu)
        << k.t_texte << " " << k.t_compile;
    // On failure the kind and the path are not checked.
    if (k.attendu != qel_res_ok) continue;
    EXPECT_EQ(sorte, k.sorte) << k.t_texte << " " << k.t_compile;
    EXPECT_EQ(out, k.chemin);
  }

  // A directory list that cannot be read is an error: nothing is chosen,
  // not even the compiled file that exists.
  fichier(racine_ + "/s.qvo", 1000);
  Value* mauvaise = hold(list({val_entier(3)}));
  char rien[kPathBuffer];
  u32 sorte_rien = 99;
  EXPECT_EQ(qel_choisit_texte_ou_compile("s.txt", compile.c_str(), mauvaise, rien, &sorte_rien),
            qel_res_echec);

  // An empty list finds no text file, even one named with its full path.
  fichier(d + "/s.txt", 3000);
  char out[kPathBuffer];
  u32 sorte = 99;
  // An empty list finds no text file even under its full path, so without the compiled file the
  // choice fails; once it exists it is chosen alone.
  unlink((racine_ + "/s.qvo").c_str());
  EXPECT_EQ(qel_choisit_texte_ou_compile(texte.c_str(), compile.c_str(), vide, out, &sorte),
            qel_res_echec);
  fichier(racine_ + "/s.qvo", 1000);
  EXPECT_EQ(qel_choisit_texte_ou_compile(texte.c_str(), compile.c_str(), vide, out, &sorte),
            qel_res_ok);
  EXPECT_EQ(sorte, qel_choix_compile_seul);
}

// ---- Built-ins 343 and 344 ----

TEST_F(AppStart, CallWithAnArgumentList) {
  std::vector<Value> dix_args;
  for (i32 i = 1; i <= 10; ++i) dix_args.push_back(val_entier(i));
  Value* dix_elements = hold(list(dix_args));
  // 11 is added after the ten-element list was made, so only onze_elements has eleven elements.
  dix_args.push_back(val_entier(11));
  Value* onze_elements = hold(list(dix_args));

  // The list's ten elements become dix's ten arguments in order.
  EXPECT_EQ(qel_appelle_fonction_objet(kCtxInterp, hold(atom("dix")), dix_elements), qel_res_ok);
  EXPECT_EQ(g_appels_dix, 1);
  EXPECT_EQ(g_args_dix, "1,2,3,4,5,6,7,8,9,10,");

  const struct {
    Value fonction;
    Value* arguments;
  } refus[] = {
      {atom("dix"), onze_elements},
      {val_entier(5), dix_elements},
      {atom("dix"), hold(atom("pas_une_liste"))},
  };
  for (const auto& k : refus) {
    EXPECT_EQ(qel_appelle_fonction_objet(kCtxInterp, hold(k.fonction), k.arguments), qel_res_echec);
    EXPECT_EQ(qel_appelle_fonction_objet_si_defini(kCtxInterp, hold(k.fonction), k.arguments),
              qel_res_echec);
  }
  EXPECT_EQ(g_appels_dix, 1);

  // The elements are passed themselves: a free one receives the binding.
  Value* libre = hold(list({kFreeValue}));
  EXPECT_EQ(qel_appelle_fonction_objet(kCtxInterp, hold(atom("pose")), libre), qel_res_ok);
  Value* e = cell(list_block(*libre)->cells[0]);
  Value* d = nullptr;
  ASSERT_EQ(deref_value(e, &d), qel_res_ok);
  EXPECT_EQ(d->tag, qel_tag_entier);
  EXPECT_EQ(static_cast<i32>(d->data), 7);

  // 344 calls only a defined procedure (an instance: a script procedure).
  Value* un = hold(list({atom("ici")}));
  // Before note_ou is defined, 344 answers failure without calling anything; after prepare both
  // built-ins run it, which notes "ici;" twice.
  EXPECT_EQ(qel_appelle_fonction_objet_si_defini(kCtxInterp, hold(atom("note_ou")), un),
            qel_res_echec);
  EXPECT_EQ(g_journal, "");
  Value s = script("s_note_ou");
  Value x = var("X");
  clause(s, term("note_ou", {x}), term("note", {x}), 1);
  prepare("note_ou");
  EXPECT_EQ(qel_appelle_fonction_objet_si_defini(kCtxInterp, hold(atom("note_ou")), un),
            qel_res_ok);
  EXPECT_EQ(qel_appelle_fonction_objet(kCtxInterp, hold(atom("note_ou")), un), qel_res_ok);
  EXPECT_EQ(g_journal, "ici;ici;");
}

}  // namespace
