// Whole-program run of a rule script that maps two classes and a link onto a
// SQLite database through a connection string, describes their columns from
// the catalog and lists the tables: the built Pelvorn in batch mode, its trace
// compared; and a run without the driver manager.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "database/tests/odbc_support.h"

namespace {

RunDirs prepare(const char* script) { return prepare_script_run(script, "odbc-run"); }

void nettoie(const RunDirs& d) { run_program("/bin/rm", {"-rf", d.base}, {}); }

TEST(OdbcRun, BatchScriptMapsClassesAndALinkAndListsTables) {
  const RunDirs d = prepare(QEL_DB_SCRIPTS "/odbc_atelier.txt");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/atelier.db";
  command_output(
      "sqlite3 '" + db +
      "' 'create table cars(id integer, brand varchar(20), year bigint, owner_id integer, "
      "bought date); create table owners(id integer, name text);'");
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  const std::string attendu =
      "voiture: [atelier,\"car_\",\"id\",odbc_colonne,entier,entier,10]\n"
      "marque: [[atelier,voiture,\"brand\",odbc_colonne,texte,texte,20]]\n"
      "voitures: [[odbc_cle_referencee,proprietaire,voiture,possesseur,\"owner_id\",atelier,y]]\n"
      "tables: [true,[[\"cars\",\"\",[[\"id\",entier,10,\"\"],[\"brand\",texte,20,\"\"],"
      "[\"year\",entier,20,\"\"],[\"owner_id\",entier,10,\"\"]]],"
      "[\"owners\",\"\",[[\"id\",entier,10,\"\"],[\"name\",texte,65536,\"\"]]]]]\n";
  EXPECT_NE(trace.find(attendu), std::string::npos) << trace;
  nettoie(d);
}

// Forged numbers written into a connection object's handle slots are refused
// with 10, and derniere_erreur shows that code to the rule (the call itself
// fails); the connection's own numbers put back work again.
TEST(OdbcRun, ForgedConnectionNumbersAreRefusedAndTheCodeReachesTheRule) {
  const RunDirs d = prepare(QEL_DB_SCRIPTS "/odbc_numeros.txt");
  ASSERT_FALSE(d.base.empty());
  const std::string db = d.work + "/pieces.db";
  command_output("sqlite3 '" + db + "' 'create table pieces(id integer, nom text);'");
  const ProgramExit e = run_batch(d, "DRIVER=SQLite3;Database=" + db);
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_EQ(trace.find("malgre"), std::string::npos) << trace;
  // One line of each call per forged number, each with code 10.
  for (const char* ligne : {"tables: 10\n", "colonnes: 10\n"}) {
    size_t n = 0;
    for (size_t p = trace.find(ligne); p != std::string::npos; p = trace.find(ligne, p + 1)) ++n;
    EXPECT_EQ(n, 9u) << ligne << trace;
  }
  EXPECT_NE(trace.find("apres: [true,[[\"pieces\",\"\",[[\"id\",entier,10,\"\"],[\"nom\",texte,"),
            std::string::npos)
      << trace;
  nettoie(d);
}

}  // namespace
