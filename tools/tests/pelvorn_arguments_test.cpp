// Pelvorn's command line on Linux: a start directory and a batch argument
// holding blanks reach the application whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/tests/support.h"
#include "system/tests/program_run.h"
#include "tools/text_files.h"

namespace {

const std::string kSource = QEL_SOURCE_DIR;

class PelvornArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_engine();
    const char* t = getenv("TMPDIR");
    // The blank in the template makes every path under root_ hold a space; mkdtemp replaces only
    // the trailing XXXXXX.
    root_ = std::string(t && *t ? t : "/tmp") + "/qel-args XXXXXX";
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    app_ = root_ + "/app dir";
    tmp_ = root_ + "/tmp";
    for (const std::string& d : {app_, tmp_}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_, app_, tmp_;
};

TEST_F(PelvornArguments, BlanksInTheStartDirectoryAndTheBatchArgument) {
  const std::string report = root_ + "/rapport du jour.txt";
  const std::string script = root_ + "/appli.txt";
  // The script sends its output to the report path, which holds blanks, prints its batch argument
  // under the label "argument", then restores the output.
  ASSERT_TRUE(qel_tool_write_text(script.c_str(),
                                  "batch(A) :-\n"
                                  "    sortie_vers_fichier(\"" +
                                      report +
                                      "\"),\n"
                                      "    affiche_texte_valeur(\"argument\", A),\n"
                                      "    sortie_restaure.\n"));
  ASSERT_EQ(run_program(QEL_QVO_TOOL,
                        {kSource + "/messages/pelvorn.txt", app_ + "/pelvorn.qvo", script}, {})
                .status,
            0);
  std::filesystem::copy_file(QEL_QTS_FILE, app_ + "/pelvorn.qts");

  // The double blank in the argument must survive verbatim, as checked below, so any splitting or
  // collapsing of blanks on the way fails the test.
  const ProgramExit done =
      run_program(QEL_PELVORN_BINARY, {"-d", app_, "-b", "two words  and more"},
                  {.cwd = root_, .env = {"TMPDIR=" + tmp_, "LANG=C", "PATH=/usr/bin:/bin"}});
  EXPECT_EQ(done.status, 0);
  std::string text;
  ASSERT_TRUE(qel_tool_read_text(report.c_str(), &text));
  EXPECT_EQ(text, "argument: \"two words  and more\"\n");
  std::string trace;
  // Pelvorn writes its trace to pelvorn.txt under TMPDIR; the start directory line must appear and
  // show the "app dir" path whole.
  ASSERT_TRUE(qel_tool_read_text((tmp_ + "/pelvorn.txt").c_str(), &trace));
  EXPECT_NE(trace.find("msdos_repertoire_depart: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("app dir"), std::string::npos) << trace;
}

}  // namespace
