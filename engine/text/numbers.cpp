// Number services of the os_ layer: range guards, conversions, the guarded
// maths library, the pseudo-random integer and the OEM table.
#include "engine/text/numbers.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/text/convert.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/clock.h"

namespace {

// Argument limit of sin, cos and tan (2^27): at or beyond it calcule1 marks the result as a
// partial loss and conclut's trigo answer gives the undefined atom or qel_res_arithmetique instead
// of the double.
constexpr double kLimiteTrigo = 134217728.0;  // 2^27
constexpr i32 kInt16Min = -32768;
constexpr i32 kInt16Max = 32767;
constexpr double kLongMin = -2147483648.0;
constexpr double kLongMax = 2147483647.0;
// Bytes below 0x80 pass through os_OemToChar unchanged; bytes from here up index kOemVersAnsi at c
// - 0x80.
constexpr u32 kOemHaut = 0x80;
constexpr char kSignePlus = '+';
constexpr char kSigneMoins = '-';
// Divisor scale of os_hasard: a draw is divided by 32768 / n and floored, so draws from 0 up to
// 32767 map to 0 .. n-1; for n = 6, f is about 5461.33 and a draw of 32767 gives 5.99, floored to
// 5.
constexpr double kTirages = 32768.0;
// Decimal image of DBL_MAX at 15 significant digits; strtod reads it as infinity, and lit_decimal
// accepts it through strtold and answers DBL_MAX.
constexpr long double kImageDblMax = 1.79769313486232e308L;

// Shared maths state: pi, the trigonometric limit, and the status of the last guarded computation,
// which os_debut_calcul clears and calcule1, os_fin_calcul, conclut and os_statut_calcul read or
// set.
double g_pi = 2.0 * std::acos(0.0);
double g_limite = kLimiteTrigo;
u32 g_statut = os_calcul_ok;

// ---- Rounding and ranges ----

bool mode_valide(u32 mode) { return mode <= os_arrondi_zero; }

// proche takes ceil(x - 0.5), so exact halves go towards minus infinity: 2.5 gives 2, -2.5 gives
// -3, 2.6 gives 3; the default case truncates towards zero.
double arrondi(double x, u32 mode) {
  switch (mode) {
    case os_arrondi_proche:
      return std::ceil(x - 0.5);
    case os_arrondi_bas:
      return std::floor(x);
    case os_arrondi_haut:
      return std::ceil(x);
    default:
      return x >= 0 ? std::floor(x) : std::ceil(x);
  }
}

// NaN fails every comparison, so it lies outside every range.
bool dans(double r, double lo, double hi) { return r >= lo && r <= hi; }

// ---- Text scanning ----

bool chiffre(char c) { return c >= '0' && c <= '9'; }
// Blank is a space or any of tab, line feed, vertical tab, form feed and carriage return (codes 9
// to 13).
bool blanc(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the decimal number at the start of s: blanks, sign, digits with
// an optional point (at least one digit), an optional exponent. 0 when s
// starts with no number.
size_t longueur_decimal(const char* s) {
  // Worked case: "  -12.5e+3x" scans two blanks, the sign, "12", the point and "5", then the
  // exponent "e+3", giving 10; an 'e' without digits after it is left out, so "1e" gives 1.
  size_t i = 0;
  while (blanc(s[i])) ++i;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t chiffres = 0;
  while (chiffre(s[i])) ++i, ++chiffres;
  if (s[i] == '.') {
    ++i;
    while (chiffre(s[i])) ++i, ++chiffres;
  }
  // A lone sign or point without any digit is not a number, whatever follows.
  if (chiffres == 0) return 0;
  if (s[i] == 'e' || s[i] == 'E') {
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (chiffre(s[j])) {
      while (chiffre(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Reads the decimal number at the start of s: 1, 0 (none) or 7 (beyond the
// double range).
qel_res lit_decimal(std::string s, double* out) {
  // The string is cut to the scanned length so strtod sees exactly the validated number and no
  // trailing text.
  size_t n = longueur_decimal(s.c_str());
  if (n == 0) return qel_res_echec;
  s.resize(n);
  double d = std::strtod(s.c_str(), nullptr);
  // An infinite result means the text overflowed a double; long double tells a value just above
  // DBL_MAX from one truly out of range.
  if (!std::isfinite(d)) {
    // The 15-digit image of DBL_MAX lies just above it: it reads as DBL_MAX.
    const long double l = std::strtold(s.c_str(), nullptr);
    // Written as a negated comparison so a NaN from strtold is also rejected as out of range.
    if (!(std::fabs(l) <= kImageDblMax)) return qel_res_hors_limite;
    d = std::copysign(DBL_MAX, static_cast<double>(l));
  }
  *out = d;
  return qel_res_ok;
}

// ---- Significant digits ----

// The 15 significant digits of |x| (x finite) and the point position.
void ecvt15(double x, char* digits, i32* point) {
  // "%.14e" gives d.dddddddddddddde+xx; the digits are copied without the point and the point
  // position is the exponent plus one, so 1234.5 gives "123450000000000" with point 4.
  char buf[40];
  snprintf(buf, sizeof buf, "%.*e", static_cast<int>(kOsChiffresSignificatifs) - 1, std::fabs(x));
  // buf: d.dddddddddddddde[+-]xx
  digits[0] = buf[0];
  memcpy(digits + 1, buf + 2, kOsChiffresSignificatifs - 1);
  digits[kOsChiffresSignificatifs] = '\0';
  const char* e = strchr(buf, 'e');
  *point = static_cast<i32>(strtol(e + 1, nullptr, 10)) + 1;
}

// Minus zero and NaN fail the comparison and get '+'.
char signe_de(double x) { return x < 0 ? kSigneMoins : kSignePlus; }

// ---- Guarded maths ----

// What an operation answers for one maths status.
enum class Suite {
  reel,              // the double
  indefini,          // the undefined atom
  statut,            // the status as the result code
  indefini_special,  // undefined with special values, else the status
  plus_infini,       // +infinity with special values, else the status
  moins_infini,      // -infinity with special values, else the status
  infini_signe,      // with special values -infinity for a result <= 0, else +infinity
  log_zero,          // with special values -infinity for x = 0, else undefined
  trigo              // the double inside the argument limit, else as indefini_special
};

// Answers for the statuses 0, 6, 7 and 42; 1 always gives the double and
// any other status is returned.
struct Regles {
  // The answer chosen for each non-zero status; each k-constant below is the rule set of one
  // function family.
  Suite perte_partielle;
  Suite perte_totale;
  Suite debordement;
  Suite domaine;
};

constexpr Regles kReglesTrigo{Suite::trigo, Suite::indefini, Suite::statut, Suite::statut};
constexpr Regles kReglesTan{Suite::trigo, Suite::indefini, Suite::infini_signe,
                            Suite::infini_signe};
constexpr Regles kReglesArc{Suite::reel, Suite::indefini, Suite::statut, Suite::indefini_special};
constexpr Regles kReglesAtan{Suite::reel, Suite::indefini, Suite::statut, Suite::statut};
constexpr Regles kReglesExp{Suite::reel, Suite::indefini, Suite::plus_infini, Suite::statut};
constexpr Regles kReglesLog{Suite::reel, Suite::indefini, Suite::moins_infini, Suite::log_zero};
constexpr Regles kReglesPuissance{Suite::reel, Suite::indefini, Suite::infini_signe,
                                  Suite::indefini};
constexpr Regles kReglesRacine{Suite::reel, Suite::statut, Suite::statut, Suite::indefini_special};

// out is dereferenced first so a bound variable unifies through its target.
qel_res pose_reel(Value* out, double d) {
  Value* slot = nullptr;
  qel_res r = deref_value(out, &slot);
  if (r != qel_res_ok) return r;
  return qel_unifie_reel(kCtxEngine, slot, d);
}

// Without the predefined cells no special atom exists, so the status itself becomes the result
// code.
qel_res pose_special(Value* out, u32 cellule, u32 statut) {
  if (!g_predefinis) return static_cast<qel_res>(statut);
  Value* slot = nullptr;
  qel_res r = deref_value(out, &slot);
  if (r != qel_res_ok) return r;
  return unify(kCtxEngine, predef(cellule), slot);
}

Suite suite_de(const Regles& regles, u32 statut) {
  switch (statut) {
    case os_calcul_ok:
      return Suite::reel;
    case os_calcul_perte_partielle:
      return regles.perte_partielle;
    case os_calcul_perte_totale:
      return regles.perte_totale;
    case os_calcul_debordement:
      return regles.debordement;
    case os_calcul_domaine:
      return regles.domaine;
    default:
      return Suite::statut;
  }
}

// Answers by the rules: x is the argument, r the guarded result.
qel_res conclut(const Regles& regles, u32 speciales, u32 statut, double x, double r, Value* out) {
  // Special values are on only when speciales is exactly 1; any other value behaves as off.
  const bool sp = speciales == 1;
  const qel_res code = static_cast<qel_res>(statut);
  switch (suite_de(regles, statut)) {
    case Suite::reel:
      return pose_reel(out, r);
    case Suite::indefini:
      return pose_special(out, kPredefIndefini, statut);
    case Suite::statut:
      return code;
    case Suite::indefini_special:
      return sp ? pose_special(out, kPredefIndefini, statut) : code;
    case Suite::plus_infini:
      return sp ? pose_special(out, kPredefPlusInfini, statut) : code;
    case Suite::moins_infini:
      return sp ? pose_special(out, kPredefMoinsInfini, statut) : code;
    case Suite::infini_signe:
      if (!sp) return code;
      return pose_special(out, r <= 0 ? kPredefMoinsInfini : kPredefPlusInfini, statut);
    case Suite::log_zero:
      if (!sp) return code;
      return pose_special(out, x == 0 ? kPredefMoinsInfini : kPredefIndefini, statut);
    case Suite::trigo:
      // Inside the limit the double is given even under partial loss; outside it, without special
      // values, the code is qel_res_arithmetique rather than the status.
      if (-g_limite < x && x < g_limite) return pose_reel(out, r);
      return sp ? pose_special(out, kPredefIndefini, statut) : qel_res_arithmetique;
  }
  // Reached only if suite_de returned a value outside the enum.
  return code;
}

using Fonction1 = double (*)(double);
using Fonction2 = double (*)(double, double);

// Runs f(x) under the guard; trigonometric functions lose precision at and
// beyond the argument limit. Gives the guarded result.
double calcule1(Fonction1 f, double x, bool trigo) {
  // The guard starts before the limit test so the partial-loss status survives os_debut_calcul;
  // os_fin_calcul later replaces it only on a domain error or overflow. The volatile store keeps
  // the call's result materialised before the flags are read.
  os_debut_calcul();
  if (trigo && !(-g_limite < x && x < g_limite)) g_statut = os_calcul_perte_partielle;
  volatile double brut = f(x);
  double r = brut;
  os_fin_calcul(&r);
  return r;
}

double calcule2(Fonction2 f, double x, double y) {
  os_debut_calcul();
  volatile double brut = f(x, y);
  double r = brut;
  os_fin_calcul(&r);
  return r;
}

qel_res operation1(Fonction1 f, const Regles& regles, bool trigo, u32 speciales, double x,
                   Value* out) {
  double r = calcule1(f, x, trigo);
  return conclut(regles, speciales, g_statut, x, r, out);
}

// Adapts ldexp to the two-double signature of calcule2; the exponent goes in as a double and back
// to int.
double ldexp_reel(double m, double e) { return ::ldexp(m, static_cast<int>(e)); }

// ---- OEM table ----

// Code page 850 bytes 0x80..0xFF as code page 1252 bytes. Characters that
// 1252 lacks take a plain form: box-drawing corners and junctions '+',
// single horizontals '-', double horizontals '=', verticals '|', shades and
// full blocks '#', the lower half block '_', the upper half block '-', the
// dotless i 'i', the double low line '_', the black square '#'.
constexpr unsigned char kOemVersAnsi[128] = {
    // 0x80
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    // 0xA0
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0
    '#', '#', '#', '|', '+', 0xC1, 0xC2, 0xC0, 0xA9, '+', '|', '+', '+', 0xA2, 0xA5, '+',
    // 0xC0
    '+', '+', '+', '+', '-', '+', 0xE3, 0xC3, '+', '+', '+', '+', '+', '=', '+', 0xA4,
    // 0xD0
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 'i', 0xCD, 0xCE, 0xCF, '+', '+', '#', '_', 0xA6, 0xCC, '-',
    // 0xE0
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    // 0xF0
    0xAD, 0xB1, '_', 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, '#', 0xA0};

}  // namespace

// ---- Settings ----

void os_init_maths() {
  g_pi = 2.0 * std::acos(0.0);
  g_limite = kLimiteTrigo;
}

// Unlike os_init_maths, also clears the status left by the last computation.
void os_reset_maths() {
  os_init_maths();
  g_statut = os_calcul_ok;
}

double os_limite_trigo() { return g_limite; }

// ---- Range guards and conversions ----

qel_res os_long_vers_int16(i32 n, i32* out) {
  if (n < kInt16Min || n > kInt16Max) return qel_res_hors_limite;
  *out = n;
  return qel_res_ok;
}

qel_res os_long_vers_short(i32 n, i16* out) {
  if (n < kInt16Min || n > kInt16Max) return qel_res_hors_limite;
  *out = static_cast<i16>(n);
  return qel_res_ok;
}

// An unknown rounding mode is rejected before any rounding; NaN, infinities and results outside
// -32768..32767 fail the range test, so 32767.6 rounded to nearest becomes 32768 and is refused.
qel_res os_double_vers_int16(double x, i32* out, u32 mode) {
  if (!mode_valide(mode)) return qel_res_mauvais_type;
  double r = arrondi(x, mode);
  if (!dans(r, kInt16Min, kInt16Max)) return qel_res_hors_limite;
  *out = static_cast<i32>(r);
  return qel_res_ok;
}

qel_res os_double_vers_long(double x, i32* out, u32 mode) {
  if (!mode_valide(mode)) return qel_res_mauvais_type;
  double r = arrondi(x, mode);
  if (!dans(r, kLongMin, kLongMax)) return qel_res_hors_limite;
  *out = static_cast<i32>(r);
  return qel_res_ok;
}

// Only finite magnitudes above FLT_MAX are refused; infinities and NaN convert as they are.
qel_res os_double_vers_float(double x, float* out) {
  if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return qel_res_hors_limite;
  *out = static_cast<float>(x);
  return qel_res_ok;
}

// Base 0 lets strtol read "0x" hexadecimal and a leading 0 as octal; the explicit i32 bounds
// matter where long is wider than 32 bits.
qel_res os_lit_long(const char* text, i32* out) {
  char* fin = nullptr;
  errno = 0;
  long v = std::strtol(text, &fin, 0);
  if (fin == text) return qel_res_echec;
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return qel_res_hors_limite;
  *out = static_cast<i32>(v);
  return qel_res_ok;
}

// The sign is taken off before strtoull, which then never sees it; a negative value wraps modulo
// 2^32, so "-1" gives 4294967295. A digit must follow the sign directly.
qel_res os_lit_ulong(const char* text, u32* out) {
  const char* p = text;
  while (blanc(*p)) ++p;
  bool negatif = false;
  if (*p == '+' || *p == '-') negatif = *p++ == '-';
  if (!chiffre(*p)) return qel_res_echec;
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE || v > UINT32_MAX) return qel_res_hors_limite;
  u32 n = static_cast<u32>(v);
  *out = negatif ? 0u - n : n;
  return qel_res_ok;
}

// Every occurrence of the locale's decimal separator in the copy becomes '.', so the scanner only
// has to know the point.
qel_res os_lit_double(qel_mot_contexte, const char* text, double* out) {
  std::string copie(text);
  const char separateur = qel_separateur_decimal();
  if (separateur != '.') {
    for (char& c : copie) {
      if (c == separateur) c = '.';
    }
  }
  return lit_decimal(std::move(copie), out);
}

qel_res os_format_long9(i32 n, char* out) {
  snprintf(out, kOsTexteNombre, "%9" PRId32, n);
  return qel_res_ok;
}

qel_res os_format_long9_bis(i32 n, char* out) { return os_format_long9(n, out); }

qel_res os_format_ulong9(u32 n, char* out) {
  snprintf(out, kOsTexteNombre, "%9" PRIu32, n);
  return qel_res_ok;
}

qel_res os_format_int64(int64_t n, char* out) {
  snprintf(out, kOsTexteNombre, "%" PRId64, n);
  return qel_res_ok;
}

// Non-finite values give the digit text "NAN" or "INF" with point 0; the sign still comes from
// signe_de, so minus infinity gives '-'.
qel_res os_ecvt15(double x, char* digits, i32* point, char* sign) {
  *sign = signe_de(x);
  if (!std::isfinite(x)) {
    strcpy(digits, std::isnan(x) ? "NAN" : "INF");
    *point = 0;
    return qel_res_ok;
  }
  ecvt15(x, digits, point);
  return qel_res_ok;
}

// The exponent is the point minus 15, so the digits read as an integer times 10^exponent give x:
// 1234.5 gives point 4, exponent -11.
qel_res os_double_mantisse(double x, char* sign, i32* exponent, char* digits) {
  i32 point = 0;
  os_ecvt15(x, digits, &point, sign);
  *exponent = point - static_cast<i32>(kOsChiffresSignificatifs);
  return qel_res_ok;
}

// Inverse of os_double_mantisse: builds "0.digits e(exponent + 15)", so '-', -11 and
// "123450000000000" read as "-0.123450000000000e4", that is -1234.5. The sum is taken in 64 bits
// so an extreme exponent cannot overflow.
qel_res os_compose_double(char sign, i32 exponent, const char* digits, double* out) {
  if (strcmp(digits, "NAN") == 0 || strcmp(digits, "INF") == 0) return qel_res_echec;
  for (const char* p = digits; *p; ++p) {
    if (!chiffre(*p)) return qel_res_echec;
  }
  std::string texte;
  if (sign == kSigneMoins) texte += kSigneMoins;
  texte += "0.";
  texte += digits;
  texte += 'e';
  texte += std::to_string(static_cast<int64_t>(exponent) + kOsChiffresSignificatifs);
  double d = 0;
  if (lit_decimal(texte, &d) != qel_res_ok) return qel_res_echec;
  *out = d;
  return qel_res_ok;
}

// Splits x into integer and fraction digit strings under the maths guard; a non-finite x gives the
// domain status with empty strings and '+'. Worked cases: 0.00125 (point -2) gives "0" and
// "00125"; 1234.5 gives "1234" and "5"; 1e20 (point 21) gives the 15 digits and six zeros with
// fraction "0".
qel_res os_decoupe_double(double x, char* entier, char* fraction, char* sign) {
  char d[kOsChiffresSignificatifs + 1];
  i32 p = 0;
  os_debut_calcul();
  if (std::isfinite(x)) ecvt15(x, d, &p);
  double rien = 0;
  // The zero result is only there for os_fin_calcul to inspect; the status reflects flags raised
  // while formatting, and partial loss still counts as success.
  u32 statut = std::isfinite(x) ? os_fin_calcul(&rien) : os_calcul_domaine;
  if (statut != os_calcul_ok && statut != os_calcul_perte_partielle) {
    entier[0] = '\0';
    fraction[0] = '\0';
    *sign = kSignePlus;
    return static_cast<qel_res>(statut);
  }
  *sign = signe_de(x);
  const i32 n = static_cast<i32>(kOsChiffresSignificatifs);
  std::string e;
  std::string f;
  if (p < 1) {
    e.assign(1, '0');
    f.assign(static_cast<size_t>(-p), '0');
    f += d;
  } else if (p < n) {
    e.assign(d, static_cast<size_t>(p));
    f.assign(d + p);
  } else {
    e = d;
    e.append(static_cast<size_t>(p - n), '0');
  }
  while (!f.empty() && f.back() == '0') f.pop_back();
  if (f.empty()) f.assign(1, '0');
  memcpy(entier, e.c_str(), e.size() + 1);
  memcpy(fraction, f.c_str(), f.size() + 1);
  return qel_res_ok;
}

qel_res os_ceil(double x, double* out) {
  *out = std::ceil(x);
  return qel_res_ok;
}

qel_res os_frexp(double x, double* mantissa, i32* exponent) {
  int e = 0;
  *mantissa = std::frexp(x, &e);
  *exponent = e;
  return qel_res_ok;
}

qel_res os_pi(double* out) {
  *out = g_pi;
  return qel_res_ok;
}

// ---- The maths guard ----

void os_debut_calcul() {
  // Must precede os_fin_calcul: the status, the floating-point flags and errno are all cleared so
  // that only the coming operation is judged.
  g_statut = os_calcul_ok;
  feclearexcept(FE_ALL_EXCEPT);
  errno = 0;
}

// Checked in this order: invalid, divide-by-zero, EDOM or a NaN result give a domain error;
// overflow, or ERANGE with an infinite result, gives overflow and clamps the result to plus or
// minus DBL_MAX by its sign; underflow or another ERANGE zeroes the result but leaves the status
// as it was. result may be null.
u32 os_fin_calcul(double* result) {
  const int drapeaux = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
  const int erreur = errno;
  const bool nan = result && std::isnan(*result);
  const bool infini = result && std::isinf(*result);
  if ((drapeaux & (FE_INVALID | FE_DIVBYZERO)) || erreur == EDOM || nan) {
    g_statut = os_calcul_domaine;
  } else if ((drapeaux & FE_OVERFLOW) || (erreur == ERANGE && infini)) {
    g_statut = os_calcul_debordement;
    if (result) *result = *result <= 0 ? -DBL_MAX : DBL_MAX;
  } else if ((drapeaux & FE_UNDERFLOW) || erreur == ERANGE) {
    if (result) *result = 0;
  }
  feclearexcept(FE_ALL_EXCEPT);
  return g_statut;
}

u32 os_statut_calcul() { return g_statut; }

qel_res os_cos(u32 speciales, double x, Value* out) {
  return operation1(::cos, kReglesTrigo, true, speciales, x, out);
}

qel_res os_sin(u32 speciales, double x, Value* out) {
  return operation1(::sin, kReglesTrigo, true, speciales, x, out);
}

// Under kReglesTan an overflow or domain error gives, with special values, minus infinity for a
// result at or below 0 and plus infinity otherwise.
qel_res os_tan(u32 speciales, double x, Value* out) {
  return operation1(::tan, kReglesTan, true, speciales, x, out);
}

qel_res os_acos(u32 speciales, double x, Value* out) {
  return operation1(::acos, kReglesArc, false, speciales, x, out);
}

qel_res os_asin(u32 speciales, double x, Value* out) {
  return operation1(::asin, kReglesArc, false, speciales, x, out);
}

qel_res os_atan(u32 speciales, double x, Value* out) {
  return operation1(::atan, kReglesAtan, false, speciales, x, out);
}

qel_res os_exp(u32 speciales, double x, Value* out) {
  return operation1(::exp, kReglesExp, false, speciales, x, out);
}

// log(0) raises divide-by-zero, hence a domain status that log_zero turns into minus infinity when
// x is 0; a negative x gives the undefined atom.
qel_res os_log(u32 speciales, double x, Value* out) {
  return operation1(::log, kReglesLog, false, speciales, x, out);
}

qel_res os_log10(u32 speciales, double x, Value* out) {
  return operation1(::log10, kReglesLog, false, speciales, x, out);
}

// The mantissa is passed to conclut as the argument x.
qel_res os_ldexp(u32 speciales, double m, i32 e, Value* out) {
  double r = calcule2(ldexp_reel, m, static_cast<double>(e));
  return conclut(kReglesPuissance, speciales, g_statut, m, r, out);
}

qel_res os_pow(u32 speciales, double x, double y, Value* out) {
  double r = calcule2(::pow, x, y);
  return conclut(kReglesPuissance, speciales, g_statut, x, r, out);
}

qel_res os_sqrt(u32 speciales, double x, Value* out) {
  return operation1(::sqrt, kReglesRacine, false, speciales, x, out);
}

// No rule is applied: the caller gets the guarded double and the raw status, and the function
// itself always answers 1.
qel_res os_sqrt_brut(double x, double* out, u32* status) {
  *out = calcule1(::sqrt, x, false);
  *status = g_statut;
  return qel_res_ok;
}

// ---- Random integers and OEM text ----

void os_graine_hasard(u32 seed) { host_seed_random(seed); }

// Any n below 1 fails before the division, so 32768 / n is never taken with n at or below zero.
qel_res os_hasard(i32 n, i32* out) {
  if (n < 1) return qel_res_echec;
  const double f = kTirages / n;
  return os_double_vers_int16(host_random15() / f, out, os_arrondi_bas);
}

// out needs room for strlen(text) plus one byte; each byte is read as unsigned so values from 0x80
// index the table instead of going negative.
qel_res os_OemToChar(const char* text, char* out) {
  const size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = static_cast<char>(c < kOemHaut ? c : kOemVersAnsi[c - kOemHaut]);
  }
  out[n] = '\0';
  return qel_res_ok;
}
