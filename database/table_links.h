// Sub-table and long-value links of table-backed classes: sub-rows gathered
// into the owner's cell, the cell written or cleared, long values read from
// their table or mirrored object on demand and written back by a bank write
// when they changed, with the two statements that do it.
#pragma once
#include "database/table_records.h"

// Cell 0 of a sub-table link's [flag, values] cell: 1 when the values are what
// the sub-rows hold, 0 when a write or a clear is still to be carried to them.
inline constexpr i32 kSousTableLue = 1, kSousTableEcrite = 0;
// Positions of the sub-rows of a sub-table with a second key column.
inline constexpr i32 kPositionsMax = 8000;
// Modes of qel_lien_ecrit_sous_table.
inline constexpr u32 kSousTableEcrit = 0, kSousTableEfface = 1;

// A message to a slot of a mirrored object (selectors 9 read, 13 write, 20
// clear): through its methods when the slot has some; a plain slot answers
// no message, so it is read, written or removed as it stands. 10 for another
// selector; else the message's or slot operation's code.
qel_res qel_table_message_objet(qel_mot_contexte, Value* objet, const Value* slot, u32 selecteur,
                                Value* valeur);

// "UPDATE T SET C=? WHERE <key as last read or written>" with C the link's
// long-value column and the value bound: a free value or an atom as NULL, a
// byte buffer (or a string, on a link of bytes) as binary data, a string on a
// link of text as text. 1 when exactly one row changed, and also, doing
// nothing, for a class without table name; 0 when the database refuses it or
// it changes no row or several; qel_res_mauvaise_sorte (11) for a class without exactly one key
// column; qel_res_mauvais_type (10) for a value of another kind.
qel_res qel_sql_update_long(qel_mot_contexte, const RowLocator* loc, const LinkRecord& l,
                            const Value* valeur);
// "SELECT C FROM T WHERE <key>": the value of the row's column C, as a byte
// buffer (tag 13) or a string (tag 3); free for NULL. 1; 0 for a class
// without table name, a refused statement, no row or several; qel_res_mauvaise_sorte (11) for a
// class without exactly one key column; the backend's codes.
qel_res qel_sql_select_ligne(qel_mot_contexte, const RowLocator* loc, const Value* colonne, u32 tag,
                             Value* out);

// A stored cell of a sub-table or long-value link read by selector 9 or 10
// (the cell holds a value): a sub-table cell must be [flag, values] (qel_res_mauvaise_sorte (11)
// otherwise) and answers its values when bound; a long value answers itself
// unless it is an atom (the absent-value marker). 0 for the read-all
// selector and for no value.
qel_res qel_lien_cellule(qel_mot_contexte, const LinkRecord& l, bool tous, const Value* cellule,
                         Value* out);

// The sub-rows of the row's sub-table, unified with out as a list of lists of
// the sub-table's value columns: on an SQL bank from the live rows of the
// sub-table class's bank whose first column holds this row's key (a row
// carrying a position goes at that position, the list grown with free
// elements); on an object bank the slot of the row's mirrored object. The
// row's cell receives [1, list]. 1; 0 no key value, a closed sub-table bank or
// no value; qel_res_mauvaise_sorte (11) for a class without key column or a position outside
// 0..7999; the reads' codes.
qel_res qel_lien_lit_sous_table(qel_mot_contexte, RowLocator* loc, const LinkRecord& l, Value* out);
// Mode 0: the value (free, or a list of sub-rows, each a list of at most the
// sub-table's column count of values) put into the row's cell as [0, value],
// to be carried to the sub-rows by the next bank write; mode 1: [0, free].
// 1; qel_res_mauvais_type (10) for a value of another shape, 11 for more sub-rows than positions or
// another mode; the cell unchanged on failure.
qel_res qel_lien_ecrit_sous_table(qel_mot_contexte, RowLocator* loc, const LinkRecord& l,
                                  const Value* valeur, u32 mode);

// The long value of the row: the value its cell holds, else read from the
// table (form 0 bytes, form 1 text) or from the mirrored object, the copy
// kept in the row's current and last written cells. 1; 0 for the marker or
// NULL (the marker then kept, so that the next read does not ask again); a
// failing read's code, the cells emptied and out unified with the marker.
qel_res qel_lien_lit_long(qel_mot_contexte, RowLocator* loc, const LinkRecord& l, Value* out);
// Stores a long value into the row's cell: a free value or an atom keeps the
// marker. 1; qel_res_mauvais_type (10) for another kind (a byte buffer on a link of text
// included), the cell unchanged.
qel_res qel_lien_ecrit_long(qel_mot_contexte, RowLocator* loc, const LinkRecord& l,
                            const Value* valeur);
// Puts the marker into the row's cell; nothing when the bank keeps no cells.
qel_res qel_lien_efface_long(RowLocator* loc, const LinkRecord& l);

// The bank write's part for the row's cached and long-value links (kinds 5
// and 7): a link whose current cell differs from its last written one has
// that cell copied over, and a changed long value is written to the row's
// table or mirrored object (the class's change mask then ORed into the bank's
// flags). *ecrit becomes true when a long value was written. 1 or the first
// failing write's code.
qel_res qel_table_ecrit_liens(qel_mot_contexte, const RowLocator* loc, bool* ecrit);
