// Reading and writing the bank indexes of a model entry.
//
// The index layer builds its entries with qel_index_banque; until it is in
// the tree the reader builds the entry here by the same data model, and the
// two are joined when it arrives.
#include "kbase/bank_index_io.h"

#include "engine/allocator.h"
#include "engine/lists.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kObjConstructionNonTriee = 291;  // mode atom: unsorted build
constexpr u32 kElementsEntree = 3;
constexpr u32 kOctetsPosition = 4;

u32 nombre(const Value* l) { return list_block(*l)->count; }
Value* element(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }

// The bank's index list of the model, nullptr when it has none.
const Value* liste_index(const Value* model, i32 bank) {
  Value* slot = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjIndexBanque), &slot) != qel_res_ok)
    return nullptr;
  if (slot->tag != qel_tag_liste || static_cast<u32>(bank) >= nombre(slot)) return nullptr;
  const Value* l = element(slot, static_cast<u32>(bank));
  return l->tag == qel_tag_liste && nombre(l) > 0 ? l : nullptr;
}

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

qel_res ecrit_entree(FileContext* c, BlockCursor* k, const Value* entry, u32 n) {
  if (entry->tag != qel_tag_liste || nombre(entry) != kElementsEntree)
    return qel_res_mauvaise_sorte;
  Value key = *element(entry, 0);
  Value mode = *element(entry, 1);
  const Value storage = *element(entry, 2);
  if (!est_atome(&key) || storage.tag != qel_tag_long) return qel_res_mauvaise_sorte;
  if (!est_atome(&mode)) mode = *obj_atom(kObjConstructionNonTriee);
  qel_res r = qel_ecrit_code_objet(c, k, &key, 0);
  if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, &mode, 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = qel_ecrit_entier(c, k, static_cast<i32>(at<u32>(storage.data)[i]), 0);
  return r;
}

// One index read into a new entry appended to list.
qel_res lit_entree(FileContext* c, BlockCursor* k, u32 n, Value* list) {
  Value key = kFreeValue, mode = kFreeValue;
  qel_res r = qel_lit_objet(c, k, &key, 0);
  if (r == qel_res_ok) r = qel_lit_objet(c, k, &mode, 0);
  if (r != qel_res_ok) return r;
  u32 block = 0;
  r = block_alloc(&block, kOctetsPosition, static_cast<i32>(n ? n : 1), 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    i32 pos = 0;
    r = qel_lit_valeur(c, k, &pos, 0);
    if (r == qel_res_ok && (pos < 0 || static_cast<u32>(pos) >= n)) r = qel_res_format;
    if (r == qel_res_ok) at<u32>(block)[i] = static_cast<u32>(pos);
  }
  Value storage = val_long(static_cast<i32>(block)), entry = kFreeValue;
  if (r == qel_res_ok) r = qel_liste_3(kCtxEngine, &entry, &key, &mode, &storage);
  if (r == qel_res_ok) r = liste_ajoute_prise(list, &entry);
  if (r != qel_res_ok) {
    release_value(&entry);
    if (block) block_free(block);
  }
  return r;
}

// Stores the bank's index list into the model's index slot.
qel_res range_liste(const Value* model, i32 bank, Value* list) {
  Value* slot = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(model, obj_atom(kObjIndexBanque), &slot, 1, &created);
  if (r == qel_res_ok && slot->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  while (r == qel_res_ok && nombre(slot) <= static_cast<u32>(bank)) {
    r = liste_agrandit(slot, 1);
    if (r == qel_res_ok) qel_set_slot(model, obj_atom(kObjIndexBanque), &slot, 1, &created);
  }
  if (r != qel_res_ok) return r;
  Value* e = element(slot, static_cast<u32>(bank));
  release_value(e);
  *e = *list;
  *list = kFreeValue;
  return qel_res_ok;
}

}  // namespace

qel_res qel_ecrit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                               const std::vector<u32>& instances) {
  const Value* l = liste_index(model, bank);
  if (!l || !membres_entiers(model, bank, instances)) return qel_ecrit_court(c, k, 0, 0);
  Value copy = *l;
  const u32 n = nombre(&copy);
  qel_res r = qel_ecrit_court(c, k, static_cast<i32>(n), 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = ecrit_entree(c, k, element(&copy, i), static_cast<u32>(instances.size()));
  return r;
}

qel_res qel_lit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank, u32 n) {
  i32 count = 0;
  qel_res r = qel_lit_entier(c, k, &count, 0);
  if (r != qel_res_ok || count == 0) return r;
  if (count < 0) return qel_res_format;
  Value list = kFreeValue;
  r = qel_liste_vide(kCtxEngine, &list);
  for (i32 i = 0; r == qel_res_ok && i < count; ++i) r = lit_entree(c, k, n, &list);
  if (r == qel_res_ok) r = range_liste(model, bank, &list);
  if (r == qel_res_ok) objet(model)->flags |= kFlagIndexBanque;
  release_value(&list);
  return r;
}
