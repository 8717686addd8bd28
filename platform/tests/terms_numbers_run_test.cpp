// Whole-program run of a rule script over terms, types and numbers: atoms
// and codes, type atoms, compound terms, arities and clauses, the error
// switch, parity, extremes, unique names, bit masks, counters, the on/off
// switch, the clock and matrices, each built-in called by its catalogue
// name. The report it writes must match the expected file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/program_run.h"

namespace {

TEST(TermsNumbersRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("terms");
  ASSERT_FALSE(dirs.base.empty());
  const std::string &tmp = dirs.tmp, &prog = dirs.prog, &work = dirs.work;
  const ProgramRun run{.cwd = work, .env = batch_env(tmp)};

  ASSERT_EQ(run_program(
                QEL_QVO_TOOL,
                {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/terms_numbers.txt"}, run)
                .status,
            0);
  ASSERT_TRUE(write_file(prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "rapport.txt"}, run).status, 0);

  EXPECT_EQ(read_file(work + "/rapport.txt"), read_file(QEL_TEST_SCRIPTS "/terms_numbers.expected"))
      << read_file(tmp + "/pelvorn.txt");
}

}  // namespace
