// The local reparation requests L10 and L16 as a host drives them: the
// service chosen by the kind, the calls sent, the outcome record, the test
// mode, the simulated answers and the exports without an object.
#include "serveur_host.h"

namespace serveur_test {
namespace {

// The same VIN is both written into the M10 record and expected in the setVehicle call, so the two
// must stay equal.
constexpr const char* kVin = "VF1AAAAA123456789";

// The host's M10Info record of one repaired ECU.
std::vector<char> m10_record() {
  // Zero-filled to sizeof(M10Info), so every byte that no put_field writes, including the
  // separators between the part fields, stays NUL.
  std::vector<char> rec(sizeof(M10Info), '\0');
  put_field(rec.data(), 0, 17, kVin);
  put_field(rec.data(), 39, 2, "3A");
  put_field(rec.data(), 42, 10, "HARD000001");
  put_field(rec.data(), 53, 10, "SOFT000001");
  put_field(rec.data(), 64, 10, "SOFT000002");
  // The five sent parts go out joined as "010203040506" in setEcu, and the five received ones as
  // "0A0B0C0D0E0F" in setFinalEcu.
  const char* sent[] = {"01", "02", "03", "04", "0506"};
  const char* received[] = {"0A", "0B", "0C", "0D", "0E0F"};
  // Each part field starts 3 bytes after the previous one: 75, 78, 81, 84, 87 for sent and 92, 95,
  // 98, 101, 104 for received. Each put_field writes at most 4 bytes.
  const size_t offsets[] = {0, 3, 6, 9, 12};
  for (size_t i = 0; i < 5; ++i) {
    put_field(rec.data(), 75 + offsets[i], 4, sent[i]);
    put_field(rec.data(), 92 + offsets[i], 4, received[i]);
  }
  return rec;
}

class ServeurLocalReparation : public ServeurHost {
 protected:
  // Each wrapper looks the export up by name on every call, so it works against whatever library
  // load() last opened.
  int init(const char* kind) { return exp<int(const char*)>("iLocaleReparationInit")(kind); }
  int close() { return call0("iLocaleReparationClose"); }
  int execute(const char* service, const void* rec) {
    // The service suffix picks the export, e.g. "L16" gives "iExecuteRequeteL16".
    return exp<int(const void*)>((std::string("iExecuteRequete") + service).c_str())(rec);
  }
  int ack(const char* service, const void* rec) {
    return exp<int(const void*)>((std::string("iAcknowledge") + service).c_str())(rec);
  }
  int photo(const char* service, const void* rec) {
    return exp<int(const void*)>((std::string("iPhoto") + service).c_str())(rec);
  }
  ErrorFields error() {
    // The guard bytes after the ErrorInfo size show whether GetError wrote past the record.
    Guarded err(sizeof(ErrorInfo));
    EXPECT_EQ(call1("iLocaleReparationGetError", err.data()), 0);
    EXPECT_TRUE(err.guard_intact());
    return error_fields(err.data());
  }
};

TEST_F(ServeurLocalReparation, TheKindCalAloneMakesAnL16Request) {
  trace_to_file();
  load();
  // Only the exact text "CAL" makes L16. Lower case, a trailing space or an empty kind make L10.
  // The other service then answers 12 when L10 is absent and 13 when L16 is absent.
  const struct {
    const char* kind;
    const char* made;
    const char* other;
    int other_code;
  } cases[] = {{"CAL", "L16", "L10", 12},
               {"cal", "L10", "L16", 13},
               {"CAL ", "L10", "L16", 13},
               {"", "L10", "L16", 13}};
  std::vector<char> rec = m10_record();
  for (const auto& c : cases) {
    rvx_reset();
    ASSERT_EQ(init(c.kind), 0) << c.kind;
    // A second init without close answers 14 and makes no second object: the log still holds one
    // "new".
    EXPECT_EQ(init(c.kind), 14);
    EXPECT_EQ(calls(), std::string(c.made) + " new\n") << c.kind;
    // The object made for one service answers the other as not initialised.
    EXPECT_EQ(execute(c.other, rec.data()), c.other_code) << c.kind;
    EXPECT_EQ(ack(c.other, rec.data()), c.other_code);
    EXPECT_EQ(photo(c.other, rec.data()), c.other_code);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(calls(), std::string(c.made) + " new\n" + c.made + " delete\n");
  }
  EXPECT_NE(trace().find("new CLocalReparation done\n"), std::string::npos);
}

TEST_F(ServeurLocalReparation, RequestSendsTheRecordAndKeepsTheOutcome) {
  trace_to_file();
  load();
  ASSERT_EQ(init("ECU"), 0);
  std::vector<char> rec = m10_record();
  EXPECT_EQ(execute("L10", rec.data()), 0);
  // The calls go in this fixed order: vehicle, ECU, final ECU, execute, then the error code is
  // read back.
  EXPECT_EQ(calls(),
            "L10 new\n"
            "L10 setVehicle|VF1AAAAA123456789\n"
            "L10 setEcu|3A|HARD000001|SOFT000001|010203040506\n"
            "L10 setFinalEcu|SOFT000002|0A0B0C0D0E0F\n"
            "L10 execute\n"
            "L10 getErrorCode\n");
  ErrorFields ok = error();
  EXPECT_EQ(ok.code, "000000");
  EXPECT_EQ(ok.level, 'I');
  // After a successful request the record holds code "000000", level 'I' and return code 2.
  EXPECT_EQ(ok.return_code, 2);
  EXPECT_NE(trace().find("OK\n/Serveur.dll - CReparationLocale::iExecuteRequeteL10\n"),
            std::string::npos);

  // A server error keeps its code (cut to 6) and level: 16.
  outputs("L10", "getErrorCode", {"ERR1234567", "Warning"});
  // "ERR1234567" is kept as "ERR123" and "Warning" as its first letter 'W'.
  EXPECT_EQ(execute("L10", rec.data()), 16);
  ErrorFields ko1 = error();
  EXPECT_EQ(ko1.code, "ERR123");
  EXPECT_EQ(ko1.level, 'W');
  EXPECT_NE(trace().find("KO1\n"), std::string::npos);

  // A failed execute starts from an empty record: no earlier code shows.
  outputs("L10", "getErrorCode", {"000000", "I"});
  EXPECT_EQ(execute("L10", rec.data()), 0);
  // A scripted result of 5 for execute makes the export answer 16. The record then has an empty
  // code and level but return code 5.
  script("L10", "execute", 5);
  EXPECT_EQ(execute("L10", rec.data()), 16);
  ErrorFields ko2 = error();
  EXPECT_EQ(ko2.code, "");
  EXPECT_EQ(ko2.level, '\0');
  EXPECT_EQ(ko2.return_code, 5);
  EXPECT_NE(trace().find("KO2\n/Serveur.dll - CReparationLocale::::iExecuteRequeteL10\n"),
            std::string::npos);
}

TEST_F(ServeurLocalReparation, AcknowledgeAndPhotoOfL16) {
  load();
  ASSERT_EQ(init("CAL"), 0);
  // The acknowledge record holds the code at 0, the level at 7 and the comment from 8.
  std::vector<char> a = ack_record("C01", 'W', "a comment");
  std::vector<char> p = photo_record("3A");
  EXPECT_EQ(ack("L16", a.data()), 0);
  EXPECT_EQ(photo("L16", p.data()), 0);
  // Scripted results of 3 for acknowledge and 0 for photo both make the exports answer 16. The
  // calls are still sent with the same fields.
  script("L16", "acknowledge", 3);
  script("L16", "photo", 0);
  EXPECT_EQ(ack("L16", a.data()), 16);
  EXPECT_EQ(photo("L16", p.data()), 16);
  EXPECT_EQ(calls(),
            "L16 new\n"
            "L16 acknowledge|C01|W|a comment\n"
            "L16 photo|P1|P2|P3|P4||P5|3A\n"
            "L16 acknowledge|C01|W|a comment\n"
            "L16 photo|P1|P2|P3|P4||P5|3A\n");
}

TEST_F(ServeurLocalReparation, TestModeSwitchesTheRequestOrMakesNoObject) {
  // The extra srvconf.ini line puts the library in test mode, so init follows "new" with
  // setTest|11.
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  ASSERT_EQ(init("CAL"), 0);
  EXPECT_EQ(calls(), "L16 new\nL16 setTest|11\n");
  EXPECT_EQ(close(), 0);

  std::vector<char> rec = m10_record();
  // Three failures are tried for L10: a nonzero scripted setTest, a throwing setTest and a failing
  // new. Each must make init answer 15 with no object left alive.
  for (const char* failure : {"scripted", "thrown", "new"}) {
    rvx_reset();
    if (std::string(failure) == "scripted") script("L10", "setTest", 3);
    if (std::string(failure) == "thrown") fail("L10", "setTest");
    if (std::string(failure) == "new") fail("L10", "new");
    EXPECT_EQ(init("ECU"), 15) << failure;
    EXPECT_EQ(live(), 0);
    // No object was kept: nothing is declared to the server.
    EXPECT_EQ(execute("L10", rec.data()), 12);
    EXPECT_EQ(calls().find("setVehicle"), std::string::npos) << failure;
  }
  EXPECT_NE(trace().find("new CLocalReparation KO\n"), std::string::npos);
}

TEST_F(ServeurLocalReparation, EveryExportWithoutObjectOrRecord) {
  load();
  std::vector<char> rec = m10_record();
  auto without = [&](const char* when) {
    for (const auto& [service, code] : {std::pair{"L10", 12}, std::pair{"L16", 13}}) {
      EXPECT_EQ(execute(service, rec.data()), code) << when;
      EXPECT_EQ(ack(service, rec.data()), code) << when;
      EXPECT_EQ(photo(service, rec.data()), code) << when;
    }
    Guarded err(sizeof(ErrorInfo));
    // Filling the record with 'X' shows that GetError, while answering 12, still writes an empty
    // code and return code -1.
    std::memset(err.data(), 'X', sizeof(ErrorInfo));
    EXPECT_EQ(call1("iLocaleReparationGetError", err.data()), 12) << when;
    ErrorFields f = error_fields(err.data());
    EXPECT_EQ(f.code, "");
    EXPECT_EQ(f.return_code, -1);
    EXPECT_TRUE(err.guard_intact());
  };
  without("before init");
  // close answers 0 even with nothing open, and it may be repeated.
  EXPECT_EQ(close(), 0);
  without("after a close without init");
  ASSERT_EQ(init("ECU"), 0);
  EXPECT_EQ(close(), 0);
  without("after close");
  EXPECT_EQ(close(), 0);
  without("after a second close");
  ASSERT_EQ(init("ECU"), 0);
  for (const char* service : {"L10", "L16"}) {
    int code = std::string(service) == "L10" ? 12 : 13;
    // A null record gets the same answers as a missing object, even for L10, whose object exists
    // after init("ECU").
    EXPECT_EQ(execute(service, nullptr), code);
    EXPECT_EQ(ack(service, nullptr), code);
    EXPECT_EQ(photo(service, nullptr), code);
  }
  EXPECT_EQ(call1("iLocaleReparationGetError", nullptr), 12);
  EXPECT_EQ(close(), 0);
  // A null kind answers 15 and creates no object.
  EXPECT_EQ(init(nullptr), 15);
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurLocalReparation, SimulatedAnswersInBothTraces) {
  simulated(
      "[LOCAL_REPARATION_8.1]\nResult=0\nErreurCode=E12345678\nErreurLevel=Error\n"
      "IdOperation=OPERATION-0123456789\nIDefErreurCode=7\n[PHOTO_8.1]\nResult=1\n");
  std::vector<char> rec = m10_record();
  // The scenario runs twice, with a FILE trace and then a DBWIN trace, so it must leave no state
  // that changes its second run.
  same_in_both_traces("", [&] {
    ASSERT_EQ(init("CAL"), 0);
    // Simulated, both services answer whatever the kind.
    EXPECT_EQ(execute("L10", rec.data()), 16);
    ErrorFields f = error();
    // The server values are cut to fit: "E12345678" becomes "E12345", and "OPERATION-0123456789"
    // becomes its first 15 characters. IDefErreurCode becomes the return code 7.
    EXPECT_EQ(f.code, "E12345");
    EXPECT_EQ(f.level, 'E');
    EXPECT_EQ(f.operation, "OPERATION-01234");
    EXPECT_EQ(f.return_code, 7);
    EXPECT_EQ(execute("L16", rec.data()), 16);
    std::vector<char> a = ack_record("C", 'I', "");
    // Acknowledge is not simulated: it still answers 12 and 13. Photo of L16 answers 0 with PHOTO
    // Result=1.
    EXPECT_EQ(ack("L10", a.data()), 12);
    EXPECT_EQ(ack("L16", a.data()), 13);
    EXPECT_EQ(photo("L16", a.data()), 0);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(calls(), "");
  });
  EXPECT_NE(dbwin().find("Version simulee\n"), std::string::npos);
  EXPECT_NE(dbwin().find("Serveur.dll - CReparationLocale::iExecuteL10Simule\n"),
            std::string::npos);

  // A fresh load with only Result=1 lets L16 execute answer 0 after an empty kind.
  simulated("[LOCAL_REPARATION_8.1]\nResult=1\n");
  load();
  ASSERT_EQ(init(""), 0);
  EXPECT_EQ(execute("L16", rec.data()), 0);
}

}  // namespace
}  // namespace serveur_test
