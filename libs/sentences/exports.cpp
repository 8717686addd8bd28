// The exported sentence functions: each traces its entry, calls the
// library's objects and lets no exception out.
#include "libs/sentences/exports.h"

#include <cstring>

#include "libs/sentences/expander.h"
#include "libs/sentences/fonts.h"
#include "libs/sentences/language.h"
#include "libs/sentences/registry.h"
#include "libs/sentences/text.h"

namespace {

// Only this mode value switches SM_API_translateBuffer to eFirstUpper; any other mode keeps the
// format the default constructor gives.
constexpr int32_t kFirstUpperMode = 1;

// The phrase buffer emptied, for a lookup that failed unexpectedly.
const char* empty_phrase() { return GetDicoPhrase2(nullptr, nullptr); }

// Runs one lookup and answers an exception it throws with the emptied phrase buffer, so each
// exported lookup hands back a pointer into the library's buffer whether or not the lookup failed.
template <class F>
const char* lookup(F&& f) {
  try {
    return f();
  } catch (...) {
    return empty_phrase();
  }
}

}  // namespace

// The dictionary is chosen by GetDicoPhrase itself; the header names it as "thesau".
const char* SM_API_GetDicoPhrase(int32_t id) {
  sm_trace({"SMAPI_GetDicoPhrase\n"});
  return lookup([&] { return GetDicoPhrase(id); });
}

// Like SM_API_GetDicoPhrase, but the dictionary is passed through as given.
const char* SM_API_GetDicoPhraseFromDico(int32_t id, const char* dictionary) {
  sm_trace({"SM_API_GetDicoPhraseFromDico\n"});
  return lookup([&] { return GetDicoPhrase(id, dictionary); });
}

// Looks the phrase up by a code string instead of a numeric id.
const char* SM_API_GetDicoPhraseFromDico2(const char* code, const char* dictionary) {
  sm_trace({"SM_API_GetDicoPhraseFromDico2\n"});
  return lookup([&] { return GetDicoPhrase2(code, dictionary); });
}

const char* SM_API_GetDicoMapPhrase(int32_t id, const char* dictionary) {
  sm_trace({"SMAPI_GetDicoMapPhrase\n"});
  return lookup([&] { return GetDicoMapPhrase(id, dictionary); });
}

const char* SM_API_GetDicoMapPhrase2(const char* code, const char* dictionary) {
  sm_trace({"SMAPI_GetDicoMapPhrase\n", "\n", "\n"});
  return lookup([&] { return GetDicoMapPhrase2(code, dictionary); });
}

const char* SM_API_it_dico_GetStringInDicoDBZ(int32_t id, const char* dictionary) {
  sm_trace({"it_dico_GetStringInDicoDBZ\n"});
  return lookup([&] { return it_dico_GetStringInDicoDBZ(id, dictionary); });
}

// The language and the font live on the stack for this call, so a font file that checkFont
// installed because the face was missing is removed again by ~MerovanFont when the function
// returns.
void SM_API_getLanguageConfiguration(const char* language, char* fontName, int32_t fontNameLength,
                                     int32_t* charSet) {
  try {
    sm_trace({"SMAPI_getLanguageConfiguration: '", sm_text(language), "'\n"});
    MerovanLangue langue(sm_text(language).c_str());
    MerovanFont font(&langue);
    sm_trace({"Writing font name\n"});
    sm_copy_out(font.GetFontName(), fontName, fontNameLength);
    sm_trace({"Saving char set\n"});
    int32_t set = font.GetCharSet();
    // The set is read even when charSet is null, so the trace below always has a value; after an
    // exception charSet keeps whatever it held.
    if (charSet) *charSet = set;
    sm_trace({"SMAPI_getLanguageConfiguration result: '", font.GetFontName(), "'\n'",
              std::to_string(set), "'\n"});
  } catch (...) {
    // On failure only the name buffer is touched: it gets an empty string, within fontNameLength.
    sm_copy_out("", fontName, fontNameLength);
  }
}

// A fresh expander per call, so no coded text from an earlier call carries over.
void SM_API_translateBuffer(const char* coded, char* out, int32_t outLength, int32_t mode) {
  try {
    if (sm_tracing()) sm_trace({"SM_API_translateBuffer: '", sm_text(coded), "'\n"});
    CSentenceExpander expander;
    if (mode == kFirstUpperMode) expander.setTextFormat(CSentenceExpander::eFirstUpper);
    // Per the header, a null pointer or text that would pass 65000 bytes adds nothing, and the
    // output is then an empty string.
    expander << coded;
    std::string text = expander.getText();
    sm_copy_out(text, out, outLength);
    if (out && outLength > 0) {
      // Zero bytes after the copied text up to outLength, as if out had been
      // emptied first.
      size_t used = std::strlen(out);
      // The copy wrote at most outLength - 1 bytes and a zero byte, so used stays below outLength;
      // e.g. outLength 8 and "abc" gives used 3 and clears bytes 3 to 7.
      std::memset(out + used, 0, static_cast<size_t>(outLength) - used);
    }
    if (sm_tracing()) {
      sm_trace({"SM_API_translateBuffer result: '", out && outLength > 0 ? out : "", "'\n'"});
    }
  } catch (...) {
    sm_copy_out("", out, outLength);
  }
}

// 0 when the dictionary registry does not exist, 1 once SetLanguageID returns without throwing.
int32_t SM_API_it_SetLanguageID(const char* language) {
  try {
    sm_trace({"SM_API_it_SetLanguageID: '", sm_text(language), "'\n"});
    if (!_RG_InfosDicosArray) return 0;
    _RG_InfosDicosArray->SetLanguageID(sm_text(language).c_str());
    return 1;
  } catch (...) {
    return 0;
  }
}

// The same as SM_API_addDicoMapEx with useOptimisation 0; the result is AddDicoFromData's own, or
// 0 without a registry or after an exception.
int32_t SM_API_addDicoMap(const char* logicalName, const char* physicalName, const char* format,
                          const char* language) {
  try {
    sm_trace({"SM_API_addDicoMap: '", sm_text(logicalName), "'\n"});
    if (!_RG_InfosDicosArray) return 0;
    return _RG_InfosDicosArray->AddDicoFromData(
        sm_text(logicalName).c_str(), sm_text(physicalName).c_str(), sm_text(format).c_str(),
        sm_text(language).c_str(), 0);
  } catch (...) {
    return 0;
  }
}

int32_t SM_API_addDicoMapEx(const char* logicalName, const char* physicalName, const char* format,
                            const char* language, int32_t useOptimisation) {
  try {
    sm_trace({"SM_API_addDicoMapEx: '", sm_text(logicalName), "'\n"});
    if (!_RG_InfosDicosArray) return 0;
    return _RG_InfosDicosArray->AddDicoFromData(
        sm_text(logicalName).c_str(), sm_text(physicalName).c_str(), sm_text(format).c_str(),
        sm_text(language).c_str(), useOptimisation);
  } catch (...) {
    return 0;
  }
}
