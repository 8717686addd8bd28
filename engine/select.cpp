// Clause selection and one-way head matching.
#include "engine/atoms.h"
#include "engine/interp.h"
#include "engine/locals.h"
#include "engine/object_store.h"
#include "engine/predefined.h"

namespace {

// Resets the table for a candidate clause: its first `heads` entries become
// unbound head variables, the rest not live.
void reset_entries(CallFrame* f, u32 heads) {
  if (!f->variables_locales) return;
  for (u32 i = 0; i < f->nb_variables; ++i) {
    LocalEntry* e = local_entry(f->variables_locales, i);
    // Before an entry is overwritten, an entry of kind kLocalOwn holds a value of its own, and
    // that value is released. Each entry is then rebuilt with its own index, a zero target and a
    // free inner value, so no binding from an earlier candidate survives.
    if (e->kind == kLocalOwn) release_value(&e->inner);
    *e = LocalEntry{i < heads ? kLocalByRef : kLocalUnbound, i, 0, kFreeValue};
  }
}

// The value of the slot named by predefined cell `cell_index` on the procedure's atom object, read
// through the object store's checked access.
qel_res read_slot(u32 proc, u32 cell_index, Value** out) {
  Value obj = val_atome(proc);
  return qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(cell_index), out);
}

// Dereferences each actual cell and matches it one way against the pattern cell at the same
// position, in order. The first mismatch fails the whole match, and any bindings made before it
// stay in the table until the next reset_entries.
qel_res match_elements(const u32* actual, const u32* pattern, u32 n, u32 table) {
  for (u32 i = 0; i < n; ++i) {
    Value* a = nullptr;
    if (deref_value(cell(actual[i]), &a) != qel_res_ok) return qel_res_echec;
    if (qel_unifie_argument_tete(a, cell(pattern[i]), table) != qel_res_ok) return qel_res_echec;
  }
  return qel_res_ok;
}

// True when the clause's first head argument is a constant that cannot
// match the call's first argument (another tag, or another short integer,
// long integer, atom or pointer): the clause is passed over without
// resetting the table, and the same first matching clause is chosen.
bool first_argument_differs(const CallFrame* f, const Value* head) {
  if (head->tag != qel_tag_terme || f->nb_arguments == 0) return false;
  const Value* p = cell(term_block(*head)->args[0]);
  // A variable, list or compound pattern can match many arguments, so it never filters a clause
  // out.
  if (p->tag == qel_tag_libre || p->tag == qel_tag_liste || p->tag == qel_tag_terme) return false;
  const Value* a = frame_arg(f, 0);
  if (a->tag != p->tag) return true;
  switch (p->tag) {
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_atome:
    case qel_tag_pointeur:
      return a->data != p->data;
    // Other constant tags are left to the full head match.
    default:
      return false;
  }
}

}  // namespace

qel_res qel_unifie_argument_tete(Value* actual, const Value* pattern, u32 table) {
  switch (pattern->tag) {
    case qel_tag_libre: {
      if (pattern->data == kAnonymous) return qel_res_ok;
      // Only a named variable whose number is below kArenaFloor, with a table present, can bind.
      if (!table || pattern->data >= kArenaFloor) return qel_res_echec;
      LocalEntry* e = local_entry(table, pattern->data);
      // An entry that is already bound fails. For example, in the head f(X, X) the second X fails
      // even when both arguments are equal.
      if (e->target != 0) return qel_res_echec;
      e->kind = kLocalByRef;
      // The entry refers to the caller's value by its address and is not given a copy of it; the
      // actual value is never changed.
      e->target = addr(actual);
      return qel_res_ok;
    }
    case qel_tag_liste: {
      if (actual->tag != qel_tag_liste) return qel_res_echec;
      ListBlock* a = list_block(*actual);
      ListBlock* p = list_block(*pattern);
      if (a->count != p->count) return qel_res_echec;
      return match_elements(a->cells, p->cells, p->count, table);
    }
    case qel_tag_terme: {
      if (actual->tag != qel_tag_terme) return qel_res_echec;
      TermBlock* a = term_block(*actual);
      TermBlock* p = term_block(*pattern);
      if (a->functor != p->functor || a->arity != p->arity) return qel_res_echec;
      return match_elements(a->args, p->args, p->arity, table);
    }
    default: {
      if (actual->tag != pattern->tag) return qel_res_echec;
      // Constants need the same tag and must compare equal. The binding result written to `bind`
      // is not used.
      u32 bind = 0;
      return qel_compare_pour_unifier(kCtxEngine, pattern, actual, &bind) == qel_res_ok
                 ? qel_res_ok
                 : qel_res_echec;
    }
  }
}

qel_res qel_unifie_tete(CallFrame* f, const Value* head) {
  if (head->tag == qel_tag_atome)
    return (head->data == f->atome_appele && f->nb_arguments == 0) ? qel_res_ok : qel_res_echec;
  if (head->tag != qel_tag_terme) return qel_res_echec;
  TermBlock* tb = term_block(*head);
  // The functor and arity must both equal the call's. The arguments are then matched from left to
  // right, stopping at the first one that fails.
  if (tb->functor != f->atome_appele || tb->arity != f->nb_arguments) return qel_res_echec;
  for (u32 i = 0; i < tb->arity; ++i)
    if (qel_unifie_argument_tete(frame_arg(f, i), cell(tb->args[i]), f->variables_locales) !=
        qel_res_ok)
      return qel_res_echec;
  return qel_res_ok;
}

qel_res qel_selectionne_clause(CallFrame* f, i32* index) {
  Value* heads = nullptr;
  qel_res r = read_slot(f->atome_appele, kPredefSlotTetes, &heads);
  if (r != qel_res_ok) return r;
  // A frame activated more than once that has variables gets a private table before any entry is
  // reset.
  if (f->activation > 1 && f->nb_variables > 0) {
    r = qel_table_privee(f);
    if (r != qel_res_ok) return r;
  }
  if (heads->tag == qel_tag_liste) {
    Value* counts = nullptr;
    r = read_slot(f->atome_appele, kPredefSlotNombres, &counts);
    if (r != qel_res_ok) return r;
    if (counts->tag != qel_tag_liste) return qel_res_echec;
    ListBlock* hl = list_block(*heads);
    ListBlock* cl = list_block(*counts);
    // Walks the head list and the variable-count list together. For example, heads [f(1), f(X)]
    // and a call f(2): the first clause is skipped with no reset, the second is reset with 1 head
    // variable and binds X to 2, giving index 1.
    for (u32 i = 0; i < hl->count && i < cl->count; ++i) {
      if (first_argument_differs(f, cell(hl->cells[i]))) continue;
      f->nb_variables_tete = cell(cl->cells[i])->data;
      reset_entries(f, f->nb_variables_tete);
      if (qel_unifie_tete(f, cell(hl->cells[i])) == qel_res_ok) {
        *index = static_cast<i32>(i);
        return qel_res_ok;
      }
    }
    return qel_res_echec;
  }
  *index = -1;
  if (heads->tag == qel_tag_atome) {
    reset_entries(f, 0);
    return qel_res_ok;
  }
  if (heads->tag == qel_tag_terme) {
    reset_entries(f, f->nb_variables_tete);
    return qel_unifie_tete(f, heads);
  }
  return qel_res_echec;
}

void qel_choisit_clause(CallFrame* f) {
  f->copie_clause = kFreeValue;
  f->drapeaux |= kFrameClauseState;
  i32 index = -1;
  if (qel_selectionne_clause(f, &index) != qel_res_ok) {
    f->resultat = kFrameNoClause;
    return;
  }
  Value* bodies = nullptr;
  if (read_slot(f->atome_appele, kPredefSlotCorps, &bodies) != qel_res_ok) {
    f->resultat = kFrameNoBody;
    return;
  }
  Value* body = bodies;
  // With several clauses, the body is taken from the same position in the body list as the chosen
  // head.
  if (index >= 0) {
    if (bodies->tag != qel_tag_liste || static_cast<u32>(index) >= list_block(*bodies)->count) {
      f->resultat = kFrameNoBody;
      return;
    }
    body = cell(list_block(*bodies)->cells[index]);
  }
  if (f->activation > 1) {
    // For an activation above 1, the body is unified into the frame's free copie_clause, which
    // then stands in as the body that runs, with its variables tied to the frame's table.
    if (unify(kCtxEngine, body, &f->copie_clause) != qel_res_ok) {
      f->resultat = kFrameNoBody;
      return;
    }
    if (f->variables_locales) qel_relie_variables(&f->copie_clause, f->variables_locales);
    body = &f->copie_clause;
  }
  f->corps_clause = addr(body);
  f->etat = kEtatDebutCorps;
}
