// The XML library as a host loads it: each test copies the built library and
// a sentence-library stand-in into a fresh directory with its Lormix.ini,
// Work\ and Modeles\, loads it with dlopen() and calls the exports by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/debug_sink.h"
#include "host/tests/oracle_text.h"

namespace lormix_test {

namespace fs = std::filesystem;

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

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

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

// The bytes of a UTF-8 text in a Windows code page, by Python's codecs.
inline std::string python_encoded(const std::string& utf8, int code_page) {
  return bytes_of_hex(command_output(
      "/usr/bin/python3 -c \"import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode("
      "'utf-8').encode('cp" +
      std::to_string(code_page) + "', errors='replace').hex())\" " + hex_of(utf8)));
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

class LormixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lormix_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "Work");
    fs::create_directory(dir_ / "Modeles");
    fs::copy_file(LORMIX_LIBRARY, dir_ / "libLormix.so");
    host_debug_sink_clear();
  }

  void TearDown() override {
    unload();
    host_debug_sink_clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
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

  void load() {
    lib_ = dlopen((dir_ / "libLormix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void unload() {
    if (yendral_) dlclose(yendral_);
    yendral_ = nullptr;
    if (lib_) dlclose(lib_);
    lib_ = nullptr;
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
    void* p = dlsym(lib_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }

  // The stand-in's control interface (the copy the library loaded).
  template <class F>
  F* control(const char* name) {
    if (!yendral_) yendral_ = dlopen((dir_ / "Yendral.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(yendral_, nullptr);
    void* p = yendral_ ? dlsym(yendral_, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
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

  fs::path dir_;
  void* lib_ = nullptr;
  void* yendral_ = nullptr;
};

}  // namespace lormix_test
