// The application start: the globals made afresh, opening the start image
// and running the application's start procedures, and built-ins 256, 343 and
// 344.
#pragma once
#include "base/value.h"

// Names of the application's start procedures (ordinary namespace).
inline constexpr char kProcInitialiseLed[] = "initialise_led";
inline constexpr char kProcInitialiseApplication[] = "initialise_application";
inline constexpr char kProcBatch[] = "batch";
inline constexpr char kProcBarreOutil[] = "initialise_barre_outil";
// The start image's extension.
inline constexpr char kExtensionImageDepart[] = ".qvo";

// ---- Start ----

// Opens the application's start image found by qel_chemin_image_depart, as
// qel_ouvre_application_chemin does.
qel_res qel_ouvre_application();

// The application start. The configuration path is not used. The globals
// are reset, the name set from nom_application, the search directories
// become ["."], the start image is opened; then, outside batch mode,
// "initialise_led" when defined and "initialise_application", or in batch
// mode "batch" with one string argument holding argument_batch (empty for
// null). A run that fails (0) counts as success. 1, or the first code other
// than 0 and 1 of a step.
qel_res qel_start_application(const char* configuration, u32 batch, const char* argument_batch);
// Writes "start-up ended: WHAT (code N)" to the trace, whatever channel is
// current: a start-up that stops says what stopped it.
void qel_trace_fin_demarrage(const char* what, qel_res code);
// The code that ended the last "batch" run when an error or an interruption
// ended it (its result was still 0, as for a failure); 1 otherwise.
i32 qel_code_fin_batch();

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
// directory joined with the application name and ".qvo". 1; qel_res_mauvais_type (10) when the
// application name is not a string.
qel_res qel_chemin_image_depart(char* out);

// ---- Services ----

// Removes every CR and LF at the end of text (zero-terminated) in place. 1
// when characters remain, 2 when the text became empty.
qel_res qel_coupe_fin_ligne(char* text);
// Makes object an instance of the predefined model of cell 3 (construction
// operators), respectively of cell 64 (numeric functions). 1 or the
// instance constructor's code.
qel_res qel_cree_instance_modele3(const Value* object);
qel_res qel_cree_instance_modele64(const Value* object);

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
