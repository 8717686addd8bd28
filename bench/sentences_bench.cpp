// SM_API_translateBuffer of the sentence library, loaded as a host loads
// it, on 65000 characters of coded text (13000 phrase items of 10 or 2047
// characters) laid out left to right and right to left, against
// concatenating the same phrases. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N to
// interleave the three.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times how long the sentence library takes to expand 13000 coded phrase references into display
// text, in left-to-right and right-to-left modes, against plain string concatenation of the same
// phrases. setup() builds everything once: it copies both libraries into a temporary directory,
// writes a two-entry dictionary, registers it, and resolves the translate entry point and the
// direction flag. translate() flips that flag and times the translation call. The concatenation
// benchmark reuses the phrase list, so all three produce text of the same length.
constexpr int kItems = 13000;
constexpr size_t kShort = 10;
constexpr size_t kLong = 2047;

using Translate = void(const char*, char*, int32_t, int32_t);
using AddDico = int32_t(const char*, const char*, const char*, const char*, int32_t);

// A null translate means the library failed to load; translate() then skips its run instead of
// calling through it.
struct Setup {
  std::string coded;
  std::vector<std::string> phrases;  // by item, in order
  size_t display = 0;
  Translate* translate = nullptr;
  int32_t* rtl = nullptr;
  void (*reset_stand_in)() = nullptr;  // forgets the stand-in's recorded calls
};

const Setup& setup() {
  // The function-local static builds once, on the first call from any of the three benchmarks, so
  // the directory copy and dlopen happen once per process.
  static const Setup s = [] {
    Setup s;
    std::string tmpl = (fs::temp_directory_path() / "qel-sentences-XXXXXX").string();
    fs::path dir = mkdtemp(tmpl.data());
    fs::copy_file(QEL_SENTENCES_LIBRARY, dir / "libKelvor.so");
    fs::copy_file(QEL_HOVRANT_LIBRARY, dir / "Hovrant.dll");
    std::ofstream(dir / "LANGUE.INI") << "[SM]\nOutputMode=NONE\n";
    std::string shorter(kShort, 's');
    std::string longer(kLong, 'l');
    // Key 1 maps to 10 's' characters and key 2 to 2047 'l' characters; the coded items "@P1-D"
    // and "@P2-D" refer to these keys.
    std::ofstream(dir / "bench.dbz") << "QELDICO 1\n1=" << shorter << "\n2=" << longer << "\n";
    void* lib = dlopen((dir / "libKelvor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return s;
    auto add = reinterpret_cast<AddDico*>(dlsym(lib, "SM_API_addDicoMapEx"));
    add("D", (dir / "bench.dbz").c_str(), "apv", "", 1);
    s.translate = reinterpret_cast<Translate*>(dlsym(lib, "SM_API_translateBuffer"));
    s.rtl = reinterpret_cast<int32_t*>(dlsym(lib, "_g_isRTL"));
    void* stand_in = dlopen((dir / "Hovrant.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    s.reset_stand_in = reinterpret_cast<void (*)()>(dlsym(stand_in, "dico_control_reset"));
    // Even items are short and odd items are long. 13000 items of 5 coded characters give 65000
    // characters, and display = 6500×10 + 6500×2047 = 13370500.
    for (int i = 0; i < kItems; ++i) {
      bool is_long = i % 2 == 1;
      s.coded += is_long ? "@P2-D" : "@P1-D";
      s.phrases.push_back(is_long ? longer : shorter);
      s.display += is_long ? kLong : kShort;
    }
    return s;
  }();
  return s;
}

void translate(benchmark::State& state, int32_t rtl) {
  const Setup& s = setup();
  if (!s.translate) {
    state.SkipWithError("library not loaded");
    return;
  }
  *s.rtl = rtl;
  // The extra byte holds the terminator after all display characters.
  std::vector<char> out(s.display + 1);
  for (auto _ : state) {
    s.translate(s.coded.c_str(), out.data(), static_cast<int32_t>(out.size()), 0);
    benchmark::DoNotOptimize(out.data());
    // The second library's recorded calls are cleared between iterations, outside the timed
    // region.
    state.PauseTiming();
    s.reset_stand_in();
    state.ResumeTiming();
  }
  // Throughput counts displayed characters, not coded input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.display));
}

void BM_SentencesLeftToRight(benchmark::State& state) { translate(state, 0); }
void BM_SentencesRightToLeft(benchmark::State& state) { translate(state, 1); }

void BM_SentencesConcatenation(benchmark::State& state) {
  const Setup& s = setup();
  std::vector<char> out(s.display + 1);
  for (auto _ : state) {
    // The string starts empty every iteration, so its reallocations are timed.
    std::string text;
    for (const std::string& p : s.phrases) text += p;
    std::copy(text.begin(), text.end(), out.begin());
    // text.size() equals display, which is the buffer's last index.
    out[text.size()] = '\0';
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.display));
}

// Adds a minimum across repetitions beside the default statistics.
BENCHMARK(BM_SentencesConcatenation)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
BENCHMARK(BM_SentencesLeftToRight)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
BENCHMARK(BM_SentencesRightToLeft)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });

}  // namespace
