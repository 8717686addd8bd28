// Descriptions of table-backed classes and of their rows for the developer:
// the slot names sorted for the model description, and the printed mapping
// of a class and values of an instance (messages of category 3).
#pragma once
#include "engine/values/values.h"

// Appends the names of the class's columns and links of kind 2 or 5 to
// valeurs, of kinds 1, 6 and 7 to procedures, of kinds 3 and 4 to liens. 1 or
// the first failing append's code; a class that is not table-backed appends
// nothing.
qel_res qel_table_liste_slots(const Value* classe, Value* valeurs, Value* procedures, Value* liens);
// Prints the class's table, hooks, columns and links on the output channel;
// nothing for a class that is not table-backed.
void qel_sql_decrit_classe(const Value* classe);
// Prints the instance's bank, row status, column values and (unless the row
// is deleted) link values; nothing for an instance that cannot be resolved.
void qel_table_decrit_instance(const Value* instance);
