// Calls from the object model into the layers built around it. Change
// journals, change tracking, links, the long-instance record cache, bank
// indexes, lazy loading from bank files and the database layer are hook slots
// (KbaseHooks): each starts at a default that says the layer is not in use
// (nothing recorded, nothing indexed, nothing to load, database not
// connected), and the module registry of system/ fills them at initialisation.
// Procedure calls of demons, message sends and the engine clock are plain
// services of the layers below.
#pragma once
#include "engine/values/values.h"

// ---- Change journal ----

// Journal entry kinds.
inline constexpr u32 kJournalEcriture = 1;
inline constexpr u32 kJournalSuppressionSlot = 2;
inline constexpr u32 kJournalCreation = 4;
inline constexpr u32 kJournalDestruction = 5;

// The hook slots, one per call; never null once the table exists.
struct KbaseHooks {
  // Appends (object, key or model, kind, value) to the journal of the bank
  // while it records. Default: no journal records, nothing to note, 1.
  qel_res (*journal_note)(const Value* object, const Value* key, u32 kind, const Value* value,
                          i32 bank);
  // The object is about to be destroyed. Default: nothing tracked.
  void (*note_destruction)(const Value* object);
  // Undoes the links and relation entries of an object being destroyed.
  // Default: no link layer, nothing to undo, 1.
  qel_res (*delie_objet)(const Value* object);
  // Undoes the links held by the slots of a freed long instance (parallel
  // lists of slot atoms and copies of their values). Default: 1.
  qel_res (*delie_slots)(const Value* instance, const Value* slots, const Value* values,
                         u32 unlink);
  // Removes object from linked's inverse slot through the link method.
  // Default: a plain removal from the list slot (qel_retire_de_slot_liste).
  qel_res (*lien_retire)(const Value* linked, const Value* inverse, const Value* object);
  // Repairs the links and relation entries of one loaded instance of model
  // in bank (the ordinary form takes the instance atom, the long-instance
  // form the record index), reporting each repair. Default: no link layer,
  // nothing to repair, 1.
  qel_res (*repare_instance)(i32 bank, const Value* model, const Value* instance);
  qel_res (*repare_instance_longue)(i32 bank, const Value* model, u32 record);
  // Releases the file record of a destroyed object, or the chain at pos of
  // a destroyed long-instance record of model in bank. Default: no file
  // record.
  void (*libere_enregistrement_fichier)(const Value* object);
  void (*libere_chaine_longue)(const Value* model, i32 bank, u32 pos);
  // Adds an instance (atom or long instance) to its model's bank indexes, or
  // removes it. Default: no index, nothing to change, 1.
  qel_res (*index_ajoute)(const Value* model, const Value* instance);
  qel_res (*index_retire)(const Value* model, const Value* instance);
  // Counts a new marked record in the cache. Default: no cache, 1.
  qel_res (*compte_nouvel_enregistrement)(const Value* model, i32 bank, u32 record);
  // Makes the values of record index of model's bank available. Default:
  // values are in memory, 1.
  qel_res (*charge_enregistrement_cache)(const Value* model, i32 bank, u32 index, u32 record);
  // Returns a record's cache cell. Default: no cache, nothing.
  void (*libere_cellule_cache)(u32 record);
  // Frees the in-memory values of one long instance, of every long instance
  // of a bank. Default: nothing held apart from the values, 1.
  qel_res (*decharge_longue)(const Value* instance);
  qel_res (*decharge_banque_longue)(const Value* model, i32 bank);
  // 1 when the database layer is loaded and a connection object exists, else
  // 0. Default: 0 (not connected).
  qel_res (*odbc_connecte)();
  // The connection-class atom (key of a mapped model's connection slot), 0
  // when the database layer has none. Default: 0.
  u32 (*odbc_atome_connexion)();
  // The rows of bank as instances of the mapped class. Default: qel_res_non_connecte (29).
  qel_res (*odbc_select_instances)(qel_mot_contexte, const Value* connection, const Value* model,
                                   const Value* order, const Value* criteria, i32 bank, Value* out);
  // Default: qel_res_non_connecte (29).
  qel_res (*odbc_insert_instance)(const Value* instance, const Value* model,
                                  const Value* connection);
  qel_res (*odbc_delete_instance)(const Value* instance, const Value* model,
                                  const Value* connection);
  // Row state of a long instance [class, bank, row] of a table-backed class:
  // bit 0 present, bit 1 deleted. Default: 0 (no row), 1.
  qel_res (*table_etat_ligne)(qel_mot_contexte, const Value* instance, u32* state);
  // The live rows of bank as long instances. Default: the empty list.
  qel_res (*table_liste_instances)(qel_mot_contexte, const Value* model, i32 bank, Value* out);
  // The built-in library's conditional filter: output := the elements of the
  // source list that the groups of [path, operator, value] conditions select
  // in the mode (predefined cell 62 or 63). Default: no filter, qel_res_non_disponible (46).
  qel_res (*filtre_conditions)(Value* source, Value* output, Value* mode, Value* conditions);
  // The slot names of a table-backed class appended to three lists (value,
  // procedure and link slots). Default: nothing appended, 1.
  qel_res (*table_liste_slots)(const Value* model, Value* values, Value* procedures, Value* links);
};
// The one table (never null).
KbaseHooks* qel_crochets_kbase();
// The defaults of every slot, as the table starts.
const KbaseHooks& qel_crochets_kbase_defaut();

// ---- Calls through the table ----

inline qel_res qel_journal_note(const Value* object, const Value* key, u32 kind, const Value* value,
                                i32 bank) {
  return qel_crochets_kbase()->journal_note(object, key, kind, value, bank);
}
inline void qel_note_destruction(const Value* object) {
  qel_crochets_kbase()->note_destruction(object);
}
inline qel_res qel_delie_objet(const Value* object) {
  return qel_crochets_kbase()->delie_objet(object);
}
inline qel_res qel_delie_slots(const Value* instance, const Value* slots, const Value* values,
                               u32 unlink) {
  return qel_crochets_kbase()->delie_slots(instance, slots, values, unlink);
}
inline qel_res qel_lien_retire(const Value* linked, const Value* inverse, const Value* object) {
  return qel_crochets_kbase()->lien_retire(linked, inverse, object);
}
inline void qel_libere_enregistrement_fichier(const Value* object) {
  qel_crochets_kbase()->libere_enregistrement_fichier(object);
}
inline void qel_libere_chaine_longue(const Value* model, i32 bank, u32 pos) {
  qel_crochets_kbase()->libere_chaine_longue(model, bank, pos);
}
inline qel_res qel_repare_instance(i32 bank, const Value* model, const Value* instance) {
  return qel_crochets_kbase()->repare_instance(bank, model, instance);
}
inline qel_res qel_repare_instance_longue(i32 bank, const Value* model, u32 record) {
  return qel_crochets_kbase()->repare_instance_longue(bank, model, record);
}
inline qel_res qel_index_ajoute(const Value* model, const Value* instance) {
  return qel_crochets_kbase()->index_ajoute(model, instance);
}
inline qel_res qel_index_retire(const Value* model, const Value* instance) {
  return qel_crochets_kbase()->index_retire(model, instance);
}
inline qel_res qel_compte_nouvel_enregistrement(const Value* model, i32 bank, u32 record) {
  return qel_crochets_kbase()->compte_nouvel_enregistrement(model, bank, record);
}
inline qel_res qel_charge_enregistrement_cache(const Value* model, i32 bank, u32 index,
                                               u32 record) {
  return qel_crochets_kbase()->charge_enregistrement_cache(model, bank, index, record);
}
inline void qel_libere_cellule_cache(u32 record) {
  qel_crochets_kbase()->libere_cellule_cache(record);
}
inline qel_res qel_decharge_longue(const Value* instance) {
  return qel_crochets_kbase()->decharge_longue(instance);
}
inline qel_res qel_decharge_banque_longue(const Value* model, i32 bank) {
  return qel_crochets_kbase()->decharge_banque_longue(model, bank);
}
inline qel_res qel_odbc_connecte() { return qel_crochets_kbase()->odbc_connecte(); }
inline u32 qel_odbc_atome_connexion() { return qel_crochets_kbase()->odbc_atome_connexion(); }
inline qel_res qel_odbc_select_instances(qel_mot_contexte ctx, const Value* connection,
                                         const Value* model, const Value* order,
                                         const Value* criteria, i32 bank, Value* out) {
  return qel_crochets_kbase()->odbc_select_instances(ctx, connection, model, order, criteria, bank,
                                                     out);
}
inline qel_res qel_odbc_insert_instance(const Value* instance, const Value* model,
                                        const Value* connection) {
  return qel_crochets_kbase()->odbc_insert_instance(instance, model, connection);
}
inline qel_res qel_odbc_delete_instance(const Value* instance, const Value* model,
                                        const Value* connection) {
  return qel_crochets_kbase()->odbc_delete_instance(instance, model, connection);
}
inline qel_res qel_table_etat_ligne(qel_mot_contexte ctx, const Value* instance, u32* state) {
  return qel_crochets_kbase()->table_etat_ligne(ctx, instance, state);
}
inline qel_res qel_table_liste_instances(qel_mot_contexte ctx, const Value* model, i32 bank,
                                         Value* out) {
  return qel_crochets_kbase()->table_liste_instances(ctx, model, bank, out);
}

inline qel_res qel_filtre_conditions(Value* source, Value* output, Value* mode, Value* conditions) {
  return qel_crochets_kbase()->filtre_conditions(source, output, mode, conditions);
}

// ---- Services of the layers below ----

// The engine clock: the day number (1 January 1900 = 1) and the seconds of
// the day of the local clock with its offsets, as os_date_heure gives them.
// The system installs it at initialisation (nullptr uninstalls).
using qel_horloge_fn = qel_res (*)(i32* day, i32* seconds);
void qel_installe_horloge(qel_horloge_fn fn);
// Reads the engine clock: 1, the clock's code, or qel_res_non_disponible (46) when none is
// installed.
qel_res qel_horloge_jour_secondes(i32* day, i32* seconds);

// Loads an object not yet read (flag 0x100) through the slot-reference loader,
// allowing its rebuild fall-back (mode 0); the loader's code.
qel_res qel_charge_objet_ou_reconstruit(const Value* object);

// Runs a script procedure atom with the arguments given, through the
// interpreter (engine/interp/call_object.h), and answers the call's code; the
// procedure's result is not kept.
qel_res qel_lance_procedure(qel_mot_contexte, const Value* procedure, Value* const* args,
                            u32 count);

// Sends selector with a slot to an object, its answer into result: forwards
// to the method layer's send (built-in 116) with result as the argument,
// through which the selectors answer.
qel_res qel_envoie_message(qel_mot_contexte, const Value* object, const Value* slot,
                           const Value* selector, Value* result);
