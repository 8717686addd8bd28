// Right-to-left layout against an independent implementation of the
// bidirectional algorithm: random coded texts of Hebrew (CP1255) phrases,
// blanks, lines and stars, laid out right to left with phrases stored in
// visual order, equal `fribidi --rtl` of their left-to-right layout.
#include <stdio.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/sentences/expander.h"
#include "libs/sentences/exports.h"
#include "sentences_fixture.h"

namespace sentences_test {
namespace {

using SentenceBidi = SentencesTest;

// Letters are the kLetters consecutive byte values starting at kAlef, one byte each, so reversing
// bytes reverses letters.
constexpr unsigned char kAlef = 0xE0;
constexpr int kLetters = 27;
constexpr int kPhrases = 12;
constexpr int kTexts = 300;

// Byte-wise reversal, used to build the visual form of phrases and star parameters for the
// right-to-left side.
std::string reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

std::string hebrew_word(std::mt19937& r, int min, int max) {
  std::string w;
  // Length is drawn from [min, max]; a min of 0 allows an empty word, as used for star parameters.
  int n = std::uniform_int_distribution<int>(min, max)(r);
  for (int i = 0; i < n; ++i) {
    w += static_cast<char>(kAlef + std::uniform_int_distribution<int>(0, kLetters - 1)(r));
  }
  return w;
}

// fribidi's visual lines of the logical text.
std::vector<std::string> fribidi(const fs::path& input) {
  // --nobreak and --nopad keep one output line per input line, with no wrapping or padding, so the
  // lines match the expander's lines one for one.
  std::string cmd = "fribidi --rtl --nopad --nobreak --charset CP1255 " + input.string();
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  // If fribidi cannot be started, the list is empty and the size assertion fails.
  if (!p) return lines;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  pclose(p);
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST_F(SentenceBidi, RightToLeftEqualsFribidiLineByLine) {
  // A fixed seed gives the same phrases and texts on every run.
  std::mt19937 r(20261215);
  std::map<std::string, std::string> logical, visual;
  for (int i = 1; i <= kPhrases; ++i) {
    std::string phrase = hebrew_word(r, 1, 5);
    int stars = std::uniform_int_distribution<int>(0, 2)(r);
    for (int s = 0; s < stars; ++s) phrase += "*" + hebrew_word(r, 0, 3);
    if (r() % 4 == 0) phrase += " " + hebrew_word(r, 1, 3);
    logical[std::to_string(i)] = phrase;
    // The V dictionary holds each phrase already reversed, because the right-to-left layout
    // expects its phrases stored in visual order.
    visual[std::to_string(i)] = reversed(phrase);
  }
  dictionary("L.DBZ", logical);
  dictionary("V.DBZ", visual);
  // Without a trace, dictionaries loaded once: thousands of lookups.
  write_file(dir_ / "LANGUE.INI", "");
  attach();
  SM_API_addDicoMapEx("L", path("L.DBZ").c_str(), "apv", "", 1);
  SM_API_addDicoMapEx("V", path("V.DBZ").c_str(), "apv", "", 1);

  std::string ltr_all, rtl_all;
  for (int t = 0; t < kTexts; ++t) {
    std::string ltr_coded, rtl_coded;
    int items = std::uniform_int_distribution<int>(1, 12)(r);
    for (int i = 0; i < items; ++i) {
      // Item kinds: 0 is a blank, 1 a new line, 2 a star parameter and 3 to 5 a phrase, so about
      // half the items are phrases.
      switch (r() % 6) {
        case 0:
          ltr_coded += "@\\+";
          rtl_coded += "@\\+";
          break;
        case 1:
          ltr_coded += "@\\n";
          rtl_coded += "@\\n";
          break;
        case 2: {
          std::string param = hebrew_word(r, 0, 3);
          ltr_coded += "@\\*" + param;
          rtl_coded += "@\\*" + reversed(param);
          break;
        }
        default: {
          std::string id = std::to_string(std::uniform_int_distribution<int>(1, kPhrases)(r));
          ltr_coded += "@P" + id + "-L";
          // Both texts use the same id; only the dictionary differs, L logical and V visual.
          rtl_coded += "@P" + id + "-V";
        }
      }
    }
    CSentenceExpander ltr(0, 4, CSentenceExpander::eUnchanged);
    CSentenceExpander rtl(1, 4, CSentenceExpander::eUnchanged);
    ltr << ltr_coded;
    rtl << rtl_coded;
    // A text with new-line items gives several lines, the same number on both sides, so the joined
    // outputs are compared line by line.
    ltr_all += ltr.getText() + "\n";
    rtl_all += rtl.getText() + "\n";
  }
  write_file(dir_ / "logical.txt", ltr_all);
  std::vector<std::string> expected = fribidi(dir_ / "logical.txt");
  std::vector<std::string> got;
  std::istringstream in(rtl_all);
  std::string line;
  while (std::getline(in, line)) got.push_back(line);
  // Stops before indexing when the line counts differ.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

}  // namespace
}  // namespace sentences_test
