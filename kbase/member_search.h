// Finding the first member of a model's bank whose slot matches a value
// (built-in 168, the label tables of the value writer, timer objects).
#pragma once
#include "engine/values/values.h"

// Built-in 168 (model, bank, slot, value, out): walks the members of the bank
// (free: bank 0) in order; each member's slot is read (through the method
// when the slot is a method slot) into value, and the first that matches is
// unified with out. A free value is bound by the first member read. 1; 0 when
// none matches; qel_res_mauvais_type (10) when the model is not an atom or is detached, or the bank
// is not a short integer; qel_res_non_disponible (46) for a long-instance model (its records are
// searched by the long-instance module); the reads' codes otherwise.
qel_res qel_cherche_instance_par_slot(qel_mot_contexte, Value* model, Value* bank, Value* slot,
                                      Value* value, Value* out);
