// The engine's own built-in rows, gathered by the system with the other
// modules' tables.
#pragma once
#include <span>

#include "engine/interp/builtin_rows.h"

// The engine's own built-ins registered by the engine registrars.
std::span<const BuiltinRow> qel_lignes_moteur();
