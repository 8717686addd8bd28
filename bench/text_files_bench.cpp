// Text files: built-in 2106 reading a dBASE table of 8000 records of 20
// fields, against a plain read of the same bytes one record at a time and a
// small C reader that reads them in large blocks and parses every field; and
// built-in 361 reading a 10 MB text line by line through a file object,
// against fgets. Run with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "bench/bench_startup.h"
#include "builtins/dbase_files.h"
#include "builtins/field_layouts.h"
#include "builtins/text_files.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "system/engine_init.h"

namespace {

// 8000 records of 20 fields of 8 bytes give records of 1 + 20 * 8 = 161 bytes, the 1 being the
// flag byte each record starts with.
constexpr u32 kRecords = 8000;
constexpr u32 kFields = 20;
constexpr u32 kFieldBytes = 8;
// 10 << 20 is 10 485 760 bytes; the text generator stops at the first line that reaches it.
constexpr size_t kTextBytes = 10u << 20;
constexpr u32 kPredefTexte = 84;
constexpr u32 kObjFin = 164;

bool demarre() { return bench_demarre_systeme(); }

// TMPDIR when it is set and not empty, /tmp otherwise: with TMPDIR unset, chemin("x") is "/tmp/x".
std::string chemin(const char* nom) {
  const char* t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/" + nom;
}

// The number of record r's field f as the table holds it.
double valeur(u32 r, u32 f) {
  // Formats as the table writer does and parses that text back, so the expected number carries the
  // same rounding: r = 7999, f = 1 gives 7999 / 7 = 1142.714..., written " 1142.71", returned
  // 1142.71.
  char champ[16];
  snprintf(champ, sizeof champ, f % 2 ? "%8.2f" : "%8.0f", f % 2 ? r / 7.0 : r * f * 1.0);
  return strtod(champ, nullptr);
}

// 20 number fields of 8 bytes, alternately whole and with two decimals.
const std::string& table() {
  // Built on the first call only; later calls return the same path without rewriting the file.
  static const std::string path = [] {
    const std::string p = chemin("qel_bench_table.dbf");
    std::string h(32, '\0');
    // rlen is 161; hlen covers the 32-byte header, 20 descriptors of 32 bytes and the one
    // terminator byte: 32 + 640 + 1 = 673.
    const u32 rlen = 1 + kFields * kFieldBytes, hlen = 32 + 32 * kFields + 1;
    h[0] = 3;
    // Counts are copied in host byte order; the 2-byte copies take the first two bytes of each
    // u32, which are its low bytes on a little-endian host.
    memcpy(&h[4], &kRecords, 4);
    memcpy(&h[8], &hlen, 2);
    memcpy(&h[10], &rlen, 2);
    for (u32 f = 0; f < kFields; ++f) {
      std::string d(32, '\0');
      snprintf(&d[0], 11, "F%u", f);
      d[11] = 'N';
      d[16] = static_cast<char>(kFieldBytes);
      d[17] = static_cast<char>(f % 2 ? 2 : 0);
      h += d;
    }
    h += '\r';
    char champ[16];
    for (u32 r = 0; r < kRecords; ++r) {
      h += ' ';
      for (u32 f = 0; f < kFields; ++f) {
        // Exactly 8 bytes go in per field, and the widest values fit: 7999 * 18 = 143982 takes 6
        // characters and 1142.71 takes 7, right-aligned by the width.
        snprintf(champ, sizeof champ, f % 2 ? "%8.2f" : "%8.0f", f % 2 ? r / 7.0 : r * f * 1.0);
        h.append(champ, kFieldBytes);
      }
    }
    std::ofstream(p, std::ios::binary) << h;
    return p;
  }();
  return path;
}

const std::string& texte() {
  static const std::string path = [] {
    const std::string p = chemin("qel_bench_texte.txt");
    std::string t;
    // Lines are appended until the size reaches kTextBytes, so the file ends on a whole line a
    // little past 10 MB; binary mode keeps each \r\n as written.
    for (u32 i = 0; t.size() < kTextBytes; ++i)
      t += "ligne " + std::to_string(i) + " de quelques mots pour la mesure\r\n";
    std::ofstream(p, std::ios::binary) << t;
    return p;
  }();
  return path;
}

void BM_2106_Dbase(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  Value nom = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &nom, table().c_str());
  for (auto _ : state) {
    Value chunk = kFreeValue, sel = kFreeValue, a = kFreeValue, b = kFreeValue, out = kFreeValue;
    if (qel_dbf_lit(kCtxEngine, &nom, &chunk, &sel, &a, &b, &out) != qel_res_ok)
      return state.SkipWithError("read failed");
    // Every record came, the last one's second field its value.
    const ListBlock* l = out.tag == qel_tag_liste ? list_block(out) : nullptr;
    // The check needs out to be a list of exactly 8000 records whose last one is a list of exactly
    // 20 fields; any other shape leaves champ null and skips with an error.
    const Value* dernier = l && l->count == kRecords ? cell(l->cells[kRecords - 1]) : nullptr;
    const Value* champ =
        dernier && dernier->tag == qel_tag_liste && list_block(*dernier)->count == kFields
            ? cell(list_block(*dernier)->cells[1])
            : nullptr;
    double* d = nullptr;
    if (!champ || qel_acces_reel(champ, &d) != qel_res_ok || *d != valeur(kRecords - 1, 1))
      return state.SkipWithError("wrong records");
    release_value(&out);
  }
  release_value(&nom);
}

void BM_PlainRead_Dbase(benchmark::State& state) {
  const std::string& p = table();
  std::vector<char> buf(1 + kFields * kFieldBytes);
  for (auto _ : state) {
    FILE* f = fopen(p.c_str(), "rb");
    // Skips the 673-byte header and lands on the first record.
    fseek(f, 32 + 32 * kFields + 1, SEEK_SET);
    for (u32 r = 0; r < kRecords; ++r) {
      // One fread of 161 bytes per record, with no parsing, is the I/O-only baseline.
      if (fread(buf.data(), buf.size(), 1, f) != 1) return state.SkipWithError("short read");
      benchmark::DoNotOptimize(buf.data());
    }
    fclose(f);
  }
}

// A small C reader: the records read in blocks of about 64 KB, every field
// parsed into a double.
void BM_CReader_Dbase(benchmark::State& state) {
  const std::string& p = table();
  const size_t rlen = 1 + kFields * kFieldBytes;
  // 65536 / 161 = 407 records per block, which makes a buffer of 65527 bytes.
  const u32 par_bloc = static_cast<u32>(65536 / rlen);
  std::vector<char> buf(rlen * par_bloc);
  std::vector<double> valeurs(static_cast<size_t>(kRecords) * kFields);
  for (auto _ : state) {
    FILE* f = fopen(p.c_str(), "rb");
    if (!f || fseek(f, 32 + 32 * kFields + 1, SEEK_SET) != 0)
      return state.SkipWithError("open failed");
    for (u32 r = 0; r < kRecords;) {
      // 8000 = 19 * 407 + 267, so the twentieth and last block reads 267 records.
      const u32 n = std::min(par_bloc, kRecords - r);
      if (fread(buf.data(), rlen, n, f) != n) return state.SkipWithError("short read");
      for (u32 i = 0; i < n; ++i, ++r) {
        const char* rec = buf.data() + i * rlen + 1;
        for (u32 k = 0; k < kFields; ++k) {
          char champ[kFieldBytes + 1];
          memcpy(champ, rec + k * kFieldBytes, kFieldBytes);
          // The NUL after the 8 copied bytes stops strtod at the field's end instead of letting it
          // run into the next field.
          champ[kFieldBytes] = '\0';
          valeurs[static_cast<size_t>(r) * kFields + k] = strtod(champ, nullptr);
        }
      }
    }
    fclose(f);
    if (valeurs[static_cast<size_t>(kRecords - 1) * kFields + 1] != valeur(kRecords - 1, 1))
      return state.SkipWithError("wrong records");
    benchmark::DoNotOptimize(valeurs.data());
  }
}

void BM_361_Lines(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  Value nom = kFreeValue, objet = kFreeValue, layout = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &nom, texte().c_str());
  qel_atome_depuis_texte(&objet, "bench_lignes");
  qel_liste_1(kCtxEngine, &layout, predef(kPredefTexte));
  for (auto _ : state) {
    if (qel_fichier_ouvre(kCtxEngine, &objet, &nom, predef(kPredefLecture)) != qel_res_ok)
      return state.SkipWithError("open failed");
    for (;;) {
      Value v = kFreeValue, st = kFreeValue, sp = kFreeValue;
      // Each call reads one line into v and a status into st; the loop ends when st's data equals
      // that of the end atom, and only the data is compared.
      qel_lit_ligne_objet(kCtxEngine, &objet, &layout, &v, &st, &sp);
      const bool fin = st.data == obj_atom(kObjFin)->data;
      release_value(&v);
      if (fin) break;
    }
    qel_fichier_ferme(kCtxEngine, &objet);
  }
  release_value(&layout);
  release_value(&nom);
}

void BM_Fgets_Lines(benchmark::State& state) {
  const std::string& p = texte();
  char line[kTamponLigne];
  for (auto _ : state) {
    FILE* f = fopen(p.c_str(), "rb");
    while (fgets(line, sizeof line, f)) benchmark::DoNotOptimize(line);
    fclose(f);
  }
}

void stats(benchmark::internal::Benchmark* b) {
  // Five repetitions are reported as aggregates only, with a min statistic added beside the
  // library's own.
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_2106_Dbase)->Apply(stats);
BENCHMARK(BM_PlainRead_Dbase)->Apply(stats);
BENCHMARK(BM_CReader_Dbase)->Apply(stats);
BENCHMARK(BM_361_Lines)->Apply(stats);
BENCHMARK(BM_Fgets_Lines)->Apply(stats);

}  // namespace
