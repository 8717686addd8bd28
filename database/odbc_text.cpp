// Text between the engine's 8-bit characters (Windows-1252) and the UTF-8
// of the drivers.
#include <array>
#include <cstring>

#include "database/odbc.h"

namespace {

constexpr unsigned char kDebutBloc = 0x80, kFinBloc = 0x9F;
constexpr char kInconnu = '?';
// What a malformed UTF-8 byte decodes to: a character the page lacks.
constexpr char32_t kRemplacement = 0xFFFD;

// Code points of 0x80-0x9F in Windows-1252 (0 where the page has none).
constexpr std::array<char32_t, 32> kBloc = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void ajoute_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char vers_1252(char32_t c) {
  if (c < kDebutBloc || (c > kFinBloc && c <= 0xFF)) return static_cast<char>(c);
  for (size_t i = 0; i < kBloc.size(); ++i)
    if (kBloc[i] && kBloc[i] == c) return static_cast<char>(kDebutBloc + i);
  return kInconnu;
}

// Decodes one UTF-8 sequence at s[*i], advancing *i; a malformed byte gives
// the replacement character.
char32_t decode(const std::string& s, size_t* i) {
  const unsigned char b = static_cast<unsigned char>(s[*i]);
  const size_t n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (b < kDebutBloc) {
    ++*i;
    return b;
  }
  if (n == 0 || *i + n >= s.size()) {
    ++*i;
    return kRemplacement;
  }
  char32_t c = b & (0x3F >> n);
  for (size_t k = 1; k <= n; ++k) {
    const unsigned char x = static_cast<unsigned char>(s[*i + k]);
    if ((x & 0xC0) != 0x80) {
      ++*i;
      return kRemplacement;
    }
    c = (c << 6) | (x & 0x3F);
  }
  *i += n + 1;
  return c;
}

// Plain ASCII is the same text on both sides: statements and most values
// are, and go without a character-by-character copy.
bool ascii(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= kDebutBloc) return false;
  return true;
}

}  // namespace

std::string qel_odbc_vers_utf8(const char* text) {
  const size_t n = std::strlen(text);
  if (ascii(reinterpret_cast<const unsigned char*>(text), n)) return std::string(text, n);
  std::string out;
  out.reserve(n + n / 2);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const char32_t c = (*p >= kDebutBloc && *p <= kFinBloc) ? kBloc[*p - kDebutBloc] : *p;
    ajoute_utf8(c ? c : *p, &out);
  }
  return out;
}

std::string qel_odbc_depuis_utf8(const std::string& text) {
  if (ascii(reinterpret_cast<const unsigned char*>(text.data()), text.size())) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) out += vers_1252(decode(text, &i));
  return out;
}
