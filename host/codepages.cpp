// Code-page conversions, as Windows makes them without best-fit guesses:
// single-byte code pages through a table of their 256 bytes, the double-byte
// ones (932, 936) through iconv, and every character encoded only where its
// code decodes back to it.
#include "host/codepages.h"

#include <iconv.h>

#include <map>
#include <mutex>
#include <unordered_map>

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

const char* iconv_name(u32 code_page) {
  switch (code_page) {
    case 0:
    case 1252:
      return "CP1252";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    default:
      return nullptr;
  }
}

u32 canonical(u32 code_page) { return code_page == 0 ? kHostDefaultCodePage : code_page; }

bool double_byte(u32 code_page) { return code_page == 932 || code_page == 936; }

// Single bytes code page 932 gives to the private-use area and to U+0080,
// which iconv does not know.
char32_t cp932_single(unsigned char b) {
  switch (b) {
    case 0x80:
      return 0x80;
    case 0xA0:
      return 0xF8F0;
    case 0xFD:
    case 0xFE:
    case 0xFF:
      return 0xF8F1 + (b - 0xFD);
    default:
      return kNoCharacter;
  }
}

// One iconv descriptor, closed on every path.
struct Converter {
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// The character n bytes decode to (from the first state), or kNoCharacter
// when they are not exactly one whole character.
char32_t decode_one(Converter& c, const char* bytes, size_t n) {
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* src = const_cast<char*>(bytes);
  size_t left = n;
  char* dst = out;
  size_t room = sizeof out;
  if (iconv(c.cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0)
    return kNoCharacter;
  iconv(c.cd, nullptr, nullptr, &dst, &room);
  if (dst - out != 4) return kNoCharacter;
  const auto* u = reinterpret_cast<const unsigned char*>(out);
  return static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
}

// What a code page decodes and encodes, learnt once per process.
struct CodePage {
  char32_t single[256];           // kNoCharacter: not a character alone (a lead byte, or undefined)
  std::map<u32, char32_t> pairs;  // lead << 8 | trail, double-byte pages
  std::unordered_map<char32_t, std::string> codes;  // the code each character encodes to
};

void learn(u32 cp, CodePage* page) {
  Converter c("UTF-32LE", iconv_name(cp));
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    page->single[b] = cp == 932 && cp932_single(static_cast<unsigned char>(b)) != kNoCharacter
                          ? cp932_single(static_cast<unsigned char>(b))
                          : decode_one(c, &byte, 1);
  }
  if (double_byte(cp)) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      if (page->single[lead] != kNoCharacter) continue;
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const char32_t ch = decode_one(c, pair, 2);
        if (ch != kNoCharacter) page->pairs[static_cast<u32>(lead << 8 | trail)] = ch;
      }
    }
  }
  // Encoding: the first code of each character, single bytes before pairs
  // and pairs in code order (where a character has two, the lower wins).
  for (int b = 255; b >= 0; --b) {
    if (page->single[b] != kNoCharacter)
      page->codes[page->single[b]] = std::string(1, static_cast<char>(b));
  }
  if (cp == 932) {
    // Characters 932 has no code of its own for but writes as the code of
    // their look-alike (cent, pound, not, double bar, minus, wave dash).
    const std::pair<char32_t, u32> look_alikes[] = {{0xA2, 0x8191},   {0xA3, 0x8192},
                                                    {0xAC, 0x81CA},   {0x2016, 0x8161},
                                                    {0x2212, 0x817C}, {0x301C, 0x8160}};
    for (const auto& [ch, code] : look_alikes)
      page->codes[ch] = std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  }
  for (auto it = page->pairs.rbegin(); it != page->pairs.rend(); ++it) {
    if (page->codes.count(it->second) && page->codes[it->second].size() == 1) continue;
    page->codes[it->second] =
        std::string{static_cast<char>(it->first >> 8), static_cast<char>(it->first & 0xFF)};
  }
}

const CodePage* code_page_table(u32 code_page) {
  if (!iconv_name(code_page)) return nullptr;
  const u32 cp = canonical(code_page);
  static std::mutex lock;
  static std::map<u32, CodePage> pages;
  const std::lock_guard<std::mutex> guard(lock);
  auto it = pages.find(cp);
  if (it == pages.end()) {
    it = pages.emplace(cp, CodePage{}).first;
    learn(cp, &it->second);
  }
  return &it->second;
}

// Decodes n bytes into characters; a byte that starts no character gives
// U+FFFD and the next byte is read afresh.
template <class Put>
void decode(const CodePage& page, const char* text, size_t n, Put put) {
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (page.single[b] != kNoCharacter) {
      put(page.single[b]);
      continue;
    }
    if (i + 1 < n) {
      const auto pair =
          page.pairs.find(static_cast<u32>(b << 8 | static_cast<unsigned char>(text[i + 1])));
      if (pair != page.pairs.end()) {
        put(pair->second);
        ++i;
        continue;
      }
    }
    put(kReplacementCharacter);
  }
}

void encode_character(const CodePage& page, char32_t ch, std::string* out) {
  const auto it = page.codes.find(ch);
  if (it == page.codes.end())
    out->push_back('?');
  else
    out->append(it->second);
}

void append_utf16(char32_t ch, std::u16string* out) {
  if (ch >= 0x10000) {
    ch -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (ch >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (ch & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(ch));
  }
}

void append_utf8(char32_t ch, std::string* out) {
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | ch >> 6));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | ch >> 12));
    out->push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ch >> 18));
    out->push_back(static_cast<char>(0x80 | (ch >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// The UTF-8 sequence at text[*i] (advancing *i), or kNoCharacter for an
// invalid one (its lead byte and continuation bytes passed over).
char32_t next_utf8(const char* text, size_t n, size_t* i) {
  const auto lead = static_cast<unsigned char>(text[*i]);
  const int more = lead < 0x80                   ? 0
                   : lead >= 0xF0 && lead < 0xF5 ? 3
                   : lead >= 0xE0                ? 2
                   : lead >= 0xC2                ? 1
                                                 : -1;
  ++*i;
  if (more < 0) {
    while (*i < n && (static_cast<unsigned char>(text[*i]) & 0xC0) == 0x80) ++*i;
    return kNoCharacter;
  }
  char32_t ch = more ? lead & (0x3F >> more) : lead;
  for (int k = 0; k < more; ++k) {
    if (*i >= n || (static_cast<unsigned char>(text[*i]) & 0xC0) != 0x80) return kNoCharacter;
    ch = ch << 6 | (static_cast<unsigned char>(text[(*i)++]) & 0x3F);
  }
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (ch < least[more] || ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000)) return kNoCharacter;
  return ch;
}

}  // namespace

bool host_codepage_known(u32 code_page) { return iconv_name(code_page) != nullptr; }

bool host_codepage_to_utf16(u32 code_page, const char* text, size_t n, std::u16string* out) {
  const CodePage* page = code_page_table(code_page);
  if (!page) return false;
  decode(*page, text, n, [out](char32_t ch) { append_utf16(ch, out); });
  return true;
}

bool host_codepage_to_utf8(u32 code_page, const char* text, size_t n, std::string* out) {
  const CodePage* page = code_page_table(code_page);
  if (!page) return false;
  decode(*page, text, n, [out](char32_t ch) { append_utf8(ch, out); });
  return true;
}

bool host_utf16_to_codepage(u32 code_page, const char16_t* text, size_t n, std::string* out) {
  const CodePage* page = code_page_table(code_page);
  if (!page) return false;
  for (size_t i = 0; i < n; ++i) {
    char32_t ch = text[i];
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (ch >= 0xD800 && ch < 0xE000) {
      ch = kNoCharacter;  // an unpaired surrogate
    }
    encode_character(*page, ch, out);
  }
  return true;
}

bool host_utf8_to_codepage(u32 code_page, const char* text, size_t n, std::string* out) {
  const CodePage* page = code_page_table(code_page);
  if (!page) return false;
  for (size_t i = 0; i < n;) encode_character(*page, next_utf8(text, n, &i), out);
  return true;
}
