// Output files that could not be written whole: the reason in words, the
// removal of what is left of them, cutting a file back, and the name a
// checked handle was opened by (for the line that says what was lost).
#pragma once
#include <cstdint>

#include "host/files.h"

// A short English text for a host error number (host/files.h): "disk full",
// "access denied", ...; "system error" for any other.
const char* host_error_text(int code);

// Deletes the named file when it is a regular file (never a device, a pipe,
// a directory, nor what a symbolic link points to): what is left of an
// output that could not be written whole. 0, or the error number (5 for
// anything that is not a regular file).
int host_remove_partial_output(const char* app_path);

// Cuts (or extends with zeros) the open file to size bytes; the position is
// not moved. 0 or the error number.
int host_file_truncate(host_file h, uint64_t size);

// The host path the handle was opened by ("" for a handle that is not open).
const char* host_file_path(host_file h);
