// The application globals (name, search directories, start banks), finding
// files along the search directories and the choice between a text file and
// its compiled form.
#pragma once
#include "base/value.h"

// Kinds answered by qel_choisit_texte_ou_compile.
enum : u32 {
  qel_choix_texte = 0,        // the text file (alone, or newer than the compiled one)
  qel_choix_compile = 1,      // both present, the compiled file not older
  qel_choix_compile_seul = 2  // only the compiled file
};

// ---- Application globals ----

// The application-name Value (a string once the start ran; free before).
Value* qel_valeur_nom_application();
// The search-directory list (["."] once the start ran; free before). The
// script and message-file loaders search along it.
Value* qel_repertoires_recherche();
// The start-bank list (an empty list once the start ran; free before).
Value* qel_banques_depart();
// Releases the three globals and makes them free again (tests).
void qel_reinitialise_application();
// Forgets the three globals without releasing them (their storage was
// discarded): a fresh process.
void qel_reset_application();

// ---- Files ----

// Finds the file named by name (a string, or an atom's name; qel_res_mauvais_type (10) otherwise)
// along the directory list dirs (a list of strings or atoms), the path into
// out (at least 256 bytes). A name whose second character is ':' is taken as
// it is: 1. An empty or free list: the path is the name; 1 when it exists,
// else 0. Otherwise the first directory (joined with '\') where the file
// exists: 1; 0 when none holds it; an element that is not a text stops the
// search with 10. The mode is the caller's file-information mode and does
// not change the answer.
qel_res qel_find_in_search_dirs(u32 mode, const Value* dirs, const Value* name, char* out);

// Chooses between the text file texte (searched along dirs, without the ':'
// rule; an empty list finds nothing) and the compiled file compile (asked as
// it is). Both: the text path when it is strictly newer (kind 0), else the
// compiled path (kind 1); the text alone: kind 0; the compiled alone: kind 2.
// 1 when a file was chosen (path into out, at least 256 bytes), else 0.
qel_res qel_choisit_texte_ou_compile(const char* texte, const char* compile, const Value* dirs,
                                     char* out, u32* kind);
