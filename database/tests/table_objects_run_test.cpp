// Whole-program run of the object-bank rule script on SQLite: the built
// Pelvorn in batch mode, its trace compared, sqlite3 the oracle.
#include "database/tests/table_objects_run.h"

#include <string>

#include "database/tests/odbc_support.h"

namespace {

TEST(TableObjectsRun, RulesWriteObjectBanksWithTableRowsInOneCall) {
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_banque_objets.txt", "table-bobj");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/pieces.db";
  sqlite(db, kTablePieces);
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find(kTraceBanqueObjets), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceBanqueObjetsRefus), std::string::npos) << trace;
  EXPECT_EQ(sqlite(db, kPiecesFinales), kPiecesFinalesAttendues);
  run_program("/bin/rm", {"-rf", d.base}, {});
}

}  // namespace
