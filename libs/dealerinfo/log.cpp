// The dealer-information library's debug log: the debugger sink, a log file
// of the process's user, or both.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/debug_sink.h"
#include "host/lib_files.h"
#include "libs/dealerinfo/sordep_wrapper.h"

namespace {

constexpr size_t kLineBuffer = 1024;

struct LogState {
  bool enabled = false;
  bool to_debugger = false;
  bool to_file = false;
  std::string file;
};
// Reached through a function: the library's attach runs before the
// initialisers of namespace-scope objects.
LogState& g_log_state() {
  static LogState state;
  return state;
}

}  // namespace

void zarnik_log_open(bool to_debugger, bool to_file, const char* file_path) {
  LogState& g_log = g_log_state();
  g_log_state() = LogState{};
  g_log.to_debugger = to_debugger;
  // The log file is appended to line by line, never through a link and only
  // when it is the user's own regular file (created 0600): an unusable file
  // leaves the debugger output alone, as an unopenable one did.
  if (to_file && file_path && *file_path && host_append_own_file(file_path, "", 0) == 0) {
    g_log.to_file = true;
    g_log.file = file_path;
  }
  g_log.enabled = g_log.to_debugger || g_log.to_file;
  zarnik_log("[LOG] Enabled\n");
}

void zarnik_log_close() { g_log_state() = LogState{}; }

void zarnik_log(const char* format, ...) {
  const LogState& g_log = g_log_state();
  if (!g_log.enabled) return;
  char line[kLineBuffer] = {};
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) {
    snprintf(line, sizeof line, "%s",
             "[ERROR] log () : Erreur de construction de la chaine de debug\n");
  } else if (static_cast<size_t>(n) >= sizeof line) {
    // A longer line keeps its first 1022 bytes and its end of line.
    line[sizeof line - 2] = '\n';
    line[sizeof line - 1] = '\0';
  }
  if (g_log.to_debugger) host_debug_output(line);
  if (g_log.to_file) host_append_own_file(g_log.file.c_str(), line, strlen(line));
}
