// The database access built-ins that the engine registrars register.
#pragma once
#include "engine/interp/builtin_rows.h"

// One row per built-in, in registration order.
std::span<const BuiltinRow> qel_lignes_base_donnees();
