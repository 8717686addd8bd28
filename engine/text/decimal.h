// Decimal numbers (tag 10): exact fixed-point digit texts of up to 255
// digits, their block, conversions from and to the other number tags,
// rescaling, arithmetic and numeric comparison, built-in 451 and the module's
// start-up (limit texts, format atoms, the decimal model).
#pragma once
#include "engine/values/values.h"

// Decimal block: {u8 digit count; u8 sign '+' or '-'; u8 scale + 64; the
// digits as ASCII; NUL}, digit count + 4 bytes. Value = sign x digits x
// 10^-scale. Digit texts read from text carry no leading zeros; results of
// arithmetic and conversions from doubles may keep some (0.5 from a double is
// the digits 05): comparison and equality ignore them and treat -0 as 0.
inline constexpr u32 kDecimalMaxChiffres = 255;
inline constexpr u32 kDecimalEntete = 4;  // count, sign, scale byte, NUL
inline constexpr u32 kDecimalEchelleBase = 64;
inline constexpr u32 kDecimalEchelleMax = 26;  // scale letters '@' to 'Z'

// ---- Blocks ----

// A free slot receives the decimal of the NUL-terminated digits (7 when
// there are 256 or more, qel_res_mauvaise_sorte (11) when there are none or they, the sign or the
// scale byte are malformed); a slot holding a decimal gives 1 when it has
// the same scale byte and the same value (leading zero digits and the sign
// of zero do not count), else 0; any other tag 0. Allocation codes otherwise.
qel_res qel_make_decimal(qel_mot_contexte, Value* slot, u32 scale_byte, char sign,
                         const char* digits);

struct DecimalAcces {
  const char* digits;  // NUL-terminated
  u32 scale_byte;
  char sign;
};
// Reads a decimal block; qel_res_mauvais_type (10) for other tags.
qel_res qel_acces_decimal(const Value* v, DecimalAcces* out);
// The text form: sign, scale letter, digits (1.50 is +B150) into out (at
// least kDecimalMaxChiffres + 3 bytes); qel_res_mauvais_type (10) for other tags.
qel_res qel_decimal_en_texte(const Value* v, char* out);

// ---- Conversions into decimals (each unifies the slot with the decimal) ----

// A numeric text ([blanks] [sign] digits [separator digits]) into a decimal
// whose scale is its count of fraction digits (more than 26 rounded half up
// to 26); leading zeros dropped. 0 for a text that writes no number, 10 for
// a Value that is not a string.
qel_res qel_decimal_depuis_texte(qel_mot_contexte, const Value* text, Value* slot);
// A short (long) integer at the scale given by a short-integer scale Value,
// or 0 for a free one (left free); another scale tag or source tag gives 0.
qel_res qel_decimal_depuis_entier(qel_mot_contexte, const Value* n, Value* slot, Value* scale);
qel_res qel_decimal_depuis_long(qel_mot_contexte, const Value* n, Value* slot, Value* scale);
// A double (15 significant digits) at the scale of a short-integer scale
// Value, or at its own fraction length (at most 26) bound to a free scale
// Value; the fraction is padded or rounded half up. 0 for other tags, the
// double splitter's status for a non-finite double.
qel_res qel_decimal_depuis_reel(qel_mot_contexte, const Value* d, Value* slot, Value* scale);
// The decimal at another scale (a short integer 0..26, else 0): zeros
// appended, or digits rounded half up. 0 when the first Value is no decimal.
qel_res qel_decimal_echelle(qel_mot_contexte, const Value* dec, Value* slot, const Value* scale);

// ---- Conversions out of decimals ----

// Rounded half up to an integer: 1; qel_res_hors_limite (7) out of the short (32-bit) range;
// qel_res_mauvais_type (10) for another tag.
qel_res qel_decimal_en_entier(const Value* dec, i32* out);
qel_res qel_decimal_en_long(const Value* dec, i32* out);
// The decimal's value as a double; qel_res_mauvais_type (10) for another tag.
qel_res qel_decimal_en_reel(const Value* dec, double* out);

// ---- Operations ----

// The operation `op` on two numbers of which the table of allowed kinds
// makes decimals (see qel_compare_valeurs): 0 add, 1 subtract, 2 multiply,
// 3 divide (result unified with the decimal at the common scale); 4 >, 5 >=,
// 6 <, 7 <=, 8 = (1 when it holds, else 0); 10 gives qel_res_indisponible_13 (13); others 0. 38 for
// a division by zero, qel_res_hors_limite (7) for a result of 256 digits or more, 0 for kinds the
// table refuses.
qel_res qel_operation_decimale(qel_mot_contexte, u32 unused, u32 op, const Value* a, const Value* b,
                               Value* result);
// Numeric order of two numbers at least one of which is a decimal (short,
// long, double or decimal otherwise): 1 and *order -1, 0 or +1; 0 when a
// Value is not a number or a double is not finite.
qel_res qel_ordre_decimal(const Value* a, const Value* b, i32* order);
// Set the sign to '+' / flip it, in place; both 1 (0 for another tag).
qel_res qel_valeur_absolue_decimal(Value* dec);
qel_res qel_oppose_decimal(Value* dec);

// ---- Built-in and start-up ----

// Built-in 451 (decimal, scale): the scale of a decimal unified with the
// second argument as a short integer; 0 for another first argument.
qel_res qel_echelle_decimal(qel_mot_contexte, Value* dec, Value* scale);

// The format-atom table: its size and the cells other modules name.
inline constexpr u32 kFormatsDecimal = 28;
inline constexpr u32 kFormatModeleLibelles = 9;   // the label-table model
inline constexpr u32 kFormatNomTable = 10;        // its slot: the table's name
inline constexpr u32 kFormatEntrees = 11;         // its slot: the entry list
inline constexpr u32 kFormatBanqueLibelles = 12;  // the label-table bank (free at start)
inline constexpr u32 kFormatSorteF = 13;          // picture kinds F, H and E
inline constexpr u32 kFormatSorteH = 14;
inline constexpr u32 kFormatSorteE = 15;
inline constexpr u32 kFormatJourSemaine = 17;  // the weekday conversion
inline constexpr u32 kFormatLundi = 18;        // weekday atoms: Monday..Saturday
inline constexpr u32 kFormatDimanche = 24;     // and Sunday
// Format atom k (0..27) once the module has started, else nullptr.
Value* qel_format_decimal(u32 k);

// Limit texts read by the integer conversions.
enum : u32 {
  qel_limite_court_pos = 0,  // "32767"
  qel_limite_court_neg = 1,  // "32768"
  qel_limite_long_pos = 2,   // "2147483647"
  qel_limite_long_neg = 3,   // "2147483648"
  qel_limite_ulong = 4       // "4294967295"
};
const char* qel_texte_limite(u32 which);

// The module's start-up: limit texts and the format-atom table (the chain
// registers built-in 451 next, with qel_enregistre_echelle_decimal, then the
// knowledge base defines the decimal model). 1 or the first failing code.
qel_res qel_init_decimal();
// Forgets the format-atom table (fresh process).
void qel_reset_decimal();
