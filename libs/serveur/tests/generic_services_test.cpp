// The generic local (iLocal) and connected (iConnect) services, the proxy
// and the post-equipment declaration as a host drives them.
#include "serveur_host.h"

namespace serveur_test {
namespace {

constexpr const char* kVin = "VF1AAAAA123456789";
using Fn0 = int();
using Fn1 = int(const char*);
using Fn2 = int(const char*, const char*);
using Fn7 = int(const char*, const char*, const char*, const char*, const char*, const char*,
                const char*);
using ErrorCodeFn = int(char*, int, int*);

// Every test traces to a file. The helpers build each export name by appending a suffix to the
// family name, so one body can drive both iLocal and iConnect.
class ServeurGeneric : public ServeurHost {
 protected:
  void SetUp() override {
    ServeurHost::SetUp();
    trace_to_file();
  }
  // iLocalCreateService takes an unsigned type and iConnectCreateService a signed one, so the
  // wrapper casts for the local family.
  int create(const char* family, int type) {
    if (std::string(family) == "iLocal") {
      return exp<int(unsigned)>("iLocalCreateService")(static_cast<unsigned>(type));
    }
    return exp<int(int)>("iConnectCreateService")(type);
  }
  void remove(const char* family) {
    exp<void()>((std::string(family) + "DeleteService").c_str())();
  }
  int execute(const char* family, int* raw) {
    return exp<int(int*)>((std::string(family) + "Execute").c_str())(raw);
  }
  int error_code(const char* family, char* buffer, int length, int* level) {
    return exp<ErrorCodeFn>((std::string(family) + "GetErrorCode").c_str())(buffer, length, level);
  }
  int acknowledge(const char* family, const char* code, int level, const char* comment) {
    return exp<int(const char*, int, const char*)>((std::string(family) + "Acknowledge").c_str())(
        code, level, comment);
  }
  int sq(const char* lcdv, const char* vin, void* rec) {
    return exp<int(const char*, const char*, void*)>("iSqSaveOperation")(lcdv, vin, rec);
  }
};

// Types 0 to 5 build L10, L11, L12, L16, L30 and L31. Each create first deletes the previous
// object, so exactly one object is alive. rvx_reset clears the call log on every pass, so the log
// shows only that pass's delete and new.
TEST_F(ServeurGeneric, LocalServiceTypes) {
  load();
  const char* names[] = {"L10", "L11", "L12", "L16", "L30", "L31"};
  for (int type = 0; type < 6; ++type) {
    rvx_reset();
    EXPECT_EQ(create("iLocal", type), 1);
    std::string expected = std::string(names[type]) + " new\n";
    if (type > 0) expected = std::string(names[type - 1]) + " delete\n" + expected;
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(live(), 1);
  }
  // Type 6 deletes the previous object and makes none.
  EXPECT_EQ(create("iLocal", 6), 0);
  EXPECT_EQ(live(), 0);
  // With no object left, the setter returns 10.
  EXPECT_EQ(exp<Fn1>("iLocalSetVehicle")(kVin), 10);
  EXPECT_NE(trace().find("le service a d\xe9j\xe0 \xe9t\xe9 cr\xe9"
                         "e\n"),
            std::string::npos);
}

// The host's strings reach the library in order. Several exports share one library method:
// SetInitialEcu calls setEcu, SetInitialEcuMMC calls setInitialEcu, SetFinalEcuMMC calls
// setFinalEcu with one argument, and SetTelecodingMMC calls setTelecoding with one argument.
TEST_F(ServeurGeneric, LocalSettersPassTheHostsStringsInOrder) {
  load();
  ASSERT_EQ(create("iLocal", 3), 1);
  EXPECT_EQ(exp<Fn1>("iLocalSetVehicle")(kVin), 0);
  EXPECT_EQ(exp<int(const char*, const char*, const char*, const char*)>("iLocalSetInitialEcu")(
                "3A", "HARD", "SOFT", "FSAVE"),
            0);
  EXPECT_EQ(exp<Fn2>("iLocalSetInitialEcuMMC")("S1", "F1"), 0);
  EXPECT_EQ(exp<Fn7>("iLocalSetInitialEcuFiat")("a", "b", "c", "d", "e", "f", "g"), 0);
  EXPECT_EQ(exp<Fn2>("iLocalSetFinalEcu")("S2", "F2"), 0);
  EXPECT_EQ(exp<Fn1>("iLocalSetFinalEcuMMC")("S3"), 0);
  EXPECT_EQ(exp<Fn2>("iLocalSetFinalEcuFiat")("x", "y"), 0);
  EXPECT_EQ(exp<int(const char*, int)>("iLocalSetTelecoding")("ABC DEF", 2), 0);
  EXPECT_EQ(exp<Fn1>("iLocalSetTelecodingMMC")("GHI"), 0);
  EXPECT_EQ(exp<Fn2>("iLocalSetDownloadFiat")("u", "v"), 0);
  EXPECT_EQ(exp<Fn7>("iLocalPhoto")("1", "2", "3", "4", "5", "6", "7"), 0);
  EXPECT_EQ(calls(),
            "L16 new\n"
            "L16 setVehicle|VF1AAAAA123456789\n"
            "L16 setEcu|3A|HARD|SOFT|FSAVE\n"
            "L16 setInitialEcu|S1|F1\n"
            "L16 setInitialEcuFiat|a|b|c|d|e|f|g\n"
            "L16 setFinalEcu|S2|F2\n"
            "L16 setFinalEcu|S3\n"
            "L16 setFinalEcuFiat|x|y\n"
            "L16 setTelecoding|ABC DEF|2\n"
            "L16 setTelecoding|GHI\n"
            "L16 setDownloadFiat|u|v\n"
            "L16 photo|1|2|3|4|5|6|7\n");
  // The telecoding list is traced with its count in parentheses.
  EXPECT_NE(trace().find("liste des mn\xe9moniques (2) :ABC DEF\n"), std::string::npos);
  // Library codes are mapped: 0 gives 1, 30 gives 31, 31 is outside the table.
  const std::pair<long, int> mapped[] = {{0, 1}, {30, 31}, {31, 10}, {209, 55}, {-1, 10}};
  for (const auto& [code, result] : mapped) {
    script("L16", "setVehicle", code);
    EXPECT_EQ(exp<Fn1>("iLocalSetVehicle")(kVin), result) << code;
  }
  // A failing library call gives 10, the same result as a code outside the table.
  fail("L16", "setVehicle");
  EXPECT_EQ(exp<Fn1>("iLocalSetVehicle")(kVin), 10);
}

// Runs the same sequence for type 0 of both families (L10 and M11Action.do). A good execute
// returns 0, stores the library's result 2 in raw and reports 000000 at level 0. A reported
// "E00042"/"W" makes execute return 1 and gives level 2, and the comment text is traced.
TEST_F(ServeurGeneric, ExecuteAndItsOutcome) {
  load();
  for (const char* family : {"iLocal", "iConnect"}) {
    std::string service = std::string(family) == "iLocal" ? "L10" : "M11Action.do";
    ASSERT_EQ(create(family, 0), 1);
    char code[16];
    int level = -1;
    int raw = -5;
    EXPECT_EQ(error_code(family, code, sizeof code, &level), 11) << family;  // nothing yet
    EXPECT_EQ(execute(family, &raw), 0);
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(error_code(family, code, sizeof code, &level), 0);
    EXPECT_STREQ(code, "000000");
    EXPECT_EQ(level, 0);

    outputs(service.c_str(), "getErrorCode", {"E00042", "W"});
    outputs(service.c_str(), "getErrorComment", {"server says no"});
    EXPECT_EQ(execute(family, &raw), 1);
    EXPECT_EQ(error_code(family, code, sizeof code, &level), 0);
    EXPECT_STREQ(code, "E00042");
    EXPECT_EQ(level, 2);
    EXPECT_NE(trace().find("libell\xe9 de l'erreur : server says no\n"), std::string::npos);

    // The outcome that cannot be read: 0, and the read's code afterwards.
    script(service.c_str(), "getErrorCode", 5);
    EXPECT_EQ(execute(family, &raw), 0);
    EXPECT_EQ(error_code(family, code, sizeof code, &level), 6);

    // A failed execute returns its code through the mapping table (7 gives 8), raw keeps the
    // unmapped 7, and afterwards GetErrorCode returns 11 with an empty code and level 1.
    script(service.c_str(), "execute", 7);
    EXPECT_EQ(execute(family, &raw), 8);
    EXPECT_EQ(raw, 7);
    EXPECT_EQ(error_code(family, code, sizeof code, &level), 11);
    EXPECT_STREQ(code, "");
    EXPECT_EQ(level, 1);
    // Deleting frees the object, so the next family starts from zero live objects.
    remove(family);
    EXPECT_EQ(live(), 0);
  }
}

// Text is cut to fit the length given: "000000" in 3 bytes becomes "00" plus its terminator, a
// 14-character key in 5 bytes becomes "KEY-", and an operation id in 4 bytes becomes "OPE".
// Lengths of 0 or below write nothing and still return 0, while a null buffer or a null level
// pointer returns 10.
TEST_F(ServeurGeneric, ErrorTextsStayInsideTheHostsBuffer) {
  load();
  for (const char* family : {"iLocal", "iConnect"}) {
    ASSERT_EQ(create(family, 1), 1);
    int raw = 0;
    ASSERT_EQ(execute(family, &raw), 0);
    int level = -1;
    Guarded three(3);
    EXPECT_EQ(error_code(family, static_cast<char*>(three.data()), 3, &level), 0);
    EXPECT_EQ(three.text(0), "00");
    EXPECT_TRUE(three.guard_intact());
    Guarded none(0);
    for (int length : {0, -4}) {
      EXPECT_EQ(error_code(family, static_cast<char*>(none.data()), length, &level), 0);
      EXPECT_TRUE(none.guard_intact()) << length;
    }
    EXPECT_EQ(error_code(family, nullptr, 8, &level), 10);
    EXPECT_EQ(error_code(family, static_cast<char*>(three.data()), 3, nullptr), 10);
    remove(family);
  }
  ASSERT_EQ(create("iConnect", 2), 1);
  outputs("M36Action.do", "getFileValidKey", {"KEY-0123456789"});
  outputs("M36Action.do", "getOperationId", {"OPERATION-42"});
  Guarded key(5);
  EXPECT_EQ(
      exp<int(int, char*, int)>("iConnectGetFilesValidKey")(2, static_cast<char*>(key.data()), 5),
      0);
  EXPECT_EQ(key.text(0), "KEY-");
  EXPECT_TRUE(key.guard_intact());
  Guarded id(4);
  exp<void(char*, int)>("iConnectGetOperationId")(static_cast<char*>(id.data()), 4);
  EXPECT_EQ(id.text(0), "OPE");
  EXPECT_TRUE(id.guard_intact());
  // A zero length or a null buffer leaves the buffer and its guard untouched.
  exp<void(char*, int)>("iConnectGetOperationId")(static_cast<char*>(id.data()), 0);
  exp<void(char*, int)>("iConnectGetOperationId")(nullptr, 4);
  EXPECT_TRUE(id.guard_intact());
}

// Acknowledge levels map 0 to I, 2 to W and any other value to E. AddUri sends types 0–4 as 150 +
// type and rejects 5 with 10 without any call. GetFilesNumber sends 150 + type for 0, 1 and 4 and
// falls back to 150 for 9 and -1, tracing the unhandled type.
TEST_F(ServeurGeneric, AcknowledgeLevelsAndFileKinds) {
  load();
  ASSERT_EQ(create("iLocal", 0), 1);
  ASSERT_EQ(create("iConnect", 1), 1);
  // Clearing the log drops the two "new" lines, so only the calls made from here on are compared.
  rvx_reset();
  for (int level : {0, 2, 1, 5, -1}) {
    EXPECT_EQ(acknowledge("iLocal", "C", level, "txt"), 0);
    EXPECT_EQ(acknowledge("iConnect", "C", level, "txt"), 0);
  }
  std::string levels;
  for (const char* l : {"I", "W", "E", "E", "E"}) {
    levels += std::string("L10 acknowledge|C|") + l + "|txt\n";
    levels += std::string("M12Action.do acknowledge|C|") + l + "|txt\n";
  }
  EXPECT_EQ(calls(), levels);

  rvx_reset();
  auto add_uri = exp<int(const char*, const char*, unsigned)>("iConnectAddUri");
  for (unsigned type = 0; type <= 5; ++type) {
    EXPECT_EQ(add_uri("dir", "file", type), type <= 4 ? 0 : 10) << type;
  }
  number("M12Action.do", "getFilesNumber", 3);
  auto files = exp<int(int)>("iConnectGetFilesNumber");
  for (int type : {0, 9, 1, 4, -1}) EXPECT_EQ(files(type), 3);
  EXPECT_EQ(exp<Fn2>("iConnectSetUri")("d", "f"), 0);
  EXPECT_EQ(exp<Fn2>("iConnectSetPrimaryEcu")("p1", "p2"), 0);
  EXPECT_EQ(exp<Fn7>("iConnectSetPrimaryEcuFiat")("1", "2", "3", "4", "5", "6", "7"), 0);
  EXPECT_EQ(calls(),
            "M12Action.do addUri|dir|file|150\n"
            "M12Action.do addUri|dir|file|151\n"
            "M12Action.do addUri|dir|file|152\n"
            "M12Action.do addUri|dir|file|153\n"
            "M12Action.do addUri|dir|file|154\n"
            "M12Action.do getFilesNumber|150\n"
            "M12Action.do getFilesNumber|150\n"
            "M12Action.do getFilesNumber|151\n"
            "M12Action.do getFilesNumber|154\n"
            "M12Action.do getFilesNumber|150\n"
            "M12Action.do setUri|d|f\n"
            "M12Action.do setPrimaryEcu|p1|p2\n"
            "M12Action.do setPrimaryEcuFiat|1|2|3|4|5|6|7\n");
  EXPECT_NE(trace().find("type de fichier non g\xe9r\xe9"
                         "9\n"),
            std::string::npos);
  // Type 3 makes no object, and the previous one is gone.
  EXPECT_EQ(create("iConnect", 3), 0);
  EXPECT_EQ(create("iConnect", -1), 0);
  // The one object still alive is the iLocal object from the start of the test.
  EXPECT_EQ(live(), 1);
}

// The same checks run before any object exists, after a delete and after a second delete. Every
// export returns 10, except GetFilesNumber, which returns 0. raw is set to 9, host buffers stay as
// they were, and GetErrorCode still returns 11.
TEST_F(ServeurGeneric, EveryExportWithoutObjectOrText) {
  load();
  char buffer[8] = "XXXXXXX";
  int level = 9;
  int raw = 0;
  auto check = [&](const char* when) {
    for (const char* family : {"iLocal", "iConnect"}) {
      EXPECT_EQ(exp<Fn1>((std::string(family) + "SetVehicle").c_str())(kVin), 10) << when;
      EXPECT_EQ(execute(family, &raw), 10) << when;
      EXPECT_EQ(raw, 9);
      EXPECT_EQ(acknowledge(family, "C", 0, "x"), 10);
      // The last outcome is still reported.
      EXPECT_EQ(error_code(family, buffer, sizeof buffer, &level), 11);
    }
    EXPECT_EQ(exp<Fn2>("iLocalSetInitialEcuMMC")("a", "b"), 10);
    EXPECT_EQ(exp<Fn7>("iLocalSetInitialEcuFiat")("a", "b", "c", "d", "e", "f", "g"), 10);
    EXPECT_EQ(exp<Fn7>("iLocalPhoto")("a", "b", "c", "d", "e", "f", "g"), 10);
    EXPECT_EQ(exp<int(const char*, const char*, unsigned)>("iConnectAddUri")("a", "b", 0), 10);
    EXPECT_EQ(exp<int(int)>("iConnectGetFilesNumber")(0), 0);
    char key[4] = "KKK";
    EXPECT_EQ(exp<int(int, char*, int)>("iConnectGetFilesValidKey")(0, key, 4), 10);
    EXPECT_STREQ(key, "KKK");
    exp<void(char*, int)>("iConnectGetOperationId")(key, 4);
    EXPECT_STREQ(key, "KKK");
  };
  check("before create");
  ASSERT_EQ(create("iLocal", 0), 1);
  ASSERT_EQ(create("iConnect", 0), 1);
  // With objects in place, a null argument is rejected with 10 before any library call, so the log
  // holds only the two "new" lines.
  EXPECT_EQ(exp<Fn1>("iLocalSetVehicle")(nullptr), 10);
  EXPECT_EQ(exp<Fn7>("iLocalPhoto")("a", "b", nullptr, "d", "e", "f", "g"), 10);
  EXPECT_EQ(exp<Fn2>("iConnectSetUri")(nullptr, "f"), 10);
  EXPECT_EQ(execute("iLocal", nullptr), 10);
  EXPECT_EQ(acknowledge("iConnect", nullptr, 0, "x"), 10);
  EXPECT_EQ(calls(), "L10 new\nM11Action.do new\n");
  remove("iLocal");
  remove("iConnect");
  check("after delete");
  remove("iLocal");
  remove("iConnect");
  check("after a second delete");
  EXPECT_EQ(live(), 0);
}

// In test mode each object gets setTest with 11 straight after construction, and that includes the
// post-equipment object, which iSqSaveOperation builds, uses and deletes within a single call.
TEST_F(ServeurGeneric, TestModeForEveryServiceObject) {
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  ASSERT_EQ(create("iLocal", 4), 1);
  ASSERT_EQ(create("iConnect", 2), 1);
  Guarded rec(sizeof(ErrorInfo));
  EXPECT_EQ(sq("LCDV", kVin, rec.data()), 0);
  EXPECT_EQ(calls(),
            "L30 new\nL30 setTest|11\nM36Action.do new\nM36Action.do setTest|11\n"
            "LocalPostEquipment new\nLocalPostEquipment setTest|11\n"
            "LocalPostEquipment setVehicle|VF1AAAAA123456789\n"
            "LocalPostEquipment addLcdv|LCDV\nLocalPostEquipment execute\n"
            "LocalPostEquipment getErrorCode\nLocalPostEquipment delete\n");
  rvx_reset();
  // When setTest returns a scripted value (4 or 0) or fails, create returns 0 and iSqSaveOperation
  // returns 2 with return code 0. No object survives, and nothing is declared or executed.
  script("L31", "setTest", 4);
  fail("M11Action.do", "setTest");
  script("LocalPostEquipment", "setTest", 0);
  EXPECT_EQ(create("iLocal", 5), 0);
  EXPECT_EQ(create("iConnect", 0), 0);
  EXPECT_EQ(sq("LCDV", kVin, rec.data()), 2);
  EXPECT_EQ(error_fields(rec.data()).return_code, 0);
  EXPECT_EQ(live(), 0);
  // Nothing was declared or executed.
  EXPECT_EQ(calls().find("setVehicle"), std::string::npos);
  EXPECT_EQ(calls().find("execute"), std::string::npos);
  EXPECT_NE(trace().find("traitement bloqu\xe9 par s\xe9"
                         "curit\xe9\n"),
            std::string::npos);
}

// In simulated mode the local object is built but nothing is sent to it. Execute returns 10 with
// raw 9. With a Result=1 section GetErrorCode returns 1 with an empty code and level 1; without a
// section it returns 11 with "Z01" and level 2.
TEST_F(ServeurGeneric, LocalSimulatedOutcomeInBothTraces) {
  for (const char* section : {"[LOCAL_REPARATION_8.1]\nResult=1\n", ""}) {
    simulated(section);
    bool ok = *section != '\0';
    same_in_both_traces("", [&] {
      ASSERT_EQ(create("iLocal", 0), 1);
      int raw = 0;
      EXPECT_EQ(execute("iLocal", &raw), 10);
      EXPECT_EQ(raw, 9);
      char code[8];
      int level = -1;
      EXPECT_EQ(error_code("iLocal", code, sizeof code, &level), ok ? 1 : 11);
      EXPECT_STREQ(code, ok ? "" : "Z01");
      EXPECT_EQ(level, ok ? 1 : 2);
      EXPECT_EQ(acknowledge("iLocal", "C", 0, "x"), 10);
      EXPECT_EQ(exp<Fn7>("iLocalPhoto")("a", "b", "c", "d", "e", "f", "g"), 10);
      // The object is made, but nothing is sent.
      EXPECT_EQ(calls(), "L10 new\n");
    });
  }
}

// The four proxy strings are passed to RVX exactly, and success is traced as OK. A scripted
// failure or a null host returns 2 and traces an error. None of the strings may appear in either
// output.
TEST_F(ServeurGeneric, ProxySettingsAreNeverTraced) {
  const char* marker = "MARKER-SECRET";
  for (const char* mode : {"FILE", "DBWIN"}) {
    write_file(dir_ / "srvconf.ini", std::string("[DEBUG]\nLOGMODE=") + mode +
                                         "\nLOGFILE=" + (dir_ / "trace.txt").string() + "\n");
    load();
    auto proxy = exp<int(const char*, const char*, const char*, const char*)>("iSetProxy");
    EXPECT_EQ(proxy("MARKER-SECRET-host", "MARKER-SECRET-port", "MARKER-SECRET-user",
                    "MARKER-SECRET-password"),
              0);
    EXPECT_EQ(calls(),
              "RVX setProxy|MARKER-SECRET-host|MARKER-SECRET-port|MARKER-SECRET-user|"
              "MARKER-SECRET-password\n");
    script("RVX", "setProxy", 5);
    EXPECT_EQ(proxy("MARKER-SECRET-h", "p", "u", "w"), 2);
    EXPECT_EQ(proxy(nullptr, "p", "u", "w"), 2);
    unload();
  }
  // The loop wrote to the file in one mode and to dbwin in the other, so both outputs are searched
  // together.
  std::string traced = trace() + dbwin();
  EXPECT_NE(traced.find("Serveur.dll - CServeurDLL::iSetProxy\nOK\n"), std::string::npos);
  EXPECT_NE(traced.find("Erreur durant le setProxy\n"), std::string::npos);
  EXPECT_EQ(traced.find(marker), std::string::npos);
}

// A successful declaration reports 000000 with return code 2. When execute fails, the record is
// reset before it is filled, so the prefilled code and operation (written at offsets 0 and 8) are
// gone and the return code is the failing 4. A refused declaration copies code and level and cuts
// the operation id to 15 characters.
TEST_F(ServeurGeneric, PostEquipmentRecordIsResetFirst) {
  load();
  Guarded rec(sizeof(ErrorInfo));
  EXPECT_EQ(sq("LCDV1", kVin, rec.data()), 0);
  ErrorFields ok = error_fields(rec.data());
  EXPECT_EQ(ok.code, "000000");
  EXPECT_EQ(ok.return_code, 2);

  // A host record prefilled with a success is reset when execute fails.
  std::memset(rec.data(), 0, sizeof(ErrorInfo));
  put_field(rec.data(), 0, 6, "000000");
  put_field(rec.data(), 8, 15, "OLD-OPERATION");
  script("LocalPostEquipment", "execute", 4);
  EXPECT_EQ(sq("LCDV1", kVin, rec.data()), 2);
  ErrorFields failed = error_fields(rec.data());
  EXPECT_EQ(failed.code, "");
  EXPECT_EQ(failed.operation, "");
  EXPECT_EQ(failed.return_code, 4);

  outputs("LocalPostEquipment", "getErrorCode", {"SQ0001", "E"});
  outputs("LocalPostEquipment", "getOperationId", {"OP-0123456789ABCDEF"});
  EXPECT_EQ(sq("LCDV1", kVin, rec.data()), 2);
  ErrorFields refused = error_fields(rec.data());
  EXPECT_EQ(refused.code, "SQ0001");
  EXPECT_EQ(refused.level, 'E');
  EXPECT_EQ(refused.operation, "OP-0123456789AB");
  EXPECT_TRUE(rec.guard_intact());
  // A null LCDV or a null record returns 2, and the post-equipment object never outlives the call.
  EXPECT_EQ(sq(nullptr, kVin, rec.data()), 2);
  EXPECT_EQ(sq("L", kVin, nullptr), 2);
  EXPECT_EQ(live(), 0);
}

// In simulated mode no library call is made. Without a section the result is 2 with ZZZ/W; with
// the section it is 0 with the section's code and level. The record is filled with 'X' first, so
// every checked field must be rewritten.
TEST_F(ServeurGeneric, PostEquipmentSimulatedInBothTraces) {
  const struct {
    const char* section;
    int result;
    const char* code;
    char level;
  } cases[] = {{"", 2, "ZZZ", 'W'},
               {"[SQ_SAVE_OPE_8.1]\nErreurCode=000000\nErreurLevel=I\n", 0, "000000", 'I'}};
  for (const auto& c : cases) {
    simulated(c.section);
    same_in_both_traces("", [&] {
      Guarded rec(sizeof(ErrorInfo));
      std::memset(rec.data(), 'X', sizeof(ErrorInfo));
      EXPECT_EQ(sq("LCDV", kVin, rec.data()), c.result);
      ErrorFields f = error_fields(rec.data());
      EXPECT_EQ(f.code, c.code);
      EXPECT_EQ(f.level, c.level);
      EXPECT_EQ(f.operation, "");
      EXPECT_EQ(f.return_code, 2);
      EXPECT_EQ(calls(), "");
    });
  }
}

}  // namespace
}  // namespace serveur_test
