// The engine's three built-in registrars: the modules' tables gathered in
// registration order.
#pragma once
#include "engine/interp/builtin_rows.h"

// The rows of registrar k (1, 2 or 3), gathered from the modules' tables in
// registration order, and their count in *n; nullptr and 0 for another k.
// A row that the fixed order does not list ends registrar 3, in the order of
// its module's table.
const BuiltinRow* qel_table_predicats(u32 k, u32* n);

// Registers the rows of one registrar in order, stopping at the first result
// other than 1 (0 when a name is already registered with another handler).
qel_res qel_enregistre_predicats_1();
qel_res qel_enregistre_predicats_2();
qel_res qel_enregistre_predicats_3();
// The three above in order, stopping at the first result other than 1.
qel_res qel_enregistre_predicats();
