// What the rule script of writes that must hold expects of its database, on
// SQLite and PostgreSQL alike: the tables it starts from (made with the
// database's own client), the trace it prints and the rows it leaves.
#pragma once
#include <string>
#include <vector>

// The long text of row 1 of cars, read whole and written into row 2: well
// past the length drivers report for long text columns (8190), within the
// engine's string limit.
inline constexpr int kLongueurLongue = 30000;
// Rows of the bank that is full, and of the table loaded past a bank's limit.
inline constexpr int kLignesPleines = 8000, kLignesGrand = 8001;

// The tables; `cle` is the SQL of a key the database makes, `serie(n, expr)`
// the backend's text of n rows of a value expression of i, `texte(n)` a text
// of n characters.
struct TablesEcritures {
  std::string cle;
  std::string (*serie)(int n, const std::string& table, const std::string& colonnes);
  std::string (*texte)(int n);
};

inline std::string tables_ecritures(const TablesEcritures& t) {
  return "create table notes(id " + t.cle + ", txt text, n bigint);" +
         "insert into notes(id, txt) values(1, 'a'), (2, 'b');" +
         "create table ephemere(id integer primary key);" +
         "create table cars(id integer primary key, label text, code varchar(10));" +
         "insert into cars values(1, " + t.texte(kLongueurLongue) + ", 'x'), (2, 'court', 'y')," +
         "(3, " + t.texte(1 << 20) + ", 'z');" + "create table bulk(id " + t.cle + ", v text);" +
         t.serie(kLignesPleines, "bulk", "id, v") +
         "create table grand(id integer primary key, v text);" +
         t.serie(kLignesGrand, "grand", "id, v");
}

// The lines the run prints, in this order (the drivers' own diagnostics
// between them differ by backend).
inline const std::vector<std::string> kTraceEcritures = {
    "ecrit: 1",
    "commande: 0",
    "requete: 0",
    "doublon: 0",
    "ecrit apres: 1",
    "grands: 1",
    "relus: [2147483647,-2147483647]",
    "long ecrit: 1",
    "SQL: text longer than its column",
    "trop long: 0",
    "01004: text longer than the engine's string limit",
    "lecture trop longue: 0",
    "table: bank 0 of lot holds 8000 rows, the most a bank holds: no row is made",
    "creation: 0",
    "SQL: the class piece holds at most 8000 instances in a bank: 8000 of 8001 rows loaded, "
    "the load stops at p8001",
    "chargement: 0",
    "fin: 1"};

// The first line of `attendues` that the trace does not hold after the
// lines before it; empty when it holds them all in order.
inline std::string ligne_manquante(const std::string& trace,
                                   const std::vector<std::string>& attendues) {
  size_t depuis = 0;
  for (const std::string& l : attendues) {
    const size_t i = trace.find(l + "\n", depuis);
    if (i == std::string::npos) return l;
    depuis = i + l.size();
  }
  return {};
}

// The rows left, as both clients print them (booleans as 1 or 0).
inline std::string etat_ecritures() {
  return "select 'n', id, txt, n from notes order by id;"
         "select 'c', id, length(label), case when label = (select label from cars where id = 1) "
         "then 1 else 0 end, code from cars where id = 2;"
         "select 'b', count(*), count(v) from bulk;";
}
inline std::string etat_ecritures_attendu() {
  return "n|1|gardee|2147483647\n"
         "n|2|apres|-2147483647\n"
         "c|2|" +
         std::to_string(kLongueurLongue) +
         "|1|y\n"
         "b|" +
         std::to_string(kLignesPleines) + "|" + std::to_string(kLignesPleines) + "\n";
}
