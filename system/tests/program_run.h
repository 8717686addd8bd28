// Starts a built program as a child process for the whole-program tests:
// its own working directory and environment, standard input from /dev/null,
// standard error kept in a file, the address space optionally capped.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
  long cpu_ms = 0;  // processor time the child used (user and system)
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ProgramExit done;
  done.cpu_ms = usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000 +
                usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000;
  done.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return done;
}

// The whole content of a file ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes text as the whole content of a file; false when it cannot.
inline bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// One application run's world under a fresh directory of $TMPDIR (or /tmp):
// its temporary, program and working directories, each mode 0700. base is
// empty when they cannot be made.
struct RunDirs {
  std::string base, tmp, prog, work;
};
inline RunDirs make_run_dirs(const std::string& tag) {
  const char* t = getenv("TMPDIR");
  std::string base = std::string(t && *t ? t : "/tmp") + "/qel-" + tag + "-XXXXXX";
  if (!mkdtemp(base.data())) return {};
  RunDirs d{base, base + "/tmp", base + "/prog", base + "/work"};
  for (const std::string* p : {&d.tmp, &d.prog, &d.work})
    if (mkdir(p->c_str(), 0700) != 0) return {};
  return d;
}

// The environment of a batch run: its own TMPDIR, the C locale, a plain PATH.
inline std::vector<std::string> batch_env(const std::string& tmp) {
  return {"TMPDIR=" + tmp, "LANG=C", "PATH=/usr/bin:/bin"};
}
