// Test helper: one injected memory failure moved over the positions of a
// kind of call, until a run no longer reaches it.
#pragma once
#include <string>
#include <vector>

#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/values/values.h"
#include "host/memory.h"

namespace fault_sweep {

struct Kind {
  HostMemOp op;
  const char* name;
};
inline constexpr Kind kKinds[] = {
    {kMemOpAlloc, "alloc"}, {kMemOpLock, "lock"}, {kMemOpRealloc, "resize"}};

// A sweep that has not ended by this position is a runaway.
inline constexpr u32 kMaxPosition = 100000;

// Trace lines that name a memory failure.
inline bool names_failure(const std::string& trace) {
  for (const char* line : {"memory exhausted", "os_alloc_handle error", "msdos_GlobalLock error",
                           "os_set_handle_size error"})
    if (trace.find(line) != std::string::npos) return true;
  return false;
}

// Takes every free piece of the block, cell, double and message pools and
// keeps them (the next engine reset discards them), so that the code under
// test grows each pool from its first piece on and meets the memory calls
// growth makes.
inline void drain_pools() {
  u32 piece = 0;
  for (u32 k = 0; k < kClassCount; ++k)
    while (qel_stats_classe(k).free_blocks > 0)
      block_alloc(&piece, 1, 0, kSizeClasses[k].block_size);
  while (qel_stats_cellules().free_count > 0) qel_alloue_cellule(&piece);
  while (qel_stats_reels().free_count > 0) qel_alloue_reel(&piece);
  while (qel_stats_entrees_messages().free_count > 0) qel_prend_entree_message(&piece);
  while (qel_stats_enregistrements_messages().free_count > 0)
    qel_prend_enregistrement_message(&piece);
}

// The call of kind `op` after `position` successful ones fails once; every
// resize of an unlocked block moves it, so that a later lock finds it moved.
inline void arm(HostMemOp op, u32 position) {
  host_mem_reset_faults();
  host_mem_force_move(true);
  host_mem_fail(op, position);
}

// Drops the injection; true when the failure happened.
inline bool disarm() {
  const bool hit = host_mem_faults_left() == 0;
  host_mem_reset_faults();
  return hit;
}

inline std::string label(const Kind& k, u32 position) {
  return std::string(k.name) + " failing at position " + std::to_string(position);
}

// Handles in use other than pool chunks, and the pieces in use in the cell,
// message and class pools: equal before and after a call that took nothing.
inline std::vector<u32> in_use() {
  // Handles other than pool chunks (pools keep the chunks they grew).
  u32 hors_pools = host_mem_live_handles() - qel_stats_cellules().chunks -
                   qel_stats_reels().chunks - qel_stats_entrees_messages().chunks -
                   qel_stats_enregistrements_messages().chunks;
  for (u32 k = 0; k < kClassCount; ++k) hors_pools -= qel_stats_classe(k).chunks;
  std::vector<u32> u = {
      hors_pools, qel_stats_cellules().made - qel_stats_cellules().free_count,
      qel_stats_entrees_messages().nodes - qel_stats_entrees_messages().free_count,
      qel_stats_enregistrements_messages().nodes - qel_stats_enregistrements_messages().free_count};
  for (u32 k = 0; k < kClassCount; ++k)
    u.push_back(qel_stats_classe(k).chunks * kSizeClasses[k].blocks_per_chunk -
                qel_stats_classe(k).free_blocks);
  return u;
}

}  // namespace fault_sweep
