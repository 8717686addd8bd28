// Formula contexts (built-in 2661) and the translation of formula texts into
// terms of the engine's operator atoms (built-in 2656).
#pragma once
#include "base/value.h"

inline constexpr u32 kJetonsFormule = 24;

// One context, a block of engine memory kept to the end: its own address,
// a copy of its key and one enable flag per token.
struct FormulaContext {
  u32 self;
  Value cle;
  u32 actifs[kJetonsFormule];
};

// Built-in 2661: declares a context under the key, enabling the tokens of
// the operator atoms listed. The list is checked whole first: an atom
// outside the table answers qel_res_mauvais_type (10) and nothing is declared. 9 when memory cannot
// be had. A key may be declared again; the first declaration is used.
qel_res declare_contexte_formule(qel_mot_contexte, Value* key, Value* operators);
// Built-in 2656: translates the formula text in the first context whose key
// matches, with the variables ([reference, name, kind, allowed, arity]
// entries), into term; messages receives [""] followed by a text and a
// carriage return per error. 1 (errors included); 0 for an unknown key; qel_res_mauvais_type (10)
// for a variables entry of the wrong shape or an operand of a wrong kind.
qel_res evalue_formule(qel_mot_contexte, Value* key, Value* formula, Value* variables, Value* term,
                       Value* messages);

// The message of the formula errors nested too deep (category 12).
inline constexpr i32 kMsgFormuleProfonde = 27;
