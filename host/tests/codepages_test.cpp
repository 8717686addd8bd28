// Code-page conversions against Python's codecs (errors="replace") on random
// text of every code page, both ways.
#include "host/codepages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "host/tests/oracle_text.h"

namespace {

// Python's answer to expression, with b the input bytes (Debian's python3).
std::string python(const std::string& expression, const std::string& input) {
  const std::string command =
      "/usr/bin/python3 -c \"import sys; b = bytes.fromhex(sys.argv[1]); "
      "sys.stdout.write((" +
      expression + ").hex())\" " + hex_of(input);
  return bytes_of_hex(command_output(command));
}

// Where two conversions part, with a little of each around it.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  const size_t from = i < 8 ? 0 : i - 8;
  return "at " + std::to_string(i) + ": " + hex_of(a.substr(from, 24)) + " vs " +
         hex_of(b.substr(from, 24));
}

constexpr unsigned kCodePages[] = {874, 932, 936, 1250, 1251, 1252, 1253, 1254, 1255, 1256};

TEST(HostCodePages, DecodingRandomBytesMatchesPython) {
  std::mt19937 rng(20261215);
  for (unsigned cp : kCodePages) {
    SCOPED_TRACE(cp);
    std::string input;
    // Code page 936 reads byte 0x80 alone as the euro sign, as Windows does;
    // Python's codec does not know it (checked below).
    for (int i = 0; i < 4000; ++i) {
      const char b = static_cast<char>(rng() & 0xFF);
      input.push_back(cp == 936 && b == '\x80' ? 'x' : b);
    }
    std::string ours;
    ASSERT_TRUE(host_codepage_to_utf8(cp, input.data(), input.size(), &ours));
    EXPECT_EQ(ours,
              python("b.decode('cp" + std::to_string(cp) + "', errors='replace').encode()", input));
    std::u16string wide;
    ASSERT_TRUE(host_codepage_to_utf16(cp, input.data(), input.size(), &wide));
    std::string wide_bytes;
    for (char16_t u : wide) {
      wide_bytes.push_back(static_cast<char>(u & 0xFF));
      wide_bytes.push_back(static_cast<char>(u >> 8));
    }
    EXPECT_EQ(first_difference(wide_bytes, python("b.decode('cp" + std::to_string(cp) +
                                                      "', errors='replace').encode('utf-16-le')",
                                                  input)),
              "");
  }
}

TEST(HostCodePages, EncodingRandomCharactersMatchesPython) {
  std::mt19937 rng(7);
  for (unsigned cp : kCodePages) {
    SCOPED_TRACE(cp);
    // Characters from ASCII, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai,
    // kana and CJK, and one outside the BMP.
    std::u16string text;
    const char16_t ranges[][2] = {{0x20, 0x7E},   {0xA0, 0x17F},    {0x391, 0x3C9},
                                  {0x410, 0x44F}, {0x5D0, 0x5EA},   {0x621, 0x64A},
                                  {0xE01, 0xE5B}, {0x3041, 0x30FF}, {0x4E00, 0x4FFF}};
    for (int i = 0; i < 3000; ++i) {
      const auto& r = ranges[rng() % 9];
      text.push_back(static_cast<char16_t>(r[0] + rng() % (r[1] - r[0] + 1)));
    }
    text += u"\U0001F600";
    std::string utf16le;
    for (char16_t u : text) {
      utf16le.push_back(static_cast<char>(u & 0xFF));
      utf16le.push_back(static_cast<char>(u >> 8));
    }
    std::string ours;
    ASSERT_TRUE(host_utf16_to_codepage(cp, text.data(), text.size(), &ours));
    // Where a character has two codes (code page 932 keeps some kanji in
    // two rows), either is right: the bytes must read back as Python's.
    const std::string name = "cp" + std::to_string(cp);
    const std::string expected =
        python("b.decode('utf-16-le').encode('" + name + "', errors='replace')", utf16le);
    EXPECT_EQ(first_difference(python("b.decode('" + name + "').encode()", ours),
                               python("b.decode('" + name + "').encode()", expected)),
              "");
  }
}

TEST(HostCodePages, UnknownCodePagesConvertNothing) {
  std::string out = "kept";
  std::u16string wide;
  EXPECT_FALSE(host_codepage_known(437));
  EXPECT_FALSE(host_codepage_to_utf8(437, "a", 1, &out));
  EXPECT_FALSE(host_codepage_to_utf16(65001, "a", 1, &wide));
  EXPECT_EQ(out, "kept");
  std::string euro;
  EXPECT_TRUE(host_codepage_to_utf8(936, "\x80", 1, &euro));
  EXPECT_EQ(euro, "\xe2\x82\xac");
  EXPECT_TRUE(host_codepage_known(0));
  EXPECT_TRUE(host_codepage_to_utf8(0, "\xe9", 1, &out));
  EXPECT_EQ(out, "kept\xc3\xa9");
}

}  // namespace
