// Mapped instances on the private PostgreSQL cluster: the whole-program
// script checked against psql, values that must arrive intact, and a failed
// message rolled back.
#include <string>
#include <vector>

#include "database/odbc_instances.h"
#include "database/tests/instances_run.h"
#include "database/tests/postgres/cluster.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/stored_values.h"

namespace {

constexpr const char* kEfface =
    "drop table if exists cars; drop table if exists owners; drop table if exists parts;"
    "drop table if exists car_parts;";

TEST(PostgresInstancesRun, BatchScriptKeepsInstancesInPostgresTables) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(std::string(kEfface) + kTablesAtelier);
  const std::string trace =
      lance_atelier(source_privee("pgatelier"),
                    {"ODBCSYSINI=" + dossier_odbc(), "ODBCINI=" + dossier_odbc() + "/odbc.ini"});
  const std::string oracle = psql(kOracleAtelier);
  EXPECT_EQ(lignes_rapport(trace, "cars"), lignes_oracle(oracle, true)) << trace;
  EXPECT_EQ(lignes_rapport(trace, "owners"), lignes_oracle(oracle, false));
  // Lines whose order does not depend on where the engine keeps its rows.
  for (const char* ligne :
       {"annee 12.5: refuse", "suppression sans instance: non", "table injectee: non",
        "v11: [\"Zoe\",\"verbatim\"]", "o1: \"Ann\"", "possesseur de v10: [o2]",
        "voitures de o1: [v5]", "recentes: [v5,v11,v10]"})
    EXPECT_NE(trace.find(ligne), std::string::npos) << ligne << "\n" << trace;
  EXPECT_EQ(trace.find(g_grappe.motdepasse), std::string::npos);
  // The catalog listing of another test starts with the cars.
  psql(kEfface);
}

class PostgresInstances : public OnCluster<OdbcTest> {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    ASSERT_TRUE(g_grappe.demarre);
    psql(
        "drop table if exists t; create table t(id integer primary key, brand varchar(40), "
        "note text);");
    connect("pg");
    ASSERT_EQ(qel_definit_modele(kCtxEngine, atom("voiture"), keep(*obj_atom(kObjModeleSysteme)),
                                 keep(*obj_atom(kObjOptionSimple))),
              qel_res_ok);
    ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("voiture"), str("t"),
                           list({str("P"), str("id"), atom("entier")}),
                           list({list({atom("marque"), str("brand"), atom("texte")}),
                                 list({atom("note"), str("note"), atom("texte")})})),
              qel_res_ok);
    ASSERT_EQ(qel_odbc_decrit_tables(kCtxEngine, base_, free_value()), qel_res_ok) << trace();
    qel_odbc_end_all();
  }
  qel_res ecrit(const char* nom, const char* slot, Value* v) {
    return qel_valeurs_ecrit(kCtxEngine, atom(nom), atom(slot), v);
  }
};

TEST_F(PostgresInstances, ValuesArriveIntactAndAFailedWriteIsUndoneAlone) {
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, atom("P1"), atom("voiture"), 0), qel_res_ok)
      << trace();
  EXPECT_EQ(ecrit("P1", "marque", str("x'); DROP TABLE t; --")), qel_res_ok) << trace();
  EXPECT_EQ(ecrit("P1", "note", str("O'Neil \xE9")), qel_res_ok);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select id, brand, note, encode(convert_to(note, 'UTF8'), 'hex') from t;"),
            "1|x'); DROP TABLE t; --|O'Neil \xC3\xA9|4f274e65696c20c3a9\n");
  // An insert, then an update of a row that does not exist: the update
  // alone fails, the insert stays in the table and in memory.
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, atom("P2"), atom("voiture"), 0), qel_res_ok);
  ASSERT_EQ(qel_rattache_instance(atom("P3"), atom("voiture"), 0), qel_res_ok);
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, keep(*qel_odbc_atome(kOdbcCommandeModifie)),
                              list({atom("P3"), list({atom("note")})})),
            qel_res_echec);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select id from t order by id;"), "1\n2\n");
  u32 f = 0;
  qel_drapeaux_objet(atom("P2"), &f);
  EXPECT_TRUE(f & kFlagInstance);
  // NULL and '' keep apart through a load and an update.
  psql("insert into t values (7, '', null);");
  ASSERT_EQ(qel_odbc_charge_instances(kCtxEngine, base_, atom("voiture"), free_value()),
            qel_res_ok);
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, keep(*qel_odbc_atome(kOdbcCommandeModifie)),
                              list({atom("P7"), list({atom("marque"), atom("note")})})),
            qel_res_ok);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select quote_nullable(brand), quote_nullable(note) from t where id = 7;"),
            "''|NULL\n");
}

// The server's catalog tells which key columns hold the primary key: the
// writes by such a key run without a savepoint of their own. A unique index
// does not vouch: it may be partial.
TEST_F(PostgresInstances, TheCatalogTellsPrimaryKeyColumns) {
  psql(
      "drop table if exists paire; create table paire(a text, b integer, c integer, "
      "primary key (a, b)); create unique index paire_c on paire(c) where b > 0;");
  struct Cas {
    const char* table;
    std::vector<std::string> cle;
    bool unique;
  };
  const Cas cas[] = {{"t", {"id"}, true},
                     {"t", {"brand"}, false},
                     {"paire", {"b", "a"}, true},
                     {"paire", {"a"}, false},
                     {"paire", {"c"}, false}};
  for (const Cas& c : cas)
    EXPECT_EQ(qel_odbc_colonnes_uniques(kCtxEngine, base_, c.table, c.cle), c.unique)
        << c.table << " " << c.cle[0];
  qel_odbc_end_all();
  psql("drop table paire;");
}

}  // namespace
