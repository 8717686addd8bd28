// The whole library with the sentence library Kelvor over the stand-in
// dictionaries: language, dictionary, translation, projection and a query
// of the output, as a host runs them.
#include "libs/xml/tests/lormix_fixture.h"

namespace lormix_test {
namespace {

// SetUp copies libKelvor.so and three .dll files beside libLormix.so. It also writes LANGUE.INI to
// send trace output to trace.txt, and a D.DBZ with entries 1 to 3. No Yendral.dll is copied, so
// only the THESAU_LIBRARY line can bind a sentence library.
class LormixWithKelvor : public LormixTest {
 protected:
  void SetUp() override {
    LormixTest::SetUp();
    fs::copy_file(KELVOR_LIBRARY, path("libKelvor.so"));
    fs::copy_file(QUILNET_LIBRARY, path("Quilnet.dll"));
    fs::copy_file(HOVRANT_LIBRARY, path("Hovrant.dll"));
    fs::copy_file(FEMBRAL_LIBRARY, path("Fembral.dll"));
    write_file(path("LANGUE.INI"),
               "[SM]\nOutputMode=FILE\nOutputFile=" + path("trace.txt").string() + "\n");
    write_file(path("D.DBZ"), "QELDICO 1\n1=Bonjour\n2=Article\n3=Rapport\n");
    // The ".\" prefix makes the name resolve in the module directory, as the frame test checks.
    configure("DEBUG=0\nTHESAU_LIBRARY=.\\libKelvor.so", StandIn::kNone);
  }
};

// Builds an XSLT stylesheet. Its named template "i" emits an XML_InfosGenerales block with the
// given formatSortie, and its root template emits the given body; the "mode" parameter is declared
// for the projection to fill.
std::string model(int format, const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:param name=\"mode\"/><xsl:template name=\"i\"><XML_InfosGenerales>"
         "<application>A</application><formatSortie>" +
         std::to_string(format) +
         "</formatSortie><typeFichier>3</typeFichier><version>1.0</version>"
         "</XML_InfosGenerales></xsl:template><xsl:template match=\"/\">" +
         body + "</xsl:template></xsl:stylesheet>";
}

// Runs the host's order of calls: Init, SetLanguage and AddDicoEx first, then a translation of
// s.xml. InitialisationXML and OuvertureTraductionXML follow, then a projection into each of the
// two models, and finally queries on the projected files.
TEST_F(LormixWithKelvor, AHostTranslatesProjectsAndQueries) {
  write_file(path("Modeles/report.xsl"),
             model(1,
                   "<out><title>@P3-D</title><xsl:for-each select=\"//item\"><li>"
                   "<xsl:value-of select=\".\"/></li></xsl:for-each></out>"));
  write_file(path("Modeles/list.xsl"),
             model(2, "<list mode=\"{$mode}\"><xsl:value-of select=\"count(//item)\"/></list>"));
  fs::create_directory(path("src"));
  write_file(path("src/s.xml"),
             "<doc><XML_InfosGenerales><application>A</application><formatSortie>0"
             "</formatSortie><typeFichier>3</typeFichier><version>1</version>"
             "</XML_InfosGenerales><item>@P1-D</item><item t=\"@P2-D\">plain</item></doc>");
  load();
  ASSERT_TRUE(call<bool()>("LORMIX_Init")());
  ErrorRecord rec{};
  ASSERT_TRUE(call<bool(const char*, const char*, uint8_t, ErrorRecord*)>("LORMIX_SetLanguage")(
      "FR", "FR", 0, &rec));
  ASSERT_TRUE(call<bool(const char*, const char*, const char*, const char*, ErrorRecord*, uint8_t)>(
      "LORMIX_AddDicoEx")("D", path("D.DBZ").c_str(), "us", "FR", &rec, 0))
      << rec.code;
  ASSERT_TRUE(call<bool(const char*, const char*, ErrorRecord*)>("LORMIX_ParseAndTranslate")(
      path("src/s.xml").c_str(), path("s_fr.xml").c_str(), &rec));
  // "@P1-D" in the text and "@P2-D" in the attribute become entries 1 and 2 of D.DBZ, while
  // "plain" stays as it is.
  EXPECT_NE(read_file(path("s_fr.xml")).find("<item>Bonjour</item><item t=\"Article\">"),
            std::string::npos);
  ASSERT_TRUE(call<bool(uint8_t, ErrorRecord*)>("LORMIX_InitialisationXML")(0, &rec));
  int16_t info[22] = {};
  ASSERT_TRUE(call<bool(const char*, int16_t*, ErrorRecord*)>("LORMIX_OuvertureTraductionXML")(
      path("src/s.xml").c_str(), info, &rec))
      << rec.code;
  // Only the first four of the 22 values filled by OuvertureTraductionXML are checked.
  EXPECT_EQ(std::vector<int16_t>(info, info + 4), (std::vector<int16_t>{3, 2, 2, 1}));
  using Project = bool(const char*, uint32_t, int, ErrorRecord*);
  ASSERT_TRUE(call<Project>("LORMIX_ProjectionXML")(path("report.xml").c_str(), 1, 0, &rec));
  // Formats 1 and 2 are those declared by report.xsl and list.xsl. This second call passes 1 as
  // its third argument, and the mode attribute of list.xml then reads "Expert".
  ASSERT_TRUE(call<Project>("LORMIX_ProjectionXML")(path("list.xml").c_str(), 2, 1, &rec));
  char buf[64] = {};
  using GetString = bool(const char*, const char*, char*, uint32_t);
  ASSERT_TRUE(call<GetString>("LORMIX_XPath_GetString")(path("report.xml").c_str(), "/out/title",
                                                        buf, sizeof buf));
  // "@P3-D" in the model's title comes out as entry 3 of D.DBZ in the projected file.
  EXPECT_STREQ(buf, "Rapport");
  ASSERT_TRUE(call<GetString>("LORMIX_XPath_GetString")(path("report.xml").c_str(), "//li[1]", buf,
                                                        sizeof buf));
  EXPECT_STREQ(buf, "Bonjour");
  ASSERT_TRUE(call<GetString>("LORMIX_XPath_GetString")(path("list.xml").c_str(), "/list/@mode",
                                                        buf, sizeof buf));
  EXPECT_STREQ(buf, "Expert");
  // Close returns 1 after the full sequence.
  EXPECT_EQ(call<int()>("LORMIX_Close")(), 1);
}

}  // namespace
}  // namespace lormix_test
