// Text rule scripts: loading a script file clause by clause into the
// procedures of a script model, the clause and term syntax, the variable
// dictionary of the clause being read, the reader's error reports, and
// built-in 257.
#pragma once
#include "engine/scripts/reader.h"
#include "engine/scripts/term_syntax.h"

// Built-in 257 (name): finds the file along the search directories
// (message 12/2 and 0 when absent), makes the script atom of the name,
// writes message 10/262 with the path and loads it; a failure of either
// step writes message 12/1. 0 without a report when the name is not a
// string.
qel_res qel_charge_fichier_script(qel_mot_contexte, Value* name);

// Loads the script file at path into the script atom: refuses (message
// 12/100 naming each running procedure, 0) while a procedure of the script
// runs; opens the file (0 with "qel_init_script impossible d'ouvrir le
// fichier: path" when it cannot be opened, the loaded procedures kept); then
// replaces the script's procedures by the clauses read, reporting syntax
// errors with their line and going on. On success the script atom gets the
// flags 0x100 and 0x800 and every procedure's local-variable table is made.
// 1, 0, or the code that stopped the reading.
qel_res qel_init_script(const char* path, const Value* script);
// What the last qel_init_script met: the syntax errors its reader reported
// and the clauses read but refused (a head of the wrong kind or count, a
// procedure of another script). Both 0 before the first load.
struct BilanScript {
  u32 erreurs_syntaxe;
  u32 clauses_refusees;
};
BilanScript qel_bilan_dernier_script();
// The line the script loader is reading, 0 while no script is being read.
u32 qel_ligne_script_en_cours();
// Interns the atom of the name and makes it a script (qel_declare_script);
// the atom into the free slot out. 1 or the code.
qel_res qel_atome_script(const char* name, Value* out);
// An atom that is already a model must be a model under predefined cell 4
// (else message 12/3 and 0); any other atom is defined as a model under
// cell 4 with the slots of cells 5, 6, 10 and 9 declared on it. 1 or the code.
qel_res qel_declare_script(const Value* atom);

// Reads one clause from the current character on: the head into the free
// slot head, the goal list into the free slot body (an empty list for a
// clause without body), the number of variables of the head into
// *variables_tete (the head's variables are numbered first, so the entries
// of the variable dictionary below that number are the ones clause
// selection binds) and the clause-kind flag (0 ":-", 1 ":+") into *sorte.
// At the end of input the head stays free. 1 or the stopping code.
qel_res qel_lit_clause(LecteurEtat* s, Value* head, Value* body, u32* variables_tete, u32* sorte);
