// Text helpers of the sentence library: ASCII case, double-byte character
// boundaries of the Japanese and Chinese code pages, bounded copies.
#pragma once
#include <cstddef>
#include <string>

// The double-byte encodings whose characters must stay whole.
enum SmCodePage { kSmSingleByte = 0, kSmShiftJis = 1, kSmGb = 2 };

// The encoding of a language code ("JA", "CH", ASCII case ignored).
SmCodePage sm_code_page_of(const char* code);
// The encoding of the current language (single-byte without one).
SmCodePage sm_current_code_page();
// True when the byte begins a double-byte character of the encoding.
bool sm_is_lead_byte(SmCodePage cp, unsigned char c);
// The longest prefix of text, at most max bytes, that ends on a character
// boundary of the encoding.
size_t sm_safe_length(const std::string& text, size_t max, SmCodePage cp);
// Copies text into out (size bytes): at most size - 1 bytes ending on a
// character boundary of the current language, then a zero byte. Nothing for
// a null out or a size below 1.
void sm_copy_out(const std::string& text, char* out, long size);

bool sm_same_nocase(const std::string& a, const std::string& b);
std::string sm_upper(const std::string& s);
// ASCII upper case, leaving the trail bytes of double-byte characters alone.
void sm_upper_in_place(std::string& s, SmCodePage cp);
// The text, or "" for nullptr.
inline std::string sm_text(const char* s) { return s ? s : ""; }
std::string sm_trim_blanks(const std::string& s);
