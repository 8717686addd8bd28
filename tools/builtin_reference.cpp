// builtin_reference: writes the built-in reference page (docs/builtins.md).
//
//   builtin_reference CATALOGUE LINES_DIR OUTPUT
//
// Starts the system as Pelvorn does (without a window), walks every atom the
// registrars made a built-in, and writes one table row per built-in: its
// number and catalogue name, its argument counts, and its one-line
// description from LINES_DIR/*.txt (lines "<number> <text>"). A built-in
// without a description gets a visible placeholder. Exit 0 when written, 1 when the
// system could not start or a file could not be read or written, 2 for bad
// usage.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/interp/canaux.h"
#include "engine/interp/interp.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "kbase/objects.h"
#include "system/application.h"
#include "system/engine_init.h"
#include "system/modules.h"
#include "tools/text_files.h"

namespace {

constexpr int kUsage = 2;
constexpr u32 kCategoryLow = 7;   // names of numbers below 1500
constexpr u32 kCategoryHigh = 0;  // names of numbers from 1500 on
constexpr u32 kCategorySplit = 1500;
constexpr size_t kNumberDigits = 9;  // a built-in number fits in u32

struct Entry {
  u32 number = 0;
  std::string name;
  std::vector<u32> counts;
};

// Catalogue names of built-in numbers: "[@n]name" lines of sections 7 and 0.
std::map<std::string, u32> catalogue_numbers(const std::string& text) {
  std::map<std::string, u32> numbers;
  std::istringstream in(text);
  std::string line;
  long section = -1;
  while (std::getline(in, line)) {
    if (line.rfind("[#", 0) == 0) {
      section = std::stol(line.substr(2));
      continue;
    }
    if (line.rfind("[@", 0) != 0) continue;
    const size_t close = line.find(']');
    if (close == std::string::npos) continue;
    const u32 n = static_cast<u32>(std::stoul(line.substr(2, close - 2)));
    const bool named_here = n < kCategorySplit ? section == kCategoryLow : section == kCategoryHigh;
    if (named_here) numbers.emplace(line.substr(close + 1), n);
  }
  return numbers;
}

// The number of a description line "<number> <text>"; false when the line
// does not start so.
bool line_number(const std::string& line, u32* number, std::string* text) {
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0 || blank > kNumberDigits) return false;
  for (size_t k = 0; k < blank; ++k)
    if (line[k] < '0' || line[k] > '9') return false;
  *number = static_cast<u32>(std::stoul(line.substr(0, blank)));
  *text = line.substr(blank + 1);
  return !text->empty();
}

// The one-line descriptions of every LINES_DIR/*.txt, by number; false
// (each bad line reported as FILE:LINE) when a line is not "<number> <text>".
bool description_lines(const std::filesystem::path& dir, std::map<u32, std::string>* lines) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  bool ok = true;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    for (u32 n = 1; std::getline(in, line); ++n) {
      u32 number = 0;
      std::string text;
      if (line_number(line, &number, &text)) {
        (*lines)[number] = text;
        continue;
      }
      fprintf(stderr, "builtin_reference: %s:%u: not \"<number> <description>\"\n",
              f.string().c_str(), n);
      ok = false;
    }
  }
  return ok;
}

bool is_handler(const Value& v) {
  return v.tag == qel_tag_pointeur && qel_native(v.data) &&
         qel_native(v.data)->kind == kNativeHandler;
}

struct Walk {
  const std::map<std::string, u32>* numbers;
  std::vector<Entry> entries;
};

qel_res visit(u32 atom, void* user) {
  Walk* w = static_cast<Walk*>(user);
  const Atom* a = atom_rec(atom);
  const BuiltinDescriptor* d = (a->flags & kFlagDescripteur) ? qel_descripteur(atom) : nullptr;
  if (!d || d->natif != 1) return qel_res_ok;
  Entry e;
  e.name = atom_name(atom);
  const auto found = w->numbers->find(e.name);
  if (found != w->numbers->end()) e.number = found->second;
  e.counts.push_back(d->nb_arguments);
  if (d->nb_arguments_2 == kNoSecondCount) {
    if (!is_handler(a->value)) return qel_res_ok;
  } else {
    e.counts.push_back(d->nb_arguments_2);
  }
  w->entries.push_back(std::move(e));
  return qel_res_ok;
}

std::string counts_text(const Entry& e) {
  std::string t;
  for (size_t k = 0; k < e.counts.size(); ++k) t += (k ? ", " : "") + std::to_string(e.counts[k]);
  return t;
}

std::string description(const Entry& e, const std::map<u32, std::string>& lines) {
  const auto line = lines.find(e.number);
  return line != lines.end() ? line->second : kReferencePlaceholder;
}

std::string page(std::vector<Entry> entries, const std::map<u32, std::string>& lines) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  std::string out =
      "# Built-in reference\n\n"
      "Every built-in predicate Pelvorn registers: its number, its name in the message\n"
      "catalogue (`messages/pelvorn.txt`), the argument counts it accepts and what it\n"
      "does. Control constructs (`si`, `pour_chaque`, ...) are described in\n"
      "`docs/rule-language.md`.\n\n"
      "This page is generated; do not edit it by hand. The descriptions come from\n"
      "`docs/builtin_lines/*.txt` (one line per built-in: `<number> <description>`).\n"
      "After adding built-ins or lines, regenerate it from a configured build tree:\n\n"
      "    cmake --build build/asan --target builtin_reference\n\n"
      "| number | name | arguments | what it does |\n"
      "|---:|---|---|---|\n";
  for (const Entry& e : entries)
    out += "| " + (e.number ? std::to_string(e.number) : std::string("-")) + " | `" + e.name +
           "` | " + counts_text(e) + " | " + description(e, lines) + " |\n";
  return out;
}

bool start_system(const std::string& catalogue) {
  out_set_trace(nullptr);
  return qel_init_memoire_objets() == qel_res_ok &&
         qel_charge_catalogue(catalogue.c_str()) == qel_res_ok &&
         qel_demarre_module(ModuleId::ConnexionsOdbc) == qel_res_ok &&
         qel_init_dico() == qel_res_ok && qel_init_canaux(0) == qel_res_ok &&
         init_application() == qel_res_ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: builtin_reference CATALOGUE LINES_DIR OUTPUT\n");
    return kUsage;
  }
  std::string catalogue;
  if (!qel_tool_read_text(argv[1], &catalogue)) {
    fprintf(stderr, "builtin_reference: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!start_system(catalogue)) {
    fprintf(stderr, "builtin_reference: the system could not start\n");
    return 1;
  }
  const std::map<std::string, u32> numbers = catalogue_numbers(catalogue);
  Walk walk{&numbers, {}};
  qel_parcourt_atomes(visit, &walk);
  std::error_code error;
  if (!std::filesystem::is_directory(argv[2], error)) {
    fprintf(stderr, "builtin_reference: %s is not a directory\n", argv[2]);
    return 1;
  }
  std::map<u32, std::string> lines;
  if (!description_lines(argv[2], &lines)) return 1;
  const std::string text = page(std::move(walk.entries), lines);
  if (!qel_tool_write_text(argv[3], text)) {
    fprintf(stderr, "builtin_reference: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
