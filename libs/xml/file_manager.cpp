// XPath queries: C_FileManager, the evaluation functions and the six
// XPath exports.
#include "libs/xml/file_manager.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "libs/xml/guard.h"
#include "libs/xml/trad_manager.h"

namespace {

// Put into *out before evaluation, so a failed evaluation leaves this text.
constexpr char kDefaultValue[] = "DEFAULT VALUE";
constexpr char kBlanks[] = " \t\r\n";

// The one document behind the Ex exports. LORMIX_XPath_Open creates it, and LORMIX_XPath_Close and
// lormix_release_query_file destroy it.
std::unique_ptr<C_FileManager>& query_file() {
  static std::unique_ptr<C_FileManager> file;
  return file;
}

int last_error_code() {
  const xmlError* e = xmlGetLastError();
  return e ? e->code : 0;
}

// The longest prefix of the code-page text of utf8 that fits max bytes and
// ends on a character: characters are converted one at a time.
std::string codepage_prefix(const std::string& utf8, int code_page, size_t max) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t next = i + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    std::string piece;
    UTF8ToAnsi(utf8.data() + i, next - i, code_page, &piece);
    // Stops at the first character that would not fit; later, shorter characters are not tried.
    if (out.size() + piece.size() > max) break;
    out += piece;
    i = next;
  }
  return out;
}

}  // namespace

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  // "  ab \n" gives "ab"; an all-blank or empty text gives "".
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A number outside the 32-bit range has no truncation: false, as for NaN.
bool xpathGetNumber(xmlXPathContextPtr context, const char* expression, int32_t* value) {
  xmlXPathObjectPtr result = xmlXPathEvalExpression(
      reinterpret_cast<const xmlChar*>(expression ? expression : ""), context);
  if (!result) {
    lormix_debug_code("XPath error: Unable to eval xpath expression: %d\n", last_error_code());
    return false;
  }
  const double number = xmlXPathCastToNumber(result);
  xmlXPathFreeObject(result);
  // Truncation goes toward zero: -2.7 gives -2. 2147483647.9 truncates to the maximum and is
  // accepted, while 2147483648 and both infinities are refused.
  const double truncated = std::trunc(number);
  if (std::isnan(number) || truncated < std::numeric_limits<int32_t>::min() ||
      truncated > std::numeric_limits<int32_t>::max()) {
    lormix_debug("XPath error: NaN detected or bad return type\n");
    *value = 0;
    return false;
  }
  *value = static_cast<int32_t>(truncated);
  return true;
}

bool xpathGetString(xmlXPathContextPtr context, const char* expression, std::string* out) {
  *out = kDefaultValue;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(
      reinterpret_cast<const xmlChar*>(expression ? expression : ""), context);
  if (!result) return false;
  // A node-set casts to the string value of its first node in document order.
  xmlChar* text = xmlXPathCastToString(result);
  xmlXPathFreeObject(result);
  if (!text) return false;
  *out = trimBlanks(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return true;
}

C_FileManager::C_FileManager() { lormix_debug("C_FileManager::C_FileManager\n"); }

C_FileManager::~C_FileManager() { close(); }

bool C_FileManager::open(const char* file) {
  // The previous document is released first, so a failed open leaves no document open.
  close();
  bool ok = false;
  m_pDoc = file ? lormix_read_file(lormix_full_path(file), ParseKind::kCheck) : nullptr;
  if (!m_pDoc) {
    lormix_output(std::string("C_FileManager::open Erreur lors du chargement du fichier : ") +
                  (file ? file : "") + "\n");
    xmlGenericError(xmlGenericErrorContext, "%s\n", "Erreur lors du chargement du fichier");
  } else if (!(m_pXmlCtx = xmlXPathNewContext(m_pDoc))) {
    lormix_output("C_FileManager::open Erreur lors du chargement de XPath\n");
    xmlGenericError(xmlGenericErrorContext, "%s\n", "Erreur lors du chargement de XPath");
    // The document is freed and cleared, so both members stay null together.
    xmlFreeDoc(m_pDoc);
    m_pDoc = nullptr;
  } else {
    lormix_debug("C_FileManager::open SUCCEED\n");
    ok = true;
  }
  lormix_debug("C_FileManager::open End\n");
  return ok;
}

void C_FileManager::close() {
  if (m_pXmlCtx) {
    lormix_debug("C_FileManager::close () : Free m_pXmlCtx\n");
    xmlXPathFreeContext(m_pXmlCtx);
    m_pXmlCtx = nullptr;
  }
  if (m_pDoc) {
    lormix_debug("C_FileManager::close () : Free m_pDoc\n");
    xmlFreeDoc(m_pDoc);
    m_pDoc = nullptr;
  }
}

bool C_FileManager::XPath_GetInt(const char* expression, int32_t* value) {
  // False when no document is open or value is null.
  return m_pXmlCtx && value && xpathGetNumber(m_pXmlCtx, expression, value);
}

bool C_FileManager::XPath_GetString(const char* expression, std::string* out) {
  lormix_debug("C_FileManager::XPath_GetString ('");
  lormix_debug(expression ? expression : "");
  lormix_debug("') => ");
  if (!m_pXmlCtx) {
    lormix_output("C_FileManager::XPath_GetString File must be open !\n");
    return false;
  }
  const bool ok = xpathGetString(m_pXmlCtx, expression, out);
  // On failure this logs the default text left in *out.
  lormix_debug(out->c_str());
  lormix_debug("\n");
  return ok;
}

void lormix_release_query_file() { query_file().reset(); }

namespace {

bool get_int(C_FileManager* fm, const char* xpath, int32_t* value) {
  lormix_debug("--- LORMIX_XPath_GetInt ---\n");
  return fm && fm->XPath_GetInt(xpath, value);
}

// The value is cut to length - 1 bytes on a character boundary, so the
// buffer never ends inside a character.
bool get_string(C_FileManager* fm, const char* xpath, char* buffer, uint32_t length,
                uint32_t convert) {
  lormix_debug("LORMIX_XPath_GetStringGen Begin\n");
  // A zero length is refused here, before length - 1 could wrap around.
  if (!fm || length == 0 || !buffer) return false;
  std::string value = kDefaultValue;
  // On failure the buffer is left untouched.
  if (!fm->XPath_GetString(xpath, &value)) return false;
  bool ok = true;
  // Zeroing the whole buffer provides the terminator, since at most length - 1 bytes are copied:
  // with length 4, "abcdef" gives "abc".
  memset(buffer, 0, length);
  memcpy(buffer, value.data(), utf8_prefix(value, length - 1));
  if (convert != 0) {
    lormix_debug("### Do Traduction ###\n");
    C_TradManager& tm = C_TradManager::getInstance();
    // Without a language the call returns false, but the buffer keeps the UTF-8 copy.
    if (!tm.isLanguageSet()) {
      lormix_debug("Conversion error: TradManager init not done\n");
      ok = false;
    } else {
      const std::string ansi = codepage_prefix(value, tm.getCodePage(), length - 1);
      // An empty conversion leaves the UTF-8 copy in place. Otherwise the code-page text
      // overwrites it and is terminated at its own length, which is at most length - 1.
      if (!ansi.empty()) {
        memcpy(buffer, ansi.data(), ansi.size());
        buffer[ansi.size()] = '\0';
      }
    }
  }
  lormix_debug("LORMIX_XPath_GetStringGen end\n");
  return ok;
}

}  // namespace

LORMIX_EXPORT bool LORMIX_XPath_GetInt(const char* file, const char* xpath, int32_t* value) {
  lormix_debug("--- LORMIX_XPath_GetInt ---\n");
  // A local manager that is destroyed on return. A failed open leaves it without a context, so the
  // query returns false.
  C_FileManager fm;
  fm.open(file);
  return get_int(&fm, xpath, value);
}

LORMIX_EXPORT bool LORMIX_XPath_GetString(const char* file, const char* xpath, char* buffer,
                                          uint32_t length) {
  lormix_debug("--- LORMIX_XPath_GetString ---\n");
  C_FileManager fm;
  fm.open(file);
  // This form always converts to the code page.
  return get_string(&fm, xpath, buffer, length, 1);
}

LORMIX_EXPORT bool LORMIX_XPath_Open(const char* file) {
  lormix_debug("--- LORMIX_XPath_Open ---\n");
  // An existing manager is reused; its open() releases the document it held.
  if (!query_file()) query_file() = std::make_unique<C_FileManager>();
  return query_file()->open(file);
}

LORMIX_EXPORT bool LORMIX_XPath_GetIntEx(const char* xpath, int32_t* value) {
  lormix_debug("--- LORMIX_XPath_GetIntEx ---\n");
  if (!query_file()) {
    lormix_debug("LORMIX_XPath_GetIntEx : File must be open !\n");
    return false;
  }
  return get_int(query_file().get(), xpath, value);
}

LORMIX_EXPORT bool LORMIX_XPath_GetStringEx(const char* xpath, char* buffer, uint32_t length,
                                            uint32_t convert) {
  lormix_debug("--- LORMIX_XPath_GetStringEx Begin ---\n");
  bool ok = false;
  if (!query_file())
    lormix_debug("LORMIX_XPath_GetStringEx : File must be open !\n");
  else
    ok = get_string(query_file().get(), xpath, buffer, length, convert);
  lormix_debug("LORMIX_XPath_GetStringEx End\n");
  return ok;
}

// After this, the Ex exports report that no file is open until the next LORMIX_XPath_Open.
LORMIX_EXPORT void LORMIX_XPath_Close() { query_file().reset(); }
