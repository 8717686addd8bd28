// Whole-program run of a rule script that exports decimals as tab-separated
// lines, makes plain lists at and past their 8000-element limit and converts
// units, each built-in called by its catalogue name. The exported lines are
// the decimals' own digits with the point before their scale digits, worked
// out by hand; the report's conversions are 10 times and 10 divided by the
// factors 25.4, 304.8, 1.609, 28.3495, 0.4536 and 3.7842966.
#include <gtest/gtest.h>

#include <string>

#include "system/tests/report_run.h"

namespace {

TEST(ExportListsUnitsRun, DecimalsListLimitsAndUnitFactors) {
  const RunDirs dirs = make_run_dirs("export");
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, QEL_TEST_SCRIPTS "/export_listes_unites.txt"),
            read_file(QEL_TEST_SCRIPTS "/export_listes_unites.expected"))
      << read_file(dirs.tmp + "/pelvorn.txt");
  // -12.50, 0 (scale 0), 0.00, 0.05, -0.5, 123456789012.345678 (scale 6), 7;
  // then 1, 1.005 (scale 3) and a string. PC lines end with CR LF, Mac
  // lines with CR.
  EXPECT_EQ(read_file(dirs.work + "/decimaux.txt"),
            "-12.50\t0\t0.00\t0.05\t-0.5\t123456789012.345678\t7\r\n"
            "1\t1.005\tx\r\n");
  EXPECT_EQ(read_file(dirs.work + "/decimaux_mac.txt"), "-12.50\r");
  EXPECT_EQ(std::system(("rm -rf '" + dirs.base + "'").c_str()), 0);
}

}  // namespace
