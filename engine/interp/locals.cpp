// Local-variable tables and the walks over clause variables.
#include "engine/interp/locals.h"

#include <bit>

#include "engine/interp/object_store.h"
#include "engine/memory/allocator.h"
#include "engine/values/predefined.h"
#include "host/qel_assert.h"
#include "platform/os_memory.h"

namespace {

constexpr u32 kEntryBytes = sizeof(LocalEntry);

// Calls fn on every tag-0 Value among the parts of v, a list or compound
// (anything else has none), depth first. A part that is free or immediate
// is taken in the loop: only nested lists and compounds cost a call.
template <class Fn>
void walk_parts(const Value* v, Fn& fn) {
  const u32* parts = nullptr;
  u32 n = 0;
  if (v->tag == qel_tag_liste) {
    parts = list_block(*v)->cells;
    n = list_block(*v)->count;
  } else if (v->tag == qel_tag_terme) {
    parts = term_block(*v)->args;
    n = term_block(*v)->arity;
  }
  for (u32 i = 0; i < n; ++i) {
    Value* x = cell(parts[i]);
    if (x->tag == qel_tag_libre)
      fn(x);
    else if (x->tag == qel_tag_liste || x->tag == qel_tag_terme)
      walk_parts(x, fn);
  }
}

// Calls fn on every tag-0 Value inside v (lists and compounds walked).
template <class Fn>
void walk(Value* v, Fn&& fn) {
  if (v->tag == qel_tag_libre)
    fn(v);
  else
    walk_parts(v, fn);
}

void fill_table(u32 table, u32 n) {
  for (u32 i = 0; i < n; ++i) *local_entry(table, i) = LocalEntry{kLocalUnbound, i, 0, kFreeValue};
}

qel_res new_table(u32 n, u32* out) {
  u32 b = 0;
  qel_res r = block_alloc(&b, kEntryBytes, static_cast<i32>(n), 0);
  if (r != qel_res_ok) return r;
  fill_table(b, n);
  *out = b;
  return qel_res_ok;
}

// Private tables of ended recursive activations, kept by entry count for
// the next activation that needs one: released (all entries unbound, their
// own numbers in place), a kept table is what a new one would be. Up to 64
// per count, so that a recursion that many levels deep finds one at each
// level; tables of more than 32 entries are not kept.
constexpr u32 kKeptTableLargest = 32;
constexpr u32 kTablesPerCount = 64;

// Private tables of 1 to kKeptTableLargest entries come from a pool per
// entry count, n x 20 bytes each: a recursion holds one per level, and the
// block classes would round a table up to the next power of two and a word
// (a table of 4 entries, 80 bytes, would take 132). A pool's header, in a
// locked handle of its own, is followed by one {handle, address} pair per
// chunk; a free table's first word links to the next free one. Chunks are
// not given back.
struct TablePool {
  u32 own_handle;
  u32 chunks;
  u32 first_free;  // kEndAddr when none
};
constexpr u32 kPoolTablesPerChunk = 64;
u32 g_table_pools[kKeptTableLargest + 1];  // engine address of each pool header, 0 before use

bool pooled(u32 n) { return n >= 1 && n <= kKeptTableLargest; }

qel_res pooled_table(u32 n, u32* out) {
  if (g_table_pools[n] == 0) {
    u32 h = 0, a = 0;
    qel_res r = os_alloc_lock(sizeof(TablePool), &h, &a);
    if (r != qel_res_ok) return r;
    *at<TablePool>(a) = TablePool{h, 0, kEndAddr};
    g_table_pools[n] = a;
  }
  if (at<TablePool>(g_table_pools[n])->first_free == kEndAddr) {
    u32 h = at<TablePool>(g_table_pools[n])->own_handle, chunk = 0;
    qel_res r = qel_pool_ajoute_chunk(
        &h, &g_table_pools[n], sizeof(TablePool) + 8 * at<TablePool>(g_table_pools[n])->chunks,
        kPoolTablesPerChunk * n * kEntryBytes, &chunk);
    if (r != qel_res_ok) return r;
    TablePool* p = at<TablePool>(g_table_pools[n]);
    p->own_handle = h;
    ++p->chunks;
    qel_pool_chaine(chunk, kPoolTablesPerChunk, n * kEntryBytes, kEndAddr);
    p->first_free = chunk;
  }
  TablePool* p = at<TablePool>(g_table_pools[n]);
  const u32 table = p->first_free;
  p->first_free = word_at(table);
  fill_table(table, n);
  *out = table;
  return qel_res_ok;
}

// A private table of n entries, all unbound.
qel_res new_private_table(u32 n, u32* out) {
  return pooled(n) ? pooled_table(n, out) : new_table(n, out);
}

void free_private_table(u32 table, u32 n) {
  if (!pooled(n)) {
    block_free(table);
    return;
  }
  TablePool* p = at<TablePool>(g_table_pools[n]);
  word_at(table) = p->first_free;
  p->first_free = table;
}

struct KeptTables {
  u32 count;
  u32 table[kTablesPerCount];
};
KeptTables g_kept_tables[kKeptTableLargest + 1];

bool take_kept_table(u32 n, u32* out) {
  if (n > kKeptTableLargest || g_kept_tables[n].count == 0) return false;
  KeptTables& k = g_kept_tables[n];
  *out = k.table[--k.count];
  return true;
}

// Keeps a released table of n entries, or frees it when there is no room.
void keep_or_free_table(u32 table, u32 n) {
  if (n == 0 || n > kKeptTableLargest || g_kept_tables[n].count == kTablesPerCount) {
    free_private_table(table, n);
    return;
  }
  KeptTables& k = g_kept_tables[n];
  k.table[k.count++] = table;
}

void release_owned(u32 table, u32 n) { qel_vide_table(table, n); }

}  // namespace

qel_res qel_prepare_variables_locales(u32 proc) {
  BuiltinDescriptor* d = qel_descripteur(proc);
  if (!d) return qel_res_mauvais_type;
  u32 n = d->nb_variable_libre;
  u32 table = 0;
  if (n > 0) {
    qel_res r = new_table(n, &table);
    if (r != qel_res_ok) return r;
  }
  d = qel_descripteur(proc);
  d->handle_variables_locales = table;
  d->variables_locales_defaut = table;
  if (n == 0) return qel_res_ok;
  Value obj = val_atome(proc);
  Value* bodies = nullptr;
  qel_res r =
      qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(kPredefSlotCorps), &bodies);
  if (r != qel_res_ok) return r;
  if (d->nb_clauses > 1 && bodies->tag == qel_tag_liste) {
    ListBlock* lb = list_block(*bodies);
    for (u32 i = 0; i < lb->count; ++i) qel_lie_variables(cell(lb->cells[i]), table);
  } else {
    qel_lie_variables(bodies, table);
  }
  return qel_res_ok;
}

qel_res qel_libere_variables_locales(u32 proc) {
  qel_oublie_copies_corps();
  BuiltinDescriptor* d = qel_descripteur(proc);
  if (d && d->handle_variables_locales) {
    release_owned(d->handle_variables_locales, d->nb_variable_libre);
    block_free(d->handle_variables_locales);
    d->handle_variables_locales = 0;
    d->variables_locales_defaut = 0;
  }
  return qel_res_ok;
}

qel_res qel_table_privee(CallFrame* f) {
  u32 table = 0;
  if (!take_kept_table(f->nb_variables, &table)) {
    qel_res r = new_private_table(f->nb_variables, &table);
    if (r != qel_res_ok) return r;
  }
  f->variables_locales = table;
  f->handle_variables = table;
  return qel_res_ok;
}

void qel_rend_table_privee(u32 table, u32 n) {
  if (table) keep_or_free_table(table, n);
}

void qel_change_table_privee(CallFrame* f, u32 table) {
  const u32 old = f->variables_locales;
  if (old == table) return;
  for (u32 i = 0; i < f->nb_variables; ++i) {
    LocalEntry* from = local_entry(old, i);
    QEL_ASSERT(from->kind != kLocalOwn);
    *local_entry(table, i) = *from;
    *from = LocalEntry{kLocalUnbound, i, 0, kFreeValue};
  }
  keep_or_free_table(old, f->nb_variables);
  f->variables_locales = table;
  f->handle_variables = table;
}

void qel_libere_table_activation(CallFrame* f) {
  QEL_ASSERT(f->handle_variables != 0);
  release_owned(f->variables_locales, f->nb_variables);
  BuiltinDescriptor* d = qel_descripteur(f->atome_appele);
  if (!d || f->handle_variables != d->handle_variables_locales)
    keep_or_free_table(f->handle_variables, f->nb_variables);
}

void qel_oublie_tables_privees() {
  for (u32 n = 0; n <= kKeptTableLargest; ++n) {
    KeptTables& k = g_kept_tables[n];
    for (u32 i = 0; i < k.count; ++i) free_private_table(k.table[i], n);
    k.count = 0;
  }
}

void qel_reset_tables_privees() {
  for (KeptTables& k : g_kept_tables) k.count = 0;
  for (u32& pool : g_table_pools) pool = 0;
}

void qel_lie_variables(Value* v, u32 table) {
  walk(v, [table](Value* x) {
    if (est_variable_indexee(*x)) x->data = table + kEntryBytes * x->data;
  });
}

void qel_active_variables_parties(Value* v) { walk(v, qel_active_variable); }

uint64_t qel_variables_uniques(Value* v, u32 table, u32 n) {
  constexpr u32 kMaskBits = 64;
  uint64_t once = 0, more = 0;
  const u32 end = table + n * kEntryBytes;
  walk(v, [&](Value* x) {
    if (!est_variable_liee(*x) || x->data < table || x->data >= end) return;
    const u32 i = (x->data - table) / kEntryBytes;
    if (i >= kMaskBits) return;
    const uint64_t bit = uint64_t{1} << i;
    more |= once & bit;
    once |= bit;
  });
  return once & ~more;
}

qel_res qel_sans_variables_liees(const Value* v) {
  bool bound = false;
  walk(const_cast<Value*>(v), [&bound](Value* x) {
    if (est_variable_liee(*x) && at<LocalEntry>(x->data)->kind != kLocalUnbound) bound = true;
  });
  return bound ? qel_res_echec : qel_res_ok;
}

qel_res qel_instantane_variables(u32 table, u32 n, u32* handle) {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(4 * n, &h, &a);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < n; ++i) at<u32>(a)[i] = local_entry(table, i)->kind;
  os_unlock(h);
  *handle = h;
  return qel_res_ok;
}

void qel_restaure_variables(u32 table, u32 n, u32 handle) {
  u32 a = 0;
  if (os_lock(handle, &a) != qel_res_ok) return;
  for (u32 i = 0; i < n; ++i) {
    LocalEntry* e = local_entry(table, i);
    if (at<u32>(a)[i] != kLocalUnbound || e->kind == kLocalUnbound) continue;
    if (e->kind == kLocalOwn) release_value(&e->inner);
    e->kind = kLocalUnbound;
    e->target = 0;
    e->inner = kFreeValue;
  }
  os_unlock(handle);
}

void qel_libere_instantane(u32 handle) { os_free_handle(handle); }

uint64_t qel_entrees_non_liees(u32 table, u32 n) {
  QEL_ASSERT(n <= kMaxMaskedEntries);
  uint64_t mask = 0;
  for (u32 i = 0; i < n; ++i)
    if (local_entry(table, i)->kind == kLocalUnbound) mask |= uint64_t{1} << i;
  return mask;
}

void qel_restaure_entrees(u32 table, uint64_t unbound) {
  for (; unbound; unbound &= unbound - 1) {
    LocalEntry* e = local_entry(table, static_cast<u32>(std::countr_zero(unbound)));
    if (e->kind == kLocalUnbound) continue;
    if (e->kind == kLocalOwn) release_value(&e->inner);
    e->kind = kLocalUnbound;
    e->target = 0;
    e->inner = kFreeValue;
  }
}
