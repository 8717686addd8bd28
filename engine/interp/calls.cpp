// Starting a call level and calling native built-ins.
#include <cstddef>
#include <cstring>

#include "engine/interp/canaux.h"
#include "engine/interp/constructs.h"
#include "engine/interp/interp.h"
#include "engine/interp/interrupt.h"
#include "engine/interp/locals.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/native.h"

namespace {

qel_chargeur_fn g_chargeur = nullptr;
u32 g_scratch = 0;  // free Value given to a result-taking handler called with none

constexpr char kIncoherence[] =
    "Crash potentiel qel_start_niveau. Incoherence entre nb_variable_libre et "
    "handle_variables_locales. Execution procedure abort\xe9. Procedure";

bool owner_none(u32 w) { return w == 0xFFFFFFFFu || w == 0xFFFFFFFEu; }

void report_atom(i32 number, u32 atom) {
  Value a = val_atome(atom);
  report_message(qel_cat_interpreteur, number, &a);
}

// Frame fields shared by constructs and procedures; the arguments are the
// goal's cells when `copy_args` (a procedure sets them itself).
template <bool copy_args = true>
[[gnu::always_inline]] inline void fill_frame(CallFrame* f, u32 callee, u32 count,
                                              const u32* arg_addrs, CallFrame* parent,
                                              Value* result) {
  const Value* shared = result ? result : (parent ? &parent->valeur_resultat : nullptr);
  // The frame's result starts as a copy of the shared one: a free Value
  // (a reference included) or a scalar is its own copy, which is what
  // unifying it into a free Value gives.
  if (shared && (shared->tag == qel_tag_libre || qel_scalaire_simple(shared->tag))) {
    f->valeur_resultat = *shared;
  } else {
    f->valeur_resultat = kFreeValue;
    if (shared) unify(kCtxEngine, shared, &f->valeur_resultat);
  }
  if constexpr (copy_args)
    for (u32 i = 0; i < count; ++i) f->arguments[i] = arg_addrs[i];
  f->nb_arguments = count;
  f->atome_appele = callee;
  f->resultat = qel_res_ok;
  f->drapeaux = 0;
  f->etape = 0;
  f->copie_clause = kFreeValue;
  f->handle_variables = 0;
}

// The handler of a native atom for handler number `which`, or nullptr.
inline BuiltinHandler handler_of(const Atom* a, u32 which) {
  const Value& slot = a->value;
  u32 index = 0;
  if (slot.tag == qel_tag_pointeur) {
    index = slot.data;
  } else if (slot.tag == qel_tag_liste && list_block(slot)->count == 2) {
    const Value* h = cell(list_block(slot)->cells[which - 1]);
    if (h->tag == qel_tag_pointeur) index = h->data;
  }
  return qel_native_fn<std::remove_pointer_t<BuiltinHandler>>(index, kNativeHandler);
}

// The arguments of a native call: the cells a goal names, or Values given
// by the caller. Both kinds go through the same code, so that a goal's
// cells are read once, where they are activated and followed.
struct GoalCells {
  const u32* addrs;
  Value* at(u32 i) const { return cell(addrs[i]); }
};
struct GivenValues {
  Value* const* values;
  Value* at(u32 i) const { return values[i]; }
};

template <class Args>
qel_res native_builtin(const Atom* a, u32 which, u32 count, Args args, Value* result);

template <class Args>
[[gnu::always_inline]] inline qel_res start_native(u32 mode, u32 callee, u32 count, bool too_many,
                                                   Args args, CallFrame* parent, Value* result,
                                                   CallFrame** out) {
  if (!result && parent) result = &parent->valeur_resultat;
  qel_res r;
  const Atom* a = atom_rec(callee);
  const BuiltinDescriptor* d =
      (a->flags & kFlagDescripteur) ? at<BuiltinDescriptor>(a->descriptor) : nullptr;
  const u32 which = !d ? 0 : count == d->nb_arguments ? 1 : count == d->nb_arguments_2 ? 2 : 0;
  if (too_many) {
    report_atom(kMsgTropArguments, callee);
    r = kFrameBadCount;
  } else if (which != 0) {
    r = native_builtin(a, which, count, args, result);
  } else {
    report_atom(kMsgNombreArguments, callee);
    r = kFrameBadCount;
  }
  if (qel_code_erreur(r)) r = qel_res_echec;
  if (mode == 2) {
    parent->resultat = r;
    *out = parent;
    return r;
  }
  *out = nullptr;
  return r + 2;
}

// A native built-in named by a goal: its arguments are the goal's cells.
[[gnu::noinline]] qel_res start_native_goal(u32 callee, u32 count, bool too_many,
                                            const u32* arg_addrs, CallFrame* parent,
                                            CallFrame** out) {
  return start_native(2, callee, count, too_many, GoalCells{arg_addrs}, parent, nullptr, out);
}

// The same started by qel_start_niveau, in either mode.
template <class Args>
[[gnu::noinline]] qel_res start_native_level(u32 mode, u32 callee, u32 count, bool too_many,
                                             Args args, CallFrame* parent, Value* result,
                                             CallFrame** out) {
  return start_native(mode, callee, count, too_many, args, parent, result, out);
}

// A construct started inside a frame runs without a frame of its own when
// nothing can tell: its entry leads to an outcome at once or to a one-call
// body, no interruptible block is open, and a frame would have been free
// (so that a full frame store refuses the call as before). Its result is
// handed to the parent as an ended frame's would be. Otherwise *state is
// the entry state its frame starts in (0: not worked out yet).
[[gnu::always_inline]] inline bool frameless_allowed_in(const CallFrame* parent) {
  QEL_ASSERT(parent);
  return qel_cadre_libre() && qel_profondeur_interruptible() == 0;
}
[[gnu::always_inline]] inline bool frameless_allowed(const CallFrame* parent) {
  return parent && frameless_allowed_in(parent);
}

[[gnu::always_inline]] inline bool construct_without_frame(u32 callee, u32 count,
                                                           const u32* arg_addrs, CallFrame* parent,
                                                           u32* state) {
  *state = 0;
  if (!frameless_allowed(parent)) return false;
  i32 direct = qel_res_ok;
  switch (qel_construction_directe(callee, count, arg_addrs, &direct, state)) {
    case DirectStart::done:
      parent->resultat = handed_on_result(direct);
      return true;
    case DirectStart::needs_frame:
      return false;
    case DirectStart::unknown:
      break;
  }
  CallFrame probe;
  for (u32 i = 0; i < count; ++i) probe.arguments[i] = arg_addrs[i];
  probe.nb_arguments = count;
  probe.atome_appele = callee;
  probe.resultat = qel_res_ok;
  probe.etape = 0;
  probe.etat = 0;
  if (!qel_construction_sans_cadre(&probe)) {
    *state = probe.etat;
    return false;
  }
  parent->resultat = handed_on_result(probe.resultat);
  return true;
}

[[gnu::always_inline]] inline qel_res start_construct(u32 callee, u32 count, bool too_many,
                                                      const u32* arg_addrs, CallFrame* parent,
                                                      Value* result, CallFrame** out) {
  u32 state = 0;
  if (!too_many && construct_without_frame(callee, count, arg_addrs, parent, &state)) {
    *out = parent;
    return qel_res_ok;
  }
  CallFrame* f = nullptr;
  qel_res r = qel_empile_cadre(&f);
  if (r != qel_res_ok) return r;
  fill_frame(f, callee, count, arg_addrs, parent, result);
  if (parent) {
    f->variables_locales = parent->variables_locales;
    f->nb_variables = parent->nb_variables;
    f->cadre_englobant = parent->cadre_englobant ? parent->cadre_englobant : addr(parent);
    // The enclosing frame owns the table and is enclosed by none: chains of
    // enclosing frames are one link long.
    QEL_ASSERT(at<CallFrame>(f->cadre_englobant)->cadre_englobant == 0);
  } else {
    f->variables_locales = 0;
    f->nb_variables = 0;
    f->cadre_englobant = 0;
    f->drapeaux = kFrameBottom;
  }
  if (state != 0)
    f->etat = state;
  else
    qel_entree_construction(f);
  if (too_many) {
    report_atom(kMsgTropArguments, callee);
    f->resultat = kFrameBadCount;
    f->etat = kEtatFin;
  }
  *out = f;
  return qel_res_ok;
}

[[gnu::always_inline]] inline qel_res start_procedure(u32 mode, u32 callee, u32 count,
                                                      bool too_many, const u32* arg_addrs,
                                                      CallFrame* parent, Value* result,
                                                      CallFrame** out) {
  // The goal handed out uncopied is started here and nowhere else: the
  // note of it is taken whatever comes of the start.
  u32 uncopied_table = 0;
  if (g_qel_but_non_copie.args == arg_addrs && g_qel_but_non_copie.frame == parent) {
    uncopied_table = g_qel_but_non_copie.table;
    g_qel_but_non_copie = ButNonCopie{};
  }
  CallFrame* f = nullptr;
  qel_res r = qel_empile_cadre(&f);
  if (r != qel_res_ok) return r;
  fill_frame<false>(f, callee, count, arg_addrs, parent, result);
  if (mode == 1) f->drapeaux = kFrameBottom;
  f->variables_locales = 0;
  f->nb_variables = 0;
  f->cadre_englobant = 0;
  f->etat = kEtatChoixClause;
  *out = f;
  Atom* a = atom_rec(callee);
  bool started = false;
  if (owner_none(a->class_word)) {
    f->resultat = kFrameNoModule;
  } else if (!(a->flags & kFlagCharge)) {
    Value module = val_atome(a->class_word);
    qel_res lr = g_chargeur ? g_chargeur(&module) : qel_res_non_disponible;
    a = atom_rec(callee);
    if (lr != qel_res_ok || !(a->flags & kFlagCharge)) {
      report_atom(kMsgNonChargee, callee);
      f->resultat = kFrameNotLoaded;
    } else {
      started = true;
    }
  } else {
    started = true;
  }
  // Only atoms with a descriptor reach here (qel_start_niveau).
  BuiltinDescriptor* d = qel_descripteur(callee);
  QEL_ASSERT(d != nullptr);
  // Arguments [0, i) hold the Values the goal's cells lead to, the others
  // the cells themselves.
  u32 i = 0;
  if (started) {
    f->nb_variables = d->nb_variable_libre;
    f->nb_variables_tete = d->nb_variables_tete_defaut;
    if (d->nb_arguments != count) too_many = true;
    if (d->nb_variable_libre != 0 && d->handle_variables_locales == 0) {
      too_many = true;
      Value av = val_atome(callee);
      qel_decrit_valeur(kIncoherence, &av);
    }
    if (too_many) {
      report_atom(kMsgTropArguments, callee);
      f->resultat = kFrameBadCount;
    } else if (uncopied_table != 0) {
      // A stored goal of clause variables only: each names the entry of the
      // same number in the running frame's table.
      for (; i < count; ++i) {
        Value var = *cell(arg_addrs[i]);
        var.data = uncopied_table + sizeof(LocalEntry) * at<LocalEntry>(var.data)->word1;
        Value* v = nullptr;
        if (qel_active_et_suit(&var, &v) != qel_res_ok) {
          f->resultat = qel_res_mauvaise_sorte;
          break;
        }
        f->arguments[i] = addr(v);
      }
    } else {
      for (; i < count; ++i) {
        Value* v = nullptr;
        if (qel_active_et_suit(cell(arg_addrs[i]), &v) != qel_res_ok) {
          f->resultat = qel_res_mauvaise_sorte;
          break;
        }
        f->arguments[i] = addr(v);
      }
    }
  }
  for (; i < count; ++i) f->arguments[i] = arg_addrs[i];
  ++d->nb_appels_actifs;
  f->activation = d->nb_appels_actifs;
  if (f->activation == 1) {
    f->variables_locales = d->variables_locales_defaut;
    f->handle_variables = d->handle_variables_locales;
  }
  return qel_res_ok;
}

}  // namespace

void qel_installe_chargeur_procedures(qel_chargeur_fn fn) { g_chargeur = fn; }

void qel_reset_appels() {
  g_chargeur = nullptr;
  g_scratch = 0;
  qel_reset_copies_corps();
}

namespace {

// Nothing callable, or no frame could be pushed: the goal fails in its
// parent, which is given back.
[[gnu::noinline, gnu::cold]] qel_res refuse_goal(CallFrame* parent, CallFrame** out, qel_res r) {
  parent->resultat = qel_res_echec;
  *out = parent;
  return r;
}

// A goal qel_start_but does not start by one of the paths below: more than
// ten arguments, or nothing callable.
[[gnu::noinline]] qel_res start_goal_rare(u32 callee, u32 count, const u32* arg_addrs,
                                          CallFrame* parent, CallFrame** out) {
  *out = nullptr;
  const bool too_many = count > kMaxArguments;
  if (too_many) count = kMaxArguments;
  const u32 flags = callee ? atom_rec(callee)->flags : 0;
  if (flags & kFlagNatif) return start_native_goal(callee, count, too_many, arg_addrs, parent, out);
  qel_res r = qel_res_echec;
  if (flags & kFlagConstruction)
    r = start_construct(callee, count, too_many, arg_addrs, parent, nullptr, out);
  else if (flags & kFlagDescripteur)
    r = start_procedure(2, callee, count, too_many, arg_addrs, parent, nullptr, out);
  if (*out) return qel_res_ok;
  return refuse_goal(parent, out, r);
}

// A construct goal that needs a frame, or whose entry is not one of the
// table's kept ones: the whole start.
[[gnu::noinline]] qel_res start_construct_goal_frame(u32 callee, u32 count, const u32* arg_addrs,
                                                     CallFrame* parent, CallFrame** out) {
  *out = nullptr;
  const qel_res r = start_construct(callee, count, false, arg_addrs, parent, nullptr, out);
  if (*out) return qel_res_ok;
  return refuse_goal(parent, out, r);
}

// The commonest construct goals, a one-call body or an outcome at once, are
// run here without a frame, as construct_without_frame runs them; the
// others go the whole way, which asks the table again (asking runs
// nothing when the answer is not done).
[[gnu::noinline]] qel_res start_construct_goal(u32 callee, u32 count, const u32* arg_addrs,
                                               CallFrame* parent, CallFrame** out) {
  // A goal is started inside its parent.
  if (frameless_allowed_in(parent)) {
    i32 direct = qel_res_ok;
    u32 state = 0;
    // Set before the body runs, so that nothing is kept across it but the
    // parent; the whole way below sets it again.
    *out = parent;
    if (qel_construction_directe(callee, count, arg_addrs, &direct, &state) == DirectStart::done) {
      // Success or failure, what a body nearly always gives, is handed on
      // as it stands.
      static_assert(qel_res_echec == 0 && qel_res_ok == 1);
      parent->resultat = static_cast<u32>(direct) <= qel_res_ok ? direct : handed_on_result(direct);
      return qel_res_ok;
    }
  }
  return start_construct_goal_frame(callee, count, arg_addrs, parent, out);
}

// A procedure goal the start below does not take: its module not loaded or
// none, a count or local-variable table that does not match, or the goal
// handed out uncopied.
[[gnu::noinline]] qel_res start_procedure_rare(u32 callee, u32 count, const u32* arg_addrs,
                                               CallFrame* parent, CallFrame** out) {
  *out = nullptr;
  const qel_res r = start_procedure(2, callee, count, false, arg_addrs, parent, nullptr, out);
  if (*out) return qel_res_ok;
  return refuse_goal(parent, out, r);
}

// The address of the Value the clause variable whose entry lies at `ea`
// leads to once activated, as qel_active_et_suit gives it for a cell naming
// that entry; 0 when it cannot be followed. Never the cell itself: a
// variable leads into its entry or beyond.
u32 follow_entry_walk(u32 ea) {
  Value var{qel_tag_libre, ea};
  Value* v = nullptr;
  return qel_active_et_suit(&var, &v) == qel_res_ok ? addr(v) : 0;
}
// The same for the goal argument cell `a`, whatever it holds.
u32 follow_cell_walk(u32 a) {
  Value* v = nullptr;
  return qel_active_et_suit(cell(a), &v) == qel_res_ok ? addr(v) : 0;
}

// The entry an argument of the goal handed out uncopied names: the entry of
// the same number as the stored variable's in the running frame's table.
inline u32 uncopied_entry(u32 table, u32 a) {
  const Value* var = at_nonzero<Value>(a);
  QEL_ASSERT(est_variable_liee(*var));
  return table + sizeof(LocalEntry) * at_nonzero<LocalEntry>(var->data)->word1;
}

// Where the start of a procedure frame takes the argument cell `a` (a
// variable's entry for the goal handed out uncopied), when it need not walk:
// an entry that is unbound, holds its own Value or stands for one, and a
// cell that is neither a variable nor a structure. False when it must walk.
template <bool uncopied>
[[gnu::always_inline]] inline bool follow_in_place(u32 a, u32 table, u32* out) {
  u32 ea = 0;
  if constexpr (uncopied) {
    ea = uncopied_entry(table, a);
  } else {
    const Value* v = at_nonzero<Value>(a);
    if (!est_variable_liee(*v)) {
      // Neither a clause variable nor a reference: the cell is its own end.
      *out = a;
      return v->tag != qel_tag_liste && v->tag != qel_tag_terme;
    }
    ea = v->data;
  }
  LocalEntry* e = at_nonzero<LocalEntry>(ea);
  if (e->kind == kLocalUnbound) {
    e->kind = kLocalOwn;
    e->inner = kFreeValue;
    *out = ea + offsetof(LocalEntry, inner);
    return true;
  }
  if (e->kind == kEntryOwnValue) {
    *out = ea + offsetof(LocalEntry, inner);
    return !est_reference(e->inner);
  }
  *out = e->target;
  return e->kind == kEntryByReference && e->target != 0 &&
         !est_reference(*at_nonzero<Value>(e->target));
}

// The frame's activation of its procedure, counted; the first activation
// takes the procedure's own table (later ones are given theirs by the
// clause choice).
[[gnu::always_inline]] inline void count_activation(CallFrame* f, BuiltinDescriptor* d) {
  const u32 activation = ++d->nb_appels_actifs;
  f->activation = activation;
  if (activation == 1) {
    f->variables_locales = d->variables_locales_defaut;
    f->handle_variables = d->handle_variables_locales;
  } else {
    f->variables_locales = 0;
    f->handle_variables = 0;
  }
}

// Arguments [i, count) of a procedure frame, from one that needs a walk (a
// structure to activate, a chain of references) on, then the activation
// count. An argument that cannot be followed ends the start with the
// wrong-kind code; the frame keeps the goal's cells from it on.
template <bool uncopied>
[[gnu::noinline]] qel_res finish_procedure_frame(CallFrame* f, u32 i, u32 count,
                                                 const u32* arg_addrs, BuiltinDescriptor* d,
                                                 u32 table) {
  for (; i < count; ++i) {
    u32 v = 0;
    if (!follow_in_place<uncopied>(arg_addrs[i], table, &v))
      v = uncopied ? follow_entry_walk(uncopied_entry(table, arg_addrs[i]))
                   : follow_cell_walk(arg_addrs[i]);
    if (v == 0) {
      f->resultat = qel_res_mauvaise_sorte;
      for (; i < count; ++i) f->arguments[i] = arg_addrs[i];
      break;
    }
    f->arguments[i] = v;
  }
  count_activation(f, d);
  return qel_res_ok;
}

// The fields of a procedure frame its start sets, but for the arguments and
// the activation.
[[gnu::always_inline]] inline void set_procedure_fields(CallFrame* f, u32 callee, u32 count,
                                                        const BuiltinDescriptor* d) {
  f->drapeaux = 0;
  f->resultat = qel_res_ok;
  f->nb_arguments = count;
  f->atome_appele = callee;
  f->cadre_englobant = 0;
  f->etat = kEtatChoixClause;
  // The two counts lie side by side in both records: one copy of both.
  static_assert(offsetof(CallFrame, nb_variables_tete) ==
                offsetof(CallFrame, nb_variables) + sizeof(u32));
  static_assert(offsetof(BuiltinDescriptor, nb_variables_tete_defaut) ==
                offsetof(BuiltinDescriptor, nb_variable_libre) + sizeof(u32));
  std::memcpy(&f->nb_variables, &d->nb_variable_libre, 2 * sizeof(u32));
}

// A procedure frame whose parent's result is a structure to copy, or that
// opens a page of the frame store: the whole start with nothing in line.
template <bool uncopied>
[[gnu::noinline]] qel_res start_procedure_frame_long(u32 callee, u32 count, const u32* arg_addrs,
                                                     CallFrame* parent, CallFrame** out,
                                                     BuiltinDescriptor* d, u32 table) {
  CallFrame* f = nullptr;
  const qel_res pushed = qel_empile_cadre(&f);
  if (pushed != qel_res_ok) return refuse_goal(parent, out, pushed);
  *out = f;
  // The frame's result starts as a copy of the parent's: a free Value (a
  // reference included) or a scalar is its own copy, which is what unifying
  // it into a free Value gives.
  const Value& shared = parent->valeur_resultat;
  if (shared.tag == qel_tag_libre || qel_scalaire_simple(shared.tag)) {
    f->valeur_resultat = shared;
  } else {
    f->valeur_resultat = kFreeValue;
    unify(kCtxEngine, &shared, &f->valeur_resultat);
  }
  set_procedure_fields(f, callee, count, d);
  return finish_procedure_frame<uncopied>(f, 0, count, arg_addrs, d, table);
}

// A procedure frame for a goal whose callee's module is loaded and whose
// descriptor matches the call: what start_procedure does for it, with each
// field of the frame written once. Fields the clause choice writes before
// reading them (copie_clause) and the construct step (etape) are left as
// they are. With `uncopied`, the goal is the stored one handed out uncopied
// and its variables name the entries of the same number in `table`. Every
// case that calls out leaves this path for good (a tail call), so that the
// common one saves no registers.
template <bool uncopied>
[[gnu::always_inline]] inline qel_res fill_procedure_frame(u32 callee, u32 count,
                                                           const u32* arg_addrs, CallFrame* parent,
                                                           CallFrame** out, BuiltinDescriptor* d,
                                                           u32 table) {
  const Value& shared = parent->valeur_resultat;
  if (!qel_cadre_dans_page() || !(shared.tag == qel_tag_libre || qel_scalaire_simple(shared.tag)))
      [[unlikely]]
    return start_procedure_frame_long<uncopied>(callee, count, arg_addrs, parent, out, d, table);
  CallFrame* f = qel_empile_cadre_dans_page();
  *out = f;
  f->valeur_resultat = shared;
  set_procedure_fields(f, callee, count, d);
  for (u32 i = 0; i < count; ++i) {
    u32 v = 0;
    if (!follow_in_place<uncopied>(arg_addrs[i], table, &v)) [[unlikely]]
      return finish_procedure_frame<uncopied>(f, i, count, arg_addrs, d, table);
    f->arguments[i] = v;
  }
  count_activation(f, d);
  return qel_res_ok;
}

[[gnu::noinline]] qel_res start_procedure_goal(u32 callee, u32 count, const u32* arg_addrs,
                                               CallFrame* parent, CallFrame** out) {
  // The dispatch sends no goal without a callee here.
  const Atom* a = at_nonzero<Atom>(callee);
  const u32 da = a->descriptor;
  if (!(a->flags & kFlagCharge) || owner_none(a->class_word) || da == 0) [[unlikely]]
    return start_procedure_rare(callee, count, arg_addrs, parent, out);
  BuiltinDescriptor* d = at_nonzero<BuiltinDescriptor>(da);
  if (d->nb_arguments != count || (d->nb_variable_libre != 0 && d->handle_variables_locales == 0))
      [[unlikely]]
    return start_procedure_rare(callee, count, arg_addrs, parent, out);
  // The goal handed out uncopied is started here and nowhere else: the note
  // of it is taken whatever comes of the start.
  if (g_qel_but_non_copie.args == arg_addrs && g_qel_but_non_copie.frame == parent) {
    const u32 table = g_qel_but_non_copie.table;
    g_qel_but_non_copie = ButNonCopie{};
    return fill_procedure_frame<true>(callee, count, arg_addrs, parent, out, d, table);
  }
  return fill_procedure_frame<false>(callee, count, arg_addrs, parent, out, d, 0);
}

// A goal with at most ten arguments, by its callee's kind.
[[gnu::always_inline]] inline qel_res start_by_kind(u32 callee, u32 count, const u32* arg_addrs,
                                                    CallFrame* parent, CallFrame** out) {
  const u32 flags = atom_rec(callee)->flags;
  if (flags & kFlagNatif) return start_native_goal(callee, count, false, arg_addrs, parent, out);
  if (flags & kFlagConstruction) return start_construct_goal(callee, count, arg_addrs, parent, out);
  if (flags & kFlagDescripteur) return start_procedure_goal(callee, count, arg_addrs, parent, out);
  return start_goal_rare(callee, count, arg_addrs, parent, out);
}

}  // namespace

qel_res qel_start_but(const Value* goal, CallFrame* parent, CallFrame** out) {
  QEL_ASSERT(goal && parent);
  qel_nouvelle_etape();
  if (goal->tag == qel_tag_terme) [[likely]] {
    // A compound goal's block: its address is never 0.
    const TermBlock* tb = at_nonzero<TermBlock>(goal->data);
    if (tb->functor != 0 && tb->arity <= kMaxArguments) [[likely]]
      return start_by_kind(tb->functor, tb->arity, tb->args, parent, out);
    return start_goal_rare(tb->functor, tb->arity, tb->args, parent, out);
  }
  if (goal->tag == qel_tag_atome && goal->data != 0)
    return start_by_kind(goal->data, 0, nullptr, parent, out);
  return start_goal_rare(0, 0, nullptr, parent, out);
}

qel_res qel_start_niveau(u32 mode, u32 callee, u32 count, Value* const* args, const Value* goal,
                         CallFrame* parent, Value* result, CallFrame** out) {
  if (mode == 2 && !result) return qel_start_but(goal, parent, out);
  // The arguments as the addresses frames hold (a goal's own argument
  // cells).
  u32 given_addrs[kMaxArguments];
  const u32* arg_addrs = given_addrs;
  *out = nullptr;
  // Mode 1 starts a run (a bottom frame); mode 2 a goal inside a frame.
  QEL_ASSERT(mode == 1 || (mode == 2 && goal && parent));
  qel_nouvelle_etape();
  if (mode == 2) {
    count = 0;
    args = nullptr;
    if (goal->tag == qel_tag_atome) {
      callee = goal->data;
    } else if (goal->tag == qel_tag_terme) {
      TermBlock* tb = term_block(*goal);
      callee = tb->functor;
      count = tb->arity;
      arg_addrs = tb->args;
    } else {
      callee = 0;
    }
  }
  bool too_many = count > kMaxArguments;
  if (too_many) count = kMaxArguments;
  u32 flags = callee ? atom_rec(callee)->flags : 0;
  qel_res r = qel_res_echec;
  if (flags & kFlagNatif) {
    if (!args)
      return start_native_level(mode, callee, count, too_many, GoalCells{arg_addrs}, parent, result,
                                out);
    return start_native_level(mode, callee, count, too_many, GivenValues{args}, parent, result,
                              out);
  }
  if (args)
    for (u32 i = 0; i < count; ++i) given_addrs[i] = addr(args[i]);
  if (flags & kFlagConstruction)
    r = start_construct(callee, count, too_many, arg_addrs, parent, result, out);
  else if (flags & kFlagDescripteur)
    r = start_procedure(mode, callee, count, too_many, arg_addrs, parent, result, out);
  if (*out) return qel_res_ok;
  // Nothing callable, or no frame could be pushed.
  if (mode == 1) return qel_res_rien_demarre;
  parent->resultat = qel_res_echec;
  *out = parent;
  return r;
}

namespace {

template <class Args>
[[gnu::always_inline]] inline qel_res run_handler(const Atom* a, u32 which, u32 count, Args args,
                                                  Value* result) {
  BuiltinHandler h = handler_of(a, which);
  if (!h) return qel_res_non_disponible;
  // Each argument activated and followed: what the handler receives.
  Value* ready[kMaxArguments];
  for (u32 i = 0; i < count; ++i) {
    const qel_res r = qel_active_et_suit(args.at(i), &ready[i]);
    if (r != qel_res_ok) return r;
  }
  bool scratch = false;
  if (a->flags & kFlagResultat) {
    if (!result) {
      if (!g_scratch && qel_alloue_cellule(&g_scratch) != qel_res_ok) return qel_res_memoire;
      result = cell(g_scratch);
      scratch = true;
    }
  } else {
    result = nullptr;
  }
  const qel_res r = h(ready, count, result);
  if (scratch) release_value(result);
  return r;
}

// Every built-in's result passes here: the record is cleared before the
// built-ins that report through it, and the result is noted in it after.
template <class Args>
[[gnu::always_inline]] inline qel_res native_builtin(const Atom* a, u32 which, u32 count, Args args,
                                                     Value* result) {
  qel_nouvelle_etape();
  if (a->flags & kFlagEffaceErreur) qel_efface_erreur(qel_erreur_partagee());
  const qel_res r = run_handler(a, which, count, args, result);
  qel_note_resultat_builtin(r);
  return r;
}

}  // namespace

qel_res call_native_builtin(u32 callee, u32 which, u32 count, Value* const* args, Value* result) {
  return native_builtin(atom_rec(callee), which, count, GivenValues{args}, result);
}
