// The library's frame and the sentence-library binding: exports, debug
// output, the error record, Init with each stand-in variant, languages,
// dictionaries and the code-page conversions.
#include <libxml/parser.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "libs/xml/tests/lormix_fixture.h"

namespace lormix_test {
namespace {

using SetLanguage = bool(const char*, const char*, uint8_t, ErrorRecord*);
using AddDicoEx = bool(const char*, const char*, const char*, const char*, ErrorRecord*, uint8_t);
using AnsiToUtf8 = bool(const char*, uint32_t, char*, uint32_t*, int);

class LormixFrame : public LormixTest {};

// Lists the library's dynamic symbols with nm and compares the exported names with the eighteen
// expected, so an extra export and a missing one both fail the test.
TEST_F(LormixFrame, ExportsTheEighteenFunctionsOnly) {
  const std::string out = command_output("nm -D --defined-only " + quoted(LORMIX_LIBRARY));
  std::set<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The symbol name is the last space-separated field of an nm line; for "0000 T LORMIX_Init" it
    // is "LORMIX_Init".
    const std::string name = line.substr(line.rfind(' ') + 1);
    // Only defined text, data, bss, weak and read-only symbols count. A version suffix is cut at
    // the first '@', so "f@@V1" is kept as "f".
    if (line.find(" T ") != std::string::npos || line.find(" D ") != std::string::npos ||
        line.find(" B ") != std::string::npos || line.find(" W ") != std::string::npos ||
        line.find(" V ") != std::string::npos || line.find(" R ") != std::string::npos)
      names.insert(name.substr(0, name.find('@')));
  }
  const std::set<std::string> expected = {"LORMIX_Init",
                                          "LORMIX_Close",
                                          "LORMIX_SetLanguage",
                                          "LORMIX_AddDico",
                                          "LORMIX_AddDicoEx",
                                          "LORMIX_Ansi_To_UTF8",
                                          "LORMIX_XPath_GetInt",
                                          "LORMIX_XPath_GetString",
                                          "LORMIX_XPath_GetIntEx",
                                          "LORMIX_XPath_GetStringEx",
                                          "LORMIX_XPath_Open",
                                          "LORMIX_XPath_Close",
                                          "LORMIX_ParseAndTranslate",
                                          "LORMIX_FileModifications",
                                          "LORMIX_InitialisationXML",
                                          "LORMIX_OuvertureTraductionXML",
                                          "LORMIX_OuvertureTraductionExXML",
                                          "LORMIX_ProjectionXML"};
  // Comparing sets ignores the order nm prints in and any name listed twice.
  EXPECT_EQ(names, expected);
}

// "DEBUG=1" turns the debug lines on, while "DEBUG=2" and "DEBUG=12" leave them off. The ini read
// error is expected for "DEBUG=12" and for the empty case, where configure writes no Lormix.ini at
// all.
TEST_F(LormixFrame, DebugLevelComesFromTheIni) {
  const struct {
    const char* general;
    bool lines;
    bool ini_error;
  } cases[] = {{"DEBUG=1", true, false},
               {"DEBUG=2", false, false},
               {"DEBUG=12", false, true},
               {"", false, true}};
  for (const auto& c : cases) {
    // The previous case's files must go first: configure writes Lormix.ini only for a non-empty
    // line, and copy_file with default options fails if Yendral.dll already exists.
    fs::remove(path("Lormix.ini"));
    fs::remove(path("Yendral.dll"));
    host_debug_sink_clear();
    configure(c.general);
    load();
    // Close is called without Init, so the Close line checked below is expected from the debug
    // level alone.
    call<int()>("LORMIX_Close")();
    const std::string sink = host_debug_sink_text();
    EXPECT_EQ(sink.find("**** Lormix debug activated ****") != std::string::npos, c.lines)
        << c.general;
    EXPECT_EQ(sink.find("\nXML: --- LORMIX_Close ---\n") != std::string::npos, c.lines);
    EXPECT_EQ(sink.find("XML: ERREUR lecture fichier ini") != std::string::npos, c.ini_error);
    // The detach line is written during unloading, so it is looked for in the sink read after
    // unload(), not in the text taken above.
    unload();
    EXPECT_EQ(
        host_debug_sink_text().find("--- DLL_PROCESS_DETACH XML 32 bits ---") != std::string::npos,
        c.lines);
  }
}

// Init returns true only with the full Yendral.dll. Each partial variant makes it fail with a
// message naming a function, and with no Yendral.dll at all the message names SM_translateBuffer.
// In every failing case SetLanguage then fails with code 22819 in the record.
TEST_F(LormixFrame, InitBindsOnlyAFullSentenceLibrary) {
  const struct {
    StandIn stand_in;
    bool bound;
    const char* message;
  } cases[] = {{StandIn::kFull, true, nullptr},
               {StandIn::kNoTranslate, false, "Erreur SM_translateBuffer"},
               {StandIn::kNoLanguage, false, "Erreur SM_setLanguageID"},
               {StandIn::kNoDico, false, "Erreur SM_addDicoMap"},
               {StandIn::kNone, false, "Erreur SM_translateBuffer"}};
  for (const auto& c : cases) {
    fs::remove(path("Lormix.ini"));
    fs::remove(path("Yendral.dll"));
    host_debug_sink_clear();
    // DEBUG=1 is needed because every message checked here is read from the debug sink.
    configure("DEBUG=1", c.stand_in);
    load();
    EXPECT_EQ(call<bool()>("LORMIX_Init")(), c.bound);
    const std::string sink = host_debug_sink_text();
    if (c.message) {
      EXPECT_NE(sink.find(c.message), std::string::npos) << c.message;
      EXPECT_NE(sink.find(" ERROR Kelvor initialization\n"), std::string::npos);
      ErrorRecord rec{};
      EXPECT_FALSE(call<SetLanguage>("LORMIX_SetLanguage")("FR", "FR", 0, &rec));
      EXPECT_EQ(rec.code, 22819u);
    }
    // Only when no Yendral.dll is present is the load error line expected in addition to the
    // SM_translateBuffer message.
    if (c.stand_in == StandIn::kNone) {
      EXPECT_NE(sink.find(" THESAURUS LIBRARY LOAD ERROR !\n"), std::string::npos);
    }
    // The parser is initialised whatever the binding gave.
    xmlDocPtr doc = xmlReadMemory("<a/>", 4, nullptr, nullptr, 0);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    // Close returns 1 in every case, including those where Init failed.
    EXPECT_EQ(call<int()>("LORMIX_Close")(), 1);
    unload();
  }
}

TEST_F(LormixFrame, LibraryNameIsResolvedBesideTheModuleNeverInTheCurrentDirectory) {
  // A bare name not beside the module is not taken from the current
  // directory.
  configure("THESAU_LIBRARY=Other.dll", StandIn::kNone);
  // Other.dll exists only in the cwd subdirectory, so Init could succeed only by searching the
  // current directory.
  fs::create_directory(path("cwd"));
  fs::copy_file(fs::path(YENDRAL_DIR) / "Yendral.dll", path("cwd") / "Other.dll");
  const fs::path old = fs::current_path();
  fs::current_path(path("cwd"));
  load();
  EXPECT_FALSE(call<bool()>("LORMIX_Init")());
  unload();
  fs::current_path(old);
  // ".\" and "./" name the module directory.
  for (const char* value : {"THESAU_LIBRARY=.\\Other.dll", "THESAU_LIBRARY=./Other.dll"}) {
    // Rewriting Lormix.ini replaces the bare name from the first part, and both the backslash and
    // the slash form must bind.
    write_file(path("Lormix.ini"), std::string("[GENERAL]\n") + value + "\n");
    // overwrite_existing is needed because the second round copies to the same Other.dll.
    fs::copy_file(fs::path(YENDRAL_DIR) / "Yendral.dll", path("Other.dll"),
                  fs::copy_options::overwrite_existing);
    load();
    EXPECT_TRUE(call<bool()>("LORMIX_Init")()) << value;
    unload();
  }
}

// Filling the record with 'x' first lets the checks see what a call writes. A failing call stores
// a terminated message and zeroes the rest of the 256-byte field, and a succeeding call zeroes
// both the code and the whole message.
TEST_F(LormixFrame, RecordsHoldTheTableMessagesInWindows1252) {
  start();
  ErrorRecord rec;
  memset(&rec, 'x', sizeof rec);
  EXPECT_FALSE(call<SetLanguage>("LORMIX_SetLanguage")("FR", "", 0, &rec));
  EXPECT_RECORD(rec, 22819);
  // The rest of the message field is zeros.
  const size_t n = strlen(rec.message);
  EXPECT_EQ(std::string(rec.message + n, sizeof rec.message - n),
            std::string(sizeof rec.message - n, '\0'));
  memset(&rec, 'x', sizeof rec);
  EXPECT_TRUE(call<SetLanguage>("LORMIX_SetLanguage")("FR", "FR", 1, &rec));
  EXPECT_EQ(rec.code, 0u);
  EXPECT_EQ(std::string(rec.message, sizeof rec.message), std::string(sizeof rec.message, '\0'));
  // A null record makes the call fail even with the arguments that succeeded just above.
  EXPECT_FALSE(call<SetLanguage>("LORMIX_SetLanguage")("FR", "FR", 1, nullptr));
}

// A debug text of 240 characters or more is written alone, shorter ones
// after the prefix.
TEST_F(LormixFrame, LongDebugTextsLoseThePrefix) {
  start("DEBUG=1");
  write_file(path("q.xml"), "<r/>");
  ASSERT_TRUE(call<bool(const char*)>("LORMIX_XPath_Open")(path("q.xml").c_str()));
  for (size_t n : {239u, 240u, 300u}) {
    // The expression is "/r" followed by n-2 spaces, so its length is exactly n; for n=240 that is
    // 238 spaces.
    const std::string expression = "/r" + std::string(n - 2, ' ');
    host_debug_sink_clear();
    // The result of GetStringEx is not checked; only the debug text it produces matters here.
    char buf[8];
    call<bool(const char*, char*, uint32_t, uint32_t)>("LORMIX_XPath_GetStringEx")(
        expression.c_str(), buf, sizeof buf, 0);
    const std::string sink = host_debug_sink_text();
    if (n < 240) {
      EXPECT_NE(sink.find("\nXML: " + expression), std::string::npos) << n;
    } else {
      EXPECT_NE(sink.find(expression.substr(0, 240)), std::string::npos) << n;
      EXPECT_EQ(sink.find("\nXML: /r "), std::string::npos) << n;
      if (n > 240) {
        // For n=300 the first 241 characters are absent from the sink, which shows that a long
        // text is cut to 240 characters.
        EXPECT_EQ(sink.find(expression.substr(0, 241)), std::string::npos);
      }
    }
  }
  call<void()>("LORMIX_XPath_Close")();
}

TEST_F(LormixFrame, LanguageAndDictionaryCallsReachTheSentenceLibrary) {
  start();
  ErrorRecord rec{};
  // An empty id leaves the language in force.
  EXPECT_FALSE(call<SetLanguage>("LORMIX_SetLanguage")("DE", "", 0, &rec));
  EXPECT_EQ(rec.code, 22819u);
  EXPECT_TRUE(call<AddDicoEx>("LORMIX_AddDicoEx")("R", "d.dbz", "us", "FR", &rec, 0));
  EXPECT_TRUE(call<AddDicoEx>("LORMIX_AddDicoEx")("R", "d.dbz", "us", "FR", &rec, 7));
  EXPECT_TRUE(call<bool(const char*, const char*, const char*, const char*, ErrorRecord*)>(
      "LORMIX_AddDico")("S", "e.dbz", "apv", "DE", &rec));
  // With the dictionary result set to 0, the next dictionary call fails with 22822, yet it still
  // appears in the call log below.
  control<void(int32_t)>("YENDRAL_SetDicoResult")(0);
  EXPECT_FALSE(call<AddDicoEx>("LORMIX_AddDicoEx")("T", "f.dbz", "us", "FR", &rec, 1));
  EXPECT_RECORD(rec, 22822);
  // The log holds a single SetLanguageID line, the one from start(), so the call with an empty id
  // never reached the library. Flag 7 is passed on as 1, and AddDico goes through addDicoMapEx
  // with flag 0.
  EXPECT_EQ(calls(),
            "SetLanguageID|FR\n"
            "addDicoMapEx|R|d.dbz|us|FR|0\n"
            "addDicoMapEx|R|d.dbz|us|FR|1\n"
            "addDicoMapEx|S|e.dbz|apv|DE|0\n"
            "addDicoMapEx|T|f.dbz|us|FR|1\n");
}

// The code page each language code selects, seen through a conversion of
// one byte that differs between the pages.
TEST_F(LormixFrame, LanguageCodesChooseTheirCodePage) {
  // Codes are matched without regard to case ("ru", "he"). "ZH" gives 936, but "ZH-TW" and "zh_FR"
  // give 1252, "xx-RU" gives 1251, and an unlisted code such as "IT" gives 1252.
  start();
  const struct {
    const char* code;
    int page;
  } cases[] = {{"FR", 1252}, {"ru", 1251}, {"ZH", 936},     {"ZH-TW", 1252}, {"zh_FR", 1252},
               {"EL", 1253}, {"he", 1255}, {"TR", 1254},    {"AR", 1256},    {"PL", 1250},
               {"TH", 874},  {"JA", 932},  {"xx-RU", 1251}, {"IT", 1252}};
  for (const auto& c : cases) {
    ErrorRecord rec{};
    ASSERT_TRUE(call<SetLanguage>("LORMIX_SetLanguage")(c.code, "FR", 0, &rec));
    const std::string bytes = "\xc4\xe0";
    char out[16] = {};
    uint32_t n = 0;
    ASSERT_TRUE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(bytes.data(), 2, out, &n, sizeof out));
    // Python decodes the same two bytes with the expected code page and errors='replace', and its
    // UTF-8 output is the exact result required.
    const std::string expected = command_output(
        "/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('c4e0').decode("
        "'cp" +
        std::to_string(c.page) + "', errors='replace').encode())\"");
    EXPECT_EQ(std::string(out, n), expected) << c.code;
  }
}

TEST_F(LormixFrame, AnsiToUtf8ReportsItsLengthAndNeverTerminates) {
  configure("DEBUG=1");
  load();
  ASSERT_TRUE(call<bool()>("LORMIX_Init")());
  char out[8];
  uint32_t n = 99;
  // Init alone is not enough: the conversion fails and logs the uninitialized error until a
  // language has been set.
  EXPECT_FALSE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")("a", 1, out, &n, 8));
  EXPECT_NE(host_debug_sink_text().find("ERROR : Uninitialized module !!!\n"), std::string::npos);
  ErrorRecord rec{};
  ASSERT_TRUE(call<SetLanguage>("LORMIX_SetLanguage")("FR", "FR", 0, &rec));
  // "é\x19x": three characters, four UTF-8 bytes, 0x19 an apostrophe.
  const char text[] = "\xe9\x19x";
  // Capacity 0 acts as a size query: the call succeeds and reports the 4 bytes the text needs.
  EXPECT_TRUE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(text, 3, out, &n, 0));
  EXPECT_EQ(n, 4u);
  memset(out, 'Z', sizeof out);
  // With capacity 3, below the 4 needed, the call fails and still reports 4. The 'Z' fill shows
  // that no byte of the output was written.
  EXPECT_FALSE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(text, 3, out, &n, 3));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'Z'));
  EXPECT_TRUE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(text, 3, out, &n, 8));
  // Only the four converted bytes are written, with no terminator after them, so the 'Z' fill
  // survives from the fifth byte on.
  EXPECT_EQ(std::string(out, 8), "\xc3\xa9'xZZZZ");
  host_debug_sink_clear();
  EXPECT_FALSE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(text, 0, out, nullptr, 8));
  const std::string sink = host_debug_sink_text();
  // One call with a zero length and a null length pointer logs both errors, the zero-length one
  // first.
  EXPECT_LT(sink.find("ERROR : i_len_from_string == 0 !!!\n"),
            sink.find("ERROR : o_len_to_string == NULL"));
}

// Random bytes of every code page convert as Python's codecs decode them
// with errors="replace" (the control characters the sentence library uses
// replaced as the library does).
TEST_F(LormixFrame, ConversionsMatchPythonOnRandomInput) {
  // Ten code pages with 20 random strings each are converted. All inputs are then checked by a
  // single Python run, whose output lines follow the same order.
  start();
  // A fixed seed gives the same inputs on every run, so a failure can be reproduced.
  std::mt19937 rng(20261215);
  const struct {
    const char* language;
    int page;
  } pages[] = {{"TH", 874},  {"JA", 932},  {"ZH", 936},  {"PL", 1250}, {"RU", 1251},
               {"FR", 1252}, {"EL", 1253}, {"TR", 1254}, {"HE", 1255}, {"AR", 1256}};
  std::string script =
      "import sys\nfor line in sys.stdin:\n  page, data = line.split()\n"
      "  t = bytes.fromhex(data).decode('cp' + page, errors='replace')\n"
      "  t = t.replace('\\x19', \"'\")\n"
      "  for c in '\\x03\\x15\\x1a\\x1c\\x1d': t = t.replace(c, ' ')\n"
      "  print(t.encode().hex())\n";
  write_file(path("oracle.py"), script);
  std::string input;
  std::vector<std::string> ours;
  for (const auto& p : pages) {
    ErrorRecord rec{};
    ASSERT_TRUE(call<SetLanguage>("LORMIX_SetLanguage")(p.language, "FR", 0, &rec));
    for (int round = 0; round < 20; ++round) {
      // Lengths run from 1 to 64 and byte values from 1 to 255, so no input contains a zero byte.
      std::string bytes(1 + rng() % 64, '\0');
      for (char& b : bytes) b = static_cast<char>(rng() % 255 + 1);
      // Windows' code page 936 has the euro sign at 0x80, which Python's
      // codec lacks; the host follows Windows.
      if (p.page == 936) std::replace(bytes.begin(), bytes.end(), '\x80', 'A');
      // The output leaves room for four UTF-8 bytes per input byte plus four more.
      std::vector<char> out(bytes.size() * 4 + 4);
      uint32_t n = 0;
      ASSERT_TRUE(call<AnsiToUtf8>("LORMIX_Ansi_To_UTF8")(bytes.data(), bytes.size(), out.data(),
                                                          &n, static_cast<int>(out.size())));
      ours.push_back(hex_of(std::string(out.data(), n)));
      // Each line holds the page and the hex input, which the script's line.split() takes apart;
      // one line per conversion keeps its output aligned with ours.
      input += std::to_string(p.page) + " " + hex_of(bytes) + "\n";
    }
  }
  write_file(path("oracle.txt"), input);
  const std::string expected = command_output("/usr/bin/python3 " + quoted(path("oracle.py")) +
                                              " < " + quoted(path("oracle.txt")));
  std::string got;
  for (const std::string& h : ours) got += h + "\n";
  // The joined hex lines are compared at once, so a mismatch shows every conversion.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace lormix_test
