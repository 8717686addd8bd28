// Whole-program run of a rule script that keeps relations through the
// stored-value method, undoes and redoes a journaled group and reads the
// bank's change tracking; its report in the trace is checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/program_run.h"

namespace {

std::string lit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class KbMemoireRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    std::string base = std::string(t && *t ? t : "/tmp") + "/qel-kbmem-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    tmp_ = base + "/tmp";
    prog_ = base + "/prog";
    work_ = base + "/work";
    for (const std::string& d : {tmp_, prog_, work_}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  }
  int lance(const std::string& program, const std::vector<std::string>& args) {
    return run_program(program, args,
                       {.cwd = work_, .env = {"TMPDIR=" + tmp_, "LANG=C", "PATH=/usr/bin:/bin"}})
        .status;
  }
  std::string tmp_, prog_, work_;
};

TEST_F(KbMemoireRun, RelationsJournalAndTrackingReport) {
  ASSERT_EQ(lance(QEL_QVO_TOOL,
                  {QEL_CATALOGUE, prog_ + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/kb_memoire.txt"}),
            0);
  {
    std::ofstream out(prog_ + "/pelvorn.qts", std::ios::binary);
    out << lit(QEL_EXAMPLE_DIR "/pelvorn.qts");
  }
  ASSERT_EQ(lance(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}), 0);
  const std::string trace = lit(tmp_ + "/pelvorn.txt");
  // The pair's write changes the first object of the pair in the standard
  // order; the triple's removal changes all three parts.
  const char* const attendu[] = {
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
  };
  size_t pos = 0;
  for (const char* ligne : attendu) {
    size_t trouve = trace.find(ligne, pos);
    EXPECT_NE(trouve, std::string::npos) << "missing in order: " << ligne << "\n" << trace;
    if (trouve != std::string::npos) pos = trouve;
  }
}

}  // namespace
