// Instances of mapped classes on SQLite: creation, slot writes, loads, links,
// rollback of a failed message, built-ins 383, 384, 388 and 1758, with
// sqlite3 reading the file as the oracle.
#include <string>
#include <vector>

#include "database/odbc_instances.h"
#include "database/tests/odbc_support.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"

namespace {

// Each test starts from this fixture. It creates tables t and owners in the SQLite file and
// defines the models voiture and proprietaire. It maps each model to its table with a key prefix,
// links the two classes through owner_id, and has the tables described. It then ends the message,
// so every test begins with the setup committed.
class SqlInstances : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    // The tables are made through sqlite3 before the connexion is opened, so the mapping and the
    // description below find them in the catalog. The owner_id column carries the link declared
    // further down.
    sqlite(db_,
           "create table t(id integer primary key, brand varchar(40), year integer, price real, "
           "note text, owner_id integer);"
           "create table owners(id integer primary key, name text);");
    base_ = connexion("base", source());
    // Both models must exist before qel_odbc_lie can bind them to tables. An ASSERT here stops the
    // fixture, and the test body does not run.
    for (const char* m : {"voiture", "proprietaire"})
      ASSERT_EQ(qel_definit_modele(kCtxEngine, atom(m), keep(*obj_atom(kObjModeleSysteme)),
                                   keep(*obj_atom(kObjOptionSimple))),
                qel_res_ok);
    // The key list is (prefix, column, type): an instance named "P" followed by digits stands for
    // the row with that id, so P12 is row 12 in the first test. Each slot entry is (slot, column,
    // type).
    ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("voiture"), str("t"),
                           list({str("P"), str("id"), atom("entier")}),
                           list({list({atom("marque"), str("brand"), atom("texte")}),
                                 list({atom("annee"), str("year"), atom("entier")}),
                                 list({atom("prix"), str("price"), atom("reel")}),
                                 list({atom("note"), str("note"), atom("texte")})})),
              qel_res_ok);
    // The owners table gets the prefix "O". A loaded link therefore names owner 3 as O3.
    ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("proprietaire"), str("owners"),
                           list({str("O"), str("id"), atom("entier")}),
                           list({list({atom("nom"), str("name"), atom("texte")})})),
              qel_res_ok);
    // The voiture slot possesseur and the proprietaire slot voitures are the two ends of one link
    // kept in t.owner_id. The link test reads both ends and changes the column through them.
    ASSERT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, keep(*qel_odbc_atome(kOdbcUneCle)),
                                    list({atom("voiture"), atom("possesseur"), atom("x")}),
                                    str("owner_id"),
                                    list({atom("proprietaire"), atom("voitures"), atom("y")})),
              qel_res_ok);
    // The description reads the catalog. In the first test, a 41-character brand is refused, which
    // matches the varchar(40) column above.
    ASSERT_EQ(qel_odbc_decrit_tables(kCtxEngine, base_, free_value()), qel_res_ok) << trace();
    // Commits the setup, so a test's first statement opens a fresh message.
    fin_message();
  }
  // The end of a message: its transaction is committed (or rolled back).
  static void fin_message() { qel_odbc_end_all(); }
  // Reads through sqlite3, outside the ODBC connection. The tests call it after fin_message, so it
  // sees only committed rows.
  std::string lit(const std::string& sql) { return sqlite(db_, sql); }
  // For a mapped class, creating an instance inserts its row. The id is taken from the digits of
  // the name.
  qel_res cree(const char* nom) {
    return qel_instancie_modele(kCtxEngine, atom(nom), atom("voiture"), 0);
  }
  qel_res ecrit(const char* nom, const char* slot, Value* v) {
    return qel_valeurs_ecrit(kCtxEngine, atom(nom), atom(slot), v);
  }
  // f starts at 0, so a call that sets nothing reads as "no flags".
  static u32 drapeaux(const Value* o) {
    u32 f = 0;
    qel_drapeaux_objet(o, &f);
    return f;
  }
  // Prints the slot's cell, or "code N" when qel_cellule_slot fails. An absent value, such as a
  // NULL column, shows as "code 0".
  std::string valeur(const char* nom, const char* slot) {
    Value* c = nullptr;
    const qel_res r = qel_cellule_slot(kCtxEngine, atom(nom), atom(slot), &c);
    return r == qel_res_ok ? imprime(c) : "code " + std::to_string(r);
  }
  // Turns an ODBC command cell, such as kOdbcCommandeModifie, into a value that can be passed to
  // qel_odbc_commande.
  Value* commande(u32 cellule) { return keep(*qel_odbc_atome(cellule)); }
  Value* base_ = nullptr;
};

TEST_F(SqlInstances, CreationInsertsAndSlotWritesUpdateTheRowWithBoundValues) {
  // Creating P12 inserts row 12. Every later write in this message updates that row.
  ASSERT_EQ(cree("P12"), qel_res_ok) << trace();
  // The text is bound as a value and never spliced into the statement. The row stores it character
  // for character, and table t is still there for the final count.
  EXPECT_EQ(ecrit("P12", "marque", str("x'); DROP TABLE t; --")), qel_res_ok) << trace();
  EXPECT_EQ(ecrit("P12", "note", str("O'Neil \xE9t\xE9")), qel_res_ok);
  EXPECT_EQ(ecrit("P12", "annee", keep(val_entier(2001))), qel_res_ok);
  EXPECT_EQ(ecrit("P12", "prix", real(12.5)), qel_res_ok);
  // Nothing is cut or rounded: refused instead, and the cell keeps its value.
  EXPECT_EQ(ecrit("P12", "annee", real(12.5)), qel_res_mauvais_type);
  // 41 characters do not fit varchar(40), so the write answers qel_res_hors_limite instead of
  // truncating.
  EXPECT_EQ(ecrit("P12", "marque", str(std::string(41, 'a'))), qel_res_hors_limite);
  // The refused 12.5 left the integer cell at the 2001 written before it.
  EXPECT_EQ(valeur("P12", "annee"), "2001");
  fin_message();
  // Id 12 comes from the name P12 and price 12.5 is stored as a real. The note's two non-ASCII
  // bytes come back from sqlite3 as two-byte sequences each, so the write re-encodes the text.
  EXPECT_EQ(lit("select id, brand, year, price, note from t;"),
            "12|x'); DROP TABLE t; --|2001|12.5|O'Neil \xC3\xA9t\xC3\xA9\n");
  // A cleared slot writes NULL.
  EXPECT_EQ(qel_valeurs_retire(kCtxEngine, atom("P12"), atom("note")), qel_res_ok);
  fin_message();
  // quote() prints NULL for a missing value and '' for an empty text, which tells a cleared slot
  // apart from an empty one.
  EXPECT_EQ(lit("select quote(note) from t;"), "NULL\n");
  // Destruction deletes the row.
  qel_detruit_objet(atom("P12"), 1, 1);
  fin_message();
  EXPECT_EQ(lit("select count(*) from t;"), "0\n");
}

// A failed write is undone alone: the creation before it stays, in the
// table and in memory.
TEST_F(SqlInstances, AFailedUpdateLeavesTheMessagesOtherWrites) {
  // Row 1 is inserted behind the engine's back. Creating P1 further down then clashes with the
  // primary key.
  lit("insert into t(id, brand) values (1, 'a');");
  ASSERT_EQ(cree("P50"), qel_res_ok);
  // P51 has no row: the update changes nothing and answers 0.
  ASSERT_EQ(qel_rattache_instance(atom("P51"), atom("voiture"), 0), qel_res_ok);
  // The command takes (instance, slot list). With no matching row the update changes 0 rows, and
  // the command answers qel_res_echec.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, commande(kOdbcCommandeModifie),
                              list({atom("P51"), list({atom("marque")})})),
            qel_res_echec);
  EXPECT_NE(trace().find("0 rows changed where one was meant"), std::string::npos) << trace();
  fin_message();
  // After the commit, row 50 from the creation is still there. Only the failed update was undone.
  EXPECT_EQ(lit("select id from t order by id;"), "1\n50\n");
  EXPECT_TRUE(drapeaux(atom("P50")) & kFlagInstance);
  // A creation whose insert fails leaves no instance.
  EXPECT_EQ(cree("P1"), qel_res_echec);
  EXPECT_FALSE(drapeaux(atom("P1")) & kFlagInstance);
  fin_message();
}

// A write by a key the table holds unique runs alone; one the database
// refuses changes nothing, is traced, and leaves the message's other writes
// and the cell's value. A key the table does not hold unique may match
// several rows: that write is taken back whole, the others stay.
TEST_F(SqlInstances, WritesChangeOneRowWhetherOrNotTheKeyIsUnique) {
  // borne has a CHECK constraint so the database itself can refuse a value. lot has no key
  // constraint, and its code 'A' appears on two rows.
  lit("create table borne(id integer primary key, v integer check (v < 10));"
      "create table lot(code text, n integer);"
      "insert into lot values ('A', 1), ('A', 2), ('B', 3);");
  for (const char* m : {"borne", "lot"})
    ASSERT_EQ(qel_definit_modele(kCtxEngine, atom(m), keep(*obj_atom(kObjModeleSysteme)),
                                 keep(*obj_atom(kObjOptionSimple))),
              qel_res_ok);
  // borne is keyed on integer id with prefix N, and lot on text code with prefix L. So LA names
  // both 'A' rows, and LB names one row.
  ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("borne"), str("borne"),
                         list({str("N"), str("id"), atom("entier")}),
                         list({list({atom("v"), str("v"), atom("entier")})})),
            qel_res_ok);
  ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("lot"), str("lot"),
                         list({str("L"), str("code"), atom("texte")}),
                         list({list({atom("n"), str("n"), atom("entier")})})),
            qel_res_ok);
  ASSERT_EQ(qel_odbc_decrit_tables(kCtxEngine, base_, free_value()), qel_res_ok) << trace();
  fin_message();
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, atom("N1"), atom("borne"), 0), qel_res_ok) << trace();
  EXPECT_EQ(ecrit("N1", "v", keep(val_entier(5))), qel_res_ok) << trace();
  // 50 breaks v < 10. The driver's refusal comes back as qel_res_echec, its message reaches the
  // trace, and the cell keeps 5.
  EXPECT_EQ(ecrit("N1", "v", keep(val_entier(50))), qel_res_echec);
  EXPECT_NE(trace().find("CHECK"), std::string::npos) << trace();
  EXPECT_EQ(valeur("N1", "v"), "5");
  // The load makes the instances LA and LB from lot's rows.
  ASSERT_EQ(qel_odbc_charge_instances(kCtxEngine, base_, atom("lot"), free_value()), qel_res_ok);
  EXPECT_EQ(ecrit("LB", "n", keep(val_entier(30))), qel_res_ok) << trace();
  // The update matches 2 rows, so it is taken back whole. Both 'A' rows keep 1 and 2.
  EXPECT_EQ(ecrit("LA", "n", keep(val_entier(9))), qel_res_echec);
  EXPECT_NE(trace().find("2 rows changed where one was meant"), std::string::npos) << trace();
  // A write after the failed one in the same message still runs. borne ends with 7.
  EXPECT_EQ(ecrit("N1", "v", keep(val_entier(7))), qel_res_ok) << trace();
  fin_message();
  EXPECT_EQ(lit("select id, v from borne; select code, n from lot order by code, n;"),
            "1|7\nA|1\nA|2\nB|30\n");
}

TEST_F(SqlInstances, CommandsRunVerbatimBoundOrOnInstances) {
  lit("insert into t(id, brand) values (1, 'a'), (2, 'b');");
  // A plain text runs as it is: row 1's year becomes 7.
  EXPECT_EQ(
      qel_odbc_commande(kCtxEngine, base_, str("update t set year = 7 where id = 1"), free_value()),
      qel_res_ok);
  // Statements of the application that touch no row ran all the same (the
  // driver answers "no data" for them).
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, str("delete from t where id = 99"), free_value()),
            qel_res_ok);
  // A list holds the statement text, then the values bound to its ? in order. Id 99 has no row,
  // and the call still answers ok.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_,
                              list({str("update t set year = ? where id = ?"), keep(val_entier(5)),
                                    keep(val_entier(99))}),
                              free_value()),
            qel_res_ok);
  // The quote in c'd is bound, so it is stored as it stands. Row 3 gets price 1.5 and no year.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_,
                              list({str("insert into t(id, brand, price) values (?, ?, ?)"),
                                    keep(val_entier(3)), str("c'd"), real(1.5)}),
                              free_value()),
            qel_res_ok);
  ASSERT_EQ(qel_rattache_instance(atom("P2"), atom("voiture"), 0), qel_res_ok);
  // P2 stands for row 2 (inserted at the start of the test), so the delete command removes it.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, commande(kOdbcCommandeSupprime), atom("P2")),
            qel_res_ok);
  // An injected key and a command without its pair run nothing.
  ASSERT_EQ(qel_rattache_instance(atom("P1 OR 1=1"), atom("voiture"), 0), qel_res_ok);
  // "P1 OR 1=1" does not read as an integer key. It is refused before any statement runs, and row
  // 1 survives.
  EXPECT_EQ(
      qel_odbc_commande(kCtxEngine, base_, commande(kOdbcCommandeSupprime), atom("P1 OR 1=1")),
      qel_res_mauvais_type);
  // The modify command needs the (instance, slot list) pair. A bare instance is refused.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, commande(kOdbcCommandeModifie), atom("P1")),
            qel_res_mauvais_type);
  // An integer is not a command of any form.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, keep(val_entier(3)), atom("P1")),
            qel_res_mauvais_type);
  fin_message();
  // Row 1 has year 7 and no price, row 2 is deleted, and row 3 comes from the bound insert. The
  // year = 5 update matched nothing.
  EXPECT_EQ(lit("select id, brand, year, price from t order by id;"), "1|a|7|\n3|c'd||1.5\n");
}

TEST_F(SqlInstances, LoadsKeepNullAbsentAndEmptyTextsEmpty) {
  lit("insert into t(id, brand, year, note) values (1, '', 1999, null);");
  // Loading makes P1 an instance flagged kFlagNonLu. Its row is read when a slot is first asked
  // for.
  ASSERT_EQ(qel_odbc_charge_instances(kCtxEngine, base_, atom("voiture"), free_value()),
            qel_res_ok);
  EXPECT_TRUE(drapeaux(atom("P1")) & kFlagNonLu);
  // The first read of a slot reads the row and clears the unread flag. An empty brand stays an
  // empty text, not an absent value.
  EXPECT_EQ(valeur("P1", "marque"), "\"\"");
  EXPECT_EQ(valeur("P1", "annee"), "1999");
  // A NULL column leaves the slot with no cell.
  EXPECT_EQ(valeur("P1", "note"), "code 0");
  EXPECT_FALSE(drapeaux(atom("P1")) & kFlagNonLu);
  // Writing back the loaded slots keeps the empty brand as '' and the absent note as NULL.
  EXPECT_EQ(qel_odbc_commande(kCtxEngine, base_, commande(kOdbcCommandeModifie),
                              list({atom("P1"), list({atom("marque"), atom("note")})})),
            qel_res_ok);
  fin_message();
  EXPECT_EQ(lit("select quote(brand), quote(note) from t;"), "''|NULL\n");
}

TEST_F(SqlInstances, PreloadReadsTheListedRowsOnly) {
  // Fills rows 1 to 20 with year 1000 + id.
  lit("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20) "
      "insert into t(id, year) select i, 1000 + i from n;");
  const char* noms[] = {"P3", "P5", "P7", "P11", "P13", "P99"};
  for (const char* n : noms)
    ASSERT_EQ(qel_rattache_instance(atom(n), atom("voiture"), 0), qel_res_ok);
  // Free lists preload every attached voiture instance. The call answers qel_res_mauvais_type
  // because P99 has no row, but the rows that exist are still read.
  EXPECT_EQ(qel_precharge_objets(kCtxEngine, atom("voiture"), free_value(), free_value()),
            qel_res_mauvais_type);
  for (const char* n : {"P3", "P5", "P7", "P11", "P13"}) {
    EXPECT_FALSE(drapeaux(atom(n)) & kFlagNonLu) << n;
    Value* c = nullptr;
    ASSERT_EQ(qel_get_slot(kCtxEngine, atom(n), atom("annee"), &c), qel_res_ok);
    // n + 1 skips the "P", so P13 expects 1013.
    EXPECT_EQ(imprime(c), std::to_string(1000 + std::stoi(n + 1)));
  }
  EXPECT_TRUE(drapeaux(atom("P99")) & kFlagNonLu);
  // P99 stays unread, and loading it alone answers the same code.
  EXPECT_EQ(qel_charge_objet(atom("P99"), 0), qel_res_mauvais_type);
}

// A preload of more keys than one statement selects: every listed instance
// gets its own row, an atom listed twice is read once, an unlisted one stays
// unread. The table holds the listed rows and a few more (read whole, the
// others passed over), or more than twice as many (read by chunks of keys,
// the last a part one); a row passed over is never made an atom.
class SqlPreload : public SqlInstances, public ::testing::WithParamInterface<int> {};

TEST_P(SqlPreload, EachListedInstanceGetsItsRow) {
  // kLignes instances are listed. The parameter gives how many rows the table holds.
  constexpr int kLignes = 2000;
  const int table = GetParam();
  lit("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(table) +
      ") insert into t(id, brand, year) select i, 'b' || i, 1000 + i from n;");
  std::vector<Value*> liste;
  // Attaching in descending order keeps the listed order unlike the key order used by any
  // chunking.
  for (int i = kLignes; i >= 1; --i) {
    Value* a = atom(("P" + std::to_string(i)).c_str());
    ASSERT_EQ(qel_rattache_instance(a, atom("voiture"), 0), qel_res_ok);
    liste.push_back(a);
  }
  // P2001 is attached but never listed. Although the 2002-row table holds its row, it must stay
  // unread.
  ASSERT_EQ(
      qel_rattache_instance(atom(("P" + std::to_string(kLignes + 1)).c_str()), atom("voiture"), 0),
      qel_res_ok);
  // P1 and P2000 appear twice in the list. Each must still be read only once.
  liste.push_back(atom("P1"));
  liste.push_back(atom(("P" + std::to_string(kLignes)).c_str()));
  // The atom count is taken before the preload. It is unchanged afterwards, which shows that
  // unlisted rows made no new atoms.
  const u32 atomes = qel_nombre_atomes();
  ASSERT_EQ(qel_odbc_select_instance(nullptr, 0, nullptr, list(liste)), qel_res_ok) << trace();
  EXPECT_EQ(qel_nombre_atomes(), atomes);
  std::string lu;
  // Builds one line per instance from its brand and year, with "?" for a slot that did not read.
  // This is compared with sqlite3 printing the same rows the same way.
  for (int i = 1; i <= kLignes; ++i) {
    const std::string nom = "P" + std::to_string(i);
    EXPECT_FALSE(drapeaux(atom(nom.c_str())) & kFlagNonLu) << nom;
    Value* c = nullptr;
    for (const char* s : {"marque", "annee"})
      lu += (qel_get_slot(kCtxEngine, atom(nom.c_str()), atom(s), &c) == qel_res_ok ? imprime(c)
                                                                                    : "?") +
            " ";
    lu += "\n";
  }
  // Row 1 gives the line "b1" (in double quotes), then 1001, then a space. Only ids up to kLignes
  // are compared.
  EXPECT_EQ(lu, lit("select '\"' || brand || '\" ' || year || ' ' from t where id <= " +
                    std::to_string(kLignes) + " order by id;"));
  EXPECT_TRUE(drapeaux(atom(("P" + std::to_string(kLignes + 1)).c_str())) & kFlagNonLu);
}

INSTANTIATE_TEST_SUITE_P(Tables, SqlPreload, ::testing::Values(2002, 4500));

TEST_F(SqlInstances, LinksLoadAsUnreadInstancesAndFollowChanges) {
  // Owners 3 and 4 exist. Cars 1 and 2 belong to owner 3, and car 5 has none.
  lit("insert into owners values (3, 'Ann'), (4, 'Bob');"
      "insert into t(id, owner_id) values (1, 3), (2, 3), (5, null);");
  ASSERT_EQ(qel_odbc_charge_instances(kCtxEngine, base_, atom("voiture"), free_value()),
            qel_res_ok);
  // owner_id 3 with the prefix O loads as a list holding O3.
  EXPECT_EQ(valeur("P1", "possesseur"), "['O3']");
  // The linked owner is made an unread instance. Reading its nom then reads its own row.
  EXPECT_TRUE(drapeaux(atom("O3")) & kFlagNonLu);
  EXPECT_TRUE(drapeaux(atom("O3")) & kFlagInstance);
  EXPECT_EQ(valeur("O3", "nom"), "\"Ann\"");
  Value l = kFreeValue;
  // Reads the other end of the link: every car whose owner_id is 3. The result is a plain Value,
  // so it is released afterwards.
  ASSERT_EQ(qel_odbc_lit_lien(kCtxEngine, atom("O3"), atom("voitures"), &l), qel_res_ok);
  EXPECT_EQ(imprime(&l), "['P1','P2']");
  release_value(&l);
  // A NULL owner_id leaves the link slot absent.
  EXPECT_EQ(valeur("P5", "possesseur"), "code 0");
  ASSERT_EQ(qel_rattache_instance(atom("O4"), atom("proprietaire"), 0), qel_res_ok);
  // With 0 the link from P5 to O4 is made, which sets owner_id to 4. With 1, P1 leaves O3 and its
  // owner_id becomes NULL, as the final check shows.
  EXPECT_EQ(qel_odbc_lien_base(atom("P5"), atom("possesseur"), atom("O4"), atom("voitures"), 0),
            qel_res_ok);
  EXPECT_EQ(qel_odbc_lien_base(atom("P1"), atom("possesseur"), atom("O3"), atom("voitures"), 1),
            qel_res_ok);
  fin_message();
  EXPECT_EQ(lit("select id, quote(owner_id) from t order by id;"), "1|NULL\n2|3\n5|4\n");
}

TEST_F(SqlInstances, SelectionsByConditionAndOrder) {
  // With _ literal in the pattern, b_x and b_y match and bax does not.
  lit("insert into t(id, brand, year) values (1, 'b_x', 3), (2, 'bax', 1), (3, 'b_y', 1);");
  Value* res = free_value();
  Value* like = keep(*predef(kPredefOptJoker));
  // The condition is a list of alternatives, each a list of (slot, operator, value) tests. The
  // order is by annee, and the result goes into bank 2.
  ASSERT_EQ(qel_odbc_select_instances(kCtxEngine, base_, atom("voiture"),
                                      list({list({list({atom("marque"), like, str("b_*")})})}),
                                      list({atom("annee")}), keep(val_entier(2)), res),
            qel_res_ok);
  Value* b2 = nullptr;
  // Bank 2 names its instances with the byte 3.
  ASSERT_EQ(res->tag, qel_tag_liste);
  b2 = cell(list_block(*res)->cells[0]);
  i32 banque = 0;
  ASSERT_EQ(qel_espace_atome(b2, &banque), qel_res_ok);
  EXPECT_EQ(banque, 2);
  // Ordered by year: P3 (year 1) comes before P1 (year 3).
  EXPECT_EQ(imprime(res), "[@2:'P3',@2:'P1']");
  // An atom is not accepted where the bank number goes.
  EXPECT_EQ(qel_odbc_select_instances(kCtxEngine, base_, atom("voiture"), free_value(),
                                      free_value(), atom("b"), free_value()),
            qel_res_mauvais_type);
}

TEST_F(SqlInstances, LargeResultsPassThePlainListLimit) {
  // 10000 rows, each with a NULL price.
  lit("with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
      "insert into t(id, brand, price) select i, 'b' || i, null from n;");
  Value* tous = free_value();
  ASSERT_EQ(qel_odbc_select_instances(kCtxEngine, base_, atom("voiture"), free_value(),
                                      free_value(), free_value(), tous),
            qel_res_ok);
  u32 n = 0;
  ASSERT_EQ(qel_nombre_elements_liste(tous, &n), qel_res_ok);
  // All 10000 come back in one list. The result is not cut at a plain list's size.
  EXPECT_EQ(n, 10000u);
  // A bank holds at most 8000 members: the load attaches them and answers 23
  // at the next one.
  EXPECT_EQ(qel_odbc_charge_instances(kCtxEngine, base_, atom("voiture"), free_value()),
            qel_res_hors_index);
  // The bank stopped at 8000 attached members.
  EXPECT_EQ(qel_atomes_membres(atom("voiture")->data).size(), 8000u);
  EXPECT_NE(trace().find("holds at most 8000 instances in a bank"), std::string::npos) << trace();
  Value* lignes = free_value();
  Value* compte = free_value();
  // The table "T" and column "ID" are matched against the catalog's t and id. The condition id >
  // 1000 counts 9000 rows, but only 8000 are returned. The first row, id 1001, prints its NULL
  // price as _.
  ASSERT_EQ(
      qel_sql_requete_exemple(
          kCtxEngine, base_, str("T"),
          list({list({str("ID"), keep(*predef(kPredefTypeEntier))}),
                list({str("price"), keep(*predef(kPredefTypeReel))})}),
          list({list({str("id"), keep(*predef(kPredefOptPlusGrand)), keep(val_entier(1000))})}),
          lignes, compte),
      qel_res_ok);
  EXPECT_EQ(imprime(compte), "9000");
  EXPECT_EQ(list_block(*lignes)->count, 8000u);
  EXPECT_EQ(imprime(cell(list_block(*lignes)->cells[0])), "[1001,_]");
  // Names that are no identifiers of the catalog run nothing.
  EXPECT_EQ(
      qel_sql_requete_exemple(kCtxEngine, base_, str("t; DROP TABLE t"), list({list({str("id")})}),
                              list({}), free_value(), free_value()),
      qel_res_mauvais_type);
  // A quote inside a column name is refused the same way as a bad table name.
  EXPECT_EQ(
      qel_sql_requete_exemple(
          kCtxEngine, base_, str("t"), list({list({str("id")})}),
          list({list({str("a\" = 1 --"), keep(*predef(kPredefOptEgal)), keep(val_entier(1))})}),
          free_value(), free_value()),
      qel_res_mauvais_type);
  fin_message();
  // None of the refused names ran anything: all 10000 rows are still there.
  EXPECT_EQ(lit("select count(*) from t;"), "10000\n");
}

}  // namespace
