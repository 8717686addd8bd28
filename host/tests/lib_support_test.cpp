// The host services added for the sentence library: writing, listing and
// deleting ini keys, the window lookup by class and broadcasts, the font
// table, case-insensitive names and trace-file removal.
#include "host/lib_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/fonts.h"
#include "host/profile.h"
#include "host/window.h"

namespace {

namespace fs = std::filesystem;

// Windows and fonts are reset both before and after each test, so a registered class or added font
// does not carry over.
class HostLibSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "host_support_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    host_window_reset();
    host_fonts_reset();
  }
  void TearDown() override {
    host_window_reset();
    host_fonts_reset();
    fs::remove_all(dir_);
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  std::string ini() { return (dir_ / "a.ini").string(); }
  int put(const char* section, const char* key, const char* value) {
    return host_write_private_profile_string(ini().c_str(), section, key, value);
  }
  fs::path dir_;
};

TEST_F(HostLibSupport, WritesIniFilesByTheWindowsRules) {
  write(dir_ / "a.ini", "; head\r\n[One]\r\nA=1\r\n\r\n[Two]\r\nB=2\r\nb=shadowed\r\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } steps[] = {
      {"one", "a", "10", "; head\r\n[One]\r\na=10\r\n\r\n[Two]\r\nB=2\r\nb=shadowed\r\n"},
      {"ONE", "New", "x", "; head\r\n[One]\r\na=10\r\nNew=x\r\n\r\n[Two]\r\nB=2\r\nb=shadowed\r\n"},
      {"Two", "B", nullptr, "; head\r\n[One]\r\na=10\r\nNew=x\r\n\r\n[Two]\r\n"},
      {"Three", "C", "3", "; head\r\n[One]\r\na=10\r\nNew=x\r\n\r\n[Two]\r\n[Three]\r\nC=3\r\n"},
      {"one", nullptr, nullptr, "; head\r\n[Two]\r\n[Three]\r\nC=3\r\n"},
  };
  // Each step is checked against the whole file: a rewritten key takes the caller's spelling, a
  // new key goes after the section's last entry and before its blank line, a null value removes
  // every key of that name whatever its case, a new section is appended, and a null key removes
  // the section with its lines; CRLF endings are kept.
  for (const auto& s : steps) {
    EXPECT_EQ(put(s.section, s.key, s.value), 0);
    EXPECT_EQ(read(dir_ / "a.ini"), s.after) << s.section;
  }
  // A null section, a key containing '=' and a value containing a newline are each rejected with
  // 87.
  EXPECT_EQ(put(nullptr, "k", "v"), 87);
  EXPECT_EQ(put("S", "k=", "v"), 87);
  EXPECT_EQ(put("S", "k", "a\nb"), 87);
  // A new file; deleting from a missing file creates nothing.
  fs::remove(dir_ / "a.ini");
  // With no file, a deletion succeeds and creates nothing; a write then creates the file with LF
  // line endings.
  EXPECT_EQ(put("S", "k", nullptr), 0);
  EXPECT_FALSE(fs::exists(dir_ / "a.ini"));
  EXPECT_EQ(put("S", "k", "v"), 0);
  EXPECT_EQ(read(dir_ / "a.ini"), "[S]\nk=v\n");
  char buf[8];
  // Read back with section and key in a different case.
  host_private_profile_string(ini().c_str(), "s", "K", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "v");
}

TEST_F(HostLibSupport, ListsTheKeysOfASection) {
  write(dir_ / "a.ini", "[Map]\nA=1\nb=2\n[other]\nC=3\n[MAP]\na=again\nD=4\nnot a key\n");
  // Keys come from every section whose name matches regardless of case, in file order; "a=again"
  // repeats A and is skipped, and a line without '=' is not a key.
  EXPECT_EQ(host_private_profile_keys(ini().c_str(), "map"),
            (std::vector<std::string>{"A", "b", "D"}));
  EXPECT_TRUE(host_private_profile_keys(ini().c_str(), "none").empty());
  EXPECT_TRUE(host_private_profile_keys((dir_ / "missing.ini").c_str(), "map").empty());
}

// Answers 1 to kMsgFontChange and 0 to every other message.
i32 counting_proc(u32, u32 message, u32, u32) { return message == kMsgFontChange ? 1 : 0; }

TEST_F(HostLibSupport, FindsWindowsByClassAndBroadcasts) {
  HostWindowClass cls{};
  cls.proc = counting_proc;
  cls.class_name = "Viewer";
  ASSERT_NE(host_register_class(&cls), 0u);
  u32 top = host_create_window("Viewer", "main", 0, 0, 0, 0, 0, 0, 0, 0);
  u32 child = host_create_window("Viewer", "child", 0, 0, 0, 0, 0, top, 0, 0);
  ASSERT_NE(child, 0u);
  // The class match ignores case, but only the top-level window is found, so the title "child"
  // gives 0; an empty or null class finds nothing.
  EXPECT_EQ(host_find_window("VIEWER", nullptr), top);
  EXPECT_EQ(host_find_window("viewer", "main"), top);
  EXPECT_EQ(host_find_window("viewer", "child"), 0u);
  EXPECT_EQ(host_find_window("", nullptr), 0u);
  EXPECT_EQ(host_find_window(nullptr, nullptr), 0u);
  EXPECT_EQ(host_broadcast_message(kMsgFontChange, 0, 0), 1u);
}

TEST_F(HostLibSupport, FontTable) {
  write(dir_ / "f.ttf", "font");
  write(dir_ / "plain.txt", "text");
  std::string font = (dir_ / "f.ttf").string();
  // Declaring the file names its face without making that face exist; host_font_add_resource makes
  // it exist and returns 1.
  host_font_declare_file(font.c_str(), "Tovra");
  // arial is one of the default system faces until host_font_set_system_faces replaces them with
  // an empty list.
  EXPECT_TRUE(host_font_face_exists("arial"));
  EXPECT_FALSE(host_font_face_exists("Tovra"));
  EXPECT_EQ(host_font_add_resource(font.c_str()), 1);
  EXPECT_TRUE(host_font_face_exists("TOVRA"));
  // A file not declared as a font fails with kHostFontErrBadFormat, and a missing path fails with
  // kHostFontErrNotFound.
  EXPECT_EQ(host_font_add_resource((dir_ / "plain.txt").c_str()), 0);
  EXPECT_EQ(host_font_last_error(), kHostFontErrBadFormat);
  EXPECT_EQ(host_font_add_resource((dir_ / "none.ttf").c_str()), 0);
  EXPECT_EQ(host_font_last_error(), kHostFontErrNotFound);
  // Removal succeeds once and fails the second time.
  EXPECT_TRUE(host_font_remove_resource(font.c_str()));
  EXPECT_FALSE(host_font_face_exists("Tovra"));
  EXPECT_FALSE(host_font_remove_resource(font.c_str()));
  host_font_set_system_faces({});
  EXPECT_FALSE(host_font_face_exists("Arial"));
}

TEST_F(HostLibSupport, NamesWithoutLetterCaseAndOwnFileRemoval) {
  fs::create_directory(dir_ / "Sub");
  write(dir_ / "Sub" / "File.TXT", "x");
  std::string found;
  std::string upper = dir_.string() + "/SUB/file.txt";
  // Each path component is matched ignoring case and the result has the real spelling; a relative
  // path with backslashes is resolved against the given base.
  ASSERT_TRUE(host_find_nocase(upper.c_str(), nullptr, &found));
  EXPECT_EQ(found, (dir_ / "Sub" / "File.TXT").string());
  ASSERT_TRUE(host_find_nocase("sub\\FILE.txt", dir_.c_str(), &found));
  EXPECT_EQ(found, (dir_ / "Sub" / "File.TXT").string());
  EXPECT_FALSE(host_find_nocase("sub/none", dir_.c_str(), &found));
  write(dir_ / "victim", "keep");
  fs::create_symlink(dir_ / "victim", dir_ / "link");
  // Removing through a symlink fails and leaves the link in place; the regular file is removed,
  // and a second attempt returns 2.
  EXPECT_NE(host_remove_own_file((dir_ / "link").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(host_remove_own_file((dir_ / "victim").c_str()), 0);
  EXPECT_EQ(host_remove_own_file((dir_ / "victim").c_str()), 2);
}

}  // namespace
