// Small Value helpers shared by the text-file built-ins: handing a built
// Value to an argument, and lists built from texts.
#pragma once
#include <string>
#include <vector>

#include "engine/values/values.h"

// Moves a Value built in tmp into a free destination, or unifies it with a
// bound one; tmp is left free. The unification's code.
qel_res qel_livre_valeur(qel_mot_contexte, Value* tmp, Value* dst);

// A new list in *out (free on entry) of one string per text. 1 or the
// constructors' code (*out then released).
qel_res qel_liste_de_textes(const std::vector<std::string>& texts, Value* out);

// A new list in *out (free on entry) holding the Values of items, each moved
// out of the vector (left free). 1 or the constructors' code.
qel_res qel_liste_de_valeurs(std::vector<Value>* items, Value* out);
