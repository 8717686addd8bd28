// Line breaking by the rules of the current language: Shift-JIS and GB
// double-byte characters kept whole, the Tovra rule and the default rule.
#pragma once
#include <string>

#include "libs/sentences/config.h"

// The rule modes.
enum { kCaesuraPlain = 101, kCaesuraHyphen = 202, kCaesuraBlank = 303 };

class SM_EXPORT Caesura {
 public:
  Caesura();
  ~Caesura();
  // Reads the language code and the special font of the current language.
  void Init_();
  int IsSpecialCharacterSize(int& width, int& height);
  // Splits text into a first line of at most width bytes (at least one
  // byte, or one whole double-byte character), the rest, and the separator
  // that ends the first line.
  void MakeCaesura(const char* text, std::string& first, std::string& rest, std::string& separator,
                   int width, int mode);
  void DefaultCaesura(int width);
  void CaesuraTovra(int width, int mode);
  void SJISCaesura(int width, int mode);
  void CHGBCaesura(int width, int mode);

 private:
  static constexpr int kCodeSize = 255;
  void split(size_t at, const char* separator);
  void double_byte(int width, int mode, bool japanese);

  char m_szCodeLangue[kCodeSize];
  std::string m_sText;
  std::string m_sFirst;
  std::string m_sRest;
  std::string m_sSeparator;
  int m_iWidth;
  int m_iHeight;
  int m_bSpecialFont;
};
