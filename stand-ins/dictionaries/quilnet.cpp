// Quilnet.dll stand-in: map dictionaries, reached through a caller's context.
#include <cstdint>

#include "dictionary.h"

#define QUILNET_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kBufferSize = 2048;

// The maps opened, by context.
std::map<const void*, DicoEntries>& contexts() {
  // Keyed by the context pointer's value, so a null context is a key like any other.
  static std::map<const void*, DicoEntries> c;
  return c;
}

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

#ifndef DICO_WITHOUT_QUILNET_Init
QUILNET_API int QUILNET_Init(const char* map, void* context) {
  dico_record("QUILNET_Init", {text(map)});
  DicoEntries entries;
  if (dico_failing("QUILNET_Init") || !dico_read(text(map), "QELMAP 1", &entries)) return 0;
  // A second Init on the same context replaces its map without counting it twice.
  if (contexts().count(context) == 0) ++g_dico_open_count;
  contexts()[context] = entries;
  return 1;
}
#endif

QUILNET_API int QUILNET_GetSentence(const char* dictionary, int32_t id, const char* name,
                                    char* buffer, void* context) {
  dico_record("QUILNET_GetSentence", {text(dictionary), std::to_string(id), text(name)});
  auto c = contexts().find(context);
  // An unknown context answers 0 even when a phrase is scripted for the key.
  if (dico_failing("QUILNET_GetSentence") || c == contexts().end()) return 0;
  std::string key = std::to_string(id);
  if (c->second.count(key)) key = c->second.at(key);
  DicoEntries entries;
  // The dictionary file is read again on each call; name is only recorded.
  bool readable = dico_read(text(dictionary), "QELDICO 1", &entries);
  return dico_lookup(readable ? &entries : nullptr, key, buffer, kBufferSize) ? 1 : 0;
}

QUILNET_API void QUILNET_ReleaseHandle(void* context) {
  dico_record("QUILNET_ReleaseHandle", {});
  // erase gives 0 for a context never opened, so releasing it leaves the count unchanged.
  if (contexts().erase(context)) --g_dico_open_count;
}
