// The lexical layer of the text reader: where characters come from (a file,
// a zero-terminated text, a pushed-back character), blanks and comments,
// tokens (identifiers, variables, numbers, decimals, quoted atoms, strings,
// namespace prefixes), the infix operators read after a term, and the reader
// of arithmetic expressions with its precedence by rewriting.
#pragma once
#include "base/value.h"
#include "host/files.h"

// Input states of the reader.
enum : i32 {
  kLecteurErreur = -1,   // the source could not be read
  kLecteurFin = 0,       // end of input
  kLecteurCaractere = 1  // a character is there
};
// The current character at the end of input or after a read error.
inline constexpr i32 kFinEntree = -1;
// Longest token kept (identifiers, quoted atoms, numbers).
inline constexpr u32 kLongueurJetonMax = 254;
// Longest string literal kept; a longer one is cut there with error 105.
inline constexpr u32 kLongueurChaineMax = 32000;
// Deepest parenthesis nesting of an expression.
inline constexpr u32 kProfondeurExpressionMax = 25;
// Deepest nesting of terms (compound arguments, list elements, right sides
// of operators): the term reader recurses once per level, and an unbounded
// depth would overflow the machine stack. The same limit as compiled files.
inline constexpr u32 kProfondeurTermeMax = 2000;
// Bytes read from a file at a time.
inline constexpr u32 kTamponLecteur = 512;

// The reader's state for one load or one reading of a text. Plain record
// owned by the caller; the file (if any) is opened and closed by the caller.
struct LecteurEtat {
  host_file fichier;     // 0 when reading a text
  const char* texte;     // zero-terminated source, nullptr when reading a file
  u32 position;          // next byte of the text or of the file buffer
  u32 rempli;            // bytes held in the file buffer
  i32 repousse;          // pushed-back character, kFinEntree when none
  i32 courant;           // current character (kFinEntree at the end)
  i32 etat;              // kLecteurCaractere, kLecteurFin or kLecteurErreur
  u32 ligne;             // line number of the current character, from 1
  bool mode_expression;  // on while an arithmetic expression is read
  u8 espace;             // namespace byte of the next atom, 0 for none
  u32 erreurs;           // syntax errors reported so far
  bool clause_signalee;  // the clause being read has had its one report
  u32 profondeur;        // terms being read around the current one
  qel_res code;          // first code that stopped the reading, 1 while none
  char tampon[kTamponLecteur];
};

// Prepares the state to read the open file (nothing read yet: call
// qel_lit_caractere for the first character). Line 1, no pushed-back
// character, expression mode off.
void qel_lecteur_fichier(LecteurEtat* s, host_file fichier);
// The same over a zero-terminated text, which must outlive the reading.
void qel_lecteur_texte(LecteurEtat* s, const char* texte);

// True when the word that starts at the current character goes another way
// than the current character followed by `reste` (a character differs, or
// the word is longer); a word that is a beginning of it, or all of it, gives
// false. Nothing is consumed. A pushed-back character pending gives false.
bool qel_mot_diverge(LecteurEtat* s, const char* reste);
// Reads the next character into s->courant: the pushed-back one when there
// is one, else the next byte of the source. At the end of input the state
// becomes kLecteurFin, on a read error kLecteurErreur (s->code 35), and
// s->courant kFinEntree in both cases. A line feed read from the source adds
// one to the line number.
void qel_lit_caractere(LecteurEtat* s);
// Skips line feeds, carriage returns, tabs, spaces and #...# comments from
// the current character on; leaves the first other character current.
void qel_saute_blancs(LecteurEtat* s);

// Reads one token-level term from the current character on into a free
// slot: passes over characters until a token starts (reporting error 13 for
// unexpected characters from '!' up) and reads it (the term syntax itself is
// qel_lit_terme's, which calls this). At the end of input the slot stays
// free. 1, or the code that stops the reading (resource failure, input
// error, a real number the real format cannot read).
qel_res qel_lit_jeton(LecteurEtat* s, Value* out);

// After a term, outside expression mode: skips blanks and, when an infix
// operator follows ("!=", "->", "<", "<=", "=", ">", ">=", "activate", "is",
// "on_error", "~"), reads its right side (a term, or an expression for the
// comparisons and "is") and replaces *term by functor(term, right side). A
// term of another kind before an expression operator reports error 26. 1 or
// the code that stops the reading.
qel_res qel_lit_suffixe_operateur(Value* term, LecteurEtat* s);

// Reads an arithmetic expression in expression mode from the current
// character up to ',', '.', ';', ']' or an unmatched ')' at depth 0 (not
// consumed), into a free slot: parentheses nest, function names apply to the
// element after them, signs are resolved, '*' '/' bind before '+' '-', and
// the folded term computes the ordinary left-to-right result. Errors 27 to
// 33 are reported with the expression read so far. 1 or the stopping code.
qel_res qel_lit_expression(LecteurEtat* s, Value* out);

// Reads a number text as a literal: by the integer format (digits with an
// optional sign: a short integer below 5 characters, a long integer below
// qel_res_mauvais_type (10), else a decimal) or, with `reel`, by the real format. 1 and the value
// in the free slot; 0 when the text is no number of that kind; qel_res_hors_limite (7) out of
// range; 12 for more than 254 characters.
qel_res qel_lit_nombre_litteral(const char* texte, bool reel, Value* out);
