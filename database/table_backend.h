// The statement execution backend of table-backed classes: every SQL text
// they build runs here, on the connection object (built-in 382) that is the
// bank's selection, with its values bound as parameters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/values/values.h"

// DBMS kinds. Kind 1 is the dialect that writes dates with to_date and a
// sequence's next value as name.NEXTVAL.
inline constexpr i32 kSgbdAutre = 0, kSgbdDialecte1 = 1, kSgbdPostgres = 2, kSgbdSqlite = 3;

// Cells of the backend's atom table (messages 2338, 2339, 2350, 2351,
// 2384-2387 of category 0).
inline constexpr u32 kSqlAtomes = 8;

// Module step of the start-up chain: allocates the atom table and interns
// the eight atoms. 1 or the allocator's or interning's code.
qel_res qel_sql_init_atomes();

// Runs a statement without parameters. 1 done; 0 refused (the SQLSTATE and
// message traced); qel_res_non_connecte (29) when the data source is no connected connection
// object.
qel_res qel_sql_execute(qel_mot_contexte, const Value* source, const Value* texte);
// Runs a statement with the first `nombre` elements of the parameter list
// bound (strings, integers, reals, byte buffers as binary data; free binds
// NULL). After an insert the key the database made on that connection is
// unified with cle: a short integer, a long integer beyond 16 bits, 7 beyond
// 32; cle is left alone when the DBMS gives none. 1, 0 or qel_res_non_connecte (29) as above;
// qel_res_mauvais_type (10) for a parameter of another kind.
qel_res qel_sql_execute_parametres(qel_mot_contexte, const Value* source, const Value* texte,
                                   i32 nombre, const Value* parametres, Value* cle);
// Runs a SELECT with its parameters (free or a list) and binds lignes to the
// list of its rows (possibly none), one list of `colonnes` values per row:
// text as strings, NULL as free. 1; 0 refused; qel_res_non_connecte (29);
// qel_res_mauvaise_sorte (11) for a text holding a NUL byte or a result with fewer columns;
// qel_res_hors_limite (7) for a value over the string limit; 12 beyond 8000 rows. Nothing is cut.
qel_res qel_sql_execute_requete(qel_mot_contexte, const Value* source, const Value* texte,
                                const Value* parametres, i32 colonnes, Value* lignes);
// Runs a statement with its values bound and reads how many rows it changed
// into *lignes. 1; 0 refused (traced); qel_res_non_connecte (29) as above; qel_res_mauvais_type
// (qel_res_mauvais_type (10)) for a parameter of another kind.
qel_res qel_sql_execute_compte(qel_mot_contexte, const Value* source, const std::string& texte,
                               const std::vector<const Value*>& parametres, int64_t* lignes);
// Runs a SELECT of one column with its values bound and reads the value of
// its one row whole, as a byte buffer (tag 13) or a string (tag 3); a NULL
// leaves out free. 1; 0 refused, or a result of no row or of several
// (traced); qel_res_non_connecte (29) as above; qel_res_mauvais_type (10) for another tag;
// qel_res_hors_limite (7) for a value over the limit of its kind; qel_res_mauvaise_sorte (11) for a
// text holding a NUL byte. Nothing is cut.
qel_res qel_sql_lit_valeur(qel_mot_contexte, const Value* source, const std::string& texte,
                           const std::vector<const Value*>& parametres, u32 tag, Value* out);
// The DBMS kind of the data source from its DBMS name. 1; 0 when the name is
// not known (the out value untouched); qel_res_non_connecte (29) as above.
qel_res qel_sql_genre_sgbd(qel_mot_contexte, const Value* source, Value* genre);

// Where the DBMS name of a connection object comes from: a function of the
// ODBC layer answering 1 with the driver's DBMS name. Until one is installed
// the name is not known.
using qel_nom_sgbd_fn = qel_res (*)(qel_mot_contexte, const Value* connexion, std::string* nom);
void qel_sql_installe_nom_sgbd(qel_nom_sgbd_fn fn);
// The kind of a DBMS name.
i32 qel_sql_genre_de_nom(const std::string& nom);
