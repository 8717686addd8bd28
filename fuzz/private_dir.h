// A private scratch directory for the targets that do not bring up the
// engine (fuzz_support.h does that for the others).
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string>& private_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

inline void remove_private_dirs() {
  for (const std::string& d : private_dirs()) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

// A new directory (mode 0700) under $TMPDIR, else /tmp, named after prefix,
// removed with its files when the process exits; "" when none can be made.
inline std::string private_dir(const char* prefix) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  if (private_dirs().empty()) atexit(remove_private_dirs);
  private_dirs().push_back(tmpl);
  return tmpl;
}

}  // namespace fuzz
