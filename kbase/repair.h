// Repair of links and n-ary relations of a loaded instance: malformed values
// are reset, dangling partners dropped, missing inverse links and relation
// entries added, each repair reported by its category-5 message. The
// changes go to change tracking, not to the journal.
#pragma once
#include "engine/values/values.h"

// Repairs every link slot and relation slot that the model attaches methods
// to, on an instance atom of bank. 1 or the first failing slot's code (0 for
// a link slot without definition, qel_res_mauvaise_sorte (11) for a partner without definition
// pair).
qel_res qel_reparation_instance(i32 bank, const Value* model, const Value* instance);
// The same on the long instance [model, bank, record].
qel_res qel_reparation_instance_longue(i32 bank, const Value* model, u32 record);
// Repairs link slot s of object x (an atom or a long instance) in bank.
qel_res qel_repare_liens(i32 bank, const Value* model, const Value* x, const Value* s);
// Repairs relation slot s of object x.
qel_res qel_repare_relations(const Value* x, const Value* s);
// Adds to o the relation entry [placeholder, path without o] of slot s,
// tracing what it adds; 1.
qel_res qel_repare_nslot_nslot(const Value* o, const Value* path, const Value* s);
