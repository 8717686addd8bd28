// Date columns and object banks with PostgreSQL on the run's private
// cluster: dates read and written through slot messages, bad dates refused,
// and the object-bank rule script writing one call over an object bank and a
// table; psql is the oracle.
#include <string>

#include "database/tests/postgres/cluster.h"
#include "database/tests/table_dates.h"
#include "database/tests/table_objects_run.h"

namespace {

// Each test connects through the pgdates source only after the base setup has run, and ends that
// connection before the base teardown.
class DatesPostgres : public AvecDates<OnCluster<TableTest>> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    connect("pgdates");
  }
  void TearDown() override {
    qel_odbc_termine(true);
    TableTest::TearDown();
  }
  Value* jours() {
    // The jours table is dropped and rebuilt from kTableJours on every call, so each test starts
    // from the same rows. The bank is then opened and queried, so the class holds those rows
    // before any date is checked.
    psql(std::string("drop table if exists jours;") + kTableJours);
    Value* c = classe_jours();
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
};

TEST_F(DatesPostgres, DatesReadAndWrittenThroughSlotMessages) {
  Value* c = jours();
  // The check hands over a reader that first calls qel_odbc_end_all, so psql reads the table only
  // after this connection has finished its own work.
  verifie_dates(c, [] {
    qel_odbc_end_all();
    return psql(kJoursEcrits);
  });
}

TEST_F(DatesPostgres, ABadDateAnswersItsCodeAndChangesNothing) {
  Value* c = jours();
  // The rows are taken before the bad dates are sent; the same query afterwards must give the same
  // text, which shows a refused date changed no row.
  const std::string avant = psql(kJoursEcrits);
  verifie_refus(c);
  qel_odbc_end_all();
  EXPECT_EQ(psql(kJoursEcrits), avant);
}

TEST(ObjetsPostgresRun, RulesWriteObjectBanksWithTableRowsInOneCall) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(std::string("drop table if exists parts;") + kTablePieces);
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_banque_objets.txt", "pg-bobj");
  ASSERT_FALSE(d.base.empty());
  // The run reaches the cluster by a pgobjets data source added to the existing odbc.ini, rather
  // than by the private source string the other runs use.
  const std::string ini = dossier_odbc() + "/odbc.ini";
  write_file(ini, read_file(ini) + "[pgobjets]\nDriver=" + kPilotePg + "\nServername=" +
                      g_grappe.dossier + "\nDatabase=postgres\nUsername=" + kUtilisateur +
                      "\nPassword=" + g_grappe.motdepasse + "\n");
  const ProgramExit e = run_batch(d, "DSN=pgobjets");
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find(kTraceBanqueObjets), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceBanqueObjetsRefus), std::string::npos) << trace;
  EXPECT_EQ(psql(kPiecesFinales), kPiecesFinalesAttendues);
  run_program("/bin/rm", {"-rf", d.base}, {});
  psql("drop table parts;");
}

}  // namespace
