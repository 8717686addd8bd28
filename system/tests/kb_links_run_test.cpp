// Whole-program run of a rule script that keeps links on both sides, builds
// and searches a bank index, queries (sorted and selected by groups of
// conditions) and describes members, names instances
// from a per-bank counter and keeps numbered records; its report in the trace
// is checked against values worked out by hand from the script.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

namespace {

TEST(KbLiensRun, LinksIndexQueriesCountersAndRecordsReport) {
  const RunDirs d = make_run_dirs("kbliens");
  ASSERT_FALSE(d.base.empty());
  const ProgramRun run{.cwd = d.work, .env = batch_env(d.tmp)};
  ASSERT_EQ(
      run_program(QEL_QVO_TOOL,
                  {QEL_CATALOGUE, d.prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/kb_liens.txt"}, run)
          .status,
      0);
  std::ofstream(d.prog + "/pelvorn.qts", std::ios::binary)
      << read_file(QEL_EXAMPLE_DIR "/pelvorn.qts");
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", d.prog, "-b", "x"}, run).status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  // Weights: boite 45, cardan 50, pont 60, moteur 180.
  const std::vector<std::string> lignes = {
      "moteur monte sur: [clio]\n",
      "pieces apres retrait: [moteur,pont]\n",
      "liens de la boite: 0\n",
      "par poids: [boite,pont,moteur]\n",
      "cardan cree: [boite,pont,moteur,cardan]\n",
      "cardan place: [boite,cardan,pont,moteur]\n",
      "recherche de 60: [2,[pont],1]\n",
      "recherche de 70: [2,[],0]\n",
      "pieces triees: [boite,cardan,pont,moteur]\n",
      "pieces lourdes: [pont,moteur]\n",
      "pieces extremes: [moteur]\n",
      "voiture: [objet,[],[],[pieces]]\n",
      "noms: [p1,p2,3]\n",
      "enregistrement 2: \"vidange\"\n",
      "enregistrement 1: vide\n",
      "enregistrement 2 efface: vide\n",
  };
  size_t pos = 0;
  for (const std::string& l : lignes) {
    const size_t found = trace.find(l, pos);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << l << "\n" << trace;
    pos = found;
  }
}

}  // namespace
