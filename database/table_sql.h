// Statements of the rows of table-backed classes: SQL literals and the clause
// lists of built-in 2407 for rules, and the INSERT, UPDATE and DELETE of a row
// built with its values bound as parameters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/table_records.h"

// A statement of one row: its text with "?" markers and the values bound to
// them, in order (owned copies, released with the record).
struct RowStatement {
  std::string texte;
  std::vector<Value> valeurs;

  RowStatement() = default;
  RowStatement(const RowStatement&) = delete;
  RowStatement& operator=(const RowStatement&) = delete;
  ~RowStatement();
  std::vector<const Value*> parametres() const;
};

// The class's table name and the SQL names of its columns and groups as they
// enter a statement: checked against the catalog of the connection object
// `source` (a name of letters and digits matches whatever its case) and
// written as identifiers (double-quoted unless plain letters and digits).
// Declared names never enter SQL text as they stand. 1; 10 (traced) for a
// table or column the catalog does not have or a name that cannot be an
// identifier; qel_res_non_connecte (29) when source is no connected connection object.
qel_res qel_sql_nom_table(qel_mot_contexte, const Value* source, const Value& table,
                          std::string* out);
qel_res qel_sql_nom_colonne(qel_mot_contexte, const Value* source, const Value& table,
                            const Value& colonne, std::string* out);

// The SQL literal of a value for column `colonne` of the locator's class,
// unified with out: a free value gives the column's null text (a string or an
// atom, as it stands) or NULL; strings and atoms are quoted with only "'"
// doubled (dates of a DBMS of kind 1 inside to_date); integers in decimal;
// reals with "." and the digits that read back the same number. 10 for NaN,
// infinities, byte buffers, lists and terms; the DBMS kind's code for a date
// whose backend cannot tell it.
qel_res qel_sql_litteral(qel_mot_contexte, const RowLocator* loc, i32 colonne, const Value* valeur,
                         Value* out);

// Built-in 2407 (mode atom, instance, column names, first, second): the column
// and value lists of an INSERT (object atoms 26, 27), the assignment list and
// key condition (qel_res_odbc_absent (28)) or the key condition (qel_res_non_connecte (29)), as
// literal texts. 1; 0 when the instance names no row; qel_res_mauvais_type (10) for a bad mode or a
// name that is no atom; qel_res_hors_index (23) for a name that is no column; a literal's code.
qel_res qel_sql_clauses(qel_mot_contexte, Value* mode, Value* instance, Value* noms, Value* premier,
                        Value* second);

// The INSERT of the listed columns of the locator's row (current values),
// "DEFAULT VALUES" when there are none. 0 when the class has no table name; qel_res_mauvais_type
// (qel_res_mauvais_type (10)) for a value that cannot be bound.
qel_res qel_sql_insere_colonnes(const RowLocator* loc, const std::vector<i32>& colonnes,
                                RowStatement* out);
// The UPDATE of the listed columns; its WHERE names the key columns with the
// row's values as last read or written (current values where those are free).
// 0 without table name; qel_res_mauvaise_sorte (11) for a class without key column;
// qel_res_mauvais_type (10) as above.
qel_res qel_sql_update(const RowLocator* loc, const std::vector<i32>& colonnes, RowStatement* out);
// The DELETE of the row, by the same key condition. 0 and 11 as above.
qel_res qel_sql_delete(const RowLocator* loc, RowStatement* out);
// The key condition alone (" WHERE ..." appended to out).
qel_res qel_sql_condition_cle(const RowLocator* loc, RowStatement* out);

// Runs a row statement on the bank's connection and reads how many rows it
// changed. The backend's codes.
qel_res qel_sql_execute_ligne(qel_mot_contexte, const RowLocator* loc, const RowStatement& s,
                              int64_t* lignes);
// Runs an INSERT and, on a DBMS that answers it (SQLite, PostgreSQL), unifies
// the key the database gave column `cle` with out (a short integer, a long
// integer beyond 16 bits, else the text). 1 when exactly one row was made; 0
// otherwise; the backend's codes.
qel_res qel_sql_insere_avec_cle(qel_mot_contexte, const RowLocator* loc, RowStatement* s, i32 cle,
                                Value* out);

// A savepoint on a connection: what runs after it can be undone alone,
// leaving the rest of the message's transaction as it was (its failure mark
// included).
struct PointReprise {
  Value source = kFreeValue;
  bool ouvert = false;
};
// Opens the savepoint on the connection object. 1 or the backend's code.
qel_res qel_sql_point_ouvre(qel_mot_contexte, const Value* source, PointReprise* p);
// Releases it (garde) or rolls back to it first; nothing for a point that
// was not opened. 1 or the backend's code.
qel_res qel_sql_point_ferme(qel_mot_contexte, PointReprise* p, bool garde);
