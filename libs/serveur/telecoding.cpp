// Raw telecoding strings and simulated entries.
#include "libs/serveur/telecoding.h"

#include <cstring>

namespace {

// Bytes of a simulated entry.
constexpr size_t kEntryChars = 23;
// The only signs kept besides ASCII letters and digits; NettoyerParametre turns every other byte
// into a blank.
constexpr const char* kKeptSigns = "*+-./_";

bool ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The bytes of raw from pos up to a blank, the end or max bytes.
size_t value_length(const std::string& raw, size_t pos, size_t max) {
  size_t n = 0;
  while (pos + n < raw.size() && n < max && raw[pos + n] != ' ') ++n;
  return n;
}

}  // namespace

// p starts zeroed, so any byte of the mnemonic or value that is not copied stays NUL. Example: raw
// "AB142 XYZ7" with count 2 gives AB1/42 and XYZ/7. With count 5 it gives the same two, because
// reading stops at the end of raw.
std::vector<TelecodingParam> LireParametres(const std::string& raw, unsigned long count) {
  std::vector<TelecodingParam> params;
  size_t pos = 0;
  for (unsigned long i = 0; i < count && pos < raw.size(); ++i) {
    TelecodingParam p{};
    std::string mnemonic = raw.substr(pos, kMnemonicChars);
    std::memcpy(p.mnemonic, mnemonic.data(), mnemonic.size());
    pos += mnemonic.size();
    size_t n = value_length(raw, pos, kValueChars);
    std::memcpy(p.value, raw.data() + pos, n);
    pos += n;
    // Only one separator is skipped, so an extra blank would become the start of the next
    // mnemonic.
    if (i + 1 < count) ++pos;
    params.push_back(p);
  }
  return params;
}

void NettoyerParametre(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The NUL test is needed because strchr also finds the terminating NUL of kKeptSigns, which
    // would otherwise keep a NUL byte.
    if (!ascii_alnum(c) && (c == '\0' || !std::strchr(kKeptSigns, c))) text[i] = ' ';
  }
  text[length] = '\0';
}

std::string EntreeSimulee(const std::string& text) {
  std::string entry;
  size_t i = 0;
  while (i < text.size() && (ascii_alnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
    entry += text[i++];
  }
  // Padding puts the value at byte 3, where LireParametres expects it. A longer leading part, as
  // in "ABCD=1", is read back as mnemonic "ABC" and value "D1".
  if (entry.size() < kMnemonicChars) entry.resize(kMnemonicChars, ' ');
  for (; i < text.size(); ++i) {
    if (ascii_alnum(static_cast<unsigned char>(text[i]))) entry += text[i];
  }
  if (entry.size() > kEntryChars) entry.resize(kEntryChars);
  // This copy has a spare byte because NettoyerParametre writes a NUL at entry.size().
  std::vector<char> buf(entry.begin(), entry.end());
  buf.push_back('\0');
  NettoyerParametre(buf.data(), entry.size());
  return std::string(buf.data(), entry.size());
}
