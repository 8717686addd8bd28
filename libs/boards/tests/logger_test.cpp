// The log as the [TRACE] section sets it: disabled, levels by name, the
// debugger output, the line's form, and rotation by size.
#include <algorithm>
#include <ctime>
#include <regex>

#include "tolvarn_fixture.h"

namespace tolvarn_test {
namespace {

// The host program lives in its own directory, so its [TRACE] section and
// log are apart from the library's Tolvarn.ini.
class TolvarnLogger : public TolvarnHost {
 protected:
  // The module directory is pointed at the prog subdirectory before any test loads the library, so
  // the Tolvarn.ini written by trace() is the one whose [TRACE] section is read, and the log files
  // land beside it.
  void SetUp() override {
    TolvarnHost::SetUp();
    fs::create_directory(dir_ / "prog");
    module_ = (dir_ / "prog" / "host").string();
    HostSystemDirs dirs{};
    dirs.module = module_.c_str();
    host_set_system_dirs(dirs);
  }
  // Each call overwrites the whole prog ini, so a test's [TRACE] settings never carry over from an
  // earlier call.
  void trace(const std::string& lines) {
    write_file(dir_ / "prog" / "Tolvarn.ini", "[TRACE]\n" + lines);
  }
  fs::path log(const char* name = "logTolvarn.log") { return dir_ / "prog" / name; }

  // One line at each level the exports reach: 0 (GZR detection on XP),
  // 2 (unknown board), 3 and 4 (enumeration into no room), 5 (steps).
  void every_level() {
    windows(5, 1);
    host_usb_sim_add_device("USB\\VID_079B&PID_0004", "Tendrik");
    ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\n");
    load();
    load_drivers();
    SendStruct cmd{};
    ReceiveStruct reply{};
    // ID 777 belongs to no driver, which gives the ERROR line that the level cases look for.
    send(777, &cmd, &reply, nullptr);
    std::vector<S_MeasDriverInfo> drivers;
    unsigned long count = 0;
    // One plugged unit and a room of 0 make the enumeration fail, giving the enumeration lines at
    // levels 3 and 4.
    plug(3, 111111);
    enum_drivers(&drivers, &count, 0);
  }
};

// With no [TRACE] section, regex_match requires the whole debug output to be nothing but
// repetitions of the disabled notice, and no log file may appear.
TEST_F(TolvarnLogger, WithoutIniOnlyTraceDisabled) {
  every_level();
  std::string out = host_debug_sink_text();
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(std::regex_match(out, std::regex("(Trace Disabled !!!)+")));
  EXPECT_FALSE(fs::exists(log()));
}

// Level names are matched exactly: "WARN" keeps lines up to WARN, lowercase "warn" is not
// recognised and leaves only UNDEFINED lines, and "TRACE" lets INFO and DEBUG through.
TEST_F(TolvarnLogger, LevelsByExactName) {
  const struct {
    const char* level;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"WARN",
       {"UNDEFINED_LOG_LEVEL - CRouter::BuildDrivers : UUM : BoardDetection OK.",
        "ERROR_LOG_LEVEL - CRouter::SendCommand: Canot SendCmd to 777 (pDriver is NIL) !!!",
        "WARN_LOG_LEVEL - CRouter::EnumDrivers : bRet = false"},
       {"INFO_LOG_LEVEL", "DEBUG_LOG_LEVEL"}},
      {"warn",
       {"UNDEFINED_LOG_LEVEL - CRouter::BuildDrivers : UUM : BoardDetection OK."},
       {"ERROR_LOG_LEVEL", "WARN_LOG_LEVEL", "INFO_LOG_LEVEL", "DEBUG_LOG_LEVEL"}},
      {"TRACE", {"INFO_LOG_LEVEL - Nb drivers : 2", "DEBUG_LOG_LEVEL - CRouter::Init"}, {}},
  };
  for (const auto& c : cases) {
    // The log is removed so each case reads only the lines of its own run.
    fs::remove(log());
    trace(std::string("debug=yes\nfileOutput=yes\nlog_level=") + c.level + "\n");
    every_level();
    unload();
    std::string text = read_file(log());
    for (const auto& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.level << p;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.level << a;
    // fileOutput alone sends nothing to the debugger output.
    EXPECT_TRUE(host_debug_sink_text().empty());
  }
}

// log_level=FATAL would drop INFO and DEBUG lines from a file, yet screen output still shows them;
// the "\n\n" shows that line ends with an extra blank line.
TEST_F(TolvarnLogger, ScreenOutputTakesEveryLevel) {
  trace("debug=yes\nscreenOutput=yes\nlog_level=FATAL\n");
  every_level();
  std::string out = host_debug_sink_text();
  EXPECT_NE(out.find("CRouter::Init\n"), std::string::npos);
  EXPECT_NE(out.find("Nb drivers : 2\n\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(TolvarnLogger, LineForm) {
  std::tm t{};
  t.tm_year = 2009 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 3;
  t.tm_isdst = -1;
  // mktime reads the fields as local time, with tm_isdst=-1 letting it choose daylight saving, so
  // the logged stamp comes back as 9:7:3. tm_mon=2 is March, and the line prints it as an unpadded
  // 3 after a two-digit day.
  clock_.set(static_cast<int64_t>(mktime(&t)));
  trace("debug=yes\nfileOutput=yes\nlog_level=ERROR\n");
  ini("");
  load();
  SendStruct cmd{};
  ReceiveStruct reply{};
  // With an empty ini, ID 5 has no driver, so exactly two ERROR lines are written.
  send(5, &cmd, &reply, nullptr);
  EXPECT_EQ(read_file(log()),
            "05/3/2009 9:7:3 - ERROR_LOG_LEVEL - CRouter::SendCommand\n"
            "05/3/2009 9:7:3 - ERROR_LOG_LEVEL - CRouter::SendCommand: Canot SendCmd to 5 "
            "(pDriver is NIL) !!!\n");
}

TEST_F(TolvarnLogger, RotationBySize) {
  trace("debug=yes\nfileOutput=yes\nlog_level=ERROR\nmax_logfile_size=1\nmax_nb_logfiles=3\n");
  const std::string full(2000, 'x');
  write_file(log(), full);
  write_file(log("logTolvarn2.log"), "second");
  write_file(log("logTolvarn3.log"), "third");
  ini("");
  load();
  SendStruct cmd{};
  ReceiveStruct reply{};
  send(5, &cmd, &reply, nullptr);
  // Each file has moved up one name: "second" is now at 3, the oversize log is at 2, and "third"
  // is gone.
  EXPECT_EQ(read_file(log("logTolvarn3.log")), "second");
  EXPECT_EQ(read_file(log("logTolvarn2.log")), full);
  std::string now = read_file(log());
  // The new current log holds only the two lines of this send.
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 2) << now;
  EXPECT_EQ(now.find('x'), std::string::npos);
  EXPECT_FALSE(fs::exists(log("logTolvarn4.log")));
  // 1900 bytes (and the lines added) are not above one thousand.
  write_file(log(), std::string(1900, 'y'));
  send(5, &cmd, &reply, nullptr);
  EXPECT_EQ(read_file(log("logTolvarn2.log")), full);
}

TEST_F(TolvarnLogger, AFailedMoveStopsTheRotation) {
  trace("debug=yes\nfileOutput=yes\nlog_level=ERROR\nmax_logfile_size=1\nmax_nb_logfiles=3\n");
  const std::string full(2000, 'x');
  write_file(log(), full);
  write_file(log("logTolvarn2.log"), "second");
  // What stands at the oldest name cannot be deleted: the move onto it
  // fails, and neither the current log nor the second file is lost.
  fs::create_directories(log("logTolvarn3.log") / "busy");
  ini("");
  load();
  SendStruct cmd{};
  ReceiveStruct reply{};
  send(5, &cmd, &reply, nullptr);
  EXPECT_EQ(read_file(log("logTolvarn2.log")), "second");
  // The old content stays at the start of the current log, and the new lines are appended after
  // it.
  EXPECT_EQ(read_file(log()).substr(0, full.size()), full);
  EXPECT_GT(read_file(log()).size(), full.size());
}

// With max_nb_logfiles=1 no rotation takes place, so a 3000-byte log only grows and no second file
// is made.
TEST_F(TolvarnLogger, FewerThanTwoFilesKeepGrowing) {
  trace("debug=yes\nfileOutput=yes\nlog_level=ERROR\nmax_logfile_size=1\nmax_nb_logfiles=1\n");
  write_file(log(), std::string(3000, 'x'));
  ini("");
  load();
  SendStruct cmd{};
  ReceiveStruct reply{};
  send(5, &cmd, &reply, nullptr);
  EXPECT_GT(read_file(log()).size(), 3000u);
  EXPECT_FALSE(fs::exists(log("logTolvarn2.log")));
}

}  // namespace
}  // namespace tolvarn_test
