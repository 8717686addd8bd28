// Several processes using copies of the library at once: transfers to one
// board type never overlap, a holder killed with SIGKILL frees the type
// lock, and logging across rotations keeps every line once and whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "tolvarn_fixture.h"

namespace tolvarn_test {
namespace {

// Copies the host program next to the library and points this process and every child at one
// shared simulation directory, so commands sent by the children show up in the checks made here.
// The environment variable is set before any fork so each child inherits it.
class TolvarnProcesses : public TolvarnHost {
 protected:
  void SetUp() override {
    TolvarnHost::SetUp();
    fs::copy_file(TOLVARN_HOST, dir_ / "tolvarn_host");
    fs::permissions(dir_ / "tolvarn_host", fs::perms::owner_all);
    setenv("QEL_USB_SIM_DIR", (dir_ / "sim").c_str(), 1);
    host_usb_sim_set_dir((dir_ / "sim").c_str());
    host_usb_sim_reset();
  }
  // The variable is removed before the base teardown so a later test never inherits this shared
  // directory.
  void TearDown() override {
    unsetenv("QEL_USB_SIM_DIR");
    TolvarnHost::TearDown();
  }

  // Starts the host program with arguments; its standard output goes to
  // *out_fd when given.
  pid_t spawn(std::vector<std::string> args, int* out_fd = nullptr) {
    int fds[2] = {-1, -1};
    // A pipe is made only when the caller wants the output; if it fails, -1 comes back before any
    // fork.
    if (out_fd && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      if (out_fd) {
        // The child's standard output becomes the pipe's write end, and it drops the read end it
        // does not use.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
      }
      std::string program = (dir_ / "tolvarn_host").string();
      // args is taken by value, so data() gives the writable char pointers execv needs; argv[0] is
      // the program path.
      std::vector<char*> argv{program.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails; _exit skips the test's exit handlers inside the child.
      _exit(127);
    }
    if (out_fd) {
      // The parent closes the write end, so a read sees end of file once the child exits.
      close(fds[1]);
      *out_fd = fds[0];
    }
    return pid;
  }
  // Gives the exit code, or -1 when the child ended by a signal such as SIGKILL.
  int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The 5 ms delay keeps each transfer open long enough for a second process to collide with it. The
// result should be 2 × 200 = 400 commands, and zero overlaps means the type lock serialized them.
TEST_F(TolvarnProcesses, TransfersOfTwoProcessesNeverOverlap) {
  HostUsbUnit unit = host_usb_sim_unit(3, kLun, 123456);
  unit.delay_ms = 5;
  host_usb_sim_add_unit(unit);
  ini(usb_ini());
  pid_t a = spawn({"send", "200"});
  pid_t b = spawn({"send", "200"});
  EXPECT_EQ(wait_exit(a), 0);
  EXPECT_EQ(wait_exit(b), 0);
  EXPECT_EQ(lun_commands().size(), 400u);
  EXPECT_EQ(host_usb_sim_overlaps(kLun), 0u);
}

// The holder writes "held\n" once it owns the lock, so the blocking 5-byte read waits for that.
// The lock file is then probed with a non-blocking flock: it must be busy while the holder lives
// and free once the kernel reaps the killed process.
TEST_F(TolvarnProcesses, AKilledHolderFreesTheLock) {
  int out = -1;
  pid_t holder = spawn({"hold"}, &out);
  char said[8] = {};
  ASSERT_EQ(read(out, said, 5), 5);
  EXPECT_STREQ(said, "held\n");
  close(out);
  int fd = open((dir_ / "locks" / "Event_LUN_USB.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  kill(holder, SIGKILL);
  wait_exit(holder);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  flock(fd, LOCK_UN);
  close(fd);
  // The library of this process takes the lock at once.
  plug(3, 123456);
  auto drivers = start();
  ASSERT_EQ(drivers.size(), 1u);
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{};
  EXPECT_TRUE(send(123456, &cmd, &reply, nullptr));
}

// Two processes per library each send 60 commands, so each board type should see 2 × 60 = 120
// commands, with board-ID queries left out of the count.
TEST_F(TolvarnProcesses, MixedLibrariesInFourProcessesNeverOverlap) {
  fs::copy_file(PELLARN_LIBRARY, dir_ / "libPellarn.so");
  HostUsbUnit lun = host_usb_sim_unit(3, kLun, 123456);
  lun.delay_ms = 2;
  host_usb_sim_add_unit(lun);
  HostUsbUnit dav = host_usb_sim_unit(4, 2, 345678);
  dav.delay_ms = 2;
  host_usb_sim_add_unit(dav);
  ini(usb_ini());
  write_file(dir_ / "Pellarn.ini",
             "[DAVBOARD]\nNB_Drivers=1\n1=U\n[U]\nDriverName=dav\nLinkType=USB\n"
             "USBReconnectionTimeout=1000\n");
  std::vector<pid_t> children;
  for (const char* job : {"send", "davsend", "send", "davsend"}) {
    children.push_back(spawn({job, "60"}));
  }
  for (pid_t c : children) EXPECT_EQ(wait_exit(c), 0);
  EXPECT_EQ(lun_commands().size(), 120u);
  size_t davCommands = 0;
  for (const auto& c : host_usb_sim_commands(2)) davCommands += c.command != kBoardIdCommand;
  EXPECT_EQ(davCommands, 120u);
  EXPECT_EQ(host_usb_sim_overlaps(kLun), 0u);
  EXPECT_EQ(host_usb_sim_overlaps(2), 0u);
}

// A 60-byte file limit forces many rotations. The expected total is 2 processes × 5000 calls × 2
// lines = 4 × kCalls.
TEST_F(TolvarnProcesses, TwoProcessesLogAcrossRotations) {
  constexpr int kCalls = 5000;  // two lines each
  ini("[TRACE]\ndebug=yes\nfileOutput=yes\nlog_level=ERROR\nmax_logfile_size=60\n"
      "max_nb_logfiles=200\n");
  pid_t a = spawn({"log", "1", std::to_string(kCalls)});
  pid_t b = spawn({"log", "2", std::to_string(kCalls)});
  EXPECT_EQ(wait_exit(a), 0);
  EXPECT_EQ(wait_exit(b), 0);
  std::string all;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    // rfind with position 0 is a prefix test on the file name.
    if (name.rfind("logTolvarn", 0) != 0) continue;
    ++files;
    all += read_file(e.path());
  }
  EXPECT_GT(files, 2);
  const std::regex line(
      R"(\d\d/\d+/\d+ \d+:\d+:\d+ - ERROR_LOG_LEVEL - CRouter::SendCommand(: Canot SendCmd to (\d+) \(pDriver is NIL\) !!!)?)");
  std::map<std::string, int> seen;
  int entries = 0;
  std::istringstream in(all);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    ++entries;
    if (m[2].matched) ++seen[m[2]];
  }
  EXPECT_EQ(entries, 4 * kCalls);
  // 2 × kCalls distinct ids, each seen once, means no line was lost or written twice.
  EXPECT_EQ(seen.size(), 2u * kCalls);
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
}

}  // namespace
}  // namespace tolvarn_test
