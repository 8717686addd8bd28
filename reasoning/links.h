// Link traversal and key-tree built-ins 417 to 423: objects collected along
// link slots under their conditions, equivalent definitions, key paths and
// key walks over nested lists, and the native comparator and actions handed
// out to rules.
#pragma once
#include "base/value.h"

// Built-in 417: appends to collected (a list, in place) the object and every
// object reachable from it through link slots that is accepted (in the
// accepted list, without a condition slot, or whose every product holds an
// accepted atom), never visiting a collected or excluded object again; the
// links of stop objects are not followed. 1; qel_res_mauvais_type (10) for a wrong kind; a lookup's
// code.
qel_res collecte_liens(qel_mot_contexte, Value* o, Value* accepted, Value* collected,
                       Value* excluded, Value* stop);
// Built-in 418: the argument unified with the native comparator of lists by
// their third element (descending), then fourth and fifth (ascending). 1, or
// 0 when the argument holds something else.
qel_res donne_comparateur_listes(qel_mot_contexte, Value* out);
// Built-in 419: found unified with the first candidate whose first
// definition has a condition equivalent to the object's. 1 (found left as it
// was when none matches); 0 when a candidate has no definitions slot.
qel_res cherche_definition_equivalente(qel_mot_contexte, Value* o, Value* candidates, Value* found);
// Built-in 420: follows the key path down the tree and applies the action to
// the value reached (free action: unified with data). 1; 0 when the path
// leads nowhere or to a free value; the action's code.
qel_res cherche_chemin_arbre(qel_mot_contexte, Value* tree, Value* path, Value* data,
                             Value* action);
// Built-in 421: the argument unified with the native action that adds the
// number found at a path to a running total ([path, total] data).
qel_res donne_cumul_chemin(qel_mot_contexte, Value* out);
// Built-in 422: the argument unified with the native action that collects
// every key below a value, without repeats.
qel_res donne_collecte_cles(qel_mot_contexte, Value* out);
// Built-in 423: applies the action to the value of every node whose keys
// from the top appear in the key list in the same order. 1 or the first
// other result.
qel_res parcours_arbre_cles(qel_mot_contexte, Value* tree, Value* keys, Value* data, Value* action);

// An action a rule may pass as a native-entry value: (value reached, data).
using lien_action_fn = qel_res (*)(qel_mot_contexte, Value* value, Value* data);
// Registers an action; only registered actions are ever called through a
// native-entry value. Answers the value's data word.
u32 liens_enregistre_action(lien_action_fn fn, const char* name);
// Forgets the registered actions (fresh process).
void liens_reset();
