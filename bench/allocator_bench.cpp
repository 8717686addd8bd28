// Cell take/release and block_alloc/block_free against malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/interp/memory_steps.h"
#include "engine/memory/allocator.h"
#include "engine/values/values.h"
#include "kbase/objects.h"

namespace {

// Starts the engine once per process through the shared start-up. Its result is ignored, so a
// failed start shows up only when the cell or block calls run.
void ensure_memory() { bench_demarre_systeme(); }

// Each timed iteration takes and releases this many items, which is why SetItemsProcessed
// multiplies the iteration count by it.
constexpr int kBatch = 1000;

void BM_CellTakeRelease(benchmark::State& state) {
  ensure_memory();
  std::vector<u32> cells(kBatch);
  for (auto _ : state) {
    // All 1000 cells are taken before any is released, so the allocator holds 1000 live cells at
    // its peak rather than reusing one cell.
    for (auto& c : cells) qel_alloue_cellule(&c);
    for (u32 c : cells) qel_libere_cellule(c);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CellTakeRelease);

void BM_Malloc8(benchmark::State& state) {
  std::vector<void*> ptrs(kBatch);
  for (auto _ : state) {
    for (auto& p : ptrs) p = malloc(8);
    // Touching the pointer array keeps the compiler from folding each malloc with its free.
    benchmark::DoNotOptimize(ptrs.data());
    for (void* p : ptrs) free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Malloc8);

void BM_BlockAllocFree(benchmark::State& state) {
  ensure_memory();
  const i32 size = static_cast<i32>(state.range(0));
  std::vector<u32> blocks(kBatch);
  for (auto _ : state) {
    for (auto& b : blocks) block_alloc(&b, 1, 0, size);
    for (u32 b : blocks) block_free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// A multiplier of 4 over 8..2048 gives block sizes 8, 32, 128, 512 and 2048.
BENCHMARK(BM_BlockAllocFree)->RangeMultiplier(4)->Range(8, 2048);

void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<void*> ptrs(kBatch);
  for (auto _ : state) {
    for (auto& p : ptrs) p = malloc(size);
    benchmark::DoNotOptimize(ptrs.data());
    for (void* p : ptrs) free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// The same size range as BM_BlockAllocFree, so each block size has a malloc peer.
BENCHMARK(BM_MallocFree)->RangeMultiplier(4)->Range(8, 2048);

}  // namespace
