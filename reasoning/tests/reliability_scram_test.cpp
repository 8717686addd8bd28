// The reliability built-ins against scram on seeded fault trees: a tree is
// an OR of AND gates (the polynomial's products with s = -1), written as
// Open-PSA MEF XML with one basic event per component; scram's top-event
// probability and importance factors are compared with 438 + 440 + 442,
// the unavailability at three mission times and the measures of 448.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "engine/values/predefined.h"
#include "reasoning/poly_module.h"
#include "reasoning/tests/reliability_support.h"
#include "system/tests/program_run.h"

namespace {

// Every tree of a run goes into one MEF file, so scram runs once per mission time and not once per
// tree.
constexpr int kArbres = 20;
constexpr double kScram = 1e-5;  // scram prints six digits

// How the components of a run are described.
enum class Description { fixe, couche0, couche1 };

// For couche0, p1 and p2 act as two rates and p3 as a factor on their ratio (see evenement); for
// couche1, sorte picks which MEF expression evenement writes. For fixe and couche0, sorte stays
// -1.
struct Composant {
  int sorte = -1;
  double p1 = 0, p2 = 0, p3 = 0;  // by the layout (1700's q in p1 for fixe)
};

// The cut sets are sorted and hold no repeated component, all below n; c has one entry per
// component, including components that no cut set names.
struct Arbre {
  int n;
  std::vector<std::vector<int>> coupes;
  std::vector<Composant> c;
};

// The tree index in the name keeps the trees apart in the one shared model-data section: tree 3,
// component 7 gives "t3_c7".
std::string nom_evt(int a, int k) { return "t" + std::to_string(a) + "_c" + std::to_string(k); }

// n runs from 4 to 12, with 2 to 7 cut-set draws of 1 to 3 picks each. A repeated pick is dropped,
// so a set can come out smaller than drawn, and a repeated set is skipped. Sets that cover others
// (e.g. {1} and {1,4}) are kept as drawn.
Arbre arbre(std::mt19937& g, int a, Description d) {
  Arbre t;
  t.n = 4 + static_cast<int>(g() % 9);
  const int produits = 2 + static_cast<int>(g() % 6);
  for (int i = 0; i < produits; ++i) {
    std::vector<int> p;
    const int taille = 1 + static_cast<int>(g() % 3);
    for (int j = 0; j < taille; ++j) {
      const int k = static_cast<int>(g() % static_cast<unsigned>(t.n));
      if (std::find(p.begin(), p.end(), k) == p.end()) p.push_back(k);
    }
    std::sort(p.begin(), p.end());
    if (std::find(t.coupes.begin(), t.coupes.end(), p) == t.coupes.end()) t.coupes.push_back(p);
  }
  // The component draws come from the same generator after the cut-set draws, so changing either
  // shifts the other.
  std::uniform_real_distribution<double> u(0.05, 0.5);
  for (int k = 0; k < t.n; ++k) {
    Composant c;
    if (d == Description::fixe) {
      c.p1 = u(g);
    } else if (d == Description::couche0) {
      // p3 is 0.5 about a quarter of the time, else 1.0, which makes the GLM's first argument 0.
      c = {-1, u(g), 10 * u(g), u(g) < 0.25 ? 0.5 : 1.0};
    } else {
      static constexpr int kSortes[] = {2, 4, 5, -1};
      // Kinds cycle with a + k, so each couche1 tree mixes all four, shifted from tree to tree.
      c.sorte = kSortes[(a + k) % 4];
      if (c.sorte == 2) c.p1 = u(g), c.p2 = 10 * u(g), c.p3 = u(g) / 2;
      if (c.sorte == 4) c.p1 = 5 + 10 * u(g), c.p2 = 0.5 + 4 * u(g), c.p3 = u(g);
      if (c.sorte == 5) c.p1 = u(g), c.p2 = 0.7 + u(g), c.p3 = 0.3 * u(g);
      if (c.sorte == -1) c.p1 = u(g), c.p2 = 1.0;
    }
    t.c.push_back(c);
  }
  return t;
}

// Seventeen significant digits round-trip a double, so scram reads the same value the built-ins
// are given.
std::string reel_xml(double d) {
  std::ostringstream o;
  o.precision(17);
  o << "<float value=\"" << d << "\"/>";
  return o.str();
}

std::string evenement(const Composant& c, Description d) {
  const std::string t = "<system-mission-time/>";
  if (d == Description::fixe) return reel_xml(c.p1);
  if (d == Description::couche0) {
    // e.g. p1 = 0.1, p2 = 0.9, p3 = 0.5 gives 0.1 / 1.0 * 0.5 = 0.05.
    const double q = c.p1 / (c.p1 + c.p2) * (1 - c.p3);
    return "<GLM>" + reel_xml(q) + reel_xml(c.p1) + reel_xml(c.p2) + t + "</GLM>";
  }
  // The couche1 GLM takes p3 first, unlike couche0, which computes its first argument from p1, p2
  // and p3.
  if (c.sorte == 2)
    return "<GLM>" + reel_xml(c.p3) + reel_xml(c.p1) + reel_xml(c.p2) + t + "</GLM>";
  if (c.sorte == 4)
    return "<Weibull>" + reel_xml(c.p1) + reel_xml(c.p2) + reel_xml(c.p3) + t + "</Weibull>";
  if (c.sorte == 5)
    return "<periodic-test>" + reel_xml(c.p1) + reel_xml(c.p2) + reel_xml(c.p3) + t +
           "</periodic-test>";
  return "<exponential>" + reel_xml(c.p1) + t + "</exponential>";
}

// Each tree becomes a fault tree whose top gate ORs its cut sets, with a one-component set as a
// bare basic event and a larger one as an AND. All basic-event definitions follow every fault tree
// in one model-data section.
std::string xml(const std::vector<Arbre>& arbres, Description d) {
  std::string s = "<?xml version=\"1.0\"?>\n<opsa-mef>\n";
  std::string donnees = "<model-data>\n";
  for (int a = 0; a < static_cast<int>(arbres.size()); ++a) {
    const Arbre& t = arbres[a];
    s += "<define-fault-tree name=\"F" + std::to_string(a) + "\">\n<define-gate name=\"top" +
         std::to_string(a) + "\"><or>";
    for (const auto& p : t.coupes) {
      if (p.size() == 1) {
        s += "<basic-event name=\"" + nom_evt(a, p[0]) + "\"/>";
        continue;
      }
      s += "<and>";
      for (int k : p) s += "<basic-event name=\"" + nom_evt(a, k) + "\"/>";
      s += "</and>";
    }
    // The false constant leaves the OR's value unchanged and gives it at least two children even
    // when the tree has a single cut set.
    s += "<constant value=\"false\"/></or></define-gate>\n</define-fault-tree>\n";
    for (int k = 0; k < t.n; ++k)
      donnees += "<define-basic-event name=\"" + nom_evt(a, k) + "\">" + evenement(t.c[k], d) +
                 "</define-basic-event>\n";
  }
  return s + donnees + "</model-data>\n</opsa-mef>\n";
}

// scram's results: the top probability per tree and, per event, MIF, CIF,
// DIF, RAW, RRW.
struct Resultats {
  std::map<std::string, double> haut;
  std::map<std::string, std::vector<double>> importance;
};

// Writes the model to t.xml, runs scram with probability and importance analysis at the given
// mission time, and parses r.xml with regexes. Both files are then removed, leaving dossier empty
// for the rmdir in TearDown.
Resultats scram(const std::string& dossier, const std::string& texte, double temps) {
  const std::string entree = dossier + "/t.xml", sortie = dossier + "/r.xml";
  std::ofstream(entree) << texte;
  std::ostringstream t;
  t << temps;
  const ProgramExit e = run_program("/usr/bin/scram",
                                    {"--probability", "true", "--importance", "true",
                                     "--mission-time", t.str(), "-o", sortie, entree},
                                    {.env = {"PATH=/usr/bin:/bin", "LANG=C"}});
  EXPECT_EQ(e.status, 0);
  std::ifstream in(sortie);
  const std::string r((std::istreambuf_iterator<char>(in)), {});
  Resultats out;
  // Gate "topN" is stored under "tN", the key the tests build from the tree index.
  const std::regex haut("<sum-of-products name=\"top(\\d+)\"[^>]*probability=\"([^\"]+)\"");
  for (std::sregex_iterator i(r.begin(), r.end(), haut), f; i != f; ++i)
    out.haut["t" + (*i)[1].str()] = std::stod((*i)[2].str());
  // The attributes must come in exactly this order, separated by single spaces. The stored vector
  // keeps it: index 0 MIF, 1 CIF, 2 DIF, 3 RAW, 4 RRW.
  const std::regex evt(
      "<basic-event name=\"([^\"]+)\"[^>]*MIF=\"([^\"]+)\" CIF=\"([^\"]+)\" DIF=\"([^\"]+)\" "
      "RAW=\"([^\"]+)\" RRW=\"([^\"]+)\"");
  for (std::sregex_iterator i(r.begin(), r.end(), evt), f; i != f; ++i) {
    std::vector<double> v;
    for (int j = 2; j <= 6; ++j) v.push_back(std::stod((*i)[j].str()));
    out.importance[(*i)[1].str()] = v;
  }
  // An empty map means nothing was parsed, so the whole report is printed.
  EXPECT_FALSE(out.haut.empty()) << r;
  std::remove(entree.c_str());
  std::remove(sortie.c_str());
  return out;
}

class ScramOracle : public ReliabilityTest {
 protected:
  void SetUp() override {
    ReliabilityTest::SetUp();
    const char* t = getenv("TMPDIR");
    dossier_ = std::string(t && *t ? t : "/tmp") + "/qel-scram-XXXXXX";
    // mkdtemp replaces the trailing X's in place, hence the writable data() buffer.
    ASSERT_NE(mkdtemp(dossier_.data()), nullptr);
  }
  void TearDown() override {
    // rmdir removes only an empty directory, which scram() leaves by deleting its files.
    rmdir(dossier_.c_str());
    ReliabilityTest::TearDown();
  }

  // 438 (s = -1) on the tree's polynomial, then 440; the index of each
  // component in the variable list.
  std::vector<int> prepare(const Arbre& t, int a) {
    Value* h = libre();
    EXPECT_EQ(polynome_cree(h), qel_res_ok);
    // Same shape as the XML: a multi-component cut set in brackets, a single one as a bare atom.
    for (const auto& p : t.coupes) {
      if (p.size() > 1) {
        EXPECT_EQ(polynome_ouvre_crochet(h), qel_res_ok);
      }
      for (int k : p) {
        Value x = atome(nom_evt(a, k));
        EXPECT_EQ(polynome_ajoute_atome(h, &x), qel_res_ok);
      }
      if (p.size() > 1) {
        EXPECT_EQ(polynome_ferme_crochet(h), qel_res_ok);
      }
    }
    Value* vars = libre();
    EXPECT_EQ(appel("numerique_prepare", {nom("signe_negatif"), h, vars}), qel_res_ok);
    EXPECT_EQ(reduit(), qel_res_ok);
    // indice[k] stays -1 for a component absent from the prepared variables, such as one no cut
    // set names. parametres and importances skip it.
    std::vector<int> indice(t.n, -1);
    const NumericState* e = numerique_etat();
    for (int k = 0; k < t.n; ++k) {
      Value x = atome(nom_evt(a, k));
      u32 i = 0;
      if (qel_index_atome_liste(kCtxEngine, &e->variables, &i, &x) == qel_res_ok)
        indice[k] = static_cast<int>(i);
    }
    return indice;
  }

  void parametres(const Arbre& t, const std::vector<int>& indice, Description d) {
    for (int k = 0; k < t.n; ++k) {
      if (indice[k] < 0) continue;
      const Composant& c = t.c[k];
      // fixe hands p1 to numerique_taux; the other layouts hand sorte and all three parameters to
      // numerique_composant.
      if (d == Description::fixe)
        ASSERT_EQ(appel("numerique_taux", {reel(indice[k]), reel(c.p1)}), qel_res_ok);
      else
        ASSERT_EQ(appel("numerique_composant",
                        {reel(indice[k]), reel(c.sorte), reel(c.p1), reel(c.p2), reel(c.p3)}),
                  qel_res_ok);
    }
  }

  // The five measures of 448 against scram's factors.
  void importances(const Arbre& t, int a, const std::vector<int>& indice, Value* temps,
                   const Resultats& r) {
    for (int k = 0; k < t.n; ++k) {
      if (indice[k] < 0) continue;
      // m[0], m[1], m[2] and m[4] are checked against scram's MIF, CIF, DIF and RRW. m[3] is not
      // read; RAW is rebuilt from the first three.
      Value* m[5] = {libre(), libre(), libre(), libre(), libre()};
      ASSERT_EQ(appel("numerique_importance_temps",
                      {temps, nom(nom_evt(a, k)), m[0], m[1], m[2], m[3], m[4]}),
                qel_res_ok);
      const auto it = r.importance.find(nom_evt(a, k));
      // An event that lies in no minimal cut set has no influence.
      if (it == r.importance.end()) {
        EXPECT_NEAR(valeur(m[0]), 0.0, 1e-12) << nom_evt(a, k);
        continue;
      }
      const std::vector<double>& s = it->second;
      const double qsys = r.haut.at("t" + std::to_string(a));
      EXPECT_NEAR(valeur(m[0]), s[0], kScram) << nom_evt(a, k);
      // A system that cannot be down leaves the measures relative to its
      // unavailability undefined (scram prints 0).
      if (qsys == 0) {
        EXPECT_TRUE(std::isnan(valeur(m[1]))) << nom_evt(a, k);
        continue;
      }
      EXPECT_NEAR(valeur(m[1]), s[1], kScram) << nom_evt(a, k);
      EXPECT_NEAR(valeur(m[2]), s[2], kScram) << nom_evt(a, k);
      // RAW = P(top | k down) / P(top) = the diagnostic importance / Q_k,
      // Q_k read back from the criticality; scram prints RRW 0 where it is
      // infinite.
      if (valeur(m[1]) > 0) {
        // m[1] / m[0] = Q_k / Q_sys. Example: MIF 0.5, CIF 0.25, DIF 0.4, qsys 0.2 gives 0.4 / 0.5
        // / 0.2 = 4.
        EXPECT_NEAR(valeur(m[2]) / (valeur(m[1]) / valeur(m[0])) / qsys, s[3], 1e-4 * s[3])
            << nom_evt(a, k);
      }
      // s[4] is 0 where scram's RRW is infinite, so those events are skipped.
      if (s[4] > 0) {
        EXPECT_NEAR(valeur(m[4]), s[4], 1e-4 * s[4]) << nom_evt(a, k);
      }
    }
  }

  std::string dossier_;
};

TEST_F(ScramOracle, FixedProbabilitiesAndImportance) {
  std::mt19937 g(20261215);
  std::vector<Arbre> arbres;
  for (int a = 0; a < kArbres; ++a) arbres.push_back(arbre(g, a, Description::fixe));
  // Constant probabilities do not depend on time, so a single run at 1.0 serves every tree.
  const Resultats r = scram(dossier_, xml(arbres, Description::fixe), 1.0);
  for (int a = 0; a < kArbres; ++a) {
    const std::vector<int> indice = prepare(arbres[a], a);
    parametres(arbres[a], indice, Description::fixe);
    const double dispo = mesure("numerique_evalue", {principale()});
    EXPECT_NEAR(1 - dispo, r.haut.at("t" + std::to_string(a)), kScram) << a;
    // The time is left unbound for fixe components.
    importances(arbres[a], a, indice, libre(), r);
  }
}

TEST_F(ScramOracle, UnavailabilityAtMissionTimesInBothLayouts) {
  for (Description d : {Description::couche0, Description::couche1}) {
    std::mt19937 g(d == Description::couche0 ? 7 : 11);
    std::vector<Arbre> arbres;
    for (int a = 0; a < kArbres; ++a) arbres.push_back(arbre(g, a, d));
    // The layout is set once, before any tree of the run is prepared.
    ASSERT_EQ(appel("numerique_disposition",
                    {nom(d == Description::couche0 ? "disposition_0" : "disposition_1")}),
              qel_res_ok);
    for (double temps : {0.3, 1.7, 6.1}) {
      // The events depend on system-mission-time, so scram reruns at each time; the same trees
      // give the same XML apart from that time.
      const Resultats r = scram(dossier_, xml(arbres, d), temps);
      for (int a = 0; a < kArbres; ++a) {
        const std::vector<int> indice = prepare(arbres[a], a);
        parametres(arbres[a], indice, d);
        ASSERT_EQ(appel("numerique_importance", {reel(temps)}), qel_res_ok);
        // The unavailability at the time is read from the kRsIndispoT result slot that
        // numerique_importance fills.
        const double q = valeur(&numerique_etat()->resultats[kRsIndispoT]);
        EXPECT_NEAR(q, r.haut.at("t" + std::to_string(a)), kScram) << a << " at " << temps;
        // Importance factors are compared only for couche1 trees.
        if (d == Description::couche1) importances(arbres[a], a, indice, reel(temps), r);
      }
    }
  }
}

}  // namespace
