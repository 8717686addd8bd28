// Expansion of a polynomial into a minimal sum of products: the entry
// built-in, the limit, constant folding, normalisation, compaction, and the
// expansion of sums and products with absorption.
#pragma once
#include <vector>

#include "base/value.h"
#include "reasoning/poly_alias.h"
#include "reasoning/polynomial.h"

// What a level of a polynomial is: the top level of a main polynomial is a
// sum, the top level of an alias a product, and they alternate inward.
enum class Niveau { Somme, Produit };

// Result of folding a level.
enum Pli : i32 {
  kPliAucun = 0,      // not constant
  kPliAbsorbant = 1,  // equals its absorbing constant (true sum, false product)
  kPliNeutre = 2,     // equals its neutral constant (false sum, true product)
};

// The terms that absorb new products in an expansion, borrowed (never freed
// through it): those of the enclosing sums and of the sum under way.
using Contexte = std::vector<PolynomialTerm>;

// Built-in 462 (handle, alias table or free, limit, status).
qel_res polynome_developpe_limite(Value* handle, Value* table, Value* limit, Value* status);
// Expands the root polynomial in place under the limit and the state's
// excluded atoms, with the alias table (nullptr for none), and unifies the
// status with 741, 742 or 1601. The root's link is back on itself afterwards,
// whatever the outcome. 1, the unification's result, or the first failing
// code (the status then stays unbound).
qel_res polynome_developpe(PolynomialRecord* root, AliasTable* table, Value* status, i32 limit);

// Whether a product (bracket sub-polynomial) has more counted factors than
// the limit allows.
bool polynome_depasse_limite(const PolynomialRecord* p);
// Folds the constants of one level; *result a Pli.
qel_res polynome_plie_constantes(Niveau niveau, PolynomialRecord* p, i32* result);
// Removes empty brackets and repeated atoms and sorts the all-atom levels.
qel_res polynome_normalise(PolynomialRecord* p);
// Drops the terms marked removed (freeing the sub-polynomials of kTermeRetire).
qel_res polynome_compacte(PolynomialRecord* p);
// Expands the sum p in place in the context.
qel_res polynome_developpe_somme(const Contexte& contexte, PolynomialRecord* p, AliasTable* table);

// Ordering key of an atom term: its data word as a signed integer, a number
// after an atom of the same word.
inline i64 cle_terme(const PolynomialTerm& t) {
  return static_cast<i64>(static_cast<i32>(t.data)) * 2 + (t.nombre ? 1 : 0);
}
