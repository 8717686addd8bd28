// Whole-program run of a rule script that writes values as text: day
// numbers, extended reals, value formats, date pictures, text transforms,
// label tables and the member search, each built-in called by its catalogue
// name. The report it writes must match the expected file, whose values
// were checked against Python's datetime and math.
#include "system/tests/report_run.h"

namespace {

TEST(ValuesAsTextRun, ScriptReportMatchesTheExpectedValues) {
  expect_report_matches("values", QEL_TEST_SCRIPTS "/values_as_text.txt",
                        QEL_TEST_SCRIPTS "/values_as_text.expected");
}

}  // namespace
