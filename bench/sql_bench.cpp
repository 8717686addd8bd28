// Instances of a mapped class kept in SQLite, phase by phase, against the
// sqlite3 C API doing the same work:
//   Mapped_Insere     creation of each instance (its INSERT) and the writes of
//                     its three slots (their UPDATEs), one message;
//   Mapped_Charge     built-in 388 attaching every row as an unread instance,
//                     then 389 reading them;
//   Sqlite_Insere     the same instances and slot writes on a class without a
//                     table, and a prepared INSERT per row, one transaction;
//   Sqlite_Charge     a SELECT making the same instances by the same calls;
//   Odbc_Insere/Charge the ODBC layer alone (prepared INSERT with bound
//                     parameters, one transaction; SELECT read by SQLGetData),
//                     the driver's share.
// Member lists hold 8000 instances per class and bank, so the rows are 8000.
// Run with --benchmark_enable_random_interleaving=true; the minimum is
// reported beside the median.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_startup.h"
#include "bench/db_bench.h"
#include "bench/odbc_peer.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/odbc_instances.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/odbc_loader.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"

namespace {

constexpr int kLignes = 8000;
constexpr int kRepetitions = 5;
constexpr const char* kPilote = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kTable =
    "create table t(id integer primary key, n integer, x real, s text);"
    "create table u(id integer primary key, n integer, x real, s text);"
    "pragma journal_mode=delete;";
constexpr SQLLEN kTexte = 64;

std::string g_db;
Value g_connexion = kFreeValue;
DbInstances g_i;

std::string source() { return std::string("DRIVER=") + kPilote + ";Database=" + g_db; }

bool sqlite_cli(const std::string& sql) {
  return system(("sqlite3 '" + g_db + "' \"" + sql + "\"").c_str()) == 0;
}

bool demarre() {
  static const bool pret = [] {
    char dossier[] = "/tmp/qel-sql-bench-XXXXXX";
    if (!mkdtemp(dossier) || !bench_demarre_systeme()) return false;
    g_db = std::string(dossier) + "/b.db";
    if (!sqlite_cli(kTable)) return false;
    if (!db_definit_instances(&g_i, "ligne_sql", "ligne_c", "L", "C", kLignes)) return false;
    Value texte_source = db_chaine(source());
    Value vide = db_chaine(""), forme = *qel_odbc_atome(kOdbcFormeB);
    // A connection name of its own: the table benchmarks of the same binary
    // connect another database, and a shared name would send one's
    // statements to the other's file.
    g_connexion = db_atome("base_sql");
    if (qel_odbc_connexion(kCtxEngine, &g_connexion, &texte_source, &vide, &vide, &forme) !=
        qel_res_ok)
      return false;
    return db_lie_instances(&g_i, &g_connexion, "t", "L");
  }();
  return pret;
}

// The rows of t holding the values ecrit_slots wrote, read by sqlite3.
int lignes_t() {
  FILE* f = popen(("sqlite3 '" + g_db +
                   "' \"select count(*) from t where n = id and x = id * 0.25 and s = 'capteur ' "
                   "|| id;\"")
                      .c_str(),
                  "r");
  if (!f) return -1;
  int n = -1;
  if (std::fscanf(f, "%d", &n) != 1) n = -1;
  pclose(f);
  return n;
}

void BM_Mapped_Insere(benchmark::State& state) {
  if (!demarre() || !sqlite_cli("delete from t")) return state.SkipWithError("start-up failed");
  for (auto _ : state) {
    for (int i = 0; i < kLignes; ++i) {
      if (!db_cree_instance(&g_i, true, i)) return state.SkipWithError("insert failed");
    }
    qel_odbc_end_all();
    state.PauseTiming();
    const bool ecrites = lignes_t() == kLignes;
    db_oublie(g_i.noms_mappes);
    sqlite_cli("delete from t");
    state.ResumeTiming();
    if (!ecrites) return state.SkipWithError("rows not written");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

// The table the loads read, filled by the CLI before each run (the insert
// benchmarks empty it).
bool remplit_t() {
  return sqlite_cli(
      "delete from t; with recursive k(i) as (select 0 union all select i + 1 from k where i < " +
      std::to_string(kLignes - 1) +
      ") insert into t select i, i, i * 0.25, 'capteur ' || i from k;");
}

void BM_Mapped_Charge(benchmark::State& state) {
  if (!demarre() || !remplit_t()) return state.SkipWithError("start-up failed");
  db_charge_mappees(state, &g_i, &g_connexion, kLignes);
}

sqlite3* ouvre() {
  sqlite3* db = nullptr;
  if (sqlite3_open(g_db.c_str(), &db) != SQLITE_OK) return nullptr;
  return db;
}

void BM_Sqlite_Insere(benchmark::State& state) {
  sqlite3* db = demarre() ? ouvre() : nullptr;
  if (!db) return state.SkipWithError("start-up failed");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "insert into u values (?, ?, ?, ?)", -1, &ins, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (int i = 0; i < kLignes; ++i) {
      if (!db_cree_instance(&g_i, false, i)) return state.SkipWithError("instance failed");
      const std::string s = db_texte_de(i);
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, i);
      sqlite3_bind_double(ins, 3, db_reel_de(i));
      sqlite3_bind_text(ins, 4, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) return state.SkipWithError("insert failed");
      sqlite3_reset(ins);
    }
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
      return state.SkipWithError("commit failed");
    state.PauseTiming();
    db_oublie(g_i.noms_libres);
    sqlite3_exec(db, "delete from u", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

void BM_Sqlite_Charge(benchmark::State& state) {
  sqlite3* db = demarre() && remplit_t() ? ouvre() : nullptr;
  if (!db) return state.SkipWithError("start-up failed");
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "select id, n, x, s from t", -1, &sel, nullptr);
  for (auto _ : state) {
    int lues = 0;
    for (; sqlite3_step(sel) == SQLITE_ROW; ++lues) {
      const int i = sqlite3_column_int(sel, 0);
      Value* nom = &g_i.noms_libres[static_cast<size_t>(i)];
      const qel_res r =
          db_instance_de_ligne(&g_i, nom, sqlite3_column_int(sel, 1), sqlite3_column_double(sel, 2),
                               reinterpret_cast<const char*>(sqlite3_column_text(sel, 3)));
      if (r != qel_res_ok) return state.SkipWithError("instance failed");
    }
    sqlite3_reset(sel);
    state.PauseTiming();
    db_oublie(g_i.noms_libres);
    state.ResumeTiming();
    if (lues != kLignes) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
  sqlite3_finalize(sel);
  sqlite3_close(db);
}

void BM_Odbc_Insere(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  OdbcPeer o(source(), false);
  o.prepare("insert into u values (?, ?, ?, ?)");
  SQLINTEGER id = 0, n = 0;
  double x = 0;
  char s[kTexte];
  SQLLEN longueur = 0;
  o.api->bind_parameter(o.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  o.api->bind_parameter(o.h, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr);
  o.api->bind_parameter(o.h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &x, 0, nullptr);
  o.api->bind_parameter(o.h, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kTexte, 0, s, kTexte,
                        &longueur);
  for (auto _ : state) {
    for (int i = 0; i < kLignes; ++i) {
      id = n = i;
      x = db_reel_de(i);
      const std::string t = db_texte_de(i);
      std::copy(t.begin(), t.end() + 1, s);
      longueur = static_cast<SQLLEN>(t.size());
      if (!SQL_SUCCEEDED(o.api->execute(o.h))) return state.SkipWithError("insert failed");
    }
    if (!SQL_SUCCEEDED(o.api->end_tran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT)))
      return state.SkipWithError("commit failed");
    state.PauseTiming();
    sqlite_cli("delete from u");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

void BM_Odbc_Charge(benchmark::State& state) {
  if (!demarre() || !remplit_t()) return state.SkipWithError("start-up failed");
  OdbcPeer o(source());
  char s[kTexte];
  for (auto _ : state) {
    o.direct("select id, n, x, s from t");
    int lues = 0;
    for (; o.api->fetch(o.h) == SQL_SUCCESS; ++lues) {
      SQLINTEGER id = 0, n = 0;
      double x = 0;
      SQLLEN ind = 0;
      o.api->get_data(o.h, 1, SQL_C_SLONG, &id, 0, &ind);
      o.api->get_data(o.h, 2, SQL_C_SLONG, &n, 0, &ind);
      o.api->get_data(o.h, 3, SQL_C_DOUBLE, &x, 0, &ind);
      o.api->get_data(o.h, 4, SQL_C_CHAR, s, kTexte, &ind);
      benchmark::DoNotOptimize(s);
    }
    o.api->close_cursor(o.h);
    if (lues != kLignes) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

#define QEL_SQL_BENCH(f) QEL_DB_BENCH(f, kRepetitions)

QEL_SQL_BENCH(BM_Mapped_Insere);
QEL_SQL_BENCH(BM_Sqlite_Insere);
QEL_SQL_BENCH(BM_Odbc_Insere);
QEL_SQL_BENCH(BM_Mapped_Charge);
QEL_SQL_BENCH(BM_Sqlite_Charge);
QEL_SQL_BENCH(BM_Odbc_Charge);

}  // namespace
