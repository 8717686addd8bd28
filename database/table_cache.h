// Row data of table-backed classes: the cache generation, the per-row blocks
// of link cells (RowCache), the accessors of row values, and the registry of
// the banks that are open.
#pragma once
#include "database/table_records.h"

// A cell of a RowCache block: the status word, then the cached Value.
struct CelluleLien {
  u32 statut;
  Value valeur;
};
static_assert(sizeof(CelluleLien) == 12);
struct RowCacheHeader {
  u32 self;
  u32 cellules;
};
static_assert(sizeof(RowCacheHeader) == 8);

// Cell status: the generation in the low 28 bits; bit 29 marks a cached
// value, bits 28 and 29 together a value filled from a fetch.
inline constexpr u32 kGenerationMasque = 0x0FFFFFFF;
inline constexpr u32 kCelluleCachee = 0x20000000;
inline constexpr u32 kCelluleLue = 0x30000000;
// The generation restarts at 1 when it reaches this value.
inline constexpr u32 kGenerationLimite = 0x8000000;

// Where the generation word lives (the start values of the object-atom
// record); the module's start-up points it there. Before that a word of this
// module is used.
void qel_table_installe_generation(u32* mot);
u32 qel_table_generation();
// Bumps the generation; at its limit it restarts at 1 and every cached cell
// of every open bank is emptied. 1 or the walk's first other code.
qel_res qel_table_nouvelle_generation();

// Makes a block of (link count) empty cells and stores it into the free slot
// as a long integer carrying its address. 1 or the allocator's code.
qel_res qel_table_cree_bloc_liens(const TableDescriptor* d, Value* slot);
// Frees the blocks of a list of them (their cells' Values first), then
// releases the list. 1 or the first list step's code.
qel_res qel_table_libere_blocs_liens(Value* liste);
// A copy of a list of blocks into the free out: new blocks whose cells hold
// the status words and copies of the values; a Value that is no list is
// copied as it stands. 1 or the allocator's code (nothing kept then).
qel_res qel_table_copie_blocs_liens(const Value* liste, Value* out);
// The cell of a link of the locator's row in a block list (element 4 or 7).
// qel_res_mauvaise_sorte (11) for index -1; 10 not a list; 23 row out of range.
qel_res qel_table_cellule_lien(const RowLocator* loc, i32 index, Value* liste, CelluleLien** out);
// The same; 0 (no cell) when the list is free.
qel_res qel_table_cellule_lien_existante(const RowLocator* loc, i32 index, Value* liste,
                                         CelluleLien** out);
// The slot of a column in the row's value list, making the list (one free
// element per row) or the row's list (count free Values) when missing. 11 for
// index -1.
qel_res qel_table_place_valeur(const RowLocator* loc, i32 colonnes, i32 index, Value* liste,
                               Value** out);
// The slot of a column, creating nothing: qel_res_mauvaise_sorte (11) for index -1, a free list or
// a free row element.
qel_res qel_table_valeur_colonne(const RowLocator* loc, i32 index, Value* liste, Value** out);
// Stores a value into a row slot, bumping the generation unless the slot
// already holds it. 1 or the failing step's code.
qel_res qel_table_ecrit_valeur(qel_mot_contexte, Value* valeur, Value* slot);

// Registers the class under the bank (free bank: 0), once. 1; qel_res_mauvais_type (10) for a bank
// that is not a short integer; or a list step's code.
qel_res qel_table_enregistre_banque(const Value* classe, Value* banque);
// Removes the class from the bank's registry element. 1 or a list step's code.
qel_res qel_table_oublie_banque(const Value* classe, Value* banque);
// Calls fn on every registered (class, bank) in bank then registration order;
// free elements are passed over. 1 or the first other answer of fn.
using qel_pas_banque_fn = qel_res (*)(const Value* classe, i32 banque);
qel_res qel_table_parcourt_registre(qel_pas_banque_fn fn);
