// The decimal model of the knowledge base and its two methods.
#pragma once
#include "base/value.h"

// Defines the label-table model (format atom kFormatModeleLibelles) under the
// object root with the plain option and attaches its table-name and entry-list
// slots (kFormatNomTable, kFormatEntrees) with the stored-value implementation. Runs after
// qel_init_decimal, which makes the format atoms. 1 or the first failing code.
qel_res qel_init_modele_decimal();
