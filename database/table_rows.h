// Questions about the rows of table-backed classes (counts, instances, keys,
// states, selections), free object names, column types and bank flags.
#pragma once
#include "engine/values/values.h"

// Built-in 2401 (class, bank, count): the live rows; 0 rows for a closed bank.
qel_res qel_table_compte_lignes(qel_mot_contexte, Value* classe, Value* banque, Value* nombre);
// Built-in 2402 (instance by row, instance by key): converts one into the
// other; 0 when the row has no key values or names no live row.
qel_res qel_table_instance_par_cle(qel_mot_contexte, Value* par_ligne, Value* par_cle);
// Built-in 2403 (class, bank, key values, state, instance).
qel_res qel_table_etat_instance(qel_mot_contexte, Value* classe, Value* banque, Value* cles,
                                Value* etat, Value* instance);
// Built-ins 2405 (instance, selection) and 2406 (class, bank, selection): the
// selection of an open bank; 0 when closed.
qel_res qel_table_selection_instance(qel_mot_contexte, Value* instance, Value* selection);
qel_res qel_table_selection_banque(qel_mot_contexte, Value* classe, Value* banque,
                                   Value* selection);
// The live rows of a bank as instances [class, bank, row] (row a long
// integer); the empty list for a closed bank.
qel_res qel_table_liste_instances_banque(qel_mot_contexte, const Value* classe, i32 banque,
                                         Value* out);
// 1 when the Value is a 3-element list whose first element is a table-backed
// class atom; 0 for anything else.
qel_res qel_table_est_instance(qel_mot_contexte, const Value* valeur);

// Built-in 113, three arguments (prefix, name, namespace): the first name
// prefix+n (n = 1, 2, ...) in that namespace that is an instance of no model.
qel_res qel_table_nom_libre(qel_mot_contexte, Value* prefixe, Value* nom, Value* genre);
// The mirrored object of a new row of a one-key object bank: named as
// built-in 113 names (the class's object name prefix, the bank's
// knowledge-base bank as namespace), made an instance of the object model and
// unified with out. 1; 0 without object model or prefix.
struct RowLocator;
qel_res qel_table_nouvel_objet(qel_mot_contexte, const RowLocator* loc, Value* ignore, Value* out);
// Built-in 2478 (class, type atom, column name, value list): reads (free
// value list) or sets a column's type and value list. 10 for a bad argument,
// checked before anything changes; qel_res_mauvaise_sorte (11) for a stored type outside 0..4.
qel_res qel_table_type_colonne(qel_mot_contexte, Value* classe, Value* type, Value* nom,
                               Value* valeurs);
// Built-in 2571 (class, bank, selector, value): reads or clears bits of the
// bank's flag word. 1 or qel_res_mauvais_type (10).
qel_res qel_table_drapeaux_banque(qel_mot_contexte, Value* classe, Value* banque, Value* selecteur,
                                  Value* valeur);
// Built-in 2426: answers 1.
qel_res qel_table_rien(qel_mot_contexte, Value*, Value*, Value*, Value*);
