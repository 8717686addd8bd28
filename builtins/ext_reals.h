// Extended reals: numbers together with the atoms undefined, plus infinity
// and minus infinity (predefined cells 196, 197, 198), the arithmetic
// built-ins over them (393 to 409, 1684, 2228) and their routines.
#pragma once
#include "engine/values/values.h"

// Classes of an extended real.
enum : i32 {
  qel_reel_indefini = 0,
  qel_reel_plus_infini = 1,
  qel_reel_moins_infini = 2,
  qel_reel_fini = 3
};

// The class of v into *classe: 1, or qel_res_mauvais_type (10) for a Value that is neither a number
// nor one of the three atoms.
qel_res qel_classe_reel_etendu(const Value* v, i32* classe);

// Zero test and sign of a number: a zero (a decimal whose digits are all '0'
// included) gives *zero 1 and *signe +1; any other number *zero 0 and its
// sign -1 or +1. For other kinds *zero is left alone and *signe is +1.
void qel_signe_nul(const Value* v, i32* zero, i32* signe);

// The operations, each (context, a, b, r): the result is computed first, then
// r is released and bound to it, so that r may be a or b itself. 10 for an
// operand that is no extended real; the number routines' codes otherwise.
qel_res qel_reel_etendu_ajoute(qel_mot_contexte, Value* a, Value* b, Value* r);     // 393
qel_res qel_reel_etendu_soustrait(qel_mot_contexte, Value* a, Value* b, Value* r);  // 394
qel_res qel_reel_etendu_multiplie(qel_mot_contexte, Value* a, Value* b, Value* r);  // 395
qel_res qel_reel_etendu_divise(qel_mot_contexte, Value* a, Value* b, Value* r);     // 396
qel_res qel_reel_etendu_modulo(qel_mot_contexte, Value* a, Value* b, Value* r);     // 2228
// 408: the comparison atom '>', '<' or '=' of a and b (U when either is U),
// finite numbers compared by value whatever their kinds.
qel_res qel_reel_etendu_compare(qel_mot_contexte, Value* a, Value* b, Value* r);
// 407: x to the power y by the C99 rules of pow for the infinities, unified
// with r (r is not released).
qel_res qel_reel_etendu_puissance(qel_mot_contexte, Value* x, Value* y, Value* r);

// Functions of one argument (a, r), r released and bound; a decimal argument
// fails with 0 (the absolute value excepted).
qel_res qel_reel_etendu_sin(qel_mot_contexte, Value* a, Value* r);     // 397
qel_res qel_reel_etendu_cos(qel_mot_contexte, Value* a, Value* r);     // 398
qel_res qel_reel_etendu_racine(qel_mot_contexte, Value* a, Value* r);  // 399
qel_res qel_reel_etendu_abs(qel_mot_contexte, Value* a, Value* r);     // 400
qel_res qel_reel_etendu_acos(qel_mot_contexte, Value* a, Value* r);    // 401
qel_res qel_reel_etendu_asin(qel_mot_contexte, Value* a, Value* r);    // 402
qel_res qel_reel_etendu_atan(qel_mot_contexte, Value* a, Value* r);    // 403
qel_res qel_reel_etendu_exp(qel_mot_contexte, Value* a, Value* r);     // 404
qel_res qel_reel_etendu_log10(qel_mot_contexte, Value* a, Value* r);   // 405
qel_res qel_reel_etendu_tan(qel_mot_contexte, Value* a, Value* r);     // 406
qel_res qel_reel_etendu_ln(qel_mot_contexte, Value* a, Value* r);      // 1684
// 409: r unified with the real pi.
qel_res qel_reel_etendu_pi(qel_mot_contexte, Value* r);
