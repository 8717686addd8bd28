// Reduction of a term list to disjoint products on bit-mask terms: the
// kept product is the most general pending one, every other pending
// product is made disjoint from it by fixing free components, and products
// covered by another are absorbed.
#pragma once
#include <functional>

#include "reasoning/reliability_core.h"

// Progress reports: every 20 steps the reduction asks whether one is due and
// then gives the disjoint products so far and the pending ones. An answer
// other than 1 stops the reduction with it. Without `du` nothing is asked.
struct RapportReduction {
  std::function<bool()> du;
  std::function<qel_res(const Termes& faits, const Termes& attente)> emet;
};

// Reduces `attente` (consumed) into `faits`, disjoint products covering the
// same states. Polls ESC (interval 1 per step, 500 per comparison): on 8 the
// products not yet processed are left in `attente` and 8 is answered.
qel_res rel_reduit_disjoints(Termes* attente, Termes* faits, const RapportReduction& rapport);
