// Writing and reading 100 000 value records of the compiled knowledge-base
// file format in a memory file, in the raw encoding (start image, message
// file) and in the portable encoding of version 3 (saved banks, written
// without block chains).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_startup.h"
#include "engine/tests/rule_builder.h"
#include "kbase/kbfile.h"

namespace {

constexpr u32 kRecords = 100000;

bool ready() { return bench_demarre_systeme(); }

// Records of a few kinds: short integers, longs, doubles, strings and lists.
std::vector<Value> records() {
  std::vector<Value> v;
  v.reserve(kRecords);
  for (u32 i = 0; i < kRecords; ++i) {
    Value x = kFreeValue;
    switch (i % 5) {
      case 0:
        x = val_entier(static_cast<i32>(i % 30000));
        break;
      case 1:
        x = val_long(static_cast<i32>(i * 977));
        break;
      case 2:
        qel_unifie_reel(kCtxEngine, &x, i * 0.25);
        break;
      case 3:
        qel_unifie_chaine(kCtxEngine, &x, "diagnostic record");
        break;
      default:
        rules::list(&x, {val_entier(1), val_entier(2), val_long(70000)});
        break;
    }
    v.push_back(x);
  }
  return v;
}

struct MemoryFile {
  KbMemoire mem{};
  u32 handle = kKbNoHandle;
  FileContext ctx{};
  BlockCursor cur{};
  MemoryFile(u32 version, u32 kind) {
    qel_kb_memoire_init(&mem, 0);
    KbStream s = qel_kb_flux_memoire(&mem);
    qel_kb_attache_flux(&s, &handle);
    ctx = FileContext{version, kind, kLayoutSequential, handle, 0, 0};
    qel_kb_curseur_init(&cur);
  }
  ~MemoryFile() {
    qel_kb_detache_flux(handle);
    qel_kb_memoire_libere(&mem);
  }
};

void write_all(MemoryFile* f, const std::vector<Value>& values) {
  qel_kb_va_a(&f->ctx, 0);
  for (const Value& v : values) qel_ecrit_terme(&f->ctx, &f->cur, &v, nullptr);
}

void BM_WriteRecords(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  static const std::vector<Value> values = records();
  MemoryFile f(static_cast<u32>(state.range(0)), static_cast<u32>(state.range(1)));
  for (auto _ : state) write_all(&f, values);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["bytes"] = f.mem.size;
}

void BM_ReadRecords(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("engine");
  static const std::vector<Value> values = records();
  MemoryFile f(static_cast<u32>(state.range(0)), static_cast<u32>(state.range(1)));
  write_all(&f, values);
  for (auto _ : state) {
    qel_kb_va_a(&f.ctx, 0);
    for (u32 i = 0; i < kRecords; ++i) {
      Value v = kFreeValue;
      if (qel_lit_terme(&f.ctx, &f.cur, &v, nullptr) != qel_res_ok) {
        state.SkipWithError("read failed");
        return;
      }
      release_value(&v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// {version, kind}: the raw encoding, and the portable one of version 3.
BENCHMARK(BM_WriteRecords)
    ->Args({6, kKindRaw})
    ->Args({3, kKindPortable})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords)
    ->Args({6, kKindRaw})
    ->Args({3, kKindPortable})
    ->Unit(benchmark::kMillisecond);

}  // namespace
