// Whole-file text reading and writing shared by the build-time tools.
#pragma once
#include <string>

// The placeholder the built-in reference shows for a built-in that has no
// one-line description yet.
inline constexpr const char* kReferencePlaceholder = "**(no description yet)**";

// Reads the whole file at path into *out; false when it cannot be read.
bool qel_tool_read_text(const char* path, std::string* out);
// Writes text as the whole content of the file at path; false when it
// cannot be written completely.
bool qel_tool_write_text(const char* path, const std::string& text);
