// Decimal numbers: the block, conversions, rescaling, digit-text arithmetic,
// numeric comparison, built-in 451 and the module's start-up.
#include "engine/text/decimal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/memory/allocator.h"
#include "engine/text/arith.h"
#include "engine/text/convert.h"
#include "engine/text/numbers.h"
#include "engine/values/atoms.h"
#include "engine/values/unify.h"

namespace {

using i64 = int64_t;
constexpr char kPlus = '+';
constexpr char kMoins = '-';
// Working digit buffers: the longest text met is a product of two operands
// of 281 digits (255 digits rescaled up by 26).
constexpr u32 kTravail = 600;
constexpr i32 kMessagesFormats[kFormatsDecimal] = {
    1145, 1146, 1147, 1148, 1149, 2130, 2131, 2132, 2156, 1716, 1717, 1718, 0,    1720,
    1722, 1723, 2366, 1812, 1805, 1806, 1807, 1808, 1809, 1810, 1811, 2367, 2368, 2369};

const char* const kLimites[] = {"32767", "32768", "2147483647", "2147483648", "4294967295"};
constexpr u32 kNombreLimites = sizeof(kLimites) / sizeof(kLimites[0]);

u32 g_formats = 0;  // engine address of the 28-cell format-atom table

// A decimal being worked on: sign, scale and digit text (not terminated).
struct Dec {
  char sign = kPlus;
  i32 scale = 0;
  u32 n = 0;
  char d[kTravail];
};

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// The digits after the leading zeros: *len of them (0 for a zero value).
const char* significatifs(const char* d, u32 n, u32* len) {
  u32 i = 0;
  while (i < n && d[i] == '0') ++i;
  *len = n - i;
  return d + i;
}

bool est_zero(const Dec& x) {
  u32 len = 0;
  significatifs(x.d, x.n, &len);
  return len == 0;
}

void pose_zero(Dec* x) {
  x->n = 1;
  x->d[0] = '0';
  x->sign = kPlus;
}

// A zero result is the digits 0 with sign '+'; other digit texts are kept.
void normalise_zero(Dec* x) {
  if (x->n == 0 || est_zero(*x)) pose_zero(x);
}

void pose_chiffres(Dec* x, const char* digits, u32 n) {
  memcpy(x->d, digits, n);
  x->n = n;
}

// Magnitudes compared by value (leading zeros ignored): -1, 0 or 1.
int compare_grandeurs(const char* a, u32 na, const char* b, u32 nb) {
  u32 la = 0, lb = 0;
  const char* pa = significatifs(a, na, &la);
  const char* pb = significatifs(b, nb, &lb);
  if (la != lb) return la < lb ? -1 : 1;
  int c = memcmp(pa, pb, la);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Drops the last k digits, rounding half up on the first dropped digit; a
// carry out of the top adds a leading '1'. Dropping all digits leaves 1 when
// the first is 5 or more, else 0; dropping more leaves 0.
void arrondit(Dec* x, u32 k) {
  if (k == 0) return;
  if (k > x->n) {
    x->n = 1;
    x->d[0] = '0';
    return;
  }
  const u32 c = x->n - k;
  if (c == 0) {
    x->d[0] = x->d[0] >= '5' ? '1' : '0';
    x->n = 1;
    return;
  }
  const bool monte = x->d[c] >= '5';
  x->n = c;
  if (!monte) return;
  i32 i = static_cast<i32>(c) - 1;
  for (; i >= 0 && x->d[i] == '9'; --i) x->d[i] = '0';
  if (i >= 0) {
    ++x->d[i];
    return;
  }
  memmove(x->d + 1, x->d, c);
  x->d[0] = '1';
  ++x->n;
}

// Brings x to scale t: zeros appended, or digits rounded half up. 7 when the
// text would not fit the working buffer.
qel_res reechelonne(Dec* x, i32 t) {
  if (t > x->scale) {
    const u32 plus = static_cast<u32>(t - x->scale);
    if (x->n + plus > kTravail) return qel_res_hors_limite;
    memset(x->d + x->n, '0', plus);
    x->n += plus;
  } else if (t < x->scale) {
    arrondit(x, static_cast<u32>(x->scale - t));
  }
  x->scale = t;
  return qel_res_ok;
}

bool echelle_valide(i32 s) { return s >= 0 && s <= static_cast<i32>(kDecimalEchelleMax); }

// ---- Loading operands ----

qel_res charge_decimal(const Value* v, Dec* out) {
  DecimalAcces a;
  qel_res r = qel_acces_decimal(v, &a);
  if (r != qel_res_ok) return r;
  const u32 n = at<const u8>(v->data)[0];
  out->sign = a.sign == kMoins ? kMoins : kPlus;
  out->scale = static_cast<i32>(a.scale_byte) - static_cast<i32>(kDecimalEchelleBase);
  pose_chiffres(out, a.digits, n);
  if (out->n == 0) pose_zero(out);
  return qel_res_ok;
}

void charge_entier(i64 n, i32 scale, Dec* out) {
  out->sign = n < 0 ? kMoins : kPlus;
  const unsigned long long m =
      n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  char buf[24];
  const int len = snprintf(buf, sizeof buf, "%llu", m);
  pose_chiffres(out, buf, static_cast<u32>(len));
  out->scale = 0;
  reechelonne(out, scale);
}

// A double split by the platform (15 significant digits) into integer and
// fraction digits, the fraction cut to 26 digits; scale = fraction length.
qel_res charge_reel(double x, Dec* out) {
  char entier[kOsTexteChiffres];
  char fraction[kOsTexteChiffres];
  char sign = kPlus;
  qel_res r = os_decoupe_double(x, entier, fraction, &sign);
  if (r != qel_res_ok) return r;
  u32 ne = static_cast<u32>(strlen(entier));
  u32 nf = static_cast<u32>(strlen(fraction));
  if (nf > kDecimalEchelleMax) nf = kDecimalEchelleMax;
  if (ne == 0) {
    entier[0] = '0';
    ne = 1;
  }
  if (ne + nf > kDecimalMaxChiffres) return qel_res_hors_limite;
  out->sign = sign == kMoins ? kMoins : kPlus;
  pose_chiffres(out, entier, ne);
  memcpy(out->d + ne, fraction, nf);
  out->n = ne + nf;
  out->scale = static_cast<i32>(nf);
  return qel_res_ok;
}

// ---- Producing results ----

qel_res suit(Value* v, Value** out) {
  Value* d = nullptr;
  qel_res r = deref_value(v, &d);
  *out = d;
  return r;
}

// Unifies the slot with the decimal x (7 beyond 255 digits).
qel_res produit_decimal(qel_mot_contexte ctx, Value* slot, Dec* x) {
  normalise_zero(x);
  if (x->n > kDecimalMaxChiffres) return qel_res_hors_limite;
  if (!echelle_valide(x->scale)) return qel_res_hors_limite;
  Value* s = nullptr;
  qel_res r = suit(slot, &s);
  if (r != qel_res_ok) return r;
  char digits[kDecimalMaxChiffres + 1];
  memcpy(digits, x->d, x->n);
  digits[x->n] = 0;
  return qel_make_decimal(ctx, s, static_cast<u32>(x->scale) + kDecimalEchelleBase, x->sign,
                          digits);
}

// ---- Arithmetic on digit texts ----

// Magnitudes added right-aligned with carry (leading zeros of the operands
// kept); 7 when the sum does not fit.
qel_res somme_grandeurs(const Dec& a, const Dec& b, Dec* out) {
  const u32 n = a.n > b.n ? a.n : b.n;
  if (n + 1 > kTravail) return qel_res_hors_limite;
  char tmp[kTravail];
  int retenue = 0;
  for (u32 i = 0; i < n; ++i) {
    int s = retenue;
    if (i < a.n) s += a.d[a.n - 1 - i] - '0';
    if (i < b.n) s += b.d[b.n - 1 - i] - '0';
    retenue = s / 10;
    tmp[n - 1 - i] = static_cast<char>('0' + s % 10);
  }
  u32 k = 0;
  if (retenue) out->d[k++] = '1';
  memcpy(out->d + k, tmp, n);
  out->n = n + k;
  return qel_res_ok;
}

// Magnitude of big minus small (big >= small by value), right-aligned with
// borrow; leading zeros of the difference dropped (one digit kept).
void difference_grandeurs(const Dec& big, const Dec& small, Dec* out) {
  char tmp[kTravail];
  const u32 n = big.n > small.n ? big.n : small.n;
  int emprunt = 0;
  for (u32 i = 0; i < n; ++i) {
    int s = -emprunt;
    if (i < big.n) s += big.d[big.n - 1 - i] - '0';
    if (i < small.n) s -= small.d[small.n - 1 - i] - '0';
    emprunt = s < 0;
    if (s < 0) s += 10;
    tmp[n - 1 - i] = static_cast<char>('0' + s);
  }
  u32 len = 0;
  const char* p = significatifs(tmp, n, &len);
  if (len == 0) {
    pose_zero(out);
    return;
  }
  pose_chiffres(out, p, len);
}

// a + b, or a - b when moins; both at the same scale.
qel_res addition(const Dec& a, const Dec& b, bool moins, Dec* out) {
  const char sb = moins ? (b.sign == kMoins ? kPlus : kMoins) : b.sign;
  out->scale = a.scale;
  if (a.sign == sb) {
    out->sign = a.sign;
    return somme_grandeurs(a, b, out);
  }
  const int c = compare_grandeurs(a.d, a.n, b.d, b.n);
  if (c == 0) {
    pose_zero(out);
  } else if (c > 0) {
    difference_grandeurs(a, b, out);
    out->sign = a.sign;
  } else {
    difference_grandeurs(b, a, out);
    out->sign = sb;
  }
  return qel_res_ok;
}

// Schoolbook product at twice the scale, rounded half up to the scale.
qel_res multiplication(const Dec& a, const Dec& b, Dec* out) {
  u32 la = 0, lb = 0;
  const char* pa = significatifs(a.d, a.n, &la);
  const char* pb = significatifs(b.d, b.n, &lb);
  out->scale = a.scale;
  if (la == 0 || lb == 0) {
    pose_zero(out);
    return qel_res_ok;
  }
  const u32 n = la + lb;
  if (n > kTravail) return qel_res_hors_limite;
  u32 acc[kTravail] = {};
  for (u32 i = 0; i < lb; ++i) {
    const u32 db = static_cast<u32>(pb[lb - 1 - i] - '0');
    if (db == 0) continue;
    for (u32 j = 0; j < la; ++j) acc[i + j] += db * static_cast<u32>(pa[la - 1 - j] - '0');
    u32 retenue = 0;  // keep every position below 10 after each partial product
    for (u32 k = i; k < n; ++k) {
      acc[k] += retenue;
      retenue = acc[k] / 10;
      acc[k] %= 10;
    }
  }
  char tmp[kTravail];
  for (u32 k = 0; k < n; ++k) tmp[n - 1 - k] = static_cast<char>('0' + acc[k]);
  u32 len = 0;
  const char* p = significatifs(tmp, n, &len);
  pose_chiffres(out, p, len);
  out->sign = a.sign != b.sign ? kMoins : kPlus;
  arrondit(out, static_cast<u32>(a.scale));
  return qel_res_ok;
}

// Remainder digits (no leading zeros) compared with the divisor's.
int compare_reste(const char* r, u32 nr, const char* b, u32 nb) {
  if (nr != nb) return nr < nb ? -1 : 1;
  return memcmp(r, b, nb);
}

// r := r - b (r >= b), leading zeros of r dropped.
void soustrait_reste(char* r, u32* nr, const char* b, u32 nb) {
  int emprunt = 0;
  for (u32 i = 0; i < *nr; ++i) {
    int s = r[*nr - 1 - i] - '0' - emprunt;
    if (i < nb) s -= b[nb - 1 - i] - '0';
    emprunt = s < 0;
    if (s < 0) s += 10;
    r[*nr - 1 - i] = static_cast<char>('0' + s);
  }
  u32 len = 0;
  const char* p = significatifs(r, *nr, &len);
  memmove(r, p, len);
  *nr = len;
}

// Quotient of a by b (same scale) at that scale, rounded half up on the
// first dropped digit. The digit text has k + scale + 1 digits, with k the
// quotient's decimal order found from the digit counts and first digits, so
// that 12.00 / 13.00 gives 092; a carry adds one. 38 for a zero divisor.
// Every quotient is rounded the same way, small ones included: 2 / 3 at
// scale 0 gives 1 (0.67 rounded), 10 / 4 gives 3 and 12 / 13 gives 1. The
// shortcut that makes a quotient whose order lies below the scale the
// digits 0 is not taken: it would truncate 2 / 3 to 0 and 10 / 4 to 0 while
// 12 / 13 rounds up, so the result would hang on the operands' first digits
// rather than on their value.
qel_res division(const Dec& a, const Dec& b, Dec* out) {
  u32 la = 0, lb = 0;
  const char* pa = significatifs(a.d, a.n, &la);
  const char* pb = significatifs(b.d, b.n, &lb);
  if (lb == 0) return qel_res_division_decimale;
  const i32 scale = a.scale;
  out->scale = scale;
  if (la == 0) {
    pose_zero(out);
    return qel_res_ok;
  }
  i32 k = static_cast<i32>(la) - static_cast<i32>(lb);
  if (pa[0] < pb[0]) --k;
  const u32 nd = la + static_cast<u32>(scale) + 1;  // dividend: a then scale + 1 zeros
  if (nd > kTravail) return qel_res_hors_limite;
  char reste[kTravail];
  u32 nr = 0;
  char q[kTravail];
  u32 nq = 0;
  for (u32 i = 0; i < nd; ++i) {
    const char c = i < la ? pa[i] : '0';
    if (nr > 0 || c != '0') reste[nr++] = c;
    char compte = '0';
    while (compare_reste(reste, nr, pb, lb) >= 0) {
      soustrait_reste(reste, &nr, pb, lb);
      ++compte;
    }
    if (nq > 0 || compte != '0') q[nq++] = compte;
  }
  if (nq == 0) q[nq++] = '0';
  pose_chiffres(out, q, nq);
  arrondit(out, 1);
  const i32 largeur = k + scale + 1;
  if (largeur > static_cast<i32>(out->n) && !est_zero(*out)) {
    const u32 pad = static_cast<u32>(largeur) - out->n;
    memmove(out->d + pad, out->d, out->n);
    memset(out->d, '0', pad);
    out->n += pad;
  }
  out->sign = a.sign != b.sign ? kMoins : kPlus;
  return qel_res_ok;
}

// Numeric order of two decimals at the same scale. A negative zero (only a
// literal such as $-B0$ makes one: results are normalised to +0) equals
// zero: ordering it below +0 would make -0 < 0 hold and -0 = 0 fail, a
// plainly wrong answer about the same number. Unification and equality use
// this order too, so the two zeros match at the same scale.
i32 ordre(const Dec& a, const Dec& b) {
  const bool za = est_zero(a), zb = est_zero(b);
  if (za && zb) return 0;
  const char sa = za ? kPlus : a.sign;
  const char sb = zb ? kPlus : b.sign;
  if (sa != sb) return sa == kPlus ? 1 : -1;
  const int c = compare_grandeurs(a.d, a.n, b.d, b.n);
  return sa == kMoins ? -c : c;
}

bool est_entier_tag(u32 tag) { return tag == qel_tag_entier || tag == qel_tag_long; }

i32 entier_de(const Value& v) { return static_cast<i32>(v.data); }

// Loads both operands as the operation's table allows: 1, 0 for a refused
// pair, or a conversion's code. On 1 both are at the larger scale.
qel_res charge_operandes(const Value* a, const Value* b, Dec* x, Dec* y) {
  const u32 ta = a->tag, tb = b->tag;
  qel_res r = qel_res_ok;
  if (ta == qel_tag_decimal && tb == qel_tag_decimal) {
    r = charge_decimal(a, x);
    if (r == qel_res_ok) r = charge_decimal(b, y);
  } else if (ta == qel_tag_decimal || tb == qel_tag_decimal) {
    const Value* dec = ta == qel_tag_decimal ? a : b;
    const Value* autre = ta == qel_tag_decimal ? b : a;
    Dec* dx = ta == qel_tag_decimal ? x : y;
    Dec* ax = ta == qel_tag_decimal ? y : x;
    r = charge_decimal(dec, dx);
    if (r != qel_res_ok) return r;
    if (est_entier_tag(autre->tag)) {
      charge_entier(entier_de(*autre), dx->scale, ax);
    } else if (autre->tag == qel_tag_reel) {
      r = charge_reel(*at<double>(autre->data), ax);
      if (r != qel_res_ok && r != qel_res_hors_limite) r = qel_res_echec;
    } else {
      return qel_res_echec;
    }
  } else if (ta == qel_tag_long && tb == qel_tag_long) {
    charge_entier(entier_de(*a), 0, x);
    charge_entier(entier_de(*b), 0, y);
  } else {
    return qel_res_echec;
  }
  if (r != qel_res_ok) return r;
  const i32 s = x->scale > y->scale ? x->scale : y->scale;
  r = reechelonne(x, s);
  if (r == qel_res_ok) r = reechelonne(y, s);
  return r;
}

// Reads a short-integer scale Value within 0..26: 1; 0 for another tag; 7
// outside the range.
qel_res lit_echelle(const Value* v, i32* out) {
  if (v->tag != qel_tag_entier) return qel_res_echec;
  const i32 s = entier_de(*v);
  if (!echelle_valide(s)) return qel_res_hors_limite;
  *out = s;
  return qel_res_ok;
}

const Value* suit_c(const Value* v) {
  Value* d = nullptr;
  if (deref_value(const_cast<Value*>(v), &d) != qel_res_ok || !d) return v;
  return d;
}

// The integer of a decimal rounded half up, within the limits of the sign.
qel_res decimal_en_signe(const Value* dec, u32 lim_pos, u32 lim_neg, i32* out) {
  Dec x;
  qel_res r = charge_decimal(dec, &x);
  if (r != qel_res_ok) return r;
  reechelonne(&x, 0);
  u32 len = 0;
  const char* p = significatifs(x.d, x.n, &len);
  const char* lim = kLimites[x.sign == kMoins ? lim_neg : lim_pos];
  const u32 nl = static_cast<u32>(strlen(lim));
  if (len > nl || (len == nl && memcmp(p, lim, nl) > 0)) return qel_res_hors_limite;
  i64 v = 0;
  for (u32 i = 0; i < len; ++i) v = v * 10 + (p[i] - '0');
  *out = static_cast<i32>(x.sign == kMoins ? -v : v);
  return qel_res_ok;
}

// The integer of a short or long Value at a scale Value (free: 0, left free).
qel_res depuis_entier(qel_mot_contexte ctx, i64 n, Value* slot, Value* scale) {
  const Value* s = suit_c(scale);
  i32 echelle = 0;
  if (s->tag != qel_tag_libre) {
    qel_res r = lit_echelle(s, &echelle);
    if (r != qel_res_ok) return r;
  }
  Dec x;
  charge_entier(n, echelle, &x);
  return produit_decimal(ctx, slot, &x);
}

}  // namespace

// ---- Blocks ----

qel_res qel_make_decimal(qel_mot_contexte, Value* slot, u32 scale_byte, char sign,
                         const char* digits) {
  const size_t n = strlen(digits);
  if (n > kDecimalMaxChiffres) return qel_res_hors_limite;
  if (n == 0 || (sign != kPlus && sign != kMoins)) return qel_res_mauvaise_sorte;
  for (size_t i = 0; i < n; ++i)
    if (!est_chiffre(digits[i])) return qel_res_mauvaise_sorte;
  if (scale_byte < kDecimalEchelleBase || scale_byte > kDecimalEchelleBase + kDecimalEchelleMax)
    return qel_res_mauvaise_sorte;
  if (slot->tag == qel_tag_decimal) {
    if (at<const u8>(slot->data)[2] != scale_byte) return qel_res_echec;
    Dec x, y;
    charge_decimal(slot, &x);
    y.sign = sign;
    y.scale = static_cast<i32>(scale_byte - kDecimalEchelleBase);
    pose_chiffres(&y, digits, static_cast<u32>(n));
    const i32 s = x.scale > y.scale ? x.scale : y.scale;
    reechelonne(&x, s);
    reechelonne(&y, s);
    return ordre(x, y) == 0 ? qel_res_ok : qel_res_echec;
  }
  if (slot->tag != qel_tag_libre) return qel_res_echec;
  u32 b = 0;
  qel_res r = block_alloc(&b, 1, static_cast<i32>(n + kDecimalEntete), 0);
  if (r != qel_res_ok) return r;
  u8* p = at<u8>(b);
  p[0] = static_cast<u8>(n);
  p[1] = static_cast<u8>(sign);
  p[2] = static_cast<u8>(scale_byte);
  memcpy(p + 3, digits, n);
  p[3 + n] = 0;
  *slot = Value{qel_tag_decimal, b};
  return qel_res_ok;
}

qel_res qel_acces_decimal(const Value* v, DecimalAcces* out) {
  if (v->tag != qel_tag_decimal) return qel_res_mauvais_type;
  const u8* p = at<const u8>(v->data);
  out->sign = static_cast<char>(p[1]);
  out->scale_byte = p[2];
  out->digits = reinterpret_cast<const char*>(p + 3);
  return qel_res_ok;
}

qel_res qel_decimal_en_texte(const Value* v, char* out) {
  if (v->tag != qel_tag_decimal) {
    out[0] = 0;
    return qel_res_mauvais_type;
  }
  const u8* p = at<const u8>(v->data);
  out[0] = static_cast<char>(p[1]);
  out[1] = static_cast<char>(p[2]);
  memcpy(out + 2, p + 3, p[0]);
  out[2 + p[0]] = 0;
  return qel_res_ok;
}

// ---- Conversions into decimals ----

qel_res qel_decimal_depuis_texte(qel_mot_contexte ctx, const Value* text, Value* slot) {
  const Value* t = suit_c(text);
  if (t->tag != qel_tag_chaine) return qel_res_mauvais_type;
  const char* p = string_text(*t);
  while (*p == ' ' || *p == '\t') ++p;
  Dec x;
  x.sign = kPlus;
  if (*p == '+' || *p == '-') x.sign = *p++;
  const char* ent = p;
  while (est_chiffre(*p)) ++p;
  u32 ne = static_cast<u32>(p - ent);
  const char* frac = p;
  u32 nf = 0;
  if (*p == '.' || *p == qel_separateur_decimal()) {
    frac = ++p;
    while (est_chiffre(*p)) ++p;
    nf = static_cast<u32>(p - frac);
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p || ne + nf == 0) return qel_res_echec;
  while (ne > 1 && *ent == '0') {
    ++ent;
    --ne;
  }
  if (ne + nf > kTravail) return qel_res_hors_limite;
  x.n = 0;
  if (ne == 0) x.d[x.n++] = '0';
  memcpy(x.d + x.n, ent, ne);
  x.n += ne;
  memcpy(x.d + x.n, frac, nf);
  x.n += nf;
  x.scale = static_cast<i32>(nf);
  reechelonne(&x, nf > kDecimalEchelleMax ? static_cast<i32>(kDecimalEchelleMax) : x.scale);
  u32 len = 0;
  const char* s = significatifs(x.d, x.n, &len);
  if (len == 0) {
    pose_zero(&x);
  } else {
    memmove(x.d, s, len);
    x.n = len;
  }
  return produit_decimal(ctx, slot, &x);
}

qel_res qel_decimal_depuis_entier(qel_mot_contexte ctx, const Value* n, Value* slot, Value* scale) {
  const Value* v = suit_c(n);
  if (v->tag != qel_tag_entier) return qel_res_echec;
  return depuis_entier(ctx, entier_de(*v), slot, scale);
}

qel_res qel_decimal_depuis_long(qel_mot_contexte ctx, const Value* n, Value* slot, Value* scale) {
  const Value* v = suit_c(n);
  if (v->tag != qel_tag_long) return qel_res_echec;
  return depuis_entier(ctx, entier_de(*v), slot, scale);
}

qel_res qel_decimal_depuis_reel(qel_mot_contexte ctx, const Value* d, Value* slot, Value* scale) {
  const Value* v = suit_c(d);
  if (v->tag != qel_tag_reel) return qel_res_echec;
  Value* s = nullptr;
  qel_res r = suit(scale, &s);
  if (r != qel_res_ok) return r;
  if (s->tag != qel_tag_libre && s->tag != qel_tag_entier) return qel_res_echec;
  i32 echelle = 0;
  if (s->tag == qel_tag_entier && (r = lit_echelle(s, &echelle)) != qel_res_ok) return r;
  Dec x;
  r = charge_reel(*at<double>(v->data), &x);
  if (r != qel_res_ok) return r;
  if (s->tag == qel_tag_libre) {
    r = qel_unifie_entier(ctx, s, x.scale);
    if (r != qel_res_ok) return r;
    echelle = x.scale;
  }
  r = reechelonne(&x, echelle);
  if (r != qel_res_ok) return r;
  return produit_decimal(ctx, slot, &x);
}

qel_res qel_decimal_echelle(qel_mot_contexte ctx, const Value* dec, Value* slot,
                            const Value* scale) {
  const Value* v = suit_c(dec);
  if (v->tag != qel_tag_decimal) return qel_res_echec;
  i32 echelle = 0;
  qel_res r = lit_echelle(suit_c(scale), &echelle);
  if (r != qel_res_ok) return r;
  Dec x;
  charge_decimal(v, &x);
  r = reechelonne(&x, echelle);
  if (r != qel_res_ok) return r;
  return produit_decimal(ctx, slot, &x);
}

// ---- Conversions out of decimals ----

qel_res qel_decimal_en_entier(const Value* dec, i32* out) {
  return decimal_en_signe(dec, qel_limite_court_pos, qel_limite_court_neg, out);
}

qel_res qel_decimal_en_long(const Value* dec, i32* out) {
  return decimal_en_signe(dec, qel_limite_long_pos, qel_limite_long_neg, out);
}

qel_res qel_decimal_en_reel(const Value* dec, double* out) {
  Dec x;
  qel_res r = charge_decimal(dec, &x);
  if (r != qel_res_ok) return r;
  char t[kTravail + 8];
  u32 k = 0;
  t[k++] = x.sign;
  const u32 scale = static_cast<u32>(x.scale);
  if (x.n > scale) {
    memcpy(t + k, x.d, x.n - scale);
    k += x.n - scale;
  } else {
    t[k++] = '0';
  }
  t[k++] = qel_separateur_decimal();
  if (scale > x.n) {
    memset(t + k, '0', scale - x.n);
    k += scale - x.n;
  }
  const u32 nf = scale < x.n ? scale : x.n;
  memcpy(t + k, x.d + x.n - nf, nf);
  k += nf;
  t[k++] = '0';  // an empty fraction still reads
  t[k] = 0;
  double d = 0;
  r = os_lit_double(kCtxEngine, t, &d);
  if (r != qel_res_ok) return r;
  *out = d;
  return qel_res_ok;
}

// ---- Operations ----

qel_res qel_operation_decimale(qel_mot_contexte ctx, u32, u32 op, const Value* a, const Value* b,
                               Value* result) {
  const bool connu = op <= qel_op_egal || op == qel_op_modulo;
  if (!connu) return qel_res_echec;
  Dec x, y, z;
  qel_res r = charge_operandes(suit_c(a), suit_c(b), &x, &y);
  if (r != qel_res_ok) return r;
  switch (op) {
    case qel_op_addition:
    case qel_op_soustraction:
      r = addition(x, y, op == qel_op_soustraction, &z);
      break;
    case qel_op_multiplication:
      r = multiplication(x, y, &z);
      break;
    case qel_op_division:
      r = division(x, y, &z);
      break;
    case qel_op_modulo:
      return qel_res_indisponible_13;
    default:
      return arith_detail::relation(op, ordre(x, y));
  }
  if (r != qel_res_ok) return r;
  return produit_decimal(ctx, result, &z);
}

qel_res qel_ordre_decimal(const Value* a, const Value* b, i32* order) {
  Dec x, y;
  const Value* va = suit_c(a);
  const Value* vb = suit_c(b);
  qel_res r = qel_res_ok;
  if (va->tag != qel_tag_decimal && vb->tag != qel_tag_decimal) return qel_res_echec;
  if (est_entier_tag(va->tag) && est_entier_tag(vb->tag)) return qel_res_echec;
  r = charge_operandes(va, vb, &x, &y);
  if (r != qel_res_ok) return qel_res_echec;
  *order = ordre(x, y);
  return qel_res_ok;
}

qel_res qel_valeur_absolue_decimal(Value* dec) {
  if (dec->tag != qel_tag_decimal) return qel_res_echec;
  at<u8>(dec->data)[1] = static_cast<u8>(kPlus);
  return qel_res_ok;
}

qel_res qel_oppose_decimal(Value* dec) {
  if (dec->tag != qel_tag_decimal) return qel_res_echec;
  u8* p = at<u8>(dec->data);
  p[1] = static_cast<u8>(p[1] == kMoins ? kPlus : kMoins);
  return qel_res_ok;
}

// ---- Built-in and start-up ----

qel_res qel_echelle_decimal(qel_mot_contexte ctx, Value* dec, Value* scale) {
  const Value* v = suit_c(dec);
  if (v->tag != qel_tag_decimal) return qel_res_echec;
  Value* s = nullptr;
  qel_res r = suit(scale, &s);
  if (r != qel_res_ok) return r;
  const i32 echelle =
      static_cast<i32>(at<const u8>(v->data)[2]) - static_cast<i32>(kDecimalEchelleBase);
  return qel_unifie_entier(ctx, s, echelle);
}

Value* qel_format_decimal(u32 k) {
  if (!g_formats || k >= kFormatsDecimal) return nullptr;
  return at<Value>(g_formats) + k;
}

const char* qel_texte_limite(u32 which) { return which < kNombreLimites ? kLimites[which] : ""; }

void qel_reset_decimal() { g_formats = 0; }

qel_res qel_init_decimal() {
  qel_res r = qel_res_ok;
  if (!g_formats) {
    u32 b = 0;
    r = block_alloc(&b, sizeof(Value), static_cast<i32>(kFormatsDecimal), 0);
    if (r != qel_res_ok) return r;
    for (u32 k = 0; k < kFormatsDecimal; ++k) at<Value>(b)[k] = kFreeValue;
    g_formats = b;
  }
  for (u32 k = 0; k < kFormatsDecimal && r == qel_res_ok; ++k) {
    if (k != kFormatBanqueLibelles)
      r = intern_message_atom(qel_format_decimal(k), kMessagesFormats[k]);
  }
  return r;
}
