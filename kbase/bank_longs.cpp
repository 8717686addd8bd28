// Long-instance records in bank files: record chains and model entries
// written by the saves, read back lazily by the record cache, and 1815.
#include "kbase/bank_longs.h"

#include "engine/memory/allocator.h"
#include "engine/text/print.h"
#include "engine/values/lists.h"
#include "kbase/bank_index_io.h"
#include "kbase/bank_load.h"
#include "kbase/bank_registry.h"
#include "kbase/models.h"
#include "kbase/record_cache.h"
#include "kbase/seams.h"

namespace {

constexpr u32 kVersionChaines = 4;
constexpr u32 kVersionIndex = 6;
constexpr i32 kMarqueLongue = 1;
constexpr i32 kChampReserve = 0;  // the 16-bit field after tag 20

// Returns 0 when the bank has no long-record array, so taille gives 0 and every loop over the
// records does nothing.
u32 tableau(const Value* model, i32 bank) {
  u32 array = 0;
  return qel_tableau_banque_longue(model, bank, &array) == qel_res_ok ? array : 0;
}
u32 taille(u32 array) { return array ? qel_taille_tableau_long(array) : 0; }
LongInstanceRecord* rec(u32 array, u32 i) { return qel_enregistrement_long(array, i); }

// The pair [count, next] of the bank, 0 and 0 when absent.
void paire(const Value* model, i32 bank, i32* count, i32* next) {
  *count = 0;
  *next = 0;
  Value* c = nullptr;
  // A missing slot, a value that is not a list, or a bank past the list's count leaves both at 0;
  // the unsigned cast makes a negative bank fail the range test too, since -1 becomes 0xFFFFFFFF.
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c) != qel_res_ok ||
      c->tag != qel_tag_liste || static_cast<u32>(bank) >= list_block(*c)->count)
    return;
  const Value* p = cell(list_block(*c)->cells[bank]);
  // Each bank's cell must itself be a two-element list [count, next]; any other shape reads as 0
  // and 0.
  if (p->tag != qel_tag_liste || list_block(*p)->count != 2) return;
  const Value* a = cell(list_block(*p)->cells[0]);
  const Value* b = cell(list_block(*p)->cells[1]);
  // Only long-tagged cells are taken, so a cell of another type leaves its value at 0.
  if (a->tag == qel_tag_long) *count = static_cast<i32>(a->data);
  if (b->tag == qel_tag_long) *next = static_cast<i32>(b->data);
}

// From version 4 a new block chain is started and *pos gets its start; earlier versions report the
// current position, so the record is written inline there.
qel_res debut_chaine(FileContext* c, BlockCursor* k, i32* pos) {
  if (c->version >= kVersionChaines) return qel_bloc_debut_ecriture(c, k, pos);
  return qel_kb_position(c, pos);
}
// Before version 4 there is no chain to close, so nothing is written.
qel_res fin_chaine(FileContext* c, BlockCursor* k) {
  return c->version >= kVersionChaines ? qel_bloc_fin_ecriture(c, k) : qel_res_ok;
}

// Tag 20, a 16-bit 0, the slot count, then each slot's code and value.
qel_res ecrit_valeurs(FileContext* c, BlockCursor* k, u32 record, const Value* bankv) {
  const u32 block = at<LongInstanceRecord>(record)->values;
  // A record without a values block still gets its tag, reserved field and a count of 0, so
  // lit_paires reads it back as an empty record.
  const u32 n = block ? at<LongValuesBlock>(block)->count : 0;
  qel_res r = qel_ecrit_tag(c, k, kTagSlotsObjet, 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, kChampReserve, 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(n), 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    const LongValuePair p = at<LongValuesBlock>(block)->pairs[i];
    // Each slot is written as an object code and its value as a term, with the bank as context;
    // lit_paires reads them in the same order.
    Value slot = val_atome(p.slot), v = *cell(p.cell);
    r = qel_ecrit_code_objet(c, k, &slot, 0);
    if (r == qel_res_ok) r = qel_ecrit_terme(c, k, &v, bankv);
  }
  return r;
}

// Records not in use are never written. A full save writes every record in use; an update in place
// writes only marked records and those with no chain yet (file_pos 0), and the others keep their
// old chain.
bool a_ecrire(const LongInstanceRecord* r, bool in_place) {
  if (!(r->state & kLongEnUsage)) return false;
  return !in_place || (r->state & kLongMarque) || r->file_pos == 0;
}

qel_res ecrit_enregistrement(FileContext* c, BlockCursor* k, const Value* model, i32 bank, u32 i,
                             bool in_place, i32* pos) {
  u32 array = tableau(model, bank);
  u32 record = qel_element_tableau(array, i);
  // The record is brought into the cache before writing so its values block is present; a failure
  // here returns before any old chain is freed.
  qel_res r = qel_charge_enregistrement_cache(model, bank, i, record);
  if (r != qel_res_ok) return r;
  const i32 old = static_cast<i32>(at<LongInstanceRecord>(record)->file_pos);
  // In place from version 4, the old chain's blocks are freed before the new chain is started;
  // older versions free nothing.
  if (in_place && old != 0 && c->version >= kVersionChaines) r = qel_bloc_libere_chaine(c, k, old);
  Value bankv = val_entier(bank);
  if (r == qel_res_ok) r = debut_chaine(c, k, pos);
  if (r == qel_res_ok) r = ecrit_valeurs(c, k, record, &bankv);
  if (r == qel_res_ok) r = fin_chaine(c, k);
  return r;
}

// The values of a record read from the chain: slot atoms and values.
struct LuLong {
  // The two vectors run in parallel: slots[i] holds the atom of values[i].
  std::vector<Value> slots;
  std::vector<Value> values;
  // Values moved into cells by installe_valeurs have already been replaced by kFreeValue, so only
  // values still held here are released.
  ~LuLong() {
    for (Value& v : values) release_value(&v);
  }
};

// Reports a damaged object: its model, its bank, then the faulty value under the label what.
void signale(const Value* model, i32 bank, const char* what, const Value* v) {
  Value m = *model, b = val_entier(bank);
  qel_decrit_valeur("Objet foire Instance", &m);
  qel_decrit_valeur("Objet foire Banque", &b);
  qel_decrit_valeur(what, v);
}

// Mirror of ecrit_valeurs. A wrong tag gives qel_res_echec, a wrong reserved field gives
// qel_res_mauvais_type and a negative count gives qel_res_format; of these,
// qel_lit_instance_longue turns only qel_res_format into qel_res_position.
qel_res lit_paires(FileContext* c, BlockCursor* k, const Value* model, i32 bank, LuLong* out) {
  u32 tag = 0;
  i32 reserved = 0, n = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 0);
  if (r == qel_res_ok && tag != kTagSlotsObjet) return qel_res_echec;
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &reserved, 0);
  if (r == qel_res_ok && reserved != kChampReserve) return qel_res_mauvais_type;
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &n, 0);
  if (r == qel_res_ok && n < 0) r = qel_res_format;
  Value bankv = val_entier(bank);
  for (i32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value slot = kFreeValue, v = kFreeValue;
    // The unknown-code flag is cleared before each read so that a report describes only the read
    // just done.
    qel_efface_code_inconnu();
    r = qel_lit_objet(c, k, &slot, 0);
    if (r == qel_res_ok && qel_code_inconnu_rencontre())
      signale(model, bank, "Objet foire Slot_local", &slot);
    // A slot code that reads as something other than an atom is damage, e.g. an integer gives
    // qel_res_format.
    if (r == qel_res_ok && !est_atome(&slot)) r = qel_res_format;
    qel_efface_code_inconnu();
    if (r == qel_res_ok) r = qel_lit_terme(c, k, &v, &bankv);
    if (r == qel_res_ok && qel_code_inconnu_rencontre())
      signale(model, bank, "Objet foire &reference->valeurs", &v);
    // Cleared again so the flag does not carry over to whatever reads next.
    qel_efface_code_inconnu();
    // A pair whose read failed is not pushed; the pairs pushed before it are released by ~LuLong.
    if (r != qel_res_ok) break;
    out->slots.push_back(slot);
    out->values.push_back(v);
  }
  return r;
}

// Each value is released and its cell freed, then the block itself; values is set to 0 so the
// record is left with no values.
void libere_valeurs(u32 record) {
  const u32 block = at<LongInstanceRecord>(record)->values;
  if (!block) return;
  LongValuesBlock* vb = at<LongValuesBlock>(block);
  for (u32 i = 0; i < vb->count; ++i) {
    release_value(cell(vb->pairs[i].cell));
    qel_libere_cellule(vb->pairs[i].cell);
  }
  block_free(block);
  at<LongInstanceRecord>(record)->values = 0;
}

// The record's values block made from what was read (taken over).
qel_res installe_valeurs(u32 record, LuLong* lu) {
  // The old values go first; with nothing read, the record ends with values 0 and no block.
  libere_valeurs(record);
  const u32 n = static_cast<u32>(lu->slots.size());
  if (n == 0) return qel_res_ok;
  u32 block = 0;
  qel_res r = block_alloc(&block, sizeof(LongValuePair), static_cast<i32>(n), kLongValuesHeader);
  if (r != qel_res_ok) return r;
  LongValuesBlock* vb = at<LongValuesBlock>(block);
  vb->self = block;
  vb->count = 0;
  // count grows only after a cell is filled, so on an allocation failure the block holds just the
  // pairs installed so far.
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) {
    u32 c = 0;
    r = qel_alloue_cellule(&c);
    if (r != qel_res_ok) break;
    *cell(c) = lu->values[i];
    lu->values[i] = kFreeValue;
    vb = at<LongValuesBlock>(block);
    vb->pairs[vb->count++] = LongValuePair{lu->slots[i].data, c};
  }
  // The block is attached even after a failure, so libere_valeurs can later free the pairs
  // installed; values not yet moved stay in lu and its destructor releases them.
  at<LongInstanceRecord>(record)->values = block;
  return r;
}

// A record that cannot be read leaves the bank: out of its indexes, its
// values and chain dropped, the pair counting one instance less.
void retire_enregistrement(const Value* model, i32 bank, u32 i) {
  Value l = kFreeValue;
  // If the key list [model, bank, index] cannot be made, the record is left entirely in place.
  if (make_list(kCtxEngine, &l, 3) != qel_res_ok) return;
  *cell(list_block(l)->cells[0]) = *model;
  *cell(list_block(l)->cells[1]) = val_entier(bank);
  *cell(list_block(l)->cells[2]) = val_long(static_cast<i32>(i));
  // Index entries are removed only for models flagged kFlagIndexBanque.
  if (objet(model)->flags & kFlagIndexBanque) qel_index_retire(model, &l);
  release_value(&l);
  u32 record = qel_element_tableau(tableau(model, bank), i);
  // The record's cache cell and values are freed before it is reset to all zeros, which clears
  // kLongEnUsage and file_pos.
  qel_libere_cellule_cache(record);
  libere_valeurs(record);
  *at<LongInstanceRecord>(record) = {};
}

// The pair [count, first free index] from the records in use.
void recompte(const Value* model, i32 bank) {
  // Example: records in use, free, in use give count 2 and first free index 1, so the pair is [2,
  // 1]; with all three in use first stays -1 and the pair is [3, 3].
  const u32 array = tableau(model, bank);
  i32 count = 0, first = -1;
  for (u32 i = 0; i < taille(array); ++i) {
    if (rec(array, i)->state & kLongEnUsage)
      ++count;
    else if (first < 0)
      first = static_cast<i32>(i);
  }
  qel_fixe_paire_longue(model, bank, count, first < 0 ? count : first);
}

}  // namespace

qel_res qel_ecrit_instances_longues(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                    bool in_place, std::vector<i32>* positions) {
  const u32 n = taille(tableau(model, bank));
  // Every record starts at position 0, which stays the position of unused records and of records
  // after a failed write.
  positions->assign(n, 0);
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    const LongInstanceRecord* x = rec(tableau(model, bank), i);
    if (!(x->state & kLongEnUsage)) continue;
    // A record kept by an in-place update keeps its existing chain position.
    if (!a_ecrire(x, in_place)) {
      (*positions)[i] = static_cast<i32>(x->file_pos);
      continue;
    }
    r = ecrit_enregistrement(c, k, model, bank, i, in_place, &(*positions)[i]);
  }
  return r;
}

// Entry layout: mark 1, count, next, the number of positions, each position, then from version 6
// the number of nonzero positions followed by the index entries.
qel_res qel_ecrit_entree_modele_longue(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                       const std::vector<i32>& positions) {
  i32 count = 0, next = 0;
  paire(model, bank, &count, &next);
  qel_res r = qel_ecrit_court(c, k, kMarqueLongue, 0);
  if (r == qel_res_ok) r = qel_ecrit_entier(c, k, count, 0);
  if (r == qel_res_ok) r = qel_ecrit_entier(c, k, next, 0);
  if (r == qel_res_ok) r = qel_ecrit_entier(c, k, static_cast<i32>(positions.size()), 0);
  u32 in_use = 0;
  for (size_t i = 0; r == qel_res_ok && i < positions.size(); ++i) {
    r = qel_ecrit_entier(c, k, positions[i], 0);
    // Counts nonzero positions, the same figure the reader checks against the stored count.
    if (positions[i] != 0) ++in_use;
  }
  if (r != qel_res_ok || c->version < kVersionIndex) return r;
  r = qel_ecrit_entier(c, k, static_cast<i32>(in_use), 0);
  return r == qel_res_ok ? qel_ecrit_index_entrees(c, k, model, bank, in_use) : r;
}

// Applied after a save: records in use take their new positions. Without an nslot cache, marked
// records become loaded and unmarked; with one, the marks are dropped through qel_oublie_marques
// and records outside the table are unloaded.
void qel_valide_instances_longues(const Value* model, i32 bank, const std::vector<i32>& positions) {
  const u32 array = tableau(model, bank);
  const bool cached = qel_find_nslot(model, bank) != nullptr;
  // Bounded by both the array and the positions, so a size mismatch stops at the shorter one.
  for (u32 i = 0; i < taille(array) && i < positions.size(); ++i) {
    LongInstanceRecord* x = rec(array, i);
    if (!(x->state & kLongEnUsage)) continue;
    x->file_pos = static_cast<u32>(positions[i]);
    if (cached) continue;
    if (x->state & kLongMarque) x->state = (x->state & ~kLongMarque) | kLongCharge;
  }
  if (!cached) return;
  Value models = kFreeValue;
  if (qel_liste_1(kCtxEngine, &models, model) != qel_res_ok) return;
  qel_oublie_marques(&models, bank);
  release_value(&models);
  qel_decharge_hors_table(model, bank);
}

qel_res qel_lit_entree_modele_longue(FileContext* c, BlockCursor* k, i32 base, const Value* model,
                                     i32 bank) {
  i32 count = 0, next = 0, n = 0;
  qel_res r = qel_lit_valeur(c, k, &count, 0);
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, &next, 0);
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, &n, 0);
  if (r != qel_res_ok) return r;
  i32 size = 0;
  // Each record takes 4 bytes of the file: a count beyond it is damage.
  if (count < 0 || next < 0 || n < 0 || qel_kb_taille(c, &size) != qel_res_ok || n > size)
    return qel_res_format;
  std::vector<i32> positions(static_cast<u32>(n));
  u32 in_use = 0;
  for (i32 i = 0; r == qel_res_ok && i < n; ++i) {
    r = qel_lit_valeur(c, k, &positions[static_cast<u32>(i)], 0);
    const i32 pos = positions[static_cast<u32>(i)];
    // 0 means an unused record; any other position must be a chain position inside the file, or
    // the entry counts as damaged.
    if (r == qel_res_ok && pos != 0 && !qel_position_chaine_valide(c, base, pos))
      r = qel_res_format;
    if (pos != 0) ++in_use;
  }
  u32 array = 0;
  if (r == qel_res_ok)
    r = qel_prepare_banque_longue(model, bank, count, next, static_cast<u32>(n), &array);
  // Records at position 0 stay as prepared; the others are set in use but not loaded, so their
  // values are read only on first use.
  for (u32 i = 0; r == qel_res_ok && i < static_cast<u32>(n); ++i) {
    if (positions[i] == 0) continue;
    LongInstanceRecord* x = rec(array, i);
    x->state = kLongEnUsage;
    x->file_pos = static_cast<u32>(positions[i]);
  }
  if (r != qel_res_ok || c->version < kVersionIndex) return r;
  i32 stored = 0;
  r = qel_lit_valeur(c, k, &stored, 0);
  // The stored count must match the nonzero positions; e.g. positions {12, 0, 40} need a stored 2.
  if (r == qel_res_ok && stored != static_cast<i32>(in_use)) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_index_banque(c, k, model, bank, in_use, static_cast<u32>(n));
  return r;
}

qel_res qel_lit_instance_longue(const Value* model, i32 bank, u32 record) {
  LoadedFileEntry* e = qel_fichier_du_lecteur(bank);
  // Without a file registered for the bank, nothing can be read.
  if (!e) return qel_res_echec;
  FileContext* c = &e->context;
  BlockCursor k;
  qel_kb_curseur_init(&k);
  k.block_base = e->block_base;
  const i32 pos = static_cast<i32>(at<LongInstanceRecord>(record)->file_pos);
  // An invalid position is rejected before anything is read from the file.
  if (!qel_position_chaine_valide(c, e->block_base, pos)) return qel_res_position;
  LuLong lu;
  qel_res r = qel_va_lire_chaine(c, &k, pos);
  if (r == qel_res_ok) r = lit_paires(c, &k, model, bank, &lu);
  // A chain that breaks or ends early is the file's damage.
  if (r == qel_res_format) r = qel_res_position;
  if (r == qel_res_ok) r = installe_valeurs(record, &lu);
  // kLongCharge is set only once the values are installed, so a failed read leaves the record
  // unloaded.
  if (r == qel_res_ok) at<LongInstanceRecord>(record)->state |= kLongCharge;
  return r;
}

// Skips records not in use, already loaded or marked. With cache the record cache does the read,
// otherwise the chain is read directly; a record that fails is removed, then the pair is
// recomputed, so the call reports success even when records were dropped.
qel_res qel_charge_non_lus_longs(const Value* model, i32 bank, bool cache) {
  for (u32 i = 0; i < taille(tableau(model, bank)); ++i) {
    const u32 record = qel_element_tableau(tableau(model, bank), i);
    const u32 s = at<LongInstanceRecord>(record)->state;
    if (!(s & kLongEnUsage) || (s & (kLongCharge | kLongMarque))) continue;
    const qel_res r = cache ? qel_charge_enregistrement_cache(model, bank, i, record)
                            : qel_lit_instance_longue(model, bank, record);
    if (r != qel_res_ok) retire_enregistrement(model, bank, i);
  }
  recompte(model, bank);
  return qel_res_ok;
}

qel_res qel_recharge_banque(qel_mot_contexte, Value* model0, Value* bank0) {
  const Value* model = qel_arg(model0);
  const Value* b = qel_arg(bank0);
  i32 bank = 0;
  // Only an atom whose object carries kFlagLong is accepted as the model.
  if (!est_atome(model) || !(objet(model)->flags & kFlagLong)) return qel_res_mauvais_type;
  // A free bank argument keeps bank 0; any other value must give a valid bank number.
  if (b->tag != qel_tag_libre && !qel_numero_banque(b, &bank)) return qel_res_mauvais_type;
  return qel_charge_non_lus_longs(model, bank, true);
}
