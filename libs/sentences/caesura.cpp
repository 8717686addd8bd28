// The line-breaking rules.
#include "libs/sentences/caesura.h"

#include <cstring>

#include "libs/sentences/language.h"
#include "libs/sentences/text.h"

namespace {

constexpr size_t kThesauPrefix = 6;  // "THESAU" before the language code
constexpr const char* kNewLine = "\n";
constexpr const char* kHyphenNewLine = "-\n";

// The last blank among the first width - 1 bytes, or npos.
size_t last_blank_before(const std::string& t, int width) {
  if (width < 2) return std::string::npos;
  return t.substr(0, static_cast<size_t>(width - 1)).find_last_of(' ');
}

}  // namespace

Caesura::Caesura() : m_szCodeLangue{}, m_iWidth(0), m_iHeight(0), m_bSpecialFont(0) {
  sm_trace({"Caesura::Caesura\n"});
  Init_();
}

Caesura::~Caesura() { sm_trace({"Caesura::~Caesura\n"}); }

void Caesura::Init_() {
  sm_trace({"Caesura::Init_\n"});
  std::string thesau = _langue_courante ? _langue_courante->GetNomThesau() : "";
  m_iWidth = sm_ini_int("SpecialFont", thesau + "Width");
  m_iHeight = sm_ini_int("SpecialFont", thesau + "Height");
  m_bSpecialFont = (m_iWidth != 0 || m_iHeight != 0) ? 1 : 0;
  // A name of six characters or fewer has no code (never read past it).
  std::memset(m_szCodeLangue, 0, sizeof m_szCodeLangue);
  if (thesau.size() > kThesauPrefix) {
    std::string code = thesau.substr(kThesauPrefix, kCodeSize - 1);
    std::memcpy(m_szCodeLangue, code.data(), code.size());
  }
}

int Caesura::IsSpecialCharacterSize(int& width, int& height) {
  width = m_iWidth;
  height = m_iHeight;
  return m_bSpecialFont;
}

void Caesura::MakeCaesura(const char* text, std::string& first, std::string& rest,
                          std::string& separator, int width, int mode) {
  m_sText = sm_text(text);
  m_sFirst.clear();
  m_sRest.clear();
  m_sSeparator.clear();
  if (!m_sText.empty()) {
    bool known = mode == kCaesuraPlain || mode == kCaesuraHyphen || mode == kCaesuraBlank;
    int dbcs_mode = known ? mode : kCaesuraPlain;
    if (sm_same_nocase(m_szCodeLangue, "JA")) {
      SJISCaesura(width, dbcs_mode);
    } else if (sm_same_nocase(m_szCodeLangue, "CH")) {
      CHGBCaesura(width, dbcs_mode);
    } else if (mode == kCaesuraHyphen || mode == kCaesuraBlank) {
      CaesuraTovra(width, mode);
    } else {
      DefaultCaesura(width);
    }
  }
  first = m_sFirst;
  rest = m_sRest;
  separator = m_sSeparator;
}

void Caesura::split(size_t at, const char* separator) {
  // The break stays within 1..L: narrow widths and breaks past the end
  // never read outside the text.
  size_t length = m_sText.size();
  if (at < 1) at = 1;
  if (at > length) at = length;
  m_sFirst = m_sText.substr(0, at);
  m_sRest = m_sText.substr(at);
  m_sSeparator = separator;
}

namespace {

bool usable(size_t p, const std::string& t, int width) {
  return p != std::string::npos && p != 0 && p != t.size() - 1 &&
         p <= static_cast<size_t>(width < 0 ? 0 : width);
}

}  // namespace

void Caesura::DefaultCaesura(int width) {
  size_t p = m_sText.find('/');
  if (!usable(p, m_sText, width)) p = m_sText.find('-');
  if (usable(p, m_sText, width)) {
    // A sign at the width itself breaks there: the first line never passes
    // the width.
    split(p == static_cast<size_t>(width) ? p : p + 1, kNewLine);
  } else {
    split(width < 1 ? 0 : static_cast<size_t>(width - 1), kHyphenNewLine);
  }
}

void Caesura::CaesuraTovra(int width, int mode) {
  if (mode == kCaesuraBlank && m_sText.size() > static_cast<size_t>(width < 0 ? 0 : width)) {
    size_t blank = last_blank_before(m_sText, width);
    if (blank != std::string::npos && blank != 0) {
      split(blank + 1, kNewLine);
      return;
    }
  }
  split(width < 1 ? 0 : static_cast<size_t>(width - 1), kHyphenNewLine);
}

void Caesura::SJISCaesura(int width, int mode) { double_byte(width, mode, true); }

void Caesura::CHGBCaesura(int width, int mode) { double_byte(width, mode, false); }

void Caesura::double_byte(int width, int mode, bool japanese) {
  SmCodePage cp = japanese ? kSmShiftJis : kSmGb;
  const std::string& t = m_sText;
  size_t p = std::string::npos;
  if (mode == kCaesuraBlank && t.size() > static_cast<size_t>(width < 0 ? 0 : width)) {
    p = last_blank_before(t, width);
    if (p == 0) p = std::string::npos;
  }
  if (p == std::string::npos) p = t.find('/');
  if (!usable(p, t, width)) p = t.find('-');
  if (usable(p, t, width)) {
    // Both rules break at the width when the sign stands there, so that the
    // first line never passes the width.
    split(p == static_cast<size_t>(width) ? p : p + 1, kNewLine);
    return;
  }
  // Scan bytes 0 .. width - 2: a lead byte at width - 2 keeps its character
  // whole by breaking at width.
  bool lead_at_end = false;
  for (int i = 0; i + 2 <= width && static_cast<size_t>(i) < t.size(); ++i) {
    bool lead = sm_is_lead_byte(cp, static_cast<unsigned char>(t[static_cast<size_t>(i)]));
    if (i == width - 2) lead_at_end = lead;
    if (lead) ++i;  // its trail byte
  }
  size_t at =
      lead_at_end ? static_cast<size_t>(width) : static_cast<size_t>(width < 1 ? 0 : width - 1);
  // A first byte that begins a character keeps its trail byte with it.
  if (at < 2 && !t.empty() && sm_is_lead_byte(cp, static_cast<unsigned char>(t[0]))) at = 2;
  split(at, kNewLine);
}
