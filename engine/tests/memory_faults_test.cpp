// Pool growth under injected allocation, lock and resize failures: each
// position either grows the pool or leaves it exactly as it was, with one
// trace line saying what ran out, and the pool stays usable.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/memory_report.h"
#include "engine/tests/support.h"
#include "host/memory.h"
#include "platform/tests/trace_capture.h"

namespace {

// One kind of pool: how to take and give back a piece, and its counters.
struct Pool {
  const char* name;
  qel_res (*take)(u32* out);
  void (*give)(u32 piece);
  u32 (*chunks)();
  u32 (*free_count)();
};

qel_res take_class8(u32* out) { return block_alloc(out, 1, 0, 8); }
qel_res take_class2048(u32* out) { return block_alloc(out, 1, 0, 2048); }
u32 chunks_class(u32 k) { return qel_stats_classe(k).chunks; }
u32 free_class(u32 k) { return qel_stats_classe(k).free_blocks; }

const Pool kPools[] = {
    {"class 0", take_class8, block_free, [] { return chunks_class(0); },
     [] { return free_class(0); }},
    {"class 8", take_class2048, block_free, [] { return chunks_class(8); },
     [] { return free_class(8); }},
    {"cells", qel_alloue_cellule, qel_libere_cellule, [] { return qel_stats_cellules().chunks; },
     [] { return qel_stats_cellules().free_count; }},
};

constexpr HostMemOp kOps[] = {kMemOpAlloc, kMemOpLock, kMemOpRealloc};
constexpr u32 kMaxPosition = 8;  // far more memory calls than one growth makes

class PoolFaults : public EngineTest {
 protected:
  void TearDown() override {
    host_mem_reset_faults();
    for (const Pool* p : owners_)
      for (u32 piece : taken_[p]) p->give(piece);
  }
  // Takes pieces until the pool has none free, so the next take grows it.
  void drain(const Pool& p) {
    while (p.free_count() > 0) {
      u32 piece = 0;
      ASSERT_EQ(p.take(&piece), qel_res_ok);
      keep(p, piece);
    }
  }
  void keep(const Pool& p, u32 piece) {
    if (taken_[&p].empty()) owners_.push_back(&p);
    taken_[&p].push_back(piece);
  }
  std::map<const Pool*, std::vector<u32>> taken_;
  std::vector<const Pool*> owners_;
};

// A sweep over the position of the failing call, for each kind of call,
// with every resize forced to move the block.
TEST_F(PoolFaults, GrowthFailsWholeOrNotAtAll) {
  for (const Pool& p : kPools) {
    for (HostMemOp op : kOps) {
      for (u32 pos = 0; pos < kMaxPosition; ++pos) {
        SCOPED_TRACE(std::string(p.name) + " op " + std::to_string(op) + " position " +
                     std::to_string(pos));
        drain(p);
        const u32 chunks = p.chunks(), live = host_mem_live_handles();
        TraceCapture trace;
        qel_rearme_memoire_epuisee();
        host_mem_force_move(true);
        host_mem_fail(op, pos);
        u32 piece = 0;
        qel_res r = p.take(&piece);
        host_mem_reset_faults();
        if (r == qel_res_ok) {
          keep(p, piece);
          EXPECT_EQ(p.chunks(), chunks + 1);
          EXPECT_EQ(trace.text(), "");
          continue;
        }
        EXPECT_EQ(p.chunks(), chunks);
        EXPECT_EQ(p.free_count(), 0u);
        EXPECT_EQ(host_mem_live_handles(), live);
        EXPECT_NE(trace.text().find("pool memory exhausted\n"), std::string::npos) << trace.text();
        // The pool grows normally afterwards and every new piece is usable.
        ASSERT_EQ(p.take(&piece), qel_res_ok);
        keep(p, piece);
        EXPECT_EQ(p.chunks(), chunks + 1);
        drain(p);
        for (u32 q : taken_[&p]) ASSERT_TRUE(host_arena_contains(q, 8)) << q;
      }
    }
  }
}

}  // namespace
