// Bank change tracking: per-bank tracking definitions, change tables and
// changed flags (predefined cells 593 to 595), the change entry point every
// slot writer, creation and destruction goes through (which also marks the
// object modified since saved, marks long-instance records and stamps the
// object), and built-ins 117 to 121 and 1635.
#pragma once
#include "engine/values/values.h"

// Modes of a tracked change.
inline constexpr u32 kSuiviEcriture = 0;
inline constexpr u32 kSuiviDestruction = 1;
inline constexpr u32 kSuiviCreation = 2;

// Enters one change of object (slot free for modes 1 and 2): marks a long
// instance's record, or flags an atom 0x4000 (unless destroyed), enters it in
// its bank's change table when tracking is defined, raises the changed flag
// for filtered models and stamps the object. 1; qel_res_mauvais_type (10) or
// qel_res_mauvaise_sorte (11) for malformed definitions, tables or filters; the allocator's code.
qel_res qel_suit_changement(u32 mode, const Value* object, const Value* slot);
// A slot of the object was written (mode 0).
qel_res qel_note_changement(const Value* object, const Value* slot);
// The object is about to be destroyed (mode 1); failures are not reported.
void qel_note_destruction_suivie(const Value* object);
// The object was just created (mode 2).
qel_res qel_note_creation(const Value* object);

// Built-in 117: (bank, kind atom or list, filter).
qel_res qel_definit_suivi(qel_mot_contexte, Value* bank, Value* kind, Value* filter);
// Built-in 118: (bank, answer) yes atom when the changed flag is set, else no.
qel_res qel_banque_changee(qel_mot_contexte, Value* bank, Value* answer);
// Built-in 119: (bank, model, objects, slots).
qel_res qel_changements_modele(qel_mot_contexte, Value* bank, Value* model, Value* objects,
                               Value* slots);
// Built-in 1635: (bank, model, created, deleted).
qel_res qel_creations_modele(qel_mot_contexte, Value* bank, Value* model, Value* created,
                             Value* deleted);
// Built-in 120: (object, slots) the slots written on the object (kind 3).
qel_res qel_slots_changes_objet(qel_mot_contexte, Value* object, Value* slots);
// Built-in 121: (bank, x) releases the change table, and the changed flag
// when x is free.
qel_res qel_efface_suivi(qel_mot_contexte, Value* bank, Value* x);
