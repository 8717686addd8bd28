// The decimal model of the knowledge base and its two methods.
#pragma once
#include "base/value.h"

// Defines the decimal model (format atom kFormatModeleDecimal) under the
// object root with the plain option and attaches the two method slots of the
// format table to it with the stored-value implementation. Runs after
// qel_init_decimal, which makes the format atoms. 1 or the first failing code.
qel_res qel_init_modele_decimal();
