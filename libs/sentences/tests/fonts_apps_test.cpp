// Fonts of the language and the external application that goes with it:
// installing and removing font files, starting programs without a shell,
// finding their window and sending it messages.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/sentences/exports.h"
#include "libs/sentences/fonts.h"
#include "libs/sentences/language.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

using SentenceFonts = SentencesTest;

// Messages seen by recording_proc, in arrival order. It is a global because the window procedure
// is a plain function with no room for per-test state, so each test clears it before the step it
// checks.
std::vector<HostMsg> g_seen;
// Records every message sent to a window whose class test_window registered, and answers 0 to
// each.
i32 recording_proc(u32 window, u32 message, u32 wparam, u32 lparam) {
  g_seen.push_back(HostMsg{window, message, wparam, lparam, 0});
  return 0;
}

// Registers a class under the given name with recording_proc as its procedure and creates one
// window of it. The returned handle is what the tests compare with the recorded window field.
u32 test_window(const char* class_name) {
  HostWindowClass cls{};
  cls.proc = recording_proc;
  cls.class_name = class_name;
  host_register_class(&cls);
  return host_create_window(class_name, "", 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(SentenceFonts, FaceAndSizesFromLangueIni) {
  // With a scale of -2 and a minimum of 8 for Arial, a size of 9 becomes 7 and is raised to 8,
  // while 12 becomes 10, which is already above the minimum.
  ini("[FontScale]\nArial=-2\n[MinSize]\nArial=8\n");
  attach();
  EXPECT_STREQ(_police_courante->GetFontName(), "Arial");
  EXPECT_EQ(_police_courante->GetAssSize(9), 8);
  EXPECT_EQ(_police_courante->GetAssSize(12), 10);
  EXPECT_EQ(_police_courante->GetCharSet(), 0);
  detach();
  // With no scale or minimum a size stays as given, but a size below 1 is raised to 1, as -3
  // shows; Arial installs no file.
  ini("");
  attach();
  EXPECT_EQ(_police_courante->GetAssSize(5), 5);
  EXPECT_EQ(_police_courante->GetAssSize(-3), 1);
  EXPECT_TRUE(host_font_added_files().empty());
}

TEST_F(SentenceFonts, AMissingFaceIsInstalledForTheLifeOfTheFont) {
  write_file(dir_ / "tovra.ttf", "font");
  host_font_declare_file(path("tovra.ttf").c_str(), "Tovra Sans");
  ini("[Langfont]\nTHESAUFR=Tovra Sans\n[FichierFonte]\nTovra Sans=" + path("tovra.ttf") +
      "\n[CharSet]\nTHESAUFR=177\n");
  // The window exists before attach, so the font-change notice sent when the face is installed
  // reaches it.
  u32 window = test_window("FontWatcher");
  // Drops whatever creating the window recorded, so only the messages of attach and detach are
  // counted.
  g_seen.clear();
  attach();
  ASSERT_EQ(host_font_added_files().size(), 1u);
  // The face is found whatever the case of its name.
  EXPECT_TRUE(host_font_face_exists("tovra sans"));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].window, window);
  EXPECT_EQ(g_seen[0].message, kMsgFontChange);
  EXPECT_NE(trace().find("install: '" + path("tovra.ttf") + "' loaded !\n"), std::string::npos);
  detach();
  EXPECT_TRUE(host_font_added_files().empty());
  EXPECT_FALSE(host_font_face_exists("Tovra Sans"));
  // Detach removes the file and sends a second font-change notice to the same window.
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(SentenceFonts, APresentFaceInstallsNothing) {
  write_file(dir_ / "courier.ttf", "font");
  host_font_declare_file(path("courier.ttf").c_str(), "Courier New");
  ini("[Langfont]\nTHESAUFR=Courier New\n[FichierFonte]\nCourier New=" + path("courier.ttf") +
      "\n");
  attach();
  EXPECT_TRUE(host_font_added_files().empty());
  detach();
  // A face already present was never installed, so detach has nothing to uninstall.
  EXPECT_EQ(trace().find("uninstall"), std::string::npos);
}

TEST_F(SentenceFonts, ListedFontFiles) {
  for (const char* f : {"f1.ttf", "f2.ttf"}) {
    write_file(dir_ / f, "font");
    host_font_declare_file(path(f).c_str(), f);
  }
  ini("[FontsFiles]\nFontFile1=" + path("f1.ttf") + "\nFontFile2=" + path("f2.ttf") + "\n");
  attach();
  // Both listed files are added and install returns 1.
  EXPECT_EQ(KORVELsFont().install(), 1);
  EXPECT_EQ(host_font_added_files().size(), 2u);
  detach();
  // With only f2 listed after reattaching, the count of added files stays 2 and install returns 0.
  ini("[FontsFiles]\nFontFile2=" + path("f2.ttf") + "\n");
  attach();
  EXPECT_EQ(KORVELsFont().install(), 0);
  EXPECT_EQ(host_font_added_files().size(), 2u);
  // LANGUE.INI is rewritten without reattaching; a listed file that does not exist makes install
  // return 0.
  ini("[FontsFiles]\nFontFile1=" + path("missing.ttf") + "\n");
  EXPECT_EQ(KORVELsFont().install(), 0);
}

TEST_F(SentenceFonts, LanguageConfigurationExport) {
  ini("[Langfont]\nTHESAUFR=Courier New\nTHESAUAR=Times New Roman\n[CharSet]\nTHESAUFR=177\n");
  attach();
  char name[32];
  int32_t set = -1;
  // A name without the .DBZ ending gives the configuration of THESAUFR, the language in use, not
  // of THESAUAR: its font and its CharSet value.
  SM_API_getLanguageConfiguration("THESAUAR", name, sizeof name, &set);
  EXPECT_STREQ(name, "Courier New");
  EXPECT_EQ(set, 177);
  // With the ending, THESAUAR's own font is read. A size of 4 keeps 3 characters and the
  // terminator, and with no CharSet entry the set is 0.
  SM_API_getLanguageConfiguration("THESAUAR.DBZ", name, 4, &set);
  EXPECT_STREQ(name, "Tim");
  EXPECT_EQ(set, 0);
  // The buffer is filled with a marker so that the following calls, with a zero or negative size
  // or null pointers, are seen to write nothing into it.
  std::memset(name, 'Z', sizeof name);
  SM_API_getLanguageConfiguration("THESAUAR.DBZ", name, 0, nullptr);
  SM_API_getLanguageConfiguration("THESAUAR.DBZ", name, -1, &set);
  SM_API_getLanguageConfiguration(nullptr, nullptr, 10, nullptr);
  EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, 'Z'));
}

class SentenceApplications : public SentencesTest {
 protected:
  // Each test runs bin/recorder, which appends to argv.txt; PATH is saved because some tests
  // change it.
  void SetUp() override {
    SentencesTest::SetUp();
    fs::create_directory(dir_ / "bin");
    fs::copy_file(ARGV_RECORDER, dir_ / "bin" / "recorder");
    setenv("ARGV_RECORD_FILE", path("argv.txt").c_str(), 1);
    const char* p = getenv("PATH");
    saved_path_ = p ? p : "";
  }
  void TearDown() override {
    SentencesTest::TearDown();
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("ARGV_RECORD_FILE");
  }
  // Waits for every child started so far.
  void wait_children() {
    int status = 0;
    // waitpid on -1 reaps any child and returns -1 once none is left, which ends the loop. Every
    // recorder must have finished writing before argv.txt is read.
    while (waitpid(-1, &status, 0) > 0) {
    }
  }
  // The recorded starts, each its lines (cwd=, arg=...).
  std::vector<std::vector<std::string>> starts() {
    wait_children();
    // Starts with one empty record. Each "end" line closes the current record and opens the next,
    // so the trailing empty one is dropped below. For "cwd=/d\narg=x\nend\n" the result is one
    // record, {"cwd=/d", "arg=x"}; lines after the last "end" are dropped as well.
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(read_file(dir_ / "argv.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line == "end") {
        out.push_back({});
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }
  std::string saved_path_;
};

TEST_F(SentenceApplications, StartsTheProgramWithItsArgumentsVerbatim) {
  // The command holds quotes, an escaped quote and shell signs. The expected arguments show that
  // it is split at spaces, with double quotes grouping and \" giving a quote, while ;, $(x) and
  // `id` pass through unchanged.
  ini("[SpecialExe]\nTHESAUFRExe=recorder\nTHESAUFRPath=" + app(dir_ / "bin") +
      "\nTHESAUFRCmd=a \"b c\" ; $(x) \"q\\\"uote\" `id`\n");
  attach();
  auto s = starts();
  ASSERT_EQ(s.size(), 1u);
  // The first recorded line is the working directory. The arguments follow it, starting with the
  // program name.
  std::vector<std::string> args(s[0].begin() + 1, s[0].end());
  EXPECT_EQ(args, (std::vector<std::string>{"arg=recorder", "arg=a", "arg=b c", "arg=;", "arg=$(x)",
                                            "arg=q\"uote", "arg=`id`"}));
  // Without a stop command, detaching starts nothing.
  detach();
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SentenceApplications, StopCommandAndDirectoryForms) {
  // The directory is given in application form, with a trailing backslash, and as a host path with
  // a trailing slash; each form must reach the same program.
  for (const std::string& where :
       {app(dir_ / "bin"), app(dir_ / "bin") + "\\", (dir_ / "bin").string() + "/"}) {
    // Removed so that each round counts only its own starts.
    fs::remove(dir_ / "argv.txt");
    ini("[SpecialExe]\nTHESAUFRExe=recorder\nTHESAUFRPath=" + where +
        "\nTHESAUFRCmd=start\nTHESAUFRStopCmd=stop now\n");
    attach();
    EXPECT_EQ(_langue_courante->IsRunning(), 1);
    detach();
    auto s = starts();
    ASSERT_EQ(s.size(), 2u) << where;
    // The two programs run side by side: either may record first.
    std::set<std::string> last = {s[0].back(), s[1].back()};
    // The run command's only argument is "start", and "stop now" ends with "now".
    EXPECT_EQ(last, (std::set<std::string>{"arg=start", "arg=now"})) << where;
  }
}

TEST_F(SentenceApplications, AnEmptyDirectorySearchesPathOnly) {
  ini("[SpecialExe]\nTHESAUFRExe=recorder\n");
  // PATH holds only the bin directory, so the program is found there or not at all.
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  attach();
  EXPECT_EQ(starts().size(), 1u);
  // The test counts a result above 31 as a start; this call adds a second record.
  EXPECT_GT(_langue_courante->SendAppliExt("", "recorder", "x", 7), 31u);
  setenv("PATH", "", 1);
  // With PATH empty, or with a directory that lacks the program, the result is 2, and the final
  // count shows nothing started.
  EXPECT_EQ(_langue_courante->SendAppliExt("", "recorder", "x", 7), 2u);
  EXPECT_EQ(_langue_courante->SendAppliExt(path("bin").c_str(), "absent", "", 7), 2u);
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(SentenceApplications, MessagesReachTheApplicationWindow) {
  ini("[SpecialExe]\nTHESAUFRExe=recorder\nTHESAUFRPath=" + app(dir_ / "bin") +
      "\nTHESAUFRStopMsg=1025\nTHESAUFRStopWPara=3\nTHESAUFRStopLPara=-4\n");
  attach();
  // Waits for the program that attach started.
  starts();
  // The window of class Recorder is the one SendMessageA reaches for THESAUFR, whose program is
  // recorder.
  u32 window = test_window("Recorder");
  g_seen.clear();
  EXPECT_EQ(_langue_courante->SendMessageA("THESAUFR", 0x500, 7, 9), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].window, window);
  EXPECT_EQ(g_seen[0].message, 0x500u);
  EXPECT_EQ(g_seen[0].lparam, 9u);
  uint32_t message = 0, wparam = 0;
  int32_t lparam = 0;
  // The stop message, wParam and lParam come from the THESAUFRStop keys, and lParam keeps its
  // sign.
  EXPECT_EQ(_langue_courante->GetStopMessage("THESAUFR", message, wparam, lparam), 1);
  EXPECT_EQ(message, 1025u);
  EXPECT_EQ(lparam, -4);
  // No run keys are set: the call still returns 1 and gives message 0.
  EXPECT_EQ(_langue_courante->GetRunMessage("THESAUFR", message, wparam, lparam), 1);
  EXPECT_EQ(message, 0u);
  // THESAUDE has no entry in [SpecialExe], so nothing is sent and 0 is returned.
  EXPECT_EQ(_langue_courante->SendMessageA("THESAUDE", 0x500, 7, 9), 0);
}

TEST_F(SentenceApplications, ObsoleteTaskFunctionsCheckOnce) {
  ini("");
  attach();
  // Each obsolete call shows two message boxes and still acts: DemarrerAppliExt starts the program
  // and DetruireAppliExt returns 1.
  EXPECT_GT(DemarrerAppliExt(path("bin").c_str(), "recorder", "go", 7, 1), 31);
  EXPECT_EQ(host_message_boxes_shown().size(), 2u);
  EXPECT_EQ(host_message_boxes_shown()[0].text, "TaskFirst not yet replaced!");
  EXPECT_EQ(host_message_boxes_shown()[0].caption, "Obsolete function!");
  EXPECT_EQ(DetruireAppliExt("recorder"), 1);
  EXPECT_EQ(host_message_boxes_shown().size(), 4u);
  // Only DemarrerAppliExt's start is recorded, because the empty LANGUE.INI gives attach nothing
  // to start.
  EXPECT_EQ(starts().size(), 1u);
}

}  // namespace
}  // namespace sentences_test
