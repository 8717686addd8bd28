// The control interface of the dictionary-library stand-ins (Quilnet.dll,
// Hovrant.dll, Fembral.dll), for tests: each library has its own. Phrases
// come from dictionary files of our own format:
//   QELDICO 1
//   <key>=<phrase>        one a line; a key is an id in decimal or a code
// A map file (Quilnet.dll) reads "QELMAP 1", then "<id>=<key>" lines that
// give the key of an id (an id without a line is its own key). A ZCL
// dictionary (Fembral.dll) is the file ZCL_<language>.TXT of its directory;
// its first-generation keys are the variant letter followed by the id.
// File names are matched without regard to letter case; a relative name is
// taken from the stand-in's own directory.
#pragma once

#define DICO_CONTROL_API extern "C" __attribute__((visibility("default")))

// Forgets every scripted phrase, failure and recorded call.
DICO_CONTROL_API void dico_control_reset();
// Every later lookup of key (in any dictionary) finds phrase.
DICO_CONTROL_API void dico_control_script_phrase(const char* key, const char* phrase);
// Every later call of the named function fails: an opening call answers 0,
// a lookup finds nothing.
DICO_CONTROL_API void dico_control_fail(const char* function);
// With on, every lookup that finds a phrase fills the whole 2048-byte buffer
// with it, repeated, and no zero byte.
DICO_CONTROL_API void dico_control_unterminated(int on);
// The calls so far, one line each: the function name and each argument
// after a '|'.
DICO_CONTROL_API const char* dico_control_calls();
// Map contexts opened and not released (Quilnet.dll), or dictionaries
// loaded (Hovrant.dll).
DICO_CONTROL_API int dico_control_open_count();
