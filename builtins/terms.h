// Term and type built-ins: atoms as kind and name text or character codes,
// strings as character codes, numbers as text, the type atom of a value,
// compound terms split and built, procedure arities and clauses, and the
// switch that turns call errors into failures.
#pragma once
#include "engine/values/values.h"

// Longest atom name built from a text or codes (the engine's own bound).
inline constexpr u32 kNomAtomeMax = 254;
// Highest atom kind: the kind + 1 is the stored name's leading byte.
inline constexpr i32 kGenreAtomeMax = 254;

// 133: A1 bound: its kind (short) and name text (string) unified with A2 and
// A3. A1 free: the atom of the string A3, of kind A2 (free: 0). 10 for wrong
// kinds; qel_res_mauvaise_sorte (11) for a kind outside 0..254; qel_res_trop_long (9) for a name
// past 254 characters.
qel_res qel_atome_genre_nom(qel_mot_contexte, Value* atome, Value* genre, Value* nom);
// 134: the kind of an atom, or the bank of a long-instance reference
// [model, bank, index]; qel_res_mauvais_type (10) for other values.
qel_res qel_genre_atome(qel_mot_contexte, Value* atome, Value* genre);
// 138: a number written as text, or a free A1 read from the text A2 (real
// when the text holds the decimal separator, else integer).
qel_res qel_nombre_texte(qel_mot_contexte, Value* nombre, Value* texte);
// 141: the type atom of A1's tag unified with A2, or, with A2 the number-test
// atom, 1 for a number and 0 for another value; qel_res_mauvaise_sorte (11) for tags without a
// type.
qel_res qel_type_valeur(qel_mot_contexte, Value* valeur, Value* type);
// 142: A1 bound: converted to a real into A2; A1 free: A2 converted to the
// smallest whole-number kind into A1 (qel_res_mauvais_type (10) when A2 is free too).
qel_res qel_valeur_texte(qel_mot_contexte, Value* valeur, Value* converti);
// 143: a compound term split into functor and argument list, or built from
// them when A1 is not a compound term.
qel_res qel_decompose_terme(qel_mot_contexte, Value* terme, Value* foncteur, Value* arguments);
// 152: an atom as kind and list of character codes, or back. Codes are
// 1..255: a code 0 would end the name early, so it fails like any code
// outside that range. 11 for a kind outside 0..254; 9 past 254 characters.
qel_res qel_atome_codes(qel_mot_contexte, Value* atome, Value* genre, Value* codes);
// 153: a string as a list of character codes (1..255), or back.
qel_res qel_texte_codes(qel_mot_contexte, Value* texte, Value* codes);
// 167: the on atom turns call errors into failures, the off atom turns that
// back off, other atoms change nothing; qel_res_mauvais_type (10) for a non-atom.
qel_res qel_trace(qel_mot_contexte, Value* atome);
// 1983: the declared argument count of a procedure or built-in ([c1, c2] for
// a built-in with two counts), or a compound term's arity.
qel_res qel_arite(qel_mot_contexte, Value* procedure, Value* nombre);
// 1984: a script procedure's clause heads and bodies as two lists, their
// variables unbound (the stored clauses are never touched).
qel_res qel_clauses_procedure(qel_mot_contexte, Value* procedure, Value* tetes, Value* corps);
