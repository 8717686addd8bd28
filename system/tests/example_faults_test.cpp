// The example application run whole inside the test process, with one memory
// call failing at each position in turn: every run ends, says what failed on
// its trace and exits non-zero, or gives the normal report; no failure line
// lands in the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/tests/fault_sweep.h"
#include "engine/tests/support.h"
#include "host/files.h"
#include "system/tests/example_report.h"
#include "system/tests/program_run.h"

namespace {

constexpr u32 kAffichage = 1;  // the show mode of a normal start

struct Execution {
  int statut = -1;
  std::string trace, rapport;
};

// Runs in a directory of its own, with TMPDIR and the working directory
// pointing into it for the time of the test.
class ExampleFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    ancien_tmpdir_ = t ? t : "";
    racine_ = (t && *t ? std::string(t) : std::string("/tmp")) + "/qel-example-XXXXXX";
    ASSERT_NE(mkdtemp(racine_.data()), nullptr);
    ancien_cwd_ = std::filesystem::current_path();
    setenv("TMPDIR", racine_.c_str(), 1);
    std::filesystem::current_path(racine_);
  }
  void TearDown() override {
    reset_engine();
    std::filesystem::current_path(ancien_cwd_);
    if (ancien_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", ancien_tmpdir_.c_str(), 1);
    std::filesystem::remove_all(racine_);
  }

  // One run of the example on a fresh engine, with the failure armed when
  // `kind` is given; *hit tells whether it happened.
  Execution lance(const fault_sweep::Kind* kind, u32 position, bool* hit) {
    reset_engine();
    std::filesystem::remove(racine_ + "/rapport.txt");
    const std::string ligne = std::string("-d ") + QEL_EXAMPLE_DIR + " -b rapport.txt";
    if (kind) fault_sweep::arm(kind->op, position);
    Execution ex;
    ex.statut = qel_main_ligne(QEL_PELVORN_BINARY, ligne.c_str(), kAffichage);
    *hit = kind && fault_sweep::disarm();
    reset_engine();  // closes the trace file of a run that ended early
    ex.trace = read_file(racine_ + "/pelvorn.txt");
    ex.rapport = read_file(racine_ + "/rapport.txt");
    return ex;
  }

  std::string racine_, ancien_tmpdir_;
  std::filesystem::path ancien_cwd_;
};

// A normal run reads its start-up files (the compiled message file, the start
// image) in large pieces: read one field at a time, they took about ten
// thousand read() calls.
TEST_F(ExampleFaults, StartUpReadsItsFilesInLargePieces) {
  bool hit = false;
  const uint64_t avant = host_file_read_calls();
  const Execution ex = lance(nullptr, 0, &hit);
  ASSERT_EQ(ex.statut, 0) << ex.trace;
  ASSERT_EQ(ex.rapport, kRapportNormal);
  EXPECT_LT(host_file_read_calls() - avant, 100u);
}

// Every position is swept (about ten seconds in the sanitizer build). Every
// resize of an unlocked block moves it, so the lock sweep also meets each
// lock that follows a successful resize.
TEST_F(ExampleFaults, EveryRunEndsReportedOrWhole) {
  bool hit = false;
  Execution normal = lance(nullptr, 0, &hit);
  ASSERT_EQ(normal.statut, 0) << normal.trace;
  ASSERT_EQ(normal.rapport, kRapportNormal);
  for (const fault_sweep::Kind& k : fault_sweep::kKinds) {
    for (u32 pos = 0;; ++pos) {
      SCOPED_TRACE(fault_sweep::label(k, pos));
      ASSERT_LT(pos, fault_sweep::kMaxPosition);
      Execution ex = lance(&k, pos, &hit);
      if (!hit) {
        EXPECT_EQ(ex.statut, 0);
        EXPECT_EQ(ex.rapport, kRapportNormal);
        break;
      }
      EXPECT_FALSE(fault_sweep::names_failure(ex.rapport)) << ex.rapport;
      if (ex.statut == 0) {
        EXPECT_EQ(ex.rapport, kRapportNormal) << ex.trace;
      } else {
        EXPECT_TRUE(fault_sweep::names_failure(ex.trace)) << ex.trace;
      }
    }
  }
  // The process is as sound as before: a normal run gives the normal report.
  Execution apres = lance(nullptr, 0, &hit);
  EXPECT_EQ(apres.statut, 0);
  EXPECT_EQ(apres.rapport, kRapportNormal);
}

}  // namespace
