// Running a procedure or built-in named by an atom Value, from native code
// (events, hooks, demons, methods, timers).
#pragma once
#include "base/value.h"

// qel_res_mauvais_type (10) when the Value is not an atom; otherwise runs the interpreter on the
// atom with the arguments (at most 10) and answers its code. Without a result Value a temporary
// free one is used and released afterwards. Arguments that lie outside engine memory are passed as
// copies; a free argument receives what its copy was bound to.
qel_res qel_call_object_function(qel_mot_contexte, const Value* atom, u32 count, Value* const* args,
                                 Value* result);
