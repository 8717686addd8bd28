// The mapped-instances script run by Pelvorn on SQLite: its report of every
// row checked against sqlite3 reading the file.
#include "database/tests/instances_run.h"

namespace {

TEST(InstancesRun, BatchScriptKeepsInstancesInSqliteTables) {
  const std::string db = dossier_odbc() + "/atelier.db";
  // Deleting the file first makes the run start only from the tables and rows created next, not
  // from a previous run's rows.
  std::remove(db.c_str());
  sqlite(db, kTablesAtelier);
  const std::string trace =
      lance_atelier("DRIVER=SQLite3;Database=" + db,
                    {"ODBCSYSINI=" + dossier_odbc(), "ODBCINI=" + dossier_odbc() + "/odbc.ini"});
  // The oracle is read after the run, so it shows the rows the program left in the file.
  const std::string oracle = sqlite(db, kOracleAtelier);
  EXPECT_EQ(lignes_rapport(trace, "cars"), lignes_oracle(oracle, true)) << trace;
  EXPECT_EQ(lignes_rapport(trace, "owners"), lignes_oracle(oracle, false));
  // Each of these report lines must appear somewhere in the trace; their order is not checked.
  for (const char* ligne :
       {"annee 12.5: refuse", "suppression sans instance: non", "table injectee: non",
        "v11: [\"Zoe\",\"verbatim\"]", "o1: \"Ann\"", "possesseur de v10: [o2]",
        "voitures de o1: [v5]", "pieces de v11: [q1,q2]", "recentes: [v5,v11,v10]",
        "choisies: [@1:v10,@1:v11]", "exemple: [2,[[5,_],[11,\"verbatim\"]]]"})
    EXPECT_NE(trace.find(ligne), std::string::npos) << ligne << "\n" << trace;
}

}  // namespace
