// The sentence expander: building coded text and laying it out.
#include "libs/sentences/expander.h"

#include <algorithm>
#include <cstring>

#include "libs/sentences/language.h"
#include "libs/sentences/registry.h"
#include "libs/sentences/text.h"

namespace {

constexpr char kItemMark = '@';
constexpr size_t kSeparatorCost = 4;  // "@\+" counted as four characters
constexpr size_t kItemCost = 4;       // "@\t", "@\n" counted as four
constexpr size_t kStarCost = 4;
// An item is '@' and at least two more characters, as in "@T;", a free text of one character.
constexpr size_t kShortestItem = 3;
constexpr size_t kLongestDictionaryName = 8;
constexpr const char* kSeparator = "@\\+";
constexpr const char* kTabItem = "@\\t";
constexpr const char* kLineItem = "@\\n";
constexpr const char* kStarItem = "@\\*";
constexpr const char* kDefaultDictionary = "THESAU";
constexpr const char* kUnknownDictionary = "UNKNOWN";

int symbol_of(const std::string& item) {
  if (item.size() < 2) return CSentenceExpander::kNoSymbol;
  if (item[1] == 'P') return CSentenceExpander::kPhrase;
  if (item[1] == 'T') return CSentenceExpander::kFree;
  if (item[1] != '\\' || item.size() < kShortestItem) return CSentenceExpander::kNoSymbol;
  switch (item[2]) {
    case '+':
      return CSentenceExpander::kBlank;
    case 'n':
      return CSentenceExpander::kLine;
    case '*':
      return CSentenceExpander::kStar;
    case 't':
      return CSentenceExpander::kTab;
    default:
      return CSentenceExpander::kNoSymbol;
  }
}

// The first character that is not a blank in the line in progress, newest
// item first; -1 when there is none.
int first_non_blank(const SentenceLayout& out) {
  size_t end = out.line.size();
  for (auto it = out.starts.rbegin(); it != out.starts.rend(); ++it) {
    for (size_t i = *it; i < end; ++i) {
      if (out.line[i] != ' ') return static_cast<unsigned char>(out.line[i]);
    }
    end = *it;
  }
  return -1;
}

}  // namespace

std::string SentenceLayout::text() const {
  // The work is done on a copy, so the line in progress stays open for further items.
  SentenceLayout copy = *this;
  copy.finish_line();
  return copy.done;
}

void SentenceLayout::finish_line() {
  done.reserve(done.size() + line.size() + 1);
  size_t end = line.size();
  // Items are appended newest first, with their own characters kept in order. For line "abcde"
  // with starts {0, 3}, done gets "de" then "abc", giving "deabc".
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    done.append(line, *it, end - *it);
    end = *it;
  }
  line.clear();
  starts.clear();
}

CSentenceExpander::CSentenceExpander()
    : m_iTabulationSize(4), m_eTextFormat(eUnchanged), m_iRTLMode(_g_isRTL) {}

CSentenceExpander::CSentenceExpander(int rtlMode, int tabulationSize, eTextFormat format)
    : m_iTabulationSize(tabulationSize), m_eTextFormat(format), m_iRTLMode(rtlMode) {}

CSentenceExpander::CSentenceExpander(const CSentenceExpander& other) = default;
CSentenceExpander& CSentenceExpander::operator=(const CSentenceExpander& other) = default;
CSentenceExpander::~CSentenceExpander() = default;

void CSentenceExpander::setTabulationSize(int size) { m_iTabulationSize = size; }
int CSentenceExpander::getTabulationSize() const { return m_iTabulationSize; }
void CSentenceExpander::setTextFormat(eTextFormat format) { m_eTextFormat = format; }
CSentenceExpander::eTextFormat CSentenceExpander::getTextFormat() const { return m_eTextFormat; }
void CSentenceExpander::setRTLMode(int mode) { m_iRTLMode = mode; }
int CSentenceExpander::getRTLMode() const { return m_iRTLMode; }
void CSentenceExpander::clearText() { m_sCodedText.clear(); }

// The tab size returns to 4, the format to eUnchanged, the coded text is emptied, and the RTL mode
// is read again from _g_isRTL.
void CSentenceExpander::resetInternalData() { *this = CSentenceExpander(); }

CSentenceExpander& CSentenceExpander::operator<<(const char* coded) {
  if (coded) *this << std::string(coded);
  return *this;
}

CSentenceExpander& CSentenceExpander::operator<<(const std::string& coded) {
  // A piece that would pass kCodedTextMax is dropped whole, never cut.
  if (m_sCodedText.size() + coded.size() <= kCodedTextMax) m_sCodedText += coded;
  return *this;
}

int CSentenceExpander::addBuffer(const std::string& item) {
  if (m_sCodedText.empty()) {
    if (item.size() > kCodedTextMax) return 0;
    m_sCodedText = item;
    return 1;
  }
  // A blank is inserted between items unless the last item already is a blank, a line or a tab.
  // "@P5-THESAU" followed by "@TX" becomes "@P5-THESAU@\+@TX".
  int last = getLastSymbol();
  bool separate = last != kBlank && last != kLine && last != kTab;
  if (m_sCodedText.size() + item.size() + (separate ? kSeparatorCost : 0) > kCodedTextMax) {
    return 0;
  }
  if (separate) m_sCodedText += kSeparator;
  m_sCodedText += item;
  return 1;
}

int CSentenceExpander::concatCode(int32_t id, const char* dictionary) {
  std::string name = sm_text(dictionary);
  if (name.empty() || name.size() > kLongestDictionaryName) name = kDefaultDictionary;
  // An id of 42 with dictionary "MED" gives "@P42-MED". An empty name, or one longer than eight
  // characters, becomes "THESAU".
  return addBuffer("@P" + std::to_string(id) + "-" + name);
}

int CSentenceExpander::concatFreeText(const char* text) {
  if (!text || !*text) return 0;
  return addBuffer(std::string("@T") + text);
}

int CSentenceExpander::replaceStar(const char* parameter) {
  std::string p = sm_text(parameter);
  if (m_sCodedText.size() + p.size() + kStarCost > kCodedTextMax) return 0;
  // The star item follows the phrase with no blank between them, so its parameter fills a '*' of
  // that phrase.
  m_sCodedText += kStarItem + p;
  return 1;
}

int CSentenceExpander::concatCodeAndSymbol(int32_t id, char symbol, const char* dictionary) {
  int r = concatCode(id, dictionary);
  if (r != 1) return r;
  // A zero symbol returns 0 after the code is already added, so 0 here does not mean nothing was
  // appended.
  if (symbol == 0) return 0;
  char text[2] = {symbol, '\0'};
  return concatFreeText(text);
}

int CSentenceExpander::concatCodeStarAndSymbol(int32_t id, const char* parameter, char symbol,
                                               const char* dictionary) {
  int r = concatCode(id, dictionary);
  if (r == 1) r = replaceStar(parameter);
  if (r != 1) return r;
  if (symbol == 0) return 0;
  char text[2] = {symbol, '\0'};
  return concatFreeText(text);
}

int CSentenceExpander::append_items(const char* item, int count) {
  int appended = 0;
  for (int i = 0; i < count; ++i) {
    // Items are added until one no longer fits. 1 is returned if at least one was added, and a
    // count of 0 or below returns 0.
    if (m_sCodedText.size() + kItemCost > kCodedTextMax) break;
    m_sCodedText += item;
    ++appended;
  }
  return appended > 0 ? 1 : 0;
}

int CSentenceExpander::addTabulation(int count) { return append_items(kTabItem, count); }
int CSentenceExpander::goToLine(int count) { return append_items(kLineItem, count); }

int CSentenceExpander::getLastSymbol() const {
  size_t at = m_sCodedText.find_last_of(kItemMark);
  return at == std::string::npos ? kNoSymbol : symbol_of(m_sCodedText.substr(at));
}

std::string CSentenceExpander::getRawData() const { return m_sCodedText; }

std::string CSentenceExpander::getText() const {
  std::string out;
  getDisplayText(m_sCodedText, out);
  return out;
}

void CSentenceExpander::operator>>(std::string& out) const { out = getText(); }

void CSentenceExpander::operator>>(char* buffer) const {
  if (!buffer) return;
  std::string text = getText();
  // The text and its terminator are copied, so the buffer must hold getInterpretedTextLength() + 1
  // bytes.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int CSentenceExpander::getInterpretedTextLength() const {
  return static_cast<int>(getText().size());
}

void CSentenceExpander::getDisplayText(const std::string& coded, std::string& out) const {
  SentenceLayout layout;
  layout.rtl = m_iRTLMode != 0;
  // Text before the first '@' is ignored. Each item runs from one '@' to the next.
  size_t at = coded.find(kItemMark);
  while (at != std::string::npos) {
    size_t next = coded.find(kItemMark, at + 1);
    parseText(coded.substr(at, next == std::string::npos ? std::string::npos : next - at), layout);
    at = next;
  }
  layout.finish_line();
  out = std::move(layout.done);
  formatTexte(out);
}

void CSentenceExpander::parseText(const std::string& item, SentenceLayout& out) const {
  // Items shorter than three characters, such as a bare "@T", are skipped.
  if (item.size() < kShortestItem) return;
  switch (symbol_of(item)) {
    case kPhrase: {
      std::string phrase;
      if (GetTranslatedText(item, phrase)) insertText(phrase, out);
      break;
    }
    case kFree:
      // A single character goes through insertChar, which drops a repeat of the last character
      // shown. Longer text is always inserted.
      if (item.size() == kShortestItem) {
        insertChar(item[2], out);
      } else {
        insertText(item.substr(2), out);
      }
      break;
    case kStar:
      replaceStar(item.substr(kShortestItem), out);
      break;
    case kBlank:
      insertText(" ", out);
      break;
    case kLine:
      // The line in progress is joined once, newest item first.
      out.finish_line();
      out.done += '\n';
      out.lineStart = out.done.size();
      break;
    case kTab:
      // A negative size gives no blanks.
      insertText(std::string(m_iTabulationSize > 0 ? m_iTabulationSize : 0, ' '), out);
      break;
    default:
      break;
  }
}

int CSentenceExpander::GetTranslatedText(const std::string& item, std::string& out) const {
  out = item.substr(2);
  size_t dash = out.find('-');
  // Without a '-', 0 is returned and parseText inserts nothing. "@P42-" looks up code "42" in
  // "UNKNOWN".
  if (dash == std::string::npos) return 0;
  std::string code = out.substr(0, dash);
  std::string dictionary = out.substr(dash + 1);
  if (dictionary.empty()) dictionary = kUnknownDictionary;
  out = GetDicoPhrase2(code.c_str(), dictionary.c_str());
  return 1;
}

void CSentenceExpander::insertText(const std::string& text, SentenceLayout& out) const {
  // For left to right text the item is appended, and the star search starts at its first
  // character.
  if (!out.rtl) {
    out.itemStart = out.done.size();
    out.starPosition = static_cast<long>(out.done.size());
    out.done += text;
    return;
  }
  // In front of the line: the star search starts at the end of the item put
  // in front, on the first line as on the others.
  out.starts.push_back(out.line.size());
  out.line += text;
  out.itemStart = out.lineStart;
  // The newest item is shown first on its line, so its last character sits at lineStart + size -
  // 1. The backward star search starts there.
  out.starPosition = static_cast<long>(out.lineStart + text.size()) - 1;
}

void CSentenceExpander::insertChar(char c, SentenceLayout& out) const {
  if (!out.rtl) {
    size_t last = out.done.find_last_not_of(' ');
    // Trailing blanks are ignored. After "Oui . ", a further "." is not added.
    if (last != std::string::npos && out.done[last] == c) return;
    out.itemStart = out.done.size();
    out.starPosition = static_cast<long>(out.done.size());
    out.done += c;
    return;
  }
  // For right to left text the comparison is with the character shown first on the line, which is
  // where the new character goes.
  if (first_non_blank(out) == static_cast<unsigned char>(c)) return;
  out.starts.push_back(out.line.size());
  out.line += c;
  out.itemStart = out.lineStart;
  out.starPosition = static_cast<long>(out.lineStart);
}

void CSentenceExpander::replaceStar(const std::string& parameter, SentenceLayout& out) const {
  if (out.starPosition < 0) return;
  if (!out.rtl) {
    // The search goes forward from the item start. The next search starts after the inserted
    // parameter, so a '*' inside the parameter is never replaced. For "a * b *", "X" fills index 2
    // and the next parameter fills the last star.
    size_t b = out.done.find('*', static_cast<size_t>(out.starPosition));
    if (b == std::string::npos) return;
    out.done.replace(b, 1, parameter);
    out.starPosition = static_cast<long>(b + parameter.size());
    return;
  }
  // Backwards within the item placed last, which is in front of the line in
  // progress or, after a new line, in front of a finished one; after a
  // replacement the search goes on just before it (never wrapping below 0).
  if (!out.starts.empty() && out.itemStart == out.lineStart &&
      static_cast<size_t>(out.starPosition) >= out.lineStart) {
    size_t item = out.starts.back();
    size_t length = out.line.size() - item;
    // The item is contiguous in line, so the shown offset from lineStart is also the offset from
    // the item start. It is clamped to the last character of the item.
    size_t from = static_cast<size_t>(out.starPosition) - out.lineStart;
    if (length == 0) return;
    size_t b = out.line.rfind('*', item + std::min(from, length - 1));
    if (b == std::string::npos || b < item) return;
    out.line.replace(b, 1, parameter);
    out.starPosition = static_cast<long>(out.lineStart + (b - item)) - 1;
    return;
  }
  // The item is already in done, and the search never goes before its start.
  size_t b = out.done.rfind('*', static_cast<size_t>(out.starPosition));
  if (b == std::string::npos || b < out.itemStart) return;
  out.done.replace(b, 1, parameter);
  out.starPosition = static_cast<long>(b) - 1;
}

void CSentenceExpander::formatTexte(std::string& out) const {
  SmCodePage cp = sm_current_code_page();
  if (m_eTextFormat == eUpperCase) {
    sm_upper_in_place(out, cp);
  } else if (m_eTextFormat == eFirstUpper) {
    size_t p = out.find_first_not_of(' ');
    // Only an ASCII a–z first character is raised, so "  bonjour" gives "  Bonjour". A leading '*'
    // or a non-ASCII letter is left as it is.
    if (p != std::string::npos && out[p] != '*' && out[p] >= 'a' && out[p] <= 'z') {
      out[p] = static_cast<char>(out[p] - 'a' + 'A');
    }
  }
}
