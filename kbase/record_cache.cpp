// The long-instance record cache: the table array, admission, replacement,
// marking, unloading and the counts of built-in 1784.
#include "kbase/record_cache.h"

#include "engine/memory/allocator.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "platform/os_memory.h"

namespace {

// The table array starts with a 12-byte header: the handle, then 12, then the table count at
// offset 8. The tables follow one after another.
constexpr u32 kEnTete = 12;
// Number of cells looked at for each replacement. It is capped by the table's size.
constexpr u32 kFenetre = 10;
// Ends the free list of cells.
constexpr u32 kPasDeCellule = 0;

// Default record reader: every unloaded record is refused with qel_res_non_disponible until a bank
// reader is installed.
qel_res sans_lecteur(const Value*, i32, u32) { return qel_res_non_disponible; }
qel_lecture_enregistrement_fn g_lecture = sans_lecteur;
// The record loaded or used last: it may still be read by the operation that
// loads the next one, so it is never the next victim.
u32 g_dernier = 0;

// No table array means no tables, so every loop over the tables does nothing.
u32 nombre_tables() { return g_tableaux_cache_longs ? word_at(g_tableaux_cache_longs + 8) : 0; }
NslotTable* table(u32 i) { return at<NslotTable>(g_tableaux_cache_longs + kEnTete) + i; }
LongInstanceRecord* rec(u32 record) { return at<LongInstanceRecord>(record); }
CacheCell* cellule(u32 a) { return at<CacheCell>(a); }
// Cell by position from the table's base. Cells are 8 bytes each, so cell i is at base + i * 8.
CacheCell* cellule_no(const NslotTable* t, u32 i) { return at<CacheCell>(t->base) + i; }

// A free bank argument means bank 0. An integer gives its low 16 bits sign-extended, so data
// 0xFFFF is bank -1.
qel_res banque_arg(Value* v0, i32* bank) {
  Value* v = qel_arg(v0);
  if (est_libre(*v)) {
    *bank = 0;
    return qel_res_ok;
  }
  if (v->tag != qel_tag_entier) return qel_res_mauvais_type;
  *bank = static_cast<int16_t>(v->data);
  return qel_res_ok;
}

// The record array of the model's bank, 0 when none.
u32 tableau(const Value* model, i32 bank) {
  Value* members = nullptr;
  // The bank indexes the list in the model's members slot. A negative bank, an absent slot, a
  // non-list or a bank past the list's end all give 0.
  if (bank < 0 || qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &members) != qel_res_ok ||
      members->tag != qel_tag_liste || static_cast<u32>(bank) >= list_block(*members)->count)
    return 0;
  u32 array = 0;
  Value* e = cell(list_block(*members)->cells[bank]);
  // An element that qel_tableau_long cannot convert also gives 0.
  return qel_tableau_long(e, &array) == qel_res_ok ? array : 0;
}
// A zero array counts as empty, which keeps callers' loops from touching records.
u32 taille_tableau(u32 array) { return array ? at<PagedArrayHeader>(array)->count : 0; }
u32 enregistrement(u32 array, u32 i) { return qel_element_tableau(array, i); }

// The table whose record array holds the record, and the record's index.
NslotTable* table_de(u32 record, u32* index) {
  // Linear scan over every table and every record of its bank, so the cost grows with tables times
  // records.
  for (u32 t = 0; t < nombre_tables(); ++t) {
    NslotTable* nt = table(t);
    u32 array = tableau(&nt->model, static_cast<i32>(nt->bank));
    for (u32 i = 0; i < taille_tableau(array); ++i)
      if (enregistrement(array, i) == record) {
        *index = i;
        return nt;
      }
  }
  return nullptr;
}

// Gives a record's cell back to the free list of its table.
void rend_cellule(NslotTable* t, u32 record) {
  LongInstanceRecord* r = rec(record);
  // Only a record holding a cell can give one back.
  if (!(r->state & kLongEnCache)) return;
  CacheCell* c = cellule(r->cache_cell);
  // When every cell is in use, the free list is empty, so the returned cell ends it. Otherwise it
  // links to the old head.
  c->index = t->in_use < t->size ? t->free_head : kPasDeCellule;
  c->uses = 0;
  t->free_head = r->cache_cell;
  r->state &= ~kLongEnCache;
  r->cache_cell = 0;
  --t->in_use;
}

// Only records with the in-cache bit are looked up.
NslotTable* table_du_cache(u32 record) {
  u32 index = 0;
  return (rec(record)->state & kLongEnCache) ? table_de(record, &index) : nullptr;
}

void decharge(u32 record) {
  LongInstanceRecord* r = rec(record);
  // The loaded bit is cleared even when there are no values to release.
  r->state &= ~kLongCharge;
  if (!r->values) return;
  LongValuesBlock* vb = at<LongValuesBlock>(r->values);
  // Each pair's value is released and its cell freed before the block itself.
  for (u32 i = 0; i < vb->count; ++i) {
    release_value(cell(vb->pairs[i].cell));
    qel_libere_cellule(vb->pairs[i].cell);
  }
  block_free(r->values);
  rec(record)->values = 0;
}

// The victim of a full table: the first cell of the window with the smallest
// use count, the counts halved as they are looked at. The window wraps at
// the table's end, whatever its size.
u32 victime(NslotTable* t) {
  u32 best = kFenetre, low = 0;
  u32 array = tableau(&t->model, static_cast<i32>(t->bank));
  for (u32 k = 0; k < kFenetre && k < t->size; ++k) {
    u32 i = (t->clock + k) % t->size;
    CacheCell* c = cellule_no(t, i);
    bool protege = c->index < taille_tableau(array) && enregistrement(array, c->index) == g_dernier;
    // The strict < keeps the first cell of the lowest count. The record used last is skipped but
    // still has its count halved. Example: size 4, clock 2 visits cells 2, 3, 0, 1, and the clock
    // becomes (2 + 10) % 4 = 2.
    if (!protege && (best == kFenetre || c->uses < low)) {
      best = i;
      low = c->uses;
    }
    c->uses >>= 1;
  }
  t->clock = (t->clock + kFenetre) % t->size;
  // When every cell looked at was protected, the fallback is the new clock position.
  return best == kFenetre ? t->clock % t->size : best;
}

qel_res admet(NslotTable* t, u32 record, u32 index) {
  LongInstanceRecord* r = rec(record);
  // A record already holding a cell is refused, so it cannot take two cells.
  if (r->state & kLongEnCache) return qel_res_mauvaise_sorte;
  r->state |= kLongEnCache;
  if (t->in_use < t->size) {
    u32 a = t->free_head;
    CacheCell* c = cellule(a);
    t->free_head = c->index;
    *c = CacheCell{index, 1};
    r->cache_cell = a;
    ++t->in_use;
    return qel_res_ok;
  }
  // Full table: the victim must name a valid record that is both in the table and loaded, or the
  // table and the record disagree (11).
  ++t->replacements;
  u32 v = victime(t);
  CacheCell* c = cellule_no(t, v);
  u32 array = tableau(&t->model, static_cast<i32>(t->bank));
  if (c->index >= taille_tableau(array)) return qel_res_mauvaise_sorte;
  u32 vr = enregistrement(array, c->index);
  LongInstanceRecord* vrec = rec(vr);
  if (!(vrec->state & kLongEnCache) || !(vrec->state & kLongCharge)) return qel_res_mauvaise_sorte;
  vrec->state &= ~kLongEnCache;
  vrec->cache_cell = 0;
  // The victim loses its cell and is unloaded. The reused cell keeps its halved use count.
  decharge(vr);
  c->index = index;
  // The cell's address is recomputed from its position: base + v * 8.
  rec(record)->cache_cell = t->base + v * sizeof(CacheCell);
  return qel_res_ok;
}

qel_res ajoute_table(const Value* model, i32 bank, u32 size) {
  u32 n = nombre_tables();
  u32 keep = kEnTete + n * sizeof(NslotTable);
  u32 h = word_at(g_tableaux_cache_longs), a = g_tableaux_cache_longs, cells = 0;
  // With no table yet, no record counts as used last.
  if (n == 0) g_dernier = 0;
  // The cells are allocated before the array grows, so a failed growth only has to free them.
  qel_res r = block_alloc(&cells, sizeof(CacheCell), static_cast<i32>(size), 0);
  if (r != qel_res_ok) return r;
  r = os_grow_handle(keep, keep + sizeof(NslotTable), &h, &a);
  if (r != qel_res_ok) {
    block_free(cells);
    return r;
  }
  g_tableaux_cache_longs = a;
  word_at(a) = h;
  // Cells are chained in order through word 0, each holding the next cell's address. The last one
  // holds 0.
  for (u32 i = 0; i < size; ++i)
    at<CacheCell>(cells)[i] = CacheCell{i + 1 < size ? cells + (i + 1) * 8 : kPasDeCellule, 0};
  *table(n) = NslotTable{*model, static_cast<u32>(bank), size, 0, 0, 0, 0, cells, cells, cells};
  // The count is raised only after the new table is written.
  word_at(a + 8) = n + 1;
  // qel_find_nslot tests this flag before scanning.
  objet(model)->flags |= kFlagCacheLong;
  return qel_res_ok;
}

qel_res unifie_long(qel_mot_contexte ctx, Value* out, u32 n) {
  return qel_unifie_long(ctx, qel_arg(out), static_cast<i32>(n));
}

}  // namespace

NslotTable* qel_find_nslot(const Value* model, i32 bank) {
  // A model without the cache flag is refused before any scan.
  if (!est_atome(model) || !(objet(model)->flags & kFlagCacheLong)) return nullptr;
  for (u32 i = 0; i < nombre_tables(); ++i)
    if (table(i)->model.data == model->data && table(i)->bank == static_cast<u32>(bank))
      return table(i);
  return nullptr;
}

qel_res qel_cree_table_nslot(qel_mot_contexte, Value* model0, Value* bank0, Value* size0) {
  Value* model = qel_arg(model0);
  Value* size = qel_arg(size0);
  i32 bank = 0;
  if (!est_atome(model) || banque_arg(bank0, &bank) != qel_res_ok || bank < 0 ||
      qel_tableau_long_refuse(model, bank))
    return qel_res_mauvais_type;
  // An existing table answers 1 without the size being checked.
  if (qel_find_nslot(model, bank)) return qel_res_ok;
  // A long size must fit in 16 signed bits, so 40000 gives 7.
  if (size->tag == qel_tag_long && static_cast<i32>(size->data) != static_cast<int16_t>(size->data))
    return qel_res_hors_limite;
  if (size->tag != qel_tag_entier && size->tag != qel_tag_long) return qel_res_mauvais_type;
  i32 n = static_cast<i32>(size->data);
  // An integer size uses its low 16 bits, sign-extended.
  if (size->tag == qel_tag_entier) n = static_cast<int16_t>(size->data);
  // A table of no cell could take no record: refused as a wrong size.
  if (n < 1) return qel_res_mauvais_type;
  // The table array must exist before a table can be added.
  if (!g_tableaux_cache_longs) return qel_res_non_disponible;
  return ajoute_table(model, bank, static_cast<u32>(n));
}

qel_res qel_statistiques_instances_longues(qel_mot_contexte ctx, Value* model0, Value* bank0,
                                           Value* marked, Value* loaded, Value* not_loaded,
                                           Value* replaced) {
  Value* model = qel_arg(model0);
  i32 bank = 0;
  if (!est_atome(model) || banque_arg(bank0, &bank) != qel_res_ok) return qel_res_mauvais_type;
  // Only long models have these counts.
  if (!(objet(model)->flags & kFlagLong)) return qel_res_echec;
  // A forged record-array number is no bank of zero records.
  if (qel_tableau_long_refuse(model, bank)) return qel_res_mauvais_type;
  // With a table, the counts come from it. Not loaded is the total less in use less marked: 100
  // records, 20 in use and 5 marked give 75.
  if (objet(model)->flags & kFlagCacheLong) {
    NslotTable* t = qel_find_nslot(model, bank);
    if (!t) return qel_res_mauvais_type;
    i32 count = 0;
    qel_nb_instances_longues(model, bank, &count);
    qel_res r = unifie_long(ctx, replaced, t->replacements);
    if (r == qel_res_ok) r = unifie_long(ctx, marked, t->marked);
    if (r == qel_res_ok) r = qel_unifie_entier(ctx, qel_arg(loaded), static_cast<i32>(t->in_use));
    if (r == qel_res_ok)
      r = qel_unifie_long(ctx, qel_arg(not_loaded),
                          count - static_cast<i32>(t->in_use) - static_cast<i32>(t->marked));
    return r;
  }
  // Without a table each record is counted once. Records not in use count as free, and the
  // replaced argument receives the free count.
  u32 array = tableau(model, bank), libres = 0, non_charges = 0, marques = 0, charges = 0;
  for (u32 i = 0; i < taille_tableau(array); ++i) {
    u32 s = rec(enregistrement(array, i))->state;
    if (!(s & kLongEnUsage))
      ++libres;
    else if (!(s & kLongCharge))
      ++non_charges;
    else if (s & kLongMarque)
      ++marques;
    else
      ++charges;
  }
  qel_res r = unifie_long(ctx, replaced, libres);
  if (r == qel_res_ok) r = unifie_long(ctx, not_loaded, non_charges);
  if (r == qel_res_ok) r = unifie_long(ctx, marked, marques);
  if (r == qel_res_ok) r = unifie_long(ctx, loaded, charges);
  return r;
}

qel_res qel_cache_charge(const Value* model, i32 bank, u32 index, u32 record) {
  LongInstanceRecord* r = rec(record);
  if (r->state & kLongCharge) {
    // Hit: a use is counted only when the record holds a cell.
    if (r->state & kLongEnCache) ++cellule(r->cache_cell)->uses;
    g_dernier = record;
    return qel_res_ok;
  }
  // Marked records stay loaded and unused records have nothing to read, so neither is read.
  if ((r->state & kLongMarque) || !(r->state & kLongEnUsage)) return qel_res_ok;
  qel_res res = g_lecture(model, bank, record);
  if (res != qel_res_ok) return res;
  NslotTable* t = qel_find_nslot(model, bank);
  // Admission runs while g_dernier still names the previous record. That record is protected from
  // being the victim, not the one being loaded.
  if (t) res = admet(t, record, index);
  // The record becomes the one used last even when admission fails.
  g_dernier = record;
  return res;
}

qel_res qel_cache_compte_marque(const Value* model, i32 bank, u32 record) {
  NslotTable* t = qel_find_nslot(model, bank);
  if (!t) return qel_res_ok;
  // The marked count rises even when the record held no cell.
  rend_cellule(t, record);
  ++t->marked;
  return qel_res_ok;
}

void qel_cache_libere_cellule(u32 record) {
  if (NslotTable* t = table_du_cache(record)) rend_cellule(t, record);
}

qel_res qel_cache_decharge_longue(const Value* instance) {
  const Value* l = qel_arg(const_cast<Value*>(instance));
  // A long instance is the three-element list (model, bank, index).
  if (l->tag != qel_tag_liste || list_block(*l)->count != 3) return qel_res_mauvais_type;
  const Value* m = qel_arg(cell(list_block(*l)->cells[0]));
  const Value* b = qel_arg(cell(list_block(*l)->cells[1]));
  const Value* x = qel_arg(cell(list_block(*l)->cells[2]));
  if (!est_atome(m) || b->tag != qel_tag_entier ||
      (x->tag != qel_tag_entier && x->tag != qel_tag_long))
    return qel_res_mauvais_type;
  u32 array = tableau(m, static_cast<int16_t>(b->data));
  u32 i = x->tag == qel_tag_entier ? static_cast<u32>(static_cast<int16_t>(x->data)) : x->data;
  // An index past the bank's records answers 1 with nothing done.
  if (i >= taille_tableau(array)) return qel_res_ok;
  u32 record = enregistrement(array, i);
  u32 s = rec(record)->state;
  // Only in-use, loaded, unmarked records are unloaded. The in-cache bit and the cell are left as
  // they are.
  if ((s & kLongEnUsage) && (s & kLongCharge) && !(s & kLongMarque)) decharge(record);
  return qel_res_ok;
}

qel_res qel_cache_decharge_banque(const Value* model, i32 bank) {
  u32 array = tableau(model, bank);
  for (u32 i = 0; i < taille_tableau(array); ++i) {
    u32 s = rec(enregistrement(array, i))->state;
    if ((s & kLongEnUsage) && (s & kLongCharge) && !(s & kLongMarque))
      decharge(enregistrement(array, i));
  }
  return qel_res_ok;
}

void qel_decharge_hors_table(const Value* model, i32 bank) {
  u32 array = tableau(model, bank);
  for (u32 i = 0; i < taille_tableau(array); ++i) {
    u32 s = rec(enregistrement(array, i))->state;
    // Records holding a cell are skipped, so only those loaded outside the table are unloaded.
    if ((s & kLongEnUsage) && (s & kLongCharge) && !(s & (kLongMarque | kLongEnCache)))
      decharge(enregistrement(array, i));
  }
}

void qel_oublie_marques(const Value* models, i32 bank) {
  const Value* l = qel_arg(const_cast<Value*>(models));
  // A non-list argument does nothing.
  if (l->tag != qel_tag_liste) return;
  for (u32 k = 0; k < list_block(*l)->count; ++k) {
    const Value* m = qel_arg(cell(list_block(*l)->cells[k]));
    NslotTable* t = qel_find_nslot(m, bank);
    if (!t) continue;
    // Models without a table for the bank are skipped. For the others the marked count starts
    // again from 0.
    t->marked = 0;
    u32 array = tableau(m, bank);
    for (u32 i = 0; i < taille_tableau(array); ++i) {
      u32 record = enregistrement(array, i);
      u32 s = rec(record)->state;
      if (!(s & kLongEnUsage) || !(s & kLongMarque)) continue;
      decharge(record);
      // The mark is cleared after unloading, so the next use reads the record from its file.
      rec(record)->state &= ~kLongMarque;
    }
  }
}

void qel_detruit_table_nslot(const Value* model, i32 bank) {
  NslotTable* t = qel_find_nslot(model, bank);
  if (!t) return;
  u32 array = tableau(model, bank);
  for (u32 i = 0; i < taille_tableau(array); ++i) {
    LongInstanceRecord* r = rec(enregistrement(array, i));
    // Records lose their cells but stay loaded.
    r->state &= ~kLongEnCache;
    r->cache_cell = 0;
  }
  block_free(t->cells);
  u32 n = nombre_tables();
  // The last table moves into the freed place, so the tables stay contiguous. The model keeps
  // kFlagCacheLong.
  if (t != table(n - 1)) *t = *table(n - 1);
  word_at(g_tableaux_cache_longs + 8) = n - 1;
}

void qel_installe_lecture_enregistrement(qel_lecture_enregistrement_fn fn) {
  // nullptr puts back the default reader.
  g_lecture = fn ? fn : sans_lecteur;
}
