// The dictionary strategies against the stand-ins: the calls of each
// outside library as the strategies make them, texts for missing phrases,
// failing or missing libraries and functions, unterminated phrases.
#include <algorithm>
#include <string>

#include "libs/sentences/exports.h"
#include "libs/sentences/registry.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

using SentenceStrategies = SentencesTest;

// Upper-cases with std::toupper to build the expected texts, since the recorded calls and the
// not-found texts carry the dictionary path in upper case. The cast to unsigned char keeps bytes
// above 0x7F from reaching toupper as negative values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An "apv_map" dictionary goes through Quilnet. The library is initialized with the .map file
// beside the dictionary, then each lookup makes one QUILNET_GetSentence call with the file, the id
// and the dictionary name. The text key "12abc" is recorded as 12, so only its leading digits
// reach the library.
TEST_F(SentenceStrategies, MapDictionariesThroughQuilnet) {
  dictionary("thesaufr.dbz", {{"K12", "douze"}});
  write_file(dir_ / "thesaufr.map", "QELMAP 1\n12=K12\n");
  ini("");
  attach();
  SM_API_addDicoMap("M", path("thesaufr.dbz").c_str(), "apv_map", "");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("12abc", "M"), "douze");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(13, "M"), "13-M NOT FOUND IN THESAUFR.DBZ");
  std::string file = upper(path("thesaufr.dbz"));
  // Swaps the last three characters for "map", so ".../THESAUFR.DBZ" becomes ".../THESAUFR.map".
  // Only the extension keeps its lower case in the expected Init record.
  std::string map = file.substr(0, file.size() - 3) + "map";
  EXPECT_EQ(calls("Quilnet.dll"), "QUILNET_Init|" + map + "\nQUILNET_GetSentence|" + file +
                                      "|12|M\nQUILNET_GetSentence|" + file + "|13|M\n");
  // One dictionary handle is open while the library is attached. The detach closes it through
  // QUILNET_ReleaseHandle, which brings the count back to 0.
  EXPECT_EQ(entry<int()>("Quilnet.dll", "dico_control_open_count")(), 1);
  detach();
  EXPECT_EQ(entry<int()>("Quilnet.dll", "dico_control_open_count")(), 0);
  EXPECT_NE(calls("Quilnet.dll").find("QUILNET_ReleaseHandle"), std::string::npos);
}

// Both registrations use the same file. "O" with the last argument 1 loads the file once through
// DS_LoadDicoFileEx, then asks DS_GetSentence2 for the id. "P" with 0 sends the file with every
// lookup through DS_GetDirectSentence. The text key "none" is looked up as id 0, which is why it
// answers "zero".
TEST_F(SentenceStrategies, PlainDictionariesThroughHovrant) {
  dictionary("d.dbz", {{"5", "cinq"}, {"0", "zero"}});
  ini("");
  attach();
  SM_API_addDicoMapEx("O", path("d.dbz").c_str(), "apv", "", 1);
  SM_API_addDicoMapEx("P", path("d.dbz").c_str(), "US", "", 0);
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(5, "O"), "cinq");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("5", "P"), "cinq");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("none", "P"), "zero");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(7, "P"), "7 NOT FOUND IN D.DBZ");
  // The id -1 is written unsigned in the text, as 2^32 - 1 = 4294967295. The recorded call still
  // shows -1.
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(-1, "P"), "4294967295 NOT FOUND IN D.DBZ");
  std::string file = upper(path("d.dbz"));
  EXPECT_EQ(calls("Hovrant.dll"), "DS_LoadDicoFileEx|" + file + "|2\nDS_GetSentence2|5|1\n" +
                                      "DS_GetDirectSentence|" + file + "|5|2\n" +
                                      "DS_GetDirectSentence|" + file + "|0|2\n" +
                                      "DS_GetDirectSentence|" + file + "|7|2\n" +
                                      "DS_GetDirectSentence|" + file + "|-1|2\n");
}

// A "zcl" dictionary goes through Fembral. Only the directory of the registered path is used, and
// the library reads ZCL_FR.TXT there for language FR. VARTS sends its id split into the letter S
// and the number 7. VARTA sends the text key K1 to GetSentenceV2. Both calls use a 2048-byte
// buffer.
TEST_F(SentenceStrategies, ZclDictionariesThroughFembral) {
  write_file(dir_ / "ZCL_FR.TXT", dico_text({{"S7", "sept"}, {"K1", "un"}}));
  ini("");
  attach();
  SM_API_addDicoMap("VARTS", path("any.zcl").c_str(), "zcl", "FR");
  SM_API_addDicoMap("VARTA", path("any.zcl").c_str(), "zcl", "FR");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(7, "VARTS"), "sept");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("K1", "VARTA"), "un");
  // The recorded directory is the upper-cased fixture directory with a trailing '/'. Only the
  // first of the two registrations is recorded with InitDataBase.
  std::string dir = upper(dir_.string()) + "/";
  EXPECT_EQ(calls("Fembral.dll"), "InitZclFile|" + dir + "\nInitZclLangue|FR\nInitDataBase\n" +
                                      "InitZclFile|" + dir + "\nInitZclLangue|FR\n" +
                                      "GetSentence|S|7|2048\nGetSentenceV2|K1|2048\n");
  // Numeric ids are refused by the second generation.
  DicoStrategy* v2 = _RG_InfosDicosArray->FindInfosDico("VARTA")->GetStrategy();
  // A numeric id on the second generation gets no library call. It answers "<id>-<name> Error
  // incompatible format" and leaves error 1 on the strategy.
  std::string refused = v2->Translate(3, "VARTA");
  EXPECT_EQ(refused, "3-VARTA Error incompatible format");
  EXPECT_EQ(v2->GetError(), 1);
  // A missing text key answers with the key alone. The file name comes from the registered path,
  // not from ZCL_FR.TXT.
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("K9", "VARTA"), "K9 NOT FOUND IN ANY.ZCL");
}

// Without Hovrant.dll, a dictionary registered from the ini's [DicoMap] section answers "" rather
// than a not-found text. The strategy keeps error 0, and the load failure shows up only in the
// trace.
TEST_F(SentenceStrategies, MissingLibraryGivesTheEmptyText) {
  fs::remove(dir_ / "Hovrant.dll");
  dictionary("d.dbz", {{"5", "cinq"}});
  ini("[DicoMap]\nD=" + path("d.dbz") + ",us\n");
  attach();
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(5, "D"), "");
  DicoStrategy* s = _RG_InfosDicosArray->FindInfosDico("D")->GetStrategy();
  EXPECT_EQ(s->Translate(5, "D"), "");
  EXPECT_EQ(s->GetError(), 0);
  EXPECT_NE(trace().find("DicoStrategy::LoadDll, erreur de chargement de la dll "),
            std::string::npos);
}

// Each library is made to fail one function in turn. A failed Quilnet or Fembral initialization is
// traced. A lookup through a failed library answers the usual not-found text, not an empty one.
TEST_F(SentenceStrategies, InjectedFailures) {
  dictionary("thesaufr.dbz", {{"1", "un"}});
  write_file(dir_ / "thesaufr.map", "QELMAP 1\n");
  ini("");
  attach();
  fail("Quilnet.dll", "QUILNET_Init");
  SM_API_addDicoMap("M", path("thesaufr.dbz").c_str(), "apv_map", "");
  EXPECT_NE(trace().find("DicoDBZWithMap::Initialize, erreur lors de l'exécution de Init\n"),
            std::string::npos);
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "M"), "1-M NOT FOUND IN THESAUFR.DBZ");
  fail("Fembral.dll", "InitDataBase");
  SM_API_addDicoMap("VARTA", path("any.zcl").c_str(), "zcl", "FR");
  EXPECT_NE(trace().find("DicoZCLV2::Initialize, erreur lors de l'exécution de InitDataBase\n"),
            std::string::npos);
  fail("Hovrant.dll", "DS_GetDirectSentence");
  SM_API_addDicoMap("D", path("thesaufr.dbz").c_str(), "us", "");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "D"), "1 NOT FOUND IN THESAUFR.DBZ");
}

// The library returns its phrase without a terminating zero. The answer is cut at 2048 bytes, and
// the first 12 bytes, "012345678901", show the bytes after the ten-character phrase being read
// too, up to that limit.
TEST_F(SentenceStrategies, UnterminatedPhrasesAreReadNoFurther) {
  dictionary("d.dbz", {{"1", "0123456789"}});
  ini("");
  attach();
  unterminated("Hovrant.dll");
  SM_API_addDicoMap("D", path("d.dbz").c_str(), "us", "");
  std::string got = SM_API_GetDicoPhraseFromDico(1, "D");
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_EQ(got.substr(0, 12), "012345678901");
  unterminated("Fembral.dll");
  write_file(dir_ / "ZCL_FR.TXT", dico_text({{"3", "abc"}}));
  SM_API_addDicoMap("Z", path("any.zcl").c_str(), "zcl", "FR");
  EXPECT_EQ(std::string(SM_API_GetDicoPhraseFromDico(3, "Z")).size(), 2048u);
}

// These copies of the three libraries lack some exports. Each strategy still answers its not-found
// text, the trace names each missing function, and the "apv" path ends up calling only
// DS_GetSentence2. That call is recorded with 0 where a loaded file gives 1.
TEST_F(SentenceStrategies, MissingFunctions) {
  fs::copy_file(HOVRANT_MISSING_LIBRARY, dir_ / "Hovrant.dll",
                fs::copy_options::overwrite_existing);
  fs::copy_file(FEMBRAL_MISSING_LIBRARY, dir_ / "Fembral.dll",
                fs::copy_options::overwrite_existing);
  fs::copy_file(QUILNET_MISSING_LIBRARY, dir_ / "Quilnet.dll",
                fs::copy_options::overwrite_existing);
  dictionary("d.dbz", {{"1", "un"}});
  write_file(dir_ / "ZCL_FR.TXT", dico_text({{"1", "un"}}));
  ini("");
  attach();
  SM_API_addDicoMapEx("O", path("d.dbz").c_str(), "apv", "", 1);
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "O"), "1 NOT FOUND IN D.DBZ");
  SM_API_addDicoMap("Z", path("any.zcl").c_str(), "zcl", "FR");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "Z"), "1 NOT FOUND IN ANY.ZCL");
  SM_API_addDicoMap("M", path("d.dbz").c_str(), "apv_map", "");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "M"), "1-M NOT FOUND IN D.DBZ");
  std::string t = trace();
  for (const char* f : {"DS_LoadDicoFileEx", "InitZclLangue", "QUILNET_Init"}) {
    EXPECT_NE(t.find("erreur de récupération de l'adresse de la fonction " + std::string(f)),
              std::string::npos)
        << f;
  }
  EXPECT_NE(t.find("DicoZCL::Initialize, erreur de chargement des fonction de Fembral.dll"),
            std::string::npos);
  EXPECT_EQ(calls("Hovrant.dll"), "DS_GetSentence2|1|0\n");
}

}  // namespace
}  // namespace sentences_test
