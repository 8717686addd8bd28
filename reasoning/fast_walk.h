// The depth-first walk engine of the fast base: an explicit stack that visits
// records in the order a recursive walk would, so that a chain of any
// length costs no machine stack.
#pragma once
#include <vector>

#include "reasoning/fast_base.h"

// A record being expanded: its children are taken one at a time.
struct FastFrame {
  FastRecord* rec;
  u32 alternative;
  u32 index;
};

// Visits `start`, then depth-first every child. enter(R) returns the code of
// the visit and sets *expand when R's children are to be visited; next(F)
// gives F's next child or nullptr once there is none; leave(R) runs when R's
// children are done. The first code other than 1 ends the walk.
template <class Enter, class Next, class Leave>
qel_res fast_parcours(FastRecord* start, std::vector<FastFrame>& pile, Enter enter, Next next,
                      Leave leave) {
  bool expand = false;
  qel_res r = enter(start, &expand);
  if (r != qel_res_ok || !expand) return r;
  pile.clear();
  pile.push_back({start, 0, 0});
  while (!pile.empty()) {
    FastRecord* child = next(pile.back());
    if (!child) {
      leave(pile.back().rec);
      pile.pop_back();
      continue;
    }
    r = enter(child, &expand);
    if (r != qel_res_ok) return r;
    if (expand) pile.push_back({child, 0, 0});
  }
  return qel_res_ok;
}

// The next successor of a frame (successor lists only).
inline FastRecord* fast_successeur_suivant(FastFrame& f) {
  const std::vector<FastRecord*>& s = f.rec->successeurs;
  return f.index < s.size() ? s[f.index++] : nullptr;
}

// The start records of a list argument, which must name block or function
// records: 1 or qel_res_mauvais_type (10).
qel_res fast_departs(Value* list, std::vector<FastRecord*>* out);
// Sets the bits on the records of the list (block or function records; qel_res_mauvais_type (10)
// otherwise).
qel_res fast_marque_liste(Value* list, u32 bits);
// Forward walk A from each start in order, over flags already set (starts
// 64, barriers 128), through the graph of each start's bank (laid out first
// when needed): 1 or the first other code.
qel_res fast_propage_a(const std::vector<FastRecord*>& departs);
