// Number pictures: the F picture grammar and writer over digit strings, the
// digit-string rounding routines, numeric text normalisation, the default
// picture and the width-limited number text.
#pragma once
#include "engine/values/values.h"

// Room of a digit string: 255 digits, a carry digit and NUL.
inline constexpr u32 kChiffresMax = 258;
// Room of the text a picture writes (any picture, any digit string).
inline constexpr u32 kImageMax = 600;

// A picture parsed by qel_analyse_picture.
struct ParsedPicture {
  i32 state;      // final parser state, 0 to 5
  i32 sign_mode;  // 0, or the sign character to show
  i32 int_required;
  i32 int_optional;
  i32 frac_required;
  i32 frac_optional;
  i32 exp_width;  // count of '0' among the exponent digits
  i32 exp_free;   // a '#' among the exponent digits
  i32 exp_value;
  i32 exp_sign_char;   // '-' when '-' was given, else '+'
  i32 exp_sign_given;  // '+', '-' or 0
  i32 exp_letter;      // 'E', 'e' or 0
  i32 grouping;        // 'S' in second place
};

// Parses a picture (its first character is the kind letter and is skipped);
// sign is the number's sign character. A null or empty picture parses as "F".
void qel_analyse_picture(const char* picture, char sign, ParsedPicture* out);

// Writes the number given by its digits (ASCII, no sign or point), point
// position p (integer digit count; negative when -p zeros follow the point)
// and sign character by the picture into out (kImageMax bytes). point_mode 0
// writes the configured decimal separator, anything else '.'. value serves
// only the automatic pictures chosen for 1- or 2-character pictures. Never
// fails: numbers too large for the picture show as '#'.
void qel_format_number_picture(u32 point_mode, const char* digits, double value, i32 p,
                               const char* picture, char sign, char* out);

// Cuts trailing '0' of digits[0..*len), then pads with '0' up to minimum
// (digits has room for max(*len, minimum) + 1 bytes). When every digit is '0'
// nothing changes and *found is 0, else 1.
void qel_coupe_zeros(i32* len, char* digits, i32 minimum, i32* found);

// Keeps k = n + c leading digits of digits rounded half up on the first
// dropped digit (a carry out of the top puts '1' in front); k = 0 gives "1"
// when the first digit is '5' or more, else "0"; k < 0 gives "0". digits has
// room for k + 2 bytes; *new_count receives the kept length. A k beyond the
// string's length keeps it as it is.
void qel_arrondit_chiffres(i32 n, char* digits, i32 c, i32* new_count);

// Makes the fraction exactly n digits: pads with '0', or cuts and rounds half
// up on the first cut digit, the carry running into the integer digits (a
// leading sign of the integer text is kept in front; a carry out of the top
// puts '1' in front). Both buffers hold kChiffresMax bytes.
void qel_arrondit_fraction(char* int_digits, char* frac_digits, i32 n);

// Normalises a numeric text: blanks dropped (more than 254 kept characters
// give qel_res_memoire (12)); without the decimal separator, 'E' or 'e' it is an integer: sign
// and digits as written go to int_out ("-" in front for a negative), frac_out
// empty; otherwise the text is read as a double and split into integer and
// fraction digits (15 significant digits; a fraction beyond 255 digits is cut
// there), the fraction rounded to no digit with round_flag 1. 1; 0 when the
// text is no number; qel_res_hors_limite (7) when it lies beyond the double range or its integer
// part passes 255 digits. Both outputs hold kChiffresMax bytes.
qel_res qel_texte_vers_chiffres(qel_mot_contexte, const char* text, char* int_out, char* frac_out,
                                u32 round_flag);

// The default picture, "F".
void qel_format_defaut(char* out);

// The 15 significant digits of a double (os_ecvt15: trailing zeros kept),
// the point position and the sign character. digits holds 16 bytes. NaN and
// infinities give "000000000000000" with point 1 (they write as 0).
void qel_chiffres_15(double d, char* digits, i32* point, char* sign);

// The width-limited number text of a short integer, long integer or real into
// out (width + 1 bytes at least, and at least 32): plain, then point, then
// normalised form, rounding the mantissa when needed. point_flag 1 writes '.',
// 0 the configured separator. 1; 0 for another Value or when nothing fits
// (out unchanged).
qel_res qel_texte_nombre_largeur(const Value* v, i32 width, char* out, u32 point_flag);
