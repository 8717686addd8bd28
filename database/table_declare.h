// The declarations that built-in 109 hands to a table-backed class: columns,
// links, trigger entries, double and many-to-many links, sub-tables and
// groups. A declaration that fails leaves every class it touched as before.
#pragma once
#include "engine/values/values.h"

// Each takes (class, name, description) and answers 1; qel_res_mauvais_type (10) for a shape or an
// atom that is not accepted; qel_res_hors_limite (7) for a change mask outside 16 bits;
// qel_res_memoire (12) when a capacity is full (100 columns, links or keys, 5 groups) or the
// allocator fails; qel_res_trop_long (9) for a sub-table class name over 254 characters.
qel_res qel_table_declare_colonne(Value* classe, Value* nom, Value* description);
qel_res qel_table_declare_lien(Value* classe, Value* nom, Value* description);
qel_res qel_table_ajoute_attribut(Value* classe, Value* nom, Value* valeur);
qel_res qel_table_declare_lien_double(Value* classe, Value* nom, Value* description);
qel_res qel_table_declare_lien_double_inverse(Value* classe, Value* nom, Value* description);
qel_res qel_table_declare_lien_dual(Value* classe, Value* nom, Value* description);
qel_res qel_table_declare_sous_table(Value* classe, Value* nom, Value* description);
qel_res qel_table_declare_groupe(Value* classe, Value* nom, Value* description);

// The eight, in the order of the method seams' declaration table.
using qel_declaration_fn = qel_res (*)(Value*, Value*, Value*);
inline constexpr qel_declaration_fn kTableDeclarations[8] = {qel_table_declare_colonne,
                                                             qel_table_declare_lien,
                                                             qel_table_ajoute_attribut,
                                                             qel_table_declare_lien_double,
                                                             qel_table_declare_lien_double_inverse,
                                                             qel_table_declare_lien_dual,
                                                             qel_table_declare_sous_table,
                                                             qel_table_declare_groupe};
