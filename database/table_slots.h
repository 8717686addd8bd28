// Slot messages on the rows of table-backed classes: reads, writes, clears and
// literals of columns, and the link operations (to one, to many, many to
// many, computed and cached values).
#pragma once
#include "database/table_records.h"

// Origins of a value read from a row.
inline constexpr u32 kOrigineColonne = 0, kOrigineCache = 1, kOrigineCalcul = 2, kOrigineDefaut = 3,
                     kOrigineBase = 4;

// The list and text services of the built-in library the slot messages use:
// qel_masque_liste (built-in 2539) and the value formatter (built-in 315),
// installed by the system; until then dates and bit masks answer qel_res_non_disponible (46).
struct TableServices {
  qel_res (*masque_liste)(qel_mot_contexte, Value* masque, Value* compte, Value* liste);
  qel_res (*format)(qel_mot_contexte, Value* source, Value* format, Value* out);
};
void qel_table_installe_services(const TableServices& s);

// A message to a row: (instance, slot name, selector atom, value, origin out).
// Selectors: object atoms 9 read, 10 read all (links), 11 SQL literal
// (columns), 13 write, 16 connect, 17 disconnect (links), 20 clear, 52 read
// with origin. 1; 0 no row, a deleted row, no value; 10 bad selector or slot
// name; qel_res_mauvaise_sorte (11), qel_res_hors_index (23) for stored values that do not fit
// their column; the conversion's, store's and triggers' codes (a write that fails leaves the slot
// as it was).
qel_res qel_sql_lit_slot(qel_mot_contexte, Value* instance, Value* slot, Value* selecteur,
                         Value* valeur, u32* origine);
// The method seam's form: the work Value is not used.
qel_res qel_sql_lit_slot_seam(qel_mot_contexte, Value* instance, Value* slot, Value* selecteur,
                              Value* valeur, Value* travail);

// Reads or writes column k of the instance's row as the read and write
// selectors do; the index serves where a column is named by a string (the
// key columns of a sub-table). 23 for an index outside the columns; else as
// qel_sql_lit_slot.
qel_res qel_table_lit_colonne(qel_mot_contexte, Value* instance, i32 k, Value* out);
qel_res qel_table_ecrit_colonne(qel_mot_contexte, Value* instance, i32 k, Value* valeur);
// Runs the triggers of column k for the row. 1 or the first other answer.
qel_res qel_table_declencheurs_colonne(qel_mot_contexte, const RowLocator* loc, i32 k,
                                       Value* instance);
// The key of the row of a one-key class, copied into out; 0 otherwise.
qel_res qel_table_cle_ligne(const RowLocator* loc, Value* out);
// Reads or writes a slot of a row by object-atom selector cell.
qel_res qel_table_envoie(qel_mot_contexte, Value* instance, const Value* slot, u32 selecteur,
                         Value* valeur, u32* origine = nullptr);
