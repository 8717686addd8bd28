// The text term reader: expressions with signs and operator levels (mode
// 0), word lists (mode 1) and bracketed lists (mode 2), their syntax errors,
// and texts nested far deeper than the reader's limit.
#include "reasoning/term_reader.h"

#include <algorithm>

#include "reasoning/tests/reasoning_support.h"

namespace {

class TermReaderTest : public ReasoningTest {
 protected:
  // Reads the text in the mode: "term errors", or the code.
  std::string lit(i32 mode, const std::string& texte) {
    Value *t = libre(), *e = libre();
    const char* noms[] = {"lit_terme_texte", "lit_terme_mots", "lit_terme_crochets"};
    const qel_res r = appel(noms[mode], {libre(), chaine(texte), t, e});
    if (r != qel_res_ok) return "code " + std::to_string(r);
    return mode == 0 ? forme(t) + " | " + forme(e) : forme(t);
  }
  // The term alone of mode 0.
  std::string terme(const std::string& texte) {
    const std::string s = lit(0, texte);
    return s.substr(0, s.find(" | "));
  }
  // The error numbers of mode 0.
  std::vector<i32> erreurs(const std::string& texte) {
    Value *t = libre(), *e = libre();
    EXPECT_EQ(lit_terme_expression(kCtxEngine, libre(), chaine(texte), t, e), qel_res_ok);
    std::vector<i32> n;
    for (i32 i = 0; e->tag == qel_tag_liste && i < static_cast<i32>(list_block(*e)->count); ++i)
      n.push_back(
          static_cast<int16_t>(cell(list_block(*cell(list_block(*e)->cells[i]))->cells[0])->data));
    return n;
  }
};

// Operator levels: tighter levels first, right grouping, repeated inverse
// operators exchanged at the levels of * / and + - only.
TEST_F(TermReaderTest, OperatorLevelsAndSigns) {
  struct Cas {
    const char* texte;
    const char* terme;
  };
  const Cas cas[] = {
      {"a * b + c", "+(*(a,b),c)"},
      {"a + b * c", "+(a,*(b,c))"},
      {"a - b - c", "-(a,+(b,c))"},
      {"a / b / c", "/(a,*(b,c))"},
      {"a - b + c", "-(a,-(b,c))"},
      {"a < b < c", "<(a,<(b,c))"},
      {"a > b ~ c", ">(a,~(b,c))"},
      {"a ~ b > c", "~(a,>(b,c))"},
      {"(a + b) * c", "*(+(a,b),c)"},
      {"-3", "-3"},
      {"- - 3", "3"},
      {"- + 2", "-2"},
      {"-x", "-(x)"},
      {"f(a, b + c)", "f(a,+(b,c))"},
      {"12.5", "12.5"},
      {"'Texte cite'", "Texte cite"},
      {"\"une \"\"chaine\"\"\"", "\"une \"chaine\"\""},
  };
  for (const Cas& c : cas) EXPECT_EQ(terme(c.texte), c.terme) << c.texte;
}

TEST_F(TermReaderTest, SyntaxErrors) {
  struct Cas {
    std::string texte;
    std::vector<i32> erreurs;
  };
  const Cas cas[] = {
      {"X", {kErrForme}},
      {"1 ?? ! 2", {kErrCaractere, kErrForme}},
      {"12.a", {kErrCaractere, kErrForme}},
      {"f(a, )", {kErrVirguleFermante, kErrNom, kErrFoncteur}},
      {"f(a b", {kErrFinArguments, kErrForme, kErrFoncteur}},
      {"(a, b)", {kErrVirgule, kErrParentheses, kErrNom}},
      {"(a", {kErrParentheses, kErrNom}},
      {"a #note", {kErrFinBlancs, kErrNom}},
      {std::string(300, 'a'), {kErrTropLong, kErrNom}},
  };
  for (const Cas& c : cas) EXPECT_EQ(erreurs(c.texte), c.erreurs) << c.texte;
}

TEST_F(TermReaderTest, NumberFollowedByDotAndLetter) {
  EXPECT_EQ(lit(0, "12.a"), "[12,a] | [[400,[\".\"]],[410,[\"12a\"]]]");
}

TEST_F(TermReaderTest, NestingPastTheLimitIsRecordedOnce) {
  const std::string vingt_sept = std::string(27, '(') + "a" + std::string(27, ')');
  const std::vector<i32> e = erreurs(vingt_sept);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0], kErrProfondeur);
  EXPECT_EQ(std::count(e.begin(), e.end(), kErrProfondeur), 1);
  EXPECT_EQ(terme(std::string(26, '(') + "a" + std::string(26, ')')), "a");
}

// Texts nested as deep as a string allows, through groups, argument lists
// or brackets, are read without exhausting the stack.
TEST_F(TermReaderTest, VeryDeepTextsAnswer) {
  constexpr size_t kGroupes = 16000;  // a string holds at most 32754 characters
  constexpr size_t kAppels = 7900;    // the atoms left over fit in one list
  std::string appels;
  for (size_t i = 0; i < kAppels; ++i) appels += "f(";
  appels += "x" + std::string(kAppels, ')');
  const std::string groupes = std::string(kGroupes, '(') + "x" + std::string(kGroupes, ')');
  const std::string crochets = std::string(kGroupes, '[') + "x" + std::string(kGroupes, ']');
  for (i32 mode : {0, 1}) {
    EXPECT_NE(lit(mode, appels).substr(0, 4), "code") << mode;
    EXPECT_NE(lit(mode, groupes).substr(0, 4), "code") << mode;
  }
  EXPECT_NE(lit(2, crochets).substr(0, 4), "code");
}

TEST_F(TermReaderTest, WordLists) {
  EXPECT_EQ(lit(1, "f(x) g"), "[f(x),g]");
  EXPECT_EQ(lit(1, "abc"), "[abc]");
  EXPECT_EQ(lit(1, "(b c) a 12"), "[[b,c],a,12]");
  EXPECT_EQ(lit(1, "a (b c)"), "[a([b,c])]");
}

TEST_F(TermReaderTest, BracketedLists) {
  EXPECT_EQ(lit(2, "[a, [b, 12], c]"), "[a,[b,12],c]");
  EXPECT_EQ(lit(2, "a b"), "ab");
  EXPECT_EQ(lit(2, "[]"), "[]");
  EXPECT_EQ(lit(2, "[a, b"), "code 0");
  EXPECT_EQ(lit(2, "[[a]b]"), "code 0");
  EXPECT_EQ(lit(2, "[40000]"), "code 7");
}

qel_res connait_bloc(qel_mot_contexte, const char* nom, Value* v) {
  if (std::string(nom) != "bloc") return qel_res_echec;
  return qel_atome_depuis_texte(v, "modele_bloc");
}

// A name no developable object has is offered to the keyword callbacks (a
// second 412 in a row is not recorded again).
TEST_F(TermReaderTest, KeywordCallbackResolvesAName) {
  EXPECT_EQ(lit(0, "bloc + autre"), "+(bloc,autre) | [[412,[bloc]],[411,[+]]]");
  ASSERT_EQ(liste_ajoute_mot_cle(connait_bloc, "connait_bloc"), qel_res_ok);
  EXPECT_EQ(lit(0, "bloc + autre"), "+(modele_bloc,autre) | [[412,[autre]],[411,[+]]]");
}

TEST_F(TermReaderTest, ArgumentsOfAWrongKind) {
  EXPECT_EQ(lit_terme_expression(kCtxEngine, garde(atome("x")), chaine("a"), libre(), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(lit_terme_mots(kCtxEngine, libre(), garde(val_entier(3)), libre(), libre()),
            qel_res_mauvais_type);
}

}  // namespace
