// The trace basket and the local RtX operation as a host drives them.
#include "serveur_host.h"

namespace serveur_test {
namespace {

// The library is loaded only after the trace file is written with the test-mode line in it.
class ServeurBasketRtx : public ServeurHost {
 protected:
  void SetUp() override {
    ServeurHost::SetUp();
    // Test mode does not apply to these two objects.
    trace_to_file("RVXAPIV8_TEST_MODE=1\n");
    load();
  }
  int rtx_get_error(void* rec) { return call1("iRTxGetError", rec); }
};

// Before iBasketInit every query answers 0 and traces the allocation error.
TEST_F(ServeurBasketRtx, BasketForwardsAndReports) {
  const char* queries[] = {"iBasketIsOverFlow", "iBasketExecute", "iBasketGetNumberOfTraces"};
  for (const char* q : queries) EXPECT_EQ(call0(q), 0) << q;
  EXPECT_NE(trace().find("Erreur d'allocation pour l'objet Basket\n"), std::string::npos);
  // A second init answers 1 and still keeps a single object.
  EXPECT_EQ(call0("iBasketInit"), 1);
  EXPECT_EQ(call0("iBasketInit"), 1);
  EXPECT_EQ(live(), 1);
  // Only an answer of 1 reports an overflow; 0 and 5 both give 0.
  for (const auto& [answer, result] : {std::pair{1L, 1}, std::pair{0L, 0}, std::pair{5L, 0}}) {
    script("Basket", "isOverFlow", answer);
    EXPECT_EQ(call0("iBasketIsOverFlow"), result) << answer;
  }
  script("Basket", "execute", 7);
  EXPECT_EQ(call0("iBasketExecute"), 7);
  // The following execute answers 2.
  EXPECT_EQ(call0("iBasketExecute"), 2);
  number("Basket", "getNumberOfTraces", 12);
  EXPECT_EQ(call0("iBasketGetNumberOfTraces"), 12);
  fail("Basket", "execute");
  // A failing execute answers something other than 2, so it is told apart from that plain answer.
  EXPECT_NE(call0("iBasketExecute"), 2);
  EXPECT_EQ(calls(),
            "Basket new\nBasket isOverFlow\nBasket isOverFlow\nBasket isOverFlow\n"
            "Basket execute\nBasket execute\nBasket getNumberOfTraces|basket\\\n"
            "Basket execute\n");
  // Close answers 1 even when repeated, and the queries then answer 0 again.
  EXPECT_EQ(call0("iBasketClose"), 1);
  EXPECT_EQ(call0("iBasketClose"), 1);
  EXPECT_EQ(live(), 0);
  for (const char* q : queries) EXPECT_EQ(call0(q), 0) << q;
}

// A failed construction answers 0 and leaves no object, so later queries fail as they do before
// init.
TEST_F(ServeurBasketRtx, BasketThatCannotBeMadeIsNotKept) {
  fail("Basket", "new");
  EXPECT_EQ(call0("iBasketInit"), 0);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(call0("iBasketExecute"), 0);
  std::string t = trace();
  EXPECT_NE(t.find("La cr\xe9"
                   "ation de l'objet Basket a \xe9"
                   "chou\xe9"
                   "e\n"),
            std::string::npos);
  EXPECT_NE(t.find("new CBasket KO\n"), std::string::npos);
  EXPECT_NE(t.find("Erreur d'allocation pour l'objet Basket\n"), std::string::npos);
}

TEST_F(ServeurBasketRtx, RtxSettersExecuteAndError) {
  ASSERT_EQ(call0("iRTxInit"), 1);
  // A second init answers 0 while an object exists.
  EXPECT_EQ(call0("iRTxInit"), 0);
  EXPECT_EQ(exp<int(const char*)>("iRTxSetVehicle")("VF1AAAAA123456789"), 1);
  using Fn5 = int(const char*, const char*, const char*, const char*, const char*);
  EXPECT_EQ(exp<Fn5>("iRTxSetEcu")("3A", "HARD", "SOFT", "TYPE", "CAL"), 1);
  EXPECT_EQ(exp<int(const char*, const char*)>("iRTxSetEmf")("EH", "ES"), 1);
  EXPECT_EQ(exp<int(const char*, const char*)>("iRTxAddService")("12", "ON"), 1);
  script("LocalRtX", "setReferenceTable", 3);
  // A scripted 3 from setReferenceTable gives 0, while execute passes its 5 straight through.
  EXPECT_EQ(exp<int(const char*)>("iRTxSetReferenceTable")("TABLE"), 0);
  script("LocalRtX", "execute", 5);
  EXPECT_EQ(call0("iRTxExecute"), 5);
  EXPECT_EQ(calls(),
            "LocalRtX new\nLocalRtX setVehicle|VF1AAAAA123456789\n"
            "LocalRtX setEcu|3A|HARD|SOFT|TYPE|CAL\nLocalRtX setEmf|EH|ES\n"
            "LocalRtX addService|12|ON\nLocalRtX setReferenceTable|TABLE\nLocalRtX execute\n");
  EXPECT_NE(trace().find("SERVEUR.DLL - iRTxAddService N\xb0 : 12 Valeur : ON\n"),
            std::string::npos);

  // The guarded buffer shows whether iRTxGetError writes past an ErrorInfo.
  Guarded err(sizeof(ErrorInfo));
  EXPECT_EQ(rtx_get_error(err.data()), 1);
  ErrorFields ok = error_fields(err.data());
  EXPECT_EQ(ok.code, "000000");
  EXPECT_EQ(ok.level, 'I');
  EXPECT_EQ(ok.operation, "");
  EXPECT_EQ(ok.return_code, -1);
  // A 100-character code is kept as its first six characters, within the record, and the level
  // "Error" is kept as 'E'.
  std::string long_code(100, 'C');
  outputs("LocalRtX", "getErrorCode", {long_code.c_str(), "Error"});
  EXPECT_EQ(rtx_get_error(err.data()), 1);
  EXPECT_TRUE(err.guard_intact());
  EXPECT_EQ(error_fields(err.data()).code, "CCCCCC");
  EXPECT_EQ(error_fields(err.data()).level, 'E');
  // A failed read still clears the record and answers 1.
  script("LocalRtX", "getErrorCode", 4);
  EXPECT_EQ(rtx_get_error(err.data()), 1);
  EXPECT_EQ(error_fields(err.data()).code, "");
  EXPECT_EQ(error_fields(err.data()).return_code, -1);
  EXPECT_EQ(call0("iRTxClose"), 1);
  EXPECT_EQ(call0("iRTxClose"), 1);
  EXPECT_EQ(live(), 0);
  // No setTest reaches LocalRtX, although the trace file asks for test mode.
  EXPECT_EQ(calls().find("setTest"), std::string::npos);
}

// Each check fills the record with 'X' first. Without an object, iRTxGetError answers 0 yet still
// writes an empty code and -1.
TEST_F(ServeurBasketRtx, RtxWithoutObjectOrText) {
  auto check = [&](const char* when) {
    EXPECT_EQ(exp<int(const char*)>("iRTxSetVehicle")("V"), 0) << when;
    EXPECT_EQ(exp<int(const char*, const char*)>("iRTxSetEmf")("a", "b"), 0);
    EXPECT_EQ(exp<int(const char*, const char*)>("iRTxAddService")("1", "b"), 0);
    EXPECT_EQ(exp<int(const char*)>("iRTxSetReferenceTable")("T"), 0);
    EXPECT_EQ(call0("iRTxExecute"), -1) << when;
    Guarded err(sizeof(ErrorInfo));
    std::memset(err.data(), 'X', sizeof(ErrorInfo));
    EXPECT_EQ(rtx_get_error(err.data()), 0);
    EXPECT_EQ(error_fields(err.data()).code, "");
    EXPECT_EQ(error_fields(err.data()).return_code, -1);
    EXPECT_TRUE(err.guard_intact());
  };
  check("before init");
  EXPECT_NE(trace().find("SERVEUR.DLL - iRTxSetVehicle Objet non construit KO\n"),
            std::string::npos);
  ASSERT_EQ(call0("iRTxInit"), 1);
  // A null text is refused before it reaches the object; calls shows only the construction.
  EXPECT_EQ(exp<int(const char*)>("iRTxSetVehicle")(nullptr), 0);
  using Fn5 = int(const char*, const char*, const char*, const char*, const char*);
  EXPECT_EQ(exp<Fn5>("iRTxSetEcu")("3A", nullptr, "S", "T", "C"), 0);
  EXPECT_EQ(rtx_get_error(nullptr), 0);
  EXPECT_EQ(calls(), "LocalRtX new\n");
  EXPECT_EQ(call0("iRTxClose"), 1);
  check("after close");
  EXPECT_EQ(call0("iRTxClose"), 1);
  check("after a second close");
  // A failed construction keeps nothing, so execute answers -1 as it does before any init.
  fail("LocalRtX", "new");
  EXPECT_EQ(call0("iRTxInit"), 0);
  EXPECT_EQ(call0("iRTxExecute"), -1);
  EXPECT_EQ(live(), 0);
}

}  // namespace
}  // namespace serveur_test
