// Member queries: selecting and sorting a bank's members (built-in 165),
// describing a model (built-in 2003), the per-bank counters that name new
// instances (built-in 114 and the counter operation), and the comparison by
// sort criteria that the queries and the bank indexes use.
#pragma once
#include <vector>

#include "engine/values/values.h"

// ---- Comparison by criteria ----

// Compares two members (atoms or long instances) by criteria: *order 1 when
// a sorts after b, 0 when equal, and for a before b -1 when three_way is 1,
// else 0. 1, 0 for an answer that is no comparison atom, or a criterion's
// code. The built-in library installs it; nullptr uninstalls.
using qel_compare_criteres_fn = qel_res (*)(Value* a, Value* b, Value* criteria, i32* order,
                                            u32 three_way);
void qel_installe_compare_criteres(qel_compare_criteres_fn fn);
// Calls the installed comparison; qel_res_non_disponible (46) when none is installed.
qel_res qel_kb_compare_criteres(Value* a, Value* b, Value* criteria, i32* order, u32 three_way);
// Stable merge sort of the Values by criteria (equal members keep their
// order). 1 or the first failing comparison's code (the order is then
// unspecified but holds the same Values).
qel_res qel_trie_valeurs(std::vector<Value>* values, Value* criteria);

// ---- Counters ----

// Counter modes: 0 advance and name, 1 read the value.
inline constexpr u32 kCompteurNomme = 0;
inline constexpr u32 kCompteurLit = 1;
// The per-bank counter of model for bank. Mode 0: out := the atom made of the
// bank's namespace byte, the prefix and the value, and the counter advances
// (a short integer from 32001 on becomes a long integer). Mode 1: out := the
// value as a long integer. 10 for a non-atom or long-instance model, a
// negative bank or a counter that is not a number; 0 without counter slot;
// qel_res_trop_long (9) when the name would be too long; qel_res_hors_limite (7) when a long
// counter would overflow.
qel_res qel_compteur_banque(u32 mode, const Value* model, const char* prefix, Value* out, i32 bank);

// ---- Built-in handlers ----

// 114: (model, n, value) element n of the counter slot takes a copy of the
// value, a short or long integer. 1; qel_res_mauvais_type (10) for wrong kinds; 0 without counter
// slot.
qel_res qel_fixe_table_banque(qel_mot_contexte, Value* model, Value* n, Value* value);
// 165: (model, bank, order, comparison, criteria, out) the members of the
// bank, sorted by the comparison (an atom naming a comparison procedure or a
// native comparison; descending when the order is the reverse-order atom)
// and then by the criteria. A list comparison is a list of groups of
// [path, operator, value] conditions: it selects the members through the
// filter hook, in the mode of the order atom (predefined cell 62, some group
// wholly true, when the order is free; cell 63, every group has a true
// condition), before the criteria sort them. 1; qel_res_mauvais_type (10) for wrong kinds or
// another order atom with a list comparison; 46 without a filter; the codes
// of the conditions and comparisons.
qel_res qel_instances_modele(qel_mot_contexte, Value* model, Value* bank, Value* order,
                             Value* comparison, Value* criteria, Value* out);
// 2003, nine arguments: (model, parent, sub-models, kind, l1 .. l5).
qel_res qel_decrit_modele(qel_mot_contexte, Value* model, Value* parent, Value* sub, Value* kind,
                          Value* l1, Value* l2, Value* l3, Value* l4, Value* l5);
// 2003, six arguments: (model, parent, sub-models, kind, l1 then l2, l3).
qel_res qel_decrit_modele_court(qel_mot_contexte, Value* model, Value* parent, Value* sub,
                                Value* kind, Value* la, Value* lb);
