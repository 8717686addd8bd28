// The blank-ECU download as a host drives it: origin requests, the link
// check, the four downloads with their acknowledges and photos, against the
// stand-in and against serveur.ini, and the exports without object.
#include <sys/mman.h>

#include "serveur_host.h"

namespace serveur_test {
namespace {

constexpr const char* kVin = "VF1AAAAA123456789";
using OriginFn = int(const char*, void*, void*);
using DownloadFn = int(const char*, void*, const char*, void*);
using FsaveFn = int(const char*, const char*, void*, void*);

// err_ starts zeroed, with "HOST-OPERATION" in its 15-byte field at offset 8, to show which calls
// overwrite the operation.
class ServeurBlankEcu : public ServeurHost {
 protected:
  void SetUp() override {
    ServeurHost::SetUp();
    std::memset(err_.data(), 0, sizeof(ErrorInfo));
    put_field(err_.data(), 8, 15, "HOST-OPERATION");
    ecu_ = calc(Ecu{});
  }
  int origin(const char* op) {
    return exp<OriginFn>((std::string("TG_CALC_VIERGE_") + op).c_str())(kVin, &ecu_, err_.data());
  }
  // The FctFSAVE exports take the path first; the others take it after the ECU.
  int download(const char* op, const char* path) {
    std::string name = std::string("TG_CALC_VIERGE_") + op;
    if (name.find("FctFSAVE") != std::string::npos) {
      return exp<FsaveFn>(name.c_str())(path, kVin, &ecu_, err_.data());
    }
    return exp<DownloadFn>(name.c_str())(kVin, &ecu_, path, err_.data());
  }
  int lie(int* flag) {
    return exp<int(int*, const char*, void*, void*)>("TG_CALC_VIERGE_isCalcLie")(flag, kVin, &ecu_,
                                                                                 err_.data());
  }
  // Every acknowledge sends the code "C01", the level 'W' and the text "fine".
  int ack(const char* service) {
    std::vector<char> a = ack_record("C01", 'W', "fine");
    return call1((std::string("TG_CALC_VIERGE_acknowledge") + service).c_str(), a.data());
  }
  int photo(const char* service) {
    std::vector<char> p = photo_record("3A");
    return call1((std::string("TG_CALC_VIERGE_photo") + service).c_str(), p.data());
  }
  int close() { return call0("TG_CALC_VIERGE_Close"); }
  ErrorFields error() { return error_fields(err_.data()); }
  // Reads text at a byte offset of ecu_, up to width bytes or the first NUL.
  std::string field(size_t offset, size_t width) {
    const char* b = reinterpret_cast<const char*>(&ecu_);
    return std::string(b + offset, strnlen(b + offset, width));
  }

  Guarded err_{sizeof(ErrorInfo)};
  CalcInfo ecu_;
};

// The answer's FSAVE "AABBCCDDEE" is split two characters per part at offsets 0 to 12. The soft
// reference is cut to ten characters and the primary text to two.
TEST_F(ServeurBlankEcu, OriginRequestFillsTheHostsEcuFieldByField) {
  trace_to_file();
  load();
  outputs("M00Action.do", "getPrimaryEcu", {"7ZQ", "HARDNEW000", "SOFTNEW0123456", "AABBCCDDEE"});
  EXPECT_EQ(origin("getSoftOrigine"), 1);
  EXPECT_EQ(calls(),
            "M00Action.do new\n"
            "M00Action.do setVehicle|VF1AAAAA123456789\n"
            "M00Action.do addEcu|11|3A|9650000002|9600000001|010203040506\n"
            "M00Action.do execute\nM00Action.do getErrorCode\nM00Action.do getPrimaryEcu\n");
  const std::pair<size_t, const char*> fields[] = {
      {0, "AA"},         {3, "BB"},          {6, "CC"},          {9, "DD"}, {12, "EE"},
      {17, "INJECTION"}, {41, "SOFTNEW012"}, {52, "HARDNEW000"}, {38, "7Z"}};
  for (const auto& [offset, text] : fields) EXPECT_EQ(field(offset, 21), text) << offset;
  // The binary primary field becomes 1 after the request.
  int16_t primary = 0;
  std::memcpy(&primary, ecu_.primary, sizeof primary);
  EXPECT_EQ(primary, 1);
  ErrorFields f = error();
  EXPECT_EQ(f.code, "000000");
  EXPECT_EQ(f.level, 'I');
  EXPECT_EQ(f.operation, "HOST-OPERATION");  // never cleared
  EXPECT_EQ(f.return_code, 2);
  EXPECT_TRUE(err_.guard_intact());

  // The request is kept; a short FSAVE leaves the missing parts empty.
  outputs("M00Action.do", "getPrimaryEcu", {"3A", "H", "S", "AB"});
  EXPECT_EQ(origin("getSoftOrigine"), 1);
  EXPECT_EQ(field(0, 3), "AB");
  for (size_t offset : {3, 6, 9, 12}) EXPECT_EQ(field(offset, 5), "") << offset;
  EXPECT_EQ(origin("getCaliOrigine"), 1);
  EXPECT_EQ(origin("getCaliOrigineCM"), 1);
  // M00's object is made only once, while getCaliOrigine and getCaliOrigineCM make their own
  // objects.
  std::string c = calls();
  EXPECT_EQ(c.find("M00Action.do new", 1), std::string::npos);
  EXPECT_NE(c.find("M02Action.do new\n"), std::string::npos);
  EXPECT_NE(c.find("M03Action.do new\n"), std::string::npos);
  // Close answers 1 both times, the second time with nothing left.
  EXPECT_EQ(close(), 1);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(close(), 1);
}

// A failure leaves ecu_ untouched. The code is cut to six characters and the operation id to
// fifteen.
TEST_F(ServeurBlankEcu, FailuresKeepTheOperationIdOfTheFailedRequest) {
  load();
  outputs("M02Action.do", "getErrorCode", {"ERR9999999", "E"});
  outputs("M02Action.do", "getOperationId", {"FAILED-OPERATION-42"});
  CalcInfo before = ecu_;
  EXPECT_EQ(origin("getCaliOrigine"), 0);
  EXPECT_EQ(std::memcmp(&before, &ecu_, sizeof ecu_), 0);
  ErrorFields f = error();
  EXPECT_EQ(f.code, "ERR999");
  EXPECT_EQ(f.level, 'E');
  EXPECT_EQ(f.operation, "FAILED-OPERATIO");
  // A later success keeps the failed request's operation id.
  outputs("M02Action.do", "getErrorCode", {"000000", "I"});
  EXPECT_EQ(origin("getCaliOrigine"), 1);
  EXPECT_EQ(error().operation, "FAILED-OPERATIO");
  // A scripted execute answer of 6 fails the request and lands in return_code.
  script("M02Action.do", "execute", 6);
  EXPECT_EQ(origin("getCaliOrigine"), 0);
  EXPECT_EQ(error().return_code, 6);
  // An unanswered read-back leaves the host's ECU as it was.
  script("M02Action.do", "getPrimaryEcu", 5);
  before = ecu_;
  EXPECT_EQ(origin("getCaliOrigine"), 0);
  EXPECT_EQ(std::memcmp(&before, &ecu_, sizeof ecu_), 0);
  EXPECT_EQ(error().return_code, 5);
}

TEST_F(ServeurBlankEcu, LinkCheckCountsOtherThanOneEcu) {
  load();
  ASSERT_EQ(origin("getSoftOrigine"), 1);
  // Pairs of ECU count and expected flag: only a count of exactly one gives 0.
  const std::pair<long, int> cases[] = {{0, 1}, {1, 0}, {2, 1}, {7, 1}};
  for (const auto& [n, linked] : cases) {
    number("M41Action.do", "getEcusNumber", n);
    int flag = -1;
    EXPECT_EQ(lie(&flag), 1);
    EXPECT_EQ(flag, linked) << n;
  }
  // A null flag fails the request.
  EXPECT_EQ(lie(nullptr), 0);
}

TEST_F(ServeurBlankEcu, DownloadsSplitThePathFirst) {
  trace_to_file();
  load();
  ASSERT_EQ(origin("getSoftOrigine"), 1);
  ecu_ = calc(Ecu{});  // the origin request rewrote it with the server's empty answer
  const struct {
    const char* op;
    const char* service;
  } cases[] = {{"getLogiciel", "M14"},
               {"getCali", "M17"},
               {"getSoftFctFSAVE", "M15"},
               {"getCaliFctFSAVE", "M18"}};
  for (const auto& c : cases) {
    rvx_reset();
    // Without a backslash nothing is sent, not even the request made.
    EXPECT_EQ(download(c.op, "file.bin"), 0) << c.op;
    // With no request made, the acknowledge answers 0.
    EXPECT_EQ(ack(c.service), 0);
    EXPECT_EQ(calls(), "") << c.op;
    // A path with a backslash is split at it into folder and file for setUri.
    EXPECT_EQ(download(c.op, "C:\\DIR\\SUB\\file.bin"), 1) << c.op;
    std::string svc = std::string(c.service) + "Action.do";
    EXPECT_EQ(calls(), svc + " new\n" + svc + " setVehicle|VF1AAAAA123456789\n" + svc +
                           " addEcu|11|3A|9650000002|9600000001|010203040506\n" + svc +
                           " setUri|C:\\DIR\\SUB|file.bin\n" + svc + " execute\n" + svc +
                           " getErrorCode\n");
    EXPECT_EQ(ack(c.service), 1);
    EXPECT_EQ(photo(c.service), 1);
    // Scripted answers of 3 make acknowledge and photo answer 0, while the host's record fields
    // are still sent.
    script(svc.c_str(), "acknowledge", 3);
    script(svc.c_str(), "photo", 3);
    EXPECT_EQ(ack(c.service), 0);
    EXPECT_EQ(photo(c.service), 0);
    EXPECT_NE(calls().find(svc + " acknowledge|C01|W|fine\n" + svc + " photo|P1|P2|P3|P4||P5|3A\n"),
              std::string::npos);
  }
  // The trace names the missing M14 object and wraps each export between its name and the same
  // name prefixed with "/".
  EXPECT_NE(trace().find("Objet RVXAPI M14 mal ou non initialis\xe9\n"), std::string::npos);
  EXPECT_NE(trace().find("SERVEUR.DLL - TG_CALC_VIERGE_getLogiciel\n"), std::string::npos);
  EXPECT_NE(trace().find("/SERVEUR.DLL - TG_CALC_VIERGE_getLogiciel\n"), std::string::npos);
  EXPECT_EQ(close(), 1);
  EXPECT_EQ(live(), 0);
}

// A page the process may read but not write.
class ReadOnlyPage {
 public:
  // The page is filled while writable, then made read-only, so any write through data() faults. n
  // must not exceed kSize.
  explicit ReadOnlyPage(const void* bytes, size_t n) {
    page_ = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(page_, MAP_FAILED);
    std::memcpy(page_, bytes, n);
    EXPECT_EQ(mprotect(page_, kSize, PROT_READ), 0);
  }
  ~ReadOnlyPage() { munmap(page_, kSize); }
  void* data() const { return page_; }

 private:
  static constexpr size_t kSize = 4096;
  void* page_;
};

// Each export that only reads its record still answers 1 when that record is read-only.
TEST_F(ServeurBlankEcu, RecordsTheHostOnlyGivesAreOnlyRead) {
  load();
  ASSERT_EQ(origin("getSoftOrigine"), 1);
  ASSERT_EQ(download("getSoftFctFSAVE", "C:\\F"), 1);
  ReadOnlyPage ecu(&ecu_, sizeof ecu_);
  int flag = 0;
  EXPECT_EQ(exp<int(int*, const char*, void*, void*)>("TG_CALC_VIERGE_isCalcLie")(
                &flag, kVin, ecu.data(), err_.data()),
            1);
  for (const char* op : {"getLogiciel", "getCali"}) {
    EXPECT_EQ(exp<DownloadFn>((std::string("TG_CALC_VIERGE_") + op).c_str())(kVin, ecu.data(),
                                                                             "C:\\F", err_.data()),
              1);
  }
  for (const char* op : {"getSoftFctFSAVE", "getCaliFctFSAVE"}) {
    EXPECT_EQ(exp<FsaveFn>((std::string("TG_CALC_VIERGE_") + op).c_str())("C:\\F", kVin, ecu.data(),
                                                                          err_.data()),
              1);
  }
  std::vector<char> a = ack_record("C", 'I', "x");
  std::vector<char> p = photo_record("3A");
  ReadOnlyPage ack(a.data(), a.size());
  ReadOnlyPage photo(p.data(), p.size());
  for (const char* s : {"M14", "M17", "M15", "M18"}) {
    EXPECT_EQ(call1((std::string("TG_CALC_VIERGE_acknowledge") + s).c_str(), ack.data()), 1);
    EXPECT_EQ(call1((std::string("TG_CALC_VIERGE_photo") + s).c_str(), photo.data()), 1);
  }
}

// In test mode each object gets setTest|11 right after construction.
TEST_F(ServeurBlankEcu, TestModeAndRequestsThatCannotBeMade) {
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  EXPECT_EQ(origin("getSoftOrigine"), 1);
  EXPECT_EQ(download("getSoftFctFSAVE", "C:\\F"), 1);
  std::string c = calls();
  EXPECT_NE(c.find("M00Action.do new\nM00Action.do setTest|11\n"), std::string::npos);
  EXPECT_NE(c.find("M15Action.do new\nM15Action.do setTest|11\n"), std::string::npos);
  rvx_reset();
  // A setTest answer of 4, a failing setTest and a failing construction each fail their export
  // before setVehicle. They give the codes Z07, Z09 and Z07, and the flag stays untouched.
  script("M02Action.do", "setTest", 4);
  fail("M41Action.do", "setTest");
  fail("M14Action.do", "new");
  EXPECT_EQ(origin("getCaliOrigine"), 0);
  EXPECT_EQ(error().code, "Z07");
  int flag = 5;
  EXPECT_EQ(lie(&flag), 0);
  EXPECT_EQ(error().code, "Z09");
  EXPECT_EQ(flag, 5);
  EXPECT_EQ(download("getLogiciel", "C:\\F"), 0);
  EXPECT_EQ(error().code, "Z07");
  EXPECT_EQ(calls().find("setVehicle"), std::string::npos);
  EXPECT_NE(trace().find("SERVEUR.DLL - CTchgt_SoftOrigine::getCaliOrigine M02 - SetTest, erreur "
                         "de basculement en mode test"),
            std::string::npos);
  EXPECT_EQ(close(), 1);
  EXPECT_EQ(live(), 0);
}

// Without an object, every export answers 0 and leaves its records byte for byte as they were.
TEST_F(ServeurBlankEcu, EveryExportWithoutObjectOrRecord) {
  load();
  auto check = [&](const char* when) {
    Guarded calc_rec(sizeof(CalcInfo));
    Guarded err(sizeof(ErrorInfo));
    std::vector<unsigned char> calc_before = calc_rec.bytes;
    std::vector<unsigned char> err_before = err.bytes;
    int flag = 7;
    auto is_lie = exp<int(int*, const char*, void*, void*)>("TG_CALC_VIERGE_isCalcLie");
    EXPECT_EQ(is_lie(&flag, kVin, calc_rec.data(), err.data()), 0) << when;
    for (const char* op : {"getLogiciel", "getCali"}) {
      EXPECT_EQ(exp<DownloadFn>((std::string("TG_CALC_VIERGE_") + op).c_str())(
                    kVin, calc_rec.data(), "C:\\F", err.data()),
                0)
          << op;
    }
    for (const char* s : {"M14", "M17", "M15", "M18"}) {
      EXPECT_EQ(ack(s), 0) << when << s;
      EXPECT_EQ(photo(s), 0) << when << s;
    }
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(calc_rec.bytes, calc_before);
    EXPECT_EQ(err.bytes, err_before);
  };
  check("before any request");
  // Close answers 1 even with nothing open.
  EXPECT_EQ(close(), 1);
  ASSERT_EQ(origin("getSoftOrigine"), 1);
  EXPECT_EQ(close(), 1);
  check("after close");
  EXPECT_EQ(close(), 1);
  check("after a second close");
  auto soft = exp<OriginFn>("TG_CALC_VIERGE_getSoftOrigine");
  // A null VIN, ECU, error record, path or acknowledge record answers 0.
  EXPECT_EQ(soft(nullptr, &ecu_, err_.data()), 0);
  EXPECT_EQ(soft(kVin, nullptr, err_.data()), 0);
  EXPECT_EQ(soft(kVin, &ecu_, nullptr), 0);
  EXPECT_EQ(exp<FsaveFn>("TG_CALC_VIERGE_getSoftFctFSAVE")(nullptr, kVin, &ecu_, err_.data()), 0);
  EXPECT_EQ(call1("TG_CALC_VIERGE_acknowledgeM14", nullptr), 0);
  EXPECT_EQ(live(), 0);
}

// Only the answers of serveur.ini are used, and no call reaches a server object.
TEST_F(ServeurBlankEcu, SimulatedAnswersInBothTraces) {
  simulated(
      "[TCHGT_CALC_VIERGE_GETSOFTORIGINE_8.1]\nResult=1\n"
      "[TCHGT_CALC_VIERGE_ISCALCLIE_8.1]\nResult=1\nLie=1\n"
      "[TCHGT_CALC_VIERGE_GETLOGICIEL_8.1]\nResult=0\nErreurCode=LOG1234567\nErreurLevel=E\n"
      "IdOperation=OP-LOGICIEL-0123456789\nIDefErreurCode=9\n"
      "[TCHGT_CALC_VIERGE_GETSOFT_FCT_FSAVE_8.1]\nResult=1\n"
      "[ACK_8.1]\nResult=1\n");
  same_in_both_traces("", [&] {
    ecu_ = calc(Ecu{});
    EXPECT_EQ(ack("M14"), 0);  // no origin request yet: no object
    for (const char* op : {"getSoftOrigine", "getCaliOrigine", "getCaliOrigineCM"}) {
      ecu_ = calc(Ecu{});
      EXPECT_EQ(origin(op), 1) << op;
      // The origin section has only Result, yet the parts read back as "00" and "0000" and the
      // soft reference as "0123456789". The primary and hard fields keep calc's values.
      const std::pair<size_t, const char*> fields[] = {
          {0, "00"},    {3, "00"},          {6, "00"},  {9, "00"},
          {12, "0000"}, {41, "0123456789"}, {38, "3A"}, {52, "9650000002"}};
      for (const auto& [offset, text] : fields) EXPECT_EQ(field(offset, 11), text) << op;
    }
    int flag = 0;
    EXPECT_EQ(lie(&flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ack("M14"), 1);  // answered without a download request
    EXPECT_EQ(photo("M14"), 0);
    // The failed download reports ErreurCode cut to six characters, IdOperation cut to fifteen,
    // and IDefErreurCode 9.
    EXPECT_EQ(download("getLogiciel", "C:\\F"), 0);
    ErrorFields f = error();
    EXPECT_EQ(f.code, "LOG123");
    EXPECT_EQ(f.level, 'E');
    EXPECT_EQ(f.operation, "OP-LOGICIEL-012");
    EXPECT_EQ(f.return_code, 9);
    // Paths without a backslash fail.
    EXPECT_EQ(download("getCali", "nopath"), 0);
    EXPECT_EQ(download("getSoftFctFSAVE", "C:\\F"), 1);
    EXPECT_EQ(download("getCaliFctFSAVE", "nopath"), 0);
    EXPECT_EQ(ack("M18"), 1);
    EXPECT_EQ(close(), 1);
    // An empty call list shows that no server object was used.
    EXPECT_EQ(calls(), "");
  });
}

}  // namespace
}  // namespace serveur_test
