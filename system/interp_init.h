// The interpreter's initialisation: the predefined-atom table, the engine's
// predefined models, slots and instances, the control constructs, the
// built-in registrars, and the switch of message categories to objects.
#pragma once
#include "base/value.h"

// Connects the knowledge base's procedure calls to the interpreter.
void qel_branche_interpreteur();
// Runs once in the engine initialisation chain. 1 or the first failing code.
qel_res qel_init_interpreteur();
// Makes the atom of a predefined cell a message category with that number.
qel_res qel_cree_categorie(u32 cell, u32 number);
// Moves the loaded message tables into the category objects and switches
// lookups to them.
qel_res qel_categories_en_objets();
// Declares the procedure slots (cells 5, 6, 9, 10, 7, 8) on a model.
qel_res qel_ajoute_slots_procedure(const Value* model);

// The built-in registrars run by the initialisation, in order; set by the
// engine initialisation before it runs (none by default).
using qel_registrar_fn = qel_res (*)();
void qel_installe_registrars(const qel_registrar_fn* list, u32 n);
// True once the predefined atoms are interned (message lookup may use the
// category objects from then on).
bool qel_interpreteur_initialise();
// Forgets the installed registrars and the initialised mark (fresh process).
void qel_reset_interpreteur();
