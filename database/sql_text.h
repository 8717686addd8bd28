// SQL statements of the ODBC-mapped classes built as text with "?" markers
// and the values bound to them: identifiers checked against the catalog,
// key conditions read from instance names, typed values and LIKE patterns.
#pragma once
#include <string>
#include <vector>

#include "engine/values/values.h"

// A statement being built: its text, the values of its "?" markers in order
// (owned, released with the buffer) and the table its columns belong to.
struct SqlTextBuffer {
  std::string texte;
  std::vector<Value> valeurs;
  const Value* connexion = nullptr;   // whose catalog checks the identifiers
  std::string table;                  // the catalog's spelling of the table
  std::vector<std::string> colonnes;  // its columns

  SqlTextBuffer() = default;
  SqlTextBuffer(const SqlTextBuffer&) = delete;
  SqlTextBuffer& operator=(const SqlTextBuffer&) = delete;
  ~SqlTextBuffer();
  // The bound values in marker order, for the ODBC layer.
  std::vector<const Value*> parametres() const;
  // Empties the text and releases the values; the table stays.
  void vide();
};

// The key of a mapped class, from its description (class slot cell 17).
struct CleClasse {
  const Value* connexion = nullptr;
  std::string prefixe;
  std::vector<std::string> colonnes;
  std::vector<u32> types;              // literal type cells, one per column
  std::vector<const Value*> lectures;  // bind types (free before 387), one per column
  std::vector<const Value*> tailles;   // bind sizes
};

// Appends a name as identifier: as it is when it is ASCII letters and digits,
// else between double quotes with each double quote doubled. 10 (traced) for
// an empty name or one holding a control character.
qel_res qel_sql_identifiant(SqlTextBuffer* b, const std::string& name);
// Makes the table of the statement the catalog's table of that name on the
// connection (text unchanged). 1; 10 (traced) when the catalog has no such
// table or the name cannot be an identifier; 0 not connected.
qel_res qel_sql_cible(qel_mot_contexte, SqlTextBuffer* b, const Value* connexion,
                      const std::string& table);
// Appends the statement's table as identifier.
qel_res qel_sql_ecrit_table(SqlTextBuffer* b);
// Appends a column of the statement's table in the catalog's spelling; qel_res_mauvais_type (10)
// (traced) when the table has no such column.
qel_res qel_sql_colonne(qel_mot_contexte, SqlTextBuffer* b, const std::string& name);
// Appends "?" and binds a copy of the Value.
qel_res qel_sql_lie(SqlTextBuffer* b, const Value* v);
// Appends "?" and binds NULL.
qel_res qel_sql_lie_null(SqlTextBuffer* b);

// Engine type cell of a type atom (atom, integer, real, string), else 0.
u32 qel_sql_type(const Value* v);
// Appends "?" and binds the Value as the type cell asks: an integer for the
// integer type (a decimal number only when whole; a real or a fraction 10),
// a real for the real type (integers taken), a text for the string and atom
// types (a string or an atom's name; qel_res_hors_limite (7) when longer than limit, -1 for no
// limit); a type cell 0 binds by the Value's own kind. Free binds NULL. 10
// (traced) for a Value the type cannot hold.
qel_res qel_sql_lie_type(SqlTextBuffer* b, u32 type, i32 limit, const Value* v);
// Appends "?" and binds a LIKE pattern: "*" and "?" become "%" and "_", a
// literal "%", "_" or "\" is escaped with "\"; the caller writes
// " ESCAPE '\'" after it. 10 for a Value that is no string or atom.
qel_res qel_sql_lie_motif(SqlTextBuffer* b, const Value* v);

// The key of a mapped class. 1; 0 without description; qel_res_mauvais_type (10) for tags the
// description cannot hold.
qel_res qel_sql_cle_classe(qel_mot_contexte, const Value* model, CleClasse* out);
// The key texts of an instance: its name without the bank byte must start
// with the prefix, the rest is split at "_" (a compound key's "\" escapes the
// next character) into one text per key column. 10 (traced) otherwise.
qel_res qel_sql_parties_cle(const CleClasse& c, const Value* instance,
                            std::vector<std::string>* parts);
// The instance atom of bank with the key texts (a compound key's "_" and "\"
// escaped) in out. 23 for a bank outside 0..254; 7 (traced) for a name past
// the atom limit.
qel_res qel_sql_atome_instance(qel_mot_contexte, const CleClasse& c, i32 bank,
                               const std::vector<std::string>& parts, Value* out);
// The name itself (the bank byte first) without making the atom: false when
// it cannot name an atom. The bank is within 0..254.
bool qel_sql_nom_instance(const CleClasse& c, i32 bank, const std::vector<std::string>& parts,
                          std::string* out);
// Binds one key text as its literal type: an integer type needs an integer
// text (else qel_res_mauvais_type (10), traced), a real type a number, the others a text.
qel_res qel_sql_lie_cle(SqlTextBuffer* b, u32 type, const std::string& part);
// Appends the key columns, ", " between.
qel_res qel_sql_colonnes_cle(qel_mot_contexte, SqlTextBuffer* b, const CleClasse& c);
// Appends the condition that selects the instance's row: "K = ?", or
// "(K1 = ?) AND (K2 = ?)", each key text bound.
qel_res qel_sql_where_cle(qel_mot_contexte, SqlTextBuffer* b, const CleClasse& c,
                          const Value* instance);
