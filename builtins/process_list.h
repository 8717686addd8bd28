// Built-in 2149: the running processes of the machine, with their memory
// use, thread counts and modules on demand.
#pragma once
#include "engine/values/values.h"

// A1: an option or a list of options (the all-processes, memory, threads
// and modules atoms, or a long integer naming one process); free or [] lists
// Pelvorn's own process. A2 := one [pid, parent, name, memory, threads,
// modules] record per process listed, in /proc's order: memory [bytes,
// free, free] with the memory option (free when the process's files are
// refused), threads a short integer with the threads option, modules a list
// of [name, path, bytes] with the modules option ([] when refused). A
// process that ends during the walk is left out. 1; qel_res_mauvais_type (10) for another option
// (a short integer among them); 0 when no process interface was loaded; qel_res_hors_index (23)
// past the list limit; qel_res_echec_systeme (35) when /proc cannot be read.
qel_res qel_liste_processus(qel_mot_contexte, Value* options, Value* out);
