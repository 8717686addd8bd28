// Whole-program run of a rule script that writes values as text: day
// numbers, extended reals, value formats, date pictures, text transforms,
// label tables and the member search, each built-in called by its catalogue
// name. The report it writes must match the expected file, whose values
// were checked against Python's datetime and math.
#include "platform/tests/report_run.h"

namespace {

TEST(ValuesAsTextRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("values");
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, QEL_TEST_SCRIPTS "/values_as_text.txt"),
            read_file(QEL_TEST_SCRIPTS "/values_as_text.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
}

}  // namespace
