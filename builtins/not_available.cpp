// The handler of the built-ins that are never available.
#include "builtins/not_available.h"

qel_res qel_non_disponible(Value* const*, u32, Value*) { return qel_res_non_disponible; }
