// Growth of engine memory under injected allocation, lock and resize
// failures: each position either grows the pool, the frame store or the
// table, or leaves it exactly as it was, with one trace line saying what ran
// out, and the structure stays usable.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/memory/memory_report.h"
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
    {"doubles", qel_alloue_reel, qel_libere_reel, [] { return qel_stats_reels().chunks; },
     [] { return qel_stats_reels().free_count; }},
    {"message entries", qel_prend_entree_message, qel_rend_entree_message,
     [] { return qel_stats_entrees_messages().chunks; },
     [] { return qel_stats_entrees_messages().free_count; }},
    {"message records", qel_prend_enregistrement_message, qel_rend_enregistrement_message,
     [] { return qel_stats_enregistrements_messages().chunks; },
     [] { return qel_stats_enregistrements_messages().free_count; }},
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

// The native kinds table: a refused growth keeps the kinds already
// registered, and registering works again afterwards.
TEST_F(PoolFaults, KindsTableGrowthFailsWholeOrNotAtAll) {
  const Value describer = val_entier(1);
  u32 next_kind = 500;
  ASSERT_EQ(qel_enregistre_sorte_octets(next_kind++, &describer), qel_res_ok);
  for (HostMemOp op : kOps) {
    for (u32 pos = 0; pos < kMaxPosition; ++pos) {
      SCOPED_TRACE("op " + std::to_string(op) + " position " + std::to_string(pos));
      const u32 live = host_mem_live_handles();
      TraceCapture trace;
      qel_rearme_memoire_epuisee();
      host_mem_force_move(true);
      host_mem_fail(op, pos);
      qel_res r = qel_enregistre_sorte_octets(next_kind, &describer);
      host_mem_reset_faults();
      EXPECT_EQ(host_mem_live_handles(), live);
      for (u32 k = 500; k < next_kind; ++k) ASSERT_NE(qel_describer_sorte(k), nullptr) << k;
      if (r == qel_res_ok) {
        EXPECT_EQ(trace.text(), "");
        ++next_kind;
        continue;
      }
      EXPECT_EQ(qel_describer_sorte(next_kind), nullptr);
      EXPECT_NE(trace.text().find("block memory exhausted\n"), std::string::npos) << trace.text();
      ASSERT_EQ(qel_enregistre_sorte_octets(next_kind++, &describer), qel_res_ok);
    }
  }
}

// Frame pages: a push that needs a page either gets it or is refused with
// the store as it was, and the frames below keep their content.
TEST_F(PoolFaults, FramePageFailsWholeOrNotAtAll) {
  ASSERT_EQ(qel_init_cadres(), qel_res_ok);
  constexpr u32 kMarque = 0x5A5A0000;
  for (HostMemOp op : kOps) {
    for (u32 pos = 0; pos < kMaxPosition; ++pos) {
      SCOPED_TRACE("op " + std::to_string(op) + " position " + std::to_string(pos));
      CallFrame* f = nullptr;
      // Fill the store to the end of its last page, each frame marked.
      while (qel_pages_cadres() == 0 ||
             qel_sommet_cadre() + 1 < static_cast<i32>(qel_pages_cadres() * kFramesPerPage)) {
        ASSERT_EQ(qel_empile_cadre(&f), qel_res_ok);
        f->resultat = static_cast<i32>(kMarque + qel_sommet_cadre());
      }
      const u32 pages = qel_pages_cadres(), live = host_mem_live_handles();
      const i32 top = qel_sommet_cadre();
      TraceCapture trace;
      qel_rearme_memoire_epuisee();
      host_mem_force_move(true);
      host_mem_fail(op, pos);
      qel_res r = qel_empile_cadre(&f);
      host_mem_reset_faults();
      if (r == qel_res_ok) {
        EXPECT_EQ(qel_pages_cadres(), pages + 1);
        EXPECT_EQ(trace.text(), "");
        f->resultat = static_cast<i32>(kMarque + qel_sommet_cadre());
      } else {
        EXPECT_EQ(qel_pages_cadres(), pages);
        EXPECT_EQ(qel_sommet_cadre(), top);
        EXPECT_EQ(host_mem_live_handles(), live);
        EXPECT_NE(trace.text().find("frame memory exhausted\n"), std::string::npos) << trace.text();
      }
      for (i32 i = 0; i <= qel_sommet_cadre(); ++i)
        ASSERT_EQ(qel_adresse_cadre(i)->resultat, static_cast<i32>(kMarque + i)) << i;
    }
  }
}

}  // namespace
