// Whole-program run of a rule script over the reasoning modules: variables
// developed (one cycle), terms and lists read from text, a formula
// translated, a key tree walked, parts collected along links and the value
// store; the report it writes must match the expected file.
#include "system/tests/report_run.h"

namespace {

TEST(ReasoningRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("raisonnement");
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, QEL_POLY_SCRIPTS "/raisonnement.txt"),
            read_file(QEL_POLY_SCRIPTS "/raisonnement.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
}

}  // namespace

// The fast base driven by a rule script: a small bank compiled, propagated
// with and without a barrier and with doubt, its fields read and written and
// a test's category queried.
namespace {

TEST(ReasoningRun, FastBaseScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("base_rapide");
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, QEL_POLY_SCRIPTS "/base_rapide.txt"),
            read_file(QEL_POLY_SCRIPTS "/base_rapide.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
}

}  // namespace
