// What the shared libraries' tests share as hosts of a built library: a fresh
// directory for each test, whole-file reads and writes, the names a library
// exports, and opening a copy with dlopen() to call its exports by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace library_host {

namespace fs = std::filesystem;

// The whole contents of a file (empty when it cannot be read).
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the contents of a file with text.
inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names a shared library defines in its dynamic symbol table, as nm
// lists them (none when nm cannot run).
inline std::set<std::string> defined_exports(const std::string& lib) {
  std::set<std::string> names;
  FILE* p = popen(("nm -D --defined-only " + lib).c_str(), "r");
  if (!p) return names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    size_t last = s.find_last_of(' ');
    names.insert(s.substr(last + 1, s.size() - last - 2));
  }
  pclose(p);
  return names;
}

// Opens the library at path into *handle (RTLD_NOW, RTLD_LOCAL); a fatal
// failure naming dlerror()'s reason when it cannot.
inline void open_library(const fs::path& path, void** handle) {
  *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(*handle, nullptr) << dlerror();
}

// Closes *handle when it is open, and forgets it.
inline void close_library(void** handle) {
  if (*handle) dlclose(*handle);
  *handle = nullptr;
}

// The entry point name of an open library as an F; a failure naming it when
// the library lacks it or is not open (null then).
template <class F>
F* entry_point(void* handle, const char* name) {
  void* p = handle ? dlsym(handle, name) : nullptr;
  EXPECT_NE(p, nullptr) << name;
  return reinterpret_cast<F*>(p);
}

// A fixture owning dir_, a fresh temporary directory named after prefix,
// removed with everything in it after the test. A derived SetUp starts with
// ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp()), a derived TearDown
// ends with FreshDirectoryTest::TearDown().
class FreshDirectoryTest : public ::testing::Test {
 protected:
  explicit FreshDirectoryTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / (prefix_ + "_XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;

 private:
  std::string prefix_;
};

}  // namespace library_host
