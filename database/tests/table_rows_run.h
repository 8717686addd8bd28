// What the row-writing rule script expects of its database, on SQLite and
// PostgreSQL alike: the tables it starts from, the trace it prints and the
// rows it leaves.
#pragma once

// The tables; the integer keys are made by the database (the caller puts
// the SQL type of such a key in front).
inline constexpr const char* kTablesLignes =
    "create table parts(id integer primary key, name text unique, supplier integer);"
    "create table suppliers(id integer primary key, name text);"
    "create table tools(id integer primary key);"
    "create table assembly(id integer primary key, part integer, tool integer);"
    "create table notes(id integer primary key, txt text);";
inline constexpr const char* kLignesDepart =
    "insert into parts values(1, 'vis', null), (2, 'ecrou', null), (3, 'axe', null);"
    "insert into suppliers values(7, 'acme');"
    "insert into tools values(1), (2);"
    "insert into notes values(1, 'a'), (2, 'b');";
inline constexpr const char* kTraceLignes =
    "cle: 4\n"
    "ecrit: 1\n"
    "ecrit: 1\n"
    "nom: \"vis longue\"\n"
    "effacee: 1\n"
    "livreur: [7,[fournisseur,0,0]]\n"
    "livraisons: [[piece,0,0]]\n"
    "outils: [[outil,0,0],[outil,0,1]]\n"
    "outils apres: [[outil,0,1]]\n"
    "cache: [1,2]\n"
    "apres purge: \"axe\"\n";
inline constexpr const char* kEtatFinal =
    "select 'p', id, name from parts order by id;"
    "select 'a', count(*) from assembly;"
    "select 'n', id, txt from notes order by id;";
inline constexpr const char* kEtatFinalAttendu =
    "p|3|ressort\n"
    "p|4|joint\n"
    "p|5|x' OR '1'='1\n"
    "a|0\n"
    "n|1|O'Brien\n"
    "n|2|'); DROP TABLE notes; --\n";
inline constexpr const char* kTraceFin =
    "refus: 1\n"
    "detruite: 1\n"
    "injections: 1\n";
// Rounds of each process of the two-process run (table_partage_*.txt).
inline constexpr int kToursPartage = 300;
