// Calls from the object model into the layers built around it: change
// journals, change tracking, links, the long-instance record cache, bank
// indexes, lazy loading from bank files, the database layer, procedure calls
// of demons, method attachment and message sends, and the engine clock. Each
// default here is what the system does when that layer is not in use:
// nothing recorded, nothing indexed, nothing to load, database not
// connected, no demon procedure runs. The owning layer replaces the body.
#pragma once
#include "engine/values.h"

// ---- Change journal ----

// Journal entry kinds.
inline constexpr u32 kJournalEcriture = 1;
inline constexpr u32 kJournalSuppressionSlot = 2;
inline constexpr u32 kJournalCreation = 4;
inline constexpr u32 kJournalDestruction = 5;

// Appends (object, key or model, kind, value) to the journal of the bank
// while it records. Default: nothing recorded, 1.
qel_res qel_journal_note(const Value* object, const Value* key, u32 kind, const Value* value,
                         i32 bank);

// ---- Change tracking and stamps ----

// The object is about to be destroyed. Default: nothing tracked.
void qel_note_destruction(const Value* object);
// The engine clock as a day number and the seconds of the day. Default: days
// and seconds since 1970-01-01 UTC from the host clock.
void qel_horloge_jour_secondes(i32* day, i32* seconds);

// ---- Links and relations ----

// Undoes the links and relation entries of an object being destroyed.
// Default: no link layer, nothing to undo, 1.
qel_res qel_delie_objet(const Value* object);
// Undoes the links held by the slots of a freed long instance (parallel lists
// of slot atoms and copies of their values). Default: 1.
qel_res qel_delie_slots(const Value* instance, const Value* slots, const Value* values, u32 unlink);
// Removes object from linked's inverse slot through the link method. Default:
// a plain removal from the list slot (qel_retire_de_slot_liste).
qel_res qel_lien_retire(const Value* linked, const Value* inverse, const Value* object);

// ---- Lazy loading from bank files ----

// Loads an object not yet read (flag 0x100): the slot-reference loader in
// mode 0.
qel_res qel_charge_objet(const Value* object);
// Releases the file record of a destroyed object. Default: nothing.
void qel_libere_enregistrement_fichier(const Value* object);

// ---- Bank indexes ----

// Adds an instance (atom or long instance) to its model's bank indexes when
// the model has them. Default: no index, 1.
qel_res qel_index_ajoute(const Value* model, const Value* instance);
// Removes it. Default: no index, 1.
qel_res qel_index_retire(const Value* model, const Value* instance);

// ---- Long-instance record cache ----

// Counts a new marked record in the cache. Default: 1.
qel_res qel_compte_nouvel_enregistrement(const Value* model, i32 bank, u32 record);
// Makes a record's values available. Default: values are in memory, 1.
qel_res qel_charge_enregistrement_cache(u32 record);
// Returns a record's cache cell. Default: nothing.
void qel_libere_cellule_cache(u32 record);
// Frees the in-memory values of one long instance, of every long instance of
// a bank. Default: nothing held apart from the values, 1.
qel_res qel_decharge_longue(const Value* instance);
qel_res qel_decharge_banque_longue(const Value* model, i32 bank);

// ---- Database layer ----

// 1 when the database layer is loaded and a connection object exists, else 0.
// Default: 0 (not connected).
qel_res qel_odbc_connecte();
// The connection-class atom (key of a mapped model's connection slot), 0 when
// the database layer has none. Default: 0.
u32 qel_odbc_atome_connexion();
// The rows of bank as instances of the mapped class. Default: 29.
qel_res qel_odbc_select_instances(qel_mot_contexte, const Value* connection, const Value* model,
                                  const Value* order, const Value* criteria, i32 bank, Value* out);
// Default: 29.
qel_res qel_odbc_insert_instance(const Value* instance, const Value* model,
                                 const Value* connection);
qel_res qel_odbc_delete_instance(const Value* instance, const Value* model,
                                 const Value* connection);
// Row state of a long instance [class, bank, row] of a table-backed class:
// bit 0 present, bit 1 deleted. Default: 0 (no row).
qel_res qel_table_etat_ligne(qel_mot_contexte, const Value* instance, u32* state);
// The live rows of bank as long instances. Default: the empty list.
qel_res qel_table_liste_instances(qel_mot_contexte, const Value* model, i32 bank, Value* out);

// ---- Procedure calls ----

// Calls a script procedure atom with the arguments given, through the
// interpreter (engine/call_object.h).
qel_res qel_call_object_function(qel_mot_contexte, const Value* procedure, Value* const* args,
                                 u32 count);

// ---- Message sends ----

// Sends selector with a slot to an object, its answer into result: forwards
// to the method layer's send (built-in 116) with a free argument.
qel_res qel_envoie_message(qel_mot_contexte, const Value* object, const Value* slot,
                           const Value* selector, Value* result);
