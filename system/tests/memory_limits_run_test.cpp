// Whole-program runs at the memory limits: qvo and Pelvorn on scripts that
// nest too deep or recurse without end report it and exit, never by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

namespace {

constexpr const char* kPelvorn = QEL_PELVORN_BINARY;
constexpr const char* kQvo = QEL_QVO_TOOL;
constexpr long kLimiteMs = 30000;  // far above a run that stops at the limit

struct Execution {
  int statut = -1;  // exit code, or 128 + the signal
  std::string sortie_erreur;
  long ms = 0;
};

std::string contenu(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string repete(const char* motif, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += motif;
  return t;
}

size_t occurrences(const std::string& texte, const std::string& motif) {
  size_t n = 0;
  for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

class MemoryLimitsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    racine_ = std::string(t && *t ? t : "/tmp") + "/qel-limits-XXXXXX";
    ASSERT_NE(mkdtemp(racine_.data()), nullptr);
    tmp_ = racine_ + "/tmp";
    programme_ = racine_ + "/prog";
    travail_ = racine_ + "/work";
    for (const std::string& d : {tmp_, programme_, travail_}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  }
  void TearDown() override { std::filesystem::remove_all(racine_); }

  // Runs a program in the working directory; its standard error is kept.
  Execution lance(const char* programme, const std::vector<std::string>& args) {
    const std::string erreurs = racine_ + "/stderr.txt";
    const ProgramExit done = run_program(programme, args,
                                         {.cwd = travail_,
                                          .env = {"TMPDIR=" + tmp_, "LANG=C", "PATH=/usr/bin:/bin"},
                                          .stderr_path = erreurs});
    Execution ex;
    ex.statut = done.status;
    ex.ms = done.ms;
    ex.sortie_erreur = contenu(erreurs);
    return ex;
  }

  std::string ecrit(const std::string& nom, const std::string& texte) {
    const std::string path = racine_ + "/" + nom;
    std::ofstream(path, std::ios::binary) << texte;
    return path;
  }

  // Compiles the script into the program directory's start image, beside the
  // compiled message file of the example application.
  void application(const std::string& script) {
    const std::string path = ecrit("application.txt", script);
    Execution ex = lance(kQvo, {QEL_CATALOGUE, programme_ + "/pelvorn.qvo", path});
    ASSERT_EQ(ex.statut, 0) << ex.sortie_erreur;
    std::filesystem::copy_file(std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts",
                               programme_ + "/pelvorn.qts");
  }

  std::string trace() { return contenu(tmp_ + "/pelvorn.txt"); }

  std::string racine_, tmp_, programme_, travail_;
};

// 100 000 nested compounds, lists, or both: qvo reports the reader error on
// its line and fails the compilation.
TEST_F(MemoryLimitsRun, QvoRefusesDeepNestingWithTheLine) {
  const std::string textes[] = {
      repete("f(", 100000) + "a" + repete(")", 100000) + ".\n",
      "p(" + repete("[", 100000) + "a" + repete("]", 100000) + ").\n",
      repete("f([", 50000) + "a" + repete("])", 50000) + ".\n",
  };
  for (const std::string& profond : textes) {
    const std::string path = ecrit("profond.txt", "bon.\n\n" + profond);
    Execution ex = lance(kQvo, {QEL_CATALOGUE, racine_ + "/sortie.qvo", path});
    EXPECT_EQ(ex.statut, 1) << ex.sortie_erreur.substr(0, 300);
    EXPECT_EQ(occurrences(ex.sortie_erreur, path + ":3: parentheses nested too deep\n"), 1u)
        << ex.sortie_erreur.substr(0, 300);
    EXPECT_LT(ex.ms, kLimiteMs);
  }
}

// A script loaded at run time that nests too deep is reported with its line;
// the rule goes on with the failure of the load and the batch ends well.
TEST_F(MemoryLimitsRun, PelvornReportsADeepScriptAndGoesOn) {
  // Found along the search directories: the working directory.
  std::ofstream(travail_ + "/profond.txt", std::ios::binary)
      << "bon.\n" + repete("f(", 100000) + "a" + repete(")", 100000) + ".\n";
  application(
      "batch(Script) :-\n"
      "    si(charge_fichier_script(Script), affiche_texte_valeur(\"charge\", 1),\n"
      "       affiche_texte_valeur(\"refuse\", 1)),\n"
      "    affiche_texte_valeur(\"suite\", 2).\n");
  Execution ex = lance(kPelvorn, {"-d", programme_, "-b", "profond.txt"});
  EXPECT_EQ(ex.statut, 0);
  const std::string t = trace();
  EXPECT_NE(t.find("line 2: parentheses nested too deep\n"), std::string::npos) << t;
  EXPECT_NE(t.find("refuse: 1\nsuite: 2\n"), std::string::npos) << t;
}

// Recursions without a base case, tail and non-tail, end quickly on the
// frame limit with one trace line and a failed exit; the report file the
// rule had opened receives no trace line.
TEST_F(MemoryLimitsRun, RunawayRecursionEndsWithOneLineAndAFailedExit) {
  application(
      "batch(Sorte) :-\n"
      "    sortie_vers_fichier(\"rapport.txt\"),\n"
      "    affiche_texte_valeur(\"debut\", 1),\n"
      "    si(Sorte = \"queue\", boucle(0), profond(0, _)).\n"
      "boucle(N) :- M is N + 1, boucle(M).\n"
      "profond(N, R) :- M is N + 1, profond(M, R), R is 0.\n");
  for (const char* sorte : {"queue", "pile"}) {
    SCOPED_TRACE(sorte);
    Execution ex = lance(kPelvorn, {"-d", programme_, "-b", sorte});
    EXPECT_EQ(ex.statut, 1);
    EXPECT_LT(ex.ms, kLimiteMs);
    EXPECT_EQ(occurrences(trace(), "frame memory exhausted\n"), 1u) << trace();
    EXPECT_EQ(contenu(travail_ + "/rapport.txt"), "debut: 1\n");
    unlink((tmp_ + "/pelvorn.txt").c_str());
  }
}

}  // namespace
