// Our stand-in for the default sentence library: the three functions
// Lormix binds, each call recorded, expansions scripted by tests through a
// control interface. A code with no script expands to "[<language>]" and the
// code. YENDRAL_WITHOUT names a function the build leaves out.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#define YENDRAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::map<std::string, std::string> g_scripts_map;
std::string g_calls_text;
std::string g_language_text;
int32_t g_dico_result = 1;
std::map<std::string, std::string>* const g_scripts = &g_scripts_map;
std::string* const g_calls = &g_calls_text;
std::string* const g_language = &g_language_text;

std::string text_of(const char* s) { return s ? s : "(null)"; }

}  // namespace

#ifndef YENDRAL_WITHOUT_TRANSLATE
YENDRAL_EXPORT void SM_API_translateBuffer(const char* coded, char* out, int32_t outLength,
                                           int32_t mode) {
  *g_calls += "translateBuffer|" + text_of(coded) + "|" + std::to_string(outLength) + "|" +
              std::to_string(mode) + "\n";
  if (!out || outLength <= 0) return;
  const std::string key = text_of(coded);
  const auto found = g_scripts->find(key);
  const std::string text =
      found != g_scripts->end() ? found->second : "[" + *g_language + "]" + key;
  const size_t n = std::min(text.size(), static_cast<size_t>(outLength - 1));
  memcpy(out, text.data(), n);
  out[n] = '\0';
}
#endif

#ifndef YENDRAL_WITHOUT_LANGUAGE
YENDRAL_EXPORT int32_t SM_API_it_SetLanguageID(const char* language) {
  *g_calls += "SetLanguageID|" + text_of(language) + "\n";
  *g_language = text_of(language);
  return 1;
}
#endif

#ifndef YENDRAL_WITHOUT_DICO
YENDRAL_EXPORT int32_t SM_API_addDicoMapEx(const char* root, const char* dictionary,
                                           const char* extension, const char* language,
                                           int32_t optimise) {
  *g_calls += "addDicoMapEx|" + text_of(root) + "|" + text_of(dictionary) + "|" +
              text_of(extension) + "|" + text_of(language) + "|" + std::to_string(optimise) + "\n";
  return g_dico_result;
}
#endif

// ---- Control interface of the tests ----

// The expansion of a coded text (n bytes, any bytes).
YENDRAL_EXPORT void YENDRAL_Script(const char* coded, const char* expansion, size_t n) {
  (*g_scripts)[coded] = std::string(expansion, n);
}

// The result of the next dictionary additions.
YENDRAL_EXPORT void YENDRAL_SetDicoResult(int32_t result) { g_dico_result = result; }

// Every call since the last reset, one line each: name and arguments
// separated by '|'.
YENDRAL_EXPORT const char* YENDRAL_Calls() { return g_calls->c_str(); }

YENDRAL_EXPORT void YENDRAL_Reset() {
  g_scripts->clear();
  g_calls->clear();
  g_language->clear();
  g_dico_result = 1;
}
