// Opening and querying banks of table-backed classes (built-ins 2395 and
// 2397): the SELECT built with bound parameters, the conversion of fetched
// text, and the loading of object banks from knowledge-base objects.
#pragma once
#include <string>
#include <vector>

#include "database/table_records.h"

// Built-in 2395 (class, bank, selection): a free bank is bound to the first
// closed bank; a free selection is bound to the open bank's (0 when closed);
// a bound one (re)opens the bank empty, and the class's sub-tables with it.
qel_res qel_table_ouvre_banque(qel_mot_contexte, Value* classe, Value* banque, Value* selection);
// Built-in 2397 (class, bank, conditions): fills an open bank from its SQL
// source or knowledge-base bank, then the sub-tables. 1; 0 when the SELECT
// is refused (the bank stays open and empty); qel_res_mauvais_type (10),
// qel_res_mauvaise_sorte (11), qel_res_memoire (12), qel_res_non_connecte (29) as the steps.
qel_res qel_table_interroge(qel_mot_contexte, Value* classe, Value* banque, Value* conditions);

// A SELECT of the class's columns that have an SQL name, with the conditions
// on groups as bound parameters.
struct SelectSql {
  std::string texte;
  Value parametres = kFreeValue;  // list of the bound values (the caller releases it)
  std::vector<i32> colonnes;      // the class column of each selected column
};
// 1; 10 no table name or a condition that is not [atom, value]; 11 a
// condition on a group of SQL kind 5 or a value that cannot be bound; 0 an
// atom outside an enumerated group's value list.
qel_res qel_build_select(qel_mot_contexte, const RowLocator* loc, const Value* conditions,
                         SelectSql* out);
// Rows of an object bank from the objects of its knowledge-base bank.
qel_res qel_table_charge_objets(qel_mot_contexte, const RowLocator* loc, Value* lignes,
                                const Value* conditions);
