// Templates: the parser's tree and structure errors (with their lines), and
// expansion into lists and files: variables, nested values, loops and
// their rows, element parts chosen by name, line ends and the last line.
#include "builtins/templates.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/tests/values_fixture.h"
#include "engine/text/messages.h"

namespace {

using Lignes = std::vector<std::string>;

// Each test gets its own temporary folder, registered template built-ins, and output redirected to
// a buffer whose capture starts empty.
class Templates : public ValuesTest {
 protected:
  // mkdtemp rewrites the six X's in place, hence dossier_.data(); the registration and the buffer
  // channel are set before any test body runs.
  void SetUp() override {
    ValuesTest::SetUp();
    dossier_ = std::string(testing::TempDir()) + "gabaritXXXXXX";
    ASSERT_NE(mkdtemp(dossier_.data()), nullptr);
    ASSERT_EQ(qel_template_register(), qel_res_ok);
    out_canal(qel_canal_tampon);
    out_capture_tampon().clear();
  }
  // Output goes back to the log channel, and the folder is removed, before the base fixture's own
  // teardown runs.
  void TearDown() override {
    out_canal_log();
    EXPECT_EQ(std::system(("rm -rf '" + dossier_ + "'").c_str()), 0);
    ValuesTest::TearDown();
  }
  std::string chemin(const char* nom) const { return dossier_ + "/" + nom; }
  std::string lit(const char* nom) const {
    std::ifstream in(chemin(nom), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool existe(const char* nom) const { return access(chemin(nom).c_str(), F_OK) == 0; }
  // Writes the text to the file g, replacing any earlier one, and returns its path as a string
  // Value; the ofstream temporary is flushed and closed at the end of the statement, before the
  // path is used.
  Value* gabarit(const std::string& texte) {
    std::ofstream(chemin("g"), std::ios::binary) << texte;
    return str(chemin("g"));
  }
  // Interns message atom n into a fresh Value held by keep.
  Value* message_atom(i32 n) {
    Value v = kFreeValue;
    EXPECT_EQ(intern_message_atom(&v, n), qel_res_ok);
    return keep(v);
  }
  // A three-element entry: message atom 2163, the name as an atom, and the value as a string.
  Value* var(const char* nom, const std::string& valeur) {
    return list({message_atom(2163), atom(nom), str(valeur)});
  }
  // Like var, but led by message atom 1449; the third element is the list of rows.
  Value* boucle(const char* nom, std::vector<Value*> rangees) {
    return list({message_atom(1449), atom(nom), list(std::move(rangees))});
  }
  // Expands in list mode: the code, and the lines in *lignes.
  qel_res en_liste(const std::string& texte, Value* variables, Lignes* lignes) {
    Value* sortie = free_value();
    // The output starts as an empty list that expansion appends to; its lines are collected even
    // when expansion fails, so FailuresWriteNothing can check that none were added.
    EXPECT_EQ(qel_liste_vide(kCtxEngine, sortie), qel_res_ok);
    const qel_res r =
        qel_template_expand(kCtxEngine, message_atom(2161), gabarit(texte), sortie, variables);
    lignes->clear();
    for (u32 i = 0; i < list_block(*sortie)->count; ++i)
      lignes->push_back(text(cell(list_block(*sortie)->cells[i])));
    return r;
  }
  Lignes lignes(const std::string& texte, Value* variables) {
    Lignes l;
    EXPECT_EQ(en_liste(texte, variables, &l), qel_res_ok) << texte;
    return l;
  }
  // The text of 10/1313 for a line and message 10/n: the catalogue's
  // "ligne #1: #2" (or its English record) with both filled in.
  static std::string erreur(i32 ligne, i32 n) {
    char texte[kMessageBuffer];
    qel_message_text(10, n, texte);
    char modele[kMessageBuffer];
    qel_message_text(10, 1310, modele);
    // Message 10/1310 decides the prefix: if it reads "balise inconnue", the prefix is "ligne ",
    // otherwise "line ".
    const bool francais = std::string(modele) == "balise inconnue";
    return (francais ? "ligne " : "line ") + std::to_string(ligne) + ": " + texte;
  }
  // 2160 on a text: the status atom's message number and the messages.
  i32 verifie(const std::string& texte, Lignes* messages) {
    Value* statut = free_value();
    Value* liste = free_value();
    EXPECT_EQ(qel_template_check(kCtxEngine, gabarit(texte), statut, liste), qel_res_ok);
    messages->clear();
    for (u32 i = 0; i < list_block(*liste)->count; ++i)
      messages->push_back(text(cell(list_block(*liste)->cells[i])));
    // The status atom is compared by its data word with atom 1577; anything else counts as 1578.
    return statut->data == message_atom(1577)->data ? 1577 : 1578;
  }
  std::string dossier_;
};

TEST_F(Templates, TreeOfALoop) {
  Gabarit g;
  ASSERT_EQ(qel_template_parse(gabarit("x<qel_boucle lignes>A<qel_element>B</qel_element>\r\n"
                                       "C</qel_boucle>\ny a < b <qel_boucle line_items>"
                                       "<qel_element  nom>z</qel_element>\n</qel_boucle>"),
                               &g),
            qel_res_ok);
  EXPECT_TRUE(g.erreurs.empty()) << (g.erreurs.empty() ? "" : g.erreurs[0]);
  ASSERT_EQ(g.racine.boucles.size(), 2u);
  // The root texts surround the two loops: "x" before the first, "y a < b " between them (a lone
  // '<' stays text), and "" after the last.
  EXPECT_EQ(g.racine.textes, (Lignes{"x", "y a < b ", ""}));
  const GabaritBoucle& b = g.racine.boucles[0];
  EXPECT_EQ(b.nom, "lignes");
  EXPECT_EQ(b.prefixe, "A");
  ASSERT_EQ(b.elements.size(), 1u);
  EXPECT_EQ(b.elements[0].textes, Lignes{"B"});
  // The \r\n after </qel_element> appears in the suffix as \n.
  EXPECT_EQ(b.suffixe, "\nC");
  EXPECT_EQ(g.racine.boucles[1].nom, "line_items");
  // Extra spaces before an element's name are skipped: "  nom" parses to "nom".
  EXPECT_EQ(g.racine.boucles[1].elements[0].nom, "nom");
  EXPECT_EQ(g.racine.boucles[1].elements[0].textes, Lignes{"z"});
}

TEST_F(Templates, StructureErrorsAndTheirLines) {
  const struct {
    std::string texte;
    Lignes attendu;
  } cas[] = {
      {"plain <text>\r\n", {}},
      {"a\r\n<qel_element>", {erreur(2, 1310)}},
      {"\n\n<qel_element>", {erreur(3, 1310)}},
      {"\r\r\r\n</qel_boucle>", {erreur(4, 1312)}},
      {"\n\r\n\r</qel_element>", {erreur(3, 1311)}},
      {"<qel_boucle l>\r\n<qel_element>a", {erreur(2, 1311), erreur(2, 1311)}},
      {"<qel_boucle l>a</qel_boucle>", {erreur(1, 1312), erreur(1, 1311)}},
      {"<qel_boucle l><qel_boucle m>", {erreur(1, 1314), erreur(1, 1311)}},
      {"<qel_boucle " + std::string(100, 'n') + "><qel_element>a</qel_element>\n</qel_boucle>",
       {erreur(1, 1314)}},
  };
  // A text with no errors gives 1577 and no messages; any error gives 1578, with each message
  // prefixed by its line.
  for (const auto& c : cas) {
    Lignes messages;
    EXPECT_EQ(verifie(c.texte, &messages), c.attendu.empty() ? 1577 : 1578) << c.texte;
    EXPECT_EQ(messages, c.attendu) << c.texte;
  }
  // Each error is printed on the current channel too.
  EXPECT_NE(out_capture_tampon().find(erreur(3, 1310)), std::string::npos);
}

TEST_F(Templates, VariablesAndNestedValues) {
  Value* vars = list({var("client", "Dupont"), var("a", "<qel_variable>b!"), var("b", "x")});
  // Values are expanded again: a's value "<qel_variable>b!" yields "x!". The unknown zz expands to
  // nothing, and a name ends at a space or '.'.
  EXPECT_EQ(lignes("Cher <qel_variable>client ,\r\n<qel_variable>a <qel_variable>zz.", vars),
            (Lignes{"Cher Dupont ,", "x! ."}));
  // A value holding its own tag stops at the depth bound.
  Lignes l;
  EXPECT_EQ(en_liste("<qel_variable>boucle", list({var("boucle", "+<qel_variable>boucle")}), &l),
            qel_res_mauvaise_sorte);
  // A value that refers to itself twice also stops at the bound instead of growing without end.
  EXPECT_EQ(en_liste("<qel_variable>d", list({var("d", "<qel_variable>d<qel_variable>d")}), &l),
            qel_res_mauvaise_sorte);
}

TEST_F(Templates, LoopsRowsAndElementParts) {
  const std::string texte =
      "debut<qel_boucle lignes>[<qel_element>x=<qel_variable>x;</qel_element>\n"
      "<qel_element special>*<qel_variable>x*</qel_element>\n]</qel_boucle>\nmilieu"
      "<qel_boucle autres>(<qel_element>o</qel_element>\n)</qel_boucle>\nfin";
  Value* un = list({var("x", "1")});
  Value* deux = list({var("x", "2")});
  Value* special = list({atom("special"), var("x", "3")});
  Value* inconnu = list({atom("inconnu"), var("x", "4")});
  // Rows without a leading atom use the unnamed element, and the row led by the atom special uses
  // the special element; the line ends after the element closes are not written.
  EXPECT_EQ(lignes(texte, list({boucle("lignes", {un, deux, special})})),
            Lignes{"debut[x=1;x=2;*3*]milieufin"});
  // Loops in template order whatever the entries' order, each once per
  // entry naming it; the text between them written.
  EXPECT_EQ(lignes(texte, list({boucle("autres", {un}), boucle("lignes", {inconnu})})),
            Lignes{"debut[x=4;]milieu(o)fin"});
  // A row naming an unknown element uses the unnamed part, and the unknown name is printed on the
  // output channel.
  EXPECT_NE(out_capture_tampon().find("inconnu"), std::string::npos);
  // Two entries for the same loop expand it twice, brackets included.
  EXPECT_EQ(lignes(texte, list({boucle("lignes", {un}), boucle("lignes", {deux})})),
            Lignes{"debut[x=1;][x=2;]milieufin"});
  // An entry for a loop the template lacks is ignored, and a loop with no entry writes nothing.
  EXPECT_EQ(lignes(texte, list({boucle("absente", {un})})), Lignes{"debutmilieufin"});
}

TEST_F(Templates, BadEntries) {
  const std::string texte = "<qel_boucle l><qel_element>x</qel_element>\n</qel_boucle>";
  Value* un = keep(kFreeValue);
  qel_unifie_entier(kCtxEngine, un, 1);
  const struct {
    Value* variables;
    qel_res attendu;
  } cas[] = {
      {list({un}), qel_res_mauvais_type},
      {list({list({un, un})}), qel_res_mauvais_type},
      {list({list({atom("x"), atom("l"), list({})})}), qel_res_mauvais_type},
      {list({boucle("l", {un})}), qel_res_mauvais_type},
      {list({boucle("l", {list({str("s")})})}), qel_res_mauvais_type},
  };
  Lignes l;
  // Each malformed variable list gives qel_res_mauvais_type: a bare integer, a list led by an
  // integer, a list led by a plain atom, and loop rows holding an integer or a string.
  for (const auto& c : cas) EXPECT_EQ(en_liste(texte, c.variables, &l), c.attendu);
  // With a variable in the text, a variable list holding [1] gives qel_res_mauvaise_sorte instead.
  EXPECT_EQ(en_liste("a<qel_variable>v", list({list({un})}), &l), qel_res_mauvaise_sorte);
}

TEST_F(Templates, LineEnds) {
  Value* vide = list({});
  EXPECT_EQ(lignes("a\r\n\r\nb\r\n", vide), (Lignes{"a", "", "b"}));
  // \n\r is one end and \r\r is two, which puts an empty line between b and c; a last line with no
  // end is still returned.
  EXPECT_EQ(lignes("a\n\rb\r\rc\nlast", vide), (Lignes{"a", "b", "", "c", "last"}));
  // Text pieces and lines past 32000 bytes: whole in a file, 9 in a list.
  const std::string grand(40000, 'g');
  Lignes l;
  // A 40000-byte line is refused in list mode with qel_res_trop_long, while a 31998-byte one fits.
  EXPECT_EQ(en_liste(grand + "\r\n", vide, &l), qel_res_trop_long);
  EXPECT_EQ(lignes(std::string(31998, 'g'), vide), Lignes{std::string(31998, 'g')});
  // In file mode every line end is written as \r\n, the long line passes whole, and the last line
  // gets no end.
  ASSERT_EQ(qel_template_expand(kCtxEngine, message_atom(2067),
                                gabarit("a\r\n" + grand + "\nb\n\nc"), str(chemin("out")), vide),
            qel_res_ok);
  EXPECT_EQ(lit("out"), "a\r\n" + grand + "\r\nb\r\n\r\nc");
}

TEST_F(Templates, FailuresWriteNothing) {
  Value* vide = list({});
  const std::string mauvais = "<qel_boucle l><qel_element>x";
  // An unclosed element is a structure error: expansion returns qel_res_echec and creates no
  // output file.
  ASSERT_EQ(qel_template_expand(kCtxEngine, message_atom(2067), gabarit(mauvais),
                                str(chemin("out")), vide),
            qel_res_echec);
  EXPECT_FALSE(existe("out"));
  Lignes l;
  EXPECT_EQ(en_liste(mauvais, vide, &l), qel_res_echec);
  EXPECT_TRUE(l.empty());
  // A failing expansion leaves no file (nor one beside it).
  ASSERT_EQ(qel_template_expand(kCtxEngine, message_atom(2067), gabarit("a\n<qel_variable>v"),
                                str(chemin("out")), list({list({atom("x")})})),
            qel_res_mauvaise_sorte);
  EXPECT_FALSE(existe("out"));
  // A mode given as a plain atom instead of a message atom is refused as a wrong type.
  EXPECT_EQ(qel_template_expand(kCtxEngine, atom("autre"), gabarit("a"), str(chemin("out")), vide),
            qel_res_mauvais_type);
  // List mode needs an output that is already a list; a free Value is refused.
  EXPECT_EQ(qel_template_expand(kCtxEngine, message_atom(2161), gabarit("a\n"), free_value(), vide),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_template_expand(kCtxEngine, message_atom(2161), str(chemin("absent")), free_value(),
                                vide),
            qel_res_echec);
  Value* s = free_value();
  EXPECT_EQ(qel_template_check(kCtxEngine, real(1), s, s), qel_res_mauvais_type);
  std::string reste;
  // Only the template file g may remain, and the shell count checks that the folder holds exactly
  // one entry.
  for (const char* n : {"g", "out"}) reste += existe(n) ? n : "";
  EXPECT_EQ(reste, "g");
  EXPECT_EQ(std::system(("test $(ls '" + dossier_ + "' | wc -l) = 1").c_str()), 0);
}

}  // namespace
