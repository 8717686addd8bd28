// The simulated answers of serveur.ini: read-back, acknowledge, photo, the
// download from a local folder tree and the telecoding sections.
#include <signal.h>
#include <sys/resource.h>

#include "serveur_host.h"

namespace serveur_test {
namespace {

constexpr const char* kVin = "VF1AAAAA123456789";

class ServeurSimulation : public ServeurHost {
 protected:
  // Every test traces to trace.txt, so the trace checks can read it.
  void SetUp() override {
    ServeurHost::SetUp();
    trace_to_file();
  }
  // The simulator sections are written before the library is loaded.
  void start(const std::string& sections) {
    simulated(sections);
    load();
  }
  // The return code sits at byte 24 of the error record, as error_fields reads it.
  int32_t return_code(const Guarded& err) {
    int32_t rc = 0;
    std::memcpy(&rc, err.bytes.data() + 24, sizeof rc);
    return rc;
  }
  // A download tree under dir_/tree for the parts 01 02 03 0A.
  fs::path folder() { return dir_ / "tree" / "four_001" / "syst_002" / "apli_003" / "vers_010"; }
  // Path points at dir_/tree. The other keys become the error record: code "000000", operation
  // "OP-SIM", return code 2.
  std::string tree_section() {
    return "[TELECHARGEMENT_8.1]\nPath=" + (dir_ / "tree").string() +
           "\nCodeRetour=000000\nErreurLevel=I\nIdOperation=OP-SIM\nIDefErreurCode=2\n";
  }
  // The parts 01, 02, 03 and 0A name four_001, syst_002, apli_003 and vers_010, the folder() tree.
  static Ecu parts_0a() {
    Ecu e;
    e.f = "01";
    e.s = "02";
    e.a = "03";
    e.v = "0A";
    return e;
  }
  // Deterministic bytes (i*7+3)%251: 3, 10, 17 and so on.
  std::string payload(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + 3) % 251));
    return s;
  }
  // `cmp -s` exits with 0 only when the two files are byte-equal.
  bool cmp(const fs::path& a, const fs::path& b) {
    return system(("cmp -s " + a.string() + " " + b.string()).c_str()) == 0;
  }
};

TEST_F(ServeurSimulation, EmptyFileGivesTheDefaults) {
  start("");
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  ASSERT_EQ(call0("iSetConnexionM34"), 0);
  EXPECT_EQ(live(), 0);
  Guarded rec(300);
  // With no sections, each call answers its default: 5 for read-back, 2 for acknowledge, photo and
  // download, and 0 for telecoding.
  EXPECT_EQ(call1("iGetM10Info", rec.data()), 5);
  EXPECT_EQ(call1("iAcknowledgeM10", rec.data()), 2);
  EXPECT_EQ(call1("iPhotoM10", rec.data()), 2);
  std::string dest = (dir_ / "out.bin").string();
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), kVin, dest.c_str()), 2);
  Guarded err(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM10", err.data()), 0);
  EXPECT_EQ(err.text(0), "Z01");
  EXPECT_EQ(err.bytes[7], 'W');
  EXPECT_EQ(return_code(err), 2);
  EXPECT_EQ(telecoding("iExecuteRequeteM34", kVin, calc(Ecu{})), 0);
  Guarded info(sizeof(M34Info));
  ASSERT_EQ(call1("iGetM34Info", info.data()), 0);
  EXPECT_EQ(info.text(21), "1234567890");
  EXPECT_EQ(calls(), "");
}

TEST_F(ServeurSimulation, ReadBackAcknowledgeAndPhoto) {
  start(
      "[GET_INFO_8.1]\nResult=1\nF=1A\nS=2B\nA=3C\nV=4D\nE=5E6F\nREFSOFT=SOFT123456789\n"
      "[TCHGT_CALC_VIERGE_GETSOFTORIGINE_8.1]\nF=AA\nE=BBBB\nREFSOFT=M16SOFT\n"
      "[ACK_8.1]\nResult=1\n[PHOTO_8.1]\nResult=0\n");
  Guarded rec(sizeof(M10Info));
  // The same record serves M10 and then M16, so after the loop it holds the M16 read-back.
  for (const char* s : {"M10", "M16"}) {
    ASSERT_EQ(call0((std::string("iSetConnexion") + s).c_str()), 0);
    ASSERT_EQ(call1((std::string("iGet") + s + "Info").c_str(), rec.data()), 0) << s;
    EXPECT_TRUE(rec.guard_intact());
    EXPECT_EQ(call1((std::string("iAcknowledge") + s).c_str(), rec.data()), 0);
    // Acknowledge answers 0 under ACK Result=1. Photo answers 2 under PHOTO Result=0.
    EXPECT_EQ(call1((std::string("iPhoto") + s).c_str(), rec.data()), 2);
  }
  // The M16 section has no S, so its field at 95 reads "00". REFSOFT goes at 64, F at 92 and E at
  // 104.
  EXPECT_EQ(rec.text(64), "M16SOFT");
  EXPECT_EQ(rec.text(92), "AA");
  EXPECT_EQ(rec.text(95), "00");
  EXPECT_EQ(rec.text(104), "BBBB");
  ASSERT_EQ(call1("iGetM10Info", rec.data()), 0);
  // The 13-character REFSOFT is cut to its 10-byte field.
  EXPECT_EQ(rec.text(64), "SOFT123456");
  EXPECT_EQ(rec.text(92), "1A");
  EXPECT_EQ(rec.text(101), "4D");
  EXPECT_EQ(rec.text(104), "5E6F");
  // The trace shows the five M10 parts joined into one text.
  EXPECT_NE(trace().find("FSAVE re\xe7u : 1A2B3C4D5E6F\n"), std::string::npos);
  for (const char* s : {"M34", "M35"}) {
    ASSERT_EQ(call0((std::string("iSetConnexion") + s).c_str()), 0);
    EXPECT_EQ(call1((std::string("iAcknowledge") + s).c_str(), rec.data()), 0);
    EXPECT_EQ(call1((std::string("iPhoto") + s).c_str(), rec.data()), 2);
  }
}

TEST_F(ServeurSimulation, DownloadCopiesTheSmallestUlpOfThePartsFolder) {
  fs::create_directories(folder());
  std::string data = payload(2500);
  // Candidates are non-directory entries whose extension is ".ulp" in either case. "0.ulp" is a
  // directory and a.txt has the wrong extension. B.ULP is picked over c.ulp because 'B' sorts
  // before 'c', although it is the larger file.
  write_file(folder() / "B.ULP", data);
  write_file(folder() / "c.ulp", "other");
  write_file(folder() / "a.txt", "not this");
  fs::create_directory(folder() / "0.ulp");  // a directory is no file
  start(tree_section());
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  fs::path dest = dir_ / "dest.bin";
  // The longer old contents must be gone after the copy, or cmp would fail.
  write_file(dest, "old contents that are longer than nothing");
  EXPECT_EQ(request("iExecuteRequeteM10", calc(parts_0a()), kVin, dest.c_str()), 0);
  EXPECT_TRUE(cmp(folder() / "B.ULP", dest));
  Guarded err(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM10", err.data()), 0);
  EXPECT_EQ(err.text(0), "000000");
  EXPECT_EQ(err.text(8), "OP-SIM");
  // The trace names the copied file by its path under the tree, with backslashes.
  EXPECT_NE(trace().find("four_001\\syst_002\\apli_003\\vers_010\\B.ULP\n"), std::string::npos);
  // Only the destination remains beside it: no temporary is left.
  size_t entries = 0;
  // Counts every entry whose name begins with "dest.bin", so a leftover temporary with that prefix
  // would raise the count.
  for (const auto& e : fs::directory_iterator(dir_)) {
    entries += e.path().filename().string().rfind("dest.bin", 0) == 0;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(ServeurSimulation, FailedDownloadsLeaveFilesIntact) {
  fs::create_directories(folder());
  std::string data = payload(2500);
  write_file(folder() / "x.ulp", data);
  start(tree_section());
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  // The destination names the source.
  fs::path source = folder() / "x.ulp";
  // A destination equal to the source answers 2 and leaves the source unchanged.
  EXPECT_EQ(request("iExecuteRequeteM10", calc(parts_0a()), kVin, source.c_str()), 2);
  EXPECT_EQ(read_file(source), data);
  // Writing fails past 1000 bytes.
  fs::path dest = dir_ / "dest.bin";
  write_file(dest, "previous");
  // A 1000-byte file size limit makes the 2500-byte copy fail mid-write. Ignoring SIGXFSZ makes
  // the write return an error instead of killing the process.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int r = request("iExecuteRequeteM10", calc(parts_0a()), kVin, dest.c_str());
  // The limit and the handler are restored before any check, so the later file reads and writes
  // run normally.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(read_file(dest), "previous");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    entries += e.path().filename().string().rfind("dest.bin", 0) == 0;
  }
  EXPECT_EQ(entries, 1u);  // no temporary left beside it
  // No file in the folder of other parts.
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), kVin, dest.c_str()), 2);
  EXPECT_EQ(read_file(dest), "previous");
}

TEST_F(ServeurSimulation, RefusedDownloadStillCopiesButFailsAndM16KeepsItsOwnRecord) {
  fs::create_directories(folder());
  write_file(folder() / "x.ulp", "payload");
  start("[TELECHARGEMENT_8.1]\nResultat=NOK\nCodeRetour=E77\nPath=" + (dir_ / "tree").string() +
        "\n");
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  ASSERT_EQ(call0("iSetConnexionM16"), 0);
  fs::path dest = dir_ / "dest.bin";
  // With Resultat=NOK the file is still copied, but the request answers 2.
  EXPECT_EQ(request("iExecuteRequeteM10", calc(parts_0a()), kVin, dest.c_str()), 2);
  EXPECT_EQ(read_file(dest), "payload");
  Guarded m10(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM10", m10.data()), 0);
  EXPECT_EQ(request("iExecuteRequeteM16", calc(parts_0a()), kVin, dest.c_str()), 2);
  Guarded m10_after(sizeof(ErrorInfo));
  Guarded m16(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM10", m10_after.data()), 0);
  ASSERT_EQ(call1("iGetErrorM16", m16.data()), 0);
  EXPECT_EQ(m16.text(0), "E77");
  // The M16 request fills only its own error record. The M10 record stays byte for byte as before.
  EXPECT_EQ(m10_after.bytes, m10.bytes);
  EXPECT_NE(trace().find("M16 Error: 'E77'\n"), std::string::npos);
}

TEST_F(ServeurSimulation, LowerCaseNokIsSuccess) {
  start("[ZMV_3A_0000000000_8.1]\nResultat=nok\nNombreParam=1\nParam_1=ABC=1\n");
  ASSERT_EQ(call0("iSetConnexionM34"), 0);
  // Only the upper-case "NOK" fails a telecoding: "nok" answers 0.
  EXPECT_EQ(telecoding("iExecuteRequeteM34", kVin, calc(Ecu{})), 0);
}

struct Tele {
  const char* name;
  int not_open;
};

TEST_F(ServeurSimulation, TelecodingReadsBackThroughTheParser) {
  // RefZMV's valeur R42 and the default IEA "3A" select the section ZMV_3A_R42_8.1.
  start(
      "[RefZMV]\nvaleur=R42\n"
      "[ZMV_3A_R42_8.1]\nNombreParam=4\nDoteRef=DOTE-REF-12345\nParam_1=ABC=1\nParam_2=A_B=C1\n"
      "Param_3=X\nParam_4==5\n");
  for (const Tele& s : {Tele{"M34", 9}, Tele{"M35", 10}}) {
    std::string n = s.name;
    ASSERT_EQ(call0(("iSetConnexion" + n).c_str()), 0);
    EXPECT_EQ(telecoding(("iExecuteRequete" + n).c_str(), kVin, calc(Ecu{})), 0);
    Guarded info(sizeof(M34Info));
    ASSERT_EQ(call1(("iGet" + n + "Info").c_str(), info.data()), 0);
    EXPECT_TRUE(info.guard_intact());
    // DoteRef is cut to 10 bytes at offset 21.
    EXPECT_EQ(info.text(21), "DOTE-REF-1");
    std::vector<std::pair<std::string, std::string>> got;
    int more = 1;
    // Reading stops when more drops to 0 or a call fails.
    while (more) {
      Guarded p(sizeof(TelecodingParam));
      if (next_param(("iGetNext" + n + "Param").c_str(), p.data(), &more) != 0) break;
      got.emplace_back(p.text(0), p.text(4));
    }
    std::vector<std::pair<std::string, std::string>> expected = {
        {"ABC", "1"}, {"A_B", "C1"}, {"X  ", ""}, {"   ", "5"}};
    EXPECT_EQ(got, expected) << n;
  }
  // The trace shows each padded name joined to its value, the pairs separated by one space: "X  "
  // plus "" plus " " plus "   5" gives "X      5".
  EXPECT_NE(trace().find("Buffer stock\xe9 en donn\xe9"
                         "e membre :\nABC1 A_BC1 X      5\n"),
            std::string::npos);
}

TEST_F(ServeurSimulation, TelecodingFailures) {
  start(
      "[ZMV_3A_0000000000_8.1]\nNombreParam=3\nParam_1=ABC=1\nParam_3=DEF=2\n"
      "[ZMV_4B_0000000000_8.1]\nNombreParam=-1\nParam_1=ABC=1\n"
      "[ZMV_5C_0000000000_8.1]\nResultat=NOK\nCodeRetour=E1234567\nErreurLevel=E\n"
      "IdOperation=" +
      std::string(40, 'i') + "\nIDefErreurCode=9\n");
  ASSERT_EQ(call0("iSetConnexionM35"), 0);
  Ecu e;
  // Ecu{} uses IEA "3A", whose section lacks Param_2 although NombreParam is 3.
  EXPECT_EQ(telecoding("iExecuteRequeteM35", kVin, calc(e)), 2);  // Param_2 missing
  Guarded info(sizeof(M34Info));
  ASSERT_EQ(call1("iGetM35Info", info.data()), 0);
  int more = 1;
  Guarded p(sizeof(TelecodingParam));
  // After that failure the parameter reader answers 10.
  EXPECT_EQ(next_param("iGetNextM35Param", p.data(), &more), 10);
  e.iea = "4B";
  // A negative NombreParam answers 0 and stores a count of 0 at offset 32.
  EXPECT_EQ(telecoding("iExecuteRequeteM35", kVin, calc(e)), 0);
  ASSERT_EQ(call1("iGetM35Info", info.data()), 0);
  int32_t count = -7;
  std::memcpy(&count, info.bytes.data() + 32, sizeof count);
  EXPECT_EQ(count, 0);
  e.iea = "5C";
  EXPECT_EQ(telecoding("iExecuteRequeteM35", kVin, calc(e)), 2);
  Guarded err(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM35", err.data()), 0);
  EXPECT_TRUE(err.guard_intact());
  EXPECT_EQ(err.text(0), "E12345");
  EXPECT_EQ(err.bytes[7], 'E');
  // The 40-character IdOperation is cut to 15 bytes, and the code to 6.
  EXPECT_EQ(err.text(8), std::string(15, 'i'));
  EXPECT_EQ(return_code(err), 9);
  e.iea = "";
  // An empty IEA matches no section and falls back to the default code "Z01".
  EXPECT_EQ(telecoding("iExecuteRequeteM35", kVin, calc(e)), 2);
  ASSERT_EQ(call1("iGetErrorM35", err.data()), 0);
  EXPECT_EQ(err.text(0), "Z01");
}

TEST_F(ServeurSimulation, LongIniValuesStayInTheirFields) {
  // Each 1023-character value must land cut to its field width: F to 2, E to 4, REFSOFT to 10, the
  // code to 6 and the operation to 15. The guards show nothing spills past.
  std::string big(1023, '7');
  start("[GET_INFO_8.1]\nResult=1\nF=" + big + "\nE=" + big + "\nREFSOFT=" + big +
        "\n[RefZMV]\nvaleur=" + big + "\n[TELECHARGEMENT_8.1]\nCodeRetour=" + big +
        "\nErreurLevel=" + big + "\nIdOperation=" + big + "\n");
  ASSERT_EQ(call0("iSetConnexionM10"), 0);
  Guarded rec(sizeof(M10Info));
  ASSERT_EQ(call1("iGetM10Info", rec.data()), 0);
  EXPECT_TRUE(rec.guard_intact());
  EXPECT_EQ(rec.text(92), "77");
  EXPECT_EQ(rec.text(104), "7777");
  EXPECT_EQ(rec.text(64), std::string(10, '7'));
  // The 1023-character VIN and destination path make the request answer 2 without overrunning the
  // error record.
  EXPECT_EQ(request("iExecuteRequeteM10", calc(Ecu{}), big.c_str(), big.c_str()), 2);
  Guarded err(sizeof(ErrorInfo));
  ASSERT_EQ(call1("iGetErrorM10", err.data()), 0);
  EXPECT_TRUE(err.guard_intact());
  EXPECT_EQ(err.text(0), "777777");
  EXPECT_EQ(err.text(8), std::string(15, '7'));
  ASSERT_EQ(call0("iSetConnexionM34"), 0);
  // A 1023-character RefZMV still leaves the M34 telecoding answering 0.
  EXPECT_EQ(telecoding("iExecuteRequeteM34", kVin, calc(Ecu{})), 0);
}

}  // namespace
}  // namespace serveur_test
