// Arithmetic expressions and the binary number operation: evaluation,
// promotion of integer results, doubles under the maths guard, numeric
// functions, negation and absolute value.
#include "engine/text/arith.h"

#include <cmath>
#include <cstdint>

#include "engine/text/decimal.h"
#include "engine/text/numbers.h"
#include "engine/text/print.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

using i64 = int64_t;
constexpr qel_mot_contexte kCtx = kCtxEngine;
constexpr i32 kCourtMin = -32767;  // shorter results stay short within these
constexpr i32 kCourtMax = 32766;
constexpr i32 kCourtLimiteMin = -32768;  // range of a short integer
constexpr i32 kCourtLimiteMax = 32767;
constexpr i64 kLongMin = -2147483648LL;  // long results stay long within these
constexpr i64 kLongMax = 2147483646LL;

bool est_nombre(u32 tag) {
  return tag == qel_tag_entier || tag == qel_tag_long || tag == qel_tag_reel ||
         tag == qel_tag_decimal;
}
bool est_entier(u32 tag) { return tag == qel_tag_entier || tag == qel_tag_long; }
i32 entier_de(const Value& v) { return static_cast<i32>(v.data); }
double reel_de(const Value& v) { return *at<double>(v.data); }

const Value* suit_c(const Value* v, qel_res* r) {
  Value* d = nullptr;
  *r = deref_value(const_cast<Value*>(v), &d);
  return *r == qel_res_ok ? d : nullptr;
}

// The result slot followed to its end.
qel_res cible(Value* result, Value** out) { return deref_value(result, out); }

qel_res pose_entier(Value* result, i32 n) {
  Value* s = nullptr;
  qel_res r = cible(result, &s);
  return r == qel_res_ok ? qel_unifie_entier(kCtx, s, n) : r;
}
qel_res pose_long(Value* result, i32 n) {
  Value* s = nullptr;
  qel_res r = cible(result, &s);
  return r == qel_res_ok ? qel_unifie_long(kCtx, s, n) : r;
}
qel_res pose_reel(Value* result, double d) {
  Value* s = nullptr;
  qel_res r = cible(result, &s);
  return r == qel_res_ok ? qel_unifie_reel(kCtx, s, d) : r;
}
qel_res pose_special(Value* result, u32 cellule) {
  Value* s = nullptr;
  qel_res r = cible(result, &s);
  return r == qel_res_ok ? unify(kCtx, predef(cellule), s) : r;
}
u32 infini_de(double x) { return x <= 0 ? kPredefMoinsInfini : kPredefPlusInfini; }

using arith_detail::relation;
int ordre_reels(double x, double y) { return x > y ? 1 : x < y ? -1 : 0; }

bool est_relation(u32 op) { return op >= qel_op_superieur && op <= qel_op_inferieur_egal; }
bool est_calcul(u32 op) { return op <= qel_op_division || op == qel_op_modulo; }

// Modulo of doubles: q = floor(x / y), x - q y (the sign of the divisor).
qel_res modulo_reels(u32 sp, double x, double y, Value* result) {
  if (y == 0) return pose_special(result, kPredefIndefini);
  os_debut_calcul();
  volatile double q = std::floor(x / y);
  volatile double brut = x - q * y;
  double r = brut;
  const u32 st = os_fin_calcul(&r);
  switch (st) {
    case os_calcul_ok:
    case os_calcul_perte_partielle:
      return pose_reel(result, r);
    case os_calcul_perte_totale:
      return pose_special(result, kPredefIndefini);
    case os_calcul_debordement:
    case os_calcul_domaine:
      return sp == 1 ? pose_special(result, kPredefIndefini) : qel_res_hors_limite;
    default:
      return static_cast<qel_res>(st);
  }
}

// The binary operation on two doubles.
qel_res op_reels(u32 sp, u32 op, double x, double y, Value* result) {
  if (est_relation(op)) return relation(op, ordre_reels(x, y));
  if (op == qel_op_modulo) return modulo_reels(sp, x, y, result);
  if (op == qel_op_division && y == 0) {
    if (sp != 1) return kCodeDivisionParZero;
    return pose_special(result, x == 0  ? kPredefIndefini
                                : x < 0 ? kPredefMoinsInfini
                                        : kPredefPlusInfini);
  }
  os_debut_calcul();
  volatile double a = x, b = y;
  volatile double brut = op == qel_op_addition         ? a + b
                         : op == qel_op_soustraction   ? a - b
                         : op == qel_op_multiplication ? a * b
                                                       : a / b;
  double r = brut;
  const u32 st = os_fin_calcul(&r);
  switch (st) {
    case os_calcul_ok:
    case os_calcul_perte_partielle:
      return pose_reel(result, r);
    case os_calcul_perte_totale:
      return pose_special(result, kPredefIndefini);
    case os_calcul_debordement:
      return sp == 1 ? pose_special(result, infini_de(r)) : qel_res_hors_limite;
    case os_calcul_domaine:
      return sp == 1 ? pose_special(result, kPredefIndefini) : qel_res_arithmetique;
    default:
      return static_cast<qel_res>(st);
  }
}

double en_reel(const Value& v) { return v.tag == qel_tag_reel ? reel_de(v) : entier_de(v); }

// ---- Evaluation ----

bool foncteur_est(u32 functor, u32 cellule) {
  const Value* p = predef(cellule);
  return p->tag == qel_tag_atome && p->data == functor;
}

// Function number of a unary functor, or -1.
i32 fonction_de(u32 functor) {
  if (foncteur_est(functor, kPredefLog10)) return qel_fn_log10;
  if (foncteur_est(functor, kPredefLog)) return qel_fn_log;
  for (u32 c = kPredefRacine; c <= kPredefAtan; ++c)
    if (foncteur_est(functor, c)) return static_cast<i32>(qel_fn_racine + (c - kPredefRacine));
  return -1;
}

// Operator code of a binary functor, or -1.
i32 operateur_de(u32 functor) {
  const Value* cells = predef(0);
  auto is = [&](u32 k) { return cells[k].tag == qel_tag_atome && cells[k].data == functor; };
  if (is(kPredefPlus)) return qel_op_addition;
  if (is(kPredefMoins)) return qel_op_soustraction;
  if (is(kPredefFois)) return qel_op_multiplication;
  if (is(kPredefDivise)) return qel_op_division;
  return -1;
}

qel_res evalue_unaire(ResultHolder* out, const Value* term, const TermBlock* t) {
  ResultHolder arg;
  qel_porteur_init(&arg);
  qel_res r = qel_evalue_expression(&arg, cell(t->args[0]));
  if (r != qel_res_ok) return r;
  const Value* v = qel_valeur_porteur(&arg);
  const i32 fn = fonction_de(t->functor);
  if (foncteur_est(t->functor, kPredefMoins)) {
    r = qel_oppose_valeur(v, &out->own);
  } else if (foncteur_est(t->functor, kPredefAbs)) {
    r = qel_valeur_absolue(v, &out->own);
  } else if (fn >= 0) {
    r = qel_fonction_numerique_mode(0, static_cast<u32>(fn), v, &out->own);
  } else {
    report_message(qel_cat_interpreteur, kMsgFoncteurUnaire, term);
    r = qel_res_echec;
  }
  qel_libere_porteur(&arg);
  return r;
}

qel_res evalue_binaire(ResultHolder* out, const Value* term, const TermBlock* t) {
  ResultHolder a, b;
  qel_porteur_init(&a);
  qel_porteur_init(&b);
  qel_res r = qel_evalue_expression(&a, cell(t->args[0]));
  if (r == qel_res_ok) r = qel_evalue_expression(&b, cell(t->args[1]));
  if (r == qel_res_ok) {
    const i32 op = operateur_de(t->functor);
    if (op >= 0) {
      r = qel_compare_valeurs(kCtx, 0, static_cast<u32>(op), qel_valeur_porteur(&a),
                              qel_valeur_porteur(&b), &out->own);
    } else {
      report_message(qel_cat_interpreteur, kMsgFoncteurBinaire, term);
      r = qel_res_echec;
    }
  }
  qel_libere_porteur(&a);
  qel_libere_porteur(&b);
  return r;
}

// The short integer n, or the long integer when it leaves the short range.
qel_res pose_entier_ou_long(Value* result, i64 n) {
  if (n >= kCourtLimiteMin && n <= kCourtLimiteMax) return pose_entier(result, static_cast<i32>(n));
  return pose_long(result, static_cast<i32>(n));
}

// The long integer n, or the decimal of it beyond 32 bits (only 2^31 here).
qel_res pose_long_ou_decimal(Value* result, i64 n) {
  if (n >= kLongMin && n <= kLongMax + 1) return pose_long(result, static_cast<i32>(n));
  Value zero = val_long(0), moins = val_long(static_cast<i32>(-n));
  return qel_operation_decimale(kCtx, 0, qel_op_soustraction, &zero, &moins, result);
}

// The followed Value of v when it is a short or long integer, else nullptr.
const Value* entier_suivi(const Value* v) {
  Value* d = nullptr;
  if (deref_value(const_cast<Value*>(v), &d) != qel_res_ok) return nullptr;
  return est_entier(d->tag) ? d : nullptr;
}

// The same, reading in place what can be read so.
[[gnu::always_inline]] inline const Value* entier_lu(const Value* v) {
  if (const Value* d = arith_detail::entier_en_place(v)) return d;
  return entier_suivi(v);
}

// Operator code of a sum, difference or product functor, or -1.
[[gnu::always_inline]] inline i32 operateur_calcul_de(u32 functor) {
  const Value* cells = predef(0);
  auto is = [&](u32 k) { return cells[k].data == functor && cells[k].tag == qel_tag_atome; };
  if (is(kPredefPlus)) return qel_op_addition;
  if (is(kPredefMoins)) return qel_op_soustraction;
  if (is(kPredefFois)) return qel_op_multiplication;
  return -1;
}

}  // namespace

// ---- Result holder ----

void qel_porteur_init(ResultHolder* h) {
  h->kind = qel_porteur_vide;
  h->ref = nullptr;
  h->own = kFreeValue;
}

const Value* qel_valeur_porteur(const ResultHolder* h) {
  if (h->kind == qel_porteur_reference) return h->ref;
  return h->kind == qel_porteur_propre ? &h->own : nullptr;
}

void qel_libere_porteur(ResultHolder* h) {
  if (h->kind == qel_porteur_propre) release_value(&h->own);
  qel_porteur_init(h);
}

// ---- Evaluation ----

qel_res qel_evalue_expression(ResultHolder* out, const Value* term) {
  qel_porteur_init(out);
  qel_res r = qel_res_ok;
  const Value* v = suit_c(term, &r);
  if (!v) return r;
  if (v->tag == qel_tag_libre) {
    report_message(qel_cat_interpreteur, kMsgVariableLibre, term);
    return qel_res_arithmetique;
  }
  if (est_nombre(v->tag)) {
    out->kind = qel_porteur_reference;
    out->ref = const_cast<Value*>(v);
    return qel_res_ok;
  }
  if (v->tag != qel_tag_terme) {
    report_message(qel_cat_interpreteur, kMsgPasNombre, term);
    return qel_res_echec;
  }
  const TermBlock* t = term_block(*v);
  if (t->arity == 1) {
    r = evalue_unaire(out, v, t);
  } else if (t->arity == 2) {
    r = evalue_binaire(out, v, t);
  } else {
    report_message(qel_cat_interpreteur, kMsgArite, v);
    return qel_res_echec;
  }
  if (r == qel_res_ok) {
    out->kind = qel_porteur_propre;
  } else {
    release_value(&out->own);
    qel_porteur_init(out);
  }
  return r;
}

// ---- Integer shortcut ----
// An assignment or comparison whose expression is a sum, difference or
// product of two integers is by far the commonest: it is worked out here
// without result holders, to the very Value the general evaluation makes.
// Anything else (other operators, other operands, a result that would leave
// the long range) is left to the general evaluation; nothing is written or
// reported on the way, so that falling back changes nothing.

// The value of `A + B`, `A - B` or `A * B` over two integers, as the general
// evaluation gives it: short when both are short and the result stays in
// the short range, long otherwise. False when the shortcut does not apply.
bool qel_calcul_entier_suivi(const Value* expr, Value* out) {
  // An expression written in the goal is read in place; only one reached
  // through a variable is followed.
  const Value* e = expr;
  if (e->tag != qel_tag_terme) {
    Value* d = nullptr;
    if (deref_value(const_cast<Value*>(expr), &d) != qel_res_ok || d->tag != qel_tag_terme)
      return false;
    e = d;
  }
  const TermBlock* t = term_block(*e);
  if (t->arity != 2) return false;
  const i32 op = operateur_calcul_de(t->functor);
  if (op < 0) return false;
  const Value* a = entier_lu(cell(t->args[0]));
  if (!a) return false;
  const Value* b = entier_lu(cell(t->args[1]));
  if (!b) return false;
  const i64 x = entier_de(*a), y = entier_de(*b);
  const i64 n = op == qel_op_addition ? x + y : op == qel_op_soustraction ? x - y : x * y;
  if (a->tag == qel_tag_entier && b->tag == qel_tag_entier && n >= kCourtMin && n <= kCourtMax) {
    *out = val_entier(static_cast<i32>(n));
    return true;
  }
  if (n < kLongMin || n > kLongMax) return false;
  *out = val_long(static_cast<i32>(n));
  return true;
}

qel_res qel_affecte_entier(Value* target, Value n) {
  Value* t = nullptr;
  const qel_res r = deref_value(target, &t);
  if (r != qel_res_ok) return r;
  // A free or integer target owns nothing: it is written over at once.
  if (t->tag == qel_tag_libre || est_entier(t->tag)) {
    *t = n;
    return qel_res_ok;
  }
  if (!est_nombre(t->tag)) return qel_res_echec;
  release_value(t);
  *t = n;
  return qel_res_ok;
}

qel_res qel_affecte_expression(Value* target, const Value* expr) {
  Value direct;
  if (qel_calcul_entier_direct(expr, &direct)) return qel_affecte_entier(target, direct);
  qel_res r = qel_res_ok;
  Value* t = const_cast<Value*>(suit_c(target, &r));
  if (!t) return r;
  if (t->tag != qel_tag_libre && !est_nombre(t->tag)) return qel_res_echec;
  ResultHolder h;
  r = qel_evalue_expression(&h, expr);
  if (r != qel_res_ok) return r;
  if (h.kind == qel_porteur_reference && h.ref == t) {
    // The expression's value is the target's own Value: it stays bound to it.
    qel_porteur_init(&h);
    return qel_res_ok;
  }
  release_value(t);
  if (h.kind == qel_porteur_propre) {
    *t = h.own;  // the own Value moves into the target
    qel_porteur_init(&h);
    return qel_res_ok;
  }
  r = copy_into_free(h.ref, t);
  qel_libere_porteur(&h);
  return r;
}

namespace {

// qel_compare_expression past two integers: a followed to va.
[[gnu::noinline]] qel_res compare_expression_suite(u32 op, const Value* va, const Value* expr) {
  if (est_entier(va->tag)) {
    Value direct;
    if (qel_calcul_entier_direct(expr, &direct)) {
      const i32 x = entier_de(*va), y = entier_de(direct);
      return relation(op, x > y ? 1 : x < y ? -1 : 0);
    }
  }
  ResultHolder h;
  qel_res r = qel_evalue_expression(&h, expr);
  if (r != qel_res_ok) return r;
  Value rien = kFreeValue;
  r = qel_compare_valeurs(kCtx, 0, op, va, qel_valeur_porteur(&h), &rien);
  release_value(&rien);
  qel_libere_porteur(&h);
  return r;
}

}  // namespace

qel_res qel_compare_expression(u32 op, const Value* a, const Value* expr) {
  if (!est_relation(op)) return qel_res_echec;
  qel_res r = qel_res_ok;
  const Value* va = suit_c(a, &r);
  if (!va) return r;
  if (est_entier(va->tag)) {
    const Value* vb = entier_suivi(expr);
    if (vb) {
      const i32 x = entier_de(*va), y = entier_de(*vb);
      return relation(op, x > y ? 1 : x < y ? -1 : 0);
    }
  }
  return compare_expression_suite(op, va, expr);
}

// ---- Binary operation ----

qel_res qel_compare_valeurs(qel_mot_contexte ctx, u32 sp, u32 op, const Value* a0, const Value* b0,
                            Value* result) {
  if (!est_relation(op) && !est_calcul(op)) return qel_res_echec;
  qel_res r = qel_res_ok;
  const Value* a = suit_c(a0, &r);
  if (!a) return r;
  const Value* b = suit_c(b0, &r);
  if (!b) return r;
  if (!est_nombre(a->tag) || !est_nombre(b->tag)) return qel_res_echec;
  if (a->tag == qel_tag_entier && b->tag == qel_tag_entier)
    return qel_arith_entier(ctx, sp, op, a, b, result, entier_de(*a), entier_de(*b));
  if (est_entier(a->tag) && est_entier(b->tag))
    return qel_arith_long(ctx, sp, op, a, b, result, entier_de(*a), entier_de(*b));
  if (a->tag == qel_tag_decimal || b->tag == qel_tag_decimal)
    return qel_operation_decimale(ctx, 0, op, a, b, result);
  return op_reels(sp, op, en_reel(*a), en_reel(*b), result);
}

qel_res qel_arith_entier(qel_mot_contexte ctx, u32 sp, u32 op, const Value* a, const Value* b,
                         Value* result, i32 x, i32 y) {
  if (est_relation(op)) return relation(op, x > y ? 1 : x < y ? -1 : 0);
  if (op == qel_op_division || op == qel_op_modulo) return op_reels(sp, op, x, y, result);
  if (op > qel_op_multiplication) return qel_res_echec;
  const i64 n = op == qel_op_addition       ? i64{x} + y
                : op == qel_op_soustraction ? i64{x} - y
                                            : i64{x} * y;
  if (n >= kCourtMin && n <= kCourtMax) return pose_entier(result, static_cast<i32>(n));
  return qel_arith_long(ctx, sp, op, a, b, result, x, y);
}

qel_res qel_arith_long(qel_mot_contexte ctx, u32 sp, u32 op, const Value*, const Value*,
                       Value* result, i32 x, i32 y) {
  if (est_relation(op)) return relation(op, x > y ? 1 : x < y ? -1 : 0);
  if (op == qel_op_division || op == qel_op_modulo) return op_reels(sp, op, x, y, result);
  if (op > qel_op_multiplication) return qel_res_echec;
  const i64 n = op == qel_op_addition       ? i64{x} + y
                : op == qel_op_soustraction ? i64{x} - y
                                            : i64{x} * y;
  if (n >= kLongMin && n <= kLongMax) return pose_long(result, static_cast<i32>(n));
  Value la = val_long(x), lb = val_long(y);
  return qel_operation_decimale(ctx, 0, op, &la, &lb, result);
}

// ---- Functions ----

qel_res qel_fonction_numerique(u32 fn, const Value* v, Value* result) {
  return qel_fonction_numerique_mode(1, fn, v, result);
}

qel_res qel_fonction_numerique_mode(u32 sp, u32 fn, const Value* v0, Value* result) {
  qel_res r = qel_res_ok;
  const Value* v = suit_c(v0, &r);
  if (!v) return r;
  if (!est_entier(v->tag) && v->tag != qel_tag_reel) return qel_res_echec;
  const double x = en_reel(*v);
  switch (fn) {
    case qel_fn_log10:
      return os_log10(sp, x, result);
    case qel_fn_log:
      return os_log(sp, x, result);
    case qel_fn_racine:
      return os_sqrt(sp, x, result);
    case qel_fn_exp:
      return os_exp(sp, x, result);
    case qel_fn_cos:
      return os_cos(sp, x, result);
    case qel_fn_sin:
      return os_sin(sp, x, result);
    case qel_fn_tan:
      return os_tan(sp, x, result);
    case qel_fn_acos:
      return os_acos(sp, x, result);
    case qel_fn_asin:
      return os_asin(sp, x, result);
    case qel_fn_atan:
      return os_atan(sp, x, result);
    default:
      return qel_res_echec;
  }
}

namespace {

// The decimal v with its sign flipped (negation) or set to '+'; a zero keeps '+'.
qel_res decimal_signe(const Value* v, Value* result, bool negation) {
  DecimalAcces acc;
  qel_res r = qel_acces_decimal(v, &acc);
  if (r != qel_res_ok) return r;
  bool zero = true;
  for (const char* p = acc.digits; *p; ++p) zero = zero && *p == '0';
  char sign = negation ? (acc.sign == '-' ? '+' : '-') : '+';
  if (zero) sign = '+';
  Value* s = nullptr;
  r = cible(result, &s);
  if (r != qel_res_ok) return r;
  return qel_make_decimal(kCtx, s, acc.scale_byte, sign, acc.digits);
}

qel_res signe(const Value* v0, Value* result, bool negation) {
  qel_res r = qel_res_ok;
  const Value* v = suit_c(v0, &r);
  if (!v) return r;
  switch (v->tag) {
    case qel_tag_entier: {
      const i64 n = entier_de(*v);
      return pose_entier_ou_long(result, negation ? -n : (n < 0 ? -n : n));
    }
    case qel_tag_long: {
      const i64 n = entier_de(*v);
      return pose_long_ou_decimal(result, negation ? -n : (n < 0 ? -n : n));
    }
    case qel_tag_reel: {
      const double d = reel_de(*v);
      return pose_reel(result, negation ? -d : std::fabs(d));
    }
    case qel_tag_decimal:
      return decimal_signe(v, result, negation);
    default:
      return qel_res_echec;
  }
}

}  // namespace

qel_res qel_valeur_absolue(const Value* v, Value* result) { return signe(v, result, false); }

qel_res qel_oppose_valeur(const Value* v, Value* result) { return signe(v, result, true); }
