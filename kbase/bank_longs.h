// Long-instance records in bank files (version 5 and later): their chains
// and model entries written by the saves, the entries read by the loader,
// each record's values read from its chain on first use, and built-in 1815.
#pragma once
#include <vector>

#include "kbase/kbfile.h"

// The chains of a long-instance model's records of the bank. Complete: every
// record in use is written. In place: only records marked modified or never
// written; the others keep their chain, and the old chain of a rewritten
// record is freed first (version 4 and later). A record whose values are not
// in memory is read from the bank's file first. (*positions)[i] gets record
// i's chain position, 0 for a record not in use; nothing in memory changes
// until qel_valide_instances_longues. 1, the read's or the write's code.
qel_res qel_ecrit_instances_longues(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                    bool in_place, std::vector<i32>* positions);
// The model-section entry after the model's code: the mark 1, the bank's
// pair [count, next] as two 32-bit fields, the record count, each record's
// chain position; version 6: the long-instance count and the index part.
qel_res qel_ecrit_entree_modele_longue(FileContext* c, BlockCursor* k, const Value* model, i32 bank,
                                       const std::vector<i32>& positions);
// After a successful save, the records take their positions in the new file
// and lose their marks (their values stay loaded; a model with a record
// cache drops the values of its marked records instead, read again on use).
void qel_valide_instances_longues(const Value* model, i32 bank, const std::vector<i32>& positions);

// Reads the entry of a long-instance model (mark 1) after its mark: the pair,
// the record table of the bank with each record's chain position (in use
// and not loaded when the position is not 0), and in version 6 the index
// part. base is block 0's position. 1; qel_res_format (33) for a bad count or position; 16
// when the bank holds records in use already; the read's code.
qel_res qel_lit_entree_modele_longue(FileContext* c, BlockCursor* k, i32 base, const Value* model,
                                     i32 bank);

// The record reader the cache calls: the values of a record of model's bank
// read from its chain in the bank's registered file; the loaded bit set. 1;
// 0 for a chain that does not start with tag 20 or a bank without file; qel_res_mauvais_type (10)
// when the field after the tag is not 0; qel_res_position (34) for a chain position that is not
// a block of the file or a chain that breaks; the read's code. Unknown atom
// codes become "qel_bug" and the damaged record is reported.
qel_res qel_lit_instance_longue(const Value* model, i32 bank, u32 record);
// Reads every record of the model's bank that holds an instance not yet
// read and not marked: through the record cache, or straight from the file
// so that every record stays loaded (before the file goes, whatever the
// cache's size). A record that cannot be read is dropped from the bank (its
// index entries too). 1.
qel_res qel_charge_non_lus_longs(const Value* model, i32 bank, bool cache);

// 1815: (long-instance model, bank or free for 0) re-reads the model's
// stored long instances of the bank and sets its pair to [count, first free
// index]. 1; qel_res_mauvais_type (10) for a model that is not a long-instance model or a bad bank.
qel_res qel_recharge_banque(qel_mot_contexte, Value* model, Value* bank);
