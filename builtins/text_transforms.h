// Text transforms of the value conversion built-in (case changes, accent
// codes, HTML, URL and UTF-8 decoding, quoting, line breaks, identifiers,
// lines) and its list operations on texts (substring, character code,
// padding).
#pragma once
#include "engine/values/values.h"

// When the atom names a text transform: runs it on the string source, puts
// its code in *r and answers true; false for any other atom. The new text
// (or list of lines) is unified with result. 12 for a text past the string
// limit; qel_res_mauvais_type (10) for a URL escape of the byte 0... (see docs/values-as-text.md);
// qel_res_non_disponible (46) for the word split, whose module is not built.
bool qel_transforme_texte(qel_mot_contexte, const Value* atome, Value* source, Value* result,
                          qel_res* r);

// The list operations [substring atom, S] / [substring atom, S, E],
// [code atom, I] and [pad atom, W, A] on a string source. 10 for a bad first
// element, a negative position, an index past the end, a width outside
// 0..16000 or a bad alignment atom; qel_res_hors_limite (7) for a number outside 16 bits.
qel_res qel_operation_liste_texte(qel_mot_contexte, Value* source, Value* format, Value* result);
