// The literal reader: characters and comments, tokens and literals, namespace
// prefixes, infix operators, and expressions with their precedence.
#include <cmath>
#include <string>
#include <vector>

#include "engine/tests/script_fixture.h"
#include "engine/text/arith.h"
#include "engine/text/decimal.h"
#include "engine/values/atoms.h"

namespace {

using script_test::Capture;
using script_test::reports;

// Fixture that reads one term at a time through s_ and records each value read in read_, so
// TearDown can release it whatever the test asserted.
class Reader : public ::testing::Test {
 protected:
  // The clause variable table is set up before any read, so variables in a term are numbered from
  // 0 within the test. TearDown frees it again.
  void SetUp() override {
    script_test::ensure_named_interpreter();
    qel_init_variables_clause();
  }
  void TearDown() override {
    // Releases every term read in the test before the variable table is freed.
    for (Value& v : read_) release_value(&v);
    qel_libere_variables_clause();
  }
  // Reads one term of the text; the reports made meanwhile go to errors_.
  Value read(const std::string& text, qel_res expected = qel_res_ok) {
    texts_.push_back(text);
    // The reader is pointed at the stored copy of the text rather than at the argument.
    qel_lecteur_texte(&s_, texts_.back().c_str());
    // Primes the first character into s_.courant before reading. ReadsFromAFile and
    // RepeatedReadsLeakNothing do the same before qel_lit_terme.
    qel_lit_caractere(&s_);
    Value v = kFreeValue;
    {
      // Only the reports made during qel_lit_terme are captured. reports() turns them into
      // "line:code" strings such as "1:e105", so a test with no error leaves errors_ empty.
      Capture c;
      EXPECT_EQ(qel_lit_terme(&s_, &v), expected) << text;
      errors_ = reports(c.text());
    }
    // Stored even when the read failed, so whatever was built is still released.
    read_.push_back(v);
    return v;
  }
  static std::string name(const Value& v) {
    // The fallback strings make a wrong tag show up as a readable mismatch instead of reading the
    // data of another kind of value.
    return v.tag == qel_tag_atome ? atom_name(v.data) : "<not an atom>";
  }
  static std::string functor(const Value& v) {
    return v.tag == qel_tag_terme ? atom_name(term_block(v)->functor) : "<not a term>";
  }
  // Arguments are held as cell references, and cell() reaches the stored value. The precondition
  // is that v is a term with more than i arguments.
  static Value arg(const Value& v, u32 i) { return *cell(term_block(v)->args[i]); }
  // The value of an expression read as the right side of "is".
  double evaluate(const std::string& expression) {
    // The expression is wrapped as the right side of "R is", so it goes through the same parsing
    // as an assignment. args[1] is that right side.
    Value t = read("R is " + expression + ".");
    EXPECT_EQ(functor(t), "affecte") << expression;
    // Avoids term_block on a value that is not a term when the read went wrong.
    if (t.tag != qel_tag_terme) return NAN;
    ResultHolder h;
    qel_porteur_init(&h);
    qel_res r = qel_evalue_expression(&h, cell(term_block(t)->args[1]));
    EXPECT_EQ(r, qel_res_ok) << expression;
    // NAN on failure makes the caller's EXPECT_DOUBLE_EQ fail as well.
    double d = r == qel_res_ok ? script_test::number(qel_valeur_porteur(&h)) : NAN;
    qel_libere_porteur(&h);
    return d;
  }

  LecteurEtat s_{};
  std::vector<std::string> errors_;

 private:
  std::vector<std::string> texts_;
  std::vector<Value> read_;
};

// By these cases the sign counts toward the width: "1234" stays entier but "-1234" is already
// long.
TEST_F(Reader, NumberLiterals) {
  struct Case {
    const char* text;
    u32 tag;
    double value;
  } cases[] = {
      {"12", qel_tag_entier, 12},
      {"-3", qel_tag_entier, -3},
      {"+7", qel_tag_entier, 7},
      {"1234", qel_tag_entier, 1234},
      {"12345", qel_tag_long, 12345},
      {"-1234", qel_tag_long, -1234},
      {"123456789", qel_tag_long, 123456789},
      {"2.5", qel_tag_reel, 2.5},
      {"1.5e-3", qel_tag_reel, 0.0015},
      {"2E2", qel_tag_reel, 200},
  };
  for (const Case& k : cases) {
    Value v = read(k.text);
    EXPECT_EQ(v.tag, k.tag) << k.text;
    EXPECT_DOUBLE_EQ(script_test::number(&v), k.value) << k.text;
    EXPECT_TRUE(errors_.empty()) << k.text;
  }
  Value big = read("12345678901");  // ten digits and more: a decimal
  ASSERT_EQ(big.tag, qel_tag_decimal);
  char text[kTexteDecimalMax];
  ASSERT_EQ(qel_texte_decimal(&big, text), qel_res_ok);
  // The decimal comes back in the same sign-first form that the $...$ literals in Decimals use.
  EXPECT_STREQ(text, "+@12345678901");
}

TEST_F(Reader, AnIntegerBeforeTheClauseEndStopsBeforeThePoint) {
  // The point after 12 is not followed by a digit, so it is not read as a fraction and stays in
  // courant as the clause end.
  Value v = read("12.\nx");
  EXPECT_EQ(v.tag, qel_tag_entier);
  EXPECT_EQ(v.data, 12u);
  EXPECT_EQ(s_.courant, '.');
  qel_lit_caractere(&s_);
  EXPECT_EQ(s_.courant, '\n');
  EXPECT_EQ(s_.ligne, 2u);  // the line feed was counted once
  qel_lit_caractere(&s_);
  EXPECT_EQ(s_.courant, 'x');
  qel_lit_caractere(&s_);
  // Past the last character the reader reports kFinEntree and moves to its end state.
  EXPECT_EQ(s_.courant, kFinEntree);
  EXPECT_EQ(s_.etat, kLecteurFin);
}

TEST_F(Reader, QuotedAtomsStringsAndComments) {
  // A doubled quote inside quotes stands for one quote, and a # inside quotes is text, not a
  // comment.
  EXPECT_EQ(name(read("'It''s'")), "It's");
  EXPECT_EQ(name(read("'a#b#c'")), "a#b#c");
  Value s = read("\"a\"\"b\"");
  ASSERT_EQ(s.tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(s), "a\"b");
  Value h = read("\"x # y\"");
  EXPECT_STREQ(string_text(h), "x # y");
  Value m = read("'two\nlines'");
  EXPECT_EQ(name(m), "two\nlines");
  // Blanks, newlines and comments between two # signs are all passed over before the atom.
  EXPECT_EQ(name(read("  #a comment# \n #another#  atom")), "atom");
  EXPECT_EQ(name(read("''")), "");
  // A string that is never closed still yields the text read up to the end of the input.
  Value open = read("\"never closed");
  EXPECT_STREQ(string_text(open), "never closed");
}

// Each _ takes a fresh number while a repeated X reuses its own. X is 0, the first _ is 1, Y is 2,
// X is 0 again and the second _ is 3, which makes four variables in the clause.
TEST_F(Reader, VariablesAreNumberedByFirstAppearance) {
  Value t = read("f(X, _, Y, X, _)");
  ASSERT_EQ(functor(t), "f");
  const u32 expected[] = {0, 1, 2, 0, 3};
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(arg(t, i).tag, qel_tag_libre);
    EXPECT_EQ(arg(t, i).data, expected[i]) << i;
  }
  u32 n = 0;
  qel_nombre_variables_clause(&n);
  EXPECT_EQ(n, 4u);
}

// A 300-character word is cut to 254 characters and reported once, not once for each extra
// character. A quoted atom is cut the same way.
TEST_F(Reader, LongTokensAreCutWithError105) {
  std::string id(300, 'a');
  Value v = read(id);
  EXPECT_EQ(name(v), std::string(254, 'a'));
  EXPECT_EQ(errors_, std::vector<std::string>{"1:e105"});
  Value q = read("'" + std::string(260, 'b') + "'");
  EXPECT_EQ(name(q), std::string(254, 'b'));
  EXPECT_EQ(errors_, std::vector<std::string>{"1:e105"});
}

// A valid $...$ literal gives a decimal value. Each malformed one gives its own report, and the
// read yields an integer value in its place.
TEST_F(Reader, Decimals) {
  Value d = read("$+B150$");
  ASSERT_EQ(d.tag, qel_tag_decimal);
  char text[kTexteDecimalMax];
  qel_texte_decimal(&d, text);
  EXPECT_STREQ(text, "+B150");
  Value n = read("$-@7$");
  qel_texte_decimal(&n, text);
  EXPECT_STREQ(text, "-@7");
  struct Case {
    const char* text;
    const char* error;
  } errors[] = {{"$B1$", "1:e92"}, {"$+b1$", "1:e93"}, {"$+A1x$", "1:e94"}};
  for (const Case& k : errors) {
    Value v = read(k.text);
    EXPECT_EQ(v.tag, qel_tag_entier) << k.text;
    ASSERT_FALSE(errors_.empty()) << k.text;
    EXPECT_EQ(errors_[0], k.error) << k.text;
  }
}

// The @n prefix puts the atom in space n, and an unprefixed atom is in space 0. The same name in
// two spaces gives two distinct atoms. Each malformed prefix below gives exactly one report.
TEST_F(Reader, NamespacePrefixes) {
  Value a = read("@3 truc");
  i32 space = -1;
  ASSERT_EQ(qel_espace_atome(&a, &space), qel_res_ok);
  EXPECT_EQ(space, 3);
  EXPECT_EQ(name(a), "truc");
  Value b = read("truc");
  qel_espace_atome(&b, &space);
  EXPECT_EQ(space, 0);
  EXPECT_NE(a.data, b.data);
  read("@x");
  EXPECT_EQ(errors_, std::vector<std::string>{"1:e12"});
  read("@999 y");
  EXPECT_EQ(errors_, std::vector<std::string>{"1:e102"});
  read("@12");
  EXPECT_EQ(errors_, std::vector<std::string>{"1:e101"});
}

TEST_F(Reader, UnexpectedCharactersAreReportedAndPassedOver) {
  // One report for the clause: the second stray character is part of the
  // same mistake.
  Value v = read("! ) \n ok");
  EXPECT_EQ(name(v), "ok");
  EXPECT_EQ(errors_, (std::vector<std::string>{"1:e13"}));
}

// Each operator word becomes the functor of a two-argument term. The last case shows that a number
// may stand on the left.
TEST_F(Reader, InfixOperators) {
  struct Case {
    const char* text;
    const char* functor;
  } cases[] = {
      {"X = a", "egal"},
      {"X != a", "different"},
      {"X -> f(a)", "unifie"},
      {"X ~ Y", "lie"},
      {"X is 1", "affecte"},
      {"X < 1", "inferieur"},
      {"X <= 1", "inferieur_egal"},
      {"X > 1", "superieur"},
      {"X >= 1", "superieur_egal"},
      {"g activate h", "active"},
      {"g on_error h", "sur_erreur"},
      {"3 < X", "inferieur"},
  };
  for (const Case& k : cases) {
    Value t = read(k.text);
    EXPECT_EQ(functor(t), k.functor) << k.text;
    EXPECT_TRUE(errors_.empty()) << k.text;
  }
  // The right side of -> keeps a list as a list value.
  Value u = read("X -> [a, b]");
  EXPECT_EQ(arg(u, 1).tag, qel_tag_liste);
  // Reading stops after f(a). The next word is not an operator and is not consumed.
  Value plain = read("f(a) g");  // no operator: the term alone
  EXPECT_EQ(functor(plain), "f");
}

// Each truncated, misspelled or misplaced operator gives exactly one report. "f(a) > 3" shows that
// > after a compound term is reported differently from a bare ">".
TEST_F(Reader, OperatorErrors) {
  struct Case {
    const char* text;
    std::vector<std::string> errors;
  } cases[] = {
      {"X ! a", {"1:e97"}},    {"X - a", {"1:e20"}}, {"X i a", {"1:e22"}}, {"X ac", {"1:e108"}},
      {"X =", {"1:e104"}},     {"X ~", {"1:e103"}},  {"X <", {"1:e24"}},   {"X >", {"1:e25"}},
      {"X is", {"1:e23"}},     {"X !=", {"1:e98"}},  {"X ->", {"1:e21"}},  {"X on_err", {"1:e109"}},
      {"f(a) > 3", {"1:e26"}},
  };
  for (const Case& k : cases) {
    read(k.text);
    EXPECT_EQ(errors_, k.errors) << k.text;
  }
}

// A word after a term that only starts like an operator's word (the next
// clause after a missing full stop) is no operator: nothing is reported here
// and the word is left for the caller.
TEST_F(Reader, WordsThatAreNoOperatorsAreLeftAlone) {
  for (const char* text : {"X actif", "X initialise", "X ouvre", "X isole"}) {
    Value v = read(text);
    // The read yields the variable X alone.
    EXPECT_EQ(v.tag, qel_tag_libre) << text;
    EXPECT_TRUE(errors_.empty()) << text;
  }
}

// * and / bind tighter than + and -, and operators of the same level group from the left: 10 - 3 -
// 2 is 5 and 8 / 2 * 4 is 16. Unary signs stack, and a function word such as sqrt takes only the
// next operand, so sqrt 16 + 1 is 4 + 1 = 5.
TEST_F(Reader, ExpressionsComputeTheOrdinaryResult) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"2 + 3 * 4", 14},       {"(2 + 3) * 4", 20},   {"10 - 3 - 2", 5},   {"8 / 2 * 4", 16},
      {"-3 + 5", 2},           {"- - 3", 3},          {"- + 3", -3},       {"+3", 3},
      {"2 / 4 + 3 * 5", 15.5}, {"1 - 2 + 3 - 4", -2}, {"100 / 10 / 5", 2}, {"2 * 3 / 4 * 8", 12},
      {"-(2 + 3)", -5},        {"((7))", 7},          {"abs (0 - 4)", 4},  {"sqrt 16 + 1", 5},
      {"2 * -3", -6},          {"1.5 * 2", 3},        {"(1) + ()2", 3},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(evaluate(k.text), k.value) << k.text;
    EXPECT_TRUE(errors_.empty()) << k.text;
  }
}

TEST_F(Reader, ExpressionsStopAtTheirEnd) {
  // The expression ends at the comma, which is left in courant for the caller.
  Value t = read("X is 1 + 2, next");
  EXPECT_EQ(functor(t), "affecte");
  EXPECT_EQ(s_.courant, ',');
  // Inside arguments and lists a comma separates elements, so each expression ends there too.
  Value u = read("f(X is 1 + 2, Y < 3)");
  ASSERT_EQ(functor(u), "f");
  EXPECT_EQ(functor(arg(u, 0)), "affecte");
  EXPECT_EQ(functor(arg(u, 1)), "inferieur");
  Value v = read("[X is (4), b]");
  ASSERT_EQ(v.tag, qel_tag_liste);
  EXPECT_EQ(list_block(v)->count, 2u);
}

TEST_F(Reader, ExpressionErrors) {
  // 26 nested parentheses are reported with e27 rather than evaluated.
  std::string deep = "X is " + std::string(26, '(') + "1" + std::string(26, ')');
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  } cases[] = {
      {"X is (1 + 2.", {"1:e30"}}, {"X is (1, 2)", {"1:e28"}}, {"X is * 2", {"1:e33"}},
      {"X is 2 + f", {"1:e32"}},   {"X is 2 3", {"1:e31"}},    {"X is 2 + .", {"1:e29"}},
      {deep, {"1:e27"}},
  };
  for (const Case& k : cases) {
    read(k.text);
    EXPECT_EQ(errors_, k.errors) << k.text;
  }
}

TEST_F(Reader, LinesAreCountedAcrossBlanksCommentsAndStrings) {
  read("\n\n#one\ntwo#\n  ! x");
  EXPECT_EQ(errors_, std::vector<std::string>{"5:e13"});
}

TEST_F(Reader, ReadsFromAFile) {
  const std::string path = script_test::write_file("f(1, \"deux\", 'trois')");
  ASSERT_FALSE(path.empty());
  host_file h = 0;
  ASSERT_EQ(host_file_open(path.c_str(), kHostRead, kHostOpenExisting, kHostShareRead, &h), 0);
  LecteurEtat s{};
  // Reading from a host file takes the same steps as reading from text, and it ends on kFinEntree
  // once the file is used up.
  qel_lecteur_fichier(&s, h);
  qel_lit_caractere(&s);
  Value v = kFreeValue;
  ASSERT_EQ(qel_lit_terme(&s, &v), qel_res_ok);
  EXPECT_EQ(functor(v), "f");
  EXPECT_EQ(term_block(v)->arity, 3u);
  EXPECT_EQ(s.courant, kFinEntree);
  EXPECT_EQ(s.etat, kLecteurFin);
  release_value(&v);
  host_file_close(h);
  unlink(path.c_str());
}

TEST_F(Reader, RepeatedReadsLeakNothing) {
  const char* text = "f(X, [1, 2.5, \"s\", $+A12$], Y is (X + 2) * -3 / abs Z, 'q')";
  // One read runs before the baseline is taken, so the comparison covers only the ten repeated
  // reads.
  read(text);
  qel_init_variables_clause();
  CellPoolStats before = qel_stats_cellules();
  PoolStats blocks[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) blocks[k] = qel_stats_classe(k);
  for (int i = 0; i < 10; ++i) {
    LecteurEtat s{};
    qel_lecteur_texte(&s, text);
    qel_lit_caractere(&s);
    // The variable table is reset before each read, so every round numbers its variables afresh.
    qel_init_variables_clause();
    Value v = kFreeValue;
    ASSERT_EQ(qel_lit_terme(&s, &v), qel_res_ok);
    release_value(&v);
  }
  qel_init_variables_clause();
  // After ten reads, each of them released, the free cells and the free blocks of every class must
  // match the baseline.
  EXPECT_EQ(qel_stats_cellules().free_count, before.free_count);
  for (u32 k = 0; k < kClassCount; ++k)
    EXPECT_EQ(qel_stats_classe(k).free_blocks, blocks[k].free_blocks) << k;
}

}  // namespace
