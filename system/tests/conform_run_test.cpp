// Whole-program runs of rule scripts that reach the loops over lists and
// banks, element access, the "#c" message placeholders, message files found
// along the search directories, the second output file, decimal zeros and
// division, and the file-error kind: each script prints what it saw to the
// trace, which the test reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

namespace {

// One application: its script compiled into the start image of a program
// directory, run in batch mode in its own working and temporary directories.
class ConformRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunDirs d = make_run_dirs("conform");
    ASSERT_FALSE(d.base.empty());
    tmp_ = d.tmp;
    prog_ = d.prog;
    work_ = d.work;
  }

  // Compiles the script and runs its batch procedure; the trace.
  std::string lance(const std::string& script) {
    EXPECT_TRUE(write_file(prog_ + "/regles.txt", script));
    const ProgramRun run{.cwd = work_, .env = batch_env(tmp_)};
    EXPECT_EQ(run_program(QEL_QVO_TOOL,
                          {QEL_CATALOGUE, prog_ + "/pelvorn.qvo", prog_ + "/regles.txt"}, run)
                  .status,
              0);
    EXPECT_TRUE(write_file(prog_ + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
    EXPECT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}, run).status, 0);
    return read_file(tmp_ + "/pelvorn.txt");
  }

  // Expects each line, whole, somewhere in the trace.
  static void attend(const std::string& trace, const std::vector<std::string>& lignes) {
    for (const std::string& l : lignes)
      EXPECT_NE(trace.find("\n" + l + "\n"), std::string::npos) << "missing: " << l << "\n"
                                                                << trace;
  }

  std::string tmp_, prog_, work_;
};

// A goal of a batch body that prints "nom: oui" when but succeeds, "nom:
// non" when it fails, and nothing when it ends with an error code.
std::string verdict(const std::string& nom, const std::string& but) {
  return "    reussit([si(" + but + ", affiche_texte_valeur(\"" + nom +
         "\", oui), affiche_texte_valeur(\"" + nom + "\", non))]),\n";
}

TEST_F(ConformRun, LoopsAndElementAccessFollowTheirResults) {
  const std::string trace = lance(
      "batch(_) :-\n"
      "    definit_modele(mesures, objet, deux),\n"
      "    cree_instance([mesures, 0, _], mesures),\n"
      "    cree_instance([mesures, 0, _], mesures),\n" +
      verdict("banque vide", "pour_instances(mesures, 1, _, [])") +
      verdict("banque vide avec rang", "pour_instances(mesures, 3, X, N, [echoue])") +
      verdict("banque erreur", "pour_instances(mesures, 0, Y, [hors_rang])") + "    T is 0,\n" +
      verdict("liste erreurs", "pour_chaque([a, b, c], Z, [T is T + 1, hors_rang])") +
      "    affiche_texte_valeur(\"tours\", T),\n"
      "    P is 0,\n" +
      verdict("liste rang erreurs", "pour_chaque([a, b, c], E, I, [P is P + 1, hors_rang])") +
      "    affiche_texte_valeur(\"tours avec rang\", P),\n" +
      verdict("element non liste", "element_position(R, 0, foo)") +
      verdict("element libre", "R = libre") +
      verdict("element hors rang", "element_position(S, 5, [a])") +
      verdict("premier element", "element_position(U, 0, [a, b])") +
      "    affiche_texte_valeur(\"element\", U).\n"
      "hors_rang :- element_position(_, 5, [a]).\n");
  attend(trace,
         {"banque vide: oui", "banque vide avec rang: oui", "banque erreur: non",
          "liste erreurs: oui", "tours: 3", "liste rang erreurs: oui", "tours avec rang: 3",
          "element non liste: oui", "element libre: oui", "premier element: oui", "element: a"});
  // An error code is not a failure: it passes through si.
  EXPECT_EQ(trace.find("element hors rang"), std::string::npos) << trace;
}

TEST_F(ConformRun, MessagePlaceholdersAskTheSystemHook) {
  const std::string trace = lance(
      "procedure_systeme(objet_320, \"x\", R) :- R -> \"valeur\".\n"
      "batch(_) :-\n"
      "    message_to_string(\"a#xb#yc##\", 0, [], T),\n"
      "    affiche_texte_valeur(\"texte\", T).\n");
  attend(trace, {"texte: \"avaleurbc#\""});
}

TEST_F(ConformRun, MessageFilesAreFoundAlongTheSearchDirectories) {
  ASSERT_TRUE(write_file(work_ + "/mesmessages.txt", "[@7]bonjour #1\n"));
  const std::string trace = lance(
      "batch(_) :-\n"
      "    charge_fichier_messages(\"mesmessages\"),\n"
      "    message_to_string(mesmessages, 7, [monde], T),\n"
      "    affiche_texte_valeur(\"texte\", T).\n");
  EXPECT_NE(trace.find(".\\mesmessages.txt"), std::string::npos) << trace;
  attend(trace, {"texte: \"bonjour monde\""});
}

TEST_F(ConformRun, SecondOutputFileNamesAreApplicationPaths) {
  ASSERT_EQ(mkdir((work_ + "/sub").c_str(), 0700), 0);
  lance(
      "batch(_) :-\n"
      "    sortie_vers_fichier(\"sub\\c.txt\"),\n"
      "    affiche_texte_valeur(\"dans le fichier\", 1),\n"
      "    sortie_restaure.\n");
  EXPECT_NE(read_file(work_ + "/sub/c.txt").find("dans le fichier: 1"), std::string::npos);
  EXPECT_NE(access((work_ + "/sub\\c.txt").c_str(), F_OK), 0);
}

TEST_F(ConformRun, DecimalZerosAndDivision) {
  const std::string trace =
      lance("batch(_) :-\n" + verdict("moins zero inferieur", "$-B0$ < $+B0$") +
            verdict("moins zero egal", "$-B0$ = $+B0$") + "    Q is $+@2$ / $+@3$,\n" +
            verdict("deux tiers", "Q = $+@1$") + "    D is $+@10$ / $+@4$,\n" +
            verdict("dix quarts", "D = $+@3$") + "    M is $+@12$ / $+@13$,\n" +
            verdict("douze treiziemes", "M = $+@1$") + "    reussit.\n");
  attend(trace, {"moins zero inferieur: non", "moins zero egal: oui", "deux tiers: oui",
                 "dix quarts: oui", "douze treiziemes: oui"});
}

TEST_F(ConformRun, FileErrorKindAfterACleanStart) {
  const std::string trace = lance(
      "batch(_) :-\n"
      "    erreur_fichier(K),\n"
      "    affiche_texte_valeur(\"erreur\", K).\n");
  attend(trace, {"erreur: pas_d_erreur"});
}

}  // namespace
