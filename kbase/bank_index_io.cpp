// Reading and writing the bank indexes of a model entry, through the index
// layer: the entries are read and restored by key, never through the storage.
#include "kbase/bank_index_io.h"

#include "engine/values/lists.h"
#include "kbase/bank_indexes.h"
#include "kbase/objects.h"

namespace {

// Each index entry is a list of exactly three elements: key atom, criteria, storage; entries of
// any other length are refused on writing.
constexpr u32 kElementsEntree = 3;

u32 nombre(const Value* l) { return list_block(*l)->count; }
Value* element(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }

// The bank's index list of the model, nullptr when it has none.
const Value* liste_index(const Value* model, i32 bank) {
  // A model with no index slot, a bank past the slot's list, or an empty entry list all give
  // nullptr, so the writer emits a zero index count.
  Value* slot = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjIndexBanque), &slot) != qel_res_ok)
    return nullptr;
  if (slot->tag != qel_tag_liste || static_cast<u32>(bank) >= nombre(slot)) return nullptr;
  const Value* l = element(slot, static_cast<u32>(bank));
  return l->tag == qel_tag_liste && nombre(l) > 0 ? l : nullptr;
}

// True only when the bank's member list holds exactly the instances, atom for atom and in the same
// order. For example, members [a, b] against instances [b, a] give false, since the saved entries
// would then point at the wrong records.
bool membres_entiers(const Value* model, i32 bank, const std::vector<u32>& instances) {
  Value* members = nullptr;
  Value m = *model;
  if (qel_get_slot(kCtxEngine, &m, obj_atom(kObjMembres), &members) != qel_res_ok) return false;
  if (members->tag != qel_tag_liste || static_cast<u32>(bank) >= nombre(members)) return false;
  const Value* l = element(members, static_cast<u32>(bank));
  if (l->tag != qel_tag_liste || nombre(l) != instances.size()) return false;
  for (u32 i = 0; i < nombre(l); ++i)
    if (element(l, i)->tag != qel_tag_atome || element(l, i)->data != instances[i]) return false;
  return true;
}

qel_res ecrit_entree(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                     const Value* entry, u32 n) {
  if (entry->tag != qel_tag_liste || nombre(entry) != kElementsEntree)
    return qel_res_mauvaise_sorte;
  Value key = *element(entry, 0);
  Value mode = *element(entry, 1);
  if (!est_atome(&key)) return qel_res_mauvaise_sorte;
  // Criteria that are not an atom are saved as the unsorted-build atom. On reading, such an index
  // is rebuilt without criteria, but its saved order is still restored.
  if (!est_atome(&mode)) mode = *obj_atom(kObjIndexNonTrie);
  std::vector<u32> entries;
  // The index layer's entries must number exactly n. An index of 5 entries written for 4 instances
  // is refused, not truncated.
  qel_res r = qel_index_lit_entrees(model, bank, &key, &entries);
  if (r == qel_res_ok && entries.size() != n) r = qel_res_mauvaise_sorte;
  // The key code, then the mode code, then n integers: lit_entree reads them back in this same
  // order.
  if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, &key, 0);
  if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, &mode, 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = qel_ecrit_entier(c, k, static_cast<i32>(entries[i]), 0);
  return r;
}

// One index read and made again by the index layer: an unsorted build with
// the saved criteria atom (none when the file names the unsorted build),
// then the saved order restored.
qel_res lit_entree(FileContext* c, BlockCursor* k, const Value* model, i32 bank, u32 n, u32 limit) {
  Value key = kFreeValue, mode = kFreeValue;
  qel_res r = qel_lit_objet(c, k, &key, 0);
  if (r == qel_res_ok) r = qel_lit_objet(c, k, &mode, 0);
  if (r != qel_res_ok) return r;
  if (!est_atome(&key) || !est_atome(&mode)) return qel_res_format;
  std::vector<u32> entries(n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    i32 pos = 0;
    r = qel_lit_valeur(c, k, &pos, 0);
    // Each position must lie in 0..limit-1. With limit 3, a saved 3 or -1 makes the whole read
    // fail with qel_res_format.
    if (r == qel_res_ok && (pos < 0 || static_cast<u32>(pos) >= limit)) r = qel_res_format;
    if (r == qel_res_ok) entries[i] = static_cast<u32>(pos);
  }
  if (r != qel_res_ok) return r;
  Value m = *model, b = val_entier(bank), build = *obj_atom(kObjIndexNonTrie);
  Value criteria = mode.data == build.data ? kFreeValue : mode;
  // The build must come first: it creates the key's entry that qel_index_fixe_entrees then finds
  // and overwrites with the saved order.
  r = qel_index_banque(kCtxEngine, &m, &b, &key, &build, &criteria);
  if (r == qel_res_ok) r = qel_index_fixe_entrees(model, bank, &key, entries);
  // A failure from the index layer, such as no entry list or no entry for the key, is reported as
  // a damaged file.
  return r == qel_res_echec ? qel_res_format : r;
}

}  // namespace

qel_res qel_ecrit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                               const std::vector<u32>& instances) {
  // A partial member list writes a zero count, so on reading, the model's indexes are simply not
  // restored.
  if (!membres_entiers(model, bank, instances)) return qel_ecrit_court(c, k, 0, 0);
  return qel_ecrit_index_entrees(c, k, model, bank, static_cast<u32>(instances.size()));
}

qel_res qel_ecrit_index_entrees(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                u32 n) {
  const Value* l = liste_index(model, bank);
  if (!l) return qel_ecrit_court(c, k, 0, 0);
  Value copy = *l;
  const u32 count = nombre(&copy);
  // The count is written before any entry; an error partway leaves fewer entries than it
  // announces.
  qel_res r = qel_ecrit_court(c, k, static_cast<i32>(count), 0);
  for (u32 i = 0; r == qel_res_ok && i < count; ++i)
    r = ecrit_entree(c, k, model, bank, element(&copy, i), n);
  return r;
}

qel_res qel_lit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank, u32 n,
                             u32 limit) {
  i32 count = 0;
  qel_res r = qel_lit_entier(c, k, &count, 0);
  // A zero count returns without touching the model's indexes.
  if (r != qel_res_ok || count == 0) return r;
  if (count < 0) return qel_res_format;
  for (i32 i = 0; r == qel_res_ok && i < count; ++i) r = lit_entree(c, k, model, bank, n, limit);
  return r;
}
