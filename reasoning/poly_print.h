// Polynomial printing, the conversions between polynomials and lists of
// lists, and the term utilities (atom list, atom substitution, sorting).
#pragma once
#include "base/value.h"
#include "reasoning/polynomial.h"

enum class TriMode { Taille, Atomes };
enum class ModeImpression { Nombres, Atomes };

// Sorts the terms of one level in place, ascending and stably. Size mode:
// a bracket's key is its term count, any other term's 1. Atom mode: the
// atom's key; every term must be an atom (else qel_res_mauvaise_sorte (11)).
qel_res polynome_trie(PolynomialRecord* p, TriMode mode);
// Writes the terms of p, separated by ",", to the current output channel.
void polynome_imprime(ModeImpression mode, PolynomialRecord* p);

// Built-ins 466, 743 (three and four arguments), 458, 1604, 1607, 1608.
qel_res polynome_affiche(Value* mode, Value* label, Value* handle);
qel_res polynome_vers_liste(Value* handle, Value* list, Value* status);
qel_res polynome_vers_liste_nombres(Value* handle, Value* list, Value* status, Value* fourth);
qel_res polynome_developpe_liste(Value* in, Value* out);
qel_res polynome_trie_taille(Value* handle);
qel_res polynome_liste_atomes(Value* handle, Value* out);
qel_res polynome_substitue_atomes(Value* handle, Value* keys, Value* values);

// A new polynomial from a list of lists of atoms: a one-element list gives
// an atom term, any other a bracket of atom terms. Wrapped, the result is a
// one-term polynomial whose bracket holds that polynomial. 10 for a value
// that is not a list of lists of atoms, 12 beyond 8000 elements.
qel_res polynome_depuis_liste(const Value* list, bool enveloppe, PolynomialRecord** out);
