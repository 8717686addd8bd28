// The eleven plain functions of the sentence library, with C linkage.
#pragma once
#include <cstdint>

#define SM_API extern "C" __attribute__((visibility("default")))

// The phrase of id in the dictionary "thesau" (the library's phrase
// buffer, overwritten by the next lookup).
SM_API const char* SM_API_GetDicoPhrase(int32_t id);
SM_API const char* SM_API_GetDicoPhraseFromDico(int32_t id, const char* dictionary);
SM_API const char* SM_API_GetDicoPhraseFromDico2(const char* code, const char* dictionary);
SM_API const char* SM_API_GetDicoMapPhrase(int32_t id, const char* dictionary);
SM_API const char* SM_API_GetDicoMapPhrase2(const char* code, const char* dictionary);
SM_API const char* SM_API_it_dico_GetStringInDicoDBZ(int32_t id, const char* dictionary);
// The face name (at most fontNameLength - 1 bytes and a zero byte; nothing
// written for a length below 1 or a null buffer) and character set of the
// font of a language named by its dictionary file ("THESAUFR.DBZ").
SM_API void SM_API_getLanguageConfiguration(const char* language, char* fontName,
                                            int32_t fontNameLength, int32_t* charSet);
// Expands coded text into out: outLength zero bytes, then at most
// outLength - 1 bytes of the display text (nothing for a length below 1).
// Mode 1 puts the first letter in upper case.
SM_API void SM_API_translateBuffer(const char* coded, char* out, int32_t outLength, int32_t mode);
// Re-makes every registered dictionary for the language; 0 outside
// attachment, else 1.
SM_API int32_t SM_API_it_SetLanguageID(const char* language);
SM_API int32_t SM_API_addDicoMap(const char* logicalName, const char* physicalName,
                                 const char* format, const char* language);
SM_API int32_t SM_API_addDicoMapEx(const char* logicalName, const char* physicalName,
                                   const char* format, const char* language,
                                   int32_t useOptimisation);
