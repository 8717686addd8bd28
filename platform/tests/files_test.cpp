// File layer: modes and sharing, exact transfers and the last file error,
// seeks, lines, copies, concatenation, deletion, information and dates,
// the error report and built-in 264.
#include "engine/files/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/lost_output.h"
#include "engine/tests/message_fixture.h"
#include "engine/tests/support.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "host/durable.h"

namespace {

// Reads the whole file as bytes. A file that is absent also gives empty text, so the tests check
// present() separately wherever absence matters.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates or truncates the file and writes the bytes unchanged. Binary mode keeps CR and LF as
// written.
void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// True for any entry that stat can reach, a file or a directory.
bool present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Each test works in a fresh mkdtemp directory under the process's private temporary directory.
// SetUp records the count of open host files, so TearDown can catch a leaked handle. It also
// clears the last file error, so every test starts from kFileErrNone. TearDown undoes any
// drive-letter mappings and removes the directory.
class Files : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string tmpl = std::string(host_private_temp_dir()) + "/files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    open_before_ = host_file_open_count();
    msdos_ClearFileError();
  }
  void TearDown() override {
    EXPECT_EQ(host_file_open_count(), open_before_) << "a handle was left open";
    host_reset_drive_roots();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string p(const std::string& name) const { return dir_ + "/" + name; }
  // The same path written the application's way, with backslashes.
  std::string win(const std::string& name) const {
    std::string s = p(name);
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
    return s;
  }
  // On failure the helper records the failure and returns handle 0, so later calls on it are
  // refused rather than crashing. No error record is passed.
  msdos_handle open(const std::string& path, u32 create, u32 mode, u32 share = kShareAll) {
    msdos_handle h = 0;
    EXPECT_EQ(msdos_OpenFile(path.c_str(), &h, create, mode, share, nullptr), qel_res_ok) << path;
    return h;
  }
  std::string dir_;
  u32 open_before_ = 0;
};

// ---- Opening ----

TEST_F(Files, ModesDecideCreationAndTruncation) {
  // kOpenWrite truncates or creates whatever the create flag says. Read and read-write open an
  // absent file only when create is 1, and a refused open leaves no file behind.
  spit(p("old"), "content");
  msdos_handle h = 0;
  struct Case {
    const char* name;
    u32 create;
    u32 mode;
    qel_res result;
    const char* after;  // content afterwards, nullptr when absent
  } cases[] = {
      {"old", 0, kOpenWrite, qel_res_ok, ""},   // write truncates whatever the flag
      {"new0", 0, kOpenWrite, qel_res_ok, ""},  // and creates
      {"absent1", 0, kOpenReadWrite, qel_res_echec, nullptr},
      {"new1", 1, kOpenReadWrite, qel_res_ok, ""},
      {"absent2", 0, kOpenRead, qel_res_echec, nullptr},
      {"new2", 1, kOpenRead, qel_res_ok, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel_res r = msdos_OpenFile(p(c.name).c_str(), &h, c.create, c.mode, kShareAll, nullptr);
    EXPECT_EQ(r, c.result);
    if (r == qel_res_ok) {
      EXPECT_EQ(msdos_CloseFile(h), qel_res_ok);
    }
    // Presence is checked before content because slurp cannot tell an absent file from an empty
    // one.
    EXPECT_EQ(present(p(c.name)), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(slurp(p(c.name)), c.after);
    }
  }
  spit(p("keep"), "abc");
  h = open(p("keep"), 1, kOpenReadWrite);
  msdos_CloseFile(h);
  EXPECT_EQ(slurp(p("keep")), "abc") << "read-write with create keeps the content";
}

// Mode 3 and share code 3 are both outside their accepted values. They are refused as the wrong
// kind before anything touches the disk: h stays 0 and no file appears, although create is 1.
TEST_F(Files, BadModeOrShareGivesTenAndNoHandle) {
  msdos_handle h = 0;
  EXPECT_EQ(msdos_OpenFile(p("x").c_str(), &h, 1, 3, 0, nullptr), qel_res_mauvais_type);
  EXPECT_EQ(msdos_OpenFile(p("x").c_str(), &h, 1, 0, 3, nullptr), qel_res_mauvais_type);
  EXPECT_EQ(h, 0u);
  EXPECT_FALSE(present(p("x")));
}

// The error record receives a code that tells an absent file (2) from a 300-character name (206).
// The record is cleared before it is reused.
TEST_F(Files, RefusedOpenFillsTheErrorRecord) {
  QelErreur e;
  qel_init_erreur(&e);
  msdos_handle h = 0;
  EXPECT_EQ(msdos_OpenFile(p("none").c_str(), &h, 0, kOpenRead, kShareAll, &e), qel_res_echec);
  EXPECT_EQ(e.code, 2u);
  qel_efface_erreur(&e);
  std::string longname(300, 'a');
  EXPECT_EQ(msdos_OpenFile(longname.c_str(), &h, 1, kOpenWrite, kShareAll, &e), qel_res_echec);
  EXPECT_EQ(e.code, 206u);
  qel_efface_erreur(&e);
}

// After an open with kShareNone, even a second reader is refused, with code 32. After an open with
// kShareRead, other readers are allowed but a writer is not.
TEST_F(Files, ShareCodesAreEnforcedBetweenHandles) {
  spit(p("f"), "x");
  msdos_handle a = open(p("f"), 0, kOpenRead, kShareNone);
  msdos_handle b = 0;
  QelErreur e;
  qel_init_erreur(&e);
  EXPECT_EQ(msdos_OpenFile(p("f").c_str(), &b, 0, kOpenRead, kShareAll, &e), qel_res_echec);
  EXPECT_EQ(e.code, 32u);
  qel_efface_erreur(&e);
  msdos_CloseFile(a);

  a = open(p("f"), 0, kOpenRead, kShareRead);
  EXPECT_EQ(msdos_OpenFile(p("f").c_str(), &b, 0, kOpenWrite, kShareAll, nullptr), qel_res_echec);
  EXPECT_EQ(slurp(p("f")), "x") << "a refused write open must not truncate";
  b = open(p("f"), 0, kOpenRead, kShareRead);
  msdos_CloseFile(b);
  msdos_CloseFile(a);
}

// ---- Exact transfers and the last file error ----

TEST_F(Files, ShortReadAndFailedCallsSetTheLastFileError) {
  spit(p("five"), "12345");
  msdos_handle h = open(p("five"), 0, kOpenRead);
  char buf[16] = {};
  EXPECT_EQ(msdos_ReadFile(buf, 3, h), qel_res_ok);
  EXPECT_EQ(msdos_LastFileError(), kFileErrNone);
  EXPECT_EQ(msdos_ReadFile(buf, 3, h), qel_res_echec);
  EXPECT_EQ(msdos_LastFileError(), kFileErrShortRead);
  EXPECT_EQ(msdos_WriteFile("ab", 2, h), qel_res_echec) << "read-only handle";
  EXPECT_EQ(msdos_LastFileError(), kFileErrCall);
  EXPECT_EQ(msdos_SeekFile(h, 0), qel_res_ok);
  EXPECT_EQ(msdos_LastFileError(), kFileErrCall) << "a success leaves the code";
  msdos_ClearFileError();
  EXPECT_EQ(msdos_LastFileError(), kFileErrNone);
  msdos_CloseFile(h);

  h = open(p("out"), 0, kOpenWrite);
  EXPECT_EQ(msdos_WriteFile("hello", 5, h), qel_res_ok);
  EXPECT_EQ(msdos_ReadFile(buf, 1, h), qel_res_echec) << "write-only handle";
  EXPECT_EQ(msdos_LastFileError(), kFileErrCall);
  msdos_CloseFile(h);
  EXPECT_EQ(slurp(p("out")), "hello");
}

// Closing and reopening reuses the slot under a new handle value, so the old value no longer names
// a file. Zero, all ones, and a live handle with one bit flipped are refused as the wrong kind by
// every call. The refused CloseFile closes nothing: the live handle still writes its byte.
TEST_F(Files, ForgedAndStaleHandlesAreRefused) {
  msdos_handle h = open(p("f"), 0, kOpenWrite);
  const msdos_handle stale = h;
  EXPECT_EQ(msdos_CloseFile(h), qel_res_ok);
  msdos_handle reused = open(p("f"), 0, kOpenWrite);  // same slot, new generation
  EXPECT_NE(reused, stale);
  char c = 'x';
  u32 pos = 0;
  for (msdos_handle bad : {stale, msdos_handle{0}, msdos_handle{0xFFFFFFFFu}, reused ^ 0x10000u}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(msdos_WriteFile(&c, 1, bad), qel_res_mauvais_type);
    EXPECT_EQ(msdos_ReadFile(&c, 1, bad), qel_res_mauvais_type);
    EXPECT_EQ(msdos_TellFile(bad, &pos), qel_res_mauvais_type);
    EXPECT_EQ(msdos_CloseFile(bad), qel_res_mauvais_type);
  }
  EXPECT_EQ(msdos_WriteFile(&c, 1, reused), qel_res_ok);
  msdos_CloseFile(reused);
  EXPECT_EQ(slurp(p("f")), "x");
}

TEST_F(Files, SeekTellAndSizeKeepThePosition) {
  spit(p("f"), "0123456789");
  msdos_handle h = open(p("f"), 0, kOpenRead);
  u32 pos = 99;
  u32 size = 0;
  EXPECT_EQ(msdos_SeekFile(h, 4), qel_res_ok);
  // Taking the size leaves the position at 4, as the following tell and the read of '4' show.
  EXPECT_EQ(msdos_FileSize(h, &size), qel_res_ok);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(msdos_TellFile(h, &pos), qel_res_ok);
  EXPECT_EQ(pos, 4u);
  char c = 0;
  EXPECT_EQ(msdos_ReadFile(&c, 1, h), qel_res_ok);
  EXPECT_EQ(c, '4');
  EXPECT_EQ(msdos_SeekEndFile(h), qel_res_ok);
  EXPECT_EQ(msdos_TellFile(h, &pos), qel_res_ok);
  EXPECT_EQ(pos, 10u);
  msdos_CloseFile(h);
}

// ---- Lines ----

struct LineRead {
  // ReadLine's result, then the text up to the first zero. state is kLineWhole or
  // kLineOverlongEnd, and consumed counts the bytes taken from the file, line end included.
  qel_res result;
  std::string text;
  u32 state;
  u32 consumed;
};

// The buffer is filled with 0x7f so that a missing terminator or a stray write shows up in the
// text. c_str() cuts the text at the first zero ReadLine wrote.
LineRead read_line(msdos_handle h, u32 size, const Value* overflow) {
  std::string buf(size, '\x7f');
  LineRead out{};
  out.result = msdos_ReadLine(buf.data(), size, h, overflow, &out.state, &out.consumed);
  out.text = buf.c_str();
  return out;
}

TEST_F(Files, ReadLineSplitsOnEveryLineEnd) {
  // Line ends CR LF, LF, CR; a CR LF whose CR is the 50th byte of a step; a
  // last line without a line end.
  std::string at50(49, 'a');
  // Bytes taken: "one\r\n" 5, "two\n" 4, "three\r" 6, then 49 'a' plus CR LF 51, "next\r\n" 6, and
  // "last" 4 with no line end. Once the text is used up, the next read fails.
  spit(p("t"), "one\r\ntwo\nthree\r" + at50 + "\r\nnext\r\nlast");
  msdos_handle h = open(p("t"), 0, kOpenRead);
  Value none = kFreeValue;
  struct Want {
    const char* text;
    u32 consumed;
  } wants[] = {{"one", 5}, {"two", 4}, {"three", 6}, {at50.c_str(), 51}, {"next", 6}, {"last", 4}};
  for (const Want& w : wants) {
    LineRead l = read_line(h, 200, &none);
    EXPECT_EQ(l.result, qel_res_ok);
    EXPECT_EQ(l.text, w.text);
    EXPECT_EQ(l.state, kLineWhole);
    EXPECT_EQ(l.consumed, w.consumed);
  }
  EXPECT_EQ(read_line(h, 200, &none).result, qel_res_echec);
  msdos_CloseFile(h);
}

// With room 8, the 16-byte line goes to the target file, and the caller gets "\r\n" with 16 + 2 =
// 18 bytes consumed. Every piece written to the target ends in CR LF, whether the source ended it
// with CR LF, with LF, or not at all.
TEST_F(Files, OverlongLinesGoToTheOverflowTarget) {
  // Room is 8 bytes (size 10): a line of exactly 8 is overlong too.
  spit(p("t"), "abcdefghijklmnop\r\n12345678\nshort\nxyzxyzxyzxyz");
  msdos_handle h = open(p("t"), 0, kOpenRead);
  Value target = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &target, p("over").c_str()), qel_res_ok);
  LineRead l = read_line(h, 10, &target);
  EXPECT_EQ(l.result, qel_res_ok);
  EXPECT_EQ(l.state, kLineOverlongEnd);
  EXPECT_EQ(l.text, "\r\n");
  EXPECT_EQ(l.consumed, 18u);
  l = read_line(h, 10, &target);
  EXPECT_EQ(l.state, kLineOverlongEnd) << "a line of exactly the room";
  l = read_line(h, 10, &target);
  EXPECT_EQ(l.text, "short");
  EXPECT_EQ(l.state, kLineWhole);
  l = read_line(h, 10, &target);  // the file ends inside an overlong line
  EXPECT_EQ(l.result, qel_res_ok);
  EXPECT_EQ(l.state, kLineOverlongEnd);
  EXPECT_EQ(read_line(h, 10, &target).result, qel_res_echec);
  EXPECT_EQ(slurp(p("over")), "abcdefghijklmnop\r\n12345678\r\nxyzxyzxyzxyz\r\n");
  release_value(&target);

  Value bad = val_entier(3);
  ASSERT_EQ(msdos_SeekFile(h, 0), qel_res_ok);
  // An integer target is the wrong kind, and a free target still reports the overlong line but
  // keeps none of it.
  EXPECT_EQ(read_line(h, 10, &bad).result, qel_res_mauvais_type);
  Value none = kFreeValue;
  ASSERT_EQ(msdos_SeekFile(h, 0), qel_res_ok);
  EXPECT_EQ(read_line(h, 10, &none).state, kLineOverlongEnd) << "a free target drops pieces";
  Value atom = kFreeValue;
  ASSERT_EQ(qel_atome_depuis_texte(&atom, "objet_fichier"), qel_res_ok);
  ASSERT_EQ(msdos_SeekFile(h, 0), qel_res_ok);
  EXPECT_EQ(read_line(h, 10, &atom).result, qel_res_echec) << "no file-object writer installed";
  msdos_CloseFile(h);
}

// Line reads mixed with every other operation on one handle: each sees the
// position and bytes the line reads left, and the line reads see theirs.
TEST_F(Files, LineReadsKeepPositionsOfOtherOperations) {
  // Offsets: "alpha\r\n" 0-6, "beta\n" 7-11, "gamma\r" 12-17,
  // "delta\r\n" 18-24, "epsilon" 25-31.
  spit(p("t"), "alpha\r\nbeta\ngamma\rdelta\r\nepsilon");
  // Trace: "alpha" leaves the position at 7. Three raw bytes take it to 10, and the line read then
  // yields "a" with its LF, 2 bytes, ending at 12. Writing "GAMMA" from 12 reaches 17, where a
  // lone CR is an empty line of 1 byte. After "delta" the position is 25.
  msdos_handle h = open(p("t"), 0, kOpenReadWrite);
  Value none = kFreeValue;
  u32 pos = 0;
  EXPECT_EQ(read_line(h, 200, &none).text, "alpha");
  ASSERT_EQ(msdos_TellFile(h, &pos), qel_res_ok);
  EXPECT_EQ(pos, 7u);
  char three[4] = {};
  ASSERT_EQ(msdos_ReadFile(three, 3, h), qel_res_ok);
  EXPECT_STREQ(three, "bet");
  LineRead l = read_line(h, 200, &none);
  EXPECT_EQ(l.text, "a");
  EXPECT_EQ(l.consumed, 2u);
  u32 size = 0;
  ASSERT_EQ(msdos_FileSize(h, &size), qel_res_ok);
  EXPECT_EQ(size, 32u);
  ASSERT_EQ(msdos_TellFile(h, &pos), qel_res_ok);
  EXPECT_EQ(pos, 12u) << "the size leaves the position where the line read put it";
  ASSERT_EQ(msdos_SeekFile(h, 0), qel_res_ok);
  EXPECT_EQ(read_line(h, 200, &none).text, "alpha");
  EXPECT_EQ(read_line(h, 200, &none).text, "beta");
  ASSERT_EQ(msdos_WriteFile("GAMMA", 5, h), qel_res_ok);
  ASSERT_EQ(msdos_TellFile(h, &pos), qel_res_ok);
  EXPECT_EQ(pos, 17u);
  l = read_line(h, 200, &none);
  EXPECT_EQ(l.text, "");
  EXPECT_EQ(l.consumed, 1u);
  EXPECT_EQ(read_line(h, 200, &none).text, "delta");
  msdos_handle copy = open(p("copy"), 1, kOpenReadWrite);
  // The copy starts at the handle's current position, so only "epsilon" is copied, and it leaves
  // the handle at the end of the file.
  ASSERT_EQ(msdos_CopyHandle(h, copy, kCopyWhole, 0, 0), qel_res_ok);
  EXPECT_EQ(read_line(h, 200, &none).result, qel_res_echec) << "the copy read to the end";
  ASSERT_EQ(msdos_SeekFile(h, 12), qel_res_ok);
  // A line read after the seek returns the bytes just written through the same handle, not the
  // older "gamma".
  EXPECT_EQ(read_line(h, 200, &none).text, "GAMMA");
  ASSERT_EQ(msdos_SeekEndFile(h), qel_res_ok);
  EXPECT_EQ(read_line(h, 200, &none).result, qel_res_echec);
  msdos_CloseFile(copy);
  msdos_CloseFile(h);
  EXPECT_EQ(slurp(p("t")), "alpha\r\nbeta\nGAMMA\rdelta\r\nepsilon");
  EXPECT_EQ(slurp(p("copy")), "epsilon");
  // Reaching the end of the file during a line read is not recorded as a file error.
  EXPECT_EQ(msdos_LastFileError(), kFileErrNone);
}

// A line read sees what another handle of this process wrote, and the end
// of a file another open emptied.
TEST_F(Files, LineReadsSeeWritesThroughOtherHandles) {
  spit(p("t"), "one\ntwo\nthree\n");
  msdos_handle reader = open(p("t"), 0, kOpenRead);
  msdos_handle writer = open(p("t"), 0, kOpenReadWrite);
  Value none = kFreeValue;
  // The writer overwrites "two" at offset 4 after the reader has already read a line. The reader's
  // next line shows "TWO", so earlier reading did not keep stale bytes.
  EXPECT_EQ(read_line(reader, 200, &none).text, "one");
  ASSERT_EQ(msdos_SeekFile(writer, 4), qel_res_ok);
  ASSERT_EQ(msdos_WriteFile("TWO", 3, writer), qel_res_ok);
  EXPECT_EQ(read_line(reader, 200, &none).text, "TWO");
  // Opening with kOpenWrite truncates the file, so the reader, at offset 8, now finds nothing to
  // read.
  msdos_handle emptied = open(p("t"), 0, kOpenWrite);
  EXPECT_EQ(read_line(reader, 200, &none).result, qel_res_echec);
  msdos_CloseFile(emptied);
  msdos_CloseFile(writer);
  msdos_CloseFile(reader);
}

// Lines of a file larger than one read-ahead block, with a CR LF split
// across blocks, compared with a plain split of the same text.
TEST_F(Files, LineReadsAcrossReadAheadBlocks) {
  std::string text;
  // Lines of 0 to 96 'x' plus a number, ending in CR LF, LF and CR in turn, so every line fits the
  // 200 bytes of room.
  for (int i = 0; text.size() < 200000; ++i) {
    text += std::string(static_cast<size_t>(i % 97), 'x') + std::to_string(i);
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  constexpr size_t kBlock = 64 * 1024;
  // At each multiple of kBlock the last byte of one block becomes CR and the first of the next
  // becomes LF. end always stays below the size, so the text still ends in a line end.
  for (size_t end = kBlock; end < text.size(); end += kBlock) text.replace(end - 1, 2, "\r\n");
  spit(p("t"), text);
  std::vector<std::string> want;
  // Splits on the first CR or LF and treats CR LF as one end. Because the text ends in a line end,
  // find never returns npos.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    want.push_back(text.substr(at, end - at));
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  msdos_handle h = open(p("t"), 0, kOpenRead);
  Value none = kFreeValue;
  for (const std::string& w : want) {
    LineRead l = read_line(h, 200, &none);
    ASSERT_EQ(l.result, qel_res_ok);
    ASSERT_EQ(l.text, w);
  }
  EXPECT_EQ(read_line(h, 200, &none).result, qel_res_echec);
  msdos_CloseFile(h);
}

// ---- Copies ----

TEST_F(Files, CopyModes) {
  // Sources and targets go in with backslashes. A directory target receives a file with the
  // source's name, and append needs an existing target. A part may reach the end exactly (7 + 3 =
  // 10), but a start at the end or past it (8 + 3 = 11) fails.
  spit(p("src"), "0123456789");
  mkdir(p("sub").c_str(), 0700);
  struct Case {
    const char* what;
    u32 mode;
    const char* dest;
    u32 start, length;
    qel_res result;
    const char* check;     // file to read afterwards
    const char* expected;  // its content, nullptr when it must be absent
  } cases[] = {
      {"plain copy", kCopyWhole, "dst", 0, 0, qel_res_ok, "dst", "0123456789"},
      {"into a directory", kCopyWhole, "sub", 0, 0, qel_res_ok, "sub/src", "0123456789"},
      {"append", kCopyAppend, "dst", 0, 0, qel_res_ok, "dst", "01234567890123456789"},
      {"append to absent", kCopyAppend, "nodst", 0, 0, qel_res_echec, "nodst", nullptr},
      {"part", kCopyPart, "part", 2, 5, qel_res_ok, "part", "23456"},
      {"part to the end", kCopyPart, "part2", 7, 3, qel_res_ok, "part2", "789"},
      // A failed copy leaves no target behind, not even an empty one.
      {"part start at end", kCopyPart, "part3", 10, 0, qel_res_echec, "part3", nullptr},
      {"part past end", kCopyPart, "part4", 8, 3, qel_res_echec, "part4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        msdos_CopyFile(win("src").c_str(), win(c.dest).c_str(), c.mode, c.start, c.length, nullptr),
        c.result);
    EXPECT_EQ(present(p(c.check)), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(slurp(p(c.check)), c.expected);
    }
  }
  // An empty source name fails, and mode 4 is outside the copy modes, which makes it the wrong
  // kind.
  EXPECT_EQ(msdos_CopyFile("", win("x").c_str(), kCopyWhole, 0, 0, nullptr), qel_res_echec);
  EXPECT_EQ(msdos_CopyFile(win("src").c_str(), win("x").c_str(), 4, 0, 0, nullptr),
            qel_res_mauvais_type);
}

TEST_F(Files, CopyOntoItselfKeepsTheFile) {
  spit(p("self"), "precious");
  // The same file written with '/' and with '\' is recognized as one file. The copy is refused
  // before the target is opened for writing, which would truncate it.
  EXPECT_EQ(msdos_CopyFile(p("self").c_str(), win("self").c_str(), kCopyWhole, 0, 0, nullptr),
            qel_res_echec);
  EXPECT_EQ(slurp(p("self")), "precious");
}

TEST_F(Files, CopyOfLargeFileGoesThroughSeveralSteps) {
  std::string big;
  // A repeating alphabet, so a step that is lost, repeated or put out of order changes the copy's
  // bytes.
  for (int i = 0; i < 40000; ++i) big += static_cast<char>('a' + i % 26);
  spit(p("big"), big);
  EXPECT_EQ(msdos_CopyFile(p("big").c_str(), p("copy").c_str(), kCopyWhole, 0, 0, nullptr),
            qel_res_ok);
  EXPECT_EQ(slurp(p("copy")), big);
}

// A write that fails part way (the disk fills up) fails the copy, sets the
// last file error, counts as lost output, and leaves no half copy: a whole
// or part copy's target is gone, an append's target is cut back to what it
// held before.
TEST_F(Files, CopyThatCannotWriteLeavesNoPartialTarget) {
  // 3 * kCopyStep + 100 bytes need at least four writes. Failing the first or the second write
  // tests a fault both before and after some of the copy has landed.
  std::string big(3 * kCopyStep + 100, 'b');
  spit(p("big"), big);
  struct Case {
    const char* what;
    u32 mode, start, length;
    const char* before;    // the target's content before, nullptr when absent
    const char* expected;  // after, nullptr when it must be absent
  } cases[] = {
      {"whole copy", kCopyWhole, 0, 0, nullptr, nullptr},
      {"whole copy over a file", kCopyWhole, 0, 0, "old", nullptr},
      {"part copy", kCopyPart, 10, 2 * kCopyStep, nullptr, nullptr},
      {"append", kCopyAppend, 0, 0, "kept", "kept"},
  };
  for (const Case& c : cases) {
    for (u32 nth : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", write " + std::to_string(nth));
      // The target is rewritten before each attempt and removed after it, so every attempt starts
      // from its own "before" state.
      if (c.before) spit(p("target"), c.before);
      msdos_ClearFileError();
      out_oublie_perte();
      host_fault_arm(kHostFaultWrite, nth, kHostFaultFail);
      EXPECT_EQ(msdos_CopyFile(p("big").c_str(), win("target").c_str(), c.mode, c.start, c.length,
                               nullptr),
                qel_res_echec);
      // The fault is reset before the checks, so the later file calls in the checks are not failed
      // too.
      host_fault_reset();
      EXPECT_NE(msdos_LastFileError(), kFileErrNone);
      EXPECT_TRUE(out_sortie_perdue());
      EXPECT_EQ(present(p("target")), c.expected != nullptr);
      if (c.expected) {
        EXPECT_EQ(slurp(p("target")), c.expected);
      }
      remove(p("target").c_str());
    }
  }
  out_oublie_perte();
  // The source is never touched, and the same copy without a fault is whole.
  EXPECT_EQ(msdos_CopyFile(p("big").c_str(), p("target").c_str(), kCopyWhole, 0, 0, nullptr),
            qel_res_ok);
  EXPECT_EQ(slurp(p("target")), big);
  EXPECT_FALSE(out_sortie_perdue());
}

// A file opened to be written that cannot be made is lost output; one opened
// only to be read is not.
TEST_F(Files, RefusedWriteOpenIsLostOutput) {
  msdos_handle h = 0;
  out_oublie_perte();
  EXPECT_EQ(msdos_OpenFile(p("absent").c_str(), &h, 0, kOpenRead, kShareAll, nullptr),
            qel_res_echec);
  EXPECT_FALSE(out_sortie_perdue());
  EXPECT_EQ(msdos_OpenFile(p("no/such/dir").c_str(), &h, 1, kOpenWrite, kShareAll, nullptr),
            qel_res_echec);
  EXPECT_TRUE(out_sortie_perdue());
  out_oublie_perte();
}

TEST_F(Files, MoveNeedsDrivesAndAFreeDestination) {
  // Both letters name the test directory. A move needs a drive letter on both sides, and moving
  // onto an existing file is refused with both files kept.
  host_set_drive_root('x', dir_.c_str());
  host_set_drive_root('y', dir_.c_str());
  spit(p("a"), "A");
  spit(p("b"), "B");
  EXPECT_EQ(msdos_CopyFile("x:\\a", "x:\\b", kCopyMove, 0, 0, nullptr), qel_res_echec);
  EXPECT_EQ(slurp(p("a")), "A");
  EXPECT_EQ(slurp(p("b")), "B");
  EXPECT_EQ(msdos_CopyFile(p("a").c_str(), p("c").c_str(), kCopyMove, 0, 0, nullptr), qel_res_echec)
      << "no drive letter";
  // Same drive with mixed separators: the source disappears and its bytes are found under the new
  // name.
  EXPECT_EQ(msdos_CopyFile("x:\\a", "x:/c", kCopyMove, 0, 0, nullptr), qel_res_ok);
  EXPECT_FALSE(present(p("a")));
  EXPECT_EQ(slurp(p("c")), "A");
  // Two different letters count as different drives even though they map to one directory. The
  // move copies and then deletes, and "d\" names the file d.
  EXPECT_EQ(msdos_CopyFile("x:\\c", "y:\\d\\", kCopyMove, 0, 0, nullptr), qel_res_ok)
      << "another drive: copy, then delete";
  EXPECT_FALSE(present(p("c")));
  EXPECT_EQ(slurp(p("d")), "A");
}

TEST_F(Files, ConcatenationListsSizesAndCleansUpOnFailure) {
  spit(p("1"), "abc");
  spit(p("2"), "");
  spit(p("3"), "defgh");
  Value dest = kFreeValue, srcs = kFreeValue, a = kFreeValue, b = kFreeValue, c = kFreeValue;
  Value out = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &dest, p("cat").c_str());
  qel_unifie_chaine(kCtxEngine, &a, p("1").c_str());
  qel_unifie_chaine(kCtxEngine, &b, p("2").c_str());
  qel_unifie_chaine(kCtxEngine, &c, p("3").c_str());
  ASSERT_EQ(qel_liste_3(kCtxEngine, &srcs, &a, &b, &c), qel_res_ok);
  CellPoolStats cells = qel_stats_cellules();
  // out receives one long per source, in list order, holding that source's size: 3, 0 and 5.
  ASSERT_EQ(msdos_ConcatFiles(&dest, &srcs, &out), qel_res_ok);
  EXPECT_EQ(slurp(p("cat")), "abcdefgh");
  ASSERT_EQ(out.tag, qel_tag_liste);
  ASSERT_EQ(list_block(out)->count, 3u);
  const i32 sizes[] = {3, 0, 5};
  for (u32 i = 0; i < 3; ++i) {
    const Value* v = cell(list_block(out)->cells[i]);
    EXPECT_EQ(v->tag, qel_tag_long);
    EXPECT_EQ(static_cast<i32>(v->data), sizes[i]);
  }
  release_value(&out);
  // Releasing out returns the pool's free count to its value before the call, so the list's cells
  // belong to out alone.
  EXPECT_EQ(qel_stats_cellules().free_count, cells.free_count);

  release_value(&srcs);
  release_value(&b);
  qel_unifie_chaine(kCtxEngine, &b, p("missing").c_str());
  ASSERT_EQ(qel_liste_3(kCtxEngine, &srcs, &a, &b, &c), qel_res_ok);
  // One missing source fails the whole call. The partial destination is deleted, out stays free
  // and no cells are lost.
  EXPECT_EQ(msdos_ConcatFiles(&dest, &srcs, &out), qel_res_echec);
  EXPECT_FALSE(present(p("cat"))) << "a failed concatenation deletes its destination";
  EXPECT_TRUE(est_libre(out));
  EXPECT_EQ(qel_stats_cellules().free_count, cells.free_count);

  Value empty = kFreeValue;
  ASSERT_EQ(qel_liste_vide(kCtxEngine, &empty), qel_res_ok);
  // An empty source list still creates an empty destination and gives an empty list. A destination
  // that is not text is the wrong kind.
  ASSERT_EQ(msdos_ConcatFiles(&dest, &empty, &out), qel_res_ok);
  EXPECT_EQ(slurp(p("cat")), "");
  EXPECT_EQ(list_block(out)->count, 0u);
  Value number = val_entier(1);
  EXPECT_EQ(msdos_ConcatFiles(&number, &empty, &out), qel_res_mauvais_type);
  for (Value* v : {&dest, &srcs, &a, &b, &c, &out, &empty}) release_value(v);
}

// ---- Directories, deletion, information, dates ----

TEST_F(Files, DirectoriesAndDeletion) {
  // A trailing backslash is accepted, an existing directory counts as success, and an empty name
  // fails. Deleting something absent succeeds, while deleting with an empty name fails.
  EXPECT_EQ(msdos_CreateDirectory((win("d") + "\\").c_str()), qel_res_ok);
  EXPECT_TRUE(present(p("d")));
  EXPECT_EQ(msdos_CreateDirectory(win("d").c_str()), qel_res_ok) << "already there";
  EXPECT_EQ(msdos_CreateDirectory(""), qel_res_echec);
  EXPECT_EQ(msdos_FileExists(win("d").c_str()), qel_res_ok);
  EXPECT_EQ(msdos_DeleteFile(win("nothing").c_str(), nullptr), qel_res_ok);
  EXPECT_EQ(msdos_DeleteFile((win("d") + "\\").c_str(), nullptr), qel_res_ok);
  EXPECT_FALSE(present(p("d")));
  spit(p("f"), "x");
  EXPECT_EQ(msdos_DeleteFile(win("f").c_str(), nullptr), qel_res_ok);
  EXPECT_FALSE(present(p("f")));
  EXPECT_EQ(msdos_FileExists(win("f").c_str()), qel_res_echec);
  EXPECT_EQ(msdos_DeleteFile("", nullptr), qel_res_echec);
}

TEST_F(Files, FileInfoCutsATrailingSeparatorExceptAtADriveRoot) {
  spit(p("f"), "12345");
  u32 mtime = 0, zero = 7, size = 0;
  // zero starts at 7 to show that it is written, with 0. mtime is in seconds on the same scale as
  // time(nullptr), compared to it within a minute.
  ASSERT_EQ(msdos_FileInfo(win("f").c_str(), &mtime, &zero, &size), qel_res_ok);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(zero, 0u);
  EXPECT_NEAR(static_cast<double>(mtime), static_cast<double>(time(nullptr)), 60.0);
  mkdir(p("d").c_str(), 0700);
  EXPECT_EQ(msdos_FileInfo((win("d") + "\\").c_str(), &mtime, &zero, &size), qel_res_ok);
  // The mapping is set with lowercase 'c', and "C:\" still reaches it, so drive letters are
  // matched without regard to case.
  host_set_drive_root('c', dir_.c_str());
  EXPECT_EQ(msdos_FileInfo("C:\\", &mtime, &zero, &size), qel_res_ok);
  EXPECT_EQ(msdos_FileInfo("C:\\f", &mtime, &zero, &size), qel_res_ok);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(msdos_FileInfo("", &mtime, &zero, &size), qel_res_echec);
  EXPECT_EQ(msdos_FileInfo(win("none").c_str(), &mtime, &zero, &size), qel_res_echec);
}

TEST_F(Files, FileDatesUseEngineDayNumbersAndSeconds) {
  spit(p("f"), "x");
  struct tm local {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  local.tm_isdst = -1;
  // mktime reads the fields as local time. The day and seconds read back are local too, as engine
  // day numbers (45292) and seconds since midnight (12 * 3600 + 34 * 60 + 56).
  ASSERT_EQ(host_set_file_times(p("f").c_str(), mktime(&local)), 0);
  Value day = kFreeValue, secs = kFreeValue;
  ASSERT_EQ(msdos_GetFileDateTime(p("f").c_str(), &day, &secs), qel_res_ok);
  EXPECT_EQ(day.tag, qel_tag_long);
  EXPECT_EQ(static_cast<i32>(day.data), 45292);  // 1 January 2024
  EXPECT_EQ(static_cast<i32>(secs.data), 12 * 3600 + 34 * 60 + 56);

  // 29 February 2000 at 23:59:59, then read back.
  Value d2 = val_long(36585), t2 = val_long(86399);
  // Setting and getting round-trip. The stat check then shows that the file's own mtime, read as
  // local time, falls on the intended day.
  ASSERT_EQ(msdos_SetFileDateTime(p("f").c_str(), &d2, &t2), qel_res_ok);
  Value d3 = kFreeValue, t3 = kFreeValue;
  ASSERT_EQ(msdos_GetFileDateTime(p("f").c_str(), &d3, &t3), qel_res_ok);
  EXPECT_EQ(static_cast<i32>(d3.data), 36585);
  EXPECT_EQ(static_cast<i32>(t3.data), 86399);
  struct stat st;
  stat(p("f").c_str(), &st);
  time_t mt = st.st_mtime;
  struct tm back;
  localtime_r(&mt, &back);
  EXPECT_EQ(back.tm_year + 1900, 2000);
  EXPECT_EQ(back.tm_mon + 1, 2);
  EXPECT_EQ(back.tm_mday, 29);

  Value text = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &text, "x");
  // A day given as text is the wrong kind, and an absent file fails both for setting and for
  // getting.
  EXPECT_EQ(msdos_SetFileDateTime(p("f").c_str(), &text, &t2), qel_res_mauvais_type);
  release_value(&text);
  EXPECT_EQ(msdos_SetFileDateTime(p("none").c_str(), &d2, &t2), qel_res_echec);
  EXPECT_EQ(msdos_GetFileDateTime(p("none").c_str(), &d3, &t3), qel_res_echec);
}

// ---- Built-in 264 and the report ----

TEST_F(Files, ErrorKindBuiltinFollowsTheLastFileError) {
  Value out = kFreeValue;
  // With no file error the call succeeds and binds the atom for kind 0.
  EXPECT_EQ(qel_erreur_fichier(kCtxInterp, &out), qel_res_ok);
  EXPECT_EQ(out.tag, qel_tag_atome);
  EXPECT_EQ(out.data, msdos_atome_erreur_fichier(0)->data);

  spit(p("f"), "ab");
  msdos_handle h = open(p("f"), 0, kOpenRead);
  char buf[4];
  msdos_ReadFile(buf, 4, h);
  out = kFreeValue;
  // After a short read the call fails. After a call error it binds the atom for kind 4, and a
  // value already bound to another kind's atom makes it fail.
  EXPECT_EQ(qel_erreur_fichier(kCtxInterp, &out), qel_res_echec) << "short read";
  msdos_WriteFile(buf, 1, h);
  EXPECT_EQ(qel_erreur_fichier(kCtxInterp, &out), qel_res_ok);
  EXPECT_EQ(out.data, msdos_atome_erreur_fichier(4)->data);
  Value other = *msdos_atome_erreur_fichier(0);
  EXPECT_EQ(qel_erreur_fichier(kCtxInterp, &other), qel_res_echec) << "bound to another kind";
  msdos_CloseFile(h);
}

class FileReport : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    // Test texts for messages 134, 135 and 136 put a distinct prefix (W:, R:, E:) before the
    // arguments, so each report shows which text was chosen.
    installe_messages(qel_cat_canaux, "[@134]W:#1:#2:#3\n[@135]R:#1:#2\n[@136]E:#1:#2\n");
  }
  void TearDown() override {
    vide_messages();
    Files::TearDown();
  }
  // Passes both file values and returns the report as text, or "?" when the result is not a
  // string.
  std::string report() {
    Value out = kFreeValue;
    EXPECT_EQ(msdos_ReportFileError(&first_, &second_, &out), qel_res_ok);
    std::string s = out.tag == qel_tag_chaine ? string_text(out) : "?";
    release_value(&out);
    return s;
  }
  Value first_ = kFreeValue;
  Value second_ = kFreeValue;
};

TEST_F(FileReport, TextDependsOnTheLastFileError) {
  spit(p("src"), "1234");
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &first_, p("src").c_str()), qel_res_ok);
  ASSERT_EQ(qel_atome_depuis_texte(&second_, "dest"), qel_res_ok);
  const std::string s = p("src");
  const std::string c = s.substr(0, 1);
  // With no error, or after a call error, the E: text is used; it names the second file only in
  // the first case. A short read uses R: and names the source path.
  std::string none = report();
  EXPECT_NE(none.find("E:"), std::string::npos);
  EXPECT_NE(none.find("dest"), std::string::npos);

  msdos_handle h = open(p("src"), 0, kOpenRead);
  char buf[8];
  msdos_ReadFile(buf, 8, h);
  std::string shortread = report();
  EXPECT_EQ(shortread.rfind("R:", 0), 0u) << shortread;
  EXPECT_NE(shortread.find(s), std::string::npos);
  msdos_WriteFile(buf, 1, h);
  std::string call = report();
  EXPECT_EQ(call.rfind("E:", 0), 0u) << call;
  EXPECT_EQ(call.find("dest"), std::string::npos) << call;
  msdos_CloseFile(h);
  release_value(&first_);
}

// A file-size limit makes the system stop a write part way.
TEST_F(FileReport, ShortWriteGivesSevenAndNamesTheDestination) {
  spit(p("src"), "123456");
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &first_, p("src").c_str()), qel_res_ok);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &second_, "Zdest"), qel_res_ok);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that crossing the 4-byte limit makes the write return short instead of
  // killing the process. The limit and the handler are restored right after the write, before any
  // assertion can end the test.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  msdos_handle h = open(p("out"), 0, kOpenWrite);
  qel_res r = msdos_WriteFile("abcdefgh", 8, h);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  msdos_CloseFile(h);
  EXPECT_EQ(r, qel_res_echec);
  EXPECT_EQ(msdos_LastFileError(), kFileErrShortWrite);
  Value out = kFreeValue;
  EXPECT_EQ(qel_erreur_fichier(kCtxInterp, &out), qel_res_ok);
  EXPECT_EQ(out.data, msdos_atome_erreur_fichier(3)->data);
  std::string text = report();
  // A short write chooses the W: text, which names the destination and includes the first file's
  // size, the 6 bytes of "123456".
  EXPECT_EQ(text.rfind("W:", 0), 0u) << text;
  EXPECT_NE(text.find("Zdest"), std::string::npos) << text;
  EXPECT_NE(text.find(":6"), std::string::npos) << "size of the first file: " << text;
  release_value(&first_);
  release_value(&second_);
}

}  // namespace
