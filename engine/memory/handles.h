// Engine handle table: the checked numbers that stand for engine addresses
// wherever a rule can read or write them as integers.
//
// A handle number packs a table index and the entry's generation; it is
// always a positive 32-bit integer of at least kHandleIndexLimit, so 0, small
// numbers and negative numbers are never handles. Looking a number up checks
// the index, the generation and the kind in constant time; a forged, stale or
// out-of-range number is refused and never turned into an address. The table
// itself lives in the engine arena (a paged array).
//
// Generations wrap after kHandleGenerationMax reuses of one index, so a number
// kept that long may designate a later target of the same kind: still a live
// one, never a wild address. Numbers hold only for the running process; the
// slots that keep them are not written to compiled files.
#pragma once
#include "base/value.h"

// What a handle designates; a lookup names the kind it expects.
enum HandleKind : u32 {
  kHandleLibre = 0,            // an unused entry
  kHandleTableauLong = 1,      // record array of a long-instance bank
  kHandleTableCategorie = 2,   // block of a message category
  kHandlePolynome = 3,         // polynomial of the reasoning module
  kHandleTableAlias = 4,       // alias table of the reasoning module
  kHandleConversationDde = 5,  // DDE client conversation (target: the host conversation)
  kHandleProcessus = 6,        // a started process (target: a block holding its id)
  kHandleIndexBanque = 7,      // storage of an ordinary model's bank index (a block)
  kHandleMatrice = 8,          // matrix of reals (target: its RealMatrix header)
  kHandleVecteur = 9,          // vector of reals (target: its RealVector header)
  kHandleConnexionOdbc = 10,   // ODBC connection (target: the database layer's record number)
  kHandleIndexLongue = 11,     // storage of a long-instance model's bank index (a paged array)
};

inline constexpr u32 kHandleIndexBits = 20;
inline constexpr u32 kHandleIndexLimit = 1u << kHandleIndexBits;  // most entries
inline constexpr u32 kHandleGenerationMax = 0x7FF;                // generations 1..2047, never 0

// A new handle of the kind for target (a non-null engine address). 1; qel_res_memoire (12) when
// every index is taken; the allocator's code when the table cannot grow.
qel_res qel_handle_cree(u32 kind, u32 target, u32* handle);
// The target of a live handle of the kind: 1, or qel_res_mauvais_type (10) for any other number
// (forged, freed, out of range, or of another kind); *target is then left.
qel_res qel_handle_cible(u32 handle, u32 kind, u32* target);
// Points a live handle of the kind at the new place of its target (a block
// that moved when resized). 1 or qel_res_mauvais_type (10) as qel_handle_cible.
qel_res qel_handle_deplace(u32 handle, u32 kind, u32 target);
// Frees a live handle of the kind: its number is refused from then on, also
// when its index is reused. 1 or qel_res_mauvais_type (10) as qel_handle_cible.
qel_res qel_handle_libere(u32 handle, u32 kind);
// Handles created and not yet freed, for tests.
u32 qel_handles_vivants();

// Forgets the table (engine memory is being discarded): the state of a
// fresh process.
void qel_reset_handles();
