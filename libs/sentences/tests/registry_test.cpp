// The dictionary registry, its backup copies, the strategies and the calls
// they make into the dictionary-library stand-ins.
#include "libs/sentences/registry.h"

#include <cstring>
#include <string>

#include "libs/sentences/exports.h"
#include "libs/sentences/language.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

using SentenceRegistry = SentencesTest;

// Looks a dictionary up in the registry by logical name.
TInfoDicoClass* find(const char* name) { return _RG_InfosDicosArray->FindInfosDico(name); }

TEST_F(SentenceRegistry, ReadsLangueIniValues) {
  // The value after "," is the format. "APV" gives kFormatApv, and " apv" with its space gives
  // kFormatUnknown. No "," gives kFormatUnknown with no raw name, while "apv_map" and "zcl" give
  // their own formats.
  ini("[DicoMap]\nA=" + path("a.dbz") + ",APV\nB=" + path("b.dbz") + ", apv\nC=" + path("c.dbz") +
      "\nM=" + path("m.dbz") + ",apv_map\nZ=" + path("z.zcl") + ",zcl\n");
  attach();
  const struct {
    const char* name;
    int format;
    bool raw;
  } cases[] = {{"A", kFormatApv, true},
               {"B", kFormatUnknown, true},
               {"C", kFormatUnknown, false},
               {"m", kFormatApvMap, true},
               {"Z", kFormatZcl, true}};
  // "m" finds M, since logical names match regardless of case.
  for (const auto& c : cases) {
    TInfoDicoClass* d = find(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->GetFormat(), c.format) << c.name;
    EXPECT_EQ(d->GetRawPhysicalName().empty(), !c.raw) << c.name;
  }
  // A value without "," stays as written; the others are in upper case.
  EXPECT_EQ(find("C")->GetPhysicalName(), path("c.dbz"));
  // The short name is the file name in upper case.
  EXPECT_EQ(find("A")->GetShortName(), "A.DBZ");
  // The format chooses the strategy: apv_map gives a DBZ with map, an unknown format a DBZ
  // without, and zcl a ZCL.
  EXPECT_NE(dynamic_cast<DicoDBZWithMap*>(find("M")->GetStrategy()), nullptr);
  EXPECT_NE(dynamic_cast<DicoDBZWithoutMap*>(find("B")->GetStrategy()), nullptr);
  EXPECT_NE(dynamic_cast<DicoZCL*>(find("Z")->GetStrategy()), nullptr);
  EXPECT_EQ(_RG_InfosDicosArray->GetFormat("a"), kFormatApv);
  // An unknown logical name gives itself as its physical name.
  EXPECT_EQ(_RG_InfosDicosArray->GetPhysicalName("NONE"), "NONE");
}

TEST_F(SentenceRegistry, SixtyDictionariesAllRegister) {
  std::string map = "[DicoMap]\n";
  // Sixty entries with long names, all of which must be kept in file order.
  for (int i = 0; i < 60; ++i) {
    map += "DICTIONARY_NUMBER_" + std::to_string(i) + "=" + path("d" + std::to_string(i)) +
           ".dbz,us\n";
  }
  ini(map);
  attach();
  ASSERT_EQ(_RG_InfosDicosArray->Dictionaries().size(), 60u);
  EXPECT_EQ(_RG_InfosDicosArray->Dictionaries()[59]->GetLogicalName(), "DICTIONARY_NUMBER_59");
}

TEST_F(SentenceRegistry, BackupCopiesFollowTheirDictionary) {
  ini("[BackUpDico]\nBackUpThesau=FR\n");
  attach();
  TInfosDicosArray& reg = *_RG_InfosDicosArray;
  // The backup language is FR. X, in DE with %lg% in its path, gets a backup copy in FR; Y,
  // already in FR, and W, a ZCL, get none.
  EXPECT_EQ(SM_API_addDicoMapEx("X", path("x_%lg%.dbz").c_str(), "us", "DE", 0), 1);
  EXPECT_EQ(SM_API_addDicoMap("Y", path("y.dbz").c_str(), "us", "FR"), 1);
  EXPECT_EQ(SM_API_addDicoMap("W", path("w.zcl").c_str(), "zcl", "DE"), 1);
  // An empty path returns 1 but registers nothing.
  EXPECT_EQ(SM_API_addDicoMapEx("E", "", "us", "DE", 0), 1);
  ASSERT_NE(reg.FindInfosDicoSecours("x"), nullptr);
  EXPECT_EQ(reg.FindInfosDicoSecours("X")->GetLanguage(), "FR");
  EXPECT_EQ(reg.FindInfosDicoSecours("Y"), nullptr);
  EXPECT_EQ(reg.FindInfosDicoSecours("W"), nullptr);
  EXPECT_EQ(reg.FindInfosDico("E"), nullptr);
  // Registering again keeps the place in the list.
  SM_API_addDicoMap("X", path("other.dbz").c_str(), "apv", "FR");
  // The list holds X, Y and W, because E was never added.
  ASSERT_EQ(reg.Dictionaries().size(), 3u);
  EXPECT_EQ(reg.Dictionaries()[0]->GetLogicalName(), "X");
  EXPECT_EQ(reg.Dictionaries()[0]->GetFormat(), kFormatApv);
  EXPECT_EQ(reg.FindInfosDicoSecours("X"), nullptr);
}

TEST_F(SentenceRegistry, TheBackupAnswersWhenTheMainCopyFails) {
  ini("[BackUpDico]\nBackUpThesau=FR\n");
  dictionary("x_DE.dbz", {{"1", "eins"}});
  dictionary("x_FR.dbz", {{"1", "un"}, {"5", "cinq"}});
  attach();
  // %LG% becomes DE for the main copy, x_DE.dbz, and FR for the backup, x_FR.dbz.
  SM_API_addDicoMapEx("X", path("x_%LG%.dbz").c_str(), "us", "DE", 0);
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "X"), "eins");
  // Code 5 is missing from x_DE.dbz, so the backup answers. Code 6 is in neither, and the message
  // names the backup file in upper case.
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(5, "X"), "cinq");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(6, "X"), "6 NOT FOUND IN X_FR.DBZ");
}

TEST_F(SentenceRegistry, LookupNamesAndThePhraseBuffer) {
  dictionary("thesau.dbz", {{"1", "one"}, {"2", "two"}});
  ini("[DicoMap]\nTHESAU=" + path("thesau.dbz") + ",us\n");
  attach();
  // The returned pointers share one buffer, so the second lookup overwrites the first text.
  const char* first = SM_API_GetDicoPhrase(1);
  EXPECT_STREQ(first, "one");
  const char* second = SM_API_GetDicoMapPhrase(2, "thesau.dbz");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "two");
  // The logical name matches whatever its case and ending.
  EXPECT_STREQ(SM_API_GetDicoMapPhrase2("1", "Thesau.zcl"), "one");
  EXPECT_STREQ(SM_API_it_dico_GetStringInDicoDBZ(1, "thesau.dbz"), "1-thesau.dbz NOT FOUND");
  // The not-found text is "code-name NOT FOUND", and null arguments leave both parts empty.
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("123", "NOWHERE"), "123-NOWHERE NOT FOUND");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2(nullptr, nullptr), "- NOT FOUND");
  CThesauRes res(2, "THESAU");
  // The copy keeps its own text when the original changes.
  CThesauRes copy(res);
  res.SetText("changed");
  EXPECT_EQ(copy.GetText(), "two");
}

TEST_F(SentenceRegistry, LongCodesAndNamesAreBounded) {
  ini("");
  dico_txt("Dico=THESAUJA.DBZ");
  attach();
  std::string code(10000, '7');
  std::string name(10000, 'N');
  std::string got = SM_API_GetDicoPhraseFromDico2(code.c_str(), name.c_str());
  // A 10000-character code is cut to its first 2055 characters, leaving no room for the name or
  // the NOT FOUND text.
  EXPECT_EQ(got.size(), 2055u);
  EXPECT_EQ(got, code.substr(0, 2055));
  // Never half a double-byte character of the current language.
  std::string wide;
  // 5000 byte pairs that THESAUJA, the current language, reads as one character each. Keeping 2055
  // bytes would split a pair, so 2054 are kept.
  for (int i = 0; i < 5000; ++i) wide += "\x82\xa0";
  got = SM_API_GetDicoPhraseFromDico2(wide.c_str(), "D");
  EXPECT_EQ(got.size(), 2054u);
  // The strategies' own texts are bounded too.
  SM_API_addDicoMap(name.c_str(), path(name.substr(0, 200) + ".dbz").c_str(), "apv_map", "");
  got = SM_API_GetDicoPhraseFromDico(3, name.c_str());
  EXPECT_LE(got.size(), 2047u);
  EXPECT_EQ(got.rfind("3-" + name.substr(0, 100), 0), 0u);
}

TEST_F(SentenceRegistry, ZclStrategiesByLogicalName) {
  ini("");
  attach();
  const struct {
    const char* name;
    bool v2;
    const char* letter;
  } cases[] = {{"VARTA", true, ""},   {"VARTS", false, "S"}, {"VARTD", false, "D"},
               {"VARTAB", false, ""}, {"vartA", false, ""},  {"VARTX", false, ""},
               {"OTHER", false, ""}};
  script("Fembral.dll", "S9", "sept");
  for (const auto& c : cases) {
    // Every name uses the same file, so only the logical name picks the strategy.
    SM_API_addDicoMap(c.name, (dir_.string() + "/z.zcl").c_str(), "zcl", "FR");
    DicoStrategy* s = find(c.name)->GetStrategy();
    // Only VARTA, in upper case, gets the V2 strategy. VARTS and VARTD pass S and D to
    // GetSentence, and every other name passes an empty letter.
    EXPECT_EQ(dynamic_cast<DicoZCLV2*>(s) != nullptr, c.v2) << c.name;
    if (c.v2) continue;
    ASSERT_NE(dynamic_cast<DicoZCL*>(s), nullptr) << c.name;
    // The last line of the call log holds the letter, the code 9 and 2048.
    std::string want = std::string("GetSentence|") + c.letter + "|9|2048\n";
    SM_API_GetDicoPhraseFromDico(9, c.name);
    std::string log = calls("Fembral.dll");
    EXPECT_EQ(log.substr(log.size() - want.size()), want) << c.name;
  }
}

TEST_F(SentenceRegistry, SetLanguageIdRemakesEveryDictionary) {
  dictionary("x_de.dbz", {{"1", "eins"}});
  ini("[DicoMap]\nPLAIN=" + path("plain.dbz") + "\n");
  attach();
  // X is registered in FR with %LG% in its path.
  EXPECT_EQ(SM_API_addDicoMap("X", path("x_%LG%.dbz").c_str(), "us", "FR"), 1);
  EXPECT_EQ(SM_API_it_SetLanguageID("de"), 1);
  std::string physical = find("X")->GetPhysicalName();
  // Setting language de rebuilds the path. The file name is upper-cased except for the inserted
  // code, which keeps its case: x_%LG%.dbz becomes X_de.DBZ.
  EXPECT_EQ(physical.substr(physical.size() - 8), "X_de.DBZ");
  EXPECT_EQ(find("X")->GetLanguage(), "de");
  // A path without %LG% is left as written.
  EXPECT_EQ(find("PLAIN")->GetPhysicalName(), path("plain.dbz"));
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "X"), "eins");
}

TEST_F(SentenceRegistry, OutsideAttachmentEverythingIsEmpty) {
  // Before attach, every lookup returns an empty string, every registration returns 0, and the
  // language globals stay unset.
  EXPECT_STREQ(SM_API_GetDicoPhrase(1), "");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico(1, "A"), "");
  EXPECT_STREQ(SM_API_GetDicoPhraseFromDico2("1", "A"), "");
  EXPECT_STREQ(SM_API_GetDicoMapPhrase(1, "A"), "");
  EXPECT_STREQ(SM_API_GetDicoMapPhrase2("1", "A"), "");
  EXPECT_STREQ(SM_API_it_dico_GetStringInDicoDBZ(1, "A"), "");
  EXPECT_EQ(SM_API_it_SetLanguageID("FR"), 0);
  EXPECT_EQ(SM_API_addDicoMap("A", "a.dbz", "us", "FR"), 0);
  EXPECT_EQ(SM_API_addDicoMapEx("A", "a.dbz", "us", "FR", 1), 0);
  EXPECT_EQ(_langue_courante, nullptr);
  EXPECT_EQ(_g_isRTL, 0);
  EXPECT_EQ(_BIDI_LEFT, 0);
}

}  // namespace
}  // namespace sentences_test
