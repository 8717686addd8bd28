// Helpers of the tests that ask a Debian tool for the expected bytes: the
// output of a command, bytes written as hexadecimal text and back, and a
// text's bytes in a Windows code page.
#pragma once
#include <cstdio>
#include <string>

inline std::string hex_of(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

inline std::string bytes_of_hex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The standard output of a shell command line (the test's own text).
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The bytes of a UTF-8 text in a Windows code page, by Python's codecs
// (characters the code page lacks become '?').
inline std::string python_encoded(const std::string& utf8, int code_page) {
  return bytes_of_hex(command_output(
      "/usr/bin/python3 -c \"import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode("
      "'utf-8').encode('cp" +
      std::to_string(code_page) + "', errors='replace').hex())\" " + hex_of(utf8)));
}
