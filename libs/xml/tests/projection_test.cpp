// The projection: the models of Modeles\, the state table of the four
// exports, the output against xsltproc's, and the refusals of everything a
// source or model may name outside its folders.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/xml/tests/lormix_fixture.h"

namespace lormix_test {
namespace {

using Init = bool(uint8_t, ErrorRecord*);
using Open = bool(const char*, int16_t*, ErrorRecord*);
using OpenEx = bool(const char*, int16_t*, const char*, const int32_t*, ErrorRecord*);
using Project = bool(const char*, uint32_t, int, ErrorRecord*);

// The general information of a source or model.
std::string infos(int type, int format, const char* version) {
  return "<XML_InfosGenerales><application>App</application><formatSortie>" +
         std::to_string(format) + "</formatSortie><typeFichier>" + std::to_string(type) +
         "</typeFichier><version>" + version + "</version></XML_InfosGenerales>";
}

// A model: its information in a named template nobody calls, and a body.
std::string model(int type, int format, const char* version, const std::string& body,
                  const std::string& extra_namespaces = "") {
  return "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
         extra_namespaces +
         ">\n<xsl:output method=\"xml\" indent=\"yes\"/>\n<xsl:param name=\"mode\"/>\n"
         "<xsl:template name=\"info\">" +
         infos(type, format, version) + "</xsl:template>\n<xsl:template match=\"/\">" + body +
         "</xsl:template>\n</xsl:stylesheet>\n";
}

const char kBody[] =
    "<out><title>@P1</title><m><xsl:value-of select=\"$mode\"/></m>"
    "<xsl:for-each select=\"//item\"><li><xsl:value-of select=\".\"/></li></xsl:for-each>"
    "<img src=\"logo.png\"/></out>";

// The parser library's process-wide settings, which no export may change.
struct LibxmlGlobals {
  int substitute = xmlSubstituteEntitiesDefaultValue;
  int load_dtd = xmlLoadExtDtdDefaultValue;
  int validity = xmlDoValidityCheckingDefaultValue;
  int blanks = xmlKeepBlanksDefaultValue;
  int pedantic = xmlPedanticParserDefaultValue;
  xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
  xsltSecurityPrefsPtr prefs = xsltGetDefaultSecurityPrefs();
  bool operator==(const LibxmlGlobals&) const = default;
};

class LormixProjection : public LormixTest {
 protected:
  void SetUp() override {
    LormixTest::SetUp();
    fs::create_directory(path("src"));
    write_file(path("Modeles/model1.xsl"), model(7, 1, "1.0", kBody));
    write_file(path("Modeles/Model2.XSL"), model(7, 2, "1", "<two>@P1</two>"));
    write_file(path("Modeles/zdup.xsl"), model(7, 1, "1", "<dup/>"));
    write_file(path("Modeles/other.xsl"), model(8, 3, "1.0", "<other/>"));
    write_file(path("Modeles/logo.png"), "PNG");
    write_file(path("src/source.xml"),
               "<doc>" + infos(7, 0, "1") + "<item>@P2</item><item>plain</item></doc>");
  }
  bool init(ErrorRecord* rec) { return call<Init>("LORMIX_InitialisationXML")(0, rec); }
  bool open(const fs::path& source, int16_t* info, ErrorRecord* rec) {
    return call<Open>("LORMIX_OuvertureTraductionXML")(source.c_str(), info, rec);
  }
  bool project(const fs::path& target, uint32_t format, int mode, ErrorRecord* rec) {
    return call<Project>("LORMIX_ProjectionXML")(target.c_str(), format, mode, rec);
  }
  // xsltproc's output on the translated copies, line ends made CR LF.
  std::string xsltproc(const std::string& model_copy, const char* mode) {
    std::string out = command_output("xsltproc --nonet --stringparam mode " + std::string(mode) +
                                     " " + quoted(path("Work/" + model_copy).string()) + " " +
                                     quoted(path("Work/XML_TMP_TRADSOURCE.TRD.FR").string()));
    std::string crlf;
    for (char c : out) {
      if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
      crlf += c;
    }
    return crlf;
  }
};

TEST_F(LormixProjection, EveryCellOfTheStateTableHolds) {
  start();
  ErrorRecord rec{};
  int16_t info[22] = {};
  const fs::path target = path("out/t.xml");
  fs::create_directory(path("out"));
  // State 0: open and projection are out of sequence; the target goes first.
  EXPECT_FALSE(open(path("src/source.xml"), info, &rec));
  EXPECT_RECORD(rec, 22819);
  write_file(target, "old");
  EXPECT_FALSE(project(target, 1, 0, &rec));
  EXPECT_RECORD(rec, 22819);
  EXPECT_FALSE(fs::exists(target));
  // 0 -> 1; in state 1 a projection is out of sequence.
  ASSERT_TRUE(init(&rec));
  EXPECT_FALSE(project(target, 1, 0, &rec));
  EXPECT_RECORD(rec, 22819);
  // 1 -> 2: the two formats of type 7 version 1 (the duplicate dropped).
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec)) << rec.code;
  EXPECT_EQ(std::vector<int16_t>(info, info + 4), (std::vector<int16_t>{7, 2, 1, 2}));
  EXPECT_TRUE(fs::exists(path("Work/MODEL1.XSL.FR")));
  EXPECT_TRUE(fs::exists(path("Work/MODEL2.XSL.FR")));
  // In state 2 a failed projection stays 2.
  EXPECT_FALSE(project(target, 3, 0, &rec));
  EXPECT_RECORD(rec, 22834);
  EXPECT_FALSE(project(target, 0, 0, &rec));
  EXPECT_RECORD(rec, 22820);
  EXPECT_FALSE(project(target, 1, 0, nullptr));
  // 2 -> 3, and again in 3, with another format and mode.
  ASSERT_TRUE(project(target, 1, 1, &rec)) << rec.code;
  EXPECT_EQ(read_file(target), xsltproc("MODEL1.XSL.FR", "Expert"));
  EXPECT_NE(read_file(target).find("<m>Expert</m>"), std::string::npos);
  EXPECT_NE(read_file(target).find("<li>[FR]@P2</li>"), std::string::npos);
  EXPECT_EQ(read_file(path("out/logo.png")), "PNG");
  EXPECT_FALSE(project(target, 3, 0, &rec));
  EXPECT_RECORD(rec, 22834);
  ASSERT_TRUE(project(target, 2, 0, &rec));
  EXPECT_EQ(read_file(target), xsltproc("MODEL2.XSL.FR", "Client"));
  ASSERT_TRUE(project(target, 1, 2, &rec));
  EXPECT_NE(read_file(target).find("<m>Client</m>"), std::string::npos);
  // A failed open in state 3 has closed the source: back to 1.
  EXPECT_FALSE(open(path("src/none.xml"), info, &rec));
  EXPECT_RECORD(rec, 22823);
  EXPECT_FALSE(fs::exists(path("Work/XML_TMP_TRADSOURCE.TRD.FR")));
  EXPECT_FALSE(project(target, 1, 0, &rec));
  EXPECT_RECORD(rec, 22819);
  // An open that fails on a missing argument after a success also closes.
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  EXPECT_FALSE(open(path("src/source.xml"), nullptr, &rec));
  EXPECT_RECORD(rec, 22820);
  EXPECT_FALSE(project(target, 1, 0, &rec));
  EXPECT_RECORD(rec, 22819);
  // Initialisation from 2 clears back to 1 and removes the translated models.
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  ASSERT_TRUE(init(&rec));
  EXPECT_FALSE(fs::exists(path("Work/MODEL1.XSL.FR")));
  EXPECT_FALSE(project(target, 1, 0, &rec));
  EXPECT_RECORD(rec, 22819);
}

TEST_F(LormixProjection, SourcesNeedTheirGeneralInformation) {
  start();
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  write_file(path("src/none.xml"), "<doc/>");
  write_file(path("src/zero.xml"), "<doc>" + infos(0, 1, "1") + "</doc>");
  write_file(path("src/nine.xml"), "<doc>" + infos(9, 1, "1") + "</doc>");
  write_file(path("src/v2.xml"), "<doc>" + infos(7, 1, "2.0") + "</doc>");
  const struct {
    const char* name;
    uint32_t code;
  } cases[] = {{"none.xml", 22824}, {"zero.xml", 22824}, {"nine.xml", 22827}, {"v2.xml", 22827}};
  for (const auto& c : cases) {
    EXPECT_FALSE(open(path("src") / c.name, info, &rec)) << c.name;
    EXPECT_RECORD(rec, c.code);
    EXPECT_EQ(info[1], 0) << c.name;
  }
  // Version and type given replace the file's information.
  const int32_t type = 7;
  EXPECT_TRUE(call<OpenEx>("LORMIX_OuvertureTraductionExXML")(path("src/none.xml").c_str(), info,
                                                              "1.0", &type, &rec));
  EXPECT_EQ(info[1], 2);
}

TEST_F(LormixProjection, LanguageIdsMustBeSafeInFileNames) {
  start();
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  ASSERT_TRUE(call<bool(const char*, const char*, uint8_t, ErrorRecord*)>("LORMIX_SetLanguage")(
      "FR", "../x", 0, &rec));
  EXPECT_FALSE(open(path("src/source.xml"), info, &rec));
  EXPECT_RECORD(rec, 22819);
  EXPECT_FALSE(fs::exists(path("x")));
}

// The validate flag refuses a translated copy that is not valid.
TEST_F(LormixProjection, ValidationRefusesAnInvalidCopy) {
  start();
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(call<Init>("LORMIX_InitialisationXML")(1, &rec));
  EXPECT_FALSE(open(path("src/source.xml"), info, &rec));
  EXPECT_RECORD(rec, 22830);
  ASSERT_TRUE(call<Init>("LORMIX_InitialisationXML")(0, &rec));
  EXPECT_TRUE(open(path("src/source.xml"), info, &rec));
}

// Validation agrees with xmllint --valid on a corpus (sources without codes
// beside their DTD in Work\, where their translated copies go).
TEST_F(LormixProjection, ValidationAgreesWithXmllint) {
  start();
  write_file(path("Work/doc.dtd"),
             "<!ELEMENT doc (XML_InfosGenerales, item*)><!ELEMENT XML_InfosGenerales "
             "(application, formatSortie, typeFichier, version)><!ELEMENT application (#PCDATA)>"
             "<!ELEMENT formatSortie (#PCDATA)><!ELEMENT typeFichier (#PCDATA)>"
             "<!ELEMENT version (#PCDATA)><!ELEMENT item (#PCDATA)><!ATTLIST item k CDATA "
             "#IMPLIED>");
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(call<Init>("LORMIX_InitialisationXML")(1, &rec));
  const std::string head = "<!DOCTYPE doc SYSTEM \"doc.dtd\"><doc>" + infos(7, 0, "1");
  const std::string corpus[] = {
      head + "<item>x</item></doc>",
      head + "<item k=\"v\">x</item><item/></doc>",
      head + "<item><b/></item></doc>",
      head + "<item z=\"1\">x</item></doc>",
      "<doc>" + infos(7, 0, "1") + "</doc>",
      "<!DOCTYPE doc SYSTEM \"missing.dtd\"><doc>" + infos(7, 0, "1") + "</doc>",
  };
  // Models without a DTD would be refused too: they are not validated here.
  int i = 0;
  for (const std::string& xml : corpus) {
    const fs::path in = path(numbered("Work/v", i++, ".xml"));
    write_file(in, xml);
    const bool valid = command_output("cd " + quoted(path("Work").string()) +
                                      " && xmllint --noout --nonet --valid " + quoted(in.string()) +
                                      " >/dev/null 2>&1; echo $?") == "0\n";
    const bool opened = open(in, info, &rec);
    EXPECT_EQ(opened || rec.code == 22827, valid) << xml << " " << rec.code;
  }
}

// Entities of a DTD in an allowed folder are read; what a source or model
// names outside them, or on the network, is refused and nothing is written.
TEST_F(LormixProjection, OnlyAllowedFoldersAreRead) {
  start();
  fs::create_directory(path("outside"));
  write_file(path("outside/secret.txt"), "SECRET");
  write_file(path("outside/x.dtd"), "<!ENTITY brand \"Outside\">");
  write_file(path("Work/ents.dtd"), "<!ENTITY brand \"Acme\">");
  write_file(path("Modeles/brand.xsl"),
             model(5, 1, "1", "<b><xsl:value-of select=\"//item\"/></b>"));
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  auto source = [&](const std::string& system_id) {
    write_file(path("src/s.xml"), "<!DOCTYPE doc SYSTEM \"" + system_id + "\"><doc>" +
                                      infos(5, 0, "1") + "<item>&brand;</item></doc>");
    return open(path("src/s.xml"), info, &rec);
  };
  ASSERT_TRUE(source("ents.dtd"));
  ASSERT_TRUE(project(path("t.xml"), 1, 0, &rec)) << rec.code;
  EXPECT_NE(read_file(path("t.xml")).find("<b>Acme</b>"), std::string::npos);
  ASSERT_TRUE(source(path("outside/x.dtd").string()));
  EXPECT_FALSE(project(path("t.xml"), 1, 0, &rec));
  EXPECT_RECORD(rec, 22838);
  EXPECT_FALSE(fs::exists(path("t.xml")));
  // A listener of this machine is never contacted.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  fcntl(listener, F_SETFL, O_NONBLOCK);
  ASSERT_TRUE(source("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.dtd"));
  EXPECT_FALSE(project(path("t.xml"), 1, 0, &rec));
  EXPECT_RECORD(rec, 22838);
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
}

TEST_F(LormixProjection, ModelsCanNeitherReadOutsideNorWrite) {
  start();
  exsltRegisterAll();
  fs::create_directory(path("outside"));
  write_file(path("outside/secret.xml"), "<s>SECRET</s>");
  write_file(path("Modeles/read.xsl"),
             model(7, 4, "1",
                   "<r><xsl:value-of select=\"document('" + path("outside/secret.xml").string() +
                       "')\"/></r>"));
  write_file(path("Modeles/write.xsl"),
             model(7, 5, "1",
                   "<w><exsl:document href=\"" + path("evil.txt").string() +
                       "\" method=\"text\">EVIL</exsl:document></w>",
                   " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\""));
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  for (uint32_t format : {4u, 5u}) {
    EXPECT_FALSE(project(path("t.xml"), format, 0, &rec)) << format;
    EXPECT_RECORD(rec, 22838);
    EXPECT_FALSE(fs::exists(path("t.xml")));
  }
  EXPECT_FALSE(fs::exists(path("evil.txt")));
}

// An image is copied only from a relative path without "..".
TEST_F(LormixProjection, ImagesAreCopiedOnlyFromInsideTheModels) {
  start();
  write_file(path("src/pic.png"), "PIC");
  write_file(path("Modeles/img.xsl"), model(7, 7, "1", "<o><img src=\"../src/pic.png\"/></o>"));
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  fs::create_directories(path("deep/out"));
  ASSERT_TRUE(project(path("deep/out/t.xml"), 7, 0, &rec));
  EXPECT_FALSE(fs::exists(path("deep/src/pic.png")));
}

// The exports leave libxml2's settings as they were, and a host's own use
// of libxml2 goes on across LORMIX_Close.
TEST_F(LormixProjection, TheHostsLibxmlIsLeftAlone) {
  const LibxmlGlobals before;
  xmlDocPtr own = xmlReadMemory("<h><v>host</v></h>", 18, nullptr, nullptr, 0);
  ASSERT_NE(own, nullptr);
  start();
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  ASSERT_TRUE(project(path("t.xml"), 1, 0, &rec));
  write_file(path("q.xml"), "<r>1</r>");
  ASSERT_TRUE(call<bool(const char*)>("LORMIX_XPath_Open")(path("q.xml").c_str()));
  EXPECT_EQ(call<int()>("LORMIX_Close")(), 1);
  EXPECT_TRUE(before == LibxmlGlobals());
  xmlXPathContextPtr ctx = xmlXPathNewContext(own);
  xmlXPathObjectPtr v = xmlXPathEvalExpression(BAD_CAST "string(/h/v)", ctx);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(v->stringval), "host");
  xmlXPathFreeObject(v);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(own);
}

// Line ends of the target become CR LF, a leading bare line feed included.
TEST_F(LormixProjection, TargetsHaveCarriageReturnsBeforeLineFeeds) {
  start();
  write_file(path("Modeles/text.xsl"),
             "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
             "<xsl:output method=\"text\"/><xsl:template name=\"i\">" +
                 infos(7, 6, "1") +
                 "</xsl:template><xsl:template match=\"/\"><xsl:text>&#10;a&#13;&#10;b&#10;"
                 "&#10;</xsl:text></xsl:template></xsl:stylesheet>");
  ErrorRecord rec{};
  int16_t info[22] = {};
  ASSERT_TRUE(init(&rec));
  ASSERT_TRUE(open(path("src/source.xml"), info, &rec));
  ASSERT_TRUE(project(path("t.txt"), 6, 0, &rec));
  EXPECT_EQ(read_file(path("t.txt")), "\r\na\r\nb\r\n\r\n");
}

}  // namespace
}  // namespace lormix_test
