// The built-ins this system keeps under their names without offering them:
// 126, 127, 194, 195, 196, 221, 228 and 232 always answer qel_res_non_disponible (46).
#pragma once
#include "engine/interp/descriptor.h"

// Answers 46 (not available), which the interpreter turns into a failure,
// whatever the arguments.
qel_res qel_non_disponible(Value* const* args, u32 count, Value* result);
