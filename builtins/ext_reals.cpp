// Extended-real arithmetic: the result tables over undefined and the
// infinities, finite work delegated to the engine's number routines in their
// special-values mode.
#include "builtins/ext_reals.h"

#include <cmath>

#include "base/vocab.h"
#include "engine/text/arith.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/numbers.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Passed to the engine's number routines to select their special-values mode.
constexpr u32 kSpeciales = 1;
constexpr i32 kPlus = 1;
constexpr i32 kMoins = -1;
constexpr double kDemi = 0.5;

// Result kinds of the tables.
enum Sorte : i32 { U, PInf, MInf, Fini, Zero, DemiPi, MoinsDemiPi, Un };

// Indexed by class both here and in fonction, and table_addition casts a class to Sorte, so the
// undefined, plus-infinity and minus-infinity classes must be 0, 1 and 2, in the order of U, PInf
// and MInf.
constexpr u32 kAtomeClasse[] = {kPredefIndefini, kPredefPlusInfini, kPredefMoinsInfini};

// Short, long, real and decimal numbers are all finite extended reals.
bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

// Replaces r by the temporary: r may be an operand, so it is released only
// once the result exists.
qel_res remplace(Value* tmp, Value* r) {
  release_value(r);
  *r = *tmp;
  *tmp = kFreeValue;
  return qel_res_ok;
}

// U and the infinities give the predefined atoms, Zero and Un give reals, and the half-pi kinds
// give ±0.5·pi; Fini is computed by the caller, so here it gives qel_res_echec.
qel_res construit(Sorte s, Value* tmp) {
  double pi = 0;
  switch (s) {
    case U:
    case PInf:
    case MInf:
      *tmp = *predef(kAtomeClasse[s]);
      return qel_res_ok;
    case Zero:
      return qel_unifie_reel(kCtxEngine, tmp, 0.0);
    case Un:
      return qel_unifie_reel(kCtxEngine, tmp, 1.0);
    case DemiPi:
    case MoinsDemiPi:
      os_pi(&pi);
      return qel_unifie_reel(kCtxEngine, tmp, (s == DemiPi ? kDemi : -kDemi) * pi);
    case Fini:
      break;
  }
  return qel_res_echec;
}

// The sign of an infinity times a sign.
Sorte infini(i32 signe) { return signe > 0 ? PInf : MInf; }

// +inf + 5 gives PInf, +inf + +inf gives PInf, +inf + -inf gives U.
Sorte table_addition(i32 a, i32 b) {
  if (a == qel_reel_indefini || b == qel_reel_indefini) return U;
  if (a == qel_reel_fini && b == qel_reel_fini) return Fini;
  if (a == qel_reel_fini) return static_cast<Sorte>(b);
  if (b == qel_reel_fini || a == b) return static_cast<Sorte>(a);
  return U;
}

// a - b is a + (-b): the class of -b swaps the infinities.
i32 oppose(i32 c) {
  if (c == qel_reel_plus_infini) return qel_reel_moins_infini;
  if (c == qel_reel_moins_infini) return qel_reel_plus_infini;
  // U and finite classes are unchanged: +inf - +inf becomes +inf + -inf, which is U.
  return c;
}

// zero is set only for a finite value; the sign is -1 for -inf, +1 for +inf, and for a finite
// value the sign found by qel_signe_nul.
i32 signe_classe(i32 c, const Value* v, i32* zero) {
  *zero = 0;
  i32 s = kPlus;
  if (c == qel_reel_fini) qel_signe_nul(v, zero, &s);
  return c == qel_reel_moins_infini ? kMoins : s;
}

Sorte table_multiplication(i32 ca, const Value* a, i32 cb, const Value* b) {
  if (ca == qel_reel_indefini || cb == qel_reel_indefini) return U;
  if (ca == qel_reel_fini && cb == qel_reel_fini) return Fini;
  i32 za = 0, zb = 0;
  const i32 sa = signe_classe(ca, a, &za), sb = signe_classe(cb, b, &zb);
  // An infinity times any zero is U.
  if (za || zb) return U;
  // -inf × -3 gives signs -1 and -1, so PInf.
  return infini(sa * sb);
}

Sorte table_division(i32 ca, const Value* a, i32 cb, const Value* b) {
  if (ca == qel_reel_indefini || cb == qel_reel_indefini) return U;
  if (ca == qel_reel_fini && cb == qel_reel_fini) {
    // A zero divisor gives the infinity of the dividend's sign (U for 0 / 0)
    // for every kind, decimals included.
    i32 za = 0, zb = 0;
    const i32 sa = signe_classe(ca, a, &za);
    signe_classe(cb, b, &zb);
    if (!zb) return Fini;
    // -4 / 0 gives MInf; 0 / 0 gives U.
    return za ? U : infini(sa);
  }
  // Divisor infinite: finite / inf is Zero, and inf / inf is U.
  if (cb != qel_reel_fini) return ca == qel_reel_fini ? Zero : U;
  i32 zb = 0, za = 0;
  const i32 sb = signe_classe(cb, b, &zb);
  // Infinite dividend, finite divisor: +inf / -2 gives MInf; a zero divisor counts as positive, so
  // -inf / 0 gives MInf.
  return infini(signe_classe(ca, a, &za) * sb);
}

using Table = Sorte (*)(i32, const Value*, i32, const Value*);

// Either operand that is not a number or a special atom fails with 10; finite cases go to
// qel_compare_valeurs with the operation code, and the rest are built from the table.
qel_res operation(u32 op, Table table, Value* a, Value* b, Value* r) {
  i32 ca = 0, cb = 0;
  qel_res res = qel_classe_reel_etendu(a, &ca);
  if (res == qel_res_ok) res = qel_classe_reel_etendu(b, &cb);
  if (res != qel_res_ok) return res;
  Value tmp = kFreeValue;
  const Sorte s = table(ca, a, cb, b);
  res =
      s == Fini ? qel_compare_valeurs(kCtxEngine, kSpeciales, op, a, b, &tmp) : construit(s, &tmp);
  if (res != qel_res_ok) {
    release_value(&tmp);
    return res;
  }
  return remplace(&tmp, r);
}

Sorte addition(i32 ca, const Value*, i32 cb, const Value*) { return table_addition(ca, cb); }
Sorte soustraction(i32 ca, const Value*, i32 cb, const Value*) {
  return table_addition(ca, oppose(cb));
}
// Any infinity or U in a modulo gives U.
Sorte modulo(i32 ca, const Value*, i32 cb, const Value*) {
  return ca == qel_reel_fini && cb == qel_reel_fini ? Fini : U;
}

// One-argument functions: the result kinds for U, +inf and -inf, and the
// engine's function code for a finite argument (none for the absolute value).
struct Fonction {
  // Result kinds for U, +inf and -inf, indexed by the argument's class.
  Sorte indefini, plus, moins;
  i32 code;
};
constexpr i32 kSansCode = -1;

// Finite arguments use qel_valeur_absolue or the engine function; decimals fail for every function
// except the absolute value. For example, atan(+inf) is 0.5·pi, exp(-inf) is 0, and sqrt(-inf) is
// U.
qel_res fonction(const Fonction& f, Value* a, Value* r) {
  i32 c = 0;
  qel_res res = qel_classe_reel_etendu(a, &c);
  if (res != qel_res_ok) return res;
  Value tmp = kFreeValue;
  if (c != qel_reel_fini) {
    const Sorte s[] = {f.indefini, f.plus, f.moins};
    res = construit(s[c], &tmp);
  } else if (f.code == kSansCode) {
    res = qel_valeur_absolue(a, &tmp);
  } else if (a->tag == qel_tag_decimal) {
    res = qel_res_echec;
  } else {
    res = qel_fonction_numerique(static_cast<u32>(f.code), a, &tmp);
  }
  if (res != qel_res_ok) {
    release_value(&tmp);
    return res;
  }
  return remplace(&tmp, r);
}

// Finite comparison by value, whatever the two kinds.
qel_res ordre_fini(const Value* a, const Value* b, i32* ordre) {
  // Any decimal operand uses decimal ordering; otherwise both values are compared as doubles.
  if (a->tag == qel_tag_decimal || b->tag == qel_tag_decimal) return qel_ordre_decimal(a, b, ordre);
  double x = 0, y = 0;
  qel_valeur_en_reel(a, &x);
  qel_valeur_en_reel(b, &y);
  *ordre = x < y ? kMoins : (x > y ? kPlus : 0);
  return qel_res_ok;
}

u32 atome_ordre(i32 ordre) {
  return ordre < 0 ? kPredefPlusPetit : (ordre > 0 ? kPredefPlusGrand : kPredefEgal);
}

// The class-level order of two extended reals that are not U: -inf < finite
// < +inf; 0 (and *fini) when both are finite.
i32 rang(i32 c) { return c == qel_reel_moins_infini ? 0 : (c == qel_reel_fini ? 1 : 2); }

// 3 and -3 are odd, since fmod leaves 1 and -1; 4 and 2.5 are not.
bool entier_impair(double y) { return std::nearbyint(y) == y && std::fmod(y, 2.0) != 0.0; }

// C99 pow over the infinities: x^+inf and x^-inf by |x| against 1;
// (-inf)^y is -inf only for odd integers y > 0.
Sorte table_puissance(i32 cx, const Value* x, i32 cy, const Value* y, double* reel) {
  double vx = 0, vy = 0;
  if (cx == qel_reel_fini) qel_valeur_en_reel(x, &vx);
  if (cy == qel_reel_fini) qel_valeur_en_reel(y, &vy);
  // y = 0 gives 1 even when x is U or infinite, because this test comes before the U test.
  if (cy == qel_reel_fini && vy == 0.0) return Un;
  if (cx == qel_reel_indefini || cy == qel_reel_indefini) return U;
  // +inf^y is 0 for y = -inf or y < 0, and +inf otherwise.
  if (cx == qel_reel_plus_infini) return cy == qel_reel_moins_infini || vy < 0 ? Zero : PInf;
  if (cx == qel_reel_moins_infini) {
    if (cy == qel_reel_moins_infini || (cy == qel_reel_fini && vy < 0)) return Zero;
    // (-inf)^3 gives MInf, while (-inf)^2 and (-inf)^0.5 give PInf.
    return cy == qel_reel_fini && entier_impair(vy) ? MInf : PInf;
  }
  if (cy == qel_reel_fini) {
    *reel = vy;
    return Fini;
  }
  const double m = std::fabs(vx);
  if (m == 1.0) return Un;
  // Finite x with an infinite y: (-1)^inf is 1, 0.5^+inf is 0, 0.5^-inf is +inf, and 2^-inf is 0.
  return (m < 1.0) == (cy == qel_reel_plus_infini) ? Zero : PInf;
}

}  // namespace

qel_res qel_classe_reel_etendu(const Value* v, i32* classe) {
  if (est_nombre(*v)) {
    *classe = qel_reel_fini;
    return qel_res_ok;
  }
  if (v->tag == qel_tag_atome) {
    // Only the three predefined special atoms are matched; any other atom or other kind gives 10.
    for (i32 c = qel_reel_indefini; c <= qel_reel_moins_infini; ++c)
      if (predef(kAtomeClasse[c])->tag == qel_tag_atome &&
          predef(kAtomeClasse[c])->data == v->data) {
        *classe = c;
        return qel_res_ok;
      }
  }
  return qel_res_mauvais_type;
}

// For a value that is not a number, it returns with *zero untouched and a positive sign.
void qel_signe_nul(const Value* v, i32* zero, i32* signe) {
  *signe = kPlus;
  bool nul = false;
  bool negatif = false;
  double* d = nullptr;
  DecimalAcces dec{};
  switch (v->tag) {
    case qel_tag_entier:
    case qel_tag_long:
      nul = v->data == 0;
      // The sign of a short or a long integer is read from its data as a signed 32-bit value.
      negatif = static_cast<i32>(v->data) < 0;
      break;
    case qel_tag_reel:
      qel_acces_reel(v, &d);
      nul = *d == 0.0;
      negatif = *d < 0.0;
      break;
    case qel_tag_decimal:
      qel_acces_decimal(v, &dec);
      nul = true;
      // A decimal is zero when every digit character is '0'.
      for (const char* p = dec.digits; *p; ++p) nul = nul && *p == '0';
      negatif = dec.sign == '-';
      break;
    default:
      return;
  }
  *zero = nul ? 1 : 0;
  // A zero always reports a positive sign.
  if (!nul && negatif) *signe = kMoins;
}

qel_res qel_reel_etendu_ajoute(qel_mot_contexte, Value* a, Value* b, Value* r) {
  return operation(qel_op_addition, addition, a, b, r);
}
qel_res qel_reel_etendu_soustrait(qel_mot_contexte, Value* a, Value* b, Value* r) {
  return operation(qel_op_soustraction, soustraction, a, b, r);
}
qel_res qel_reel_etendu_multiplie(qel_mot_contexte, Value* a, Value* b, Value* r) {
  return operation(qel_op_multiplication, table_multiplication, a, b, r);
}
qel_res qel_reel_etendu_divise(qel_mot_contexte, Value* a, Value* b, Value* r) {
  return operation(qel_op_division, table_division, a, b, r);
}
qel_res qel_reel_etendu_modulo(qel_mot_contexte, Value* a, Value* b, Value* r) {
  return operation(qel_op_modulo, modulo, a, b, r);
}

qel_res qel_reel_etendu_compare(qel_mot_contexte, Value* a, Value* b, Value* r) {
  i32 ca = 0, cb = 0;
  qel_res res = qel_classe_reel_etendu(a, &ca);
  if (res == qel_res_ok) res = qel_classe_reel_etendu(b, &cb);
  if (res != qel_res_ok) return res;
  Value tmp = kFreeValue;
  // An undefined operand gives the undefined atom rather than an order.
  if (ca == qel_reel_indefini || cb == qel_reel_indefini) {
    tmp = *predef(kPredefIndefini);
  } else {
    // -inf against 5 gives 0 - 1, which is smaller; +inf against +inf gives 0, which is equal.
    i32 ordre = rang(ca) - rang(cb);
    if (ordre == 0 && ca == qel_reel_fini) {
      res = ordre_fini(a, b, &ordre);
      if (res != qel_res_ok) return res;
    }
    tmp = *predef(atome_ordre(ordre));
  }
  return remplace(&tmp, r);
}

qel_res qel_reel_etendu_puissance(qel_mot_contexte ctx, Value* x, Value* y, Value* r) {
  i32 cx = 0, cy = 0;
  qel_res res = qel_classe_reel_etendu(x, &cx);
  if (res == qel_res_ok) res = qel_classe_reel_etendu(y, &cy);
  if (res != qel_res_ok) return res;
  double vy = 0;
  const Sorte s = table_puissance(cx, x, cy, y, &vy);
  Value tmp = kFreeValue;
  if (s == Fini) {
    double vx = 0;
    qel_valeur_en_reel(x, &vx);
    // Both finite: os_pow computes the power in special-values mode.
    res = os_pow(kSpeciales, vx, vy, &tmp);
  } else {
    res = construit(s, &tmp);
  }
  // Unlike the other operations, the result is unified with r instead of replacing it.
  if (res == qel_res_ok) res = qel_unifie_ref(ctx, &tmp, r);
  release_value(&tmp);
  return res;
}

qel_res qel_reel_etendu_sin(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, U, U, qel_fn_sin}, a, r);
}
qel_res qel_reel_etendu_cos(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, U, U, qel_fn_cos}, a, r);
}
qel_res qel_reel_etendu_racine(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, PInf, U, qel_fn_racine}, a, r);
}
qel_res qel_reel_etendu_abs(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, PInf, PInf, kSansCode}, a, r);
}
qel_res qel_reel_etendu_acos(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, U, U, qel_fn_acos}, a, r);
}
qel_res qel_reel_etendu_asin(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, U, U, qel_fn_asin}, a, r);
}
qel_res qel_reel_etendu_atan(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, DemiPi, MoinsDemiPi, qel_fn_atan}, a, r);
}
qel_res qel_reel_etendu_exp(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, PInf, Zero, qel_fn_exp}, a, r);
}
qel_res qel_reel_etendu_log10(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, PInf, U, qel_fn_log10}, a, r);
}
qel_res qel_reel_etendu_tan(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, U, U, qel_fn_tan}, a, r);
}
qel_res qel_reel_etendu_ln(qel_mot_contexte, Value* a, Value* r) {
  return fonction({U, PInf, U, qel_fn_log}, a, r);
}

// pi is unified with r as a real, like the power result.
qel_res qel_reel_etendu_pi(qel_mot_contexte ctx, Value* r) {
  double pi = 0;
  os_pi(&pi);
  Value tmp = kFreeValue;
  qel_res res = qel_unifie_reel(ctx, &tmp, pi);
  if (res == qel_res_ok) res = qel_unifie_ref(ctx, &tmp, r);
  release_value(&tmp);
  return res;
}
