// Pelvorn against SWI-Prolog on the programs of bench/prolog (programs.txt
// run by Pelvorn in batch mode, programs.pl by swipl): naive reverse of 15,
// 30 and 60 elements, Fibonacci of 20 and 24, a 100 000-turn slot loop
// (SWI-Prolog's global variables), a 10 000-element list built and summed,
// a recursion 100 000 calls deep, 100 000 and 800 000 new atoms (the second
// should cost about eight times the first), and lists of 1 000, 2 000,
// 4 000 and 8 000 pairs built (per list, each about twice the one before
// while the cost is linear). Each benchmark runs the two
// systems in interleaved rounds and times whole processes by the processor
// time the child used (user and system, so that the load of the machine
// counts little), subtracting a run that does nothing. Both systems are
// credited with the inferences SWI-Prolog counts for one run of the
// workload, asked of swipl itself. The deep recursion also reports each
// system's peak resident memory above the empty run's, per level. Every run
// is checked: a Pelvorn run must end its trace with the line its program
// writes when the work was done whole (the list's sum, the last atom made,
// the head of the last list), a swipl run must exit 0; a run that did not
// stops the benchmark with an error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 7;
constexpr double kDeepLevels = 100000;
constexpr double kBytesPerKilobyte = 1024;

// One finished child: processor seconds and peak resident kilobytes, or
// seconds -1 when it did not run to a normal end.
struct Child {
  double seconds = -1;
  double max_rss_kb = 0;
  double wall_seconds = 0;
};

// Runs argv in dir with standard output sent to `out` ("/dev/null" or a file).
Child run(std::vector<std::string> argv, const std::string& dir, const std::string& out) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  Child c;
  if (rc != 0) return c;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return c;
  c.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  c.seconds = secs(use.ru_utime) + secs(use.ru_stime);
  c.max_rss_kb = static_cast<double>(use.ru_maxrss);
  return c;
}

std::string work_dir() {
  static std::string dir = [] {
    std::string t = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qel-bench-XXXXXX";
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

std::string read_text(const std::string& path) {
  std::string s;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) s.append(buf, n);
    fclose(in);
  }
  return s;
}

// The trace lines a Pelvorn run of `what` ends with when it did its work.
std::string expected_end(const std::string& what) {
  std::string end;
  if (what == "list") end = "somme: " + std::to_string(10000L * 10001 / 2) + "\n";
  if (what == "atoms100k") end = "dernier: at_99999\n";
  if (what == "atoms800k") end = "dernier: at_799999\n";
  if (what == "pairs2000") end = "tete: 2000\n";
  if (what == "pairs8000") end = "tete: 8000\n";
  if (what == "pairs1000") end = "tete: 1000\n";
  if (what == "pairs4000") end = "tete: 4000\n";
  return end + "fin: \"" + what + "\"\n";
}

// A run whose trace does not end as its program ends a whole run counts as
// not run.
Child pelvorn_in(const std::string& app_dir, const std::string& what) {
  setenv("TMPDIR", work_dir().c_str(), 1);
  const std::string trace = work_dir() + "/pelvorn.txt";
  remove(trace.c_str());
  Child c = run({QEL_PELVORN_BINARY, "-d", app_dir, "-b", what}, work_dir(), "/dev/null");
  const std::string t = read_text(trace), end = expected_end(what);
  if (t.size() < end.size() || t.compare(t.size() - end.size(), end.size(), end) != 0)
    c.seconds = -1;
  return c;
}

Child swipl_on(const std::string& programs, const std::string& goal) {
  return run({"/usr/bin/swipl", "-q", "-g", goal, "-t", "halt", programs}, work_dir(),
             work_dir() + "/swipl.out");
}

Child pelvorn(const std::string& what) { return pelvorn_in(QEL_PROLOG_APP_DIR, what); }
Child swipl(const std::string& goal) { return swipl_on(QEL_PROLOG_PROGRAMS, goal); }

// SWI-Prolog's inference count for one run of the workload, 0 when unknown.
double swi_inferences(const std::string& what) {
  if (swipl("inferences(" + what + ")").seconds < 0) return 0;
  FILE* in = fopen((work_dir() + "/swipl.out").c_str(), "r");
  double n = 0;
  if (in && fscanf(in, "%lf", &n) != 1) n = 0;
  if (in) fclose(in);
  return n;
}

double minimum(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The counters of interleaved rounds: each system's minimum and median in
// `unit` (seconds times `scale`) and the minimum and median of the ratios.
void report_times(benchmark::State& state, const std::vector<double>& ours,
                  const std::vector<double>& theirs, const std::vector<double>& ratio,
                  const std::string& unit, double scale) {
  state.counters["pelvorn_min_" + unit] = minimum(ours) * scale;
  state.counters["pelvorn_med_" + unit] = median(ours) * scale;
  state.counters["swi_min_" + unit] = minimum(theirs) * scale;
  state.counters["swi_med_" + unit] = median(theirs) * scale;
  state.counters["ratio_min"] = minimum(ratio);
  state.counters["ratio_med"] = median(ratio);
}

// The workload and the run counts of its two programs (programs.txt's and
// programs.pl's).
struct Workload {
  const char* name;
  double pelvorn_runs;
  double swi_runs;
};

// Seconds per run of one round: the run minus the empty run; and the peak
// resident kilobytes above the empty run's.
struct Round {
  double seconds = -1;
  double rss_kb = 0;
};

template <class System>
Round round_of(System system, const std::string& what, const std::string& none, double runs) {
  Child base = system(none), t = system(what);
  if (base.seconds < 0 || t.seconds < 0) return {};
  return {std::max(t.seconds - base.seconds, 1e-9) / runs, t.max_rss_kb - base.max_rss_kb};
}

// False, with the benchmark stopped on an error, when either side's run
// did not do its work (a negative time).
bool fait_son_travail(benchmark::State& state, double pelvorn_s, double swi_s) {
  if (pelvorn_s >= 0 && swi_s >= 0) return true;
  state.SkipWithError(pelvorn_s < 0 ? "the Pelvorn run did not do its work"
                                    : "the swipl run did not do its work");
  return false;
}

// Runs `rounds` interleaved rounds, `one` giving each round's figures for
// Pelvorn and SWI-Prolog in seconds (negative: the run did not do its
// work, which stops the benchmark), and reports them.
template <class OneRound>
void interleaved(benchmark::State& state, int rounds, OneRound one, const std::string& unit,
                 double scale) {
  std::vector<double> ours, theirs, ratio;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      const auto [p, s] = one();
      if (!fait_son_travail(state, p, s)) return;
      ours.push_back(p);
      theirs.push_back(s);
      ratio.push_back(p / s);
    }
    state.SetIterationTime(median(ours));
  }
  report_times(state, ours, theirs, ratio, unit, scale);
}

void compare(benchmark::State& state, const Workload& w) {
  const double inferences = swi_inferences(w.name);
  std::vector<double> ours, theirs, ratio, ours_kb, theirs_kb;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Round p = round_of(pelvorn, w.name, "none", w.pelvorn_runs);
      Round s = round_of(swipl, std::string("run(") + w.name + ")", "run(none)", w.swi_runs);
      if (!fait_son_travail(state, p.seconds, s.seconds)) return;
      ours.push_back(p.seconds);
      theirs.push_back(s.seconds);
      ratio.push_back(p.seconds / s.seconds);
      ours_kb.push_back(p.rss_kb);
      theirs_kb.push_back(s.rss_kb);
    }
    state.SetIterationTime(median(ours));
  }
  report_times(state, ours, theirs, ratio, "us", 1e6);
  state.counters["inferences"] = inferences;
  state.counters["pelvorn_LIPS"] = inferences / median(ours);
  state.counters["swi_LIPS"] = inferences / median(theirs);
  if (std::string(w.name) == "deep") {
    state.counters["pelvorn_bytes_per_level"] = median(ours_kb) * kBytesPerKilobyte / kDeepLevels;
    state.counters["swi_bytes_per_level"] = median(theirs_kb) * kBytesPerKilobyte / kDeepLevels;
  }
}

constexpr Workload kWorkloads[] = {
    {"nrev15", 4000, 200000}, {"nrev30", 1000, 50000}, {"nrev60", 200, 10000},
    {"fib20", 10, 100},       {"fib24", 2, 20},        {"slots", 5, 20},
    {"list", 1, 500},         {"deep", 1, 1},          {"atoms100k", 1, 1},
    {"atoms800k", 1, 1},      {"pairs2000", 41, 2000}, {"pairs8000", 11, 500},
    {"pairs1000", 81, 4000},  {"pairs4000", 21, 1000},
};

void BM_PelvornAgainstSwiProlog(benchmark::State& state) {
  compare(state, kWorkloads[state.range(0)]);
}

void workload_names(benchmark::internal::Benchmark* b) {
  b->ArgName("workload");
  for (size_t i = 0; i < std::size(kWorkloads); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_PelvornAgainstSwiProlog)
    ->Apply(workload_names)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// Start-up: a run that does nothing, from exec to its end (the batch
// procedure's first goal writes the line the run is checked by), in wall
// time, against swipl's empty run; interleaved rounds.
void BM_StartUpAgainstSwiProlog(benchmark::State& state) {
  constexpr int kStartRounds = 21;
  interleaved(
      state, kStartRounds,
      [] {
        Child p = pelvorn("none"), s = swipl("run(none)");
        return std::pair{p.seconds < 0 ? -1 : p.wall_seconds, s.seconds < 0 ? -1 : s.wall_seconds};
      },
      "ms", 1e3);
}

BENCHMARK(BM_StartUpAgainstSwiProlog)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Facts chosen by their first argument: a procedure of N facts fait(I, V),
// I = 1 .. N, each looked up once per pass by its bound first argument, in
// passes of 8000 lookups (8000 / N passes of N). Both programs are written
// here with the same facts; Pelvorn's is compiled into its own start image.
// The empty run loads the same facts, so that only the lookups are timed.
constexpr int kLookupsPerRun = 8000;
constexpr int kPelvornFactRuns = 100;
constexpr int kSwiFactRuns = 500;

std::string facts_app(int n) {
  const std::string dir = work_dir() + "/facts" + std::to_string(n);
  if (access((dir + "/pelvorn.qvo").c_str(), R_OK) == 0) return dir;
  mkdir(dir.c_str(), 0700);
  const int passes = kLookupsPerRun / n;
  std::string p = "batch(Quoi) :-\n    selon(Quoi, [[\"facts\", facts_runs(" +
                  std::to_string(passes * kPelvornFactRuns) +
                  ")]]),\n    affiche_texte_valeur(\"fin\", Quoi).\n"
                  "facts_runs(K) :-\n    I is 0,\n    tant_que(I < K, [lookups, I is I + 1]).\n"
                  "lookups :-\n    I is 1,\n    tant_que(I <= " +
                  std::to_string(n) + ", [fait(I, _), I is I + 1]).\n";
  std::string q =
      "lookups(I, N) :- I > N, !.\nlookups(I, N) :- fait(I, _), J is I + 1, lookups(J, N).\n"
      "passes(0) :- !.\npasses(K) :- lookups(1, " +
      std::to_string(n) +
      "), K1 is K - 1, passes(K1).\n"
      "run(none) :- !.\nrun(facts(R)) :- R > 0, passes(" +
      std::to_string(passes) + "), R1 is R - 1, run(facts(R1)).\nrun(facts(0)).\n";
  for (int i = 1; i <= n; ++i) {
    p += "fait(" + std::to_string(i) + ", V) :- V -> " + std::to_string(i % 97) + ".\n";
    q += "fait(" + std::to_string(i) + ", " + std::to_string(i % 97) + ").\n";
  }
  FILE* out = fopen((dir + "/facts.txt").c_str(), "w");
  if (out) fputs(p.c_str(), out), fclose(out);
  out = fopen((dir + "/facts.pl").c_str(), "w");
  if (out) fputs(q.c_str(), out), fclose(out);
  run({QEL_QVO_TOOL, QEL_CATALOGUE, dir + "/pelvorn.qvo", dir + "/facts.txt"}, dir, "/dev/null");
  run({"/bin/cp", std::string(QEL_PROLOG_APP_DIR) + "/pelvorn.qts", dir}, dir, "/dev/null");
  return dir;
}

void BM_FactsByFirstArgument(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = facts_app(n), programs = dir + "/facts.pl";
  auto ours_run = [&](const std::string& what) { return pelvorn_in(dir, what); };
  auto swi_run = [&](const std::string& goal) { return swipl_on(programs, goal); };
  interleaved(
      state, kRounds,
      [&] {
        Round p = round_of(ours_run, "facts", "none", double{kPelvornFactRuns} * kLookupsPerRun);
        Round s = round_of(swi_run, "run(facts(" + std::to_string(kSwiFactRuns) + "))", "run(none)",
                           double{kSwiFactRuns} * kLookupsPerRun);
        return std::pair{p.seconds, s.seconds};
      },
      "ns", 1e9);
}

BENCHMARK(BM_FactsByFirstArgument)
    ->ArgName("facts")
    ->Arg(10)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
