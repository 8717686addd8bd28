// Tests of the number services: range guards, conversions, the guarded
// maths, the double splitters, the random integer and the OEM table.
#include "engine/text/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "host/clock.h"

namespace {

// A sentinel: a failing call must leave the output at this value.
constexpr i32 kUntouched = 12345;

// ---- Range guards ----

struct LongCase {
  i32 n;
  qel_res code;
};

TEST(OsLongVersInt16, BoundsOfBothGuards) {
  // Each guard is checked on both sides of the 16-bit range and at the 32-bit extremes. Cases with
  // code 1 must write the value; the others must leave the output untouched.
  const LongCase cases[] = {{32767, 1}, {32768, 7},     {-32768, 1},   {-32769, 7},
                            {0, 1},     {INT32_MAX, 7}, {INT32_MIN, 7}};
  for (const LongCase& c : cases) {
    i32 out = kUntouched;
    EXPECT_EQ(os_long_vers_int16(c.n, &out), c.code) << c.n;
    EXPECT_EQ(out, c.code == 1 ? c.n : kUntouched) << c.n;
    i16 s = 99;
    EXPECT_EQ(os_long_vers_short(c.n, &s), c.code) << c.n;
    EXPECT_EQ(s, c.code == 1 ? static_cast<i16>(c.n) : 99) << c.n;
  }
}

struct RoundCase {
  double x;
  u32 mode;
  qel_res code;
  i32 value;
};

TEST(OsDoubleVersInt16, RoundingModesAndBounds) {
  // The table requires mode 0 to send halves downward (2.5 to 2, -2.5 to -3), mode 1 to floor,
  // mode 2 to ceil and mode 3 to truncate. An unknown mode gives code 10. Bounds apply after
  // rounding: -32768.9 truncates to -32768 and passes, while -32768.1 floors to -32769 and fails.
  const RoundCase cases[] = {
      {2.5, 0, 1, 2},       {-2.5, 0, 1, -3},         {2.6, 0, 1, 3},      {2.7, 1, 1, 2},
      {-2.2, 1, 1, -3},     {2.2, 2, 1, 3},           {-2.7, 2, 1, -2},    {2.7, 3, 1, 2},
      {-2.7, 3, 1, -2},     {32767.4, 3, 1, 32767},   {32767.6, 2, 7, 0},  {32767.5, 0, 1, 32767},
      {32767.6, 0, 7, 0},   {-32768.4, 0, 1, -32768}, {-32768.5, 0, 7, 0}, {-32768.9, 3, 1, -32768},
      {-32768.1, 1, 7, 0},  {1.0, 4, 10, 0},          {NAN, 0, 7, 0},      {INFINITY, 3, 7, 0},
      {-INFINITY, 1, 7, 0},
  };
  for (const RoundCase& c : cases) {
    i32 out = kUntouched;
    EXPECT_EQ(os_double_vers_int16(c.x, &out, c.mode), c.code) << c.x << " mode " << c.mode;
    EXPECT_EQ(out, c.code == 1 ? c.value : kUntouched) << c.x << " mode " << c.mode;
  }
}

TEST(OsDoubleVersLong, RoundingModesAndBounds) {
  // Same rounding rules on the 32-bit range: 2147483647.4 truncates to INT32_MAX but ceils to 2^31
  // and fails. -2147483648.5 in mode 0 goes to -2147483649 and fails, but truncates to INT32_MIN.
  const RoundCase cases[] = {
      {2147483647.4, 3, 1, INT32_MAX},
      {2147483647.4, 2, 7, 0},
      {-2147483648.0, 0, 1, INT32_MIN},
      {-2147483648.5, 0, 7, 0},
      {-2147483648.5, 3, 1, INT32_MIN},
      {-1.5, 0, 1, -2},
      {1e10, 3, 7, 0},
      {NAN, 3, 7, 0},
      {5.0, 9, 10, 0},
  };
  for (const RoundCase& c : cases) {
    i32 out = kUntouched;
    EXPECT_EQ(os_double_vers_long(c.x, &out, c.mode), c.code) << c.x << " mode " << c.mode;
    EXPECT_EQ(out, c.code == 1 ? c.value : kUntouched) << c.x;
  }
}

TEST(OsDoubleVersFloat, RefusesFiniteValuesBeyondTheFloatRange) {
  float f = 3.0f;
  EXPECT_EQ(os_double_vers_float(1.5, &f), 1);
  EXPECT_EQ(f, 1.5f);
  // 1e39 is beyond FLT_MAX, so both signs are refused and f keeps its last value. FLT_MAX itself
  // still passes.
  EXPECT_EQ(os_double_vers_float(1e39, &f), 7);
  EXPECT_EQ(os_double_vers_float(-1e39, &f), 7);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(os_double_vers_float(FLT_MAX, &f), 1);
}

// ---- Text readers and formatters ----

TEST(OsLitLong, ReadsLikePercentLi) {
  struct Case {
    const char* text;
    qel_res code;
    i32 value;
  };
  // A "0x" prefix reads as hex and a leading 0 as octal ("017" is 15). Reading stops at the first
  // non-digit. Overflow gives code 7. Text with no digits, including a lone "-", gives code 0.
  const Case cases[] = {{"  42", 1, 42},
                        {"-17abc", 1, -17},
                        {"0x1F", 1, 31},
                        {"017", 1, 15},
                        {"2147483647", 1, INT32_MAX},
                        {"-2147483648", 1, INT32_MIN},
                        {"2147483648", 7, 0},
                        {"99999999999999999999", 7, 0},
                        {"", 0, 0},
                        {"abc", 0, 0},
                        {"-", 0, 0}};
  for (const Case& c : cases) {
    i32 out = kUntouched;
    EXPECT_EQ(os_lit_long(c.text, &out), c.code) << c.text;
    EXPECT_EQ(out, c.code == 1 ? c.value : kUntouched) << c.text;
  }
}

TEST(OsLitUlong, ReadsLikePercentLu) {
  struct Case {
    const char* text;
    qel_res code;
    u32 value;
  };
  // "-1" wraps to 4294967295, and "+12x" stops at the x. One past the unsigned maximum gives code
  // 7.
  const Case cases[] = {{" 4294967295", 1, 4294967295u},
                        {"4294967296", 7, 0},
                        {"-1", 1, 4294967295u},
                        {"+12x", 1, 12},
                        {"x", 0, 0},
                        {"", 0, 0}};
  for (const Case& c : cases) {
    u32 out = 777;
    EXPECT_EQ(os_lit_ulong(c.text, &out), c.code) << c.text;
    EXPECT_EQ(out, c.code == 1 ? c.value : 777u) << c.text;
  }
}

TEST(OsLitDouble, DecimalFormsOnly) {
  struct Case {
    const char* text;
    qel_res code;
    double value;
  };
  // Only decimal forms are read. "0x10" stops after the 0 and yields 0. "inf" and "nan" are
  // refused. An exponent marker with no digits ("1e", "1e+") is ignored. Values beyond the double
  // range give code 7.
  const Case cases[] = {{"3.5", 1, 3.5},   {"  -2e3xyz", 1, -2000},
                        {".5", 1, 0.5},    {"7.", 1, 7},
                        {"1e", 1, 1},      {"1e+", 1, 1},
                        {"0x10", 1, 0},    {"inf", 0, 0},
                        {"nan", 0, 0},     {"", 0, 0},
                        {".", 0, 0},       {"-", 0, 0},
                        {"1e999", 7, 0},   {"-1e999", 7, 0},
                        {"1.8e308", 7, 0}, {"-1.79769313486232e308", 1, -DBL_MAX}};
  for (const Case& c : cases) {
    double out = -99;
    EXPECT_EQ(os_lit_double(kCtxEngine, c.text, &out), c.code) << c.text;
    EXPECT_EQ(out, c.code == 1 ? c.value : -99) << c.text;
  }
}

TEST(OsLitDouble, AcceptsTheDecimalSeparatorInUse) {
  // The separator is global state, so it is restored to '.' at the end for other tests.
  qel_fixe_separateur_decimal(',');
  double out = 0;
  EXPECT_EQ(os_lit_double(kCtxEngine, "3,5", &out), 1);
  EXPECT_EQ(out, 3.5);
  // A text longer than any fixed buffer is read whole.
  std::string longue(400, '0');
  longue += "1,25";
  EXPECT_EQ(os_lit_double(kCtxEngine, longue.c_str(), &out), 1);
  EXPECT_EQ(out, 1.25);
  // While the point is forced, the comma ends the number, so "3,5" reads as 3.0.
  qel_point_decimal();
  EXPECT_EQ(os_lit_double(kCtxEngine, "3,5", &out), 1);
  EXPECT_EQ(out, 3.0);
  qel_restaure_point_decimal();
  qel_fixe_separateur_decimal('.');
}

TEST(OsFormat, WidthsAndSigns) {
  char buf[kOsTexteNombre];
  // Narrow values are padded to width 9. Wider ones, such as INT32_MIN (11 characters) or
  // 4294967295 (10), are written whole.
  os_format_long9(-42, buf);
  EXPECT_STREQ(buf, "      -42");
  os_format_long9_bis(INT32_MIN, buf);
  EXPECT_STREQ(buf, "-2147483648");
  os_format_ulong9(4294967295u, buf);
  EXPECT_STREQ(buf, "4294967295");
  os_format_ulong9(7, buf);
  EXPECT_STREQ(buf, "        7");
  // kOsTexteNombre must hold INT64_MIN: 20 characters plus the terminator.
  os_format_int64(INT64_MIN, buf);
  EXPECT_STREQ(buf, "-9223372036854775808");
}

// ---- Double splitters ----

TEST(OsEcvt15, DigitsPointAndSign) {
  // Holds 15 digits and the terminator.
  char d[16];
  i32 p = 0;
  char s = 0;
  // p is the decimal point's position in the digits: 1234.5 gives 4, 0.0012 = 0.12e-2 gives -2,
  // and 2/3 gives 0 with its 15th digit rounded up to 7.
  os_ecvt15(1234.5, d, &p, &s);
  EXPECT_STREQ(d, "123450000000000");
  EXPECT_EQ(p, 4);
  EXPECT_EQ(s, '+');
  os_ecvt15(-0.0012, d, &p, &s);
  EXPECT_STREQ(d, "120000000000000");
  EXPECT_EQ(p, -2);
  EXPECT_EQ(s, '-');
  os_ecvt15(2.0 / 3.0, d, &p, &s);
  EXPECT_STREQ(d, "666666666666667");
  EXPECT_EQ(p, 0);
}

// Splitting into sign, exponent and 15 digits and composing back must give the same value, within
// EXPECT_DOUBLE_EQ's tolerance.
TEST(OsDoubleMantisse, RoundTripsThroughCompose) {
  const double values[] = {0.0, 1.0, -1234.5, 1e-300, 6.02214076e23, DBL_MAX, -DBL_MIN, 0.1};
  for (double x : values) {
    char s = 0;
    i32 e = 0;
    char d[16];
    os_double_mantisse(x, &s, &e, d);
    EXPECT_EQ(strlen(d), 15u);
    double back = 0;
    ASSERT_EQ(os_compose_double(s, e, d, &back), 1) << x;
    EXPECT_DOUBLE_EQ(back, x);
  }
  double out = 5;
  // Digit texts with letters, and an exponent past DBL_MAX, are refused with code 0 and leave out
  // unchanged at 5.
  EXPECT_EQ(os_compose_double('+', 0, "NAN", &out), 0);
  EXPECT_EQ(os_compose_double('+', 0, "INF", &out), 0);
  EXPECT_EQ(os_compose_double('+', 0, "12a", &out), 0);
  EXPECT_EQ(os_compose_double('+', 400, "100000000000000", &out), 0);  // beyond DBL_MAX
  EXPECT_EQ(out, 5);
}

TEST(OsDecoupeDouble, IntegerAndFractionDigits) {
  struct Case {
    double x;
    const char* entier;
    const char* fraction;
    char sign;
  };
  // At most 15 significant digits are kept: 123456789012345678 becomes 123456789012346000. An
  // empty fraction is written as "0", and the sign is returned apart from the digits.
  const Case cases[] = {
      {1234.5, "1234", "5", '+'},
      {0.0012, "0", "0012", '+'},
      {100, "100", "0", '+'},
      {-2.25, "2", "25", '-'},
      {0, "0", "0", '+'},
      {1e20, "100000000000000000000", "0", '+'},
      {123456789012345678.0, "123456789012346000", "0", '+'},
      {0.1, "0", "1", '+'},
      {2.0 / 3.0, "0", "666666666666667", '+'},
  };
  for (const Case& c : cases) {
    char e[kOsTexteChiffres];
    char f[kOsTexteChiffres];
    char s = 0;
    EXPECT_EQ(os_decoupe_double(c.x, e, f, &s), 1) << c.x;
    EXPECT_STREQ(e, c.entier) << c.x;
    EXPECT_STREQ(f, c.fraction) << c.x;
    EXPECT_EQ(s, c.sign) << c.x;
  }
}

TEST(OsDecoupeDouble, ExtremesFitTheBufferAndNonFiniteGivesEmptyTexts) {
  char e[kOsTexteChiffres];
  char f[kOsTexteChiffres];
  char s = 0;
  // kOsTexteChiffres must fit the 309 integer digits of DBL_MAX and the 338 fraction digits of the
  // smallest subnormal.
  EXPECT_EQ(os_decoupe_double(DBL_MAX, e, f, &s), 1);
  EXPECT_EQ(strlen(e), 309u);
  EXPECT_EQ(os_decoupe_double(4.9406564584124654e-324, e, f, &s), 1);
  EXPECT_EQ(strlen(f), 338u);  // 323 zeros and 15 digits
  // A non-finite input returns 42, empty texts and a '+' sign.
  EXPECT_EQ(os_decoupe_double(-INFINITY, e, f, &s), 42);
  EXPECT_STREQ(e, "");
  EXPECT_STREQ(f, "");
  EXPECT_EQ(s, '+');
  EXPECT_EQ(os_decoupe_double(NAN, e, f, &s), 42);
}

TEST(OsMisc, CeilFrexpPi) {
  double d = 0;
  os_ceil(-1.5, &d);
  EXPECT_EQ(d, -1.0);
  i32 e = 0;
  os_frexp(12.0, &d, &e);
  EXPECT_EQ(d, 0.75);
  EXPECT_EQ(e, 4);
  os_init_maths();
  os_pi(&d);
  EXPECT_EQ(d, M_PI);
  // 2^27, the limit the trigonometric cases below exceed with 2^28.
  EXPECT_EQ(os_limite_trigo(), 134217728.0);
}

// ---- The maths guard ----

TEST(OsCalcul, GuardStatusAndClamping) {
  // volatile keeps the products from being folded at compile time, so they run between the guard
  // calls and the guard can see their overflow or underflow.
  volatile double big = 1e308;
  os_debut_calcul();
  double r = big * 10;
  // Overflow gives code 7 and clamps the result to DBL_MAX, or to -DBL_MAX below.
  EXPECT_EQ(os_fin_calcul(&r), 7u);
  EXPECT_EQ(r, DBL_MAX);
  os_debut_calcul();
  r = -big * 10;
  EXPECT_EQ(os_fin_calcul(&r), 7u);
  EXPECT_EQ(r, -DBL_MAX);
  volatile double tiny = 1e-308;
  os_debut_calcul();
  r = tiny * 1e-100;
  // Underflow is not an error: code 1 and a result of 0.
  EXPECT_EQ(os_fin_calcul(&r), 1u);
  EXPECT_EQ(r, 0.0);
  os_debut_calcul();
  r = 2.0;
  EXPECT_EQ(os_fin_calcul(&r), 1u);
  EXPECT_EQ(r, 2.0);
  u32 st = 0;
  os_sqrt_brut(-1, &r, &st);
  // The raw square root of a negative number reports 42, both through st and through
  // os_statut_calcul.
  EXPECT_EQ(st, 42u);
  EXPECT_EQ(os_statut_calcul(), 42u);
  os_sqrt_brut(9, &r, &st);
  EXPECT_EQ(st, 1u);
  EXPECT_EQ(r, 3.0);
}

// The order matters: the check below computes the predefined slot as kPredefIndefini plus the enum
// value minus 1, so these three must match the order of names in SetUp.
enum class Attendu { reel, indefini, plus_infini, moins_infini, code };

struct MathsCase {
  const char* nom;
  qel_res (*op)(u32, double, double, Value*);
  double x;
  double y;
  u32 speciales;
  qel_res code;
  Attendu attendu;
  double valeur;
};

// These adapters give each one-argument function os_pow's signature so a single table can hold
// every case. The y argument is ignored.
qel_res cos2(u32 s, double x, double, Value* v) { return os_cos(s, x, v); }
qel_res sin2(u32 s, double x, double, Value* v) { return os_sin(s, x, v); }
qel_res tan2(u32 s, double x, double, Value* v) { return os_tan(s, x, v); }
qel_res acos2(u32 s, double x, double, Value* v) { return os_acos(s, x, v); }
qel_res asin2(u32 s, double x, double, Value* v) { return os_asin(s, x, v); }
qel_res atan2_(u32 s, double x, double, Value* v) { return os_atan(s, x, v); }
qel_res exp2_(u32 s, double x, double, Value* v) { return os_exp(s, x, v); }
qel_res log2_(u32 s, double x, double, Value* v) { return os_log(s, x, v); }
qel_res log10_2(u32 s, double x, double, Value* v) { return os_log10(s, x, v); }
qel_res ldexp2(u32 s, double x, double y, Value* v) {
  // The second operand of ldexp is an integer, so y is cast.
  return os_ldexp(s, x, static_cast<i32>(y), v);
}
qel_res sqrt2(u32 s, double x, double, Value* v) { return os_sqrt(s, x, v); }

class OsMaths : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Binds the three atoms to consecutive predefined slots starting at kPredefIndefini.
    ASSERT_EQ(qel_cree_table_predefinis(), 1);
    const char* noms[] = {"indefini", "plus_infini", "moins_infini"};
    for (u32 i = 0; i < 3; ++i) {
      Value a = kFreeValue;
      ASSERT_EQ(qel_atome_depuis_texte(&a, noms[i]), 1);
      *predef(kPredefIndefini + i) = a;
    }
  }
};

TEST_F(OsMaths, ResultsByStatusAndSpecialValues) {
  const double p28 = 268435456.0;  // 2^28, beyond the trigonometric limit
  // With speciales at 0, domain errors give 42 and overflow gives 7, leaving out unbound. With it
  // at 1, the same inputs bind the matching atom with code 1. Exceptions: sin of infinity and atan
  // of NaN give 42 even with speciales, and 0^-1 and (-8)^(1/3) give indefini even without it.
  // Underflow, as in exp(-1000) or ldexp(1, -5000), gives the real 0.
  const MathsCase cases[] = {
      {"sqrt 4", sqrt2, 4, 0, 0, 1, Attendu::reel, 2},
      {"sqrt -1", sqrt2, -1, 0, 0, 42, Attendu::code, 0},
      {"sqrt -1 sp", sqrt2, -1, 0, 1, 1, Attendu::indefini, 0},
      {"log 0 sp", log2_, 0, 0, 1, 1, Attendu::moins_infini, 0},
      {"log 0", log2_, 0, 0, 0, 42, Attendu::code, 0},
      {"log -1 sp", log2_, -1, 0, 1, 1, Attendu::indefini, 0},
      {"log -1", log2_, -1, 0, 0, 42, Attendu::code, 0},
      {"log10 0 sp", log10_2, 0, 0, 1, 1, Attendu::moins_infini, 0},
      {"log10 100", log10_2, 100, 0, 0, 1, Attendu::reel, 2},
      {"exp 1000", exp2_, 1000, 0, 0, 7, Attendu::code, 0},
      {"exp 1000 sp", exp2_, 1000, 0, 1, 1, Attendu::plus_infini, 0},
      {"exp -1000 underflow", exp2_, -1000, 0, 1, 1, Attendu::reel, 0},
      {"exp 0", exp2_, 0, 0, 0, 1, Attendu::reel, 1},
      {"cos 0", cos2, 0, 0, 0, 1, Attendu::reel, 1},
      {"cos 2^28", cos2, p28, 0, 0, 42, Attendu::code, 0},
      {"cos 2^28 sp", cos2, p28, 0, 1, 1, Attendu::indefini, 0},
      {"sin -2^28", sin2, -p28, 0, 0, 42, Attendu::code, 0},
      {"sin inf", sin2, INFINITY, 0, 1, 42, Attendu::code, 0},
      {"tan 0", tan2, 0, 0, 0, 1, Attendu::reel, 0},
      {"tan 2^28 sp", tan2, p28, 0, 1, 1, Attendu::indefini, 0},
      {"acos 2", acos2, 2, 0, 0, 42, Attendu::code, 0},
      {"acos 2 sp", acos2, 2, 0, 1, 1, Attendu::indefini, 0},
      {"asin 1", asin2, 1, 0, 0, 1, Attendu::reel, M_PI / 2},
      {"atan 1", atan2_, 1, 0, 0, 1, Attendu::reel, M_PI / 4},
      {"atan nan", atan2_, NAN, 0, 1, 42, Attendu::code, 0},
      {"pow 2 10", os_pow, 2, 10, 0, 1, Attendu::reel, 1024},
      {"pow 10 400", os_pow, 10, 400, 0, 7, Attendu::code, 0},
      {"pow 10 400 sp", os_pow, 10, 400, 1, 1, Attendu::plus_infini, 0},
      {"pow -10 401 sp", os_pow, -10, 401, 1, 1, Attendu::moins_infini, 0},
      {"pow 0 -1", os_pow, 0, -1, 0, 1, Attendu::indefini, 0},
      {"pow -8 1/3", os_pow, -8, 1.0 / 3, 0, 1, Attendu::indefini, 0},
      {"ldexp 1 5000", ldexp2, 1, 5000, 0, 7, Attendu::code, 0},
      {"ldexp 1 5000 sp", ldexp2, 1, 5000, 1, 1, Attendu::plus_infini, 0},
      {"ldexp -1 5000 sp", ldexp2, -1, 5000, 1, 1, Attendu::moins_infini, 0},
      {"ldexp 1 -5000", ldexp2, 1, -5000, 0, 1, Attendu::reel, 0},
      {"ldexp 3 2", ldexp2, 3, 2, 0, 1, Attendu::reel, 12},
  };
  for (const MathsCase& c : cases) {
    Value out = kFreeValue;
    EXPECT_EQ(c.op(c.speciales, c.x, c.y, &out), c.code) << c.nom;
    switch (c.attendu) {
      case Attendu::reel: {
        ASSERT_EQ(out.tag, qel_tag_reel) << c.nom;
        EXPECT_DOUBLE_EQ(*at<double>(out.data), c.valeur) << c.nom;
        break;
      }
      case Attendu::code:
        // On an error code the output must stay unbound.
        EXPECT_TRUE(est_libre(out)) << c.nom;
        break;
      case Attendu::indefini:
      case Attendu::plus_infini:
      case Attendu::moins_infini: {
        const u32 k = kPredefIndefini + static_cast<u32>(c.attendu) - 1;
        EXPECT_EQ(out.tag, qel_tag_atome) << c.nom;
        EXPECT_EQ(out.data, predef(k)->data) << c.nom;
        break;
      }
    }
    // Each case's output is released, including atoms and reals.
    release_value(&out);
  }
}

TEST_F(OsMaths, BoundResultValueIsComparedNotOverwritten) {
  Value out = kFreeValue;
  ASSERT_EQ(os_sqrt(0, 16, &out), 1);
  // With out already bound, the result is compared rather than written: 16 matches 4.0 and gives
  // 1, 25 does not and gives 0, and out keeps 4.0.
  EXPECT_EQ(os_sqrt(0, 16, &out), 1);
  EXPECT_EQ(os_sqrt(0, 25, &out), 0);
  EXPECT_EQ(*at<double>(out.data), 4.0);
  release_value(&out);
}

// ---- Random integers ----

class SuiteFixe : public HostRandom {
 public:
  // Seeding only rewinds the index. next15 then replays valeurs in a cycle.
  void seed(u32) override { i = 0; }
  u32 next15() override { return valeurs[i++ % valeurs.size()]; }
  std::vector<u32> valeurs;
  size_t i = 0;
};

TEST(OsHasard, RepeatableWithASeedAndWithinRange) {
  std::vector<i32> tirage;
  // The same seed must give the same 100 draws, each in 0..5, and not all equal.
  os_graine_hasard(4321);
  for (int k = 0; k < 100; ++k) {
    i32 v = -1;
    ASSERT_EQ(os_hasard(6, &v), 1);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    tirage.push_back(v);
  }
  os_graine_hasard(4321);
  for (int k = 0; k < 100; ++k) {
    i32 v = -1;
    os_hasard(6, &v);
    EXPECT_EQ(v, tirage[k]);
  }
  EXPECT_GT(std::set<i32>(tirage.begin(), tirage.end()).size(), 1u);
}

TEST(OsHasard, FormulaAtTheEdgesOfTheSource) {
  SuiteFixe source;
  source.valeurs = {0, 32767, 16384, 32767};
  host_set_random(&source);
  struct Case {
    i32 n;
    qel_res code;
    i32 value;
  };
  // The expected values fit source value times n over 32768, rounded down: 0 gives 0, 32767 with n
  // = 10 gives 9, and 16384 with n = 2 gives 1. n = 40000 gives code 7.
  const Case cases[] = {{10, 1, 0}, {10, 1, 9}, {2, 1, 1}, {40000, 7, 0}};
  for (const Case& c : cases) {
    i32 v = kUntouched;
    EXPECT_EQ(os_hasard(c.n, &v), c.code) << c.n;
    EXPECT_EQ(v, c.code == 1 ? c.value : kUntouched) << c.n;
  }
  i32 v = kUntouched;
  const size_t avant = source.i;
  EXPECT_EQ(os_hasard(0, &v), 0);
  EXPECT_EQ(os_hasard(-5, &v), 0);
  // A limit of 0 or below fails with code 0 before any value is taken from the source.
  EXPECT_EQ(source.i, avant);  // nothing drawn
  // Restores the host's own random source for later tests.
  host_set_random(nullptr);
}

// ---- OEM table ----

TEST(OsOemToChar, SpotChecks) {
  struct Case {
    unsigned char oem;
    unsigned char ansi;
  };
  // Bytes below 0x80, including 0x7F and control bytes, pass through unchanged. Some bytes above
  // 0x7F map to plain ASCII characters.
  const Case cases[] = {{0x80, 0xC7}, {0x82, 0xE9}, {0x85, 0xE0}, {0x87, 0xE7}, {0x8A, 0xE8},
                        {0x9C, 0xA3}, {0x9F, 0x83}, {0xA5, 0xD1}, {0xB8, 0xA9}, {0xE1, 0xDF},
                        {0xF8, 0xB0}, {0xFF, 0xA0}, {0xB3, '|'},  {0xC4, '-'},  {0xDA, '+'},
                        {0xCD, '='},  {0xD5, 'i'},  {'A', 'A'},   {0x7F, 0x7F}, {0x01, 0x01}};
  for (const Case& c : cases) {
    char in[2] = {static_cast<char>(c.oem), 0};
    char out[2] = {1, 1};
    EXPECT_EQ(os_OemToChar(in, out), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), c.ansi) << std::hex << int(c.oem);
    // Conversion stops at the terminator and copies it.
    EXPECT_EQ(out[1], 0);
  }
}

TEST(OsOemToChar, InPlaceAndNoAccentedLetterTwice) {
  char text[] = "caf\x82 \x88t\x82";
  // Input and output may be the same buffer.
  EXPECT_EQ(os_OemToChar(text, text), 1);
  EXPECT_STREQ(text, "caf\xE9 \xEAt\xE9");
  // Every character above 0x7F that becomes a character above 0x7F gets its
  // own: no two OEM characters share an ANSI one.
  std::set<unsigned char> vus;
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in[2] = {static_cast<char>(c), 0};
    char out[2];
    os_OemToChar(in, out);
    const unsigned char a = static_cast<unsigned char>(out[0]);
    if (a >= 0x80) {
      EXPECT_TRUE(vus.insert(a).second) << std::hex << c;
    }
  }
  // 97 of the 128 bytes above 0x7F map to distinct bytes above 0x7F. The other 31 map below 0x80.
  EXPECT_EQ(vus.size(), 97u);
}

}  // namespace
