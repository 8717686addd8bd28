// Row creation, deletion, bank release and base-row memos of table-backed
// classes (built-ins 2404, 2399, 2400, 2497), and the destruction of an
// instance that built-in 111 takes for rows.
#pragma once
#include "database/table_records.h"

// Built-in 2404 (class, bank, group values, instance): a new row, its key made
// by the database on an SQL bank of a one-key class. 1 with the instance; 0
// bank not open; 13 the class has an insert hook for the bank's kind; 10 a
// malformed group value; the insert's code (0 when it made no row). A failing
// call leaves no row behind.
qel_res qel_sql_cree_ligne(qel_mot_contexte, Value* classe, Value* banque, Value* groupes,
                           Value* instance);
// A new row (status 1) appended to the open bank with the group values
// written, never inserted here nor taken from the free rows: for rows whose
// whole values the caller writes and then inserts (the sub-rows a bank write
// makes). 1 with the instance; 0 bank not open; 10 a malformed group value;
// a failing call leaves no live row.
qel_res qel_table_ajoute_ligne(qel_mot_contexte, Value* classe, Value* banque, Value* groupes,
                               Value* instance);
// Built-in 2399 (instance): marks the row deleted. 1 (also for a deleted row);
// 0 no row; the triggers' code.
qel_res qel_table_supprime_ligne(qel_mot_contexte, Value* instance);
// Built-in 2400 (class, bank): releases the bank and its sub-tables' banks. 1.
qel_res qel_table_libere_banque(qel_mot_contexte, Value* classe, Value* banque);
// Built-in 2497 (instance, value): sets (bound) or clears (free) the row's
// base-row memo. 1 or the resolution's code.
qel_res qel_table_cellule_ligne(qel_mot_contexte, Value* instance, Value* valeur);
// Destroys the row of an instance: the destroy hook when there is one, then
// the deletion of built-in 2399. 1 or the first other code.
qel_res qel_table_detruit_instance(qel_mot_contexte, Value* instance);
// The free-row list of the class for one bank (a list of row numbers); bank
// numbers are per bank, so a row freed in one bank is never handed out in
// another.
Value* qel_table_lignes_libres(const RowLocator* loc);
// Empties the class's free-row lists of every bank (b < 0) or of bank b.
void qel_table_vide_lignes_libres(TableDescriptor* d, i32 b);
// The row's entry of the base-row memos (element 5), the list grown to the
// bank's rows when needed. 1 or the list step's code.
qel_res qel_table_entree_memo(const RowLocator* loc, Value** out);
