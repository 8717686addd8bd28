// Starts a built program as a child process for the whole-program tests:
// its own working directory and environment, standard input from /dev/null,
// standard error kept in a file, the address space optionally capped.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

struct ProgramRun {
  std::string cwd{};               // working directory ("" keeps the test's)
  std::vector<std::string> env{};  // the whole environment; ASAN_OPTIONS is carried over
  std::string stderr_path{};       // file for standard error ("" keeps the test's)
  rlim_t address_limit = 0;        // RLIMIT_AS in bytes, 0 for none
};

struct ProgramExit {
  int status = -1;  // exit code, or 128 + signal when killed
  long ms = 0;      // wall time of the run
};

// Runs program with args (program itself is argv[0]) and waits for its end.
// A child that cannot be set up exits 126, one that cannot start 127.
inline ProgramExit run_program(const std::string& program, const std::vector<std::string>& args,
                               const ProgramRun& run) {
  std::vector<std::string> env = run.env;
  if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    int nul = open("/dev/null", O_RDONLY);
    if (nul < 0 || dup2(nul, 0) < 0) _exit(126);
    if (!run.stderr_path.empty()) {
      int err = open(run.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
    }
    rlimit cap{run.address_limit, run.address_limit};
    if (run.address_limit && setrlimit(RLIMIT_AS, &cap) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramExit done;
  done.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return done;
}
