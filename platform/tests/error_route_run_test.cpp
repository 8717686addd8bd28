// Whole-program run of a rule script over the last-error record: the code a
// built-in answers reaches on_error's handler and derniere_erreur even when
// the built-in stored none itself, the first error stays until cleared, and
// forged conversation numbers handed to the DDE built-ins are refused with
// 10, seen through both. The report must match the expected file.
#include "platform/tests/report_run.h"

namespace {

TEST(ErrorRouteRun, BuiltinCodesReachTheLastErrorRecord) {
  expect_report_matches("erreurs-route", QEL_TEST_SCRIPTS "/erreurs_route.txt",
                        QEL_TEST_SCRIPTS "/erreurs_route.expected");
}

}  // namespace
