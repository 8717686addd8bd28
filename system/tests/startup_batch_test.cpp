// The application start in batch mode: the "batch" procedure runs with the
// batch argument only when it is defined; a script procedure ends in success
// or failure, and both let the start go on.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/interp_fixture.h"
#include "system/app_start.h"
#include "system/startup.h"

namespace {

std::string g_recu;
int g_appels = 0;
qel_res g_reponse = qel_res_ok;

// keep(S): records the string S and answers g_reponse.
qel_res keep(Value* const* a, u32, Value*) {
  ++g_appels;
  g_recu = a[0]->tag == qel_tag_chaine ? string_text(*a[0]) : "<not a string>";
  return g_reponse;
}

class StartBatch : public InterpTest {};

TEST_F(StartBatch, BatchProcedureRunsOnlyWhenDefinedAndInBatchMode) {
  EXPECT_EQ(qel_start_application("", 1, "early"), qel_res_ok);  // not defined yet
  EXPECT_EQ(g_appels, 0);

  ASSERT_EQ(register_named_builtin("keep", keep, nullptr, 1, kNoSecondCount, 0, 1), qel_res_ok);
  Value s = script("s_batch");
  Value x = var("X");
  clause(s, term("batch", {x}), term("keep", {x}), 1);
  prepare("batch");

  EXPECT_EQ(qel_start_application("", 0, "ignored"), qel_res_ok);
  EXPECT_EQ(g_appels, 0);

  const struct {
    const char* argument;
    qel_res reponse;
    qel_res attendu;
  } cas[] = {{"go now", qel_res_ok, qel_res_ok},
             {"", qel_res_ok, qel_res_ok},
             {"fails", qel_res_echec, qel_res_ok},
             {"stops", qel_res_interruption, qel_res_ok}};
  for (const auto& k : cas) {
    g_reponse = k.reponse;
    int avant = g_appels;
    EXPECT_EQ(qel_start_application("", 1, k.argument), k.attendu) << k.argument;
    EXPECT_EQ(g_appels, avant + 1);
    EXPECT_EQ(g_recu, k.argument);
  }
}

}  // namespace
