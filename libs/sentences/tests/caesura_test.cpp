// Line breaking: the rules' cases, narrow widths, and random double-byte
// texts checked by Python's strict cp932 and gb2312 decoders.
#include "libs/sentences/caesura.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "libs/sentences/language.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

class SentenceBreaking : public SentencesTest {
 protected:
  // Sets the current language by its thesaurus name in the Dico line, with optional ini sections
  // such as [SpecialFont], before attaching.
  void language(const std::string& dico, const std::string& sections = "") {
    ini(sections);
    dico_txt("Dico=" + dico);
    attach();
  }
  struct Split {
    std::string first, rest, separator;
  };
  Split split(const std::string& text, int width, int mode) {
    Split s;
    _GestCesure->MakeCaesura(text.c_str(), s.first, s.rest, s.separator, width, mode);
    return s;
  }
  // Besides the first part, checks that first and rest rebuild the text exactly, so no byte is
  // lost or added at the break.
  void expect(const std::string& text, int width, int mode, const std::string& first,
              const std::string& separator) {
    Split s = split(text, width, mode);
    EXPECT_EQ(s.first, first) << text << " width " << width << " mode " << mode;
    EXPECT_EQ(s.first + s.rest, text);
    EXPECT_EQ(s.separator, separator) << text;
  }
};

TEST_F(SentenceBreaking, DefaultAndTovraRules) {
  language("THESAUFR.DBZ");
  expect("abc/defghijklmnop", 10, 101, "abc/", "\n");
  expect("/bcde-ghijklmnop", 10, 101, "/bcde-", "\n");
  // No break sign falls within the width, so 9 characters plus the hyphen of the separator make up
  // the width of 10.
  expect("abcdefghijklmnopqrst", 10, 101, "abcdefghi", "-\n");
  expect("abcdefghijkl/nop", 10, 101, "abcdefghi", "-\n");
  expect("abcd-fghijkl/nop", 10, 101, "abcd-", "\n");
  // Mode 303 breaks after the last blank that fits ("abc def " is 8 bytes), while mode 202 on the
  // next line ignores that blank and cuts with a hyphen.
  expect("abc def ghijklm", 10, 303, "abc def ", "\n");
  expect("abc def ghijklm", 10, 202, "abc def g", "-\n");
  // A text within the width comes back whole, yet the separator still has the hyphen form.
  expect("abc def", 10, 303, "abc def", "-\n");
  // A sign at the width itself breaks there: the line keeps its width.
  expect("abcdefghij/lmnop", 10, 101, "abcdefghij", "\n");
  // Narrow widths and breaks past the end stay inside the text.
  for (int width : {1, 0, -5}) {
    // Widths of 1 or less still give a one-character first line, never an empty one.
    expect("abcdef", width, 101, "a", "-\n");
    expect("abcdef", width, 303, "a", "-\n");
  }
  expect("ab", 10, 101, "ab", "-\n");
  Split none = split("", 10, 101);
  EXPECT_EQ(none.first + none.rest + none.separator, "");
}

TEST_F(SentenceBreaking, JapaneseAndChineseRules) {
  language("THESAUJA.DBZ", "[SpecialFont]\nTHESAUJAWidth=16\nTHESAUJAHeight=0\n");
  int w = 0, h = 0;
  // The [SpecialFont] entries keyed by the thesaurus name give the character width, here 16.
  EXPECT_EQ(_GestCesure->IsSpecialCharacterSize(w, h), 1);
  EXPECT_EQ(w, 16);
  expect(
      "ab\x82\xa0"
      "cdefg",
      6, 101,
      "ab\x82\xa0"
      "c",
      "\n");
  expect("abcd\x82\xa0xy", 6, 101, "abcd\x82\xa0", "\n");
  expect("abc\x82\xa0xyz", 6, 101, "abc\x82\xa0", "\n");
  expect("abcdef/hijk", 6, 101, "abcdef", "\n");
  expect("ab cd\x82\xa0xyz", 6, 303, "ab ", "\n");
  // At width 1 a two-byte character is kept whole rather than split.
  expect("\x82\xa0\x82\xa0", 1, 101, "\x82\xa0", "\n");
  _langue_courante->Set("THESAUCH.DBZ");
  // Built after the Set call so that it takes the Chinese rules; RandomDoubleByteTextsStayWhole
  // relies on the same order.
  Caesura chinese;
  std::string first, rest, separator;
  chinese.MakeCaesura("abcdef/hijk", first, rest, separator, 6, 101);
  EXPECT_EQ(first, "abcdef");
  chinese.MakeCaesura("ab\xb0\xa1\xb0\xa1xy", first, rest, separator, 6, 202);
  EXPECT_EQ(first, "ab\xb0\xa1\xb0\xa1");
  int cw = 0, ch = 0;
  // This thesaurus has no [SpecialFont] entries, so there is no special size.
  EXPECT_EQ(chinese.IsSpecialCharacterSize(cw, ch), 0);
}

TEST_F(SentenceBreaking, ShortThesaurusNamesHaveNoCode) {
  language("A.DBZ");
  // A short thesaurus name gets the default hyphen cut.
  expect("abcdefghijklmnopqrst", 10, 101, "abcdefghi", "-\n");
}

// Runs python3 on a script; its exit code.
int python(const std::string& script, const std::string& args) {
  // The script is wrapped in single quotes, so the scripts below use only double quotes; system
  // returns 0 only when python3 exits with 0.
  std::string cmd = "/usr/bin/python3 -c '" + script + "' " + args;
  return std::system(cmd.c_str());
}

// With the second argument as seed, writes 1500 cases for each of two encodings: a language tag, a
// width from 2 to 40, a mode, and the text as hex, mixing wide characters with ASCII bytes that
// include a blank, / and -.
const char* kGenerate =
    "import random,sys\n"
    "r=random.Random(int(sys.argv[2]))\n"
    "pools={\"JA\":(\"cp932\",\"\\u65e5\\u672c\\u8a9e\\u6f22\\u5b57\\u3042\\u3044\\u30c6\\u30b9"
    "\\uff21\"),\"CH\":(\"gb2312\",\"\\u4e2d\\u6587\\u6c49\\u5b57\\u6d4b\\u8bd5\\u4f60\\u597d"
    "\\u4e16\\u754c\")}\n"
    "out=open(sys.argv[1],\"w\")\n"
    "for lang,(enc,wide) in pools.items():\n"
    "  for i in range(1500):\n"
    "    chars=[r.choice(wide) if r.random()<0.5 else r.choice(\"ab xy/-Z\") "
    "for _ in range(r.randint(1,50))]\n"
    "    text=\"\".join(chars).encode(enc)\n"
    "    out.write(\"%s %d %d %s\\n\"%(lang,r.randint(2,40),r.choice([101,202,303]),"
    "text.hex()))\n";

// A case passes when both parts decode strictly (so no double-byte character was split), they join
// back into the text, and the first part holds 1 to max(width, 2) bytes; each failing line is
// printed and the exit code becomes 1.
const char* kCheck =
    "import sys\n"
    "bad=0\n"
    "for line in open(sys.argv[1]):\n"
    "  lang,w,text,first,rest=line.split(\" \")\n"
    "  enc={\"JA\":\"cp932\",\"CH\":\"gb2312\"}[lang]\n"
    "  t,f,r=bytes.fromhex(text),bytes.fromhex(first),bytes.fromhex(rest.strip())\n"
    "  try:\n"
    "    f.decode(enc,\"strict\");r.decode(enc,\"strict\")\n"
    "    ok=f+r==t and 1<=len(f)<=max(int(w),2)\n"
    "  except UnicodeDecodeError:\n"
    "    ok=False\n"
    "  if not ok:\n"
    "    bad+=1;print(line.strip())\n"
    "sys.exit(1 if bad else 0)\n";

// Two lowercase hex digits per byte, the form bytes.fromhex reads back.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    // Reads two digits at a time; an odd last digit is dropped.
    out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  }
  return out;
}

TEST_F(SentenceBreaking, RandomDoubleByteTextsStayWhole) {
  language("THESAUJA.DBZ");
  fs::path cases = dir_ / "cases.txt";
  fs::path results = dir_ / "results.txt";
  // Fails at once if python3 is missing or the script fails.
  ASSERT_EQ(python(kGenerate, cases.string() + " 3901"), 0);
  std::ifstream in(cases);
  std::ofstream out(results);
  // Built while the Japanese thesaurus is current, and chinese after the switch, so each keeps its
  // own rules.
  Caesura japanese;
  _langue_courante->Set("THESAUCH.DBZ");
  Caesura chinese;
  std::string lang, text;
  int width = 0, mode = 0, count = 0;
  // The hex text contains no blanks, so each field is read as one token.
  while (in >> lang >> width >> mode >> text) {
    std::string first, rest, separator;
    Caesura& rule = lang == "JA" ? japanese : chinese;
    rule.MakeCaesura(unhex(text).c_str(), first, rest, separator, width, mode);
    EXPECT_EQ(separator, "\n");
    out << lang << " " << width << " " << text << " " << hex(first) << " " << hex(rest) << "\n";
    ++count;
  }
  out.close();
  // Two encodings of 1500 cases each.
  EXPECT_EQ(count, 3000);
  EXPECT_EQ(python(kCheck, results.string()), 0);
}

}  // namespace
}  // namespace sentences_test
