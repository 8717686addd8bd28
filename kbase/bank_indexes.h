// Bank indexes: a model's members in one bank kept in several orders at once.
// The model's index slot (object-atom cell 294) holds a list indexed by bank;
// element b is free or the list of bank b's entries [key atom, criteria,
// storage]. The storage is a long integer naming, through a checked handle,
// an allocator block of 32-bit member positions for an ordinary model
// (kHandleIndexBanque), or a paged array of 32-bit record numbers for a
// long-instance model (kHandleIndexLongue); the order of the entries is
// the index order.
#pragma once
#include <vector>

#include "engine/values/values.h"

// Built-in 1759: (model, bank or free for 0, key atom, mode atom, criteria)
// creates, rebuilds or removes the index of the key: mode object-atom cell
// 290 sorted build, 291 unsorted build, 292 sorted build when new or when its
// criteria changed, 293 removal. 1; qel_res_mauvais_type (10) for a model, key or mode that is not
// an atom or an unknown mode; 17 when the atom is not a model; qel_res_mauvaise_sorte (11) for a
// malformed entry, or when a criteria procedure changed the bank during the
// sort (the index is then rebuilt unsorted); the comparison's code.
qel_res qel_index_banque(qel_mot_contexte, Value* model, Value* bank, Value* key, Value* mode,
                         Value* criteria);
// Built-in 1760: (instance, key atom or free) moves the instance to its place
// in the key's index (every index of its bank for a free key). 1; qel_res_mauvais_type (10) for a
// bank beyond the index slot or another key; qel_res_mauvaise_sorte (11) for a malformed entry or
// an instance missing from its index.
qel_res qel_construit_index(qel_mot_contexte, Value* instance, Value* key);
// Built-in 164, four arguments: (model, bank, key atom or free, out list) the
// members in index order (record numbers for a long-instance model); a free
// key gives the three-argument form; a key without index leaves out unbound.
qel_res qel_lit_enregistrement_ordre(qel_mot_contexte, Value* model, Value* bank, Value* key,
                                     Value* out);
// Built-in 1767: (model, bank, key, value, comparator, unused, out first
// position, out list of matches, out count): binary search of the index with
// the comparator (a procedure atom or a native comparison called with (value,
// member, answer)). The search always ends, also when the comparator is not
// a total order.
qel_res qel_cherche_index(qel_mot_contexte, Value* model, Value* bank, Value* key, Value* value,
                          Value* comparator, Value* unused, Value* first, Value* list,
                          Value* count);

// The object model's hooks: an instance (atom or long instance) joined its
// bank (it goes last in every index of the bank), or is about to leave it.
qel_res qel_index_ajoute_instance(const Value* model, const Value* instance);
qel_res qel_index_retire_instance(const Value* model, const Value* instance);

// The entries of the key's index of the bank, in index order. 1; 0 without
// such an index; qel_res_mauvaise_sorte (11) for a malformed entry or storage.
qel_res qel_index_lit_entrees(const Value* model, i32 bank, const Value* key,
                              std::vector<u32>* entries);
// Replaces the entries of the key's index of the bank (made by built-in 1759
// beforehand): what the bank-file reader restores. 1; 0 without such an
// index; qel_res_mauvaise_sorte (11) for a malformed entry; the allocator's code.
qel_res qel_index_fixe_entrees(const Value* model, i32 bank, const Value* key,
                               const std::vector<u32>& entries);
// Frees the storage of every index of the bank and empties the bank's element
// of the index slot: the bank is emptied.
void qel_index_libere_banque(const Value* model, i32 bank);
// The walk order of construct 1658 over a long-instance model's bank: the
// record numbers (long integers) in the key's index order, or in record order
// without key; the list is the walk's own copy either way.
qel_res qel_index_parcours(const Value* model, i32 bank, u32 key, bool copy, Value* out);
