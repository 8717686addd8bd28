// The object-atom table: the object model's vocabulary, a block of 2804 bytes
// seen as 8-byte cells holding atoms (cell k is reached as obj_atom(k)). Cell
// 0 holds the shared empty list.
#pragma once
#include "engine/values/values.h"

inline constexpr u32 kObjectAtomBytes = 2804;
// Whole 8-byte cells in the block (the last 4 bytes are a plain word).
inline constexpr u32 kObjectAtomCells = kObjectAtomBytes / sizeof(Value);

// Engine address of the table's block; 0 until it is made.
extern u32 g_objets_atomes;

// Makes the block (idempotent): every cell free, then cell 0 the empty list.
// 1 or the allocator's code (nothing kept then).
qel_res qel_cree_table_objets();
// Forgets the block, so that qel_cree_table_objets makes it again.
void qel_reset_table_objets();

// Cell k of the table (no bound check; k < kObjectAtomCells).
inline Value* obj_atom(u32 k) { return at<Value>(g_objets_atomes) + k; }
