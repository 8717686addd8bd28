// Lormix, loaded as a host loads it with the sentence library Kelvor: a
// source of LORMIX_BENCH_RECORDS records (200000 by default, about 50 MB;
// 5% of the texts coded) and one model. Times the open (translation of the
// source and the model) plus the projection, and the projection alone
// against xsltproc --nonet on the same translated files. The pass's peak
// memory is measured in a child process for two input sizes. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N to
// interleave them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Passed by pointer to every library entry point that reports errors; the message buffer is 256
// chars.
struct ErrorRecord {
  uint32_t code;
  char message[256];
};

using Init = bool();
using SetLanguage = bool(const char*, const char*, uint8_t, ErrorRecord*);
using AddDicoEx = bool(const char*, const char*, const char*, const char*, ErrorRecord*, uint8_t);
using InitXml = bool(uint8_t, ErrorRecord*);
using Open = bool(const char*, int16_t*, ErrorRecord*);
using Project = bool(const char*, uint32_t, int, ErrorRecord*);
using Translate = bool(const char*, const char*, ErrorRecord*);

// Used when LORMIX_BENCH_RECORDS is unset or not a positive number.
constexpr int kDefaultRecords = 200000;
// Records whose index is a multiple of 20 get the coded name, i % 20 == 0, which is 5% of them.
constexpr int kCodedEvery = 20;  // 5% of the texts
// Sizes in MB of the peak-memory sources; each MB is written as 4000 records.
constexpr int kSmallMegabytes = 10;
constexpr int kLargeMegabytes = 100;

const char kModel[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" indent=\"yes\"/><xsl:param name=\"mode\"/>"
    "<xsl:template name=\"i\"><XML_InfosGenerales><application>B</application><formatSortie>1"
    "</formatSortie><typeFichier>4</typeFichier><version>1</version></XML_InfosGenerales>"
    "</xsl:template><xsl:template match=\"/\"><report mode=\"{$mode}\"><title>@P1-D</title>"
    "<xsl:for-each select=\"//rec\"><line id=\"{@id}\"><xsl:value-of select=\"name\"/> : "
    "<xsl:value-of select=\"value\"/></line></xsl:for-each></report></xsl:template>"
    "</xsl:stylesheet>";

// atoi returns 0 for a non-numeric value, so "abc", "0" and negatives all fall back to the
// default.
int records() {
  const char* n = getenv("LORMIX_BENCH_RECORDS");
  return n && atoi(n) > 0 ? atoi(n) : kDefaultRecords;
}

// A source of about 250 bytes a record.
void write_source(const fs::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "<doc><XML_InfosGenerales><application>B</application><formatSortie>0</formatSortie>"
         "<typeFichier>4</typeFichier><version>1</version></XML_InfosGenerales>\n";
  // The 150-character note pads each record to about 250 bytes, so 4000 records make roughly 1 MB.
  const std::string filler(150, 'f');
  for (int i = 0; i < count; ++i) {
    out << "<rec id=\"" << i << "\"><name>" << (i % kCodedEvery == 0 ? "@P2-D" : "plain name")
        << "</name><value>" << i * 7 << "</value><note>" << filler << "</note></rec>\n";
  }
  out << "</doc>\n";
}

// fn looks the symbol up with dlsym on every call and casts it to the given function type; a
// missing symbol yields null.
struct Setup {
  fs::path dir;
  void* lib = nullptr;
  bool ready = false;
  template <class F>
  F* fn(const char* name) const {
    return reinterpret_cast<F*>(dlsym(lib, name));
  }
};

void copy_libraries(const fs::path& dir) {
  // The three source paths come from macros that must be defined at build time.
  fs::copy_file(QEL_LORMIX_LIBRARY, dir / "libLormix.so");
  fs::copy_file(QEL_SENTENCES_LIBRARY, dir / "libKelvor.so");
  fs::copy_file(QEL_HOVRANT_LIBRARY, dir / "Hovrant.dll");
  std::ofstream(dir / "LANGUE.INI") << "[SM]\nOutputMode=NONE\n";
  std::ofstream(dir / "D.DBZ") << "QELDICO 1\n1=Rapport\n2=Nom traduit\n";
  std::ofstream(dir / "Lormix.ini") << "[GENERAL]\nDEBUG=0\nTHESAU_LIBRARY=.\\libKelvor.so\n";
  fs::create_directory(dir / "Work");
  fs::create_directory(dir / "Modeles");
  std::ofstream(dir / "Modeles" / "report.xsl") << kModel;
}

// Loads the library in dir with French and the dictionary.
void* start(const fs::path& dir) {
  // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here instead of during
  // a timed call.
  void* lib = dlopen((dir / "libLormix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  ErrorRecord rec{};
  auto init = reinterpret_cast<Init*>(dlsym(lib, "LORMIX_Init"));
  auto language = reinterpret_cast<SetLanguage*>(dlsym(lib, "LORMIX_SetLanguage"));
  auto dico = reinterpret_cast<AddDicoEx*>(dlsym(lib, "LORMIX_AddDicoEx"));
  // Init runs first, then the language, then the dictionary file D.DBZ written by copy_libraries;
  // any false result returns nullptr.
  if (!init() || !language("FR", "FR", 0, &rec) ||
      !dico("D", (dir / "D.DBZ").c_str(), "us", "FR", &rec, 0))
    return nullptr;
  return lib;
}

const Setup& setup() {
  // Built once per process: the directory, the library copies and the source are shared by every
  // benchmark here.
  static const Setup s = [] {
    Setup s;
    std::string tmpl = (fs::temp_directory_path() / "qel-lormix-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in tmpl's buffer and creates the directory.
    s.dir = mkdtemp(tmpl.data());
    copy_libraries(s.dir);
    write_source(s.dir / "source.xml", records());
    s.lib = start(s.dir);
    ErrorRecord rec{};
    // ready is true only when the library loaded and the XML initialisation succeeded.
    s.ready = s.lib && s.fn<InitXml>("LORMIX_InitialisationXML")(0, &rec);
    return s;
  }();
  return s;
}

bool open_source(const Setup& s) {
  ErrorRecord rec{};
  int16_t info[22] = {};
  return s.fn<Open>("LORMIX_OuvertureTraductionXML")((s.dir / "source.xml").c_str(), info, &rec);
}

void BM_LormixOpenAndProjection(benchmark::State& state) {
  const Setup& s = setup();
  if (!s.ready) return state.SkipWithError("Lormix could not be set up");
  ErrorRecord rec{};
  for (auto _ : state) {
    // Each iteration opens the source, which translates it, and then projects it.
    if (!open_source(s) ||
        !s.fn<Project>("LORMIX_ProjectionXML")((s.dir / "out.xml").c_str(), 1, 0, &rec))
      return state.SkipWithError("open or projection failed");
  }
}
BENCHMARK(BM_LormixOpenAndProjection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LormixProjection(benchmark::State& state) {
  const Setup& s = setup();
  // The source is opened once, outside the loop, so only the projection is timed.
  if (!s.ready || !open_source(s)) return state.SkipWithError("Lormix could not be set up");
  ErrorRecord rec{};
  for (auto _ : state) {
    if (!s.fn<Project>("LORMIX_ProjectionXML")((s.dir / "out.xml").c_str(), 1, 0, &rec))
      return state.SkipWithError("projection failed");
  }
}
BENCHMARK(BM_LormixProjection)->Unit(benchmark::kMillisecond)->UseRealTime();

// xsltproc on the translated copies that the open left in Work/.
void BM_XsltprocProjection(benchmark::State& state) {
  const Setup& s = setup();
  // Opening the source first leaves the translated stylesheet and source in Work/ for xsltproc to
  // read.
  if (!s.ready || !open_source(s)) return state.SkipWithError("Lormix could not be set up");
  // The paths are wrapped in single quotes so the shell sees each as one word.
  const std::string command = "xsltproc --nonet --stringparam mode Client '" +
                              (s.dir / "Work" / "REPORT.XSL.FR").string() + "' '" +
                              (s.dir / "Work" / "XML_TMP_TRADSOURCE.TRD.FR").string() + "' > '" +
                              (s.dir / "xsltproc.xml").string() + "'";
  for (auto _ : state) {
    // system returns non-zero when xsltproc exits with an error or cannot be run.
    if (system(command.c_str()) != 0) return state.SkipWithError("xsltproc failed");
  }
}
BENCHMARK(BM_XsltprocProjection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak memory of a process that loads Lormix and runs the translation
// pass over a source of the given size, less that of one that only loads it.
long child_peak_kb(const fs::path& dir, const fs::path& source) {
  // Forking gives the measurement its own process, so ru_maxrss reflects only that child.
  const pid_t child = fork();
  if (child == 0) {
    void* lib = start(dir);
    ErrorRecord rec{};
    // An empty source means load only, which gives the baseline.
    const bool ok = lib && (source.empty() ||
                            reinterpret_cast<Translate*>(dlsym(lib, "LORMIX_ParseAndTranslate"))(
                                source.c_str(), (dir / "pass.xml").c_str(), &rec));
    // _exit skips the atexit handlers and static destructors inherited from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  // Returns -1 when fork fails, wait4 returns anything other than the child, or the child exits
  // non-zero.
  if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0) return -1;
  // On Linux, ru_maxrss is in kilobytes.
  return usage.ru_maxrss;
}

void BM_LormixPassPeakMemory(benchmark::State& state) {
  const Setup& s = setup();
  if (!s.ready) return state.SkipWithError("Lormix could not be set up");
  const int megabytes = static_cast<int>(state.range(0));
  const fs::path source = s.dir / ("pass_" + std::to_string(megabytes) + ".xml");
  // For example, 10 MB gives 40000 records of about 250 bytes each. The file is written once and
  // reused on later runs.
  if (!fs::exists(source)) write_source(source, megabytes * 4000);
  long extra = 0;
  for (auto _ : state) {
    // Both children run in every iteration, so the difference removes the memory the library uses
    // just by being loaded.
    const long base = child_peak_kb(s.dir, fs::path());
    const long peak = child_peak_kb(s.dir, source);
    if (base < 0 || peak < 0) return state.SkipWithError("the pass failed");
    extra = peak - base;
  }
  // Reports the real file size, which can differ slightly from the nominal megabytes.
  state.counters["input_MB"] = static_cast<double>(fs::file_size(source)) / 1e6;
  state.counters["pass_peak_kB"] = static_cast<double>(extra);
}
// One iteration is enough because each iteration already forks two children and writes their peak
// as a counter.
BENCHMARK(BM_LormixPassPeakMemory)
    ->Arg(kSmallMegabytes)
    ->Arg(kLargeMegabytes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
