// ECU compatibility management as a host drives it: dependencies, the IEA
// list, the declared states and the selection, the M13 downloads, against
// the stand-in and against serveur.ini, and the exports without object.
#include "serveur_host.h"

namespace serveur_test {
namespace {

constexpr const char* kVin = "VF1AAAAA123456789";
constexpr const char* kM41 = "M41Action.do";
constexpr const char* kM42 = "M42Action.do";
constexpr const char* kM13 = "M13Action.do";

// One 196-byte record of the host: an ECU, its status and counter.
struct State {
  // The defaults give every record the same hard and soft references, and an FSAVE that the addEcu
  // lines show joined as 010203040506; each test overrides only the fields it checks.
  std::string iea, status, soft = "SOFT000000", hard = "HARD000000";
  std::string f = "01", s = "02", a = "03", v = "04", e = "0506";
};

// Builds one zero-filled record of sizeof(CalcInfoEtat) bytes per State, so unset text fields end
// in NUL. Each record starts with the CalcInfo that calc() makes from the State, then put_field
// writes the status at offset 65 with width 128.
std::vector<char> states(const std::vector<State>& list) {
  std::vector<char> out(list.size() * sizeof(CalcInfoEtat), '\0');
  for (size_t i = 0; i < list.size(); ++i) {
    Ecu ecu;
    ecu.iea = list[i].iea;
    ecu.soft = list[i].soft;
    ecu.hard = list[i].hard;
    ecu.f = list[i].f;
    ecu.s = list[i].s;
    ecu.a = list[i].a;
    ecu.v = list[i].v;
    ecu.e = list[i].e;
    // The addEcu lines of the selection tests show these records sent with 12 as the primary
    // value.
    ecu.primary = 0;
    CalcInfo c = calc(ecu);
    char* rec = out.data() + i * sizeof(CalcInfoEtat);
    std::memcpy(rec, &c, sizeof c);
    put_field(rec, 65, 128, list[i].status);
    rec[194] = 0x34;
    rec[195] = 0x12;
  }
  return out;
}

// Only the IEA is set, because the selection exports pair a record by its IEA code; every other
// field keeps the Ecu defaults.
CalcInfo ecu_iea(const std::string& iea) {
  Ecu e;
  e.iea = iea;
  return calc(e);
}

class ServeurCompatibility : public ServeurHost {
 protected:
  int environment() { return call0("iGCSetEnvironment"); }
  int close() { return call0("iGCClose"); }
  int search(const CalcInfo& ecu, int* count) {
    return exp<int(const char*, const void*, int*)>("iGCSearchDependencies")(kVin, &ecu, count);
  }
  int ieas(void* buffer) { return exp<int(char*)>("iGCGetIEAArray")(static_cast<char*>(buffer)); }
  // The count is passed apart from the buffer, and the export refuses any count that differs from
  // the number of ECUs the last search found.
  int set_states(int count, const std::vector<char>& recs) {
    return exp<int(int, const char*, const void*)>("iGCSetCalcsInfos")(count, kVin, recs.data());
  }
  int downloadable(const std::string& iea, int* flag) {
    CalcInfo c = ecu_iea(iea);
    return exp<int(int, const void*, int*)>("iGCIsDownloadable")(0, &c, flag);
  }
  int logiciel(const std::string& iea, const char* path) {
    CalcInfo c = ecu_iea(iea);
    return exp<int(const char*, const void*, const char*)>("iGCGetLogiciel")(kVin, &c, path);
  }
  int acknowledge(const std::string& iea) {
    std::vector<char> a = ack_record("C01", 'I', "done");
    return exp<int(const void*, const char*)>("iGCAcknowledge")(a.data(), iea.c_str());
  }
  int photo(const std::string& iea) {
    std::vector<char> p = photo_record(iea);
    return call1("iGCPhoto", p.data());
  }
  ErrorFields error() {
    // The read must succeed and write no byte past the ErrorInfo size before its fields are
    // decoded.
    Guarded err(sizeof(ErrorInfo));
    EXPECT_EQ(call1("iGCGetError", err.data()), 0);
    EXPECT_TRUE(err.guard_intact());
    return error_fields(err.data());
  }
  // The server's answer k to getEcu: primary value, IEA, hard, soft, FSAVE.
  void ecu_answer(const char* service, int k, long primary, std::vector<const char*> texts) {
    // The key "getEcu#k" holds the answer to the getEcu call with index k, so k counts from 1, as
    // the getEcu|1 to getEcu|3 calls show.
    std::string call = "getEcu#" + std::to_string(k);
    outputs(service, call.c_str(), texts);
    number(service, call.c_str(), primary);
  }
  // Runs the search, for which the server lists 3 dependent ECUs.
  void search_three() {
    number(kM41, "getEcusNumber", 3);
    int count = -1;
    // The default Ecu is the one sent; its addEcu line reads
    // 11|3A|9650000002|9600000001|010203040506.
    ASSERT_EQ(search(calc(Ecu{}), &count), 0);
    ASSERT_EQ(count, 3);
  }
};

TEST_F(ServeurCompatibility, SearchAndIeaListSendTheEcuAndWriteExactlyTheCount) {
  trace_to_file();
  load();
  ASSERT_EQ(environment(), 0);
  // A second setup while the objects exist returns 6, and the calls show no further new objects.
  EXPECT_EQ(environment(), 6);
  search_three();
  ecu_answer(kM41, 1, 12, {"4B"});
  ecu_answer(kM41, 2, 12, {"5C"});
  ecu_answer(kM41, 3, 12, {"6DXYZ"});
  // Nine bytes hold three IEA slots of three bytes each, two characters and a NUL. The guard
  // proves nothing is written past them, so "6DXYZ" comes back cut to "6D".
  Guarded list(9);
  EXPECT_EQ(ieas(list.data()), 0);
  EXPECT_TRUE(list.guard_intact());
  EXPECT_EQ(list.text(0), "4B");
  EXPECT_EQ(list.text(3), "5C");
  EXPECT_EQ(list.text(6), "6D");
  EXPECT_EQ(calls(),
            "M41Action.do new\nM42Action.do new\n"
            "M41Action.do setVehicle|VF1AAAAA123456789\n"
            "M41Action.do addEcu|11|3A|9650000002|9600000001|010203040506\n"
            "M41Action.do execute\nM41Action.do getErrorCode\nM41Action.do getEcusNumber\n"
            "M41Action.do getEcu|1\nM41Action.do getEcu|2\nM41Action.do getEcu|3\n");
  // If getEcu fails with 4, the IEA list returns 8, stores 4 as the return code and traces the
  // getECU failure.
  script(kM41, "getEcu", 4);
  EXPECT_EQ(ieas(list.data()), 8);
  EXPECT_EQ(error().return_code, 4);
  EXPECT_NE(trace().find("Erreur lors du ConnectedReparation::getECU\n"), std::string::npos);

  // A non-empty server code fails the search with 8. The code is cut to six characters, SRV0042 to
  // SRV004, and the operation id to fifteen.
  outputs(kM41, "getErrorCode", {"SRV0042", "E"});
  outputs(kM41, "getOperationId", {"OPERATION-0123456789"});
  int count = 0;
  EXPECT_EQ(search(calc(Ecu{}), &count), 8);
  ErrorFields f = error();
  EXPECT_EQ(f.code, "SRV004");
  EXPECT_EQ(f.level, 'E');
  EXPECT_EQ(f.operation, "OPERATION-01234");
  EXPECT_EQ(close(), 0);
  // live() counts the server objects still held; close frees both the M41 and the M42 objects.
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurCompatibility, SelectionPairsAnswersByIeaCode) {
  load();
  ASSERT_EQ(environment(), 0);
  search_three();
  // 4B is absent, 6D has no soft reference and an unset FSAVE part.
  std::vector<char> recs = states({{"4B", "CALC_ABSENT", "OLDSOFT004"},
                                   {"5C", "CALC_OK", "SOFT00005C"},
                                   {"6D", "CALC_INCONNU", "$RS$ABSENT", "HARD00006D", "-1"}});
  rvx_reset();
  number(kM42, "getEcusNumber", 5);
  ecu_answer(kM42, 1, 12, {"5C", "HARD00005C", "SOFT00005C", "010203040506"});  // unchanged
  ecu_answer(kM42, 2, 11, {"4B", "HARDNEW04B", "SOFTNEW04B", "0A0B0C0D0E0F1234"});
  ecu_answer(kM42, 3, 12, {"6D", "HARD00006D", "", "0102030405FF"});
  ecu_answer(kM42, 4, 12, {"7E", "HARD00007E", "SOFT00007E", ""});  // no host record
  ecu_answer(kM42, 5, 12, {"8F", "HARD00008F", "", ""});            // nothing to compare
  std::vector<char> before = recs;
  // The declaration leaves the host records untouched. It sends only 5C and 6D, and 6D goes out
  // with empty soft and FSAVE fields.
  EXPECT_EQ(set_states(3, recs), 0);
  EXPECT_EQ(recs, before);
  EXPECT_EQ(calls(),
            "M42Action.do setVehicle|VF1AAAAA123456789\n"
            "M42Action.do addEcu|12|5C|HARD000000|SOFT00005C|010203040506\n"
            "M42Action.do addEcu|12|6D|HARD00006D||\n"
            "M42Action.do execute\nM42Action.do getErrorCode\nM42Action.do getEcusNumber\n"
            "M42Action.do getEcu|1\nM42Action.do getEcu|2\nM42Action.do getEcu|3\n"
            "M42Action.do getEcu|4\nM42Action.do getEcu|5\n");
  // These are traced from the answers. 5C matches its record, so 0. The absent 4B got new
  // references, so 1. 6D answered an FSAVE where it was declared without one, so 1. 7E has no host
  // record, so 1. 8F sent neither soft nor FSAVE, so 0. 99 was never answered, so 0.
  const std::pair<const char*, int> expected[] = {{"4B", 1}, {"5C", 0}, {"6D", 1},
                                                  {"7E", 1}, {"8F", 0}, {"99", 0}};
  for (const auto& [iea, flag] : expected) {
    int f = -1;
    EXPECT_EQ(downloadable(iea, &f), 0) << iea;
    EXPECT_EQ(f, flag) << iea;
  }
  // The second call for 4B keeps its request.
  int f = 0;
  EXPECT_EQ(downloadable("4B", &f), 0);
  rvx_reset();
  // The M13 request takes the answer's primary value, hard and soft, and cuts its FSAVE to twelve
  // characters. The path is split into directory and file name.
  EXPECT_EQ(logiciel("4B", "C:\\SOFT\\ECU\\file.bin"), 0);
  EXPECT_EQ(calls(),
            "M13Action.do setVehicle|VF1AAAAA123456789\n"
            "M13Action.do addEcu|11|4B|HARDNEW04B|SOFTNEW04B|0A0B0C0D0E0F\n"
            "M13Action.do setUri|C:\\SOFT\\ECU|file.bin\n"
            "M13Action.do execute\nM13Action.do getErrorCode\n");
  EXPECT_EQ(acknowledge("4B"), 0);
  EXPECT_EQ(photo("4B"), 0);
  // 5C was flagged 0 and holds no M13 request, so acknowledge and photo refuse it with 8. 99 was
  // never answered, and a bare file name without a directory is refused too.
  EXPECT_EQ(acknowledge("5C"), 8);
  EXPECT_EQ(photo("5C"), 8);
  EXPECT_EQ(logiciel("99", "C:\\F"), 8);
  EXPECT_EQ(logiciel("4B", "file.bin"), 8);
  EXPECT_EQ(live(), 5);  // M41, M42 and the M13 requests of 4B, 6D, 7E
  // A new search keeps the list; closing frees every request.
  search_three();
  // The selection made before the new search still flags 4B.
  EXPECT_EQ(downloadable("4B", &f), 0);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurCompatibility, AbsentFirstRecordWithAnswerInDeclaredOrder) {
  load();
  ASSERT_EQ(environment(), 0);
  search_three();
  std::vector<char> recs = states({{"4B", "CALC_ABSENT"}, {"5C", "CALC_OK"}, {"6D", "CALC_OK"}});
  number(kM42, "getEcusNumber", 2);
  ecu_answer(kM42, 1, 12, {"5C", "HARD000000", "SOFT000000", "010203040506"});
  ecu_answer(kM42, 2, 12, {"6D", "HARD000000", "SOFTNEW06D", "010203040506"});
  // The first record is absent, and the answer lists only 5C and 6D, in the declared order.
  EXPECT_EQ(set_states(3, recs), 0);
  EXPECT_EQ(logiciel("6D", "C:\\F"), 8);  // selected, but its request is not made yet
  int flag = -1;
  EXPECT_EQ(downloadable("5C", &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(downloadable("6D", &flag), 0);
  EXPECT_EQ(flag, 1);
  // 4B got no answer, so it has nothing to update and gets flag 0.
  EXPECT_EQ(downloadable("4B", &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(ServeurCompatibility, RefusedDeclarationsAndEmptySelections) {
  load();
  ASSERT_EQ(environment(), 0);
  int flag = -1;
  EXPECT_EQ(downloadable("4B", &flag), 8);  // no selection yet
  EXPECT_EQ(error().code, "Z03");
  search_three();
  ErrorFields before = error();
  // A count other than the three from the search is refused with 8, and the error record keeps its
  // earlier code and return code.
  EXPECT_EQ(set_states(2, states({{"4B", "CALC_OK"}, {"5C", "CALC_OK"}})), 8);
  ErrorFields after = error();
  EXPECT_EQ(after.code, before.code);
  EXPECT_EQ(after.return_code, before.return_code);
  rvx_reset();
  // A single empty status refuses the whole declaration with Z02 before any call reaches the
  // server.
  EXPECT_EQ(set_states(3, states({{"4B", "CALC_OK"}, {"5C", ""}, {"6D", "CALC_OK"}})), 8);
  EXPECT_EQ(error().code, "Z02");
  EXPECT_EQ(calls(), "");  // nothing declared, nothing executed

  // An answer without ECU makes no selection.
  number(kM42, "getEcusNumber", 0);
  EXPECT_EQ(set_states(3, states({{"4B", "CALC_OK"}, {"5C", "CALC_OK"}, {"6D", "CALC_OK"}})), 0);
  // With zero answered ECUs no selection exists, so downloadable fails exactly as it does before
  // the first declaration.
  EXPECT_EQ(downloadable("4B", &flag), 8);
  EXPECT_EQ(error().code, "Z03");
  // All unchanged: an empty selection.
  search_three();
  number(kM42, "getEcusNumber", 1);
  ecu_answer(kM42, 1, 12, {"4B", "HARD000000", "SOFT000000", "010203040506"});
  EXPECT_EQ(set_states(3, states({{"4B", "CALC_OK"}, {"5C", "CALC_OK"}, {"6D", "CALC_OK"}})), 0);
  // An empty selection still lets downloadable succeed, with flag 0.
  EXPECT_EQ(downloadable("4B", &flag), 0);
  EXPECT_EQ(flag, 0);
  // The IEA list still holds the search's three slots, never the selection's.
  Guarded list(9);
  EXPECT_EQ(ieas(list.data()), 0);
  EXPECT_TRUE(list.guard_intact());
}

TEST_F(ServeurCompatibility, TestModeOnEveryRequest) {
  // This trace configuration turns on test mode. Each request object then receives setTest|11
  // before it is used.
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  ASSERT_EQ(environment(), 0);
  search_three();
  number(kM42, "getEcusNumber", 1);
  ecu_answer(kM42, 1, 12, {"4B", "H", "NEWSOFT", ""});
  ASSERT_EQ(set_states(3, states({{"4B", "CALC_OK"}, {"5C", "CALC_OK"}, {"6D", "CALC_OK"}})), 0);
  int flag = 0;
  script(kM13, "setTest", 3);
  // A failing setTest on the M13 request returns 8 but still sets flag 1. logiciel then fails, and
  // a second downloadable for the same IEA returns 0.
  EXPECT_EQ(downloadable("4B", &flag), 8);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(logiciel("4B", "C:\\F"), 8);
  EXPECT_EQ(downloadable("4B", &flag), 0);
  std::string c = calls();
  for (const char* s : {kM41, kM42, kM13}) {
    EXPECT_NE(c.find(std::string(s) + " setTest|11\n"), std::string::npos) << s;
  }
  EXPECT_EQ(close(), 0);

  // A failed switch of M42 leaves an uninitialised object: 7, nothing sent.
  rvx_reset();
  fail(kM42, "setTest");
  ASSERT_EQ(environment(), 0);
  // Only M41 is held, from the setup until the close.
  EXPECT_EQ(live(), 1);  // M41, until the close
  int count = 0;
  // Each export meets the uninitialised M42 object and returns 7 before any vehicle is sent.
  EXPECT_EQ(search(calc(Ecu{}), &count), 7);
  Guarded list(3);
  EXPECT_EQ(ieas(list.data()), 7);
  EXPECT_EQ(set_states(0, states({{"4B", "CALC_OK"}})), 7);
  EXPECT_EQ(downloadable("4B", &flag), 7);
  EXPECT_EQ(logiciel("4B", "C:\\F"), 7);
  EXPECT_EQ(acknowledge("4B"), 7);
  EXPECT_EQ(photo("4B"), 7);
  error();
  EXPECT_EQ(calls().find("setVehicle"), std::string::npos);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurCompatibility, EveryExportWithoutObjectOrRecord) {
  load();
  // With no objects, each export returns 8 and leaves its outputs untouched. The count keeps 5,
  // and neither the empty list nor the error record receives a byte.
  auto check = [&](const char* when) {
    int count = 5;
    EXPECT_EQ(search(calc(Ecu{}), &count), 8) << when;
    EXPECT_EQ(count, 5);
    Guarded list(0);
    EXPECT_EQ(ieas(list.data()), 8);
    EXPECT_TRUE(list.guard_intact());
    EXPECT_EQ(set_states(0, states({{"4B", "CALC_OK"}})), 8);
    int flag = 3;
    EXPECT_EQ(downloadable("4B", &flag), 8);
    EXPECT_EQ(logiciel("4B", "C:\\F"), 8);
    Guarded err(sizeof(ErrorInfo));
    EXPECT_EQ(call1("iGCGetError", err.data()), 8);
    EXPECT_TRUE(err.guard_intact());
    EXPECT_EQ(acknowledge("4B"), 8);
    EXPECT_EQ(photo("4B"), 8);
  };
  check("before");
  EXPECT_EQ(close(), 0);
  ASSERT_EQ(environment(), 0);
  int count = 0;
  CalcInfo c = calc(Ecu{});
  auto search_fn = exp<int(const char*, const void*, int*)>("iGCSearchDependencies");
  // With objects open, a null in any pointer argument returns 8, and no server call goes beyond
  // the two new calls.
  EXPECT_EQ(search_fn(nullptr, &c, &count), 8);
  EXPECT_EQ(search_fn(kVin, nullptr, &count), 8);
  EXPECT_EQ(search_fn(kVin, &c, nullptr), 8);
  EXPECT_EQ(ieas(nullptr), 8);
  EXPECT_EQ(exp<int(int, const char*, const void*)>("iGCSetCalcsInfos")(0, kVin, nullptr), 8);
  EXPECT_EQ(exp<int(int, const void*, int*)>("iGCIsDownloadable")(0, &c, nullptr), 8);
  EXPECT_EQ(exp<int(const char*, const void*, const char*)>("iGCGetLogiciel")(kVin, &c, nullptr),
            8);
  EXPECT_EQ(call1("iGCGetError", nullptr), 8);
  EXPECT_EQ(exp<int(const void*, const char*)>("iGCAcknowledge")(&c, nullptr), 8);
  EXPECT_EQ(call1("iGCPhoto", nullptr), 8);
  EXPECT_EQ(calls(), "M41Action.do new\nM42Action.do new\n");
  EXPECT_EQ(close(), 0);
  // Close can be repeated: each close returns 0, and the exports keep refusing with 8.
  check("after close");
  EXPECT_EQ(close(), 0);
  check("after a second close");
  EXPECT_EQ(live(), 0);
}

TEST_F(ServeurCompatibility, SimulatedSequenceInBothTraces) {
  // The simulated sections answer in place of the server, so calls() stays empty. The per-IEA
  // entries pair by index: IEA<n> with Calc<n>, Result<n>, ErreurCode<n>, ErreurLevel<n> and
  // IdOperation<n>.
  simulated(
      "[GC_SEARCH_DEPENDENCIES_8.1]\nResult=0\nNbCalc=3\n"
      "[GC_GET_IEAS_8.1]\nIEA1=4B\nIEA2=5CXX\n"
      "[GC_M42_8.1]\nResult=0\n"
      "[GC_DOWNLOADABLE_8.1]\nIEA1=4B\nCalc1=1\nIEA2=4B\nCalc2=0\nIEA3=6D\nResult3=9\n"
      "[GC_LOGICIEL_8.1]\nIEA1=4B\nIEA2=6D\nResult2=3\nErreurCode2=E2345678\n"
      "ErreurLevel2=E\nIdOperation2=OP2\n"
      "[PHOTO_8.1]\nResult=1\n");
  same_in_both_traces("", [&] {
    ASSERT_EQ(environment(), 0);
    int count = 0;
    ASSERT_EQ(search(calc(Ecu{}), &count), 0);
    EXPECT_EQ(count, 3);
    Guarded list(9);
    EXPECT_EQ(ieas(list.data()), 0);
    EXPECT_EQ(list.text(0), "4B");
    EXPECT_EQ(list.text(3), "5C");
    // The section has no IEA3, so the third slot holds "00". IEA2 is cut to its two characters.
    EXPECT_EQ(list.text(6), "00");
    EXPECT_TRUE(list.guard_intact());
    // The statuses are not looked at; the count is.
    EXPECT_EQ(set_states(2, states({{"4B", "?"}, {"5C", "?"}})), 8);
    EXPECT_EQ(set_states(3, states({{"4B", "?"}, {"5C", "?"}, {"6D", "?"}})), 0);
    // A successful declaration clears the error record.
    ErrorFields cleared = error();
    EXPECT_EQ(cleared.code, "");
    EXPECT_EQ(cleared.return_code, 0);
    int flag = -1;
    // The first entry for 4B wins: Calc1=1 gives flag 1, and the later Calc2=0 is not used.
    // Result3=9 for 6D is returned as is with flag 0. 7E is absent from the section and gives 8
    // with Z05.
    EXPECT_EQ(downloadable("4B", &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(downloadable("6D", &flag), 9);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(downloadable("7E", &flag), 8);
    EXPECT_EQ(error().code, "Z05");
    EXPECT_EQ(logiciel("4B", "C:\\F"), 0);
    // Result2=3 is returned, ErreurCode2 is cut to six characters, and the stored return code
    // reads 2.
    EXPECT_EQ(logiciel("6D", "C:\\F"), 3);
    ErrorFields f = error();
    EXPECT_EQ(f.code, "E23456");
    EXPECT_EQ(f.level, 'E');
    EXPECT_EQ(f.operation, "OP2");
    EXPECT_EQ(f.return_code, 2);
    EXPECT_EQ(acknowledge("4B"), 8);
    EXPECT_EQ(photo("4B"), 0);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(calls(), "");
  });
}

TEST_F(ServeurCompatibility, SimulatedCountsAndMissingSections) {
  const struct {
    const char* sections;
    int count;
  } cases[] = {{"[GC_SEARCH_DEPENDENCIES_8.1]\nNbCalc=-1\n", 0}, {"", 0}};
  for (const auto& c : cases) {
    simulated(c.sections);
    load();
    ASSERT_EQ(environment(), 0);
    int count = 7;
    EXPECT_EQ(search(calc(Ecu{}), &count), 0);
    EXPECT_EQ(count, c.count);
    Guarded list(0);
    EXPECT_EQ(ieas(list.data()), 0);
    EXPECT_TRUE(list.guard_intact());
    int flag = 1;
    EXPECT_EQ(downloadable("4B", &flag), 8);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(error().code, "Z05");
    unload();
  }
  // A non-zero Result is returned as is; the count is reset to 0 and the code becomes Z01, with
  // the section's level.
  simulated("[GC_SEARCH_DEPENDENCIES_8.1]\nResult=4\nNbCalc=2\nErreurLevel=E\n");
  load();
  ASSERT_EQ(environment(), 0);
  int count = 7;
  EXPECT_EQ(search(calc(Ecu{}), &count), 4);
  EXPECT_EQ(count, 0);
  ErrorFields f = error();
  EXPECT_EQ(f.code, "Z01");
  EXPECT_EQ(f.level, 'E');
}

}  // namespace
}  // namespace serveur_test
