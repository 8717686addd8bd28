// The stored-value method (object-atom cell 59): slot values of single
// objects, and n-ary relations kept on every object of a path.
#pragma once
#include "engine/values/values.h"

// The dispatcher of the stored-value implementation: (context, selector,
// receiver, slot, argument, result). Read, plain read, query, write, fill,
// test, remove, install and raw read; qel_res_mauvais_type (10) for any other selector.
qel_res qel_valeurs_dispatcher(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                               Value* argument, Value* result);

// The write of the method on an object, a long instance or a path: the value
// copied in (journal note and change note made). 1, qel_res_mauvais_type (10) for a receiver of
// another kind, or the demon's, reference's or allocator's code.
qel_res qel_valeurs_ecrit(qel_mot_contexte, Value* receiver, Value* slot, Value* value);
// The removal of the method on an object, a long instance or a path, with
// journal note. 1 (also when there was nothing to remove), qel_res_mauvais_type (10), or the code.
qel_res qel_valeurs_retire(qel_mot_contexte, Value* receiver, Value* slot);

// The database side of a slot write (or removal, remove 1) of a mapped
// object, called while the database layer is connected, before the cell
// changes: (context, object, slot, value, remove); an answer other than 1
// leaves the cell as it was. The database module installs it; until then it
// answers 29 (not connected). nullptr puts the default back.
using qel_valeur_base_fn = qel_res (*)(qel_mot_contexte, const Value* object, const Value* slot,
                                       const Value* value, u32 remove);
void qel_installe_valeur_base(qel_valeur_base_fn fn);

// Removes every relation entry that names the object from its partners'
// slots (and the object's own entries), so that no partner keeps an entry of
// a combination whose member is gone. 1 or the first failing code.
qel_res qel_valeurs_oublie_objet(const Value* object);
