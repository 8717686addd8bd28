// The built-in reference page: it is what the generator makes from the
// registered built-ins now, every built-in has its description, and every
// description names a registered built-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/tests/support.h"
#include "system/tests/program_run.h"
#include "tools/text_files.h"

namespace {

const std::string kSource = QEL_SOURCE_DIR;
// Shown only in the failure message of PageIsUpToDate, so a maintainer knows which build target
// rewrites docs/builtins.md.
constexpr const char* kRegenerate = "cmake --build <build> --target builtin_reference";

class BuiltinReference : public ::testing::Test {
 protected:
  // Every test starts from a freshly generated page, so any edit to the registered built-ins or to
  // docs/builtin_lines shows up here.
  void SetUp() override {
    reset_engine();
    const char* t = getenv("TMPDIR");
    page_ = std::string(t && *t ? t : "/tmp") + "/builtins-XXXXXX";
    // mkstemp replaces the trailing XXXXXX inside page_'s own buffer, creating a unique empty
    // file; the descriptor is closed at once because only the path is handed to the reference
    // tool.
    const int fd = mkstemp(page_.data());
    ASSERT_GE(fd, 0);
    close(fd);
    // The tool gets the message catalogue, the directory of description lines and the output path;
    // a nonzero exit stops the test before a missing page is read.
    ASSERT_EQ(
        run_program(QEL_REFERENCE_TOOL,
                    {kSource + "/messages/pelvorn.txt", kSource + "/docs/builtin_lines", page_}, {})
            .status,
        0);
    ASSERT_TRUE(qel_tool_read_text(page_.c_str(), &generated_));
  }
  void TearDown() override { unlink(page_.c_str()); }

  std::string page_;
  std::string generated_;
};

// The rows of the page: number, name and description.
struct Row {
  std::string number;
  std::string name;
  std::string description;
};
// Keeps only table rows such as "| 12 | `name` | 1, 2 | Text |", which gives number "12", name
// "name" and description "Text"; the third column is dropped and header or separator lines are
// skipped.
std::vector<Row> rows(const std::string& page) {
  static const std::regex row(R"(^\| ([0-9-]+) \| `([^`]+)` \| [0-9, ]+ \| (.*) \|$)");
  std::vector<Row> out;
  std::istringstream in(page);
  std::smatch m;
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, m, row)) out.push_back({m[1], m[2], m[3]});
  return out;
}

TEST_F(BuiltinReference, PageIsUpToDate) {
  std::string committed;
  ASSERT_TRUE(qel_tool_read_text((kSource + "/docs/builtins.md").c_str(), &committed));
  EXPECT_TRUE(committed == generated_)
      << "docs/builtins.md differs from the registered built-ins; regenerate it with "
      << kRegenerate;
}

TEST_F(BuiltinReference, EveryBuiltinIsNamedAndDescribed) {
  const std::vector<Row> all = rows(generated_);
  // Guards against the pattern matching nothing, which would let both loops below pass with no
  // rows checked.
  ASSERT_GT(all.size(), 100u);
  std::string missing;
  for (const Row& r : all) {
    EXPECT_NE(r.number, "-") << r.name << " has no number in the catalogue";
    // Gathers every undescribed built-in into one failure message rather than failing row by row.
    if (r.description.find(kReferencePlaceholder) != std::string::npos)
      missing += " " + r.number + " (" + r.name + ")";
  }
  EXPECT_TRUE(missing.empty()) << "built-ins without a line in docs/builtin_lines/*.txt:"
                               << missing;
  // Every module is built: no row says its module is absent.
  for (const Row& r : all)
    EXPECT_EQ(r.description.find("not available yet"), std::string::npos) << r.name;
}

TEST_F(BuiltinReference, EveryDescriptionNamesARegisteredBuiltin) {
  std::set<std::string> numbers;
  for (const Row& r : rows(generated_)) numbers.insert(r.number);
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/docs/builtin_lines")) {
    std::ifstream in(e.path());
    int line = 0;
    for (std::string l; std::getline(in, l);) {
      ++line;
      // The number is everything before the first blank, so "42 Prints it" gives "42"; an empty
      // line gives "", which no row can carry because the pattern needs at least one character
      // there.
      const std::string number = l.substr(0, l.find(' '));
      EXPECT_TRUE(numbers.count(number)) << e.path().filename().string() << ":" << line << ": "
                                         << number << " is no registered built-in";
    }
  }
}

}  // namespace
