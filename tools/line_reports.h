// The engine's "line N: text" reports, reshaped by the tools as FILE:LINE.
#pragma once
#include <string>

#include "base/value.h"

// The catalogue's text before the line number of the loader's "line #1: #2"
// report (message 12/6) as the engine expands it; "" when it has none.
std::string qel_tool_line_prefix();
// True when line is prefix, a number and ": ": *number and *rest (the text
// after ": ") are set; false leaves them as they were.
bool qel_tool_line_report(const std::string& prefix, const std::string& line, u32* number,
                          std::string* rest);
