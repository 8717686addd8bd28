// Private-profile (ini) files read and written as the libraries expect of
// Windows: sections and keys without regard to ASCII case, values trimmed and
// freed of one pair of enclosing quotes, the file read afresh at every call;
// key listing and deletion; every write replaces the whole file in one step.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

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

// The key names of [section] (every section of that name, ASCII case
// ignored), in file order, each once (the first spelling kept); empty when
// the file or the section is missing.
std::vector<std::string> host_private_profile_keys(const char* app_path, const char* section);

// Writes [section] key=value into the ini file at app_path by the Windows
// rules: a key already there (ASCII case ignored) gets the new value in its
// place, a new key goes after the last line of its section, a new section is
// appended; value nullptr deletes the key, key nullptr the whole section
// (every section of that name). The file is created when absent. The new
// content goes to a fresh file beside it, flushed to the disk, then renamed
// over the old one, so that a crash leaves the old file or the new one.
// 0, or the system error number (87 when section is nullptr or a name holds a
// line end, or a key holds "="; nothing changed then).
int host_write_private_profile_string(const char* app_path, const char* section, const char* key,
                                      const char* value);
