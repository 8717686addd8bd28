// Whole-program run of a hostile rule script: it forges the engine numbers a
// rule can read and write (a long-instance model's member slot, a message
// category's table slot), uses them, restores them and then runs the example
// application's report, which must match the report of a normal run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"
#include "system/tests/report_run.h"

namespace {

// Runs program with args in directory cwd, TMPDIR set to tmp; the exit
// status (128 + signal when killed).
int lance(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
          const std::string& tmp) {
  return run_program(program, args, {.cwd = cwd, .env = batch_env(tmp)}).status;
}

// One run's directories: temporary, program and working.
struct Monde {
  std::string tmp, prog, work;
};

class HostileHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    std::string base = std::string(t && *t ? t : "/tmp") + "/qel-handles-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    racine_ = base;
  }
  Monde monde(const char* nom) {
    const std::string r = racine_ + "/" + nom;
    Monde m{r + "/tmp", r + "/prog", r + "/work"};
    for (const std::string& d : {r, m.tmp, m.prog, m.work}) EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
    return m;
  }
  std::string racine_;
};

TEST_F(HostileHandles, ForgedEngineNumbersAreRefusedAndTheReportStillComesOut) {
  // The normal report of the example application.
  Monde normal = monde("normal");
  ASSERT_EQ(lance(QEL_PELVORN_BINARY, {"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"}, normal.work,
                  normal.tmp),
            0);
  const std::string attendu = read_file(normal.work + "/rapport.txt");
  ASSERT_NE(attendu.find("verdict: "), std::string::npos) << attendu;

  // The hostile application: the example's batch procedure renamed, called
  // by the hostile batch after its attacks.
  Monde hostile = monde("hostile");
  std::string exemple = read_file(QEL_EXAMPLE_SCRIPT);
  const std::string tete = "batch(Rapport) :-";
  const size_t pos = exemple.find(tete);
  ASSERT_NE(pos, std::string::npos);
  exemple.replace(pos, tete.size(), "rapport_normal(Rapport) :-");
  ASSERT_TRUE(write_file(hostile.prog + "/diagnostic.txt", exemple));
  ASSERT_EQ(lance(QEL_QVO_TOOL,
                  {QEL_CATALOGUE, hostile.prog + "/pelvorn.qvo", hostile.prog + "/diagnostic.txt",
                   QEL_TEST_SCRIPTS "/handles_hostile.txt"},
                  hostile.work, hostile.tmp),
            0);
  ASSERT_TRUE(write_file(hostile.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_EQ(lance(QEL_PELVORN_BINARY, {"-d", hostile.prog, "-b", "rapport.txt"}, hostile.work,
                  hostile.tmp),
            0);

  const std::string trace = read_file(hostile.tmp + "/pelvorn.txt");
  EXPECT_EQ(trace.find("malgre"), std::string::npos) << "a forged number was followed\n" << trace;
  for (const char* n : {"65536", "-4096", "0", "123456789"}) {
    EXPECT_NE(trace.find(std::string("membres refuses: ") + n + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(std::string("table refusee: ") + n + "\n"), std::string::npos) << trace;
  }
  auto lignes = [&](const std::string& debut) {
    size_t n = 0;
    for (size_t p = trace.find(debut); p != std::string::npos; p = trace.find(debut, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(lignes("membres refuses: "), 6u) << "four forged, a neighbour, a table";
  EXPECT_EQ(lignes("table refusee: "), 5u) << "four forged and a record array";
  EXPECT_NE(trace.find("indices apres: [0,1,2]\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("message apres: \"f takes 2 argument(s)\"\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("capteurs en defaut: [temperature,regime]\n"), std::string::npos) << trace;
  EXPECT_EQ(read_file(hostile.work + "/rapport.txt"), attendu);
}

// Each family of rule-visible engine numbers gets the usual forged numbers
// (0, -1, -4096, 65536, 2147483647, a random one, a live number of another
// kind and a released one): none may be taken, and the live numbers put back
// must work as before. The script leaves a polynomial and an alias table
// alive: the run must still exit 0, so nothing is reported as leaked.
TEST(ForgedHandlesRun, EveryFamilyRefusesForgedNumbersAndKeepsItsLiveOnes) {
  const RunDirs dirs = make_run_dirs("forged");
  ASSERT_FALSE(dirs.base.empty());
  const std::string rapport = run_report_script(dirs, QEL_TEST_SCRIPTS "/handles_forged.txt");
  const std::string trace = read_file(dirs.tmp + "/pelvorn.txt");
  EXPECT_EQ(rapport.find("malgre"), std::string::npos) << "a forged number was taken\n" << rapport;
  EXPECT_EQ(rapport, read_file(QEL_TEST_SCRIPTS "/handles_forged.expected")) << trace;
  EXPECT_EQ(read_file(dirs.work + "/h.txt"), "fin\r\n") << "the file object's own file";
  EXPECT_NE(access((dirs.work + "/d.txt").c_str(), F_OK), 0) << "no data-file slot was opened";
}

}  // namespace
