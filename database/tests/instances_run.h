// The whole-program run of the mapped-instances script, shared by SQLite and
// PostgreSQL: the tables it starts from, the run, and the report lines the
// database itself gives for its final rows (the oracle builds them in SQL).
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "database/tests/odbc_support.h"

// The tables and rows the script starts from (plain SQL both engines take).
inline constexpr const char* kTablesAtelier =
    "create table cars(id integer primary key, brand varchar(40), year integer, price real, "
    "note varchar(100), owner_id integer);"
    "create table owners(id integer primary key, name varchar(40));"
    "create table parts(id integer primary key, label varchar(20));"
    "create table car_parts(car_id integer, part_id integer);"
    "insert into owners values (1, 'Ann'), (2, 'Bob');"
    "insert into parts values (1, 'pump'), (2, 'belt');"
    "insert into car_parts values (11, 1), (11, 2);"
    "insert into cars values (5, 'old', 1980, null, null, 1);";

// The oracle's queries: one row per line, each written as the engine prints
// the report's rows of that table.
inline constexpr const char* kOracleAtelier =
    "select '[' || id || ',' || coalesce('\"' || brand || '\"', '_') || ',' || "
    "coalesce(cast(year as text), '_') || ',' || coalesce(cast(price as text), '_') || ',' || "
    "coalesce('\"' || note || '\"', '_') || ',' || coalesce(cast(owner_id as text), '_') || ']' "
    "from cars order by id;"
    "select '[' || id || ',' || coalesce('\"' || name || '\"', '_') || ']' from owners "
    "order by id;";

// The rows of a table reported in the trace ("label: [[...],[...]]"),
// sorted: the order of a query without ORDER BY is the engine's.
inline std::vector<std::string> lignes_rapport(const std::string& trace, const std::string& label) {
  const std::string debut = label + ": [";
  const size_t i = trace.find("\n" + debut);
  if (i == std::string::npos) return {};
  const size_t fin = trace.find('\n', i + 1);
  std::string liste = trace.substr(i + 1 + debut.size(), fin - i - 1 - debut.size() - 1);
  std::vector<std::string> out;
  for (size_t p = 0; p < liste.size();) {
    size_t q = liste.find("],[", p);
    if (q == std::string::npos) q = liste.size() - 1;
    out.push_back(liste.substr(p, q + 1 - p));
    p = q + 2;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The oracle's lines, split by table (cars first, then owners), sorted.
inline std::vector<std::string> lignes_oracle(const std::string& sortie, bool voitures) {
  std::vector<std::string> out;
  size_t p = 0;
  for (size_t q; (q = sortie.find('\n', p)) != std::string::npos; p = q + 1) {
    const std::string l = sortie.substr(p, q - p);
    const bool est_voiture = std::count(l.begin(), l.end(), ',') >= 5;
    if (est_voiture == voitures) out.push_back(l);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs the script on the data source given as its batch argument; the trace.
inline std::string lance_atelier(const std::string& source, const std::vector<std::string>& env) {
  const char* t = getenv("TMPDIR");
  std::string racine = std::string(t && *t ? t : "/tmp") + "/qel-sql-run-XXXXXX";
  if (!mkdtemp(racine.data())) return "";
  const std::string tmp = racine + "/tmp", prog = racine + "/prog", travail = racine + "/work";
  for (const std::string& x : {tmp, prog, travail}) mkdir(x.c_str(), 0700);
  run_program(QEL_QVO_TOOL,
              {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_DB_SCRIPTS "/odbc_instances.txt"}, {});
  run_program("/bin/cp", {std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", prog}, {});
  std::vector<std::string> e = {"TMPDIR=" + tmp, "LANG=C", "LC_ALL=", "PATH=/usr/bin:/bin"};
  e.insert(e.end(), env.begin(), env.end());
  const ProgramExit x =
      run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", source}, {.cwd = travail, .env = e});
  std::string trace = read_file(tmp + "/pelvorn.txt");
  EXPECT_EQ(x.status, 0) << trace;
  run_program("/bin/rm", {"-rf", racine}, {});
  return trace;
}
