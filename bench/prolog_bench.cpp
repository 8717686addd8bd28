// Naive reverse of a 30-element list and recursive Fibonacci of 20, written
// as text scripts (bench/prolog/programs.txt) and run by Pelvorn in batch
// mode, against the same programs (programs.pl) in SWI-Prolog, in the same
// run. Each benchmark times whole processes and subtracts the process's own
// start-up (a run that does nothing). Inferences are counted as SWI-Prolog
// counts them for these programs (496 for one naive reverse of 30 elements,
// 32 836 for Fibonacci of 20), so both systems get the same measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kNrevInferences = 496, kFibInferences = 32836;
// Runs in one process (programs.txt and programs.pl).
constexpr double kPelvornNrevRuns = 2000, kPelvornFibRuns = 10;
constexpr double kSwiNrevRuns = 200000, kSwiFibRuns = 200;

// Runs a program to its end; its wall time in seconds, or -1 when it could not.
double run(std::vector<std::string> argv, const std::string& dir) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string work_dir() {
  static std::string dir = [] {
    std::string t = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qel-bench-XXXXXX";
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

double pelvorn(const char* what) {
  setenv("TMPDIR", work_dir().c_str(), 1);
  return run({QEL_PELVORN_BINARY, "-d", QEL_PROLOG_APP_DIR, "-b", what}, work_dir());
}

double swipl(const char* what) {
  return run({"/usr/bin/swipl", "-q", "-g", std::string("run(") + what + ")", "-t", "halt",
              QEL_PROLOG_PROGRAMS},
             work_dir());
}

void measure(benchmark::State& state, double (*system)(const char*), const char* what, double runs,
             double inferences) {
  double total = 0;
  for (auto _ : state) {
    double base = system("none"), t = system(what);
    if (base < 0 || t < 0) {
      state.SkipWithError("the program could not run");
      return;
    }
    double net = t - base > 1e-6 ? t - base : 1e-6;
    state.SetIterationTime(net / runs);
    total += net;
  }
  double per_run = total / static_cast<double>(state.iterations()) / runs;
  state.counters["LIPS"] = inferences / per_run;
}

void BM_PelvornNaiveReverse30(benchmark::State& s) {
  measure(s, pelvorn, "nrev", kPelvornNrevRuns, kNrevInferences);
}
void BM_SwiPrologNaiveReverse30(benchmark::State& s) {
  measure(s, swipl, "nrev", kSwiNrevRuns, kNrevInferences);
}
void BM_PelvornFibonacci20(benchmark::State& s) {
  measure(s, pelvorn, "fib", kPelvornFibRuns, kFibInferences);
}
void BM_SwiPrologFibonacci20(benchmark::State& s) {
  measure(s, swipl, "fib", kSwiFibRuns, kFibInferences);
}

BENCHMARK(BM_PelvornNaiveReverse30)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwiPrologNaiveReverse30)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PelvornFibonacci20)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwiPrologFibonacci20)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace
