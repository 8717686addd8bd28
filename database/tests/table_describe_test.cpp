// Descriptions of table-backed classes and instances: the slot lists of the
// model description and the printed lines of a class and of rows.
#include "database/table_describe.h"

#include <string>

#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/tests/table_support.h"

namespace {

// Checks how a table-backed class and its instances describe themselves. The fixture builds class
// piece over table t with three columns, a cache link and an atom type on etat, then opens bank 0
// and loads its single row. The slot list, the class description and the instance description are
// each checked on that class. They are also checked on a name that is not a table class, where
// nothing new is listed and nothing is printed. Each description is read back from the output
// capture buffer.
class Description : public TableTest {
 protected:
  // Returns the class with bank 0 opened and queried, so the inserted row (1, 2, 'vis') is row 0
  // of that bank for the tests below.
  Value* pieces() {
    sqlite(db_,
           "create table t(id integer primary key, etat integer, nom text);"
           "insert into t values(1, 2, 'vis');");
    Value* c = classe("piece", str("t"));
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "etat", libre(), "etat"), qel_res_ok);
    EXPECT_EQ(qel_table_declare_colonne(
                  c, atom("nom"),
                  list({libre(), str("?"), libre(), list({str("nom"), libre()}), libre()})),
              qel_res_ok);
    EXPECT_EQ(qel_table_declare_lien(c, atom("cache"), list({list({o(59), o(34)}), libre()})),
              qel_res_ok);
    EXPECT_EQ(qel_table_type_colonne(kCtxEngine, c, o(45), atom("etat"),
                                     list({atom("a"), atom("b"), atom("c")})),
              qel_res_ok);
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), connexion_sqlite()), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  // Clears the capture buffer first so only the output of f comes back, and drops carriage returns
  // so the expected texts can use plain newlines.
  std::string imprime_par(void (*f)(const Value*), Value* v) {
    out_capture_tampon().clear();
    f(v);
    std::string t;
    for (char ch : out_capture_tampon())
      if (ch != '\r') t += ch;
    return t;
  }
};

TEST_F(Description, SlotListsSortColumnsAndLinksByKind) {
  Value* c = pieces();
  Value *a = libre(), *b = libre(), *l = libre();
  ASSERT_EQ(qel_table_liste_slots(c, a, b, l), qel_res_ok);
  EXPECT_EQ(imprime(a), "[id,etat,nom,cache]");
  EXPECT_EQ(imprime(b), "_");
  // The call on a non-table name still answers ok, and a keeps the list bound by the first call.
  ASSERT_EQ(qel_table_liste_slots(atom("pas_table"), a, b, l), qel_res_ok);
  EXPECT_EQ(imprime(a), "[id,etat,nom,cache]");
}

TEST_F(Description, AClassPrintsItsTableColumnsAndLinks) {
  Value* c = pieces();
  const std::string s = imprime_par(qel_sql_decrit_classe, c);
  EXPECT_EQ(s.find("classe sur table\n  table : t\ncrochets :\ncolonnes :\n  1 id (cle)\n"
                   "    nom SQL : id\n"),
            0u)
      << s;
  EXPECT_EQ(s.find("sequence"), std::string::npos) << s;
  EXPECT_NE(s.find("  3 nom\n    defaut : ?\n    nom SQL : nom\n"), std::string::npos) << s;
  EXPECT_NE(s.find("liens :\n  1 cache (stocke)\n    valeur en cache\n"), std::string::npos) << s;
  EXPECT_EQ(imprime_par(qel_sql_decrit_classe, atom("pas_table")), "");
}

TEST_F(Description, InstancesPrintTheirValuesStatusAndLinks) {
  Value* c = pieces();
  Value* i = list({c, n(0), keep(val_long(0))});
  // Selector 13 writes atom c into etat, and the description then shows etat as an atom with that
  // value.
  ASSERT_EQ(qel_table_envoie(kCtxEngine, i, atom("etat"), 13, atom("c")), qel_res_ok);
  std::string s = imprime_par(qel_table_decrit_instance, i);
  EXPECT_EQ(s,
            "instance sur table SQL\n  banque 0\ncolonnes :\n  1 id (entier) : 1\n"
            "  2 etat (atome) : c\n  3 nom (chaine) : vis\nliens :\n"
            "  1 cache (libre) : sans valeur\n")
      << s;
  Value* nouvelle = libre();
  // The new row is then marked for deletion, so its description carries both statuses; its id
  // follows the existing row's 1, and nom shows the declared default ?.
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), nouvelle), qel_res_ok) << trace();
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, nouvelle), qel_res_ok);
  s = imprime_par(qel_table_decrit_instance, nouvelle);
  EXPECT_NE(s.find("  ligne nouvelle\n  ligne a effacer\ncolonnes :\n  1 id (entier) : 2\n"
                   "  2 etat (libre) : sans valeur\n  3 nom (chaine) : ? (defaut)\n"),
            std::string::npos)
      << s;
  // Only the loaded row shows a links section.
  EXPECT_EQ(s.find("liens"), std::string::npos) << s;
  EXPECT_EQ(imprime_par(qel_table_decrit_instance, atom("rien")), "");
}

}  // namespace
