// Extended-real arithmetic against a Python table: floats with math.pow and
// the math functions, NaN read as undefined and the infinities as their
// atoms, the rules of the arithmetic where it leaves IEEE (a zero divisor
// gives the infinity of the dividend's sign, log of 0 gives minus infinity).
#include "builtins/ext_reals.h"

#include <cmath>
#include <map>

#include "builtins/tests/values_fixture.h"
#include "engine/text/decimal.h"
#include "engine/values/predefined.h"

namespace {

// Operand tokens in the oracle's notation: "U", "+inf" and "-inf" are the predefined atoms, a
// trailing L makes a long, a trailing D a decimal, a point a real, anything else an integer. The
// list matches `ops` inside kOracle, and the two must change together.
constexpr const char* kOperandes[] = {"U",    "+inf", "-inf", "0",  "0.5",
                                      "-0.5", "2",    "-2",   "3L", "1.5D"};
// Arguments of the one-operand functions, the same list as `args` in kOracle.
constexpr const char* kArguments[] = {"U", "+inf", "-inf", "0", "-1", "1", "2"};

// Python prints one line "op a b expected" per case: 600 binary lines, six per ordered pair of the
// ten operands, then eleven functions times seven arguments with "-" in the b column. Decimal
// pairs are computed exactly with Fraction and rounded half away from zero at the larger scale. A
// decimal division by zero returns None and falls back to the IEEE rule. The `is not None and is
// not False` test keeps an exact result of 0.0, which a plain truth test would drop.
constexpr char kOracle[] = R"(import math
ops = ["U", "+inf", "-inf", "0", "0.5", "-0.5", "2", "-2", "3L", "1.5D"]
args = ["U", "+inf", "-inf", "0", "-1", "1", "2"]
def val(t):
    return {"U": math.nan, "+inf": math.inf, "-inf": -math.inf}.get(t) or float(t.rstrip("LD") or 0)
def show(x):
    if math.isnan(x): return "U"
    if math.isinf(x): return "+inf" if x > 0 else "-inf"
    return repr(float(x))
from fractions import Fraction
def scale(t):
    return len(t.rstrip("LD").split(".")[1]) if "." in t else 0
def decimal(exact, n):
    q = abs(exact) * 10 ** n
    r = int(q) + (1 if q - int(q) >= Fraction(1, 2) else 0)
    return math.copysign(r / 10 ** n, exact) if exact else 0.0
def finite(t):
    return t not in ("U", "+inf", "-inf")
def exact(a, b, op):
    x, y = Fraction(a.rstrip("LD")), Fraction(b.rstrip("LD"))
    if op == "div" and y == 0: return None
    v = {"add": x + y, "sub": x - y, "mul": x * y, "div": x / y if y else 0}[op]
    return decimal(v, max(scale(a), scale(b)))
def div(a, b):
    if b == 0: return math.nan if a == 0 or math.isnan(a) else math.copysign(math.inf, a)
    return a / b
def power(x, y):
    if y == 0: return 1.0
    if math.isnan(x) or math.isnan(y): return math.nan
    try: return math.pow(x, y)
    except ValueError: return math.nan
    except OverflowError: return math.inf
def cmp(a, b):
    if math.isnan(a) or math.isnan(b): return "U"
    return "<" if a < b else (">" if a > b else "=")
for a in ops:
    for b in ops:
        x, y = val(a), val(b)
        ieee = {"add": x + y, "sub": x - y, "mul": x * y, "div": div(x, y)}
        for op in ("add", "sub", "mul", "div"):
            dec = "D" in a + b and finite(a) and finite(b) and exact(a, b, op)
            print(op, a, b, show(dec if dec is not None and dec is not False else ieee[op]))
        print("pow", a, b, show(power(x, y)))
        print("cmp", a, b, cmp(x, y))
def fn(f, x):
    if math.isnan(x): return math.nan
    try: return f(x)
    except ValueError: return -math.inf if x == 0 and f in (math.log10, math.log) else math.nan
    except OverflowError: return math.inf
fns = {"sin": math.sin, "cos": math.cos, "sqrt": math.sqrt, "abs": abs, "acos": math.acos,
       "asin": math.asin, "atan": math.atan, "exp": math.exp, "log10": math.log10,
       "ln": math.log, "tan": math.tan}
for name, f in fns.items():
    for a in args:
        print(name, a, "-", show(fn(f, val(a))))
)";

using Binaire = qel_res (*)(qel_mot_contexte, Value*, Value*, Value*);
using Unaire = qel_res (*)(qel_mot_contexte, Value*, Value*);

// Turns oracle tokens into engine values and engine results back into oracle text. Values made
// here are handed to keep() or real().
class ExtReals : public ValuesTest {
 protected:
  // The L and D suffix checks come before the point check, because "1.5D" also contains a point.
  // std::stoi("3L") stops at the L and yields 3. A decimal is parsed from the token without its D.
  Value* operande(const std::string& t) {
    if (t == "U") return keep(*predef(kPredefIndefini));
    if (t == "+inf") return keep(*predef(kPredefPlusInfini));
    if (t == "-inf") return keep(*predef(kPredefMoinsInfini));
    if (t.back() == 'L') return keep(val_long(std::stoi(t)));
    if (t.back() == 'D') {
      Value v = kFreeValue;
      EXPECT_EQ(qel_decimal_depuis_texte(kCtxEngine, str(t.substr(0, t.size() - 1)), &v),
                qel_res_ok);
      return keep(v);
    }
    if (t.find('.') != std::string::npos) return real(std::stod(t));
    return keep(val_entier(std::stoi(t)));
  }
  // The result as the oracle writes it.
  static std::string montre(const Value* v) {
    // Atoms are matched first by comparing their data with each predefined atom's data. This
    // covers the undefined and infinite results as well as the "<", ">" and "=" atoms that compare
    // returns.
    for (auto [k, nom] : {std::pair{kPredefIndefini, "U"},
                          {kPredefPlusInfini, "+inf"},
                          {kPredefMoinsInfini, "-inf"},
                          {kPredefPlusPetit, "<"},
                          {kPredefPlusGrand, ">"},
                          {kPredefEgal, "="}})
      if (v->tag == qel_tag_atome && v->data == predef(k)->data) return nom;
    double d = 0;
    // A result that is neither one of these atoms nor convertible to a real prints "?", so it can
    // never equal an oracle line.
    if (qel_valeur_en_reel(v, &d) != qel_res_ok) return "?";
    char buf[64];
    // Both sides print with %.12g, so float noise past twelve digits does not count. Mapping d ==
    // 0 to 0.0 folds -0.0 into "0".
    snprintf(buf, sizeof buf, "%.12g", d == 0 ? 0.0 : d);
    return buf;
  }
  // Only tokens ending in a digit are numbers: "U", "+inf", "-inf", "<", ">" and "=" pass through
  // unchanged. A number is reprinted the way montre prints, so Python's "2.0" becomes "2" and
  // "0.30000000000000004" becomes "0.3".
  static std::string arrondi(const std::string& oracle) {
    if (oracle.empty() || !(isdigit(oracle.back()))) return oracle;
    char buf[64];
    const double d = std::stod(oracle);
    snprintf(buf, sizeof buf, "%.12g", d == 0 ? 0.0 : d);
    return buf;
  }
};

TEST_F(ExtReals, MatchThePythonTable) {
  const std::map<std::string, Binaire> binaires = {
      {"add", qel_reel_etendu_ajoute},    {"sub", qel_reel_etendu_soustrait},
      {"mul", qel_reel_etendu_multiplie}, {"div", qel_reel_etendu_divise},
      {"pow", qel_reel_etendu_puissance}, {"cmp", qel_reel_etendu_compare}};
  const std::map<std::string, Unaire> unaires = {
      {"sin", qel_reel_etendu_sin},     {"cos", qel_reel_etendu_cos},
      {"sqrt", qel_reel_etendu_racine}, {"abs", qel_reel_etendu_abs},
      {"acos", qel_reel_etendu_acos},   {"asin", qel_reel_etendu_asin},
      {"atan", qel_reel_etendu_atan},   {"exp", qel_reel_etendu_exp},
      {"log10", qel_reel_etendu_log10}, {"ln", qel_reel_etendu_ln},
      {"tan", qel_reel_etendu_tan}};
  std::istringstream in(python(kOracle));
  std::string op, a, b, attendu;
  u32 lignes = 0;
  // Each oracle line is four whitespace-separated tokens. Unary lines carry "-" where b would be,
  // and b is not read for them.
  while (in >> op >> a >> b >> attendu) {
    SCOPED_TRACE(op + " " + a + " " + b);
    Value* r = free_value();
    if (unaires.count(op)) {
      ASSERT_EQ(unaires.at(op)(kCtxEngine, operande(a), r), qel_res_ok);
    } else {
      // binaires.at throws for a name in neither map, so an oracle typo stops the test instead of
      // being skipped.
      ASSERT_EQ(binaires.at(op)(kCtxEngine, operande(a), operande(b), r), qel_res_ok);
    }
    EXPECT_EQ(montre(r), arrondi(attendu));
    ++lignes;
  }
  // 6 × 100 + 11 × 7 = 677 lines. This also catches an oracle that printed nothing, where the loop
  // above would check nothing and pass.
  EXPECT_EQ(lignes, 6 * 100 + 11 * 7u);
}

// The output may be the same Value as an operand: 5 + 1 = 6, then 6 × 6 = 36. An output already
// bound to 5 is overwritten with 1 − 1 = 0.
TEST_F(ExtReals, ResultMayBeAnOperand) {
  Value* x = keep(val_entier(5));
  ASSERT_EQ(qel_reel_etendu_ajoute(kCtxEngine, x, operande("1"), x), qel_res_ok);
  EXPECT_EQ(montre(x), "6");
  ASSERT_EQ(qel_reel_etendu_multiplie(kCtxEngine, x, x, x), qel_res_ok);
  EXPECT_EQ(montre(x), "36");
  Value* bound = keep(val_entier(5));
  ASSERT_EQ(qel_reel_etendu_soustrait(kCtxEngine, operande("1"), operande("1"), bound), qel_res_ok);
  EXPECT_EQ(montre(bound), "0");
}

// A string or a free operand is a type error, while sin of a decimal fails outright. 3 mod 2 gives
// 1 and +inf mod 2 gives undefined. Pi shows at twelve significant digits, and pi into an output
// already bound to 3 fails.
TEST_F(ExtReals, ErrorsAndRemainder) {
  Value* r = free_value();
  EXPECT_EQ(qel_reel_etendu_ajoute(kCtxEngine, str("x"), operande("1"), r), qel_res_mauvais_type);
  EXPECT_EQ(qel_reel_etendu_ajoute(kCtxEngine, free_value(), operande("1"), r),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_reel_etendu_sin(kCtxEngine, operande("1.5D"), r), qel_res_echec);
  ASSERT_EQ(qel_reel_etendu_modulo(kCtxEngine, operande("3L"), operande("2"), r), qel_res_ok);
  EXPECT_EQ(montre(r), "1");
  ASSERT_EQ(qel_reel_etendu_modulo(kCtxEngine, operande("+inf"), operande("2"), r), qel_res_ok);
  EXPECT_EQ(montre(r), "U");
  Value* pi = free_value();
  ASSERT_EQ(qel_reel_etendu_pi(kCtxEngine, pi), qel_res_ok);
  EXPECT_EQ(montre(pi), "3.14159265359");
  EXPECT_EQ(qel_reel_etendu_pi(kCtxEngine, keep(val_entier(3))), qel_res_echec);
}

TEST_F(ExtReals, ZeroAndSign) {
  struct Cas {
    const char* t;
    i32 zero, signe;
  };
  for (const Cas& c : {Cas{"0", 1, 1}, Cas{"-0.5", 0, -1}, Cas{"3L", 0, 1}, Cas{"1.5D", 0, 1}}) {
    i32 z = -1, s = 0;
    qel_signe_nul(operande(c.t), &z, &s);
    // z * 10 + s checks the zero flag and the sign in one expectation: "0" must give 11, "-0.5"
    // must give 0 * 10 − 1 = −1.
    EXPECT_EQ(z * 10 + s, c.zero * 10 + c.signe) << c.t;
  }
  Value zero_decimal = kFreeValue;
  // A decimal built with a minus sign and digits "000" still counts as zero with sign +1 (11), so
  // the stored minus does not survive.
  ASSERT_EQ(qel_make_decimal(kCtxEngine, &zero_decimal, kDecimalEchelleBase + 2, '-', "000"),
            qel_res_ok);
  i32 z = -1, s = 0;
  qel_signe_nul(keep(zero_decimal), &z, &s);
  EXPECT_EQ(z * 10 + s, 11);
}

}  // namespace
