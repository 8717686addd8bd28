// Decimal numbers: blocks, digit-text arithmetic against independently
// computed results, rescaling, conversions, numeric comparison, built-in 451
// and the module's start-up.
#include "engine/text/decimal.h"

#include <cstring>
#include <deque>
#include <string>

#include "engine/tests/interp_fixture.h"
#include "engine/text/arith.h"
#include "engine/values/unify.h"
#include "kbase/decimal_model.h"

namespace {

// Decimal values built here live in made_ and are all released in TearDown, so tests hand out raw
// pointers without releasing anything themselves.
class Decimals : public EngineTest {
 protected:
  void TearDown() override {
    for (Value& v : made_) release_value(&v);
  }
  // A decimal from its text form: sign, scale letter, digits (1.50 is +B150).
  Value* dec(const std::string& form) {
    // std::deque push_back keeps references to earlier elements valid, so pointers returned before
    // stay usable.
    made_.push_back(kFreeValue);
    Value* v = &made_.back();
    EXPECT_EQ(qel_make_decimal(kCtxEngine, v, static_cast<u8>(form[1]), form[0], form.c_str() + 2),
              qel_res_ok)
        << form;
    return v;
  }
  Value* slot() {
    made_.push_back(kFreeValue);
    return &made_.back();
  }
  Value* reel(double d) {
    Value* v = slot();
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, v, d), qel_res_ok);
    return v;
  }
  static std::string text(const Value* v) {
    // Room for the sign, the scale letter, the maximum digits and the terminator.
    char buf[kDecimalMaxChiffres + 3];
    EXPECT_EQ(qel_decimal_en_texte(v, buf), qel_res_ok);
    return buf;
  }
  // The operation's text form, or "E<code>" when it does not give 1.
  std::string op(u32 code, const Value* a, const Value* b) {
    Value* r = slot();
    qel_res res = qel_operation_decimale(kCtxEngine, 0, code, a, b, r);
    if (res != qel_res_ok) return "E" + std::to_string(res);
    return text(r);
  }

 private:
  std::deque<Value> made_;
};

// The text form with the leading zeros of its digits dropped.
std::string sans_zeros(const std::string& form) {
  // Skips zeros after the sign and scale letter but always keeps the last digit, so "+@000"
  // becomes "+@0" and "-B0092" becomes "-B92".
  size_t i = 2;
  while (i + 1 < form.size() && form[i] == '0') ++i;
  return form.substr(0, 2) + form.substr(i);
}

// The result takes the larger scale of the two operands and rounds half up. For example, 1.50 +
// 2.5 = 4.00 gives +B400, 0.5 × 0.5 = 0.25 gives +A3, and 12.00 / 13.00 = 0.923 gives +B092,
// keeping a leading zero digit.
TEST_F(Decimals, OperationsOfTheWorkedCases) {
  struct Cas {
    const char* a;
    const char* b;
    u32 op;
    const char* expected;
  } cases[] = {
      {"+B150", "+A25", qel_op_addition, "+B400"},
      {"+B150", "+B250", qel_op_soustraction, "-B100"},
      {"+B250", "+B250", qel_op_soustraction, "+B0"},
      {"-B250", "+B250", qel_op_addition, "+B0"},
      {"+B999", "+B1", qel_op_addition, "+B1000"},
      {"+B125", "+B110", qel_op_multiplication, "+B138"},
      {"-B125", "+B110", qel_op_multiplication, "-B138"},
      {"+B125", "+B0", qel_op_multiplication, "+B0"},
      {"+A5", "+A5", qel_op_multiplication, "+A3"},  // 0.25 half up
      {"+B100", "+B300", qel_op_division, "+B33"},
      {"+@10", "+@4", qel_op_division, "+@3"},
      {"+@12", "+@13", qel_op_division, "+@1"},
      {"+B1200", "+B1300", qel_op_division, "+B092"},
      {"-B1200", "+B1300", qel_op_division, "-B092"},
      {"+@2", "+@3", qel_op_division, "+@1"},  // 0.67 rounds half up to 1
      {"+@1", "+@3", qel_op_division, "+@0"},
      {"+@1", "+@30", qel_op_division, "+@0"},
      {"+@0", "+@3", qel_op_division, "+@0"},
      {"+B150", "+B0", qel_op_division, "E38"},
      {"+@7", "+C000", qel_op_division, "E38"},
      {"+@7", "+@2", qel_op_modulo, "E13"},
      {"+@7", "+@2", 9, "E0"},
  };
  // A fresh decimal for each operand and each result is taken from made_ on every case.
  for (const Cas& c : cases)
    EXPECT_EQ(op(c.op, dec(c.a), dec(c.b)), c.expected) << c.a << " op " << c.op << " " << c.b;
}

// Expected results computed outside the engine (Python's decimal module,
// rounding half up) for operands of up to 255 digits; "E7" when the result
// needs 256 digits or more.
TEST_F(Decimals, LongOperandsMatchAnIndependentComputation) {
  struct Cas {
    const char* a;
    const char* b;
    u32 op;
    const char* expected;
  } cases[] = {
      {"+@1626166517144512408843566240200581903765478394049650335760779556134484326138151956"
       "5843939039405744788850014855778046038528625476",
       "-@3083503167946211403071137671398953922528563956479357202558112386672060987820153127"
       "8999380878561395391848484339875436919986735127",
       2,
       "-@5014289607223161111154549648692165129062517038044579200295829022967856126844332101"
       "583149994603573252126378584496237110718253970328038751019622872804715870173219058496"
       "271721395942984170538975541002384648934109334782905627061800000601124856537385961962"
       "95452"},
      {"+@8320680079871120742286699547319838941862813298707699218621976475188014388265902725"
       "4199921696360102880682641882081691070842877876",
       "+@8400238199078212788443578521837170678511175221999458050401447391601271607832445796"
       "6479099257240150795357138190340017822984544914",
       2, "E7"},
      {"+@2593501260795386884530894408061961957349841390499666544970193763181129881217001368"
       "311897558582244687157204002736255726108977991809056149102123993172555777176694215986"
       "184797074786807198573390452032651631996172729014509364764300882980680932435577975056"
       "71949",
       "+@7499734756286934677939774389124160077572568746808056069630395334054925853604412694"
       "705336145200518110618279176599790081566848986790388796045752317146487701067487459639"
       "826121330080184115707941738370453672822066236536777237246472506417246053004375294147"
       "6643",
       0,
       "+@3343474736424080352324871846974377965107098265180472151933233296586622466577442637"
       "782431173102296498219031920396234734265662890488095028706699224887204547283442961950"
       "167409207794825610144184625869696999278379352668187088488948133622405537736015504471"
       "48592"},
      {"+@9999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "99999",
       "+@1", 0, "E7"},
      {"-G6633110099081037794516617787734929500400542778432630481921038248235523537655252839"
       "077305593703537747559346977924298069020854779468375422705758766604052041687772116485"
       "136038347552039273289486726323916623584765750595100251646676406755424652346878642000"
       "55635",
       "-G9866015469649706950393791895032311992067551493921883204315087050999704872050073669"
       "750252349061393175549807866332056620994861765525021101914571026873250947238428630906"
       "929394408831014470763775816723907786530282059504290963695267066938853040236462552584",
       1,
       "-G6633011438926341297447113849815979177280622102917691263088995097365013540606532338"
       "340608091180047133627591479845634748454644830850720172494739620893783309178299732198"
       "826969053607950963144779088565749384506900447774505208737039454084755263816476277375"
       "03051"},
      {"-G9866015469649706950393791895032311992067551493921883204315087050999704872050073669"
       "750252349061393175549807866332056620994861765525021101914571026873250947238428630906"
       "929394408831014470763775816723907786530282059504290963695267066938853040236462552584",
       "-G6633110099081037794516617787734929500400542778432630481921038248235523537655252839"
       "077305593703537747559346977924298069020854779468375422705758766604052041687772116485"
       "136038347552039273289486726323916623584765750595100251646676406755424652346878642000"
       "55635",
       1,
       "+G6633011438926341297447113849815979177280622102917691263088995097365013540606532338"
       "340608091180047133627591479845634748454644830850720172494739620893783309178299732198"
       "826969053607950963144779088565749384506900447774505208737039454084755263816476277375"
       "03051"},
      {"+E5376567658661814231126684862184477389090738454205256453354511528321816852933848363"
       "08594350695627442275919977508849781476",
       "-E5132841900196150315752438411740705896754973017312476142636401420992076368003088217"
       "02760432042853274728087967535074622942",
       2,
       "-E2759707175761887345945419563832313436846979634416316698663478074496875045103841006"
       "765830372949762234071882335274209475823381786636320273286786439768409029650294480560"
       "484138983440181700452797528698720360185333054310666189680165833897962"},
      {"+@2660585075732202486350737902554154903486236660446259323287794211264809925624407676"
       "147858149545299940414917111319492451588341815385521580148665501207855334841759475470"
       "395484789006681806537116863166141772400659645339484854518013830781185788020554493614"
       "89927",
       "-@195738574817069119758149485590874161232464985530998323694979", 3,
       "-@1359254341265485567958823346278667944665498558376089524727615274104122653553213476"
       "606652041526460219731145810154858286293558413314771252960996906802196493343938747702"
       "858563048497136706429663742266"},
      {"+C6922411012156647831355408485162865845207554410408652003839986868357116820493451587"
       "758885107475077573501402881945418573660345789265277052824809695793588482743639972693"
       "7558532866889444094905282435843118",
       "+C4584150609153657933384714576167903838808371615474221119940820364048788035082367468"
       "37647662",
       3,
       "+C1510074952235194512331723200875772045860144264637479632240694221747622197539246371"
       "29457731048944887721976785574291"},
      {"-Z1654370336612140847767921932852142439456077705113317301401612031644384371161122451"
       "578697316639421319853434498229529811804072758281151446445680524453873255074404154788"
       "8351191760353111670911028925253338",
       "+Z7", 3,
       "-Z2363386195160201211097031332645917770651539578733310430573731473777691958801603502"
       "255281880913459028362049283185042588291532511830216352065257892076961792963434506841"
       "19302739433615881013014698932190542857142857142857142857143"},
      {"+B6841596376629604169975395831860167999354018024454398849733915401134382529742280986"
       "835601421973820464223050234503871163654447668434894601554310253700626800671341507508"
       "16241193444995781568735752675943288335166512725933115806432779455088657358",
       "-I1151649789341760880845551521628487092639468948143639410196107544427622044095679133"
       "016259694175224535953372300326153396571923256509732752236814134300318059335023745178"
       "8637608775600854474873731157053459247534100125899010857967334125715664518099422",
       0,
       "+I6830079878736186561166940316643883128427623334972962455631954325690106309301324195"
       "505438825032068218863516511500609629688728435869797274031942112357623620077991270056"
       "373774325674356961212483795602379424104131027133432147206360460425170909061900578"},
  };
  // Successful results may carry leading zero digits, so they are stripped before comparing; error
  // texts are compared as they are.
  for (const Cas& c : cases) {
    const std::string got = op(c.op, dec(c.a), dec(c.b));
    EXPECT_EQ(got[0] == 'E' ? got : sans_zeros(got), c.expected) << "op " << c.op;
  }
}

// Up to kDecimalMaxChiffres digits are accepted. One more is refused with qel_res_hors_limite, and
// the target is then left free.
TEST_F(Decimals, DigitLimit) {
  const std::string max(kDecimalMaxChiffres, '9');
  Value* v = slot();
  EXPECT_EQ(qel_make_decimal(kCtxEngine, v, 'B', '+', max.c_str()), qel_res_ok);
  EXPECT_EQ(text(v), "+B" + max);
  Value* w = slot();
  EXPECT_EQ(qel_make_decimal(kCtxEngine, w, 'B', '+', (max + "9").c_str()), qel_res_hors_limite);
  EXPECT_TRUE(est_libre(*w));
  // Rescaling 255 digits up past the limit.
  Value scale = val_entier(3);
  // Going from scale 2 to scale 3 appends a digit to the 255 nines, which passes the limit.
  EXPECT_EQ(qel_decimal_echelle(kCtxEngine, v, slot(), &scale), qel_res_hors_limite);
  // Bad blocks are refused.
  EXPECT_EQ(qel_make_decimal(kCtxEngine, slot(), 'B', '+', ""), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_make_decimal(kCtxEngine, slot(), 'B', '+', "1x"), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_make_decimal(kCtxEngine, slot(), 'B', '*', "1"), qel_res_mauvaise_sorte);
}

// Equality and order follow the numeric value: leading zeros, scales and
// the sign of zero do not matter.
TEST_F(Decimals, ComparisonFollowsTheValue) {
  // order is -1, 0 or 1 for a below, equal to or above b. For example, +B092 (0.92) against +A9
  // (0.9) is 1.
  struct Cas {
    const char* a;
    const char* b;
    i32 order;
  } cases[] = {
      {"+B150", "+A15", 0}, {"+B150", "+B151", -1}, {"+B092", "+B95", -1},
      {"+B092", "+B92", 0}, {"+B092", "+A9", 1},    {"-@0", "+@0", 0},
      {"-B092", "-B95", 1}, {"-@1", "+@0", -1},     {"+@1000", "+C999999", 1},
      {"+A05", "+A5", 0},   {"-A05", "+A5", -1},
  };
  for (const Cas& c : cases) {
    const Value* a = dec(c.a);
    const Value* b = dec(c.b);
    // Each operator's answer is derived from order, so the five comparisons must agree with one
    // another and with qel_ordre_decimal.
    const bool eq = c.order == 0, gt = c.order > 0, lt = c.order < 0;
    EXPECT_EQ(qel_operation_decimale(kCtxEngine, 0, qel_op_egal, a, b, slot()), eq) << c.a;
    EXPECT_EQ(qel_operation_decimale(kCtxEngine, 0, qel_op_superieur, a, b, slot()), gt) << c.a;
    EXPECT_EQ(qel_operation_decimale(kCtxEngine, 0, qel_op_inferieur, a, b, slot()), lt) << c.a;
    // Greater-or-equal is exactly not-less, and less-or-equal exactly not-greater.
    EXPECT_EQ(qel_operation_decimale(kCtxEngine, 0, qel_op_superieur_egal, a, b, slot()), !lt);
    EXPECT_EQ(qel_operation_decimale(kCtxEngine, 0, qel_op_inferieur_egal, a, b, slot()), !gt);
    // 9 is outside -1..1, so an order left unwritten would show up.
    i32 order = 9;
    EXPECT_EQ(qel_ordre_decimal(a, b, &order), qel_res_ok);
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
    // A bound slot takes an equal value of its scale whatever its digit text.
    Value* copy = slot();
    ASSERT_EQ(qel_copie_decimal(a, copy), qel_res_ok);
    DecimalAcces acc;
    ASSERT_EQ(qel_acces_decimal(b, &acc), qel_res_ok);
    // The scale letter is the second character of the form, so equal letters mean equal scales.
    const bool same_scale = c.a[1] == c.b[1];
    // Remaking a decimal into the bound copy succeeds only when the values are equal at the same
    // scale. +B092 into +B92 works, but +A15 into +B150, although equal, does not.
    EXPECT_EQ(qel_make_decimal(kCtxEngine, copy, acc.scale_byte, acc.sign, acc.digits),
              eq && same_scale)
        << c.a << " / " << c.b;
  }
}

// Unification keeps 1.5 and 1.50 apart but ignores leading zero digits and
// the sign of zero; equality of terms compares values.
TEST_F(Decimals, UnificationAndEqualityOfTerms) {
  // A short 0 or 1 and the real 0.5 unify with decimals of equal value; the decimals 1.5 and 1.50
  // do not unify, yet they are equal as terms.
  Value zero = val_entier(0), one = val_entier(1);
  struct Cas {
    const Value* a;
    const Value* b;
    qel_res unifies;
    qel_res equal;
  } cases[] = {
      {dec("+B092"), dec("+B92"), 1, 1}, {dec("+A15"), dec("+B150"), 0, 1},
      {dec("-B0"), dec("+B00"), 1, 1},   {dec("+B092"), dec("+B95"), 0, 0},
      {&zero, dec("-A00"), 1, 1},        {&one, dec("+B0100"), 1, 1},
      {reel(0.5), dec("+A05"), 1, 1},    {reel(0.5), dec("+B51"), 0, 0},
  };
  for (const Cas& c : cases) {
    // The bind output is required by the call but not checked.
    u32 bind = 0;
    EXPECT_EQ(qel_compare_pour_unifier(kCtxEngine, c.a, c.b, &bind), c.unifies) << text(c.b);
    EXPECT_EQ(qel_egalite_termes(kCtxEngine, c.a, c.b), c.equal) << text(c.b);
  }
}

// A short, a long or a real mixed with a decimal gives a decimal; two longs also give +@0. For
// example, 1.50 + 0.125 = 1.625 takes scale 3 (+C1625). Pairs without a decimal, and an atom with
// a decimal, answer 0.
TEST_F(Decimals, MixedOperandsFollowTheTable) {
  Value s = val_entier(3), l = val_long(100000);
  EXPECT_EQ(op(qel_op_addition, &s, dec("+B150")), "+B450");
  EXPECT_EQ(op(qel_op_multiplication, dec("+A15"), &l), "+A1500000");
  EXPECT_EQ(op(qel_op_soustraction, &l, &l), "+@0");
  EXPECT_EQ(op(qel_op_addition, dec("+B150"), reel(0.125)), "+C1625");
  EXPECT_EQ(op(qel_op_addition, reel(2.5), dec("+@1")), "+A35");
  // Pairs the table refuses.
  EXPECT_EQ(op(qel_op_addition, &s, &s), "E0");
  EXPECT_EQ(op(qel_op_addition, &s, &l), "E0");
  EXPECT_EQ(op(qel_op_addition, reel(1), &l), "E0");
  Value a = val_atome(0);
  EXPECT_EQ(op(qel_op_addition, &a, dec("+@1")), "E0");
}

// Rescaling rounds half away from zero: -2.5 to scale 0 gives -3, 1.005 to scale 2 gives 1.01, and
// 0.0005 to scale 2 gives 0. Raising the scale appends zeros, and 9.99 to scale 1 carries to 10.0.
TEST_F(Decimals, Rescaling) {
  struct Cas {
    const char* from;
    i32 scale;
    const char* expected;
  } cases[] = {
      {"+C1005", 2, "+B101"},  {"+A4", 0, "+@0"},     {"+A5", 0, "+@1"},
      {"+C5", 2, "+B1"},       {"+D5", 2, "+B0"},     {"-A25", 0, "-@3"},
      {"+B150", 4, "+D15000"}, {"+B999", 1, "+A100"}, {"+B150", 2, "+B150"},
  };
  for (const Cas& c : cases) {
    Value scale = val_entier(c.scale);
    Value* r = slot();
    ASSERT_EQ(qel_decimal_echelle(kCtxEngine, dec(c.from), r, &scale), qel_res_ok) << c.from;
    EXPECT_EQ(text(r), c.expected) << c.from << " to " << c.scale;
  }
  // An atom scale fails, a non-decimal source fails, and the scales 27 and -1 are out of range.
  Value atom = val_atome(0), s2 = val_entier(2), big = val_entier(27), minus = val_entier(-1);
  EXPECT_EQ(qel_decimal_echelle(kCtxEngine, dec("+B150"), slot(), &atom), qel_res_echec);
  EXPECT_EQ(qel_decimal_echelle(kCtxEngine, &s2, slot(), &s2), qel_res_echec);
  EXPECT_EQ(qel_decimal_echelle(kCtxEngine, dec("+B150"), slot(), &big), qel_res_hors_limite);
  EXPECT_EQ(qel_decimal_echelle(kCtxEngine, dec("+B150"), slot(), &minus), qel_res_hors_limite);
}

// Conversions round first, then check the range. 32767.5 rounds to 32768, which is too big for a
// short (code 7) but fits a long. -2.5 becomes -3, and 0.004 becomes 0.
TEST_F(Decimals, ToIntegersAndDoubles) {
  struct Cas {
    const char* from;
    qel_res court;
    i32 court_value;
    qel_res lng;
    i32 long_value;
  } cases[] = {
      {"+A327674", 1, 32767, 1, 32767}, {"+A327675", 7, 0, 1, 32768},
      {"-A25", 1, -3, 1, -3},           {"-A327684", 1, -32768, 1, -32768},
      {"-A327685", 7, 0, 1, -32769},    {"+A21474836474", 7, 0, 1, 2147483647},
      {"+A21474836475", 7, 0, 7, 0},    {"-A21474836484", 7, 0, 1, -2147483647 - 1},
      {"-A21474836485", 7, 0, 7, 0},    {"+C4", 1, 0, 1, 0},
      {"+@00012", 1, 12, 1, 12},
  };
  for (const Cas& c : cases) {
    // n is reset before each call, and its value is checked only when the call answers ok.
    i32 n = 0;
    EXPECT_EQ(qel_decimal_en_entier(dec(c.from), &n), c.court) << c.from;
    if (c.court == qel_res_ok) {
      EXPECT_EQ(n, c.court_value) << c.from;
    }
    n = 0;
    EXPECT_EQ(qel_decimal_en_long(dec(c.from), &n), c.lng) << c.from;
    if (c.lng == qel_res_ok) {
      EXPECT_EQ(n, c.long_value) << c.from;
    }
  }
  // -1.25, 0.005 and 42 come back as exact doubles; a short is refused with qel_res_mauvais_type.
  double d = 0;
  EXPECT_EQ(qel_decimal_en_reel(dec("-B125"), &d), qel_res_ok);
  EXPECT_EQ(d, -1.25);
  EXPECT_EQ(qel_decimal_en_reel(dec("+C5"), &d), qel_res_ok);
  EXPECT_EQ(d, 0.005);
  EXPECT_EQ(qel_decimal_en_reel(dec("+@42"), &d), qel_res_ok);
  EXPECT_EQ(d, 42.0);
  Value s = val_entier(1);
  EXPECT_EQ(qel_decimal_en_reel(&s, &d), qel_res_mauvais_type);
}

TEST_F(Decimals, FromIntegersAndDoubles) {
  Value free_scale = kFreeValue, two = val_entier(2), atom = val_atome(0);
  Value n = val_entier(-5), l = val_long(-2147483647 - 1);
  Value* r = slot();
  // -5 at scale 2 is -5.00, so the text shows the digits 500.
  ASSERT_EQ(qel_decimal_depuis_entier(kCtxEngine, &n, r, &two), qel_res_ok);
  EXPECT_EQ(text(r), "-B500");
  r = slot();
  // A free scale gives scale 0 here and leaves the scale Value free, unlike the real conversions
  // below, which bind it.
  ASSERT_EQ(qel_decimal_depuis_long(kCtxEngine, &l, r, &free_scale), qel_res_ok);
  EXPECT_EQ(text(r), "-@2147483648");
  EXPECT_TRUE(est_libre(free_scale));
  EXPECT_EQ(qel_decimal_depuis_entier(kCtxEngine, &n, slot(), &atom), qel_res_echec);
  // A long given to the short conversion fails, just as an atom scale does.
  EXPECT_EQ(qel_decimal_depuis_entier(kCtxEngine, &l, slot(), &two), qel_res_echec);

  struct Cas {
    double x;
    // With a free scale, the conversion chooses the scale and binds it: 0.5 takes 1 and 0.0012
    // takes 4. A given scale rounds half away from zero, so 9.995 becomes 10.00 and -0.125 becomes
    // -0.13.
    i32 scale;  // -1: a free scale Value
    const char* expected;
    i32 bound_scale;
  } cases[] = {
      {0.5, -1, "+A05", 1},    {1234.5678, 2, "+B123457", 2}, {2.0, -1, "+A20", 1},
      {-0.125, 2, "-B013", 2}, {0.0012, -1, "+D00012", 4},    {9.995, 2, "+B1000", 2},
      {100.0, 0, "+@100", 0},
  };
  for (const Cas& c : cases) {
    Value scale = c.scale < 0 ? kFreeValue : val_entier(c.scale);
    r = slot();
    ASSERT_EQ(qel_decimal_depuis_reel(kCtxEngine, reel(c.x), r, &scale), qel_res_ok) << c.x;
    EXPECT_EQ(text(r), c.expected) << c.x;
    // After every successful conversion, the scale Value holds a short integer.
    EXPECT_EQ(scale.tag, qel_tag_entier);
    EXPECT_EQ(static_cast<i32>(scale.data), c.bound_scale);
  }
  EXPECT_EQ(qel_decimal_depuis_reel(kCtxEngine, reel(1.5), slot(), &atom), qel_res_echec);
}

// A leading point, leading zeros and "-0" are accepted, and -0 loses its sign. Fractions longer
// than scale 26 are rounded half up, so the nines carry up to 10. Text that is empty or not a
// decimal number fails.
TEST_F(Decimals, FromText) {
  struct Cas {
    const char* text;
    qel_res res;
    const char* expected;
  } cases[] = {
      {"12.5", 1, "+A125"},
      {"-0.050", 1, "-C50"},
      {"007", 1, "+@7"},
      {".25", 1, "+B25"},
      {"-0", 1, "+@0"},
      {"0.123456789012345678901234567890", 1, "+Z12345678901234567890123457"},
      {"9.999999999999999999999999999", 1, "+Z1000000000000000000000000000"},
      {"abc", 0, ""},
      {"", 0, ""},
      {"1.2.3", 0, ""},
  };
  for (const Cas& c : cases) {
    Value s = kFreeValue;
    ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &s, c.text), qel_res_ok);
    Value* r = slot();
    EXPECT_EQ(qel_decimal_depuis_texte(kCtxEngine, &s, r), c.res) << c.text;
    if (c.res == qel_res_ok) {
      EXPECT_EQ(text(r), c.expected) << c.text;
    }
    // Each case's string is released, so nothing carries over to the next case.
    release_value(&s);
  }
  // A number instead of a string is refused with qel_res_mauvais_type.
  Value n = val_entier(1);
  EXPECT_EQ(qel_decimal_depuis_texte(kCtxEngine, &n, slot()), qel_res_mauvais_type);
}

// Negation and absolute value rewrite the sign of the same value and keep its digits and scale.
TEST_F(Decimals, SignChangesInPlace) {
  Value* v = dec("+B150");
  EXPECT_EQ(qel_oppose_decimal(v), qel_res_ok);
  EXPECT_EQ(text(v), "-B150");
  EXPECT_EQ(qel_valeur_absolue_decimal(v), qel_res_ok);
  EXPECT_EQ(text(v), "+B150");
}

// A free scale is bound to the decimal's scale, 2 for +B150. A non-decimal fails and leaves the
// scale free. A scale already bound to 3 does not match 2, so the call fails.
TEST_F(Decimals, ScaleBuiltin) {
  Value scale = kFreeValue;
  EXPECT_EQ(qel_echelle_decimal(kCtxInterp, dec("+B150"), &scale), qel_res_ok);
  EXPECT_EQ(scale.tag, qel_tag_entier);
  EXPECT_EQ(scale.data, 2u);
  Value five = val_entier(5), other = kFreeValue;
  EXPECT_EQ(qel_echelle_decimal(kCtxInterp, &five, &other), qel_res_echec);
  EXPECT_TRUE(est_libre(other));
  Value three = val_entier(3);
  EXPECT_EQ(qel_echelle_decimal(kCtxInterp, dec("+B150"), &three), qel_res_echec);
}

// The negative limits are given as digits only, without a sign.
TEST_F(Decimals, LimitTexts) {
  EXPECT_STREQ(qel_texte_limite(qel_limite_court_pos), "32767");
  EXPECT_STREQ(qel_texte_limite(qel_limite_court_neg), "32768");
  EXPECT_STREQ(qel_texte_limite(qel_limite_long_pos), "2147483647");
  EXPECT_STREQ(qel_texte_limite(qel_limite_long_neg), "2147483648");
  EXPECT_STREQ(qel_texte_limite(qel_limite_ulong), "4294967295");
}

// The stored-value implementation answers the attachment of the decimal
// model's two methods; this stand-in accepts it.
qel_res accepte(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*) { return qel_res_ok; }

// Replaces the values method dispatcher with accepte for the duration of each test and puts back
// the saved one in TearDown.
class DecimalStart : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    saved_ = qel_seams_methodes()->valeurs;
    qel_seams_methodes()->valeurs = accepte;
  }
  void TearDown() override {
    qel_seams_methodes()->valeurs = saved_;
    InterpTest::TearDown();
  }

 private:
  MethodDispatcher saved_ = nullptr;
};

TEST_F(DecimalStart, DefinesFormatAtomsBuiltinAndModel) {
  // The module is set up in this order: formats first, then the scale built-in, then the model.
  ASSERT_EQ(qel_init_decimal(), qel_res_ok);
  ASSERT_EQ(qel_enregistre_echelle_decimal(), qel_res_ok);
  ASSERT_EQ(qel_init_modele_decimal(), qel_res_ok);
  Value* model = qel_format_decimal(kFormatModeleLibelles);
  EXPECT_NE(atom_rec(model->data)->flags & kFlagModele, 0u);
  for (u32 k : {kFormatNomTable, kFormatEntrees})
    EXPECT_NE(atom_rec(qel_format_decimal(k)->data)->flags & kFlagMethode, 0u) << k;
  // Every index below kFormatsDecimal gives a value, an atom except index 12, which is free; the
  // index kFormatsDecimal itself gives nullptr.
  for (u32 k = 0; k < kFormatsDecimal; ++k) {
    Value* f = qel_format_decimal(k);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tag, k == 12 ? qel_tag_libre : qel_tag_atome) << k;
  }
  EXPECT_EQ(qel_format_decimal(kFormatsDecimal), nullptr);
  // Built-in 451 is registered as a native built-in.
  Value name = kFreeValue;
  // The message atom for 451 carries the native flag once the scale built-in has been registered.
  ASSERT_EQ(intern_message_atom(&name, 451), qel_res_ok);
  EXPECT_NE(atom_rec(name.data)->flags & kFlagNatif, 0u);
  // Its handler answers through the uniform calling convention.
  Value d = kFreeValue, scale = kFreeValue;
  ASSERT_EQ(qel_make_decimal(kCtxEngine, &d, 'C', '+', "1500"), qel_res_ok);
  Value* args[] = {&d, &scale};
  Value result = kFreeValue;
  // The handler receives the argument array and its count and binds the scale of 1.500, which is
  // 3.
  EXPECT_EQ(qel_handler<qel_echelle_decimal>(args, 2, &result), qel_res_ok);
  EXPECT_EQ(scale.data, 3u);
  release_value(&d);
}

}  // namespace
