// The clause variable table of the rule being read, and the registration of
// clauses into script procedures.
#pragma once
#include "base/value.h"

void qel_init_variables_clause();
void qel_libere_variables_clause();
// Forgets the table without releasing it (its storage was discarded).
void qel_reset_variables_clause();
qel_res qel_nombre_variables_clause(u32* count);
// The number of a variable of the rule being read, as the reference {0, i}
// in a free out slot (a bound slot gives 0). `kind` is the atom of
// predefined cell 14 (named, shared by name) or 15 (anonymous, never shared).
qel_res qel_variable_clause(Value* out, const Value* kind, const char* name);
// Registers one clause of the procedure named by the head into the script
// model. 1, 0 (bad head) or a code; refusals with a message keep 1.
qel_res qel_ajoute_clause(const Value* script, const Value* head, const Value* body, u32 per_clause,
                          u32 reader_word);
// Appends a copy of the Value to the list in the object's slot.
qel_res qel_ajoute_valeur_slot(const Value* object, const Value* slot, const Value* value);
