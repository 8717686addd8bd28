// The dealer-information library's inside: its debug log, the code page of
// a session's language and the one wrapper of the outside service, which
// speaks UTF-16 and is loaded from the path Zarnik.ini names.
#pragma once
#include <string>

// ---- Debug log ----

// Writes one formatted line (format is the library's own text, never data)
// to the enabled outputs; a line over 1023 bytes is cut to 1022 and "\n".
void zarnik_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the outputs up; an unopenable file leaves only the debugger output.
void zarnik_log_open(bool to_debugger, bool to_file, const char* file_path);
void zarnik_log_close();

// ---- Code page of a session ----

class CGestionSordep {
 public:
  // The code page of the language code iso_langue (874, 932, 936, 1250,
  // 1251, 1253, 1254, else 1252).
  static int getCodePage(const std::string& iso_langue);
};

// ---- The service wrapper ----

// Codes of the wrapper itself; every other answer is the service's own.
enum ZarnikCode : int {
  kZarnikNoCall = 1,        // open or close could not call the service
  kZarnikSmallBuffer = -4,  // the host's buffer is missing or too small
  kZarnikNoText = -2,       // no text to write
  kZarnikNoSession = -3,    // read or write without an open session
  kZarnikMissing = -12,     // a missing function, or a buffer that cannot be made
};

class CSordepWrapper {
 public:
  // The wrapper; it is made on the first call, which must give the drive
  // ("\", "X:\" or "\\server\share\"): without one and without a wrapper,
  // nullptr.
  static CSordepWrapper* getInstance(const std::string& drive);
  static void freeInstance();

  int open(const char* iso_language);
  int close();
  int read(int id, char* value, int value_length, char* language);
  int write(int id, const char* value);
  int getVersion(char* version, int length);

  // UTF-16 units an 8-bit text needs, terminator included; bytes a UTF-16
  // text needs, terminator included.
  static int unicodeStringSize(const char* text, int code_page);
  static int ansiStringSize(const char16_t* text, int code_page);
  // Zero-terminated conversions into a buffer of size units or bytes (the
  // result cut there, always terminated when size > 0); false when a pointer
  // is null.
  static bool convertAnsiToUnicode(const char* text, char16_t* out, int size, int code_page);
  static bool convertUnicodeToAnsi(const char16_t* text, char* out, int size, int code_page);

  CSordepWrapper(const CSordepWrapper&) = delete;
  CSordepWrapper& operator=(const CSordepWrapper&) = delete;

 private:
  using OpenFn = int (*)(const char16_t*);
  using CloseFn = int (*)();
  using ReadFn = int (*)(int, char16_t*, int, char16_t*);
  using WriteFn = int (*)(int, const char16_t*);
  using VersionFn = int (*)(char16_t*, int);

  CSordepWrapper();
  ~CSordepWrapper();
  void freeDll();
  // The service's value of id as 8-bit text in the session's code page, and
  // its language; the service's or the wrapper's code when it fails.
  int read_value(int id, std::string* value, std::string* language);

  bool m_isSessionOpened = false;
  std::string m_isoLangue;
  void* m_module = nullptr;
  OpenFn m_fncSordepOpen = nullptr;
  CloseFn m_fncSordepClose = nullptr;
  ReadFn m_fncSordepRead = nullptr;
  WriteFn m_fncSordepWrite = nullptr;
  VersionFn m_fncSordepVersion = nullptr;
};
