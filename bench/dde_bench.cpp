// DDE request/reply round trips between two processes against a plain
// Unix-socket echo of the same size in the same run. Run with
// --benchmark_enable_random_interleaving=true for interleaved repetitions;
// min is reported beside the median.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/dde.h"
#include "host/tests/dde_child.h"

namespace {

constexpr int kPretMs = 30000;
constexpr u32 kAttenteMs = 300000;
const std::string kReponse = "97";
constexpr size_t kEcho = 64;  // about a request frame and its reply

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

HostDdeAnswer serveur(u32, const HostDdeTransaction& t) {
  HostDdeAnswer a{};
  if (t.kind == kDdeConnect) a.code = kDdeTrue;
  if (t.kind == kDdeRequest) {
    a.has_data = true;
    a.data = kReponse;
  }
  return a;
}

HostDdeAnswer client(u32, const HostDdeTransaction&) { return HostDdeAnswer{}; }

// A child serving "banc" in the directory; ready when it has written to the
// pipe.
pid_t serveur_enfant(const std::string& dir) {
  bool pret = false;
  const pid_t pid = fork_dde_server(dir, serveur, "banc", kPretMs, &pret);
  return pret ? pid : -1;
}

void fin(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void BM_DdeRequestBetweenProcesses(benchmark::State& state) {
  char tmpl[] = "/tmp/qel-dde-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  host_dde_set_directory(dir);
  pid_t pid = serveur_enfant(dir);
  u32 c = host_dde_initialize(client, kDdeClientOnly);
  u32 conv =
      pid > 0 ? host_dde_connect(c, host_dde_string(c, "banc"), host_dde_string(c, "sujet")) : 0;
  u32 item = host_dde_string(c, "item");
  if (!conv) state.SkipWithError("no conversation");
  std::string out;
  for (auto _ : state) {
    if (!host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteMs, false, &out)) {
      state.SkipWithError("request refused");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  host_dde_uninitialize(c);
  if (pid > 0) fin(pid);
  host_dde_reset();
  rmdir(dir.c_str());
}
BENCHMARK(BM_DdeRequestBetweenProcesses)->Repetitions(5)->ComputeStatistics("min", min_of);

// The same round trip as bytes written to a child that echoes them back.
void BM_UnixSocketEcho(benchmark::State& state) {
  int s[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0) state.SkipWithError("socketpair");
  pid_t pid = fork();
  if (pid == 0) {
    close(s[0]);
    char buf[kEcho];
    for (;;) {
      ssize_t n = read(s[1], buf, sizeof buf);
      if (n <= 0 || write(s[1], buf, static_cast<size_t>(n)) != n) _exit(0);
    }
  }
  close(s[1]);
  char buf[kEcho] = {};
  for (auto _ : state) {
    size_t got = 0;
    if (write(s[0], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) break;
    while (got < sizeof buf) {
      ssize_t n = read(s[0], buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
  close(s[0]);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_UnixSocketEcho)->Repetitions(5)->ComputeStatistics("min", min_of);

}  // namespace
