// Text form of Values on the current output channel: printing by tag and
// print mode, clause listing, value descriptions, message reporting and the
// built-in that writes a text and a value.
#pragma once
#include "engine/values/values.h"

// The print mode (qel_mode_affichage, engine/values/values.h) selects how free
// variables, strings, atoms and decimals print:
//   0 default, 1 rule heads, 2 label traces and descriptions,
//   3 message expansion (bare strings and names), 4 rule bodies.

// Describer of a typed byte-block kind, registered as a native entry of kind
// kNativeDescriber (qel_enregistre_sorte_octets). It writes into text (room
// for kDescriberText bytes, NUL included) and gives 1 when it did. selector
// is the object-atom cell that says what is asked: kSelecteurTexte for the
// value's text, kSelecteurSorte for its kind name.
inline constexpr u32 kDescriberText = 256;
inline constexpr u32 kSelecteurTexte = 98;
inline constexpr u32 kSelecteurSorte = 100;
using qel_describer_fn = qel_res (*)(u32 selector, char* text, const ByteBlock* block);

// ---- Printing (nothing returned; printing never fails visibly) ----

// Writes the Value's text by its tag and the print mode; flag goes to nested
// Values and to the double formatter (1 prints doubles with '.', 0 with the
// configured decimal separator).
void qel_affiche_valeur(const Value* v, u32 flag);
// Mode 1: the head, " :-", newline; with a body that is not free, mode 4:
// each goal on its own line after nine blanks, "," between, "." after the
// last. The mode is restored.
void qel_affiche_clause(const Value* head, const Value* body);
// Mode 1, a newline, then each (head, body) pair of two parallel lists, or one
// clause when heads is an atom or a compound; a newline; leaves mode 0.
void qel_affiche_clauses(const Value* heads, const Value* bodies);
// The label, the kind name of the Value, the Value (flag 1), a newline.
void qel_decrit_valeur(const char* label, const Value* v);
// Built-in 124 (text or message designator, value): mode 2, the text, ": ",
// the value (flag 0), a newline; mode restored. 1, or 0 (nothing written)
// when the first argument has no text.
qel_res qel_affiche_texte_valeur(qel_mot_contexte, Value* text, Value* value);

// The name of an atom as it prints: "@n:" when its namespace n is not 0, then
// the name, quoted when it holds a byte other than a digit, an ASCII letter or
// '_', or begins with an upper-case letter (quotes doubled inside; an empty
// name is ''). size is the buffer's room; 1, qel_res_mauvais_type (10) when the Value is not an
// atom, qel_res_trop_long (9) when the text does not fit (the buffer then holds "").
qel_res qel_nom_atome_affichable(const Value* atom, char* buffer, u32 size);

// Room for the text of a double written by the default picture.
inline constexpr u32 kReelImageMax = 80;
// The double written by the default number picture "F" from its 15
// significant digits; flag 1 uses '.', 0 the configured decimal separator.
// out has room for kReelImageMax bytes. 1.
qel_res qel_formate_reel_image(double d, char* out, u32 flag);
// Trace label line of a double: label, ": ", the double as written with flag 1.
void qel_trace_reel(const char* label, double d);

// ---- Reporting messages (each ends with a newline) ----
// The message (category, number) is built by the message module with the
// Values substituted and written with a newline; when it cannot be built
// nothing is written. Temporary Values are released in every case.

void qel_signale(u32 category, i32 number);
void report_message(u32 category, i32 number, const Value* a);
void qel_signale_2_valeurs(u32 category, i32 number, const Value* a, const Value* b);
void qel_signale_3_valeurs(u32 category, i32 number, const Value* a, const Value* b,
                           const Value* c);
void qel_signale_4_valeurs(u32 category, i32 number, const Value* a, const Value* b, const Value* c,
                           const Value* d);
void qel_signale_5_valeurs(u32 category, i32 number, const Value* a, const Value* b, const Value* c,
                           const Value* d, const Value* e);
void qel_signale_texte(u32 category, i32 number, const char* a);
void qel_signale_2_textes(u32 category, i32 number, const char* a, const char* b);
void qel_signale_3_textes(u32 category, i32 number, const char* a, const char* b, const char* c);
void qel_signale_entier(u32 category, i32 number, i32 a);
void qel_signale_2_entiers(u32 category, i32 number, i32 a, i32 b);
void qel_signale_long(u32 category, i32 number, i32 a);
void qel_signale_2_longs(u32 category, i32 number, i32 a, i32 b);
// The list's elements are substituted (a Value that is not a list is
// substituted as the only element).
void qel_signale_liste(u32 category, i32 number, const Value* list);
