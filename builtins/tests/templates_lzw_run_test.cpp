// Whole-program run of a rule script that checks and expands templates
// into a list and a file, compresses and expands that file, opens numbered
// data files and measures distances, each built-in called by its catalogue
// name. The report must match the expected file (distances worked out by
// hand), the expanded file its CR LF lines, the LZW round trip its source,
// and the data file's "ID:" line the serial statvfs gives for C:\ ("/"),
// written once by the first opening (type D) and kept by the second.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "system/tests/program_run.h"

namespace {

constexpr char kModele[] =
    "Facture <qel_variable>client\r\n<qel_boucle lignes>Lignes:\r\n"
    "<qel_element>- article <qel_variable>x\r\n</qel_element>\n"
    "<qel_element special>* special <qel_variable>x\r\n</qel_element>\nFin\r\n"
    "</qel_boucle>\nMerci";

TEST(TemplatesLzwRun, ScriptUsesEveryBuiltinByName) {
  const RunDirs dirs = make_run_dirs("gabarits");
  ASSERT_FALSE(dirs.base.empty());
  const ProgramRun run{.cwd = dirs.work, .env = batch_env(dirs.tmp)};
  ASSERT_EQ(
      run_program(
          QEL_QVO_TOOL,
          {QEL_CATALOGUE, dirs.prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/templates_lzw.txt"}, run)
          .status,
      0);
  ASSERT_TRUE(write_file(dirs.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_TRUE(write_file(dirs.work + "/modele.txt", kModele));
  ASSERT_TRUE(write_file(dirs.work + "/casse.txt", "a\r\n<qel_element>b\r\n"));
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", dirs.prog, "-b", "rapport.txt"}, run).status, 0);

  EXPECT_EQ(read_file(dirs.work + "/rapport.txt"),
            read_file(QEL_TEST_SCRIPTS "/templates_lzw.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
  const std::string facture = read_file(dirs.work + "/facture.txt");
  EXPECT_EQ(facture, "Facture Dupont\r\nLignes:\r\n- article 1\r\n* special 2\r\nFin\r\nMerci");
  EXPECT_EQ(read_file(dirs.work + "/facture2.txt"), facture);
  EXPECT_NE(read_file(dirs.work + "/facture.lzw"), facture);
  struct statvfs st {};
  ASSERT_EQ(statvfs("/", &st), 0);
  EXPECT_EQ(read_file(dirs.work + "/donnees.txt"),
            "VE:1\r\nTY:D\r\nID:" + std::to_string(static_cast<int32_t>(st.f_fsid)) + "\r\n");
  EXPECT_NE(access((dirs.work + "/casse_sortie.txt").c_str(), F_OK), 0);
  EXPECT_EQ(std::system(("rm -rf '" + dirs.base + "'").c_str()), 0);
}

}  // namespace
