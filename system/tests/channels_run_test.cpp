// Whole-program run of a rule script handing forged numbers (0, -1, -4096,
// 65536, 2^31 - 1, a random one, a live number of another kind and a
// released conversation) to the channel built-ins, the serial built-ins and
// the last-error record: each gives its own code, seen through
// derniere_erreur, and the channels, the live conversation and the matrix
// answer as before afterwards. The report must match the expected file.
#include "system/tests/report_run.h"

namespace {

TEST(ChannelsRun, ForgedNumbersGetTheChannelBuiltinsCodesAndTheChannelsStillWork) {
  expect_report_matches("canaux-numeros", QEL_TEST_SCRIPTS "/canaux_numeros.txt",
                        QEL_TEST_SCRIPTS "/canaux_numeros.expected");
}

}  // namespace
