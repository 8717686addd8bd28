// The built library as a host loads it: dlopen from a fixture directory
// attaches it in order, dlclose detaches it, a second dlopen attaches it
// afresh, and it exports exactly its interface.
#include <dlfcn.h>
#include <stdio.h>
#include <sys/wait.h>

#include <set>
#include <string>

#include "sentences_fixture.h"

namespace sentences_test {
namespace {

// Copies the built library under the name attach uses, and the recorder program whose starts
// appear in argv.txt.
class SentenceLibrary : public SentencesTest {
 protected:
  void SetUp() override {
    SentencesTest::SetUp();
    fs::copy_file(SENTENCES_LIBRARY, dir_ / "libKelvor.so");
    fs::create_directory(dir_ / "bin");
    fs::copy_file(ARGV_RECORDER, dir_ / "bin" / "recorder");
    setenv("ARGV_RECORD_FILE", path("argv.txt").c_str(), 1);
  }
  void TearDown() override {
    // Unloading first lets detach run the stop command while ARGV_RECORD_FILE is still set and the
    // directory still exists.
    close();
    unsetenv("ARGV_RECORD_FILE");
    SentencesTest::TearDown();
  }
  void open() { library_host::open_library(path("libKelvor.so"), &lib_); }
  void close() { library_host::close_library(&lib_); }
  template <class T>
  T* sym(const char* name) {
    // Returns the symbol's address as T*. For a variable T is its type, and for a function T is
    // its signature.
    return library_host::entry_point<T>(lib_, name);
  }
  void* lib_ = nullptr;
};

// Positions of each piece in text, in order; npos for one missing or out
// of order.
bool in_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& p : pieces) {
    // Each search begins where the previous piece was found, so the pieces must appear in the
    // given order. The failure names the first piece that is missing.
    at = text.find(p, at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "missing or out of order: " << p;
      return false;
    }
  }
  return true;
}

TEST_F(SentenceLibrary, AttachesOnLoadAndDetachesOnUnload) {
  write_file(dir_ / "tovra.ttf", "font");
  host_font_declare_file(path("tovra.ttf").c_str(), "Tovra Sans");
  dictionary("thesauhe.dbz", {{"1", "shalom"}});
  // One LANGUE.INI touches every part loaded on attach: a dictionary map with a backup in HE,
  // right-to-left for THESAUHE, a font to install, and a program with run and stop commands.
  ini("[DicoMap]\nTHESAU=" + path("thesau%LG%.dbz") + ",us\n[BackUpDico]\nBackUpThesau=HE\n" +
      "[GestLangRTL]\nTHESAUHE=1\n[Langfont]\nTHESAUHE=Tovra Sans\n[FichierFonte]\nTovra Sans=" +
      path("tovra.ttf") + "\n[SpecialExe]\nTHESAUHEExe=recorder\nTHESAUHEPath=" +
      app(dir_ / "bin") + "\nTHESAUHECmd=run\nTHESAUHEStopCmd=halt\n");
  dico_txt("Dico=thesauhe.dbz");
  open();
  // Loading alone must attach, and the trace shows the steps of attach in this order.
  EXPECT_TRUE(in_order(
      trace(),
      {"TInfoDicoClass::SetStrategy ('HE'", "GestlangFactory::buildGestlangGlobalObjects\n",
       "GestlangFactory::buildGestlangGlobalObjects Dll path: '" + app(dir_) + "\\'", "Cible WIN32",
       "CDicoTxt::read: 'THESAUHE.DBZ'", "MerovanFont::MerovanFont", "install: '",
       "Caesura::Caesura", "langue RTL", "etablirCompatibiliteFA", "MerovanLangue::SendAppliExt"}));
  // Exported variables are read through the addresses that dlsym returns.
  EXPECT_EQ(*sym<int32_t>("_g_isRTL"), 1);
  EXPECT_EQ(*sym<int32_t>("_FMT_LEFT"), 4);
  EXPECT_NE(*sym<void*>("_langue_courante"), nullptr);
  // The ini name is a plain text a host reads through dlsym.
  EXPECT_EQ(std::string(sym<const char>("_g_szIniFullName")), app(dir_) + "\\LANGUE.INI");
  // Phrase 1 of thesauhe.dbz, fetched through the library's own export.
  auto lookup = sym<const char*(int32_t)>("SM_API_GetDicoPhrase");
  EXPECT_STREQ(lookup(1), "shalom");
  EXPECT_EQ(host_font_added_files().size(), 1u);

  close();
  int status = 0;
  // Reaps the run and halt programs so that argv.txt is complete.
  while (waitpid(-1, &status, 0) > 0) {
  }
  std::string detached = trace();
  // Unloading detaches in this order, with the stop command running before the font is removed.
  EXPECT_TRUE(in_order(
      detached, {"TInfosDicosArray::~TInfosDicosArray", "DicoStrategy::FreeDll",
                 "GestlangFactory::deleteGestlangGlobalObjects", "Cmd: 'halt'", "Caesura::~Caesura",
                 "MerovanFont::~MerovanFont", "uninstall: '", "MerovanLangue::~MerovanLangue"}));
  // With RTLD_NOLOAD, dlopen returns null unless the library is still loaded, so this shows it was
  // really unloaded.
  EXPECT_EQ(dlopen(path("libKelvor.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_TRUE(host_font_added_files().empty());
  std::string argv = read_file(dir_ / "argv.txt");
  EXPECT_NE(argv.find("arg=run\n"), std::string::npos);
  EXPECT_NE(argv.find("arg=halt\n"), std::string::npos);

  // Loading again attaches afresh: a new trace, the globals set again.
  open();
  // The trace of the new load no longer holds the pieces of the previous unload.
  EXPECT_EQ(trace().find("TInfosDicosArray::~TInfosDicosArray"), std::string::npos);
  EXPECT_EQ(*sym<int32_t>("_g_isRTL"), 1);
  EXPECT_STREQ(sym<const char*(int32_t)>("SM_API_GetDicoPhrase")(1), "shalom");
}

TEST_F(SentenceLibrary, ExportsExactlyItsInterface) {
  std::set<std::string> plain, decorated;
  // nm -D --defined-only lists the dynamic symbols the library defines, one per line with the name
  // last.
  FILE* p = popen(("nm -D --defined-only " + std::string(SENTENCES_LIBRARY)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    // The name is the last word on the line, and pop_back drops its newline.
    std::string name = s.substr(s.find_last_of(' ') + 1);
    name.pop_back();
    (name.rfind("_Z", 0) == 0 ? decorated : plain).insert(name);
  }
  pclose(p);
  std::set<std::string> expected = {
      "SM_API_GetDicoPhrase", "SM_API_GetDicoPhraseFromDico", "SM_API_GetDicoPhraseFromDico2",
      "SM_API_GetDicoMapPhrase", "SM_API_GetDicoMapPhrase2", "SM_API_it_dico_GetStringInDicoDBZ",
      "SM_API_getLanguageConfiguration", "SM_API_translateBuffer", "SM_API_it_SetLanguageID",
      "SM_API_addDicoMap", "SM_API_addDicoMapEx",
      // the exported variables of the language
      "_langue_courante", "_police_courante", "_GestCesure", "_g_isRTL", "_g_PrintInRTL",
      "_BIDI_LEFT", "_BIDI_RIGHT", "_DT_BIDI_LEFT", "_DT_BIDI_RIGHT", "_FMT_LEFT", "_FMT_RIGHT",
      "_ALIGN_GAUCHE", "_ALIGN_DROIT", "_g_szIniFullName"};
  // The C-named exports must be exactly this set, no more and no fewer.
  EXPECT_EQ(plain, expected);
  // Each class must appear in at least one C++ name, that is, one starting with _Z.
  for (const char* cls : {"CSentenceExpander", "TInfosDicosArray", "MerovanLangue", "Caesura",
                          "MerovanFont", "DicoZCLV2", "StrBidi", "ConfigFile"}) {
    bool found = false;
    for (const std::string& d : decorated) found = found || d.find(cls) != std::string::npos;
    EXPECT_TRUE(found) << cls;
  }
  for (const std::string& d : decorated) {
    EXPECT_EQ(d.find("sm_"), std::string::npos) << d;
    EXPECT_EQ(d.find("host_"), std::string::npos) << d;
  }
}

}  // namespace
}  // namespace sentences_test
