// Whole-program runs under hostile limits: a capped address space, and a
// temporary directory whose name is too long. The built Pelvorn runs as a
// child with its own directories; its status, trace and standard error are
// checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

namespace {

constexpr const char* kPelvorn = QEL_PELVORN_BINARY;
constexpr rlim_t kKiB = 1024;
// Below 4 GiB: the full arena cannot be reserved, a halved one can.
constexpr rlim_t kLimitBelowFullArena = 4000000 * kKiB;
// Enough to start the program, too little for the smallest arena.
constexpr rlim_t kLimitBelowArenaFloor = 200000 * kKiB;
constexpr size_t kOverlongTemp = 300;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr const char* kSanitizerSkip =
    "AddressSanitizer reserves terabytes of shadow memory, so no sanitized program starts under "
    "an address-space limit; run this test from a build without QEL_SANITIZE";

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

struct Outcome {
  int status = -1;
  std::string trace;
  std::string errors;
  std::string report;
};

class PelvornLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/qel-limits-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    tmp_ = root_ + "/tmp";
    work_ = root_ + "/work";
    prog_ = root_ + "/prog";
    for (const std::string& d : {tmp_, work_, prog_}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  // Runs Pelvorn in the working directory with TMPDIR tmpdir, its address
  // space capped at limit bytes (0: no cap).
  Outcome run(const std::vector<std::string>& args, const std::string& tmpdir, rlim_t limit = 0) {
    const std::string errors = root_ + "/stderr.txt";
    Outcome r;
    r.status = run_program(kPelvorn, args,
                           {.cwd = work_,
                            .env = {"TMPDIR=" + tmpdir, "LANG=C", "PATH=/usr/bin:/bin"},
                            .stderr_path = errors,
                            .address_limit = limit})
                   .status;
    r.trace = contents(tmpdir + "/pelvorn.txt");
    r.errors = contents(errors);
    r.report = contents(work_ + "/rapport.txt");
    unlink((work_ + "/rapport.txt").c_str());
    return r;
  }

  std::string root_, tmp_, work_, prog_;
};

TEST_F(PelvornLimits, ExampleRunsAlikeBelowFourGigabytesOfAddressSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << kSanitizerSkip;
  const std::vector<std::string> args = {"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"};
  Outcome free_run = run(args, tmp_);
  Outcome capped = run(args, tmp_, kLimitBelowFullArena);
  EXPECT_EQ(capped.status, 0) << capped.errors;
  EXPECT_EQ(free_run.status, 0) << free_run.errors;
  EXPECT_NE(capped.report.find("verdict: "), std::string::npos) << capped.trace;
  EXPECT_EQ(capped.report, free_run.report);
  EXPECT_NE(capped.trace.find("nombre de defauts: 2\n"), std::string::npos) << capped.trace;
}

TEST_F(PelvornLimits, TooLittleAddressSpaceIsSaidAndFails) {
  if (kAddressSanitizer) GTEST_SKIP() << kSanitizerSkip;
  Outcome r = run({"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"}, tmp_, kLimitBelowArenaFloor);
  EXPECT_NE(r.status, 0);
  const std::string said = "engine memory could not be reserved";
  EXPECT_NE(r.errors.find(said), std::string::npos) << r.errors;
  EXPECT_EQ(r.trace.rfind("QUENTRAX 2.2.0g. ", 0), 0u) << r.trace;
  EXPECT_NE(r.trace.find(said), std::string::npos) << r.trace;
  EXPECT_EQ(r.trace.find("lpCmdLine"), std::string::npos) << "start-up stops there";
  EXPECT_EQ(r.report, "");
}

// An overlong TMPDIR is refused with a line on standard error; nothing is
// made at the root of the file system in its place.
TEST_F(PelvornLimits, OverlongTemporaryDirectoryIsRefusedNotReplaced) {
  const bool root_temp_before = present("/temp");
  std::string deep = tmp_;
  while (deep.size() < kOverlongTemp) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep;
  }
  ASSERT_GT(deep.size(), 255u);
  Outcome r = run({"-b", "x", "-d", prog_}, deep);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("temporary directory refused"), std::string::npos) << r.errors;
  if (!root_temp_before) {
    EXPECT_FALSE(present("/temp")) << "a directory was made at the root";
  }
  EXPECT_FALSE(present(deep + "/pelvorn.txt"));
}

}  // namespace
