// The numeric module's state (NumericState), its registrar and its small
// built-ins: 2340 (parameter layout), 447 (status), 446 (release), 450.
#pragma once
#include <span>

#include "base/value.h"
#include "engine/interp/builtin_rows.h"

// The first atoms of the state, in its order.
enum NumAtom : u32 {
  kNaSigneMoins,       // 712: literal sign -1
  kNaSignePlus,        // 713: literal sign +1
  kNaInterne714,       // 714: interned only
  kNaProbabilites,     // 646: progress as probabilities
  kNaRienPrepare,      // 715: nothing prepared
  kNaFrequence,        // 716: failure frequency stored
  kNaDisjoints,        // 717: main list reduced to disjoint products
  kNaDisponibilites,   // 718: progress as availabilities
  kNaTempsMarche,      // 719: remainder mean up-time stored
  kNaTempsArret,       // 720: remainder mean down-time stored
  kNaImportance,       // 721: importance measures stored
  kNaFiabilite,        // 722
  kNaNonReparation,    // 723
  kNaDisponibiliteT,   // 724
  kNaSurvie,           // 1743
  kNaListePrincipale,  // 1712: selects the main term list
  kNaListeReste,       // 1713: selects the remainder list
  kNaReparation10,     // 2167
  kNaEchelle10,        // 2166
  kNaTaux10,           // 665
  kNaTauxReparation,   // 647
  kNaDisposition1,     // 2341: parameter layout 1
  kNaDisposition0,     // 2342: parameter layout 0
  kNumAtoms
};
// The eight atoms after the results, in their order.
enum NumAtom2 : u32 {
  kNaModeleComposant,  // 559
  kNaSelecteur573,     // 573
  kNaSousComposants,   // 574
  kNaProcedures,       // 2100
  kNaProcedure2101,
  kNaProcedure2102,
  kNaProcedure2103,
  kNaProcedure2112,
  kNumAtoms2
};

inline constexpr u32 kListesComposants = 7;
// Stored remainder up and down times, frequency, steady and timed system
// values with their five per-component lists and rate sums, second set.
inline constexpr u32 kResultats = 23;

// State flags.
inline constexpr u32 kNumPrepare = 1;
inline constexpr u32 kNumDisjoints = 2;
inline constexpr u32 kNumFrequence = 8;
inline constexpr u32 kNumTempsMarche = 16;
inline constexpr u32 kNumTempsArret = 32;
inline constexpr u32 kNumImportance = 64;

inline constexpr i32 kAucunFocus = -2;

// One record for the process, in engine memory, made by the registrar.
struct NumericState {
  Value atomes[kNumAtoms];
  Value variables;
  Value composants[kListesComposants];
  Value resultats[kResultats];
  Value atomes2[kNumAtoms2];
  i32 focus;
  u32 sensibilite;
  u32 sensibilite_procedure;
  Value objet_focus;
  u32 disposition;
  u32 cache_drapeau;
  u32 cache_temps[2];  // a real, as two words
  i32 n;
  i32 banque;
  i32 signe;
  u32 principale;  // paged array of TermVector addresses, 0 for none
  u32 reste;       // the same, 0 for none
  u32 drapeaux;
  u32 intervalle;
  // 1 while the main list, flagged disjoint, still holds the prepared terms:
  // it stands for their disjoint products, which are made when something
  // reads the products themselves (rel_principale_disjointe).
  u32 differe;
};

// The state; nullptr before the registrar ran.
NumericState* numerique_etat();

// Makes the state and registers the module's 24 built-ins in order (438 and
// 439 with two argument counts). 1 or the first failing code; the built-ins
// before a failure stay registered.
qel_res init_module_numerique();

// Releases the computation: the variable and per-component lists, every
// stored result, both term lists with their vectors; flags 0.
void libere_calcul_numerique();

// Built-in 2340: the atom of 2341 sets layout 1, of 2342 layout 0; qel_res_mauvais_type (10) else.
qel_res numerique_disposition(Value* layout);
// Built-in 447: the bank and the list of what is stored, or the atom of 715
// and [] when nothing is prepared.
qel_res numerique_etat_builtin(Value* bank, Value* done);
// Built-in 446: releases the computation and frees the polynomial the
// argument holds when it is a live handle. Always 1.
qel_res numerique_libere(Value* handle);
// Built-in 450: does nothing.
qel_res numerique_rien(Value* ignored);

// The module's built-ins, in registration order.
std::span<const BuiltinRow> numerique_lignes();

// Forgets the state (the engine is being discarded).
void numerique_reset_module();
