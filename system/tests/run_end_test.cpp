// How a batch run ends: a goal whose error or interruption code reaches the
// bottom of the run stops the goals after it; Pelvorn then exits 1 and the
// trace names the goal and the code, while the output written before stays.
// A plain failure of "batch", or an error caught inside it, still exits 0
// without that line. A start-up that stops says in the trace what stopped it.
#include <gtest/gtest.h>

#include <string>

#include "system/tests/program_run.h"

namespace {

constexpr const char* kFinDeRun = "run of batch ended by the goal ";

struct Fin {
  const char* nom;
  const char* corps;  // goals between the report lines "avant" and "apres"
  int statut;         // Pelvorn's exit status
  const char* trace;  // the trace line, or "" for none
  bool apres;         // the goals after it ran
};

// Runs batch(R) :- report "avant", the goals, report "apres", with the
// procedures below and a file of 40000 bytes in the working directory.
class FinDeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dirs_ = make_run_dirs("fin");
    ASSERT_FALSE(dirs_.base.empty());
    ASSERT_TRUE(write_file(dirs_.work + "/gros.bin", std::string(40000, 'x')));
    ASSERT_TRUE(write_file(dirs_.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  }

  int joue(const std::string& buts) {
    const std::string script =
        "batch(R) :-\n"
        "    sortie_vers_fichier(R),\n"
        "    affiche_texte_valeur(\"avant\", 1),\n"
        "    " +
        buts +
        ",\n"
        "    affiche_texte_valeur(\"apres\", 2),\n"
        "    sortie_restaure.\n"
        "lit_gros :- lit_fichier_binaire(\"gros.bin\", _).\n"
        "divise(A, B) :- C is A / B, affiche_texte_valeur(\"quotient\", C).\n";
    const std::string source = dirs_.base + "/fin.txt";
    EXPECT_TRUE(write_file(source, script));
    const ProgramRun run{.cwd = dirs_.work, .env = batch_env(dirs_.tmp)};
    EXPECT_EQ(
        run_program(QEL_QVO_TOOL, {QEL_CATALOGUE, dirs_.prog + "/pelvorn.qvo", source}, run).status,
        0);
    return run_program(QEL_PELVORN_BINARY, {"-d", dirs_.prog, "-b", "rapport.txt"}, run).status;
  }

  RunDirs dirs_;
};

TEST_F(FinDeRun, AnErrorThatEndsTheRunExitsOneAndNamesItsGoal) {
  const Fin cas[] = {
      // Result 9 of a built-in passes every frame up to the bottom.
      {"9 dans le corps", "lit_fichier_binaire(\"gros.bin\", _)", 1,
       "lit_fichier_binaire with code 9", false},
      {"9 plus bas", "lit_gros", 1, "lit_fichier_binaire with code 9", false},
      // A construct's error code travels up the same way.
      {"division par zero", "divise(1, 0)", 1, "is with code 38", false},
      // Ends that are no error: a failure, an error caught below "batch".
      {"echec", "1 = 2", 0, "", false},
      {"erreur attrapee", "reussit(divise(1, 0))", 0, "", true},
      {"fichier lu", "lit_fichier_binaire(\"rapport.txt\", _)", 0, "", true},
  };
  for (const Fin& c : cas) {
    SCOPED_TRACE(c.nom);
    const int statut = joue(c.corps);
    const std::string trace = read_file(dirs_.tmp + "/pelvorn.txt");
    const std::string rapport = read_file(dirs_.work + "/rapport.txt");
    EXPECT_EQ(statut, c.statut) << trace;
    if (c.trace[0])
      EXPECT_NE(trace.find(std::string(kFinDeRun) + c.trace + "\n"), std::string::npos) << trace;
    else
      EXPECT_EQ(trace.find(kFinDeRun), std::string::npos) << trace;
    EXPECT_EQ(rapport.rfind("avant: 1\n", 0), 0u) << rapport;
    EXPECT_EQ(rapport.find("apres: 2\n") != std::string::npos, c.apres) << rapport;
  }
}

// A start image that cannot be read ends the start-up: the trace says so,
// and a batch run exits 1.
TEST_F(FinDeRun, AStartImageThatCannotBeReadIsSaidInTheTrace) {
  ASSERT_TRUE(write_file(dirs_.prog + "/pelvorn.qvo", std::string(100, '\x7f')));
  const ProgramRun run{.cwd = dirs_.work, .env = batch_env(dirs_.tmp)};
  EXPECT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", dirs_.prog, "-b", "none"}, run).status, 1);
  const std::string trace = read_file(dirs_.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find("start-up ended: the start image "), std::string::npos) << trace;
  EXPECT_NE(trace.find("pelvorn.qvo could not be read (code "), std::string::npos) << trace;
}

}  // namespace
