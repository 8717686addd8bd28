// Output channels.
#include "base/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/lost_output.h"
#include "builtins/channel_files.h"
#include "engine/tests/support.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Channels : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    trace_ = tmpfile();
    out_set_trace(trace_);
    out_canal_log();
    out_capture_tampon().clear();
    dir_ = testing::TempDir();
  }
  void TearDown() override {
    out_ferme_fichier();
    out_canal_log();
    out_set_trace(nullptr);
    fclose(trace_);
  }
  std::string trace_text() {
    fflush(trace_);
    rewind(trace_);
    std::string s;
    for (int c; (c = fgetc(trace_)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
  Value path_value(const std::string& name) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, (dir_ + name).c_str()), qel_res_ok);
    return v;
  }
  FILE* trace_;
  std::string dir_;
};

TEST_F(Channels, EmptyTextWritesNothingOnEveryChannel) {
  Value p = path_value("empty.txt");
  for (u32 ch : {0u, 3u}) {
    out_canal(ch);
    out_text("");
  }
  ASSERT_EQ(out_ouvre_fichier(&p), qel_res_ok);
  out_text("");
  out_ferme_fichier();
  release_value(&p);
  EXPECT_EQ(trace_text(), "");
  EXPECT_EQ(out_capture_tampon(), "");
  EXPECT_EQ(read_file(dir_ + "empty.txt"), "");
}

TEST_F(Channels, NewlineByChannel) {
  out_text("a");
  out_newline();
  u32 prev = 99;
  out_canal_fenetre(&prev);
  EXPECT_EQ(prev, 0u);
  out_text("b");
  out_newline();
  out_canal(prev);
  out_canal(2);  // unused numbers write nothing
  out_text("lost");
  out_newline();
  EXPECT_EQ(trace_text(), "a\n");
  EXPECT_EQ(out_capture_tampon(), std::string("b\x0A\x0D"));
}

TEST_F(Channels, SecondFileNestsAndRestoresTheFirstSavedChannel) {
  u32 prev = 0;
  out_canal_fenetre(&prev);  // channel 3 is current before the first file
  Value p1 = path_value("one.txt"), p2 = path_value("two.txt");
  ASSERT_EQ(out_ouvre_fichier(&p1), qel_res_ok);
  out_text("first");
  ASSERT_EQ(out_ouvre_fichier(&p2), qel_res_ok);  // closes the first
  EXPECT_EQ(out_canal_courant(), 4u);
  out_text("second");
  out_newline();
  EXPECT_EQ(out_ferme_fichier(), qel_res_ok);
  EXPECT_EQ(out_canal_courant(), 3u);
  EXPECT_EQ(out_ferme_fichier(), qel_res_ok);  // nothing open: no change
  EXPECT_EQ(out_canal_courant(), 3u);
  EXPECT_EQ(read_file(dir_ + "one.txt"), "first");
  EXPECT_EQ(read_file(dir_ + "two.txt"), "second\n");
  release_value(&p1);
  release_value(&p2);
}

TEST_F(Channels, SecondFileErrors) {
  Value bad = path_value("no/such/dir/file.txt");
  EXPECT_EQ(out_ouvre_fichier(&bad), qel_res_echec);
  EXPECT_EQ(out_canal_courant(), 0u);
  Value n = val_entier(3);
  EXPECT_EQ(out_ouvre_fichier(&n), qel_res_mauvais_type);
  release_value(&bad);
}

// A second file whose text cannot all be written (here /dev/full, which
// refuses every byte as a full disk does): the close answers 0, the loss is
// traced with the file's name and the reason, and the run remembers it. A
// second file that could not be created is a loss too. A device is never
// removed; that a regular file is, the whole-program tests show.
TEST_F(Channels, SecondFileThatCannotBeWrittenIsALoss) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  out_oublie_perte();
  Value full = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &full, "/dev/full"), qel_res_ok);
  ASSERT_EQ(out_ouvre_fichier(&full), qel_res_ok);
  for (int i = 0; i < 3000; ++i) {
    out_text("une ligne du rapport");
    out_newline();
  }
  EXPECT_FALSE(out_sortie_perdue());  // not known before the close
  EXPECT_EQ(out_ferme_fichier(), qel_res_echec);
  EXPECT_EQ(out_canal_courant(), 0u);
  EXPECT_TRUE(out_sortie_perdue());
  EXPECT_EQ(trace_text(), "output file not written whole: /dev/full (disk full)\n");
  release_value(&full);

  out_oublie_perte();
  Value bad = path_value("no/such/dir/file.txt");
  EXPECT_EQ(out_ouvre_fichier(&bad), qel_res_echec);
  EXPECT_TRUE(out_sortie_perdue());
  EXPECT_NE(trace_text().find("output file not created: " + dir_ +
                              "no/such/dir/file.txt (file not found)\n"),
            std::string::npos)
      << trace_text();
  release_value(&bad);
  out_oublie_perte();
}

// A second file left open when the run ends is closed and checked then.
TEST_F(Channels, SecondFileLeftOpenIsCheckedAtTheEnd) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  out_oublie_perte();
  Value good = path_value("left_open.txt");
  ASSERT_EQ(out_ouvre_fichier(&good), qel_res_ok);
  out_text("whole");
  out_ferme_sorties();
  EXPECT_EQ(out_canal_courant(), 0u);
  EXPECT_EQ(read_file(dir_ + "left_open.txt"), "whole");
  EXPECT_FALSE(out_sortie_perdue());
  Value full = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &full, "/dev/full"), qel_res_ok);
  ASSERT_EQ(out_ouvre_fichier(&full), qel_res_ok);
  out_text("lost");
  out_ferme_sorties();
  EXPECT_TRUE(out_sortie_perdue());
  out_oublie_perte();
  release_value(&good);
  release_value(&full);
}

TEST_F(Channels, UnicodeTextLimit) {
  out_canal(3);
  std::vector<u16> text(2055, u'A' + 0x100);  // the high byte is dropped
  text.push_back(0);
  out_text_unicode(text.data());
  EXPECT_EQ(out_capture_tampon(), std::string(2055, 'A'));
  out_capture_tampon().clear();
  text.back() = u'A';
  text.push_back(0);
  out_text_unicode(text.data());
  EXPECT_EQ(out_capture_tampon(), "chaine UNICODE trop longue");
}

TEST(ChannelsNoTrace, ChannelZeroBeforeTheTraceOpensMessageTxt) {
  // A fresh directory each run: a name made from the process id can meet the
  // leftover of an earlier run whose id was the same.
  std::string dir = testing::TempDir() + "/chan_msg_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  out_set_trace(nullptr);
  out_canal_log();
  out_text("early");
  out_newline();
  EXPECT_TRUE(out_trace_ouverte());
  EXPECT_EQ(read_file(dir + "/message.txt"), "early\n");
  fclose(out_trace());
  out_set_trace(nullptr);
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
