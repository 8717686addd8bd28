// Conversions between numbers and text shared by the built-ins, the decimal
// separator setting, case changes, and the combination of two step results.
#pragma once
#include "engine/values/values.h"

// ---- Decimal separator ----

// The separator number printing and reading use now: '.' while forced by
// qel_point_decimal, else the configured one (default '.').
char qel_separateur_decimal();
// Sets the configured separator (a NUL or a digit is refused: '.' is kept).
void qel_fixe_separateur_decimal(char c);
// Forces '.' / restores the configured separator; both give 1.
qel_res qel_point_decimal();
qel_res qel_restaure_point_decimal();

// ---- Numbers to text ----

// Room for the text of any 32-bit number, sign and NUL included.
inline constexpr u32 kTexteEntierMax = 12;
// Decimal text without leading blanks into out (kTexteEntierMax bytes).
void qel_entier_en_texte(i32 n, char* out);
qel_res qel_long_en_texte(i32 n, char* out);
qel_res qel_ulong_en_texte(u32 n, char* out);
// The decimal text of n unified into the slot as a string.
qel_res qel_chaine_depuis_entier(i32 n, Value* slot);

// ---- Text to numbers ----

// Optional '+' or '-', leading zeros skipped, then the digits checked against
// the limit of the sign: 1; qel_res_hors_limite (7) out of range; 0 when there is no digit to read
// (an empty text, a sign alone, or a character other than a digit).
qel_res qel_texte_en_entier(qel_mot_contexte, const char* text, i32* out);  // -32768..32767
qel_res qel_texte_en_long(qel_mot_contexte, const char* text, i32* out);    // 32 bits signed
qel_res qel_texte_en_ulong(qel_mot_contexte, const char* text, u32* out);   // 32 bits unsigned
// A double read from the start of the text by the platform's reader
// (leading blanks allowed, the decimal separator counting as '.'): 1 when a
// number was read, 0 when none (infinities, NaN and hexadecimal forms are not
// numbers), 7 beyond the double range.
qel_res qel_texte_en_reel(qel_mot_contexte, const char* text, double* out);
// The same on a string or an atom's name; qel_res_mauvais_type (10) for other Values.
qel_res qel_valeur_texte_en_reel(qel_mot_contexte, const Value* v, double* out);

// ---- Values to numbers ----

// Rounding modes of a double: 0 nearest with halves down (ceil(x - 0.5)),
// 1 floor, 2 ceiling, 3 toward zero. Any other mode gives qel_res_mauvais_type (10).
enum : u32 {
  qel_arrondi_proche = 0,
  qel_arrondi_bas = 1,
  qel_arrondi_haut = 2,
  qel_arrondi_zero = 3
};
// Short integer of a number: 7 outside -32768..32767, 10 for a non-number or
// a bad rounding mode. Decimals are rounded half up on their first dropped
// digit.
qel_res qel_valeur_en_entier(const Value* v, i32* out, u32 mode);
// 32-bit integer of a number: 7 outside the range (NaN included), qel_res_mauvais_type (10) for a
// non-number or a bad rounding mode.
qel_res qel_valeur_en_long(const Value* v, i32* out, u32 mode);
// Double of a number; qel_res_mauvais_type (10) for other Values.
qel_res qel_valeur_en_reel(const Value* v, double* out);
// A free Value becomes the short integer 0 (out 0); a short integer gives its
// value; qel_res_mauvais_type (10) otherwise.
qel_res qel_entier_ou_zero(Value* v, i32* out);

// ---- Decimal blocks (tag 10) ----

// Reads a decimal block: digits (not terminated), their count, the scale and
// the sign character. 10 for another tag.
struct DecimalView {
  const char* digits;
  u32 count;
  i32 scale;
  char sign;
};
qel_res qel_vue_decimal(const Value* v, DecimalView* out);
// Room for a decimal's text form: sign, scale letter, 255 digits, NUL.
inline constexpr u32 kTexteDecimalMax = 258;
// The text form: sign, scale letter, digits (1.50 is +B150). 10 for another tag.
qel_res qel_texte_decimal(const Value* v, char* out);

// ---- Case ----

// ASCII letters lowered / raised in place; other bytes untouched.
void qel_minuscules(char* text);
void qel_majuscules(char* text);
void qel_majuscules_texte(char* text);

// ---- Results ----

// Result of two steps: a that is neither 0 nor 1 wins; a = 1 gives b; a = 0
// gives 0 unless b is an error code (neither 0 nor 1), which then wins.
qel_res qel_combine_resultats(qel_res a, qel_res b);
