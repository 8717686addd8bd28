// Whole-program runs whose output cannot be kept: a working folder on a small
// file system that is (nearly) full, and a read-only one. Each folder is a
// tmpfs mounted in a private mount namespace of a child process, so nothing
// stays mounted when the run ends, whatever becomes of it; where mounting is
// refused (not root) the tests are skipped. Every such run must exit
// non-zero, say on the trace and on standard error what it could not write,
// and leave no truncated file that would pass for a whole one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "system/tests/example_report.h"
#include "system/tests/program_run.h"

namespace {

namespace fs = std::filesystem;

// The working folder's file system.
struct Dossier {
  bool lecture_seule = false;
  // Bytes left free once a filler took the rest; -1 for no filler (ignored
  // when read-only).
  long libre = 0;
  const char* taille = "size=64k";
  // The tmpfs is the temporary directory ($TMPDIR, where the trace goes)
  // rather than the working folder.
  bool temporaire = false;
};

struct Execution {
  bool refusee = false;  // the mount was refused: the test cannot run here
  int statut = -1;
  std::string trace, erreurs;
  std::vector<std::string> fichiers;  // what the working folder held at the end
};

constexpr const char* kRemplissage = "remplissage";

// Fills the file system of dir: a filler file grows until the system refuses
// more, then gives back `libre` bytes.
bool remplit(const std::string& dir, long libre) {
  const std::string chemin = dir + "/" + kRemplissage;
  int fd = open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::string bloc(4096, 'x');
  long total = 0;
  for (;;) {
    ssize_t n = write(fd, bloc.data(), bloc.size());
    if (n <= 0) break;
    total += n;
  }
  const bool ok = ftruncate(fd, total > libre ? total - libre : 0) == 0;
  close(fd);
  return ok;
}

class OutputLossRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dirs_ = make_run_dirs("output_loss");
    ASSERT_FALSE(dirs_.base.empty());
    vu_ = dirs_.base + "/vu";
    ASSERT_EQ(mkdir(vu_.c_str(), 0700), 0);
  }
  void TearDown() override { fs::remove_all(dirs_.base); }

  // Compiles a test script into the program directory, beside the example's
  // compiled messages; "" runs the example itself.
  std::string programme(const char* script) {
    if (!script) return QEL_EXAMPLE_DIR;
    const ProgramRun run{.cwd = dirs_.work, .env = batch_env(dirs_.tmp)};
    EXPECT_EQ(run_program(QEL_QVO_TOOL,
                          {QEL_CATALOGUE, dirs_.prog + "/pelvorn.qvo",
                           std::string(QEL_TEST_SCRIPTS "/") + script},
                          run)
                  .status,
              0);
    EXPECT_TRUE(write_file(dirs_.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
    return dirs_.prog;
  }

  // Runs Pelvorn in batch mode with its working folder (or its temporary
  // directory) on a tmpfs of its own, then copies what that holds (but the
  // filler) to vu_ before the namespace, and the mount with it, goes away.
  Execution lance(const std::string& prog, const std::string& argument, const Dossier& d) {
    const std::string refus = dirs_.base + "/refus", erreurs = dirs_.base + "/stderr.txt";
    const std::string monte = d.temporaire ? dirs_.tmp : dirs_.work;
    pid_t pid = fork();
    if (pid == 0) {
      const char* m = monte.c_str();
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", m, "tmpfs", 0, d.taille) != 0) {
        write_file(refus, "mount refused");
        _exit(0);
      }
      if (d.lecture_seule) {
        if (mount(nullptr, m, nullptr, MS_REMOUNT | MS_RDONLY, d.taille) != 0) _exit(126);
      } else if (d.libre >= 0 && !remplit(monte, d.libre)) {
        _exit(126);
      }
      const ProgramExit fin =
          run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", argument},
                      {.cwd = dirs_.work, .env = batch_env(dirs_.tmp), .stderr_path = erreurs});
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(monte, ec)) {
        if (e.path().filename() == kRemplissage || !e.is_regular_file()) continue;
        fs::copy(e.path(), vu_ + "/" + e.path().filename().string(), ec);
      }
      _exit(fin.status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Execution ex;
    ex.refusee = access(refus.c_str(), F_OK) == 0;
    ex.statut = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ex.trace = d.temporaire ? vu("pelvorn.txt") : read_file(dirs_.tmp + "/pelvorn.txt");
    ex.erreurs = read_file(erreurs);
    for (const fs::directory_entry& e : fs::directory_iterator(vu_))
      ex.fichiers.push_back(e.path().filename().string());
    return ex;
  }

  std::string vu(const std::string& nom) { return read_file(vu_ + "/" + nom); }
  bool present(const Execution& ex, const std::string& nom) {
    for (const std::string& f : ex.fichiers)
      if (f == nom) return true;
    return false;
  }

  RunDirs dirs_;
  std::string vu_;
};

#define SAUTE_SI_REFUSEE(ex) \
  if ((ex).refusee) GTEST_SKIP() << "a tmpfs cannot be mounted here"

// The example with room to spare on its small folder gives its normal report:
// the failures below come from the full disk, not from the tmpfs.
TEST_F(OutputLossRun, ExampleWithRoomGivesItsNormalReport) {
  Execution ex = lance(programme(nullptr), "rapport.txt", Dossier{.libre = 48 * 1024});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_EQ(ex.statut, 0) << ex.trace << ex.erreurs;
  EXPECT_EQ(vu("rapport.txt"), kRapportNormal) << ex.trace;
}

// The example with one page left: its database file is made empty, then its
// report finds no room for its text, which used to leave an empty report
// and exit 0. The report is now removed, the loss said, the exit non-zero.
TEST_F(OutputLossRun, ExampleWhoseReportFindsNoRoomSaysItAndFails) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "the room left is counted in 4 KiB pages";
  Execution ex = lance(programme(nullptr), "rapport.txt", Dossier{.libre = 4096});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_EQ(ex.statut, 1) << ex.trace;
  EXPECT_FALSE(present(ex, "rapport.txt")) << vu("rapport.txt").size() << " bytes left";
  const std::string ligne = "output file not written whole, removed: rapport.txt (disk full)";
  EXPECT_NE(ex.trace.find(ligne), std::string::npos) << ex.trace;
  EXPECT_NE(ex.erreurs.find(ligne), std::string::npos) << ex.erreurs;
}

// Around that: whatever else fails first (the database), a report that is
// there is whole, and a run that exits non-zero says that the disk is full.
TEST_F(OutputLossRun, ExampleOnAFullFolderLeavesNoPartialReport) {
  for (long libre : {0L, 8192L, 12288L}) {
    SCOPED_TRACE(libre);
    Execution ex = lance(programme(nullptr), "rapport.txt", Dossier{.libre = libre});
    SAUTE_SI_REFUSEE(ex);
    EXPECT_LT(ex.statut, 128) << "ended by a signal";
    EXPECT_EQ(ex.erreurs.find("Sanitizer"), std::string::npos) << ex.erreurs;
    if (present(ex, "rapport.txt")) {
      EXPECT_EQ(vu("rapport.txt"), kRapportNormal) << ex.trace;
    }
    // The database's own "disk is full", on a statement or on its commit,
    // loses what the rules wrote to it: the run says so and is no success.
    const bool base_pleine = ex.trace.find("disk is full") != std::string::npos;
    if (base_pleine) {
      EXPECT_EQ(ex.statut, 1) << ex.trace;
      EXPECT_NE(ex.trace.find("ODBC: the database could not store what was written to it"),
                std::string::npos)
          << ex.trace;
      EXPECT_NE(ex.erreurs.find("the database could not store"), std::string::npos) << ex.erreurs;
    }
    if (ex.statut != 0) {
      EXPECT_TRUE(base_pleine || ex.trace.find("disk full") != std::string::npos) << ex.trace;
    }
  }
}

// A report larger than the room left: the rule's close of it fails, nothing
// of it is left, and the run says so and exits non-zero.
TEST_F(OutputLossRun, ReportThatDoesNotFitIsRemovedAndSaid) {
  Execution ex = lance(programme("output_report.txt"), "rapport.txt", Dossier{.libre = 16384});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_NE(ex.statut, 0) << ex.trace;
  EXPECT_FALSE(present(ex, "rapport.txt")) << vu("rapport.txt").size() << " bytes left";
  const std::string ligne = "output file not written whole, removed: rapport.txt (disk full)";
  EXPECT_NE(ex.trace.find(ligne), std::string::npos) << ex.trace;
  EXPECT_NE(ex.erreurs.find(ligne), std::string::npos) << ex.erreurs;
  // sortie_restaure answered 0: the goal after it never ran.
  EXPECT_EQ(ex.trace.find("rapport: fini"), std::string::npos) << ex.trace;
  // No line of the trace went into the report, nor the other way round.
  EXPECT_EQ(ex.trace.find("ligne du rapport"), std::string::npos);
}

// The same report with room enough is whole, and the run is a success: the
// check of the close does not refuse good output.
TEST_F(OutputLossRun, ReportThatFitsIsWhole) {
  Execution ex = lance(programme("output_report.txt"), "rapport.txt",
                       Dossier{.libre = -1, .taille = "size=1m"});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_EQ(ex.statut, 0) << ex.trace << ex.erreurs;
  const std::string rapport = vu("rapport.txt");
  EXPECT_EQ(std::count(rapport.begin(), rapport.end(), '\n'), 3000);
  EXPECT_NE(rapport.find("numero: 2999\n"), std::string::npos);
  EXPECT_NE(ex.trace.find("rapport: fini"), std::string::npos) << ex.trace;
}

// A copy larger than the room left fails to the rule and leaves no partial
// destination.
TEST_F(OutputLossRun, CopyThatDoesNotFitLeavesNoDestination) {
  const std::string source = dirs_.base + "/source.bin";
  ASSERT_TRUE(write_file(source, std::string(200000, 'c')));
  Execution ex = lance(programme("output_copy.txt"), source, Dossier{.libre = 16384});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_NE(ex.statut, 0) << ex.trace;
  EXPECT_NE(ex.trace.find("copie: non"), std::string::npos) << ex.trace;
  EXPECT_FALSE(present(ex, "copie.txt")) << vu("copie.txt").size() << " bytes left";
  EXPECT_NE(ex.trace.find("(disk full)"), std::string::npos) << ex.trace;
  EXPECT_NE(ex.erreurs.find("(disk full)"), std::string::npos) << ex.erreurs;
}

// A read-only working folder: nothing can be written there; the run says
// what it could not write, on standard error and on the trace, and exits
// non-zero.
TEST_F(OutputLossRun, ReadOnlyFolderIsSaidAndNeverASuccess) {
  struct Cas {
    const char* script;
    std::string argument;
  };
  const std::string source = dirs_.base + "/source.bin";
  ASSERT_TRUE(write_file(source, "quelques octets"));
  for (const Cas& c : {Cas{"output_report.txt", "rapport.txt"}, Cas{"output_copy.txt", source}}) {
    SCOPED_TRACE(c.script);
    Execution ex = lance(programme(c.script), c.argument, Dossier{.lecture_seule = true});
    SAUTE_SI_REFUSEE(ex);
    EXPECT_NE(ex.statut, 0) << ex.trace;
    EXPECT_TRUE(ex.fichiers.empty());
    EXPECT_NE(ex.trace.find("(access denied)"), std::string::npos) << ex.trace;
    EXPECT_NE(ex.erreurs.find("(access denied)"), std::string::npos) << ex.erreurs;
  }
}

// The example itself in a read-only folder: its database cannot be made
// there, which used to end the run with exit 0, no report and no word of
// why. The run now says that the database could not store its rows.
TEST_F(OutputLossRun, ExampleInAReadOnlyFolderSaysWhatItCouldNotWrite) {
  Execution ex = lance(programme(nullptr), "rapport.txt", Dossier{.lecture_seule = true});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_EQ(ex.statut, 1) << ex.trace;
  EXPECT_TRUE(ex.fichiers.empty());
  const std::string ligne = "ODBC: the database could not store what was written to it";
  EXPECT_NE(ex.trace.find(ligne), std::string::npos) << ex.trace;
  EXPECT_NE(ex.erreurs.find(ligne), std::string::npos) << ex.erreurs;
}

// The trace in a temporary directory that refuses it: read-only, it cannot
// be made, and standard error says so and why and takes the trace's lines
// (the run loses nothing and its report is whole); full, it cannot be
// written, and standard error says so and the run exits non-zero.
TEST_F(OutputLossRun, TraceThatCannotBeWrittenIsSaidOnStandardError) {
  Execution ex =
      lance(programme(nullptr), "rapport.txt", Dossier{.lecture_seule = true, .temporaire = true});
  SAUTE_SI_REFUSEE(ex);
  EXPECT_EQ(ex.statut, 0) << ex.erreurs;
  EXPECT_NE(ex.erreurs.find("Pelvorn: the trace " + dirs_.tmp +
                            "/pelvorn.txt could not be created (access denied)"),
            std::string::npos)
      << ex.erreurs;
  EXPECT_NE(ex.erreurs.find("capteurs en defaut"), std::string::npos) << ex.erreurs;
  EXPECT_EQ(read_file(dirs_.work + "/rapport.txt"), kRapportNormal);

  ex = lance(programme(nullptr), "rapport.txt", Dossier{.libre = 0, .temporaire = true});
  EXPECT_EQ(ex.statut, 1) << ex.erreurs;
  EXPECT_NE(ex.erreurs.find("Pelvorn: the trace could not be written (disk full)"),
            std::string::npos)
      << ex.erreurs;
  EXPECT_EQ(read_file(dirs_.work + "/rapport.txt"), kRapportNormal);
}

}  // namespace
