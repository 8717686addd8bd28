// Private temporary files.
#include "host/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string g_dir;
unsigned g_next = 0;
}  // namespace

const char* host_private_temp_dir() {
  if (g_dir.empty()) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qel-XXXXXX";
    if (!mkdtemp(tmpl.data())) return nullptr;
    g_dir = tmpl;
  }
  return g_dir.c_str();
}

int host_temp_file(char* name, size_t size) {
  const char* dir = host_private_temp_dir();
  if (!dir) return -1;
  for (int tries = 0; tries < 1000; ++tries) {
    int n = snprintf(name, size, "%s/~qel%u.tmp", dir, g_next++);
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
