// The debugger output of a headless host: texts sent to it are kept in the
// process's sink, which tests read and clear, and appended as bytes to the
// file named by the environment variable QEL_DEBUG_SINK when it is set (the
// way a test watches a library that carries its own copy of this layer).
#pragma once
#include <string>

// Sends text (zero-terminated bytes, unchanged) to the debugger output;
// nullptr sends nothing.
void host_debug_output(const char* text);
// Everything sent since the last clear.
const std::string& host_debug_sink_text();
void host_debug_sink_clear();
