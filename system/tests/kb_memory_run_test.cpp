// Whole-program runs of rule scripts: one keeps relations through the
// stored-value method, undoes and redoes a journaled group and reads the
// bank's change tracking; another runs a timer object from the message loop.
// Their reports in the trace are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "system/tests/script_run.h"

namespace {

class KbMemoireRun : public ScriptRun {
 protected:
  KbMemoireRun() : ScriptRun("kbmem") {}

  // Every line found in the trace, in order.
  static void en_ordre(const std::string& trace, const std::vector<std::string>& lignes) {
    size_t pos = 0;
    for (const std::string& ligne : lignes) {
      size_t trouve = trace.find(ligne, pos);
      EXPECT_NE(trouve, std::string::npos) << "missing in order: " << ligne << "\n" << trace;
      if (trouve != std::string::npos) pos = trouve;
    }
  }
};

TEST_F(KbMemoireRun, RelationsJournalAndTrackingReport) {
  compile("kb_memoire.txt");
  ASSERT_EQ(lance(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}), 0);
  const std::string trace = read_file(tmp_ + "/pelvorn.txt");
  // The pair's write changes the first object of the pair in the standard
  // order; the triple's removal changes all three parts.
  en_ordre(trace, {
                      "couple moteur boite: 120\n",
                      "couple des trois: 7\n",
                      "avec moteur et boite: [[pont],[7]]\n",
                      "change avant: true\n",
                      "journal: objet_163\n",
                      "change: objet_176\n",
                      "modifies: [[moteur,boite,pont],[regime,couple]]\n",
                      "crees et detruits: [[cardan],[]]\n",
                      "slots du moteur: [regime,couple]\n",
                      "change libere: true\n",
                      "apres groupe: [6200,250,aucun,present]\n",
                      "defaire: true\n",
                      "apres defaire: [1000,120,relies,absent]\n",
                      "defaire encore: false\n",
                      "refaire: true\n",
                      "apres refaire: [6200,250,aucun,present]\n",
                  });
}

// A window run (no batch argument): the message loop waits for the
// one-second timer, whose handler runs twice, destroys its timer and quits.
TEST_F(KbMemoireRun, TimerRunsFromTheMessageLoopAndEndsTheProgram) {
  compile("kb_minuterie.txt");
  const ProgramExit done = run_in_work(QEL_PELVORN_BINARY, {"-d", prog_});
  EXPECT_EQ(done.status, 0);
  const std::string trace = read_file(tmp_ + "/pelvorn.txt");
  en_ordre(trace,
           {"minuterie: creee\n", "tic: 1\n", "attente: 1\n", "tic: 2\n", "minuterie: detruite"});
  EXPECT_EQ(trace.find("tic: 3"), std::string::npos) << trace;
  EXPECT_GE(done.ms, 1500) << "two runs a second apart";
  EXPECT_LT(done.ms, 10000);
}

}  // namespace
