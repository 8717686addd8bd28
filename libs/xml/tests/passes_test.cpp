// The writers and the two passes: exact copies of small inputs, the
// translation of coded texts, copies checked against xmllint's and Python's
// canonical forms, the modification records and the in-place replacement.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/durable.h"
#include "libs/xml/tests/lormix_fixture.h"

namespace lormix_test {
namespace {

using FileModifications = bool(const char*, const char*, int, const ModificationRecord*);

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class LormixPasses : public LormixTest {
 protected:
  ModificationRecord record(const std::string& target, const std::string& text, int16_t kind) {
    ModificationRecord r{};
    memcpy(r.target, target.data(), std::min(target.size(), sizeof r.target));
    memcpy(r.text, text.data(), std::min(text.size(), sizeof r.text));
    r.kind = kind;
    return r;
  }
  bool modify(const std::string& xml, const std::vector<ModificationRecord>& records,
              std::string* out) {
    write_file(path("m.xml"), xml);
    const bool ok = call<FileModifications>("LORMIX_FileModifications")(
        path("m.xml").c_str(), path("m_out.xml").c_str(), static_cast<int>(records.size()),
        records.data());
    *out = read_file(path("m_out.xml"));
    return ok;
  }
  // The canonical form of a file by xmllint, entities substituted.
  std::string c14n(const fs::path& file) {
    return command_output("xmllint --nonet --noent --c14n " + quoted(file.string()) + " 2>&1");
  }
};

// Copies without codes, byte for byte: the declaration, the empty-element
// rule, escaping, and the contents that a plain copy would lose or change.
TEST_F(LormixPasses, CopiesAreWrittenByteForByte) {
  start();
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a/>", "<a/>"},
      {"<a> </a>", "<a> </a>"},
      {"<a><a/></a>", "<a><a/></a>"},
      {"<a><!--c--></a>", "<a><!--c--></a>"},
      {"<a>x<?p d?>y</a>", "<a>x<?p d?>y</a>"},
      {"<a b='x\"y'>\"it's\"</a>", "<a b=\"x&quot;y\">\"it's\"</a>"},
      {"<a>&amp;&lt;&#65;&gt;</a>", "<a>&amp;&lt;A&gt;</a>"},
      {"<a><![CDATA[<x>&]]></a>", "<a>&lt;x&gt;&amp;</a>"},
      {"<!DOCTYPE a [<!ENTITY e \"ee\">]><a b=\"&e;\">&e;</a>",
       "<!DOCTYPE a [\n<!ENTITY e \"ee\">\n]>\n<a b=\"ee\">ee</a>"},
      {"<a b=\"&#9;&#10;&#13;\">&#13;</a>", "<a b=\"&#9;&#10;&#13;\">&#13;</a>"},
      {"<m_sCharacterTagName>x</m_sCharacterTagName>",
       "<m_sCharacterTagName>x</m_sCharacterTagName>"},
      {"<m_sCharacterTagName><b/></m_sCharacterTagName>",
       "<m_sCharacterTagName><b/></m_sCharacterTagName>"},
      {"<!--c--><?xml-stylesheet href=\"s\"?><a/><!--d-->",
       "<!--c-->\n<?xml-stylesheet href=\"s\"?>\n<a/><!--d-->\n"},
      {"<!DOCTYPE a PUBLIC \"-//P\" \"a.dtd\"><a/>",
       "<!DOCTYPE a PUBLIC \"-//P\" \"a.dtd\" >\n<a/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.in), kDecl + std::string(c.out)) << c.in;
  // The declaration always says UTF-8, and the text is UTF-8.
  EXPECT_EQ(translated("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>"),
            std::string(kDecl) + "<a>\xc3\xa9</a>");
}

// A reference to an entity nobody declared (the declarations being in an
// external subset that is not read) is written back as it stood.
TEST_F(LormixPasses, UndeclaredReferencesAreWrittenBack) {
  start();
  EXPECT_EQ(translated("<!DOCTYPE a SYSTEM \"none.dtd\"><a>x&u;y</a>"),
            std::string(kDecl) + "<!DOCTYPE a SYSTEM \"none.dtd\" >\n<a>x&u;y</a>");
}

TEST_F(LormixPasses, CodedTextsAreTranslated) {
  start();
  script("@P3", "\xe9t\xe9");
  script("@P4", "");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a>  @P1</a>", "<a> [FR]@P1</a>"},
      {"<a> @P1</a>", "<a>[FR]@P1</a>"},
      {"<a>@P1</a>", "<a>[FR]@P1</a>"},
      {"<a>@</a>", "<a>@</a>"},
      {"<a>x @P1</a>", "<a>x @P1</a>"},
      {"<a>@X1</a>", "<a>@X1</a>"},
      {"<a>@\\*</a>", "<a>[FR]@\\*</a>"},
      {"<a>@P3</a>", "<a>\xc3\xa9t\xc3\xa9</a>"},
      {"<a>@P4</a>", "<a></a>"},
      {"<a>@P<b/>@T1</a>", "<a>[FR]@P<b/>[FR]@T1</a>"},
      {"<a t=\"@P1\" u=\"v\"/>", "<a t=\"[FR]@P1\" u=\"v\"/>"},
      {"<x:a xmlns:x=\"u\" t=\"@P1\"/>", "<x:a xmlns:x=\"u\" t=\"[FR]@P1\"/>"},
      {"<xsl:a xmlns:xsl=\"u\" t=\"@P1\">@P1</xsl:a>",
       "<xsl:a xmlns:xsl=\"u\" t=\"@P1\">[FR]@P1</xsl:a>"},
      // Pieces the parser delivers apart are translated as one text.
      {"<a>@P&amp;1</a>", "<a>[FR]@P&amp;1</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.in), kDecl + std::string(c.out)) << c.in;
  // Free text goes to the library in the language's code page.
  EXPECT_EQ(translated("<a>@Tcaf\xc3\xa9</a>"), std::string(kDecl) + "<a>[FR]@Tcaf\xc3\xa9</a>");
  EXPECT_NE(calls().find("translateBuffer|@Tcaf\xe9|65534|0\n"), std::string::npos);
}

TEST_F(LormixPasses, ALongExpansionArrivesWhole) {
  start();
  const std::string big(100000, 'x');
  script("@P9", big);
  EXPECT_EQ(translated("<a>@P9</a>"), std::string(kDecl) + "<a>" + big + "</a>");
  const std::string c = calls();
  EXPECT_NE(c.find("translateBuffer|@P9|65534|0\n"), std::string::npos);
  EXPECT_NE(c.find("translateBuffer|@P9|131069|0\n"), std::string::npos);
}

TEST_F(LormixPasses, FailuresGiveTheirCodes) {
  start();
  ErrorRecord rec{};
  write_file(path("bad.xml"), "<a><b></a>");
  EXPECT_FALSE(translate(path("bad.xml"), path("o.xml"), &rec));
  EXPECT_RECORD(rec, 22824);
  EXPECT_FALSE(fs::exists(path("o.xml")));
  write_file(path("ok.xml"), "<a>@P5</a>");
  EXPECT_FALSE(translate(path("ok.xml"), path("none/o.xml"), &rec));
  EXPECT_RECORD(rec, 22837);
  // A translation that breaks the copy.
  script("@P5", "\x01");
  EXPECT_FALSE(translate(path("ok.xml"), path("o.xml"), &rec));
  EXPECT_RECORD(rec, 22830);
  EXPECT_FALSE(call<bool(const char*, const char*, ErrorRecord*)>("LORMIX_ParseAndTranslate")(
      nullptr, "x", &rec));
  EXPECT_RECORD(rec, 22819);
}

// Entities: an external one is never read by a pass, and an exponential
// expansion is refused as ill-formed.
TEST_F(LormixPasses, EntitiesCannotReachOutside) {
  start();
  write_file(path("secret.txt"), "SECRET");
  write_file(path("xxe.xml"),
             "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + path("secret.txt").string() + "\">]><a>&x;</a>");
  ErrorRecord rec{};
  EXPECT_FALSE(translate(path("xxe.xml"), path("o.xml"), &rec));
  EXPECT_RECORD(rec, 22819);
  EXPECT_EQ(read_file(path("o.xml")).find("SECRET"), std::string::npos);
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 12; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  write_file(path("laughs.xml"), laughs + "]><a>&l11;</a>");
  EXPECT_FALSE(translate(path("laughs.xml"), path("o.xml"), &rec));
  EXPECT_RECORD(rec, 22824);
}

// The well-formedness check agrees with xmllint on a corpus.
TEST_F(LormixPasses, WellFormednessAgreesWithXmllint) {
  start();
  const char* corpus[] = {
      "<a/>",
      "<a>",
      "<a></b>",
      "<a b='1' b='2'/>",
      "<a>&undeclared;</a>",
      "<!DOCTYPE a SYSTEM \"none.dtd\"><a>&undeclared;</a>",
      "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xff</a>",
      "<a>\x01</a>",
      "<x:a xmlns:x=\"u\"/>",
      "<a><!-- -- --></a>",
      "<a/><b/>",
      "",
  };
  int i = 0;
  for (const char* xml : corpus) {
    const fs::path in = path(numbered("w", i++, ".xml"));
    write_file(in, xml);
    const bool xmllint_ok = command_output("xmllint --noout --nonet " + quoted(in.string()) +
                                           " >/dev/null 2>&1; echo $?") == "0\n";
    ErrorRecord rec{};
    translate(in, path("o.xml"), &rec);
    EXPECT_EQ(rec.code != 22824, xmllint_ok) << xml;
  }
}

// Without codes a copy says what its input says: the canonical forms agree.
TEST_F(LormixPasses, CopiesCanonicallyEqualTheirInput) {
  start();
  const char* corpus[] = {
      "<?xml version=\"1.0\"?>\n<!-- head -->\n<r a=\"1\" b='&lt;&quot;'>\n  <x>t&amp;u</x>\n"
      "  <![CDATA[ raw <b> ]]><?pi data?>\n  <y z=\"&#9;tab&#10;\"/>&#13;\n</r>\n",
      "<!DOCTYPE r [<!ENTITY e \"ent &amp; ity\"><!ATTLIST r d CDATA \"dflt\">]>\n"
      "<r k=\"&e;\">&e;<s>&#x10FFFF;\xc3\xa9\xe2\x82\xac</s><!--c--></r>",
      "<n:r xmlns:n=\"urn:n\" xmlns=\"urn:d\"><n:s n:t=\"v\">w</n:s><u/></n:r>",
  };
  int i = 0;
  for (const char* xml : corpus) {
    const fs::path in = path(numbered("c", i, ".xml"));
    const fs::path out = path(numbered("c", i, "_out.xml"));
    write_file(in, xml);
    ErrorRecord rec{};
    ASSERT_TRUE(translate(in, out, &rec)) << xml;
    EXPECT_EQ(c14n(out), c14n(in)) << xml;
    ++i;
  }
}

// With codes, a copy equals the one Python (expat) makes by replacing every
// coded text and attribute value by the stand-in's expansion.
TEST_F(LormixPasses, TranslatedCopiesEqualPythonsCopy) {
  start();
  const std::string xml =
      "<r><a t=\"@P1\">@P2 <b>  @T x</b> tail @P3</a><xsl:c xmlns:xsl=\"u\" v=\"@P4\">"
      "@P5</xsl:c><d><![CDATA[@P6]]></d></r>";
  write_file(path("py.xml"), xml);
  ErrorRecord rec{};
  ASSERT_TRUE(translate(path("py.xml"), path("py_out.xml"), &rec));
  write_file(path("oracle.py"),
             "import re, sys, xml.etree.ElementTree as ET\n"
             "def tr(t):\n"
             "  if t is None: return t\n"
             "  m = re.match(r'(\\s*)(@[PT\\\\].*)', t, re.S)\n"
             "  if not m: return t\n"
             "  return m.group(1)[:-1] + '[FR]' + m.group(2)\n"
             "root = ET.parse(sys.argv[1]).getroot()\n"
             "for e in root.iter():\n"
             "  e.text = tr(e.text); e.tail = tr(e.tail)\n"
             "  if not e.tag.startswith('{u}'):\n"
             "    for k in e.attrib: e.attrib[k] = tr(e.attrib[k])\n"
             "print(ET.canonicalize(ET.tostring(root, encoding='unicode')))\n"
             "out = ET.parse(sys.argv[2]).getroot()\n"
             "print(ET.canonicalize(ET.tostring(out, encoding='unicode')))\n");
  const std::string both =
      command_output("/usr/bin/python3 " + quoted(path("oracle.py")) + " " +
                     quoted(path("py.xml")) + " " + quoted(path("py_out.xml")));
  const size_t cut = both.find('\n');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(both.substr(0, cut + 1), both.substr(cut + 1));
}

TEST_F(LormixPasses, RecordsReplaceTextsAndAttributes) {
  start();
  std::string out;
  ASSERT_TRUE(
      modify("<r><a k=\"v\">old</a><b>keep</b></r>",
             {record("r/a", "new", 0), record("r/a/k", "w\xe9", 1), record("r/a", "second", 0),
              record("r/b", "no", 1), record("r/a/k/x", "no", 0)},
             &out));
  EXPECT_EQ(out, std::string(kDecl) + "<r><a k=\"w\xc3\xa9\">new</a><b>keep</b></r>");
  // An element with children gets its replacement once, before them.
  ASSERT_TRUE(modify("<r>one<c/>two<!--x-->three</r>", {record("r", "T", 0)}, &out));
  EXPECT_EQ(out, std::string(kDecl) + "<r>T<c/><!--x--></r>");
  // An empty element gets its text.
  ASSERT_TRUE(modify("<r><e/></r>", {record("r/e", "&<", 0)}, &out));
  EXPECT_EQ(out, std::string(kDecl) + "<r><e>&amp;&lt;</e></r>");
}

// The fields are read within their sizes, and a long replacement is cut to
// 1023 bytes on a character boundary.
TEST_F(LormixPasses, RecordFieldsAreBounded) {
  start();
  ModificationRecord r{};
  memset(r.target, 'a', sizeof r.target);
  memset(r.text, '\xe9', sizeof r.text);
  r.kind = 0;
  ModificationRecord full = record("r", "", 0);
  memset(full.text, '\xe9', sizeof full.text);
  std::string out;
  ASSERT_TRUE(modify("<r>x</r>", {r, full}, &out));
  std::string expected = kDecl + std::string("<r>");
  for (int i = 0; i < 511; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(out, expected + "</r>");
}

TEST_F(LormixPasses, ModificationsNeedALanguageAndRecords) {
  configure("DEBUG=0");
  load();
  ASSERT_TRUE(call<bool()>("LORMIX_Init")());
  write_file(path("m.xml"), "<r>x</r>");
  const ModificationRecord r = record("r", "y", 0);
  EXPECT_FALSE(
      call<FileModifications>("LORMIX_FileModifications")(path("m.xml").c_str(), nullptr, 1, &r));
  EXPECT_EQ(read_file(path("m.xml")), "<r>x</r>");
  ErrorRecord rec{};
  ASSERT_TRUE(call<bool(const char*, const char*, uint8_t, ErrorRecord*)>("LORMIX_SetLanguage")(
      "FR", "FR", 0, &rec));
  EXPECT_FALSE(
      call<FileModifications>("LORMIX_FileModifications")(path("m.xml").c_str(), nullptr, 0, &r));
  EXPECT_FALSE(call<FileModifications>("LORMIX_FileModifications")(path("m.xml").c_str(), nullptr,
                                                                   1, nullptr));
}

// In place, the copy replaces the input in one step and nothing else is
// left behind, in the input's folder or in Work\.
TEST_F(LormixPasses, InPlaceModificationReplacesTheInput) {
  start();
  fs::create_directory(path("data"));
  write_file(path("data/m.xml"), "<r>x</r>");
  const ModificationRecord r = record("r", "y", 0);
  ASSERT_TRUE(call<FileModifications>("LORMIX_FileModifications")(path("data/m.xml").c_str(),
                                                                  nullptr, 1, &r));
  EXPECT_EQ(read_file(path("data/m.xml")), std::string(kDecl) + "<r>y</r>");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("data")), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(path("Work")));
  // An ill-formed input is left alone.
  write_file(path("data/m.xml"), "<r>");
  EXPECT_FALSE(call<FileModifications>("LORMIX_FileModifications")(path("data/m.xml").c_str(),
                                                                   nullptr, 1, &r));
  EXPECT_EQ(read_file(path("data/m.xml")), "<r>");
}

// A process killed at any write, flush or rename of an in-place
// modification leaves the old file or the new one.
TEST_F(LormixPasses, AKilledModificationLeavesTheOldOrTheNewFile) {
  start();
  std::string old_text = "<r>";
  for (int i = 0; i < 20000; ++i) old_text += "<e>item " + std::to_string(i) + "</e>";
  old_text += "</r>";
  const ModificationRecord r = record("r/e", "z", 0);
  const struct {
    HostFaultKind kind;
    u32 nth;
  } points[] = {
      {kHostFaultWrite, 1}, {kHostFaultWrite, 3}, {kHostFaultSync, 1}, {kHostFaultRename, 1}};
  std::string new_text = std::string(kDecl) + "<r>";
  for (int i = 0; i < 20000; ++i) new_text += "<e>z</e>";
  new_text += "</r>";
  for (const auto& p : points) {
    write_file(path("k.xml"), old_text);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      host_fault_arm(p.kind, p.nth, kHostFaultKill);
      call<FileModifications>("LORMIX_FileModifications")(path("k.xml").c_str(), nullptr, 1, &r);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << p.kind << " " << p.nth;
    const std::string now = read_file(path("k.xml"));
    EXPECT_TRUE(now == old_text || now == new_text) << p.kind << " " << p.nth;
  }
  // Unharmed, the new file is whole.
  write_file(path("k.xml"), old_text);
  ASSERT_TRUE(
      call<FileModifications>("LORMIX_FileModifications")(path("k.xml").c_str(), nullptr, 1, &r));
  EXPECT_EQ(read_file(path("k.xml")), new_text);
}

}  // namespace
}  // namespace lormix_test
