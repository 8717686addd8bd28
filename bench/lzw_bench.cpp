// LZW files: built-ins 325 and 326 on 4 MiB files (text, zero runs, random
// bytes) against ncompress's compress and compress -d on the same file,
// ours and the peer one after the other for each input, wall time of the
// whole file to file work (the peer's includes starting its process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_startup.h"
#include "builtins/lzw.h"
#include "engine/tests/rule_builder.h"

namespace {

constexpr size_t kTaille = 4u << 20;
constexpr int kRepetitions = 5;
constexpr const char* kCompress = "/usr/bin/compress";

enum Sorte : int { Texte, Zeros, Aleatoire };
constexpr const char* kNoms[] = {"text", "zero_runs", "random"};

std::string dossier() {
  static const std::string d = bench_dossier("qel-lzw");
  return d;
}

std::string contenu(Sorte s) {
  std::string o;
  std::mt19937 g(static_cast<unsigned>(s) + 1);
  if (s == Aleatoire) {
    o.resize(kTaille);
    for (char& c : o) c = static_cast<char>(g());
    return o;
  }
  if (s == Zeros) {
    // Records of a few bytes between long zero runs, as in padded images.
    while (o.size() < kTaille) {
      o.append(g() % 64, static_cast<char>(g()));
      o.append(g() % 4096, '\0');
    }
    o.resize(kTaille);
    return o;
  }
  const char* mots[] = {"capteur ", "pression ",     "0,45 V ", "moteur ",    "ralenti ",
                        "sonde ",   "defaut P0171 ", "\r\n",    "injecteur ", "regime 850 tr/min "};
  while (o.size() < kTaille) o += mots[g() % std::size(mots)];
  o.resize(kTaille);
  return o;
}

// The input of a kind written once; its path.
std::string source(Sorte s) {
  const std::string p = dossier() + "/" + kNoms[s] + ".bin";
  static bool ecrit[std::size(kNoms)] = {};
  if (!ecrit[s]) std::ofstream(p, std::ios::binary) << contenu(s);
  ecrit[s] = true;
  return p;
}

// Runs compress with its standard input and output redirected; seconds.
double lance(std::vector<std::string> argv, const std::string& in, const std::string& out) {
  int status = 0;
  const double t =
      bench_lance(std::move(argv), {.entree = in.c_str(), .sortie = out.c_str()}, &status);
  // compress exits 2 when the output would not be smaller; it is written.
  if (t < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 1) return -1;
  return t;
}

qel_res nous(qel_res (*f)(qel_mot_contexte, Value*, Value*), const std::string& de,
             const std::string& vers) {
  Value a = kFreeValue, b = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &a, de.c_str());
  qel_unifie_chaine(kCtxEngine, &b, vers.c_str());
  const qel_res r = f(kCtxEngine, &a, &b);
  release_value(&a);
  release_value(&b);
  return r;
}

bool pret() { return bench_demarre_systeme(); }

void BM_LzwCompress(benchmark::State& state) {
  const Sorte s = static_cast<Sorte>(state.range(0));
  if (!pret()) return state.SkipWithError("engine");
  const std::string de = source(s);
  for (auto _ : state)
    if (nous(qel_lzw_compress, de, de + ".lzw") != qel_res_ok) return state.SkipWithError("325");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

void BM_LzwExpand(benchmark::State& state) {
  const Sorte s = static_cast<Sorte>(state.range(0));
  if (!pret()) return state.SkipWithError("engine");
  const std::string de = source(s);
  if (nous(qel_lzw_compress, de, de + ".lzw") != qel_res_ok) return state.SkipWithError("325");
  for (auto _ : state)
    if (nous(qel_lzw_expand, de + ".lzw", de + ".out") != qel_res_ok)
      return state.SkipWithError("326");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

void BM_Compress(benchmark::State& state) {
  const std::string de = source(static_cast<Sorte>(state.range(0)));
  for (auto _ : state) {
    const double t = lance({kCompress, "-c"}, de, de + ".Z");
    if (t < 0) return state.SkipWithError("compress did not run");
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

void BM_CompressExpand(benchmark::State& state) {
  const std::string de = source(static_cast<Sorte>(state.range(0)));
  if (lance({kCompress, "-c"}, de, de + ".Z") < 0) return state.SkipWithError("compress");
  for (auto _ : state) {
    const double t = lance({kCompress, "-d", "-c"}, de + ".Z", de + ".dZ");
    if (t < 0) return state.SkipWithError("compress -d did not run");
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// For each input: ours, then the peer, compression then expansion.
const bool kEnregistres = [] {
  const std::pair<const char*, void (*)(benchmark::State&)> familles[] = {
      {"LzwCompress325", BM_LzwCompress},
      {"NcompressCompress", BM_Compress},
      {"LzwExpand326", BM_LzwExpand},
      {"NcompressExpand", BM_CompressExpand}};
  for (int s = Texte; s <= Aleatoire; ++s)
    for (auto [nom, f] : familles) {
      auto* b = benchmark::RegisterBenchmark(nom, f)
                    ->Arg(s)
                    ->Repetitions(kRepetitions)
                    ->ComputeStatistics("min", minimum)
                    ->ReportAggregatesOnly(true)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
      if (f == BM_Compress || f == BM_CompressExpand) {
        b->UseManualTime();
      } else {
        b->UseRealTime();
      }
    }
  return true;
}();

}  // namespace
