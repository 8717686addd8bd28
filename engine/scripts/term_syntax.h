// The term syntax over the reader's tokens: terms, lists and compounds, and
// the reader's error reports. The token reader calls back into it for the
// parts of a token that are terms themselves.
#pragma once
#include "engine/scripts/reader.h"

// Reads one term (a token, a list, a compound, then an infix operator
// outside expression mode) into a free slot. At the end of input the slot
// stays free. 1 or the stopping code; a term nested inside more than
// kProfondeurTermeMax others reports error 27 with its line and stops the
// reading with 12.
qel_res qel_lit_terme(LecteurEtat* s, Value* out);

// Reads a list from its '[' (the current character) into a free slot:
// terms separated by ',' up to ']' ("[]" is the empty list); errors 14 and
// qel_res_pas_instance (15). 1 or the stopping code.
qel_res qel_lit_liste(LecteurEtat* s, Value* out);
// Reads the arguments of a compound from its '(' (the current character)
// into a free slot, with the functor atom given: terms separated by ',' up
// to ')'; errors 17, 18 and 19. "f()" is the atom f. 1 or the stopping code.
qel_res qel_lit_compose(LecteurEtat* s, const Value* functor, Value* out);
// Reports reader error n on the current line as message 12/6 (12/7 for
// errors 11, 14, 17 and 26) with [line, text of message 12/n] or, with a
// value, [line, text of message 12/n, value]; counts it in s->erreurs.
// Only the first error of a clause is reported (s->clause_signalee): what
// follows a mistake in the same clause is its consequence, not a new one.
void qel_erreur_lecteur(LecteurEtat* s, i32 n, const Value* value);
// The same, reported on the given line (where an unclosed string or
// comment starts).
void qel_erreur_lecteur_ligne(LecteurEtat* s, i32 n, u32 ligne, const Value* value);
// Reader errors of this system beyond the fixed numbered ones.
inline constexpr i32 kErrChaineOuverte = 160;      // string not closed
inline constexpr i32 kErrCommentaireOuvert = 161;  // comment not closed
inline constexpr i32 kErrTropDeClauses = 162;      // a procedure past 8000 clauses
inline constexpr i32 kErrTropDeProcedures = 163;   // a script past 8000 procedures
inline constexpr i32 kErrClauseTropGrande = 164;   // a body or list past 8187 elements
