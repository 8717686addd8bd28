// Number services of the os_ layer: the range guards that keep counts within
// 16 bits, conversions between doubles, integers and text, the C maths
// library run under a guard that turns its errors into result codes or
// special number atoms, the pseudo-random integer and the OEM text
// conversion.
#pragma once
#include <cstdint>

#include "base/value.h"

// ---- Settings made at start-up ----

// pi := 2 * acos(0) and the trigonometric argument limit := 2^27 (both
// already hold these values before the call).
void os_init_maths();
// os_init_maths and a clear calculation status (fresh process).
void os_reset_maths();
// The trigonometric argument limit: cos, sin and tan of an argument whose
// magnitude reaches it are reported as a partial loss of precision.
double os_limite_trigo();

// ---- Range guards and conversions ----

// Rounding modes of the double conversions.
enum : u32 {
  os_arrondi_proche = 0,  // ceil(x - 0.5): a half goes down (2.5 -> 2, -2.5 -> -3)
  os_arrondi_bas = 1,     // floor
  os_arrondi_haut = 2,    // ceil
  os_arrondi_zero = 3     // toward zero
};

// 1 and *out := n when n lies in -32768..32767, else 7 (*out untouched).
qel_res os_long_vers_int16(i32 n, i32* out);
// The same into a 16-bit word.
qel_res os_long_vers_short(i32 n, i16* out);
// Rounds x by the mode, then 1 and *out when the result lies in
// -32768..32767, else 7 (NaN and infinities included); qel_res_mauvais_type (10) for a mode other
// than 0..3. *out is written only on 1.
qel_res os_double_vers_int16(double x, i32* out, u32 mode);
// The same with the range -2147483648..2147483647.
qel_res os_double_vers_long(double x, i32* out, u32 mode);
// 1 and *out := x as a float; 7 (out untouched) when a finite x lies beyond
// the float range.
qel_res os_double_vers_float(double x, float* out);

// Reads a signed integer as "%li" does (leading blanks, sign, decimal, 0x
// hexadecimal or 0 octal). 1 when a number was read, 0 when none, qel_res_hors_limite (7) when it
// does not fit 32 bits (*out untouched on 0 and 7).
qel_res os_lit_long(const char* text, i32* out);
// Reads an unsigned integer as "%lu" does (a leading '-' negates modulo
// 2^32). 1, 0 when none was read, 7 when it does not fit 32 bits.
qel_res os_lit_ulong(const char* text, u32* out);
// Reads a decimal double (leading blanks, sign, digits, point, exponent) in
// which the decimal separator in use (qel_separateur_decimal) counts as '.';
// texts of any length.
// 1 when a number was read, 0 when none (infinities, NaN and hexadecimal
// forms are not numbers here), qel_res_hors_limite (7) when it lies beyond the double range (the
// 15-digit image of DBL_MAX, 1.79769313486232e308, reads as DBL_MAX).
qel_res os_lit_double(qel_mot_contexte, const char* text, double* out);

// Buffers of the formatters hold at least this many bytes.
inline constexpr u32 kOsTexteNombre = 24;
// "%9li" of a 32-bit integer (two routines with separate callers); 1.
qel_res os_format_long9(i32 n, char* out);
qel_res os_format_long9_bis(i32 n, char* out);
// "%9lu"; 1.
qel_res os_format_ulong9(u32 n, char* out);
// The 64-bit integer in decimal, no padding; 1.
qel_res os_format_int64(int64_t n, char* out);

// Digit texts of the double splitters hold at least this many bytes (the
// longest: 323 leading zeros and 15 digits of the smallest subnormal).
inline constexpr u32 kOsTexteChiffres = 344;
inline constexpr u32 kOsChiffresSignificatifs = 15;

// The 15 significant digits of x (rounded, 16-byte buffer), the position of
// the decimal point relative to them (x = 0.d1d2... * 10^point) and the sign
// '-' (45) or '+' (43). An infinity gives the digits "INF", a NaN "NAN", with
// point 0. 1.
qel_res os_ecvt15(double x, char* digits, i32* point, char* sign);
// The sign, exponent = point - 15 and the 15 digits of x, so that x =
// digits * 10^exponent; non-finite x as os_ecvt15. 1.
qel_res os_double_mantisse(double x, char* sign, i32* exponent, char* digits);
// The reverse of os_double_mantisse: the double read from sign, "0.",
// digits, "e", exponent + 15 (read as os_lit_double reads). 0 for the
// digits "NAN" or "INF", for digits that are not a number, or a result
// beyond the double range; else 1.
qel_res os_compose_double(char sign, i32 exponent, const char* digits, double* out);
// Splits x into its integer digits and fraction digits (15 significant
// digits, trailing zeros of the fraction cut, "0" for an empty part) and the
// sign '+' or '-'. 1; for an infinity or a NaN, or a guarded status other
// than 0 or 1, the texts are empty, the sign '+' and the result is that
// status (qel_res_arithmetique (42) for a non-finite x).
qel_res os_decoupe_double(double x, char* entier, char* fraction, char* sign);
// ceil; 1.
qel_res os_ceil(double x, double* out);
// frexp: x = mantissa * 2^exponent, 0.5 <= |mantissa| < 1 or 0; 1.
qel_res os_frexp(double x, double* mantissa, i32* exponent);
// pi; 1.
qel_res os_pi(double* out);

// ---- The maths guard ----

// Maths status values.
enum : u32 {
  os_calcul_perte_partielle = 0,  // partial loss of precision
  os_calcul_ok = 1,
  os_calcul_perte_totale = 6,  // total loss of precision
  os_calcul_debordement = 7,   // overflow
  os_calcul_domaine = 42,      // domain error or singularity
  os_calcul_autre = 35         // any other error
};

// Starts a guarded operation: status := 1, the floating-point exception
// flags and errno cleared.
void os_debut_calcul();
// Ends it: reads the exception flags and errno raised since
// os_debut_calcul and gives the status. Domain errors, singularities and a
// NaN result give qel_res_arithmetique (42); an overflow gives qel_res_hors_limite (7) and, when
// result is given, replaces it by -DBL_MAX when it is <= 0, else +DBL_MAX; an underflow replaces it
// by 0 and leaves the status.
u32 os_fin_calcul(double* result);
// The guard's status as os_fin_calcul left it.
u32 os_statut_calcul();

// Guarded maths. Each answers into the result Value a double (1) or, with
// the special-values flag 1 and where the error allows it, the special atom
// of predefined cell 196 (undefined), 197 (+infinity) or 198 (-infinity);
// otherwise the maths status is the result code.
qel_res os_cos(u32 speciales, double x, Value* out);
qel_res os_sin(u32 speciales, double x, Value* out);
qel_res os_tan(u32 speciales, double x, Value* out);
qel_res os_acos(u32 speciales, double x, Value* out);
qel_res os_asin(u32 speciales, double x, Value* out);
qel_res os_atan(u32 speciales, double x, Value* out);
qel_res os_exp(u32 speciales, double x, Value* out);
qel_res os_log(u32 speciales, double x, Value* out);
qel_res os_log10(u32 speciales, double x, Value* out);
qel_res os_ldexp(u32 speciales, double m, i32 e, Value* out);
qel_res os_pow(u32 speciales, double x, double y, Value* out);
qel_res os_sqrt(u32 speciales, double x, Value* out);
// sqrt under the guard: *out the (guarded) result, *status the status; 1.
qel_res os_sqrt_brut(double x, double* out, u32* status);

// ---- Random integers and OEM text ----

// Seeds the pseudo-random generator (start-up passes the time AND 0xFFFF).
void os_graine_hasard(u32 seed);
// A pseudo-random integer in 0..n-1: floor(r / (32768 / n)) with r the next
// value 0..32767 of the generator, through os_double_vers_int16 (so 7 when
// the result leaves 16 bits). 0 (nothing drawn) when n < 1.
qel_res os_hasard(i32 n, i32* out);

// Converts the text from the OEM code page (850) to the ANSI code page
// (1252) into out (at least strlen(text) + 1 bytes; out may be text itself)
// and terminates it. Characters without an ANSI equivalent take a plain
// form: box drawing '+', '-', '=', '|'; shades and blocks '#', '_', '-'. 1.
qel_res os_OemToChar(const char* text, char* out);
