// Whole-program run of a rule script over terms, types and numbers: atoms
// and codes, type atoms, compound terms, arities and clauses, the error
// switch, parity, extremes, unique names, bit masks, counters, the on/off
// switch, the clock and matrices, each built-in called by its catalogue
// name. The report it writes must match the expected file.
#include "platform/tests/report_run.h"

namespace {

TEST(TermsNumbersRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("terms");
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, QEL_TEST_SCRIPTS "/terms_numbers.txt"),
            read_file(QEL_TEST_SCRIPTS "/terms_numbers.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
}

}  // namespace
