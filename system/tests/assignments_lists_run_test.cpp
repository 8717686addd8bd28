// Whole-program run of a rule script over assignments and unifications in
// rule bodies: sums and differences across the short and long limits, a
// target holding a number written over and one holding a list refused,
// variables given constants and written lists, tails handed up a recursion
// and copies that keep no link with their sources. The report it writes
// must match the expected file.
#include "system/tests/report_run.h"

namespace {

TEST(AssignmentsListsRun, ScriptReportMatchesTheExpectedValues) {
  expect_report_matches("affectations", QEL_TEST_SCRIPTS "/affectations_listes.txt",
                        QEL_TEST_SCRIPTS "/affectations_listes.expected");
}

}  // namespace
