// Control constructs: their table, entry routines, the states the main loop
// carries out itself, and attachment to their predefined atoms.
#pragma once
#include "engine/interp/interp.h"

// Attaches the 31 constructs to their predefined atoms, in their fixed order.
qel_res register_control_constructs();
// Makes the atom of predefined cell `cell` a construct with `entry`.
using ConstructEntry = void (*)(CallFrame* f);
qel_res qel_attache_construction(u32 cell, ConstructEntry entry);
// Calls the entry routine of the frame's construct.
void qel_entree_construction(CallFrame* f);
// Carries out a construct state (10..53) of the frame for the loop; false
// when no routine carries the state out. Sets *r0 to 1 for the states that
// keep the turn.
bool qel_etat_construction(CallFrame* f, i32* r0);
// Runs the entry of the construct described by f (callee, count and
// arguments set; result 1, step 0) and, when it leads to an outcome at once
// or to a one-call body that reads nothing of its frame but the arguments,
// that body: true, with the construct's result in f->resultat. False when
// the construct needs a frame of its own; f->etat is then its first state.
bool qel_construction_sans_cadre(CallFrame* f);
// The same for a construct named by a goal, worked out from its atom, count
// and argument cells without a frame record: done, with its result in
// *result; needs_frame, with its first state in *state; unknown when its
// entry is not one of the table's kept entries or refuses the count (then
// only qel_construction_sans_cadre on a frame record tells, reporting).
enum class DirectStart { done, needs_frame, unknown };
DirectStart qel_construction_directe(u32 callee, u32 count, const u32* arg_addrs, i32* result,
                                     u32* state);
// The first state a construct atom called with `count` arguments enters
// (100 to 102 for an outcome at once), 0 when the atom is not one of the
// table's constructs or refuses the count. Reports nothing.
u32 qel_etat_entree_construction(u32 atom, u32 count);
// Prints the wrong-count message of a construct with its accepted counts
// (`any_from_1` for constructs that accept any count from 1).
void qel_signale_arite_construction(const Value* atom, const i32* counts, u32 n, bool any_from_1);
