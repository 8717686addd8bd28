// The engine's three built-in registrars: the table of their registrations,
// in registration order.
#pragma once
#include "engine/interp/descriptor.h"

// One registration: the built-in's number (its name comes from message 7/n
// below 1500, 0/n from 1500 on), its argument count(s), extra word and flag,
// and its handler(s). A one-count row has h2 nullptr and c2 kNoSecondCount.
struct BuiltinRow {
  u32 numero;
  u32 c1;
  u32 c2;
  i32 extra;
  u32 flag;
  BuiltinHandler h1;
  BuiltinHandler h2;
};

// The handler of a row whose module is absent or built elsewhere: the module
// registry (system/modules.h) gives it at registration.
inline constexpr BuiltinHandler kHandlerDuModule = nullptr;

// The rows of registrar k (1, 2 or 3) and their count in *n; nullptr and 0
// for another k.
const BuiltinRow* qel_table_predicats(u32 k, u32* n);

// Registers the rows of one table in order, stopping at the first result
// other than 1 (0 when a name is already registered with another handler).
qel_res qel_enregistre_predicats_1();
qel_res qel_enregistre_predicats_2();
qel_res qel_enregistre_predicats_3();
// The three above in order, stopping at the first result other than 1.
qel_res qel_enregistre_predicats();
