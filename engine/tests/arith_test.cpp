// Arithmetic: promotion of integer results, doubles under the maths guard,
// comparison across the four number tags, expression evaluation, functions,
// negation and absolute value, and the assignment of an expression.
#include "engine/text/arith.h"

#include <deque>
#include <string>

#include "engine/tests/support.h"
#include "engine/text/decimal.h"
#include "engine/text/numbers.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Pairs a predefined cell with the atom name SetUp gives it, so terms built on these cells have
// named functors.
struct Nom {
  u32 cell;
  const char* name;
};
// Cells 69 to 76 have no named constants; the tests use them by number, for example terme(69, ...)
// builds a sqrt term.
constexpr Nom kNoms[] = {
    {kPredefPlus, "+"},
    {kPredefFois, "*"},
    {kPredefDivise, "/"},
    {kPredefMoins, "-"},
    {kPredefLog10, "log"},
    {kPredefLog, "ln"},
    {kPredefAbs, "abs"},
    {69, "sqrt"},
    {70, "exp"},
    {71, "cos"},
    {72, "sin"},
    {73, "tan"},
    {74, "acos"},
    {75, "asin"},
    {76, "atan"},
    {kPredefIndefini, "indefini"},
    {kPredefPlusInfini, "plus_infini"},
    {kPredefMoinsInfini, "moins_infini"},
};

// Builds the predefined table and names its atoms before each test. Every value made through keep,
// reel or dec stays in made_ until TearDown releases it.
class Arith : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    // The names are set only after qel_cree_table_predefinis has built the cells they are written
    // into.
    for (const Nom& n : kNoms)
      ASSERT_EQ(qel_atome_depuis_texte(predef(n.cell), n.name), qel_res_ok);
  }
  void TearDown() override {
    for (Value& v : made_) release_value(&v);
  }
  // A deque keeps references to its elements valid when more are pushed at the back, so the
  // pointers handed out stay good for the whole test.
  Value* keep(Value v) {
    made_.push_back(v);
    return &made_.back();
  }
  // A double made with qel_unifie_reel and owned by the fixture; tests take its address or copy it
  // as an operand.
  Value* reel(double d) {
    Value* v = keep(kFreeValue);
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, v, d), qel_res_ok);
    return v;
  }
  // form[0] is passed as the sign, form[1] as a single byte, and the rest as digits. For example
  // "+B150" passes '+', 'B' and "150".
  Value* dec(const char* form) {
    Value* v = keep(kFreeValue);
    EXPECT_EQ(qel_make_decimal(kCtxEngine, v, static_cast<u8>(form[1]), form[0], form + 2),
              qel_res_ok);
    return v;
  }
  // A compound of the functor in a predefined cell; its arguments move in.
  Value terme(u32 cellule, std::initializer_list<Value> args) {
    Value t = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, predef(cellule), static_cast<u32>(args.size())),
              qel_res_ok);
    u32 i = 0;
    // Arguments are written straight into the compound's argument cells, so the compound takes
    // over anything they own. Only the compound is released afterwards, never its arguments.
    for (const Value& a : args) *cell(term_block(t)->args[i++]) = a;
    return t;
  }
  // Unlike reel, the caller owns this double and must release it or move it into a term.
  Value doublev(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, &v, d), qel_res_ok);
    return v;
  }

 private:
  std::deque<Value> made_;
};

// A number's description: "s:n" short, "l:n" long, "d:x" double, the
// decimal's text form, or the name of an atom.
std::string decrit(const Value& v) {
  switch (v.tag) {
    case qel_tag_entier:
      // Both short and long data are printed as signed 32-bit values.
      return "s:" + std::to_string(static_cast<i32>(v.data));
    case qel_tag_long:
      return "l:" + std::to_string(static_cast<i32>(v.data));
    case qel_tag_reel: {
      char buf[64];
      snprintf(buf, sizeof buf, "d:%g", *at<double>(v.data));
      return buf;
    }
    case qel_tag_decimal: {
      // Room for the digits plus the sign, the letter after it and the terminating zero, as in
      // "+B150".
      char buf[kDecimalMaxChiffres + 3];
      qel_decimal_en_texte(&v, buf);
      return buf;
    }
    case qel_tag_atome:
      return atom_name(v.data);
    default:
      return "tag " + std::to_string(v.tag);
  }
}

// The operation's result described, or "E<code>" when it does not give 1.
std::string calcule(u32 sp, u32 op, const Value& a, const Value& b) {
  Value r = kFreeValue;
  // The result lands in r. sp picks the mode, and the tests show it changes division by zero from
  // code 38 into an infinity atom.
  const qel_res res = qel_compare_valeurs(kCtxEngine, sp, op, &a, &b, &r);
  std::string out = res == qel_res_ok ? decrit(r) : "E" + std::to_string(res);
  // r is released on both paths before the description is returned.
  release_value(&r);
  return out;
}

// Shorts hold results only from -32767 to 32766; 32767 and -32768 come back as longs. Longs
// overflow into decimals written "+@...": 2147483640 + 7 and -2147483648 - 1 both leave the long
// range. Division always gives a double, and modulo does too, with -7 mod 2 = 1 and 7 mod -2 = -1.
// Operators 8, 9 and 11 give code 0.
TEST_F(Arith, IntegerResultsArePromoted) {
  struct Cas {
    Value a;
    u32 op;
    Value b;
    const char* expected;
  } cases[] = {
      {val_entier(20000), qel_op_addition, val_entier(12766), "s:32766"},
      {val_entier(20000), qel_op_addition, val_entier(12767), "l:32767"},
      {val_entier(-20000), qel_op_soustraction, val_entier(12767), "s:-32767"},
      {val_entier(-20000), qel_op_soustraction, val_entier(12768), "l:-32768"},
      {val_entier(-16384), qel_op_multiplication, val_entier(2), "l:-32768"},
      {val_entier(-32768), qel_op_multiplication, val_entier(-32768), "l:1073741824"},
      {val_long(40000), qel_op_soustraction, val_entier(39999), "l:1"},
      {val_entier(1), qel_op_addition, val_long(2), "l:3"},
      {val_long(2147483640), qel_op_addition, val_long(6), "l:2147483646"},
      {val_long(2147483640), qel_op_addition, val_long(7), "+@2147483647"},
      {val_long(-2147483647), qel_op_soustraction, val_entier(1), "l:-2147483648"},
      {val_long(-2147483647 - 1), qel_op_soustraction, val_entier(1), "-@2147483649"},
      {val_long(65536), qel_op_multiplication, val_long(65536), "+@4294967296"},
      {val_long(-2147483647 - 1), qel_op_multiplication, val_long(-2147483647 - 1),
       "+@4611686018427387904"},
      {val_entier(7), qel_op_division, val_entier(2), "d:3.5"},
      {val_long(7), qel_op_division, val_entier(2), "d:3.5"},
      {val_entier(-7), qel_op_modulo, val_entier(2), "d:1"},
      {val_entier(7), qel_op_modulo, val_entier(-2), "d:-1"},
      {val_entier(7), 8, val_entier(2), "E0"},
      {val_entier(7), 9, val_entier(2), "E0"},
      {val_entier(7), 11, val_entier(2), "E0"},
  };
  for (const Cas& c : cases)
    EXPECT_EQ(calcule(0, c.op, c.a, c.b), c.expected)
        << decrit(c.a) << " op " << c.op << " " << decrit(c.b);
}

TEST_F(Arith, DoublesUnderTheGuard) {
  // In mode 0, division by zero gives code 38 and double overflow code 7. In mode 1 these give
  // plus_infini or moins_infini by sign, and 0 / 0 gives indefini. Modulo by zero gives indefini
  // in both modes.
  const Value big = *reel(1e308), nbig = *reel(-1e308), ten = *reel(10), zero = *reel(0);
  struct Cas {
    u32 sp;
    Value a;
    u32 op;
    Value b;
    const char* expected;
  } cases[] = {
      {0, val_entier(7), qel_op_division, val_entier(0), "E38"},
      {1, val_entier(7), qel_op_division, val_entier(0), "plus_infini"},
      {1, val_entier(-7), qel_op_division, val_long(0), "moins_infini"},
      {1, zero, qel_op_division, val_entier(0), "indefini"},
      {0, val_entier(7), qel_op_modulo, val_entier(0), "indefini"},
      {1, val_entier(7), qel_op_modulo, zero, "indefini"},
      {0, big, qel_op_multiplication, ten, "E7"},
      {1, big, qel_op_multiplication, ten, "plus_infini"},
      {1, nbig, qel_op_multiplication, ten, "moins_infini"},
      {0, big, qel_op_addition, big, "E7"},
      {0, *reel(1.5), qel_op_addition, val_entier(2), "d:3.5"},
      {0, val_long(100000), qel_op_multiplication, *reel(0.5), "d:50000"},
      {0, *reel(-7.5), qel_op_modulo, *reel(2), "d:0.5"},
  };
  for (const Cas& c : cases)
    EXPECT_EQ(calcule(c.sp, c.op, c.a, c.b), c.expected) << decrit(c.a) << " op " << c.op;
}

// Equal values of every pair of number tags compare equal, and one value
// above the other compares greater, whatever the tags.
TEST_F(Arith, ComparisonAcrossTheFourTags) {
  // The tags in order are short, long, double and decimal. Each entry of trois holds 3, and each
  // entry of plus holds a value above 3.
  const Value* trois[] = {keep(val_entier(3)), keep(val_long(3)), reel(3.0), dec("+B300")};
  const Value* plus[] = {keep(val_entier(4)), keep(val_long(4)), reel(3.5), dec("+C3001")};
  // For a relation, the result code itself is the answer (1 for true, 0 for false); r is not used.
  auto rel = [](u32 op, const Value* a, const Value* b) {
    Value r = kFreeValue;
    return qel_compare_valeurs(kCtxEngine, 0, op, a, b, &r);
  };
  for (const Value* a : trois) {
    for (const Value* b : trois) {
      EXPECT_EQ(rel(qel_op_superieur_egal, a, b), 1) << decrit(*a) << " >= " << decrit(*b);
      EXPECT_EQ(rel(qel_op_inferieur_egal, a, b), 1) << decrit(*a) << " <= " << decrit(*b);
      EXPECT_EQ(rel(qel_op_superieur, a, b), 0) << decrit(*a) << " > " << decrit(*b);
      EXPECT_EQ(rel(qel_op_inferieur, a, b), 0) << decrit(*a) << " < " << decrit(*b);
    }
    for (const Value* b : plus) {
      EXPECT_EQ(rel(qel_op_inferieur, a, b), 1) << decrit(*a) << " < " << decrit(*b);
      EXPECT_EQ(rel(qel_op_superieur, b, a), 1) << decrit(*b) << " > " << decrit(*a);
      EXPECT_EQ(rel(qel_op_superieur_egal, a, b), 0) << decrit(*a) << " >= " << decrit(*b);
    }
  }
  // Decimals with a leading zero digit order by value.
  EXPECT_EQ(rel(qel_op_inferieur, dec("+B092"), dec("+B95")), 1);
  // A decimal against a double compares by value too: "+B092" lies between 0.9 and 0.95.
  EXPECT_EQ(rel(qel_op_inferieur, dec("+B092"), reel(0.95)), 1);
  EXPECT_EQ(rel(qel_op_superieur, dec("+B092"), reel(0.9)), 1);
  // Non-numbers fail.
  const Value* atome = predef(kPredefPlus);
  // An atom operand makes a comparison give 0 and an addition give code 0.
  EXPECT_EQ(rel(qel_op_inferieur, trois[0], atome), 0);
  EXPECT_EQ(calcule(0, qel_op_addition, *atome, *trois[1]), "E0");
}

TEST_F(Arith, DecimalOperands) {
  // A decimal plus a short stays a decimal, decimal division by zero gives 38 as integers do,
  // decimal modulo gives 13, and a double times a decimal gives a decimal.
  EXPECT_EQ(calcule(0, qel_op_addition, *dec("+B150"), val_entier(1)), "+B250");
  EXPECT_EQ(calcule(0, qel_op_division, *dec("+B150"), val_entier(0)), "E38");
  EXPECT_EQ(calcule(0, qel_op_modulo, *dec("+B150"), val_entier(1)), "E13");
  EXPECT_EQ(calcule(0, qel_op_multiplication, *reel(0.5), *dec("+A3")), "+A2");
}

// 8 / 2 * 4 gives d:16 because the quotient is already a double. Negating -32768 promotes to the
// long 32768, and abs of the lowest long goes to a decimal. sqrt(-1) and abs of a free value give
// 42 here. Wrong arities (indefini with one or two arguments, + with three) and a bare atom give
// 0.
TEST_F(Arith, EvaluatesExpressions) {
  struct Cas {
    Value term;
    const char* expected;
  } cases[] = {
      // 2 + 3 * 4, (2 + 3) * 4, 10 - 3 - 2, 8 / 2 * 4, - - 3
      {terme(kPredefPlus, {val_entier(2), terme(kPredefFois, {val_entier(3), val_entier(4)})}),
       "s:14"},
      {terme(kPredefFois, {terme(kPredefPlus, {val_entier(2), val_entier(3)}), val_entier(4)}),
       "s:20"},
      {terme(kPredefMoins, {terme(kPredefMoins, {val_entier(10), val_entier(3)}), val_entier(2)}),
       "s:5"},
      {terme(kPredefFois, {terme(kPredefDivise, {val_entier(8), val_entier(2)}), val_entier(4)}),
       "d:16"},
      {terme(kPredefMoins, {terme(kPredefMoins, {val_entier(3)})}), "s:3"},
      {terme(kPredefAbs, {val_long(-70000)}), "l:70000"},
      {terme(kPredefMoins, {val_entier(-32768)}), "l:32768"},
      {terme(kPredefAbs, {val_long(-2147483647 - 1)}), "+@2147483648"},
      {terme(69, {val_entier(16)}), "d:4"},
      {terme(kPredefLog10, {val_long(1000)}), "d:3"},
      {terme(71, {doublev(0)}), "d:1"},
      {terme(kPredefDivise, {val_entier(7), val_entier(0)}), "E38"},
      {terme(69, {val_entier(-1)}), "E42"},
      {terme(69, {terme(kPredefPlus, {val_entier(1), val_entier(2)})}), "d:1.73205"},
      {terme(kPredefAbs, {kFreeValue}), "E42"},
      {terme(kPredefPlus, {val_entier(1), val_atome(predef(kPredefFois)->data)}), "E0"},
      {terme(kPredefIndefini, {val_entier(1)}), "E0"},
      {terme(kPredefIndefini, {val_entier(1), val_entier(2)}), "E0"},
      {terme(kPredefPlus, {val_entier(1), val_entier(2), val_entier(3)}), "E0"},
      {val_atome(predef(kPredefFois)->data), "E0"},
  };
  for (Cas& c : cases) {
    ResultHolder h;
    const qel_res r = qel_evalue_expression(&h, &c.term);
    EXPECT_EQ(r == qel_res_ok ? decrit(*qel_valeur_porteur(&h)) : "E" + std::to_string(r),
              c.expected)
        << decrit(c.term);
    // A failed evaluation must leave the holder empty, so freeing it below does nothing.
    if (r != qel_res_ok) {
      EXPECT_EQ(h.kind, qel_porteur_vide);
    }
    qel_libere_porteur(&h);
    // The holder is freed before the term, because a reference holder can point into the term.
    release_value(&c.term);
  }
}

TEST_F(Arith, AUnboundVariableIsReported) {
  u32 saved = 0;
  // The current output channel is saved and restored at the end; the report is searched for in
  // out_capture_tampon.
  out_canal_fenetre(&saved);
  out_capture_tampon().clear();
  Value t = terme(kPredefPlus, {kFreeValue, val_entier(1)});
  ResultHolder h;
  // A free operand gives qel_res_arithmetique with report 5:23. An unknown arity of indefini gives
  // qel_res_echec with 5:24.
  EXPECT_EQ(qel_evalue_expression(&h, &t), qel_res_arithmetique);
  EXPECT_NE(out_capture_tampon().find("5:23"), std::string::npos) << out_capture_tampon();
  out_capture_tampon().clear();
  Value u = terme(kPredefIndefini, {val_entier(1)});
  EXPECT_EQ(qel_evalue_expression(&h, &u), qel_res_echec);
  EXPECT_NE(out_capture_tampon().find("5:24"), std::string::npos) << out_capture_tampon();
  out_canal(saved);
  release_value(&t);
  release_value(&u);
}

// A number is referred to, not copied; results are own Values, and their
// intermediate doubles go back to the pool.
TEST_F(Arith, HolderOwnership) {
  Value* n = reel(2.5);
  ResultHolder h;
  ASSERT_EQ(qel_evalue_expression(&h, n), qel_res_ok);
  // A plain number is held by reference, and freeing the holder leaves the double as it was.
  EXPECT_EQ(h.kind, qel_porteur_reference);
  EXPECT_EQ(h.ref, n);
  qel_libere_porteur(&h);
  EXPECT_EQ(n->tag, qel_tag_reel);

  Value t = terme(kPredefPlus, {terme(kPredefFois, {doublev(2.5), val_entier(2)}),
                                terme(kPredefDivise, {val_entier(1), val_entier(4)})});
  const CellPoolStats before = qel_stats_reels();
  ASSERT_EQ(qel_evalue_expression(&h, &t), qel_res_ok);
  EXPECT_EQ(h.kind, qel_porteur_propre);
  EXPECT_EQ(decrit(*qel_valeur_porteur(&h)), "d:5.25");
  qel_libere_porteur(&h);
  const CellPoolStats after = qel_stats_reels();
  // The live double cells (made minus free) are the same count before and after. So the
  // intermediate doubles from 2.5 * 2 and 1 / 4, and the 5.25 result once the holder is freed, all
  // went back to the pool.
  EXPECT_EQ(after.made - after.free_count, before.made - before.free_count);
  release_value(&t);
}

// Negation and absolute value of a decimal leave the operand as it was.
TEST_F(Arith, NegationLeavesTheOperand) {
  Value* d = dec("+B150");
  Value r = kFreeValue;
  EXPECT_EQ(qel_oppose_valeur(d, &r), qel_res_ok);
  EXPECT_EQ(decrit(r), "-B150");
  EXPECT_EQ(decrit(*d), "+B150");
  Value a = kFreeValue;
  EXPECT_EQ(qel_valeur_absolue(&r, &a), qel_res_ok);
  EXPECT_EQ(decrit(a), "+B150");
  EXPECT_EQ(decrit(r), "-B150");
  release_value(&r);
  release_value(&a);
  Value atom = *predef(kPredefPlus);
  // An atom cannot be negated and gives qel_res_echec.
  EXPECT_EQ(qel_oppose_valeur(&atom, &r), qel_res_echec);
}

TEST_F(Arith, NumericFunctions) {
  Value r = kFreeValue;
  // Through qel_fonction_numerique, sqrt(-1) gives the atom indefini and ln(0) gives moins_infini.
  // A decimal given to exp fails, and so does the function index qel_nombre_fonctions. The mode
  // form with 0 gives qel_res_arithmetique for sqrt(-1).
  EXPECT_EQ(qel_fonction_numerique(qel_fn_racine, keep(val_entier(-1)), &r), qel_res_ok);
  EXPECT_EQ(decrit(r), "indefini");
  // r is made free again before each call; only the double result from exp is released.
  r = kFreeValue;
  EXPECT_EQ(qel_fonction_numerique(qel_fn_log, reel(0), &r), qel_res_ok);
  EXPECT_EQ(decrit(r), "moins_infini");
  r = kFreeValue;
  EXPECT_EQ(qel_fonction_numerique(qel_fn_exp, keep(val_long(0)), &r), qel_res_ok);
  EXPECT_EQ(decrit(r), "d:1");
  release_value(&r);
  EXPECT_EQ(qel_fonction_numerique(qel_fn_exp, dec("+@1"), &r), qel_res_echec);
  EXPECT_EQ(qel_fonction_numerique(qel_nombre_fonctions, keep(val_entier(1)), &r), qel_res_echec);
  EXPECT_EQ(qel_fonction_numerique_mode(0, qel_fn_racine, keep(val_entier(-1)), &r),
            qel_res_arithmetique);
}

// A local entry holding its own Value, and a reference to it.
struct Variable {
  // Block address of a LocalEntryView. Its inner Value is owned by the entry and released in the
  // destructor before the block is freed.
  u32 entry = 0;
  Variable() {
    EXPECT_EQ(qel_alloue_octets(sizeof(LocalEntryView), &entry), qel_res_ok);
    *at<LocalEntryView>(entry) = LocalEntryView{kEntryOwnValue, 0, 0, kFreeValue};
  }
  ~Variable() {
    release_value(&at<LocalEntryView>(entry)->inner);
    block_free(entry);
  }
  // A reference to the variable is a free-tagged Value whose data is the entry address.
  Value ref() const { return Value{qel_tag_libre, entry}; }
  Value& value() const { return at<LocalEntryView>(entry)->inner; }
};

TEST_F(Arith, AssignmentOfAnExpression) {
  Variable x;
  Value xr = x.ref();
  // X free: X is 2 + 3.
  Value sum = terme(kPredefPlus, {val_entier(2), val_entier(3)});
  // With X free, the evaluated 5 is stored in the entry's inner Value.
  EXPECT_EQ(qel_affecte_expression(&xr, &sum), qel_res_ok);
  EXPECT_EQ(decrit(x.value()), "s:5");
  // X is X keeps X bound to its value, also for a decimal.
  EXPECT_EQ(qel_affecte_expression(&xr, &xr), qel_res_ok);
  EXPECT_EQ(decrit(x.value()), "s:5");
  x.value() = kFreeValue;
  ASSERT_EQ(qel_make_decimal(kCtxEngine, &x.value(), 'B', '+', "150"), qel_res_ok);
  // With X bound, X is X keeps the value, a decimal included.
  EXPECT_EQ(qel_affecte_expression(&xr, &xr), qel_res_ok);
  EXPECT_EQ(decrit(x.value()), "+B150");
  // X is X * 2 replaces the value.
  Value twice = terme(kPredefFois, {xr, val_entier(2)});
  // twice reads X through its reference, so it evaluates the current +B150 times 2.
  EXPECT_EQ(qel_affecte_expression(&xr, &twice), qel_res_ok);
  EXPECT_EQ(decrit(x.value()), "+B300");
  // A number referred to elsewhere is copied in.
  Value* other = reel(0.25);
  EXPECT_EQ(qel_affecte_expression(&xr, other), qel_res_ok);
  EXPECT_EQ(decrit(x.value()), "d:0.25");
  // Different data shows the double was copied into X, not shared with the other number.
  EXPECT_NE(x.value().data, other->data);
  // X free and X is X: the unbound variable is reported with 42.
  release_value(&x.value());
  // Once the inner Value is released, X is free, so X is X meets an unbound variable.
  EXPECT_EQ(qel_affecte_expression(&xr, &xr), qel_res_arithmetique);
  // A target that is neither free nor a number fails.
  Value atom = *predef(kPredefPlus);
  EXPECT_EQ(qel_affecte_expression(&atom, &sum), qel_res_echec);
  // Comparison of a value with an expression.
  Value* three = keep(val_entier(3));
  // sum is 5, so 3 < 5 gives 1 and 3 > 5 gives 0.
  EXPECT_EQ(qel_compare_expression(qel_op_inferieur, three, &sum), 1);
  EXPECT_EQ(qel_compare_expression(qel_op_superieur, three, &sum), 0);
  // Past two integers: a double on either side, a quotient, a free operand.
  Value quotient = terme(kPredefDivise, {val_entier(7), val_entier(2)});
  Value free_sum = terme(kPredefPlus, {xr, val_entier(1)});
  // 4.5 < 5, 3 >= 3.25 is false, 4 > 3.5, and 3 <= 3.5. X is free again here, so free_sum gives
  // qel_res_arithmetique.
  EXPECT_EQ(qel_compare_expression(qel_op_inferieur, reel(4.5), &sum), 1);
  EXPECT_EQ(qel_compare_expression(qel_op_superieur_egal, three, reel(3.25)), 0);
  EXPECT_EQ(qel_compare_expression(qel_op_superieur, keep(val_entier(4)), &quotient), 1);
  EXPECT_EQ(qel_compare_expression(qel_op_inferieur_egal, keep(val_entier(3)), &quotient), 1);
  EXPECT_EQ(qel_compare_expression(qel_op_inferieur, three, &free_sum), qel_res_arithmetique);
  release_value(&quotient);
  release_value(&free_sum);
  release_value(&sum);
  release_value(&twice);
}

// Assignments and comparisons of sums, differences and products of two
// integers (held directly or through variables) give what the general
// evaluation gives, across the short and long limits and past the long
// range into decimals; a target holding a double is replaced as before.
TEST_F(Arith, IntegerAssignmentsAndComparisonsMatchTheEvaluation) {
  // The operands sit at the short and long limits, so sums, differences and products cross into
  // longs and into decimals.
  const Value operands[] = {val_entier(0),        val_entier(1),
                            val_entier(-1),       val_entier(181),
                            val_entier(32766),    val_entier(32767),
                            val_entier(-32767),   val_entier(-32768),
                            val_long(0),          val_long(5),
                            val_long(-40000),     val_long(65536),
                            val_long(2147483646), val_long(-2147483647 - 1)};
  const u32 operators[] = {kPredefPlus, kPredefMoins, kPredefFois, kPredefDivise};
  const u32 relations[] = {qel_op_superieur, qel_op_superieur_egal, qel_op_inferieur,
                           qel_op_inferieur_egal};
  auto described = [](qel_res r, const Value* v) {
    return r == qel_res_ok ? decrit(*v) : "E" + std::to_string(r);
  };
  Variable ya, yb;
  for (const Value& a : operands)
    for (const Value& b : operands)
      for (u32 op : operators)
        for (bool through_variables : {false, true}) {
          // The operands are plain integers, so each pass writes over the slots without releasing
          // them.
          ya.value() = a;
          yb.value() = b;
          Value t = through_variables ? terme(op, {ya.ref(), yb.ref()}) : terme(op, {a, b});
          ResultHolder h;
          const qel_res general = qel_evalue_expression(&h, &t);
          const std::string expected = described(general, qel_valeur_porteur(&h));
          const std::string where = decrit(a) + " " + atom_name(predef(op)->data) + " " + decrit(b);
          // A fresh variable each pass. After the free target, the same term is assigned to a
          // target holding a double and then to one holding a long.
          Variable x;
          Value xr = x.ref();
          EXPECT_EQ(described(qel_affecte_expression(&xr, &t), &x.value()), expected) << where;
          release_value(&x.value());
          x.value() = doublev(0.5);
          EXPECT_EQ(described(qel_affecte_expression(&xr, &t), &x.value()), expected) << where;
          // A target already holding an integer is written over the same way.
          release_value(&x.value());
          x.value() = val_long(-7);
          EXPECT_EQ(described(qel_affecte_expression(&xr, &t), &x.value()), expected) << where;
          for (u32 rel : relations) {
            const Value* lhs = through_variables ? &ya.value() : &a;
            Value rien = kFreeValue;
            // The expected answer is the general comparison of the left side with the evaluated
            // result, or the evaluation's own failure code.
            const qel_res want =
                general == qel_res_ok
                    ? qel_compare_valeurs(kCtxEngine, 0, rel, lhs, qel_valeur_porteur(&h), &rien)
                    : general;
            release_value(&rien);
            Value lr = through_variables ? ya.ref() : a;
            EXPECT_EQ(qel_compare_expression(rel, &lr, &t), want) << where << " rel " << rel;
          }
          qel_libere_porteur(&h);
          release_value(&t);
        }
  // The slots are made free so the destructors have nothing to release.
  ya.value() = kFreeValue;
  yb.value() = kFreeValue;
}

// A comparison whose two sides are integers read in place (written, owned
// by a variable or stood for by one) is answered in line as the general
// comparison answers it; any other side leaves it to the general one.
TEST_F(Arith, IntegerComparisonsInPlaceMatchTheGeneralOne) {
  const Value integers[] = {
      val_entier(0),        val_entier(-1),           val_entier(32766), val_entier(-32768),
      val_long(0),          val_long(-40000),         val_long(32766),   val_long(65536),
      val_long(2147483646), val_long(-2147483647 - 1)};
  const u32 relations[] = {qel_op_superieur, qel_op_superieur_egal, qel_op_inferieur,
                           qel_op_inferieur_egal};
  Variable own_a, own_b, held_a, held_b;
  // These entries are by reference, pointing at the inner Value of held_a and held_b, so reads
  // through them reach those values.
  Variable by_ref_a, by_ref_b;
  *at<LocalEntryView>(by_ref_a.entry) =
      LocalEntryView{kEntryByReference, 0, addr(&held_a.value()), kFreeValue};
  *at<LocalEntryView>(by_ref_b.entry) =
      LocalEntryView{kEntryByReference, 0, addr(&held_b.value()), kFreeValue};
  for (const Value& a : integers)
    for (const Value& b : integers)
      for (int way = 0; way < 3; ++way) {
        // Each pass sets both the owned and the held copies. Way 0 compares the values as written,
        // way 1 an owned variable against a reference, and way 2 a reference against an owned
        // variable.
        own_a.value() = held_a.value() = a;
        own_b.value() = held_b.value() = b;
        const Value lhs = way == 0 ? a : way == 1 ? own_a.ref() : by_ref_a.ref();
        const Value rhs = way == 0 ? b : way == 1 ? by_ref_b.ref() : own_b.ref();
        for (u32 rel : relations) {
          // fast starts at qel_res_memoire so a result left unwritten would show.
          qel_res fast = qel_res_memoire;
          // Returns true when the comparison is answered in line, with the answer written to fast.
          ASSERT_TRUE(qel_compare_entiers_direct(rel, &lhs, &rhs, &fast));
          EXPECT_EQ(fast, qel_compare_expression(rel, &lhs, &rhs))
              << decrit(a) << " " << decrit(b) << " way " << way << " rel " << rel;
        }
      }
  // Not integers in place: a double, a sum to evaluate, a free variable.
  own_a.value() = kFreeValue;
  Value sum = terme(kPredefPlus, {val_entier(2), val_entier(3)});
  // A double, a sum to evaluate, a reference to a free variable and a free value are each declined
  // from either side.
  const Value others[] = {*reel(4.5), sum, own_a.ref(), kFreeValue};
  const Value three = val_entier(3);
  for (const Value& other : others) {
    qel_res fast = qel_res_memoire;
    EXPECT_FALSE(qel_compare_entiers_direct(qel_op_inferieur, &three, &other, &fast));
    EXPECT_FALSE(qel_compare_entiers_direct(qel_op_inferieur, &other, &three, &fast));
    // Declined comparisons leave fast untouched.
    EXPECT_EQ(fast, qel_res_memoire);
  }
  release_value(&sum);
  // Everything is made free so the destructors release nothing twice.
  own_a.value() = own_b.value() = held_a.value() = held_b.value() = kFreeValue;
}

}  // namespace
