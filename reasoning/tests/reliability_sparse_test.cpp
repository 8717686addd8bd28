// Systems of thousands of components whose cut sets share none: a series
// system (one component per cut set), an OR of pairs, and a large cut set
// beside single components. Their prepared terms are checked against the
// cut sets written out by hand, and the availability and frequency that
// 440 + 442 + 443 give against the closed forms of independent cut sets.
// The stored term lists keep every term, whether held flat or as its
// literals.
#include "reasoning/poly_module.h"
#include "reasoning/tests/reliability_support.h"

namespace {

using CutSets = std::vector<std::vector<int>>;

class ReliabilitySparse : public ReliabilityTest {
 protected:
  // The polynomial of the cut sets over components c0, c1, ...: a cut set
  // of one component is a single letter, a larger one a product.
  Value* polynome(const CutSets& coupes) {
    Value* h = libre();
    EXPECT_EQ(polynome_cree(h), qel_res_ok);
    for (const auto& c : coupes) {
      if (c.size() > 1) {
        EXPECT_EQ(polynome_ouvre_crochet(h), qel_res_ok);
      }
      for (int k : c) {
        Value a = atome("c" + std::to_string(k));
        EXPECT_EQ(polynome_ajoute_atome(h, &a), qel_res_ok);
      }
      if (c.size() > 1) {
        EXPECT_EQ(polynome_ferme_crochet(h), qel_res_ok);
      }
    }
    return h;
  }

  // Repairable components: repair rate mu_k, failure rate r_k mu_k.
  void composants(int n, double echelle) {
    mu_.assign(static_cast<size_t>(n), 0);
    q_.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
      const double mu = 1.0 + 0.1 * (k % 7), r = echelle * (1 + k % 5);
      mu_[static_cast<size_t>(k)] = mu;
      q_[static_cast<size_t>(k)] = r / (1 + r);
      repairable(k, r * mu, mu);
    }
  }

  // Cut sets that share no component, each down with the product of its
  // components' unavailabilities: the system is up when none is down; it
  // is repaired when a component of the only cut set down is.
  void attendus(const CutSets& coupes, double* dispo, double* frequence) const {
    std::vector<long double> q;
    long double tous = 1.0L;
    for (const auto& c : coupes) {
      long double x = 1.0L;
      for (int k : c) x *= q_[static_cast<size_t>(k)];
      q.push_back(x);
      tous *= 1.0L - x;
    }
    // Products of the others' (1 - Q) from both sides, so that a cut set
    // surely down gives no division by zero.
    std::vector<long double> avant(q.size() + 1, 1.0L), apres(q.size() + 1, 1.0L);
    for (size_t i = 0; i < q.size(); ++i) avant[i + 1] = avant[i] * (1.0L - q[i]);
    for (size_t i = q.size(); i-- > 0;) apres[i] = apres[i + 1] * (1.0L - q[i]);
    long double f = 0.0L;
    for (size_t i = 0; i < q.size(); ++i) {
      long double mu = 0.0L;
      for (int k : coupes[i]) mu += mu_[static_cast<size_t>(k)];
      f += mu * q[i] * avant[i] * apres[i + 1];
    }
    *dispo = static_cast<double>(tous);
    *frequence = static_cast<double>(f);
  }

  std::vector<double> mu_, q_;
};

CutSets serie(int n) {
  CutSets c;
  for (int k = 0; k < n; ++k) c.push_back({k});
  return c;
}

CutSets paires(int n) {
  CutSets c;
  for (int k = 0; k + 1 < n; k += 2) c.push_back({k, k + 1});
  return c;
}

// One cut set of `grand` components, then `seuls` single components.
CutSets grand_et_seuls(int grand, int seuls) {
  CutSets c(1);
  for (int k = 0; k < grand; ++k) c[0].push_back(k);
  for (int k = 0; k < seuls; ++k) c.push_back({grand + k});
  return c;
}

// The prepared terms are the cut sets, in their order (the components
// numbered in order of first appearance, as here), down literals of the
// negative sign; past 2 048 components the availability and frequency
// still come without the disjoint products, a part at a time, but for a
// part of more components than that, whose products are made and summed.
TEST_F(ReliabilitySparse, IndependentCutSetsOfThousandsOfComponents) {
  struct Cas {
    const char* nom;
    CutSets coupes;
    int n;
    double echelle;
    bool differe;  // answered without the products
  };
  const Cas cas[] = {
      {"4000 in series", serie(4000), 4000, 0.0005, true},
      {"1500 pairs", paires(3000), 3000, 0.005, true},
      {"a cut set of 2100 and 100 single", grand_et_seuls(2100, 100), 2200, 0.0005, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Value* vars = libre();
    ASSERT_EQ(appel("numerique_prepare", {nom("signe_negatif"), polynome(c.coupes), vars}),
              qel_res_ok);
    ASSERT_EQ(numerique_etat()->n, c.n);
    TermesCreux t;
    rel_lit_termes_creux(numerique_etat()->principale, static_cast<u32>(c.n), &t);
    ASSERT_EQ(t.nombre(), c.coupes.size());
    std::vector<std::string> plats;
    for (u32 i = 0; i < t.nombre(); ++i) {
      std::vector<i32> attendu;
      std::string plat(static_cast<size_t>(c.n), '0');
      for (int k : c.coupes[i]) {
        attendu.push_back(-(k + 1));
        plat[static_cast<size_t>(k)] = '-';
      }
      plats.push_back(plat);
      ASSERT_EQ(std::vector<i32>(t.debut(i), t.fin(i)), attendu) << i;
    }
    EXPECT_EQ(textes(numerique_etat()->principale), plats);

    composants(c.n, c.echelle);
    ASSERT_EQ(reduit(), qel_res_ok);
    double dispo = 0, frequence = 0;
    attendus(c.coupes, &dispo, &frequence);
    EXPECT_NEAR(mesure("numerique_evalue", {principale()}), dispo, 1e-12 * dispo);
    EXPECT_NEAR(mesure("numerique_frequence", {principale()}), frequence, 1e-12 * frequence);
    EXPECT_EQ(numerique_etat()->differe != 0, c.differe);
  }
}

// A term without literals holds in every state: past 2 048 components as
// below, the system is surely down and never repaired.
TEST_F(ReliabilitySparse, TermWithoutLiteralsPastTheBoundOnComponents) {
  const int n = 2100;
  std::vector<std::string> t(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '0'));
  for (int k = 0; k < n; ++k) t[static_cast<size_t>(k)][static_cast<size_t>(k)] = '-';
  t.push_back(std::string(static_cast<size_t>(n), '0'));
  installe(t, -1);
  composants(n, 0.001);
  ASSERT_EQ(reduit(), qel_res_ok);
  EXPECT_EQ(mesure("numerique_evalue", {principale()}), 0.0);
  EXPECT_EQ(mesure("numerique_frequence", {principale()}), 0.0);
  EXPECT_NE(numerique_etat()->differe, 0u);
}

// A stored list gives back its terms exactly in either form, whichever
// way each term is held (few literals among many components, or many).
TEST_F(ReliabilitySparse, StoredTermListsGiveBackEveryTerm) {
  const std::vector<std::vector<std::string>> listes = {
      {"00000000", "0000000+", "-+000000", "+-+00000", "--------"},
      {std::string(99, '0') + "-", std::string(70, '0') + std::string(30, '+'),
       std::string(100, '0')},
  };
  for (const auto& l : listes) {
    const u32 n = static_cast<u32>(l[0].size());
    numerique_etat()->n = static_cast<i32>(n);
    Termes plat;
    TermesCreux creux;
    plat.n = creux.n = n;
    for (const std::string& x : l) {
      for (u32 k = 0; k < n; ++k) {
        const i8 b = x[k] == '+' ? 1 : (x[k] == '-' ? -1 : 0);
        plat.octets.push_back(b);
        if (b) creux.litteraux.push_back(b * static_cast<i32>(k + 1));
      }
      creux.ferme();
    }
    for (bool depuis_creux : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (depuis_creux ? " sparse" : " flat"));
      u32 liste = 0;
      ASSERT_EQ(
          depuis_creux ? rel_ecrit_termes_creux(creux, &liste) : rel_ecrit_termes(plat, &liste),
          qel_res_ok);
      EXPECT_EQ(textes(liste), l);
      TermesCreux lu;
      rel_lit_termes_creux(liste, n, &lu);
      EXPECT_EQ(lu.debuts, creux.debuts);
      EXPECT_EQ(lu.litteraux, creux.litteraux);
      rel_libere_termes(&liste);
    }
  }
  numerique_etat()->n = 0;
}

}  // namespace
