// Filling a bank of a table-backed class: built-in 2397 reading 5 000 rows of
// 10 columns from SQLite, against a plain ODBC loop (SQLExecDirect, SQLFetch,
// SQLGetData of every column) on the same SELECT and against the sqlite3 C
// API reading every column as text; and writing a bank: built-in
// 2398 writing 1 000 changed rows, against the same prepared UPDATE run in a
// plain ODBC loop, each in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_startup.h"
#include "bench/db_bench.h"
#include "bench/odbc_peer.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/table_banks.h"
#include "database/table_declare.h"
#include "database/table_records.h"
#include "database/table_slots.h"
#include "database/table_sync.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/odbc_loader.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "system/engine_init.h"

namespace {

constexpr int kLignes = 5000;
constexpr int kColonnes = kBancColonnes;
constexpr const char* kPilote = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr SQLLEN kTampon = 256;
constexpr int kEcrites = 1000;
constexpr u32 kSelEcrire = 13;

std::string g_source;
std::string g_db;
// Rounds of both writing benchmarks, counted across their runs so that
// every round writes texts no earlier round wrote.
int g_tour = 0;
Value g_classe = kFreeValue;
Value g_ecrite = kFreeValue;
Value g_connexion = kFreeValue;

bool cree_base() {
  char dossier[] = "/tmp/qel-table-bench-XXXXXX";
  if (!mkdtemp(dossier)) return false;
  const std::string db = std::string(dossier) + "/t.db";
  g_db = db;
  std::string sql = "create table t(c0 integer";
  for (int k = 1; k < kColonnes; ++k) sql += ", c" + std::to_string(k) + " text";
  sql += "); with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
         std::to_string(kLignes) + ") insert into t select i";
  for (int k = 1; k < kColonnes; ++k) sql += ", 'valeur ' || i || '-" + std::to_string(k) + "'";
  // The rows a CTE makes serve its own statement only: u has one of its own.
  sql +=
      " from n; create table u(c0 integer primary key, c1 text); with recursive n(i) as "
      "(select 1 union all select i + 1 from n where i < " +
      std::to_string(kEcrites) + ") insert into u select i, 'x' from n;";
  const std::string f = std::string(dossier) + "/t.sql";
  std::ofstream(f) << sql;
  if (system(("sqlite3 '" + db + "' < '" + f + "'").c_str()) != 0) return false;
  g_source = std::string("DRIVER=") + kPilote + ";Database=" + db;
  return true;
}

bool demarre() {
  static const bool pret = [] {
    // The system is brought up once per process, whichever benchmark of the
    // binary runs first: a second start would wipe the object memory the
    // others' classes and connections live in.
    if (!bench_demarre_systeme() || !cree_base()) return false;
    g_classe = db_atome("ligne");
    g_ecrite = db_atome("ecrite");
    if (!db_declare_banc(&g_classe, "t", kColonnes) || !db_declare_banc(&g_ecrite, "u", 2))
      return false;
    Value source = kFreeValue, vide = kFreeValue, forme = *qel_odbc_atome(kOdbcFormeB);
    // A name of its own: the mapped-class benchmarks connect another database.
    qel_atome_depuis_texte(&g_connexion, "base_table");
    qel_unifie_chaine(kCtxEngine, &source, g_source.c_str());
    qel_unifie_chaine(kCtxEngine, &vide, "");
    if (qel_odbc_connexion(kCtxEngine, &g_connexion, &source, &vide, &vide, &forme) != qel_res_ok)
      return false;
    Value zero = val_entier(0), conditions = kFreeValue;
    const bool ouvertes =
        qel_table_ouvre_banque(kCtxEngine, &g_classe, &zero, &g_connexion) == qel_res_ok &&
        qel_table_ouvre_banque(kCtxEngine, &g_ecrite, &zero, &g_connexion) == qel_res_ok &&
        qel_table_interroge(kCtxEngine, &g_ecrite, &zero, &conditions) == qel_res_ok;
    // The query's transaction ends here: left open, it would keep the plain
    // loop's connection from writing u when that loop runs first.
    qel_odbc_end_all();
    return ouvertes;
  }();
  return pret;
}

void BM_2397_Remplit(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  for (auto _ : state) {
    Value zero = val_entier(0), conditions = kFreeValue;
    if (qel_table_interroge(kCtxEngine, &g_classe, &zero, &conditions) != qel_res_ok)
      return state.SkipWithError("query failed");
    qel_odbc_end_all();
    state.PauseTiming();
    const bool plein = db_banque_pleine(&g_classe, kLignes);
    state.ResumeTiming();
    if (!plein) return state.SkipWithError("rows not loaded");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

// The same SELECT on a connection of its own, every column read whole as
// text into a buffer.
void BM_Odbc_BoucleSimple(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  OdbcPeer o(g_source);
  const HostOdbc* api = o.api;
  SQLHSTMT h = o.h;
  std::string sql = db_requete_banc("t");
  char tampon[kTampon];
  for (auto _ : state) {
    api->exec_direct(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    int lues = 0;
    for (; api->fetch(h) == SQL_SUCCESS; ++lues) {
      for (SQLUSMALLINT k = 1; k <= kColonnes; ++k) {
        SQLLEN ind = 0;
        api->get_data(h, k, SQL_C_CHAR, tampon, kTampon, &ind);
        benchmark::DoNotOptimize(tampon);
      }
    }
    api->close_cursor(h);
    if (lues != kLignes) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

// The same SELECT through the sqlite3 C API, every column read as text: the
// C program the bank fill is measured against.
void BM_Sqlite_BoucleSimple(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (!demarre() || sqlite3_open(g_db.c_str(), &db) != SQLITE_OK)
    return state.SkipWithError("start-up failed");
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, db_requete_banc("t").c_str(), -1, &sel, nullptr);
  for (auto _ : state) {
    int lues = 0;
    for (; sqlite3_step(sel) == SQLITE_ROW; ++lues)
      for (int k = 0; k < kColonnes; ++k) {
        const unsigned char* v = sqlite3_column_text(sel, k);
        benchmark::DoNotOptimize(v);
      }
    sqlite3_reset(sel);
    if (lues != kLignes) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
  sqlite3_finalize(sel);
  sqlite3_close(db);
}

// The rows of u whose c1 holds the text the side wrote in the round (prefix
// v for 2398, w for the plain loop), read by sqlite3: both sides must have
// written the same 1 000 rows.
int lignes_ecrites(char cote, int tour) {
  const std::string sql = "select count(*) from u where c1 like '" + std::string(1, cote) +
                          std::to_string(tour) + "-%' and c1 = '" + std::string(1, cote) +
                          std::to_string(tour) + "-' || (c0 - 1);";
  FILE* f = popen(("sqlite3 '" + g_db + "' \"" + sql + "\"").c_str(), "r");
  if (!f) return -1;
  int n = -1;
  if (std::fscanf(f, "%d", &n) != 1) n = -1;
  pclose(f);
  return n;
}

// Changes column c1 of every row of the written bank (not timed).
bool change_lignes(int tour) {
  Value c1 = kFreeValue;
  qel_atome_depuis_texte(&c1, "c1");
  for (int i = 0; i < kEcrites; ++i) {
    Value inst = kFreeValue, v = kFreeValue, zero = val_entier(0), ligne = val_long(i);
    qel_liste_3(kCtxEngine, &inst, &g_ecrite, &zero, &ligne);
    qel_unifie_chaine(kCtxEngine, &v,
                      ("v" + std::to_string(tour) + "-" + std::to_string(i)).c_str());
    const qel_res r = qel_table_envoie(kCtxEngine, &inst, &c1, kSelEcrire, &v);
    release_value(&inst);
    release_value(&v);
    if (r != qel_res_ok) return false;
  }
  return true;
}

void BM_2398_Ecrit(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  int tour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tour = ++g_tour;
    const bool pret = change_lignes(tour);
    state.ResumeTiming();
    if (!pret) return state.SkipWithError("slot write failed");
    Value zero = val_entier(0), extra = kFreeValue, ecrit = kFreeValue;
    if (qel_table_synchronise_banque(kCtxEngine, &g_ecrite, &zero, &extra, &ecrit) != qel_res_ok)
      return state.SkipWithError("bank write failed");
    qel_odbc_end_all();
  }
  if (lignes_ecrites('v', tour) != kEcrites) return state.SkipWithError("rows not written");
  state.SetItemsProcessed(state.iterations() * kEcrites);
}

// The same UPDATE prepared once on a connection of its own, run for every
// row with its two parameters bound, then committed.
void BM_Odbc_UpdatePrepare(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  OdbcPeer o(g_source, false);
  const HostOdbc* api = o.api;
  SQLHSTMT h = o.h;
  std::string sql = "UPDATE u SET c1=? WHERE c0=?";
  if (!SQL_SUCCEEDED(api->prepare(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
    return state.SkipWithError("prepare failed");
  char texte[kTampon];
  SQLLEN longueur = 0, ind_cle = 0;
  SQLBIGINT cle = 0;
  api->bind_parameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kTampon, 0, texte, kTampon,
                      &longueur);
  api->bind_parameter(h, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &cle, 0, &ind_cle);
  int tour = 0;
  for (auto _ : state) {
    tour = ++g_tour;
    for (int i = 0; i < kEcrites; ++i) {
      longueur = std::snprintf(texte, sizeof texte, "w%d-%d", tour, i);
      cle = i + 1;
      SQLLEN n = 0;
      if (!SQL_SUCCEEDED(api->execute(h)) || !SQL_SUCCEEDED(api->row_count(h, &n)) || n != 1)
        return state.SkipWithError("update failed");
    }
    api->end_tran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT);
  }
  if (lignes_ecrites('w', tour) != kEcrites) return state.SkipWithError("rows not written");
  state.SetItemsProcessed(state.iterations() * kEcrites);
}

// Each run repeated, its minimum reported beside the median.
#define QEL_TABLE_BENCH(f) \
  BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", db_minimum)

QEL_TABLE_BENCH(BM_2397_Remplit);
QEL_TABLE_BENCH(BM_Odbc_BoucleSimple);
QEL_TABLE_BENCH(BM_Sqlite_BoucleSimple);
QEL_TABLE_BENCH(BM_2398_Ecrit);
QEL_TABLE_BENCH(BM_Odbc_UpdatePrepare);

}  // namespace
