// Statement texts and their bound values: keys, conditions, LIKE patterns,
// orders and identifiers, checked against the SQLite catalog.
#include <string>
#include <vector>

#include "database/odbc_instances.h"
#include "database/sql_text.h"
#include "database/tests/odbc_support.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"

namespace {

// Tables and mappings for building statement texts, without running them. The quoted table name
// holds a space and a doubled quote to test identifier quoting. voiture's key column is given as
// "ID" while the table has id. paire is keyed on two columns (k1, k2) under the prefix CLI.
class SqlTexts : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    sqlite(db_,
           "create table t(id integer, brand varchar(20), year integer, price real, note text);"
           "create table k(k1 integer, k2 varchar(10), v text);"
           "create table \"ORDER_LINES\"(\"a b\" integer, \"q\"\"x\" text);");
    base_ = connexion("base", source());
    for (const char* m : {"voiture", "paire"})
      ASSERT_EQ(qel_definit_modele(kCtxEngine, atom(m), keep(*obj_atom(kObjModeleSysteme)),
                                   keep(*obj_atom(kObjOptionSimple))),
                qel_res_ok);
    ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("voiture"), str("t"),
                           list({str("P"), str("ID"), atom("entier")}),
                           list({list({atom("marque"), str("brand"), atom("texte")}),
                                 list({atom("annee"), str("year"), atom("entier")}),
                                 list({atom("prix"), str("price"), atom("reel")})})),
              qel_res_ok);
    ASSERT_EQ(qel_odbc_lie(kCtxEngine, base_, atom("paire"), str("k"),
                           list({str("CLI"), list({str("k1"), str("k2")}),
                                 list({atom("entier"), atom("texte")})}),
                           list({list({atom("valeur"), str("v"), atom("texte")})})),
              qel_res_ok);
  }
  // The text and the printed bound values, or the code.
  static std::string rendu(qel_res r, const SqlTextBuffer& b) {
    // Renders the text followed by its bound values in bracket form, so one string compares both.
    if (r != qel_res_ok) return "code " + std::to_string(r);
    std::string out = b.texte + " [";
    for (size_t i = 0; i < b.valeurs.size(); ++i) out += (i ? ", " : "") + imprime(&b.valeurs[i]);
    return out + "]";
  }
  // Only builds the SELECT into the buffer. Nothing is sent to the database.
  std::string selection(const char* classe, Value* condition, Value* ordre) {
    SqlTextBuffer b;
    qel_res r = qel_odbc_texte_selection(kCtxEngine, base_, atom(classe), condition, ordre, &b);
    return rendu(r, b);
  }
  std::string insertion(const char* nom, Value* slots) {
    Value* o = atom(nom);
    // A name starting with P is attached to voiture, any other to paire.
    EXPECT_EQ(qel_rattache_instance(o, atom(nom[0] == 'P' ? "voiture" : "paire"), 0), qel_res_ok);
    SqlTextBuffer b;
    qel_res r = qel_odbc_texte_insertion(kCtxEngine, o, slots, &b);
    return rendu(r, b);
  }
  Value* op(u32 cellule) { return keep(*predef(cellule)); }
  Value* base_ = nullptr;
};

// Each name is split into its key parts and typed by the mapping. Slot columns get placeholders
// bound to no value (_), since the instance holds none yet.
TEST_F(SqlTexts, InsertsBindTheKeyTypedByItsMapping) {
  struct Cas {
    const char* nom;
    std::vector<const char*> slots;
    const char* attendu;
  };
  // CLI7_ABC loses its prefix and splits at "_" into 7 and "ABC", which are bound as an integer
  // and a text.
  const Cas cas[] = {
      {"P12", {}, "INSERT INTO t (id) VALUES (?) [12]"},
      {"P13", {"marque", "annee"}, "INSERT INTO t (id, brand, year) VALUES (?, ?, ?) [13, _, _]"},
      {"CLI7_ABC", {"valeur"}, "INSERT INTO k (k1, k2, v) VALUES (?, ?, ?) [7, \"ABC\", _]"},
      // A key part that is no integer for an integer key, a name without
      // the prefix's key, three parts for two columns.
      {"P12 OR 1=1", {}, "code 10"},
      {"P", {}, "code 10"},
      {"CLI7_A_B", {}, "code 10"},
      {"CLIx_B", {}, "code 10"},
  };
  for (const Cas& c : cas) {
    std::vector<Value*> slots;
    for (const char* s : c.slots) slots.push_back(atom(s));
    EXPECT_EQ(insertion(c.nom, list(slots)), c.attendu) << c.nom;
  }
}

// Each case checks the SELECT text and its bound values, or the refusal code.
TEST_F(SqlTexts, ConditionsOrdersAndPatterns) {
  Value* libre = free_value();
  Value* like = op(kPredefOptJoker);
  struct Cas {
    const char* classe;
    Value* condition;
    Value* ordre;
    const char* attendu;
  };
  // In patterns, * becomes % and ? becomes _. The outer list joins alternatives with OR and each
  // inner list joins its tests with AND. Values are bound in the order they appear. ORDER BY uses
  // column positions in the select list, with key columns appended to break ties.
  const Cas cas[] = {
      {"voiture", libre, libre, "SELECT id FROM t []"},
      {"voiture", list({list({list({atom("marque"), like, str("AB*C?")})})}), libre,
       "SELECT id FROM t WHERE brand LIKE ? ESCAPE '\\' [\"AB%C_\"]"},
      // A literal % or _ matches only itself.
      {"voiture", list({list({list({atom("marque"), like, str("50%_x*")})})}), libre,
       "SELECT id FROM t WHERE brand LIKE ? ESCAPE '\\' [\"50\\%\\_x%\"]"},
      {"voiture",
       list({list({list({atom("annee"), op(kPredefOptEgal), keep(val_entier(1))}),
                   list({atom("marque"), like, str("X*")})}),
             list({list({atom("prix"), op(kPredefOptPlusGrand), keep(val_entier(5))})})}),
       libre,
       "SELECT id FROM t WHERE ((year = ?) AND (brand LIKE ? ESCAPE '\\')) OR (price > ?) "
       "[1, \"X%\", 5]"},
      {"voiture", libre, list({atom("marque"), atom("annee")}),
       "SELECT id, brand, year FROM t ORDER BY 2, 3, 1 []"},
      // Every key column breaks ties, after the order's own columns.
      {"paire", libre, atom("valeur"), "SELECT k1, k2, v FROM k ORDER BY 3, 1, 2 []"},
      {"voiture", list({list({list({atom("annee"), op(kPredefOptEgal), str("x'); DROP")})})}),
       libre, "code 10"},
      {"voiture", list({list({list({atom("nulle_part"), op(kPredefOptEgal), str("x")})})}), libre,
       "code 10"},
      {"voiture", list({list({list({atom("marque"), atom("pareil"), str("x")})})}), libre,
       "code 10"},
      {"voiture", libre, keep(val_entier(3)), "code 10"},
  };
  for (const Cas& c : cas) EXPECT_EQ(selection(c.classe, c.condition, c.ordre), c.attendu);
}

// The table is resolved first, then the column is written after a '.'. Plain names take the
// catalog's spelling unquoted. Other names are quoted, with inner quotes doubled.
TEST_F(SqlTexts, IdentifiersTakeTheCatalogsSpellingAndQuotes) {
  struct Cas {
    const char* table;
    const char* colonne;
    const char* attendu;
  };
  const Cas cas[] = {
      {"T", "BRAND", "t.brand"},
      {"ORDER_LINES", "a b", "\"ORDER_LINES\".\"a b\""},
      // Only names of letters and digits match regardless of case.
      {"order_lines", "a b", "code 10"},
      {"ORDER_LINES", "q\"x", "\"ORDER_LINES\".\"q\"\"x\""},
      {"t; DROP TABLE t", "id", "code 10"},
      {"t", "a\" = 1 --", "code 10"},
      {"t", "id\x01", "code 10"},
  };
  for (const Cas& c : cas) {
    SqlTextBuffer b;
    qel_res r = qel_sql_cible(kCtxEngine, &b, base_, c.table);
    // The table is written only when the target was found. Any refusal is carried through to the
    // check below.
    if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
    b.texte += '.';
    if (r == qel_res_ok) r = qel_sql_colonne(kCtxEngine, &b, c.colonne);
    EXPECT_EQ(r == qel_res_ok ? b.texte : "code " + std::to_string(r), c.attendu) << c.table;
  }
}

// Key parts joined with "_" are ambiguous, so each part list must make its own atom and read back
// exactly. Each atom goes to bank 3. The vus list checks that no two part lists share an atom.
TEST_F(SqlTexts, KeysOfNamesAndNamesOfKeysRoundTrip) {
  CleClasse c;
  ASSERT_EQ(qel_sql_cle_classe(kCtxEngine, atom("paire"), &c), qel_res_ok);
  // ("A_B","C") and ("A","B_C") are two instances.
  const std::vector<std::vector<std::string>> cles = {
      {"A_B", "C"}, {"A", "B_C"}, {"x\\", "_"}, {"", "y"}};
  std::vector<u32> vus;
  for (const auto& parts : cles) {
    Value a = kFreeValue;
    ASSERT_EQ(qel_sql_atome_instance(kCtxEngine, c, 3, parts, &a), qel_res_ok);
    i32 banque = 0;
    ASSERT_EQ(qel_espace_atome(&a, &banque), qel_res_ok);
    EXPECT_EQ(banque, 3);
    std::vector<std::string> relu;
    ASSERT_EQ(qel_sql_parties_cle(c, &a, &relu), qel_res_ok);
    EXPECT_EQ(relu, parts);
    EXPECT_EQ(std::count(vus.begin(), vus.end(), a.data), 0);
    vus.push_back(a.data);
  }
  Value a = kFreeValue;
  // Bank numbers 255 and -1 are out of range, and a 300-character key part is too long for a name.
  EXPECT_EQ(qel_sql_atome_instance(kCtxEngine, c, 255, {"1", "2"}, &a), qel_res_hors_index);
  EXPECT_EQ(qel_sql_atome_instance(kCtxEngine, c, -1, {"1", "2"}, &a), qel_res_hors_index);
  EXPECT_EQ(qel_sql_atome_instance(kCtxEngine, c, 0, {std::string(300, 'x'), "2"}, &a),
            qel_res_hors_limite);
}

// Each case appends "?" and binds the value as the column type takes it, with -1 for no length
// limit. The six-character O'Neil fits a limit of 6 but not 5. An atom binds as its name text, a
// free value binds as no value, and type 0 with a list is refused.
TEST_F(SqlTexts, ValuesAreBoundAsTheirColumnTakesThem) {
  struct Cas {
    u32 type;
    i32 limite;
    Value* valeur;
    const char* attendu;
  };
  const Cas cas[] = {
      {kPredefTypeEntier, -1, keep(val_entier(12)), "? [12]"},
      {kPredefTypeEntier, -1, real(12.5), "code 10"},
      {kPredefTypeEntier, -1, str("12"), "code 10"},
      {kPredefTypeReel, -1, real(12.5), "? [12.5]"},
      {kPredefTypeChaine, 5, str("O'Neil"), "code 7"},
      {kPredefTypeChaine, 6, str("O'Neil"), "? [\"O'Neil\"]"},
      {kPredefTypeChaine, -1, atom("abc"), "? [\"abc\"]"},
      {kPredefTypeChaine, -1, free_value(), "? [_]"},
      {0, -1, list({}), "code 10"},
  };
  for (const Cas& c : cas) {
    SqlTextBuffer b;
    EXPECT_EQ(rendu(qel_sql_lie_type(&b, c.type, c.limite, c.valeur), b), c.attendu);
  }
}

}  // namespace
