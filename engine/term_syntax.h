// The term syntax over the reader's tokens: terms, lists and compounds, and
// the reader's error reports. The token reader calls back into it for the
// parts of a token that are terms themselves.
#pragma once
#include "engine/reader.h"

// Reads one term (a token, a list, a compound, then an infix operator
// outside expression mode) into a free slot. At the end of input the slot
// stays free. 1 or the stopping code; a term nested inside more than
// kProfondeurTermeMax others reports error 27 with its line and stops the
// reading with 12.
qel_res qel_lit_terme(LecteurEtat* s, Value* out);

// Reads a list from its '[' (the current character) into a free slot:
// terms separated by ',' up to ']' ("[]" is the empty list); errors 14 and
// 15. 1 or the stopping code.
qel_res qel_lit_liste(LecteurEtat* s, Value* out);
// Reads the arguments of a compound from its '(' (the current character)
// into a free slot, with the functor atom given: terms separated by ',' up
// to ')'; errors 17, 18 and 19. "f()" is the atom f. 1 or the stopping code.
qel_res qel_lit_compose(LecteurEtat* s, const Value* functor, Value* out);
// Reports reader error n on the current line as message 12/6 (12/7 for
// errors 11, 14, 17 and 26) with [line, text of message 12/n] or, with a
// value, [line, text of message 12/n, value]; counts it in s->erreurs.
void qel_erreur_lecteur(LecteurEtat* s, i32 n, const Value* value);
