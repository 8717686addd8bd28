// Number pictures: grammar, writer, rounding of digit strings, numeric text
// normalisation and the width-limited number text.
#include "engine/text/pictures.h"

#include <cmath>
#include <cstring>
#include <string>

#include "builtins/tests/support.h"
#include "engine/text/convert.h"

namespace {

// Tests change the decimal separator or force the point. TearDown puts back '.' and lifts the
// forced point, so the next test starts from the same state.
class Pictures : public EngineTest {
 protected:
  void TearDown() override {
    qel_fixe_separateur_decimal('.');
    qel_restaure_point_decimal();
  }
};

// Writes a double by the picture with '.' (point mode 1) or the separator (0).
std::string pic(const char* picture, double d, u32 point_mode = 1) {
  // qel_chiffres_15 writes fifteen significant digits plus the terminator. For 1234.5 it sets p to
  // 4, the count of digits before the point.
  char digits[16];
  i32 p = 0;
  char sign = '+';
  qel_chiffres_15(d, digits, &p, &sign);
  char out[kImageMax];
  // point_mode 1 writes '.', and point_mode 0 writes the configured separator.
  qel_format_number_picture(point_mode, digits, d, p, picture, sign, out);
  return out;
}

// Bare "F" writes the value plainly when it fits and in exponent form otherwise: 1234.5 stays,
// while 12345.678 becomes 1.2345678e4 and 0.001 becomes 1e-3. '0' is a required digit and '#' an
// optional one, and 0.006 in F0.00 rounds up to 0.01. F###0.## has room for four integer digits,
// so 12345 fills with '#'. After E, "+00" forces a sign and two digits, "#" omits a zero exponent,
// and a missing or too narrow exponent field shows '#'.
TEST_F(Pictures, WorkedExamples) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  } cases[] = {
      // Automatic pictures.
      {"F", 1234.5, "1234.5"},
      {"F", 12345.678, "1.2345678e4"},
      {"F", 0.001, "1e-3"},
      {"F", 0.0, "0"},
      {"F", 0.01, "0.01"},
      {"F", -0.01, "-0.01"},
      {"F", 9999.5, "9999.5"},
      {"F", -10000.0, "-1e4"},
      {"FS", 1234.5, "1 234.5"},
      {"F0", 1234.5, "1 234.5"},   // any two-character picture groups
      {"F", 9999.999999999, "#"},  // the carry makes a fifth integer digit
      // Fixed pictures.
      {"F0.00", 3.14159, "3.14"},
      {"F0.00", -0.001, "0.00"},  // shows as zero: no sign
      {"F0.00", 0.006, "0.01"},
      {"F0.00", 0.004, "0.00"},
      {"F0.00", 0.0001, "0.00"},
      {"F00", 2.5, "03"},
      {"F00", -2.5, "-03"},
      {"F+##0.0", 123.456, "+123.5"},
      {"F+##0.0", -123.456, "-123.5"},
      {"F##0.0", -123.456, "-123.5"},
      {"F##0.0", 123.456, "123.5"},
      {"F#.00", 0.5, "0.50"},
      {"F###0.##", 12345.0, "#"},
      {"F#0.00", 123.0, "#.##"},
      {"F###0.##", 1.5, "1.5"},
      {"F###0.##", 2.0, "2"},
      {"F0000", 42.0, "0042"},
      {"FS####0.00", 1234567.891, "1 234 567.89"},
      {"FS####0.00", -1234567.891, "-1 234 567.89"},
      {"FS####0", 999999.6, "1 000 000"},
      {"F####0", 123456789012.0, "123456789012"},  // four optional digits: no limit
      // Exponents.
      {"F0.00E+00", 0.000123, "1.23E-04"},
      {"F0.00E+00", 12345.0, "1.23E+04"},
      {"F0.00E00", 12345.0, "1.23E04"},
      {"F0.0E3", 1234.5, "1.2E3"},
      {"F0.0E-3", 0.0012345, "1.2E-3"},
      {"F0.0e#", 9.99, "1.0e1"},
      {"F0.0e#", 5.5, "5.5"},
      {"F0.0E", 1234.5, "1.2E#"},
      {"F0.0E0", 1.5e123, "1.5E#"},
      {"F00.0E+0", 1234.5, "12.3E+2"},
  };
  // One loop covers every case, so each failure names its picture and value.
  for (const Case& c : cases)
    EXPECT_EQ(pic(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

// qel_point_decimal forces '.' even for mode 0 until qel_restaure_point_decimal brings the ','
// back. A digit is not accepted as separator, and after that attempt the separator reads '.', not
// the ',' set before.
TEST_F(Pictures, DecimalSeparator) {
  qel_fixe_separateur_decimal(',');
  EXPECT_EQ(pic("F0.00", 3.14159, 0), "3,14");
  EXPECT_EQ(pic("F0.00", 3.14159, 1), "3.14");
  EXPECT_EQ(pic("FS####0.00", 1234567.891, 0), "1 234 567,89");
  qel_point_decimal();
  EXPECT_EQ(pic("F0.00", 3.14159, 0), "3.14");
  qel_restaure_point_decimal();
  EXPECT_EQ(pic("F0.00", 3.14159, 0), "3,14");
  qel_fixe_separateur_decimal('7');  // a digit is refused
  EXPECT_EQ(qel_separateur_decimal(), '.');
}

// "12" with p = 5 is padded with zeros to 12000, and an empty digit string reads as zero.
TEST_F(Pictures, DigitStringsWithPointPositions) {
  // Digits and point position straight from a decimal: 0.05 is "5" at -1.
  struct Case {
    const char* digits;
    i32 p;
    char sign;
    const char* picture;
    const char* text;
  } cases[] = {
      {"5", -1, '+', "F0.000", "0.050"}, {"150", 1, '+', "F0.00", "1.50"},
      {"000", 1, '-', "F0.00", "0.00"},  // zero: no sign
      {"", 1, '+', "F0.0", "0.0"},       {"12", 5, '+', "F####0", "12000"},
      {"99", 0, '+', "F0.0", "1.0"},  // 0.99 rounded carries into the integer
  };
  for (const Case& c : cases) {
    char out[kImageMax];
    // The double argument is 1.0 in every case; the expected texts follow from the digits, p and
    // sign.
    qel_format_number_picture(1, c.digits, 1.0, c.p, c.picture, c.sign, out);
    EXPECT_STREQ(out, c.text) << c.digits << " " << c.p << " " << c.picture;
  }
}

// In "FS+##0.00#E-00": S turns on grouping; "##0" gives two optional and one required integer
// digits; "00#" gives two required and one optional fraction digits; "E-00" sets the letter, the
// exponent sign and a width of two.
TEST_F(Pictures, Grammar) {
  ParsedPicture pp;
  qel_analyse_picture("FS+##0.00#E-00", '-', &pp);
  EXPECT_EQ(pp.grouping, 1);
  EXPECT_EQ(pp.sign_mode, '-');
  EXPECT_EQ(pp.int_optional, 2);
  EXPECT_EQ(pp.int_required, 1);
  EXPECT_EQ(pp.frac_required, 2);
  EXPECT_EQ(pp.frac_optional, 1);
  EXPECT_EQ(pp.exp_letter, 'E');
  EXPECT_EQ(pp.exp_sign_given, '-');
  EXPECT_EQ(pp.exp_sign_char, '-');
  EXPECT_EQ(pp.exp_width, 2);
  EXPECT_EQ(pp.exp_value, 0);
  EXPECT_EQ(pp.exp_free, 0);
  EXPECT_EQ(pp.state, 5);

  // sign_mode takes '-' from the second argument, even over a '+' in the picture. With '+' as the
  // argument, it is '+' only when the picture has one, and 0 otherwise.
  qel_analyse_picture("F+0", '+', &pp);
  EXPECT_EQ(pp.sign_mode, '+');
  qel_analyse_picture("F0", '+', &pp);
  EXPECT_EQ(pp.sign_mode, 0);
  qel_analyse_picture("F0", '-', &pp);
  EXPECT_EQ(pp.sign_mode, '-');
  // '0' after the first '#' of the fraction is optional; '#' in the
  // integer after the first '0' is required.
  qel_analyse_picture("F#0#,0#0", '+', &pp);
  // ',' separates integer from fraction here. So "#0#" counts one optional and two required
  // integer digits, and "0#0" counts one required and two optional fraction digits.
  EXPECT_EQ(pp.int_optional, 1);
  EXPECT_EQ(pp.int_required, 2);
  EXPECT_EQ(pp.frac_required, 1);
  EXPECT_EQ(pp.frac_optional, 2);
  EXPECT_EQ(pp.state, 3);
  // A '#' among the exponent digits sets exp_free and leaves exp_value at 0. Plain digits, as in
  // E103, are read into exp_value, and with no sign written exp_sign_char is '+'.
  qel_analyse_picture("F0.0E12#99", '+', &pp);
  EXPECT_EQ(pp.exp_free, 1);
  EXPECT_EQ(pp.exp_value, 0);
  qel_analyse_picture("F0.0E103", '+', &pp);
  EXPECT_EQ(pp.exp_value, 103);
  EXPECT_EQ(pp.exp_width, 1);
  EXPECT_EQ(pp.exp_sign_given, 0);
  EXPECT_EQ(pp.exp_sign_char, '+');
  qel_analyse_picture("Fxyz0q.0", '+', &pp);  // unnamed characters are ignored
  EXPECT_EQ(pp.int_required, 1);
  EXPECT_EQ(pp.frac_required, 1);
}

// qel_arrondit_chiffres rounds an n-digit string: a negative c drops -c trailing digits, and count
// reports the new length. For "9999" with c = -3, one '9' stays and the next '9' carries it to
// "10", so count is 2. A c of zero or more leaves the string as it is.
TEST_F(Pictures, RoundingDigitStrings) {
  struct Case {
    const char* digits;
    i32 n, c;
    const char* text;
    i32 count;
  } cases[] = {
      {"12345", 5, -2, "123", 3}, {"12355", 5, -1, "1236", 4},
      {"9995", 4, -1, "1000", 4}, {"9999", 4, -1, "1000", 4},  // carry: '1' in front of three zeros
      {"9999", 4, -3, "10", 2},   {"1234", 4, 0, "1234", 4},
      {"5", 1, -1, "1", 1},       {"4", 1, -1, "0", 1},
      {"99", 2, -3, "0", 1},      {"12", 2, 3, "12", 2},  // more digits than there are: unchanged
  };
  for (const Case& c : cases) {
    char buf[kChiffresMax];
    strcpy(buf, c.digits);
    i32 count = -1;
    qel_arrondit_chiffres(c.n, buf, c.c, &count);
    EXPECT_STREQ(buf, c.text) << c.digits << " " << c.c;
    EXPECT_EQ(count, c.count) << c.digits << " " << c.c;
  }
}

TEST_F(Pictures, RoundingFractions) {
  struct Case {
    const char* integer;
    const char* fraction;
    i32 n;
    const char* int_out;
    const char* frac_out;
  } cases[] = {
      {"1", "5", 3, "1", "500"},  {"1", "005", 2, "1", "01"},  {"1", "994", 2, "1", "99"},
      {"1", "995", 2, "2", "00"}, {"99", "96", 1, "100", "0"}, {"99", "5", 0, "100", ""},
      {"-9", "5", 0, "-10", ""},  {"", "7", 0, "1", ""},       {"3", "25", 2, "3", "25"},
  };
  for (const Case& c : cases) {
    char i[kChiffresMax], f[kChiffresMax];
    strcpy(i, c.integer);
    strcpy(f, c.fraction);
    qel_arrondit_fraction(i, f, c.n);
    EXPECT_STREQ(i, c.int_out) << c.integer << "." << c.fraction;
    EXPECT_STREQ(f, c.frac_out) << c.integer << "." << c.fraction;
  }
}

// The third argument is a target length. Against 0, "12000" loses its trailing zeros and becomes
// "12"; a later call with 4 pads the same buffer back to "1200". found is 1 for "12000" and 0 for
// the all-zero "000", which is left whole.
TEST_F(Pictures, CuttingZeros) {
  char d[16] = "12000";
  i32 len = 5, found = -1;
  qel_coupe_zeros(&len, d, 0, &found);
  EXPECT_STREQ(d, "12");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(found, 1);
  qel_coupe_zeros(&len, d, 4, &found);
  EXPECT_STREQ(d, "1200");
  EXPECT_EQ(len, 4);
  char z[8] = "000";
  len = 3;
  qel_coupe_zeros(&len, z, 1, &found);
  EXPECT_STREQ(z, "000");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(found, 0);
}

// qel_texte_vers_chiffres splits numeric text into integer and fraction digit strings. Blanks and
// a leading '+' are dropped, while leading zeros and '-' are kept. An exponent is spread into
// digits, so 1e3 gives 1000 and 0. Round flag 1 rounds halves away from zero, so -2.5 gives -3 and
// 9.96 gives 10.
TEST_F(Pictures, NumericTextNormalisation) {
  struct Case {
    const char* text;
    u32 round;
    qel_res r;
    const char* integer;
    const char* fraction;
  } cases[] = {
      {"12 345", 0, qel_res_ok, "12345", ""},    {"+0042", 0, qel_res_ok, "0042", ""},
      {"-17", 0, qel_res_ok, "-17", ""},         {"1234.5", 0, qel_res_ok, "1234", "5"},
      {"0.0012", 0, qel_res_ok, "0", "0012"},    {"100.0", 0, qel_res_ok, "100", "0"},
      {"1.5", 1, qel_res_ok, "2", ""},           {"-2.5", 1, qel_res_ok, "-3", ""},
      {"-0.25", 0, qel_res_ok, "-0", "25"},      {"1e3", 0, qel_res_ok, "1000", "0"},
      {"9.96", 1, qel_res_ok, "10", ""},         {"abc.", 0, qel_res_echec, "", ""},
      {"e", 0, qel_res_echec, "", ""},           {"1e999", 0, qel_res_hors_limite, "", ""},
      {"1e300", 0, qel_res_hors_limite, "", ""},
  };
  for (const Case& c : cases) {
    char i[kChiffresMax], f[kChiffresMax];
    EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, c.text, i, f, c.round), c.r) << c.text;
    if (c.r != qel_res_ok) continue;
    EXPECT_STREQ(i, c.integer) << c.text;
    EXPECT_STREQ(f, c.fraction) << c.text;
  }
  char i[kChiffresMax], f[kChiffresMax];
  // 255 digits are refused with qel_res_memoire, while 254 digits fit even with 40 trailing blanks
  // after them.
  const std::string longue(255, '1');
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, longue.c_str(), i, f, 0), qel_res_memoire);
  const std::string juste = std::string(254, '1') + std::string(40, ' ');
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, juste.c_str(), i, f, 0), qel_res_ok);
  EXPECT_EQ(strlen(i), 254u);
  // 1e-300: the fraction is cut to 255 digits, never overrunning.
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "1e-300", i, f, 0), qel_res_ok);
  EXPECT_LE(strlen(f), 255u);
  // The configured separator makes a text real.
  qel_fixe_separateur_decimal(',');
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "1,5", i, f, 1), qel_res_ok);
  EXPECT_STREQ(i, "2");
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "1.5", i, f, 0), qel_res_ok);
  EXPECT_STREQ(i, "1.5");  // not a real here: taken as written
  EXPECT_STREQ(f, "");
}

// qel_texte_nombre_largeur writes a number in at most width characters; if it cannot, it fails and
// leaves out untouched, so -42 in width 2 fails. Longs and reals may take exponent form: 123456 in
// five characters gives 1.2e5, 0.5 in five gives 5e-1, and 9.99 in two rounds to 10.
TEST_F(Pictures, WidthLimitedText) {
  struct Case {
    Value v;
    i32 width;
    const char* text;
  } cases[] = {
      {val_entier(42), 5, "42"},      {val_entier(-42), 3, "-42"},  {val_entier(-42), 2, nullptr},
      {val_long(123456), 5, "1.2e5"}, {val_long(100000), 3, "1e5"}, {val_entier(0), 1, "0"},
  };
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    const qel_res r = qel_texte_nombre_largeur(&c.v, c.width, out, 1);
    if (c.text) {
      EXPECT_EQ(r, qel_res_ok) << c.text;
      EXPECT_STREQ(out, c.text);
    } else {
      EXPECT_EQ(r, qel_res_echec);
      EXPECT_STREQ(out, "unchanged");
    }
  }
  struct Real {
    double d;
    i32 width;
    const char* text;
  } reals[] = {
      {1.2345, 5, "1.235"}, {0.5, 5, "5e-1"},       {123456.0, 5, "1.2e5"}, {-1.5, 4, "-1.5"},
      {2.5, 10, "2.5"},     {0.00125, 6, "1.3e-3"}, {9.99, 2, "10"},
  };
  for (const Real& c : reals) {
    Value v = kFreeValue;
    ASSERT_EQ(qel_unifie_reel(kCtxEngine, &v, c.d), qel_res_ok);
    char out[64] = "";
    EXPECT_EQ(qel_texte_nombre_largeur(&v, c.width, out, 1), qel_res_ok) << c.d;
    EXPECT_STREQ(out, c.text) << c.d;
    release_value(&v);
  }
  Value v = kFreeValue;
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &v, 1.25), qel_res_ok);
  qel_fixe_separateur_decimal(',');
  char out[64] = "";
  // With flag 0 the configured ',' is written. A width of zero or less fails, and a string Value
  // is refused even when its text is a number.
  EXPECT_EQ(qel_texte_nombre_largeur(&v, 5, out, 0), qel_res_ok);
  EXPECT_STREQ(out, "1,25");
  EXPECT_EQ(qel_texte_nombre_largeur(&v, 0, out, 0), qel_res_echec);
  EXPECT_EQ(qel_texte_nombre_largeur(&v, -3, out, 0), qel_res_echec);
  release_value(&v);
  Value s = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s, "1"), qel_res_ok);
  EXPECT_EQ(qel_texte_nombre_largeur(&s, 5, out, 0), qel_res_echec);
  release_value(&s);
}

// qel_chiffres_15 pads the significant digits with zeros to fifteen and also returns the point
// position and sign: -1234.5 gives p = 4 and '-', and 0.0012 gives p = -2, meaning two zeros
// between the point and the first digit.
TEST_F(Pictures, DefaultPictureAndDigits) {
  char buf[8];
  qel_format_defaut(buf);
  EXPECT_STREQ(buf, "F");
  char d[16];
  i32 p = 0;
  char sign = 0;
  qel_chiffres_15(-1234.5, d, &p, &sign);
  EXPECT_STREQ(d, "123450000000000");
  EXPECT_EQ(p, 4);
  EXPECT_EQ(sign, '-');
  qel_chiffres_15(0.0012, d, &p, &sign);
  EXPECT_STREQ(d, "120000000000000");
  EXPECT_EQ(p, -2);
  EXPECT_EQ(sign, '+');
}

// Every mix of null, empty or malformed pictures, odd digit strings and far-out point positions
// must leave out shorter than kImageMax. NaN and infinity are written as "0". A null text is
// accepted, "nan." and "inf." are not, and "0x1p3." is. 255 nines carried by a rounded fraction
// still fit kChiffresMax.
TEST_F(Pictures, BadInputNeverCrashes) {
  char out[kImageMax];
  const std::string hashes(400, '#');
  const std::string zeros = "F" + std::string(300, '0') + "." + std::string(300, '0');
  const char* pictures[] = {
      nullptr,       "",        "X", "F.", "F,,,", "FE", "Fe+", "F0.0E99999999999", hashes.c_str(),
      zeros.c_str(), "F0.0E-99"};
  const std::string many(255, '9');
  const char* digit_sets[] = {nullptr, "", "abc", "12x4", many.c_str()};
  const i32 points[] = {-400, -1, 0, 1, 300, 100000};
  for (const char* picture : pictures)
    for (const char* digits : digit_sets)
      for (i32 p : points) {
        qel_format_number_picture(0, digits, 1e6, p, picture, '-', out);
        EXPECT_LT(strlen(out), kImageMax);
      }
  EXPECT_EQ(pic("F", NAN), "0");
  EXPECT_EQ(pic("F", INFINITY), "0");
  char i[kChiffresMax], f[kChiffresMax];
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, nullptr, i, f, 1), qel_res_ok);
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "nan.", i, f, 1), qel_res_echec);
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "inf.", i, f, 1), qel_res_echec);
  EXPECT_EQ(qel_texte_vers_chiffres(kCtxEngine, "0x1p3.", i, f, 1), qel_res_ok);
  strcpy(i, std::string(255, '9').c_str());
  strcpy(f, "9");
  qel_arrondit_fraction(i, f, 0);
  EXPECT_LT(strlen(i), kChiffresMax);
}

}  // namespace
