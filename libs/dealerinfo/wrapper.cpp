// The one wrapper of the dealer-information service: loading it, binding its
// five functions, converting texts between the host's code page and UTF-16.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/codepages.h"
#include "host/lib_support.h"
#include "libs/dealerinfo/sordep_wrapper.h"
#include "libs/dealerinfo/zarnik_ini.h"

namespace {

constexpr int kLanguageUnits = 6;
// The language texts are as fr_FR: five characters and the terminator.
constexpr size_t kLanguageMax = 5;
// No service value, version or written text is larger than this many units.
constexpr int kMaxUnits = 1 << 20;

CSordepWrapper* g_instance = nullptr;

// The drive given with the first getInstance (a function: the library's
// attach runs before the initialisers of namespace-scope objects).
std::string& s_drive() {
  static std::string drive;
  return drive;
}

size_t units_before_zero(const char16_t* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// A zeroed UTF-16 buffer of n units and one more that stays zero, so that a
// service filling all n leaves the text terminated.
std::vector<char16_t> service_buffer(int n) {
  return std::vector<char16_t>(static_cast<size_t>(n) + 1, 0);
}

// Copies text and its terminator into out (size bytes) when it fits.
bool copy_fitting(const std::string& text, char* out, int size) {
  if (!out || size < 1 || text.size() + 1 > static_cast<size_t>(size)) {
    if (out && size >= 1) out[0] = '\0';
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

int CGestionSordep::getCodePage(const std::string& iso) {
  zarnik_log("CGestionSordep::getCodePage\n");
  zarnik_log("m_isoLangue=%s\n", iso.c_str());
  int cp = 1252;
  if (iso == "th")
    cp = 874;
  else if (iso == "ja")
    cp = 932;
  else if (iso == "zh")
    cp = 936;
  else if (iso == "cs" || iso == "hu" || iso == "hr" || iso == "pl" || iso == "sl")
    cp = 1250;
  else if (iso == "ru")
    cp = 1251;
  else if (iso == "el")
    cp = 1253;
  else if (iso == "tr")
    cp = 1254;
  zarnik_log("l_lCodePage : %d\n", cp);
  return cp;
}

// ---- Conversions ----

int CSordepWrapper::unicodeStringSize(const char* text, int code_page) {
  zarnik_log("CSordepWrapper::unicodeStringSize\n");
  if (!text) return 0;
  std::u16string wide;
  if (!host_codepage_to_utf16(static_cast<u32>(code_page), text, strlen(text), &wide)) return 0;
  return static_cast<int>(wide.size() + 1);
}

int CSordepWrapper::ansiStringSize(const char16_t* text, int code_page) {
  zarnik_log("CSordepWrapper::ansiStringSize\n");
  if (!text) return 0;
  std::string narrow;
  if (!host_utf16_to_codepage(static_cast<u32>(code_page), text,
                              units_before_zero(text, static_cast<size_t>(kMaxUnits)), &narrow))
    return 0;
  return static_cast<int>(narrow.size() + 1);
}

bool CSordepWrapper::convertAnsiToUnicode(const char* text, char16_t* out, int size,
                                          int code_page) {
  zarnik_log("CSordepWrapper::convertAnsiToUnicode\n");
  if (!text || !out) {
    zarnik_log("!! p_stringToConvert or p_convertedUnicodeString is NULL !!\n");
    return false;
  }
  if (size < 1) return false;
  std::u16string wide;
  host_codepage_to_utf16(static_cast<u32>(code_page), text, strlen(text), &wide);
  const size_t n = std::min(wide.size(), static_cast<size_t>(size) - 1);
  memcpy(out, wide.data(), n * sizeof(char16_t));
  out[n] = 0;
  return true;
}

bool CSordepWrapper::convertUnicodeToAnsi(const char16_t* text, char* out, int size,
                                          int code_page) {
  zarnik_log("CSordepWrapper::convertUnicodeToAnsi\n");
  if (!text || !out) {
    zarnik_log("!! p_unicodeStringToConvert or p_convertedString is NULL !!\n");
    return false;
  }
  if (size < 1) return false;
  std::string narrow;
  host_utf16_to_codepage(static_cast<u32>(code_page), text,
                         units_before_zero(text, static_cast<size_t>(kMaxUnits)), &narrow);
  const size_t n = std::min(narrow.size(), static_cast<size_t>(size) - 1);
  memcpy(out, narrow.data(), n);
  out[n] = '\0';
  return true;
}

// ---- Life ----

CSordepWrapper* CSordepWrapper::getInstance(const std::string& drive) {
  if (g_instance) return g_instance;
  if (drive.empty()) {
    zarnik_log("CSordepWrapper::getInstance must set the drive the first time\n");
    return nullptr;
  }
  s_drive() = drive;
  g_instance = new (std::nothrow) CSordepWrapper();
  return g_instance;
}

void CSordepWrapper::freeInstance() {
  delete g_instance;
  g_instance = nullptr;
  s_drive().clear();
}

CSordepWrapper::CSordepWrapper() {
  zarnik_log("CSordepWrapper::CSordepWrapper\n");
  const std::string& ini = zarnik_ini_path();
  zarnik_log("%s", ini.c_str());
  zarnik_log("\n");
  const std::string path = zarnik_service_path(ini, s_drive());
  zarnik_log("l_strAbsolutePath = %s\n", path.c_str());
  std::string why = "SordepPath is empty";
  if (!path.empty()) m_module = host_library_load(path.c_str(), &why);
  if (!m_module) {
    zarnik_log("Failed\n");
    zarnik_log("Reason : %s\n", why.c_str());
    return;
  }
  auto bind = [this](const char* name, const char* missing, auto* slot) {
    *slot =
        reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(host_library_entry(m_module, name));
    if (!*slot) zarnik_log("%s", missing);
  };
  bind("openSordepSession", "m_fncSordepOpen is NULL\n", &m_fncSordepOpen);
  bind("closeSordepSession", "m_fncSordepClose is NULL\n", &m_fncSordepClose);
  bind("readSordepValue", "m_fncSordepRead is NULL\n", &m_fncSordepRead);
  bind("writeSordepValue", "m_fncSordepWrite is NULL\n", &m_fncSordepWrite);
  bind("getVersion", "m_fncSordepVersion is NULL\n", &m_fncSordepVersion);
}

CSordepWrapper::~CSordepWrapper() {
  zarnik_log("CSordepWrapper::~CSordepWrapper\n");
  if (m_isSessionOpened) {
    const int r = close();
    if (r != 0) zarnik_log("!! Probleme a la fermeture de la session Sordep !! %d\n", r);
  }
  freeDll();
}

void CSordepWrapper::freeDll() {
  zarnik_log("CSordepWrapper::freeDll begin\n");
  host_library_free(m_module);
  m_module = nullptr;
  m_fncSordepOpen = nullptr;
  m_fncSordepClose = nullptr;
  m_fncSordepRead = nullptr;
  m_fncSordepWrite = nullptr;
  m_fncSordepVersion = nullptr;
  zarnik_log("CSordepWrapper::freeDll end\n");
}

// ---- Operations ----

int CSordepWrapper::open(const char* iso_language) {
  zarnik_log("CSordepWrapper::open\n");
  if (!m_fncSordepOpen) {
    zarnik_log("m_fncSordepOpen is NULL\n");
    return kZarnikNoCall;
  }
  if (!iso_language) {
    zarnik_log("!! Error p_Lang is NULL !!\n");
    return kZarnikNoCall;
  }
  // A language text longer than fr_FR would be cut by the six-unit buffer
  // the service reads: refused, the service not called.
  if (strlen(iso_language) > kLanguageMax) {
    zarnik_log("!! Error p_Lang is longer than %d characters !!\n", static_cast<int>(kLanguageMax));
    return kZarnikNoCall;
  }
  std::vector<char16_t> lang = service_buffer(kLanguageUnits);
  convertAnsiToUnicode(iso_language, lang.data(), kLanguageUnits, kHostDefaultCodePage);
  const int r = m_fncSordepOpen(lang.data());
  if (r == 0) {
    // The session's language changes only with a session opened for it: the
    // text before "_", or the whole text when it has none.
    m_isSessionOpened = true;
    const char* underscore = strchr(iso_language, '_');
    m_isoLangue = underscore ? std::string(iso_language, underscore) : iso_language;
  }
  zarnik_log("m_isoLangue=%s\n", m_isoLangue.c_str());
  return r;
}

int CSordepWrapper::close() {
  zarnik_log("CSordepWrapper::close\n");
  if (!m_fncSordepClose) {
    zarnik_log("m_fncSordepClose is NULL\n");
    return kZarnikNoCall;
  }
  const int r = m_fncSordepClose();
  if (r == 0) m_isSessionOpened = false;
  return r;
}

int CSordepWrapper::read_value(int id, std::string* value, std::string* language) {
  std::vector<char16_t> lang = service_buffer(kLanguageUnits);
  const int size = m_fncSordepRead(id, nullptr, 0, lang.data());
  zarnik_log("Taille du champs lu: %d\n", size);
  if (size <= 0) {
    zarnik_log("Read 1 error : %d\n", size);
    return size;
  }
  if (size > kMaxUnits) {
    zarnik_log("l_wcValue is NULL\n");
    return kZarnikMissing;
  }
  std::vector<char16_t> wide = service_buffer(size);
  lang.assign(lang.size(), 0);
  const int r = m_fncSordepRead(id, wide.data(), size, lang.data());
  if (r != 0) {
    zarnik_log("Read 2 error : %d\n", r);
    return r;
  }
  const int cp = CGestionSordep::getCodePage(m_isoLangue);
  host_utf16_to_codepage(static_cast<u32>(cp), wide.data(),
                         units_before_zero(wide.data(), static_cast<size_t>(size)), value);
  host_utf16_to_codepage(static_cast<u32>(cp), lang.data(),
                         units_before_zero(lang.data(), kLanguageUnits), language);
  // The host's language buffer holds six bytes: the language and its end.
  if (language->size() > kLanguageMax) language->resize(kLanguageMax);
  return 0;
}

int CSordepWrapper::read(int id, char* value, int value_length, char* language) {
  zarnik_log("CSordepWrapper::read\n");
  if (!m_isSessionOpened) {
    zarnik_log("m_isSessionOpened not opened\n");
    return kZarnikNoSession;
  }
  if (!m_fncSordepRead) {
    zarnik_log("m_fncSordepRead is NULL\n");
    return kZarnikMissing;
  }
  std::string text;
  std::string lang;
  if (value_length < 1) {
    // The size a host must give is the value's bytes in the session's code
    // page with the terminator (the service's UTF-16 units would be too few
    // for a double-byte code page), so the value is read to count them.
    zarnik_log("Calcul de la taille du buffer \xE0 allouer\n");
    const int r = read_value(id, &text, &lang);
    if (r != 0) return r;
    const int bytes = static_cast<int>(text.size() + 1);
    zarnik_log("taille de la cha\xEEne unicode \xE0 allouer: %d\n", bytes);
    return bytes;
  }
  zarnik_log("Lecture du param\xE8tre\n");
  const int r = read_value(id, &text, &lang);
  if (r != 0) return r;
  // A value that does not fit is not cut: the host gets "" and -4.
  if (!copy_fitting(text, value, value_length)) {
    zarnik_log("p_Value too small : %d bytes for %d\n", value_length,
               static_cast<int>(text.size() + 1));
    return kZarnikSmallBuffer;
  }
  if (language) memcpy(language, lang.c_str(), lang.size() + 1);
  // The value may be a secret: its length is logged, never its text.
  zarnik_log("p_Value length : %d\n", static_cast<int>(text.size()));
  zarnik_log("p_Lang : %s\n", lang.c_str());
  return 0;
}

int CSordepWrapper::write(int id, const char* value) {
  zarnik_log("CSordepWrapper::write\n");
  if (!m_isSessionOpened) {
    zarnik_log("m_isSessionOpened not opened\n");
    return kZarnikNoSession;
  }
  if (!m_fncSordepWrite) {
    zarnik_log("m_fncSordepWrite is NULL\n");
    return kZarnikMissing;
  }
  const int cp = CGestionSordep::getCodePage(m_isoLangue);
  const int size = unicodeStringSize(value, cp);
  zarnik_log("String to write length (including '\\0') : %d\n", size);
  if (size <= 0) {
    zarnik_log("l_size <= 0\n");
    return kZarnikNoText;
  }
  if (size > kMaxUnits) {
    zarnik_log("l_wcValue is NULL\n");
    return kZarnikMissing;
  }
  std::vector<char16_t> wide = service_buffer(size);
  convertAnsiToUnicode(value, wide.data(), size, cp);
  return m_fncSordepWrite(id, wide.data());
}

int CSordepWrapper::getVersion(char* version, int length) {
  zarnik_log("CSordepWrapper::getVersion\n");
  if (!m_fncSordepVersion) {
    zarnik_log("m_fncSordepVersion is NULL\n");
    return kZarnikMissing;
  }
  zarnik_log("p_lenVersion : %d\n", length);
  if (length <= 0) {
    zarnik_log("p_lenVersion <= 0\n");
    return kZarnikMissing;
  }
  if (length > kMaxUnits) {
    zarnik_log("l_wcVersion is NULL\n");
    return kZarnikMissing;
  }
  std::vector<char16_t> wide = service_buffer(length);
  const int r = m_fncSordepVersion(wide.data(), length);
  std::string text;
  host_utf16_to_codepage(kHostDefaultCodePage, wide.data(),
                         units_before_zero(wide.data(), static_cast<size_t>(length)), &text);
  // The service cuts its text to the units asked for, so a short buffer gets
  // the cut version and the service's answer. Only units filled without a
  // terminator leave no room for one: the host then gets "" and -4.
  if (!copy_fitting(text, version, length)) return kZarnikSmallBuffer;
  return r;
}
