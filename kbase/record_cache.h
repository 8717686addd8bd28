// The long-instance record cache: for a (model, bank) pair given a table by
// built-in 1783, at most the table's size of unmarked records keep their
// values loaded; loading one more unloads the least used record of a window
// of ten cells. Marked (modified or created) records never enter the table
// and stay loaded until their bank is saved.
#pragma once
#include "engine/values/values.h"

// One table, in the array after the 12-byte header {handle, 12, count}.
struct NslotTable {
  Value model;
  u32 bank;
  u32 size;
  u32 in_use;
  u32 clock;  // first cell of the next replacement window
  u32 replacements;
  u32 marked;
  u32 cells;      // block of size CacheCells
  u32 free_head;  // address of the first free cell, 0 when none
  u32 base;       // address of cell 0
};
// While in use: the record's index in the bank's record array and its use
// count; while free, word 0 links to the next free cell (0 at the end).
struct CacheCell {
  u32 index;
  u32 uses;
};

// Built-in 1783: (model, bank or free for 0, size) adds a table of size
// cells for the pair unless it has one; flag 0x100000 on the model. 1; qel_res_mauvais_type (10)
// for a non-atom model, a bank that is not a short integer or a size that
// is not a number or below 1; qel_res_hors_limite (7) for a size outside 16 bits; memory codes.
qel_res qel_cree_table_nslot(qel_mot_contexte, Value* model, Value* bank, Value* size);
// Built-in 1784: (model, bank, marked, loaded, not loaded, free or
// replaced): the counts of the model's records in the bank.
qel_res qel_statistiques_instances_longues(qel_mot_contexte, Value* model, Value* bank,
                                           Value* marked, Value* loaded, Value* not_loaded,
                                           Value* replaced);

// The table of (model, bank), nullptr when none.
NslotTable* qel_find_nslot(const Value* model, i32 bank);

// Hooks of the object model.
// Makes a record's values available: a hit counts a use; an unloaded,
// unmarked record is read by the record reader, then takes a cell of its
// table (unloading a victim when the table is full). 1, qel_res_mauvaise_sorte (11) when the table
// and a record disagree, or the reader's code.
qel_res qel_cache_charge(const Value* model, i32 bank, u32 index, u32 record);
// A record was created or marked modified: it leaves the table, and the
// table counts one more marked record. 1.
qel_res qel_cache_compte_marque(const Value* model, i32 bank, u32 record);
// A record is being destroyed: its cell goes back to the free list.
void qel_cache_libere_cellule(u32 record);
// Unloads one long instance, or every in-use, loaded, unmarked record of a
// bank. 1; qel_res_mauvais_type (10) for a value that is no long instance.
qel_res qel_cache_decharge_longue(const Value* instance);
qel_res qel_cache_decharge_banque(const Value* model, i32 bank);

// For the bank layer: after the bank was saved, the marked records of the
// listed models are dropped from memory (read again on next use); when the
// bank goes, its tables go.
void qel_oublie_marques(const Value* models, i32 bank);
// Unloads the records of a bank loaded outside the table (read whole before
// its file was replaced), so that the table bounds them again.
void qel_decharge_hors_table(const Value* model, i32 bank);
void qel_detruit_table_nslot(const Value* model, i32 bank);

// Reads a long-instance record of model's bank from its bank file and sets
// its loaded bit: what the bank-file reader installs. Until then an unloaded
// record cannot be read (46). nullptr puts the default back.
using qel_lecture_enregistrement_fn = qel_res (*)(const Value* model, i32 bank, u32 record);
void qel_installe_lecture_enregistrement(qel_lecture_enregistrement_fn fn);
