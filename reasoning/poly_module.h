// The polynomial module: its state, its registrar and its built-ins.
#pragma once
#include <span>
#include <vector>

#include "base/value.h"
#include "engine/interp/builtin_rows.h"
#include "reasoning/polynomial.h"

// The atoms the module interns, in the order of the state's cells.
enum PolyAtome : u32 {
  kPolyAtome739,
  kPolyAtome740,
  kPolyAtome747,
  kPolyAtome748,
  kPolyAtome749,
  kPolyAtome750,
  kPolyAtome751,
  kPolyToujoursVrai,   // 741: the polynomial is always true
  kPolyToujoursFaux,   // 742: the polynomial is always false
  kPolyAliasExistant,  // 745: answer of 465 for an alias defined before
  kPolyDeveloppe,      // 1601: a complete expansion or list
  kPolyListeTronquee,  // 1602: a list of 743 cut at kListeMax terms
  kPolyModeAtomes,     // 1062: the print mode that reads atom terms as atoms
  kPolyAtomes
};

// Lists made from a polynomial hold at most this many elements.
inline constexpr i32 kListeMax = 8000;
// No expansion limit.
inline constexpr i32 kSansLimite = -1;

struct PolynomialState {
  Value atomes[kPolyAtomes];
  // The expansion limit of the running expansion, kSansLimite for none.
  i32 limite = kSansLimite;
  // The excluded atoms of the running expansion (data words).
  std::vector<u32> exclus;
};

// The module's state; valid once init_module_polynome has run.
PolynomialState& polynome_etat();
// The atom Value of one of the module's atoms.
inline const Value& polynome_atome(PolyAtome a) { return polynome_etat().atomes[a]; }

// Sets the state up: its atoms interned, no limit, no excluded atom. 1 or
// interning's code.
qel_res polynome_init_etat();
// polynome_init_etat, then registers its 18 built-ins in order. 1 or
// the first failing code.
qel_res init_module_polynome();
// Frees every polynomial and alias table and forgets the state (the engine is
// being discarded).
void polynome_reset_module();

// The interrupt poll of the expansion (qel_teste_interruption by default);
// tests replace it to interrupt at a chosen poll. nullptr restores it.
using polynome_poll_fn = qel_res (*)(i32 steps);
void polynome_installe_poll(polynome_poll_fn fn);
qel_res polynome_poll();

// The module's built-ins, in registration order.
std::span<const BuiltinRow> polynome_lignes();

// ---- Builder (built-ins 456, 457, 459, 460, 461, 1609, 1610) ----

qel_res polynome_cree(Value* handle);
qel_res polynome_detruit(Value* handle);
qel_res polynome_ouvre_crochet(Value* handle);
qel_res polynome_ferme_crochet(Value* handle);
qel_res polynome_ajoute_atome(Value* handle, Value* value);
qel_res polynome_ajoute_vrai(Value* handle);
qel_res polynome_ajoute_faux(Value* handle);
// Appends a term of the kind to the handle's current polynomial: an atom
// term from an atom or a number, an alias reference from an index, a
// constant. 10 for a bad handle or value (nothing appended).
qel_res polynome_ajoute_terme(i32 kind, const Value* handle, const Value* value);
// A new empty registered polynomial; *handle receives its number.
qel_res polynome_nouveau(PolynomialRecord** out, u32* handle);
