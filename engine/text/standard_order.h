// The standard order of values: equal, greater or less between two Values,
// as the comparison built-ins, the sorts and the object model use it.
#pragma once
#include "engine/values/values.h"

// Standard order: unifies the result with equal, greater or less (predefined
// cells 94, 95, 96), greater meaning that first comes after second. 0 where
// the standard order has no answer (compound, decimal, native, byte block,
// large list or byte buffer first; a real against a long integer, ...).
qel_res qel_compare_ordre(Value* first, Value* second, Value* result);
// The atom row of the standard order (first an atom).
qel_res qel_compare_atome(Value* atom, Value* other, Value* result);

// ---- Services of the knowledge base ----

// Compares two objects on a slot key by the standard order of their values,
// binding result to a comparison atom (what slot-key criteria use).
using qel_compare_slot_fn = qel_res (*)(Value* first, Value* second, Value* slot_key,
                                        Value* result);
// Installed by the object model; until it is, slot-key criteria answer qel_res_non_disponible (46).
void qel_installe_compare_slot(qel_compare_slot_fn fn);
// The installed routine, nullptr until one is installed.
qel_compare_slot_fn qel_compare_slot_installe();
