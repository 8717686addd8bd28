// Lines and field layouts: reading lines of file objects and splitting them
// into fields (359 to 363, 367), writing lines built from fields (365, 366),
// and the field routines beneath them.
#pragma once
#include <string>

#include "engine/values/values.h"

// Longest line-end text of the write built-ins.
inline constexpr u32 kFinLigneMax = 55;

// Extraction modes of qel_extrait_champ.
enum class Extraction { Mot, Reste, Brut, Compacte, MotCite };

// Extracts a field's text from buf (NUL-terminated) from byte start, at most
// limit bytes when limit is not negative. *end receives where it stopped,
// *found whether a character other than the separator was met (any
// character for Brut). 1; 0 for a packed field that begins with neither '&'
// nor '@'.
qel_res qel_extrait_champ(Extraction mode, const char* buf, u32 start, i32 limit, u32* end,
                          bool* found, std::string* out);

// Reads one field of format (an atom or a list of alternatives) from the
// current buffer into out, from *pos (p and w: width or columns, -1 when
// absent); *pos moves on. *found tells whether a field was there; with fill
// a missing one gets the format's zero and counts as found. 1; 0 when a
// given out differs, or for a refused width; qel_res_mauvais_type (10) for a format of another
// kind.
qel_res qel_lit_champ(const Value* format, Value* out, i32 p, i32 w, u32* pos, bool* found,
                      bool fill);
// Writes one value in format (an atom, a picture string or a list of
// alternatives) into line (p and w: width or columns, -1 when absent). 1;
// the format's code otherwise (line unchanged).
qel_res qel_ecrit_champ(const Value* format, const Value* value, i32 p, i32 w, std::string* line);
// Places a field's bytes into line: at column p, w - p wide (w given); at
// the end, p wide (p given); else at the end as wide as the bytes. A text
// too wide becomes '*'s; a narrower one is padded with spaces. 1; 0 when
// it would pass the line buffer.
qel_res qel_place_champ(const std::string& bytes, i32 p, i32 w, std::string* line);

// Built-ins reading a line: 359 and 360 from the default input, 361 and 362
// from a file object; 360 and 362 take a read format (free: a line, an
// overlong one dropped; a string or file object: the sink of an overlong
// line; a short integer N: a record of N bytes). The read status gets the
// data atom, the end atom at end of file, or the bytes an overlong line took
// as a long integer; the line is then split by the layout into values.
qel_res qel_lit_ligne_defaut(qel_mot_contexte, Value* layout, Value* values, Value* status,
                             Value* split);
qel_res qel_lit_ligne_defaut_format(qel_mot_contexte, Value* layout, Value* values, Value* status,
                                    Value* split, Value* format);
qel_res qel_lit_ligne_objet(qel_mot_contexte, Value* object, Value* layout, Value* values,
                            Value* status, Value* split);
qel_res qel_fichier_lit_ligne(qel_mot_contexte, Value* object, Value* layout, Value* values,
                              Value* status, Value* split, Value* format);
// Built-in 363: splits the last line read again by another layout.
qel_res qel_decoupe_ligne(qel_mot_contexte, Value* layout, Value* values, Value* split);
// Built-in 367: splits a text (a string of fewer than 2800 bytes; trailing
// CR and LF dropped) by the layout.
qel_res qel_decoupe_chaine_separateur(qel_mot_contexte, Value* text, Value* layout, Value* values);
// Built-ins 365 (default output) and 366 (file object): builds one line from
// the values by the layout and writes it with its line end (free CR LF, a
// string, or the CR LF, LF, CR and none atoms) in one write; a failing field
// writes nothing.
qel_res qel_ecrit_ligne_defaut(qel_mot_contexte, Value* layout, Value* values, Value* end);
qel_res qel_fichier_ecrit_ligne(qel_mot_contexte, Value* object, Value* layout, Value* values,
                                Value* end);
