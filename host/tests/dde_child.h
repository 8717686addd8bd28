// A DDE server in a child process, for the tests and benchmarks of
// conversations between processes.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <string>

#include "host/dde.h"

// Forks a child that starts afresh, serves service with serve from the DDE
// directory dir, says through a pipe when it is ready and then serves until
// it is killed. The child's pid, or -1 when no pipe or no child could be
// made; *ready tells whether the child said it was ready within wait_ms.
inline pid_t fork_dde_server(const std::string& dir, HostDdeCallback serve, const char* service,
                             int wait_ms, bool* ready) {
  *ready = false;
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    host_dde_reset();
    host_dde_set_directory(dir);
    u32 in = host_dde_initialize(serve, kDdeServer);
    if (!host_dde_name_service(in, host_dde_string(in, service), true)) _exit(2);
    if (write(p[1], "!", 1) != 1) _exit(3);
    for (;;) {
      host_dde_wait_readable(-1);
      host_dde_pump();
    }
  }
  close(p[1]);
  pollfd f{p[0], POLLIN, 0};
  char c = 0;
  *ready = pid > 0 && poll(&f, 1, wait_ms) == 1 && read(p[0], &c, 1) == 1;
  close(p[0]);
  return pid;
}
