// Objects and slots: the object words of the atom record, the object-model
// flag bits, the slot store (a key array beside the list of values), the
// primitive and checked slot operations with the demon protocol, list-valued
// slots, the modification stamp, the raw slot built-ins and the base objects.
#pragma once
#include "engine/interp/object_store.h"
#include "engine/values/atoms.h"
#include "kbase/object_atoms.h"

// Class word values meaning "none".
inline constexpr u32 kSansClasse = 0xFFFFFFFFu;
inline constexpr u32 kSansClasseBis = 0xFFFFFFFEu;

// SlotKeyArray: {count; count atom record addresses}, parallel to the values
// list at words 4-5 (key i names element i). Kept, with count 0, when the last
// slot goes; freed when the object is destroyed.
struct SlotKeyArray {
  u32 count;
  u32 keys[1];
};
inline constexpr u32 kSlotKeyHeader = 4;

// (cell, message) pairs interned by the base creation, in order.
struct CelluleMessage {
  u32 cell;
  i32 message;
};
extern const CelluleMessage kCellulesBase[];
extern const u32 kNombreCellulesBase;

// ---- Object words ----

// The atom record of an atom Value (the caller has checked the tag).
inline Atom* objet(const Value* v) { return atom_rec(v->data); }
inline bool est_atome(const Value* v) { return v->tag == qel_tag_atome; }
// True when the class word names no object.
inline bool sans_classe(u32 class_word) {
  return class_word == kSansClasse || class_word == kSansClasseBis;
}

// ---- Plain-list helpers of the object model (work on the list layout) ----

// Grows a plain list by n free cells at the end; 23 beyond 8000 elements; on
// failure the list is as it was.
qel_res liste_agrandit(Value* list, u32 n);
// Releases element i and closes the gap (no check on i).
void liste_efface(Value* list, u32 i);
// Index of the first element that is the atom itself (no dereferencing), -1
// when none or when the Value is not a plain list.
i32 liste_index_atome(const Value* list, u32 atom);
// Appends a dereferenced copy of value; on failure the list is as it was.
qel_res liste_ajoute_copie(Value* list, const Value* value);
// Appends value itself (the list takes it over; *value becomes free).
qel_res liste_ajoute_prise(Value* list, Value* value);
// A dereferenced deep copy of src into the free dst; dst is free on failure.
qel_res copie_valeur(const Value* src, Value* dst);

// Calls a demon (a script procedure atom through the procedure call, or a
// native handler pointer) with (selector cell's atom, a, b, value); qel_res_mauvaise_sorte (11) for
// any other demon Value.
qel_res qel_appelle_demon(qel_mot_contexte, const Value* demon, u32 selector_cell, const Value* a,
                          const Value* b, Value* value);
// A dereferenced argument (the Value itself on a bad reference).
Value* qel_arg(Value* v);

// ---- Flags ----

// Adds bits to the atom's flags unless any of them is already set. 1; qel_res_mauvais_type (10) for
// a non-atom.
qel_res qel_positionne_drapeau(const Value* atom, u32 bits);
// Reads the flag word. 1; qel_res_mauvais_type (10) for a non-atom.
qel_res qel_drapeaux_objet(const Value* atom, u32* out);
// Clears bits that are set (the others stay). No check.
void qel_efface_drapeau(u32 atom, u32 bits);

// ---- Primitive slot store (no kind checks, no journal, no loading) ----

// qel_res_mauvais_type (10) when object or key is not an atom; 0 when the object has no such slot;
// 1 and the value cell otherwise (linear scan of the keys, first match).
qel_res qel_get_slot(qel_mot_contexte, const Value* object, const Value* key, Value** out);
// Finds or adds the slot (both atoms, checked by the callers; qel_res_mauvais_type (10) otherwise)
// and gives its cell. An added slot goes at the end, free or the empty list
// when empty_list is 1, and created is 1. An atom whose words 4-5 hold
// something other than free or a list cannot take slots: 0.
qel_res qel_set_slot(const Value* object, const Value* key, Value** out, u32 empty_list,
                     u32* created);
// Removes a slot: a long instance (list) through qel_supprime_slot_long; an
// atom: absent 1 and nothing changes, present taken out of keys and values
// after a journal note of the old value when journal is 1. 10 otherwise.
qel_res qel_supprime_slot(const Value* object, const Value* key, u32 journal);

// ---- Checked operations ----

// qel_res_pas_instance (15) when the object is not an instance, then qel_res_pas_slot (14) when the
// key is no slot.
qel_res qel_verifie_instance_slot(const Value* object, const Value* key);
// 14 unless the object's own model lists the key in its declared slots.
qel_res qel_verifie_slot_declare(const Value* object, const Value* key);
// Checked write through the model's demon (write selector); see the model
// flag 0x200. 10 for non-atoms.
qel_res qel_ecrit_slot(const Value* object, const Value* key, const Value* value);
// Finds or adds the cell and stores a copy of value there, the old value
// released. The value may share storage with the old one (read from the slot
// or a part of it): it is copied before the old value goes.
qel_res qel_ecrit_slot_simple(const Value* object, const Value* key, const Value* value);
// Checked read: a present slot is unified into out; an absent one is asked of
// the read demon.
qel_res qel_lit_slot(qel_mot_contexte, const Value* object, const Value* key, Value* out);
// The read demon: 0 without the model's demon flag or demon; otherwise the
// demon's answer, its result unified into out on 1.
qel_res qel_demande_demon_lecture(qel_mot_contexte, const Value* object, const Value* key,
                                  Value* out);
// Checked removal without journal note.
qel_res qel_retire_slot(const Value* object, const Value* key);
// Checked: 1 present, 0 absent.
qel_res qel_a_slot(qel_mot_contexte, const Value* object, const Value* key);
// Checked qel_get_slot.
qel_res qel_cellule_slot_verifiee(qel_mot_contexte, const Value* object, const Value* key,
                                  Value** out);

// ---- List-valued slots ----

// Declares a slot on a model: a plain atom gets the slot bit (another kind:
// 21); the model must be one (17); added to its declared slots unless there.
qel_res qel_ajoute_slot_modele(const Value* slot, const Value* model);
// Adds an atom, or each atom of a list, to the list slot unless present (a
// free slot takes a copy). 11 for a slot holding a non-list; qel_res_mauvais_type (10) for a third
// argument that is neither atom nor list.
qel_res qel_ajoute_a_slot_liste(const Value* object, const Value* key, const Value* atoms);
// Removes the first occurrence of the atom from the list slot (found or added
// as the empty list). 10 when object or atom is not an atom; qel_res_mauvaise_sorte (11) for a slot
// holding a non-list.
qel_res qel_retire_de_slot_liste(const Value* object, const Value* key, const Value* atom);
// Grows the list to n + 1 elements, each new one the empty list, when n is
// beyond its last index. 10 for a non-list.
qel_res qel_complete_liste_listes(Value* list, u32 n);
// Finds or adds the slot as an empty list, completes it to index i and
// appends a copy of value to element i.
qel_res qel_ajoute_slot_liste(const Value* model, const Value* key, const Value* value, u32 i);
// Finds or adds the slot; a free slot becomes a list of n + 1 free elements, a
// shorter list grows to n + 1; the cell of element n. 11 for a non-list.
qel_res qel_cellule_element_slot(const Value* object, u32 n, const Value* key, Value** out);
// The cell of element n of the list in the slot; 0 when absent or too short.
qel_res qel_element_slot(qel_mot_contexte, const Value* object, u32 n, const Value* key,
                         Value** out);

// ---- Stamp ----

// When the object's model has 0x8000, stores [day, seconds] (long integers)
// of the engine clock in the stamp slot. 1, or the clock's or slot's code.
qel_res qel_estampille_objet(const Value* object);
// Reads the stamp into day and seconds (cell 113 into both when the slot is
// absent); 0 when the model keeps no stamps; qel_res_mauvaise_sorte (11) for a malformed stamp.
qel_res qel_lit_estampille(qel_mot_contexte, const Value* object, Value* day, Value* seconds);

// ---- Memory footprint ----

// Bytes a Value is counted for by built-in 2256.
u32 qel_taille_donnee(const Value* v);

// ---- Built-in handlers ----

// 349: (object, slot, value) raw write of a copy of the value.
qel_res qel_ecrit_slot_brut(qel_mot_contexte, Value* object, Value* slot, Value* value);
// 350: (object, slot, value) raw read, 0 when absent.
qel_res qel_lit_slot_brut(qel_mot_contexte, Value* object, Value* slot, Value* value);
// 169: (object, value) stores a copy of the value as the object's demon.
qel_res qel_fixe_demon(qel_mot_contexte, Value* object, Value* value);
// 2146: (slot, model, value) the model's own value of a non-link slot.
qel_res qel_lit_slot_modele(qel_mot_contexte, Value* slot, Value* model, Value* value);
// 2256: (object, size, list) memory footprint and per-slot sizes.
qel_res qel_taille_objet(qel_mot_contexte, Value* object, Value* size, Value* list);

// ---- Base objects ----

// Interns the base cells, marks the link and plain slots, defines the base
// models and declares the container's record slot. On failure writes
// "---> base error: qel_init_base fail" and returns the code. Fills the
// interpreter's object store first.
qel_res qel_init_base();
// Fills the interpreter's object store with this knowledge base's functions.
void qel_remplit_objets();
// The engine memory set-up with the knowledge base's steps added (the
// object-atom table after the byte-block kinds, the method-record pool after
// the atom pages): what every program and test runs instead of
// qel_init_memoire alone. 1 or the first failing code.
qel_res qel_init_memoire_objets();
