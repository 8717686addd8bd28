// The frame as a host sees it: the exports, the trace modes and their
// banner, the simulated-mode switch, the test-mode switch, load and unload.
#include <set>

#include "serveur_host.h"

namespace serveur_test {
namespace {

TEST(ServeurExports, ExactlyTheInterface) {
  std::set<std::string> expected = {"iInitRvxApi"};
  // Inserts one name per service and form, replacing only the first '%' with the service code; a
  // form without '%' goes in unchanged, which is why the "none" list holds a single empty code.
  auto add = [&](const char* const* services, size_t n, std::vector<const char*> forms) {
    for (size_t i = 0; i < n; ++i) {
      for (const char* f : forms) {
        std::string name = f;
        size_t at = name.find('%');
        if (at != std::string::npos) name.replace(at, 1, services[i]);
        expected.insert(name);
      }
    }
  };
  const char* download[] = {"M10", "M16"};
  add(download, 2,
      {"iSetConnexion%", "iCloseConnexion%", "iExecuteRequete%", "iGet%Info", "iAcknowledge%",
       "iPhoto%", "iGetError%"});
  const char* telecoding[] = {"M34", "M35"};
  add(telecoding, 2,
      {"iSetConnexion%", "iCloseConnexion%", "iExecuteRequete%", "iGet%Info", "iGetNext%Param",
       "iAcknowledge%", "iPhoto%", "iGetError%"});
  const char* local[] = {"L10", "L16"};
  add(local, 2, {"iExecuteRequete%", "iAcknowledge%", "iPhoto%"});
  const char* none[] = {""};
  add(none, 1,
      {"iLocaleReparationInit", "iLocaleReparationGetError", "iLocaleReparationClose", "iSetProxy",
       "iSqSaveOperation"});
  const char* ilocal[] = {"iLocal"};
  add(ilocal, 1,
      {"%CreateService", "%DeleteService", "%SetVehicle", "%SetInitialEcu", "%SetInitialEcuMMC",
       "%SetInitialEcuFiat", "%SetFinalEcu", "%SetFinalEcuMMC", "%SetFinalEcuFiat",
       "%SetTelecoding", "%SetTelecodingMMC", "%SetDownloadFiat", "%Execute", "%GetErrorCode",
       "%Acknowledge", "%Photo"});
  const char* connect[] = {"iConnect"};
  add(connect, 1,
      {"%CreateService", "%DeleteService", "%SetVehicle", "%SetPrimaryEcu", "%SetPrimaryEcuFiat",
       "%AddUri", "%SetUri", "%Execute", "%GetErrorCode", "%GetFilesNumber", "%GetFilesValidKey",
       "%GetOperationId", "%Acknowledge"});
  const char* gc[] = {"iGC"};
  add(gc, 1,
      {"%SetEnvironment", "%SearchDependencies", "%GetIEAArray", "%SetCalcsInfos",
       "%IsDownloadable", "%GetLogiciel", "%GetError", "%Acknowledge", "%Photo", "%Close"});
  const char* tg[] = {"TG_CALC_VIERGE_"};
  add(tg, 1,
      {"%getSoftOrigine", "%getCaliOrigine", "%getCaliOrigineCM", "%isCalcLie", "%getLogiciel",
       "%acknowledgeM14", "%photoM14", "%getCali", "%acknowledgeM17", "%photoM17",
       "%getSoftFctFSAVE", "%acknowledgeM15", "%photoM15", "%getCaliFctFSAVE", "%acknowledgeM18",
       "%photoM18", "%Close"});
  const char* basket[] = {"iBasket"};
  add(basket, 1, {"%Init", "%IsOverFlow", "%Execute", "%GetNumberOfTraces", "%Close"});
  const char* rtx[] = {"iRTx"};
  add(rtx, 1,
      {"%Init", "%SetVehicle", "%SetEcu", "%SetEmf", "%AddService", "%SetReferenceTable",
       "%Execute", "%GetError", "%Close"});
  // The size check catches a form written twice, because the set would drop the duplicate without
  // a word: 1 + 2×7 + 2×8 + 2×3 + 5 + 16 + 13 + 10 + 17 + 5 + 9 = 112.
  ASSERT_EQ(expected.size(), 112u);
  // Set equality fails on an extra export just as much as on a missing one.
  EXPECT_EQ(library_host::defined_exports(SERVEUR_LIBRARY), expected);
}

using ServeurFrameHost = ServeurHost;

// Only the upper-case values FILE and DBWIN switch tracing on. NO, the lower-case and mixed-case
// spellings and a missing srvconf.ini leave both outputs empty.
TEST_F(ServeurFrameHost, LogModes) {
  const struct {
    const char* srvconf;  // nullptr: no srvconf.ini
    bool file;
    bool dbwin;
  } cases[] = {{nullptr, false, false},
               {"[DEBUG]\nLOGMODE=NO\n", false, false},
               {"[DEBUG]\nLOGMODE=file\n", false, false},
               {"[DEBUG]\nLOGMODE=Dbwin\n", false, false},
               {"[DEBUG]\nLOGMODE=DBWIN\n", false, true},
               {"[DEBUG]\nLOGMODE=FILE\n", true, false}};
  for (const auto& c : cases) {
    // Each case starts with no configuration and no output files, so output left by an earlier
    // case cannot satisfy a later one.
    fs::remove(dir_ / "srvconf.ini");
    fs::remove(dir_ / "trace.txt");
    fs::remove(dir_ / "dbwin.txt");
    if (c.srvconf) {
      // LOGFILE names trace.txt in the test directory, so file mode writes where the checks below
      // read.
      write_file(dir_ / "srvconf.ini",
                 std::string(c.srvconf) + "LOGFILE=" + (dir_ / "trace.txt").string() + "\n");
    }
    // Loading and unloading around the two calls puts the library's construction and destruction
    // in the trace as well.
    load();
    EXPECT_EQ(call0("iSetConnexionM10"), 0);
    EXPECT_EQ(call0("iCloseConnexionM10"), 0);
    unload();
    // Reads the output this case should have filled: the file in file mode, the dbwin capture
    // otherwise.
    std::string traced = c.file ? trace() : dbwin();
    EXPECT_EQ(fs::exists(dir_ / "trace.txt"), c.file) << c.srvconf;
    // A silent case has nothing more to check once both outputs are known to be empty.
    if (!c.file && !c.dbwin) {
      EXPECT_EQ(dbwin(), "") << c.srvconf;
      continue;
    }
    if (c.dbwin) {
      // rfind with position 0 returns 0 only when the banner is at the very start of the dbwin
      // output.
      EXPECT_EQ(traced.rfind("SRV >> Trace is ON\n", 0), 0u);
    }
    // Each traced step has an entry line and a matching exit line that starts with '/', in the
    // order load, connexion, close, unload.
    std::vector<std::string> expected = {"/Serveur.dll - CServeurDLL::InitInstance",
                                         "Serveur.dll - iSetConnexionM10",
                                         "/Serveur.dll - iSetConnexionM10",
                                         "Serveur.dll - iCloseConnexionM10",
                                         "/Serveur.dll - iCloseConnexionM10",
                                         "Serveur.dll - ~CServeurDLL",
                                         "/Serveur.dll - ~CServeurDLL"};
    EXPECT_EQ(entry_exit_lines(traced), expected) << c.srvconf;
    // No serveur.ini is written here, so the library reports the real mode.
    EXPECT_NE(traced.find("VERSION SERVEUR REEL\n"), std::string::npos);
  }
}

// The file banner must open with two newlines and the local date and time as dd/mm/yyyy hh:mm:ss.
// The Python script decodes the file as cp1252, matches the banner at its start and compares the
// day, month and year with the current local date.
TEST_F(ServeurFrameHost, FileBannerHasTheLocalDateAndTime) {
  trace_to_file();
  load();
  unload();
  const char* check =
      "import re, sys, datetime\n"
      "data = open(sys.argv[1], 'rb').read().decode('cp1252')\n"
      "m = re.match(r'\\n\\n([ \\d]\\d)/([ \\d]\\d)/(\\d{4}) ([ \\d]\\d):([ \\d]\\d):([ \\d]\\d)"
      " >> Trace is ON\\n', data)\n"
      "assert m, repr(data[:60])\n"
      "d, mo, y = (int(x) for x in m.groups()[:3])\n"
      "now = datetime.datetime.now()\n"
      "assert (d, mo, y) == (now.day, now.month, now.year), m.group(0)\n"
      "assert all(len(g) == 2 for g in m.groups() if len(g) < 4)\n";
  write_file(dir_ / "check.py", check);
  std::string cmd = "python3 " + (dir_ / "check.py").string() + " " + (dir_ / "trace.txt").string();
  // system returns 0 only when the script exits normally; a failed assert makes it exit non-zero.
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// First half: trace.txt is a symbolic link to a file elsewhere, and the traced calls must leave
// that file's contents untouched. Second half: a trace file the library creates itself must carry
// owner read and write permission only.
TEST_F(ServeurFrameHost, TraceFileIsAppendedOnlyWhenItIsOurs) {
  fs::create_directory(dir_ / "elsewhere");
  write_file(dir_ / "elsewhere" / "target.txt", "untouched");
  fs::create_symlink(dir_ / "elsewhere" / "target.txt", dir_ / "trace.txt");
  write_file(dir_ / "srvconf.ini",
             "[DEBUG]\nLOGMODE=FILE\nLOGFILE=" + (dir_ / "trace.txt").string() + "\n");
  load();
  call0("iSetConnexionM10");
  call0("iCloseConnexionM10");
  unload();
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "target.txt"), "untouched");
  // Removing the link lets the second load create an ordinary file whose permissions can be
  // checked.
  fs::remove(dir_ / "trace.txt");
  trace_to_file();
  load();
  unload();
  // Masking with perms::all keeps only the permission bits, so file-type bits do not affect the
  // comparison.
  EXPECT_EQ(fs::status(dir_ / "trace.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// ModeSimulateur switches simulation on only for OUI in any letter case; O, 1, NON and an empty
// value all mean real mode.
TEST_F(ServeurFrameHost, SimulatedModeIsOuiInAnyCase) {
  const struct {
    const char* value;
    bool simulated;
  } cases[] = {{"OUI", true}, {"oui", true},  {"Oui", true}, {"O", false},
               {"1", false},  {"NON", false}, {"", false}};
  for (const auto& c : cases) {
    trace_to_file();
    fs::remove(dir_ / "trace.txt");
    fs::remove(dir_ / "beeps.txt");
    write_file(dir_ / "serveur.ini", std::string("[Simulateur]\nModeSimulateur=") + c.value + "\n");
    load();
    EXPECT_EQ(call0("iSetConnexionM10"), 0);
    // In simulated mode the connexion leaves no live object; in real mode it leaves one.
    EXPECT_EQ(live(), c.simulated ? 0 : 1) << c.value;
    unload();
    std::string t = trace();
    EXPECT_EQ(t.find("VERSION SERVEUR SIMULE\n") != std::string::npos, c.simulated) << c.value;
    EXPECT_EQ(t.find("OK simule\n") != std::string::npos, c.simulated) << c.value;
    // Only a simulated connexion writes a line to beeps.txt.
    EXPECT_EQ(read_file(dir_ / "beeps.txt"), c.simulated ? "beep 4294967295\n" : "") << c.value;
  }
}

TEST_F(ServeurFrameHost, TestModeSwitch) {
  // Without srvconf.ini the mode is off: no setTest, the object is kept.
  load();
  EXPECT_EQ(call0("iSetConnexionM10"), 0);
  EXPECT_EQ(calls(), "M10Action.do new\n");
  unload();

  // Value 1 adds a setTest call with 11 right after the object is built, and the two lines it
  // traces (cp1252 accents) must appear one after the other.
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  EXPECT_EQ(call0("iSetConnexionM10"), 0);
  EXPECT_EQ(calls(), "M10Action.do new\nM10Action.do setTest|11\n");
  EXPECT_NE(trace().find("SERVEUR.DLL - SetTest, acc\xe8s VORAD en mode tests : OUI\n"
                         "SERVEUR.DLL - SetTest, basculement en mode de test r\xe9ussi\n"),
            std::string::npos);
  unload();

  // Any other value, 2 here, leaves test mode off: no setTest, and the trace says NON.
  trace_to_file("RVXAPIV8_TEST_MODE=2\n");
  load();
  EXPECT_EQ(call0("iSetConnexionM34"), 0);
  EXPECT_EQ(calls(), "M34Action.do new\n");
  EXPECT_NE(trace().find("mode tests : NON\n"), std::string::npos);
}

// Whether setTest returns a scripted value (3 or 0) or fails outright, and whether construction
// fails, the connexion returns 2 for M10 and M16 and -1 for M34 and M35, and no object stays
// alive.
TEST_F(ServeurFrameHost, FailedTestModeOrConstructionLeavesTheServiceClosed) {
  trace_to_file("RVXAPIV8_TEST_MODE=1\n");
  load();
  script("M10Action.do", "setTest", 3);
  script("M34Action.do", "setTest", 0);
  EXPECT_EQ(call0("iSetConnexionM10"), 2);
  EXPECT_EQ(call0("iSetConnexionM34"), -1);
  EXPECT_EQ(live(), 0);
  // -2 is the closing result for a service that was never left open.
  EXPECT_EQ(call0("iCloseConnexionM10"), -2);
  EXPECT_EQ(call0("iCloseConnexionM34"), -2);
  fail("M16Action.do", "new");
  fail("M35Action.do", "setTest");
  EXPECT_EQ(call0("iSetConnexionM16"), 2);
  EXPECT_EQ(call0("iSetConnexionM35"), -1);
  EXPECT_EQ(live(), 0);
  std::string t = trace();
  EXPECT_NE(t.find("SERVEUR.DLL - iSetConnexionM10 - SetTest, erreur de basculement en mode "
                   "test, traitement bloqu\xe9 par s\xe9"
                   "curit\xe9\n"),
            std::string::npos);
  EXPECT_NE(t.find("La cr\xe9"
                   "ation de l'objet ConnectedReparation pour le service M16 a "
                   "\xe9"
                   "chou\xe9"
                   "e\n"),
            std::string::npos);
}

// Each call forwards home and data to RVX and then calls init. With init's default result the
// export returns 1; with init scripted to 5 it returns 0. A null home returns 0 without reaching
// RVX, since the call log holds only two rounds.
TEST_F(ServeurFrameHost, InitRvxApi) {
  load();
  auto init = exp<int(const char*, const char*)>("iInitRvxApi");
  EXPECT_EQ(init("C:\\RVX", "C:\\DATA"), 1);
  script("RVX", "init", 5);
  EXPECT_EQ(init("H", "D"), 0);
  EXPECT_EQ(init(nullptr, "D"), 0);
  EXPECT_EQ(calls(),
            "RVX setRvxapiHome|C:\\RVX\nRVX setRvxapiData|C:\\DATA\nRVX init\n"
            "RVX setRvxapiHome|H\nRVX setRvxapiData|D\nRVX init\n");
  // Each init result is written to the dbwin output.
  EXPECT_EQ(dbwin(), "RVX::init return 2\nRVX::init return 5\n");
}

// True while any file under the test directory, such as the loaded library copy, is still mapped
// into this process.
bool mapped(const fs::path& dir) {
  return read_file("/proc/self/maps").find(dir.string()) != std::string::npos;
}

// Unloading only the library leaves the host's bookkeeping in place, so it can confirm that the
// destructor freed both open requests and that the destructor's entry and exit are the last two
// traced lines.
TEST_F(ServeurFrameHost, UnloadDeletesOpenRequestsAndUnmapsTheLibrary) {
  trace_to_file();
  load();
  EXPECT_EQ(call0("iSetConnexionM10"), 0);
  EXPECT_EQ(call0("iSetConnexionM35"), 0);
  EXPECT_EQ(live(), 2);
  unload_library_only();
  EXPECT_EQ(live(), 0);
  std::vector<std::string> lines = entry_exit_lines(trace());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Serveur.dll - ~CServeurDLL");
  EXPECT_EQ(lines.back(), "/Serveur.dll - ~CServeurDLL");
  unload();
  // After the full unload no mapping of the test directory is left.
  EXPECT_FALSE(mapped(dir_));
}

// Creates one object per family, then checks that unloading the library frees every one of them.
TEST_F(ServeurFrameHost, UnloadFreesEveryFamilysObject) {
  load();
  ASSERT_EQ(exp<int(const char*)>("iLocaleReparationInit")("CAL"), 0);
  ASSERT_EQ(exp<int(unsigned)>("iLocalCreateService")(0), 1);
  ASSERT_EQ(exp<int(int)>("iConnectCreateService")(0), 1);
  ASSERT_EQ(call0("iGCSetEnvironment"), 0);
  CalcInfo ecu = calc(Ecu{});
  ErrorInfo err{};
  using Origin = int(const char*, void*, void*);
  using Fsave = int(const char*, const char*, void*, void*);
  // Both blank-ECU calls take the same default-ECU record and a zeroed error record.
  ASSERT_EQ(exp<Origin>("TG_CALC_VIERGE_getSoftOrigine")("VIN", &ecu, &err), 1);
  ASSERT_EQ(exp<Fsave>("TG_CALC_VIERGE_getSoftFctFSAVE")("C:\\F", "VIN", &ecu, &err), 1);
  ASSERT_EQ(call0("iBasketInit"), 1);
  ASSERT_EQ(call0("iRTxInit"), 1);
  // L16, L10, M11, M41, M42, M00, M15, the basket and the RtX operation.
  EXPECT_EQ(live(), 9);
  unload_library_only();
  EXPECT_EQ(live(), 0);
}

// The ini files are read again at each load. The first load runs in real mode and leaves one
// object; after simulated("") the second load makes none and traces the simulated banner.
TEST_F(ServeurFrameHost, ReloadReadsTheIniFilesAgain) {
  load();
  EXPECT_EQ(call0("iSetConnexionM10"), 0);
  EXPECT_EQ(live(), 1);
  unload();
  trace_to_file();
  simulated("");
  load();
  EXPECT_EQ(call0("iSetConnexionM10"), 0);
  EXPECT_EQ(live(), 0);
  unload();
  EXPECT_NE(trace().find("VERSION SERVEUR SIMULE\n"), std::string::npos);
}

}  // namespace
}  // namespace serveur_test
