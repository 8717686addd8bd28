// The examples of the documentation run as written. In docs/*.md a line
// "<!-- example: NAME -->" opens an example: the indented block after it is
// a whole script (with a `batch` procedure), compiled with qvo and run by
// Pelvorn in batch mode. The indented block after a following
// "<!-- output -->" holds lines the trace must show, in that order; after
// "<!-- qvo-error -->" it holds the report qvo must give instead (FILE
// standing for the script's path).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "system/tests/program_run.h"
#include "tools/text_files.h"

namespace {

const std::string kSource = QEL_SOURCE_DIR;
constexpr const char* kIndent = "    ";

struct Example {
  std::string where;  // page and line of its marker
  std::string name;
  std::string script;
  std::vector<std::string> output;     // lines the trace shows, in order
  std::vector<std::string> qvo_error;  // qvo's report, when it must refuse
};

bool indented(const std::string& l) { return l.rfind(kIndent, 0) == 0; }

// The indented block starting at lines[*k] (blank lines inside kept).
std::vector<std::string> block(const std::vector<std::string>& lines, size_t* k) {
  while (*k < lines.size() && lines[*k].empty()) ++*k;
  std::vector<std::string> out;
  for (; *k < lines.size() && (indented(lines[*k]) || lines[*k].empty()); ++*k)
    out.push_back(lines[*k].empty() ? "" : lines[*k].substr(4));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::vector<Example> examples_of(const std::filesystem::path& page) {
  std::ifstream in(page);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  static const std::string kExample = "<!-- example: ";
  std::vector<Example> out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(kExample, 0) != 0) continue;
    Example e;
    e.where = page.filename().string() + ":" + std::to_string(k + 1);
    e.name =
        lines[k].substr(kExample.size(), lines[k].find(' ', kExample.size()) - kExample.size());
    ++k;
    for (const std::string& l : block(lines, &k)) e.script += l + "\n";
    while (k < lines.size() && lines[k].empty()) ++k;
    if (k < lines.size() && lines[k] == "<!-- output -->") e.output = block(lines, &++k);
    if (k < lines.size() && lines[k] == "<!-- qvo-error -->") e.qvo_error = block(lines, &++k);
    --k;
    out.push_back(e);
  }
  return out;
}

std::vector<Example> all_examples() {
  std::vector<Example> all;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/docs"))
    if (e.path().extension() == ".md")
      for (Example& x : examples_of(e.path())) all.push_back(std::move(x));
  return all;
}

class DocsExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_engine();
    const char* t = getenv("TMPDIR");
    root_ = std::string(t && *t ? t : "/tmp") + "/qel-docs-XXXXXX";
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Compiles and runs one example in a directory of its own.
  void check(const Example& e) {
    SCOPED_TRACE(e.where + " (" + e.name + ")");
    const std::string dir = root_ + "/" + e.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 0700), 0);
    const std::string script = dir + "/" + e.name + ".txt";
    ASSERT_TRUE(qel_tool_write_text(script.c_str(), e.script));
    const std::string errors = dir + "/qvo.txt";
    const int status =
        run_program(QEL_QVO_TOOL, {kSource + "/messages/pelvorn.txt", dir + "/pelvorn.qvo", script},
                    {.env = {"LANG=C"}, .stderr_path = errors})
            .status;
    std::string reports;
    qel_tool_read_text(errors.c_str(), &reports);
    if (!e.qvo_error.empty()) {
      EXPECT_EQ(status, 1);
      std::string expected;
      for (const std::string& l : e.qvo_error) {
        std::string line = l;
        if (line.rfind("FILE", 0) == 0) line.replace(0, 4, script);
        expected += line + "\n";
      }
      EXPECT_EQ(reports, expected);
      return;
    }
    ASSERT_EQ(status, 0) << reports;
    std::filesystem::copy_file(QEL_QTS_FILE, dir + "/pelvorn.qts");
    EXPECT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", dir, "-b", "docs"},
                          {.cwd = dir, .env = {"TMPDIR=" + dir + "/tmp", "LANG=C"}})
                  .status,
              0);
    std::string trace;
    ASSERT_TRUE(qel_tool_read_text((dir + "/tmp/pelvorn.txt").c_str(), &trace));
    size_t from = 0;
    for (const std::string& l : e.output) {
      const size_t at = trace.find(l + "\n", from);
      EXPECT_NE(at, std::string::npos) << "not in the trace (in order): " << l << "\n" << trace;
      if (at != std::string::npos) from = at + l.size();
    }
  }

  std::string root_;
};

TEST_F(DocsExamples, EveryExampleRunsAsDocumented) {
  const std::vector<Example> all = all_examples();
  ASSERT_GE(all.size(), 10u);
  for (const Example& e : all) {
    EXPECT_TRUE(!e.output.empty() || !e.qvo_error.empty()) << e.where << ": nothing to check";
    check(e);
  }
}

}  // namespace
