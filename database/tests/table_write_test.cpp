// Rows of table-backed classes written to SQLite: literals read back by
// sqlite3, the clause lists of built-in 2407, statements with bound values,
// the outcomes of a bank write, its rollback, row creation and deletion;
// sqlite3 is the oracle.
#include <cmath>
#include <string>

#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "database/tests/table_support.h"
#include "engine/text/convert.h"

namespace {

// Fixture for the write tests: article() builds the table and the class and loads bank 0, and the
// other helpers address rows of that bank and read the table back through sqlite3 on db_.
class Ecriture : public TableTest {
 protected:
  // Class article on t(id integer primary key, nom text unique, prix text).
  Value* article(const char* lignes = "(1, 'a', '1'), (2, 'b', '2'), (3, 'c', '3')") {
    // The unique constraint on nom is what lets a test make a bank write fail: two rows given the
    // same nom break it.
    sqlite(db_, std::string("create table t(id integer primary key, nom text unique, prix text);"
                            " insert into t values") +
                    lignes + ";");
    Value* c = classe("article", str("t"));
    // The id column takes the attribute atom 324, as the column x of sans_table does; the
    // generated WHERE clauses name id.
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "nom", libre(), "nom"), qel_res_ok);
    EXPECT_EQ(colonne(c, "prix", libre(), "prix"), qel_res_ok);
    // memo has no SQL part (a free value), so it is a slot without a column: writes to it never
    // reach the table.
    EXPECT_EQ(colonne(c, "memo", libre(), nullptr), qel_res_ok);
    base_ = connexion_sqlite();
    // The bank must be opened on the connection before the query fills it; after the query, rows 0
    // to 2 hold ids 1 to 3.
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  // An instance is the list [class, bank, row index], with the index as a long; row 0 is the row
  // read with id 1.
  Value* ligne(Value* c, i32 r, i32 banque = 0) { return list({c, n(banque), keep(val_long(r))}); }
  // Message 13 is the write these tests use and 9 the read; both go through qel_table_envoie with
  // the slot's atom.
  qel_res ecrit(Value* inst, const char* slot, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, atom(slot), 13, v);
  }
  std::string lit(Value* inst, const char* slot) {
    Value* v = libre();
    qel_res r = qel_table_envoie(kCtxEngine, inst, atom(slot), 9, v);
    // A failed read prints as "#" and its code, so one string comparison checks both the value and
    // the outcome.
    return r == qel_res_ok ? imprime(v) : "#" + std::to_string(r);
  }
  // Writes bank 0; the ecrit argument receives 0 when nothing was pending and 1 after a write of
  // changes.
  qel_res synchronise(Value* c, Value* ecrit = nullptr) {
    return qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), ecrit ? ecrit : libre());
  }
  // Rows print as id|nom|prix, one per line; a null prix prints as an empty field, as in "4|n'4|".
  std::string table() { return sqlite(db_, "select * from t order by id;"); }
  // Status 0 is a live row; kLigneEffacee marks a deleted one.
  u32 statut(Value* inst) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_instance(kCtxEngine, inst, &loc), qel_res_ok);
    return loc.statut;
  }
  // Counts the rows in the bank's row list, the element kBanqueLignes of its locator.
  u32 lignes(Value* c) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
    return qel_table_longueur(qel_arg(loc.elements[kBanqueLignes]));
  }
  Value* base_ = nullptr;
};

// Each literal, selected by sqlite3, gives its value back.
TEST_F(Ecriture, LiteralsReadBackThroughSqlite) {
  Value* c = article();
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, ligne(c, 0), &loc), qel_res_ok);
  // With ',' as the decimal separator, real(1.5) must still give "1.5": literals do not follow
  // that setting.
  qel_fixe_separateur_decimal(',');
  struct Cas {
    Value* v;
    std::string attendu;
  } cas[] = {{str("O'Brien"), "O'Brien"},
             {str("a\\b"), "a\\b"},
             {str("x\ry"), "x\ry"},
             {str("'); DROP TABLE t; --"), "'); DROP TABLE t; --"},
             {atom("Mixed Case"), "Mixed Case"},
             {real(1.5), "1.5"},
             {real(0.1), "0.1"},
             {n(-7), "-7"},
             {keep(val_long(70000)), "70000"},
             {libre(), ""}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.attendu);
    Value* lit = libre();
    ASSERT_EQ(qel_sql_litteral(kCtxEngine, &loc, 1, k.v, lit), qel_res_ok);
    // sqlite3 parses each literal itself, so quotes, backslashes and the DROP TABLE text come back
    // as plain values.
    EXPECT_EQ(sqlite(db_, "select " + std::string(string_text(*qel_arg(lit))) + ";"),
              k.attendu + "\n");
  }
  qel_fixe_separateur_decimal('.');
  // NaN, infinity and a list have no literal and are refused with qel_res_mauvais_type.
  for (Value* refuse : {real(std::nan("")), real(INFINITY), list({n(1)})})
    EXPECT_EQ(qel_sql_litteral(kCtxEngine, &loc, 1, refuse, libre()), qel_res_mauvais_type);
  // The table is unchanged: no literal ran as a statement.
  EXPECT_EQ(table(), "1|a|1\n2|b|2\n3|c|3\n");
}

// The four modes of built-in 2407; the key condition names the key as last
// read, the names must be atoms naming columns.
TEST_F(Ecriture, ClauseListsOfTheFourModes) {
  Value* c = article();
  Value* i = ligne(c, 0);
  // Row 0 gets nom O'Brien and its id goes from 1 to 2; the clauses must carry the new values and
  // the old key.
  ASSERT_EQ(ecrit(i, "nom", str("O'Brien")), qel_res_ok);
  ASSERT_EQ(ecrit(i, "id", n(2)), qel_res_ok);
  Value* noms = list({atom("id"), atom("nom"), atom("prix")});
  struct Cas {
    u32 mode;
    std::string un, deux;
  } cas[] = {{26, "(id,nom,prix)", "(2,'O''Brien','1')"},
             {27, "(id,nom,prix)", "(2,'O''Brien','1')"},
             {28, "id=2,nom='O''Brien',prix='1'", "id=1"},
             {29, "id=1", ""}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.mode);
    Value *un = libre(), *deux = libre();
    ASSERT_EQ(qel_sql_clauses(kCtxEngine, o(k.mode), i, noms, un, deux), qel_res_ok);
    EXPECT_EQ(imprime(un), "\"" + k.un + "\"");
    if (!k.deux.empty()) {
      EXPECT_EQ(imprime(deux), "\"" + k.deux + "\"");
    }
  }
  Value *un = libre(), *deux = libre();
  ASSERT_EQ(qel_sql_clauses(kCtxEngine, o(26), i, list({}), un, deux), qel_res_ok);
  // An empty name list gives "()" for both texts.
  EXPECT_EQ(imprime(un) + imprime(deux), "\"()\"\"()\"");
  EXPECT_EQ(qel_sql_clauses(kCtxEngine, o(9), i, noms, libre(), libre()), qel_res_mauvais_type);
  // An atom that names no column is out of index, a non-atom is the wrong type, and row 9 of a
  // three-row bank fails.
  EXPECT_EQ(qel_sql_clauses(kCtxEngine, o(26), i, list({atom("rien")}), libre(), libre()),
            qel_res_hors_index);
  EXPECT_EQ(qel_sql_clauses(kCtxEngine, o(26), i, list({n(1)}), libre(), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_sql_clauses(kCtxEngine, o(26), ligne(c, 9), noms, libre(), libre()), qel_res_echec);
}

// Statements carry markers and bound values; the WHERE of an update names
// the key as last written.
TEST_F(Ecriture, StatementsBindTheirValuesAndTheOldKey) {
  Value* c = article();
  Value* i = ligne(c, 0);
  ASSERT_EQ(ecrit(i, "id", n(2)), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, i, &loc), qel_res_ok);
  RowStatement maj, ins, sup;
  // Columns 0 and 1 are id and nom; the parameters are new id 2, nom "a", then old key 1 for the
  // WHERE.
  ASSERT_EQ(qel_sql_update(&loc, {0, 1}, &maj), qel_res_ok);
  EXPECT_EQ(maj.texte, "UPDATE t SET id=?,nom=? WHERE id=?");
  std::string p;
  for (const Value* v : maj.parametres()) p += imprime(v) + ";";
  EXPECT_EQ(p, "2;\"a\";1;");
  ASSERT_EQ(qel_sql_insere_colonnes(&loc, {}, &ins), qel_res_ok);
  // With no columns the insert falls back to DEFAULT VALUES.
  EXPECT_EQ(ins.texte, "INSERT INTO t DEFAULT VALUES");
  ASSERT_EQ(qel_sql_delete(&loc, &sup), qel_res_ok);
  EXPECT_EQ(sup.texte, "DELETE FROM t WHERE id=?");
  Value* sans = classe("sans_table");
  ASSERT_EQ(colonne(sans, "x", o(324), "x"), qel_res_ok);
  RowLocator l2;
  ASSERT_EQ(qel_table_localise_banque(sans, n(0), &l2), qel_res_ok);
  RowStatement s2;
  // A class declared without a table name cannot build a DELETE.
  EXPECT_EQ(qel_sql_delete(&l2, &s2), qel_res_echec);
}

// Outcomes 0 to 3 of a bank write, sqlite3 reading the table after.
TEST_F(Ecriture, BankWriteUpdatesInsertsAndDeletesRows) {
  Value* c = article();
  Value* ecrit_ = libre();
  // Nothing written yet, so the first write has no work and answers 0.
  ASSERT_EQ(synchronise(c, ecrit_), qel_res_ok);
  EXPECT_EQ(imprime(ecrit_), "0");
  // Row 0 (id 1) becomes id 10; the memo write stays in the slot and never reaches the table.
  ASSERT_EQ(ecrit(ligne(c, 0), "id", n(10)), qel_res_ok);
  ASSERT_EQ(ecrit(ligne(c, 0), "memo", str("sans colonne")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 1)), qel_res_ok);
  Value* nouvelle = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), nouvelle), qel_res_ok) << trace();
  // The new row reads back with id 4 here.
  EXPECT_EQ(lit(nouvelle, "id"), "4");
  ASSERT_EQ(ecrit(nouvelle, "nom", str("n'4")), qel_res_ok);
  ecrit_ = libre();
  ASSERT_EQ(synchronise(c, ecrit_), qel_res_ok) << trace();
  EXPECT_EQ(imprime(ecrit_), "1");
  qel_odbc_end_all();
  // Row id 2 is gone, id 1 is now 10, and the new row has a null prix since it was never written.
  EXPECT_EQ(table(), "3|c|3\n4|n'4|\n10|a|1\n");
  EXPECT_EQ(statut(nouvelle), 0u);
  EXPECT_EQ(statut(ligne(c, 1)), static_cast<u32>(kLigneEffacee));
  ecrit_ = libre();
  // A second write finds nothing pending.
  ASSERT_EQ(synchronise(c, ecrit_), qel_res_ok);
  EXPECT_EQ(imprime(ecrit_), "0");
}

// A bank write whose third row breaks a constraint leaves the table as it
// was and every row pending; once mended, the same write writes them all.
TEST_F(Ecriture, AFailingRowRollsTheWholeBankWriteBack) {
  Value* c = article();
  const std::string avant = sqlite(db_, ".dump");
  ASSERT_EQ(ecrit(ligne(c, 0), "nom", str("x")), qel_res_ok);
  ASSERT_EQ(ecrit(ligne(c, 1), "prix", str("y")), qel_res_ok);
  // Rows 0 and 2 both get nom x, so the third row's update breaks the unique constraint.
  ASSERT_EQ(ecrit(ligne(c, 2), "nom", str("x")), qel_res_ok);
  EXPECT_EQ(synchronise(c), qel_res_echec);
  qel_odbc_termine(false);
  // The whole dump is compared: even rows 0 and 1, written before the failure, left no trace.
  EXPECT_EQ(sqlite(db_, ".dump"), avant);
  ASSERT_EQ(ecrit(ligne(c, 2), "nom", str("z")), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  qel_odbc_termine(false);
  // Once row 2 is mended, all three pending rows are written in one pass.
  EXPECT_EQ(table(), "1|x|1\n2|b|y\n3|z|3\n");
}

// An update that touches no row (the row was deleted elsewhere) fails and
// changes nothing; the key written is not taken as written.
TEST_F(Ecriture, AnUpdateOfARowDeletedElsewhereFails) {
  Value* c = article();
  ASSERT_EQ(ecrit(ligne(c, 0), "nom", str("x")), qel_res_ok);
  qel_odbc_termine(false);
  // sqlite3 deletes row 1 behind the engine, so the pending update matches no row.
  sqlite(db_, "delete from t where id = 1;");
  EXPECT_EQ(synchronise(c), qel_res_echec);
  // The second write fails again: the change is still pending, not taken as written.
  EXPECT_EQ(synchronise(c), qel_res_echec);
  EXPECT_EQ(table(), "2|b|2\n3|c|3\n");
}

// Rollback: pending deletions withdrawn, values back, new rows deleted.
TEST_F(Ecriture, PurgeCancelsEveryPendingChange) {
  Value* c = article();
  ASSERT_EQ(ecrit(ligne(c, 0), "nom", str("x")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 1)), qel_res_ok);
  Value* nouvelle = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), nouvelle), qel_res_ok) << trace();
  // The purge withdraws the deletion, restores nom, and marks the created row deleted.
  ASSERT_EQ(qel_table_purge_tout(kCtxEngine), qel_res_ok) << trace();
  EXPECT_EQ(lit(ligne(c, 0), "nom"), "\"a\"");
  EXPECT_EQ(statut(ligne(c, 1)), 0u);
  EXPECT_EQ(statut(nouvelle), static_cast<u32>(kLigneEffacee));
  ASSERT_EQ(qel_table_synchronise_tout(kCtxEngine), qel_res_ok);
  qel_odbc_termine(false);
  // After the purge a write of every bank leaves the table as loaded.
  EXPECT_EQ(table(), "1|a|1\n2|b|2\n3|c|3\n");
}

// Slot writes that cannot be converted answer their code, slot unchanged.
TEST_F(Ecriture, FailingWritesLeaveTheSlot) {
  Value* c = article();
  Value* i = ligne(c, 0);
  Value* valeurs = list({atom("rouge"), atom("vert")});
  // prix is typed by atom 45 with the values rouge and vert; a write outside that list fails.
  ASSERT_EQ(qel_table_type_colonne(kCtxEngine, c, o(45), atom("prix"), valeurs), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, i, &loc), qel_res_ok);
  ASSERT_EQ(ecrit(i, "prix", atom("vert")), qel_res_ok);
  EXPECT_EQ(lit(i, "prix"), "vert");
  EXPECT_EQ(ecrit(i, "prix", atom("bleu")), qel_res_echec);
  // The refused bleu leaves the slot at vert.
  EXPECT_EQ(lit(i, "prix"), "vert");
  EXPECT_EQ(qel_table_envoie(kCtxEngine, i, atom("rien"), 9, libre()), qel_res_mauvais_type);
  EXPECT_EQ(qel_table_envoie(kCtxEngine, i, atom("nom"), 10, libre()), qel_res_mauvais_type);
  Value* lu = libre();
  // Message 52 fails on memo, which has no column, and succeeds on nom.
  ASSERT_EQ(qel_table_envoie(kCtxEngine, i, atom("memo"), 52, lu), qel_res_echec);
  ASSERT_EQ(qel_table_envoie(kCtxEngine, i, atom("nom"), 52, lu), qel_res_ok);
  EXPECT_EQ(imprime(lu), "[\"a\"," + imprime(o(59)) + "]");
}

// Creation: a hook or a malformed group value leaves no row; free rows are
// handed out again only in their own bank.
TEST_F(Ecriture, CreationLeavesNoRowOnFailureAndReusesRowsPerBank) {
  Value* c = article();
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(1), base_), qel_res_ok);
  Value* mauvais = list({list({atom("pas_un_groupe"), n(1)})});
  // A group entry that is not a group name is the wrong type, and bank 0 still has its three rows.
  EXPECT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), mauvais, libre()), qel_res_mauvais_type);
  EXPECT_EQ(lignes(c), 3u);
  Value* dans_1 = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(1), libre(), dans_1), qel_res_ok) << trace();
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, dans_1), qel_res_ok);
  Value* dans_0 = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), dans_0), qel_res_ok);
  // Bank 0 gets a new row 3; the row freed in bank 1 is not handed to it.
  EXPECT_EQ(imprime(dans_0), "[article,0,3]");
  Value* encore_1 = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(1), libre(), encore_1), qel_res_ok);
  // Bank 1 gets back the row freed in it.
  EXPECT_EQ(imprime(encore_1), imprime(dans_1));
  // Bank 2 was never opened, so creation there fails.
  EXPECT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(2), libre(), libre()), qel_res_echec);
}

}  // namespace
