// Label pictures (E), N pictures, the label-table bank (built-in 1719) and
// the picture builder (built-in 1724).
#pragma once
#include <string>

#include "engine/values/values.h"

// The E picture writer: the label of the value in the label table named
// `nom` (an instance of the label-table model in the label-table bank), or
// the value written by "F" when no table has that name; the text of message
// 10/1100 when no entry answers. 1; qel_res_mauvais_type (10) for a bad last entry or a pair whose
// label is no text; qel_res_mauvaise_sorte (11) for a held label that is no text.
qel_res qel_ecrit_libelle(const char* nom, double valeur, std::string* out);

// The N picture writer: integer and fraction digits, the picture (its
// letter, then positions 1 to 7, then the unit), the sign character. 1; 0
// for a picture under 8 characters (nothing past it is read) or a position
// holding a character outside its list.
qel_res qel_ecrit_image_n(const char* entier, const char* fraction, const char* image, char signe,
                          std::string* out);

// Built-in 1719: a short integer sets the label-table bank; a free argument
// is unified with the current setting. 10 for another kind.
qel_res qel_parametre_format(qel_mot_contexte, Value* banque);

// Built-in 1724 (unused, picture, kind, description): a free picture is built
// from the kind atom and description; a string picture is described. 10 for
// a wrong kind atom or description; qel_res_hors_limite (7) for a count outside 0..32767.
qel_res qel_construit_format(qel_mot_contexte, Value* a1, Value* image, Value* sorte,
                             Value* description);
