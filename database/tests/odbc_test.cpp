// The ODBC layer on SQLite: connecting by data-source name and by connection
// string, checked handles, conversions of fetched columns, the catalog,
// transactions per message, diagnostics and the password's privacy.
#include <string>
#include <vector>

#include "database/odbc_instances.h"
#include "database/tests/odbc_support.h"
#include "engine/memory/handles.h"
#include "host/odbc_loader.h"

// Connecting by data-source name, the SQLite driver reads the ini files
// through the driver manager's ini library and keeps what it read after that
// library is unloaded: outside memory, not ours to free. Stacks are unwound
// through the uninstrumented driver so that the suppression sees it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsqlite3odbc.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using Odbc = OdbcTest;

// Reads every row of a query on the statement as printed Values, one type
// per column (string columns bound with the given size).
std::vector<std::string> lignes(OdbcInstruction* s, const char* sql, const std::vector<u32>& types,
                                const Value* taille, qel_res* code) {
  // Runs the query, binds each column with its type, then fetches until the end flag and reads
  // every cell, joining cells with "|". A cell that fails prints as "#" and its code instead of
  // its value. A failure that would stop everything leaves its code in *code, and the rows read up
  // to that point are still returned.
  std::vector<std::string> out;
  *code = qel_odbc_execute(s, sql, {});
  for (u32 i = 0; *code == qel_res_ok && i < types.size(); ++i)
    *code = qel_odbc_bind_column(s, i, predef(types[i]), taille);
  for (u32 fin = 0; *code == qel_res_ok;) {
    *code = qel_odbc_fetch(s, &fin);
    if (fin || *code != qel_res_ok) break;
    std::string ligne;
    for (u32 i = 0; *code == qel_res_ok && i < types.size(); ++i) {
      Value v = kFreeValue;
      *code = qel_odbc_cell_value(kCtxEngine, s, i, &v, predef(types[i]));
      // No separator comes before the first cell. A NULL integer cell fails with qel_res_echec and
      // prints as "#0", as the expected rows below show.
      ligne += (i ? "|" : "") + (*code == qel_res_ok ? imprime(&v) : "#" + std::to_string(*code));
      // qel_res_echec fails only the cell: resetting it to ok lets the rest of the row and the
      // later rows be read. Any other code ends both loops.
      if (*code == qel_res_echec) *code = qel_res_ok;
      // Released on every cell, whether it failed or not, so that a failing cell does not keep a
      // value.
      release_value(&v);
    }
    out.push_back(ligne);
  }
  // The cursor is closed even after an error, so that the same statement can be executed again by
  // the next call.
  qel_odbc_close_cursor(s);
  return out;
}

// The connection object only records its source until the first statement. The statement then
// fills the env, connection and statement slots, and disconnecting clears all three. The kDsn
// source is read through the ini files, and source() is a connection string.
TEST_F(Odbc, ConnectsByDataSourceNameAndByConnectionStringAndReconnectsAfterDisconnect) {
  sqlite(dossier_odbc() + "/dsn.db", "create table if not exists t(a integer);");
  for (const std::string& src : {std::string(kDsn), source()}) {
    Value* o = connexion("base", src);
    // connexion() stores the source without making any ODBC handle.
    EXPECT_EQ(slot(o, kOdbcEnv), nullptr) << "no connection before the first statement";
    OdbcInstruction* s = nullptr;
    Value issue = kFreeValue;
    ASSERT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_ok) << trace();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(issue.data, obj_atom(kObjOui)->data);
    ASSERT_NE(slot(o, kOdbcEnv), nullptr);
    const Value h = *slot(o, kOdbcConnexion);
    EXPECT_EQ(h.tag, qel_tag_long);
    // The statement slot carries the same handle number as the connection slot.
    EXPECT_EQ(slot(o, kOdbcInstruction)->data, h.data);
    EXPECT_EQ(qel_odbc_deconnexion(kCtxEngine, o), qel_res_ok);
    for (u32 k : {kOdbcEnv, kOdbcConnexion, kOdbcInstruction}) EXPECT_EQ(slot(o, k), nullptr);
    u32 cible = 0;
    // Once the object is disconnected, its old handle number no longer resolves to a connection,
    // so it is answered with qel_res_mauvais_type.
    EXPECT_EQ(qel_handle_cible(h.data, kHandleConnexionOdbc, &cible), qel_res_mauvais_type);
    // Any later statement on a disconnected object connects it again on its own.
    ASSERT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "select 1", {}), qel_res_ok) << trace();
    EXPECT_NE(slot(o, kOdbcEnv)->data, h.data) << "a new connection, a new number";
    qel_odbc_deconnexion(kCtxEngine, o);
  }
}

// The checked handle numbers: a made-up number, the live number plus one, another object's freed
// number, another object's live number, and an integer of the wrong tag. Each is written into both
// slots. Each must be refused before any call reaches the driver, without giving a statement.
TEST_F(Odbc, ForgedOrStaleHandleNumbersAreRefusedWithoutAnOdbcCall) {
  Value* o = connexion("base", source());
  ASSERT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "select 1", {}), qel_res_ok);
  const Value vrai = *slot(o, kOdbcEnv);
  Value* autre = connexion("autre", source());
  ASSERT_EQ(qel_odbc_exec_no_result(kCtxEngine, autre, "select 1", {}), qel_res_ok);
  const Value etranger = *slot(autre, kOdbcEnv);
  // Disconnecting autre frees the number in etranger. Connecting it again gives autre a live
  // number that still belongs to another object.
  qel_odbc_deconnexion(kCtxEngine, autre);
  ASSERT_EQ(qel_odbc_exec_no_result(kCtxEngine, autre, "select 1", {}), qel_res_ok);
  const Value vivant_autre = *slot(autre, kOdbcEnv);
  const std::vector<Value> faux = {val_long(12345), val_long(static_cast<i32>(vrai.data + 1)),
                                   etranger, vivant_autre, val_entier(3)};
  for (const Value& f : faux) {
    for (u32 k : {kOdbcEnv, kOdbcConnexion})
      ASSERT_EQ(qel_ecrit_slot_simple(o, qel_odbc_atome(k), &f), qel_res_ok);
    out_capture_tampon().clear();
    OdbcInstruction* s = nullptr;
    Value issue = kFreeValue;
    EXPECT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_mauvais_type);
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(trace().find("connection handle refused"), std::string::npos);
  }
  // Putting the real number back works again, so none of the refusals freed or damaged the
  // connection.
  for (u32 k : {kOdbcEnv, kOdbcConnexion}) qel_ecrit_slot_simple(o, qel_odbc_atome(k), &vrai);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "select 1", {}), qel_res_ok);
}

TEST_F(Odbc, ColumnsConvertByTypeWithoutLossOnBothSidesOfTheLimits) {
  // The rows sit on both sides of the limits. -32768 is the lowest 16-bit value, 40000 lies just
  // above the 16-bit range, and 5000000000 lies above the 32-bit range. The char(5) blanks and the
  // trailing blanks of 'ab   ' come back trimmed. The 1000-character varchar comes back whole even
  // though the bind size is 10. The 'é' stored as UTF-8 comes back as the single byte \xE9. A NULL
  // string reads as "", and a NULL real fails.
  const std::string mille(1000, 'x');
  sqlite(db_,
         "create table t(n integer, c char(5), v varchar(10), r real);"
         "insert into t values(40000, '     ', '" +
             mille +
             "', 1.5);"
             "insert into t values(-32768, null, 'é', null);"
             "insert into t values(5000000000, 'ab   ', null, -2.25);");
  Value* o = connexion("base", source());
  OdbcInstruction* s = nullptr;
  Value issue = kFreeValue;
  ASSERT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_ok);
  qel_res r = qel_res_ok;
  const std::vector<std::string> attendu = {"40000|\"\"|\"" + mille + "\"|1.5",
                                            "-32768|\"\"|\"\xE9\"|#0",
                                            "$+@5000000000$|\"ab\"|\"\"|-2.25"};
  // One bind size, 10, is shared by every column. Only the string columns use it.
  Value dix = val_entier(10);
  EXPECT_EQ(
      lignes(s, "select n, c, v, r from t order by rowid",
             {kPredefTypeEntier, kPredefTypeChaine, kPredefTypeChaine, kPredefTypeReel}, &dix, &r),
      attendu)
      << trace();
  EXPECT_EQ(r, qel_res_ok);
  // The kinds behind the printed numbers.
  ASSERT_EQ(qel_odbc_execute(s, "select n from t order by rowid", {}), qel_res_ok);
  ASSERT_EQ(qel_odbc_bind_column(s, 0, predef(kPredefTypeEntier), &dix), qel_res_ok);
  // Read back in rowid order, 40000 becomes a long, -32768 an entier, and 5000000000 a decimal.
  // The decimal is the one printed as $+@5000000000$.
  for (u32 tag : {qel_tag_long, qel_tag_entier, qel_tag_decimal}) {
    u32 fin = 0;
    ASSERT_EQ(qel_odbc_fetch(s, &fin), qel_res_ok);
    Value v = kFreeValue;
    ASSERT_EQ(qel_odbc_cell_value(kCtxEngine, s, 0, &v, predef(kPredefTypeEntier)), qel_res_ok);
    EXPECT_EQ(v.tag, tag);
    release_value(&v);
  }
  qel_odbc_close_cursor(s);
  // An integer column that is NULL fails; a NULL string is the empty one.
  std::vector<std::string> nulls =
      lignes(s, "select null, null", {kPredefTypeEntier, kPredefTypeChaine}, &dix, &r);
  EXPECT_EQ(nulls, std::vector<std::string>{"#0|\"\""});
}

// A 40000-character text read with a free bind size fails the whole read with qel_res_hors_limite.
// The trace then carries ODBC's SQLSTATE 01004, string data right truncated.
TEST_F(Odbc, TextBeyondTheStringLimitAnswers9WithATraceLine) {
  sqlite(db_, "create table t(v text); insert into t values(printf('%.*c', 40000, 'y'));");
  Value* o = connexion("base", source());
  OdbcInstruction* s = nullptr;
  Value issue = kFreeValue;
  ASSERT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_ok);
  qel_res r = qel_res_ok;
  Value libre = kFreeValue;
  lignes(s, "select v from t", {kPredefTypeChaine}, &libre, &r);
  EXPECT_EQ(r, qel_res_hors_limite);
  EXPECT_NE(trace().find("01004: "), std::string::npos) << trace();
}

TEST_F(Odbc, ColumnBuffersGrowToTheBindSizeAndRefuseBadSizes) {
  sqlite(db_, "create table t(a, b, c, d, e, f);");
  Value* o = connexion("base", source());
  OdbcInstruction* s = nullptr;
  Value issue = kFreeValue;
  ASSERT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_ok);
  ASSERT_EQ(qel_odbc_execute(s, "select * from t", {}), qel_res_ok);
  Value libre = kFreeValue, trois_cents = val_entier(300);
  // Binding only column 5 with a free size gives columns 0 to 5 a capacity of 256 each.
  ASSERT_EQ(qel_odbc_bind_column(s, 5, predef(kPredefTypeEntier), &libre), qel_res_ok);
  for (u32 i = 0; i <= 5; ++i) EXPECT_EQ(qel_odbc_capacite_colonne(i), 256u);
  // A size of 300 raises column 2 to 302 and leaves the others at 256.
  ASSERT_EQ(qel_odbc_bind_column(s, 2, predef(kPredefTypeChaine), &trois_cents), qel_res_ok);
  EXPECT_EQ(qel_odbc_capacite_colonne(2), 302u);
  Value s_chaine = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s_chaine, "x"), qel_res_ok);
  // Zero, a negative size, a long of 40000 and a string are each refused as a size. An atom that
  // is not a type is refused as the type.
  for (Value taille : {val_entier(0), val_entier(-2), val_long(40000), s_chaine})
    EXPECT_EQ(qel_odbc_bind_column(s, 1, predef(kPredefTypeChaine), &taille), qel_res_mauvais_type);
  EXPECT_EQ(qel_odbc_bind_column(s, 1, obj_atom(kObjOui), &libre), qel_res_mauvais_type);
  release_value(&s_chaine);
  qel_odbc_close_cursor(s);
}

// The date column d is left out of the listing. The view vue is not listed, because only tables
// are. The sizes 10, 20, 54 and 65536 come from the driver's catalog.
TEST_F(Odbc, TablesListTableRowsOnlyAndCatalogNamesAreNotPatterns) {
  sqlite(db_,
         "create table order_lines(id integer, qty bigint, d date, price real, note text);"
         "create table orderxlines(zz integer); create view vue as select * from orderxlines;");
  Value* o = connexion("base", source());
  Value* tables = free_value();
  Value* issue = free_value();
  ASSERT_EQ(qel_odbc_list_tables(kCtxEngine, o, free_value(), tables, issue), qel_res_ok)
      << trace();
  EXPECT_EQ(imprime(tables),
            "[[\"order_lines\",\"\",[[\"id\",entier,10,\"\"],[\"qty\",entier,20,\"\"],"
            "[\"price\",reel,54,\"\"],[\"note\",texte,65536,\"\"]]],"
            "[\"orderxlines\",\"\",[[\"zz\",entier,10,\"\"]]]]");
  // Each of these names matches nothing. "%" and the underscore in "order_line_" would match as
  // LIKE patterns, but here they are taken literally, and the text with a semicolon is only a
  // name.
  for (const char* nom : {"%", "t; DROP TABLE t", "order_line_"}) {
    Value* c = free_value();
    ASSERT_EQ(qel_odbc_list_tables(kCtxEngine, o, str(nom), c, issue), qel_res_ok);
    EXPECT_EQ(imprime(c), "[]") << nom;
  }
  Value* c = free_value();
  ASSERT_EQ(qel_odbc_list_tables(kCtxEngine, o, str("order_lines"), c, issue), qel_res_ok);
  EXPECT_EQ(imprime(c).find("zz"), std::string::npos);
  // A table name given as an atom is refused; only a string or a free value is taken.
  EXPECT_EQ(qel_odbc_list_tables(kCtxEngine, o, atom("x"), free_value(), issue),
            qel_res_mauvais_type);
  // Still two tables: the name with DROP TABLE ran no SQL.
  EXPECT_EQ(sqlite(db_, "select count(*) from sqlite_master where type='table';"), "2\n");
}

// A failed statement is undone alone: the message's writes before and after
// it are committed with the message.
TEST_F(Odbc, AFailedStatementIsUndoneAloneAndTheMessageCommitted) {
  // Each write stays uncommitted until the message ends. A failed insert, whether into a missing
  // table (traced as HY000) or a duplicate primary key, is undone alone. The inserts before and
  // after it are committed by qel_odbc_end_all.
  sqlite(db_, "create table t(a integer primary key);");
  Value* o = connexion("base", source());
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(1)", {}), qel_res_ok);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into nowhere values(2)", {}),
            qel_res_echec);
  EXPECT_NE(trace().find("HY000: "), std::string::npos) << trace();
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(1)", {}), qel_res_echec);
  Value deux = val_entier(2), texte = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &texte, "x'); drop table t; --"), qel_res_ok);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(?)", {&deux}), qel_res_ok);
  EXPECT_EQ(sqlite(db_, "select count(*) from t;"), "0\n") << "not committed before the end";
  EXPECT_EQ(qel_odbc_end_all(), qel_res_ok);
  EXPECT_EQ(trace().find("rolled back"), std::string::npos) << trace();
  EXPECT_EQ(sqlite(db_, "select a from t order by a;"), "1\n2\n");
  // A batch run's end commits; an error code ends it with a rollback.
  Value trois = val_entier(3), quatre = val_entier(4);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(?)", {&trois}),
            qel_res_ok);
  // Ending the run without error commits row 3 and drops the connection, so the next statement
  // connects again.
  qel_odbc_termine(false);
  EXPECT_EQ(slot(o, kOdbcEnv), nullptr);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(?)", {&quatre}),
            qel_res_ok);
  // Ending the run with an error rolls row 4 back, and only the first three rows remain.
  qel_odbc_termine(true);
  EXPECT_EQ(sqlite(db_, "select a from t order by a;"), "1\n2\n3\n");
  release_value(&texte);
}

// The driver's SQLBindParameter, counted on its way.
SQLRETURN (*g_lie_pilote)
(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
 SQLLEN, SQLLEN*) = nullptr;
// The number of driver bindings made by the last execution; each case resets it to zero.
int g_liaisons = 0;
// Counts one binding, then forwards every argument unchanged to the driver's own function.
SQLRETURN compte_liaison(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT sens, SQLSMALLINT c,
                         SQLSMALLINT sql, SQLULEN taille, SQLSMALLINT echelle, SQLPOINTER donnee,
                         SQLLEN longueur, SQLLEN* indicateur) {
  ++g_liaisons;
  return g_lie_pilote(h, n, sens, c, sql, taille, echelle, donnee, longueur, indicateur);
}

// A text run again keeps its values bound and writes the next ones into the
// same buffers: only a value bound otherwise than the one before it (another
// kind, NULL, a text of another length) is bound again, a failed run drops
// the bindings, and every run stores its own values.
TEST_F(Odbc, ATextRunAgainBindsAgainOnlyTheValuesBoundOtherwise) {
  sqlite(db_, "create table t(a integer primary key, b);");
  Value* o = connexion("base", source());
  HostOdbc* api = const_cast<HostOdbc*>(host_odbc());
  ASSERT_NE(api, nullptr);
  g_lie_pilote = api->bind_parameter;
  api->bind_parameter = compte_liaison;
  // The destructor puts the driver's function back when the test leaves its scope, even through a
  // failed ASSERT.
  struct Remet {
    HostOdbc* api;
    ~Remet() { api->bind_parameter = g_lie_pilote; }
  } remet{api};
  auto chaine = [](const char* t) {
    Value v = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &v, t);
    return v;
  };
  auto reel = [](double d) {
    Value v = kFreeValue;
    qel_unifie_reel(kCtxEngine, &v, d);
    return v;
  };
  struct Cas {
    int a;
    Value b;
    qel_res attendu;
    int liaisons;
  };
  // The case fields are row key, second value, expected result and bindings expected. Row 1 binds
  // both values. A long after an entier needs no new binding, while NULL, a real after NULL, and a
  // text of another length each need one. Row 1 again fails on its duplicate key, and it still
  // rebinds b, which changed from text to integer. Row 9 then binds both values again, since the
  // failure dropped the bindings.
  std::vector<Cas> cas = {
      {1, val_entier(5), qel_res_ok, 2},    {2, val_long(70000), qel_res_ok, 0},
      {3, kFreeValue, qel_res_ok, 1},       {4, reel(2.5), qel_res_ok, 1},
      {5, reel(3.5), qel_res_ok, 0},        {6, chaine("ab"), qel_res_ok, 1},
      {7, chaine("cd"), qel_res_ok, 0},     {8, chaine("longer text"), qel_res_ok, 1},
      {1, val_entier(9), qel_res_echec, 1}, {9, val_entier(7), qel_res_ok, 2},
      {10, val_entier(8), qel_res_ok, 0}};
  for (Cas& c : cas) {
    Value a = val_long(c.a);
    g_liaisons = 0;
    EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(?, ?)", {&a, &c.b}),
              c.attendu)
        << "row " << c.a << trace();
    EXPECT_EQ(g_liaisons, c.liaisons) << "row " << c.a;
    // The reals and texts made by the lambdas own memory, so each is released after its run.
    release_value(&c.b);
  }
  EXPECT_EQ(qel_odbc_end_all(), qel_res_ok);
  // The stored rows show that each run wrote its own values, even where no new binding was made.
  EXPECT_EQ(sqlite(db_, "select a, quote(b) from t order by a;"),
            "1|5\n2|70000\n3|NULL\n4|2.5\n5|3.5\n6|'ab'\n7|'cd'\n8|'longer text'\n9|7\n10|8\n");
}

// Whether a key picks at most one row comes from the catalog: the key holds
// the table's primary key, names compared as the catalog compares them. A
// unique index does not vouch: it may be partial.
TEST_F(Odbc, KeyColumnsAreUniqueOnlyWhenTheyHoldThePrimaryKey) {
  sqlite(db_,
         "create table pk(id integer primary key, n integer);"
         "create table paire(a text, b integer, c integer, primary key (a, b));"
         "create table libre(x integer, y integer); create unique index libre_x on libre(x);"
         "create unique index libre_y on libre(y) where x > 0;");
  Value* o = connexion("base", source());
  struct Cas {
    const char* table;
    std::vector<std::string> cle;
    bool unique;
  };
  const Cas cas[] = {{"pk", {"id"}, true},        {"pk", {"ID"}, true},
                     {"pk", {"n"}, false},        {"pk", {"n", "id"}, true},
                     {"paire", {"a", "b"}, true}, {"paire", {"b", "c", "a"}, true},
                     {"paire", {"a"}, false},     {"libre", {"x"}, false},
                     {"libre", {"y"}, false},     {"absente", {"id"}, false}};
  for (const Cas& c : cas)
    EXPECT_EQ(qel_odbc_colonnes_uniques(kCtxEngine, o, c.table, c.cle), c.unique)
        << c.table << " " << c.cle[0];
  // Asking about the missing table raised no SQLSTATE HY000 error in the trace.
  EXPECT_EQ(trace().find("HY000"), std::string::npos) << trace();
  // A table the application makes again is asked again.
  for (const char* sql : {"drop table paire", "create table paire(a text, b integer)"})
    ASSERT_EQ(qel_odbc_commande(kCtxEngine, o, str(sql), free_value()), qel_res_ok) << trace();
  // After paire is made again without a primary key, the same question gets a new answer, false,
  // so an earlier answer is not kept.
  EXPECT_FALSE(qel_odbc_colonnes_uniques(kCtxEngine, o, "paire", {"a", "b"}));
}

// Disconnecting commits row 1 before the handles are closed. Defining base again with connexion()
// commits row 2 in the same way.
TEST_F(Odbc, DisconnectAndRedefinitionEndTheTransactionBeforeClosing) {
  sqlite(db_, "create table t(a integer);");
  Value* o = connexion("base", source());
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(1)", {}), qel_res_ok);
  qel_odbc_deconnexion(kCtxEngine, o);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "insert into t values(2)", {}), qel_res_ok);
  connexion("base", source());
  EXPECT_EQ(sqlite(db_, "select a from t order by a;"), "1\n2\n");
}

TEST_F(Odbc, ThePasswordStaysOutOfSlotsTracesAndTheConnectionString) {
  // The password carries ";Database=/nowhere}". The select still succeeds, so the password did not
  // change the connection string that was built.
  Value* o = connexion("base", source() + ";x=1", "s3cret;Database=/nowhere}");
  EXPECT_EQ(slot(o, kOdbcMotDePasse), nullptr);
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, o, "select 1", {}), qel_res_ok) << trace();
  qel_odbc_deconnexion(kCtxEngine, o);
  // With a driver that does not exist, the failure trace names the driver but never shows the
  // password.
  Value* p = connexion("autre", "DRIVER=NoSuchDriver", "s3cret");
  EXPECT_EQ(qel_odbc_exec_no_result(kCtxEngine, p, "select 1", {}), qel_res_echec);
  EXPECT_NE(trace().find("NoSuchDriver"), std::string::npos) << trace();
  EXPECT_EQ(trace().find("s3cret"), std::string::npos);
}

// A free source and an empty source both answer ok with no statement, issue set to non and no
// environment slot. This is the same answer as a cancelled dialog.
TEST_F(Odbc, AFreeOrEmptyDataSourceTakesTheDialogsCancelPath) {
  Value* o = atom("base");
  Value forme = *qel_odbc_atome(kOdbcFormeA);
  for (Value* src : {free_value(), str("")}) {
    ASSERT_EQ(qel_odbc_connexion(kCtxEngine, o, src, free_value(), free_value(), &forme),
              qel_res_ok);
    OdbcInstruction* s = nullptr;
    Value issue = kFreeValue;
    EXPECT_EQ(qel_odbc_statement(kCtxEngine, o, &s, &issue), qel_res_ok);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(issue.data, obj_atom(kObjNon)->data);
    EXPECT_EQ(slot(o, kOdbcEnv), nullptr);
  }
}

TEST_F(Odbc, WithoutTheDriverManagerConnectionObjectsAnswer28) {
  // Pointing the loader at a library that does not exist makes the driver manager unavailable. The
  // nullptr at the end restores the default for later tests.
  host_odbc_set_library("libqel-absent.so.9");
  Value forme = *qel_odbc_atome(kOdbcFormeA);
  EXPECT_EQ(qel_odbc_connexion(kCtxEngine, atom("base"), str("x"), str(""), str(""), &forme),
            qel_res_odbc_absent);
  EXPECT_EQ(qel_odbc_etat(), kOdbcNonCharge);
  EXPECT_EQ(qel_odbc_couche_prete(), qel_res_echec);
  host_odbc_set_library(nullptr);
}

TEST_F(Odbc, TextRoundTripsBetweenWindows1252AndUtf8) {
  // In Windows-1252, \xE9 is é, \x80 is € and \x9C is œ, and both directions keep them intact.
  const std::string engine = "\xE9t\xE9 \x80 \x9C";
  EXPECT_EQ(qel_odbc_vers_utf8(engine.c_str()), "été € œ");
  EXPECT_EQ(qel_odbc_depuis_utf8("été € œ"), engine);
  // A truncated UTF-8 sequence gives one "?" per byte. A character that Windows-1252 lacks gives a
  // single "?".
  EXPECT_EQ(qel_odbc_depuis_utf8("\xE2\x82"), "??");
  EXPECT_EQ(qel_odbc_depuis_utf8("日"), "?");
}

}  // namespace
