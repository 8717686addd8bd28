// Whole-program run of a rule script that takes the scale of decimals through
// their built-in and unifies decimals with integers and with one another. The
// report must match the expected file, whose answers were worked out by hand
// from the numbers' values and scales.
#include "system/tests/report_run.h"

namespace {

TEST(DecimalsRun, ScaleBuiltinAndDecimalUnification) {
  expect_report_matches("decimals", QEL_TEST_SCRIPTS "/decimals.txt",
                        QEL_TEST_SCRIPTS "/decimals.expected");
}

}  // namespace
