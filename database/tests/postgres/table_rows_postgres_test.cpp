// Rows of table-backed classes written to PostgreSQL on the run's private
// cluster: literals read back by psql, a bank write rolled back whole, the
// row-writing rule script, and two processes writing one table; psql is the
// oracle.
#include <cmath>
#include <string>
#include <thread>

#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "database/tests/postgres/cluster.h"
#include "database/tests/table_ecritures_run.h"
#include "database/tests/table_rows_run.h"
#include "database/tests/table_support.h"
#include "engine/text/convert.h"

namespace {

class LignesPostgres : public OnCluster<TableTest> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    connect("pgl");
  }
  void TearDown() override {
    qel_odbc_termine(true);
    TableTest::TearDown();
  }
  Value* article() {
    psql(
        "drop table if exists t; create table t(id serial primary key, nom text not null, prix "
        "text); insert into t(nom, prix) values('a', '1'), ('b', '2'), ('c', '3');");
    Value* c = classe("article", str("t"));
    EXPECT_EQ(colonne(c, "id", list({o(324), o(30)}), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "nom", libre(), "nom"), qel_res_ok);
    EXPECT_EQ(colonne(c, "prix", libre(), "prix"), qel_res_ok);
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  Value* ligne(Value* c, i32 r) { return list({c, n(0), keep(val_long(r))}); }
  Value* loc_lignes(Value* c) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
    return loc.elements[kBanqueLignes];
  }
  qel_res ecrit(Value* inst, const char* slot, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, atom(slot), 13, v);
  }
};

// Each literal, selected by psql, gives its value back; the server reads
// backslashes as they are.
TEST_F(LignesPostgres, LiteralsReadBackThroughPsql) {
  Value* c = article();
  EXPECT_EQ(psql("show standard_conforming_strings;"), "on\n");
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, ligne(c, 0), &loc), qel_res_ok);
  qel_fixe_separateur_decimal(',');
  struct Cas {
    Value* v;
    std::string attendu;
  } cas[] = {{str("O'Brien"), "O'Brien"},
             {str("a\\b"), "a\\b"},
             {str("'); DROP TABLE t; --"), "'); DROP TABLE t; --"},
             {atom("Mixed Case"), "Mixed Case"},
             {real(1.5), "1.5"},
             {keep(val_long(70000)), "70000"}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.attendu);
    Value* lit = libre();
    ASSERT_EQ(qel_sql_litteral(kCtxEngine, &loc, 1, k.v, lit), qel_res_ok);
    EXPECT_EQ(psql("select " + std::string(string_text(*qel_arg(lit))) + ";"), k.attendu + "\n");
  }
  qel_fixe_separateur_decimal('.');
  EXPECT_EQ(qel_sql_litteral(kCtxEngine, &loc, 1, real(std::nan("")), libre()),
            qel_res_mauvais_type);
}

// The third row breaks a constraint: the table is as before, the rows stay
// pending, and the write once mended writes them all with the key the
// database made for the new row.
TEST_F(LignesPostgres, AFailingRowRollsTheBankWriteBackAndTheRetryWritesAll) {
  Value* c = article();
  const std::string avant = psql("select * from t order by id;");
  ASSERT_EQ(ecrit(ligne(c, 0), "nom", str("x")), qel_res_ok);
  ASSERT_EQ(ecrit(ligne(c, 1), "id", n(20)), qel_res_ok);
  ASSERT_EQ(qel_table_envoie(kCtxEngine, ligne(c, 2), atom("nom"), 20, libre()), qel_res_ok);
  EXPECT_EQ(qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), libre()), qel_res_echec);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select * from t order by id;"), avant);
  ASSERT_EQ(ecrit(ligne(c, 2), "nom", str("z")), qel_res_ok);
  // A new row the table refuses leaves no row, in the table or the bank.
  Value* nouvelle = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), nouvelle), qel_res_echec);
  EXPECT_EQ(qel_table_longueur(qel_arg(loc_lignes(c))), 3u);
  qel_odbc_end_all();
  ASSERT_EQ(qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), libre()), qel_res_ok)
      << trace();
  qel_odbc_end_all();
  EXPECT_EQ(psql("select * from t order by id;"), "1|x|1\n3|z|3\n20|b|2\n");
}

const char* kEfface =
    "drop table if exists parts; drop table if exists suppliers; drop table if exists tools;"
    "drop table if exists assembly; drop table if exists notes;";

// The tables of the rule script with keys made by sequences that go on
// after the rows put there.
std::string tables_pg() {
  std::string t = kTablesLignes;
  for (size_t i; (i = t.find("integer primary key")) != std::string::npos;)
    t.replace(i, 19, "serial primary key");
  return t + kLignesDepart +
         "select setval('parts_id_seq', 3); select setval('suppliers_id_seq', 7);"
         "select setval('tools_id_seq', 2); select setval('notes_id_seq', 2);";
}

std::string lance(const std::string& script, const std::string& source, const char* tag) {
  const RunDirs d = prepare_script_run(script.c_str(), tag);
  if (d.base.empty()) return {};
  run_batch(d, source);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  run_program("/bin/rm", {"-rf", d.base}, {});
  return trace;
}

TEST(LignesPostgresRun, RulesWriteRowsThroughTheirSlotsAndBuiltIns) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(std::string(kEfface) + tables_pg());
  const std::string trace =
      lance(QEL_DB_SCRIPTS "/table_lignes.txt", source_privee("pglignes"), "pg-lignes");
  EXPECT_NE(trace.find(kTraceLignes), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceFin), std::string::npos) << trace;
  EXPECT_EQ(psql(kEtatFinal), kEtatFinalAttendu);
  EXPECT_EQ(trace.find(g_grappe.motdepasse), std::string::npos);
  psql(kEfface);
}

// Two processes write one table: every new row gets its own key from the
// database, each process's column holds its last write, no write is partial.
TEST(LignesPostgresRun, TwoProcessesShareOneTable) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(
      "drop table if exists partage; create table partage(id serial primary key, nom text, a "
      "integer, b integer); insert into partage(nom, a, b) values('commun', 0, 0);");
  const std::string source = source_privee("pgpartage");
  std::string traces[2];
  {
    std::thread t0(
        [&] { traces[0] = lance(QEL_DB_SCRIPTS "/table_partage_a.txt", source, "pg-partage-a"); });
    std::thread t1(
        [&] { traces[1] = lance(QEL_DB_SCRIPTS "/table_partage_b.txt", source, "pg-partage-b"); });
    t0.join();
    t1.join();
  }
  for (const std::string& t : traces) EXPECT_NE(t.find("fini: 1"), std::string::npos) << t;
  EXPECT_EQ(psql("select a, b from partage where nom = 'commun';"),
            std::to_string(kToursPartage) + "|" + std::to_string(kToursPartage) + "\n");
  EXPECT_EQ(psql("select count(*), count(distinct id) from partage where nom <> 'commun';"),
            std::to_string(2 * kToursPartage) + "|" + std::to_string(2 * kToursPartage) + "\n");
  EXPECT_EQ(psql("select count(*) from partage where nom like 'a%' and a is null and b is null;"),
            std::to_string(kToursPartage) + "\n");
  psql("drop table partage;");
}

}  // namespace

namespace {

std::string serie_pg(int n, const std::string& table, const std::string& colonnes) {
  return "insert into " + table + "(" + colonnes + ") select i, 'v' || i from generate_series(1, " +
         std::to_string(n) + ") i;";
}
std::string texte_pg(int n) { return "repeat('x', " + std::to_string(n) + ")"; }

// The rule script of writes that must hold, on PostgreSQL: the same trace
// and rows as on SQLite.
TEST(LignesPostgresRun, WritesHoldPastFailuresLimitsAndLongValues) {
  ASSERT_TRUE(g_grappe.demarre);
  const char* efface =
      "drop table if exists notes; drop table if exists cars; drop table if exists bulk;"
      "drop table if exists grand; drop table if exists ephemere;";
  psql(std::string(efface) + tables_ecritures({"serial primary key", serie_pg, texte_pg}) +
       "select setval('notes_id_seq', 2); select setval('bulk_id_seq', 8000);");
  const std::string trace = lance(QEL_DB_SCRIPTS "/table_ecritures_sures.txt",
                                  source_privee("pgecritures"), "pg-ecritures");
  EXPECT_EQ(ligne_manquante(trace, kTraceEcritures), "") << trace;
  EXPECT_EQ(psql(etat_ecritures()), etat_ecritures_attendu());
  psql(efface);
}

}  // namespace
