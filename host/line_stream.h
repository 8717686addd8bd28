// A write stream whose text is handed, one complete line at a time, to a
// callback: lets a tool reshape the trace lines the engine writes.
#pragma once
#include <cstdio>

// Called with each line written (without its line feed, zero-terminated).
using host_line_fn = void (*)(const char* line, void* user);

// Opens a write-only stream that calls fn(line, user) for every line written
// to it; a last line without a line feed is handed over at fclose. nullptr
// when the stream cannot be made. The caller closes it with fclose.
FILE* host_line_stream(host_line_fn fn, void* user);
