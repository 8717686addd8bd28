// Local-variable tables of procedures: 20-byte entries that clause bodies
// refer to, the walks that link clause variables to them, private tables of
// recursive activations, and snapshots for loops.
#pragma once
#include "engine/interp/interp.h"
#include "engine/values/unify.h"

enum : u32 { kLocalUnbound = 0, kLocalByRef = 1, kLocalOwn = 2 };
inline constexpr u32 kAnonymous = 0xFFFFFFFFu;

// A local-variable entry: kind, own number, reference (kind 1), own value (kind 2).
using LocalEntry = LocalEntryView;
inline LocalEntry* local_entry(u32 table, u32 i) { return at<LocalEntry>(table) + i; }

// A clause variable in stored form: tag 0 with its number (below the arena floor).
inline bool est_variable_indexee(const Value& v) {
  return v.tag == qel_tag_libre && v.data != kAnonymous && v.data < kArenaFloor;
}
// A clause variable in linked form: tag 0 with the address of its entry.
inline bool est_variable_liee(const Value& v) {
  return v.tag == qel_tag_libre && v.data != kAnonymous && v.data >= kArenaFloor;
}

// Builds the procedure's table (none when it has no variables) and links the
// variables of its bodies to it. 1 or a code.
qel_res qel_prepare_variables_locales(u32 proc);
// Frees the table; always 1.
qel_res qel_libere_variables_locales(u32 proc);

// Gives a recursive activation a private table (all entries unbound).
qel_res qel_table_privee(CallFrame* f);
// Releases an activation's variables: own values freed; the procedure's own
// table is reset, a private one kept for the next activation that needs a
// table of its size (a few per size) or freed. Inline where the activation
// has no table left (most recursive ones: kept with their body copy).
void qel_libere_table_activation(CallFrame* f);
inline void qel_libere_variables_activation(CallFrame* f) {
  if (f->handle_variables) qel_libere_table_activation(f);
}
// Releases the own values of a table's n entries, leaving them unbound.
// Inline: it runs at the end of every recursive activation.
inline void qel_vide_table(u32 table, u32 n) {
  LocalEntry* e = local_entry(table, 0);
  for (u32 i = 0; i < n; ++i) {
    if (e[i].kind == kLocalOwn) release_value(&e[i].inner);
    e[i].kind = kLocalUnbound;
    e[i].target = 0;
    e[i].inner = kFreeValue;
  }
}
// Gives an emptied private table of n entries back: kept for the next
// activation that needs one of its size, or freed (none for 0).
void qel_rend_table_privee(u32 table, u32 n);
// Moves a recursive activation, between head matching and its body, onto
// another emptied private table of the same size: its entries (unbound or
// referring to the caller's arguments, none owning a value) are carried
// over and its former table given back.
void qel_change_table_privee(CallFrame* f, u32 table);
// Frees the kept private tables (with the kept body copies).
void qel_oublie_tables_privees();
// Forgets the kept private tables without freeing them (fresh process).
void qel_reset_tables_privees();

// Walks over a Value, through lists and compound terms.
void qel_lie_variables(Value* v, u32 table);
qel_res qel_sans_variables_liees(const Value* v);

// Activation: a clause variable whose entry is unbound becomes an own,
// free variable. A lone variable or constant is handled here, a list or
// compound by the walk.
inline void qel_active_variable(Value* x) {
  if (!est_variable_liee(*x)) return;
  LocalEntry* e = at<LocalEntry>(x->data);
  if (e->kind == kLocalUnbound) {
    e->kind = kLocalOwn;
    e->inner = kFreeValue;
  }
}
void qel_active_variables_parties(Value* v);
inline void qel_active_variables(Value* v) {
  if (v->tag == qel_tag_libre)
    qel_active_variable(v);
  else if (v->tag == qel_tag_liste || v->tag == qel_tag_terme)
    qel_active_variables_parties(v);
}
inline qel_res qel_active_et_suit(Value* v, Value** out) {
  if (est_variable_liee(*v)) {
    LocalEntry* e = at<LocalEntry>(v->data);
    // An entry made an own free variable here leads nowhere further.
    if (e->kind == kLocalUnbound) {
      e->kind = kLocalOwn;
      e->inner = kFreeValue;
      *out = &e->inner;
      return qel_res_ok;
    }
    return deref_value(v, out);
  }
  if (v->tag == qel_tag_liste || v->tag == qel_tag_terme) qel_active_variables_parties(v);
  // Neither a clause variable nor a reference: v is its own end.
  *out = v;
  return qel_res_ok;
}
// The call qel_prend_but_suivant last handed out as its stored goal rather
// than a copy (its variables name entries of the procedure's own table):
// the goal's argument cells, the frame running it and that frame's table.
// The start of that goal reads each variable's entry in `table` instead,
// and clears this.
struct ButNonCopie {
  const u32* args = nullptr;
  const CallFrame* frame = nullptr;
  u32 table = 0;
};
extern ButNonCopie g_qel_but_non_copie;

// The variables of `table` (n entries, the first 64) that occur exactly
// once in v, as a mask with bit i for entry i.
uint64_t qel_variables_uniques(Value* v, u32 table, u32 n);

// Snapshot of the kinds of a table's n entries, in a memory handle, and the
// restore that unbinds what was bound since.
qel_res qel_instantane_variables(u32 table, u32 n, u32* handle);
void qel_restaure_variables(u32 table, u32 n, u32 handle);
void qel_libere_instantane(u32 handle);
// The same for a table of at most 64 entries without a handle: the mask of
// its unbound entries (bit i for entry i), and the restore that unbinds
// those of them bound since.
inline constexpr u32 kMaxMaskedEntries = 64;
uint64_t qel_entrees_non_liees(u32 table, u32 n);
void qel_restaure_entrees(u32 table, uint64_t unbound);
