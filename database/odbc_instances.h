// Instances of ODBC-mapped classes kept in their tables: result-set readers,
// loading instances and links, writing rows (creation, destruction, slots,
// links), and the query built-ins 383, 384, 388 and 1758.
#pragma once
#include <vector>

#include "engine/values/values.h"

struct SqlTextBuffer;

// ---- Loading (the slot-reference seams) ----

// Reads the rows of the listed instances of the class (those still unread,
// flag 0x100) into their slots, chunk by chunk, selecting them by their keys;
// clears 0x100 on each instance read. 1; 0 when the class has no mapping;
// 10 (traced) when a listed instance has no row (it keeps 0x100); codes.
qel_res qel_odbc_select_instance(Value* model, i32 bank, Value* source, Value* list);
// Reads one instance's row into its slots (mapped slots whose column is NULL
// are left absent; links held in the row become lists of unread instances of
// the other class; links read apart get the link marker). 1; qel_res_mauvais_type (10) when the
// instance has no row or its name holds no key of its class; codes.
qel_res qel_odbc_charge_instance(Value* instance);
// Reads a link of the instance kept in another table into the free cell, as
// the list of the linked instances (unread instances of the other class).
// 1; qel_res_non_connecte (29) when no connection object was made; qel_res_mauvais_type (10) for a
// link held in the row; 0 when the slot has no link mapping.
qel_res qel_odbc_lit_lien(qel_mot_contexte, Value* instance, Value* slot, Value* cell);

// ---- Writing ----

// INSERT of the new instance's key. 1; 0 when the statement changed no row
// or failed (traced; the message is rolled back); qel_res_mauvais_type (10) for a key the class
// cannot take.
qel_res qel_odbc_insert_instance(const Value* instance, const Value* model,
                                 const Value* connection);
// DELETE of the instance's row: 1; 0 when not exactly one row went.
qel_res qel_odbc_delete_instance(const Value* instance, const Value* model,
                                 const Value* connection);
// UPDATE of the slot's column(s) to the value (a list of values for a slot
// of several columns), or to NULL: 1; 0 when not exactly one row changed
// (traced; the statement undone alone); qel_res_mauvais_type (10) or qel_res_hors_limite (7) for a
// value the column cannot take as it is.
qel_res qel_odbc_update_slot(qel_mot_contexte, const Value* instance, const Value* slot,
                             const Value* value, const Value* model, const Value* entry);
qel_res qel_odbc_update_slot_null(qel_mot_contexte, const Value* instance, const Value* slot,
                                  const Value* model, const Value* entry);
// UPDATE of the instance's foreign-key column to the linked instance's key,
// or to NULL. 29 when no connection object was made.
qel_res qel_odbc_update_lien(const Value* instance, const Value* slot, const Value* linked,
                             const Value* entry);
qel_res qel_odbc_update_lien_null(const Value* instance, const Value* slot, const Value* entry);
// The rows of a link change of a mapped object (the link layer's database
// hook): each side whose mapping holds the foreign key is updated.
qel_res qel_odbc_lien_base(const Value* object, const Value* slot, const Value* linked,
                           const Value* inverse, u32 remove);
// The rows of a slot write or removal of a mapped object (the stored-value
// layer's database hook): 1 when the slot has no column mapping.
qel_res qel_odbc_valeur_base(qel_mot_contexte, const Value* object, const Value* slot,
                             const Value* value, u32 remove);

// ---- Built-ins ----

// 383: (connection, command, argument). A string command is run as it is;
// [text, V1, ...] runs the text with the values bound to its "?" markers;
// the insert, update and delete command atoms write the instance's row.
qel_res qel_odbc_commande(qel_mot_contexte, Value* connection, Value* command, Value* argument);
// 384: (connection, class, condition, order, bank, result).
qel_res qel_odbc_select_instances(qel_mot_contexte, Value* connection, Value* model,
                                  Value* condition, Value* order, Value* bank, Value* result);
// The same for the object model (member queries, creation by bank):
// (connection, class, order, condition, bank, out).
qel_res qel_odbc_select_instances_modele(qel_mot_contexte, const Value* connection,
                                         const Value* model, const Value* order,
                                         const Value* condition, i32 bank, Value* out);
// 388: (connection, class, bank).
qel_res qel_odbc_charge_instances(qel_mot_contexte, Value* connection, Value* model, Value* bank);
// 1758: (connection, table, column descriptions, conditions, rows, count).
qel_res qel_sql_requete_exemple(qel_mot_contexte, Value* connection, Value* table, Value* columns,
                                Value* conditions, Value* rows, Value* count);

// ---- Statement texts ----

// The INSERT of 383 for [instance, slot atoms] (the creation's with no
// slots) into b, its values bound, nothing run.
qel_res qel_odbc_texte_insertion(qel_mot_contexte, const Value* instance, const Value* slots,
                                 SqlTextBuffer* b);
// The SELECT of 384 into b, nothing run.
qel_res qel_odbc_texte_selection(qel_mot_contexte, const Value* connection, const Value* model,
                                 const Value* condition, const Value* order, SqlTextBuffer* b);
