// Whole-program runs whose trace and report must stay byte for byte what was
// recorded: the rule scripts of tests/scripts/golden (list workloads, list
// length limits, deep recursion, literals changed in place, reloads, errors,
// every construct, values built by a clause's last goal and handed on by
// the caller's, clauses chosen by their first argument, integer arithmetic
// at the short and long limits, goal lists whose goals end in place) and the
// example application. The run's own directories are replaced
// by fixed names and the build's own header lines (build date, system version) are left out before
// comparing. With QEL_GOLDEN_RECORD set in the environment the outputs are written as the new
// reference instead.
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

constexpr const char* kGolden = QEL_TEST_SCRIPTS "/golden";
constexpr const char* kLigneCommande = "lpCmdLine: ";

void remplace_tout(std::string& s, const std::string& quoi, const std::string& par) {
  for (size_t p = s.find(quoi); p != std::string::npos; p = s.find(quoi, p + par.size()))
    s.replace(p, quoi.size(), par);
}

// The application form of a host path: '/' becomes '\'.
std::string forme_app(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// One run's world: temporary, program and working directories.
class GoldenRun : public ::testing::Test {
 protected:
  void SetUp() override {
    racine_ = make_run_dirs("golden").base;
    ASSERT_FALSE(racine_.empty());
  }
  std::string tmp() const { return racine_ + "/tmp"; }
  std::string prog() const { return racine_ + "/prog"; }
  std::string work() const { return racine_ + "/work"; }

  int lance(const std::string& program, const std::vector<std::string>& args) {
    return run_program(program, args, {.cwd = work(), .env = batch_env(tmp())}).status;
  }

  // The exit status, the trace from its command line on and the report, the
  // run's directories and binaries named by fixed words.
  std::string sortie(int statut, const std::string& programme) {
    std::string trace = read_file(tmp() + "/pelvorn.txt");
    const size_t debut = trace.find(kLigneCommande);
    trace.erase(0, debut == std::string::npos ? 0 : debut);
    std::string s = "== statut " + std::to_string(statut) + "\n== trace\n" + trace +
                    "== rapport\n" + read_file(work() + "/rapport.txt");
    for (const std::string& p : {racine_, forme_app(racine_)}) remplace_tout(s, p, "<racine>");
    for (const std::string& p : {programme, forme_app(programme)})
      remplace_tout(s, p, "<programme>");
    remplace_tout(s, QEL_PELVORN_BINARY, "<pelvorn>");
    remplace_tout(s, forme_app(QEL_PELVORN_BINARY), "<pelvorn>");
    return s;
  }

  // Compares with the reference NAME.expected, or records it.
  void compare(const std::string& nom, const std::string& obtenu) {
    const std::string chemin = std::string(kGolden) + "/" + nom + ".expected";
    if (getenv("QEL_GOLDEN_RECORD")) {
      ASSERT_TRUE(write_file(chemin, obtenu));
      return;
    }
    EXPECT_EQ(obtenu, read_file(chemin)) << nom;
  }

  // Compiles the script with the run-time loaded files beside it and runs
  // its batch procedure.
  void joue(const std::string& nom) {
    SCOPED_TRACE(nom);
    const std::string source = std::string(kGolden) + "/" + nom + ".txt";
    ASSERT_EQ(lance(QEL_QVO_TOOL, {QEL_CATALOGUE, prog() + "/pelvorn.qvo", source}), 0);
    ASSERT_TRUE(write_file(prog() + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
    for (const char* charge : {"charge_cible.txt", "charge_recursion.txt"})
      ASSERT_TRUE(
          write_file(work() + "/" + charge, read_file(std::string(kGolden) + "/" + charge)));
    const int statut = lance(QEL_PELVORN_BINARY, {"-d", prog(), "-b", "rapport.txt"});
    compare(nom, sortie(statut, prog()));
  }

  std::string racine_;
};

TEST_F(GoldenRun, ListWorkloads) { joue("listes"); }
TEST_F(GoldenRun, DeepRecursion) { joue("recursion_profonde"); }
TEST_F(GoldenRun, LiteralsChangedInPlace) { joue("litteraux"); }
TEST_F(GoldenRun, ErrorsInsideBodies) { joue("erreurs"); }
TEST_F(GoldenRun, EveryConstruct) { joue("constructions"); }
TEST_F(GoldenRun, SlotLoop) { joue("slots"); }
TEST_F(GoldenRun, ReloadWhileRunning) { joue("rechargement"); }
TEST_F(GoldenRun, ListLengthLimits) { joue("limites_listes"); }
TEST_F(GoldenRun, ValuesBuiltByALastGoal) { joue("deplacements"); }
TEST_F(GoldenRun, ValuesHandedOnByTheCallersLastGoal) { joue("preuves"); }
TEST_F(GoldenRun, ClausesChosenByTheirFirstArgument) { joue("selection"); }
TEST_F(GoldenRun, IntegerArithmeticAtTheLimits) { joue("arithmetique"); }
TEST_F(GoldenRun, GoalListsEndingInPlace) { joue("sous_buts"); }

TEST_F(GoldenRun, ExampleApplication) {
  const int statut = lance(QEL_PELVORN_BINARY, {"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"});
  compare("exemple", sortie(statut, QEL_EXAMPLE_DIR));
}

}  // namespace
