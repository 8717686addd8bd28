// C_Logger: the leveled log of the measurement library, configured by the
// [TRACE] section of Tolvarn.ini in the host program's directory, written
// to the debugger output and to logTolvarn.log (rotated by size) under the
// named lock "ConcurrentAccessMutex".
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "host/named_lock.h"

// The host program's executable file: its name, its directory (ending in a
// separator) and its drive (empty on this system, whose paths have none).
struct ModulePath {
  std::string FileName;
  std::string Directory;
  std::string Drive;
  static const ModulePath& Instance();
  // Splits a path at its last separator ('/' or '\'); a path without one,
  // or one that is not absolute, leaves every part empty.
  static ModulePath Split(const std::string& path);
};

// The named lock that orders log writes across threads and processes.
class C_Lock {
 public:
  static C_Lock& Instance();
  HostNamedLock* Lock() const { return m_lock; }
  ~C_Lock();

 private:
  C_Lock();
  HostNamedLock* m_lock;
};

class C_Logger {
 public:
  static C_Logger& Instance();
  // Writes one line: to the debugger output when screenOutput is set, and
  // (when fileOutput is set and level is not above logLevel) as one append
  // to the log file after rotating it. Nothing but "Trace Disabled !!!" to
  // the debugger output while debug is off.
  void Log(const char* text, int level);
  // The name written into a line for a level.
  static const char* LevelName(int level);
  // Rotates the log file when it has grown above maxLogFileSize thousands
  // of bytes. A move that fails stops the rotation and deletes nothing.
  void RotateFiles();

  std::string logFilePath;
  int maxLogFileSize = 0;
  int maxNbLogFiles = 0;
  int logLevel = 0;
  bool debug = false;
  bool screenOutput = false;
  bool fileOutput = false;

 private:
  C_Logger();
  std::map<std::string, int> m_levels;
};

// The logging hook of the shared board code that writes through C_Logger.
void LogThroughLogger(const char* text, int level);
