// The sentence-library binding, languages, code-page conversions and the
// translation of coded texts, with their four exports.
#include "libs/xml/trad_manager.h"

#include <cctype>
#include <cstring>

#include "host/codepages.h"
#include "host/lib_support.h"
#include "host/profile.h"

namespace {

using TranslateFn = void (*)(const char*, char*, int32_t, int32_t);
using SetLanguageFn = int32_t (*)(const char*);
using AddDicoFn = int32_t (*)(const char*, const char*, const char*, const char*, int32_t);

// Filled by bindSentenceLibrary and cleared in the destructor; they stay null until a bind finds
// them.
TranslateFn g_translate = nullptr;
SetLanguageFn g_set_language = nullptr;
AddDicoFn g_add_dico = nullptr;

// Initial size of buffer_. expand grows it, and buffer_ keeps the grown size for later calls.
constexpr size_t kTranslationBuffer = 65535;
// A translation that fills its buffer may have been cut: it is asked again
// with twice the room, up to this size.
constexpr size_t kTranslationLimit = size_t{16} << 20;
// Room for the library path read from the profile.
constexpr size_t kLibraryPath = 260;
constexpr int kDefaultCodePage = 1252;
// Only the last two letters of a language code are matched, upper-cased: "ru" and "xx_ru" both
// give "RU", hence 1251.
constexpr size_t kCountryLetters = 2;

struct LanguagePage {
  const char* code;
  int page;
};
// A code missing from this table falls back to kDefaultCodePage.
constexpr LanguagePage kPages[] = {
    {"DE", 1252}, {"EN", 1252}, {"AR", 1256}, {"ZH", 936},  {"HR", 1250}, {"ES", 1252},
    {"FA", 1256}, {"FI", 1252}, {"EL", 1253}, {"HE", 1255}, {"HU", 1250}, {"ID", 1252},
    {"JA", 932},  {"NL", 1252}, {"PL", 1250}, {"PT", 1252}, {"RU", 1251}, {"SL", 1250},
    {"SV", 1252}, {"CS", 1250}, {"TH", 874},  {"TR", 1254}, {"BG", 1251}, {"DA", 1252},
    {"LT", 1252}, {"RO", 1250}, {"NO", 1252}};

// The library THESAU_LIBRARY names: ".\" or "./" is the module directory; a
// bare name is looked for in the module directory, then by the loader's own
// search, which never looks in the current directory.
void* load_sentence_library() {
  // The setting lives in Lormix.ini beside the module, section GENERAL; a built-in default name is
  // used when the key is absent.
  const std::string ini = lormix_module_dir() + "Lormix.ini";
  char value[kLibraryPath] = {};
  host_private_profile_string(ini.c_str(), "GENERAL", "THESAU_LIBRARY", "Yendral.dll", value,
                              sizeof value);
  std::string path = value;
  // "./lib.so" becomes the module directory followed by "lib.so".
  if (path.rfind(".\\", 0) == 0 || path.rfind("./", 0) == 0) {
    path = lormix_module_dir() + path.substr(2);
  } else if (path.find_first_of("\\/") == std::string::npos) {
    const std::string beside = lormix_module_dir() + path;
    if (lormix_file_exists(beside)) path = beside;
  }
  return host_library_load(path.c_str());
}

// The byte values of the sentence library's control characters and what
// each becomes.
char replacement_of(char c) {
  switch (c) {
    case '\x19':
      return '\'';
    case '\x03':
    case '\x15':
    case '\x1a':
    case '\x1c':
    case '\x1d':
      return ' ';
    default:
      return c;
  }
}

u32 page_of(int code_page) { return static_cast<u32>(code_page); }

}  // namespace

bool AnsiToUTF8(const char* text, size_t n, int code_page, std::string* out) {
  out->clear();
  // Empty input succeeds with an empty result.
  if (n == 0) return true;
  if (!host_codepage_to_utf8(page_of(code_page), text, n, out)) return false;
  // The control characters are ASCII in every code page and never occur
  // inside a UTF-8 sequence, so they are replaced byte for byte.
  for (char& c : *out) c = replacement_of(c);
  // Non-empty input that converts to nothing counts as failure.
  return !out->empty();
}

bool UTF8ToAnsi(const char* text, size_t n, int code_page, std::string* out) {
  out->clear();
  if (n == 0) return true;
  return host_utf8_to_codepage(page_of(code_page), text, n, out) && !out->empty();
}

bool AnsiToUTF8Buffer(const char* text, size_t n, int code_page, char* out, uint32_t* out_length,
                      int32_t capacity) {
  std::string utf8;
  if (!AnsiToUTF8(text, n, code_page, &utf8)) return false;
  *out_length = static_cast<uint32_t>(utf8.size());
  // *out_length is set before either return, so a size query with capacity 0 learns the length.
  // Example: 4 bytes needed with capacity 3 gives false and *out_length 4.
  if (static_cast<int64_t>(utf8.size()) > capacity) return capacity == 0;
  // Empty input also lands here, because AnsiToUTF8 gives an empty result for n 0.
  if (utf8.empty() || !out) return false;
  memcpy(out, utf8.data(), utf8.size());
  return true;
}

size_t utf8_prefix(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

C_TradManager& C_TradManager::getInstance() {
  // Built on the first call, which also loads the library.
  static C_TradManager instance;
  return instance;
}

C_TradManager::C_TradManager() : buffer_(kTranslationBuffer, '\0') {
  library_ = load_sentence_library();
  // A failed load leaves library_ null; the failure is reported and nothing more is done here.
  if (!library_) lormix_output(" THESAURUS LIBRARY LOAD ERROR !\n");
}

C_TradManager::~C_TradManager() {
  bound_ = false;
  language_set_ = false;
  g_translate = nullptr;
  g_set_language = nullptr;
  g_add_dico = nullptr;
  host_library_free(library_);
}

bool C_TradManager::bindSentenceLibrary() {
  // All three pointers are assigned before any check, so a partial failure leaves the found ones
  // set while bound_ stays false.
  g_translate =
      reinterpret_cast<TranslateFn>(host_library_entry(library_, "SM_API_translateBuffer"));
  g_set_language =
      reinterpret_cast<SetLanguageFn>(host_library_entry(library_, "SM_API_it_SetLanguageID"));
  g_add_dico = reinterpret_cast<AddDicoFn>(host_library_entry(library_, "SM_API_addDicoMapEx"));
  if (!g_translate) {
    lormix_debug("Erreur SM_translateBuffer");
    return false;
  }
  if (!g_set_language) {
    lormix_debug("Erreur SM_setLanguageID");
    return false;
  }
  if (!g_add_dico) {
    lormix_debug("Erreur SM_addDicoMap");
    return false;
  }
  bound_ = true;
  return true;
}

uint32_t C_TradManager::setLanguage(const char* codePageLanguage, const char* languageId,
                                    uint8_t mode) {
  if (!bound_ || !g_set_language) {
    lormix_debug(
        "DLL non charg\xe9"
        "e");
    return XML_RETOUR_NOK;
  }
  // Both texts must be non-null and non-empty.
  if (!codePageLanguage || !*codePageLanguage || !languageId || !*languageId) {
    lormix_debug("PAS DE LANGUE FOURNIE");
    return XML_RETOUR_NOK;
  }
  language_id_ = languageId;
  code_page_language_ = codePageLanguage;
  // The library's return value is ignored; the language counts as set regardless.
  g_set_language(languageId);
  // The code page comes from codePageLanguage, not from languageId.
  code_page_ = codePageOfLanguage(codePageLanguage);
  lormix_debug_code("Code page = %d", code_page_);
  // Normalised to 0 or 1; expand passes it as the library call's last argument.
  mode_ = mode != 0 ? 1 : 0;
  language_set_ = true;
  lormix_debug("C_TradManager::setLanguage return XML_RETOUR_OK\n");
  return XML_RETOUR_OK;
}

uint32_t C_TradManager::addDicoMap(const char* root, const char* dictionary, const char* extension,
                                   const char* language, bool optimise) {
  lormix_debugf(" SM_addDicoMap: %s ", dictionary);
  if (!bound_ || !g_add_dico) {
    lormix_debug(
        "DLL non charg\xe9"
        "e");
    return XML_RETOUR_NOK;
  }
  // The library's result 0 means refusal and is mapped to XML_ERR_DICTIONNAIRE.
  const int32_t ok = g_add_dico(root, dictionary, extension, language, optimise ? 1 : 0);
  lormix_debugf(" Racine du dico : %s ", root);
  lormix_debugf(" Extension du dico : %s ", extension);
  lormix_debugf(" Langue du dico : %s ", language);
  if (ok == 0) {
    lormix_debug(" \n Ajout du dico a echoue \n");
    return XML_ERR_DICTIONNAIRE;
  }
  lormix_debug(" \n Ajout du dico a reussi \n");
  return XML_RETOUR_OK;
}

long C_TradManager::findSentenceCode(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
  // After the blanks there must be '@' and one more character, one of P, T or '\'. Examples: "
  // @P12" gives 2, "@X" gives -1, "  @" gives -1.
  if (text.size() - p < 2 || text[p] != '@') return -1;
  const char next = text[p + 1];
  return next == 'P' || next == 'T' || next == '\\' ? static_cast<long>(p) : -1;
}

bool C_TradManager::hasFreeText(const std::string& text) {
  // Matches anywhere in the text, not only at the code.
  return text.find("@T") != std::string::npos;
}

bool C_TradManager::hasStarParameter(const std::string& text) {
  return text.find("@\\*") != std::string::npos;
}

int C_TradManager::codePageOfLanguage(const char* code) {
  std::string c = code ? code : "";
  // Keeps the last kCountryLetters characters of a longer code.
  if (c.size() > kCountryLetters) c = c.substr(c.size() - kCountryLetters);
  for (char& ch : c) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  for (const LanguagePage& entry : kPages)
    if (c == entry.code) return entry.page;
  return kDefaultCodePage;
}

// Asks the sentence library, doubling the buffer while the expansion fills
// it (a full buffer may hold a cut text), up to the limit.
std::string C_TradManager::expand(const char* coded) {
  size_t room = buffer_.size();
  for (;;) {
    // room - 1 is passed below, so the last byte stays zero and strnlen stops inside the buffer.
    buffer_.assign(room, '\0');
    g_translate(coded, buffer_.data(), static_cast<int32_t>(room - 1), mode_);
    const size_t n = strnlen(buffer_.data(), room);
    // Example with room 65535: n 65532 returns; n 65533 doubles room. Once room reaches
    // kTranslationLimit, the text is returned even if cut.
    if (n + 2 < room || room >= kTranslationLimit) return std::string(buffer_.data(), n);
    room *= 2;
  }
}

void C_TradManager::translate(const std::string& in, std::string* out) {
  out->clear();
  // Only logged: translation still goes ahead.
  if (!bound_)
    lormix_debug(
        "DLL non charg\xe9"
        "e");
  long pos = findSentenceCode(in);
  // A text without a sentence code is copied unchanged.
  if (pos < 0) {
    *out = in;
    return;
  }
  // A coded text with no bound library leaves *out empty.
  if (!g_translate) return;
  std::string code = in;
  // Only texts holding @T or @\* are converted from UTF-8 to the language's code page before the
  // call; if that conversion fails the original is sent. If the converted text loses its code,
  // *out stays empty.
  if (hasFreeText(in) || hasStarParameter(in)) {
    std::string ansi;
    if (UTF8ToAnsi(in.data(), in.size(), code_page_, &ansi) && !ansi.empty()) {
      code = ansi;
      pos = findSentenceCode(code);
      if (pos < 0) return;
    }
  }
  // The library gets the text from the code onward.
  const std::string expansion = expand(code.c_str() + pos);
  std::string utf8;
  if (!AnsiToUTF8(expansion.data(), expansion.size(), code_page_, &utf8)) {
    lormix_debug("ERREUR translate: AnsiToUTF8 conversion");
    return;
  }
  // An empty expansion leaves *out empty.
  if (utf8.empty()) return;
  *out = pos == 0 ? utf8 : code.substr(0, static_cast<size_t>(pos - 1)) + utf8;
}

bool C_TradManager::fillErrorRecord(LORMIX_ErrorRecord* record, uint32_t code) {
  if (!record) return false;
  // The zeroed record, together with copying at most size - 1 bytes, leaves the message
  // terminated.
  memset(record, 0, sizeof *record);
  record->code = code;
  // Code 0 carries no message.
  if (code == XML_RETOUR_OK) return true;
  strncpy(record->message, lormix_message_of(code), sizeof record->message - 1);
  return false;
}

LORMIX_EXPORT bool LORMIX_SetLanguage(const char* codePageLanguage, const char* languageId,
                                      uint8_t mode, LORMIX_ErrorRecord* record) {
  lormix_debug("--- LORMIX_SetLanguage ---\n");
  const uint32_t code =
      C_TradManager::getInstance().setLanguage(codePageLanguage, languageId, mode);
  // False whenever the record is null, even on success.
  return C_TradManager::fillErrorRecord(record, code);
}

LORMIX_EXPORT bool LORMIX_AddDicoEx(const char* root, const char* dictionary, const char* extension,
                                    const char* language, LORMIX_ErrorRecord* record,
                                    uint8_t optimise) {
  lormix_debug("--- LORMIX_AddDico ---\n");
  const uint32_t code =
      C_TradManager::getInstance().addDicoMap(root, dictionary, extension, language, optimise != 0);
  return C_TradManager::fillErrorRecord(record, code);
}

LORMIX_EXPORT bool LORMIX_AddDico(const char* root, const char* dictionary, const char* extension,
                                  const char* language, LORMIX_ErrorRecord* record) {
  return LORMIX_AddDicoEx(root, dictionary, extension, language, record, 0);
}

LORMIX_EXPORT bool LORMIX_Ansi_To_UTF8(const char* i_from_string, uint32_t i_len_from_string,
                                       char* o_to_string, uint32_t* o_len_to_string,
                                       int i_max_len) {
  lormix_debug("--- LORMIX_Ansi_To_UTF8 ---\n");
  if (i_len_from_string == 0) lormix_debug("ERROR : i_len_from_string == 0 !!!\n");
  if (!o_len_to_string) lormix_debug("ERROR : o_len_to_string == NULL");
  C_TradManager& tm = C_TradManager::getInstance();
  // The code page comes from the language, so a set language is required.
  if (!tm.isLanguageSet() || !i_from_string || i_len_from_string == 0 || !o_len_to_string) {
    lormix_debug("ERROR : Uninitialized module !!!\n");
    return false;
  }
  uint32_t length = 0;
  const bool ok = AnsiToUTF8Buffer(i_from_string, i_len_from_string, tm.getCodePage(), o_to_string,
                                   &length, i_max_len);
  *o_len_to_string = length;
  return ok;
}
