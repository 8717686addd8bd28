// Whole-program run of a rule script whose recursions go deeper than the
// body copies kept for reuse, with slot writes while every level is in the
// middle of its body. The expected figures were worked out by hand.
#include "system/tests/report_run.h"

namespace {

TEST(DeepBodiesRun, DeepRecursionsFinishTheBodiesTheyStartedAcrossSlotWrites) {
  expect_report_matches("corps_profonds", QEL_TEST_SCRIPTS "/corps_profonds.txt",
                        QEL_TEST_SCRIPTS "/corps_profonds.expected");
}

}  // namespace
