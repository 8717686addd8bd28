// Method slots: the object-model initialisation, the system method
// implementations, the method-record pool, method attachment (built-ins 108
// and 109) and message sending (built-in 116).
#pragma once
#include "engine/values/values.h"

// ---- Dispatchers and records ----

// The native dispatcher of an implementation: (context, selector atom,
// receiver, method slot, argument, result). The install selector passes a
// null result, which a dispatcher must not touch.
using MethodDispatcher = qel_res (*)(qel_mot_contexte, Value* selector, Value* receiver,
                                     Value* slot, Value* argument, Value* result);

// The record a method slot's descriptor word names: four Values set once when
// the slot first becomes a method slot, and 8 reserved zero bytes.
struct MethodRecord {
  Value vide;            // the empty list
  Value implementation;  // the implementation atom
  Value dispatcher;      // tag 7 of kind kNativeMethod; free when refused (25)
  Value marqueur;        // object-atom cell 58
  u32 reserve[2];
};
static_assert(sizeof(MethodRecord) == 40);

inline constexpr u32 kMethodRecordsPerBlock = 50;

// Pool header, in a memory handle of its own, followed by one {handle,
// address} pair per block of 50 records. Records are never returned.
struct MethodPoolHeader {
  u32 own_handle;
  u32 blocks;
  u32 free_left;  // free records left in the newest block
  u32 next_free;  // address of the next free record
};
static_assert(sizeof(MethodPoolHeader) == 16);

// Memory set-up step: the empty pool header. 1 or the handle layer's code.
qel_res qel_init_pool_methodes();
// Forgets the pool, the long-instance cache tables and the two selectors, and
// puts the default seams back, as in a fresh process.
void qel_reset_methodes();
// A zeroed record from the pool; a new block when none is left. 1, or qel_res_trop_long (9) or
// qel_res_echec_systeme (35) when memory is refused (the pool is then left as it was).
qel_res qel_alloue_enregistrement_methode(u32* out);
struct MethodPoolStats {
  u32 blocks;
  u32 free_left;
};
MethodPoolStats qel_stats_methodes();

// Record of a method slot (an atom with flag 0x20 or a record already taken),
// nullptr when the Value is not an atom or has none.
MethodRecord* qel_enregistrement_methode(const Value* slot);
// 1 when the Value is an atom with flag 0x20.
bool qel_est_slot_methode(const Value* slot);
// The dispatcher named by a tag-7 Value of kind kNativeMethod, nullptr else.
MethodDispatcher qel_dispatcher_de(const Value* native);
// The tag-7 Value of a dispatcher (registered on first use).
Value qel_valeur_dispatcher(MethodDispatcher fn, const char* name);

// ---- Initialisation and implementations ----

// Object-model initialisation: interns the 71 atoms, defines the method
// model, attaches the five system implementations, runs the long-instance
// initialisation and makes the record-cache table array. 1 or the first other
// code; implementations attached before a failure stay attached.
qel_res qel_init_modeles_objets();
// Makes the atom an implementation with that native dispatcher: qel_res_mauvais_type (10) when the
// first is not an atom or the second not tag 7; 21 when the atom already has a
// kind bit; else descriptor := the pointer, flag 0x40 added, 1.
qel_res qel_attache_implementation(Value* atom, const Value* native);

// Inert implementation: 1 to every selector; changes nothing.
qel_res qel_methode_inerte(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                           Value* argument, Value* result);
// Procedure-backed slot: installs procedures on models; calls them.
qel_res qel_methode_procedure(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                              Value* argument, Value* result);
// Delegation: installs and reads delegates; forwards other selectors.
qel_res qel_methode_delegation(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                               Value* argument, Value* result);

// ---- Services of other modules, installed by them ----

// Calls from the methods into layers built later. Each field starts at a
// default that says the layer is not there; the owning module sets it.
struct MethodSeams {
  // Runs a script procedure atom with count dereferenced arguments (at most
  // 10) and answers the call's code. Default: no interpreter, qel_res_non_disponible (46).
  qel_res (*appel_procedure)(u32 procedure, Value* const* args, u32 count);
  // The handler call of a send whose slot is no method slot: (context,
  // receiver, model or callback object, selector, argument). Default: qel_res_non_disponible (46).
  qel_res (*appelle_gestionnaire)(qel_mot_contexte, Value* receiver, Value* object, Value* selector,
                                  Value* argument);
  // 1 when the Value is a row [class, bank, row] of a table-backed class.
  // Default: 0.
  qel_res (*est_instance_table)(qel_mot_contexte, const Value* value);
  // A message on a table row: (context, row, slot, selector, argument, work
  // Value). Default: qel_res_non_connecte (29).
  qel_res (*sql_lit_slot)(qel_mot_contexte, Value* row, Value* slot, Value* selector,
                          Value* argument, Value* work);
  // A table-mapping declaration of built-in 109: (class, slot, description),
  // indexed as kDeclarationsTable. Default: qel_res_non_connecte (29).
  qel_res (*declare_table[8])(Value* cls, Value* slot, Value* description);
  // The stored-value and link dispatchers. Default: 46 to every selector,
  // the install selector included: nothing was installed.
  MethodDispatcher valeurs;
  MethodDispatcher liens;
  // The long-instance initialisation run by qel_init_modeles_objets; null
  // while that module is absent, and then skipped.
  qel_res (*init_instances_longues)();
};
// Object-atom cells of the implementation atoms that select the table
// declarations, in the order of MethodSeams::declare_table: column, link,
// attribute, double link, inverse double link, dual link, default link, group.
inline constexpr u32 kDeclarationsTable[8] = {59, 32, 36, 35, 38, 39, 131, 55};
// The one set of seams (never null).
MethodSeams* qel_seams_methodes();

// The stored-value and link dispatchers attached to cells 59 and 60: they
// forward to the seams' dispatchers.
qel_res qel_methode_valeurs(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                            Value* argument, Value* result);
qel_res qel_methode_liens(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                          Value* argument, Value* result);

// Record-cache table array made by qel_init_modeles_objets: a locked 12-byte
// handle holding {handle, 12, 0}; 0 until made.
extern u32 g_tableaux_cache_longs;
// Selector atoms of the compiled-file format that the implementations answer
// (raw read, fill), interned by qel_init_modeles_objets; free until then.
Value* qel_selecteur_lecture_brute();
Value* qel_selecteur_remplir();

// ---- Receivers and dispatch ----

// Receiver check: 1 (accepted), 10 (bad shape, free element where refused) or
// 15 (not an instance with a model); *row is set to 1 for a table row.
qel_res qel_verifie_recepteur(Value* receiver, Value* slot, Value* selector, u32* row);
// The dispatcher for a receiver: the default, or element 0 of the override
// list of the receiver's model when the receiver answers through native
// overrides. 1; qel_res_mauvais_type (10) for an atom without model word; 0 for a missing or empty
// override list.
qel_res qel_cherche_dispatcher(Value* receiver, const Value* defaut, Value* out);
// A copy of element index of the model's override list (object-atom cell 63
// slot); 0 when the model has no list or the list is shorter.
qel_res qel_element_natif_modele(const Value* model, u32 index, Value* out);

// ---- Attachment ----

// Notes the attachment of slot to an object ([slot, object, 0, 1]) or to each
// element k of a list of n objects ([slot, element, k, n]), unless an equal
// entry is there. 1 or the first failing code.
qel_res qel_note_attachements(Value* object, Value* slot);

// Built-in 109: attaches methods (or declares table mappings on a
// database-backed class).
qel_res qel_attache_methode(qel_mot_contexte, Value* object, Value* slot, Value* impl,
                            Value* argument);
// Built-in 108: defines model under parent as built-in 106 does, then
// re-attaches the parent's single-object attachments.
qel_res qel_definit_modele_herite(qel_mot_contexte, Value* model, Value* parent, Value* options);
// Built-in 116: sends one message; result is the caller's result Value.
qel_res send_message(qel_mot_contexte, Value* receiver, Value* slot, Value* selector,
                     Value* argument, Value* result);
