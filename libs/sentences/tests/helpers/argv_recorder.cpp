// A program that records how it was started: its working directory, then
// each argument on a line of its own, into the file named by
// ARGV_RECORD_FILE (appended, so that several starts can be told apart).
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* file = std::getenv("ARGV_RECORD_FILE");
  if (!file) return 1;
  char cwd[4096];
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  for (int i = 0; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  out << "end\n";
  return 0;
}
