// List built-ins: appending, insertion, element access and search, removal,
// counts, resizing, replacement and creation of plain and large lists.
#pragma once
#include "engine/values/lists.h"

inline constexpr u32 kTexteChaine = 3;  // qel_liste_vers_texte: a string
inline constexpr u32 kTexteAtome = 5;   // qel_liste_vers_texte: an atom

// ---- Shared routines ----

// Inserts a copy of value after the last element of a plain or large list.
// 1; qel_res_mauvais_type (10) when list is not a list; qel_res_hors_index (23) when a plain list
// already holds 8000 elements; qel_res_memoire (12) when memory runs out. The list is unchanged on
// failure.
qel_res qel_liste_ajoute(Value* list, Value* value, u32 flag);
// Appends copies of every element of other (plain or large list) to list,
// growing list once. An empty other succeeds at once. A failing copy is traced
// on channel 0 with its index and its code returned; the earlier copies stay,
// the later cells stay free. 10 when either is not a list.
qel_res exec_append_list(Value* list, const Value* other, u32 flag);
// Joins the printed texts of a plain list's elements (nothing between them)
// into out: kind 3 a string, kind 5 an atom unless an element was a string.
// qel_res_mauvais_type (10) when list is not a plain list.
qel_res qel_liste_vers_texte(Value* list, Value* out, u32 kind);

// ---- Built-in handlers (arguments as the rules give them) ----

// 128: appends the copies of A2's elements (A2 a list) or a copy of A2.
qel_res qel_ajoute_liste(qel_mot_contexte, Value* list, Value* value);
// 129: inserts a copy of A2 into the plain list A1: A3 free at the end, an atom
// or list of criteria at its sorted place, a number at that index.
qel_res qel_insere_element(qel_mot_contexte, Value* list, Value* value, Value* position);
// Step of 129: the insertion index chosen by position, then the insertion.
qel_res qel_insere_element_position(Value* list, Value* value, Value* position, i32* index,
                                    u32 flag);
// 132: the joined texts of A1's elements as an atom (or string) put into A2,
// released first when bound.
qel_res qel_concatene_liste(qel_mot_contexte, Value* list, Value* out);
// 139, three arguments: element access by index or IndexPath, or search.
qel_res qel_element_liste(qel_mot_contexte, Value* element, Value* index, Value* list);
// 139, four arguments: filter by pattern, or pick by positions.
qel_res qel_elements_liste_filtre(qel_mot_contexte, Value* pattern, Value* elements,
                                  Value* positions, Value* list);
// 140: index of the atom A1 in A3 (A2 free), or test of the element at A2.
qel_res qel_position_atome(qel_mot_contexte, Value* atom, Value* position, Value* list);
// 144: removes the first occurrence of an atom, or the element at an index.
qel_res qel_supprime_element(qel_mot_contexte, Value* list, Value* what);
// 145: element count (short for a plain list, long for a large list).
qel_res qel_longueur_liste(qel_mot_contexte, Value* list, Value* count);
// 148: changes the element count of A1 by the delta A2.
qel_res qel_longueur_fixe(qel_mot_contexte, Value* list, Value* delta);
// 149: replaces an element (index) or elements (IndexPath) of a plain list by
// a copy of A1.
qel_res qel_remplace_element(qel_mot_contexte, Value* value, Value* where, Value* list);
// 150: A1 free becomes a plain list of A2 free elements (A2 a short integer or
// a plain list). A1 bound or A2 of another kind: 10; a negative count: 11.
qel_res qel_cree_liste(qel_mot_contexte, Value* slot, Value* count);
// 151: the same for a large list (A2 short or long integer, list or large
// list).
qel_res qel_cree_grande_liste(qel_mot_contexte, Value* slot, Value* count);
// 2560: element count of a list or large list, or byte count of a byte buffer.
qel_res qel_taille_valeur(qel_mot_contexte, Value* v, Value* size);
