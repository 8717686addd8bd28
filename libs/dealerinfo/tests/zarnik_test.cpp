// The dealer-information library as a host loads it: each test copies the
// built library and the service stand-in into a fresh directory with its
// Zarnik.ini, loads them with dlopen() and calls the exports by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/debug_sink.h"
#include "host/tests/oracle_text.h"
#include "libs/common/tests/library_host.h"

namespace {

namespace fs = std::filesystem;
using library_host::read_file;
using library_host::write_file;

class Zarnik : public library_host::FreshDirectoryTest {
 protected:
  Zarnik() : FreshDirectoryTest("zarnik_test") {}

  void SetUp() override {
    // The copy is made only after the base SetUp succeeded.
    ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp());
    fs::copy_file(ZARNIK_LIBRARY, dir_ / "libZarnik.so");
    // Cleared so that a test sees only the debugger output of its own loads.
    host_debug_sink_clear();
  }

  void TearDown() override {
    // The handles are closed before the base TearDown runs, so no test leaves the library loaded
    // for the next one.
    unload();
    FreshDirectoryTest::TearDown();
  }

  // Copies the stand-in (or its variant lacking a function) beside the
  // library and names it in Zarnik.ini, with the [CONF] lines given.
  void configure(const std::string& conf, const std::string& stand_in = "sordep") {
    // Every variant is copied under the one name libsordep.so; copy_file with default options
    // fails on an existing target, which is why the looping tests remove that file before calling
    // configure again.
    fs::copy_file(fs::path(SORDEP_VARIANTS_DIR) / ("lib" + stand_in + ".so"),
                  dir_ / "libsordep.so");
    // The SordepPath written here is absolute, so the library takes it as it stands rather than
    // below a drive.
    write_file(dir_ / "Zarnik.ini", "[CONF]\n" + conf + "\n[Nervia]\nSordepPath=" +
                                        (dir_ / "libsordep.so").string() + "\n");
  }
  // With only DBFILE set, the settings turn on the file output alone: DEBUG and DBWIN both read as
  // 0.
  void log_to_file() { configure("DBFILE=" + log_path().string()); }
  fs::path log_path() const { return dir_ / "zarnik.log"; }
  std::string log() const { return read_file(log_path()); }

  void load() {
    ASSERT_NO_FATAL_FAILURE(library_host::open_library(dir_ / "libZarnik.so", &lib_));
    service_ = dlopen((dir_ / "libsordep.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  }
  void unload() {
    library_host::close_library(&service_);
    library_host::close_library(&lib_);
  }

  template <class F>
  F* sym(void* handle, const char* name) {
    // The entry point is looked up by name on every call, so each export call goes to the library
    // loaded at that moment.
    return library_host::entry_point<F>(handle, name);
  }

  // ---- Exports ----
  int open(const char* language) {
    return sym<int(const char*)>(lib_, "ZARNIK_openSordepSession")(language);
  }
  int close() { return sym<int()>(lib_, "ZARNIK_closeSordepSession")(); }
  int read(int id, char* value, int length, char* language) {
    return sym<int(int, char*, int, char*)>(lib_, "ZARNIK_readSordepValue")(id, value, length,
                                                                            language);
  }
  int write(int id, const char* value) {
    return sym<int(int, const char*)>(lib_, "ZARNIK_writeSordepValue")(id, value);
  }
  int version(char* buffer, int length) {
    return sym<int(char*, int)>(lib_, "ZARNIK_getVersion")(buffer, length);
  }

  // ---- The stand-in's control interface ----
  void set_value(int id, const char* value, const char* language) {
    sym<void(int, const char*, const char*)>(service_, "sordep_control_set_value")(id, value,
                                                                                   language);
  }
  void set_result(const char* function, int result) {
    sym<void(const char*, int)>(service_, "sordep_control_set_result")(function, result);
  }
  void misbehave(int bits) { sym<void(int)>(service_, "sordep_control_misbehave")(bits); }
  std::string calls() { return sym<const char*()>(service_, "sordep_control_calls")(); }
  std::string stored(int id) { return sym<const char*(int)>(service_, "sordep_control_value")(id); }

  void* lib_ = nullptr;
  void* service_ = nullptr;
};

TEST_F(Zarnik, ExportsExactlyItsFiveFunctions) {
  // nm lists the dynamic symbols sorted by name, and awk keeps only the name column, so the
  // expected text is the five exports in alphabetical order with nothing else exported.
  const std::string names =
      command_output("nm -D --defined-only " + std::string(ZARNIK_LIBRARY) + " | awk '{print $3}'");
  EXPECT_EQ(names,
            "ZARNIK_closeSordepSession\nZARNIK_getVersion\nZARNIK_openSordepSession\n"
            "ZARNIK_readSordepValue\nZARNIK_writeSordepValue\n");
}

// Which outputs [CONF] turns on; the first line of every log is the same.
TEST_F(Zarnik, ConfigurationChoosesTheLogOutputs) {
  // "@" in conf stands for the log file's path and is replaced inside the loop; for example
  // "DEBUG=1\nDBFILE=@" gives the file only, because DEBUG turns on the debugger only when no
  // DBFILE is set.
  struct Case {
    const char* conf;
    bool file, debugger;
  } cases[] = {
      {"DEBUG=1\nDBFILE=@", true, false},
      {"DEBUG=1\nDBWIN=1\nDBFILE=@", true, true},
      {"DBFILE=@", true, false},
      {"DEBUG=0\nDBWIN=0\nDBFILE=@", true, false},
      {"DEBUG=1", false, true},
      {"DBWIN=1", false, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    std::string conf = c.conf;
    if (const size_t at = conf.find('@'); at != std::string::npos)
      conf.replace(at, 1, log_path().string());
    fs::remove(log_path());
    fs::remove(dir_ / "libsordep.so");
    host_debug_sink_clear();
    configure(conf);
    load();
    EXPECT_EQ(open("fr_FR"), 0);
    // Unloading lets the next case's load run attach again with the new Zarnik.ini.
    unload();
    const std::string file = log();
    const std::string sink = host_debug_sink_text();
    EXPECT_EQ(!file.empty(), c.file);
    EXPECT_EQ(!sink.empty(), c.debugger);
    if (c.file) {
      EXPECT_EQ(file.rfind("[LOG] Enabled\n", 0), 0u) << file;
    }
    if (c.debugger) {
      EXPECT_EQ(sink.rfind("[LOG] Enabled\n", 0), 0u) << sink;
    }
    if (c.file && c.debugger) {
      // With both outputs on, each line goes to both, so the two texts match exactly.
      EXPECT_EQ(file, sink);
    }
  }
}

TEST_F(Zarnik, AMissingIniGivesNoLogAndNoService) {
  // No Zarnik.ini exists, so every setting reads as its default: no log, and an empty SordepPath
  // loads no service.
  load();
  EXPECT_EQ(host_debug_sink_text(), "");
  // A wrapper exists but lacks the service's functions: open and close answer 1, read and write -3
  // (no session), version -12.
  EXPECT_EQ(open("fr_FR"), 1);
  EXPECT_EQ(close(), 1);
  EXPECT_EQ(read(1, nullptr, 0, nullptr), -3);
  EXPECT_EQ(write(1, "x"), -3);
  char v[8];
  EXPECT_EQ(version(v, sizeof v), -12);
}

TEST_F(Zarnik, SizeQueryAnswersCodePageBytesAndTouchesNothing) {
  log_to_file();
  load();
  // A size query needs an open session, like any read.
  EXPECT_EQ(read(7, nullptr, 0, nullptr), -3) << "no session yet";
  set_value(7, "\xe3\x81\x82\xe3\x81\x84u", "ja_JP");  // two kana and a letter
  ASSERT_EQ(open("ja_JP"), 0);
  char value[16];
  char language[6];
  memset(value, 'Z', sizeof value);
  memset(language, 'Z', sizeof language);
  // Five bytes in code page 932 and the terminator, not four UTF-16 units.
  EXPECT_EQ(read(7, value, 0, language), 6);
  EXPECT_EQ(read(7, value, -1, language), 6);
  EXPECT_EQ(std::string(value, sizeof value), std::string(sizeof value, 'Z'));
  EXPECT_EQ(std::string(language, sizeof language), std::string(sizeof language, 'Z'));
  // A buffer of exactly the size reported is enough.
  EXPECT_EQ(read(7, value, 6, language), 0);
  // python_encoded gives the expected bytes from outside the library, so the library's conversion
  // is checked against an independent encoder.
  EXPECT_EQ(std::string(value), python_encoded("\xe3\x81\x82\xe3\x81\x84u", 932));
  EXPECT_STREQ(language, "ja_JP");
  EXPECT_EQ(read(99, value, sizeof value, language), -7) << "the service's own error";
  EXPECT_NE(log().find("Read 1 error : -7\n"), std::string::npos);
}

// Each language's code page, against Python's codecs; a character the code
// page lacks becomes '?'.
TEST_F(Zarnik, ValuesConvertWithTheSessionsCodePage) {
  struct Case {
    const char* language;
    int code_page;
    const char* text;
  } cases[] = {
      {"th_TH", 874, "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1 \xe2\x82\xac"},
      {"ja_JP", 932, "\xe6\x97\xa5\xe6\x9c\xac \xef\xbd\xb1 \xd0\x96"},
      {"zh_CN", 936, "\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9"},
      {"pl_PL", 1250, "Z\xc5\x82oty \xc3\xa4 \xd0\x96"},
      {"ru_RU", 1251, "\xd0\x96\xd1\x83\xd0\xba \xc3\xa4"},
      {"el_GR", 1253, "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xd0\x96"},
      {"tr_TR", 1254, "\xc4\xb1\xc4\x9f\xc5\x9f \xd0\x96"},
      {"fr_FR", 1252, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xd0\x96"},
  };
  configure("");
  load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    set_value(1, c.text, c.language);
    // open is called again without a close, and each successful open sets the code page for the
    // reads that follow.
    ASSERT_EQ(open(c.language), 0);
    char value[64] = {};
    char language[6] = {};
    ASSERT_EQ(read(1, value, sizeof value, language), 0);
    EXPECT_EQ(std::string(value), python_encoded(c.text, c.code_page));
    // Written back, the value reaches the service as the same characters
    // (those the code page lacks as '?').
    ASSERT_EQ(write(2, value), 0);
    char again[64] = {};
    set_value(3, stored(2).c_str(), c.language);
    ASSERT_EQ(read(3, again, sizeof again, language), 0);
    EXPECT_STREQ(again, value);
  }
}

TEST_F(Zarnik, TheSessionLanguageChangesOnlyWithASuccessfulOpen) {
  configure("");
  load();
  // The literal is split because a hex escape takes every hex digit that follows it: "\x9fe" would
  // be read as a single escape.
  const std::string text =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xd0\x96";
  set_value(1, text.c_str(), "de");
  ASSERT_EQ(open("ru_RU"), 0);
  char value[32] = {};
  ASSERT_EQ(read(1, value, sizeof value, nullptr), 0);
  EXPECT_EQ(std::string(value), python_encoded(text, 1251));
  // A refused open keeps the language; "de" (no "_") then takes the whole text.
  set_result("open", 5);
  EXPECT_EQ(open("de"), 5);
  ASSERT_EQ(read(1, value, sizeof value, nullptr), 0);
  EXPECT_EQ(std::string(value), python_encoded(text, 1251));
  set_result("open", 0);
  EXPECT_EQ(open("de"), 0);
  ASSERT_EQ(read(1, value, sizeof value, nullptr), 0);
  EXPECT_EQ(std::string(value), python_encoded(text, 1252));
}

TEST_F(Zarnik, BuffersTooSmallOrMissingAnswerMinusFourAndAnEmptyText) {
  configure("");
  load();
  set_value(1, "abcdef", "fr_FR");
  ASSERT_EQ(open("fr_FR"), 0);
  char value[6];
  memset(value, 'Z', sizeof value);
  // "abcdef" needs 7 bytes, one more than the buffer holds; the buffer gets an empty text and
  // nothing else is written.
  EXPECT_EQ(read(1, value, sizeof value, nullptr), -4);
  EXPECT_EQ(value[0], '\0');
  EXPECT_EQ(std::string(value + 1, 5), "ZZZZZ") << "nothing written past the empty text";
  // A null buffer is refused even when its stated length would be enough.
  EXPECT_EQ(read(1, nullptr, 7, nullptr), -4);
  char ok[7];
  EXPECT_EQ(read(1, ok, sizeof ok, nullptr), 0);
  EXPECT_STREQ(ok, "abcdef");
  // A null buffer gives -4, but a length of zero or below gives -12 instead.
  EXPECT_EQ(version(nullptr, 8), -4);
  char v[32];
  EXPECT_EQ(version(v, 0), -12);
  EXPECT_EQ(version(v, -3), -12);
  EXPECT_EQ(version(v, sizeof v), 0) << "no session needed";
  EXPECT_STREQ(v, "SORDEP 1.0");
  // A short buffer gets the start of the version, terminated, and 0.
  const struct {
    int length;
    const char* text;
  } cut[] = {{1, ""}, {5, "SORD"}, {10, "SORDEP 1."}, {11, "SORDEP 1.0"}};
  for (const auto& c : cut) {
    memset(v, 'Z', sizeof v);
    EXPECT_EQ(version(v, c.length), 0) << c.length;
    EXPECT_STREQ(v, c.text);
    // v[length] is the first byte past the buffer and must still hold the 'Z' fill.
    EXPECT_EQ(v[c.length], 'Z') << "nothing written past the buffer";
  }
}

TEST_F(Zarnik, LanguagesLongerThanFiveCharactersAreRefusedWithoutACall) {
  configure("");
  load();
  EXPECT_EQ(open("fr_FR_X"), 1);
  EXPECT_EQ(open(nullptr), 1);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(open("fr_FR"), 0);
  EXPECT_EQ(calls(), "open(fr_FR)\n");
}

TEST_F(Zarnik, WritesNeedASessionAndAText) {
  configure("");
  load();
  EXPECT_EQ(write(1, "x"), -3);
  ASSERT_EQ(open("fr_FR"), 0);
  // A null text is refused with -2 inside an open session.
  EXPECT_EQ(write(1, nullptr), -2);
  EXPECT_EQ(write(4, "O'Neil \xe9t\xe9"), 0);  // cp1252 bytes
  EXPECT_EQ(stored(4), "O'Neil \xc3\xa9t\xc3\xa9");
  set_result("write", 17);
  EXPECT_EQ(write(4, "y"), 17) << "the service's answer passed back";
}

// A service that fills whole buffers, or lies about a value's size, still
// leaves terminated texts in buffers of the host's size.
TEST_F(Zarnik, AMisbehavingServiceCannotOverrunTheHostsBuffers) {
  configure("");
  load();
  set_value(1, "abcdefgh", "fr_FR");
  ASSERT_EQ(open("fr_FR"), 0);
  for (int bits : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(bits);
    misbehave(bits);
    std::vector<char> value(32, 'Z');
    std::vector<char> language(6, 'Z');
    // One byte fewer than the vector is passed, so the last 'Z' lies outside the buffer the
    // library was given; strlen below 31 shows the text ended inside it.
    const int r = read(1, value.data(), 31, language.data());
    ASSERT_EQ(r, 0);
    EXPECT_LT(strlen(value.data()), 31u);
    EXPECT_LE(strlen(language.data()), 5u);
    std::vector<char> v(8, 'Z');
    const int rv = version(v.data(), 8);
    // A version call may also report a buffer too small, but whatever it writes must stay
    // terminated within the 8 bytes.
    EXPECT_TRUE(rv == 0 || rv == -4);
    EXPECT_LT(strlen(v.data()), 8u);
  }
}

TEST_F(Zarnik, MissingFunctionsAreLoggedAndAnswerTheirCodes) {
  struct Case {
    const char* variant;
    const char* line;
  } cases[] = {
      {"sordep_without_open", "m_fncSordepOpen is NULL\n"},
      {"sordep_without_close", "m_fncSordepClose is NULL\n"},
      {"sordep_without_read", "m_fncSordepRead is NULL\n"},
      {"sordep_without_write", "m_fncSordepWrite is NULL\n"},
      {"sordep_without_version", "m_fncSordepVersion is NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    fs::remove(dir_ / "libsordep.so");
    fs::remove(log_path());
    configure("DBFILE=" + log_path().string(), c.variant);
    load();
    const std::string variant = c.variant;
    const bool can_open = variant != "sordep_without_open";
    // Without open, open cannot call the service and answers 1; with open present, the session
    // opens as usual.
    EXPECT_EQ(open("fr_FR"), can_open ? 0 : 1);
    char value[8];
    char v[8];
    if (variant == "sordep_without_read") {
      EXPECT_EQ(read(1, value, sizeof value, nullptr), -12);
    }
    if (variant == "sordep_without_write") {
      EXPECT_EQ(write(1, "x"), -12);
    }
    if (variant == "sordep_without_version") {
      EXPECT_EQ(version(v, sizeof v), -12);
    }
    if (variant == "sordep_without_close") {
      EXPECT_EQ(close(), 1);
    }
    // The library is unloaded before its log is read, so the next case loads it afresh with a new
    // variant.
    unload();
    const std::string text = log();
    // Each variant's missing function leaves its own "is NULL" line in the log.
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

TEST_F(Zarnik, AnUnloadableServiceIsLoggedWithItsReason) {
  write_file(dir_ / "Zarnik.ini",
             "[CONF]\nDBWIN=1\n[Nervia]\nSordepPath=" + (dir_ / "absent.so").string() + "\n");
  load();
  const std::string sink = host_debug_sink_text();
  // The failed load is logged together with its reason, and the library goes on without a service.
  EXPECT_NE(sink.find("Failed\nReason : "), std::string::npos) << sink;
  EXPECT_EQ(open("fr_FR"), 1);
}

// A relative SordepPath lies below the drive of the library's own path:
// "\" for a Linux path.
TEST_F(Zarnik, ARelativeServicePathIsTakenBelowTheDriveRoot) {
  write_file(dir_ / "Zarnik.ini", "[CONF]\nDBWIN=1\n[Nervia]\nSordepPath=Sordep\\service.dll\n");
  load();
  // The logged absolute path shows the relative SordepPath placed after the drive "\".
  EXPECT_NE(host_debug_sink_text().find("l_strAbsolutePath = \\Sordep\\service.dll\n"),
            std::string::npos)
      << host_debug_sink_text();
}

TEST_F(Zarnik, ValuesNeverReachTheLog) {
  configure("DBWIN=1\nDBFILE=" + log_path().string());
  load();
  set_value(1, "MARKER-4711-SECRET", "fr_FR");
  ASSERT_EQ(open("fr_FR"), 0);
  char value[64];
  ASSERT_EQ(read(1, value, sizeof value, nullptr), 0);
  // Neither output may contain the value itself; only its length is logged, which is 18 characters
  // here.
  EXPECT_EQ(log().find("MARKER-4711"), std::string::npos);
  EXPECT_EQ(host_debug_sink_text().find("MARKER-4711"), std::string::npos);
  EXPECT_NE(log().find("p_Value length : 18\n"), std::string::npos);
}

TEST_F(Zarnik, LongLinesAreCutToTheirFirst1022BytesAndTheEndOfLine) {
  // A file name of 1500 characters pushes the logged path line past the 1023 bytes a line may
  // hold.
  const std::string path = (dir_ / std::string(1500, 'p')).string();
  write_file(dir_ / "Zarnik.ini", "[CONF]\nDBWIN=1\n[Nervia]\nSordepPath=" + path + "\n");
  load();
  const std::string sink = host_debug_sink_text();
  const size_t at = sink.find("l_strAbsolutePath = ");
  ASSERT_NE(at, std::string::npos);
  const size_t end = sink.find('\n', at);
  // The kept part runs from the start of the line to the newline put at its end, 1022 bytes in
  // all.
  EXPECT_EQ(end - at, 1022u);
}

TEST_F(Zarnik, TheLogFileIsTheUsersOwnAndNeverALink) {
  const fs::path target = dir_ / "elsewhere.txt";
  write_file(target, "keep\n");
  // The log path is a link to another file that must not be appended to.
  fs::create_symlink(target, log_path());
  configure("DBFILE=" + log_path().string());
  load();
  ASSERT_EQ(open("fr_FR"), 0);
  unload();
  // Nothing was written through the link.
  EXPECT_EQ(read_file(target), "keep\n");
  fs::remove(log_path());
  // With the link gone, load alone writes the "[LOG] Enabled" line and so creates the file, which
  // must be the user's own with mode 0600.
  load();
  unload();
  struct stat st;
  ASSERT_EQ(stat(log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An open session is closed when the library is unloaded, and when the
// process exits without unloading it, while the service is still intact.
TEST_F(Zarnik, AnOpenSessionIsClosedAtUnloadAndAtExit) {
  configure("");
  const fs::path record = dir_ / "calls.txt";
  setenv("SORDEP_RECORD", record.c_str(), 1);
  load();
  ASSERT_EQ(open("fr_FR"), 0);
  unload();
  // The unload closed the open session.
  EXPECT_EQ(read_file(record), "open(fr_FR)\nclose\n");
  fs::remove(record);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens a session and exits without dlclose, so only the exit handler can close it; 3
  // means the load or the open failed.
  if (child == 0) {
    void* lib = dlopen((dir_ / "libZarnik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto open_fn =
        lib ? reinterpret_cast<int (*)(const char*)>(dlsym(lib, "ZARNIK_openSordepSession"))
            : nullptr;
    exit(open_fn && open_fn("fr_FR") == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unsetenv("SORDEP_RECORD");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's record shows that the session was closed at exit as well.
  EXPECT_EQ(read_file(record), "open(fr_FR)\nclose\n");
}

}  // namespace
