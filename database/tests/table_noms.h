// Declared SQL names of table-backed classes on a live database: hostile
// table, column and group names are refused with a trace line before any
// statement runs, odd but real names are quoted and work. The fixture's
// oracle is the database's own client; the fixture gives the connection.
#pragma once
#include <functional>
#include <string>

#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "database/tests/table_support.h"

// Tables notes(id, txt) with rows 1 'a' and 2 'b', victim(x) with one row,
// and odd(id, "na me", "o""k") with one row, made by the oracle.
inline constexpr const char* kTablesNoms =
    "drop table if exists notes; drop table if exists victim; drop table if exists odd;"
    "create table notes(id integer primary key, txt text);"
    "insert into notes values(1, 'a'), (2, 'b');"
    "create table victim(x integer); insert into victim values(7);"
    "create table odd(id integer primary key, \"na me\" text, \"o\"\"k\" text);"
    "insert into odd values(1, 'p', 'q');";
inline constexpr const char* kEtatNoms =
    "select 'n', id, txt from notes order by id; select 'v', x from victim;";
inline constexpr const char* kEtatNomsAttendu = "n|1|a\nn|2|b\nv|7\n";

template <class Base>
class NomsTest : public Base {
 protected:
  // A class on the table with key column id, column txt (SQL name colonne)
  // and group g (SQL name groupe), its bank 0 opened on base.
  Value* classe_noms(const char* nom, const std::string& table, const std::string& colonne,
                     const std::string& groupe, Value* base) {
    Value* c = this->classe(nom, this->str(table.c_str()));
    EXPECT_EQ(this->colonne(c, "id", this->o(324), "id"), qel_res_ok);
    EXPECT_EQ(this->colonne(c, "txt", this->libre(), colonne.c_str()), qel_res_ok);
    EXPECT_EQ(qel_table_declare_groupe(
                  c, this->atom("g"),
                  this->list({this->atom("txt"),
                              this->list({this->str(groupe.c_str()), this->o(304), this->libre()}),
                              this->atom("txt")})),
              qel_res_ok);
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, this->n(0), base), qel_res_ok);
    return c;
  }
  Value* ligne(Value* c, i32 cle) {
    return this->list({c, this->n(0), this->list({this->n(cle)})});
  }
  qel_res synchronise(Value* c) {
    return qel_table_synchronise_banque(kCtxEngine, c, this->n(0), this->libre(), this->libre());
  }
  // Every statement a table-backed class builds from its names: the query,
  // with and without a condition on the group, an update, an insert, a
  // delete and the clause lists of built-in 2407.
  void verifie_noms(Value* base, const std::function<std::string(const std::string&)>& oracle) {
    const std::string coupe = "; DROP TABLE victim; --";
    const std::string long_nom(30000, 'n');
    struct Cas {
      std::string table, colonne, groupe;
    } cas[] = {{"notes" + coupe, "txt", "txt"},
               {"notes", "txt FROM notes" + coupe, "txt"},
               {"notes", "txt", "txt = txt" + coupe},
               {"notes", "txt\" FROM notes" + coupe, "txt"},
               {"notes", "txt' --", "txt"},
               {"notes", "txt /* x", "txt"},
               {"notes", long_nom, "txt"},
               {long_nom, "txt", "txt"}};
    int k = 0;
    for (const Cas& x : cas) {
      SCOPED_TRACE(x.table.substr(0, 40) + " / " + x.colonne.substr(0, 40) + " / " +
                   x.groupe.substr(0, 40));
      const std::string nom = "hostile" + std::to_string(k++);
      // A class with good names reads its rows; its names are then made
      // hostile, as a declaration would have made them.
      Value* c = classe_noms(nom.c_str(), "notes", "txt", "txt", base);
      ASSERT_EQ(qel_table_interroge(kCtxEngine, c, this->n(0), this->libre()), qel_res_ok)
          << this->trace();
      TableDescriptor* d = this->d(c);
      for (auto [v, t] :
           {std::pair{&d->table, &x.table}, std::pair{&d->colonnes[1].nom_sql, &x.colonne},
            std::pair{&d->groupes[0].nom_sql, &x.groupe}}) {
        release_value(v);
        ASSERT_EQ(copy_into_free(this->str(t->c_str()), v), qel_res_ok);
      }
      const bool groupe_seul = x.table == "notes" && x.colonne == "txt";
      out_capture_tampon().clear();
      ASSERT_EQ(qel_table_envoie(kCtxEngine, ligne(c, 1), this->atom("txt"), 13, this->str("z")),
                qel_res_ok);
      if (!groupe_seul) {
        EXPECT_EQ(synchronise(c), qel_res_mauvais_type);
        Value *un = this->libre(), *deux = this->libre();
        EXPECT_EQ(qel_sql_clauses(kCtxEngine, this->o(28), ligne(c, 1),
                                  this->list({this->atom("txt")}), un, deux),
                  qel_res_mauvais_type);
        EXPECT_EQ(qel_table_interroge(kCtxEngine, c, this->n(0), this->libre()),
                  qel_res_mauvais_type);
      }
      EXPECT_EQ(qel_table_interroge(kCtxEngine, c, this->n(0),
                                    this->list({this->list({this->atom("g"), this->str("a")})})),
                qel_res_mauvais_type);
      EXPECT_NE(this->trace().find("SQL: unknown "), std::string::npos) << this->trace();
      qel_odbc_end_all();
      EXPECT_EQ(oracle(kEtatNoms), kEtatNomsAttendu);
    }
    // Real names that need quoting are quoted: the query reads them, the
    // write changes only its row's column.
    Value* c = this->classe("bizarre", this->str("odd"));
    EXPECT_EQ(this->colonne(c, "id", this->o(324), "id"), qel_res_ok);
    EXPECT_EQ(this->colonne(c, "nm", this->libre(), "na me"), qel_res_ok);
    EXPECT_EQ(this->colonne(c, "ok", this->libre(), "o\"k"), qel_res_ok);
    ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, this->n(0), base), qel_res_ok);
    ASSERT_EQ(qel_table_interroge(kCtxEngine, c, this->n(0), this->libre()), qel_res_ok)
        << this->trace();
    Value* v = this->libre();
    ASSERT_EQ(qel_table_envoie(kCtxEngine, ligne(c, 1), this->atom("ok"), 9, v), qel_res_ok);
    EXPECT_EQ(imprime(v), "\"q\"");
    ASSERT_EQ(qel_table_envoie(kCtxEngine, ligne(c, 1), this->atom("nm"), 13, this->str("r'")),
              qel_res_ok);
    ASSERT_EQ(synchronise(c), qel_res_ok) << this->trace();
    qel_odbc_end_all();
    EXPECT_EQ(oracle("select * from odd;"), "1|r'|q\n");
  }
};
