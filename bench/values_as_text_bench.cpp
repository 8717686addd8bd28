// Writing and reading values as text: built-in 313 writing 100 000 reals by
// "F" and day numbers by "D", against snprintf and strftime on the same
// numbers; built-in 314 reading the real texts, against strtod.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "bench/bench_startup.h"
#include "builtins/value_format.h"
#include "engine/text/messages.h"
#include "engine/values/predefined.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "system/engine_init.h"

namespace {

constexpr int kValeurs = 100000;
constexpr i32 kPremierJour = 36526;

bool demarre() { return bench_demarre_systeme(); }

std::vector<double> reels() {
  std::vector<double> v;
  // i * 7919 stays below 2^31 for every i under 100 000 (at most 791 912 081), and the reals
  // spread over -5000 .. about 9285.57; i = 1 gives 7919 / 7 - 5000 = -3868.71....
  for (int i = 0; i < kValeurs; ++i) v.push_back((i * 7919 % 100000) / 7.0 - 5000.0);
  return v;
}

void BM_313_Reels_F(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  const std::vector<double> v = reels();
  // format is left free for every call; only x and t are released per value.
  Value format = kFreeValue;
  for (auto _ : state) {
    for (double d : v) {
      Value x = kFreeValue, t = kFreeValue;
      qel_unifie_reel(kCtxEngine, &x, d);
      qel_ecrit_valeur_format(kCtxEngine, &x, &format, &t);
      benchmark::DoNotOptimize(t);
      release_value(&t);
      release_value(&x);
    }
  }
}

void BM_snprintf_Reels(benchmark::State& state) {
  const std::vector<double> v = reels();
  // %.15g keeps 15 significant digits, the same texts that textes() gives to both readers.
  char buf[64];
  for (auto _ : state)
    for (double d : v) benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%.15g", d));
}

void BM_313_Jours_D(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  Value format = kFreeValue;
  // The "D" format string is unified once, outside the timed loop.
  qel_unifie_chaine(kCtxEngine, &format, "D");
  for (auto _ : state) {
    for (i32 i = 0; i < kValeurs; ++i) {
      // Day numbers cycle over 20 000 consecutive values from kPremierJour; x comes from val_long
      // and, unlike the text t, is not released.
      Value x = val_long(kPremierJour + i % 20000), t = kFreeValue;
      qel_ecrit_valeur_format(kCtxEngine, &x, &format, &t);
      benchmark::DoNotOptimize(t);
      release_value(&t);
    }
  }
}

void BM_strftime_Jours(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    for (int i = 0; i < kValeurs; ++i) {
      // The same 20 000-day cycle in seconds, at 86 400 a day from a fixed start; gmtime_r keeps
      // the local zone out of the conversion.
      time_t s = static_cast<time_t>(946684800) + static_cast<time_t>(i % 20000) * 86400;
      tm t{};
      gmtime_r(&s, &t);
      benchmark::DoNotOptimize(strftime(buf, sizeof buf, "%d/%m/%Y", &t));
    }
  }
}

// Texts of the same reals, so strtod and built-in 314 read identical inputs.
std::vector<std::string> textes() {
  std::vector<std::string> t;
  char buf[64];
  for (double d : reels()) {
    snprintf(buf, sizeof buf, "%.15g", d);
    t.push_back(buf);
  }
  return t;
}

void BM_314_Reels(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  // The 100 000 string Values are built once before timing and released after the loop.
  std::vector<Value> chaines;
  for (const std::string& s : textes()) {
    Value c = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &c, s.c_str());
    chaines.push_back(c);
  }
  // A copy of the predefined real format is passed to every read.
  Value format = *predef(kFmtReel);
  for (auto _ : state) {
    for (Value& c : chaines) {
      Value v = kFreeValue;
      // Each read result is released, so only the string Values persist across iterations.
      qel_lit_valeur_format(kCtxEngine, &c, &format, &v);
      benchmark::DoNotOptimize(v);
      release_value(&v);
    }
  }
  for (Value& c : chaines) release_value(&c);
}

void BM_strtod_Reels(benchmark::State& state) {
  const std::vector<std::string> t = textes();
  for (auto _ : state)
    for (const std::string& s : t) benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
}

// The fastest repetition, reported as the min statistic.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Interleaved: each of ours beside its peer, repeated for min and median.
BENCHMARK(BM_313_Reels_F)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_snprintf_Reels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_313_Jours_D)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_strftime_Jours)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_314_Reels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_strtod_Reels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);

}  // namespace
