// Whole-program run of a rule script that declares table-backed classes of
// every kind on a SQLite database filled by sqlite3, queries them with
// conditions and an object bank, and prints counts, instances, keys, states,
// selections and flags: the built Pelvorn in batch mode, its trace compared,
// sqlite3 the oracle; the database is left as it was.
#include <sys/stat.h>

#include <string>

#include "database/tests/odbc_support.h"

namespace {

RunDirs prepare(const char* script) { return prepare_script_run(script, "table-run"); }

TEST(TableRun, BatchScriptDeclaresQueriesAndReadsTableBackedClasses) {
  const RunDirs d = prepare(QEL_DB_SCRIPTS "/table_atelier.txt");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/atelier.db";
  sqlite(db,
         "create table parts(id integer primary key, name text, fam integer, shop text, "
         "supplier integer);"
         "insert into parts values(1, 'vis', 1, null, 10), (2, 'ecrou', 2, null, 10),"
         "(3, 'joint', 2, 'B', 11), (4, 'axe', 3, null, 11),"
         "(5, 'inj', 1, 'x'' OR ''1''=''1', 10);"
         "create table options(part_id integer, code text, fam integer, shop text);"
         "insert into options values(1, 'A', 1, null), (2, 'B', 2, null), (3, 'C', 2, 'B'),"
         "(1, 'D', 5, null);"
         "create table suppliers(id integer); create table assembly(k1 integer, k2 integer);"
         "create table tools(id integer);");
  const std::string avant = sqlite(db, ".dump");
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  const std::string compte =
      sqlite(db, "select count(*) from parts where fam in (1, 2) and shop is null;");
  const std::string options =
      sqlite(db, "select count(*) from options where fam in (1, 2) and shop is null;");
  const std::string attendu = "pieces: " + compte + "options: " + options +
                              "cle: [piece,0,[1]]\n"
                              "instance: [piece,0,1]\n"
                              "etat: [piece,0,[2],objet_325]\n"
                              "par cle: [piece,0,[99]]\n"
                              "selection: base\n"
                              "drapeaux: 0\n"
                              "injection: 1\n"
                              "camions bleus: 1\n"
                              "camion: [c2]\n";
  EXPECT_NE(trace.find(attendu), std::string::npos) << trace;
  EXPECT_EQ(sqlite(db, ".dump"), avant);
  run_program("/bin/rm", {"-rf", d.base}, {});
}

}  // namespace
