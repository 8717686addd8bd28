// The engine memory set-up: every pool and table of the engine prepared in
// one fixed order, and the steps later modules add to it.
#pragma once
#include "base/value.h"

// Prepares every pool and table of the engine, in its fixed order; 1 or the
// first failing code. Later modules add their own steps through
// qel_ajoute_etape_memoire before it runs.
qel_res qel_init_memoire();
// Places of qel_init_memoire where added steps run: after the byte-block kind
// table, and after the atom record pages.
inline constexpr u32 kEtapeApresSortes = 0;
inline constexpr u32 kEtapeApresPagesAtomes = 1;
inline constexpr u32 kPlacesEtapesMemoire = 2;
// Most steps added at one place.
inline constexpr u32 kEtapesParPlace = 4;
using qel_etape_memoire_fn = qel_res (*)();
// Adds a step at a place; the steps of a place run in the order they were
// added, each once (adding it again changes nothing). 1; qel_res_hors_index
// (23) for an unknown place; qel_res_memoire (12) when the place is full.
qel_res qel_ajoute_etape_memoire(u32 place, qel_etape_memoire_fn step);
// Runs the steps added at a place, in order, while they answer 1; 1 or the
// first other code.
qel_res qel_lance_etapes_memoire(u32 place);
// Forgets every step added and that the set-up ran: the state of a fresh
// process.
void qel_reset_etapes_memoire();
// True once qel_init_memoire has succeeded.
bool qel_memoire_prete();
