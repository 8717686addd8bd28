// Arithmetic expressions and the binary number operation: evaluation of
// operator and function terms, promotion of integer results, doubles under
// the maths guard, the numeric functions and numeric comparison.
#pragma once
#include <cstdint>

#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"

// ---- Operator codes of the binary operation ----

enum : u32 {
  qel_op_addition = 0,
  qel_op_soustraction = 1,
  qel_op_multiplication = 2,
  qel_op_division = 3,
  qel_op_superieur = 4,       // A > B
  qel_op_superieur_egal = 5,  // A >= B
  qel_op_inferieur = 6,       // A < B
  qel_op_inferieur_egal = 7,  // A <= B
  qel_op_egal = 8,            // decimals only (qel_operation_decimale)
  qel_op_modulo = 10
};

// Numeric function numbers of qel_fonction_numerique.
enum : u32 {
  qel_fn_log10 = 0,
  qel_fn_log = 1,
  qel_fn_racine = 2,
  qel_fn_exp = 3,
  qel_fn_cos = 4,
  qel_fn_sin = 5,
  qel_fn_tan = 6,
  qel_fn_acos = 7,
  qel_fn_asin = 8,
  qel_fn_atan = 9,
  qel_nombre_fonctions = 10
};

// Code given for a division of numbers (not decimals) by zero without
// special values.
inline constexpr qel_res kCodeDivisionParZero = qel_res_division_decimale;

// ---- Result holder ----

enum : u32 {
  qel_porteur_vide = 0,
  qel_porteur_propre = 1,    // `own` holds a Value the holder's owner releases
  qel_porteur_reference = 2  // `ref` points to an existing Value, not copied
};
// What an evaluation yields. Start it with qel_porteur_init; end it with
// qel_libere_porteur (which releases an own Value).
struct ResultHolder {
  u32 kind;
  Value* ref;
  Value own;
};
void qel_porteur_init(ResultHolder* h);
// The holder's value: the referenced Value (kind 2), the own Value (kind 1),
// nullptr when empty.
const Value* qel_valeur_porteur(const ResultHolder* h);
// Releases an own Value and empties the holder.
void qel_libere_porteur(ResultHolder* h);

// ---- Evaluation ----

// Evaluates an expression term into an empty holder: a number (followed
// through references) is referred to; operator and function terms of the
// predefined functors give own values. 1; qel_res_arithmetique (42) with message 5/23 for an
// unbound variable; 0 with messages 5/24 to 5/27 for an unknown functor, a
// bad arity or a non-numeric term; the binary operation's or the maths
// layer's code otherwise. On any code other than 1 the holder is empty.
qel_res qel_evalue_expression(ResultHolder* out, const Value* term);

// The assignment of an expression: `target` (followed to its value) must be
// free or a number, else 0; the expression is evaluated, the target released
// and then bound to the result. An expression whose value is the target's
// own Value (X is X, X is +X...) leaves the target bound to that value.
qel_res qel_affecte_expression(Value* target, const Value* expr);
// The commonest expression, a sum, difference or product of two integers
// (short or long, written or held by variables): its value as the
// evaluation gives it. False for any other expression or a result past the
// long range; nothing is written or reported either way.
bool qel_calcul_entier_suivi(const Value* expr, Value* out);

namespace arith_detail {

// An integer operand as it is met in nearly every expression: written as
// such, or held by a clause variable that owns it or stands for it
// directly. nullptr otherwise (the general follow then decides).
[[gnu::always_inline]] inline const Value* entier_en_place(const Value* v) {
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) return v;
  if (!est_reference(*v)) return nullptr;
  const LocalEntryView* e = at<LocalEntryView>(v->data);
  const Value* d = nullptr;
  if (e->kind == kEntryOwnValue)
    d = &e->inner;
  else if (e->kind == kEntryByReference && e->target != 0)
    d = at<Value>(e->target);
  return d && (d->tag == qel_tag_entier || d->tag == qel_tag_long) ? d : nullptr;
}

// Whether relation op (4 to 7, or 8 between decimals) holds between two
// numbers of order d (the sign of the first less the second): 1 or 0.
inline qel_res relation(u32 op, int d) {
  switch (op) {
    case qel_op_superieur:
      return d > 0;
    case qel_op_superieur_egal:
      return d >= 0;
    case qel_op_inferieur:
      return d < 0;
    case qel_op_inferieur_egal:
      return d <= 0;
    default:
      return d == 0;
  }
}

}  // namespace arith_detail

// qel_compare_expression of relation op (4 to 7) when both sides are
// integers read in place (arith_detail::entier_en_place): its answer in
// *out. False, with nothing answered, for anything else.
[[gnu::always_inline]] inline bool qel_compare_entiers_direct(u32 op, const Value* a,
                                                              const Value* expr, qel_res* out) {
  using namespace arith_detail;
  const Value* x = entier_en_place(a);
  if (!x) return false;
  const Value* y = entier_en_place(expr);
  if (!y) return false;
  const i32 vx = static_cast<i32>(x->data), vy = static_cast<i32>(y->data);
  *out = relation(op, vx > vy ? 1 : vx < vy ? -1 : 0);
  return true;
}

// qel_calcul_entier_suivi, with the expression written in the goal and its
// operands read in place worked out here.
[[gnu::always_inline]] inline bool qel_calcul_entier_direct(const Value* expr, Value* out) {
  using namespace arith_detail;
  if (expr->tag != qel_tag_terme) return qel_calcul_entier_suivi(expr, out);
  const TermBlock* t = term_block(*expr);
  const Value* cells = predef(0);
  const u32 f = t->functor;
  const bool plus = cells[kPredefPlus].data == f && cells[kPredefPlus].tag == qel_tag_atome;
  const bool moins = cells[kPredefMoins].data == f && cells[kPredefMoins].tag == qel_tag_atome;
  if (t->arity != 2 || !(plus || moins)) return qel_calcul_entier_suivi(expr, out);
  const Value* a = entier_en_place(cell(t->args[0]));
  const Value* b = entier_en_place(cell(t->args[1]));
  if (!a || !b) return qel_calcul_entier_suivi(expr, out);
  const int64_t x = static_cast<i32>(a->data), y = static_cast<i32>(b->data);
  const int64_t n = plus ? x + y : x - y;
  // Short results stay short within -32767..32766, others are long up to
  // the long range.
  if (a->tag == qel_tag_entier && b->tag == qel_tag_entier && n >= -32767 && n <= 32766) {
    *out = val_entier(static_cast<i32>(n));
    return true;
  }
  if (n < -2147483648LL || n > 2147483646LL) return false;
  *out = val_long(static_cast<i32>(n));
  return true;
}
// The assignment of such a value: `target` as for qel_affecte_expression.
qel_res qel_affecte_entier(Value* target, Value n);

// A numeric comparison A op E, op 4 to 7: A (followed to its value) is
// compared with the value of the expression E; 1 when it holds, 0 when not,
// or the evaluation's or operation's code.
qel_res qel_compare_expression(u32 op, const Value* a, const Value* expr);

// ---- Binary operation ----

// The binary operation over two numbers (short, double, decimal, long):
// operators 0-3 and 10 unify `result` with the number (a free result
// receives it, a bound one is compared as the constructors do); 4-7 answer 1
// when the relation holds, 0 when not, and leave result alone. speciales 1
// gives the atoms of predefined cells 196-198 for results outside the
// doubles. 0 for other operand kinds and operator codes 8, 9 and above 10;
// qel_res_hors_limite (7) for an overflow of doubles and kCodeDivisionParZero for a division by
// zero (both without special values); qel_res_hors_limite (7) for a decimal result of 256 digits
// or more; qel_res_division_decimale (38) for a decimal division by zero; qel_res_indisponible_13
// (qel_res_indisponible_13 (13)) for a decimal modulo.
qel_res qel_compare_valeurs(qel_mot_contexte, u32 speciales, u32 op, const Value* a, const Value* b,
                            Value* result);
// Its worker for two short integers x and y (a and b are their Values):
// sums, differences and products within -32767..32766 stay short, others are
// redone as long integers.
qel_res qel_arith_entier(qel_mot_contexte, u32 speciales, u32 op, const Value* a, const Value* b,
                         Value* result, i32 x, i32 y);
// Its worker for short or long integers: sums, differences and products
// within -2147483648..2147483646 give long integers, others decimals.
qel_res qel_arith_long(qel_mot_contexte, u32 speciales, u32 op, const Value* a, const Value* b,
                       Value* result, i32 x, i32 y);

// ---- Functions ----

// Function 0-9 (log10, ln, sqrt, exp, cos, sin, tan, acos, asin, atan) of a
// short, long or double with special values asked for; 0 for other kinds
// (decimals included) and other function numbers.
qel_res qel_fonction_numerique(u32 fn, const Value* v, Value* result);
// The same with the special-values flag given.
qel_res qel_fonction_numerique_mode(u32 speciales, u32 fn, const Value* v, Value* result);
// The absolute value of a number, of the same kind; 0 for other Values. The
// operand is left unchanged.
qel_res qel_valeur_absolue(const Value* v, Value* result);
// The negation of a number, of the same kind (the short -32768 gives the
// long 32768); 0 for other Values. The operand is left unchanged.
qel_res qel_oppose_valeur(const Value* v, Value* result);
