// Control-construct table, entries and the loop's own construct states.
#include "engine/interp/constructs.h"

#include <array>
#include <iterator>
#include <utility>

#include "engine/interp/canaux.h"
#include "engine/interp/construct_bodies.h"
#include "engine/interp/object_store.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"

namespace {

using namespace construct_detail;

// One row of the construct table: `cell` is the predefined cell holding the construct's atom.
// `counts[i]` is an accepted argument count that leads to `states[i]`, and only the first `n`
// pairs are read. When `any_from_1` is set the pairs are ignored and every count from 1 up enters
// `states[0]`.
struct ConstructSpec {
  u32 cell;
  u8 n;             // accepted counts listed
  bool any_from_1;  // any count from 1 leads to states[0]
  int8_t counts[4];
  u8 states[4];
};

// Row index doubles as the index into kEntries. Example: cell 25 called with 4 arguments enters
// state 30, which bodies_running_goals runs as qel_execution_for_list_4(f, true, 4). Cell 18 with
// no argument gives kNowSuccess and never runs a body.
constexpr ConstructSpec kConstructs[] = {
    {16, 1, false, {2}, {10}},
    {17, 1, false, {2}, {11}},
    {18, 2, false, {0, 1}, {kNowSuccess, 13}},
    {19, 1, false, {0}, {kNowFailure}},
    {21, 2, false, {2, 3}, {25, 26}},
    {22, 2, false, {2, 3}, {27, 28}},
    {23, 2, false, {2, 3}, {52, 53}},
    {24, 1, false, {4}, {35}},
    {25, 3, false, {3, 4, 5}, {29, 30, 31}},
    {26, 3, false, {3, 4, 5}, {32, 33, 34}},
    {27, 4, false, {4, 5, 7, 8}, {47, 48, 49, 50}},
    {28, 1, false, {4}, {41}},
    {29, 2, false, {2, 4}, {37, 36}},
    {30, 1, false, {1}, {16}},
    {31, 0, true, {}, {17}},
    {32, 0, true, {}, {18}},
    {33, 1, false, {0}, {kNowBreak}},
    {34, 2, false, {1, 2}, {39, 40}},
    {35, 1, false, {3}, {42}},
    {36, 1, false, {2}, {43}},
    {37, 1, false, {3}, {44}},
    {38, 1, false, {3}, {45}},
    {39, 1, false, {3}, {46}},
    {40, 1, false, {2}, {51}},
    {50, 1, false, {2}, {15}},
    {51, 1, false, {2}, {19}},
    {52, 1, false, {2}, {20}},
    {53, 1, false, {2}, {21}},
    {54, 1, false, {2}, {23}},
    {55, 1, false, {2}, {22}},
    {56, 1, false, {2}, {24}},
};

// Order in which the constructs are attached.
constexpr u32 kAttachOrder[] = {16, 17, 40, 18, 19, 21, 24, 25, 26, 35, 36, 37, 28, 27, 22, 23,
                                29, 30, 31, 32, 50, 51, 52, 53, 54, 55, 56, 33, 34, 38, 39};
// register_control_constructs finds each listed cell by an unbounded search of kConstructs, so
// every cell here must also have a row.
static_assert(std::size(kAttachOrder) == std::size(kConstructs));

// Every entry state is a construct state or an outcome at once.
consteval bool entry_states_valid() {
  // Only the states a row can actually yield are checked: one for an any_from_1 row, `n`
  // otherwise.
  for (const ConstructSpec& s : kConstructs)
    for (u32 i = 0; i < (s.any_from_1 ? 1u : s.n); ++i) {
      u8 st = s.states[i];
      bool construct = st >= kEtatPremiereConstruction && st <= kEtatDerniereConstruction;
      if (!construct && st < kNowSuccess) return false;
    }
  return true;
}
// Checked at compile time, so a bad row stops the build rather than sending a frame into an
// unhandled state.
static_assert(entry_states_valid());

// The entry state of a construct of row `s` called with n arguments, 0 when
// it refuses the count.
u8 spec_state(const ConstructSpec& s, u32 n) {
  // A call with no argument is refused (0) for these rows.
  if (s.any_from_1) return n >= 1 ? s.states[0] : 0;
  u8 state = 0;
  // All `n` pairs are scanned and a later match would win. For example, row 27 with 7 arguments
  // gives 49 and with 6 gives 0.
  for (u32 i = 0; i < s.n; ++i)
    if (static_cast<u32>(s.counts[i]) == n) state = s.states[i];
  return state;
}

// The frame enters `state` (not 0): a construct state, or an outcome at once
// that ends it.
void enter_state(CallFrame* f, u8 state) {
  // Outcome states sit at or above kNowSuccess; outcome_of turns one into the frame's result and
  // the frame ends without running any body.
  if (state >= kNowSuccess) {
    f->resultat = outcome_of(state);
    f->etat = kEtatFin;
    return;
  }
  f->etat = state;
}

void entry_of_spec(const ConstructSpec& s, CallFrame* f) {
  const u8 state = spec_state(s, f->nb_arguments);
  if (state == 0) {
    Value a = *predef(s.cell);
    // Zero-filled so that unused slots are defined; any_from_1 rows have `n` 0 and pass no counts.
    i32 counts[4] = {};
    for (u32 i = 0; i < s.n; ++i) counts[i] = s.counts[i];
    qel_signale_arite_construction(&a, counts, s.n, s.any_from_1);
    f->resultat = kFrameBadCount;
    f->etat = kEtatFin;
    return;
  }
  enter_state(f, state);
}

// The entry of the construct at index I of the table, its row fixed when the
// program is compiled.
template <size_t I>
void entry(CallFrame* f) {
  // Each instantiation carries its own row index, so the function pointer alone identifies the
  // row; other code finds the row by comparing against kEntries.
  entry_of_spec(kConstructs[I], f);
}

template <size_t... I>
constexpr auto make_entries(std::index_sequence<I...>) {
  // One entry pointer per row, in table order, built at compile time.
  return std::array<ConstructEntry, sizeof...(I)>{&entry<I>...};
}
constexpr auto kEntries = make_entries(std::make_index_sequence<std::size(kConstructs)>{});

}  // namespace

namespace construct_detail {
// Per-native cache of entry states, indexed by handle modulo the slot count. Two handles can share
// a slot, so readers compare `native` before trusting `states`.
EntryStates g_entry_states[kEntryStatesSlots];
}  // namespace construct_detail

namespace {

// Precomputes the entry state for every count from 0 to kMaxArguments so that
// qel_entree_construction can skip the row search. An entry not found in kEntries caches nothing.
void keep_entry_states(u32 native, ConstructEntry e) {
  for (size_t i = 0; i < std::size(kConstructs); ++i) {
    if (kEntries[i] != e) continue;
    EntryStates& es = g_entry_states[native % kEntryStatesSlots];
    es.native = native;
    // Refused counts are stored as 0, which sends qel_entree_construction back to the entry
    // function so that the arity error is still reported.
    for (u32 n = 0; n <= kMaxArguments; ++n) es.states[n] = spec_state(kConstructs[i], n);
    return;
  }
}

void clear_error() { qel_efface_erreur(qel_erreur_partagee()); }

// `k` is the goal argument to run. `back` is the state passed along with it: constructs pass their
// own state to be called again, or kEtatFin for a final goal.
void run(CallFrame* f, u32 k, u32 back) { qel_lance_sous_buts(f, k, back); }

// State 13: cell 18 with one argument.
void state_13(CallFrame* f) {
  // Runs goal 0 once. On the next call, any result other than break, interruption or too-long
  // becomes success with the shared error cleared, so a failing goal still succeeds.
  if (f->etape == 0) {
    f->etape = 1;
    run(f, 0, 13);
    return;
  }
  if (f->resultat != kFrameBreak && f->resultat != qel_res_interruption &&
      f->resultat != qel_res_trop_long) {
    clear_error();
    f->resultat = qel_res_ok;
  }
  f->etat = kEtatFin;
}

// States 17 and 18: alternatives and sequences of any length.
void state_17(CallFrame* f) {
  // Alternatives: goal 0 runs first, and each plain failure is reset to ok before the next goal is
  // tried. With three failing goals, etape goes 1, 2, 3, then the frame ends carrying the last
  // failure.
  if (f->etape == f->nb_arguments) {
    f->etat = kEtatFin;
  } else if (f->etape == 0) {
    run(f, 0, 17);
    ++f->etape;
  } else if (f->resultat == qel_res_echec) {
    f->resultat = qel_res_ok;
    run(f, f->etape, 17);
    ++f->etape;
  } else {
    f->etat = kEtatFin;
  }
}

// Sequence: each goal runs only while the previous one gave ok, and the first other code ends the
// frame with it.
void state_18(CallFrame* f) {
  if (f->etape == f->nb_arguments) {
    f->etat = kEtatFin;
  } else if (f->etape == 0 || f->resultat == qel_res_ok) {
    run(f, f->etape, 18);
    ++f->etape;
  } else {
    f->etat = kEtatFin;
  }
}

// States 25 to 28: conditionals of cells 21 and 22. `on_success` and
// `on_fail` name the argument run after the first (-1: none, the frame ends;
// a failed first goal then counts as success).
void conditional(CallFrame* f, u32 self, i32 on_success, i32 on_fail) {
  if (f->etape == 0) {
    f->etape = 1;
    run(f, 0, self);
  } else if (f->etape == 1) {
    // A failed condition has its error cleared and becomes ok before the else-goal, if any, runs.
    // For example, cell 22 with three arguments enters state 28: condition ok runs argument 2,
    // failure runs argument 1.
    if (f->resultat == qel_res_echec) {
      clear_error();
      f->resultat = qel_res_ok;
      if (on_fail >= 0) {
        f->etape = 2;
        run(f, static_cast<u32>(on_fail), kEtatFin);
      } else {
        f->etat = kEtatFin;
      }
    } else if (f->resultat == qel_res_ok && on_success >= 0) {
      f->etape = 2;
      run(f, static_cast<u32>(on_success), kEtatFin);
    } else {
      f->etat = kEtatFin;
    }
  } else {
    f->etat = kEtatFin;
  }
}

// States 52 and 53: protected goals of cell 23.
void state_52(CallFrame* f) {
  // Goal 1 runs whatever goal 0 gave. The final result is goal 0's when that was not ok, else goal
  // 1's: a failing goal 0 with a succeeding goal 1 gives failure.
  if (f->etape == 0) {
    f->etape = 1;
    run(f, 0, 52);
  } else if (f->etape == 1) {
    f->etape = 2;
    f->resultat_sauve = f->resultat;
    f->resultat = qel_res_ok;
    run(f, 1, 52);
  } else {
    f->etat = kEtatFin;
    if (f->resultat_sauve != qel_res_ok) f->resultat = f->resultat_sauve;
  }
}

// Clears the error first, runs goal 0, then always runs goal 1, whose own result is then dropped.
// Goal 2 runs only when goal 0 did not give ok, and its result ends the frame.
void state_53(CallFrame* f) {
  if (f->etape == 0) {
    clear_error();
    f->etape = 1;
    run(f, 0, 53);
  } else if (f->etape == 1) {
    f->etape = 2;
    f->resultat_sauve = f->resultat;
    f->resultat = qel_res_ok;
    run(f, 1, 53);
  } else if (f->etape == 2) {
    f->etape = 3;
    f->resultat = qel_res_ok;
    if (f->resultat_sauve == qel_res_ok)
      f->etat = kEtatFin;
    else
      run(f, 2, 53);
  } else {
    f->etat = kEtatFin;
  }
}

// Bodies that run goals; they choose the frame's next state themselves.
bool bodies_running_goals(CallFrame* f, i32* r0) {
  // Dispatch by state to the bodies that run goals; each body sets the frame's next state itself.
  // States come from the table, e.g. cell 29 with 2 arguments gives 37 and with 4 gives 36.
  switch (f->etat) {
    case 29:
      qel_corps_pour_liste(f, true);
      break;
    case 30:
      // The last argument repeats the row's argument count: cell 25 with 4 arguments enters state
      // 30 here.
      qel_execution_for_list_4(f, true, 4);
      break;
    case 31:
      qel_execution_for_list_4(f, true, 5);
      break;
    case 32:
      qel_corps_pour_liste(f, false);
      break;
    case 33:
      qel_execution_for_list_4(f, false, 4);
      break;
    case 34:
      qel_execution_for_list_4(f, false, 5);
      break;
    case 35:
      qel_corps_compteur(f, true);
      *r0 = qel_res_ok;
      break;
    case 36:
      qel_corps_compteur(f, false);
      *r0 = qel_res_ok;
      break;
    case 37:
      qel_corps_tant_que(f);
      *r0 = qel_res_ok;
      break;
    case 39:
      qel_corps_cas(f);
      break;
    case 40:
      qel_corps_selon(f);
      break;
    case 41:
      qel_corps_filtre(f);
      break;
    case 42:
      qel_corps_interruptible(f);
      break;
    case 43:
      qel_corps_occupe(f);
      break;
    case 44:
      qel_corps_fichier(f);
      break;
    case 47:
      qel_corps_pour_banque(f, false, false);
      break;
    case 48:
      qel_corps_pour_banque(f, true, false);
      break;
    case 49:
      qel_corps_pour_banque(f, false, true);
      break;
    case 50:
      qel_corps_pour_banque(f, true, true);
      break;
    case 51:
      qel_corps_erreur(f);
      break;
    default:
      return false;  // no routine carries this state out
  }
  return true;
}

// The one-call bodies that read nothing of their frame but the arguments
// (such a construct can run on a record of the caller's stack): the loop
// takes the frame to state 5 afterwards. False when the state is not one of
// them.
bool frameless_one_call_body(CallFrame* f) {
  // frameless_result decides from the state alone, reading arguments only through the lambda. `r`
  // stays ok unless the body sets it.
  i32 r = qel_res_ok;
  if (!frameless_result(
          f->etat, [f](u32 i) { return frame_arg(f, i); }, &r))
    return false;
  f->resultat = r;
  return true;
}

// One-call bodies: the frameless ones, and the slot and list-position
// bodies (45, 46), which keep their frame. False when the state is not one
// of them.
bool one_call_body(CallFrame* f) {
  // Frameless bodies are tried first; states 45 and 46 come from cells 38 and 39 called with 3
  // arguments.
  if (frameless_one_call_body(f)) return true;
  switch (f->etat) {
    case 45:
      qel_corps_lit_slot(f);
      break;
    case 46:
      qel_corps_element(f);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

// Builds an integer Value for each of up to four accepted counts and picks the message by how many
// there are. An any_from_1 construct reports the at-least-one message with no counts.
void qel_signale_arite_construction(const Value* atom, const i32* counts, u32 n, bool any_from_1) {
  Value c[4];
  for (u32 i = 0; i < n && i < 4; ++i) c[i] = val_entier(counts[i]);
  if (any_from_1) {
    report_message(qel_cat_interpreteur, kMsgAriteAuMoinsUne, atom);
  } else if (n == 1) {
    qel_signale_2_valeurs(qel_cat_interpreteur, kMsgAriteUne, atom, &c[0]);
  } else if (n == 2) {
    qel_signale_3_valeurs(qel_cat_interpreteur, kMsgAriteDeux, atom, &c[0], &c[1]);
  } else if (n == 3) {
    qel_signale_4_valeurs(qel_cat_interpreteur, kMsgAriteTrois, atom, &c[0], &c[1], &c[2]);
  } else {
    qel_signale_5_valeurs(qel_cat_interpreteur, kMsgAriteQuatre, atom, &c[0], &c[1], &c[2], &c[3]);
  }
}

// Needs the cell to hold an atom. The atom is made an instance of the construct model and flagged,
// and its previous value is released before being replaced by the native entry pointer.
qel_res qel_attache_construction(u32 cell, ConstructEntry e) {
  Value* a = predef(cell);
  if (a->tag != qel_tag_atome) return qel_res_mauvais_type;
  qel_res r =
      qel_objets().qel_instancie_modele(kCtxEngine, a, predef(kPredefModeleConstruction), 0);
  if (r != qel_res_ok) return r;
  Atom* rec = atom_rec(a->data);
  rec->flags |= kFlagConstruction;
  release_value(&rec->value);
  rec->value = Value{qel_tag_pointeur, qel_native_of(kNativeConstruct, e, "construct")};
  // Keyed by the native handle just stored, which is the same `data` that qel_entree_construction
  // reads back from the atom.
  keep_entry_states(rec->value.data, e);
  return qel_res_ok;
}

qel_res register_control_constructs() {
  // Attaches in kAttachOrder, not table order; the first failure returns at once and leaves
  // earlier constructs attached.
  for (u32 c : kAttachOrder) {
    u32 i = 0;
    while (kConstructs[i].cell != c) ++i;
    qel_res r = qel_attache_construction(c, kEntries[i]);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Gives the entry state for `count` without entering it. It returns 0 for an unflagged atom, a
// non-pointer value, an entry outside the table or a refused count, and it does not use the cache.
u32 qel_etat_entree_construction(u32 atom, u32 count) {
  const Value& slot = atom_rec(atom)->value;
  if (!(atom_rec(atom)->flags & kFlagConstruction) || slot.tag != qel_tag_pointeur) return 0;
  const ConstructEntry e =
      qel_native_fn<std::remove_pointer_t<ConstructEntry>>(slot.data, kNativeConstruct);
  for (size_t i = 0; i < std::size(kConstructs); ++i) {
    const ConstructSpec& s = kConstructs[i];
    if (kEntries[i] != e) continue;
    return spec_state(s, count);
  }
  return 0;
}

void qel_entree_construction(CallFrame* f) {
  const Value& slot = atom_rec(f->atome_appele)->value;
  // Fast path through the cache. Counts above kMaxArguments bypass it, since `states` stops there,
  // and a cached 0 falls through so that the entry function reports the count.
  if (slot.tag == qel_tag_pointeur && slot.data != 0 && f->nb_arguments <= kMaxArguments) {
    const EntryStates& es = g_entry_states[slot.data % kEntryStatesSlots];
    if (es.native == slot.data && es.states[f->nb_arguments] != 0) {
      enter_state(f, es.states[f->nb_arguments]);
      return;
    }
  }
  ConstructEntry e =
      slot.tag == qel_tag_pointeur
          ? qel_native_fn<std::remove_pointer_t<ConstructEntry>>(slot.data, kNativeConstruct)
          : nullptr;
  // A pointer value that yields no entry, or a non-pointer value, ends the frame with
  // qel_res_non_disponible.
  if (e) {
    e(f);
  } else {
    f->resultat = qel_res_non_disponible;
    f->etat = kEtatFin;
  }
}

// Order: the loop's own states first, then one-call bodies, which end here, then bodies that run
// goals. False when no routine handles the state.
bool qel_etat_construction(CallFrame* f, i32* r0) {
  switch (f->etat) {
    case 13:
      state_13(f);
      return true;
    case 17:
      state_17(f);
      return true;
    case 18:
      state_18(f);
      return true;
    case 25:
      conditional(f, 25, 1, -1);
      return true;
    case 26:
      conditional(f, 26, 1, 2);
      return true;
    case 27:
      conditional(f, 27, -1, 1);
      return true;
    case 28:
      conditional(f, 28, 2, 1);
      return true;
    case 52:
      state_52(f);
      return true;
    case 53:
      state_53(f);
      return true;
    default:
      break;
  }
  // One-call bodies do not set the state, so the frame is ended here.
  if (!one_call_body(f)) return bodies_running_goals(f, r0);
  f->etat = kEtatFin;
  return true;
}

// Enters the construct and, unless it ended at entry, runs a frameless body in the same call. It
// gives false, with the frame left in its entry state, when that state needs a frame of its own.
bool qel_construction_sans_cadre(CallFrame* f) {
  qel_entree_construction(f);
  if (f->etat == kEtatFin) return true;
  if (!frameless_one_call_body(f)) return false;
  f->etat = kEtatFin;
  return true;
}
