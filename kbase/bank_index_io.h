// The index part of a model's entry in a version-6 bank file: the model's
// bank indexes of one bank (object-atom cell 294's slot, element bank: a
// list of [key atom, criteria, storage]), read and restored through the index
// layer (kbase/bank_indexes.h).
#pragma once
#include <vector>

#include "kbase/kbfile.h"

// Writes the index part for the instances written (the bank's whole member
// list, in order): a 16-bit index count, then per index its key atom's code,
// its mode atom's code (the criteria when they are an atom, else object-atom
// cell 291, an unsorted build) and one 32-bit entry per instance. A 16-bit 0
// when the model has no index for the bank, or when the instances written
// are not the whole member list (the entries would not match them). 1 or
// the write's code; qel_res_mauvaise_sorte (11) for a malformed index entry.
qel_res qel_ecrit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                               const std::vector<u32>& instances);
// The index part of a model whose indexes hold n entries each (the record
// numbers of a long-instance model's bank): qel_res_mauvaise_sorte (11) for an index of another
// size.
qel_res qel_ecrit_index_entrees(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                u32 n);
// Reads the index part of a model with n instances and makes each index again
// (built-in 1759's unsorted build with the saved criteria atom), restoring the
// saved order. Each entry lies below limit (n, or a long-instance model's
// record count). 1, qel_res_format (33) for an entry outside 0..limit-1 or an index that
// cannot be restored, or the read's or the index layer's code.
qel_res qel_lit_index_banque(FileContext* c, BlockCursor* k, const Value* model, i32 bank, u32 n,
                             u32 limit);
