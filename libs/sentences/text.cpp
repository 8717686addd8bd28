// ASCII case, double-byte boundaries and bounded copies.
#include "libs/sentences/text.h"

#include <cstring>

#include "libs/sentences/language.h"

namespace {

// Only the ASCII letters a-z change. Accented and other bytes of 0x80 and above are left as they
// are, whatever the locale.
char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

SmCodePage sm_code_page_of(const char* code) {
  if (!code) return kSmSingleByte;
  if (sm_same_nocase(code, "JA")) return kSmShiftJis;
  if (sm_same_nocase(code, "CH")) return kSmGb;
  return kSmSingleByte;
}

SmCodePage sm_current_code_page() {
  return _langue_courante ? sm_code_page_of(_langue_courante->GetCodeLangue()) : kSmSingleByte;
}

bool sm_is_lead_byte(SmCodePage cp, unsigned char c) {
  // Shift-JIS lead bytes are 0x81-0x9F and 0xE0-0xFC, and GB lead bytes are 0xA1-0xFE. The
  // single-byte page has none, so every byte counts as one character there.
  if (cp == kSmShiftJis) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  if (cp == kSmGb) return c >= 0xA1 && c <= 0xFE;
  return false;
}

size_t sm_safe_length(const std::string& text, size_t max, SmCodePage cp) {
  if (text.size() <= max) return text.size();
  size_t i = 0;
  while (i < max) {
    size_t width = sm_is_lead_byte(cp, static_cast<unsigned char>(text[i])) ? 2 : 1;
    // A double-byte character that would cross max is left out whole. With max 2 and "aXY", where
    // X is a lead byte: 'a' takes i to 1, then 1 + 2 > 2 stops the loop, so the answer is 1.
    if (i + width > max) break;
    i += width;
  }
  return i;
}

void sm_copy_out(const std::string& text, char* out, long size) {
  if (!out || size < 1) return;
  // size - 1 leaves room for the terminating zero, so a size of 1 writes only the zero byte. The
  // cut follows the current language's code page, so a Japanese or Chinese character is never
  // split.
  size_t n = sm_safe_length(text, static_cast<size_t>(size - 1), sm_current_code_page());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool sm_same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  }
  return true;
}

std::string sm_upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = upper_char(c);
  return out;
}

void sm_upper_in_place(std::string& s, SmCodePage cp) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (sm_is_lead_byte(cp, static_cast<unsigned char>(s[i]))) {
      ++i;  // the trail byte may look like a letter
      continue;
    }
    s[i] = upper_char(s[i]);
  }
}

std::string sm_trim_blanks(const std::string& s) {
  // Only spaces count as blanks, so tabs and newlines are kept. An empty or all-space text answers
  // "".
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
