// The frame on its own, as the library's objects stand: code mapping, error
// levels, the reading of raw telecoding strings, the sanitiser and the
// entries of simulated telecoding.
#include "libs/serveur/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/serveur/telecoding.h"

namespace {

// Each case sits at an edge of a run in the table. Any code outside the table, including negatives
// and the gaps 31–98, 113–199 and 210 upwards, maps to 10.
TEST(ServeurFrame, MapperRetourGivesTheFirstEntryOfEachCode) {
  const struct {
    long code;
    int result;
  } cases[] = {{2, 0},   {0, 1},    {1, 3},    {3, 4},    {30, 31},  {31, 10},  {98, 10},
               {99, 32}, {112, 45}, {113, 10}, {200, 46}, {209, 55}, {210, 10}, {-1, 10}};
  for (const auto& c : cases) EXPECT_EQ(MapperRetour(c.code), c.result) << c.code;
}

// NiveauVersCode matches exactly and with case: "I" gives 0, "W" gives 2, and anything else,
// including "" and "i", gives 1. CodeVersNiveau gives "E" for every code other than 0 and 2.
TEST(ServeurFrame, ErrorLevels) {
  EXPECT_EQ(NiveauVersCode("I"), 0);
  EXPECT_EQ(NiveauVersCode("W"), 2);
  EXPECT_EQ(NiveauVersCode("E"), 1);
  EXPECT_EQ(NiveauVersCode(""), 1);
  EXPECT_EQ(NiveauVersCode("i"), 1);
  EXPECT_EQ(CodeVersNiveau(0), "I");
  EXPECT_EQ(CodeVersNiveau(1), "E");
  EXPECT_EQ(CodeVersNiveau(2), "W");
  EXPECT_EQ(CodeVersNiveau(7), "E");
  EXPECT_EQ(CodeVersNiveau(-1), "E");
}

// Filling the record with 'x' first proves that the reset writes every checked field. GarderCode
// then keeps at most 6 characters, and GarderOperation at most 15.
TEST(ServeurFrame, AResetRecordIsEmptyWithReturnCodeMinusOne) {
  ErrorInfo info;
  std::memset(&info, 'x', sizeof info);
  RazErrorInfo(&info, "CServeurDLL");
  EXPECT_EQ(std::string(info.code), "");
  EXPECT_EQ(info.level, '\0');
  EXPECT_EQ(std::string(info.operation), "");
  EXPECT_EQ(info.return_code, -1);
  GarderCode(&info, "ABCDEFGHIJ");
  GarderOperation(&info, std::string(40, 'o'));
  EXPECT_EQ(std::string(info.code), "ABCDEF");
  EXPECT_EQ(std::string(info.operation), std::string(15, 'o'));
}

using Params = std::vector<std::pair<std::string, std::string>>;

// strnlen bounds each read by the field's size, because a field filled to capacity may carry no
// terminator.
Params lire(const std::string& raw, unsigned long count) {
  Params out;
  for (const TelecodingParam& p : LireParametres(raw, count)) {
    out.emplace_back(std::string(p.mnemonic, strnlen(p.mnemonic, sizeof p.mnemonic)),
                     std::string(p.value, strnlen(p.value, sizeof p.value)));
  }
  return out;
}

// An entry is a 3-byte mnemonic followed by a value that runs to the next space. count caps the
// number of entries, and parsing stops early when the text runs out. Tracing "X   Y  5": mnemonic
// "X  ", then a space at once gives an empty value, then mnemonic "Y  " with value "5".
TEST(ServeurFrame, RawTelecodingStrings) {
  const std::string v25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const struct {
    std::string raw;
    unsigned long count;
    Params expected;
  } cases[] = {
      {"ABC12 DEF345", 2, {{"ABC", "12"}, {"DEF", "345"}}},
      {"ABC12 DEF345", 3, {{"ABC", "12"}, {"DEF", "345"}}},
      {"ABC12 DEF345", 1, {{"ABC", "12"}}},
      {"ABC12 DEF345", 0, {}},
      {"", 4, {}},
      {"AB", 2, {{"AB", ""}}},
      // A value of 25 bytes is cut to 20; its 21st byte is the separator.
      {"MNE" + v25, 2, {{"MNE", v25.substr(0, 20)}, {"VWX", "Y"}}},
      {"X   Y  5", 3, {{"X  ", ""}, {"Y  ", "5"}}},
      {"ABC12 DEF345", 4294967295ul, {{"ABC", "12"}, {"DEF", "345"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lire(c.raw, c.count), c.expected) << c.raw;
}

// Every byte other than an ASCII letter, a digit or one of - . / * + _ becomes a space, NUL and
// high bytes included. The trailing 'x' after the input shows that a terminator is written at
// position n.
TEST(ServeurFrame, NettoyerParametreKeepsOnlyAsciiLettersDigitsAndSigns) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {{"A=B;C", "A B C"},
               {"X-1.5/2*3+_", "X-1.5/2*3+_"},
               {"\xe9t\xe9\x80\xff", " t   "},
               {std::string("a\0b", 3), "a b"}};
  for (const auto& c : cases) {
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('x');
    NettoyerParametre(buf.data(), c.in.size());
    EXPECT_EQ(std::string(buf.data()), c.out);
  }
}

// The mnemonic before '=' is padded with spaces to 3 bytes and its non-ASCII bytes become spaces.
// In the value, '.', ';' and non-ASCII bytes are dropped, and it is cut to 20 characters. Entries
// joined by spaces must read back through LireParametres unchanged.
TEST(ServeurFrame, SimulatedEntriesReadBackThroughTheParser) {
  const struct {
    std::string text;
    std::string entry;
  } cases[] = {{"ABC=1", "ABC1"},
               {"A_B=C1", "A_BC1"},
               {"X", "X  "},
               {"=5", "   5"},
               {"AB=C.D;E", "AB CDE"},
               {"\xe9\xe9=\xe9"
                "1",
                "   1"},
               {"MNE=" + std::string(40, '9'), "MNE" + std::string(20, '9')}};
  for (const auto& c : cases) EXPECT_EQ(EntreeSimulee(c.text), c.entry) << c.text;
  std::string raw = EntreeSimulee("ABC=1") + " " + EntreeSimulee("A_B=C1") + " " +
                    EntreeSimulee("X") + " " + EntreeSimulee("=5");
  Params expected = {{"ABC", "1"}, {"A_B", "C1"}, {"X  ", ""}, {"   ", "5"}};
  EXPECT_EQ(lire(raw, 4), expected);
}

}  // namespace
