// Shared set-up of the database tests: the system brought up on the
// catalogue, a private directory with unixODBC's driver and data-source files
// (ODBCSYSINI, ODBCINI) and SQLite databases made and read with sqlite3.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtins/tests/values_fixture.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "host/tests/oracle_text.h"
#include "system/tests/program_run.h"

inline constexpr const char* kPiloteSqlite = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
inline constexpr const char* kDsn = "base_essai";

// The process's private directory, made once with its ini files; the data
// source kDsn names dsn.db there.
inline const std::string& dossier_odbc() {
  static std::string d = [] {
    const char* t = getenv("TMPDIR");
    std::string racine = std::string(t && *t ? t : "/tmp") + "/qel-odbc-XXXXXX";
    if (!mkdtemp(racine.data())) return std::string();
    // The driver stays loaded between connections: what it keeps for the
    // process stays reachable instead of showing as leaked once unloaded.
    write_file(racine + "/odbcinst.ini",
               std::string("[SQLite3]\nDriver=") + kPiloteSqlite + "\nDontDLClose=1\n");
    write_file(racine + "/odbc.ini",
               std::string("[") + kDsn + "]\nDriver=SQLite3\nDatabase=" + racine + "/dsn.db\n");
    setenv("ODBCSYSINI", racine.c_str(), 1);
    setenv("ODBCINI", (racine + "/odbc.ini").c_str(), 1);
    return racine;
  }();
  return d;
}

// Runs SQL on a SQLite database with sqlite3; its output.
inline std::string sqlite(const std::string& db, const std::string& sql) {
  const std::string f = dossier_odbc() + "/commande.sql";
  write_file(f, sql);
  return command_output("sqlite3 '" + db + "' < '" + f + "'");
}

class OdbcTest : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    ASSERT_FALSE(dossier_odbc().empty());
    static int n = 0;
    db_ = dossier_odbc() + "/t" + std::to_string(++n) + ".db";
    std::remove(db_.c_str());
    out_capture_tampon().clear();
    out_canal(3);
  }
  std::string source() const { return "DRIVER=SQLite3;Database=" + db_; }
  // A connection object named nom on the test's database.
  Value* connexion(const char* nom, const std::string& source, const char* password = "") {
    Value* o = atom(nom);
    Value forme = *qel_odbc_atome(kOdbcFormeB);
    EXPECT_EQ(qel_odbc_connexion(kCtxEngine, o, str(source), str("user"), str(password), &forme),
              qel_res_ok);
    return o;
  }
  // The Value of a slot of an object (nullptr when absent).
  static Value* slot(const Value* objet, u32 cellule) {
    Value* v = nullptr;
    return qel_get_slot(kCtxEngine, objet, qel_odbc_atome(cellule), &v) == qel_res_ok ? v : nullptr;
  }
  static std::string trace() { return out_capture_tampon(); }
  std::string db_;
};

// The printed text of a Value (as affiche_texte_valeur writes it).
inline std::string imprime(const Value* v) {
  const std::string avant = out_capture_tampon();
  out_capture_tampon().clear();
  qel_affiche_valeur(v, 1);
  std::string t = out_capture_tampon();
  out_capture_tampon() = avant;
  return t;
}

// A whole-program run of the rule script compiled into a fresh program
// directory (with the example's message file); base is empty when the
// directories cannot be made.
inline RunDirs prepare_script_run(const char* script, const std::string& tag) {
  RunDirs d = make_run_dirs(tag);
  if (d.base.empty()) return d;
  run_program(QEL_QVO_TOOL, {QEL_CATALOGUE, d.prog + "/pelvorn.qvo", script}, {});
  run_program("/bin/cp", {std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", d.prog}, {});
  return d;
}

// Runs Pelvorn in batch mode on the run's program, in its working directory,
// with the process's private ODBC files and the batch argument given.
inline ProgramExit run_batch(const RunDirs& d, const std::string& argument) {
  return run_program(
      QEL_PELVORN_BINARY, {"-d", d.prog, "-b", argument},
      {.cwd = d.work,
       .env = {"TMPDIR=" + d.tmp, "LANG=C", "LC_ALL=", "PATH=/usr/bin:/bin",
               "ODBCSYSINI=" + dossier_odbc(), "ODBCINI=" + dossier_odbc() + "/odbc.ini"}});
}
