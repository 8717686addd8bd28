// The application start: the application globals (name, search directories,
// start banks), opening the start image and running the application's start
// procedures, finding files along the search directories, the choice between
// a text file and its compiled form, and built-ins 256, 343 and 344.
#pragma once
#include "base/value.h"

// Names of the application's start procedures (ordinary namespace).
inline constexpr char kProcInitialiseLed[] = "initialise_led";
inline constexpr char kProcInitialiseApplication[] = "initialise_application";
inline constexpr char kProcBatch[] = "batch";
inline constexpr char kProcBarreOutil[] = "initialise_barre_outil";
// The start image's extension.
inline constexpr char kExtensionImageDepart[] = ".qvo";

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

// ---- Start ----

// The application start. The configuration path is not used. The globals
// are reset, the name set from nom_application, the search directories
// become ["."], the start image is opened; then, outside batch mode,
// "initialise_led" when defined and "initialise_application", or in batch
// mode "batch" with one string argument holding argument_batch (empty for
// null). A run that fails (0) counts as success. 1, or the first code other
// than 0 and 1 of a step.
qel_res qel_start_application(const char* configuration, u32 batch, const char* argument_batch);

// True when the Value is an atom naming a defined procedure (an object
// instance; the start image makes every procedure one).
bool qel_procedure_definie(const Value* atome);
// Runs the named procedure with no argument when it is defined; a failure
// (0) and an undefined procedure count as success. 1, or the run's other code.
qel_res qel_lance_si_definie(const char* nom);
// "initialise_barre_outil", run after the main window's menu bar: as
// qel_lance_si_definie.
qel_res qel_lance_barre_outil();

// ---- Files ----

// The start image's path into out (at least 256 bytes): the string-file
// directory joined with the application name and ".qvo". 1; 10 when the
// application name is not a string.
qel_res qel_chemin_image_depart(char* out);

// Finds the file named by name (a string, or an atom's name; 10 otherwise)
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

// ---- Built-ins ----

// 256: walks the start-bank list; the list is always empty, so it fails: 0.
qel_res qel_charge_banques_depart(qel_mot_contexte);
// 343: calls the procedure atom with the elements of the list (at most 10,
// each dereferenced) as its arguments; the call's result. 0 when the first
// argument is not an atom, the second not a plain list, or the list longer
// than 10; a bad reference gives its code.
qel_res qel_appelle_fonction_objet(qel_mot_contexte, Value* fonction, Value* arguments);
// 344: as 343, but 0 without calling when the procedure is not defined.
qel_res qel_appelle_fonction_objet_si_defini(qel_mot_contexte, Value* fonction, Value* arguments);
