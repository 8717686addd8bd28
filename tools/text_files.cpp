// Whole-file text reading and writing for the build-time tools.
#include "tools/text_files.h"

#include <fstream>
#include <sstream>

// Binary mode keeps the bytes unchanged; an empty file gives "" and true.
bool qel_tool_read_text(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

bool qel_tool_write_text(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes first, so a failed flush also makes the result false.
  out.close();
  return static_cast<bool>(out);
}
