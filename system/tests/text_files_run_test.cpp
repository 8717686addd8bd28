// Whole-program run of a rule script that reads and writes text files:
// file objects and field layouts, a comma-separated table imported and
// exported, texts split, and a dBASE table read, each built-in called by
// its catalogue name. The report must match the expected file, whose
// values were checked by hand against the input files written here.
#include <string>

#include "system/tests/report_run.h"

namespace {

// A dBASE III table of a text field NOM (6) and a number field N (4, 1
// decimal), three records, the second deleted.
std::string table_dbf() {
  std::string t(32, '\0');
  t[0] = 3;
  t[1] = 103;
  t[2] = 5;
  t[3] = 12;
  t[4] = 3;
  t[8] = 32 + 64 + 1;
  t[10] = 11;
  auto field = [&](const char* name, char type, char length, char decimals) {
    std::string d(32, '\0');
    d.replace(0, std::string(name).size(), name);
    d[11] = type;
    d[16] = length;
    d[17] = decimals;
    t += d;
  };
  field("NOM", 'C', 6, 0);
  field("N", 'N', 4, 1);
  return t + "\r" + " Lyon   1.5" + "*Nice  **.*" + " Metz    " + "  " + "\x1a";
}

TEST(TextFilesRun, ScriptReportMatchesTheExpectedValues) {
  const RunDirs dirs = make_run_dirs("textfiles");
  ASSERT_FALSE(dirs.base.empty());
  const std::string& work = dirs.work;
  ASSERT_TRUE(
      write_file(work + "/table.csv", "\"nom\",\"n\",\"x\"\r\n\"a, b\",010,2.5\r\nc,,0x1A\r\n"));
  ASSERT_TRUE(write_file(work + "/table.dbf", table_dbf()));

  EXPECT_EQ(run_report_script(dirs, QEL_TEST_SCRIPTS "/text_files.txt"),
            read_file(QEL_TEST_SCRIPTS "/text_files.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
  EXPECT_EQ(read_file(work + "/lignes.txt"), "abc       42   \r\n  x   7\nfin\r\n");
  EXPECT_EQ(read_file(work + "/export.txt"), "a, b\t8\t2.5\r\nc\t\t26\r\n");
}

}  // namespace
