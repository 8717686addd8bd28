// Whole-program run of a rule script that writes values as text: day
// numbers, extended reals, value formats, date pictures, text transforms,
// label tables and the member search, each built-in called by its catalogue
// name. The report it writes must match the expected file, whose values
// were checked against Python's datetime and math.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/program_run.h"

namespace {

TEST(ValuesAsTextRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("values");
  ASSERT_FALSE(dirs.base.empty());
  const std::string &tmp = dirs.tmp, &prog = dirs.prog, &work = dirs.work;
  const ProgramRun run{.cwd = work, .env = batch_env(tmp)};

  ASSERT_EQ(run_program(
                QEL_QVO_TOOL,
                {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/values_as_text.txt"}, run)
                .status,
            0);
  ASSERT_TRUE(write_file(prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "rapport.txt"}, run).status, 0);

  EXPECT_EQ(read_file(work + "/rapport.txt"),
            read_file(QEL_TEST_SCRIPTS "/values_as_text.expected"))
      << read_file(tmp + "/pelvorn.txt");
}

}  // namespace
