// The start image: opening it (message categories, atom names, the module
// and procedure dictionary), loading a script module's clauses on the first
// call of one of its procedures, unloading them again, and listing modules.
#pragma once
#include "base/value.h"
#include "kbase/kbfile.h"

// Most local variables a loaded procedure may declare.
inline constexpr u32 kMaxVariablesProcedure = 32767;

// Opens the start image at path:
// message categories of its pre-section, atom names merged into the atom
// table, every module made a script model and every procedure an instance
// with a zeroed descriptor and no clauses. The file stays open and on-demand
// loading is on afterwards. 1 when there is no start image (message 12/62;
// the application runs without one); 0 for an image without a main section
// (12/63); the first failure code (33, 7, 11, the stream's) otherwise, with
// on-demand loading left off. Installs qel_charge_procedure as the
// interpreter's loader. The image's context becomes the application context;
// no other compiled-file context is touched.
qel_res qel_ouvre_application_chemin(const char* path);
// The same from a copy of n bytes held in memory (name is used in messages).
qel_res qel_ouvre_application_octets(const void* bytes, u32 n, const char* name);

// Loads the clauses of a module of the start image (an atom Value). 1 on
// success and when the module is loaded already; qel_res_mauvais_type (10) for a non-atom;
// qel_res_mauvaise_sorte (11) when on-demand loading is off or the module is not one of the image;
// qel_res_format (33) for a record tag other than 3, 6 and 10 or for records that do not fit the
// module (an object that is not one of its procedures, a field out of
// range, clause slots that do not agree with the clause count, a clause
// variable beyond the procedure's local variables); the stream's code. A
// failed load leaves the module and every procedure it touched not loaded.
// It reads through the application context only.
qel_res qel_charge_procedure(const Value* module);

// Unloads a module of the start image: every procedure loses its clauses,
// other slot values and local-variable table and becomes not loaded; the
// descriptor stays and the next call loads the module again. 1 when done or
// when there is nothing to do (on-demand loading off, module not loaded, or
// fixed); qel_res_en_usage when one of its procedures has calls on the frame
// stack (nothing is unloaded, a trace line names the procedure); qel_res_mauvais_type (10) for a
// non-atom. A module the open image does not name is left alone (1).
qel_res qel_decharge_procedure(const Value* module);

// Prints every script module with its state (12/64 not loaded, 12/65
// loaded, 12/66 fixed or on-demand loading off), then a newline. 1.
qel_res qel_liste_procedures();

// True once a start image was read completely.
bool qel_chargement_a_la_demande();
// Closes the image's descriptor, frees its copy in memory and forgets the image, its modules and
// the on-demand switch, as in a fresh process (its storage was discarded).
void qel_reset_image_depart();
