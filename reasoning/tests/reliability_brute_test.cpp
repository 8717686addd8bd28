// The reliability built-ins against brute force over the 2^n component
// states of random coherent systems: reduction to disjoint products keeps
// the states, availability, frequency of leaving the states, mean times in
// any term order, Markov survival and sojourn times from the rate matrix;
// ESC during the reduction, progress reports on the virtual clock, and the
// bounds of every component model over random parameters.
#include <algorithm>
#include <deque>
#include <random>

#include "engine/interp/interrupt.h"
#include "engine/values/predefined.h"
#include "host/clock.h"
#include "reasoning/tests/reliability_support.h"

namespace {

constexpr u32 kToucheEsc = 0x1B;

// A random coherent system: products of plain letters, each product's
// letters at the literal s.
std::vector<std::string> systeme(std::mt19937& g, int n, int s, int produits) {
  std::vector<std::string> t;
  for (int i = 0; i < produits; ++i) {
    std::string x(static_cast<size_t>(n), '0');
    const int taille = 1 + static_cast<int>(g() % 3);
    for (int j = 0; j < taille; ++j) x[g() % static_cast<unsigned>(n)] = s > 0 ? '+' : '-';
    t.push_back(x);
  }
  return t;
}

bool disjoints(const std::vector<std::string>& t) {
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j) {
      bool conflit = false;
      for (size_t k = 0; k < t[i].size(); ++k)
        if (t[i][k] != '0' && t[j][k] != '0' && t[i][k] != t[j][k]) conflit = true;
      if (!conflit) return false;
    }
  return true;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The integral over [0, inf) of the probability of one state when every
// component starts in `depart` (bit set: up) and changes once at its rate:
// the product of e^(-r t) over the unchanged and (1 - e^(-r t)) over the
// changed, by inclusion and exclusion.
double integrale_etat(u32 etat, bool depart_haut, const std::vector<double>& r) {
  std::vector<double> base{0.0};
  std::vector<int> signes{1};
  double b = 0.0;
  for (size_t k = 0; k < r.size(); ++k) {
    const bool haut = (etat >> k) & 1;
    if (haut == depart_haut) {
      b += r[k];
      continue;
    }
    const size_t c = base.size();
    for (size_t j = 0; j < c; ++j) {
      base.push_back(base[j] + r[k]);
      signes.push_back(-signes[j]);
    }
  }
  double s = 0.0;
  for (size_t j = 0; j < base.size(); ++j) s += signes[j] / (b + base[j]);
  return s;
}

class ReliabilityBrute : public ReliabilityTest {
 protected:
  void SetUp() override {
    ReliabilityTest::SetUp();
    g_touches.clear();
    g_lectures = 0;
    g_esc_apres = 0;
    host_set_clock(&horloge_);
    qel_installe_lecteur_touches(lecteur);
  }
  void TearDown() override {
    qel_installe_lecteur_touches(nullptr);
    host_set_clock(nullptr);
    while (qel_profondeur_interruptible()) qel_sort_bloc_interruptible();
    ReliabilityTest::TearDown();
  }

  // Random layout-0 parameters for n components.
  void parametres(std::mt19937& g, int n) {
    std::uniform_real_distribution<double> u(0.1, 2.0);
    l_.assign(n, 0);
    mu_.assign(n, 0);
    for (int k = 0; k < n; ++k) {
      l_[k] = u(g);
      mu_[k] = 3 * u(g);
      repairable(k, l_[k], mu_[k]);
    }
  }
  std::vector<double> dispos() const {
    std::vector<double> a;
    for (size_t k = 0; k < l_.size(); ++k) a.push_back(mu_[k] / (l_[k] + mu_[k]));
    return a;
  }

  // The keyboard: ESC released at the given read, each read one second of
  // the virtual clock.
  static int lecteur(u32* touche, bool* relache) {
    ++g_lectures;
    g_horloge->advance(1000);
    if (g_esc_apres && g_lectures == g_esc_apres) {
      *touche = kToucheEsc;
      *relache = true;
      return 1;
    }
    return 0;
  }

  HostVirtualClock horloge_{0, 0, 0};
  std::vector<double> l_, mu_;
  static inline std::deque<u32> g_touches;
  static inline u32 g_lectures = 0;
  static inline u32 g_esc_apres = 0;
  static inline HostVirtualClock* g_horloge = nullptr;

 public:
  ReliabilityBrute() { g_horloge = &horloge_; }
};

TEST_F(ReliabilityBrute, ReductionKeepsStatesAndMeasuresMatchBruteForce) {
  std::mt19937 g(42);
  for (int essai = 0; essai < 30; ++essai) {
    const int n = 2 + essai % 7;
    const int s = essai % 2 ? 1 : -1;
    const std::vector<std::string> avant = systeme(g, n, s, 1 + essai % 6);
    installe(avant, s);
    ASSERT_EQ(reduit(), qel_res_ok);
    parametres(g, n);
    // Before anything reads the products, from the terms; then from the
    // products once made.
    const double dispo_termes = mesure("numerique_evalue", {principale()});
    const double flux_termes = mesure("numerique_frequence", {principale()});
    const std::vector<std::string> apres = produits();
    rel_parametres_changes();
    ASSERT_TRUE(disjoints(apres));
    for (u32 x = 0; x < (1u << n); ++x) ASSERT_EQ(dans(avant, x), dans(apres, x)) << essai;
    const std::vector<double> a = dispos();
    double p = 0, flux = 0, marche = 0, arret = 0;
    for (u32 x = 0; x < (1u << n); ++x) {
      if (!dans(apres, x)) continue;
      p += proba_etat(a, x);
      for (int k = 0; k < n; ++k)
        if (!dans(apres, x ^ (1u << k)))
          flux += proba_etat(a, x) * (((x >> k) & 1) ? l_[k] : mu_[k]);
    }
    // Mean times: the integral of the probability of the states, or of the
    // others when the states hold forever once reached.
    const u32 tous_bas = 0, tous_hauts = (1u << n) - 1;
    for (u32 x = 0; x < (1u << n); ++x) {
      if (dans(apres, x) != dans(apres, tous_bas)) marche += integrale_etat(x, true, l_);
      if (dans(apres, x) != dans(apres, tous_hauts)) arret += integrale_etat(x, false, mu_);
    }
    const double dispo = s > 0 ? p : 1 - p;
    EXPECT_NEAR(dispo_termes, dispo, 1e-12) << essai;
    EXPECT_NEAR(flux_termes, flux, 1e-12) << essai;
    EXPECT_NEAR(mesure("numerique_evalue", {principale()}), dispo, 1e-12) << essai;
    EXPECT_NEAR(mesure("numerique_frequence", {principale()}), flux, 1e-12) << essai;
    EXPECT_NEAR(mesure("numerique_temps_marche", {principale()}), marche, 1e-9) << essai;
    EXPECT_NEAR(mesure("numerique_temps_arret", {principale()}), arret, 1e-9) << essai;
    // The same in another term order.
    std::vector<std::string> melange = apres;
    std::shuffle(melange.begin(), melange.end(), g);
    installe(melange, s);
    numerique_etat()->drapeaux |= kNumDisjoints;
    for (int k = 0; k < n; ++k) repairable(k, l_[k], mu_[k]);
    EXPECT_NEAR(mesure("numerique_temps_marche", {principale()}), marche, 1e-9) << essai;
    // The Markov model of the terms.
    const Matrice r = taux(melange, l_, mu_);
    Value* v = libre();
    ASSERT_EQ(appel("numerique_evolution",
                    {nom("survie_markov"), nom("x"), reel(0.7), v, principale(), liste({})}),
              qel_res_ok);
    EXPECT_NEAR(valeur(v), survie(r, 0.7), 1e-9) << essai;
    EXPECT_NEAR(mesure("numerique_survie", {principale()}), trace_inverse(r),
                1e-9 * std::abs(trace_inverse(r)))
        << essai;
  }
}

// The reduction done step by step as described: the most general pending
// term kept, every later slot compared with it in order, and each changed
// or split term compared with the others slot by slot as they close up.
// Slow (every comparison made), so that the slots it leaves are those the
// reduction must leave.
class PasAPas {
 public:
  explicit PasAPas(std::vector<std::string> p) : p_(std::move(p)) {}

  std::vector<std::string> reduit() {
    std::vector<std::string> d;
    last_ = static_cast<long>(p_.size()) - 1;
    size_t max = 0;
    for (const std::string& t : p_) max = std::max(max, libres(t));
    while (last_ >= 0) {
      long s = last_;
      while (last_ > 0 && max > 0) {
        const long i = premier(max);
        if (i >= 0) {
          s = i;
          break;
        }
        --max;
      }
      const std::string garde = p_[s];
      d.push_back(garde);
      p_[s] = p_[last_--];
      for (long j = 0; j <= last_;) j = compare_a(garde, j);
    }
    return d;
  }

 private:
  std::vector<std::string> p_;
  long last_ = -1;

  static size_t libres(const std::string& t) { return std::count(t.begin(), t.end(), '0'); }
  // 1: every literal of u holds in v; 2: the other way round; 0: neither.
  static int relation(const std::string& u, const std::string& v) {
    bool uv = true, vu = true;
    for (size_t k = 0; k < u.size(); ++k) {
      if (u[k] != '0' && u[k] != v[k]) uv = false;
      if (v[k] != '0' && v[k] != u[k]) vu = false;
    }
    return uv ? 1 : (vu ? 2 : 0);
  }
  static char oppose(char c) { return c == '+' ? '-' : '+'; }
  long premier(size_t libre) const {
    for (long i = 0; i <= last_; ++i)
      if (libres(p_[i]) == libre) return i;
    return -1;
  }
  void ferme(long i) {
    if (i != last_) p_[i] = p_[last_];
    --last_;
  }

  // Compares slot j with the kept term; the next slot to compare.
  long compare_a(const std::string& s, long j) {
    std::string& t = p_[j];
    std::vector<size_t> zeros;
    for (size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '0') continue;
      if (t[k] != '0' && t[k] != s[k]) return j + 1;
      if (t[k] == '0') zeros.push_back(k);
    }
    if (zeros.empty()) {
      ferme(j);
      return j;
    }
    const size_t p = zeros[0];
    if (zeros.size() > 1) {
      std::string t2 = t;
      t2[p] = s[p];
      if (static_cast<long>(p_.size()) <= ++last_) p_.resize(last_ + 1);
      p_[last_] = t2;
      p_[j][p] = oppose(s[p]);
      absorbe_nouveau(j);
    } else {
      t[p] = oppose(s[p]);
    }
    absorbe_change(&j);
    return j + 1;
  }
  void absorbe_change(long* j) {
    const std::string t = p_[*j];
    for (long i = 0; i < *j;) {
      const int r = relation(t, p_[i]);
      if (r == 1) {
        if (i != *j - 1) p_[i] = p_[*j - 1];
        p_[*j - 1] = t;
        ferme((*j)--);
      } else if (r == 2) {
        ferme((*j)--);
        return;
      } else {
        ++i;
      }
    }
    for (long i = *j + 1; i <= last_;) {
      const int r = relation(t, p_[i]);
      if (r == 1) {
        ferme(i);
      } else if (r == 2) {
        ferme((*j)--);
        return;
      } else {
        ++i;
      }
    }
  }
  void absorbe_nouveau(long j) {
    for (long i = j + 1; i < last_;) {
      const int r = relation(p_[last_], p_[i]);
      if (r == 1) {
        p_[i] = p_[last_ - 1];
        p_[last_ - 1] = p_[last_];
        --last_;
      } else if (r == 2) {
        --last_;
        return;
      } else {
        ++i;
      }
    }
  }
};

// Fault-tree products: cut sets of two to four of n components.
std::vector<std::string> coupes(std::mt19937& g, int n, int nombre) {
  std::vector<std::string> t;
  for (int i = 0; i < nombre; ++i) {
    std::string x(static_cast<size_t>(n), '0');
    for (int j = 0, taille = 2 + static_cast<int>(g() % 3); j < taille;) {
      const size_t k = g() % static_cast<unsigned>(n);
      if (x[k] == '0') x[k] = '-', ++j;
    }
    t.push_back(x);
  }
  return t;
}

// The products kept, in their order, are those of the step-by-step
// reduction: on small lists of mixed literals where some terms cover others
// (and equal ones), on fault trees whose pending terms number in the
// hundreds, and on a series system, where every pair of pending terms
// shares a state.
TEST_F(ReliabilityBrute, ReductionKeepsTheProductsOfTheStepByStepReduction) {
  std::mt19937 g(11);
  std::vector<std::vector<std::string>> listes;
  for (int essai = 0; essai < 300; ++essai) {
    const int n = 2 + static_cast<int>(g() % 11);
    std::vector<std::string> t;
    for (int i = 0, m = 1 + static_cast<int>(g() % 14); i < m; ++i) {
      std::string x(static_cast<size_t>(n), '0');
      for (int j = 0, taille = 1 + static_cast<int>(g() % 4); j < taille; ++j)
        x[g() % static_cast<unsigned>(n)] = g() % 4 ? '-' : '+';
      t.push_back(x);
    }
    if (essai % 5 == 0) t.push_back(t.front());
    listes.push_back(t);
  }
  for (int essai = 0; essai < 6; ++essai) listes.push_back(coupes(g, 22 + essai, 10 + essai));
  std::vector<std::string> serie;
  for (int k = 0; k < 150; ++k) {
    std::string x(150, '0');
    x[k] = '-';
    if (k % 3 == 0) x[(k + 7) % 150] = '-';
    serie.push_back(x);
  }
  listes.push_back(serie);
  for (size_t i = 0; i < listes.size(); ++i) {
    installe(listes[i], -1);
    ASSERT_EQ(reduit(), qel_res_ok);
    ASSERT_EQ(produits(), PasAPas(listes[i]).reduit()) << i;
  }
}

// Fault trees of many cut sets, where splitting each changed product over
// the free components took minutes: the frequency against the flows between
// the 2^n states, with failed-state and working-state products.
TEST_F(ReliabilityBrute, FrequencyOfManyProductsMatchesBruteForce) {
  std::mt19937 g(52);
  const int n = 18;
  for (const int s : {-1, 1}) {
    std::vector<std::string> avant;
    std::vector<u32> masques;  // the components each product fixes
    for (int i = 0; i < 52; ++i) {
      std::string x(n, '0');
      u32 m = 0;
      for (int j = 0, taille = 2 + static_cast<int>(g() % 3); j < taille; ++j) {
        const int k = static_cast<int>(g() % n);
        x[k] = s > 0 ? '+' : '-';
        m |= 1u << k;
      }
      avant.push_back(x);
      masques.push_back(m);
    }
    installe(avant, s);
    ASSERT_EQ(reduit(), qel_res_ok);
    parametres(g, n);
    const std::vector<double> a = dispos();
    // A state (bit set: up) is in the list when some product's components
    // are all at s.
    std::vector<u8> dedans(1u << n, 0);
    for (u32 x = 0; x < (1u << n); ++x) {
      const u32 a_s = s > 0 ? x : ~x;
      for (const u32 m : masques) dedans[x] |= (a_s & m) == m;
    }
    double flux = 0;
    for (u32 x = 0; x < (1u << n); ++x) {
      if (!dedans[x]) continue;
      for (int k = 0; k < n; ++k)
        if (!dedans[x ^ (1u << k)]) flux += proba_etat(a, x) * (((x >> k) & 1) ? l_[k] : mu_[k]);
    }
    // The work grows with the products, not with pieces of them: inside an
    // interruptible block, ESC at the poll read after as many reads as there
    // are products does not stop it (a read is every 50 polls).
    g_lectures = 0;
    g_esc_apres = static_cast<u32>(produits().size());
    qel_entre_bloc_interruptible();
    const double f = mesure("numerique_frequence", {principale()});
    qel_sort_bloc_interruptible();
    EXPECT_NEAR(f, flux, 1e-12 * flux) << s;
  }
}

TEST_F(ReliabilityBrute, EscapeKeepsDisjointMainAndPendingRemainder) {
  std::mt19937 g(7);
  for (u32 apres_lectures : {1u, 3u, 8u}) {
    const int n = 10;
    const std::vector<std::string> avant = systeme(g, n, -1, 14);
    installe(avant, -1);
    g_lectures = 0;
    g_esc_apres = apres_lectures;
    qel_entre_bloc_interruptible();
    EXPECT_EQ(reduit(), qel_res_interruption);
    qel_sort_bloc_interruptible();
    const NumericState* e = numerique_etat();
    EXPECT_EQ(e->drapeaux, kNumPrepare | kNumDisjoints);
    const std::vector<std::string> faits = textes(e->principale), pendants = textes(e->reste);
    EXPECT_TRUE(disjoints(faits));
    EXPECT_FALSE(pendants.empty());
    const std::vector<std::string> tout = concat(faits, pendants);
    for (u32 x = 0; x < (1u << n); ++x) ASSERT_EQ(dans(avant, x), dans(tout, x));
    // Both lists can be measured; the remainder's mean time is stored.
    parametres(g, n);
    const double dispo = mesure("numerique_evalue", {principale()});
    EXPECT_TRUE(dispo >= 0 && dispo <= 1) << dispo;
    // The pending products overlap: each counts the states of its own that
    // a repair takes out of every other product.
    const std::vector<double> a = dispos();
    double flux = 0;
    for (size_t i = 0; i < pendants.size(); ++i)
      for (u32 x = 0; x < (1u << n); ++x) {
        if (!dans({pendants[i]}, x)) continue;
        std::vector<std::string> autres = pendants;
        autres.erase(autres.begin() + static_cast<long>(i));
        for (int k = 0; k < n; ++k)
          if (pendants[i][k] == '-' && !dans(autres, x ^ (1u << k)))
            flux += proba_etat(a, x) * mu_[k];
      }
    EXPECT_NEAR(mesure("numerique_frequence", {reste()}), flux, 1e-12 * std::max(1.0, flux));
    EXPECT_GT(mesure("numerique_temps_arret", {reste()}), 0.0);
    EXPECT_EQ(e->drapeaux & kNumTempsArret, kNumTempsArret);
  }
}

// Outside an interruptible block 440 leaves the products to be made by the
// first built-in that reads them: ESC while that one makes them answers 8
// and leaves them to be made, and the next call makes them as 440 would.
TEST_F(ReliabilityBrute, EscapeWhileAReaderMakesTheProductsLeavesThemToBeMade) {
  std::mt19937 g(8);
  const int n = 10;
  const std::vector<std::string> avant = systeme(g, n, -1, 14);
  installe(avant, -1);
  qel_entre_bloc_interruptible();
  ASSERT_EQ(reduit(), qel_res_ok);
  qel_sort_bloc_interruptible();
  const std::vector<std::string> attendus = produits();
  installe(avant, -1);
  ASSERT_EQ(reduit(), qel_res_ok);
  parametres(g, n);
  g_lectures = 0;
  g_esc_apres = 2;
  qel_entre_bloc_interruptible();
  EXPECT_EQ(appel("numerique_temps_marche", {principale(), libre()}), qel_res_interruption);
  qel_sort_bloc_interruptible();
  const NumericState* e = numerique_etat();
  EXPECT_EQ(e->differe, 1u);
  EXPECT_EQ(e->drapeaux, kNumPrepare | kNumDisjoints);
  EXPECT_EQ(textes(e->principale), avant);
  EXPECT_EQ(e->reste, 0u);
  const double marche = mesure("numerique_temps_marche", {principale()});
  EXPECT_EQ(e->differe, 0u);
  EXPECT_EQ(textes(e->principale), attendus);
  installe(attendus, -1);
  numerique_etat()->drapeaux |= kNumDisjoints;
  for (int k = 0; k < n; ++k) repairable(k, l_[k], mu_[k]);
  EXPECT_EQ(mesure("numerique_temps_marche", {principale()}), marche);
}

TEST_F(ReliabilityBrute, ReportLineAfterFifteenSecondsOfVirtualClock) {
  std::mt19937 g(3);
  std::vector<std::string> t;
  for (int i = 0; i < 60; ++i) {
    std::string x(16, '0');
    for (int j = 0; j < 3; ++j) x[g() % 16] = '-';
    t.push_back(x);
  }
  installe(t, -1);
  for (int k = 0; k < 16; ++k)
    ASSERT_EQ(appel("numerique_probabilite", {reel(k), reel(0.1)}), qel_res_ok);
  FILE* f = tmpfile();
  out_set_trace(f);
  out_canal_log();
  qel_entre_bloc_interruptible();
  Value* rapport = liste({*chaine("reste #1 fait #2 total #3 part #4")});
  ASSERT_EQ(qel_ajoute_en_fin(rapport, libre()), qel_res_ok);
  ASSERT_EQ(appel("numerique_reduit", {libre(), rapport, nom("progression_probabilites")}),
            qel_res_ok);
  qel_sort_bloc_interruptible();
  fflush(f);
  rewind(f);
  std::string texte;
  for (int c; (c = fgetc(f)) != EOF;) texte += static_cast<char>(c);
  fclose(f);
  ASSERT_GT(g_lectures, 40u);
  EXPECT_NE(texte.find("reste "), std::string::npos) << texte;
  EXPECT_NE(texte.find(" part "), std::string::npos) << texte;
}

TEST_F(ReliabilityBrute, EveryModelAnswersAProbabilityOrRefuses) {
  std::mt19937 g(99);
  std::uniform_real_distribution<double> u(-0.5, 3.0);
  for (int essai = 0; essai < 3000; ++essai) {
    static constexpr int kSortes[] = {-1, 1, 2, 3, 4, 5, 6, 7, 8};
    const int sorte = kSortes[essai % 9];
    const double p1 = u(g), p2 = u(g), p3 = u(g), t = essai % 4 ? u(g) * 10 : NAN;
    Value *a = libre(), *q = libre();
    Value* temps = std::isnan(t) ? predef(kPredefPlusInfini) : reel(t);
    const qel_res r =
        appel("numerique_sensibilite", {entier(sorte), temps, reel(p1), reel(p2), reel(p3), a, q});
    if (r == qel_res_mauvaise_sorte) continue;
    ASSERT_EQ(r, qel_res_ok) << sorte << " " << p1 << " " << p2 << " " << p3 << " " << t;
    for (Value* v : {a, q}) {
      const double d = valeur(v);
      EXPECT_TRUE(std::isnan(d) || (d >= 0 && d <= 1))
          << sorte << " " << p1 << " " << p2 << " " << p3 << " " << t << ": " << d;
    }
  }
}

}  // namespace
