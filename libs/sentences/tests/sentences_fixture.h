// A fixture directory for the sentence library's tests: a fresh directory
// holding the dictionary-library stand-ins, LANGUE.INI, DICO.TXT and
// dictionary files, to which the library's objects (linked into the test)
// are attached as if loaded from there. The stand-ins' control interface is
// reached through a reference of the test's own.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/debug_sink.h"
#include "host/fonts.h"
#include "host/lib_support.h"
#include "host/window.h"
#include "libs/common/tests/library_host.h"
#include "libs/sentences/library.h"

namespace sentences_test {

namespace fs = std::filesystem;
using library_host::read_file;
using library_host::write_file;

// The application form of a host path ('\' separators).
inline std::string app(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

// A dictionary file of the stand-ins' format.
inline std::string dico_text(const std::map<std::string, std::string>& entries) {
  std::string text = "QELDICO 1\n";
  for (const auto& [k, v] : entries) text += k + "=" + v + "\n";
  return text;
}

class SentencesTest : public library_host::FreshDirectoryTest {
 protected:
  SentencesTest() : FreshDirectoryTest("sentences_test") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp());
    fs::copy_file(QUILNET_LIBRARY, dir_ / "Quilnet.dll");
    fs::copy_file(HOVRANT_LIBRARY, dir_ / "Hovrant.dll");
    fs::copy_file(FEMBRAL_LIBRARY, dir_ / "Fembral.dll");
    host_debug_sink_clear();
    host_fonts_reset();
    host_window_reset();
  }

  void TearDown() override {
    detach();
    for (auto& [name, handle] : controls_) host_library_free(handle);
    controls_.clear();
    host_debug_sink_clear();
    host_fonts_reset();
    host_window_reset();
    FreshDirectoryTest::TearDown();
  }

  // LANGUE.INI: the given sections, after a trace to trace.txt.
  void ini(const std::string& sections) {
    write_file(dir_ / "LANGUE.INI", "[SM]\nOutputMode=FILE\nOutputFile=" +
                                        (dir_ / "trace.txt").string() + "\n" + sections);
  }
  void dico_txt(const std::string& text) { write_file(dir_ / "DICO.TXT", text); }
  void dictionary(const std::string& name, const std::map<std::string, std::string>& entries) {
    write_file(dir_ / name, dico_text(entries));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void attach() {
    ASSERT_FALSE(attached_);
    sm_library_attach(app(dir_ / "libKelvor.so"));
    attached_ = true;
  }
  void detach() {
    if (attached_) sm_library_detach();
    attached_ = false;
  }
  std::string trace() { return read_file(dir_ / "trace.txt"); }

  // ---- The stand-ins' control interface ----
  void* control(const std::string& library) {
    void*& h = controls_[library];
    if (!h) h = host_library_load((dir_ / library).string().c_str());
    EXPECT_NE(h, nullptr) << library;
    return h;
  }
  template <class F>
  F* entry(const std::string& library, const char* name) {
    void* p = host_library_entry(control(library), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }
  std::string calls(const std::string& library) {
    return entry<const char*()>(library, "dico_control_calls")();
  }
  void fail(const std::string& library, const char* function) {
    entry<void(const char*)>(library, "dico_control_fail")(function);
  }
  void script(const std::string& library, const char* key, const char* phrase) {
    entry<void(const char*, const char*)>(library, "dico_control_script_phrase")(key, phrase);
  }
  void unterminated(const std::string& library) {
    entry<void(int)>(library, "dico_control_unterminated")(1);
  }

  bool attached_ = false;
  std::map<std::string, void*> controls_;
};

}  // namespace sentences_test
