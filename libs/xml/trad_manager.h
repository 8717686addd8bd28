// C_TradManager: the sentence library bound at run time, the current
// language with its code page, and the translation of coded texts; the
// conversions between a code page and UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/xml/lormix.h"

// Converts n bytes of code page code_page (0: 1252) to UTF-8 into *out, the
// sentence library's control characters 0x19 made an apostrophe and 0x03,
// 0x15, 0x1A, 0x1C, 0x1D spaces. Undecodable bytes become U+FFFD; false only
// for an unknown code page. An empty text gives an empty result.
bool AnsiToUTF8(const char* text, size_t n, int code_page, std::string* out);
// Converts n bytes of UTF-8 to code page code_page; characters the code page
// lacks become '?'. false only for an unknown code page.
bool UTF8ToAnsi(const char* text, size_t n, int code_page, std::string* out);
// AnsiToUTF8 into a caller's buffer of capacity bytes, never terminated:
// *out_length gets the UTF-8 length. A capacity of 0 asks the size (true,
// nothing written); a smaller capacity than needed gives false; an empty
// input gives false.
bool AnsiToUTF8Buffer(const char* text, size_t n, int code_page, char* out, uint32_t* out_length,
                      int32_t capacity);
// The longest prefix of at most max bytes of a UTF-8 text that ends on a
// character boundary.
size_t utf8_prefix(const std::string& text, size_t max);

class C_TradManager {
 public:
  // The one object, made (and the sentence library loaded) on first use.
  static C_TradManager& getInstance();
  virtual ~C_TradManager();
  C_TradManager(const C_TradManager&) = delete;
  C_TradManager& operator=(const C_TradManager&) = delete;

  // Looks the three functions up; true when all were found.
  bool bindSentenceLibrary();
  // Sets the language: 0, or 22819 when unbound or a text is empty.
  uint32_t setLanguage(const char* codePageLanguage, const char* languageId, uint8_t mode);
  // Adds a dictionary: 0, 22819 unbound, 22822 refused by the library.
  uint32_t addDicoMap(const char* root, const char* dictionary, const char* extension,
                      const char* language, bool optimise);
  // The translation of a text that begins (after blanks) with a sentence
  // code; any other text is copied.
  void translate(const std::string& in, std::string* out);

  // Position of the sentence code of text, or -1.
  static long findSentenceCode(const std::string& text);
  static bool hasFreeText(const std::string& text);
  static bool hasStarParameter(const std::string& text);
  static int codePageOfLanguage(const char* code);

  bool isLanguageSet() const { return language_set_; }
  const std::string& getLanguage() const { return language_id_; }
  int getCodePage() const { return code_page_; }

  // Fills the record with code and its message; true only for a record and
  // code 0. A null record: false, nothing written.
  static bool fillErrorRecord(LORMIX_ErrorRecord* record, uint32_t code);

 private:
  C_TradManager();
  std::string expand(const char* coded);

  void* library_ = nullptr;
  int code_page_ = 0;
  int mode_ = 0;
  std::string language_id_;
  std::string code_page_language_;
  bool language_set_ = false;
  bool bound_ = false;
  std::vector<char> buffer_;
};
