// Whole-program run of the rule script of sub-table and long-value links on
// SQLite: the built Pelvorn in batch mode, its trace compared, sqlite3 the
// oracle.
#include "database/tests/table_links_run.h"

#include <string>

#include "database/tests/odbc_support.h"

namespace {

TEST(TableLinksRun, RulesGatherAndWriteSubTablesAndLongValues) {
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_liens.txt", "table-liens");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/liens.db";
  sqlite(db, tables_liens("integer", "blob") + liens_depart("x'00ff10'"));
  write_file(d.work + "/photo.bin", std::string(kPhoto, sizeof kPhoto - 1));
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find(kTraceLiens), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceRefus), std::string::npos) << trace;
  EXPECT_EQ(sqlite(db, kSousLignesFinales), kSousLignesAttendues);
  EXPECT_EQ(sqlite(db, "select id, nom, lower(hex(photo)), notice from engins order by id;"),
            kLonguesAttendues);
  run_program("/bin/rm", {"-rf", d.base}, {});
}

}  // namespace
