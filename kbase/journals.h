// Change journals: one per bank 0 to 119, recording slot writes and removals,
// links added and removed, objects created and destroyed, so that the last
// closed group of changes can be undone and redone; built-ins 1868 to 1870,
// 2266 and 2267.
#pragma once
#include "engine/values/values.h"

inline constexpr u32 kJournalBanques = 120;
// Sub-kinds of a slot note.
inline constexpr u32 kJournalSousEcriture = 0;
inline constexpr u32 kJournalSousRetrait = 1;
// Modes of link and object notes.
inline constexpr u32 kJournalAjout = 0;
inline constexpr u32 kJournalRetrait = 1;
// A list position that is none.
inline constexpr u32 kJournalSansPosition = 0xFFFFFFFFu;

// Slot note: object (atom, long instance or path), slot, sub-kind, the new
// value (a write), created 1 when the write added the slot, the cell of the
// old value (a write that did not create, a removal). Every Value is copied.
// 1 without recording when there is no journal or the bank is not recording;
// qel_res_mauvais_type (10) or qel_res_mauvaise_sorte (11) for an object of the wrong kind; the
// allocator's code.
qel_res qel_journal_note_slot(const Value* object, const Value* slot, u32 sub,
                              const Value* new_value, u32 created, const Value* old_cell);
// Link note: mode 0 added, 1 removed; t at position pos_r of R's list slot s,
// R at position pos_t of t's list slot s2 (kJournalSansPosition: none).
qel_res qel_journal_note_lien(u32 mode, const Value* r, const Value* t, u32 pos_r, const Value* s,
                              u32 pos_t, const Value* s2);
// Object note: mode 0 created, 1 destroyed.
qel_res qel_journal_note_objet(u32 mode, const Value* object, const Value* model);
// The object model's journal hook: (object, key or model, kind of the hook,
// value, bank).
qel_res qel_journal_crochet(const Value* object, const Value* key, u32 kind, const Value* value,
                            i32 bank);
// Before an instance atom is destroyed: every slot it holds is noted as
// removed, so that undoing the destruction gives the object back whole.
void qel_journal_avant_destruction(const Value* object);

// Built-in 1868: (bank, command or free).
qel_res qel_journal_commande(qel_mot_contexte, Value* bank, Value* command);
// Built-in 1869: (bank) prints the journal; 1.
qel_res qel_journal_affiche(qel_mot_contexte, Value* bank);
// Built-in 1870: (bank, direction, result).
qel_res qel_journal_rejoue(qel_mot_contexte, Value* bank, Value* direction, Value* result);
// Built-in 2266: armed journals start recording.
qel_res qel_journaux_demarrent(qel_mot_contexte);
// Built-in 2267: recording journals are closed; 1.
qel_res qel_journaux_ferment(qel_mot_contexte);

// The registrar: interns the undo and redo atoms, registers 1868, 1869 and
// 1870 (stopping at the first failure), then 2266 and 2267. 1.
qel_res qel_enregistre_journaux();
// Forgets every journal without releasing its Values (fresh process, the
// engine memory discarded).
void qel_reset_journaux();
