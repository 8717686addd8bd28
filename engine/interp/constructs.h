// Control constructs: their table, entry routines, the states the main loop
// carries out itself, and attachment to their predefined atoms.
#pragma once
#include "engine/interp/construct_bodies.h"
#include "engine/interp/interp.h"
#include "engine/values/atoms.h"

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
enum class DirectStart { done, needs_frame, unknown };

// In line, so that a construct goal's start runs its one-call body with no
// call between: the table's kept entry states and the bodies that run
// without a frame.
namespace construct_detail {

// Entry states that are outcomes at once.
enum : u8 { kNowSuccess = 100, kNowFailure = 101, kNowBreak = 102 };

// The result of an outcome at once (kNowSuccess, kNowFailure, kNowBreak).
inline i32 outcome_of(u8 state) {
  if (state == kNowSuccess) return qel_res_ok;
  if (state == kNowFailure) return qel_res_echec;
  return kFrameBreak;
}

// Entry states of the table's constructs by the native index of their entry
// routine (an index names the same routine for the whole process) and
// argument count, so that a call finds its first state without calling the
// routine. A state of 0 (a refused count) or an index not kept here goes the
// routine's way, which also reports.
struct EntryStates {
  u32 native;  // 0: none
  u8 states[kMaxArguments + 1];
};
inline constexpr u32 kEntryStatesSlots = 64;
extern EntryStates g_entry_states[kEntryStatesSlots];

// The result of the one-call body that runs without a frame for `state`,
// over its arguments (a(i): argument i); false when `state` has none. The
// frame's state routine and the frameless start both run it.
template <class Args>
[[gnu::always_inline]] inline bool frameless_result(u32 state, Args a, i32* result) {
  switch (state) {
    case 10:
      *result = qel_fait_lie(a(0), a(1));
      return true;
    case 11:
      *result = qel_fait_unifie(a(0), a(1));
      return true;
    case 15:
      *result = qel_fait_affecte(a(0), a(1));
      return true;
    case 16:
      *result = qel_fait_delie(a(0));
      return true;
    case 19:
      *result = qel_fait_egal(a(0), a(1));
      return true;
    case 20:
      *result = qel_fait_different(a(0), a(1));
      return true;
    case 21:  // 4 >
    case 22:  // 5 >=
    case 23:  // 6 <
    case 24:  // 7 <=
      *result = qel_fait_compare(static_cast<i32>(state) - 17, a(0), a(1));
      return true;
    default:
      return false;
  }
}

}  // namespace construct_detail

// The same for a construct named by a goal, worked out from its atom, count
// and argument cells without a frame record: done, with its result in
// *result; needs_frame, with its first state in *state; unknown when its
// entry is not one of the table's kept entries or refuses the count (then
// only qel_construction_sans_cadre on a frame record tells, reporting).
[[gnu::always_inline]] inline DirectStart qel_construction_directe(u32 callee, u32 count,
                                                                   const u32* arg_addrs,
                                                                   i32* result, u32* state) {
  using namespace construct_detail;
  // Goals are started with a callee and at most kMaxArguments arguments.
  QEL_ASSERT(count <= kMaxArguments);
  const Value& slot = at_nonzero<Atom>(callee)->value;
  if (slot.tag != qel_tag_pointeur) return DirectStart::unknown;
  // Native index 0 names no routine and no row is kept for it: a row its
  // slot finds holds no state.
  const EntryStates& es = g_entry_states[slot.data % kEntryStatesSlots];
  if (es.native != slot.data) return DirectStart::unknown;
  const u8 st = es.states[count];
  // Each body is entered with the one count its state is kept for.
  if (frameless_result(
          st, [arg_addrs](u32 i) { return cell(arg_addrs[i]); }, result))
    return DirectStart::done;
  if (st == 0) return DirectStart::unknown;  // refused count: the entry routine reports it
  if (st >= kNowSuccess) {
    *result = outcome_of(st);
    return DirectStart::done;
  }
  *state = st;
  return DirectStart::needs_frame;
}

// The first state a construct atom called with `count` arguments enters
// (100 to 102 for an outcome at once), 0 when the atom is not one of the
// table's constructs or refuses the count. Reports nothing.
u32 qel_etat_entree_construction(u32 atom, u32 count);
// Prints the wrong-count message of a construct with its accepted counts
// (`any_from_1` for constructs that accept any count from 1).
void qel_signale_arite_construction(const Value* atom, const i32* counts, u32 n, bool any_from_1);
