// The main list's availability and frequency when 440 leaves its disjoint
// products to be made when read: fault trees too large for those products
// (four independent blocks of 25 components, a 60-component tree) against
// an exact Shannon expansion over the cut sets, and every built-in that
// reads the products answering what it answers after a reduction made at
// once.
#include <map>
#include <random>

#include "engine/interp/interrupt.h"
#include "reasoning/tests/reliability_support.h"

namespace {

// The components of a cut set, up to 128.
struct Masque {
  u64 m[2] = {0, 0};
  bool operator[](size_t k) const { return (m[k / 64] >> (k % 64)) & 1; }
  void set(size_t k) { m[k / 64] |= u64{1} << (k % 64); }
  void reset(size_t k) { m[k / 64] &= ~(u64{1} << (k % 64)); }
  bool none() const { return !m[0] && !m[1]; }
  auto operator<=>(const Masque&) const = default;
};

// P(some cut set has all its components down), component k down with
// q[k]: expansion on the component most cut sets hold, the down branch
// taking it out of every cut set, the up branch dropping the cut sets that
// hold it; families met before are remembered.
class Shannon {
 public:
  explicit Shannon(std::vector<double> q) : q_(std::move(q)) {}

  double union_bas(std::vector<Masque> f) {
    for (const Masque& m : f)
      if (m.none()) return 1.0;
    if (f.empty()) return 0.0;
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    const auto it = memo_.find(f);
    if (it != memo_.end()) return it->second;
    std::vector<int> compte(128, 0);
    for (const Masque& m : f)
      for (size_t k = 0; k < 128; ++k) compte[k] += m[k];
    const size_t k =
        static_cast<size_t>(std::max_element(compte.begin(), compte.end()) - compte.begin());
    std::vector<Masque> bas, haut;
    for (Masque m : f) {
      if (!m[k]) haut.push_back(m);
      m.reset(k);
      bas.push_back(m);
    }
    const double p = q_[k] * union_bas(bas) + (1 - q_[k]) * union_bas(haut);
    memo_[f] = p;
    return p;
  }

  // P(the union with k down) - P(the union with k up).
  double birnbaum(const std::vector<Masque>& f, size_t k) {
    std::vector<Masque> bas, haut;
    for (Masque m : f) {
      if (!m[k]) haut.push_back(m);
      m.reset(k);
      bas.push_back(m);
    }
    return union_bas(bas) - union_bas(haut);
  }

 private:
  std::vector<double> q_;
  std::map<std::vector<Masque>, double> memo_;
};

struct Arbre {
  int n = 0;
  std::vector<std::vector<int>> coupes;
};

// Cut sets of two to four distinct components drawn among n.
Arbre arbre(std::mt19937& g, int n, int coupes) {
  Arbre a{n, {}};
  for (int i = 0; i < coupes; ++i) {
    std::vector<int> c;
    const int taille = 2 + static_cast<int>(g() % 3);
    while (static_cast<int>(c.size()) < taille) {
      const int k = static_cast<int>(g() % static_cast<unsigned>(n));
      if (std::find(c.begin(), c.end(), k) == c.end()) c.push_back(k);
    }
    a.coupes.push_back(c);
  }
  return a;
}

std::vector<std::string> textes_de(const Arbre& a) {
  std::vector<std::string> t;
  for (const auto& c : a.coupes) {
    std::string x(static_cast<size_t>(a.n), '0');
    for (int k : c) x[static_cast<size_t>(k)] = '-';
    t.push_back(x);
  }
  return t;
}

std::vector<Masque> masques(const Arbre& a, int debut = 0, int fin = -1) {
  std::vector<Masque> f;
  for (const auto& c : a.coupes) {
    Masque m;
    bool dedans = true;
    for (int k : c) {
      dedans = dedans && k >= debut && (fin < 0 || k < fin);
      if (k >= debut) m.set(static_cast<size_t>(k - debut));
    }
    if (dedans) f.push_back(m);
  }
  return f;
}

class ReliabilityExact : public ReliabilityTest {
 protected:
  // Repairable components of rates l and mu: down with l / (l + mu).
  void taux(std::mt19937& g, int n) {
    std::uniform_real_distribution<double> u(0.01, 0.25);
    l_.assign(n, 0);
    mu_.assign(n, 0);
    q_.assign(n, 0);
    for (int k = 0; k < n; ++k) {
      mu_[k] = 1.0 + u(g);
      l_[k] = u(g) * mu_[k];
      q_[k] = l_[k] / (l_[k] + mu_[k]);
      repairable(k, l_[k], mu_[k]);
    }
  }
  bool differe() const { return numerique_etat()->differe != 0; }
  std::vector<double> l_, mu_, q_;
};

// An OR of four independent blocks of 25 components and about 33 cut sets:
// their disjoint products number far more than memory holds, and 440 + 442
// + 443 answer without making them. Oracle: each block by expansion, the
// blocks combined as independent.
TEST_F(ReliabilityExact, FourIndependentBlocksOfTwentyFiveComponents) {
  std::mt19937 g(2026);
  constexpr int kBloc = 25, kBlocs = 4;
  Arbre a{kBloc * kBlocs, {}};
  for (int b = 0; b < kBlocs; ++b) {
    const Arbre p = arbre(g, kBloc, b < 2 ? 33 : 32);
    for (auto c : p.coupes) {
      for (int& k : c) k += kBloc * b;
      a.coupes.push_back(c);
    }
  }
  installe(textes_de(a), -1);
  taux(g, a.n);
  ASSERT_EQ(reduit(), qel_res_ok);
  std::vector<double> pb(kBlocs);
  std::vector<std::vector<double>> ib(kBlocs);
  for (int b = 0; b < kBlocs; ++b) {
    Shannon s(std::vector<double>(q_.begin() + kBloc * b, q_.begin() + kBloc * (b + 1)));
    const std::vector<Masque> f = masques(a, kBloc * b, kBloc * (b + 1));
    pb[b] = s.union_bas(f);
    for (int k = 0; k < kBloc; ++k) ib[b].push_back(s.birnbaum(f, static_cast<size_t>(k)));
  }
  double aucun = 1.0;
  for (double p : pb) aucun *= 1 - p;
  // A repair of k ends a failure when k's block was down through k alone
  // and every other block is up.
  double flux = 0.0;
  for (int b = 0; b < kBlocs; ++b)
    for (int k = 0; k < kBloc; ++k) {
      const int c = kBloc * b + k;
      flux += mu_[c] * q_[c] * ib[b][k] * aucun / (1 - pb[b]);
    }
  const double dispo = mesure("numerique_evalue", {principale()});
  EXPECT_NEAR(dispo, aucun, 1e-12 * aucun);
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), flux, 1e-12 * flux);
  EXPECT_TRUE(differe());
  EXPECT_EQ(numerique_etat()->drapeaux, kNumPrepare | kNumDisjoints | kNumFrequence);
}

// A 60-component tree: the measures from the terms against the expansion,
// then the same measures from the disjoint products once a reader made
// them.
TEST_F(ReliabilityExact, SixtyComponentTreeFromTermsAndFromProducts) {
  std::mt19937 g(60);
  const Arbre a = arbre(g, 60, 11);
  installe(textes_de(a), -1);
  taux(g, a.n);
  ASSERT_EQ(reduit(), qel_res_ok);
  Shannon s(q_);
  const std::vector<Masque> f = masques(a);
  const double q = s.union_bas(f);
  double flux = 0.0;
  for (int k = 0; k < a.n; ++k) flux += mu_[k] * q_[k] * s.birnbaum(f, static_cast<size_t>(k));
  EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 1 - q, 1e-12 * (1 - q));
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), flux, 1e-12 * flux);
  ASSERT_TRUE(differe());
  EXPECT_GT(produits().size(), 1000u);
  rel_parametres_changes();
  EXPECT_NEAR(mesure("numerique_evalue", {principale()}), 1 - q, 1e-12 * (1 - q));
  EXPECT_NEAR(mesure("numerique_frequence", {principale()}), flux, 1e-11 * flux);
}

// Random systems of mixed literals (some products cover others, some ask
// a component up): whichever built-in first reads the main list after a
// reduction left to be made, it answers what it answers after a reduction
// made at once (inside an interruptible block), the products are the same,
// and the availability and frequency from the terms match those from the
// products.
TEST_F(ReliabilityExact, EveryReaderSeesTheProductsOfAReductionMadeAtOnce) {
  // The readers, with the arguments before the real they answer.
  enum Forme { kListe, kEvolution, kImportance };
  const struct {
    const char* nom;
    Forme forme;
  } lecteurs[] = {
      {"numerique_evalue", kListe},        {"numerique_frequence", kListe},
      {"numerique_temps_marche", kListe},  {"numerique_temps_arret", kListe},
      {"numerique_survie", kListe},        {"numerique_evalue_reste", kListe},
      {"numerique_evolution", kEvolution}, {"numerique_importance_temps", kImportance},
  };
  const auto lit = [this](const char* b, Forme f) -> double {
    if (f == kImportance)
      return mesure(b, {libre(), nom("c0"), libre(), libre(), libre(), libre()});
    if (f == kListe) return mesure(b, {principale()});
    Value* v = libre();
    EXPECT_EQ(appel(b, {nom("survie_markov"), nom("x"), reel(0.7), v, principale(), liste({})}),
              qel_res_ok);
    return valeur(v);
  };
  std::mt19937 g(5);
  for (int essai = 0; essai < 24; ++essai) {
    const int n = 3 + essai % 6, s = essai % 2 ? 1 : -1;
    std::vector<std::string> termes;
    for (int i = 0, m = 2 + static_cast<int>(g() % 6); i < m; ++i) {
      std::string x(static_cast<size_t>(n), '0');
      for (int j = 0, taille = 1 + static_cast<int>(g() % 3); j < taille; ++j)
        x[g() % static_cast<unsigned>(n)] = g() % 4 ? (s > 0 ? '+' : '-') : (s > 0 ? '-' : '+');
      termes.push_back(x);
    }
    std::vector<double> l(n), mu(n);
    for (int k = 0; k < n; ++k) l[k] = 0.1 + 0.1 * (g() % 9), mu[k] = 1.0 + 0.5 * (g() % 5);
    const auto prepare = [&] {
      installe(termes, s);
      for (int k = 0; k < n; ++k) {
        repairable(k, l[k], mu[k]);
        ASSERT_EQ(appel("numerique_probabilite", {reel(k), reel(l[k] / (l[k] + mu[k]))}),
                  qel_res_ok);
      }
    };
    // At once: inside an interruptible block, with no ESC.
    prepare();
    qel_entre_bloc_interruptible();
    ASSERT_EQ(reduit(), qel_res_ok);
    qel_sort_bloc_interruptible();
    ASSERT_FALSE(differe());
    const std::vector<std::string> attendus = produits();
    for (const auto& x : lecteurs) {
      prepare();
      qel_entre_bloc_interruptible();
      ASSERT_EQ(reduit(), qel_res_ok);
      qel_sort_bloc_interruptible();
      const double avant = lit(x.nom, x.forme);
      prepare();
      ASSERT_EQ(reduit(), qel_res_ok);
      ASSERT_TRUE(differe());
      const double apres = lit(x.nom, x.forme);
      const bool exacte =
          std::string(x.nom) != "numerique_evalue" && std::string(x.nom) != "numerique_frequence";
      if (exacte || std::isnan(avant))
        EXPECT_EQ(std::isnan(avant) ? 0 : avant, std::isnan(apres) ? 0 : apres)
            << x.nom << " " << essai;
      else
        // The sum over pairs leaves roundings of the sums where the
        // frequency is 0; the diagram answers 0.
        EXPECT_NEAR(apres, avant, 1e-12 * std::abs(avant) + 1e-18) << x.nom << " " << essai;
      EXPECT_EQ(produits(), attendus) << x.nom << " " << essai;
    }
  }
}

// A component that only a covered product fixes is never read by the
// products: a component left without parameters there leaves the
// availability and frequency answered, from the terms as from the
// products.
TEST_F(ReliabilityExact, ParametersOnlyACoveredProductReadsAreNotRead) {
  for (bool differee : {true, false}) {
    installe({"-00", "--0", "00-"}, -1);
    repairable(0, 0.1, 1.0);
    repairable(2, 0.2, 2.0);
    if (!differee) qel_entre_bloc_interruptible();
    ASSERT_EQ(reduit(), qel_res_ok);
    if (!differee) qel_sort_bloc_interruptible();
    const double q0 = 0.1 / 1.1, q2 = 0.2 / 2.2;
    EXPECT_NEAR(mesure("numerique_evalue", {principale()}), (1 - q0) * (1 - q2), 1e-15) << differee;
    // Repairs of 0 with 2 up, and of 2 with 0 up.
    const double f = 1.0 * q0 * (1 - q2) + 2.0 * q2 * (1 - q0);
    EXPECT_NEAR(mesure("numerique_frequence", {principale()}), f, 1e-15) << differee;
  }
}

// A series system at the diagram's bound on components: it recurses once
// per component, and answers (past the bound it is made a part at a time,
// and for a part of more components the disjoint products answer, as the
// whole-program run of a 9 000-component product shows).
TEST_F(ReliabilityExact, SeriesSystemAtTheBoundOnComponents) {
  const int n = 2048;
  std::vector<std::string> t(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '0'));
  for (int k = 0; k < n; ++k) t[static_cast<size_t>(k)][static_cast<size_t>(k)] = '-';
  installe(t, -1);
  for (int k = 0; k < n; ++k)
    ASSERT_EQ(appel("numerique_taux", {reel(k), reel(0.001)}), qel_res_ok);
  ASSERT_EQ(reduit(), qel_res_ok);
  const double a = std::pow(0.999, n);
  EXPECT_NEAR(mesure("numerique_evalue", {principale()}), a, 1e-12 * a);
  EXPECT_TRUE(differe());
}

}  // namespace
