// dBASE III tables (.DBF): built-in 2105 gives a file's header facts and
// field descriptions, built-in 2106 reads a range of its records.
#pragma once
#include "engine/values/values.h"

// Built-in 2105 (file, fields, header, option): file a string or an atom's
// name; header unified with [version, last update as a long day number (a
// date the calendar refuses leaves it free), record count as a long
// integer]; fields with one [name, type atom, size] per field, size the
// length as a short integer, or [length, decimals] for a number field when
// option (free, the decimals atom, or a list of it) asks for decimals.
// qel_res_mauvais_type (10) for a bad option, a name of another kind or a type other than C, D, L,
// N; 0 when the file cannot be opened or ends inside the header; qel_res_format (33) for a
// header whose lengths disagree.
qel_res qel_dbf_selection(qel_mot_contexte, Value* file, Value* fields, Value* header,
                          Value* option);
// The 3-argument form: a free option.
qel_res qel_dbf_selection_3(qel_mot_contexte, Value* file, Value* fields, Value* header);

// Built-in 2106 (file, chunk, selection, first, last, records): reads
// records first..last (free: 0 and the last record; a last beyond the file
// is lowered) into lists of one element per place of the selection (free:
// every field), unified with records as one flat list (at most 8000 records)
// or, for a numeric chunk size N, as lists of at most N records. Numbers
// are reals, texts lose their trailing spaces, logicals are the true and
// false atoms, dates long day numbers; empty or unreadable values are left
// free. A file without records gives []. 10 for bad bounds or selection
// kinds, 0 for an unknown field name or a number field holding no number,
// qel_res_indisponible_13 (13) for a list in the selection; the codes of 2105 for the file.
qel_res qel_dbf_lit(qel_mot_contexte, Value* file, Value* chunk, Value* selection, Value* first,
                    Value* last, Value* records);
