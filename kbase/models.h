// Models, instances and member lists; model definition; long instances (the
// list [model, bank, index] naming a record of a per-bank record array) with
// their values blocks and per-bank [count, next] pairs.
#pragma once
#include <vector>

#include "engine/memory/allocator.h"
#include "kbase/objects.h"

// ---- Long-instance records ----

// State bits of a record.
inline constexpr u32 kLongEnUsage = 0x1;
inline constexpr u32 kLongCharge = 0x2;
inline constexpr u32 kLongMarque = 0x4;
inline constexpr u32 kLongEnCache = 0x1000;
inline constexpr u32 kLongMarqueurs[4] = {0x2000, 0x4000, 0x8000, 0x10000};
// State of a new record: in use and marked.
inline constexpr u32 kLongNouveau = kLongEnUsage | kLongMarque;

struct LongInstanceRecord {
  u32 state;
  u32 values;    // LongValuesBlock, 0 when none
  u32 file_pos;  // first block of its chain in the bank's file, 0 when none
  u32 word3;
  u32 cache_cell;
};
static_assert(sizeof(LongInstanceRecord) == 20);

// {own address; pair count; pairs {slot atom record; value cell}}.
struct LongValuePair {
  u32 slot;
  u32 cell;
};
struct LongValuesBlock {
  u32 self;
  u32 count;
  LongValuePair pairs[1];
};
inline constexpr u32 kLongValuesHeader = 8;

// A resolved long instance: its record array (a paged array), the record's
// index and address.
struct LongCursor {
  u32 array;
  u32 index;
  u32 record;
};
// Closes a cursor (nothing is held open by it).
inline void qel_ferme_curseur_long(LongCursor*) {}

// A bank's element of a long-instance model's member slot holds its record
// array as a long integer: a checked handle of the engine handle table, never
// the array's address, since rules can read and rewrite that slot. 1 and the
// array's address, or qel_res_mauvais_type (10) for a Value that is not a live record-array handle.
qel_res qel_tableau_long(const Value* element, u32* array);
// The record array of a long-instance model's bank: 1; 0 when the bank has
// none; 23 beyond the member list; qel_res_mauvais_type (10) for a malformed element.
qel_res qel_tableau_banque_longue(const Value* model, i32 bank, u32* array);
// True for a long-instance model whose bank element holds something other
// than a live record array (a forged or released number): the built-ins that
// would read such a bank as empty answer 10 instead.
bool qel_tableau_long_refuse(const Value* model, i32 bank);
// The same for the bank of a long instance [model, bank, index].
bool qel_instance_longue_refusee(const Value* instance);
// Records of an array, and record i (i below the count).
u32 qel_taille_tableau_long(u32 array);
LongInstanceRecord* qel_enregistrement_long(u32 array, u32 i);

// A long-instance model's bank read from a bank file: the pair [count,
// next] is set and the bank gets an array of n empty records. 1; 16 when the
// bank holds records in use already; qel_res_mauvaise_sorte (11) for a malformed counter slot; the
// allocator's code.
qel_res qel_prepare_banque_longue(const Value* model, i32 bank, i32 count, i32 next, u32 n,
                                  u32* array);
// Sets the bank's pair [count, next] (made when absent). 1 or qel_res_mauvaise_sorte (11).
qel_res qel_fixe_paire_longue(const Value* model, i32 bank, i32 count, i32 next);
// Empties a long-instance model's bank: every record's values are freed,
// then the record array with its handle, and the bank's pair and member
// element become free.
void qel_vide_banque_longue(const Value* model, i32 bank);

// ---- Object identity ----

// Bank of an atom (its namespace number) or of a three-element list (its
// second element as a short integer); qel_res_mauvais_type (10) otherwise.
qel_res qel_banque_objet(const Value* object, i32* bank);
// Model of an atom (15 without one) or first element of a three-element
// list (10 otherwise).
qel_res qel_modele_objet(const Value* object, u32* model);

// ---- Creation and attachment ----

// Creates instances: N free or a short integer loads database rows; N an
// atom or list is attached to M; journal 1 notes the creation. 10 otherwise.
qel_res qel_instancie_modele(qel_mot_contexte, const Value* name, const Value* model, u32 journal);
// Attaches an atom or a list of atoms as instances of the model; keep 1 keeps
// their file positions.
qel_res qel_rattache_instance(const Value* instances, const Value* model, u32 keep);
// Gives one atom a kind (bits) under a model and appends it to the model's
// members of its bank (unless the model is derived). 16 when it already has
// a kind; 17 when the model is no model (the atom still gets class and bits).
qel_res qel_rattache_un(const Value* atom, const Value* model, u32 bits);
// Replaces the members of the first element's bank by a copy of the list.
qel_res qel_membres_depuis_liste(const Value* list, const Value* model);
// Calls the model's creation demon (install selector); 0 without a demon.
qel_res qel_appelle_demon_creation(qel_mot_contexte, const Value* instance, const Value* model);

// ---- Queries ----

// 1 when the object exists (an instance atom, a long instance in use, a live
// row), else 0; qel_res_mauvais_type (10) for a malformed list.
qel_res qel_existe_objet(qel_mot_contexte, const Value* object);
// The cell holding the model's member list of the bank (the shared empty list
// when none); 17 not a model, 18 derived.
qel_res qel_liste_instances_banque(qel_mot_contexte, const Value* model, i32 bank, Value** out);
// The atoms of the model's member list of bank 0, in order, copied out (none
// when the model has no such list).
std::vector<u32> qel_atomes_membres(u32 model);
// Unifies out with the members of the bank (computed for derived models, rows
// for database-backed classes); 17 when neither model nor class.
qel_res qel_instances_banque(qel_mot_contexte, const Value* model, i32 bank, Value* out);
// out = 0 for a detached model, else 1; qel_res_mauvais_type (10) for a non-atom.
qel_res qel_test_drapeau_21(const Value* model, u32* out);
// Unifies the model's parent with out (free bound, atom compared).
qel_res qel_modele_parent(qel_mot_contexte, const Value* model, Value* out);
// Model of an instance atom or of a long instance / row.
qel_res qel_modele_instance(qel_mot_contexte, const Value* object, Value* out);
// When the object exists, its model unified with out; 0 otherwise.
qel_res qel_unifie_modele_objet(qel_mot_contexte, const Value* object, Value* out);

// ---- Destruction ----

// Destroys an instance atom or a long instance; returns nothing and stops
// silently at the first failing step. full 1 for built-in 111.
void qel_detruit_objet(const Value* object, u32 full, u32 unlink);
// Removes the object from element bank of the model's list keyed by key.
qel_res qel_retire_membre_banque(const Value* model, const Value* key, const Value* object,
                                 i32 bank);
// The inverse slot of a link slot from the model's declarations; qel_res_mauvaise_sorte (11) when
// no declaration matches, 0 when the model has none.
qel_res qel_slot_inverse(const Value* model, const Value* slot, Value* inverse,
                         const Value* target);

// ---- Model definition ----

// Kinds given by the options.
inline constexpr i32 kSorteAucune = -1;
inline constexpr i32 kSorteLong = 0;
inline constexpr i32 kSorteSimple = 1;
inline constexpr i32 kSorteDemon = 2;
// Reads one option into kind / stamp / detached (value the pair's second
// element); qel_res_mauvais_type (10) for anything else.
qel_res qel_lit_option_modele(const Value* option, i32* kind, u32* stamp, u32* detached,
                              Value* value);
// qel_rattache_un with model bits, then the counter slot made the empty list.
qel_res qel_attache_modele(const Value* model, const Value* parent, u32 flags);

// ---- Long instances ----

qel_res qel_cree_instance_longue(Value* instance, const Value* model);
void qel_detruit_instance_long(const Value* instance, u32 journal, u32 unlink);
// Frees one record's values and links; state and words 0 to 3 become 0.
void qel_libere_enregistrement_long(u32 record, const Value* instance, const Value* model,
                                    u32 index, i32 bank, u32 unlink);
qel_res qel_nb_instances_longues(const Value* model, i32 bank, i32* out);
qel_res qel_prochain_indice_libre(const Value* model, Value* out, i32 bank);
qel_res qel_indices_instances_longues(qel_mot_contexte, const Value* model, i32 bank, Value* out);
qel_res qel_verifie_chemin_instance(qel_mot_contexte, const Value* value, const Value* bank,
                                    u32* row);
// Resolves [model, bank, index] to its in-use record.
qel_res qel_trouve_enregistrement_long(const Value* instance, LongCursor* cursor);
// The value cell of a slot of a long instance: for reading (0 when none), for
// writing (added when missing, created 1).
qel_res qel_valeur_longue_lecture(qel_mot_contexte, const Value* instance, const Value* slot,
                                  Value** out);
qel_res qel_valeur_longue_ecriture(const Value* instance, const Value* slot, Value** out,
                                   u32* created);
qel_res qel_valeur_longue_cache(qel_mot_contexte, u32 record, const Value* slot, Value** out);
qel_res qel_cherche_cle_longue(qel_mot_contexte, u32 values_block, const Value* slot, u32* index);
qel_res qel_supprime_slot_long(const Value* instance, const Value* slot, u32 journal);
qel_res qel_cherche_long_par_slot(qel_mot_contexte, const Value* model, i32 bank, const Value* slot,
                                  const Value* value, Value* out);

// ---- Built-in handlers ----

// 106: (model, parent, options).
qel_res qel_definit_modele(qel_mot_contexte, Value* model, Value* parent, Value* options);
// 107: (number, object or list).
qel_res qel_fixe_numero(qel_mot_contexte, Value* number, Value* object);
// 112 one argument, two arguments.
qel_res qel_est_instance(qel_mot_contexte, Value* object);
qel_res qel_instance_de(qel_mot_contexte, Value* object, Value* model);
// 166: (object, model).
qel_res qel_modele(qel_mot_contexte, Value* object, Value* model);
// 2222: (value).
qel_res qel_est_modele(qel_mot_contexte, Value* value);
// 1657: (model, bank, count).
qel_res qel_nb_instances_banque(qel_mot_contexte, Value* model, Value* bank, Value* count);
// 1685: (model, bank, index).
qel_res qel_dernier_indice_banque(qel_mot_contexte, Value* model, Value* bank, Value* index);
// 1804: (long instance or [model, bank], marker 1..4, operation, value).
qel_res qel_marque_instances_longues(qel_mot_contexte, Value* target, Value* marker,
                                     Value* operation, Value* value);
// 2144: (long instance).
qel_res qel_decharge_instance_longue(qel_mot_contexte, Value* instance);
// 2145: (model, bank).
qel_res qel_decharge_instances_longues(qel_mot_contexte, Value* model, Value* bank);
