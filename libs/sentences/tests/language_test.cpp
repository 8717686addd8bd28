// The current language from DICO.TXT, text direction, direction-aware
// searches, LANGUE.INI and the trace, and replacing files safely.
#include "libs/sentences/language.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/durable.h"
#include "host/profile.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

using SentenceLanguage = SentencesTest;

// Each case gives DICO.TXT, then the expected name and code. "dico=thesauar.dbz" gives THESAUAR
// and AR: the text after "=" is taken whatever the key, upper-cased and without its ending, and
// the code is its last two letters. A value without "=" or without .DBZ, an empty file or no file
// gives THESAUFR. A 26-letter name keeps 15 letters, giving code NO, and "A" is too short for a
// code.
TEST_F(SentenceLanguage, ThesaurusNameFromDicoTxt) {
  const struct {
    const char* dico;  // nullptr: no DICO.TXT
    const char* name;
    const char* code;
  } cases[] = {{"dico=thesauar.dbz", "THESAUAR", "AR"},
               {"THESAUAR.DBZ", "THESAUFR", "FR"},
               {"Dico=THESAUDE\r\nmore", "THESAUFR", "FR"},
               {"Dico=THESAUDE.DBZ\r\nmore", "THESAUDE", "DE"},
               {"", "THESAUFR", "FR"},
               {nullptr, "THESAUFR", "FR"},
               {"x=A.DBZ", "A", ""},
               {"x=ABCDEFGHIJKLMNOPQRSTUVWXYZ.DBZ", "ABCDEFGHIJKLMNO", "NO"}};
  for (const auto& c : cases) {
    // Removed first so that a case without a file does not see the previous case's file.
    fs::remove(dir_ / "DICO.TXT");
    if (c.dico) dico_txt(c.dico);
    ini("");
    attach();
    EXPECT_STREQ(_langue_courante->GetNomThesau(), c.name) << (c.dico ? c.dico : "none");
    EXPECT_STREQ(_langue_courante->GetCodeLangue(), c.code) << (c.dico ? c.dico : "none");
    detach();
  }
}

TEST_F(SentenceLanguage, DirectionFromLangueIni) {
  // THESAUAR is listed without its ending and THESAUHE with it. Attach still finds THESAUAR from
  // DICO.TXT, so the lookup at attach uses the name without the ending.
  ini("[GestLangRTL]\nTHESAUAR=1\nTHESAUHE.DBZ=1\n");
  dico_txt("Dico=THESAUAR.DBZ");
  attach();
  EXPECT_EQ(_g_isRTL, 1);
  EXPECT_EQ(_g_PrintInRTL, 1);
  EXPECT_EQ(_BIDI_LEFT, 4);
  EXPECT_EQ(_BIDI_RIGHT, 1);
  EXPECT_EQ(_DT_BIDI_LEFT, 2);
  EXPECT_EQ(_DT_BIDI_RIGHT, 0);
  EXPECT_EQ(_FMT_LEFT, 4);
  EXPECT_EQ(_ALIGN_DROIT, 1);
  _langue_courante->Set("THESAUFR.DBZ");
  EXPECT_EQ(_g_isRTL, 0);
  EXPECT_EQ(_BIDI_LEFT, 1);
  EXPECT_EQ(_FMT_LEFT, 4);  // the compatibility copies keep their first values
  // Set reads the key with its ending.
  _langue_courante->Set("THESAUAR.DBZ");
  // THESAUAR.DBZ is not a key of [GestLangRTL], so the language reads as left-to-right.
  EXPECT_EQ(_g_isRTL, 0);
  _langue_courante->Set("THESAUHE.DBZ");
  EXPECT_EQ(_g_isRTL, 1);
  detach();
  // Detach sets the direction globals, the compatibility copies included, back to 0 and clears the
  // current language.
  EXPECT_EQ(_g_isRTL, 0);
  EXPECT_EQ(_FMT_LEFT, 0);
  EXPECT_EQ(_langue_courante, nullptr);
}

TEST_F(SentenceLanguage, BidiSearches) {
  ini("");
  attach();
  // The dashes sit at positions 1 and 3.
  StrBidi s("a-b-c");
  const struct {
    int rtl;
    int first, first0, last, last0, find, find0, rfind, rfind0, outside;
  } cases[] = {{0, 1, 1, 3, -1, 1, 1, 3, -1, -1}, {1, 3, 3, 1, -1, 3, 3, 1, -1, -1}};
  // In right-to-left the first and last searches swap, so Find_first_bidi gives 3 and
  // Find_last_bidi gives 1. Searching back from position 0 finds no dash, hence -1.
  for (const auto& c : cases) {
    _g_isRTL = c.rtl;
    EXPECT_EQ(s.Find_first_bidi("-"), c.first);
    EXPECT_EQ(s.Find_first_bidi("-", 0), c.first0);
    EXPECT_EQ(s.Find_last_bidi("-"), c.last);
    EXPECT_EQ(s.Find_last_bidi("-", 0), c.last0);
    EXPECT_EQ(s.Find_bidi("-"), c.find);
    EXPECT_EQ(s.Find_bidi("-", 0), c.find0);
    EXPECT_EQ(s.Rfind_bidi("-"), c.rfind);
    EXPECT_EQ(s.Rfind_bidi("-", 0), c.rfind0);
    // Positions outside the text find nothing, in either direction.
    for (int p : {-1, 5, 1000}) {
      EXPECT_EQ(s.Find_first_bidi("-", p), c.outside) << p;
      // In left-to-right, a start past the end searches back over the whole text and finds 3. A
      // negative start, or any start in right-to-left, finds nothing.
      EXPECT_EQ(s.Find_last_bidi("-", p), c.rtl ? -1 : (p < 0 ? -1 : 3)) << p;
      EXPECT_EQ(s.Find_bidi("-", p), c.outside) << p;
    }
  }
  // Restores the global that the loop changed.
  _g_isRTL = 0;
  EXPECT_EQ(StrBidi().Find_bidi("x"), -1);
}

TEST_F(SentenceLanguage, DicoTxtRoundTrip) {
  ini("");
  attach();
  CDicoTxt dico;
  // The value is written as given, with no line ending.
  dico.write("thesaude.dbz");
  EXPECT_EQ(read_file(dir_ / "DICO.TXT"), "Dico=thesaude.dbz");
  char buf[64];
  // Read back, the name is upper-case, and a buffer of 5 keeps 4 letters.
  dico.read(buf, sizeof buf);
  EXPECT_STREQ(buf, "THESAUDE.DBZ");
  char small[5];
  dico.read(small, sizeof small);
  EXPECT_STREQ(small, "THES");
  char name[8];
  // A buffer too small for the full path receives an empty string, not a cut path.
  dico.getFullFileName(name, sizeof name);
  EXPECT_STREQ(name, "");
  char full[4096];
  dico.getFullFileName(full, sizeof full);
  EXPECT_EQ(std::string(full), app(dir_ / "DICO.TXT"));
  // These calls, with a null buffer or a size of 0 or -1, only have to return.
  dico.read(nullptr, 10);
  dico.read(buf, 0);
  dico.read(buf, -1);
}

TEST_F(SentenceLanguage, ConfigFileAndTraceModes) {
  ini("[S]\nk=v\n");
  attach();
  ConfigFile cfg;
  // The path comes in application form.
  EXPECT_EQ(cfg.GetFileName(), app(dir_ / "LANGUE.INI"));
  cfg.setString("New", "Key", "text");
  cfg.setInt("New", "Number", -12);
  std::string v;
  // Sections and keys match regardless of case.
  cfg.getString("new", "KEY", v);
  EXPECT_EQ(v, "text");
  EXPECT_EQ(cfg.getInt("NEW", "number"), -12);
  cfg.getString("S", "k", v);
  EXPECT_EQ(v, "v");
  detach();

  // OutputMode values match in any case, and a missing key gives kNone.
  const struct {
    std::string sm;
    int mode;
  } modes[] = {{"OutputMode=dbwin\n", Output::kDebugger},
               {"OutputMode=FILE\n", Output::kFile},
               {"OutputMode=none\n", Output::kNone},
               {"", Output::kNone}};
  for (const auto& m : modes) {
    // Written directly rather than through ini(), so there is no OutputFile key.
    write_file(dir_ / "LANGUE.INI", "[SM]\n" + m.sm);
    host_debug_sink_clear();
    attach();
    EXPECT_EQ(Output::m_eConfig, m.mode) << m.sm;
    // FILE without OutputFile: the pieces are lost.
    EXPECT_EQ(host_debug_sink_text().find("MerovanLangue") != std::string::npos,
              m.mode == Output::kDebugger);
    detach();
  }
}

TEST_F(SentenceLanguage, TraceFileStartsAnewAndNeverFollowsALink) {
  ini("");
  attach();
  detach();
  std::string first = trace();
  EXPECT_NE(first.find("GestlangFactory::buildGestlangGlobalObjects"), std::string::npos);
  attach();
  detach();
  // The trace starts anew on each attach rather than growing.
  EXPECT_EQ(trace(), first);
  // A link planted where the trace goes is neither followed nor deleted.
  write_file(dir_ / "victim.txt", "keep");
  fs::remove(dir_ / "trace.txt");
  fs::create_symlink(dir_ / "victim.txt", dir_ / "trace.txt");
  attach();
  detach();
  EXPECT_TRUE(fs::is_symlink(dir_ / "trace.txt"));
  EXPECT_EQ(read_file(dir_ / "victim.txt"), "keep");
  fs::remove(dir_ / "trace.txt");
  attach();
  detach();
  struct stat st;
  ASSERT_EQ(stat((dir_ / "trace.txt").c_str(), &st), 0);
  // A trace created afresh is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs write in a child killed at the armed fault point; the file then
// holds the old content or the new, nothing else.
void killed_during(HostFaultKind kind, u32 nth, const std::function<void()>& write) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child arms the fault so that it is killed at the nth write, sync or rename.
  if (child == 0) {
    host_fault_arm(kind, nth, kHostFaultKill);
    write();
    // _exit skips exit handlers and static destructors, so the child does not tear down state
    // copied from the parent, such as the attached library.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(SentenceLanguage, AKilledWriterLeavesTheOldFileOrTheNew) {
  ini("[A]\nkey=old\n");
  dico_txt("Dico=OLD.DBZ");
  attach();
  const std::string old_ini = read_file(dir_ / "LANGUE.INI");
  // Each kind is tried at its first occurrence, for both LANGUE.INI and DICO.TXT.
  for (HostFaultKind kind : {kHostFaultWrite, kHostFaultSync, kHostFaultRename}) {
    killed_during(kind, 1, [] { ConfigFile().setString("A", "key", "new"); });
    killed_during(kind, 1, [] { CDicoTxt().write("NEW.DBZ"); });
    std::string ini_now = read_file(dir_ / "LANGUE.INI");
    EXPECT_TRUE(ini_now == old_ini) << kind;
    EXPECT_EQ(read_file(dir_ / "DICO.TXT"), "Dico=OLD.DBZ") << kind;
  }
  // A kill at the second write leaves the new value in place.
  killed_during(kHostFaultWrite, 2, [] { ConfigFile().setString("A", "key", "new"); });
  std::string v;
  ConfigFile().getString("A", "key", v);
  EXPECT_EQ(v, "new");
}

}  // namespace
}  // namespace sentences_test
