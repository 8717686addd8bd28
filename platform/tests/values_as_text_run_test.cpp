// Whole-program run of a rule script that writes values as text: day
// numbers, extended reals, value formats, date pictures, text transforms and
// the member search, each built-in called by its catalogue name. The report
// it writes must match the expected file, whose values were checked against
// Python's datetime and math.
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

bool ecrit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

TEST(ValuesAsTextRun, ScriptReportMatchesTheExpectedValues) {
  const char* t = getenv("TMPDIR");
  std::string racine = std::string(t && *t ? t : "/tmp") + "/qel-values-XXXXXX";
  ASSERT_NE(mkdtemp(racine.data()), nullptr);
  const std::string tmp = racine + "/tmp", prog = racine + "/prog", work = racine + "/work";
  for (const std::string& d : {tmp, prog, work}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  const ProgramRun run{.cwd = work, .env = {"TMPDIR=" + tmp, "LANG=C", "PATH=/usr/bin:/bin"}};

  ASSERT_EQ(run_program(
                QEL_QVO_TOOL,
                {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/values_as_text.txt"}, run)
                .status,
            0);
  ASSERT_TRUE(ecrit(prog + "/pelvorn.qts", lit(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "rapport.txt"}, run).status, 0);

  EXPECT_EQ(lit(work + "/rapport.txt"), lit(QEL_TEST_SCRIPTS "/values_as_text.expected"))
      << lit(tmp + "/pelvorn.txt");
}

}  // namespace
