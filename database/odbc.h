// The ODBC layer: the driver manager loaded on first need, connection
// objects connected lazily with their handles kept on this side (their slots
// hold checked numbers), statements, column binding and conversion,
// diagnostics, the transaction that ends every message, and the catalog.
#pragma once
#include <string>
#include <vector>

#include "engine/values/values.h"

// States of the layer: nothing loaded, entry points loaded, a connection
// object made.
inline constexpr u32 kOdbcNonCharge = 0;
inline constexpr u32 kOdbcCharge = 2;
inline constexpr u32 kOdbcConnexionFaite = 3;

// The default size of a string column and the largest one a bind accepts.
inline constexpr u32 kOdbcTailleDefaut = 256;
inline constexpr u32 kOdbcTailleMax = kMaxString;

// Puts the layer in its initial state: not loaded, no connection, an empty
// column-buffer array. 1.
qel_res qel_odbc_init();
// Loads the driver manager when the state is 0 (it then becomes 2). 1 when
// loaded, qel_res_odbc_absent (28) when the library cannot be opened.
qel_res qel_odbc_load_entries();
u32 qel_odbc_etat();
// Moves the state to 3 (built-in 382).
void qel_odbc_marque_connexion();
// 1 when the layer is loaded and a connection object was made, else 0.
qel_res qel_odbc_couche_prete();

// The password of a connection object, kept on this side only (never in a
// slot, a trace or an output); set by built-in 382, wiped when the object is
// redefined or the layer is reset.
void qel_odbc_fixe_mot_de_passe(u32 object, const char* password);
void qel_odbc_oublie_mot_de_passe(u32 object);

// An open statement of a connection object: the record behind its handle.
struct OdbcInstruction;

// The statement of a connection object, connecting and allocating on first
// use; *outcome is unified with the connected or not-connected atom. 1 with
// *out set when connected; 1 with *out null when the connection was refused
// or cancelled (the outcome says which); 10 (traced, no ODBC call) when a
// handle slot holds a number that is not this object's live handle; 0 when
// the connection was lost in this message or the object cannot connect.
qel_res qel_odbc_statement(qel_mot_contexte, const Value* object, OdbcInstruction** out,
                           Value* outcome);
// Frees the statement, ends the transaction (rolled back when the message is
// marked failed, else committed), disconnects and frees the handles,
// removes the handle slots. Nothing happens for an object never connected.
// The name the driver gives its database system ("SQLite", "PostgreSQL"...)
// for the connection of object, connecting when needed: 1 with *nom; the
// layer's code when there is no connection.
qel_res qel_odbc_nom_sgbd(qel_mot_contexte ctx, const Value* object, std::string* nom);
void qel_odbc_disconnect(const Value* object);
// Runs SQL text (engine text, sent as UTF-8) with the values bound as
// parameters (strings, integers, reals; free binds NULL). 1 done; 0 not
// connected or an ODBC failure (traced); qel_res_mauvais_type (10) for a parameter of another kind.
qel_res qel_odbc_exec_no_result(qel_mot_contexte, const Value* object, const char* sql,
                                const std::vector<const Value*>& params);

// Binds result column index (from 0) by engine type atom; the size is a
// string column's length: free for 256, else an integer 1..kOdbcTailleMax
// (qel_res_mauvais_type (10) otherwise, and for an unknown type atom).
qel_res qel_odbc_bind_column(OdbcInstruction* s, u32 index, const Value* type, const Value* size);
// The conversion of a fetched Value into a wanted format (the value
// formatter of the built-in library, installed by the system); without it a
// format other than a type atom answers qel_res_non_disponible (46).
using qel_format_fn = qel_res (*)(qel_mot_contexte, Value* source, Value* format, Value* out);
void qel_odbc_installe_format(qel_format_fn fn);
// Fetches a row: 1 with *end 0 for a row, 1 with *end 1 after the last one,
// else 0 (traced).
qel_res qel_odbc_fetch(OdbcInstruction* s, u32* end);
// The fetched column index as a Value of the wanted type (a type atom or a
// format) unified into out: 0 for NULL where no empty value applies; qel_res_hors_limite (7) for a
// text beyond the engine's string limit (traced).
qel_res qel_odbc_cell_value(qel_mot_contexte, OdbcInstruction* s, u32 index, Value* out,
                            const Value* wanted);
// True when the fetched column index is NULL.
bool qel_odbc_colonne_nulle(u32 index);
// Runs SQL text with parameters on the object's statement and reads how many
// rows it changed into *rows (a statement that changes none answers 1 with
// 0 rows). Byte buffers are bound as binary data. 1; 0 not connected or an
// ODBC failure (traced; the statement is undone alone, the message's other
// work stays); qel_res_mauvais_type (10) for a parameter of another kind.
qel_res qel_odbc_exec_compte(qel_mot_contexte, const Value* object, const char* sql,
                             const std::vector<const Value*>& params, int64_t* rows);
// Marks (or clears) the message as failed on the object's connection: its
// transaction is then rolled back at the message's end. A failing statement
// does not set it (it is undone alone); a caller sets it when the work of the
// message is known lost. Nothing for an object without connection.
void qel_odbc_fixe_echec(const Value* object, bool echec);
// Notes an instance whose row the message changed (creation: made its row).
// When the message is rolled back, a created instance stops being an
// instance and the others are marked unread (0x100), to be read again from
// their rows.
void qel_odbc_note_instance(const Value* object, u32 atom, bool creation);
// Closes the statement's cursor so that it can run again.
void qel_odbc_close_cursor(OdbcInstruction* s);
// Runs SQL text with parameters on the statement, leaving its result set
// open for binding and fetching; 1, or 0 (traced).
qel_res qel_odbc_execute(OdbcInstruction* s, const char* sql,
                         const std::vector<const Value*>& params);

// The text of a fetched column bound as a string or atom, as the engine
// holds it (trailing blanks cut), without making a Value; *null for NULL.
// 7 (traced) beyond the string limit; 10 for a column bound otherwise.
qel_res qel_odbc_texte_cellule(OdbcInstruction* s, u32 index, std::string* out, bool* null);

// Per-message step: for every connection the layer holds, drops the
// statement and commits, or rolls back (traced) when the message is marked
// failed or the connection was lost; a failed commit is traced and
// rolled back. A lost connection's handles are forgotten so that the next
// message reconnects. 1.
qel_res qel_odbc_end_all();
// End of a batch run or of the program: every connection's transaction is
// ended (rolled back when rollback is true or the message is marked failed, else
// committed) and the connection closed.
void qel_odbc_termine(bool rollback);
// The exit step of the shutdown: closes what is still open.
void qel_odbc_exit();

// Type atom and length of one column of a table from the catalog (built-in
// 387): 1; 0 not connected; 30 no such column; 11 a type the engine cannot
// hold.
qel_res qel_odbc_table_columns(qel_mot_contexte, const Value* object, const Value* table,
                               const Value* column, Value* type, Value* length);

// A table as the catalog spells it (its tables and views: the exact name,
// else a letters-and-digits name regardless of case) and its columns; read
// once per connection object, again when relire is true. 1; 30 no such table;
// 0 not connected.
qel_res qel_odbc_catalogue(qel_mot_contexte, const Value* object, const std::string& table,
                           bool relire, std::string* nom, std::vector<std::string>* colonnes);
// True when at most one row of the table (the catalog's spelling) can match
// given values of the columns: they hold the columns of its primary key.
// Read once per connection object and table; false when the catalog cannot
// tell.
bool qel_odbc_colonnes_uniques(qel_mot_contexte, const Value* object, const std::string& table,
                               const std::vector<std::string>& colonnes);
// Forgets what the catalog told of the connection's primary keys (a
// statement of the application may have changed a table).
void qel_odbc_oublie_uniques(const Value* object);
// True when the catalog name stands for the name asked for: the same text,
// or a letters-and-digits name that differs only in case.
bool qel_odbc_meme_nom(const std::string& catalogue, const std::string& nom);

// Built-in 1756: (connection, table name or free, result, outcome).
qel_res qel_odbc_list_tables(qel_mot_contexte, Value* object, Value* table, Value* result,
                             Value* outcome);

// A decimal's exact value as SQL numeric text ("-2147483647", "12.50") and
// its scale; false for a Value that is no well-formed decimal.
bool qel_odbc_texte_decimal(const Value* v, std::string* out, i32* echelle);

// Converts between the engine's 8-bit text (Windows-1252) and UTF-8.
std::string qel_odbc_vers_utf8(const char* text);
std::string qel_odbc_depuis_utf8(const std::string& text);

// The capacity in bytes of column buffer index, 0 when it was never made
// (tests).
u32 qel_odbc_capacite_colonne(u32 index);

// Forgets every connection without ODBC calls and wipes the passwords (a
// fresh process; tests).
void qel_odbc_reset();
