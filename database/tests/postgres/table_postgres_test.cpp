// Table-backed classes on PostgreSQL through psqlodbc: bank queries with
// conditions and the execution backend, on the run's private cluster; psql is
// the oracle.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "database/tests/postgres/cluster.h"
#include "database/tests/table_noms.h"
#include "database/tests/table_support.h"

namespace {

// The lines of a text, sorted (row order is not the database's promise).
std::string triees(const std::string& s) {
  // Splits on newlines, sorts, and rejoins with a newline after every line. For example "2\n1" and
  // "1\n2\n" both become "1\n2\n", and an empty text gives an empty result.
  std::vector<std::string> l;
  std::istringstream in(s);
  for (std::string x; std::getline(in, x);) l.push_back(x);
  std::sort(l.begin(), l.end());
  std::string out;
  for (const std::string& x : l) out += x + "\n";
  return out;
}

class TablePostgres : public OnCluster<TableTest> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    connect("pgt");
  }
  void TearDown() override {
    qel_odbc_termine(true);
    TableTest::TearDown();
  }
  Value* article() {
    // Rows 5 and 6 store hostile texts in h. After psql reads the doubled quotes, these are x' OR
    // '1'='1 and '); DROP TABLE t; --.
    psql(
        "drop table if exists t; create table t(id integer primary key, g double precision, h "
        "text);"
        "insert into t values(1, 1, null), (2, 2, null), (3, 2, 'x'), (4, 3, null),"
        "(5, 1.5, 'x'' OR ''1''=''1'), (6, 9, '''); DROP TABLE t; --');");
    Value* c = classe("article", str("t"));
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "gg", o(303), "g"), qel_res_ok);
    EXPECT_EQ(colonne(c, "hh", o(304), "h"), qel_res_ok);
    // Groups g and h are declared over the slots gg and hh, and the conditions passed to interroge
    // name these groups.
    EXPECT_EQ(qel_table_declare_groupe(
                  c, atom("g"), list({atom("gg"), list({str("g"), o(303), libre()}), atom("gg")})),
              qel_res_ok);
    EXPECT_EQ(qel_table_declare_groupe(
                  c, atom("h"), list({atom("hh"), list({str("h"), o(304), libre()}), atom("hh")})),
              qel_res_ok);
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    return c;
  }
  // Element 0 of each row in the bank is printed, and the result is sorted so the comparison does
  // not depend on the order the database returned.
  std::string ids(Value* c) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
    const Value* lignes = qel_arg(loc.elements[kBanqueLignes]);
    std::string s;
    for (u32 i = 0; i < qel_table_longueur(lignes); ++i)
      s += imprime(qel_table_element(qel_table_element(lignes, i), 0)) + "\n";
    return triees(s);
  }
  qel_res interroge(Value* c, Value* conditions) {
    return qel_table_interroge(kCtxEngine, c, n(0), conditions);
  }
};

TEST_F(TablePostgres, ConditionsAndHostileTextsReturnPsqlsRows) {
  Value* c = article();
  // g in {1, 2} with h free must match psql's (g=1 or g=2) and h is null. Row 3 has h 'x', so only
  // rows 1 and 2 come back.
  ASSERT_EQ(interroge(c, list({list({atom("g"), list({n(1), n(2)})}), list({atom("h"), libre()})})),
            qel_res_ok)
      << trace();
  EXPECT_EQ(ids(c), triees(psql("select id from t where (g=1 or g=2) and h is null;")));
  for (const char* texte : {"x' OR '1'='1", "'); DROP TABLE t; --"}) {
    SCOPED_TRACE(texte);
    ASSERT_EQ(interroge(c, list({list({atom("h"), str(texte)})})), qel_res_ok) << trace();
    // Each hostile text must match only its own row as a plain value: the text starting with 'x'
    // gives row 5, the other gives row 6.
    EXPECT_EQ(ids(c), texte[0] == 'x' ? "5\n" : "6\n");
  }
  // With ',' as the decimal separator, 1.5 must still reach the server as 1.5; only row 5 has g =
  // 1.5.
  qel_fixe_separateur_decimal(',');
  ASSERT_EQ(interroge(c, list({list({atom("g"), real(1.5)})})), qel_res_ok) << trace();
  EXPECT_EQ(ids(c), "5\n");
  qel_fixe_separateur_decimal('.');
  qel_odbc_end_all();
  // Six rows remain, so neither hostile text ran a second statement.
  EXPECT_EQ(psql("select count(*) from t;"), "6\n");
}

// A table the catalog does not have runs nothing: 10, traced.
TEST_F(TablePostgres, AMissingTableAnswers10WithItsName) {
  Value* c = article();
  release_value(&d(c)->table);
  // The class's table name is swapped for one the catalog lacks.
  ASSERT_EQ(copy_into_free(str("absente"), &d(c)->table), qel_res_ok);
  // The captured output is cleared, so trace() shows only this query's messages.
  out_capture_tampon().clear();
  EXPECT_EQ(interroge(c, libre()), qel_res_mauvais_type);
  EXPECT_NE(trace().find("unknown table: absente"), std::string::npos) << trace();
  Value* compte = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(0), compte), qel_res_ok);
  EXPECT_EQ(imprime(compte), "0");
}

TEST_F(TablePostgres, BackendKeysRefusalsAndRollback) {
  psql(
      "drop table if exists k; create table k(id serial primary key, nom text);"
      "select setval('k_id_seq', 69999);");
  Value* cle = libre();
  ASSERT_EQ(qel_sql_execute_parametres(kCtxEngine, base_, str("insert into k(nom) values(?)"), 1,
                                       list({str("a'b")}), cle),
            qel_res_ok)
      << trace();
  EXPECT_EQ(cle->tag, static_cast<u32>(qel_tag_long));
  EXPECT_EQ(imprime(cle), "70000");
  Value* lignes = libre();
  ASSERT_EQ(qel_sql_execute_requete(kCtxEngine, base_, str("select nom from k where id = ?"),
                                    list({keep(val_long(70000))}), 1, lignes),
            qel_res_ok);
  EXPECT_EQ(imprime(lignes), "[[\"a'b\"]]");
  // After qel_odbc_termine(true), psql counts no row in k, so the insert above was not kept.
  qel_odbc_termine(true);
  EXPECT_EQ(psql("select count(*) from k;"), "0\n");
  out_capture_tampon().clear();
  EXPECT_EQ(qel_sql_execute(kCtxEngine, base_, str("insert into k(id) values('pas un nombre')")),
            qel_res_echec);
  // The trace must carry the server's SQLSTATE, 22P02 (invalid text representation).
  EXPECT_NE(trace().find("22P02"), std::string::npos) << trace();
  Value* genre = libre();
  qel_odbc_termine(true);
  // The kind of database is still answered after the connection was ended.
  ASSERT_EQ(qel_sql_genre_sgbd(kCtxEngine, base_, genre), qel_res_ok);
  EXPECT_EQ(imprime(genre), std::to_string(kSgbdPostgres));
}

}  // namespace

namespace {

class NomsPostgres : public NomsTest<OnCluster<TableTest>> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    connect("pgn");
  }
  void TearDown() override {
    qel_odbc_termine(true);
    TableTest::TearDown();
  }
};

// Hostile table, column and group names of table-backed classes run
// nothing (the server would run a second statement); odd real names are
// quoted.
TEST_F(NomsPostgres, DeclaredNamesAreCheckedAndQuoted) {
  psql(kTablesNoms);
  // psql is the oracle for each name check.
  verifie_noms(base_, [](const std::string& sql) { return psql(sql); });
  psql("drop table notes; drop table victim; drop table odd;");
}

}  // namespace
