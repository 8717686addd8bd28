// Our stand-in for the dealer-information service library: five functions
// over UTF-16 texts, with a control interface through which tests set
// values and answers, make the service misbehave, and read the calls made.
// SORDEP_WITHOUT names a function the build leaves out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#define SORDEP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entry {
  std::u16string value;
  std::u16string language;
};

struct Script {
  int open_result = 0;
  int close_result = 0;
  int read_error = 0;  // answered by every read when not 0
  int write_result = 0;
  int version_result = 0;
  int misbehaviour = 0;
};
Script g_script;
std::map<int, Entry> g_values_map;
std::u16string g_version_text = u"SORDEP 1.0";
std::string g_calls_text;
std::map<int, Entry>* const g_values = &g_values_map;
std::u16string* const g_version = &g_version_text;
std::string* const g_calls = &g_calls_text;

std::u16string from_utf8(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    char32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    while (more-- > 0 && *p) c = c << 6 | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string to_utf8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    char32_t c = *text;
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Each call is kept, and appended to the file SORDEP_RECORD names, so that
// calls made while a process exits can be read after it.
void record(const std::string& line) {
  *g_calls += line + "\n";
  if (const char* file = getenv("SORDEP_RECORD")) {
    if (FILE* f = fopen(file, "a")) {
      fprintf(f, "%s\n", line.c_str());
      fclose(f);
    }
  }
}

// Writes text into buf (n units): whole with its terminator, or, when the
// service is told to leave texts unterminated, the first n units only.
void put(const std::u16string& text, char16_t* buf, int n, bool unterminated) {
  if (unterminated) {
    for (int i = 0; i < n; ++i)
      buf[i] = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : u'x';
    return;
  }
  memcpy(buf, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

constexpr int kLanguageUnits = 6;
constexpr int kUnknownId = -7;
constexpr int kTooSmall = -8;

}  // namespace

// Misbehaviours the control interface can ask for (bits).
enum SordepMisbehaviour {
  kUnterminatedValues = 1,    // values and versions fill the buffer, no terminator
  kUnterminatedLanguage = 2,  // the language fills its six units, no terminator
  kShortSize = 4,             // the size answer is one unit short of the value
};

#if !defined(SORDEP_WITHOUT_OPEN)
SORDEP_EXPORT int openSordepSession(const char16_t* language) {
  record("open(" + to_utf8(language) + ")");
  return g_script.open_result;
}
#endif

#if !defined(SORDEP_WITHOUT_CLOSE)
SORDEP_EXPORT int closeSordepSession() {
  record("close");
  return g_script.close_result;
}
#endif

#if !defined(SORDEP_WITHOUT_READ)
SORDEP_EXPORT int readSordepValue(int id, char16_t* value, int length, char16_t* language) {
  record("read(" + std::to_string(id) + "," + (value ? "buffer" : "null") + "," +
         std::to_string(length) + ")");
  if (g_script.read_error != 0) return g_script.read_error;
  const auto it = g_values->find(id);
  if (it == g_values->end()) return kUnknownId;
  const Entry& e = it->second;
  const int size = static_cast<int>(e.value.size() + 1);
  if (language) {
    if (g_script.misbehaviour & kUnterminatedLanguage)
      put(e.language + u"XXXXXX", language, kLanguageUnits, true);
    else
      put(e.language.substr(0, kLanguageUnits - 1), language, kLanguageUnits, false);
  }
  if (!value) return g_script.misbehaviour & kShortSize ? size - 1 : size;
  const bool unterminated = (g_script.misbehaviour & (kUnterminatedValues | kShortSize)) != 0;
  if (!unterminated && length < size) return kTooSmall;
  put(e.value, value, length, unterminated);
  return 0;
}
#endif

#if !defined(SORDEP_WITHOUT_WRITE)
SORDEP_EXPORT int writeSordepValue(int id, const char16_t* value) {
  record("write(" + std::to_string(id) + "," + to_utf8(value) + ")");
  if (g_script.write_result == 0) (*g_values)[id].value = value ? value : u"";
  return g_script.write_result;
}
#endif

#if !defined(SORDEP_WITHOUT_VERSION)
SORDEP_EXPORT int getVersion(char16_t* buffer, int length) {
  record("version(" + std::to_string(length) + ")");
  if (!buffer || length < 1) return g_script.version_result;
  const bool unterminated = (g_script.misbehaviour & kUnterminatedValues) != 0;
  if (unterminated || length > static_cast<int>(g_version->size()))
    put(*g_version, buffer, length, unterminated);
  else
    put(g_version->substr(0, static_cast<size_t>(length) - 1), buffer, length, false);
  return g_script.version_result;
}
#endif

// ---- Control interface ----

SORDEP_EXPORT void sordep_control_reset() {
  g_script = Script{};
  g_values->clear();
  *g_version = u"SORDEP 1.0";
  g_calls->clear();
}

// Sets the value of id and its language (UTF-8 texts).
SORDEP_EXPORT void sordep_control_set_value(int id, const char* value, const char* language) {
  (*g_values)[id] = Entry{from_utf8(value), from_utf8(language)};
}

// The value of id as the service holds it (UTF-8), "" when it has none.
SORDEP_EXPORT const char* sordep_control_value(int id) {
  static std::string text;
  const auto it = g_values->find(id);
  text = it == g_values->end() ? "" : to_utf8(it->second.value.c_str());
  return text.c_str();
}

SORDEP_EXPORT void sordep_control_set_version(const char* version) {
  *g_version = from_utf8(version);
}

// The answer of open, close, every read (0: as the values say), write or
// version.
SORDEP_EXPORT void sordep_control_set_result(const char* function, int result) {
  const std::string f = function;
  if (f == "open") g_script.open_result = result;
  if (f == "close") g_script.close_result = result;
  if (f == "read") g_script.read_error = result;
  if (f == "write") g_script.write_result = result;
  if (f == "version") g_script.version_result = result;
}

SORDEP_EXPORT void sordep_control_misbehave(int bits) { g_script.misbehaviour = bits; }

// The calls made since the last reset, a line each.
SORDEP_EXPORT const char* sordep_control_calls() { return g_calls->c_str(); }
