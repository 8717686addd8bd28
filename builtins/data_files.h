// Numbered data files: the slot table, built-ins 2205 (the module's
// identity) and 2209 (open a slot's file, writing its header when new).
#pragma once
#include "engine/values/values.h"

// Highest slot count: slot numbers run from 0 to 119.
inline constexpr u32 kDataFileSlots = 120;

// The directory that default file names are made in ("" for the current
// one), filled by the system with the program's start directory.
using qel_repertoire_depart_fn = const char* (*)();
void qel_datafile_installe_repertoire(qel_repertoire_depart_fn fn);

// Module start-up: interns its four atoms, registers 2205 and 2209, and
// empties the slot table (closing the files of an earlier life). 1 or the
// first failing code.
qel_res qel_datafile_register();

// Built-in 2205: unifies result with [atom of message 2204].
qel_res qel_datafile_identite(qel_mot_contexte, Value* result);

// Built-in 2209: (slot number: free (bound to 0) or a short integer; type:
// the atom of message 2206, 2207 or 2208 (C, D, L); path: free (the default
// name "fichier<n>.txt" of message 10/1320 in the start directory) or a
// string). Opens or creates the file for reading and writing in the slot
// (closing the slot's earlier file) and moves to its end; an empty file gets
// its three header lines "VE:1", "TY:<letter>", "ID:<serial of C:\>", each
// ended by CR LF. 1; 10 for wrong kinds; qel_res_mauvaise_sorte (11) for a negative number;
// qel_res_memoire (12) for a number of 120 or more; qel_res_trop_long (9) for a path of 256
// characters or more; 0 when the volume cannot be asked (nothing is then written); the file layer's
// codes.
qel_res qel_datafile_ouvre(qel_mot_contexte, Value* numero, Value* type, Value* chemin);

// Writes the text's n bytes at the current position of the slot's file. 1
// (also for n = 0); qel_res_mauvaise_sorte (11) for a number outside the slot table; 0 for a slot
// without an open file; the file layer's codes.
qel_res qel_datafile_write(i32 numero, const char* texte, u32 n);
