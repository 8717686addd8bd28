// Table-backed classes on SQLite: the execution backend (bound parameters,
// keys of inserts, refused statements, rollback, whole-value reads) and bank
// queries with conditions, sqlite3 being the oracle; object banks.
#include <string>

#include "database/tests/table_noms.h"
#include "database/tests/table_support.h"
#include "engine/text/convert.h"
#include "kbase/models.h"

namespace {

// Fixture over TableTest. article() builds a six-row class with two groups. ids() lists the id of
// each row of bank 0, one per line, in the same form as sqlite3 prints it. interroge() always
// queries bank 0.
class Sqlite : public TableTest {
 protected:
  // Class article on t(id, g, h, prix) with groups g (real kind) and h (text).
  Value* article() {
    // Rows 5 and 6 hold texts with quotes and SQL syntax in h, for the binding test. Row 3 has
    // prix 'n/a', which cannot be read as a number.
    sqlite(db_,
           "create table t(id integer primary key, g real, h text, prix text);"
           "insert into t values(1, 1, null, '12.5'), (2, 2, null, '3'), (3, 2, 'x', 'n/a'),"
           "(4, 3, null, '4'), (5, 1.5, 'x'' OR ''1''=''1', '5'),"
           "(6, 9, '''); DROP TABLE t; --', '6');");
    Value* c = classe("article", str("t"));
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "gg", o(303), "g"), qel_res_ok);
    EXPECT_EQ(colonne(c, "hh", o(304), "h"), qel_res_ok);
    EXPECT_EQ(colonne(c, "prix", o(303), "prix"), qel_res_ok);
    EXPECT_EQ(colonne(c, "memo", libre(), nullptr), qel_res_ok);
    // Group g lets conditions name column g. Group h does the same for column h.
    EXPECT_EQ(qel_table_declare_groupe(
                  c, atom("g"), list({atom("gg"), list({str("g"), o(303), libre()}), atom("gg")})),
              qel_res_ok);
    EXPECT_EQ(qel_table_declare_groupe(
                  c, atom("h"), list({atom("hh"), list({str("h"), o(304), libre()}), atom("hh")})),
              qel_res_ok);
    base_ = connexion_sqlite();
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    return c;
  }
  // The ids of the bank's rows, in order.
  std::string ids(Value* c) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
    const Value* lignes = qel_arg(loc.elements[kBanqueLignes]);
    std::string s;
    for (u32 i = 0; i < qel_table_longueur(lignes); ++i)
      s += imprime(qel_table_element(qel_table_element(lignes, i), 0)) + "\n";
    return s;
  }
  qel_res interroge(Value* c, Value* conditions) {
    return qel_table_interroge(kCtxEngine, c, n(0), conditions);
  }
  Value* base_ = nullptr;
};

TEST_F(Sqlite, ConditionsOnGroupsReturnTheOraclesRows) {
  Value* c = article();
  // A list of values matches any one of them, and a free value matches null, as the oracle's where
  // clause spells out.
  ASSERT_EQ(interroge(c, list({list({atom("g"), list({n(1), n(2)})}), list({atom("h"), libre()})})),
            qel_res_ok);
  EXPECT_EQ(ids(c), sqlite(db_, "select id from t where (g=1 or g=2) and h is null order by id;"));
  // The unknown group is ignored, so only g = 3 applies, which leaves row 4.
  ASSERT_EQ(interroge(c, list({list({atom("inconnu"), n(1)}), list({atom("g"), n(3)})})),
            qel_res_ok);
  EXPECT_EQ(ids(c), "4\n");
  // An empty list of values matches no row.
  ASSERT_EQ(interroge(c, list({list({atom("g"), list({})})})), qel_res_ok);
  EXPECT_EQ(ids(c), "");
  ASSERT_EQ(interroge(c, libre()), qel_res_ok);
  EXPECT_EQ(ids(c), sqlite(db_, "select id from t order by id;"));
  // A condition that is not a [group, value] pair is refused.
  EXPECT_EQ(interroge(c, list({n(1)})), qel_res_mauvais_type);
}

TEST_F(Sqlite, ConditionValuesAreBoundNeverWrittenIntoTheText) {
  Value* c = article();
  // Each text, passed as a value, matches only the row that holds it, 5 or 6. Afterward the table
  // still has all six rows.
  for (const char* texte : {"x' OR '1'='1", "'); DROP TABLE t; --"}) {
    SCOPED_TRACE(texte);
    ASSERT_EQ(interroge(c, list({list({atom("h"), str(texte)})})), qel_res_ok);
    EXPECT_EQ(ids(c), texte[0] == 'x' ? "5\n" : "6\n");
  }
  EXPECT_EQ(sqlite(db_, "select count(*) from t;"), "6\n");
  // A real matches under a decimal comma; fetched text is read with '.'.
  qel_fixe_separateur_decimal(',');
  ASSERT_EQ(interroge(c, list({list({atom("g"), real(1.5)})})), qel_res_ok);
  EXPECT_EQ(ids(c), "5\n");
  // The condition g = 1 keeps only row 1, whose prix text '12.5' must still read as the real 12.5.
  ASSERT_EQ(interroge(c, list({list({atom("g"), n(1)})})), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, list({c, n(0), n(0)}), &loc), qel_res_ok);
  const Value* ligne = qel_table_element(qel_arg(loc.elements[kBanqueLignes]), 0);
  EXPECT_EQ(qel_table_element(ligne, 3)->tag, static_cast<u32>(qel_tag_reel));
  double prix = 0;
  ASSERT_EQ(qel_valeur_en_reel(qel_table_element(ligne, 3), &prix), qel_res_ok);
  EXPECT_EQ(prix, 12.5);
  // The column without SQL name is not selected: free.
  EXPECT_TRUE(est_libre(*qel_table_element(ligne, 4)));
  // The separator is restored, so that later tests read with '.' again.
  qel_fixe_separateur_decimal('.');
}

TEST_F(Sqlite, UnreadableValuesGoFreeButAnUnreadableKeyFailsTheQuery) {
  Value* c = article();
  // Only row 3 has h = 'x'. Its prix 'n/a' cannot be read, so that cell is left free instead of
  // failing the query.
  ASSERT_EQ(interroge(c, list({list({atom("h"), str("x")})})), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, list({c, n(0), n(0)}), &loc), qel_res_ok);
  EXPECT_TRUE(
      est_libre(*qel_table_element(qel_table_element(qel_arg(loc.elements[kBanqueLignes]), 0), 3)));
  // Connections are ended before sqlite3 changes the schema, and again after it.
  qel_odbc_end_all();
  // The view's id is the text 'k', which cannot be read as a key.
  sqlite(db_, "create view tv as select 'k' as id, 0 as g, 'bad' as h, '1' as prix;");
  qel_odbc_end_all();
  // The class is pointed at the view. Release first, because copy_into_free fills a free slot.
  release_value(&d(c)->table);
  ASSERT_EQ(copy_into_free(str("tv"), &d(c)->table), qel_res_ok);
  EXPECT_EQ(interroge(c, libre()), qel_res_mauvaise_sorte);
}

TEST_F(Sqlite, AMissingTableAnswers0AndLeavesTheBankOpenAndEmpty) {
  Value* c = article();
  ASSERT_EQ(interroge(c, libre()), qel_res_ok);
  qel_odbc_end_all();
  sqlite(db_, "alter table t rename to u;");
  out_capture_tampon().clear();
  // The driver's message reaches the trace. The bank stays open with 0 rows, and its selection is
  // still answered.
  EXPECT_EQ(interroge(c, libre()), qel_res_echec);
  EXPECT_NE(trace().find("no such table"), std::string::npos) << trace();
  Value* compte = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(0), compte), qel_res_ok);
  EXPECT_EQ(imprime(compte), "0");
  EXPECT_EQ(qel_table_selection_banque(kCtxEngine, c, n(0), libre()), qel_res_ok);
  // A selection that is no connection object is not connected.
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(1), str("DSN=rien")), qel_res_ok);
  EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(1), libre()), qel_res_non_connecte);
}

TEST_F(Sqlite, BackendBindsParametersAndAnswersTheDatabasesKey) {
  sqlite(db_, "create table k(id integer primary key, nom text, x real);");
  Value* b = connexion_sqlite();
  Value* insert = str("insert into k(nom, x) values(?, ?)");
  Value* cle = libre();
  // The quote in "a'b" goes in as a bound value, and the free value is stored as null. The
  // answered key is the new id, 1.
  ASSERT_EQ(qel_sql_execute_parametres(kCtxEngine, b, insert, 2, list({str("a'b"), libre()}), cle),
            qel_res_ok);
  EXPECT_EQ(imprime(cle), "1");
  // After the explicit id 69999, the next insert gets 70000, which is answered as a long.
  ASSERT_EQ(qel_sql_execute(kCtxEngine, b, str("insert into k(id, nom) values(69999, 'z')")),
            qel_res_ok);
  Value* grande = libre();
  ASSERT_EQ(
      qel_sql_execute_parametres(kCtxEngine, b, insert, 2, list({str("c"), real(2.5)}), grande),
      qel_res_ok);
  EXPECT_EQ(grande->tag, static_cast<u32>(qel_tag_long));
  EXPECT_EQ(imprime(grande), "70000");
  Value* hors = libre();
  // A statement that inserts id 5000000000 answers qel_res_hors_limite.
  EXPECT_EQ(
      qel_sql_execute_parametres(
          kCtxEngine, b, str("insert into k(id, nom) values(5000000000, 'y')"), 0, libre(), hors),
      qel_res_hors_limite);
  out_capture_tampon().clear();
  // The missing table fails, with SQLSTATE HY000 in the trace.
  EXPECT_EQ(qel_sql_execute(kCtxEngine, b, str("insert into nulle_part values(1)")), qel_res_echec);
  EXPECT_NE(trace().find("HY000"), std::string::npos) << trace();
  EXPECT_EQ(qel_sql_execute(kCtxEngine, atom("pas_connexion"), str("select 1")),
            qel_res_non_connecte);
  Value* rangs = libre();
  // Of ids 1, 69999 and 70000, only 1 is below 3. Its null x prints as _.
  ASSERT_EQ(qel_sql_execute_requete(kCtxEngine, b, str("select nom, x from k where id < ?"),
                                    list({n(3)}), 2, rangs),
            qel_res_ok);
  EXPECT_EQ(imprime(rangs), "[[\"a'b\",_]]");
  Value* genre = libre();
  ASSERT_EQ(qel_sql_genre_sgbd(kCtxEngine, b, genre), qel_res_ok);
  EXPECT_EQ(imprime(genre), std::to_string(kSgbdSqlite));
  // Rolled back: the table is as before the message.
  qel_odbc_termine(true);
  EXPECT_EQ(sqlite(db_, "select count(*) from k;"), "0\n");
}

TEST_F(Sqlite, WholeValuesAreReadNeverCut) {
  sqlite(db_,
         "create table l(v text); insert into l values(printf('%.40000c', 'a'));"
         "insert into l values(printf('%.5000c', 'b'));");
  Value* b = connexion_sqlite();
  Value* lignes = libre();
  // The 40000-character value makes the read of all rows answer qel_res_hors_limite.
  EXPECT_EQ(qel_sql_execute_requete(kCtxEngine, b, str("select v from l"), libre(), 1, lignes),
            qel_res_hors_limite);
  Value* moyen = libre();
  // Restricted to lengths below 6000, the 5000-character value comes back with all its characters.
  ASSERT_EQ(qel_sql_execute_requete(kCtxEngine, b, str("select v from l where length(v) < 6000"),
                                    libre(), 1, moyen),
            qel_res_ok);
  EXPECT_EQ(std::string(string_text(*qel_table_element(qel_table_element(moyen, 0), 0))).size(),
            5000u);
  // Asking for two columns from a one-column select is refused.
  EXPECT_EQ(qel_sql_execute_requete(kCtxEngine, b, str("select v from l"), libre(), 2, libre()),
            qel_res_mauvaise_sorte);
}

// Texts and bytes are read in pieces; lengths around each piece's size must
// come back whole and in order. The content ("1,2,3,...") differs at every
// place, so a piece dropped, repeated or moved shows.
TEST_F(Sqlite, ValuesAroundThePieceSizesComeBackWhole) {
  // Each length n stores the first n characters of "1,2,3,...,4000", both as text and as a blob.
  sqlite(db_,
         "create table l(n integer, v text, b blob);"
         "with recursive k(i) as (select 1 union all select i + 1 from k where i < 4000),"
         "s(x) as (select group_concat(i, ',') from k)"
         "insert into l select n, substr(x, 1, n), cast(substr(x, 1, n) as blob) from s,"
         "(select 1 as n union all select 255 union all select 256 union all select 257 "
         "union all select 8191 union all select 8192 union all select 8193 union all "
         "select 9000);");
  Value* b = connexion_sqlite();
  Value* lignes = libre();
  ASSERT_EQ(qel_sql_execute_requete(kCtxEngine, b, str("select v, n from l order by n"), libre(), 2,
                                    lignes),
            qel_res_ok);
  std::string lu;
  for (u32 i = 0; i < qel_table_longueur(lignes); ++i)
    lu += std::string(string_text(*qel_table_element(qel_table_element(lignes, i), 0))) + "\n";
  EXPECT_EQ(lu, sqlite(db_, "select v from l order by n;"));
  for (const char* taille : {"1", "256", "257", "8193", "9000"}) {
    Value octets = kFreeValue;
    // The blob is read as a file buffer. Its content must equal the text of the same length.
    ASSERT_EQ(qel_sql_lit_valeur(kCtxEngine, b, "select b from l where n = ?",
                                 {n(std::stoi(taille))}, qel_tag_tampon_fichier, &octets),
              qel_res_ok)
        << taille;
    EXPECT_EQ(contenu_tampon(&octets) + "\n",
              sqlite(db_, std::string("select v from l where n = ") + taille + ";"))
        << taille;
    release_value(&octets);
  }
}

TEST_F(Sqlite, MoreThan8000RowsAnswer12) {
  sqlite(db_,
         "create table m(v integer); with recursive n(i) as (select 1 union all select i+1 "
         "from n where i < 8001) insert into m select i from n;");
  // The query over 8001 rows answers qel_res_memoire.
  EXPECT_EQ(qel_sql_execute_requete(kCtxEngine, connexion_sqlite(), str("select v from m"), libre(),
                                    1, libre()),
            qel_res_memoire);
}

class ObjectBanks : public TableTest {
 protected:
  // Adds the slot to the model, makes the named instance, then writes the slot's value.
  void objet(const char* nom, Value* m, const char* slot, Value* valeur) {
    Value* o = atom(nom);
    ASSERT_EQ(qel_ajoute_slot_modele(atom(slot), m), qel_res_ok);
    ASSERT_EQ(qel_instancie_modele(kCtxEngine, o, m, 0), qel_res_ok);
    ASSERT_EQ(qel_ecrit_slot(o, atom(slot), valeur), qel_res_ok);
  }
};

TEST_F(ObjectBanks, OneKeyBanksMirrorTheModelsInstancesWithConditions) {
  Value* m = modele_simple("camion");
  objet("c1", m, "couleur", str("rouge"));
  objet("c2", m, "couleur", str("bleu"));
  // This class has a model and no table, so its rows come from the model's instances.
  Value* c = classe("vue_camion", libre(), m);
  ASSERT_EQ(colonne(c, "id", o(324), nullptr), qel_res_ok);
  // The couleur column is fed from the instances' couleur slot.
  ASSERT_EQ(colonne(c, "couleur", libre(), nullptr, list({atom("couleur")})), qel_res_ok);
  ASSERT_EQ(qel_table_declare_groupe(
                c, atom("teinte"),
                list({atom("couleur"), list({str("C"), o(304), libre()}), atom("couleur")})),
            qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), list({libre(), n(0)})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  Value* tout = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(0), tout), qel_res_ok);
  EXPECT_EQ(imprime(tout), "2");
  RowLocator tous;
  ASSERT_EQ(qel_table_localise_banque(c, n(0), &tous), qel_res_ok);
  // There is one row per instance, each with the instance as key and its slot value.
  EXPECT_EQ(imprime(tous.elements[kBanqueLignes]), "[[c1,\"rouge\"],[c2,\"bleu\"]]");
  // The group condition teinte = "bleu" keeps only c2.
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), list({list({atom("teinte"), str("bleu")})})),
            qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
  EXPECT_EQ(imprime(loc.elements[kBanqueLignes]), "[[c2,\"bleu\"]]");
  // Without an object model a one-key bank cannot load.
  Value* sans = classe("sans_modele");
  ASSERT_EQ(colonne(sans, "id", o(324), nullptr), qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, sans, n(0), list({libre(), n(0)})), qel_res_ok);
  // Without a model, the query is refused by type.
  EXPECT_EQ(qel_table_interroge(kCtxEngine, sans, n(0), libre()), qel_res_mauvais_type);
}

}  // namespace

namespace {

TEST_F(ObjectBanks, TwoKeyBanksHoldARowPerValueOfTheFirstKeysSlot) {
  Value* m = modele_simple("essieu");
  objet("e1", m, "roues", list({atom("avant"), atom("arriere")}));
  objet("e2", m, "roues", list({atom("milieu")}));
  Value* c = classe("vue_roues");
  // The first key is fed from the roues slot of m's instances. Each element of that list makes one
  // row.
  ASSERT_EQ(colonne(c, "essieu", o(324), nullptr, list({atom("roues"), m})), qel_res_ok);
  ASSERT_EQ(colonne(c, "roue", o(324), nullptr), qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), list({libre(), n(0)})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
  // e1's two wheels give two rows, in list order, and e2's one wheel gives one row.
  EXPECT_EQ(imprime(loc.elements[kBanqueLignes]), "[[e1,avant],[e1,arriere],[e2,milieu]]");
}

TEST_F(ObjectBanks, ANewRowsObjectTakesTheFirstFreeNameOfThePrefix) {
  Value* m = modele_simple("remorque");
  objet("r1", m, "poids", n(1));
  Value* c = classe("vue_remorque", libre(), m);
  // The third element, "r", is the prefix for naming new objects.
  ASSERT_EQ(colonne(c, "id", o(324), nullptr, list({atom("poids"), m, str("r")})), qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), list({libre(), n(0)})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, list({c, n(0), n(0)}), &loc), qel_res_ok);
  Value* nouveau = libre();
  ASSERT_EQ(qel_table_nouvel_objet(kCtxEngine, &loc, libre(), nouveau), qel_res_ok);
  // r1 is taken, so the new object is r2, which is made as an instance of m.
  EXPECT_EQ(imprime(nouveau), "r2");
  EXPECT_EQ(qel_instance_de(kCtxEngine, nouveau, m), qel_res_ok);
  Value* sans = classe("sans_prefixe", libre(), m);
  ASSERT_EQ(qel_table_localise_banque(sans, n(0), &loc), qel_res_ok);
  // A class with no prefix cannot name a new object, so the call fails.
  EXPECT_EQ(qel_table_nouvel_objet(kCtxEngine, &loc, libre(), libre()), qel_res_echec);
}

}  // namespace

namespace {

class NomsSqlite : public NomsTest<TableTest> {};

// Hostile table, column and group names of table-backed classes run
// nothing; odd real names are quoted.
TEST_F(NomsSqlite, DeclaredNamesAreCheckedAndQuoted) {
  sqlite(db_, kTablesNoms);
  // Checks the declared names against the oracle's view of the database.
  verifie_noms(connexion_sqlite(), [this](const std::string& sql) { return sqlite(db_, sql); });
}

}  // namespace
