// Alias tables: named sub-formulas shared by several places of a polynomial,
// their built-ins, the occurrence count and the substitution of references.
#pragma once
#include <vector>

#include "base/value.h"
#include "reasoning/polynomial.h"

// The state bit of an alias whose polynomial was expanded in place.
inline constexpr i32 kAliasDeveloppe = 2;

struct AliasEntry {
  u32 atome = 0;
  // Handle of the alias's polynomial; 0 once consumed by the substitution of
  // its last reference.
  u32 handle = 0;
  i32 etat = 0;
  i32 occurrences = 1;
  // The constant the alias folded to (kTermeVrai, kTermeFaux), 0 when none.
  i32 constante = 0;
  // Limit and excluded atoms the in-place expansion was made under, and the
  // alias as it was before it, to expand again under others.
  i32 limite_developpee = 0;
  std::vector<u32> exclus_developpes;
  PolynomialRecord* original = nullptr;
  // Marks the alias while its references are being substituted (cycles).
  bool en_cours = false;
};

struct AliasTable {
  std::vector<AliasEntry> entries;
};

// The table of a live alias-table handle Value (tag 11): 1, or qel_res_mauvais_type (10).
qel_res alias_de_handle(const Value* handle, AliasTable** out);
// The polynomial of an entry: 1, or qel_res_mauvaise_sorte (11) when consumed or freed.
qel_res alias_polynome(const AliasEntry& e, PolynomialRecord** out);
// Alias tables alive (tests).
u32 alias_nombre_vivants();
// Frees every table (its aliases' polynomials with it) and forgets them.
void alias_reset_registre();

// Built-ins 463, 464, 465, 1596.
qel_res polynome_cree_table_alias(Value* handle);
qel_res polynome_detruit_table_alias(Value* handle);
qel_res polynome_alias(Value* builder, Value* table, Value* alias, Value* answer);
qel_res polynome_debug_alias(Value* table);

// Recounts the references to every alias in the main polynomial and in the
// aliases' polynomials. 1, or qel_res_hors_index (23) for a reference beyond the table.
qel_res polynome_compte_occurrences(PolynomialRecord* main, AliasTable* table);
// Substitutes the references of one product level (table may be null: 1).
// 1, qel_res_mauvaise_sorte (11) for a consumed, freed or cyclic alias, 23 beyond the table, or the
// expansion's codes.
qel_res polynome_substitue_alias(PolynomialRecord* product, AliasTable* table);
// A new polynomial with the same terms (atoms copied, brackets copied
// recursively); qel_res_mauvaise_sorte (11) for any other kind, nothing left behind.
qel_res polynome_copie(PolynomialRecord* p, PolynomialRecord** out);
