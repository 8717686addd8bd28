// Whole-program run of a rule script that creates, reads, changes, links,
// deletes, writes and cancels rows of table-backed classes on SQLite: the
// built Pelvorn in batch mode, its trace compared, sqlite3 the oracle.
#include "database/tests/table_rows_run.h"

#include <string>

#include "database/tests/odbc_support.h"

namespace {

TEST(TableRowsRun, RulesWriteRowsThroughTheirSlotsAndBuiltIns) {
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_lignes.txt", "table-rows");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/atelier.db";
  sqlite(db, std::string(kTablesLignes) + kLignesDepart);
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find(kTraceLignes), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceFin), std::string::npos) << trace;
  EXPECT_EQ(sqlite(db, kEtatFinal), kEtatFinalAttendu);
  run_program("/bin/rm", {"-rf", d.base}, {});
}

// Built-ins 110, 111, 263, 269 and 271 on objects of the knowledge base and
// on table rows.
TEST(TableRowsRun, ObjectBuiltInsOnObjectsAndRows) {
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_objets.txt", "table-objets");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/objets.db";
  sqlite(db,
         "create table t(id integer primary key, val integer); insert into t values(1, 9), "
         "(2, 4);");
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find("tries: [[c2,1],[c3,2],[c1,3]]\n"
                       "valeurs: [3,1,2]\n"
                       "longueur: 1\n"
                       "modele: [0,[3,1,2]]\n"
                       "banque: 1\n"
                       "prise: 1\n"
                       "apres: [1,2]\n"
                       "modele refuse: 1\n"
                       "rangees: [[[rangee,0,1],\"4\"],[[rangee,0,0],\"9\"]]\n"
                       "rangees apres: [\"4\"]\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(sqlite(db, "select * from t;"), "2|4\n");
  run_program("/bin/rm", {"-rf", d.base}, {});
}

}  // namespace
