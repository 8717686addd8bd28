// LANGUE.INI, the sentence library's settings file, and its trace output.
#pragma once
#include <initializer_list>
#include <string>

// Classes and objects a host of the library reaches by name.
#define SM_EXPORT __attribute__((visibility("default")))

// Reader and writer of LANGUE.INI; every object shares the one file name.
class SM_EXPORT ConfigFile {
 public:
  ConfigFile();
  ~ConfigFile();
  // The file name: LANGUE.INI in the directory of the module path given
  // (application form, '\' separators), or "LANGUE.INI" alone when the path
  // names no directory.
  static void init(const std::string& modulePath);
  // value := [section] key, or "" (at most 4095 bytes).
  void getString(const char* section, const char* key, std::string& value);
  // [section] key as a decimal integer, 0 when missing.
  int getInt(const char* section, const char* key);
  // Write [section] key; the file is replaced whole in one step.
  void setString(const char* section, const char* key, const char* value);
  void setInt(const char* section, const char* key, int value);
  std::string GetFileName();

  static std::string m_sConfigFile;
};

// Trace output: nowhere, to the debugger output or appended to a file.
class SM_EXPORT Output {
 public:
  Output();
  ~Output();
  // Reads [SM] OutputMode and OutputFile; "FILE" deletes an earlier trace
  // file (a regular file of the process's user only, never a link).
  static void init();
  // Writes text unchanged (nullptr writes nothing).
  void outPut(const char* text);

  enum { kNone = 0, kDebugger = 1, kFile = 2 };
  static int m_eConfig;
  static std::string m_sOutputFile;
};

// True when trace pieces go somewhere (callers skip building long ones).
bool sm_tracing();
// Writes each piece to the trace, in order.
void sm_trace(std::initializer_list<std::string> pieces);
