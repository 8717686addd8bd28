// Whole-program run of a rule script whose loops run at every level of a
// deep recursion, all of them at once: each loop's state must stay its own
// across the frame pages. The expected sums were worked out by hand.
#include "system/tests/report_run.h"

namespace {

TEST(LoopsDepthRun, LoopsOfEveryLevelOfADeepRecursionKeepTheirOwnState) {
  expect_report_matches("boucles_profondes", QEL_TEST_SCRIPTS "/boucles_profondes.txt",
                        QEL_TEST_SCRIPTS "/boucles_profondes.expected");
}

}  // namespace
