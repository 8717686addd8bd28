// A fixture of whole-program runs of test scripts: fresh run directories, a
// script compiled with qvo into the program directory's start image beside
// the example's compiled messages, and programs run in the working directory
// with the batch environment.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

class ScriptRun : public ::testing::Test {
 protected:
  // The run directories are made under a name that starts with tag.
  explicit ScriptRun(const char* tag) : tag_(tag) {}

  void SetUp() override {
    const RunDirs d = make_run_dirs(tag_);
    ASSERT_FALSE(d.base.empty());
    tmp_ = d.tmp;
    prog_ = d.prog;
    work_ = d.work;
  }

  // Runs program with args in the working directory, with the batch
  // environment and then extra_env.
  ProgramExit run_in_work(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = batch_env(tmp_);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return run_program(program, args, {.cwd = work_, .env = env});
  }
  int lance(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extra_env = {}) {
    return run_in_work(program, args, extra_env).status;
  }

  // Compiles a test script into the program directory's start image, beside
  // the example's compiled messages.
  void compile(const char* script) {
    ASSERT_EQ(lance(QEL_QVO_TOOL, {QEL_CATALOGUE, prog_ + "/pelvorn.qvo",
                                   std::string(QEL_TEST_SCRIPTS "/") + script}),
              0);
    std::ofstream out(prog_ + "/pelvorn.qts", std::ios::binary);
    out << read_file(QEL_EXAMPLE_DIR "/pelvorn.qts");
  }

  std::string tmp_, prog_, work_;

 private:
  std::string tag_;
};
