// Number pictures: picture grammar, the picture writer over digit strings,
// digit-string rounding, numeric text normalisation and the width-limited
// number text.
#include "engine/text/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/text/convert.h"
#include "engine/text/numbers.h"

namespace {

// Significant digits given by os_ecvt15; qel_chiffres_15 fills this many '0' for a value that is
// not finite.
constexpr i32 kSignificant = 15;
// Digit texts read from callers are cut at this length, and split_double refuses an integer part
// longer than this.
constexpr u32 kDigitLimit = 255;      // longest digit string kept
constexpr u32 kNormalisedMax = 254;   // non-blank characters a numeric text may have
// parse_exponent_char stops taking digits once the value reaches this, so the value stays at most
// 999999.
constexpr i32 kExpValueCap = 100000;  // exponent values beyond this are not meaningful
constexpr i32 kPointLimit = 1000000;  // point positions are clamped to +-this
// A picture of two characters or fewer selects the fixed layout when 0.01 <= |value| < 10000 and
// the exponent layout otherwise.
constexpr double kAutoLow = 0.01;
constexpr double kAutoHigh = 10000.0;
// qel_analyse_picture skips the first character of a picture; an 'S' in second place turns on
// grouping by three.
constexpr const char* kAutoFixed = "F###0.########";
constexpr const char* kAutoFixedGrouped = "FS###0.########";
constexpr const char* kAutoExp = "F0.########e#";
constexpr const char* kAutoExpGrouped = "FS0.########e#";

// ---- Digit strings held as std::string ----

// Cuts trailing '0', then pads to minimum; false (unchanged) when all are '0'.
bool cut_zeros(std::string& d, i32 minimum) {
  // An empty or all-'0' string counts as zero. Example: "1200" with minimum 3 becomes "12", then
  // "120".
  if (d.find_first_not_of('0') == std::string::npos) return false;
  while (!d.empty() && d.back() == '0') d.pop_back();
  if (minimum > 0 && d.size() < static_cast<size_t>(minimum)) d.append(minimum - d.size(), '0');
  return true;
}

// Adds one at index i with the carry running left; true when it ran out.
bool increment_at(std::string& d, i32 i, i32 first) {
  // Example: "199" at i = 2 gives "200" and false; "99" gives "00" and true, and the caller then
  // inserts the leading '1'.
  for (; i >= first; --i) {
    if (d[i] == '9') {
      d[i] = '0';
    } else {
      ++d[i];
      return false;
    }
  }
  return true;
}

// Keeps k = n + c leading digits rounded half up on the first dropped digit.
void round_digits(std::string& d, i32 k) {
  // A k beyond the length leaves d as it is, with no padding. A k below 0 gives "0", and k = 0
  // gives "1" only when the first digit is 5 or more. Example: "99951" with k = 3 rounds "999" up
  // to "1000", one digit longer than k, and callers watch the length to detect this carry.
  const i32 n = static_cast<i32>(d.size());
  if (k > n) return;
  if (k < 0) {
    d.assign(1, '0');
    return;
  }
  if (k == 0) {
    d.assign(1, (!d.empty() && d[0] >= '5') ? '1' : '0');
    return;
  }
  const bool up = k < n && d[k] >= '5';
  d.resize(k);
  if (up && increment_at(d, k - 1, 0)) d.insert(d.begin(), '1');
}

// Keeps n fraction digits, padding with '0' or rounding half up on the first dropped digit; a
// carry out of the fraction runs into the integer text behind any sign. With n = 0, increment_at
// gets index -1 and reports a carry, so "12"/"5" becomes "13"/"". Example: "-9"/"96" with n = 1
// gives "-10"/"0".
void round_fraction(std::string& integer, std::string& fraction, i32 n) {
  if (n < 0) n = 0;
  const i32 len = static_cast<i32>(fraction.size());
  if (len <= n) {
    fraction.append(n - len, '0');
    return;
  }
  const bool up = fraction[n] >= '5';
  fraction.resize(n);
  if (!up) return;
  if (!increment_at(fraction, n - 1, 0)) return;
  const i32 first = (!integer.empty() && (integer[0] == '-' || integer[0] == '+')) ? 1 : 0;
  if (increment_at(integer, static_cast<i32>(integer.size()) - 1, first))
    integer.insert(integer.begin() + first, '1');
}

// room counts the terminating zero; a longer text is cut to room - 1 characters.
void copy_out(const std::string& s, char* out, size_t room) {
  const size_t n = s.size() < room - 1 ? s.size() : room - 1;
  memcpy(out, s.data(), n);
  out[n] = 0;
}

// ---- Picture writer ----

struct Shown {
  // integer carries any grouping spaces; exponent is the text after the exponent letter, including
  // its sign.
  std::string integer;
  std::string fraction;
  std::string exponent;
};

// Exponent text of a computed exponent E (fixed exponent 0).
std::string computed_exponent(const ParsedPicture& pp, i32 e) {
  std::string digits = std::to_string(e < 0 ? -static_cast<long>(e) : e);
  std::string sign;
  if (e < 0)
    sign = "-";
  else if (pp.exp_sign_given)
    sign = "+";
  if (pp.exp_free) return sign + digits;
  if (digits.size() < static_cast<size_t>(pp.exp_width))
    digits.insert(0, pp.exp_width - digits.size(), '0');
  if (digits.size() > static_cast<size_t>(pp.exp_width))
    return std::string(pp.exp_width > 1 ? pp.exp_width : 1, '#');
  return sign + digits;
}

void group_by_three(std::string& s) {
  std::string g;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    // A space goes before each complete group of three counted from the right, so "1234567"
    // becomes "1 234 567".
    if (i > 0 && (n - i) % 3 == 0) g.push_back(' ');
    g.push_back(s[i]);
  }
  s = g;
}

// p is the count of digits before the point. Example: d = "123", p = 1, int_required 3,
// frac_required 4 gives the integer "001" and the fraction "2300". With p <= 0, all int_required
// places are '0' and -p zeros lead the fraction.
void layout_digits(const ParsedPicture& pp, const std::string& d, i32 p, Shown& out) {
  const i32 n = static_cast<i32>(d.size());
  if (p < pp.int_required) out.integer.append(p < 0 ? pp.int_required : pp.int_required - p, '0');
  if (p > 0) out.integer.append(d, 0, p < n ? p : n);
  if (p > n) out.integer.append(p - n, '0');
  if (pp.grouping) group_by_three(out.integer);
  if (p < 0) out.fraction.append(-p, '0');
  const i32 from = p > 0 ? p : 0;
  if (from < n) out.fraction.append(d, from, std::string::npos);
  if (out.fraction.size() < static_cast<size_t>(pp.frac_required))
    out.fraction.append(pp.frac_required - out.fraction.size(), '0');
}

std::string write_picture(u32 point_mode, const char* digits, i32 p, const char* picture,
                          char sign) {
  // Text with any non-digit is treated as no digits and so shows zero.
  std::string d = digits ? std::string(digits, strnlen(digits, kDigitLimit)) : std::string();
  if (d.find_first_not_of("0123456789") != std::string::npos) d.clear();
  p = std::clamp(p, -kPointLimit, kPointLimit);
  // Padding to p keeps the '0' digits that lie before the point.
  const bool zero = !cut_zeros(d, p);
  if (zero) {
    d.assign(1, '0');
    p = 1;
  }
  ParsedPicture pp;
  qel_analyse_picture(picture, sign, &pp);
  i32 fixed_x = 0;
  i32 shown_e = 0;
  // A nonzero exponent value in the picture is fixed, and the point moves by it. A zero value
  // ("e#", "e00") asks for a computed exponent: the point goes after the required integer places
  // and shown_e takes the shift. Example: "12345" with p = 3 and one required place gives p = 1,
  // shown_e = 2, which reads 1.2345e2.
  if (pp.exp_letter) {
    fixed_x = pp.exp_sign_char == '-' ? -pp.exp_value : pp.exp_value;
    if (fixed_x != 0) {
      p -= fixed_x;
    } else {
      shown_e = p - pp.int_required;
      p = pp.int_required;
    }
  }
  const i32 total_frac = pp.frac_required + pp.frac_optional;
  i32 f = static_cast<i32>(d.size()) - p;
  // Every digit may lie beyond the last fraction place (p < 0 and total_frac < -p); the value then
  // reads as 0.
  if (f > total_frac) {
    if (p < 0 && total_frac < -p) {
      d.assign(1, '0');
      p = 0;
    } else {
      // Keeps p + total_frac digits. Example: "123456", p = 2, two fraction places gives "1235". A
      // carry that adds a digit ("9996", p = 1, expected 3 gives "1000") moves the point right, or
      // raises the computed exponent instead.
      const i32 expected = static_cast<i32>(d.size()) + (total_frac - f);
      round_digits(d, expected);
      if (static_cast<i32>(d.size()) != expected) {
        if (!pp.exp_letter || fixed_x != 0)
          ++p;
        else
          ++shown_e;
      }
      cut_zeros(d, p);
    }
  }
  Shown shown;
  // With fewer than 4 '#' the integer places are a hard limit, and a wider number shows '#' marks;
  // 4 or more lift the limit.
  if (pp.int_optional < 4 && p > pp.int_required + pp.int_optional) {
    shown.integer.assign(pp.int_required > 1 ? pp.int_required : 1, '#');
    shown.fraction.assign(pp.frac_required > 0 ? pp.frac_required : 0, '#');
  } else {
    layout_digits(pp, d, p, shown);
  }
  std::string lead;
  // A zero value gets no sign and no exponent. Fraction zeros past the required places are
  // optional and dropped. A value that rounded to all zeros is treated the same way.
  if (!zero) {
    if (shown.integer.empty()) shown.integer.assign(1, '0');
    while (shown.fraction.size() > static_cast<size_t>(pp.frac_required) &&
           shown.fraction.back() == '0')
      shown.fraction.pop_back();
    const std::string both = shown.integer + shown.fraction;
    const bool nonzero = both.find_first_not_of('0') != std::string::npos;
    if (nonzero) {
      // Example: 12345 with picture "F0.00e+3" moves the point 3 places, rounds to "1235" and
      // shows "12.35e+3".
      if (pp.exp_letter && fixed_x != 0) {
        if (pp.exp_sign_given) shown.exponent.push_back(static_cast<char>(pp.exp_sign_given));
        shown.exponent += std::to_string(pp.exp_value);
      } else if (pp.exp_letter && shown_e != 0) {
        shown.exponent = computed_exponent(pp, shown_e);
      }
      if (pp.sign_mode) lead.push_back(static_cast<char>(pp.sign_mode));
    }
  }
  std::string text = lead + shown.integer;
  if (!shown.fraction.empty()) {
    // Point mode 0 takes the locale's decimal separator; any other mode uses '.'.
    text.push_back(point_mode == 0 ? qel_separateur_decimal() : '.');
    text += shown.fraction;
  }
  if (!shown.exponent.empty()) {
    text.push_back(static_cast<char>(pp.exp_letter));
    text += shown.exponent;
  }
  return text;
}

// ---- Picture grammar ----

void parse_exponent_char(char ch, ParsedPicture* pp) {
  // '#' makes the exponent computed and free-width, and state 6 ends parsing. Each digit adds to
  // the value, and each '0' also widens the computed exponent.
  if (ch == '#') {
    pp->exp_free = 1;
    pp->exp_value = 0;
    pp->state = 6;  // the rest is ignored; reported as state 5
    return;
  }
  if (ch < '0' || ch > '9') return;
  if (pp->exp_value < kExpValueCap) pp->exp_value = pp->exp_value * 10 + (ch - '0');
  if (ch == '0') ++pp->exp_width;
}

// In state 0, '+' or '-' makes the number's own sign shown, '#' adds optional integer places, and
// the first '0' starts state 1, where '0' and '#' are both required. After the point, '0' adds
// required places until the first '#' (state 3); from then on every '0' or '#' is optional. State
// 4 reads an exponent sign or first digit. All other characters are ignored.
void parse_char(char ch, char sign, ParsedPicture* pp) {
  switch (pp->state) {
    case 0:
      if (ch == '+' || ch == '-')
        pp->sign_mode = sign;
      else if (ch == '0') {
        ++pp->int_required;
        pp->state = 1;
      } else if (ch == '#')
        ++pp->int_optional;
      else if (ch == '.' || ch == ',')
        pp->state = 2;
      break;
    case 1:
      if (ch == '.' || ch == ',')
        pp->state = 2;
      else if (ch == '0' || ch == '#')
        ++pp->int_required;
      break;
    case 2:
    case 3:
      if (ch == 'E' || ch == 'e') {
        pp->exp_letter = ch;
        pp->state = 4;
      } else if (ch == '0' && pp->state == 2)
        ++pp->frac_required;
      else if (ch == '#' || ch == '0') {
        ++pp->frac_optional;
        pp->state = 3;
      }
      break;
    case 4:
      pp->state = 5;
      if (ch == '+' || ch == '-') {
        pp->exp_sign_given = ch;
        if (ch == '-') pp->exp_sign_char = '-';
      } else {
        parse_exponent_char(ch, pp);
      }
      break;
    case 5:
      parse_exponent_char(ch, pp);
      break;
    default:
      break;
  }
}

// ---- Doubles split into digits ----

// Integer and fraction digits of a double from its 15 significant digits
// (trailing fraction zeros cut, an empty fraction made "0"). 1; 7 when the
// integer part would pass 255 digits; the splitter's code for a double that
// is not finite. A fraction beyond 255 digits is cut there.
qel_res split_double(double x, std::string& integer, std::string& fraction, char* sign) {
  // Sized per kOsTexteChiffres for the longest split os_decoupe_double can produce.
  char e[kOsTexteChiffres], f[kOsTexteChiffres];
  const qel_res r = os_decoupe_double(x, e, f, sign);
  if (r != qel_res_ok) return r;
  integer = e;
  fraction = f;
  if (integer.size() > kDigitLimit) return qel_res_hors_limite;
  if (fraction.size() > kDigitLimit) fraction.resize(kDigitLimit);
  return qel_res_ok;
}

// ---- Width-limited text ----

// Lays out mantissa digits m times ten to the power e within width; "" when
// no form fits and the mantissa cannot be shortened enough.
std::string mantissa_in_width(std::string m, i32 e, bool negative, i32 width, char point) {
  for (;;) {
    while (m.size() > 1 && m.back() == '0') {
      m.pop_back();
      ++e;
    }
    const std::string minus = negative ? "-" : "";
    if (m == "0") return width >= 1 ? "0" : "";
    const i32 n = static_cast<i32>(m.size());
    const i32 extra = negative ? 1 : 0;
    if (e >= 0 && n + e + extra <= width) return minus + m + std::string(e, '0');
    if (e < 0 && n + e >= 1 && n + 1 + extra <= width)
      return minus + m.substr(0, n + e) + point + m.substr(n + e);
    std::string norm = minus + m.substr(0, 1);
    if (n > 1) norm += point + m.substr(1);
    const i32 x = e + n - 1;
    if (x != 0) {
      norm.push_back('e');
      norm += std::to_string(x);
    }
    const i32 d = static_cast<i32>(norm.size()) - width;
    if (d <= 0) return norm;
    if (d >= n) return "";
    round_digits(m, n - d);
    e += d;
  }
}

}  // namespace

// Without a sign character in the picture, a negative sign still shows. A state of 6, from '#' in
// the exponent, is reported as 5.
void qel_analyse_picture(const char* picture, char sign, ParsedPicture* out) {
  *out = ParsedPicture{};
  out->exp_sign_char = '+';
  out->sign_mode = sign == '-' ? '-' : 0;
  if (!picture || !picture[0]) return;
  const char* s = picture + 1;
  if (*s == 'S') {
    out->grouping = 1;
    ++s;
  }
  for (; *s; ++s) parse_char(*s, sign, out);
  if (out->state > 5) out->state = 5;
}

void qel_format_number_picture(u32 point_mode, const char* digits, double value, i32 p,
                               const char* picture, char sign, char* out) {
  const size_t len = picture ? strlen(picture) : 0;
  // Only the value's size chooses an automatic picture; the number itself always comes from digits
  // and p.
  if (len <= 2) {
    const bool fixed =
        (value >= kAutoLow && value < kAutoHigh) || (value > -kAutoHigh && value <= -kAutoLow);
    if (len == 2)
      picture = fixed ? kAutoFixedGrouped : kAutoExpGrouped;
    else
      picture = fixed ? kAutoFixed : kAutoExp;
  }
  copy_out(write_picture(point_mode, digits, p, picture, sign), out, kImageMax);
}

void qel_coupe_zeros(i32* len, char* digits, i32 minimum, i32* found) {
  // A length of 0 or less reads as empty and reports found 0. The buffer is written only when a
  // nonzero digit exists.
  std::string d(digits, *len > 0 ? *len : 0);
  *found = cut_zeros(d, minimum) ? 1 : 0;
  if (!*found) return;
  memcpy(digits, d.data(), d.size());
  digits[d.size()] = 0;
  *len = static_cast<i32>(d.size());
}

// Takes at most the first n digits and rounds to n + c. Example: "12345", n = 5, c = -2 gives
// "123" and a count of 3; a carry gives one digit more.
void qel_arrondit_chiffres(i32 n, char* digits, i32 c, i32* new_count) {
  const i32 len = static_cast<i32>(strlen(digits));
  std::string d(digits, n < len ? (n > 0 ? n : 0) : len);
  round_digits(d, n + c);
  memcpy(digits, d.data(), d.size());
  digits[d.size()] = 0;
  *new_count = static_cast<i32>(d.size());
}

// The integer text may start with a sign. Both texts are written back cut to kChiffresMax.
void qel_arrondit_fraction(char* int_digits, char* frac_digits, i32 n) {
  std::string integer(int_digits, strnlen(int_digits, kDigitLimit));
  std::string fraction(frac_digits, strnlen(frac_digits, kDigitLimit));
  if (n > static_cast<i32>(kDigitLimit)) n = kDigitLimit;
  round_fraction(integer, fraction, n);
  copy_out(integer, int_digits, kChiffresMax);
  copy_out(fraction, frac_digits, kChiffresMax);
}

qel_res qel_texte_vers_chiffres(qel_mot_contexte, const char* text, char* int_out, char* frac_out,
                                u32 round_flag) {
  // Blanks are dropped before the length check, so only non-blank characters count toward the
  // limit of 254.
  int_out[0] = frac_out[0] = 0;
  std::string t;
  for (const char* s = text ? text : ""; *s; ++s) {
    if (*s == ' ') continue;
    if (t.size() >= kNormalisedMax) return qel_res_memoire;
    t.push_back(*s);
  }
  // A text holding neither the decimal separator nor an E is copied as integer digits after its
  // sign, without checking them.
  const bool real = t.find(qel_separateur_decimal()) != std::string::npos ||
                    t.find_first_of("Ee") != std::string::npos;
  std::string integer, fraction;
  char sign = '+';
  if (!real) {
    size_t from = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
      sign = t[0];
      from = 1;
    }
    integer = t.substr(from);
  } else {
    double x = 0;
    qel_res r = os_lit_double(kCtxEngine, t.c_str(), &x);
    if (r == qel_res_ok) r = split_double(x, integer, fraction, &sign);
    // Any result other than qel_res_ok is returned, including 0 when no number was read.
    if (r != qel_res_ok) return r;
    // Flag 1 rounds half up to an integer and leaves the fraction empty.
    if (round_flag == 1) round_fraction(integer, fraction, 0);
  }
  if (sign == '-') integer.insert(integer.begin(), '-');
  copy_out(integer, int_out, kChiffresMax);
  copy_out(fraction, frac_out, kChiffresMax);
  return qel_res_ok;
}

// A one-character picture makes qel_format_number_picture choose an automatic layout.
void qel_format_defaut(char* out) { strcpy(out, "F"); }

void qel_chiffres_15(double d, char* digits, i32* point, char* sign) {
  os_ecvt15(d, digits, point, sign);
  // A non-finite value reads as fifteen '0' with point 1, in place of "INF" or "NAN".
  if (!std::isfinite(d)) {
    memset(digits, '0', kSignificant);
    digits[kSignificant] = 0;
    *point = 1;
  }
}

qel_res qel_texte_nombre_largeur(const Value* v, i32 width, char* out, u32 point_flag) {
  double x = 0;
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    // Both integer tags take the low 32 bits of data as signed.
    x = static_cast<i32>(v->data);
  } else if (v->tag == qel_tag_reel) {
    double* d = nullptr;
    if (qel_acces_reel(v, &d) != qel_res_ok) return qel_res_echec;
    x = *d;
  } else {
    return qel_res_echec;
  }
  if (!std::isfinite(x)) return qel_res_echec;
  char digits[kSignificant + 1];
  i32 e = 0;
  char sign = '+';
  // digits and e hold x as digits * 10^e.
  os_double_mantisse(x, &sign, &e, digits);
  const char point = point_flag == 1 ? '.' : qel_separateur_decimal();
  const std::string text = mantissa_in_width(digits, e, sign != '+', width, point);
  if (text.empty()) return qel_res_echec;
  // width + 1 leaves room for the terminator; mantissa_in_width never returns more than width
  // characters.
  copy_out(text, out, static_cast<size_t>(width) + 1);
  return qel_res_ok;
}
