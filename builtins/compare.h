// Comparison by criteria, the stable merge sort of a list's cells, and the
// conditional filter of a list.
#pragma once
#include "engine/text/standard_order.h"

// A native comparison routine (what a tag-7 criteria Value of kind
// kNativeComparison names): (first, second, result); binds the result to a
// comparison atom and answers a qel_res.
using qel_comparaison_fn = qel_res (*)(Value* first, Value* second, Value* result);

// Built-in 280: qel_compare_ordre(a1, a2, a3).
qel_res qel_compare_types(qel_mot_contexte, Value* a1, Value* a2, Value* a3);
// Native criterion: the standard order of the second elements of two lists.
qel_res qel_compare_paires(Value* first, Value* second, Value* result);

// Compares two elements by criteria: a native comparison (tag 7), an atom
// naming a script procedure, or a list of slot keys and [slot key, order atom]
// pairs. *order: 1 first greater, 0 equal, and for less -1 when three_way is
// 1, else 0. 1, 0 when an answer is no comparison atom or the criteria have a
// wrong shape, or the code of a failing criterion.
qel_res qel_compare_criteres(Value* first, Value* second, Value* criteria, i32* order,
                             u32 three_way);
// Sorts the cells of a plain list of two or more elements in place by a
// stable merge sort (0 for any other Value); the first failing comparison
// ends the sort with its code, the cells left as they were reached.
qel_res qel_trie_criteres_liste(Value* list, Value* criteria);
// Built-in 279: a plain list a1 and a free a2 (else 0, nothing done); a2
// becomes a copy of a1 sorted by a3.
qel_res qel_trie_liste_criteres(qel_mot_contexte, Value* a1, Value* a2, Value* a3);

// Conditional filter: output := copies of the elements of source that the
// conditions select in the mode (predefined cell 62: some group wholly true;
// cell 63: every group has a true condition). Conditions: a list of groups of
// [path, operator, value] conditions, an atom naming a script procedure, or a
// native routine of kind kNativeOther, both called with (element, decision)
// and selecting when the decision becomes an atom; a [function, argument]
// value's function is a script atom or a kNativeComparison routine. 10 for
// another mode atom or a wrong operator; the code of a condition that does
// not succeed (2 for an undecided equality); qel_res_non_disponible (46) for an ordering operator
// on a number value (the engine's numeric comparison is not in place yet).
qel_res qel_filtre_liste(Value* source, Value* output, Value* mode, Value* conditions);
