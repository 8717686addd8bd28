// Whole-program run of a rule script that looks facts up by their first
// argument in a procedure of twelve clauses, one with a variable first
// argument between keyed ones. The report it writes must match the
// expected file (the clause the first matching head selects, as when every
// head is tried in turn).
#include "platform/tests/report_run.h"

namespace {

TEST(FactsIndexRun, LookupsChooseTheFirstMatchingClause) {
  expect_report_matches("facts", QEL_TEST_SCRIPTS "/facts_index.txt",
                        QEL_TEST_SCRIPTS "/facts_index.expected");
}

}  // namespace
