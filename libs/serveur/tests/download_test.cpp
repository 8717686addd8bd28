// The download services M10 and M16 against the server API stand-in: the
// calls and their arguments, the results, the error record and the trace.
#include "serveur_host.h"

namespace serveur_test {
namespace {

class ServeurDownload : public ServeurHost {
 protected:
  // Each test starts with the file trace on and the library loaded.
  void SetUp() override {
    ServeurHost::SetUp();
    trace_to_file();
    load();
  }
};

constexpr const char* kVin = "VF1AAAAA123456789";

TEST_F(ServeurDownload, M10RequestCallsTheServerInOrder) {
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  Ecu ecu;
  ecu.primary = 2;
  outputs("M10Action.do", "getErrorCode", {"000000", "I"});
  // A primary of 2 is sent as 12 and traced as "Is Primary : 12"; the default Ecu sends 11.
  EXPECT_EQ(request("iExecuteRequeteM10", calc(ecu), kVin, "C:\\DIR\\FILE.BIN"), 0);
  EXPECT_EQ(calls(),
            "M10Action.do new\n"
            "M10Action.do setVehicle|VF1AAAAA123456789\n"
            "M10Action.do addEcu|12|3A|9650000002|9600000001|010203040506\n"
            "M10Action.do setUri|C:\\DIR|FILE.BIN\n"
            "M10Action.do execute\n"
            "M10Action.do getErrorCode\n");
  // As read here, ErrorInfo holds the code from byte 0, the level at byte 7, the operation id from
  // byte 8 and a 32-bit return code at byte 24. After the server code "000000" that return code is
  // 2, while the request itself returned 0.
  Guarded err(sizeof(ErrorInfo));
  EXPECT_EQ(call1("iGetErrorM10", err.data()), 0);
  EXPECT_TRUE(err.guard_intact());
  EXPECT_EQ(err.text(0), "000000");
  EXPECT_EQ(err.bytes[7], 'I');
  EXPECT_EQ(err.text(8), "");
  int32_t rc = 0;
  std::memcpy(&rc, err.bytes.data() + 24, sizeof rc);
  EXPECT_EQ(rc, 2);
  std::vector<std::string> expected = {"Serveur.dll - CServeurDLL::iExecuteRequeteM10",
                                       "Serveur.dll - CServeurDLL::eraseErrorInfo",
                                       "/Serveur.dll - CServeurDLL::eraseErrorInfo",
                                       "Serveur.dll - CServeurDLL::DecomposePathFile",
                                       "/Serveur.dll - CServeurDLL::DecomposePathFile",
                                       "/Serveur.dll - CServeurDLL::iExecuteRequeteM10",
                                       "Serveur.dll - CServeurDLL::iGetErrorM10",
                                       "/Serveur.dll - CServeurDLL::iGetErrorM10"};
  // Only the last eight entry/exit lines are compared, so the lines traced while loading do not
  // matter. Each method traces one line on entry and one with a leading slash on exit.
  std::vector<std::string> lines = entry_exit_lines(trace());
  std::vector<std::string> tail(lines.end() - static_cast<long>(expected.size()), lines.end());
  EXPECT_EQ(tail, expected);
  EXPECT_NE(trace().find("Is Primary : 12\nCode IEA : 3A\n"), std::string::npos);
}

TEST_F(ServeurDownload, BareFileNameStopsBeforeTheUri) {
  ASSERT_EQ(call0("iSetConnexionM16"), 0);
  // A path with no directory fails the split and returns 1. The calls end after addEcu, with no
  // setUri, execute or getErrorCode.
  EXPECT_EQ(request("iExecuteRequeteM16", calc(Ecu{}), kVin, "FILE.BIN"), 1);
  EXPECT_EQ(calls(),
            "M16Action.do new\n"
            "M16Action.do setVehicle|VF1AAAAA123456789\n"
            "M16Action.do addEcu|11|3A|9650000002|9600000001|010203040506\n");
  EXPECT_NE(trace().find("Is Primary : 1\n"), std::string::npos);
  EXPECT_NE(trace().find("D\xe9"
                         "composition du chemin et du nom de fichier : KO\n"),
            std::string::npos);
}

TEST_F(ServeurDownload, ServerRefusalKeepsCodeLevelAndACutOperationId) {
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  // The 40-character id is kept as 15, the code "ABC123XYZ" as six characters, and the level
  // "Warning" as its first letter.
  std::string id(40, 'K');
  outputs("M10Action.do", "getErrorCode", {"ABC123XYZ", "Warning"});
  outputs("M10Action.do", "getOperationId", {id.c_str()});
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), kVin, "C:\\A\\B"), 2);
  Guarded err(sizeof(ErrorInfo));
  EXPECT_EQ(call1("iGetErrorM10", err.data()), 0);
  EXPECT_TRUE(err.guard_intact());
  EXPECT_EQ(err.text(0), "ABC123");
  EXPECT_EQ(err.bytes[7], 'W');
  EXPECT_EQ(err.text(8), std::string(15, 'K'));

  // A failed execute stops before the server's code is read.
  script("M10Action.do", "execute", 7);
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), kVin, "C:\\A\\B"), 2);
  EXPECT_EQ(call1("iGetErrorM10", err.data()), 0);
  int32_t rc = 0;
  std::memcpy(&rc, err.bytes.data() + 24, sizeof rc);
  // The execute result of 7 becomes the stored return code while the request returns 2, and the
  // code field stays empty.
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(err.text(0), "");
  EXPECT_NE(trace().find("KO2\n"), std::string::npos);
}

TEST_F(ServeurDownload, AThrowingServerCallIsAFailedRequest) {
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  ASSERT_EQ(call0("iSetConnexionM34"), 0);
  // Each named server call throws. The request returns 2 instead of passing the throw on, and the
  // info read returns 5 without writing a byte.
  fail("M10Action.do", "execute");
  fail("M34Action.do", "getTelecoding");
  fail("M10Action.do", "getPrimaryEcu");
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), kVin, "C:\\A\\B"), 2);
  EXPECT_EQ(telecoding("iExecuteRequeteM34", kVin, calc(Ecu{})), 2);
  Guarded rec(sizeof(M10Info));
  EXPECT_EQ(call1("iGetM10Info", rec.data()), 5);
  EXPECT_TRUE(rec.guard_intact());
  EXPECT_EQ(call0("iCloseConnexionM10"), 0);
  EXPECT_EQ(call0("iCloseConnexionM34"), 0);
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurDownload, OpenAndCloseTwiceAndReopen) {
  for (const char* s : {"M10", "M16"}) {
    std::string svc = std::string(s) + "Action.do";
    EXPECT_EQ(call0(("iSetConnexion" + std::string(s)).c_str()), 0);
    // A second open returns -1 and keeps the single object; a second close returns -2. After a
    // close, open makes a new object, which the calls show as new, delete, new.
    EXPECT_EQ(call0(("iSetConnexion" + std::string(s)).c_str()), -1);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(call0(("iCloseConnexion" + std::string(s)).c_str()), 0);
    EXPECT_EQ(call0(("iCloseConnexion" + std::string(s)).c_str()), -2);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(call0(("iSetConnexion" + std::string(s)).c_str()), 0);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(request(("iExecuteRequete" + std::string(s)).c_str(), calc(Ecu{}), kVin, "C:\\F"), 0);
    EXPECT_EQ(call0(("iCloseConnexion" + std::string(s)).c_str()), 0);
  }
  std::string c = calls();
  EXPECT_NE(c.find("M10Action.do new\nM10Action.do delete\nM10Action.do new\n"
                   "M10Action.do setVehicle"),
            std::string::npos);
  EXPECT_NE(
      trace().find("Tentative de connexion au service M10 sur connexion d\xe9j\xe0 ouverte\n"),
      std::string::npos);
  EXPECT_NE(trace().find("Tentative de fermeture de connexion au service M16 sur connexion "
                         "d\xe9j\xe0 ferm\xe9"
                         "e\n"),
            std::string::npos);
}

TEST_F(ServeurDownload, EveryExportNeedsAnOpenServiceAndItsRecords) {
  Guarded rec(300);
  CalcInfo ecu = calc(Ecu{});
  // Each service has its own refusal code, 5 for M10 and 11 for M16. Every export returns it
  // before the open, after the close and for any null argument.
  for (const auto& [s, code] : {std::pair<std::string, int>{"M10", 5}, {"M16", 11}}) {
    auto name = [&](const char* f) { return std::string(f) + s; };
    auto check_all = [&](const char* when) {
      EXPECT_EQ(request(name("iExecuteRequete").c_str(), ecu, kVin, "C:\\F"), code) << when;
      EXPECT_EQ(call1(("iGet" + s + "Info").c_str(), rec.data()), code) << when;
      EXPECT_EQ(call1(name("iAcknowledge").c_str(), rec.data()), code) << when;
      EXPECT_EQ(call1(name("iPhoto").c_str(), rec.data()), code) << when;
      EXPECT_EQ(call1(name("iGetError").c_str(), rec.data()), code) << when;
    };
    check_all("before open");
    ASSERT_EQ(call0(name("iSetConnexion").c_str()), 0);
    EXPECT_EQ(request(name("iExecuteRequete").c_str(), ecu, nullptr, "C:\\F"), code);
    EXPECT_EQ(request(name("iExecuteRequete").c_str(), ecu, kVin, nullptr), code);
    EXPECT_EQ(exp<int(const void*, const char*, const char*)>(name("iExecuteRequete").c_str())(
                  nullptr, kVin, "C:\\F"),
              code);
    for (const char* f : {"iAcknowledge", "iPhoto", "iGetError"}) {
      EXPECT_EQ(call1(name(f).c_str(), nullptr), code) << f;
    }
    EXPECT_EQ(call1(("iGet" + s + "Info").c_str(), nullptr), code);
    ASSERT_EQ(call0(name("iCloseConnexion").c_str()), 0);
    check_all("after close");
  }
  EXPECT_NE(trace().find("Objet RVXAPI M16 mal ou non initialis\xe9\n"), std::string::npos);
}

TEST_F(ServeurDownload, ReadBackCutsTheServerAnswerIntoTheRecord) {
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  // The 1023-character text is sent as the VIN and answered in every string field, so each field
  // of M10Info is shown cut to its width. The 21-character family has no room for a NUL and reads
  // back as 20.
  std::string long_text(1023, 'Q');
  Ecu ecu;
  ecu.family = std::string(21, 'F');  // no NUL inside its field
  ecu.hard = std::string(11, 'H');
  ecu.soft = std::string(11, 'S');
  std::string path = "C:\\" + std::string(300, 'p') + "\\x.bin";
  EXPECT_EQ(request("iExecuteRequeteM10", calc(ecu), long_text.c_str(), path.c_str()), 0);
  // The FSAVE is split as f from characters 0 and 1, v from 6 and 7, and e from 8 to 11. "0A0B0C"
  // is too short for v and e, and characters past the twelfth are ignored.
  const struct {
    const char* fsave;
    const char* f;
    const char* v;
    const char* e;
  } cases[] = {{"0A0B0C0D0E0F", "0A", "0D", "0E0F"},
               {"0A0B0C", "0A", "", ""},
               {"", "", "", ""},
               {"0A0B0C0D0E0F0102", "0A", "0D", "0E0F"}};
  for (const auto& c : cases) {
    outputs("M10Action.do", "getPrimaryEcu",
            {long_text.c_str(), long_text.c_str(), long_text.c_str(), c.fsave});
    Guarded info(sizeof(M10Info));
    ASSERT_EQ(call1("iGetM10Info", info.data()), 0);
    EXPECT_TRUE(info.guard_intact());
    EXPECT_EQ(info.text(0), long_text.substr(0, 17));
    EXPECT_EQ(info.text(18), std::string(20, 'F'));
    EXPECT_EQ(info.text(39), "3A");
    EXPECT_EQ(info.text(42), std::string(10, 'H'));
    EXPECT_EQ(info.text(53), std::string(10, 'S'));
    EXPECT_EQ(info.text(64), std::string(10, 'Q'));
    EXPECT_EQ(info.text(75), "01");
    EXPECT_EQ(info.text(87), "0506");
    EXPECT_EQ(info.text(92), c.f) << c.fsave;
    EXPECT_EQ(info.text(101), c.v) << c.fsave;
    EXPECT_EQ(info.text(104), c.e) << c.fsave;
    EXPECT_EQ(info.text(109), path.substr(0, 128));
  }
  // A failing getPrimaryEcu makes the read return 5.
  script("M10Action.do", "getPrimaryEcu", 3);
  Guarded info(sizeof(M10Info));
  EXPECT_EQ(call1("iGetM10Info", info.data()), 5);
}

TEST_F(ServeurDownload, AcknowledgeAndPhotoSendTheRecords) {
  ASSERT_EQ(call0("iSetConnexionM16"), 0);
  // The acknowledge record is a 7-byte code field, a 1-byte level and the comment. A NUL level is
  // sent as \x00, and ack2 carries 'E' at byte 7 with an empty comment.
  std::string ack(
      "C00001\0"
      "\0"
      "a comment",
      7 + 1 + 9);
  ack.push_back('\0');
  EXPECT_EQ(call1("iAcknowledgeM16", ack.data()), 0);
  std::string ack2(
      "XY\0\0\0\0\0"
      "E",
      8);
  ack2.push_back('\0');
  // Scripting acknowledge to fail with 4 makes the export return 2.
  script("M16Action.do", "acknowledge", 4);
  EXPECT_EQ(call1("iAcknowledgeM16", ack2.data()), 2);
  // The photo fields start at offsets 0, 5, 12, 19, 30 and 41. The calls show an empty field
  // between s4 and s5, and both photo calls send the same record.
  char photo[sizeof(PhotoInfo)] = {};
  std::memcpy(photo, "ABCDE", 5);  // a full field: cut at its width
  std::memcpy(photo + 5, "s2", 2);
  std::memcpy(photo + 12, "s3", 2);
  std::memcpy(photo + 19, "s4", 2);
  std::memcpy(photo + 30, "s5", 2);
  std::memcpy(photo + 41, "3A", 2);
  EXPECT_EQ(call1("iPhotoM16", photo), 0);
  script("M16Action.do", "photo", 0);
  EXPECT_EQ(call1("iPhotoM16", photo), 2);
  EXPECT_EQ(calls(),
            "M16Action.do new\n"
            "M16Action.do acknowledge|C00001|\\x00|a comment\n"
            "M16Action.do acknowledge|XY|E|\n"
            "M16Action.do photo|ABCDE|s2|s3|s4||s5|3A\n"
            "M16Action.do photo|ABCDE|s2|s3|s4||s5|3A\n");
}

TEST_F(ServeurDownload, FileAndDebuggerTracesMatch) {
  auto run = [&] {
    ASSERT_EQ(call0("iSetConnexionM10"), 0);
    outputs("M10Action.do", "getErrorCode", {"E00001", "E"});
    outputs("M10Action.do", "getOperationId", {"OP1"});
    request("iExecuteRequeteM10", calc(Ecu{}), kVin, "C:\\DIR\\F.BIN");
    Guarded rec(300);
    call1("iGetM10Info", rec.data());
    call1("iGetErrorM10", rec.data());
    call0("iCloseConnexionM10");
  };
  run();
  unload();
  std::string file = trace();
  // The [DEBUG] LOGMODE=DBWIN setting sends the trace to the debugger output. From the
  // InitInstance exit line onward, both traces must match exactly.
  write_file(dir_ / "srvconf.ini", "[DEBUG]\nLOGMODE=DBWIN\n");
  load();
  run();
  unload();
  std::string debugger = dbwin();
  const std::string marker = "/Serveur.dll - CServeurDLL::InitInstance\n";
  ASSERT_NE(file.find(marker), std::string::npos);
  ASSERT_NE(debugger.find(marker), std::string::npos);
  EXPECT_EQ(file.substr(file.find(marker)), debugger.substr(debugger.find(marker)));
  EXPECT_FALSE(entry_exit_lines(debugger).empty());
}

}  // namespace
}  // namespace serveur_test
