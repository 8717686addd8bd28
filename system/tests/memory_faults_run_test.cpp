// Whole-program runs of the example application with one memory call failing
// (QEL_TEST_FAIL_ALLOC, _LOCK, _RESIZE): each run either gives the normal
// report or says on the trace what failed and exits non-zero; no trace line
// ever lands in the report file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/tests/example_report.h"
#include "system/tests/program_run.h"

namespace {

constexpr const char* kPelvorn = QEL_PELVORN_BINARY;

// Trace lines that name a memory failure.
const char* const kLignesEchec[] = {"memory exhausted", "os_alloc_handle error",
                                    "msdos_GlobalLock error", "os_set_handle_size error"};

bool nomme_un_echec(const std::string& trace) {
  for (const char* l : kLignesEchec)
    if (trace.find(l) != std::string::npos) return true;
  return false;
}

struct Execution {
  int statut = -1;  // exit code, or 128 + the signal
  std::string trace;
  std::string rapport;
  std::string sortie_erreur;
};

class MemoryFaultsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    racine_ = std::string(t && *t ? t : "/tmp") + "/qel-faults-XXXXXX";
    ASSERT_NE(mkdtemp(racine_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(racine_); }

  // Runs the example in batch mode in fresh directories, with `faute` (one
  // NAME=N setting, or empty) in its environment.
  Execution lance(const std::string& faute) {
    const std::string tmp = racine_ + "/tmp", travail = racine_ + "/work";
    std::filesystem::remove_all(tmp);
    std::filesystem::remove_all(travail);
    for (const std::string& d : {tmp, travail}) EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
    std::vector<std::string> env = {"TMPDIR=" + tmp, "LANG=C", "LC_ALL=", "PATH=/usr/bin:/bin"};
    if (!faute.empty()) env.push_back(faute);
    const std::string erreurs = racine_ + "/stderr.txt";
    Execution ex;
    ex.statut = run_program(kPelvorn, {"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"},
                            {.cwd = travail, .env = env, .stderr_path = erreurs})
                    .status;
    ex.trace = read_file(tmp + "/pelvorn.txt");
    ex.rapport = read_file(travail + "/rapport.txt");
    ex.sortie_erreur = read_file(erreurs);
    return ex;
  }

  std::string racine_;
};

// A handful of positions, sampled: each run costs a fraction of a second,
// and the run of the example is swept at every position in process
// (example_faults_test). They fall in the start-up, the message file, the
// start image and the rules; the last lies past the run's last call.
const unsigned kPositions[] = {0, 3, 12, 25, 60, 120, 100000};
const char* const kVariables[] = {"QEL_TEST_FAIL_ALLOC", "QEL_TEST_FAIL_LOCK",
                                  "QEL_TEST_FAIL_RESIZE"};

TEST_F(MemoryFaultsRun, EveryFailureIsReportedAndNeverEndsAsSuccess) {
  for (const char* variable : kVariables) {
    for (unsigned pos : kPositions) {
      const std::string faute = std::string(variable) + "=" + std::to_string(pos);
      SCOPED_TRACE(faute);
      Execution ex = lance(faute);
      EXPECT_EQ(ex.sortie_erreur.find("Sanitizer"), std::string::npos) << ex.sortie_erreur;
      EXPECT_LT(ex.statut, 128) << "ended by a signal";
      EXPECT_FALSE(nomme_un_echec(ex.rapport)) << ex.rapport;
      if (ex.statut == 0) {
        EXPECT_EQ(ex.rapport, kRapportNormal) << ex.trace;
        continue;
      }
      EXPECT_TRUE(nomme_un_echec(ex.trace)) << ex.trace;
    }
  }
}

// Settings that are not a plain decimal count inject nothing.
TEST_F(MemoryFaultsRun, MalformedSettingsAreIgnored) {
  for (const char* faute : {"QEL_TEST_FAIL_ALLOC=", "QEL_TEST_FAIL_ALLOC=-1",
                            "QEL_TEST_FAIL_ALLOC=3x", "QEL_TEST_FAIL_LOCK=99999999999"}) {
    SCOPED_TRACE(faute);
    Execution ex = lance(faute);
    EXPECT_EQ(ex.statut, 0) << ex.trace;
    EXPECT_EQ(ex.rapport, kRapportNormal);
  }
}

}  // namespace
