// Hovrant.dll stand-in: plain DBZ dictionaries, loaded or read directly.
#include <cstdint>
#include <vector>

#include "dictionary.h"

#define HOVRANT_API extern "C" __attribute__((visibility("default")))

namespace {

// The buffer size taken for every lookup, since the DS functions receive no size from the caller.
constexpr int kBufferSize = 2048;

// Loaded dictionaries; handle n is entry n - 1.
std::vector<DicoEntries>& loaded() {
  // Entries are never removed, so a handle stays valid for the life of the library.
  static std::vector<DicoEntries> l;
  return l;
}

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

#ifndef DICO_WITHOUT_DS_LoadDicoFileEx
HOVRANT_API int32_t DS_LoadDicoFileEx(const char* file, int32_t type) {
  dico_record("DS_LoadDicoFileEx", {text(file), std::to_string(type)});
  DicoEntries entries;
  if (dico_failing("DS_LoadDicoFileEx") || !dico_read(text(file), "QELDICO 1", &entries)) return 0;
  loaded().push_back(entries);
  ++g_dico_open_count;
  // The new size is the handle, so the first load gives 1 and 0 is left to mean failure; each
  // successful load also raises the shared open count.
  return static_cast<int32_t>(loaded().size());
}
#endif

HOVRANT_API int DS_GetSentence2(int32_t id, char* buffer, int32_t handle) {
  dico_record("DS_GetSentence2", {std::to_string(id), std::to_string(handle)});
  if (dico_failing("DS_GetSentence2") || handle < 1 ||
      static_cast<size_t>(handle) > loaded().size()) {
    return 0;
  }
  return dico_lookup(&loaded()[static_cast<size_t>(handle) - 1], std::to_string(id), buffer,
                     kBufferSize)
             ? 1
             : 0;
}

HOVRANT_API int DS_GetDirectSentence(const char* file, int32_t id, char* buffer, int32_t mode) {
  dico_record("DS_GetDirectSentence", {text(file), std::to_string(id), std::to_string(mode)});
  if (dico_failing("DS_GetDirectSentence")) return 0;
  DicoEntries entries;
  // The file is read again on each call and nothing is kept; mode is only recorded, and an
  // unreadable file still lets scripted phrases be found.
  bool readable = dico_read(text(file), "QELDICO 1", &entries);
  return dico_lookup(readable ? &entries : nullptr, std::to_string(id), buffer, kBufferSize) ? 1
                                                                                             : 0;
}
