// The initialisation-file reader: a whole ini file turned into a list of
// sections, the lookup of a key in that list, and the profile-string query
// that falls back to the host's reading of the file.
#pragma once
#include "base/value.h"

// Bytes of the reader's line buffer: a line holds at most 509 characters.
inline constexpr u32 kIniLigne = 511;

// Reads the file (a name under the start directory) into out, made the
// empty list first: one [section, [[key, value], ...]] element per section
// that has keys, in file order, every name and value a string of the file's
// exact text. A line starting with a blank or ';', an empty line and the
// UTF-8 byte-order mark of the first line are skipped; so is a line longer
// than the buffer (the lines after it are still read). 1, with the empty
// list when the file cannot be opened (the failure is reported); qel_res_mauvais_type (10) for a
// key line before the first section header.
qel_res msdos_lit_fichier_ini(const char* fichier, Value* out);

// Looks key up under the first section named section (strings compared
// exactly) of an ini list. 1 with *trouve 1 and value unified with the
// value's string when found, *trouve 0 otherwise; qel_res_mauvais_type (10) when an element of the
// list is not a two-element list.
qel_res msdos_ini_cherche(const Value* liste, const Value* section, const Value* key, Value* value,
                          u32* trouve);

// The value of [section] key of the file into buf (size bytes): first by the
// reader above; when the key is not there, by the host's reading of the file
// as the system did (ASCII case ignored, blanks around names and values
// trimmed): a bare name is looked for in the Windows directory (nothing when
// none is set), a path as it stands. 1 with the value, or def when nothing
// is found; 0 when the text does not fit (size - 1 characters at most); the
// reader's code when it is not 1.
qel_res msdos_GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* buf, u32 size, const char* fichier);
