// Fembral.dll stand-in: ZCL dictionaries, one directory and language at a
// time, looked up by variant letter and id or by coded key.
#include <cstdint>

#include "dictionary.h"

#define FEMBRAL_API extern "C" __attribute__((visibility("default")))

namespace {

// Holds one directory and at most one loaded language; entries are looked up only while opened is
// true.
struct Zcl {
  std::string directory;
  bool opened = false;
  DicoEntries entries;
};

Zcl& zcl() {
  static Zcl z;
  return z;
}

std::string text(const char* s) { return s ? s : ""; }

// A directory name ends in "\" or "/"; a file name there is refused.
bool is_directory_name(const std::string& name) {
  // "dicos\" passes and "dicos" is refused, even when both name the same existing directory.
  return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

}  // namespace

FEMBRAL_API int InitZclFile(const char* directory) {
  // Each call is recorded before the failure and argument checks, so refused calls still appear in
  // the calls.
  dico_record("InitZclFile", {text(directory)});
  std::string found;
  if (dico_failing("InitZclFile") || !is_directory_name(text(directory)) ||
      !dico_find(text(directory), &found)) {
    return 0;
  }
  zcl().directory = text(directory);
  // A new directory closes the language: the old entries stay in memory but are ignored until the
  // next successful InitZclLangue.
  zcl().opened = false;
  return 1;
}

#ifndef DICO_WITHOUT_InitZclLangue
FEMBRAL_API int InitZclLangue(const char* language) {
  dico_record("InitZclLangue", {text(language)});
  if (dico_failing("InitZclLangue") || zcl().directory.empty()) return 0;
  zcl().opened =
      dico_read(zcl().directory + "ZCL_" + text(language) + ".TXT", "QELDICO 1", &zcl().entries);
  return zcl().opened ? 1 : 0;
}
#endif

FEMBRAL_API int InitDataBase() {
  dico_record("InitDataBase", {});
  return dico_failing("InitDataBase") ? 0 : 1;
}

FEMBRAL_API int GetSentence(const char* variant, int32_t id, char* buffer, int32_t size) {
  dico_record("GetSentence", {text(variant), std::to_string(id), std::to_string(size)});
  if (dico_failing("GetSentence")) return 0;
  // The key is the variant followed by the decimal id, "A" and 42 giving "A42"; with no language
  // open only scripted phrases are found.
  return dico_lookup(zcl().opened ? &zcl().entries : nullptr, text(variant) + std::to_string(id),
                     buffer, size)
             ? 1
             : 0;
}

FEMBRAL_API int GetSentenceV2(const char* code, char* buffer, int32_t size) {
  dico_record("GetSentenceV2", {text(code), std::to_string(size)});
  if (dico_failing("GetSentenceV2")) return 0;
  return dico_lookup(zcl().opened ? &zcl().entries : nullptr, text(code), buffer, size) ? 1 : 0;
}
