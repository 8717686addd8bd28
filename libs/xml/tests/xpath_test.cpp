// XPath queries: results against xmllint's, truncation and bounds, the open
// query file, and documents that name outside files.
#include "libs/xml/tests/lormix_fixture.h"

namespace lormix_test {
namespace {

using GetInt = bool(const char*, const char*, int32_t*);
using GetString = bool(const char*, const char*, char*, uint32_t);
using GetStringEx = bool(const char*, char*, uint32_t, uint32_t);

// Each element serves a test below: n and m hold decimals for truncation toward zero, big lies
// beyond int32_t, s is a blank-padded text, e holds two two-byte UTF-8 characters, l has three
// items for count and sum, and t carries one attribute.
constexpr char kDoc[] =
    "<r><n>12.9</n><m>-3.7</m><big>3000000000</big><s>  \t text \r\n </s>"
    "<e>\xc3\xa9\xc3\xa9</e><l><i>1</i><i>2</i><i>3</i></l><t a=\"attr\"/></r>";

class LormixXPath : public LormixTest {
 protected:
  // Runs xmllint on q.xml with network access off and stderr dropped, then trims surrounding
  // blanks and line ends from its output; all-blank output gives "".
  std::string xmllint(const std::string& expression) {
    std::string out = command_output("xmllint --nonet --xpath " + quoted(expression) + " " +
                                     quoted(path("q.xml").string()) + " 2>/dev/null");
    const size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    // Length is last minus first plus one: for "  12 \n", first is 2 and last is 3, giving "12".
    return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
  }
};

// The open-file queries are compared with xmllint after wrapping each expression in string() or
// number().
TEST_F(LormixXPath, ResultsAgreeWithXmllint) {
  start();
  write_file(path("q.xml"), kDoc);
  // The Ex queries below use the file opened here until the Close call at the end.
  ASSERT_TRUE(call<bool(const char*)>("LORMIX_XPath_Open")(path("q.xml").c_str()));
  for (const char* e : {"/r/s", "/r/e", "count(//i)", "//i[2]", "/r/t/@a", "concat(/r/n,'x')",
                        "/r/none", "sum(//i)"}) {
    char buf[64];
    ASSERT_TRUE(call<GetStringEx>("LORMIX_XPath_GetStringEx")(e, buf, sizeof buf, 0)) << e;
    EXPECT_EQ(std::string(buf), xmllint(std::string("string(") + e + ")")) << e;
  }
  // "sum(//i) * 2.5" is 6 * 2.5 = 15, and "-0.5" truncates toward zero to 0 on both sides, since
  // static_cast also truncates.
  for (const char* e : {"/r/n", "/r/m", "count(//i)", "sum(//i) * 2.5", "-0.5"}) {
    // Preset to 99 so that a call that writes nothing shows up as a mismatch.
    int32_t v = 99;
    ASSERT_TRUE(call<bool(const char*, int32_t*)>("LORMIX_XPath_GetIntEx")(e, &v)) << e;
    EXPECT_EQ(v, static_cast<int32_t>(std::stod(xmllint(std::string("number(") + e + ")")))) << e;
  }
  call<void()>("LORMIX_XPath_Close")();
}

// GetInt takes the file path on each call. 12.9 gives 12 and -3.7 gives -3, both truncated toward
// zero; 3000000000 and -3000000000 lie outside int32_t and fail; 2147483647 is the upper bound and
// passes; a missing node, blank text and a malformed expression all fail.
TEST_F(LormixXPath, NumbersAreTruncatedWithinTheIntegerRange) {
  start();
  write_file(path("q.xml"), kDoc);
  const struct {
    const char* expression;
    bool ok;
    int32_t value;
  } cases[] = {{"/r/n", true, 12},
               {"/r/m", true, -3},
               {"/r/big", false, 0},
               {"-3000000000", false, 0},
               {"2147483647", true, 2147483647},
               {"/r/none", false, 0},
               {"/r/s", false, 0},
               {"/r/[", false, 0}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(call<GetInt>("LORMIX_XPath_GetInt")(path("q.xml").c_str(), c.expression, &v), c.ok)
        << c.expression;
    // On failure the test makes no claim about v.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.expression;
    }
  }
}

TEST_F(LormixXPath, StringsAreBoundedOnCharacters) {
  start();
  write_file(path("q.xml"), kDoc);
  char buf[8];
  // Filling with 'Z' shows which bytes each call wrote.
  memset(buf, 'Z', sizeof buf);
  // "éé" in the language's code page (two bytes), or cut to whole
  // characters in UTF-8.
  EXPECT_TRUE(call<GetString>("LORMIX_XPath_GetString")(path("q.xml").c_str(), "/r/e", buf, 8));
  EXPECT_EQ(std::string(buf), "\xe9\xe9");
  ASSERT_TRUE(call<bool(const char*)>("LORMIX_XPath_Open")(path("q.xml").c_str()));
  memset(buf, 'Z', sizeof buf);
  // The text needs 4 bytes plus a terminator, so room 4 does not fit; the expected result keeps
  // only the first whole character and zeroes the remaining bytes, never splitting the second
  // character.
  EXPECT_TRUE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/e", buf, 4, 0));
  EXPECT_EQ(std::string(buf, 4), std::string("\xc3\xa9\0\0", 4));
  // Room 1 holds only the terminator: success with an empty string. Room 0 cannot hold even that,
  // so the next call fails.
  EXPECT_TRUE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/e", buf, 1, 0));
  EXPECT_EQ(buf[0], '\0');
  EXPECT_FALSE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/e", buf, 0, 0));
  // A wrong expression leaves the buffer alone.
  memset(buf, 'Z', sizeof buf);
  EXPECT_FALSE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/[", buf, 8, 0));
  EXPECT_EQ(std::string(buf, 8), std::string(8, 'Z'));
  call<void()>("LORMIX_XPath_Close")();
  // Once closed, Ex queries fail.
  EXPECT_FALSE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/e", buf, 8, 0));
}

TEST_F(LormixXPath, QueriesBeforeALanguageOrAnOpenFile) {
  // DEBUG=1 routes debug messages to the sink read below; no language is set before these queries.
  configure("DEBUG=1");
  load();
  ASSERT_TRUE(call<bool()>("LORMIX_Init")());
  write_file(path("q.xml"), kDoc);
  char buf[16] = {};
  // No language: false, the UTF-8 value left in the buffer.
  EXPECT_FALSE(call<GetString>("LORMIX_XPath_GetString")(path("q.xml").c_str(), "/r/e", buf, 16));
  EXPECT_EQ(std::string(buf), "\xc3\xa9\xc3\xa9");
  int32_t v = 0;
  // No file is open yet, so the Ex query fails and logs that.
  EXPECT_FALSE(call<bool(const char*, int32_t*)>("LORMIX_XPath_GetIntEx")("/r/n", &v));
  EXPECT_NE(host_debug_sink_text().find("LORMIX_XPath_GetIntEx : File must be open !\n"),
            std::string::npos);
  // A failed open keeps the object: the string query says so.
  EXPECT_FALSE(call<bool(const char*)>("LORMIX_XPath_Open")(path("none.xml").c_str()));
  EXPECT_FALSE(call<GetStringEx>("LORMIX_XPath_GetStringEx")("/r/e", buf, 16, 0));
  EXPECT_NE(host_debug_sink_text().find("C_FileManager::XPath_GetString File must be open !\n"),
            std::string::npos);
  call<void()>("LORMIX_XPath_Close")();
}

// A document's external entity is never read by a query.
TEST_F(LormixXPath, ExternalEntitiesAreNotRead) {
  start();
  write_file(path("secret.txt"), "SECRET");
  // The document declares an entity that points at secret.txt; the check below requires its
  // contents to be absent from the result.
  write_file(path("q.xml"), "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + path("secret.txt").string() +
                                "\">]><r>a&x;b</r>");
  char buf[64] = {};
  call<GetString>("LORMIX_XPath_GetString")(path("q.xml").c_str(), "string(/r)", buf, sizeof buf);
  EXPECT_EQ(std::string(buf).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace lormix_test
