// Private-profile (ini) files read as the libraries expect of Windows:
// sections and keys without regard to ASCII case, values trimmed and freed
// of one pair of enclosing quotes, the file read afresh at every call.
#pragma once
#include <cstddef>

// Reads [section] key of the ini file at app_path into out (size bytes,
// always terminated when size > 0): at most size - 1 bytes of the value, or
// of def (nullptr reads as "", trailing blanks dropped) when the file, the
// section or the key is missing. Blank space around names and values is
// ignored; a value enclosed in one pair of matching quotes loses them; the
// first matching key wins. Returns the number of bytes copied.
size_t host_private_profile_string(const char* app_path, const char* section, const char* key,
                                   const char* def, char* out, size_t size);
// Reads [section] key as a decimal integer (optional sign, leading blanks;
// reading stops at the first other character, so text that is no number
// gives 0); def when the file, the section or the key is missing.
long host_private_profile_int(const char* app_path, const char* section, const char* key, long def);
