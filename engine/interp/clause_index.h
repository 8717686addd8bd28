// Clause choice by first argument: for a procedure of many clauses, the
// clauses whose first head argument can match a call's first argument,
// found without walking the heads.
#pragma once
#include "base/value.h"

// The clauses to try, each list ascending: those whose first head argument
// has the call's key, and those whose first head argument matches anything.
// Tried in their merged order they are the clauses the walk of every head
// would not pass over, in the same order.
// (Left unset where declared: qel_candidats_clauses sets every field when
// it answers true.)
struct ClauseCandidates {
  const u32* keyed;
  u32 nb_keyed;
  const u32* any;
  u32 nb_any;
};

// Fewest clauses a procedure needs to be indexed: below it the walk of the
// heads costs less than the lookup.
inline constexpr u32 kClausesIndexees = 8;

// The candidates of proc's heads list (stored in its heads slot) for a call
// whose dereferenced first argument is `first`. `generation` is the slot
// generation (0 when stored heads may change without a slot write): an
// index built or checked at this generation is used as is; at another, it
// is checked against the heads again and rebuilt when they changed. False
// when no index applies (the caller walks every head): a first argument no
// key can be made of, too few clauses, generation 0, or no memory.
bool qel_candidats_clauses(u32 proc, const Value* heads, const Value* first, u32 generation,
                           ClauseCandidates* out);
// Drops every index (procedures reloaded or forgotten, a fresh process).
void qel_oublie_index_clauses();
