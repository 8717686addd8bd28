// Coded sentence text: items that name dictionary phrases, free text,
// parameters, blanks, new lines and tabulations, built item by item and
// expanded into display text left to right or right to left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/sentences/config.h"

// The longest coded text an expander holds.
inline constexpr size_t kCodedTextMax = 65000;

// The display text being laid out: the finished lines, and the items of
// the line in progress, kept one after the other in the order they came
// (shown newest first right to left). Positions count in the display text
// as it stands; the star position is -1 when no search can start.
struct SentenceLayout {
  bool rtl = false;
  std::string done;            // finished lines (all of it left to right)
  std::string line;            // the items of the line in progress, right to left
  std::vector<size_t> starts;  // where each of them begins in line
  long starPosition = 0;
  size_t lineStart = 0;
  size_t itemStart = 0;  // where the item placed last begins
  // The whole display text.
  std::string text() const;
  // Appends the line in progress to done, newest item first.
  void finish_line();
};

class SM_EXPORT CSentenceExpander {
 public:
  enum eTextFormat { eUnchanged = 0, eUpperCase = 1, eFirstUpper = 2 };
  // Item kinds, as getLastSymbol gives them.
  enum { kNoSymbol = 0, kPhrase = 1, kFree = 2, kBlank = 3, kLine = 4, kStar = 5, kTab = 6 };

  CSentenceExpander();
  CSentenceExpander(int rtlMode, int tabulationSize, eTextFormat format);
  CSentenceExpander(const CSentenceExpander& other);
  CSentenceExpander& operator=(const CSentenceExpander& other);
  ~CSentenceExpander();

  void setTabulationSize(int size);
  int getTabulationSize() const;
  void setTextFormat(eTextFormat format);
  eTextFormat getTextFormat() const;
  void setRTLMode(int mode);
  int getRTLMode() const;
  void clearText();
  void resetInternalData();

  // Raw coded text, nothing when null or when the total would pass 65000.
  CSentenceExpander& operator<<(const char* coded);
  CSentenceExpander& operator<<(const std::string& coded);
  int addBuffer(const std::string& item);
  int concatCode(int32_t id, const char* dictionary);
  int concatFreeText(const char* text);
  int replaceStar(const char* parameter);
  int concatCodeAndSymbol(int32_t id, char symbol, const char* dictionary);
  int concatCodeStarAndSymbol(int32_t id, const char* parameter, char symbol,
                              const char* dictionary);
  int addTabulation(int count);
  int goToLine(int count);
  int getLastSymbol() const;
  std::string getRawData() const;

  std::string getText() const;
  void operator>>(std::string& out) const;
  // Copies the display text and its zero byte into buffer (nothing for
  // null), which must hold getInterpretedTextLength() + 1 bytes.
  void operator>>(char* buffer) const;
  int getInterpretedTextLength() const;
  void getDisplayText(const std::string& coded, std::string& out) const;

  // The steps of the expansion.
  void parseText(const std::string& item, SentenceLayout& out) const;
  int GetTranslatedText(const std::string& item, std::string& out) const;
  void insertChar(char c, SentenceLayout& out) const;
  void insertText(const std::string& text, SentenceLayout& out) const;
  void replaceStar(const std::string& parameter, SentenceLayout& out) const;
  void formatTexte(std::string& out) const;

 private:
  int append_items(const char* item, int count);

  int m_iTabulationSize;
  eTextFormat m_eTextFormat;
  std::string m_sCodedText;
  int m_iRTLMode;
};
