// Numbered access to what a bank holds: numbered-record containers
// (built-ins 212 to 215), a model's members in one bank (built-in 164 with
// three arguments) and the per-bank instance counters (built-ins 113 with four
// arguments and 115).
#pragma once
#include "engine/values/values.h"

// ---- Containers ----

// Makes the atom an instance of the container model (no journal note).
qel_res qel_cree_conteneur(const Value* atom);
// Record n takes a copy of value; the list grows with free records.
qel_res qel_conteneur_ecrit(qel_mot_contexte, const Value* container, u32 n, const Value* value);
// Record n is emptied (the list grows to n + 1 when shorter).
qel_res qel_conteneur_efface(const Value* container, u32 n);
// Record n unified with out: 0 when empty, missing or past the end.
qel_res qel_conteneur_lit(qel_mot_contexte, const Value* container, u32 n, Value* out);
// Record n itself, nullptr when the container has none (empty, missing or
// past the end). Valid until the container's records change.
const Value* qel_conteneur_valeur(const Value* container, u32 n);
// A bank is emptied: record `bank` of every container of bank 0 is emptied,
// but for the container named by format atom 9, whose records outlive the
// banks. The lists keep their length.
void qel_efface_valeurs_banque(i32 bank);

// ---- Built-in handlers ----

// 212: (container atom). 1; qel_res_mauvais_type (10) for a non-atom; the instance creation's code.
qel_res qel_banque_cree(qel_mot_contexte, Value* container);
// 213: (container, record number or free for 0, out). 1 or 0.
qel_res qel_banque_lit(qel_mot_contexte, Value* container, Value* n, Value* out);
// 214: (container, record number or free for 0, value). 1; 23 past 8000.
qel_res qel_banque_ecrit(qel_mot_contexte, Value* container, Value* n, Value* value);
// 215: (container, record number or free for 0). 1.
qel_res qel_banque_efface(qel_mot_contexte, Value* container, Value* n);
// 164, three arguments: (model, bank or free, out list) the members of an
// ordinary model, or the in-use record numbers of a long-instance model (0
// from 8000 long instances on). 10 for a non-atom or detached model.
qel_res qel_lit_enregistrement_banque(qel_mot_contexte, Value* model, Value* bank, Value* out);
// 113, four arguments: (model, prefix string or free, out, bank or free): a
// new instance name, or the bank's long-instance count for a free prefix.
qel_res qel_enregistrement_par_cle(qel_mot_contexte, Value* model, Value* prefix, Value* out,
                                   Value* bank);
// 115: (model, out, bank or free) the counter's current value, not advanced.
qel_res qel_enregistrement_par_nom(qel_mot_contexte, Value* model, Value* out, Value* bank);
