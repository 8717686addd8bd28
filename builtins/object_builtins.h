// Object-model built-ins of the built-in library.
#pragma once
#include "base/value.h"

// Built-in 110 (name, model): makes an instance of the model. The model must
// be an atom that is not detached (else qel_res_mauvais_type (10)); a model keeping long instances
// gets a long instance [model, bank, index] for the reference, any other the
// atom as an instance (its creation journaled). The knowledge base's code.
qel_res qel_cree_instance(qel_mot_contexte, Value* name, Value* model);

// How a row of a table-backed class is destroyed: installed by the system
// (the database layer's destruction); until then such rows answer qel_res_non_disponible (46).
using qel_destruction_table_fn = qel_res (*)(qel_mot_contexte, Value* instance);
void qel_objets_installe_destruction_table(qel_destruction_table_fn fn);

// Built-in 111 (instance): destroys it; a table row through its class, any
// other object through the knowledge base. 1; the row's code; 0 when the
// knowledge base stopped before the object was gone.
qel_res qel_detruit_instance(qel_mot_contexte, Value* instance);
// Built-in 263 (bank or free): reserves a bank number; a given one must be
// free (0 otherwise), a free one receives the first free number from 1.
qel_res qel_banque_libre(qel_mot_contexte, Value* bank);
// Built-in 269 (module name, a string or an atom): unloads the script module
// whose atom is the name with the extension "cr". 0 for another kind; the
// unloading's code.
qel_res qel_oublie_procedure(qel_mot_contexte, Value* name);
// Built-in 271 (objects or model, bank, slot key, values, sort option): reads
// the slot of every object into the values (free: a new list; a list of the
// same length, only without a sort), optionally as [object, value] pairs
// sorted by value (object atom 161) or by criteria ([_, criteria]). The
// objects are walked from a copy. 1, or the first read's code other than 0
// and 1 (an object without value leaves its cell free); 10 wrong kinds; 0 a
// values list of another length or given with a sort.
qel_res qel_affecte_slots(qel_mot_contexte, Value* objects, Value* bank, Value* key, Value* values,
                          Value* sort);
