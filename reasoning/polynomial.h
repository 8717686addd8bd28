// Boolean polynomials: the record and its term storage (inline up to 1024
// terms, chunks of 1024 beyond), the record's cursor, and the checked handles
// through which rules hold polynomials.
#pragma once
#include <cstdint>
#include <vector>

#include "base/value.h"

using i64 = int64_t;
using u64 = uint64_t;

// What a term is.
enum TermKind : i32 {
  kTermeRetire = -2,  // removed; its sub-polynomial is freed at the next compaction
  kTermeVide = -1,    // empty slot, or a term removed and not yet compacted away
  kTermeAtome = 0,    // an atom, or a number
  kTermeCrochet = 1,  // a bracket: the term owns its sub-polynomial
  kTermeAlias = 2,    // a reference to an alias (its 0-based index in the table)
  kTermeVrai = 4,     // the constant true, printed "ET"
  kTermeFaux = 5,     // the constant false, printed "OU"
};

struct PolynomialRecord;

struct PolynomialTerm {
  i32 kind = kTermeVide;
  u32 data = 0;
  // An atom term that holds a number rather than an atom's data word.
  bool nombre = false;
  // The sub-polynomial of a bracket (or of a removed bracket), else nullptr.
  PolynomialRecord* sub = nullptr;
};

inline constexpr i32 kTermesParChunk = 1024;
// The chunk table is one engine-sized block of {block, first term} entries.
inline constexpr i32 kChunksMax = 32756 / 8 - 1;

// One polynomial level. A record is also the polynomial's cell: the handle
// of a root and the term of a bracket designate the record itself, and an
// operation that replaces a level's content exchanges records' contents.
struct PolynomialRecord {
  i32 count = 0;
  PolynomialTerm* cursor = nullptr;
  i32 cursor_index = 0;
  // Root: the innermost open bracket (itself when none); a bracket's
  // sub-polynomial: the enclosing polynomial.
  PolynomialRecord* link = nullptr;
  i32 cursor_chunk = 0;
  i32 cursor_offset = 0;
  bool chunked = false;
  std::vector<PolynomialTerm> inline_terms;
  std::vector<std::vector<PolynomialTerm>> chunks;

  PolynomialTerm& term(i32 i) {
    return chunked ? chunks[static_cast<size_t>(i / kTermesParChunk)]
                           [static_cast<size_t>(i % kTermesParChunk)]
                   : inline_terms[static_cast<size_t>(i)];
  }
};

// ---- Storage ----

// A new record of n empty terms (inline for n <= 1024, chunked beyond), its
// link on itself. 1; qel_res_memoire (12) when the chunk table would pass its block limit.
qel_res polynome_alloue(PolynomialRecord** out, i32 n);
// Sets the term count to m: the first min(count, m) terms stay, new ones are
// empty, terms cut off are dropped without freeing (callers move or free
// them first). A record grown past 1024 terms becomes chunked and stays so.
// The cursor is not kept. 1, or qel_res_memoire (12) as polynome_alloue.
qel_res polynome_agrandit(PolynomialRecord* p, i32 m);
// Frees the terms' storage and every sub-polynomial of a bracket or removed
// bracket, recursively; the record is left with no term.
void polynome_libere(PolynomialRecord* p);
// polynome_libere, then the record itself.
void polynome_supprime(PolynomialRecord* p);
// Exchanges the contents of two records; each keeps its own link.
void polynome_echange(PolynomialRecord* a, PolynomialRecord* b);

// ---- Cursor ----

// Rewinds the cursor: index 0, on the first term when there is one.
void polynome_rembobine(PolynomialRecord* p);
// Cursor on term i: 1, or qel_res_hors_index (23) when i is not below the count.
qel_res polynome_positionne(PolynomialRecord* p, i32 i);
// Moves the cursor to the next term; on the last term it stays.
void polynome_suivant(PolynomialRecord* p);
// The record of a live polynomial handle (tag 11) with its cursor rewound:
// 1, or qel_res_mauvais_type (10) for any other value (forged, freed, another kind of handle).
qel_res polynome_ouvre(const Value* handle, PolynomialRecord** out);
// The record of a sub-polynomial with its cursor rewound. Always 1.
qel_res polynome_ouvre_cellule(PolynomialRecord* p, PolynomialRecord** out);
// Rewinds and gives the count and the cursor. Always 1.
qel_res polynome_ouvre_compte(PolynomialRecord* p, i32* count, PolynomialTerm** cursor);
// Ends an iteration begun with polynome_ouvre; nothing to do.
void polynome_ferme(const Value* handle);

// The same operations under the names the numeric module calls them by.
inline qel_res polynome_curseur(const Value* handle, PolynomialRecord** out) {
  return polynome_ouvre(handle, out);
}
inline qel_res polynome_curseur_produit(PolynomialRecord* product, PolynomialRecord** out) {
  return polynome_ouvre_cellule(product, out);
}
inline void polynome_curseur_suivant(PolynomialRecord* p) { polynome_suivant(p); }
inline void polynome_ferme_curseur(const Value* handle) { polynome_ferme(handle); }

// ---- Handles ----

// Registers a root record and gives the handle number a rule holds. 1, or
// the handle table's code (the record is then not registered).
qel_res polynome_enregistre(PolynomialRecord* p, u32* handle);
// The record of a live polynomial handle Value (tag 11): 1, or qel_res_mauvais_type (10).
qel_res polynome_de_handle(const Value* handle, PolynomialRecord** out);
// Frees a live polynomial handle's polynomial and the handle; any other value
// is left alone.
void polynome_efface(const Value* handle);
inline void polynome_libere_valeur(const Value* handle) { polynome_efface(handle); }
// Polynomials registered and not yet freed (tests).
u32 polynome_nombre_vivants();
// Frees every registered polynomial and forgets the registry (the engine is
// being discarded).
void polynome_reset_registre();
