// Synchronisation of the rows of table-backed classes with their tables:
// one row, a bank (built-in 2398) and every registered bank (2574), each call
// one transaction per connection; the rollback of pending changes (2575).
#pragma once
#include "database/table_records.h"

// ORs bits into the bank's flag word (a long integer, 0 when free).
qel_res qel_table_drapeaux_ajoute(const RowLocator* loc, u32 bits);

// Built-in 2398 (class, bank, extra, written): writes every changed row of
// the bank; written 1 when a row was written, else 0 (also for a closed
// bank). On a failing row everything the call wrote is rolled back and every
// row keeps the state it had before the call. 1 or the failing row's code.
qel_res qel_table_synchronise_banque(qel_mot_contexte, Value* classe, Value* banque, Value* extra,
                                     Value* ecrit);
// Built-in 2574: 2398 on every registered bank, in one transaction per
// connection: all written or nothing. 1 or the first failing code.
qel_res qel_table_synchronise_tout(qel_mot_contexte);
// Built-in 2575: the pending changes of every registered bank cancelled.
qel_res qel_table_purge_tout(qel_mot_contexte);
// Cancels the pending changes of every row of an open bank: deletions
// withdrawn, values back to the last written ones, rows made since then
// deleted from the database; the bank's free rows forgotten.
qel_res qel_table_annule_banque(qel_mot_contexte, Value* classe, Value* banque);
