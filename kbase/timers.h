// Handler calls of models and callback objects, and timer objects: instances
// of the timer model whose handler runs every period seconds from a one-second
// window timer; built-ins 369 to 372 and the busy counter.
#pragma once
#include <cstdint>

#include "engine/values/values.h"

// The window-timer services of the layer above, installed by it.
struct ServicesMinuteurs {
  // Starts a one-second window timer whose callback calls qel_timer_tick:
  // its id and the current calendar time in seconds. Default: no window
  // system, qel_res_echec_systeme (35).
  qel_res (*demarre)(u32* id, int64_t* now);
  // Stops it. Default: 1.
  qel_res (*arrete)(u32 id);
};
// The one set (never null).
ServicesMinuteurs* qel_services_minuteurs();
// Puts the defaults back (fresh process).
void qel_reset_minuteurs();

// The send to a model or callback object that has no method slot: its
// handler (a procedure atom or a native pointer) receives (receiver,
// selector, argument). 0 without a handler, 11 for a handler of another kind
// (0 on a callback object), qel_res_mauvais_type (10) for another instance unless the selector is
// the plain read (0), qel_res_pas_instance (15) for anything else.
qel_res qel_appelle_methode(qel_mot_contexte, Value* receiver, Value* object, Value* selector,
                            Value* argument);

// The tick of window timer id at now (seconds): runs the timer object of
// bank 0 that owns it when it is due and not busy. 0 when none owns it;
// otherwise the run's code, or 1 when nothing ran.
qel_res qel_timer_tick(u32 id, int64_t now);
// One run: the due time advances by one period, then the handler runs with
// the timer object. 0 for a period that is not an integer, qel_res_mauvais_type (10) for a handler
// of another kind.
qel_res qel_timer_execute(const Value* timer);
// Busy counter + 1, or - 1 when decrement is not 0. 0 when the object has no
// busy slot; qel_res_mauvais_type (10), qel_res_pas_slot (14) or qel_res_pas_instance (15) for a
// wrong object.
qel_res qel_compteur_occupation(const Value* timer, u32 decrement);

// Built-in 369: (timer object, period, handler, data).
qel_res qel_timer_cree(qel_mot_contexte, Value* timer, Value* period, Value* handler, Value* data);
// Built-in 370: (timer object).
qel_res qel_timer_detruit(qel_mot_contexte, Value* timer);
// Built-in 371: (timer object, period).
qel_res qel_timer_periode(qel_mot_contexte, Value* timer, Value* period);
// Built-in 372: (timer object).
qel_res qel_timer_relance(qel_mot_contexte, Value* timer);
