// Clock, interruption polling, the on/off switch and in-place counters:
// built-ins 391, 336, 2202, 267 and 268, and the calendar time in seconds.
#pragma once
#include <cstdint>

#include "engine/values/values.h"

// The engine clock with its offsets: both Values free, they are unified with
// the day number and the seconds of the day; otherwise each sets its offset.
// *millis receives the milliseconds of the current second. Filled by the
// system at start-up; until then the clock built-ins answer qel_res_non_disponible (46).
using qel_horloge_moteur_fn = qel_res (*)(Value* jour, Value* secondes, i32* millis);
// Installs the engine clock (nullptr: none, qel_res_non_disponible (46)).
void qel_installe_horloge_moteur(qel_horloge_moteur_fn fn);
// The switch of built-in 2202 back on and no engine clock (fresh process).
void qel_reset_horloge_compteurs();

// The current calendar time in seconds since 1 January 1970; always 1.
qel_res qel_heure_systeme(int64_t* out);

// 391: A1 read as a short integer (qel_res_hors_limite (7) outside 16 bits, 10 when not numeric),
// then the interruption poll with that period.
qel_res qel_teste_interruption_n(qel_mot_contexte, Value* n);
// 336 (two arguments): the engine clock's day number and seconds of the day,
// or, with a bound argument, its offsets set.
qel_res qel_date_heure_courante(qel_mot_contexte, Value* jour, Value* secondes);
// 336 (three arguments): the same, and the milliseconds (short) into A3.
qel_res qel_date_heure_ms(qel_mot_contexte, Value* jour, Value* secondes, Value* ms);
// 2202: A1 free: the on or off atom of the switch (on at start); the on atom
// switches it on, the off atom off; another value 10.
qel_res qel_bascule_chrono(qel_mot_contexte, Value* etat);
// 267 and 268: the number A1 itself plus or minus 1. A short integer past
// its range becomes a long integer, a long integer past its range a decimal;
// a decimal keeps its scale; other kinds 10.
qel_res qel_incremente(qel_mot_contexte, Value* variable);
qel_res qel_decremente(qel_mot_contexte, Value* variable);
