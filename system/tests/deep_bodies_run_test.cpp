// Whole-program runs of rule scripts whose recursions go deeper than the
// body copies kept for reuse: slot writes while every level is in the
// middle of its body, and an error raised by a goal of a deep level. The
// expected figures were worked out by hand.
#include <string>

#include "system/tests/report_run.h"

namespace {

TEST(DeepBodiesRun, DeepRecursionsFinishTheBodiesTheyStartedAcrossSlotWrites) {
  expect_report_matches("corps_profonds", QEL_TEST_SCRIPTS "/corps_profonds.txt",
                        QEL_TEST_SCRIPTS "/corps_profonds.expected");
}

// Every level of divise/2 divides by Z after the level below it ended: the
// deepest level that divides (N = 1) gives code 38, which ends every level
// above and the run, and the trace names the goal that gave it.
TEST(DeepBodiesRun, AnErrorOfADeepLevelsGoalEndsTheRunAndIsNamed) {
  const RunDirs dirs = make_run_dirs("corps_erreur");
  ASSERT_FALSE(dirs.base.empty());
  const std::string source = dirs.base + "/erreur.txt";
  ASSERT_TRUE(write_file(source,
                         "batch(R) :-\n"
                         "    sortie_vers_fichier(R),\n"
                         "    affiche_texte_valeur(\"avant\", 1),\n"
                         "    divise(300, 0),\n"
                         "    affiche_texte_valeur(\"apres\", 2),\n"
                         "    sortie_restaure.\n"
                         "divise(0, Z) :- Q is 0 + Z.\n"
                         "divise(N, Z) :- M is N - 1, divise(M, Z), Q is N / Z.\n"));
  ASSERT_TRUE(write_file(dirs.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  const ProgramRun run{.cwd = dirs.work, .env = batch_env(dirs.tmp)};
  ASSERT_EQ(
      run_program(QEL_QVO_TOOL, {QEL_CATALOGUE, dirs.prog + "/pelvorn.qvo", source}, run).status,
      0);
  EXPECT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", dirs.prog, "-b", "rapport.txt"}, run).status, 1);
  const std::string trace = read_file(dirs.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find("run of batch ended by the goal is with code 38\n"), std::string::npos)
      << trace;
  const std::string rapport = read_file(dirs.work + "/rapport.txt");
  EXPECT_NE(rapport.find("avant"), std::string::npos) << rapport;
  EXPECT_EQ(rapport.find("apres"), std::string::npos) << rapport;
}

}  // namespace
