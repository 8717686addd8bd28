// Tests of command-line splitting, program spawning, the virtual clock and
// the replaceable random source.
#include "host/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/clock.h"

namespace {

using Args = std::vector<std::string>;

// One splitting case: the line, whether its first word is a program name (which has its own
// quoting rules), and the arguments expected.
struct SplitCase {
  const char* line;
  bool program_first;
  Args expected;
};

TEST(HostSplitCommandLine, WindowsRules) {
  const SplitCase cases[] = {
      {"", false, {}},
      {"   \t ", false, {}},
      {"a b  c", false, {"a", "b", "c"}},
      {"  lead\ttab  trail  ", false, {"lead", "tab", "trail"}},
      {"\"a b\" c", false, {"a b", "c"}},
      {"x\"a b\"y", false, {"xa by"}},
      {"\"\" x \"\"", false, {"", "x", ""}},
      {"\"a\"\"b\"", false, {"a\"b"}},
      {"a\\\\b c\\", false, {"a\\\\b", "c\\"}},  // backslashes alone are kept
      {"a\\\"b", false, {"a\"b"}},               // \" is a literal quote
      {"a\\\\\"b c\"", false, {"a\\b c"}},       // \\" : one backslash, quote opens
      {"a\\\\\\\"b", false, {"a\\\"b"}},         // \\\" : one backslash and a quote
      {"\"unclosed arg", false, {"unclosed arg"}},
      {"\"C:\\Program Files\\app.exe\" -x \"y z\"",
       true,
       {"C:\\Program Files\\app.exe", "-x", "y z"}},
      {"c:\\dir\\app.exe a\\\"b", true, {"c:\\dir\\app.exe", "a\"b"}},
      {"prog\\\" rest", true, {"prog\\ rest"}},  // program name: no backslash escapes
      {"prog", true, {"prog"}},
  };
  for (const SplitCase& c : cases) {
    // Streaming the line into the failure message shows which case failed.
    EXPECT_EQ(host_split_command_line(c.line, c.program_first), c.expected) << c.line;
  }
  // A null line gives no arguments, even when a program name is expected.
  EXPECT_TRUE(host_split_command_line(nullptr, true).empty());
}

// Spawns, then waits. A spawn error is returned as is; otherwise the result is host_wait's, with
// the exit status stored through code.
int run_and_wait(const char* program, const Args& argv, const char* dir, bool search, int* code) {
  u32 pid = 0;
  int rc = host_spawn(program, argv, dir, search, &pid);
  if (rc != 0) return rc;
  return host_wait(pid, code);
}

TEST(HostSpawn, ExitCodesOfRealPrograms) {
  int code = -1;
  // With search false the path is used as given and argv is empty; with search true, "false" is
  // looked up and its exit code 1 comes back.
  ASSERT_EQ(run_and_wait("/bin/true", {}, nullptr, false, &code), 0);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(run_and_wait("false", {"false"}, nullptr, true, &code), 0);
  EXPECT_EQ(code, 1);
}

TEST(HostSpawn, MissingProgramOrDirectoryGivesTheSystemError) {
  u32 pid = 0;
  // A missing program gives ENOENT whether it is named by path or found by search, and so does an
  // empty name; a missing working directory only has to fail.
  EXPECT_EQ(host_spawn("/nonexistent/program", {}, nullptr, false, &pid), ENOENT);
  EXPECT_EQ(host_spawn("no-such-program-here", {}, nullptr, true, &pid), ENOENT);
  EXPECT_EQ(host_spawn("", {}, nullptr, true, &pid), ENOENT);
  EXPECT_NE(host_spawn("/bin/true", {}, "/nonexistent/dir", false, &pid), 0);
}

// Makes a directory for each test. TearDown unlinks only the names recorded by exists, so rmdir
// succeeds only if every file the test made was checked through exists.
class HostSpawnDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_spawn_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& f : made_) unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  bool exists(const std::string& name) {
    // The name is recorded before the check, so even a file that turns out to be missing is still
    // cleaned up.
    made_.push_back(name);
    struct stat st;
    return stat((dir_ + "/" + name).c_str(), &st) == 0;
  }
  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(HostSpawnDir, ArgumentsReachTheProgramUnchangedInItsDirectory) {
  // No shell: ';', '$' and quotes inside an argument are plain characters.
  int code = -1;
  // Split with program_first, this gives touch the four arguments "a b", c"d, e;f and $(g); each
  // has to turn up as a file of exactly that name.
  Args argv = host_split_command_line("touch \"a b\" c\\\"d \"e;f\" $(g)", true);
  ASSERT_EQ(run_and_wait("touch", argv, dir_.c_str(), true, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(exists("a b"));
  EXPECT_TRUE(exists("c\"d"));
  EXPECT_TRUE(exists("e;f"));
  EXPECT_TRUE(exists("$(g)"));
}

TEST(HostSpawn, ChildInheritsNoPrivateDescriptor) {
  int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // A descriptor of at least 3 is not one of the standard streams the child is meant to keep.
  ASSERT_GE(fd, 3);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int code = -1;
  // test -e inside the child probes its own descriptor table: exit 1 means the descriptor did not
  // reach it. The probe of descriptor 1, exiting 0, shows the probe itself works.
  ASSERT_EQ(run_and_wait("test", {"test", "-e", path}, nullptr, true, &code), 0);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(run_and_wait("test", {"test", "-e", "/proc/self/fd/1"}, nullptr, true, &code), 0);
  EXPECT_EQ(code, 0);
  close(fd);
}

TEST(HostSpawn, EndedChildrenAreCollected) {
  u32 pid = 0;
  ASSERT_EQ(host_spawn("/bin/true", {}, nullptr, false, &pid), 0);
  // Once collected, the child can no longer be waited for.
  for (int i = 0; i < 200; ++i) {
    host_reap_children();
    int code = 0;
    usleep(5000);
    if (waitpid(static_cast<pid_t>(pid), &code, WNOHANG) < 0) break;
  }
  int code = 0;
  EXPECT_EQ(host_wait(pid, &code), ECHILD);
}

// Ids that are not children started by host_spawn are refused without
// waiting: neither a spawned child nor one forked elsewhere is collected by
// them, and each can still be waited for by its owner.
TEST(HostSpawn, OnlyOwnChildrenAreWaitedFor) {
  u32 spawned = 0;
  ASSERT_EQ(host_spawn("/bin/true", {}, nullptr, false, &spawned), 0);
  pid_t forked = fork();
  ASSERT_GE(forked, 0);
  if (forked == 0) _exit(7);
  // Ids 0, all ones, a child forked directly and id 1: none is a host_spawn child, so each must be
  // refused without writing code.
  const u32 foreign[] = {0, 0xFFFFFFFFu, static_cast<u32>(forked), 1};
  for (u32 id : foreign) {
    int code = -5;
    EXPECT_EQ(host_wait(id, &code), ECHILD) << id;
    EXPECT_EQ(code, -5) << id;
  }
  int status = 0;
  // The forked child can still be waited for with its exit code 7, so host_wait did not collect
  // it.
  ASSERT_EQ(waitpid(forked, &status, 0), forked);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  int code = -1;
  ASSERT_EQ(host_wait(spawned, &code), 0);
  EXPECT_EQ(code, 0);
}

TEST(HostVirtualClock, SetAndAdvance) {
  // Starts at second 1000, millisecond 900, tick 50. Advancing 250 ms gives 900 + 250 = 1150 ms,
  // which is second 1001 and 150 ms, and tick 50 + 250 = 300.
  HostVirtualClock c(1000, 900, 50);
  c.advance(250);
  EXPECT_EQ(c.now().seconds, 1001);
  EXPECT_EQ(c.now().millis, 150u);
  EXPECT_EQ(c.ticks(), 300u);
  c.set(-1, 500);  // before 1970: milliseconds stay within 0..999
  EXPECT_EQ(c.now().seconds, -1);
  EXPECT_EQ(c.now().millis, 500u);
  // 0xFFFFFFFF plus 2 wraps in 32 bits to 1.
  c.set_ticks(0xFFFFFFFFu);
  c.advance(2);
  EXPECT_EQ(c.ticks(), 1u);  // the tick count wraps
}

TEST(HostClock, InstalledClockIsUsedUntilRemoved) {
  // Three days in seconds, 7 ms and tick 42. Once the clock is removed, host_clock reads the real
  // time, which is far past that value.
  HostVirtualClock c(86400 * 3, 7, 42);
  host_set_clock(&c);
  EXPECT_EQ(host_clock().now().seconds, 86400 * 3);
  EXPECT_EQ(host_clock().ticks(), 42u);
  host_set_clock(nullptr);
  EXPECT_GT(host_clock().now().seconds, 1600000000);
}

TEST(HostClock, LocalTimeSplitsTheInstant) {
  // A UTC zone set through tzset makes the local split independent of the machine's zone.
  setenv("TZ", "UTC0", 1);
  tzset();
  HostLocalTime t{};
  // 2024-02-29 13:45:30.250 UTC
  ASSERT_TRUE(host_local_time(HostInstant{1709214330, 250}, &t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 30);
  EXPECT_EQ(t.millis, 250);
}

// A fixed source: seeding stores the value and every draw returns it, which shows that
// host_seed_random and host_random15 both go to the installed source.
class FixedRandom : public HostRandom {
 public:
  void seed(u32 s) override { value = s; }
  u32 next15() override { return value; }
  u32 value = 0;
};

TEST(HostRandom, SeededSourceRepeatsAndStaysIn15Bits) {
  std::vector<u32> first;
  host_seed_random(1234);
  for (int i = 0; i < 50; ++i) first.push_back(host_random15());
  host_seed_random(1234);
  for (int i = 0; i < 50; ++i) {
    u32 v = host_random15();
    EXPECT_EQ(v, first[i]);
    // 32767 is the largest 15-bit value.
    EXPECT_LE(v, 32767u);
  }
  FixedRandom fixed;
  host_set_random(&fixed);
  host_seed_random(77);
  EXPECT_EQ(host_random15(), 77u);
  // Removing the source restores the default for later tests.
  host_set_random(nullptr);
}

}  // namespace
