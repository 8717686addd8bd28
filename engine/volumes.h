// Volume information of the msdos_ layer.
#pragma once
#include "base/value.h"

// The serial number (a long integer) and label (a string) of the volume
// whose root is the text of root (a string or atom) unified with serial and
// label. 1; 0 when the system refuses; 10 for a root of another kind.
qel_res msdos_GetVolumeInformation(const Value* root, Value* serial, Value* label);
