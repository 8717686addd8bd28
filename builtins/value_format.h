// Value formatting: built-ins 313 (write a value as text), 314 (read a text
// into a value) and 315 (convert in the direction of its source), the
// per-kind writers, the readers and conversions by format atom, and N
// pictures.
#pragma once
#include <string>

#include "engine/values/values.h"

// Predefined cells of the format atoms.
enum : u32 {
  kFmtAtome = 78,        // reads a text as an atom
  kFmtEntier = 79,       // whole number of the smallest kind
  kFmtReel = 80,         // real
  kFmtDecimal = 88,      // decimal
  kFmtLong = 89,         // long integer
  kFmtCourt = 90,        // short integer
  kFmtDate = 138,        // day number
  kFmtHeure2 = 139,      // seconds (as 140)
  kFmtHeure = 140,       // seconds of the day
  kFmtMinuscules = 175,  // text transforms 175..177, 184..192
  kFmtMajuscules = 176,
  kFmtInitiales = 177,
  kFmtLongueurMois = 178,
  kFmtAccents = 184,
  kFmtHtml = 185,
  kFmtHtmlSansControles = 186,
  kFmtUrl = 187,
  kFmtQuote = 188,
  kFmtRetoursLigne = 189,
  kFmtSansRetoursDebut = 190,
  kFmtIdentificateur = 191,
  kFmtUtf8 = 192,
};
// Object-atom cells of the rounding options, words, lines and units.
enum : u32 {
  kObjArrondiProche = 286,
  kObjArrondiBas = 287,
  kObjArrondiHaut = 288,
  kObjArrondiZero = 289,
  kObjMots = 298,
  kObjLignes = 300,
  kObjUnitePremiere = 331,
  kObjUniteDerniere = 342,
};

// Longest text the writer hands back (a string's limit): past it, qel_res_trop_long (9).
inline constexpr u32 kTexteEcritMax = 32754;

// Rounding mode of an option: the rounding atoms of object cells 287, 288,
// 289 give 1, 2, 3; anything else 0 (nearest).
u32 qel_mode_arrondi(const Value* option);

// Built-in 315: a string source is read (or transformed, or cut by a list
// format); any other source is written by a free or string format, or
// converted by a format atom or [atom, option] list.
qel_res qel_format_value(qel_mot_contexte, Value* source, Value* format, Value* result);
// Built-in 313: the value written by the format (free: "F") unified as a
// string with text. 0 for a value kind without a writer; 9 past the string
// limit; the writers' codes otherwise.
qel_res qel_ecrit_valeur_format(qel_mot_contexte, Value* value, Value* format, Value* text);
// Built-in 314: the text (a string or an atom's name) read by a format atom or
// [atom, scale] list, unified with value. 0 for another format kind or a text
// that does not read; qel_res_mauvais_type (10) for a text of another kind.
qel_res qel_lit_valeur_format(qel_mot_contexte, Value* text, Value* format, Value* value);

// Writes a value by a prepared format (its kind letter first) onto out. 1;
// 0 for a kind or letter the writers do not take.
qel_res qel_ecrit_par_format(const Value* v, const char* prepared, std::string* out);

// Conversion of a non-string source by a format atom and option.
qel_res qel_formate_par_atome(qel_mot_contexte, Value* source, const Value* atome, Value* result,
                              Value* option);
// Reading of a string Value by a format atom into value.
qel_res qel_lit_par_atome(qel_mot_contexte, const Value* text, const Value* atome, Value* value);
