// Temporary directory and names, joining, splitting and searching paths.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/files/files.h"
#include "engine/tests/support.h"
#include "host/files.h"

namespace {

// Uses stat, which follows symbolic links, so a link whose target does not exist reports false.
bool present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Creates or truncates the file and writes one byte, only to occupy a name.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Each test gets a fresh directory made by mkdtemp under the host's private temporary directory;
// TearDown clears the drive roots and system directories the test pointed into it, then removes
// the whole tree.
class Paths : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string tmpl = std::string(host_private_temp_dir()) + "/paths-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so tmpl holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    host_reset_system_dirs();
    host_reset_drive_roots();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string p(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Gives "<failed>" instead of the buffer when the call does not succeed, so a comparison fails
// visibly rather than reading unset bytes.
std::string temp_dir() {
  char out[kPathBuffer];
  if (msdos_TempDirectory(out) != qel_res_ok) return "<failed>";
  return out;
}

// The text is copied out before release_value, so the returned string does not depend on the
// released value.
std::string temp_name() {
  Value v = kFreeValue;
  if (msdos_TempFileName(&v) != qel_res_ok) return "<failed>";
  std::string s = string_text(v);
  release_value(&v);
  return s;
}

// Translates an application path (drive letter, backslashes) to its host form, or gives "<too
// long>" when host_path refuses the 4096-byte buffer.
std::string host_of(const std::string& app) {
  char buf[4096];
  return host_path(app.c_str(), buf, sizeof buf) ? buf : "<too long>";
}

// ---- Temporary directory ----

TEST_F(Paths, TempDirectoryIsTheSystems) {
  HostSystemDirs dirs{};
  // Drive d is rooted at the test directory, so the final check that no "win" entry appears there
  // shows the windows directory was not used.
  dirs.windows = "D:\\win";  // never consulted while the temporary path answers
  host_set_drive_root('d', dir_.c_str());
  host_set_system_dirs(dirs);
  std::string t = temp_dir();
  ASSERT_EQ(t.back(), '\\');
  const char* tmpdir = getenv("TMPDIR");
  // With TMPDIR unset or empty, the expected host form is "/tmp/".
  EXPECT_EQ(host_of(t), std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/");
  EXPECT_FALSE(present(p("win")));
}

// With an empty temporary path, the cases show that only a windows directory on "D:" gets a "temp"
// subfolder, with a trailing backslash not doubled; "d:", "C:" or no windows directory all fall
// back to c:\temp\.
TEST_F(Paths, WithoutATempPathTheWindowsDriveDecides) {
  host_set_drive_root('c', (dir_ + "/c").c_str());
  host_set_drive_root('d', (dir_ + "/d").c_str());
  mkdir(p("c").c_str(), 0700);
  mkdir(p("d").c_str(), 0700);
  struct Case {
    const char* windows;  // nullptr: the system has none
    const char* expected;
    const char* made;
  } cases[] = {
      {"D:\\win", "D:\\win\\temp\\", "d/win/temp"},
      {"D:\\win\\", "D:\\win\\temp\\", "d/win/temp"},
      {"d:\\win", "c:\\temp\\", "c/temp"},
      {"C:\\windows", "c:\\temp\\", "c/temp"},
      {nullptr, "c:\\temp\\", "c/temp"},
  };
  // Only d/win is made beforehand; each "made" folder is created by the call itself.
  mkdir(p("d/win").c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows ? c.windows : "none");
    HostSystemDirs dirs{};
    dirs.temp = "";
    dirs.windows = c.windows ? c.windows : "";
    host_set_system_dirs(dirs);
    EXPECT_EQ(temp_dir(), c.expected);
    EXPECT_TRUE(present(p(c.made)));
  }
  // Nothing can be made: the root of drive c does not exist.
  host_set_drive_root('c', (dir_ + "/absent/deeper").c_str());
  HostSystemDirs dirs{};
  dirs.temp = "";
  host_set_system_dirs(dirs);
  char out[kPathBuffer];
  // No temporary path, no windows directory, and drive c cannot be created, so the call reports
  // qel_res_echec.
  EXPECT_EQ(msdos_TempDirectory(out), qel_res_echec);
}

// ---- Temporary names ----

TEST_F(Paths, TempNamesCountFromOneAndAreCreatedPrivately) {
  host_set_drive_root('x', dir_.c_str());
  HostSystemDirs dirs{};
  // Drive x is rooted at the test directory, so the names land directly in it.
  dirs.temp = "X:\\";
  host_set_system_dirs(dirs);
  EXPECT_EQ(temp_name(), "X:\\~qel1.tmp");
  struct stat st;
  ASSERT_EQ(stat(p("~qel1.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Masking with 0777 drops the file-type bits; 0600 means read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(temp_name(), "X:\\~qel2.tmp") << "a name given out is taken";
  touch(p("~qel4.tmp"));
  // Names 1 and 2 exist and 4 was planted, so the search gives 3 and then skips 4 to give 5.
  EXPECT_EQ(temp_name(), "X:\\~qel3.tmp");
  EXPECT_EQ(temp_name(), "X:\\~qel5.tmp");
  unlink(p("~qel1.tmp").c_str());
  // With 1 deleted the next request gives 1 again, so each search starts over from 1.
  EXPECT_EQ(temp_name(), "X:\\~qel1.tmp") << "nothing is remembered between requests";
  mkdir(p("~qel6.tmp").c_str(), 0700);
  EXPECT_EQ(temp_name(), "X:\\~qel7.tmp") << "a directory of that name counts";
}

TEST_F(Paths, TempNameLeavesAPlantedLinkAlone) {
  host_set_drive_root('x', dir_.c_str());
  HostSystemDirs dirs{};
  dirs.temp = "X:\\";
  host_set_system_dirs(dirs);
  // The link points at a name that does not exist, so it counts as taken while present() on it
  // would report false.
  ASSERT_EQ(symlink(p("target").c_str(), p("~qel1.tmp").c_str()), 0);
  EXPECT_EQ(temp_name(), "X:\\~qel2.tmp");
  EXPECT_FALSE(present(p("target"))) << "the link must not be followed";
}

TEST_F(Paths, TempNameFailsWhenEveryCounterIsTaken) {
  host_set_drive_root('x', dir_.c_str());
  HostSystemDirs dirs{};
  dirs.temp = "X:\\";
  host_set_system_dirs(dirs);
  // Fills every counter from 1 to 9999; the failure must leave the value free, and freeing the
  // last name makes it the answer.
  for (int i = 1; i <= 9999; ++i) touch(p("~qel" + std::to_string(i) + ".tmp"));
  Value v = kFreeValue;
  EXPECT_EQ(msdos_TempFileName(&v), qel_res_echec);
  EXPECT_TRUE(est_libre(v));
  unlink(p("~qel9999.tmp").c_str());
  EXPECT_EQ(temp_name(), "X:\\~qel9999.tmp");
}

// ---- Join and split ----

TEST(PathNames, Join) {
  // A separator is added only when the directory does not end with one, and that added separator
  // is always a backslash; a name with a drive letter replaces the directory, and an empty
  // directory gives the name alone.
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  } cases[] = {
      {"c:\\dir", "f.txt", "c:\\dir\\f.txt"},
      {"c:\\dir\\", "f.txt", "c:\\dir\\f.txt"},
      {"/usr/share", "f.txt", "/usr/share\\f.txt"},
      {"/usr/share/", "f.txt", "/usr/share/f.txt"},
      {"", "f.txt", "f.txt"},
      {"c:\\dir", "d:\\x\\f.txt", "d:\\x\\f.txt"},
      {"c:\\dir", "d:f.txt", "d:f.txt"},
      {"c:", "temp", "c:\\temp"},
      {"rel", "sub\\f", "rel\\sub\\f"},
  };
  for (const Case& c : cases) {
    // Preset to "junk" so an output the call never writes cannot pass.
    char out[kPathBuffer] = "junk";
    EXPECT_EQ(msdos_JoinPath(c.dir, c.name, out), qel_res_ok);
    EXPECT_STREQ(out, c.expected) << c.dir << " + " << c.name;
  }
  // 250 characters, a backslash and "name.txt" make 259; the call still reports qel_res_ok but
  // writes an empty path.
  std::string longdir(250, 'd');
  char out[kPathBuffer];
  EXPECT_EQ(msdos_JoinPath(longdir.c_str(), "name.txt", out), qel_res_ok);
  EXPECT_STREQ(out, "") << "an overlong join gives no path rather than a cut one";
}

TEST(PathNames, Split) {
  // Splits at the last separator of either kind, dropping it; a colon is not a separator, so
  // "c:f.txt" is all name, and a lone leading backslash leaves an empty directory.
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
  } cases[] = {
      {"c:\\dir\\f.txt", "f.txt", "c:\\dir"},
      {"/usr/share/f.txt", "f.txt", "/usr/share"},
      {"c:\\mixed/sub\\f", "f", "c:\\mixed/sub"},
      {"f.txt", "f.txt", ""},
      {"\\f.txt", "f.txt", ""},
      {"c:f.txt", "c:f.txt", ""},
      {"c:\\dir\\", "", "c:\\dir"},
  };
  for (const Case& c : cases) {
    char name[kPathBuffer] = "junk";
    char dir[kPathBuffer] = "junk";
    EXPECT_EQ(msdos_SplitPath(c.path, name, dir), qel_res_ok);
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
  }
}

TEST(PathNames, HostFormOfApplicationPaths) {
  // Drive q maps to /srv/q; a drive with no root set, such as C, is simply removed, giving "/x".
  host_set_drive_root('q', "/srv/q");
  struct Case {
    const char* app;
    const char* host;
  } cases[] = {
      {"Q:\\a\\b.txt", "/srv/q/a/b.txt"},
      {"q:/a/b", "/srv/q/a/b"},
      {"q:rel", "/srv/q/rel"},
      {"Q:", "/srv/q"},
      {"C:\\x", "/x"},
      {"\\abs\\f", "/abs/f"},
      {"rel\\f", "rel/f"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_of(c.app), c.host) << c.app;
  // This test has no fixture, so the drive roots are reset here.
  host_reset_drive_roots();
}

// ---- Search ----

TEST_F(Paths, SearchLooksInTheUsualPlacesInOrder) {
  host_set_drive_root('w', dir_.c_str());
  // Every file below is added to a place that must win over those already holding it, so the
  // traced order from first to last is windows, system, program, working directory, then PATH
  // entries in order.
  for (const char* d : {"win", "sys", "prog", "path1", "path2", "cwd"}) mkdir(p(d).c_str(), 0700);
  touch(p("prog/app"));
  HostSystemDirs dirs{};
  dirs.windows = "W:\\win";
  dirs.system = "W:/sys";
  // The program directory is the module path without its last component, giving W:\prog.
  dirs.module = "W:\\prog\\app";
  host_set_system_dirs(dirs);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (p("path1") + ":" + p("path2")).c_str(), 1);
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(p("cwd").c_str()), 0);

  char out[kPathBuffer];
  EXPECT_EQ(msdos_SearchPath("lib.dll", out), qel_res_echec);
  touch(p("path2/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  // Answers from PATH and the working directory come back in a form that host_of must translate
  // before comparing.
  EXPECT_EQ(host_of(out), p("path2/lib.dll"));
  touch(p("path1/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  EXPECT_EQ(host_of(out), p("path1/lib.dll"));
  touch(p("cwd/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  EXPECT_EQ(host_of(out), p("cwd/lib.dll"));
  touch(p("prog/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  EXPECT_STREQ(out, "W:\\prog\\lib.dll");
  touch(p("sys/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  // The system directory is returned as configured, forward slash included, with a backslash
  // before the name.
  EXPECT_STREQ(out, "W:/sys\\lib.dll");
  touch(p("win/lib.dll"));
  ASSERT_EQ(msdos_SearchPath("lib.dll", out), qel_res_ok);
  EXPECT_STREQ(out, "W:\\win\\lib.dll");

  EXPECT_EQ(chdir(old_cwd), 0);
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
