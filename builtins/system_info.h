// System built-ins: starting programs, free disk space, random numbers,
// powers, mantissa and exponent, sounds, system information, the batch-mode
// message box, the start switches, the program's name, the empty predicate.
#pragma once
#include "engine/values/values.h"

// 342: runs the command line without waiting (hidden; A2 free or the shown
// atom: shown, the hidden atom: hidden, else qel_res_mauvais_type (10)). The program is named in
// application form or looked for along PATH; the arguments are split as
// Windows programs split them and passed as they stand, never to a shell.
// 1 when it started, else 0.
qel_res qel_lance_commande(qel_mot_contexte, Value* commande);
qel_res qel_lance_commande_fenetre(qel_mot_contexte, Value* commande, Value* visibilite);
// 2362, three arguments: starts the application A1 in directory A2 (both in
// application form).
qel_res qel_lance_processus(qel_mot_contexte, Value* application, Value* repertoire,
                            Value* visibilite);
// 2362, five arguments: A1 free: the command line A2 alone (A3 unused); A1 a
// string: application A1, arguments A2 (argv[0] first), directory A3. A5 :=
// a checked handle of the process (a long integer).
qel_res qel_lance_processus_complet(qel_mot_contexte, Value* application, Value* commande,
                                    Value* repertoire, Value* visibilite, Value* processus);
// The process id a handle of 2362 stands for: 1, or qel_res_mauvais_type (10) for any other number.
qel_res qel_processus_de_handle(u32 handle, u32* pid);
// 316: A2 := the free bytes of the drive A1 names, as a real.
qel_res qel_espace_disque(qel_mot_contexte, Value* drive, Value* out);
// 376: A2 := a random short integer in 0..N-1; N below 1: qel_res_mauvais_type (10).
qel_res qel_hasard(qel_mot_contexte, Value* n, Value* out);
// 390: A3 := A1 to the power A2; the undefined atom for a domain error or a
// total loss of precision; qel_res_hors_limite (7) on overflow.
qel_res qel_puissance(qel_mot_contexte, Value* x, Value* y, Value* out);
// 2328: A1 bound: its mantissa and binary exponent; A1 free: built back.
qel_res qel_mantisse_exposant(qel_mot_contexte, Value* x, Value* m, Value* e);
// 2333: plays the wave file A1 (synchronously with the synchronous atom);
// 0 for a missing file or one that is not RIFF/WAVE.
qel_res qel_joue_son(qel_mot_contexte, Value* file, Value* mode);
// 297: system information by key.
qel_res qel_info_systeme(qel_mot_contexte, Value* key, Value* out);
// 411: in batch mode shows the text (traced too) in an information box and
// succeeds when it is closed with OK; outside batch mode succeeds at once.
qel_res qel_boite_message(qel_mot_contexte, Value* text);
// 1715: [the -c value] or [] and [the -i value] or [].
qel_res qel_arguments_commande(qel_mot_contexte, Value* c, Value* i);
// 2249: the application base name.
qel_res qel_version_programme(qel_mot_contexte, Value* out);
// 1941: calls the platform's empty routine; 1.
qel_res qel_predicat_vide(qel_mot_contexte);
