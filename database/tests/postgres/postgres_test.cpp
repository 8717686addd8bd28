// The ODBC layer on PostgreSQL through psqlodbc: a private cluster started
// once per run (initdb and pg_ctl, as the postgres account when run as root)
// in a 0700 directory, reached by its socket only with a password made for
// the run; psql is the oracle.
#include "database/tests/postgres/cluster.h"

namespace {

class Postgres : public OnCluster<OdbcTest> {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    connect("pg");
  }
  // Connects the object to the private cluster on a connection whose
  // statements the server prepares.
  qel_res connecte_prepare_serveur(Value* objet) {
    Value forme = *qel_odbc_atome(kOdbcFormeB);
    return qel_odbc_connexion(kCtxEngine, objet,
                              str(std::string("DRIVER=") + kPilotePg + ";Servername=" +
                                  g_grappe.dossier + ";Database=postgres;UseServerSidePrepare=1"),
                              str(kUtilisateur), str(g_grappe.motdepasse), &forme);
  }
};

TEST_F(Postgres, ColumnsConvertAndTheCatalogTypesThem) {
  psql(
      "drop table if exists conv; create table conv(n bigint, i integer, c char(4), v "
      "varchar(10), r real, t text);"
      "insert into conv values (40000, -32768, '    ', 'é', 1.5, repeat('z', 1000)),"
      "(5000000000, null, 'ab', null, null, null);");
  OdbcInstruction* s = nullptr;
  Value issue = kFreeValue;
  ASSERT_EQ(qel_odbc_statement(kCtxEngine, base_, &s, &issue), qel_res_ok) << trace();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(qel_odbc_execute(s, "select n, i, c, v, t from conv order by n", {}), qel_res_ok);
  const u32 types[] = {kPredefTypeEntier, kPredefTypeEntier, kPredefTypeChaine, kPredefTypeChaine,
                       kPredefTypeChaine};
  Value dix = val_entier(10);
  for (u32 i = 0; i < 5; ++i)
    ASSERT_EQ(qel_odbc_bind_column(s, i, predef(types[i]), &dix), qel_res_ok);
  std::string lu;
  for (u32 fin = 0;;) {
    ASSERT_EQ(qel_odbc_fetch(s, &fin), qel_res_ok);
    if (fin) break;
    for (u32 i = 0; i < 5; ++i) {
      Value v = kFreeValue;
      const qel_res r = qel_odbc_cell_value(kCtxEngine, s, i, &v, predef(types[i]));
      lu +=
          (r == qel_res_ok ? (v.tag == qel_tag_chaine && std::string(string_text(v)).size() == 1000
                                  ? std::string("mille")
                                  : imprime(&v))
                           : "#" + std::to_string(r)) +
          "|";
      release_value(&v);
    }
  }
  qel_odbc_close_cursor(s);
  EXPECT_EQ(lu, "40000|-32768|\"\"|\"\xE9\"|mille|$+@5000000000$|#0|\"ab\"|\"\"|\"\"|");
  Value* cols = free_value();
  ASSERT_EQ(qel_odbc_list_tables(kCtxEngine, base_, str("conv"), cols, free_value()), qel_res_ok);
  EXPECT_EQ(imprime(cols).find("[\"n\",entier,"), 1u) << imprime(cols);
  EXPECT_NE(imprime(cols).find("[\"t\",texte,"), std::string::npos) << imprime(cols);
  qel_odbc_end_all();
}

// The refused statement is undone alone; the server's transaction goes on
// and the message's other writes are committed.
TEST_F(Postgres, AMissingTableIsTracedAndUndoneAlone) {
  psql("drop table if exists moitie; create table moitie(a integer);");
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into moitie values (1)", {}),
            qel_res_ok)
      << trace();
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into absente values (2)", {}),
            qel_res_echec);
  EXPECT_NE(trace().find("42P01: "), std::string::npos) << trace();
  Value deux = val_entier(2);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into moitie values (?)", {&deux}),
            qel_res_ok)
      << trace();
  qel_odbc_end_all();
  EXPECT_EQ(psql("select a from moitie order by a;"), "1\n2\n");
  EXPECT_EQ(trace().find(g_grappe.motdepasse), std::string::npos);
}

// The statements the session holds prepared on the server, read on the
// object's own connection in the current message.
long preparees_serveur(Value* objet) {
  OdbcInstruction* s = nullptr;
  Value issue = kFreeValue;
  if (qel_odbc_statement(kCtxEngine, objet, &s, &issue) != qel_res_ok || !s ||
      qel_odbc_execute(s, "select count(*) from pg_prepared_statements", {}) != qel_res_ok)
    return -1;
  Value entier = *predef(kPredefTypeEntier), n = kFreeValue;
  u32 fin = 1;
  const bool lu = qel_odbc_bind_column(s, 0, &entier, &kFreeValue) == qel_res_ok &&
                  qel_odbc_fetch(s, &fin) == qel_res_ok && !fin &&
                  qel_odbc_cell_value(kCtxEngine, s, 0, &n, &entier) == qel_res_ok;
  qel_odbc_close_cursor(s);
  return lu ? static_cast<long>(n.data) : -1;
}

// Statements with bound values go with their values written in by the
// driver, so that its savepoint renewal travels with each one (a round trip
// a statement, not two) and nothing stays prepared on the server; quotes in
// a value stay data, and a failing statement is still undone alone. A
// connection string that chooses the server's preparation keeps it.
TEST_F(Postgres, BoundStatementsGoUnpreparedUnlessTheSourceChooses) {
  psql("drop table if exists rt; create table rt(a integer primary key, s text);");
  Value un = val_entier(1), deux = val_entier(2);
  Value* quote = str("x'); drop table rt; --");
  const char* insere = "insert into rt values (?, ?)";
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, insere, {&un, quote}), qel_res_ok)
      << trace();
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, insere, {&un, str("double")}),
            qel_res_echec);
  EXPECT_NE(trace().find("23505: "), std::string::npos) << trace();
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, insere, {&deux, str("z")}), qel_res_ok)
      << trace();
  EXPECT_EQ(preparees_serveur(base_), 0);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select a, s from rt order by a;"), "1|x'); drop table rt; --\n2|z\n");

  Value* choisi = atom("pg_prepare");
  ASSERT_EQ(connecte_prepare_serveur(choisi), qel_res_ok);
  Value trois = val_entier(3);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, choisi, insere, {&trois, str("w")}), qel_res_ok)
      << trace();
  EXPECT_GT(preparees_serveur(choisi), 0);
  qel_odbc_end_all();
  EXPECT_EQ(psql("select count(*) from rt;"), "3\n");
}

// A text run again keeps its values bound: each run's values reach the rows,
// whether the driver writes them into the text or the server prepared it,
// as they change kind, become NULL, or keep or change their length.
TEST_F(Postgres, ATextRunAgainStoresEachRunsValues) {
  Value* prepare = atom("pg_valeurs");
  ASSERT_EQ(connecte_prepare_serveur(prepare), qel_res_ok);
  for (Value* o : {base_, prepare}) {
    psql(
        "drop table if exists rv; create table rv(a integer primary key, n double precision, "
        "s text);");
    Value deux_et_demi = kFreeValue, trois_quarts = kFreeValue;
    qel_unifie_reel(kCtxEngine, &deux_et_demi, 2.5);
    qel_unifie_reel(kCtxEngine, &trois_quarts, 3.25);
    const Value cinq = val_entier(5), six = val_entier(6), sept = val_long(70000);
    const std::vector<std::pair<const Value*, const Value*>> runs = {
        {&cinq, str("ab")},           {&six, str("cd")},
        {&deux_et_demi, &kFreeValue}, {&trois_quarts, str("longer text")},
        {&kFreeValue, str("xy")},     {&sept, str("zw")}};
    for (size_t i = 0; i < runs.size(); ++i) {
      Value a = val_long(static_cast<i32>(i + 1));
      EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into rv values (?, ?, ?)",
                                        {&a, runs[i].first, runs[i].second}),
                qel_res_ok)
          << "run " << i + 1 << trace();
    }
    qel_odbc_end_all();
    EXPECT_EQ(psql("select a, coalesce(n::text, '-'), coalesce(s, '-') from rv order by a;"),
              "1|5|ab\n2|6|cd\n3|2.5|-\n4|3.25|longer text\n5|-|xy\n6|70000|zw\n");
    release_value(&deux_et_demi);
    release_value(&trois_quarts);
  }
}

TEST_F(Postgres, ATerminatedBackendAnswers0AndTheNextMessageReconnects) {
  psql("drop table if exists vie; create table vie(a integer);");
  ASSERT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into vie values (1)", {}),
            qel_res_ok);
  psql(
      "select pg_terminate_backend(pid) from pg_stat_activity where datname = 'postgres' and "
      "pid <> pg_backend_pid() and backend_type = 'client backend';");
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into vie values (2)", {}),
            qel_res_echec);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into vie values (3)", {}),
            qel_res_echec);
  qel_odbc_end_all();
  EXPECT_EQ(slot(base_, kOdbcEnv), nullptr);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, base_, "insert into vie values (4)", {}),
            qel_res_ok)
      << trace();
  qel_odbc_end_all();
  EXPECT_EQ(psql("select a from vie;"), "4\n");
}

// The workshop script run by Pelvorn in batch mode on the cluster, reached
// through a data source whose section holds the run's credentials (so they
// are never on a command line): the classes and the link are mapped and the
// catalog describes PostgreSQL's own types.
TEST(PostgresRun, BatchScriptMapsClassesAndALinkAndListsTables) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(
      "drop table if exists cars; drop table if exists owners;"
      "create table cars(id integer, brand varchar(20), year bigint, owner_id integer, bought "
      "date); create table owners(id integer, name text);");
  const std::string ini = dossier_odbc() + "/odbc.ini";
  write_file(ini, read_file(ini) + "[pgrun]\nDriver=" + kPilotePg + "\nServername=" +
                      g_grappe.dossier + "\nDatabase=postgres\nUsername=" + kUtilisateur +
                      "\nPassword=" + g_grappe.motdepasse + "\n");
  std::string racine = dossier_odbc() + "/run-XXXXXX";
  ASSERT_NE(mkdtemp(racine.data()), nullptr);
  const std::string tmp = racine + "/tmp", prog = racine + "/prog";
  for (const std::string& x : {tmp, prog}) mkdir(x.c_str(), 0700);
  run_program(QEL_QVO_TOOL,
              {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_DB_SCRIPTS "/odbc_atelier.txt"}, {});
  run_program("/bin/cp", {std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", prog}, {});
  const ProgramExit e =
      run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "DSN=pgrun"},
                  {.cwd = racine,
                   .env = {"TMPDIR=" + tmp, "LANG=C", "LC_ALL=", "PATH=/usr/bin:/bin",
                           "ODBCSYSINI=" + dossier_odbc(), "ODBCINI=" + ini}});
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(tmp + "/pelvorn.txt");
  // Sizes are the driver's: octets for the integer types, its longest
  // varchar for an unbounded text. Other tests' tables may be listed too.
  for (const char* attendu :
       {"voiture: [atelier,\"car_\",\"id\",odbc_colonne,entier,entier,4]\n",
        "marque: [[atelier,voiture,\"brand\",odbc_colonne,texte,texte,20]]\n",
        "voitures: "
        "[[odbc_cle_referencee,proprietaire,voiture,possesseur,\"owner_id\",atelier,y]]\n",
        "tables: [true,[[\"cars\",\"\",[[\"id\",entier,4,\"\"],[\"brand\",texte,20,\"\"],"
        "[\"year\",entier,8,\"\"],[\"owner_id\",entier,4,\"\"]]],",
        "[\"owners\",\"\",[[\"id\",entier,4,\"\"],[\"name\",texte,8190,\"\"]]]"})
    EXPECT_NE(trace.find(attendu), std::string::npos) << attendu << "\n" << trace;
  EXPECT_EQ(trace.find(g_grappe.motdepasse), std::string::npos);
}

}  // namespace
