// Whole-program run of a rule script over terms, types and numbers: atoms
// and codes, type atoms, compound terms, arities and clauses, the error
// switch, parity, extremes, unique names, bit masks, counters, the on/off
// switch, the clock and matrices, each built-in called by its catalogue
// name. The report it writes must match the expected file.
#include "system/tests/report_run.h"

namespace {

TEST(TermsNumbersRun, ScriptReportMatchesTheExpectedValues) {
  expect_report_matches("terms", QEL_TEST_SCRIPTS "/terms_numbers.txt",
                        QEL_TEST_SCRIPTS "/terms_numbers.expected");
}

}  // namespace
