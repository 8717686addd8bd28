// Bodies of the control constructs, the system hook and built-in 2114.
#include "engine/interp/construct_bodies.h"

#include <string>

#include "base/channels.h"
#include "engine/interp/call_object.h"
#include "engine/interp/canaux.h"
#include "engine/interp/interrupt.h"
#include "engine/interp/locals.h"
#include "engine/interp/object_store.h"
#include "engine/text/arith.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"

namespace {

constexpr u32 kGoalSlot = kMaxArguments - 1;  // argument slot for a goal held elsewhere
constexpr i32 kPlainListPositionMax = 32767;

// Loop state kept in the frame's third work area.
struct LoopWork {
  ListIterator it;  // over the iterated list
  Value own;        // own index value of the position loops
  Value decision;   // decision value of 1019
  u32 x_entry;      // entry of the element variable, 0 when anonymous
  u32 n_entry;      // entry of the position variable, 0 when anonymous
  u32 snap_a;       // snapshot handles, 0 when none
  u32 snap_b;
  u32 count;  // elements (or records) to walk
  u32 pos;    // current position
};
static_assert(sizeof(LoopWork) <= sizeof(CallFrame::travail3));

// Further loop state in the second work area.
struct LoopWork2 {
  u32 kept;     // 1019: elements kept so far
  u32 removed;  // 1019: elements dropped so far
  u32 list;     // 1019: address of the filtered list Value
  Value walk;   // 1658: record numbers in walk order (owned)
  u32 goal;     // index of the goal argument
  // Snapshots A and B of a table of at most 64 entries: the entries
  // unbound when they were taken, low word first.
  u32 unbound_a[2];
  u32 unbound_b[2];
};
static_assert(sizeof(LoopWork2) <= sizeof(CallFrame::travail2));

LoopWork* work(CallFrame* f) { return reinterpret_cast<LoopWork*>(f->travail3); }
LoopWork2* work2(CallFrame* f) { return reinterpret_cast<LoopWork2*>(f->travail2); }

Value* arg(CallFrame* f, u32 i) { return frame_arg(f, i); }

void finish(CallFrame* f, qel_res r) {
  f->resultat = r;
  f->etat = kEtatFin;
}

// Runs argument k of the frame and comes back to the state it is in now.
void run_again(CallFrame* f, u32 k) {
  u32 self = f->etat;
  f->resultat = qel_res_ok;
  qel_lance_sous_buts(f, k, self);
}

// Runs a Value held elsewhere (a pair's goal) through the spare argument slot.
void run_value(CallFrame* f, Value* goal, u32 back) {
  f->arguments[kGoalSlot] = addr(goal);
  f->resultat = qel_res_ok;
  qel_lance_sous_buts(f, kGoalSlot, back);
}

Value* followed(Value* v) {
  Value* out = v;
  deref_value(v, &out);
  return out;
}

// ---- Loop variables ----

u32 entry_addr(const Value* v) { return est_variable_liee(*v) ? v->data : 0; }
LocalEntry* entry(u32 e) { return at<LocalEntry>(e); }
bool bound(u32 e) { return e && entry(e)->kind != kLocalUnbound; }

void refer(u32 e, const Value* v) {
  if (!e) return;
  LocalEntry* x = entry(e);
  x->kind = kLocalByRef;
  x->target = addr(v);
}

void own_long(u32 e, i32 n) {
  if (!e) return;
  LocalEntry* x = entry(e);
  if (x->kind == kLocalOwn) release_value(&x->inner);
  x->kind = kLocalOwn;
  x->inner = val_long(n);
}

void unbind(u32 e) {
  if (!e) return;
  LocalEntry* x = entry(e);
  if (x->kind == kLocalOwn) release_value(&x->inner);
  x->kind = kLocalUnbound;
  x->target = 0;
  x->inner = kFreeValue;
}

// A snapshot of the frame's table: for a table of at most 64 entries the
// mask of its unbound entries (no handle), for a larger one the kinds of
// all its entries in a handle.
constexpr u32 kMaskWordBits = 32;

qel_res snapshot(CallFrame* f, u32* h, u32* unbound) {
  *h = 0;
  unbound[0] = unbound[1] = 0;
  if (f->nb_variables == 0 || f->variables_locales == 0) return qel_res_ok;
  if (f->nb_variables <= kMaxMaskedEntries) {
    const uint64_t mask = qel_entrees_non_liees(f->variables_locales, f->nb_variables);
    unbound[0] = static_cast<u32>(mask);
    unbound[1] = static_cast<u32>(mask >> kMaskWordBits);
    return qel_res_ok;
  }
  return qel_instantane_variables(f->variables_locales, f->nb_variables, h);
}

// Unbinds what was bound since the snapshot: only the entries that were
// unbound then are looked at.
void restore(CallFrame* f, u32 h, const u32* unbound) {
  if (h) {
    qel_restaure_variables(f->variables_locales, f->nb_variables, h);
    return;
  }
  const uint64_t mask = (uint64_t{unbound[1]} << kMaskWordBits) | unbound[0];
  // A mask snapshot is only taken of a table that the mask covers.
  QEL_ASSERT(mask == 0 || f->nb_variables <= kMaxMaskedEntries);
  if (mask) qel_restaure_entrees(f->variables_locales, mask);
}

void drop(u32* h) {
  if (*h) qel_libere_instantane(*h);
  *h = 0;
}

// Sets up the loop words that every way out reads.
void loop_init(CallFrame* f) {
  LoopWork* w = work(f);
  w->x_entry = w->n_entry = w->snap_a = w->snap_b = 0;
  w->count = w->pos = 0;
  w->own = kFreeValue;
  w->decision = kFreeValue;
  LoopWork2* w2 = work2(f);
  w2->kept = w2->removed = w2->list = 0;
  w2->walk = kFreeValue;
  w2->unbound_a[0] = w2->unbound_a[1] = w2->unbound_b[0] = w2->unbound_b[1] = 0;
}

// Every way out of a loop once its words are set up: snapshots freed, loop
// variables unbound, own values released.
void end_loop(CallFrame* f, qel_res r) {
  LoopWork* w = work(f);
  drop(&w->snap_a);
  drop(&w->snap_b);
  unbind(w->x_entry);
  unbind(w->n_entry);
  w->x_entry = w->n_entry = 0;
  release_value(&w->decision);
  release_value(&work2(f)->walk);
  finish(f, r);
}

// Reads a short or long integer; with `reals`, a double or decimal-free
// number is read as a long integer too. 10 for anything else.
qel_res read_long(const Value* v, bool reals, i32* out) {
  if (v->tag == qel_tag_entier) {
    *out = static_cast<i16>(v->data);
  } else if (v->tag == qel_tag_long) {
    *out = static_cast<i32>(v->data);
  } else if (reals && v->tag == qel_tag_reel) {
    double* d = nullptr;
    qel_acces_reel(v, &d);
    if (!(*d >= -2147483648.0 && *d <= 2147483647.0)) return qel_res_hors_limite;
    *out = static_cast<i32>(*d);
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

void report_bound(i32 number, Value* var) {
  report_message(qel_cat_interpreteur, number, followed(var));
}

// ---- Bind by reference ----

qel_res lie_parts(const Value& src, const Value& tgt) {
  u32 n = tgt.tag == qel_tag_liste ? list_block(tgt)->count : term_block(tgt)->arity;
  for (u32 i = 0; i < n; ++i) {
    u32 s = tgt.tag == qel_tag_liste ? list_block(src)->cells[i] : term_block(src)->args[i];
    u32 t = tgt.tag == qel_tag_liste ? list_block(tgt)->cells[i] : term_block(tgt)->args[i];
    qel_res r = qel_lie_reference(cell(s), cell(t));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// ---- 1019: moving elements without ever copying a cell ----

u32* slot_word(const Value& list, u32 i) {
  return list.tag == qel_tag_liste ? &list_block(list)->cells[i] : large_slot(list, i);
}

// Elements of a plain or large list, for the bounds of the moves below.
bool within_list(const Value& list, u32 i) {
  u32 n = 0;
  return qel_nombre_elements_liste(&list, &n) == qel_res_ok && i < n;
}

void swap_elements(const Value& list, u32 i, u32 j) {
  QEL_ASSERT(within_list(list, i) && within_list(list, j));
  if (i == j) return;
  u32* a = slot_word(list, i);
  u32* b = slot_word(list, j);
  u32 t = *a;
  *a = *b;
  *b = t;
}

// Moves the unvisited elements down after the kept ones and shortens the list
// by the dropped count; the dropped cells are the ones released.
qel_res close_filter(CallFrame* f) {
  LoopWork* w = work(f);
  LoopWork2* w2 = work2(f);
  Value* list = at<Value>(w2->list);
  // Every visited element was either kept (moved down) or dropped.
  QEL_ASSERT(w2->kept + w2->removed == w->pos && w->pos <= w->count);
  for (u32 i = w->pos; i < w->count; ++i) swap_elements(*list, w2->kept++, i);
  if (w2->removed == 0) return qel_res_ok;
  return qel_redimensionne_liste(list, -static_cast<i32>(w2->removed), 0);
}

// ---- Seams ----

qel_res default_walk(const Value* model, i32 bank, u32 key, bool copy, Value* out) {
  if (key || copy) return qel_res_non_disponible;
  return qel_objets().qel_indices_instances_longues(kCtxEngine, model, bank, out);
}
qel_res no_busy_counter(const Value*, i32) { return qel_res_non_disponible; }
qel_res no_default_open(const Value*, const Value*) { return qel_res_non_disponible; }
qel_res no_default_close(const Value*) { return qel_res_non_disponible; }

qel_parcours_banque_fn g_walk = default_walk;
qel_compteur_occupe_fn g_busy = no_busy_counter;
qel_ouvre_fichier_defaut_fn g_open = no_default_open;
qel_ferme_fichier_defaut_fn g_close = no_default_close;

void log_for_list_4(u32 step) {
  out_text("echec de qel_execution_for_list_4");
  out_text(": ");
  out_text(std::to_string(step).c_str());
  out_newline();
}

}  // namespace

void qel_installe_parcours_banque(qel_parcours_banque_fn fn) { g_walk = fn ? fn : default_walk; }
void qel_installe_compteur_occupe(qel_compteur_occupe_fn fn) { g_busy = fn ? fn : no_busy_counter; }
void qel_installe_fichiers_defaut(qel_ouvre_fichier_defaut_fn open,
                                  qel_ferme_fichier_defaut_fn close) {
  g_open = open ? open : no_default_open;
  g_close = close ? close : no_default_close;
}

qel_res qel_lie_reference(Value* source, Value* target) {
  Value* src = nullptr;
  qel_res r = deref_value(source, &src);
  if (r != qel_res_ok) return r;
  if (target->tag == qel_tag_libre) {
    if (!est_variable_liee(*target)) return qel_res_echec;
    u32 e = target->data;
    if (bound(e)) {
      // Bound already (the same variable twice): the two must match.
      u32 bind = 0;
      return qel_compare_ref(kCtxInterp, src, target, &bind);
    }
    refer(e, src);
    return qel_res_ok;
  }
  if (target->tag == qel_tag_liste || target->tag == qel_tag_terme) {
    if (src->tag != target->tag) return qel_res_echec;
    if (target->tag == qel_tag_liste && list_block(*src)->count != list_block(*target)->count)
      return qel_res_echec;
    if (target->tag == qel_tag_terme && (term_block(*src)->arity != term_block(*target)->arity ||
                                         term_block(*src)->functor != term_block(*target)->functor))
      return qel_res_echec;
    return lie_parts(*src, *target);
  }
  u32 bind = 0;
  return qel_compare_pour_unifier(kCtxInterp, src, target, &bind);
}

// ---- One-call bodies ----

qel_res qel_fait_lie(Value* a, Value* b) {
  if (qel_sans_variables_liees(b) != qel_res_ok) return qel_res_echec;
  qel_active_variables(a);
  return qel_lie_reference(a, b);
}

namespace {

// The Value a is followed to, a activated first; nullptr when it is not
// unbound (or cannot be followed).
Value* cible_libre(Value* a) {
  Value* d = nullptr;
  if (qel_active_et_suit(a, &d) != qel_res_ok || !est_libre(*d)) return nullptr;
  return d;
}

}  // namespace

qel_res qel_fait_unifie(Value* a, Value* b) {
  // The commonest forms, a variable given a constant or a list written in
  // the goal, go straight to the binding. Activating a first changes
  // nothing for the general way below: b's activation does nothing here
  // and a's is done once either way.
  if (b->tag == qel_tag_liste) {
    // When b's parts are still to activate, the general way below does it
    // after a's activation here: the order changes nothing.
    qel_res r = qel_res_ok;
    if (Value* d = cible_libre(a); d && qel_unifie_liste_directe(d, b, &r)) return r;
  } else if (qel_scalaire_simple(b->tag)) {
    if (Value* d = cible_libre(a)) {
      *d = *b;
      return qel_res_ok;
    }
  }
  qel_active_variables(b);
  qel_active_variables(a);
  return qel_unifie_deux_sens(kCtxInterp, a, b);
}

qel_res qel_fait_affecte(Value* target, Value* expr) {
  // The operands of an integer sum, difference or product are bound
  // integers: activating the expression's variables would change nothing,
  // and activating the target first could not change the sum either (an
  // unbound or free operand gives no sum both ways).
  Value n;
  if (qel_calcul_entier_direct(expr, &n)) {
    if (est_variable_liee(*target)) {
      // A variable met unbound becomes its own variable holding the sum.
      LocalEntry* e = at<LocalEntry>(target->data);
      if (e->kind == kLocalUnbound) {
        e->kind = kLocalOwn;
        e->inner = n;
        return qel_res_ok;
      }
      // One holding or standing for a free or integer Value (a loop
      // counter, a head variable given the caller's variable) has it
      // written over, as the assignment does.
      Value* t = e->kind == kLocalOwn                       ? &e->inner
                 : e->kind == kLocalByRef && e->target != 0 ? at<Value>(e->target)
                                                            : nullptr;
      if (t && !est_reference(*t) &&
          (t->tag == qel_tag_libre || t->tag == qel_tag_entier || t->tag == qel_tag_long)) {
        *t = n;
        return qel_res_ok;
      }
    } else {
      qel_active_variables(target);
    }
    return qel_affecte_entier(target, n);
  }
  qel_active_variables(target);
  qel_active_variables(expr);
  return qel_affecte_expression(target, expr);
}

qel_res qel_fait_delie(Value* a) {
  Value* v = nullptr;
  qel_res r = qel_active_et_suit(a, &v);
  if (r == qel_res_ok) release_value(v);
  return r;
}

qel_res qel_fait_egal(Value* a, Value* b) {
  qel_active_variables(a);
  qel_active_variables(b);
  u32 bind = 0;
  return qel_compare_ref(kCtxInterp, a, b, &bind);
}

qel_res qel_fait_different(Value* a, Value* b) {
  const qel_res r = qel_fait_egal(a, b);
  if (r == qel_res_ok) return qel_res_echec;
  if (r == qel_res_echec) return qel_res_ok;
  return r;
}

qel_res qel_fait_compare(i32 op, Value* a, Value* expr) {
  // Two integers read in place, written or held by bound variables:
  // activating either would change nothing.
  qel_res r = qel_res_ok;
  if (qel_compare_entiers_direct(static_cast<u32>(op), a, expr, &r)) return r;
  qel_active_variables(a);
  qel_active_variables(expr);
  return qel_compare_expression(static_cast<u32>(op), a, expr);
}

void qel_corps_element(CallFrame* f) {
  Value* r = arg(f, 0);
  if (qel_sans_variables_liees(r) != qel_res_ok) {
    f->resultat = qel_res_echec;
    return;
  }
  Value* list = nullptr;
  Value* index = nullptr;
  qel_res res = qel_active_et_suit(arg(f, 2), &list);
  if (res == qel_res_ok) res = qel_active_et_suit(arg(f, 1), &index);
  if (res != qel_res_ok) {
    f->resultat = res;
    return;
  }
  // Not a list: nothing to take, the construct succeeds with R unbound.
  if (list->tag != qel_tag_liste && list->tag != qel_tag_grande_liste) {
    f->resultat = qel_res_ok;
    return;
  }
  i32 i = 0;
  res = read_long(index, true, &i);
  if (res != qel_res_ok) {
    f->resultat = res;
    return;
  }
  u32 count = 0;
  qel_nombre_elements_liste(list, &count);
  if (list->tag == qel_tag_liste && i > kPlainListPositionMax) {
    f->resultat = qel_res_hors_limite;
  } else if (i < 0 || static_cast<u32>(i) >= count) {
    f->resultat = qel_res_hors_index;
  } else {
    f->resultat = qel_lie_reference(cell(qel_cellule_element(*list, static_cast<u32>(i))), r);
  }
}

namespace {

// Same atom, or equal by the unification test for other keys.
bool same_key(Value* a, Value* b) {
  Value* x = followed(a);
  Value* y = followed(b);
  if (x->tag == qel_tag_atome || y->tag == qel_tag_atome)
    return x->tag == y->tag && x->data == y->data;
  u32 bind = 0;
  return qel_compare_ref(kCtxInterp, x, y, &bind) == qel_res_ok && !bind;
}

// The value paired with key in the [value, key] pairs of slot s of object o.
qel_res pair_value(Value* o, Value* s, Value* key, Value** out) {
  Value* pairs = nullptr;
  qel_res r = qel_objets().qel_get_slot(kCtxInterp, o, s, &pairs);
  if (r != qel_res_ok) return r;
  pairs = followed(pairs);
  if (pairs->tag != qel_tag_liste) return qel_res_echec;
  for (u32 i = 0; i < list_block(*pairs)->count; ++i) {
    Value* p = followed(cell(list_block(*pairs)->cells[i]));
    if (p->tag != qel_tag_liste || list_block(*p)->count < 2) continue;
    if (!same_key(cell(list_block(*p)->cells[1]), key)) continue;
    *out = cell(list_block(*p)->cells[0]);
    return qel_res_ok;
  }
  return qel_res_echec;
}

// The value cell of slot s of o by o's form; 0 when there is none.
qel_res slot_cell(Value* o, Value* s, Value** out) {
  if (o->tag == qel_tag_atome) return qel_objets().qel_get_slot(kCtxInterp, o, s, out);
  if (o->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*o)->count;
  if (n == 0) return qel_res_mauvais_type;
  if (n == 1) return slot_cell(followed(cell(list_block(*o)->cells[0])), s, out);
  if (n == 3) return qel_objets().qel_valeur_longue_lecture(kCtxInterp, o, s, out);
  if (n != 2) return qel_res_indisponible_13;
  Value* a = followed(cell(list_block(*o)->cells[0]));
  Value* b = followed(cell(list_block(*o)->cells[1]));
  if (a->tag != qel_tag_atome || b->tag != qel_tag_atome) return qel_res_mauvais_type;
  qel_res r = pair_value(a, s, b, out);
  if (r != qel_res_ok) return r;
  Value* v = followed(*out);
  if (v->tag == qel_tag_atome && v->data == predef(kPredefAutreObjet)->data)
    return pair_value(b, s, a, out);
  return qel_res_ok;
}

}  // namespace

void qel_corps_lit_slot(CallFrame* f) {
  Value* r = arg(f, 2);
  if (qel_sans_variables_liees(r) != qel_res_ok) {
    f->resultat = qel_res_echec;
    return;
  }
  Value* o = nullptr;
  Value* s = nullptr;
  qel_res res = qel_active_et_suit(arg(f, 0), &o);
  if (res == qel_res_ok) res = qel_active_et_suit(arg(f, 1), &s);
  if (res == qel_res_ok && s->tag != qel_tag_atome) res = qel_res_mauvais_type;
  if (res == qel_res_ok && !(atom_rec(s->data)->flags & kFlagMethode)) res = qel_res_sans_acces;
  u32 row = 0;
  if (res == qel_res_ok) res = qel_objets().qel_verifie_recepteur(o, s, s, &row);
  if (res == qel_res_ok && row) res = qel_res_echec;
  Value* c = nullptr;
  if (res == qel_res_ok) res = slot_cell(o, s, &c);
  if (res == qel_res_ok) res = qel_lie_reference(c, r);
  if (res == qel_res_ok && o->tag == qel_tag_atome && (atom_rec(o->data)->flags & kFlagDescripteur))
    qel_reference_slot_procedure();
  f->resultat = res;
}

// ---- Loops over a list ----

// After a turn of a list loop: a break ends the loop with success; otherwise
// the snapshot is restored and, the ignoring loop counting every turn as a
// success, a result other than 1 or the last element ends the loop. True
// when the loop goes on at the next element (the iterator has moved to it).
// The ignoring loop still ends on a user interrupt: counting ESC as a success
// would make an interruptible block around the loop unable to stop it.
static bool next_turn(CallFrame* f, LoopWork* w, bool ignore) {
  qel_res r = f->resultat;
  if (r == qel_res_sortie) {
    end_loop(f, qel_res_ok);
    return false;
  }
  restore(f, w->snap_a, work2(f)->unbound_a);
  if (ignore && r != qel_res_interruption) r = qel_res_ok;
  if (r != qel_res_ok || ++w->pos >= w->count) {
    end_loop(f, r);
    return false;
  }
  qel_iterateur_suivant(&w->it);
  return true;
}

void qel_corps_pour_liste(CallFrame* f, bool ignore) {
  LoopWork* w = work(f);
  if (f->etape == 0) {
    loop_init(f);
    Value* l = nullptr;
    Value* x = arg(f, 1);
    if (qel_active_et_suit(arg(f, 0), &l) != qel_res_ok || l->tag != qel_tag_liste ||
        x->tag != qel_tag_libre || open_list_iterator(l, &w->it) != qel_res_ok) {
      finish(f, qel_res_echec);
      return;
    }
    w->count = qel_iterateur_nombre(&w->it);
    if (w->count == 0) {
      finish(f, qel_res_ok);
      return;
    }
    u32 xe = entry_addr(x);
    if (bound(xe)) {
      report_bound(kMsgVariableLiee, x);
      finish(f, qel_res_echec);
      return;
    }
    w->x_entry = xe;
    refer(xe, qel_iterateur_element(&w->it));
    qel_res r = snapshot(f, &w->snap_a, work2(f)->unbound_a);
    if (r != qel_res_ok) {
      end_loop(f, r);
      return;
    }
    f->etape = 1;
    run_again(f, 2);
    return;
  }
  if (!next_turn(f, w, ignore)) return;
  refer(w->x_entry, qel_iterateur_element(&w->it));
  run_again(f, 2);
}

namespace {

// Binds the loop variables of the position loop at its start; false when the
// loop has ended.
bool for_list_4_bind(CallFrame* f, Value* x, Value* n) {
  LoopWork* w = work(f);
  u32 xe = entry_addr(x);
  u32 ne = entry_addr(n);
  u32 bound_step = 0, snap_step = 0;
  if (xe && ne) {
    if (bound(ne))
      report_bound(kMsgIndiceLie, n);
    else if (bound(xe))
      report_bound(kMsgVariableLiee, x);
    bound_step = bound(ne) || bound(xe) ? 2 : 0;
    snap_step = 1;
  } else if (xe) {
    if (bound(xe)) report_bound(kMsgIndiceLie, x);
    bound_step = bound(xe) ? 4 : 0;
    snap_step = 3;
    ne = 0;
  } else {
    xe = ne = 0;  // an anonymous element binds nothing
    snap_step = 5;
  }
  if (bound_step) {
    log_for_list_4(bound_step);
    finish(f, qel_res_echec);
    return false;
  }
  w->x_entry = xe;
  w->n_entry = ne;
  w->own = val_entier(static_cast<i32>(w->pos));
  refer(xe, qel_iterateur_element(&w->it));
  refer(ne, &w->own);
  if (snapshot(f, &w->snap_a, work2(f)->unbound_a) != qel_res_ok) {
    log_for_list_4(snap_step);
    end_loop(f, qel_res_echec);
    return false;
  }
  return true;
}

}  // namespace

void qel_execution_for_list_4(CallFrame* f, bool ignore, u32 count) {
  LoopWork* w = work(f);
  u32 goal = count - 1;
  if (f->etape == 0) {
    loop_init(f);
    Value* l = nullptr;
    if (qel_active_et_suit(arg(f, 0), &l) != qel_res_ok || l->tag != qel_tag_liste) {
      log_for_list_4(8);
      finish(f, qel_res_echec);
      return;
    }
    i32 start = 0;
    if (count == 5) {
      Value* s = nullptr;
      if (qel_active_et_suit(arg(f, 3), &s) != qel_res_ok ||
          read_long(s, false, &start) != qel_res_ok || start < 0) {
        finish(f, qel_res_echec);
        return;
      }
    }
    Value* x = arg(f, 1);
    Value* n = arg(f, 2);
    if (x->tag != qel_tag_libre || n->tag != qel_tag_libre) {
      log_for_list_4(7);
      finish(f, qel_res_echec);
      return;
    }
    if (open_list_iterator(l, &w->it) != qel_res_ok) {
      log_for_list_4(6);
      finish(f, qel_res_echec);
      return;
    }
    w->count = qel_iterateur_nombre(&w->it);
    if (w->count <= static_cast<u32>(start)) {
      finish(f, qel_res_ok);
      return;
    }
    qel_iterateur_index(&w->it, start);
    w->pos = static_cast<u32>(start);
    if (!for_list_4_bind(f, x, n)) return;
    f->etape = 1;
    run_again(f, goal);
    return;
  }
  if (!next_turn(f, w, ignore)) return;
  w->own = val_entier(static_cast<i32>(w->pos));
  refer(w->x_entry, qel_iterateur_element(&w->it));
  run_again(f, goal);
}

// ---- 1019: filtering a list in place ----

void qel_corps_filtre(CallFrame* f) {
  LoopWork* w = work(f);
  LoopWork2* w2 = work2(f);
  if (f->etape == 0) {
    loop_init(f);
    Value* l = nullptr;
    Value* x = arg(f, 1);
    Value* d = arg(f, 2);
    if (qel_active_et_suit(arg(f, 0), &l) != qel_res_ok || x->tag != qel_tag_libre ||
        d->tag != qel_tag_libre || qel_nombre_elements_liste(l, &w->count) != qel_res_ok) {
      finish(f, qel_res_echec);
      return;
    }
    if (w->count == 0) {
      finish(f, qel_res_ok);
      return;
    }
    u32 xe = entry_addr(x);
    u32 de = entry_addr(d);
    if (!xe || !de) {
      finish(f, qel_res_echec);
      return;
    }
    if (bound(xe)) report_bound(kMsgVariableLiee, x);
    if (bound(xe) || bound(de)) {
      finish(f, qel_res_echec);
      return;
    }
    w2->list = addr(l);
    w->x_entry = xe;
    w->n_entry = de;
    refer(xe, cell(*slot_word(*l, 0)));
    refer(de, &w->decision);
    qel_res r = snapshot(f, &w->snap_a, work2(f)->unbound_a);
    if (r != qel_res_ok) {
      end_loop(f, r);
      return;
    }
    f->etape = 1;
    run_again(f, 3);
    return;
  }
  qel_res r = f->resultat;
  Value* list = at<Value>(w2->list);
  u32 now = 0;
  if (qel_nombre_elements_liste(list, &now) != qel_res_ok || now != w->count) {
    // The body changed the list's length: nothing more is moved.
    end_loop(f, qel_res_mauvaise_sorte);
    return;
  }
  if (r != qel_res_ok && r != qel_res_sortie) {
    qel_res c = close_filter(f);
    end_loop(f, c == qel_res_ok ? r : c);
    return;
  }
  Value* dv = followed(&w->decision);
  if (dv->tag == qel_tag_atome && dv->data == predef(kPredefAbandon)->data) {
    ++w2->removed;
  } else {
    swap_elements(*list, w2->kept++, w->pos);
  }
  ++w->pos;
  if (r == qel_res_sortie || w->pos == w->count) {
    end_loop(f, close_filter(f));
    return;
  }
  restore(f, w->snap_a, work2(f)->unbound_a);
  release_value(&w->decision);
  refer(w->x_entry, cell(*slot_word(*list, w->pos)));
  run_again(f, 3);
}

// ---- 1658: loop over the long instances of a model in a bank ----

namespace {

i32 walk_record(CallFrame* f, u32 i) {
  const Value* v = cell(list_block(work2(f)->walk)->cells[i]);
  return static_cast<i32>(v->data);
}

// Reads the arguments and binds the loop variables; false when it ended.
bool bank_start(CallFrame* f, bool with_n, bool with_key) {
  LoopWork* w = work(f);
  LoopWork2* w2 = work2(f);
  Value* m = nullptr;
  Value* b = nullptr;
  qel_res r = qel_active_et_suit(arg(f, 0), &m);
  if (r == qel_res_ok) r = qel_active_et_suit(arg(f, 1), &b);
  i32 bank = 0;
  if (r == qel_res_ok && b->tag == qel_tag_entier)
    bank = static_cast<i16>(b->data);
  else if (r == qel_res_ok && !est_libre(*b))
    r = qel_res_mauvais_type;
  u32 key = 0;
  i32 start = 0;
  bool copy = false;
  if (r == qel_res_ok && with_key) {
    Value* k = nullptr;
    Value* s = nullptr;
    Value* c = nullptr;
    r = qel_active_et_suit(arg(f, 2), &k);
    if (r == qel_res_ok) r = qel_active_et_suit(arg(f, 3), &s);
    if (r == qel_res_ok) r = qel_active_et_suit(arg(f, 4), &c);
    if (r == qel_res_ok && k->tag == qel_tag_atome)
      key = k->data;
    else if (r == qel_res_ok && !est_libre(*k))
      r = qel_res_mauvais_type;
    if (r == qel_res_ok && !est_libre(*s))
      r = read_long(s, true, &start) == qel_res_ok ? r : qel_res_mauvais_type;
    if (r == qel_res_ok && !est_libre(*c)) {
      if (c->tag == qel_tag_atome && c->data == predef(kPredefCopiePrivee)->data)
        copy = true;
      else if (!(c->tag == qel_tag_atome && c->data == predef(kPredefEnregistrementsVifs)->data))
        r = qel_res_mauvais_type;
    }
  }
  if (r != qel_res_ok) {
    finish(f, r);
    return false;
  }
  // A bank where the model never had a long instance counts none.
  i32 count = 0;
  if (qel_objets().qel_nb_instances_longues(m, bank, &count) != qel_res_ok || count <= 0) {
    finish(f, qel_res_ok);
    return false;
  }
  if (start < 0 || start >= count) {
    finish(f, qel_res_mauvais_type);
    return false;
  }
  r = g_walk(m, bank, key, copy, &w2->walk);
  if (r == qel_res_ok && (w2->walk.tag != qel_tag_liste || list_block(w2->walk)->count == 0))
    r = qel_res_echec;  // the model has no records in that bank
  if (r == qel_res_ok && static_cast<u32>(start) >= list_block(w2->walk)->count)
    r = qel_res_mauvais_type;
  if (r != qel_res_ok) {
    end_loop(f, r);
    return false;
  }
  w->count = list_block(w2->walk)->count;
  w->pos = static_cast<u32>(start);
  u32 xi = with_key ? 5 : 2;
  Value* x = arg(f, xi);
  Value* n = with_n ? arg(f, xi + 1) : nullptr;
  if (x->tag != qel_tag_libre || (n && n->tag != qel_tag_libre)) {
    end_loop(f, qel_res_echec);
    return false;
  }
  u32 xe = entry_addr(x);
  u32 ne = n ? entry_addr(n) : 0;
  if (bound(xe) || bound(ne)) {
    if (bound(xe))
      report_bound(kMsgVariableLiee, x);
    else
      report_bound(kMsgIndiceLie, n);
    end_loop(f, qel_res_echec);
    return false;
  }
  w->x_entry = xe;
  w->n_entry = ne;
  own_long(xe, walk_record(f, w->pos));
  own_long(ne, static_cast<i32>(w->pos));
  r = snapshot(f, &w->snap_a, work2(f)->unbound_a);
  if (r != qel_res_ok) {
    end_loop(f, r);
    return false;
  }
  w2->goal = f->nb_arguments - 1;
  return true;
}

}  // namespace

void qel_corps_pour_banque(CallFrame* f, bool with_n, bool with_key) {
  LoopWork* w = work(f);
  if (f->etape == 0) {
    loop_init(f);
    if (!bank_start(f, with_n, with_key)) return;
    f->etape = 1;
    run_again(f, work2(f)->goal);
    return;
  }
  qel_res r = f->resultat;
  if (r == qel_res_sortie) {
    end_loop(f, qel_res_ok);
    return;
  }
  if (++w->pos >= w->count) {
    end_loop(f, r);
    return;
  }
  own_long(w->n_entry, static_cast<i32>(w->pos));
  own_long(w->x_entry, walk_record(f, w->pos));
  restore(f, w->snap_a, work2(f)->unbound_a);
  // An anonymous element goes on whatever the turn gave; otherwise only a
  // success goes on and any other result ends the loop with 0. A user
  // interrupt still passes, so that an interruptible block can stop the loop.
  if (w->x_entry && r != qel_res_ok) {
    end_loop(f, r == qel_res_interruption ? r : qel_res_echec);
    return;
  }
  run_again(f, work2(f)->goal);
}

// ---- While and counting loops ----

// First turn of the while and counting loops: snapshot A of the variables,
// then the first argument runs.
static void begin_with_snapshot(CallFrame* f, LoopWork* w) {
  loop_init(f);
  qel_res r = snapshot(f, &w->snap_a, work2(f)->unbound_a);
  if (r != qel_res_ok) {
    end_loop(f, r);
    return;
  }
  f->etape = 1;
  run_again(f, 0);
}

void qel_corps_tant_que(CallFrame* f) {
  LoopWork* w = work(f);
  qel_res r = f->resultat;
  switch (f->etape) {
    case 0:
      begin_with_snapshot(f, w);
      return;
    case 1:  // after the condition
      if (r == qel_res_ok) {
        f->etape = 2;
        run_again(f, 1);
        return;
      }
      restore(f, w->snap_a, work2(f)->unbound_a);
      end_loop(f, r == qel_res_echec ? qel_res_ok : r);
      return;
    default:  // after the body
      restore(f, w->snap_a, work2(f)->unbound_a);
      if (r == qel_res_ok) {
        f->etape = 1;
        run_again(f, 0);
        return;
      }
      end_loop(f, r == qel_res_sortie ? qel_res_ok : r);
      return;
  }
}

namespace {

void end_counting(CallFrame* f, qel_res r) {
  restore(f, work(f)->snap_a, work2(f)->unbound_a);
  end_loop(f, r);
}

}  // namespace

// Arguments (I, C, P, G): 0 start, 1 condition, 2 step, 3 body.
void qel_corps_compteur(CallFrame* f, bool step_fail_ok) {
  LoopWork* w = work(f);
  qel_res r = f->resultat;
  switch (f->etape) {
    case 0:
      begin_with_snapshot(f, w);
      return;
    case 1:  // after the start
      if (r != qel_res_ok) {
        end_counting(f, r);
        return;
      }
      if (snapshot(f, &w->snap_b, work2(f)->unbound_b) != qel_res_ok) {
        end_counting(f, qel_res_echec);
        return;
      }
      f->etape = 2;
      run_again(f, 1);
      return;
    case 2:  // after the condition
      if (r == qel_res_ok) {
        f->etape = 3;
        run_again(f, 3);
      } else {
        end_counting(f, r == qel_res_echec ? qel_res_ok : r);
      }
      return;
    case 3:  // after the body
      if (r == qel_res_ok) {
        f->etape = 4;
        run_again(f, 2);
      } else {
        end_counting(f, r == qel_res_sortie ? qel_res_ok : r);
      }
      return;
    default:  // after the step
      if (step_fail_ok && r == qel_res_echec) r = qel_res_ok;
      if (r != qel_res_ok) {
        end_counting(f, r);
        return;
      }
      restore(f, w->snap_b, work2(f)->unbound_b);
      f->etape = 2;
      run_again(f, 1);
      return;
  }
}

// ---- Selections ----

namespace {

// The pair at the iterator's position, nullptr when it is no list of two.
Value* pair_at(CallFrame* f) {
  Value* p = followed(qel_iterateur_element(&work(f)->it));
  if (p->tag != qel_tag_liste || list_block(*p)->count < 2) return nullptr;
  return p;
}

void next_condition(CallFrame* f) {
  LoopWork* w = work(f);
  if (w->pos >= w->count) {
    finish(f, qel_res_echec);
    return;
  }
  Value* p = pair_at(f);
  if (!p) {
    finish(f, qel_res_echec);
    return;
  }
  run_value(f, cell(list_block(*p)->cells[0]), 39);
}

}  // namespace

void qel_corps_cas(CallFrame* f) {
  LoopWork* w = work(f);
  if (f->etape == 0) {
    Value* l = nullptr;
    if (qel_active_et_suit(arg(f, 0), &l) != qel_res_ok || l->tag != qel_tag_liste ||
        open_list_iterator(l, &w->it) != qel_res_ok) {
      finish(f, qel_res_echec);
      return;
    }
    w->count = qel_iterateur_nombre(&w->it);
    w->pos = 0;
    f->etape = 1;
    next_condition(f);
    return;
  }
  if (f->resultat == qel_res_ok) {
    Value* p = pair_at(f);
    run_value(f, cell(list_block(*p)->cells[1]), kEtatFin);
    return;
  }
  ++w->pos;
  qel_iterateur_suivant(&w->it);
  next_condition(f);
}

void qel_corps_selon(CallFrame* f) {
  Value* v = nullptr;
  Value* l = nullptr;
  qel_res r = qel_active_et_suit(arg(f, 0), &v);
  if (r == qel_res_ok && est_libre(*v)) r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = qel_active_et_suit(arg(f, 1), &l);
  if (r == qel_res_ok && l->tag != qel_tag_liste) r = qel_res_mauvais_type;
  if (r != qel_res_ok) {
    finish(f, r);
    return;
  }
  for (u32 i = 0; i < list_block(*l)->count; ++i) {
    Value* p = followed(cell(list_block(*l)->cells[i]));
    if (p->tag != qel_tag_liste || list_block(*p)->count < 2) {
      finish(f, qel_res_mauvais_type);
      return;
    }
    Value* k = cell(list_block(*p)->cells[0]);
    qel_active_variables(k);
    if (qel_unifie_ref(kCtxInterp, v, k) == qel_res_ok) {
      run_value(f, cell(list_block(*p)->cells[1]), kEtatFin);
      return;
    }
  }
  finish(f, qel_res_ok);
}

// ---- Guarded blocks ----

void qel_corps_interruptible(CallFrame* f) {
  if (f->etape == 0) {
    f->etape = 1;
    qel_entre_bloc_interruptible();
    run_again(f, 0);
    return;
  }
  if (f->etape == 1) {
    qel_sort_bloc_interruptible();
    f->etape = 2;
    qel_res r = f->resultat;
    if (r == qel_res_ok || r == qel_res_interruption) {
      f->resultat = qel_res_ok;
      qel_lance_sous_buts(f, r == qel_res_ok ? 1 : 2, kEtatFin);
    } else {
      finish(f, r);
    }
    return;
  }
  f->etat = kEtatFin;
}

void qel_corps_occupe(CallFrame* f) {
  Value* o = followed(arg(f, 0));
  if (f->etape == 0) {
    qel_res r = g_busy(o, 1);
    if (r != qel_res_ok) {
      finish(f, r);
      return;
    }
    f->etape = 1;
    run_again(f, 1);
    return;
  }
  qel_res r = f->resultat;
  g_busy(o, -1);
  finish(f, r);
}

void qel_corps_fichier(CallFrame* f) {
  Value* m = followed(arg(f, 1));
  if (f->etape == 0) {
    qel_res r = g_open(followed(arg(f, 0)), m);
    if (r != qel_res_ok) {
      finish(f, r);
      return;
    }
    f->etape = 1;
    run_again(f, 2);
    return;
  }
  qel_res r = f->resultat;
  g_close(m);
  finish(f, r);
}

// ---- 2077: a goal with a handler for the shared last error ----

namespace {

// The handler H when it is a compound of two arguments or more.
Value* handler_term(CallFrame* f) {
  Value* h = followed(arg(f, 1));
  return h->tag == qel_tag_terme && term_block(*h)->arity >= 2 ? h : nullptr;
}

void conclude_error(CallFrame* f) {
  Value* h = handler_term(f);
  if (f->resultat == qel_res_ok && h) {
    Value* second = followed(cell(term_block(*h)->args[1]));
    Value* fail = qel_objets().obj_atom(kObjNon);
    if (second->tag == qel_tag_atome && fail->tag == qel_tag_atome && second->data == fail->data) {
      finish(f, qel_res_echec);
      return;
    }
  }
  finish(f, f->resultat_sauve);
}

}  // namespace

void qel_corps_erreur(CallFrame* f) {
  Value* g = followed(arg(f, 0));
  if (f->etape == 0) {
    if (g->tag != qel_tag_terme) {
      finish(f, qel_res_mauvais_type);
      return;
    }
    f->etape = 1;
    run_again(f, 0);
    return;
  }
  if (f->etape == 2) {
    conclude_error(f);
    return;
  }
  if (f->resultat == qel_res_ok) {
    finish(f, qel_res_ok);
    return;
  }
  f->resultat_sauve = f->resultat;
  f->resultat = qel_res_ok;
  if (g->tag == qel_tag_terme && (atom_rec(term_block(*g)->functor)->flags & kFlagEffaceErreur)) {
    Value* h = handler_term(f);
    if (!h) {
      finish(f, qel_res_mauvais_type);
      return;
    }
    Value* code = nullptr;
    Value* text = nullptr;
    qel_res r = qel_active_et_suit(cell(term_block(*h)->args[0]), &code);
    if (r == qel_res_ok) r = qel_active_et_suit(cell(term_block(*h)->args[1]), &text);
    if (r == qel_res_ok) r = qel_derniere_erreur(kCtxInterp, code, text);
    if (r == qel_res_ok) {
      f->etape = 2;
      run_again(f, 1);
      return;
    }
    f->resultat = r;
  }
  conclude_error(f);
}

// ---- The system hook and built-in 2114 ----

qel_res qel_appelle_procedure_systeme(qel_mot_contexte ctx, const Value* operation, const Value* a,
                                      const Value* b) {
  Value* hook = predef(kPredefProcedureSysteme);
  qel_res r = qel_objets().qel_existe_objet(ctx, hook);
  if (r != qel_res_ok) return r;
  Value* args[3] = {const_cast<Value*>(operation), const_cast<Value*>(a), const_cast<Value*>(b)};
  return qel_call_object_function(ctx, hook, 3, args, nullptr);
}

namespace {

// Copy of a clause: numbers, strings, decimals and byte blocks duplicated,
// lists and compounds rebuilt, immediates kept, free values left unbound; 10
// for other kinds. dst is free on entry and left free on failure.
qel_res copy_clause(const Value* src, Value* dst) {
  qel_res r = qel_res_ok;
  switch (src->tag) {
    case qel_tag_libre:
      *dst = kFreeValue;
      return qel_res_ok;
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_atome:
    case qel_tag_pointeur:
      *dst = *src;
      return qel_res_ok;
    case qel_tag_reel:
    case qel_tag_chaine:
    case qel_tag_decimal:
    case qel_tag_octets:
      return copy_into_free(src, dst);
    case qel_tag_liste: {
      u32 n = list_block(*src)->count;
      r = make_list(kCtxEngine, dst, n);
      for (u32 i = 0; r == qel_res_ok && i < n; ++i)
        r = copy_clause(cell(list_block(*src)->cells[i]), cell(list_block(*dst)->cells[i]));
      break;
    }
    case qel_tag_terme: {
      Value functor = val_atome(term_block(*src)->functor);
      u32 n = term_block(*src)->arity;
      r = qel_unifie_terme(kCtxEngine, dst, &functor, n);
      for (u32 i = 0; r == qel_res_ok && i < n; ++i)
        r = copy_clause(cell(term_block(*src)->args[i]), cell(term_block(*dst)->args[i]));
      break;
    }
    default:
      return qel_res_mauvais_type;
  }
  if (r != qel_res_ok) release_value(dst);
  return r;
}

}  // namespace

qel_res qel_copie_clauses_procedure(qel_mot_contexte ctx, Value* procedure, Value* count,
                                    Value* clauses) {
  if (procedure->tag != qel_tag_atome) return qel_res_mauvais_type;
  Atom* a = atom_rec(procedure->data);
  // The on-demand loader is the interpreter's own; a procedure it has not
  // loaded yet cannot be read here.
  if ((a->flags & kFlagDescripteur) && !(a->flags & kFlagNatif) && !(a->flags & kFlagCharge))
    return kFrameNotLoaded;
  Value* heads = nullptr;
  qel_res r = qel_objets().qel_get_slot(ctx, procedure, predef(kPredefSlotTetes), &heads);
  if (r != qel_res_ok) return qel_res_mauvais_type;
  i32 n = 0;
  if (heads->tag == qel_tag_liste)
    n = static_cast<i32>(list_block(*heads)->count);
  else if (heads->tag == qel_tag_atome || heads->tag == qel_tag_terme)
    n = 1;
  else
    return qel_res_mauvais_type;
  r = qel_unifie_entier(ctx, count, n);
  if (r != qel_res_ok) return r;
  Value* body = nullptr;
  r = qel_objets().qel_get_slot(ctx, procedure, predef(kPredefSlotCorps), &body);
  if (r != qel_res_ok) return r;
  Value copy = kFreeValue;
  r = copy_clause(body, &copy);
  if (r != qel_res_ok) return r;
  if (est_libre(*clauses)) {
    *clauses = copy;
    return qel_res_ok;
  }
  r = unify(ctx, &copy, clauses);
  release_value(&copy);
  return r;
}
