// C_Logger, ModulePath and C_Lock.
#include "libs/common/logger.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "host/clock.h"
#include "host/debug_sink.h"
#include "host/files.h"
#include "host/lib_files.h"
#include "host/profile.h"
#include "libs/common/named_lock_guard.h"

namespace {

// The buffer for the module path; ModulePath::Instance passes this size to the host.
constexpr size_t kModulePathMax = 1024;
constexpr size_t kLongText = 1023;
constexpr size_t kShortText = 16;
// max_logfile_size counts thousands of bytes, and the size is divided before it is compared. With
// a limit of 5, a 5999-byte file gives 5 and stays; a 6000-byte file gives 6 and rotates.
constexpr int kBytesPerUnit = 1000;
constexpr const char* kLogName = "logTolvarn.log";
constexpr const char* kIniName = "Tolvarn.ini";
constexpr const char* kSection = "TRACE";
constexpr const char* kLockName = "ConcurrentAccessMutex";

// The host's debugger sink is not made for several threads at once: the
// logger's threads take turns.
std::mutex g_debug_mutex;

// Every write to the debugger sink goes through here, so each text reaches it whole.
void debug_output(const char* text) {
  std::lock_guard<std::mutex> guard(g_debug_mutex);
  host_debug_output(text);
}

// Reads a key of the [TRACE] section into a buffer of size bytes. The string is cut to the count
// the host reports, so the result never carries the padding nulls.
std::string profile_text(const std::string& ini, const char* key, const char* def, size_t size) {
  std::string out(size, '\0');
  size_t n = host_private_profile_string(ini.c_str(), kSection, key, def, out.data(), size);
  out.resize(n);
  return out;
}

// Size of a file in bytes, or -1 when it cannot be read.
long long file_size(const std::string& path) {
  HostStat st;
  // A directory counts as unreadable, so rotation leaves a directory of that name alone.
  if (host_stat(path.c_str(), &st) != 0 || st.is_dir) return -1;
  return static_cast<long long>(st.size);
}

// Builds "stamp - LEVEL_NAME - text" and a newline. Only the day is padded to two digits; month,
// year and time are not, so five past nine prints as 9:5.
std::string line_text(int level, const char* text) {
  HostLocalTime t{};
  host_local_time(host_clock().now(), &t);
  char stamp[64];
  // 64 bytes holds six int fields with their separators.
  snprintf(stamp, sizeof stamp, "%02d/%d/%d %d:%d:%d", t.day, t.month, t.year, t.hour, t.minute,
           t.second);
  return std::string(stamp) + " - " + C_Logger::LevelName(level) + " - " + text + "\n";
}

}  // namespace

// Directory keeps the separator: "/opt/app/tool" gives FileName "tool" and Directory "/opt/app/".
// Drive is never set here.
ModulePath ModulePath::Split(const std::string& path) {
  ModulePath m;
  size_t last = path.find_last_of("/\\");
  if (path.empty() || last == std::string::npos || (path[0] != '/' && path[0] != '\\')) return m;
  m.FileName = path.substr(last + 1);
  m.Directory = path.substr(0, last + 1);
  return m;
}

const ModulePath& ModulePath::Instance() {
  // Built once, on first call. A host query that fails leaves an empty path, so every part is
  // empty. The logger's paths then become the bare file names.
  static const ModulePath instance = [] {
    char path[kModulePathMax] = {};
    std::string host;
    // Backslashes become '/' so that a path in either form splits the same way.
    if (host_module_file_name(path, sizeof path)) {
      host = path;
      for (char& c : host) {
        if (c == '\\') c = '/';
      }
    }
    return Split(host);
  }();
  return instance;
}

// One handle per process, through Instance; it is closed only when the static is destroyed at
// exit.
C_Lock::C_Lock() : m_lock(host_named_lock_open(kLockName)) {}

C_Lock::~C_Lock() { host_named_lock_close(m_lock); }

C_Lock& C_Lock::Instance() {
  static C_Lock instance;
  return instance;
}

// m_levels maps the ini's log_level text, such as "WARN", to its number for the constructor's
// lookup.
C_Logger::C_Logger()
    : m_levels{{"UNDEFINED", 0}, {"FATAL", 1}, {"ERROR", 2}, {"WARN", 3},
               {"INFO", 4},      {"DEBUG", 5}, {"TRACE", 6}} {
  const std::string& dir = ModulePath::Instance().Directory;
  logFilePath = dir + kLogName;
  std::string ini = dir + kIniName;
  // A missing or unknown log_level gives 0, so Log writes to the file only lines of level 0 or
  // below.
  auto level = m_levels.find(profile_text(ini, "log_level", "", kLongText));
  logLevel = level == m_levels.end() ? 0 : level->second;
  // Missing keys read as 0. maxNbLogFiles 0 keeps RotateFiles' loop from running. maxLogFileSize 0
  // counts any file of 1000 bytes or more as too large.
  maxNbLogFiles =
      static_cast<int>(host_private_profile_int(ini.c_str(), kSection, "max_nb_logfiles", 0));
  maxLogFileSize =
      static_cast<int>(host_private_profile_int(ini.c_str(), kSection, "max_logfile_size", 0));
  // Only the exact text "yes" turns a switch on; the defaults "" and "false" both leave it off.
  debug = profile_text(ini, "debug", "", kLongText) == "yes";
  screenOutput = profile_text(ini, "screenOutput", "false", kShortText) == "yes";
  fileOutput = profile_text(ini, "fileOutput", "false", kShortText) == "yes";
}

C_Logger& C_Logger::Instance() {
  static C_Logger instance;
  return instance;
}

const char* C_Logger::LevelName(int level) {
  static const char* const kNames[] = {"UNDEFINED_LOG_LEVEL", "FATAL_LOG_LEVEL", "ERROR_LOG_LEVEL",
                                       "WARN_LOG_LEVEL",      "INFO_LOG_LEVEL",  "DEBUG_LOG_LEVEL",
                                       "TRACE_LOG_LEVEL"};
  // Levels outside 1..6, 0 included, get the UNDEFINED name.
  return level >= 1 && level <= 6 ? kNames[level] : kNames[0];
}

void C_Logger::Log(const char* text, int level) {
  // While debug is off, every call writes the notice, even one with null text.
  if (!debug) {
    debug_output("Trace Disabled !!!");
    return;
  }
  if (screenOutput && text) {
    debug_output((std::string(text) + "\n").c_str());
  }
  if (!fileOutput) return;
  // The named lock spans the rotation and the append, so writers in other processes do not rotate
  // and append at once.
  NamedLockGuard guard(C_Lock::Instance().Lock());
  // Rotation runs before the level test, so a call whose line is filtered out can still rotate the
  // file.
  RotateFiles();
  if (level > logLevel || !text) return;
  std::string line = line_text(level, text);
  // One write on an append descriptor: lines of several writers never mix.
  host_append_own_file(logFilePath.c_str(), line.data(), line.size());
}

void C_Logger::RotateFiles() {
  long long size = file_size(logFilePath);
  // A missing file (-1) or one within the limit needs no rotation.
  if (size == -1 || size / kBytesPerUnit <= maxLogFileSize) return;
  size_t dot = logFilePath.rfind('.');
  if (dot == std::string::npos) return;
  std::string base = logFilePath.substr(0, dot);
  std::string ext = logFilePath.substr(dot);
  // Each old file moves one place up, the oldest being replaced. A move
  // that fails stops here: the files not yet moved, the current log among
  // them, stay as they are (the original went on deleting them).
  for (int n = maxNbLogFiles - 1; n >= 1; --n) {
    // With maxNbLogFiles 3, the pass with n 2 moves logTolvarn2.log to logTolvarn3.log, and the
    // pass with n 1 moves logTolvarn.log to logTolvarn2.log.
    std::string source = n == 1 ? logFilePath : base + std::to_string(n) + ext;
    std::string target = base + std::to_string(n + 1) + ext;
    // A missing source leaves a gap in the numbers, which is skipped.
    if (file_size(source) < 0) continue;
    // The target is removed first, so the move does not meet an existing file.
    host_remove_file(target.c_str());
    if (host_rename(source.c_str(), target.c_str()) != 0) return;
  }
}

// Has the BoardLogFn signature, so it can be given to SetBoardLogHook.
void LogThroughLogger(const char* text, int level) { C_Logger::Instance().Log(text, level); }
