// Parity of whole numbers, the extremes of a list of numbers, a name not yet
// in a list of names, and bit masks as lists of flags or selected elements.
#pragma once
#include "engine/values/values.h"

// Comparison codes of qel_extremum_liste (those of qel_compare_valeurs).
inline constexpr u32 kExtremumMinimum = 4;  // best > element: the element replaces it
inline constexpr u32 kExtremumMaximum = 6;  // best < element

// 410: the even or odd atom of a whole number (short, long, whole real of
// magnitude up to 1e14, decimal whose fraction digits are all 0) unified with
// A2. 0 for other numbers and the three extended-real atoms; qel_res_mauvais_type (10) otherwise.
qel_res qel_parite(qel_mot_contexte, Value* nombre, Value* resultat);

// The first smallest (code 4) or largest (code 6) number of a plain or large
// list unified with result. 0 for an empty list; qel_res_mauvais_type (10) for a non-list or an
// element that is not a number.
qel_res qel_extremum_liste(qel_mot_contexte, u32 code, Value* liste, Value* resultat);
qel_res qel_minimum_liste(qel_mot_contexte, Value* liste, Value* resultat);  // 1770
qel_res qel_maximum_liste(qel_mot_contexte, Value* liste, Value* resultat);  // 1771

// 2564: A1 itself when no element of the list A2 has its text; otherwise the
// string of A1's text without trailing digits followed by the first k = 2,
// 3, ... that makes a text absent from the list. Strings and atoms compare
// by text; other elements never match. 10 for a non-list, or for an A1 that
// is neither string nor atom and is present in the list.
qel_res qel_nom_unique(qel_mot_contexte, Value* nom, Value* noms, Value* resultat);

// 2539: A1 bound: the mask (a number, as a long integer) turned into the
// list of 1/0 flags of its first `count` bits (31 for a free A2) or into the
// elements of the list A2 whose bit is set (element i takes bit i mod 32).
// A1 free: the list A3 of fewer than 32 flags, or of elements of the list A2
// (each setting the bit of its position mod 32), turned into a mask unified
// with A1. 10 for wrong kinds and absent elements; qel_res_hors_index (23) for a count past the
// plain-list limit; 7 where a short integer is read out of range.
qel_res qel_masque_liste(qel_mot_contexte, Value* masque, Value* compte, Value* liste);
