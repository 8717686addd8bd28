// Tests of the engine clock with its offsets, the tick count and starting
// programs.
#include "system/processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/tests/support.h"
#include "host/clock.h"
#include "host/process.h"
#include "kbase/seams.h"
#include "system/startup.h"

namespace {

constexpr int64_t k20240101 = 1704067200;  // 2024-01-01 00:00:00 UTC
// Day number the engine clock gives for 2024-01-01; the known-date cases count 1900-01-01 as day 1
// and include 29 February 1900, which is why 1900-03-01 is day 61.
constexpr i32 kJour20240101 = 45292;
constexpr u32 kMsParJour = 86400 * 1000;

// A virtual clock in UTC, installed for the test.
class OsHorloge : public EngineTest {
 protected:
  // TZ is forced to UTC0 so that the local fields and the seconds of the day equal the epoch
  // arithmetic in the tests. The virtual clock is installed before os_init_horloge runs, and
  // TearDown calls os_init_horloge again before removing the clock.
  void SetUp() override {
    EngineTest::SetUp();
    setenv("TZ", "UTC0", 1);
    tzset();
    host_set_clock(&clock_);
    os_init_horloge();
  }
  void TearDown() override {
    os_init_horloge();
    host_set_clock(nullptr);
  }
  // Reads the clock with two free Values: {day, seconds}.
  std::pair<i32, i32> lit() {
    // Both Values start free, so os_date_heure binds them rather than treating them as settings;
    // each must come back as a long.
    Value j = kFreeValue;
    Value s = kFreeValue;
    OsDateHeure t{};
    EXPECT_EQ(os_date_heure(&j, &s, &t), 1);
    EXPECT_EQ(j.tag, qel_tag_long);
    EXPECT_EQ(s.tag, qel_tag_long);
    return {static_cast<i32>(j.data), static_cast<i32>(s.data)};
  }
  // The Values are passed by copy and the broken-down fields are thrown away. A bound Value sets
  // that part of the clock and a free one resets it, as
  // FreeValueResetsItsOffsetAndDoublesAreTruncated shows.
  qel_res regle(Value j, Value s) {
    OsDateHeure t{};
    return os_date_heure(&j, &s, &t);
  }
  HostVirtualClock clock_;
};

TEST_F(OsHorloge, DayNumbersOfKnownDates) {
  struct Case {
    int64_t epoch;
    i32 jour;
  };
  // Each epoch is a UTC midnight, so the seconds of the day must be 0. For example, 946684800 is
  // 2000-01-01 and reads as day 36526.
  const Case cases[] = {
      {-2208988800, 1},                                 // 1900-01-01
      {-2203977600, 59},                                // 1900-02-28
      {-2203891200, 61},                                // 1900-03-01 (29 February 1900 counts)
      {946684800, 36526},                               // 2000-01-01
      {951782400, 36585},                               // 2000-02-29
      {k20240101, kJour20240101}, {4107456000, 73109},  // 2100-02-28
  };
  for (const Case& c : cases) {
    clock_.set(c.epoch);
    EXPECT_EQ(lit(), std::make_pair(c.jour, 0)) << c.epoch;
  }
}

TEST_F(OsHorloge, ReadsLocalFieldsAndSecondsOfTheDay) {
  // 12 h 34 min 56 s is 43200 + 2040 + 56 = 45296 seconds into the day, and 789 is the millisecond
  // field checked below.
  clock_.set(k20240101 + 12 * 3600 + 34 * 60 + 56, 789);
  Value j = kFreeValue;
  Value s = kFreeValue;
  OsDateHeure t{};
  ASSERT_EQ(os_date_heure(&j, &s, &t), 1);
  EXPECT_EQ(static_cast<i32>(j.data), kJour20240101);
  EXPECT_EQ(static_cast<i32>(s.data), 45296);
  EXPECT_EQ(t.annee, 2024);
  EXPECT_EQ(t.mois, 1);
  EXPECT_EQ(t.jour, 1);
  EXPECT_EQ(t.heure, 12);
  EXPECT_EQ(t.minute, 34);
  EXPECT_EQ(t.seconde, 56);
  EXPECT_EQ(t.milliseconde, 789);
  // Bound Values that match are accepted, others fail.
  EXPECT_EQ(os_date_heure(&j, &s, &t), 1);
  Value autre = val_long(1);
  Value libre = kFreeValue;
  EXPECT_EQ(os_date_heure(&libre, &autre, &t), 1);  // a bound one sets offsets instead
}

TEST_F(OsHorloge, SettingTheClockThenReadingItLater) {
  clock_.set(k20240101 + 50000);
  // After setting, the clock reads exactly day D+10 and 3600 seconds, whatever the host time was
  // (50000 seconds into the day here).
  ASSERT_EQ(regle(val_long(kJour20240101 + 10), val_entier(3600)), 1);
  EXPECT_EQ(lit(), std::make_pair(kJour20240101 + 10, 3600));
  clock_.advance(10 * 1000);
  EXPECT_EQ(lit(), std::make_pair(kJour20240101 + 10, 3610));
  // Across the clock's midnight the day advances.
  clock_.advance((86400 - 3610 + 5) * 1000);
  EXPECT_EQ(lit(), std::make_pair(kJour20240101 + 11, 5));
}

TEST_F(OsHorloge, StampClockIsTheEngineClockWithItsOffsets) {
  clock_.set(k20240101 + 45296);
  qel_reglages_defaut();
  // Only the day is set; the free seconds Value leaves the host's 45296 seconds in place. The
  // stamp clock must then agree with lit().
  ASSERT_EQ(regle(val_long(kJour20240101 + 3), kFreeValue), 1);
  i32 jour = 0, secondes = 0;
  ASSERT_EQ(qel_horloge_jour_secondes(&jour, &secondes), 1);
  EXPECT_EQ(std::make_pair(jour, secondes), std::make_pair(kJour20240101 + 3, 45296));
  EXPECT_EQ(std::make_pair(jour, secondes), lit());
  qel_installe_horloge(nullptr);
}

TEST_F(OsHorloge, FreeValueResetsItsOffsetAndDoublesAreTruncated) {
  clock_.set(k20240101 + 100);
  // Day 1000 and 5000 seconds are set first, so the next call can show that a free day resets its
  // offset.
  ASSERT_EQ(regle(val_long(1000), val_long(5000)), 1);
  Value j = kFreeValue;
  Value s = kFreeValue;
  OsDateHeure t{};
  // s is bound to the double 7200.9; it is taken as the seconds and truncated to 7200, while the
  // free j brings the day back to the host's day.
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &s, 7200.9), 1);
  ASSERT_EQ(os_date_heure(&j, &s, &t), 1);
  release_value(&s);
  EXPECT_EQ(lit(), std::make_pair(kJour20240101, 7200));
}

TEST_F(OsHorloge, OffsetsBeyondADayAreCarriedWhole) {
  clock_.set(k20240101);
  // The host is at midnight, so only the offset shows. 200000 seconds is 2 × 86400 + 27200, so two
  // whole days are carried and 27200 seconds remain.
  ASSERT_EQ(regle(kFreeValue, val_long(200000)), 1);
  EXPECT_EQ(lit(), std::make_pair(kJour20240101 + 2, 200000 - 2 * 86400));
  ASSERT_EQ(regle(kFreeValue, val_long(-100000)), 1);
  // -100000 seconds is -2 × 86400 + 72800, so the day moves back by two and 72800 seconds remain.
  EXPECT_EQ(lit(), std::make_pair(kJour20240101 - 2, 2 * 86400 - 100000));
}

TEST_F(OsHorloge, OtherKindsFailAndChangeNothing) {
  clock_.set(k20240101);
  // A known setting is made first so the failing calls can be shown to leave it as it was.
  ASSERT_EQ(regle(val_long(500), val_long(600)), 1);
  Value chaine = kFreeValue;
  // The string holds digits, yet a string is refused as either the day or the seconds.
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &chaine, "12"), 1);
  EXPECT_EQ(regle(val_long(1), chaine), 0);
  EXPECT_EQ(regle(chaine, val_long(1)), 0);
  release_value(&chaine);
  EXPECT_EQ(lit(), std::make_pair(500, 600));
}

TEST_F(OsHorloge, DayNumberBeyond32BitsIsRefused) {
  clock_.set(k20240101);
  // INT32_MAX is still accepted as a day and read back unchanged.
  ASSERT_EQ(regle(val_long(INT32_MAX), kFreeValue), 1);
  EXPECT_EQ(lit().first, INT32_MAX);
  // One more day pushes the day past INT32_MAX. The read then returns 7 and leaves j free instead
  // of binding a wrapped number.
  clock_.advance(kMsParJour);
  Value j = kFreeValue;
  Value s = kFreeValue;
  OsDateHeure t{};
  EXPECT_EQ(os_date_heure(&j, &s, &t), 7);
  EXPECT_TRUE(est_libre(j));
}

TEST(OsGetTickCount, ReadsTheInstalledClock) {
  // The clock is built so that its tick count reads 123456. os_GetTickCount both returns that
  // count and stores it through its pointer.
  HostVirtualClock c(0, 0, 123456);
  host_set_clock(&c);
  u32 t = 0;
  EXPECT_EQ(os_GetTickCount(&t), 123456u);
  EXPECT_EQ(t, 123456u);
  host_set_clock(nullptr);
}

// ---- Programs ----

class OsProcessus : public EngineTest {
 protected:
  // Each test gets its own directory from mkdtemp. Output is captured in a buffer so each test can
  // check what the os_ calls traced.
  void SetUp() override {
    EngineTest::SetUp();
    char tmpl[] = "/tmp/qel_proc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    out_canal(qel_canal_tampon);
    out_capture_tampon().clear();
  }
  // Only the paths recorded in made_ are removed, then sub and the directory itself. Any other
  // file left behind makes the rmdir calls fail without notice.
  void TearDown() override {
    out_canal_log();
    std::vector<std::string> names = made_;
    for (const std::string& f : names) unlink(f.c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  // The path is recorded for removal before stat runs, so even a file that appears only later is
  // cleaned up.
  bool existe(const std::string& path) {
    made_.push_back(path);
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  // Reaps the child and requires exit code 0, so a child that failed inside also fails the test.
  void attend(u32 pid) {
    int code = -1;
    ASSERT_EQ(host_wait(pid, &code), 0);
    EXPECT_EQ(code, 0);
  }
  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(OsProcessus, WinExecStartsRealProgramsOnly) {
  EXPECT_EQ(os_WinExec("true", 0), 1);
  EXPECT_EQ(os_WinExec("/bin/false --x", 1), 1);  // started: its exit status is not awaited
  // A program that cannot be found, an empty line and a line of blanks each return 0.
  EXPECT_EQ(os_WinExec("/nonexistent/program a b", 0), 0);
  EXPECT_EQ(os_WinExec("", 0), 0);
  EXPECT_EQ(os_WinExec("   ", 0), 0);
  // The double quotes keep "a b" as a single argument, so one file with a space in its name is
  // made.
  std::string cmd = "touch \"" + dir_ + "/a b\"";
  ASSERT_EQ(os_WinExec(cmd.c_str(), 0), 1);
  // WinExec gives no pid to wait on, so the test polls for the file up to 400 × 5 ms, that is 2 s.
  for (int i = 0; i < 400 && !existe(dir_ + "/a b"); ++i) usleep(5000);
  EXPECT_TRUE(existe(dir_ + "/a b"));
  EXPECT_EQ(out_capture_tampon(), "");
}

TEST_F(OsProcessus, CreateProcessSplitsTheLineAndRunsInTheDirectory) {
  u32 pid = 0;
  // The line is split without a shell. The quoted "a b" is one word, c\"d becomes c"d, and e;f
  // stays literal, so exactly three files are made in dir_.
  ASSERT_EQ(os_CreateProcess("/usr/bin/touch", "touch \"a b\" c\\\"d e;f", dir_.c_str(), 1, &pid),
            1);
  attend(pid);
  EXPECT_TRUE(existe(dir_ + "/a b"));
  EXPECT_TRUE(existe(dir_ + "/c\"d"));
  EXPECT_TRUE(existe(dir_ + "/e;f"));
  // With no application given, the first word of the line names the program, and it is found
  // without a full path.
  ASSERT_EQ(os_CreateProcess(nullptr, "touch x", dir_.c_str(), 0, &pid), 1);
  attend(pid);
  EXPECT_TRUE(existe(dir_ + "/x"));
  EXPECT_EQ(out_capture_tampon(), "");
}

TEST_F(OsProcessus, RelativeApplicationIsTakenFromTheCurrentDirectory) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  // The program is a link in dir_, while the child's directory is dir_/sub. The relative name must
  // therefore be resolved from the current directory, and the child's output file lands in sub.
  ASSERT_EQ(symlink("/usr/bin/touch", (dir_ + "/prog").c_str()), 0);
  made_.push_back(dir_ + "/prog");
  char ancien[4096];
  ASSERT_NE(getcwd(ancien, sizeof ancien), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  u32 pid = 0;
  qel_res r = os_CreateProcess("prog", "prog made", (dir_ + "/sub").c_str(), 0, &pid);
  // The working directory is restored before r is checked, so a failed call cannot leave later
  // tests running in dir_.
  ASSERT_EQ(chdir(ancien), 0);
  ASSERT_EQ(r, 1);
  attend(pid);
  EXPECT_TRUE(existe(dir_ + "/sub/made"));
  EXPECT_EQ(out_capture_tampon(), "");
}

TEST_F(OsProcessus, SecondAttemptRunsTheApplicationInsideTheDirectory) {
  // "touch" is not in the current directory: the first attempt fails, the
  // second runs /usr/bin/touch with the command line's words after it.
  u32 pid = 0;
  // The space in the target name checks that the quoted command-line word survives the retry.
  std::string cible = dir_ + "/by retry";
  std::string cmd = "\"" + cible + "\"";
  // The retry joins the directory and the application into "/usr/bin/touch" and quotes it. The
  // command line is appended after it, and this joined line is what the trace records.
  ASSERT_EQ(os_CreateProcess("touch", cmd.c_str(), "/usr/bin", 0, &pid), 1);
  attend(pid);
  EXPECT_TRUE(existe(cible));
  EXPECT_EQ(out_capture_tampon(),
            "os_CreateProcess command_complete: \"/usr/bin/touch\" " + cmd + "\n\r");
}

TEST_F(OsProcessus, MissingProgramTracesBothAttemptsAndFails) {
  // pid is preset so the test can show that a failure leaves it untouched.
  u32 pid = 777;
  EXPECT_EQ(os_CreateProcess("missing-prog", "missing-prog a", "/nonexistent", 0, &pid), 0);
  EXPECT_EQ(pid, 777u);
  // A failure traces the joined line of the second attempt, then an error line with code 2.
  EXPECT_EQ(out_capture_tampon(),
            "os_CreateProcess command_complete: \"/nonexistent/missing-prog\" missing-prog a\n\r"
            "os_CreateProcess:          2\n\r");
  out_capture_tampon().clear();
  // With no application, no line and no directory, the joined program is the empty quoted string.
  EXPECT_EQ(os_CreateProcess(nullptr, "", nullptr, 0, &pid), 0);
  EXPECT_EQ(out_capture_tampon(),
            "os_CreateProcess command_complete: \"\" \n\ros_CreateProcess:          2\n\r");
}

}  // namespace
