// The host services of the shared libraries: the private-profile reader, the
// debugger-output sink, the beep recorder and the library file services.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/beep.h"
#include "host/debug_sink.h"
#include "host/lib_files.h"
#include "host/profile.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory, an empty debug sink and a zero beep count; TearDown
// also unsets both sink variables so that no file sink carries over into later tests.
class HostLibServices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "host_lib_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    host_debug_sink_clear();
    host_beep_reset();
  }
  void TearDown() override {
    unsetenv("QEL_DEBUG_SINK");
    unsetenv("QEL_BEEP_SINK");
    host_debug_sink_clear();
    host_beep_reset();
    fs::remove_all(dir_);
  }
  void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Fills the buffer with '#' so that a missing terminator would show, checks for a NUL at the
  // returned length n, and returns the first n bytes.
  std::string get(const char* section, const char* key, const char* def, size_t size = 64) {
    std::string buf(size, '#');
    size_t n = host_private_profile_string(ini().c_str(), section, key, def, buf.data(), size);
    EXPECT_EQ(buf[n], '\0');
    return buf.substr(0, n);
  }
  std::string ini() { return (dir_ / "a.ini").string(); }
  fs::path dir_;
};

TEST_F(HostLibServices, ProfileStrings) {
  write(dir_ / "a.ini",
        "; comment\r\n"
        "top=outside\r\n"
        "[Debug]\r\n"
        "  LogMode  =  FILE  \r\n"
        "Quoted=\"  spaced  \"\n"
        "Single='x'\n"
        "Half=\"open\n"
        "Empty=\n"
        "Dup=first\n"
        "Dup=second\n"
        "Eq=a=b\n"
        "[ other ]\n"
        "LogMode=OTHER\n"
        "[DEBUG]\n"
        "Late=yes\n");
  const struct {
    const char* section;
    const char* key;
    const char* def;
    size_t size;
    std::string expected;
  } cases[] = {
      {"DEBUG", "LOGMODE", "NO", 64, "FILE"},    {"debug", "logmode", "NO", 64, "FILE"},
      {"Debug", "Quoted", "", 64, "  spaced  "}, {"Debug", "Single", "", 64, "x"},
      {"Debug", "Half", "", 64, "\"open"},       {"Debug", "Empty", "def", 64, ""},
      {"Debug", "Dup", "", 64, "first"},         {"Debug", "Eq", "", 64, "a=b"},
      {"Other", "LogMode", "", 64, "OTHER"},     {"Debug", "Late", "no", 64, "yes"},
      {"Debug", "Missing", "def  ", 64, "def"},  {"Debug", "Missing", nullptr, 64, ""},
      {"Nowhere", "LogMode", "d", 64, "d"},      {"Debug", "top", "d", 64, "d"},
      {"Debug", "LogMode", "", 3, "FI"},         {"Debug", "LogMode", "", 1, ""},
  };
  // Sections and keys ignore case; blanks around keys and unquoted values are trimmed; matching
  // quotes are stripped and a lone quote is kept; the first duplicate wins; a later section with
  // the same name still counts; the default loses its trailing blanks; a key before any section
  // belongs to none; size 3 yields two characters.
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.section, c.key, c.def, c.size), c.expected) << c.section << "/" << c.key;
  }
  // A missing file falls back to the default, cut to three characters plus a NUL; the return value
  // counts the characters written.
  char none[4] = "abc";
  EXPECT_EQ(host_private_profile_string((dir_ / "missing.ini").c_str(), "Debug", "LogMode", "dflt",
                                        none, sizeof none),
            3u);
  EXPECT_STREQ(none, "dfl");
}

TEST_F(HostLibServices, ProfileIntegers) {
  // C yields its leading digits, D and E yield 0 rather than the default, and F saturates at
  // LONG_MAX; the default 5 applies only to the missing key G and to the missing file.
  write(dir_ / "a.ini", "[S]\nA=42\nB= -7 \nC=12abc\nD=abc\nE=\nF=99999999999999999999\n");
  const struct {
    const char* key;
    long expected;
  } cases[] = {{"A", 42}, {"B", -7}, {"C", 12}, {"D", 0}, {"E", 0}, {"F", LONG_MAX}, {"G", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(host_private_profile_int(ini().c_str(), "S", c.key, 5), c.expected) << c.key;
  }
  EXPECT_EQ(host_private_profile_int((dir_ / "none.ini").c_str(), "S", "A", 5), 5);
}

TEST_F(HostLibServices, DebugSinkAndBeeps) {
  host_debug_output("one\n");
  // A null string adds nothing.
  host_debug_output(nullptr);
  EXPECT_EQ(host_debug_sink_text(), "one\n");
  // Once the variable names a file, output goes both to the in-memory sink and to the file, with
  // bytes above 0x7f unchanged; the file only gets what was written after it was set.
  setenv("QEL_DEBUG_SINK", (dir_ / "dbg.txt").c_str(), 1);
  host_debug_output("two \xe9\n");
  EXPECT_EQ(host_debug_sink_text(), "one\ntwo \xe9\n");
  EXPECT_EQ(read(dir_ / "dbg.txt"), "two \xe9\n");
  host_beep(kHostBeepDefault);
  EXPECT_EQ(host_beep_count(), 1u);
  // Each beep is counted whether or not a sink file is named; with one, a line of "beep" and the
  // type is also written to it.
  setenv("QEL_BEEP_SINK", (dir_ / "beeps.txt").c_str(), 1);
  host_beep(16);
  EXPECT_EQ(host_beep_count(), 2u);
  EXPECT_EQ(read(dir_ / "beeps.txt"), "beep 16\n");
}

TEST_F(HostLibServices, AppendsOnlyToOwnRegularFiles) {
  fs::path log = dir_ / "log.txt";
  // The file is created with mode 0600 and appended to on later calls.
  ASSERT_EQ(host_append_own_file(log.c_str(), "ab", 2), 0);
  ASSERT_EQ(host_append_own_file(log.c_str(), "cd", 2), 0);
  EXPECT_EQ(read(log), "abcd");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  write(dir_ / "target", "keep");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  // Appending through a symlink fails and leaves the target as it was; a directory is refused too.
  EXPECT_NE(host_append_own_file((dir_ / "link").c_str(), "x", 1), 0);
  EXPECT_EQ(read(dir_ / "target"), "keep");
  EXPECT_NE(host_append_own_file(dir_.c_str(), "x", 1), 0);
}

TEST_F(HostLibServices, FirstFileWithSuffix) {
  std::string name;
  // A missing directory and an empty one both give false.
  EXPECT_FALSE(host_first_file_with_suffix((dir_ / "none").c_str(), ".ulp", &name));
  EXPECT_FALSE(host_first_file_with_suffix(dir_.c_str(), ".ulp", &name));
  write(dir_ / "z.ulp", "");
  write(dir_ / "M.ULP", "");
  write(dir_ / "b.UlP", "");
  write(dir_ / "a.ulpx", "");
  fs::create_directory(dir_ / "A.ulp");
  // The suffix match ignores case, "a.ulpx" and the directory "A.ulp" do not count, and of the
  // three matching files, M.ULP is the one expected.
  ASSERT_TRUE(host_first_file_with_suffix(dir_.c_str(), ".ulp", &name));
  EXPECT_EQ(name, "M.ULP");
}

TEST_F(HostLibServices, CreateBesideAndReplace) {
  fs::path dest = dir_ / "dest.bin";
  write(dest, "old");
  std::string temp;
  host_file f = 0;
  // The temporary file is made in dest's directory; dest keeps its old content until
  // host_replace_file, which also removes the temporary name.
  ASSERT_EQ(host_create_beside(dest.c_str(), &temp, &f), 0);
  EXPECT_EQ(fs::path(temp).parent_path(), dir_);
  u32 put = 0;
  ASSERT_EQ(host_file_write(f, "new", 3, &put), 0);
  ASSERT_EQ(host_file_close(f), 0);
  EXPECT_EQ(read(dest), "old");
  ASSERT_EQ(host_replace_file(temp.c_str(), dest.c_str()), 0);
  EXPECT_EQ(read(dest), "new");
  EXPECT_FALSE(fs::exists(temp));
  // Fails when the destination's parent directory does not exist.
  EXPECT_NE(host_create_beside((dir_ / "no" / "x").c_str(), &temp, &f), 0);
}

TEST_F(HostLibServices, ModulePathOfAFunctionIsThisProgram) {
  std::string path;
  ASSERT_TRUE(host_module_path_of(reinterpret_cast<const void*>(&host_beep), &path));
  std::string self = fs::canonical("/proc/self/exe").string();
  // The returned path uses backslashes as separators, so the program's own path is converted
  // before the two final components are compared.
  for (char& c : self) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(path.substr(path.rfind('\\')), self.substr(self.rfind('\\')));
  int local = 0;
  // The address of a stack variable lies in no module.
  EXPECT_FALSE(host_module_path_of(&local, &path));
}

}  // namespace
