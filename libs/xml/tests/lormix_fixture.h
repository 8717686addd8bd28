// The XML library as a host loads it: each test copies the built library and
// a sentence-library stand-in into a fresh directory with its Lormix.ini,
// Work\ and Modeles\, loads it with dlopen() and calls the exports by name.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "host/debug_sink.h"
#include "host/tests/oracle_text.h"
#include "libs/common/tests/library_host.h"

namespace lormix_test {

namespace fs = std::filesystem;
using library_host::read_file;
using library_host::write_file;

struct ErrorRecord {
  uint32_t code;
  char message[256];
};

#pragma pack(push, 1)
struct ModificationRecord {
  char target[128];
  char text[1024];
  int16_t kind;
};
#pragma pack(pop)

// prefix, n and suffix, built by appending (GCC 12's spurious -Wrestrict
// on a literal joined to a temporary in Release).
inline std::string numbered(const char* prefix, int n, const char* suffix) {
  std::string s = prefix;
  s += std::to_string(n);
  s += suffix;
  return s;
}

// A shell word for a path or text of the test's own.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The messages of the error record, as the table gives them (UTF-8 here);
// the record holds their Windows-1252 bytes.
inline std::string message_of(uint32_t code) {
  const std::pair<uint32_t, const char*> messages[] = {
      {22820, "Problème de passage de paramètre"},
      {22822, "Dictionnaire spécifié inaccessible."},
      {22823, "Aucun fichier xml valide n’a été spécifié en entrée."},
      {22824, "Le Fichier xml en entrée est mal formé."},
      {22827, "Aucun format cible possible."},
      {22830,
       "La Traduction a vicié le fichier d’entrée. Changez de langue ou contactez votre "
       "support."},
      {22833, "Aucun fichier trraduit n'a été trouvé"},
      {22834, "Le format choisi n’est pas supporté pour ce type de données dans cette version."},
      {22837, "Impossible d’enregistrer un fichier sur ce poste."},
      {22838, "Problème interne à la projection."},
  };
  static std::map<uint32_t, std::string> encoded;
  for (const auto& [c, text] : messages) {
    if (c != code) continue;
    if (!encoded.count(c)) encoded[c] = python_encoded(text, 1252);
    return encoded[c];
  }
  return "Autre erreur";
}

// The record holds the code and its message.
#define EXPECT_RECORD(rec, expected)                             \
  do {                                                           \
    EXPECT_EQ((rec).code, static_cast<uint32_t>(expected));      \
    EXPECT_EQ(std::string((rec).message), message_of(expected)); \
  } while (0)

// Which Yendral.dll the library loads: the full stand-in or a variant.
enum class StandIn { kFull, kNoTranslate, kNoLanguage, kNoDico, kNone };

class LormixTest : public library_host::FreshDirectoryTest {
 protected:
  LormixTest() : FreshDirectoryTest("lormix_test") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp());
    fs::create_directory(dir_ / "Work");
    fs::create_directory(dir_ / "Modeles");
    fs::copy_file(LORMIX_LIBRARY, dir_ / "libLormix.so");
    host_debug_sink_clear();
  }

  void TearDown() override {
    unload();
    host_debug_sink_clear();
    FreshDirectoryTest::TearDown();
  }

  // Lormix.ini with the [GENERAL] lines given (none: no file), and the
  // stand-in beside the library.
  void configure(const std::string& general, StandIn stand_in = StandIn::kFull) {
    if (!general.empty()) write_file(dir_ / "Lormix.ini", "[GENERAL]\n" + general + "\n");
    const char* sub[] = {"full", "no_translate", "no_language", "no_dico"};
    if (stand_in != StandIn::kNone)
      fs::copy_file(
          fs::path(YENDRAL_DIR).parent_path() / sub[static_cast<int>(stand_in)] / "Yendral.dll",
          dir_ / "Yendral.dll");
  }

  void load() { library_host::open_library(dir_ / "libLormix.so", &lib_); }
  void unload() {
    library_host::close_library(&yendral_);
    library_host::close_library(&lib_);
  }

  // Loads with the full stand-in, binds it and sets French.
  void start(const std::string& general = "DEBUG=0") {
    configure(general);
    load();
    ASSERT_TRUE(call<bool()>("LORMIX_Init")());
    ErrorRecord rec{};
    ASSERT_TRUE(call<bool(const char*, const char*, uint8_t, ErrorRecord*)>("LORMIX_SetLanguage")(
        "FR", "FR", 0, &rec));
  }

  template <class F>
  F* call(const char* name) {
    return library_host::entry_point<F>(lib_, name);
  }

  // The stand-in's control interface (the copy the library loaded).
  template <class F>
  F* control(const char* name) {
    if (!yendral_) yendral_ = dlopen((dir_ / "Yendral.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(yendral_, nullptr);
    return library_host::entry_point<F>(yendral_, name);
  }
  std::string calls() { return control<const char*()>("YENDRAL_Calls")(); }
  void script(const std::string& coded, const std::string& expansion) {
    control<void(const char*, const char*, size_t)>("YENDRAL_Script")(
        coded.c_str(), expansion.data(), expansion.size());
  }

  bool translate(const fs::path& in, const fs::path& out, ErrorRecord* rec) {
    return call<bool(const char*, const char*, ErrorRecord*)>("LORMIX_ParseAndTranslate")(
        in.c_str(), out.c_str(), rec);
  }
  // The translated copy of an XML text.
  std::string translated(const std::string& xml) {
    write_file(dir_ / "in.xml", xml);
    ErrorRecord rec{};
    EXPECT_TRUE(translate(dir_ / "in.xml", dir_ / "out.xml", &rec)) << rec.code;
    return read_file(dir_ / "out.xml");
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  void* lib_ = nullptr;
  void* yendral_ = nullptr;
};

}  // namespace lormix_test
