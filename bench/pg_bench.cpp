// The database benchmarks on PostgreSQL, a private cluster started for the
// run (as the PostgreSQL tests start theirs), against libpq's C loop doing
// the same work:
//   Pg_2397_Remplit / Pg_Libpq_Boucle   a bank of a table-backed class filled
//                 from 5 000 rows of 10 columns, against PQexec of the same
//                 SELECT reading every value;
//   Pg_Mapped_Charge / Pg_Libpq_Charge  built-in 388 then 389 on a mapped
//                 class, against PQexec of the rows making the same instances
//                 by the same calls;
//   Pg_Mapped_Insere / Pg_Libpq_Insere  creation and three slot writes per
//                 instance of a mapped class, one message, against the same
//                 instance work and a prepared INSERT per row (PQexecPrepared),
//                 one transaction.
// Skipped, with the reason, when the server binaries are absent. Run with
// --benchmark_enable_random_interleaving=true; the minimum is reported
// beside the median.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "bench/bench_startup.h"
#include "bench/db_bench.h"
#include "database/odbc_instances.h"
#include "database/table_banks.h"
#include "database/tests/postgres/pg_cluster.h"

namespace {

constexpr int kBanc = 5000;
constexpr int kLignes = 8000;
constexpr int kRepetitions = 5;

// The cluster of the run, stopped when the process ends.
struct Cluster {
  Grappe g;
  std::string echec = "not started";
  ~Cluster() { pg_arrete(&g); }
};
Cluster g_cluster;
Value g_connexion = kFreeValue, g_banc = kFreeValue;
DbInstances g_i;

std::string conninfo() {
  return "host=" + g_cluster.g.dossier + " dbname=postgres user=" + kUtilisateur +
         " password=" + g_cluster.g.motdepasse;
}

// A libpq connection of the benchmark's own.
struct Pq {
  PGconn* c = PQconnectdb(conninfo().c_str());
  ~Pq() { PQfinish(c); }
  bool ok() const { return PQstatus(c) == CONNECTION_OK; }
  // Runs a statement without result rows: true when it succeeded.
  bool commande(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  // The integer a one-value query answers; -1 on failure.
  long nombre(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                       ? std::strtol(PQgetvalue(r, 0, 0), nullptr, 10)
                       : -1;
    PQclear(r);
    return n;
  }
};

bool cree_tables() {
  Pq pq;
  std::string banc = "drop table if exists banc; create table banc(c0 integer primary key";
  for (int k = 1; k < kBancColonnes; ++k) banc += ", c" + std::to_string(k) + " text";
  banc += "); insert into banc select i";
  for (int k = 1; k < kBancColonnes; ++k)
    banc += ", 'valeur ' || i || '-" + std::to_string(k) + "'";
  banc += " from generate_series(1, " + std::to_string(kBanc) + ") i;";
  return pq.ok() && pq.commande(banc) &&
         pq.commande(
             "create table t(id integer primary key, n integer, x double precision, s text);"
             "create table u(id integer primary key, n integer, x double precision, s text);");
}

bool demarre() {
  static const bool pret = [] {
    if (!bench_demarre_systeme()) {
      g_cluster.echec = "start-up failed";
      return false;
    }
    g_cluster.echec = pg_demarre(&g_cluster.g);
    if (!g_cluster.echec.empty()) return false;
    g_cluster.echec = "start-up failed";
    if (!cree_tables()) return false;
    const std::string source = std::string("DRIVER=") + kPilotePg +
                               ";Servername=" + g_cluster.g.dossier + ";Database=postgres";
    Value texte = db_chaine(source), user = db_chaine(kUtilisateur),
          mdp = db_chaine(g_cluster.g.motdepasse), forme = *qel_odbc_atome(kOdbcFormeB);
    // Names of their own: the SQLite benchmarks of the binary connect and
    // declare theirs.
    g_connexion = db_atome("base_pg");
    if (qel_odbc_connexion(kCtxEngine, &g_connexion, &texte, &user, &mdp, &forme) != qel_res_ok)
      return false;
    g_banc = db_atome("pg_ligne");
    Value zero = val_entier(0);
    if (!db_declare_banc(&g_banc, "banc", kBancColonnes) ||
        qel_table_ouvre_banque(kCtxEngine, &g_banc, &zero, &g_connexion) != qel_res_ok ||
        !db_definit_instances(&g_i, "pg_ligne_sql", "pg_ligne_c", "Q", "QC", kLignes) ||
        !db_lie_instances(&g_i, &g_connexion, "t", "Q"))
      return false;
    qel_odbc_end_all();
    g_cluster.echec.clear();
    return true;
  }();
  return pret;
}

// Skips the benchmark with the reason when the cluster or the system is not
// up.
bool pret(benchmark::State& state) {
  if (demarre()) return true;
  state.SkipWithError(("PostgreSQL benchmark skipped: " + g_cluster.echec).c_str());
  return false;
}

void BM_Pg_2397_Remplit(benchmark::State& state) {
  if (!pret(state)) return;
  for (auto _ : state) {
    Value zero = val_entier(0), conditions = kFreeValue;
    if (qel_table_interroge(kCtxEngine, &g_banc, &zero, &conditions) != qel_res_ok)
      return state.SkipWithError("query failed");
    qel_odbc_end_all();
    state.PauseTiming();
    const bool plein = db_banque_pleine(&g_banc, kBanc);
    state.ResumeTiming();
    if (!plein) return state.SkipWithError("rows not loaded");
  }
  state.SetItemsProcessed(state.iterations() * kBanc);
}

void BM_Pg_Libpq_Boucle(benchmark::State& state) {
  if (!pret(state)) return;
  Pq pq;
  const std::string sql = db_requete_banc("banc");
  for (auto _ : state) {
    PGresult* r = PQexec(pq.c, sql.c_str());
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < kBancColonnes; ++k) {
        const char* v = PQgetvalue(r, i, k);
        benchmark::DoNotOptimize(v);
      }
    PQclear(r);
    if (n != kBanc) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kBanc);
}

// The table the loads read, filled before each run (the insert benchmarks
// empty it).
bool remplit_t() {
  Pq pq;
  return pq.ok() && pq.commande(
                        "delete from t; insert into t select i, i, i * 0.25, "
                        "'capteur ' || i from generate_series(0, " +
                        std::to_string(kLignes - 1) + ") i;");
}

void BM_Pg_Mapped_Charge(benchmark::State& state) {
  if (!pret(state)) return;
  if (!remplit_t()) return state.SkipWithError("table not filled");
  db_charge_mappees(state, &g_i, &g_connexion, kLignes);
}

void BM_Pg_Libpq_Charge(benchmark::State& state) {
  if (!pret(state)) return;
  if (!remplit_t()) return state.SkipWithError("table not filled");
  Pq pq;
  for (auto _ : state) {
    PGresult* r = PQexec(pq.c, "select id, n, x, s from t");
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    for (int i = 0; i < n; ++i) {
      const long id = std::strtol(PQgetvalue(r, i, 0), nullptr, 10);
      if (id < 0 || id >= kLignes) return state.SkipWithError("unexpected row");
      if (db_instance_de_ligne(&g_i, &g_i.noms_libres[static_cast<size_t>(id)],
                               static_cast<int>(std::strtol(PQgetvalue(r, i, 1), nullptr, 10)),
                               std::strtod(PQgetvalue(r, i, 2), nullptr),
                               PQgetvalue(r, i, 3)) != qel_res_ok)
        return state.SkipWithError("instance failed");
    }
    PQclear(r);
    state.PauseTiming();
    db_oublie(g_i.noms_libres);
    state.ResumeTiming();
    if (n != kLignes) return state.SkipWithError("rows not read");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

// The rows of the table holding the values db_ecrit_slots wrote.
long lignes_ecrites(Pq* pq, const char* table) {
  return pq->nombre(std::string("select count(*) from ") + table +
                    " where n = id and x = id * 0.25 and s = 'capteur ' || id");
}

void BM_Pg_Mapped_Insere(benchmark::State& state) {
  if (!pret(state)) return;
  Pq pq;
  if (!pq.commande("delete from t")) return state.SkipWithError("table not emptied");
  for (auto _ : state) {
    for (int i = 0; i < kLignes; ++i) {
      if (!db_cree_instance(&g_i, true, i)) return state.SkipWithError("insert failed");
    }
    qel_odbc_end_all();
    state.PauseTiming();
    const bool ecrites = lignes_ecrites(&pq, "t") == kLignes;
    db_oublie(g_i.noms_mappes);
    const bool vide = pq.commande("delete from t");
    state.ResumeTiming();
    if (!ecrites || !vide) return state.SkipWithError("rows not written");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

void BM_Pg_Libpq_Insere(benchmark::State& state) {
  if (!pret(state)) return;
  Pq pq;
  PGresult* p = PQprepare(pq.c, "ins", "insert into u values ($1, $2, $3, $4)", 4, nullptr);
  const bool prepare = PQresultStatus(p) == PGRES_COMMAND_OK;
  PQclear(p);
  if (!prepare || !pq.commande("delete from u")) return state.SkipWithError("prepare failed");
  for (auto _ : state) {
    if (!pq.commande("begin")) return state.SkipWithError("begin failed");
    for (int i = 0; i < kLignes; ++i) {
      if (!db_cree_instance(&g_i, false, i)) return state.SkipWithError("instance failed");
      const std::string id = std::to_string(i), x = std::to_string(db_reel_de(i)),
                        s = db_texte_de(i);
      const char* valeurs[4] = {id.c_str(), id.c_str(), x.c_str(), s.c_str()};
      PGresult* r = PQexecPrepared(pq.c, "ins", 4, valeurs, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) return state.SkipWithError("insert failed");
    }
    if (!pq.commande("commit")) return state.SkipWithError("commit failed");
    state.PauseTiming();
    const bool ecrites = lignes_ecrites(&pq, "u") == kLignes;
    db_oublie(g_i.noms_libres);
    const bool vide = pq.commande("delete from u");
    state.ResumeTiming();
    if (!ecrites || !vide) return state.SkipWithError("rows not written");
  }
  state.SetItemsProcessed(state.iterations() * kLignes);
}

#define QEL_PG_BENCH(f) QEL_DB_BENCH(f, kRepetitions)

QEL_PG_BENCH(BM_Pg_2397_Remplit);
QEL_PG_BENCH(BM_Pg_Libpq_Boucle);
QEL_PG_BENCH(BM_Pg_Mapped_Charge);
QEL_PG_BENCH(BM_Pg_Libpq_Charge);
QEL_PG_BENCH(BM_Pg_Mapped_Insere);
QEL_PG_BENCH(BM_Pg_Libpq_Insere);

}  // namespace
