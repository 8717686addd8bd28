// Whole-program runs of rule scripts that write a report: the script is
// compiled with qvo beside the example's message file and Pelvorn runs it in
// batch mode with "rapport.txt" as its argument.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "system/tests/program_run.h"

// Runs the script in dirs (its work directory current) and answers the
// report it wrote; a failing step is reported with Pelvorn's trace.
inline std::string run_report_script(const RunDirs& dirs, const std::string& script) {
  const ProgramRun run{.cwd = dirs.work, .env = batch_env(dirs.tmp)};
  EXPECT_EQ(
      run_program(QEL_QVO_TOOL, {QEL_CATALOGUE, dirs.prog + "/pelvorn.qvo", script}, run).status,
      0);
  EXPECT_TRUE(write_file(dirs.prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  EXPECT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", dirs.prog, "-b", "rapport.txt"}, run).status, 0)
      << read_file(dirs.tmp + "/pelvorn.txt");
  return read_file(dirs.work + "/rapport.txt");
}

// Runs the script in fresh run directories named after tag and expects its
// report to be the text of the file expected; Pelvorn's trace is shown when
// it is not.
inline void expect_report_matches(const std::string& tag, const std::string& script,
                                  const std::string& expected) {
  const RunDirs dirs = make_run_dirs(tag);
  ASSERT_FALSE(dirs.base.empty());
  EXPECT_EQ(run_report_script(dirs, script), read_file(expected))
      << read_file(dirs.tmp + "/pelvorn.txt");
}
