// Coded sentence text: building it item by item, laying it out left to right
// and right to left, stars, formats and limits.
#include "libs/sentences/expander.h"

#include <cstring>
#include <string>

#include "libs/sentences/exports.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

class SentenceExpander : public SentencesTest {
 protected:
  // Dictionary D holds the given phrases by id.
  void with_phrases(const std::map<std::string, std::string>& phrases,
                    const std::string& dico = "") {
    dictionary("D.DBZ", phrases);
    // Registers D.DBZ under the name D with type us; the optional Dico line sets the current
    // language.
    ini("[DicoMap]\nD=" + path("D.DBZ") + ",us\n");
    if (!dico.empty()) dico_txt(dico);
    attach();
  }
  // Feeds the coded text through operator<< and returns the laid-out text.
  std::string expand(const std::string& coded, int rtl,
                     CSentenceExpander::eTextFormat format = CSentenceExpander::eUnchanged,
                     int tab = 4) {
    CSentenceExpander e(rtl, tab, format);
    e << coded;
    return e.getText();
  }
};

TEST_F(SentenceExpander, BuildsCodedTextItemByItem) {
  CSentenceExpander e(0, 4, CSentenceExpander::eUnchanged);
  EXPECT_EQ(e.concatCode(12, "DIAG"), 1);
  EXPECT_EQ(e.getRawData(), "@P12-DIAG");
  EXPECT_EQ(e.getLastSymbol(), CSentenceExpander::kPhrase);
  EXPECT_EQ(e.concatFreeText("x"), 1);
  // Free text after a phrase gets a blank item @\+ in front, but not after the new line from
  // goToLine.
  EXPECT_EQ(e.getRawData(), "@P12-DIAG@\\+@Tx");
  EXPECT_EQ(e.goToLine(1), 1);
  EXPECT_EQ(e.getLastSymbol(), CSentenceExpander::kLine);
  EXPECT_EQ(e.concatFreeText("y"), 1);
  EXPECT_EQ(e.getRawData(), "@P12-DIAG@\\+@Tx@\\n@Ty");
  EXPECT_EQ(e.concatFreeText(""), 0);
  EXPECT_EQ(e.concatFreeText(nullptr), 0);

  // An empty, null or 11-character dictionary name falls back to THESAU.
  for (const char* name : {"", "ELEVENCHARS", static_cast<const char*>(nullptr)}) {
    CSentenceExpander f(0, 4, CSentenceExpander::eUnchanged);
    f.concatCode(5, name);
    EXPECT_EQ(f.getRawData(), "@P5-THESAU");
  }
  CSentenceExpander g(0, 4, CSentenceExpander::eUnchanged);
  EXPECT_EQ(g.concatCodeStarAndSymbol(7, "50", ':', "D"), 1);
  // One call appends the phrase, its star parameter, a blank item, and the symbol as free text.
  EXPECT_EQ(g.getRawData(), "@P7-D@\\*50@\\+@T:");
  // Symbol 0 is refused with 0, and the last symbol stays the phrase.
  EXPECT_EQ(g.concatCodeAndSymbol(8, 0, "D"), 0);
  EXPECT_EQ(g.getLastSymbol(), CSentenceExpander::kPhrase);
}

TEST_F(SentenceExpander, AppendsStopAtTheLimit) {
  CSentenceExpander e(0, 4, CSentenceExpander::eUnchanged);
  e << std::string(kCodedTextMax - 2, 'x');
  // With two places left, the four-byte item is refused whole rather than cut.
  EXPECT_EQ(e.addBuffer("@Tab"), 0);
  e << "ab";
  // "ab" fills the text exactly to kCodedTextMax; every later append is refused or ignored.
  EXPECT_EQ(e.getRawData().size(), kCodedTextMax);
  EXPECT_EQ(e.addBuffer("@T"), 0);
  EXPECT_EQ(e.goToLine(1), 0);
  EXPECT_EQ(e.addTabulation(3), 0);
  EXPECT_EQ(e.replaceStar(""), 0);
  e << "c";
  EXPECT_EQ(e.getRawData().size(), kCodedTextMax);
  e << static_cast<const char*>(nullptr);
  EXPECT_EQ(e.getRawData().size(), kCodedTextMax);
}

TEST_F(SentenceExpander, LaysItemsOutInBothDirections) {
  with_phrases({{"1", "A"}, {"2", "B"}, {"3", "C"}});
  EXPECT_EQ(expand("@P1-D@\\+@P2-D", 0), "A B");
  // Right to left reverses the items within a line, while the lines keep their order, as the next
  // cases show.
  EXPECT_EQ(expand("@P1-D@\\+@P2-D", 1), "B A");
  EXPECT_EQ(expand("@P1-D@\\n@P2-D@\\+@P3-D", 1), "A\nC B");
  EXPECT_EQ(expand("@P1-D@\\n@P2-D@\\+@P3-D", 0), "A\nB C");
  // Text before the first item is dropped, and text with no items gives nothing.
  EXPECT_EQ(expand("abc@Tx", 0), "x");
  EXPECT_EQ(expand("no items", 0), "");
  // An @P with no code and the unknown @\q add nothing; the trailing blank item still gives a
  // blank.
  EXPECT_EQ(expand("@P1-D@@P@Tx@\\q@\\+", 0), "Ax ");
  // The phrase code is read as an id; a missing dictionary shows as text.
  EXPECT_EQ(expand("@P1xyz-D", 0), "A");
  EXPECT_EQ(expand("@P9-NODICO", 0), "9-NODICO NOT FOUND");
  EXPECT_EQ(expand("@P9-", 0), "9-UNKNOWN NOT FOUND");
}

TEST_F(SentenceExpander, FreeTextAndTabulations) {
  with_phrases({});
  EXPECT_EQ(expand("@Tab: @T:", 0), "ab: ");
  EXPECT_EQ(expand("@Tab@T:", 0), "ab:");
  EXPECT_EQ(expand("@T:ab@\\+@T:", 1), " :ab");
  EXPECT_EQ(expand("@Tab:@\\+@T:", 1), ": ab:");
  const struct {
    int size;
    std::string out;
  } tabs[] = {{4, "a    b"}, {0, "ab"}, {-3, "ab"}, {1, "a b"}};
  for (const auto& t : tabs) {
    EXPECT_EQ(expand("@Ta@\\t@Tb", 0, CSentenceExpander::eUnchanged, t.size), t.out) << t.size;
  }
}

TEST_F(SentenceExpander, StarsTakeTheirParameters) {
  with_phrases({{"1", "a*"}, {"2", "b*"}, {"3", "x*y*"}, {"4", "*"}, {"5", "val *"}});
  // The star is replaced by the parameter in either direction; an empty parameter just removes the
  // star.
  EXPECT_EQ(expand("@P5-D@\\*50", 0), "val 50");
  EXPECT_EQ(expand("@P5-D@\\*50", 1), "val 50");
  EXPECT_EQ(expand("@P5-D@\\*", 0), "val ");
  // Parameters fill the stars in order.
  EXPECT_EQ(expand("@P3-D@\\*1@\\*2", 0), "x1y2");
  // The first line takes the end of the item put in front, as later lines:
  // left to right the last phrase gets the parameter, right to left too.
  EXPECT_EQ(expand("@P1-D@\\+@P2-D@\\*X", 0), "a* bX");
  EXPECT_EQ(expand("@P1-D@\\+@P2-D@\\*X", 1), "bX a*");
  EXPECT_EQ(expand("@Tq@\\n@P1-D@\\+@P2-D@\\*X", 1), "q\nbX a*");
  // After a replacement the search goes on just before it: a nearer star
  // is not skipped and the position never wraps.
  EXPECT_EQ(expand("@P3-D@\\*abc@\\*d", 1), "xdyabc");
  EXPECT_EQ(expand("@P4-D@\\*abc@\\*d", 1), "abc");
  // A star outside the item placed last is not taken.
  EXPECT_EQ(expand("@P1-D@\\n@Tz@\\*X", 1), "a*\nz");
  // A parameter after a blank item fills nothing, so the star in a* stays.
  EXPECT_EQ(expand("@P1-D@\\+@\\*X", 0), "a* ");
  EXPECT_EQ(expand("@P1-D@\\+@\\*X", 1), " a*");
}

TEST_F(SentenceExpander, FormatsTheDisplayText) {
  with_phrases({});
  // eFirstUpper skips leading blanks and raises the first letter, but leaves the text alone when
  // that character is a star.
  EXPECT_EQ(expand("@T  abc", 0, CSentenceExpander::eFirstUpper), "  Abc");
  EXPECT_EQ(expand("@T*abc", 0, CSentenceExpander::eFirstUpper), "*abc");
  EXPECT_EQ(expand("@Tabc d", 0, CSentenceExpander::eUpperCase), "ABC D");
  // eUpperCase leaves bytes above the ASCII range unchanged.
  EXPECT_EQ(expand("@T\xe9t\xe9", 0, CSentenceExpander::eUpperCase), "\xe9T\xe9");
}

TEST_F(SentenceExpander, UpperCaseLeavesShiftJisTrailBytes) {
  with_phrases({}, "Dico=thesauja.dbz");
  // 0x82 0x61 is one character whose trail byte reads as 'a'.
  EXPECT_EQ(expand("@T\x82\x61"
                   "bc",
                   0, CSentenceExpander::eUpperCase),
            "\x82\x61"
            "BC");
}

TEST_F(SentenceExpander, CopiesAndResets) {
  with_phrases({{"1", "A"}});
  CSentenceExpander e(1, 2, CSentenceExpander::eUpperCase);
  e << "@P1-D";
  // The copy keeps the coded text, tab size and direction; clearing the original afterwards does
  // not touch it.
  CSentenceExpander copy(e);
  e.clearText();
  EXPECT_EQ(copy.getRawData(), "@P1-D");
  EXPECT_EQ(copy.getTabulationSize(), 2);
  EXPECT_EQ(copy.getRTLMode(), 1);
  EXPECT_EQ(copy.getInterpretedTextLength(), 1);
  char buf[2];
  // buf holds the one-character phrase plus its terminator.
  copy >> buf;
  EXPECT_STREQ(buf, "A");
  // Reset restores the defaults: empty text, tab size 4, eUnchanged and left to right.
  copy.resetInternalData();
  EXPECT_EQ(copy.getRawData(), "");
  EXPECT_EQ(copy.getTabulationSize(), 4);
  EXPECT_EQ(copy.getTextFormat(), CSentenceExpander::eUnchanged);
  EXPECT_EQ(copy.getRTLMode(), 0);
}

TEST_F(SentenceExpander, TranslateBufferBoundsItsOutput) {
  with_phrases({{"1", "hello"}});
  char out[16];
  const struct {
    const char* coded;
    int length;
    int mode;
    std::string expected;
  } cases[] = {
      {"@P1-D", 16, 0, "hello"},   {"@P1-D", 3, 0, "he"},     {"@P1-D", 1, 0, ""},
      {"@T  abc", 16, 1, "  Abc"}, {"@T*abc", 16, 1, "*abc"}, {"@T  abc", 16, 0, "  abc"},
      {"plain", 16, 0, ""},        {"", 16, 0, ""},
  };
  // The out length includes the terminator: 3 keeps "he" and 1 keeps only the zero byte. Mode 1
  // raises the first letter as eFirstUpper does; mode 0 leaves it.
  for (const auto& c : cases) {
    std::memset(out, 'Z', sizeof out);
    SM_API_translateBuffer(c.coded, out, c.length, c.mode);
    EXPECT_EQ(std::string(out), c.expected) << c.coded << " " << c.length;
    // The rest of the given length is zero-filled, and bytes past it stay untouched.
    for (int i = static_cast<int>(c.expected.size()); i < c.length; ++i) EXPECT_EQ(out[i], 0);
    for (int i = c.length; i < 16; ++i) EXPECT_EQ(out[i], 'Z');
  }
  // Lengths below 1 and a null buffer write nothing.
  std::memset(out, 'Z', sizeof out);
  SM_API_translateBuffer("@P1-D", out, 0, 0);
  SM_API_translateBuffer("@P1-D", out, -1, 0);
  SM_API_translateBuffer("@P1-D", nullptr, 16, 0);
  SM_API_translateBuffer(nullptr, out, 0, 0);
  EXPECT_EQ(std::string(out, 16), std::string(16, 'Z'));
  // Over 65000 characters of coded text gives an empty out.
  std::string huge = "@T" + std::string(kCodedTextMax, 'x');
  SM_API_translateBuffer(huge.c_str(), out, 16, 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace sentences_test
