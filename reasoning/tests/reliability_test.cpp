// The reliability built-ins on small systems whose measures are known in
// closed form: preparation of a polynomial, component parameters and
// models, availability, reduction to disjoint products, failure frequency,
// mean times, importance measures and the Markov model.
#include "reasoning/reliability.h"

#include <array>
#include <cmath>
#include <map>
#include <random>

#include "engine/interp/registration.h"
#include "engine/values/predefined.h"
#include "kbase/slotrefs.h"
#include "reasoning/poly_module.h"
#include "reasoning/tests/reliability_support.h"

namespace {

// Absolute tolerance for the closed-form checks; the tests that build long term lists or sum many
// products use 1e-9, or a tolerance relative to the expected value.
constexpr double kEps = 1e-12;

// The application's procedures of procedure-defined components: beta, eta,
// test interval and repair rate by sub-component name.
std::map<std::string, std::array<double, 4>> g_sous;

template <int I>
qel_res parametre_sous(Value* const* args, u32, Value*) {
  const Value* c = qel_arg(args[0]);
  return qel_unifie_reel(kCtxEngine, qel_arg(args[1]), g_sous.at(atom_name(c->data))[I]);
}

// Fixture that adds builders for polynomials, preparations, time evolutions and parameter
// procedures to the calls and oracles of ReliabilityTest.
class ReliabilityBuiltins : public ReliabilityTest {
 protected:
  // A polynomial from a bracket text of names: "[[a,b],c]".
  Value* polynome(const std::string& texte) {
    // The outer brackets are stripped first. Alphanumeric characters gather into a word, and any
    // other character first adds the pending word as an atom. Then '[' opens a bracket and ']'
    // closes one, while a comma only ends the word. For "[[a,b],c]": open, a, b, close, then c is
    // added after the loop.
    Value* h = libre();
    EXPECT_EQ(polynome_cree(h), qel_res_ok);
    std::string mot;
    for (char c : texte.substr(1, texte.size() - 2)) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        mot += c;
        continue;
      }
      if (!mot.empty()) {
        Value a = atome(mot);
        EXPECT_EQ(polynome_ajoute_atome(h, &a), qel_res_ok);
        mot.clear();
      }
      if (c == '[') {
        EXPECT_EQ(polynome_ouvre_crochet(h), qel_res_ok);
      }
      if (c == ']') {
        EXPECT_EQ(polynome_ferme_crochet(h), qel_res_ok);
      }
    }
    // A word that ends the text has no following separator, so it is added here.
    if (!mot.empty()) {
      Value a = atome(mot);
      EXPECT_EQ(polynome_ajoute_atome(h, &a), qel_res_ok);
    }
    return h;
  }
  // Returns the main list as texts whatever the result, so a failing preparation can also be
  // checked for what it left.
  std::vector<std::string> prepare(const std::string& signe, Value* p, Value* vars,
                                   qel_res attendu = qel_res_ok) {
    EXPECT_EQ(appel("numerique_prepare", {nom(signe), p, vars}), attendu);
    return textes(numerique_etat()->principale);
  }
  // Built-in 441 on the main list (or the remainder) with a plain kind.
  double evolution(const std::string& m, double temps, qel_res attendu = qel_res_ok,
                   bool sur_reste = false) {
    // The arguments are the kind, the atom x, the time, the result, the list and an empty list.
    // NAN is returned when a failure is expected, so that only the result code is checked.
    Value* r = libre();
    EXPECT_EQ(appel("numerique_evolution", {nom(m), nom("x"), reel(temps), r,
                                            sur_reste ? reste() : principale(), liste({})}),
              attendu)
        << m;
    return attendu == qel_res_ok ? valeur(r) : NAN;
  }
  // Measures that read disjoint products need the reduction, so most tests install through this
  // helper.
  void disjoint(const std::vector<std::string>& t, int s) {
    installe(t, s);
    ASSERT_EQ(reduit(), qel_res_ok);
  }
  // The four parameter procedures, answering from g_sous.
  static void procedures() {
    const char* noms[] = {"procedure_taux", "procedure_reparation", "procedure_probabilite",
                          "procedure_weibull"};
    const BuiltinHandler h[] = {parametre_sous<0>, parametre_sous<1>, parametre_sous<2>,
                                parametre_sous<3>};
    // Entry i of both arrays pairs up: procedure_taux reads entry 0 of a g_sous array,
    // procedure_reparation entry 1, procedure_probabilite entry 2 and procedure_weibull entry 3.
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(register_named_builtin(noms[i], h[i], nullptr, 2, kNoSecondCount, 0, 1),
                qel_res_ok);
  }
  // Writes the sub-component list of a component object.
  static void sous_composants(Value objet, Value* liste) {
    SlotRef ref{};
    Value slot = atome("sous_composants");
    ASSERT_EQ(qel_reference_slot_ecriture(&objet, &slot, &ref), qel_res_ok);
    // The cell's previous value is released before the copy, so rewriting an existing slot does
    // not overwrite a held value; the reference itself is freed last.
    release_value(ref_cell(ref));
    ASSERT_EQ(copy_into_free(liste, ref_cell(ref)), qel_res_ok);
    qel_libere_reference_slot(&ref);
  }
};

// The availability of a sub-component at t' after its last test.
double dispo_sous(double beta, double eta, double mu, double t) {
  // Weibull hazard at t: beta/eta·(t/eta)^(beta-1), constant 1/eta when beta is 1. With beta 2,
  // eta 50 and t 50, h is 0.04.
  const double h = beta / eta * std::pow(t / eta, beta - 1);
  // Availability of a unit started up with constant failure rate h and repair rate mu. With mu 0
  // it reduces to exp(-h·t), e.g. exp(-2) for the h above.
  return mu / (h + mu) + h / (h + mu) * std::exp(-(h + mu) * t);
}

// ---- 438 ----

TEST_F(ReliabilityBuiltins, PrepareMakesVariablesAndTermVectors) {
  // Each product becomes one term with the sign's literal on its names, and the variables are
  // listed in order of first appearance.
  Value* p = polynome("[[a,b],c]");
  Value* vars = libre();
  EXPECT_EQ(prepare("signe_negatif", p, vars), (std::vector<std::string>{"--0", "00-"}));
  EXPECT_EQ(forme(vars), "[a,b,c]");
  EXPECT_EQ(numerique_etat()->drapeaux, kNumPrepare);
  // The polynomial is left as it was: a second preparation reads the same.
  EXPECT_EQ(prepare("signe_positif", p, libre()), (std::vector<std::string>{"++0", "00+"}));
  // An unknown sign atom is refused, and the flags are cleared to 0.
  EXPECT_EQ(appel("numerique_prepare", {nom("autre"), p, libre()}), qel_res_mauvais_type);
  EXPECT_EQ(numerique_etat()->drapeaux, 0u);
}

TEST_F(ReliabilityBuiltins, PrepareAliasesAndEmptyProducts) {
  // With five arguments appel picks the alias handler. The extra lists pair x with a, so x is read
  // as not a: it adds no variable and appears as a '-' on a.
  Value* vars = libre();
  EXPECT_EQ(appel("numerique_prepare", {nom("signe_positif"), polynome("[x,[a,b]]"), vars,
                                        liste({atome("x")}), liste({atome("a")})}),
            qel_res_ok);
  EXPECT_EQ(forme(vars), "[a,b]");
  EXPECT_EQ(textes(numerique_etat()->principale), (std::vector<std::string>{"-0", "++"}));
  // a.x with x = not a holds no state: the product is left out.
  EXPECT_EQ(appel("numerique_prepare", {nom("signe_positif"), polynome("[[a,x],b]"), libre(),
                                        liste({atome("x")}), liste({atome("a")})}),
            qel_res_ok);
  EXPECT_EQ(textes(numerique_etat()->principale), (std::vector<std::string>{"0+"}));
  // Alias lists of different lengths are refused with an index error.
  EXPECT_EQ(appel("numerique_prepare",
                  {nom("signe_positif"), polynome("[x]"), libre(), liste({atome("x")}), liste({})}),
            qel_res_hors_index);
}

TEST_F(ReliabilityBuiltins, PrepareRefusesNestedProductsAndBadArguments) {
  // A product nested inside a product is refused, and the state is left empty: no flags and no
  // main list.
  prepare("signe_negatif", polynome("[[a,[b,c]]]"), libre(), qel_res_mauvaise_sorte);
  EXPECT_EQ(numerique_etat()->drapeaux, 0u);
  EXPECT_EQ(numerique_etat()->principale, 0u);
  // A value that is not a polynomial, and a variables argument already bound to a list that does
  // not match [a,b], fail without leaving a main list.
  prepare("signe_negatif", garde(val_long(77)), libre(), qel_res_mauvais_type);
  prepare("signe_negatif", polynome("[a,b]"), liste({atome("z")}), qel_res_echec);
  EXPECT_EQ(numerique_etat()->drapeaux, 0u);
  EXPECT_EQ(numerique_etat()->principale, 0u);
}

// Prepare, reduce and release in cycles, with polynomials freed by 446.
TEST_F(ReliabilityBuiltins, PrepareReduceReleaseCycles) {
  // Forty rounds alternate the two polynomials. The sign is positive only when i is a multiple of
  // 3, and the reduction is skipped when i is a multiple of 4. When i is a multiple of 5 nothing
  // is released, so the next preparation must free the previous one (e.g. after i = 0 and i = 5).
  for (int i = 0; i < 40; ++i) {
    Value* p = polynome(i % 2 ? "[[a,b],[b,c],[c,d,a],e]" : "[[a,b,c],[d,e],[a,e]]");
    prepare(i % 3 ? "signe_negatif" : "signe_positif", p, libre());
    if (i % 4) {
      ASSERT_EQ(reduit(), qel_res_ok);
    }
    if (i % 5 == 0) continue;  // the next preparation releases this one
    EXPECT_EQ(appel("numerique_libere", {p}), qel_res_ok);
    EXPECT_EQ(numerique_etat()->principale, 0u);
  }
  // Release with a free argument still succeeds, and the flags are 0 afterwards.
  EXPECT_EQ(appel("numerique_libere", {libre()}), qel_res_ok);
  EXPECT_EQ(numerique_etat()->drapeaux, 0u);
}

// ---- 439, 1700, 1605 ----

TEST_F(ReliabilityBuiltins, ParametersDeriveSteadyValues) {
  // Layout 0 with lambda 0.001 and mu 0.1 gives Q∞ = lambda/(lambda+mu) = 0.001/0.101 and A∞ =
  // mu/(lambda+mu). The stored kind reads -1.
  installe({"+0", "0+"}, 1);
  repairable(0, 0.001, 0.1);
  EXPECT_NEAR(valeur(rel_cellule(kLcQinf, 0)), 0.001 / 0.101, kEps);
  EXPECT_NEAR(valeur(rel_cellule(kLcAinf, 0)), 0.1 / 0.101, kEps);
  EXPECT_EQ(forme(rel_cellule(kLcSorte, 0)), "-1");
  // A second declaration with other values fails and keeps the first.
  EXPECT_EQ(appel("numerique_composant", {reel(0), reel(0.5), reel(0.1), reel(1)}), qel_res_echec);
  EXPECT_NEAR(valeur(rel_p1(0)), 0.001, kEps);
  // A fixed Q replaces the rates: Q∞ and A∞ are set exactly, and the failure rate cell becomes
  // NaN.
  EXPECT_EQ(appel("numerique_taux", {reel(0), reel(0.25)}), qel_res_ok);
  EXPECT_EQ(valeur(rel_cellule(kLcQinf, 0)), 0.25);
  EXPECT_EQ(valeur(rel_cellule(kLcAinf, 0)), 0.75);
  EXPECT_TRUE(std::isnan(valeur(rel_p1(0))));
  // A probability above 1 is a kind error, an index of n (here 2) a type error, and a negative
  // index an index error.
  EXPECT_EQ(appel("numerique_taux", {reel(0), reel(1.5)}), qel_res_mauvaise_sorte);
  EXPECT_EQ(appel("numerique_taux", {reel(2), reel(0.5)}), qel_res_mauvais_type);
  EXPECT_EQ(appel("numerique_taux", {reel(-1), reel(0.5)}), qel_res_hors_index);
}

TEST_F(ReliabilityBuiltins, ParametersWithInfiniteOrZeroRates) {
  installe({"+00"}, 1);
  ASSERT_EQ(appel("numerique_composant", {reel(0), predef(kPredefPlusInfini), reel(0.1), reel(1)}),
            qel_res_ok);
  // An infinite failure rate gives Q∞ exactly 1 and A∞ 0, and an infinite repair rate gives A∞ 1.
  // Zero rates give 0/0, hence a NaN Q∞.
  EXPECT_EQ(valeur(rel_cellule(kLcQinf, 0)), 1.0);
  EXPECT_EQ(valeur(rel_cellule(kLcAinf, 0)), 0.0);
  ASSERT_EQ(appel("numerique_composant", {reel(1), reel(0.1), predef(kPredefPlusInfini), reel(1)}),
            qel_res_ok);
  EXPECT_EQ(valeur(rel_cellule(kLcAinf, 1)), 1.0);
  repairable(2, 0, 0);
  EXPECT_TRUE(std::isnan(valeur(rel_cellule(kLcQinf, 2))));
  // Layout 1: Q and A are derived for kind 2 only.
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  installe({"++"}, 1);
  // Five arguments select the kind form: index 0, kind 4, then three parameters. Kind 4 is not
  // kind 2, so Q∞ stays NaN.
  ASSERT_EQ(appel("numerique_composant", {reel(0), reel(4), reel(1), reel(2), reel(3)}),
            qel_res_ok);
  EXPECT_TRUE(std::isnan(valeur(rel_cellule(kLcQinf, 0))));
  EXPECT_EQ(valeur(rel_p2(0)), 2.0);
  EXPECT_EQ(valeur(rel_cellule(kLcParam3, 0)), 2.0);
}

// A negative rate would give a steady availability outside [0, 1] (an
// infinite one for -1 and 1): refused with nothing stored, in layout 0 and
// for the repairable kind of layout 1; other kinds keep their own checks.
TEST_F(ReliabilityBuiltins, NegativeRatesAreRefused) {
  const Value* moins_infini = predef(kPredefMoinsInfini);
  // In layout 1 the kind 2 is inserted after the index, so each refused triple also reaches the
  // repairable kind there. After each refusal the first parameter cell must still be free.
  for (const int disposition : {0, 1}) {
    ASSERT_EQ(
        appel("numerique_disposition", {nom(disposition ? "disposition_1" : "disposition_0")}),
        qel_res_ok);
    installe({"-"}, -1);
    const std::vector<std::vector<Value*>> refus = {
        {reel(-1), reel(1), reel(1)},
        {reel(1), reel(-3), reel(1)},
        {const_cast<Value*>(moins_infini), reel(1), reel(1)},
    };
    for (std::vector<Value*> p : refus) {
      p.insert(p.begin(), reel(0));
      if (disposition) p.insert(p.begin() + 1, reel(2));
      EXPECT_EQ(appel("numerique_composant", p), qel_res_mauvaise_sorte) << disposition;
      EXPECT_EQ(qel_arg(rel_p1(0))->tag, qel_tag_libre);
    }
    if (disposition) {
      // Kind 2 with lambda 1 and mu 3, like repairable(0, 1, 3) in layout 0, gives A∞ = 3/4. The
      // "-" list with sign -1 is the down state, so its evaluation is 1 - 0.25.
      ASSERT_EQ(appel("numerique_composant", {reel(0), reel(2), reel(1), reel(3), reel(0)}),
                qel_res_ok);
    } else {
      repairable(0, 1.0, 3.0);
    }
    EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 0.75, kEps);
  }
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  installe({"-"}, -1);
  // Kind 0 is not the repairable kind, so its negative third value is accepted.
  EXPECT_EQ(appel("numerique_composant", {reel(0), reel(4), reel(-1), reel(2), reel(0)}),
            qel_res_ok);
}

// A fixed probability of being down is read as such in either layout (the
// default kind of layout 1 would make the component always down).
TEST_F(ReliabilityBuiltins, FixedProbabilityInEitherLayout) {
  for (const char* disposition : {"disposition_0", "disposition_1"}) {
    ASSERT_EQ(appel("numerique_disposition", {nom(disposition)}), qel_res_ok);
    disjoint({"-0", "0-"}, -1);
    ASSERT_EQ(appel("numerique_taux", {reel(0), reel(0.1)}), qel_res_ok);
    ASSERT_EQ(appel("numerique_taux", {reel(1), reel(0.2)}), qel_res_ok);
    // The down terms are disjoint after reduction, with probability 0.1 + 0.9·0.2 = 0.28, so the
    // evaluation is 1 - 0.28.
    EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 0.72, kEps) << disposition;
    // Improving its Q tenfold: 1 - 0.99 * 0.8 against 0.28.
    Value* r = libre();
    ASSERT_EQ(appel("numerique_amelioration",
                    {nom("disponibilite_temps"), reel(0), nom("c0"), liste({}), r}),
              qel_res_ok);
    if (std::string(disposition) == "disposition_1") {
      // (0.28 - 0.208)/0.28·100, about 25.7 percent; the value is checked in layout 1 only.
      EXPECT_NEAR(valeur(r), (0.28 - (1 - 0.99 * 0.8)) / 0.28 * 100, 1e-9);
    }
  }
}

// ---- 2343 ----

struct CasModele {
  // Kind number passed to the model built-in.
  int sorte;
  double t;  // NAN: steady state
  // The model's three parameters, passed in order after the time.
  double p1, p2, p3;
  double a;  // NAN: the undefined atom
  double q;
};

TEST_F(ReliabilityBuiltins, ComponentModels) {
  const double e = std::exp(1.0);
  // Kind 2 (lambda 1, mu 9, initial Q p3) at t = 1 gives q = 0.1·(1-e^-10) + p3·e^-10. The kind 5
  // expectations fit q = 1 - (1-e^-x)/x with x = p1·p2: x = 1 gives 1/e, and x = 1e-8 gives the
  // series x/2 - x²/6. Kind -1 gives A = p2·exp(-p1·t), e.g. 0.9·e^-0.1.
  const CasModele cas[] = {
      {1, 5, 0.2, 0, 0, 0.8, 0.2},
      {2, NAN, 1, 9, 0, 0.9, 0.1},
      {2, 0, 1, 9, 0, 1.0, 0.0},
      {2, 1, 1, 9, 0.5, 1 - (0.1 * (1 - std::exp(-10.0)) + 0.5 * std::exp(-10.0)),
       0.1 * (1 - std::exp(-10.0)) + 0.5 * std::exp(-10.0)},
      {3, 7, 1, 3, 0, 0.75, 0.25},
      {4, NAN, 100, 1, 50, 0.0, 1.0},
      {4, 10, 100, 1, 50, 1.0, 0.0},  // before its location the part is up
      {4, 150, 100, 2, 50, 1 / e, 1 - 1 / e},
      {5, NAN, 1, 1, 0, 1 - 1 / e, 1 / e},
      {5, NAN, 1e-8, 1, 0, 1 - (5e-9 - 1e-16 / 6), 5e-9 - 1e-16 / 6},
      {5, 23, 0.01, 10, 3, std::exp(-0.1), 1 - std::exp(-0.1)},  // 2T + theta: at time T
      {6, 1, 0, 0, 0, NAN, NAN},
      {7, 1, 0.1, 2, 0.1, std::exp(-0.2) - 0.1, 1.1 - std::exp(-0.2)},
      {8, 1, 0.5, 2, 0, 1 - 1 / e, 1 / e},
      {-1, 10, 1e-9, 1, 0, std::exp(-1e-8), 1e-8},
      {-1, 1, 0.1, 0.9, 0, 0.9 * std::exp(-0.1), 1 - 0.9 * std::exp(-0.1)},
      {-1, NAN, 0.1, 1, 0, 0.0, 1.0},
  };
  for (const CasModele& c : cas) {
    Value *a = libre(), *q = libre();
    // An undefined time means the steady state, which is passed as plus infinity.
    Value* t = std::isnan(c.t) ? predef(kPredefPlusInfini) : reel(c.t);
    ASSERT_EQ(appel("numerique_sensibilite",
                    {entier(c.sorte), t, reel(c.p1), reel(c.p2), reel(c.p3), a, q}),
              qel_res_ok)
        << c.sorte;
    // A NaN availability expects the undefined atom, and the unavailability is not checked.
    if (std::isnan(c.a)) {
      EXPECT_EQ(forme(a), forme(predef(kPredefIndefini)));
      continue;
    }
    EXPECT_NEAR(valeur(a), c.a, 1e-15) << c.sorte << " at " << c.t;
    EXPECT_NEAR(valeur(q), c.q, 1e-15) << c.sorte << " at " << c.t;
  }
}

TEST_F(ReliabilityBuiltins, ComponentModelsRefuseProbabilitiesOutsideUnitRange) {
  const CasModele cas[] = {
      {7, 1, 0.1, 2, 0.9, 0, 0}, {1, 1, 1.5, 0, 0, 0, 0}, {-1, 1, 0.1, 2, 0, 0, 0}};
  for (const CasModele& c : cas)
    EXPECT_EQ(appel("numerique_sensibilite", {entier(c.sorte), reel(c.t), reel(c.p1), reel(c.p2),
                                              reel(c.p3), libre(), libre()}),
              qel_res_mauvaise_sorte)
        << c.sorte;
  Value *a = libre(), *q = libre();
  // A time of minus infinity is accepted, but the unavailability comes back as the undefined atom.
  EXPECT_EQ(appel("numerique_sensibilite",
                  {entier(2), predef(kPredefMoinsInfini), reel(1), reel(1), reel(0), a, q}),
            qel_res_ok);
  EXPECT_EQ(forme(q), forme(predef(kPredefIndefini)));
  Value* phases = liste({val_entier(2)});
  Value* temps = liste({});
  // Phase times 10 and 20, and inner parameters lambda 1, mu 9, Q0 0 for kind 2. At t = 15, 5
  // after the phase start, q = 0.1·(1 - e^-(10·5)).
  ASSERT_EQ(qel_ajoute_en_fin(temps, reel(10)), qel_res_ok);
  ASSERT_EQ(qel_ajoute_en_fin(temps, reel(20)), qel_res_ok);
  Value* inner = liste({});
  for (double d : {1.0, 9.0, 0.0}) ASSERT_EQ(qel_ajoute_en_fin(inner, reel(d)), qel_res_ok);
  // Phased: at t = 15 the inner repairable kind is taken at 5.
  a = libre();
  q = libre();
  ASSERT_EQ(appel("numerique_sensibilite",
                  {entier(9), reel(15), garde(val_entier(2)), temps, inner, a, q}),
            qel_res_ok);
  EXPECT_NEAR(valeur(q), 0.1 * (1 - std::exp(-50.0)), kEps);
  (void)phases;
}

// ---- 2099, 2110, 2111 ----

TEST_F(ReliabilityBuiltins, ProcedureDefinedComponents) {
  // The procedures must be registered before any procedure-defined component is measured. s3 has
  // scale 0.
  procedures();
  // s1: constant hazard 1/100, repaired at 0.5; s2: beta 2, eta 50; both
  // tested every 100.
  g_sous = {{"s1", {1, 100, 100, 0.5}}, {"s2", {2, 50, 100, 0}}, {"s3", {2, 0, 100, 0}}};
  Value moteur = atome("moteur");
  SlotRef ref{};
  Value slot = atome("sous_composants");
  // This first write of the slot needs no release; the rewrite further down releases the old list
  // first.
  ASSERT_EQ(qel_reference_slot_ecriture(&moteur, &slot, &ref), qel_res_ok);
  Value* sous = liste({atome("s1"), atome("s2")});
  ASSERT_EQ(copy_into_free(sous, ref_cell(ref)), qel_res_ok);
  qel_libere_reference_slot(&ref);
  // t = 250 is 50 after the last test.
  const double h1 = 0.01, h2 = 2.0 / 50 * (50.0 / 50);
  const double a1 = 0.5 / (h1 + 0.5) + h1 / (h1 + 0.5) * std::exp(-(h1 + 0.5) * 50);
  const double a2 = std::exp(-(h2 + 0) * 50);
  // The list names sub-components to leave out: none gives a1·a2, s2 left out gives a1, and both
  // left out give the empty product 1.
  EXPECT_NEAR(mesure("numerique_procedures", {&moteur, liste({}), reel(250)}), a1 * a2, kEps);
  EXPECT_NEAR(mesure("numerique_procedures", {&moteur, liste({atome("s2")}), reel(250)}), a1, kEps);
  EXPECT_EQ(mesure("numerique_procedures", {&moteur, sous, reel(250)}), 1.0);
  // The expected value is exp of minus each sub-component's accumulated hazard since its test:
  // 0.01·50 = 0.5 for s1 and (50/50)² = 1 for s2.
  EXPECT_NEAR(mesure("numerique_composant_procedure",
                     {nom("composants_procedure"), &moteur, liste({}), reel(0), reel(250)}),
              std::exp(-0.5) * std::exp(-1.0), kEps);
  // Any other kind uses the rate argument as a constant: exp(-0.01·100).
  EXPECT_NEAR(mesure("numerique_composant_procedure",
                     {nom("autre"), &moteur, liste({}), reel(0.01), reel(100)}),
              std::exp(-1.0), kEps);
  // At 80 no test has yet passed: 2/50·80/50 = 0.064. At 200, a test time, the hazard restarts at
  // 0, and scale 0 gives an infinite hazard.
  EXPECT_NEAR(mesure("numerique_sous_composants", {nom("s2"), reel(80)}), 2.0 / 50 * 80 / 50, kEps);
  EXPECT_EQ(mesure("numerique_sous_composants", {nom("s2"), reel(200)}), 0.0);
  EXPECT_TRUE(std::isinf(mesure("numerique_sous_composants", {nom("s3"), reel(20)})));
  // A scale of 0 fails the part at once: availability 0, not infinite.
  Value* avec_s3 = liste({atome("s1"), atome("s3")});
  ref = SlotRef{};
  ASSERT_EQ(qel_reference_slot_ecriture(&moteur, &slot, &ref), qel_res_ok);
  release_value(ref_cell(ref));
  ASSERT_EQ(copy_into_free(avec_s3, ref_cell(ref)), qel_res_ok);
  qel_libere_reference_slot(&ref);
  EXPECT_EQ(mesure("numerique_procedures", {&moteur, liste({}), reel(20)}), 0.0);
  EXPECT_EQ(mesure("numerique_composant_procedure",
                   {nom("composants_procedure"), &moteur, liste({}), reel(0), reel(20)}),
            0.0);
}

// ---- 442, 1606, 1683 ----

TEST_F(ReliabilityBuiltins, AvailabilityOfDisjointTerms) {
  // The terms "-0" and "+-" are already disjoint: 0.1 + 0.9·0.2 = 0.28 of down states, and their
  // complement 0.72.
  disjoint({"-0", "+-"}, -1);
  ASSERT_EQ(appel("numerique_taux", {reel(0), reel(0.1)}), qel_res_ok);
  ASSERT_EQ(appel("numerique_taux", {reel(1), reel(0.2)}), qel_res_ok);
  EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 0.72, kEps);
  EXPECT_NEAR(valeur(&numerique_etat()->resultats[kRsIndispo]), 0.28, kEps);
  // No remainder: an empty list, nothing down.
  EXPECT_EQ(mesure("numerique_evalue", {reste()}), 1.0);
  // A list name other than the main list or the remainder is a type error.
  EXPECT_EQ(appel("numerique_evalue", {nom("autre"), libre()}), qel_res_mauvais_type);
}

TEST_F(ReliabilityBuiltins, LayoutOneSteadyStateUsesSteadyRows) {
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  disjoint({"-"}, -1);
  // Kind 2 with lambda 1 and mu 9 takes the steady row: 9/(1+9).
  ASSERT_EQ(appel("numerique_composant", {reel(0), reel(2), reel(1), reel(9), reel(0)}),
            qel_res_ok);
  EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 0.9, kEps);
}

TEST_F(ReliabilityBuiltins, SimpleProbabilitySumsAndRepairRatio) {
  installe({"--", "+0"}, -1);
  // The sum over terms requires disjoint products, so it is refused before the reduction.
  EXPECT_EQ(appel("numerique_evalue_reste", {principale(), libre()}), qel_res_mauvaise_sorte);
  ASSERT_EQ(reduit(), qel_res_ok);
  for (int k : {0, 1}) ASSERT_EQ(appel("numerique_probabilite", {reel(k), reel(0.5)}), qel_res_ok);
  // With every probability 0.5, the disjoint terms "--" and "+0" sum to 0.25 + 0.5.
  EXPECT_NEAR(mesure("numerique_evalue_reste", {principale()}), 0.75, kEps);
  EXPECT_EQ(mesure("numerique_evalue_reste", {reste()}), 0.0);
  repairable(0, 1, 2);
  repairable(1, 3, 4);
  EXPECT_NEAR(mesure("numerique_evalue_temps", {principale()}), (0.5 + 0.75) / 4, kEps);
  EXPECT_EQ(mesure("numerique_evalue_temps", {reste()}), 0.0);
}

// ---- 440 ----

TEST_F(ReliabilityBuiltins, ReductionCases) {
  // Each later term is joined with the complement of the earlier ones. With "-0" first, "0-"
  // becomes "+-"; "--" lies inside "-0" and is dropped; and the complement of "--" splits into
  // "+0" and "-+" in front of "--".
  const struct {
    std::vector<std::string> avant, apres;
  } cas[] = {
      {{"-0", "0-"}, {"-0", "+-"}},     {{"-00", "0--"}, {"-00", "+--"}},
      {{"00-", "--0"}, {"00-", "--+"}}, {{"--", "-0"}, {"-0"}},
      {{"-00", "0-0"}, {"-00", "+-0"}}, {{"--00", "00--"}, {"--00", "+0--", "-+--"}},
  };
  for (const auto& c : cas) {
    installe(c.avant, -1);
    ASSERT_EQ(reduit(), qel_res_ok);
    EXPECT_EQ(produits(), c.apres);
    EXPECT_EQ(numerique_etat()->reste, 0u);
    EXPECT_EQ(numerique_etat()->drapeaux, kNumPrepare | kNumDisjoints);
  }
  // Already disjoint: nothing changes.
  EXPECT_EQ(reduit(), qel_res_ok);
  EXPECT_EQ(produits(), (std::vector<std::string>{"--00", "+0--", "-+--"}));
  // An unknown third argument is refused by type.
  EXPECT_EQ(appel("numerique_reduit", {libre(), libre(), nom("autre")}), qel_res_mauvais_type);
  libere_calcul_numerique();
  // Once released, nothing is left to reduce, so the reduction fails by kind.
  EXPECT_EQ(reduit(), qel_res_mauvaise_sorte);
}

// ---- 443 ----

TEST_F(ReliabilityBuiltins, FailureFrequencyOfSmallSystems) {
  disjoint({"+"}, 1);
  repairable(0, 0.01, 1);
  // A single up term fails at lambda·A: 0.01·(1/1.01).
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), 0.01 / 1.01, kEps);
  disjoint({"++"}, 1);
  repairable(0, 0.1, 1);
  repairable(1, 0.2, 2);
  const double a0 = 1 / 1.1, a1 = 2 / 2.2;
  // In series both components must be up, and either may fail: (lambda0 + lambda1)·a0·a1.
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), 0.1 * a0 * a1 + 0.2 * a0 * a1, kEps);
  disjoint({"+0", "-+"}, 1);
  repairable(0, 0.1, 1);
  repairable(1, 0.2, 2);
  // Parallel: the system fails only through the one component still up, the other being down.
  const double f = 0.1 * a0 * (1 - a1) + 0.2 * (1 - a0) * a1;
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), f, kEps);
  EXPECT_EQ(numerique_etat()->drapeaux & kNumFrequence, kNumFrequence);
  // The remainder (none) is an empty list, whatever the main list stored.
  EXPECT_EQ(mesure("numerique_frequence", {reste()}), 0.0);
  // New parameters forget the stored frequency.
  repairable(0, 0.1, 1);
  // c0 is redeclared with its own values, which is accepted; a fixed Q on c1 then clears the
  // stored frequency.
  EXPECT_EQ(appel("numerique_taux", {reel(1), reel(0.5)}), qel_res_ok);
  EXPECT_EQ(numerique_etat()->drapeaux & kNumFrequence, 0u);
}

TEST_F(ReliabilityBuiltins, RepairFrequencyUsesRepairRateInEitherLayout) {
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  disjoint({"-"}, -1);
  ASSERT_EQ(appel("numerique_composant", {reel(0), reel(2), reel(1), reel(9), reel(0.5)}),
            qel_res_ok);
  // For a down term the frequency is mu·Q: 9·0.1.
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), 0.1 * 9, kEps);
}

// ---- 445, 444 ----

TEST_F(ReliabilityBuiltins, MeanTimesOfSmallSystems) {
  const double l1 = 0.5, l2 = 0.25;
  // The mean up time of two parallel parts without repair is 1/l1 + 1/l2 - 1/(l1+l2) = 2 + 4 -
  // 4/3. The same value is expected in either term order and for the "--" list of sign -1.
  const double parallele = 1 / l1 + 1 / l2 - 1 / (l1 + l2);
  const struct {
    std::vector<std::string> termes;
    int s;
    double attendu;
  } cas[] = {
      {{"+0"}, 1, 1 / l1},          {{"++"}, 1, 1 / (l1 + l2)}, {{"+0", "-+"}, 1, parallele},
      {{"-+", "+0"}, 1, parallele}, {{"--"}, -1, parallele},
  };
  for (const auto& c : cas) {
    disjoint(c.termes, c.s);
    repairable(0, l1, 1);
    repairable(1, l2, 1);
    EXPECT_NEAR(mesure("numerique_temps_marche", {principale()}), c.attendu, kEps);
  }
}

TEST_F(ReliabilityBuiltins, MeanUpTimeDoesNotDependOnTermOrder) {
  const std::vector<std::string> a = {"--0", "-+-", "+--"}, b = {"+--", "-+-", "--0"};
  for (const auto& t : {a, b}) {
    installe(t, -1);
    // The flag is set by hand so that the terms are taken as disjoint exactly as written, with no
    // reduction to reorder them.
    numerique_etat()->drapeaux |= kNumDisjoints;
    for (int k = 0; k < 3; ++k) repairable(k, 1, 1);
    EXPECT_NEAR(mesure("numerique_temps_marche", {principale()}), 1.0 / 3 + 1.0 / 2, kEps);
  }
  // Two terms that hold forever once reached: no meaning.
  installe({"-0", "0-"}, -1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  for (int k = 0; k < 2; ++k) repairable(k, 1, 1);
  // "-0" and "0-" overlap but are marked disjoint.
  EXPECT_TRUE(std::isnan(mesure("numerique_temps_marche", {principale()})));
}

TEST_F(ReliabilityBuiltins, MeanTimesExpandEveryLiteral) {
  // One down term of eleven means eleven parallel parts, so with every lambda at 1 the mean up
  // time is the harmonic sum 1 + 1/2 + … + 1/11.
  installe({std::string(11, '-')}, -1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  double h = 0;
  for (int k = 0; k < 11; ++k) {
    repairable(k, 1, 1);
    h += 1.0 / (k + 1);
  }
  EXPECT_NEAR(mesure("numerique_temps_marche", {principale()}), h, 1e-9);
  installe({std::string(11, '+')}, 1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  for (int k = 0; k < 11; ++k) repairable(k, 1, 1);
  EXPECT_NEAR(mesure("numerique_temps_arret", {principale()}), h, 1e-9);
  installe({std::string(21, '-')}, -1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  for (int k = 0; k < 21; ++k) repairable(k, 1, 1);
  // With twenty-one literals the expansion is refused by limit, where eleven still pass.
  EXPECT_EQ(appel("numerique_temps_marche", {principale(), libre()}), qel_res_hors_limite);
}

TEST_F(ReliabilityBuiltins, RemainderMeanTimesAreStored) {
  disjoint({"+"}, 1);
  repairable(0, 0.5, 0.25);
  EXPECT_EQ(mesure("numerique_temps_marche", {reste()}), 0.0);
  EXPECT_EQ(numerique_etat()->drapeaux & kNumTempsMarche, kNumTempsMarche);
  EXPECT_EQ(mesure("numerique_temps_arret", {reste()}), 0.0);
  // The second call answers from the stored value; the state's facts then list exactly the
  // disjoint products and the two mean times.
  EXPECT_EQ(mesure("numerique_temps_arret", {reste()}), 0.0);
  Value *banque = libre(), *faits = libre();
  EXPECT_EQ(appel("numerique_etat", {banque, faits}), qel_res_ok);
  EXPECT_EQ(forme(faits), "[produits_disjoints,temps_marche_calcule,temps_arret_calcule]");
  EXPECT_EQ(appel("numerique_temps_marche", {nom("x"), libre()}), qel_res_mauvais_type);
}

// ---- 449, 448 ----

TEST_F(ReliabilityBuiltins, ImportanceOfSeriesAndParallel) {
  disjoint({"++"}, 1);
  // Series with A0 = 9/10 and A1 = 4/5, so Qsys = 0.28. Birnbaum is A1, criticality A1·q0/Qsys,
  // diagnostic q0/Qsys since c0 down brings the system down, and the reduction factor Qsys over
  // the system Q with c0 perfect (1 - A1 = 0.2), i.e. 1.4.
  repairable(0, 1, 9);
  repairable(1, 1, 4);
  const double a0 = 0.9, a1 = 0.8, qsys = 1 - a0 * a1;
  Value *ib = libre(), *crit = libre(), *diag = libre(), *part = libre(), *red = libre();
  ASSERT_EQ(appel("numerique_importance_temps", {libre(), nom("c0"), ib, crit, diag, part, red}),
            qel_res_ok);
  EXPECT_NEAR(valeur(ib), a1, kEps);
  EXPECT_NEAR(valeur(crit), a1 * 0.1 / qsys, kEps);
  EXPECT_NEAR(valeur(diag), 1.0 * 0.1 / qsys, kEps);
  EXPECT_NEAR(valeur(red), qsys / (1 - a1), kEps);
  disjoint({"+0", "-+"}, 1);
  repairable(0, 1, 9);
  repairable(1, 1, 4);
  ib = libre();
  // An output already bound to 42 is left holding 42, and the call still succeeds.
  Value* lie = reel(42);
  ASSERT_EQ(
      appel("numerique_importance_temps", {libre(), nom("c0"), ib, lie, libre(), libre(), libre()}),
      qel_res_ok);
  // In parallel, c0 matters only while c1 is down: 1 - A1.
  EXPECT_NEAR(valeur(ib), 1 - a1, kEps);
  EXPECT_EQ(valeur(lie), 42.0);
  Value* absent = libre();
  // An unknown component gets the undefined atom as its Birnbaum measure.
  ASSERT_EQ(appel("numerique_importance_temps",
                  {libre(), nom("zz"), absent, libre(), libre(), libre(), libre()}),
            qel_res_ok);
  EXPECT_EQ(forme(absent), forme(predef(kPredefIndefini)));
}

TEST_F(ReliabilityBuiltins, RateShareCountsFailuresFromUp) {
  // Series: each component causes half the failures.
  disjoint({"++"}, 1);
  repairable(0, 0.01, 1);
  repairable(1, 0.01, 0.01);
  Value* part = libre();
  ASSERT_EQ(appel("numerique_importance_temps",
                  {libre(), nom("c0"), libre(), libre(), libre(), part, libre()}),
            qel_res_ok);
  // Both failures leave the same all-up state, so c0's share is lambda0/(lambda0+lambda1) = 0.5
  // whatever the repair rates.
  EXPECT_NEAR(valeur(part), 0.5, kEps);
}

TEST_F(ReliabilityBuiltins, CriticalityAtATimeUsesComponentUnavailabilityThen) {
  disjoint({"+"}, 1);
  repairable(0, 1, 1, 1);
  Value* crit = libre();
  ASSERT_EQ(appel("numerique_importance_temps",
                  {reel(0.1), nom("c0"), libre(), crit, libre(), libre(), libre()}),
            qel_res_ok);
  // A lone component is the whole system: q(t)/Qsys(t) = 1 at t = 0.1.
  EXPECT_NEAR(valeur(crit), 1.0, kEps);
  // The stored measures answer again; released lists need a new reduction.
  EXPECT_EQ(appel("numerique_importance", {reel(0.1)}), qel_res_ok);
  installe({"+"}, 1);
  EXPECT_EQ(appel("numerique_importance", {libre()}), qel_res_mauvaise_sorte);
}

// ---- 2165 ----

TEST_F(ReliabilityBuiltins, ImprovementFactors) {
  disjoint({"+0"}, 1);
  repairable(0, 1, 9);
  repairable(1, 1, 4);
  const auto facteur = [&](const std::string& m, const std::string& c) {
    return mesure("numerique_amelioration", {nom(m), libre(), nom(c), liste({})});
  };
  // Q = 1/10 with lambda 1 and mu 9. A tenth of the failure rate gives 0.1/9.1, and ten times the
  // repair rate gives 1/91; both factors are 9.1.
  EXPECT_NEAR(facteur("taux_defaillance_sur_10", "c0"), 0.1 / (0.1 / 9.1), 1e-12);
  EXPECT_NEAR(facteur("taux_reparation_fois_10", "c0"), 0.1 / (1 / 91.0), 1e-12);
  // c1 takes no part in the system.
  EXPECT_EQ(facteur("taux_defaillance_sur_10", "c1"), 1.0);
  EXPECT_EQ(facteur("disponibilite_temps", "c1"), 0.0);
  EXPECT_EQ(facteur("disponibilite_temps", "zz"), 0.0);
  // The component focus is back to none after the calls.
  EXPECT_EQ(numerique_etat()->focus, kAucunFocus);
  EXPECT_EQ(appel("numerique_amelioration", {nom("x"), libre(), nom("c0"), liste({}), libre()}),
            qel_res_mauvais_type);
}

// A component whose parameters come from the procedures, of a model of its
// own that answers the selector 2165 sends; s1 repaired at 0.5 with a
// constant hazard, s2 a Weibull wear part never repaired, both tested every
// 100. At t = 250 each is 50 after its last test.
TEST_F(ReliabilityBuiltins, ImprovementFactorsOfProcedureDefinedComponents) {
  procedures();
  g_sous = {{"s1", {1, 100, 100, 0.5}}, {"s2", {2, 50, 100, 0}}};
  // An instance moteur of model groupe with a method for selecteur_composant is made, so that
  // improvement calls on moteur reach the procedures.
  ASSERT_EQ(appel("definit_modele", {nom("groupe"), nom("objet"), nom("modele_simple")}),
            qel_res_ok);
  ASSERT_EQ(appel("attache_methode",
                  {nom("groupe"), nom("selecteur_composant"), nom("objet_61"), libre()}),
            qel_res_ok);
  ASSERT_EQ(appel("cree_instance", {nom("moteur"), nom("groupe")}), qel_res_ok);
  sous_composants(atome("moteur"), liste({atome("s1"), atome("s2")}));
  // The main list is a single literal of either sign.
  for (const int s : {1, -1}) {
    SCOPED_TRACE(s);
    disjoint({s > 0 ? "+" : "-"}, s);
    NumericState* e = numerique_etat();
    // The variables are replaced by [moteur], so the one component is the object and its
    // sub-components answer its parameters.
    release_value(&e->variables);
    e->variables = kFreeValue;
    ASSERT_EQ(qel_liste_vide(kCtxEngine, &e->variables), qel_res_ok);
    Value m = atome("moteur");
    ASSERT_EQ(qel_ajoute_en_fin(&e->variables, &m), qel_res_ok);
    const auto facteur = [&](const std::string& mesure, Value* exclus) {
      return this->mesure("numerique_amelioration",
                          {nom(mesure), reel(250), nom("moteur"), exclus});
    };
    // The component is down when a sub-component is: Q = 1 - A1 A2.
    const double q = 1 - dispo_sous(1, 100, 0.5, 50) * dispo_sous(2, 50, 0, 50);
    // Times 10 on the scale applies to both sub-components (1000 and 500). Times 10 on the repair
    // rate turns s1's 0.5 into 5 and leaves s2's 0.
    const double q_echelle = 1 - dispo_sous(1, 1000, 0.5, 50) * dispo_sous(2, 500, 0, 50);
    const double q_reparation = 1 - dispo_sous(1, 100, 5, 50) * dispo_sous(2, 50, 0, 50);
    EXPECT_NEAR(facteur("echelle_weibull_fois_10", liste({})), q / q_echelle, 1e-9);
    EXPECT_NEAR(facteur("reparation_procedure_fois_10", liste({})), q / q_reparation, 1e-9);
    // s2 left out: s1 alone.
    EXPECT_NEAR(facteur("reparation_procedure_fois_10", liste({atome("s2")})),
                (1 - dispo_sous(1, 100, 0.5, 50)) / (1 - dispo_sous(1, 100, 5, 50)), 1e-9);
    EXPECT_EQ(e->focus, kAucunFocus);
    EXPECT_EQ(qel_arg(&e->objet_focus)->tag, qel_tag_libre);
    // These components have no steady state: a time is required.
    EXPECT_EQ(appel("numerique_amelioration",
                    {nom("echelle_weibull_fois_10"), libre(), nom("moteur"), liste({}), libre()}),
              qel_res_mauvais_type);
  }
}

// ---- 441, 1742 ----

TEST_F(ReliabilityBuiltins, SimpleModelsAtATime) {
  disjoint({"-"}, -1);
  repairable(0, 1, 0.5);
  // A down term with mu 0.5 is still unrepaired at t = 3 with exp(-0.5·3).
  EXPECT_NEAR(evolution("non_reparation", 3), std::exp(-1.5), kEps);
  disjoint({"+"}, 1);
  repairable(0, 1, 3, 1);
  EXPECT_NEAR(evolution("disponibilite_temps", 0), 1.0, kEps);
  // mu/(lambda+mu) + lambda/(lambda+mu)·exp(-(lambda+mu)·t), with lambda 1 and mu 3 at t = 1.
  EXPECT_NEAR(evolution("disponibilite_temps", 1), 0.75 + 0.25 * std::exp(-4.0), kEps);
  EXPECT_NEAR(evolution("fiabilite_taux", 2), std::exp(-2.0), kEps);
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  // fiabilite_taux is refused by type in layout 1.
  evolution("fiabilite_taux", 2, qel_res_mauvais_type);
}

TEST_F(ReliabilityBuiltins, MarkovSurvivalIsTheExponentialOfTheRates) {
  disjoint({"+"}, 1);
  repairable(0, 1, 1);
  EXPECT_NEAR(evolution("survie_markov", 1), std::exp(-1.0), 1e-9);
  repairable(0, 1, 1);
  disjoint({"+"}, 1);
  repairable(0, 12, 1);
  EXPECT_NEAR(evolution("survie_markov", 1), std::exp(-12.0), 1e-9);
  disjoint({"+0", "-+"}, 1);
  repairable(0, 1, 10);
  repairable(1, 1, 10);
  EXPECT_NEAR(evolution("survie_markov", 5), 0.449, 1e-3);
  // With taux, these terms give R = [[-1, 10], [10/11, -11]]. trace(-R^-1) = (11/21)·(11 + 1) =
  // 132/21 ≈ 6.286.
  EXPECT_NEAR(mesure("numerique_survie", {principale()}), 6.286, 1e-3);
  // The remainder is empty, so nothing survives.
  EXPECT_NEAR(evolution("survie_markov", 5, qel_res_ok, true), 0.0, kEps);
}

TEST_F(ReliabilityBuiltins, SojournTimes) {
  disjoint({"+"}, 1);
  repairable(0, 0.01, 1);
  EXPECT_NEAR(mesure("numerique_survie", {principale()}), 100.0, 1e-9);
  EXPECT_EQ(mesure("numerique_survie", {reste()}), 0.0);
  // A term with no fixed component has no outflow: singular.
  installe({"0"}, 1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  repairable(0, 1, 1);
  EXPECT_EQ(appel("numerique_survie", {principale(), libre()}), qel_res_indisponible_13);
  ASSERT_EQ(appel("numerique_disposition", {nom("disposition_1")}), qel_res_ok);
  // In layout 1 the same call is refused by type.
  EXPECT_EQ(appel("numerique_survie", {principale(), libre()}), qel_res_mauvais_type);
}

// ---- Seeded fault trees ----

// The exact probability that some cut set (a mask of components) has all
// its components down, by expansion on the component in most cut sets; the
// families met are remembered.
class Union {
 public:
  // q_[k] is the probability that component k is down, indexed by bit k of a cut set mask.
  explicit Union(std::vector<double> q) : q_(std::move(q)) {}

  double p(std::vector<u64> f) {
    // Sorting and dropping duplicates give each family one form, so the memo finds it again.
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    if (f.empty()) return 0.0;
    // After sorting, a zero mask comes first: an empty cut set always holds.
    if (f.front() == 0) return 1.0;
    // Cut sets holding another are dropped.
    std::vector<u64> m;
    for (const u64 a : f)
      if (std::none_of(f.begin(), f.end(), [a](u64 b) { return b != a && (a & b) == b; }))
        m.push_back(a);
    // Lookups use the family after absorption, so families that differ only by supersets share one
    // entry.
    if (const auto i = memo_.find(m); i != memo_.end()) return i->second;
    // The component in the most cut sets is chosen, ties going to the lowest bit, which keeps the
    // expansion short.
    int k = 0, plus = 0;
    for (int c = 0; c < 64; ++c) {
      const int nb =
          static_cast<int>(std::count_if(m.begin(), m.end(), [c](u64 a) { return (a >> c) & 1; }));
      if (nb > plus) k = c, plus = nb;
    }
    // With k down its bit is removed from every set. With k up, only the sets without k can still
    // hold. For {011, 110}, k is 1, the up side is empty, and the result is q1·(q0 + (1-q0)·q2).
    std::vector<u64> bas, haut;
    for (const u64 a : m) {
      bas.push_back(a & ~(u64{1} << k));
      if (!((a >> k) & 1)) haut.push_back(a);
    }
    const double r = q_[k] * p(bas) + (1 - q_[k]) * p(haut);
    memo_[m] = r;
    return r;
  }
  // The same with component k down, or up.
  double p_si(std::vector<u64> f, int k, bool en_bas) {
    std::vector<u64> g;
    for (const u64 a : f)
      if (en_bas || !((a >> k) & 1)) g.push_back(a & ~(u64{1} << k));
    return p(g);
  }

 private:
  std::vector<double> q_;
  std::map<std::vector<u64>, double> memo_;
};

// Cut sets of two to four of n components, from a seed.
std::vector<u64> arbre(std::mt19937& g, int n, int coupes, int premier) {
  // Each cut set draws 2 to 4 distinct bits among premier…premier+n-1, and a repeated bit is drawn
  // again. Equal cut sets may occur, and the seed fixes the whole tree through the order of draws.
  std::vector<u64> t;
  for (int i = 0; i < coupes; ++i) {
    u64 m = 0;
    for (int j = 0, taille = 2 + static_cast<int>(g() % 3); j < taille;) {
      const u64 b = u64{1} << (premier + static_cast<int>(g() % static_cast<unsigned>(n)));
      if (!(m & b)) m |= b, ++j;
    }
    t.push_back(m);
  }
  return t;
}

class FaultTrees : public ReliabilityBuiltins {
 protected:
  // 438 on the OR of the cut sets (components e0, e1, ...), each component
  // repairable with Q = q[k] (rates q/(1-q) and 1), then 440.
  void prepare_arbre(const std::vector<u64>& coupes, const std::vector<double>& q) {
    // Each cut set becomes a bracketed product of its down components: a single mask 101 gives
    // "[[e0,e2]]".
    std::string texte = "[";
    for (const u64 m : coupes) {
      texte += texte.size() > 1 ? ",[" : "[";
      for (int k = 0, premier = 1; k < 64; ++k)
        if ((m >> k) & 1) texte += (premier ? "e" : ",e") + std::to_string(k), premier = 0;
      texte += "]";
    }
    Value* vars = libre();
    ASSERT_EQ(appel("numerique_prepare", {nom("signe_negatif"), polynome(texte + "]"), vars}),
              qel_res_ok);
    // The variables in their order: e<k> at index i.
    const std::string noms = forme(vars);
    int i = 0;
    // The variables text reads "[e3,e0,…]". Each name ends at the next ',' or ']', and the 'e' is
    // skipped, so i counts positions while k is the component.
    for (size_t a = 1; a < noms.size(); ++i) {
      const size_t b = noms.find_first_of(",]", a);
      const int k = std::stoi(noms.substr(a + 1, b - a - 1));
      // lambda = q/(1-q) with mu 1 gives Q∞ = lambda/(lambda+1) = q; for q 0.2, lambda is 0.25 and
      // Q is 0.25/1.25.
      repairable(i, q[k] / (1 - q[k]), 1.0);
      a = b + 1;
    }
    ASSERT_EQ(reduit(), qel_res_ok);
  }
  static std::vector<double> probabilites(std::mt19937& g, int n) {
    std::vector<double> q;
    // Each probability lies in [0.01, 0.2), drawn from the shared generator in component order.
    for (int k = 0; k < n; ++k) q.push_back(std::uniform_real_distribution<double>(0.01, 0.2)(g));
    return q;
  }
};

// A tree of 60 components and 23 cut sets, reduced to some 70 000 disjoint
// products: its unavailability is the exact probability of the union.
TEST_F(FaultTrees, SixtyComponentsAgainstTheExactUnion) {
  // The probabilities are drawn before the tree from the same generator, so the seed fixes both.
  std::mt19937 g(60);
  const std::vector<double> q = probabilites(g, 60);
  const std::vector<u64> coupes = arbre(g, 60, 23, 0);
  prepare_arbre(coupes, q);
  const double exact = Union(q).p(coupes);
  EXPECT_NEAR(1 - mesure("numerique_evalue", {principale()}), exact, 1e-12 * exact);
}

// An OR of three independent blocks: the unavailability is 1 - prod(1 - Q_b)
// over the blocks, and the repair frequency is the sum over the components
// of mu_k q_k (Q(k down) - Q(k up)) (the tree is coherent).
TEST_F(FaultTrees, IndependentBlocksAgainstTheirProduct) {
  std::mt19937 g(3);
  const int taille = 9, blocs = 3;
  const std::vector<double> q = probabilites(g, taille * blocs);
  std::vector<u64> coupes;
  double marche = 1;
  for (int b = 0; b < blocs; ++b) {
    // Each block starts at b·9, so the blocks share no component and their up probabilities
    // multiply.
    const std::vector<u64> bloc = arbre(g, taille, 6, b * taille);
    coupes.insert(coupes.end(), bloc.begin(), bloc.end());
    marche *= 1 - Union(q).p(bloc);
  }
  prepare_arbre(coupes, q);
  EXPECT_NEAR(1 - mesure("numerique_evalue", {principale()}), 1 - marche, 1e-12);
  // A single Union serves every conditioned call, so families met before are answered from its
  // memo.
  Union u(q);
  double frequence = 0;
  for (int k = 0; k < taille * blocs; ++k)
    frequence += q[k] * (u.p_si(coupes, k, true) - u.p_si(coupes, k, false));
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), frequence, 1e-12 * frequence);
}

}  // namespace
