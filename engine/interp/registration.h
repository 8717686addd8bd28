// Registration of native built-ins by number: name atom, descriptor, handler.
#pragma once
#include "engine/interp/descriptor.h"

// Registers built-in `number` (named by message 7/number below 1500, 0/number
// from 1500 on) with one argument count. `extra` -1 makes the interpreter
// clear the shared last-error record before each call; `flag` 0 makes the
// handler receive the caller's result Value.
qel_res register_builtin(u32 number, BuiltinHandler h, u32 count, i32 extra, u32 flag);
// One name with two argument counts: count 1 runs h1, count 2 runs h2.
qel_res register_builtin_two_arities(u32 number, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                                     u32 c2, i32 extra, u32 flag);
// As above, named by a text (h2 nullptr and c2 0xFFFFFFFF for one count).
qel_res register_named_builtin(const char* name, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                               u32 c2, i32 extra, u32 flag);
// Does the work, leaving the atom in *out. Registering a name again with the
// same handler(s) answers 1 and changes nothing; with other handlers 0, before
// anything of the first registration is touched.
qel_res make_builtin_descriptor(const char* name, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                                u32 c2, Value* out, i32 extra, u32 flag);

// The engine core's registrar: the serial-port atom block, built-ins 477
// (always 13), 478 and 479 (do nothing), then the serial built-ins.
qel_res qel_enregistre_predicats_noyau();
// Forgets the serial-port atom block (fresh process).
void qel_reset_enregistrement();
// Built-in 451, the scale of a decimal (qel_echelle_decimal), registered by
// the chain right after the decimal module's start-up. 1 or registration's
// code.
qel_res qel_enregistre_echelle_decimal();
