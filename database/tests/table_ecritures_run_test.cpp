// Whole-program run, on SQLite, of the rule script of writes that must hold
// whatever follows them: the built Pelvorn in batch mode, its trace
// compared, sqlite3 the oracle.
#include "database/tests/table_ecritures_run.h"

#include <string>

#include "database/tests/odbc_support.h"

namespace {

std::string serie(int n, const std::string& table, const std::string& colonnes) {
  return "with recursive s(i) as (select 1 union all select i + 1 from s where i < " +
         std::to_string(n) + ") insert into " + table + "(" + colonnes +
         ") select i, 'v' || i from s;";
}
std::string texte(int n) { return "printf('%.*c', " + std::to_string(n) + ", 'x')"; }

TEST(TableEcrituresRun, WritesHoldPastFailuresLimitsAndLongValues) {
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_ecritures_sures.txt", "ecritures");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/ecritures.db";
  sqlite(db, tables_ecritures({"integer primary key", serie, texte}));
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_EQ(ligne_manquante(trace, kTraceEcritures), "") << trace;
  EXPECT_EQ(sqlite(db, etat_ecritures()), etat_ecritures_attendu());
  run_program("/bin/rm", {"-rf", d.base}, {});
}

}  // namespace
