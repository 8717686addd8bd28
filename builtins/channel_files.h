// The second output file named by a Value, for the built-ins that open it.
#pragma once
#include "base/value.h"

// Opens a second file ("w") named by a string or an atom and makes it current;
// 1, 0 when it cannot be created, qel_res_mauvais_type (10) for another Value.
qel_res out_ouvre_fichier(const Value* path);
