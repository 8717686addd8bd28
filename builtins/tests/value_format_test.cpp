// Value formatting: writing by pictures and format atoms, reading texts back,
// conversions between number kinds, date and time pictures, N and label
// pictures, the picture builder and the limits of long pictures and texts.
#include "builtins/value_format.h"

#include "builtins/date_formats.h"
#include "builtins/labels.h"
#include "builtins/tests/values_fixture.h"
#include "engine/text/decimal.h"
#include "engine/values/predefined.h"
#include "kbase/object_atoms.h"

namespace {

// Turns each entry point's outcome into one string: the written text, "code N", or a numeric value
// shown with a letter for its kind.
class ValueFormat : public ValuesTest {
 protected:
  Value* fmt(u32 cell) { return keep(*predef(cell)); }
  Value* obj(u32 cell) { return keep(*obj_atom(cell)); }
  Value* decimal(const char* t) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_decimal_depuis_texte(kCtxEngine, str(t), &v), qel_res_ok);
    return keep(v);
  }
  // The written text of v by a string format ("" for a free one), or the code.
  std::string ecrit(Value* v, const char* format) {
    Value* f = format ? str(format) : free_value();
    Value* t = free_value();
    const qel_res r = qel_ecrit_valeur_format(kCtxEngine, v, f, t);
    return r == qel_res_ok ? text(t) : "code " + std::to_string(r);
  }
  // Shows the kind by its letter s, l, d or r in front of the value. A decimal uses the engine's
  // own text for it, such as "+@12345678901", and a real keeps 10 significant digits.
  static std::string montre(const Value* v) {
    char buf[kTexteDecimalMax];
    switch (v->tag) {
      case qel_tag_entier:
        return "s" + std::to_string(static_cast<i32>(v->data));
      case qel_tag_long:
        return "l" + std::to_string(static_cast<i32>(v->data));
      case qel_tag_decimal:
        qel_decimal_en_texte(v, buf);
        return std::string("d") + buf;
      case qel_tag_reel: {
        double* d = nullptr;
        qel_acces_reel(v, &d);
        snprintf(buf, sizeof buf, "r%.10g", *d);
        return buf;
      }
      default:
        return "tag " + std::to_string(v->tag);
    }
  }
  std::string lit(const char* texte, Value* format) {
    Value* v = free_value();
    const qel_res r = qel_lit_valeur_format(kCtxEngine, str(texte), format, v);
    return r == qel_res_ok ? montre(v) : "code " + std::to_string(r);
  }
  std::string convertit(Value* source, Value* format) {
    Value* v = free_value();
    const qel_res r = qel_format_value(kCtxEngine, source, format, v);
    return r == qel_res_ok ? (v->tag == qel_tag_chaine ? text(v) : montre(v))
                           : "code " + std::to_string(r);
  }
};

TEST_F(ValueFormat, WritesByKindAndPicture) {
  // With a free format, the integer is written in its plain form.
  EXPECT_EQ(ecrit(keep(val_entier(12)), nullptr), "12");
  EXPECT_EQ(ecrit(real(1234.5), "F"), "1234.5");
  EXPECT_EQ(ecrit(real(9999.999999999), nullptr), "#");
  EXPECT_EQ(ecrit(real(3.14159), "0.00"), "3.14");
  // Rounding to two places loses the sign: -0.001 gives "0.00", not "-0.00".
  EXPECT_EQ(ecrit(real(-0.001), "F0.00"), "0.00");
  // 0.000123 in an exponent picture gives 1.23E-04, with the two exponent digits taken from "00".
  EXPECT_EQ(ecrit(real(0.000123), "F0.00E+00"), "1.23E-04");
  // "F" alone writes INT32_MIN with 9 significant digits in exponent form. The picture with digit
  // places on the next line writes all 10 digits.
  EXPECT_EQ(ecrit(keep(val_long(INT32_MIN)), "F"), "-2.14748365e9");
  EXPECT_EQ(ecrit(keep(val_long(INT32_MIN)), "F####0"), "-2147483648");
  EXPECT_EQ(ecrit(decimal("-12.50"), "F##0.00"), "-12.50");
  // A date picture refuses a decimal, and a text with no format is refused too: both give code 0.
  EXPECT_EQ(ecrit(decimal("12.5"), "D"), "code 0");
  EXPECT_EQ(ecrit(keep(*predef(kPredefIndefini)), "F"), "undefined");
  EXPECT_EQ(ecrit(str("x"), nullptr), "code 0");
  Value* entier = keep(val_entier(1));
  // A format that is neither text nor free, here the integer 3, makes the call fail.
  EXPECT_EQ(qel_ecrit_valeur_format(kCtxEngine, entier, keep(val_entier(3)), free_value()),
            qel_res_echec);
  // A bound text makes the writer a test.
  EXPECT_EQ(qel_ecrit_valeur_format(kCtxEngine, entier, free_value(), str("1")), qel_res_ok);
  EXPECT_EQ(qel_ecrit_valeur_format(kCtxEngine, entier, free_value(), str("2")), qel_res_echec);
}

TEST_F(ValueFormat, DateAndTimePictures) {
  // Day 36526 is 1/1/2000. For a time, 45296 seconds is 12*3600 + 34*60 + 56, so "H" gives
  // 12:34:56.
  EXPECT_EQ(ecrit(keep(val_long(36526)), "D"), "1/1/2000");
  EXPECT_EQ(ecrit(keep(val_long(36526)), "Djj.mm.aa"), "01.01.00");
  EXPECT_EQ(ecrit(keep(val_long(45296)), "H"), "12:34:56");
  EXPECT_EQ(ecrit(keep(val_long(45296)), "Hhh mm"), "12 34");
  // The fraction .5 of a real day is half a day, so the time written is 12:00.
  EXPECT_EQ(ecrit(real(36526.5), "Dj/m/aaaa h:mm"), "1/1/2000 12:00");
  EXPECT_EQ(ecrit(real(36526.5), "H"), "12/0/0");
  // Seconds rounding to a whole day carry into the next day.
  EXPECT_EQ(ecrit(real(36526.99999999), "Dj/m/aaaa h:mm"), "2/1/2000 0:00");
  EXPECT_EQ(ecrit(real(1e300), "D"), "code 7");
  // Day 61 is 1 March 1900. This agrees with the 29-day February 1900 that the month-length
  // conversion gives further down.
  EXPECT_EQ(ecrit(keep(val_entier(61)), "D"), "1/3/1900");
  // m is the month after a j, minutes in a time picture.
  EXPECT_EQ(ecrit(keep(val_long(3723)), "Hmmm"), "022");
}

TEST_F(ValueFormat, DateAndTimeTextsReadBackWhatWasWritten) {
  // Days 60 and 61 sit on each side of the end of February 1900.
  for (i32 jour : {1, 60, 61, 36526, 73110}) {
    const std::string t = ecrit(keep(val_long(jour)), "Djj/mm/aaaa");
    // A date always reads back as a long, even when it is small. The integer reader, in contrast,
    // gives a short for 1234.
    EXPECT_EQ(lit(t.c_str(), fmt(kFmtDate)), "l" + std::to_string(jour)) << t;
  }
  for (i32 s : {0, 59, 3600, 45296, 86399}) {
    const std::string t = ecrit(keep(val_long(s)), "H");
    EXPECT_EQ(lit(t.c_str(), fmt(kFmtHeure)), "l" + std::to_string(s)) << t;
  }
}

TEST_F(ValueFormat, ReadsByFormatAtom) {
  // Spaces are skipped as group separators. 12345 reads as a long, while 1234 reads as a short,
  // the kind that the conversions further down show stops at 32767.
  EXPECT_EQ(lit("12 345", fmt(kFmtEntier)), "l12345");
  EXPECT_EQ(lit("-1234", fmt(kFmtEntier)), "l-1234");
  EXPECT_EQ(lit("1234", fmt(kFmtEntier)), "s1234");
  // Eleven integer digits no longer fit a long, so the value read is a decimal of scale 0.
  EXPECT_EQ(lit("12345678901", fmt(kFmtEntier)), "d+@12345678901");
  // Ten or more integer digits: the rounded digits, scale 0.
  EXPECT_EQ(lit("12345678901.7", fmt(kFmtEntier)), "d+@12345678902");
  EXPECT_EQ(lit("12 345 678 901", fmt(kFmtEntier)), "d+@12345678901");
  EXPECT_EQ(lit("abc", fmt(kFmtEntier)), "code 0");
  // Reading "2.5" as a short gives 3, while the conversion of the real 2.5 to a short further down
  // gives 2. 40000 is past the short range and gives code 7.
  EXPECT_EQ(lit("2.5", fmt(kFmtCourt)), "s3");
  EXPECT_EQ(lit("40000", fmt(kFmtCourt)), "code 7");
  EXPECT_EQ(lit("1.5", fmt(kFmtReel)), "r1.5");
  // With a scale of 2, "3.14159" keeps the digits 314. An unbound scale is refused with code 0.
  EXPECT_EQ(lit("3.14159", list({fmt(kFmtDecimal), keep(val_entier(2))})), "d+B314");
  EXPECT_EQ(lit("3.14", list({fmt(kFmtDecimal), free_value()})), "code 0");
  EXPECT_EQ(lit("x", fmt(kFmtHeure2)), "code 0");
  EXPECT_EQ(lit("1", free_value()), "code 0");
  Value* t = free_value();
  // The source must be a text. An integer source gives qel_res_mauvais_type.
  EXPECT_EQ(qel_lit_valeur_format(kCtxEngine, keep(val_entier(1)), fmt(kFmtReel), t),
            qel_res_mauvais_type);
}

TEST_F(ValueFormat, AtomReadingComparesABoundResult) {
  Value* bound = atom("alpha");
  Value* source = str("beta");
  // Reading "beta" against the atom alpha already bound fails, and the checks after it show that
  // neither value is changed.
  EXPECT_EQ(qel_lit_valeur_format(kCtxEngine, source, fmt(kFmtAtome), bound), qel_res_echec);
  const char* nom = nullptr;
  ASSERT_EQ(qel_nom_atome(bound, &nom), qel_res_ok);
  EXPECT_STREQ(nom, "alpha");
  EXPECT_EQ(text(source), "beta");
  EXPECT_EQ(qel_lit_valeur_format(kCtxEngine, str("alpha"), fmt(kFmtAtome), bound), qel_res_ok);
  // A name of 300 characters is refused with code 9.
  EXPECT_EQ(lit(std::string(300, 'a').c_str(), fmt(kFmtAtome)), "code 9");
}

TEST_F(ValueFormat, ConversionsByFormatAtom) {
  // With kObjArrondiBas, 3.7 goes down to 3. kObjArrondiHaut alone, or a free rounding, gives 4.
  EXPECT_EQ(convertit(real(3.7), list({fmt(kFmtCourt), obj(kObjArrondiBas)})), "s3");
  EXPECT_EQ(convertit(real(3.7), obj(kObjArrondiHaut)), "s4");
  EXPECT_EQ(convertit(real(3.7), list({fmt(kFmtCourt), free_value()})), "s4");
  EXPECT_EQ(convertit(real(2.5), list({fmt(kFmtCourt), free_value()})), "s2");
  // 5e10 does not fit a long, so kFmtEntier falls back to a decimal. kObjArrondiProche alone
  // refuses the same value with code 0.
  EXPECT_EQ(convertit(real(5.0e10), fmt(kFmtEntier)), "d+@50000000000");
  EXPECT_EQ(convertit(real(5.0e10), obj(kObjArrondiProche)), "code 0");
  // Rounded to a whole number before its kind is chosen.
  EXPECT_EQ(convertit(real(10000000000.5), fmt(kFmtEntier)), "d+@10000000000");
  // The short range ends at 32767: 32767.4 rounds to a short, and 32767.6 rounds to a long 32768.
  EXPECT_EQ(convertit(real(32767.4), fmt(kFmtEntier)), "s32767");
  EXPECT_EQ(convertit(real(32767.6), fmt(kFmtEntier)), "l32768");
  // With one decimal place, 1.25 keeps the digits 13. A rounding atom in place of the scale gives
  // code 10.
  EXPECT_EQ(convertit(decimal("1.25"), list({fmt(kFmtDecimal), keep(val_entier(1))})), "d+A13");
  EXPECT_EQ(convertit(decimal("1.25"), list({fmt(kFmtDecimal), obj(kObjArrondiBas)})), "code 10");
  EXPECT_EQ(convertit(keep(val_entier(7)), list({})), "code 10");
  EXPECT_EQ(convertit(keep(val_entier(1)), atom("autre")), "code 10");
  // A free format writes the number as text. A text given with a free format is refused.
  EXPECT_EQ(convertit(keep(val_entier(12)), free_value()), "12");
  EXPECT_EQ(convertit(str("12"), free_value()), "code 0");
  // A text transform format goes through the same conversion as a number format.
  EXPECT_EQ(convertit(str("abc"), fmt(kFmtMajuscules)), "ABC");
  EXPECT_EQ(convertit(str("abc"), fmt(kFmtEntier)), "code 0");
  EXPECT_EQ(convertit(str("12"), list({fmt(kFmtEntier), keep(val_entier(2))})), "code 10");
  // Units: inch, foot, mile, ounce, pound and gallon by the rounded factors
  // of the printed tables (25.4, 304.8, 1.609, 28.3495, 0.4536, 3.7842966),
  // 10 of each converted there and back, worked out by hand.
  const char* attendus[] = {"r254",   "r0.3937007874", "r3048",      "r0.03280839895",
                            "r16.09", "r6.215040398",  "r283.495",   "r0.3527399072",
                            "r4.536", "r22.04585538",  "r37.842966", "r2.642499005"};
  // The twelve unit atoms come in pairs from kObjUnitePremiere. Even k multiplies by the factor
  // and odd k divides by it. For k = 0, 10 * 25.4 = 254, and for k = 1, 10 / 25.4 = 0.3937007874.
  for (u32 k = 0; k < 12; ++k)
    EXPECT_EQ(convertit(keep(val_entier(10)), obj(kObjUnitePremiere + k)), attendus[k]) << k;
}

TEST_F(ValueFormat, DateConversions) {
  EXPECT_EQ(convertit(list({keep(val_entier(1)), keep(val_entier(1)), keep(val_entier(0))}),
                      fmt(kFmtDate)),
            "l1");
  // The date conversion needs all three elements. Two elements, or one with the day-of-week
  // format, give code 10.
  EXPECT_EQ(convertit(list({keep(val_entier(1)), keep(val_entier(1))}), fmt(kFmtDate)), "code 10");
  EXPECT_EQ(convertit(list({keep(val_entier(1))}), keep(*qel_format_decimal(kFormatJourSemaine))),
            "code 10");
  Value* parts = list({free_value(), free_value(), free_value()});
  // In the other direction, the day number fills a bound list of three cells, and the third cell
  // holds the year 2000 for day 36526.
  ASSERT_EQ(qel_format_value(kCtxEngine, keep(val_long(36526)), fmt(kFmtDate), parts), qel_res_ok);
  EXPECT_EQ(montre(cell(list_block(*parts)->cells[2])), "s2000");
  // Month 2 of 1900 has 29 days. Month 13 is refused.
  EXPECT_EQ(convertit(list({keep(val_entier(2)), keep(val_entier(1900))}), fmt(kFmtLongueurMois)),
            "s29");
  EXPECT_EQ(convertit(list({keep(val_entier(13)), keep(val_entier(2000))}), fmt(kFmtLongueurMois)),
            "code 10");
  // 90061 seconds is one day plus 3661, and the long comes back unchanged rather than reduced to a
  // single day.
  EXPECT_EQ(convertit(keep(val_long(90061)), fmt(kFmtHeure)), "l90061");
}

TEST_F(ValueFormat, NPictures) {
  std::string out;
  // The integer digits and fraction digits are passed as separate texts, and the sign is passed as
  // its own character. "2" with fraction "5" comes out as "3" in this picture.
  EXPECT_EQ(qel_ecrit_image_n("2", "5", "N-@.-.0-", '+', &out), qel_res_ok);
  EXPECT_EQ(out, "3");
  const char* unite = "N-B,+. EUR";
  ASSERT_EQ(std::string(unite).size(), 10u);
  out.clear();
  EXPECT_EQ(qel_ecrit_image_n("1234567", "5", "N-B,+.0 EUR", '-', &out), qel_res_ok);
  EXPECT_EQ(out, "-1.234.567,50 EUR");
  out.clear();
  // The same amount with a '-' sign comes out in parentheses, with the unit before the digits and
  // rounded to a whole number.
  EXPECT_EQ(qel_ecrit_image_n("1234567", "5", "Nr@,+.1+EUR", '-', &out), qel_res_ok);
  EXPECT_EQ(out, "(EUR1.234.568)");
  out.clear();
  // A fraction of "004" is cut to two places, giving 0.00.
  EXPECT_EQ(qel_ecrit_image_n("0", "004", "N-B.-.0-", '-', &out), qel_res_ok);
  EXPECT_EQ(out, "0.00");
  EXPECT_EQ(qel_ecrit_image_n("1", "", "N-B.-.9-", '+', &out), qel_res_echec);
  EXPECT_EQ(qel_ecrit_image_n("1", "", "N-B.-.0", '+', &out), qel_res_echec);
  Value dec = kFreeValue;
  // Scale kDecimalEchelleBase + 2, sign '-' and digits "1250" build -12.50.
  ASSERT_EQ(qel_make_decimal(kCtxEngine, &dec, kDecimalEchelleBase + 2, '-', "1250"), qel_res_ok);
  out.clear();
  EXPECT_EQ(qel_ecrit_par_format(keep(dec), "N--.- 0-", &out), qel_res_ok);
  EXPECT_EQ(out, "-12.50");
  out.clear();
  // An integer written through the same N picture has no decimal places.
  EXPECT_EQ(qel_ecrit_par_format(keep(val_entier(7)), "N--.- 0-", &out), qel_res_ok);
  EXPECT_EQ(out, "7");
}

TEST_F(ValueFormat, PictureBuilderBuildsAndDescribes) {
  Value* oui = obj(kObjMarqueOui);
  Value* non = obj(kObjMarqueNon);
  // Decimal format 13 is the kind of an F picture, as the reverse build below confirms.
  Value* sorte_f = keep(*qel_format_decimal(13));
  auto n = [&](i32 k) { return keep(val_entier(k)); };
  struct Cas {
    std::vector<Value*> d;
    const char* image;
  };
  // Elements 1 to 4 give the count of '#', of leading '0', of optional decimals and of fixed
  // decimals, so the first row gives "F###0.########". A first flag set to yes gives a bare "F",
  // and element 5 set to yes adds an exponent.
  const Cas cas[] = {{{non, n(3), n(1), n(8), n(0), non, non, non, n(0)}, "F###0.########"},
                     {{non, n(0), n(1), n(0), n(8), oui, non, non, n(0)}, "F0.00000000e##"},
                     {{oui, n(0), n(0), n(0), n(0), non, non, non, n(0)}, "F"},
                     {{non, n(0), n(1), n(0), n(2), oui, oui, oui, n(-3)}, "F0.00E-3"}};
  for (const Cas& c : cas) {
    Value* image = free_value();
    ASSERT_EQ(qel_construit_format(kCtxEngine, free_value(), image, sorte_f, list(c.d)),
              qel_res_ok);
    EXPECT_EQ(text(image), c.image);
  }
  // A negative count is out of range, and a list of one element has the wrong shape.
  EXPECT_EQ(qel_construit_format(kCtxEngine, free_value(), free_value(), sorte_f,
                                 list({non, n(-1), n(1), n(0), n(0), non, non, non, n(0)})),
            qel_res_hors_limite);
  EXPECT_EQ(qel_construit_format(kCtxEngine, free_value(), free_value(), sorte_f, list({non})),
            qel_res_mauvais_type);
  Value* sorte = free_value();
  Value* desc = free_value();
  // The build runs in reverse: the picture text gives its kind and the nine-element description.
  // Here "###" gives 3, "0" gives 1 and ".00" gives 2 fixed places.
  ASSERT_EQ(qel_construit_format(kCtxEngine, free_value(), str("FS###0.00"), sorte, desc),
            qel_res_ok);
  EXPECT_EQ(sorte->data, sorte_f->data);
  const i32 attendu[] = {-1, 3, 1, 0, 2, 0, 0, 1, 0};  // -1 no, 1 yes, 0 for "no" flags
  for (u32 i = 0; i < 9; ++i) {
    const Value* e = cell(list_block(*desc)->cells[i]);
    // Positions 0 and 5 to 7 hold the yes or no atoms. The others hold integers.
    if (i == 0 || (i >= 5 && i <= 7)) {
      const bool yes = attendu[i] == 1;
      EXPECT_EQ(e->data, (yes ? oui : non)->data) << i;
    } else {
      EXPECT_EQ(static_cast<i32>(e->data), attendu[i]) << i;
    }
  }
  Value* sorte_e = free_value();
  Value* reste = free_value();
  // The picture "E" gives kind 15 and an empty rest.
  ASSERT_EQ(qel_construit_format(kCtxEngine, free_value(), str("E"), sorte_e, reste), qel_res_ok);
  EXPECT_EQ(sorte_e->data, qel_format_decimal(15)->data);
  EXPECT_EQ(text(reste), "");
}

TEST_F(ValueFormat, LabelBankSetting) {
  Value* b = free_value();
  // Before any setting, the parameter reads back unbound. After 3 is set it reads back as the
  // short 3, and a text is refused.
  ASSERT_EQ(qel_parametre_format(kCtxEngine, b), qel_res_ok);
  EXPECT_TRUE(est_libre(*b));
  ASSERT_EQ(qel_parametre_format(kCtxEngine, keep(val_entier(3))), qel_res_ok);
  EXPECT_EQ(qel_parametre_format(kCtxEngine, str("x")), qel_res_mauvais_type);
  Value* c = free_value();
  ASSERT_EQ(qel_parametre_format(kCtxEngine, c), qel_res_ok);
  EXPECT_EQ(montre(c), "s3");
  // No label table of that name: the value is written as with "F".
  std::string out;
  EXPECT_EQ(qel_ecrit_libelle("absente", 25.5, &out), qel_res_ok);
  EXPECT_EQ(out, "25.5");
}

TEST_F(ValueFormat, LongPicturesAndTextsAreWrittenWholeOrRefused) {
  for (size_t n : {1000u, 5000u, 40000u}) {
    const std::string zeros(n, '0');
    const std::string t = ecrit(real(1.5), ("F" + zeros).c_str());
    // A long picture is either refused with code 9 or written whole, never cut short.
    EXPECT_TRUE(t == "code 9" || t.size() >= n) << n;
    const std::string d = ecrit(keep(val_long(36526)), ("D" + std::string(n, 'j')).c_str());
    EXPECT_TRUE(d == "code 9" || d.size() >= n / 4) << n;
    std::string libelle;
    EXPECT_EQ(qel_ecrit_libelle(std::string(n, 'x').c_str(), 1.0, &libelle), qel_res_ok);
    std::string image_n = "N-@.-.0 " + std::string(n, 'u');
    std::string out;
    EXPECT_EQ(qel_ecrit_image_n("1", "", image_n.c_str(), '+', &out), qel_res_ok);
    // The n 'u' characters at the end of the picture are copied: "1", then the space, then the
    // u's, which makes n + 2 characters.
    EXPECT_EQ(out.size(), n + 2);
    // Copied characters: the text is the picture as the string holds it.
    Value* image = str("D" + std::string(n, 'x'));
    Value* ecrit_v = free_value();
    const qel_res r = qel_ecrit_valeur_format(kCtxEngine, keep(val_long(1)), image, ecrit_v);
    // Each 'x' is copied one for one, so the text is the picture without its leading D, unless the
    // writer answers qel_res_trop_long.
    EXPECT_TRUE(r == qel_res_trop_long || text(ecrit_v).size() == text(image).size() - 1) << n;
  }
}

}  // namespace
