// Object development (built-in 476) and the list module's stores: the value
// store (2250), the column lists (474) and the cycle list (1623).
#pragma once
#include "base/value.h"

// Built-in 476 and the routine other modules call: develops the object O for
// the requested representation T in the context C with the values A (a
// list); E is passed through to calculations; P is the caller's path list of
// developments under way (a list of [object, context, values]); R receives the
// value and S the status. A list value is joined into one text with carriage
// returns when T is the text kind, else R is the undefined atom. 1; qel_res_mauvais_type (10) for a
// wrong kind; qel_res_mauvaise_sorte (11) for a bad definition or a value outside the object's
// kind; 0 when a slot the development needs is missing. Whatever the outcome, P is left as it was
// given.
qel_res developpe_objet(qel_mot_contexte, Value* t, Value* o, Value* c, Value* a, Value* e,
                        Value* p, Value* r, Value* s);
qel_res developpe_objet_builtin(qel_mot_contexte, Value* t, Value* o, Value* c, Value* a, Value* e,
                                Value* p, Value* r, Value* s);

// Built-in 2250: the value store at a short-integer index (a free index is
// bound to 0): a free value reads the cell (the filler atom past the end), a
// bound one is copied into it, the store growing with filler atoms. 23 for a
// negative index; qel_res_mauvais_type (10) for an index of another kind.
qel_res magasin_valeur(qel_mot_contexte, Value* index, Value* value);
// Built-in 474: the values (a list of at most six) written across the column
// lists at the row index (a short integer, a free one bound to 0), each
// column grown with free cells as needed. 23 for more than six values
// (nothing written), qel_res_mauvais_type (10) for a wrong kind.
qel_res ecrit_ligne_colonnes(qel_mot_contexte, Value* row, Value* values);
// Built-in 1623: out unified with the cycle list, which is then emptied. 0
// when out holds something else.
qel_res prend_liste_cycles(qel_mot_contexte, Value* out);

// Native routines a calculation slot or a function's implementation may
// name. Only routines registered here are ever called through a native-entry
// value; each registration answers the value's data word.
// A calculation: (object, context, values, extra, path list, value out).
using developpe_calcul_fn = qel_res (*)(qel_mot_contexte, Value* o, Value* c, Value* v, Value* e,
                                        Value* p, Value* out);
// A function's implementation: (argument list, path list, value out).
using developpe_fonction_fn = qel_res (*)(qel_mot_contexte, Value* args, Value* p, Value* out);
u32 developpe_enregistre_calcul(developpe_calcul_fn fn, const char* name);
u32 developpe_enregistre_fonction(developpe_fonction_fn fn, const char* name);
// Forgets the registered routines (fresh process).
void developpe_reset();
