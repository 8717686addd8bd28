// Conversions between the 8-bit Windows code pages the shared libraries
// speak (874, 932, 936, 1250 to 1256) and UTF-16 or UTF-8, as Windows makes
// them: a byte sequence that does not decode gives U+FFFD, a character the
// code page lacks gives '?', and no text ever fails as a whole.
#pragma once
#include <cstddef>
#include <string>

#include "host/arena.h"

// The code page the system's "default" (code page 0) stands for: 1252.
inline constexpr u32 kHostDefaultCodePage = 1252;

// True for the code pages above (0 included, as the default).
bool host_codepage_known(u32 code_page);

// Decodes n bytes of code page code_page into UTF-16 (appended to *out).
// false, *out unchanged, for an unknown code page.
bool host_codepage_to_utf16(u32 code_page, const char* text, size_t n, std::u16string* out);

// Encodes n UTF-16 units into code page code_page (appended to *out); an
// unpaired surrogate gives '?'. false, *out unchanged, for an unknown code
// page.
bool host_utf16_to_codepage(u32 code_page, const char16_t* text, size_t n, std::string* out);

// The same between code page code_page and UTF-8 (an invalid UTF-8 sequence
// counts as a character the code page lacks).
bool host_codepage_to_utf8(u32 code_page, const char* text, size_t n, std::string* out);
bool host_utf8_to_codepage(u32 code_page, const char* text, size_t n, std::string* out);
