// Conversions between numbers and text, the decimal separator setting, case
// changes and the combination of step results.
#include "engine/text/convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/text/numbers.h"
#include "engine/values/atoms.h"
#include "engine/values/unify.h"

using u64 = uint64_t;
using i64 = int64_t;

namespace {

// g_separateur is the separator that qel_fixe_separateur_decimal sets. While g_point_force is set,
// between qel_point_decimal and qel_restaure_point_decimal, '.' is used instead of it.
char g_separateur = '.';
bool g_point_force = false;

// The limits are kept as digit texts so that lit_limite can compare the text with them before
// reading any value. Each negative limit is one more than its positive one.
constexpr const char* kLimiteCourtPos = "32767";
constexpr const char* kLimiteCourtNeg = "32768";
constexpr const char* kLimiteLongPos = "2147483647";
constexpr const char* kLimiteLongNeg = "2147483648";
constexpr const char* kLimiteNonSigne = "4294967295";
constexpr i32 kCourtMin = -32768;
constexpr i32 kCourtMax = 32767;
// Bias added to the scale in the scale byte of a decimal block, so a stored 66 means scale 2.
constexpr u32 kEchelleBase = 64;

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// Reads a digit text (leading zeros already skipped, not empty) checked
// against a limit text: 1, 7 out of range, 0 when it does not start with a
// digit. Only the leading digits are read, as the C library reads them.
qel_res lit_limite(const char* rest, const char* limite, u64* out) {
  // The range is settled by length and then digit by digit, so the text must have no leading
  // zeros. For example, "32768" against "32767" differs at the last digit with '8' > '7', which
  // gives 7, while "32700" stops at '0' < '6'. The length counts the whole rest, not just its
  // digits.
  const size_t n = strlen(rest);
  const size_t lim = strlen(limite);
  if (n > lim) return qel_res_hors_limite;
  if (n == lim) {
    for (size_t i = 0; i < n; ++i) {
      if (rest[i] == limite[i]) continue;
      if (rest[i] > limite[i]) return qel_res_hors_limite;
      break;
    }
  }
  // This check comes after the range test, so an over-long text that is not a number gives 7
  // rather than 0.
  if (!est_chiffre(rest[0])) return qel_res_echec;
  u64 v = 0;
  // At most as many digits as the limit are read here, so the sum cannot overflow 64 bits.
  for (const char* s = rest; est_chiffre(*s); ++s) v = v * 10 + static_cast<u64>(*s - '0');
  *out = v;
  return qel_res_ok;
}

// Steps shared by the three text-to-integer forms: blanks, sign, zeros.
const char* debut_chiffres(const char* text, bool signe_permis, bool* negatif) {
  *negatif = false;
  while (*text == ' ' || *text == '\t') ++text;
  if (signe_permis && (*text == '-' || *text == '+')) {
    *negatif = *text == '-';
    ++text;
  }
  while (text[0] == '0' && text[1] == '0') ++text;
  if (text[0] == '0' && est_chiffre(text[1])) ++text;
  return text;
}

qel_res texte_en_signe(const char* text, const char* lim_pos, const char* lim_neg, i64* out) {
  if (!text) return qel_res_echec;
  bool negatif = false;
  const char* rest = debut_chiffres(text, true, &negatif);
  // A text holding only blanks or a sign gives 0.
  if (!*rest) return qel_res_echec;
  u64 v = 0;
  qel_res r = lit_limite(rest, negatif ? lim_neg : lim_pos, &v);
  if (r != qel_res_ok) return r;
  *out = negatif ? -static_cast<i64>(v) : static_cast<i64>(v);
  return qel_res_ok;
}

// A decimal rounded half up to no fraction digit, read with the limits.
qel_res decimal_en_signe(const Value* v, const char* lim_pos, const char* lim_neg, i64* out) {
  DecimalView dv;
  qel_res r = qel_vue_decimal(v, &dv);
  if (r != qel_res_ok) return r;
  // entiers is the count of digits before the point. With digits "1995" and scale 2 it is 2:
  // chiffres is "19", and since digit '9' >= '5' it rounds up to "20". A run of nines such as "99"
  // carries through to "100".
  const i32 entiers = static_cast<i32>(dv.count) - dv.scale;
  std::string chiffres = entiers > 0 ? std::string(dv.digits, entiers) : std::string("0");
  const bool monte =
      entiers >= 0 && entiers < static_cast<i32>(dv.count) && dv.digits[entiers] >= '5';
  if (monte) {
    i32 i = static_cast<i32>(chiffres.size()) - 1;
    for (; i >= 0 && chiffres[i] == '9'; --i) chiffres[i] = '0';
    if (i < 0)
      chiffres.insert(chiffres.begin(), '1');
    else
      ++chiffres[i];
  }
  // Leading zeros are removed again because lit_limite compares by length.
  size_t z = chiffres.find_first_not_of('0');
  chiffres = z == std::string::npos ? std::string("0") : chiffres.substr(z);
  const bool negatif = dv.sign == '-';
  u64 val = 0;
  r = lit_limite(chiffres.c_str(), negatif ? lim_neg : lim_pos, &val);
  if (r != qel_res_ok) return r;
  *out = negatif ? -static_cast<i64>(val) : static_cast<i64>(val);
  return qel_res_ok;
}

// Copies a number text without its leading blanks (out: kTexteEntierMax).
void copie_sans_blancs(const char* text, char* out) {
  while (*text == ' ') ++text;
  // The copy is capped at kTexteEntierMax - 1 bytes, which leaves room for the terminator.
  const size_t n = strnlen(text, kTexteEntierMax - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

const Value* suit(const Value* v) {
  Value* d = nullptr;
  // When the follow fails or gives nothing, the Value itself is used.
  if (deref_value(const_cast<Value*>(v), &d) != qel_res_ok || !d) return v;
  return d;
}

}  // namespace

// ---- Decimal separator ----

char qel_separateur_decimal() { return g_point_force ? '.' : g_separateur; }

// A zero or a digit as separator resets it to '.'.
void qel_fixe_separateur_decimal(char c) { g_separateur = (c == 0 || est_chiffre(c)) ? '.' : c; }

qel_res qel_point_decimal() {
  g_point_force = true;
  return qel_res_ok;
}

qel_res qel_restaure_point_decimal() {
  g_point_force = false;
  return qel_res_ok;
}

// ---- Numbers to text ----

void qel_entier_en_texte(i32 n, char* out) { snprintf(out, kTexteEntierMax, "%d", n); }

qel_res qel_long_en_texte(i32 n, char* out) {
  char buf[kOsTexteNombre];
  // The formatted text may begin with spaces, and copie_sans_blancs drops them.
  os_format_long9(n, buf);
  copie_sans_blancs(buf, out);
  return qel_res_ok;
}

qel_res qel_ulong_en_texte(u32 n, char* out) {
  char buf[kOsTexteNombre];
  os_format_ulong9(n, buf);
  copie_sans_blancs(buf, out);
  return qel_res_ok;
}

// Rather than being written directly, the slot is unified with the string, so a bound slot is
// compared against it.
qel_res qel_chaine_depuis_entier(i32 n, Value* slot) {
  char buf[kTexteEntierMax];
  qel_entier_en_texte(n, buf);
  return qel_unifie_chaine(kCtxEngine, slot, buf);
}

// ---- Text to numbers ----

qel_res qel_texte_en_entier(qel_mot_contexte, const char* text, i32* out) {
  i64 v = 0;
  // The accepted range is -32768..32767: "32768" gives 7 and a text like "abc" gives 0.
  qel_res r = texte_en_signe(text, kLimiteCourtPos, kLimiteCourtNeg, &v);
  if (r == qel_res_ok) *out = static_cast<i32>(v);
  return r;
}

qel_res qel_texte_en_long(qel_mot_contexte, const char* text, i32* out) {
  i64 v = 0;
  qel_res r = texte_en_signe(text, kLimiteLongPos, kLimiteLongNeg, &v);
  if (r == qel_res_ok) *out = static_cast<i32>(v);
  return r;
}

qel_res qel_texte_en_ulong(qel_mot_contexte, const char* text, u32* out) {
  if (!text) return qel_res_echec;
  bool negatif = false;
  // No sign is accepted, so a leading '-' or '+' fails as a non-digit unless the text is longer
  // than the limit.
  const char* rest = debut_chiffres(text, false, &negatif);
  if (!*rest) return qel_res_echec;
  u64 v = 0;
  qel_res r = lit_limite(rest, kLimiteNonSigne, &v);
  if (r == qel_res_ok) *out = static_cast<u32>(v);
  return r;
}

qel_res qel_texte_en_reel(qel_mot_contexte ctx, const char* text, double* out) {
  if (!text) return qel_res_echec;
  return os_lit_double(ctx, text, out);
}

qel_res qel_valeur_texte_en_reel(qel_mot_contexte ctx, const Value* v, double* out) {
  v = suit(v);
  // Strings and atoms are read by their text; every other kind gives mauvais_type.
  if (v->tag == qel_tag_chaine) return qel_texte_en_reel(ctx, string_text(*v), out);
  if (v->tag == qel_tag_atome) return qel_texte_en_reel(ctx, atom_name(v->data), out);
  return qel_res_mauvais_type;
}

// ---- Values to numbers ----

qel_res qel_valeur_en_entier(const Value* v, i32* out, u32 mode) {
  v = suit(v);
  switch (v->tag) {
    case qel_tag_entier:
      *out = static_cast<i32>(v->data);
      return qel_res_ok;
    case qel_tag_long: {
      const i32 n = static_cast<i32>(v->data);
      // A long is accepted only when it fits the short range, and otherwise gives 7.
      if (n < kCourtMin || n > kCourtMax) return qel_res_hors_limite;
      *out = n;
      return qel_res_ok;
    }
    case qel_tag_reel: {
      double* d = nullptr;
      qel_res r = qel_acces_reel(v, &d);
      if (r != qel_res_ok) return r;
      return os_double_vers_int16(*d, out, mode);
    }
    case qel_tag_decimal: {
      i64 n = 0;
      // Decimals are rounded half up on their magnitude before the range check, so -2.5 gives -3.
      qel_res r = decimal_en_signe(v, kLimiteCourtPos, kLimiteCourtNeg, &n);
      if (r == qel_res_ok) *out = static_cast<i32>(n);
      return r;
    }
    default:
      return qel_res_mauvais_type;
  }
}

qel_res qel_valeur_en_long(const Value* v, i32* out, u32 mode) {
  v = suit(v);
  switch (v->tag) {
    case qel_tag_entier:
    case qel_tag_long:
      *out = static_cast<i32>(v->data);
      return qel_res_ok;
    case qel_tag_reel: {
      double* d = nullptr;
      qel_res r = qel_acces_reel(v, &d);
      if (r != qel_res_ok) return r;
      return os_double_vers_long(*d, out, mode);
    }
    case qel_tag_decimal: {
      i64 n = 0;
      qel_res r = decimal_en_signe(v, kLimiteLongPos, kLimiteLongNeg, &n);
      if (r == qel_res_ok) *out = static_cast<i32>(n);
      return r;
    }
    default:
      return qel_res_mauvais_type;
  }
}

qel_res qel_valeur_en_reel(const Value* v, double* out) {
  v = suit(v);
  switch (v->tag) {
    case qel_tag_entier:
    case qel_tag_long:
      *out = static_cast<i32>(v->data);
      return qel_res_ok;
    case qel_tag_reel: {
      double* d = nullptr;
      qel_res r = qel_acces_reel(v, &d);
      if (r == qel_res_ok) *out = *d;
      return r;
    }
    case qel_tag_decimal: {
      DecimalView dv;
      qel_res r = qel_vue_decimal(v, &dv);
      if (r != qel_res_ok) return r;
      // The decimal is rebuilt as text for strtod. With digits "125" and scale 1 the text is the
      // sign byte followed by "12.5". With digits "25" and scale 4, entiers is -2 and the text is
      // "0.0025".
      const i32 entiers = static_cast<i32>(dv.count) - dv.scale;
      std::string t(1, dv.sign);
      if (entiers > 0) {
        t.append(dv.digits, entiers);
        t += '.';
        t.append(dv.digits + entiers, dv.count - entiers);
      } else {
        t += "0.";
        t.append(-entiers, '0');
        t.append(dv.digits, dv.count);
      }
      *out = strtod(t.c_str(), nullptr);
      return qel_res_ok;
    }
    default:
      return qel_res_mauvais_type;
  }
}

qel_res qel_entier_ou_zero(Value* v, i32* out) {
  Value* d = nullptr;
  // When the follow fails, the Value itself is used.
  if (deref_value(v, &d) != qel_res_ok || !d) d = v;
  // A free variable is bound to the short 0 and answers 0. A bound Value must be a short integer,
  // so a long gives mauvais_type.
  if (est_libre(*d)) {
    qel_res r = qel_unifie_entier(kCtxEngine, d, 0);
    if (r != qel_res_ok) return r;
    *out = 0;
    return qel_res_ok;
  }
  if (d->tag != qel_tag_entier) return qel_res_mauvais_type;
  *out = static_cast<i32>(d->data);
  return qel_res_ok;
}

// ---- Decimal blocks ----

qel_res qel_vue_decimal(const Value* v, DecimalView* out) {
  if (v->tag != qel_tag_decimal) return qel_res_mauvais_type;
  // Block layout: byte 0 is the digit count, byte 1 the sign, byte 2 the biased scale, and the
  // digits follow with no terminator.
  const u8* b = at<const u8>(v->data);
  out->count = b[0];
  out->sign = static_cast<char>(b[1]);
  out->scale = static_cast<i32>(b[2]) - static_cast<i32>(kEchelleBase);
  out->digits = reinterpret_cast<const char*>(b + 3);
  return qel_res_ok;
}

qel_res qel_texte_decimal(const Value* v, char* out) {
  DecimalView dv;
  qel_res r = qel_vue_decimal(v, &dv);
  if (r != qel_res_ok) {
    out[0] = 0;
    return r;
  }
  // out is laid out as sign, biased scale byte, digits and a NUL, so it needs count + 3 bytes. On
  // a failed view, out is left as an empty text.
  out[0] = dv.sign;
  out[1] = static_cast<char>(dv.scale + static_cast<i32>(kEchelleBase));
  memcpy(out + 2, dv.digits, dv.count);
  out[2 + dv.count] = 0;
  return qel_res_ok;
}

// ---- Case ----

void qel_minuscules(char* text) {
  // Only ASCII letters change here; accented bytes are left as they are, unlike in the character
  // tables.
  for (; text && *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void qel_majuscules(char* text) {
  for (; text && *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void qel_majuscules_texte(char* text) { qel_majuscules(text); }

// ---- Results ----

qel_res qel_combine_resultats(qel_res a, qel_res b) {
  // The first result decides unless it is ok or echec. After ok, the second result is given. After
  // echec, a second result other than ok or echec is given, and otherwise echec. For example,
  // (echec, 7) gives 7, (echec, ok) gives echec and (ok, echec) gives echec.
  if (a != qel_res_echec && a != qel_res_ok) return a;
  if (a == qel_res_ok) return b;
  return (b != qel_res_echec && b != qel_res_ok) ? b : qel_res_echec;
}
