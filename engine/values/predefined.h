// The predefined-atom table: 600 eight-byte cells that hold the engine's own
// vocabulary (atoms interned from message numbers), three character tables
// and a few shared lists. Cell k is reached as predef(k).
#pragma once
#include "engine/values/values.h"

inline constexpr u32 kPredefinedCells = 600;

// Engine address of the table's block; 0 until it is made.
extern u32 g_predefinis;

// Makes the 4800-byte block with every cell free (idempotent). 1 or the
// allocator's code.
qel_res qel_cree_table_predefinis();
// Forgets the table, so that qel_cree_table_predefinis makes it again.
void qel_reset_predefinis();

inline Value* predef(u32 k) { return at<Value>(g_predefinis) + k; }
