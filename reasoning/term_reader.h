// The text term reader: expressions with operators resolved to objects of
// the knowledge base (mode 0, built-in 468), nested word lists (mode 1,
// built-in 2523) and bracketed lists (mode 2, built-in 2570).
#pragma once
#include "base/value.h"

// Syntax errors of the reader, recorded as [number, detail] entries.
enum ReaderError : i32 {
  kErrCaractere = 400,       // a character that cannot start a token
  kErrTropLong = 402,        // a token of 254 characters or more, cut to 254
  kErrEntier = 403,          // an integer the integer format cannot read
  kErrApresArgument = 404,   // neither ',' nor ')' after an argument
  kErrFinArguments = 405,    // the text ends inside an argument list
  kErrProfondeur = 406,      // nesting deeper than 26 levels: the bracket is skipped
  kErrVirgule = 407,         // ',' inside parentheses outside an argument list
  kErrFinBlancs = 408,       // the text ends inside blanks or a comment
  kErrParentheses = 409,     // the text ends with parentheses open
  kErrForme = 410,           // a part that is still a list, a free value, ...
  kErrFoncteur = 411,        // a functor naming no indexed or function object
  kErrNom = 412,             // a name naming no object, known to no keyword
  kErrVirguleFermante = 413  // ',' directly followed by ')'
};

// Most lists, argument lists and groups open at once, all counted together.
inline constexpr i32 kProfondeurMax = 26;

// Built-in 468 (mode 0): bank (short integer or free: 0), text (string or
// atom), term (out), errors (out, the list of [number, detail]). 1 with
// whatever was read; qel_res_mauvais_type (10) for arguments of a wrong kind; the codes of the
// value layer and of the name lookups.
qel_res lit_terme_expression(qel_mot_contexte, Value* bank, Value* text, Value* term,
                             Value* errors);
// Built-in 2523 (mode 1): the words and groups of the text as a nested list.
qel_res lit_terme_mots(qel_mot_contexte, Value* unused, Value* text, Value* term, Value* unused2);
// Built-in 2570 (mode 2): a bracketed list of atoms and short integers. 0
// when the notation is broken (an unclosed list included), the term then
// holding what was read.
qel_res lit_terme_crochets(qel_mot_contexte, Value* unused, Value* text, Value* term,
                           Value* unused2);
