// What the benchmarks that run a peer program share: a fresh directory for
// their files, and a program run to its end with its standard streams
// redirected, timed on the wall clock.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// A new directory $TMPDIR/<prefix>-XXXXXX (under /tmp without TMPDIR).
inline std::string bench_dossier(const char* prefix) {
  std::string t =
      std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/" + prefix + "-XXXXXX";
  return std::string(mkdtemp(t.data()));
}

// The files a run's standard input, output and error are opened on (none:
// the benchmark's own).
struct BenchFlux {
  const char* entree = nullptr;
  const char* sortie = nullptr;  // created or emptied
  const char* erreur = nullptr;  // created or emptied
};

// Runs argv (argv[0] the program's path) to its end with its streams
// redirected; the wall time in seconds from the start to the end, its wait
// status into *status, or -1 when it could not start.
inline double bench_lance(std::vector<std::string> argv, const BenchFlux& flux, int* status) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (flux.entree) posix_spawn_file_actions_addopen(&fa, 0, flux.entree, O_RDONLY, 0);
  if (flux.sortie)
    posix_spawn_file_actions_addopen(&fa, 1, flux.sortie, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (flux.erreur)
    posix_spawn_file_actions_addopen(&fa, 2, flux.erreur, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto debut = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  waitpid(pid, status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}
