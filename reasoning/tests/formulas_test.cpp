// Formula contexts and the translation of formula texts into terms: the
// tokens a context enables, comparisons, logic, arithmetic and functions
// over the variables, the messages of kind errors, and contexts declared
// again.
#include "reasoning/formulas.h"

#include "reasoning/tests/reasoning_support.h"

namespace {

// Names of the operator atoms in the catalogue.
constexpr const char* kEgal = "egal";
constexpr const char* kSup = "superieur";
constexpr const char* kInf = "inferieur";
constexpr const char* kEt = "predefini_100";
constexpr const char* kOu = "predefini_99";
constexpr const char* kNon = "predefini_97";
constexpr const char* kPlus = "predefini_101";
constexpr const char* kFois = "predefini_103";
constexpr const char* kCos = "predefini_106";
constexpr const char* kPow = "predefini_115";

class FormulasTest : public ReasoningTest {
 protected:
  // Builds a list of the operator atoms and declares them as the tokens of the formula context
  // under the key. It returns the declaration's answer.
  qel_res declare(const std::string& cle, std::initializer_list<const char*> ops) {
    Value* l = liste({});
    for (const char* o : ops) {
      const Value a = atome(o);
      EXPECT_EQ(qel_ajoute_en_fin(l, &a), qel_res_ok);
    }
    return declare_contexte_formule(kCtxEngine, garde(atome(cle)), l);
  }
  // Variables x (numeric, [v,0,1]) and etat (text, allowed ["ok", "ko"]) and
  // y (numeric, [v,0,2]).
  Value* variables() {
    // Each entry is [term, name text, kind atom, allowed values or free, 1]. The term is what
    // replaces the name in the translated term, for example [v,0,1] for x.
    const Value x = *liste({*liste({atome("v"), val_entier(0), val_entier(1)}), *chaine("x"),
                            atome("ud_facilite"), kFreeValue, val_entier(1)});
    const Value y = *liste({*liste({atome("v"), val_entier(0), val_entier(2)}), *chaine("y"),
                            atome("ud_facilite"), kFreeValue, val_entier(1)});
    const Value etat =
        *liste({*liste({atome("v"), val_entier(0), val_entier(3)}), *chaine("etat"),
                atome("ud_codification"), *liste({*chaine("ok"), *chaine("ko")}), val_entier(1)});
    return liste({x, y, etat});
  }
  // "term messages" of a translation, or the code.
  std::string traduit(const std::string& cle, const std::string& formule) {
    Value *t = libre(), *m = libre();
    const qel_res r =
        appel("evalue_formule", {garde(atome(cle)), chaine(formule), variables(), t, m});
    if (r != qel_res_ok) return "code " + std::to_string(r);
    return forme(t) + " " + forme(m);
  }
  std::string terme(const std::string& cle, const std::string& formule) {
    // Keeps the printed term only. This works because the expected terms hold no space.
    const std::string s = traduit(cle, formule);
    return s.substr(0, s.find(' '));
  }
  // The number of messages (each a text and a carriage return after [""]).
  size_t messages(const std::string& cle, const std::string& formule) {
    Value *t = libre(), *m = libre();
    EXPECT_EQ(appel("evalue_formule", {garde(atome(cle)), chaine(formule), variables(), t, m}),
              qel_res_ok);
    // For example, [""] alone has 1 element, which gives 0 messages, and one message makes 3
    // elements, which gives (3 - 1) / 2 = 1.
    return (list_block(*m)->count - 1) / 2;
  }
};

TEST_F(FormulasTest, ComparisonsLogicAndFunctions) {
  ASSERT_EQ(declare("tout", {kEgal, kSup, kInf, kEt, kOu, kNon, kPlus, kFois, kCos, kPow}),
            qel_res_ok);
  const std::string x = "[v,0,1]", y = "[v,0,2]";
  struct Cas {
    const char* formule;
    std::string terme;
  };
  const Cas cas[] = {
      {"x > 3", "superieur(" + x + ",3)"},
      {"(x > 3) and (y < 2)", "predefini_100(superieur(" + x + ",3),inferieur(" + y + ",2))"},
      {"x > 3 and y < 2", "predefini_100(superieur(" + x + ",3),inferieur(" + y + ",2))"},
      {"not (x = 1)", "predefini_97(egal(" + x + ",1))"},
      {"x + 2 * y", "predefini_101(" + x + ",predefini_103(2," + y + "))"},
      {"pow (x , 2)", "predefini_115(" + x + ",2)"},
      {"cos x", "predefini_106(" + x + ")"},
      {"etat = \"ok\"", "_"},
      {"", "_"},
  };
  for (const Cas& c : cas) EXPECT_EQ(terme("tout", c.formule), c.terme) << c.formule;
}

TEST_F(FormulasTest, KindErrorsAreMessages) {
  ASSERT_EQ(declare("tout", {kEgal, kSup, kEt, kCos}), qel_res_ok);
  // A bare word among the allowed values of a text variable becomes a quoted text, and no message
  // is added.
  EXPECT_EQ(traduit("tout", "etat = ko"), "egal([v,0,3],\"ko\") [\"\"]");
  EXPECT_EQ(terme("tout", "etat = bof"), "_");
  // "bof" is not among the allowed values, "abc" is not a variable, and "3 > x" and "x and y" are
  // wrong in kind; each gives exactly one message.
  EXPECT_EQ(messages("tout", "etat = bof"), 1u);
  EXPECT_EQ(terme("tout", "cos abc"), "_");
  EXPECT_EQ(messages("tout", "cos abc"), 1u);
  EXPECT_EQ(messages("tout", "3 > x"), 1u);
  EXPECT_EQ(messages("tout", "x and y"), 1u);
}

// Without '=' enabled, "=" is a word character.
TEST_F(FormulasTest, DisabledOperatorIsAWordCharacter) {
  ASSERT_EQ(declare("sans_egal", {kSup}), qel_res_ok);
  EXPECT_EQ(terme("sans_egal", "a=1"), "\"a=1\"");
}

TEST_F(FormulasTest, UnbalancedParenthesisEndsTheGroup) {
  ASSERT_EQ(declare("tout", {kSup}), qel_res_ok);
  // The stray ")" ends the formula, so the trailing "> 4" never appears in the term.
  EXPECT_EQ(terme("tout", "x > 3) > 4"), "superieur([v,0,1],3)");
}

TEST_F(FormulasTest, DeclarationsOfOneKey) {
  // An undeclared key answers code 0, which is not qel_res_ok here.
  EXPECT_EQ(traduit("inconnue", "x"), "code 0");
  // An atom that is not an operator makes the whole declaration answer the type error.
  EXPECT_EQ(declare("k", {kSup, "pas_un_operateur"}), qel_res_mauvais_type);
  ASSERT_EQ(declare("k", {kInf}), qel_res_ok);
  // The second declaration answers ok, yet the context keeps "<" only, so "x>1" reads as a single
  // word.
  ASSERT_EQ(declare("k", {kSup}), qel_res_ok);
  EXPECT_EQ(terme("k", "x < 1"), "inferieur([v,0,1],1)");
  EXPECT_EQ(terme("k", "x>1"), "\"x>1\"");
}

TEST_F(FormulasTest, VariablesEntryOfTheWrongShape) {
  ASSERT_EQ(declare("tout", {kSup}), qel_res_ok);
  Value* vars = liste({*liste({atome("a"), *chaine("x")})});
  // A variables entry with two elements has the wrong shape. Through appel the type error comes
  // back as a failure, while the direct call gives it as it is.
  EXPECT_EQ(appel("evalue_formule", {garde(atome("tout")), chaine("x"), vars, libre(), libre()}),
            qel_res_echec);
  EXPECT_EQ(evalue_formule(kCtxEngine, garde(atome("tout")), chaine("x"), vars, libre(), libre()),
            qel_res_mauvais_type);
}

TEST_F(FormulasTest, VeryDeepFormulaAnswers) {
  ASSERT_EQ(declare("tout", {kSup}), qel_res_ok);
  constexpr size_t kProfond = 16000;  // a string holds at most 32754 characters
  // 16000 nested parentheses around x. The translation still answers with exactly one message.
  const std::string f = std::string(kProfond, '(') + "x" + std::string(kProfond, ')');
  EXPECT_EQ(messages("tout", f), 1u);
}

}  // namespace
