// The expansion against outside oracles: random and structured fault trees
// are built as polynomials (with copied and aliased shared gates) and as
// Open-PSA XML, and built-in 743's lists must equal the minimal cut sets that
// scram finds, with no limit and with limits 0 to 4; excluded atoms are
// checked against a brute-force enumeration.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/values/lists.h"
#include "reasoning/tests/poly_support.h"
#include "system/tests/program_run.h"

namespace {

constexpr const char* kScram = "/usr/bin/scram";
// Trees whose cut sets outnumber this are left out of the comparison.
constexpr size_t kProduitsMax = 2000;

using Ensemble = std::set<std::string>;
using Ensembles = std::set<Ensemble>;

// A node: an event (gate false) or a gate, by index.
struct Noeud {
  bool porte;
  int index;
  bool operator<(const Noeud& o) const {
    return std::tie(porte, index) < std::tie(o.porte, o.index);
  }
  bool operator==(const Noeud& o) const { return porte == o.porte && index == o.index; }
};
struct Porte {
  bool et;
  std::vector<Noeud> enfants;
};
struct Arbre {
  int evenements = 0;
  std::vector<Porte> portes;  // gate 0 is the top
};

// ---- Generators ----

struct Generateur {
  std::mt19937 rng;
  Arbre a;
  int profondeur_max = 2;
  double partage = 0.0;
  std::vector<int> finies;

  int tire(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  double tire_reel() { return std::uniform_real_distribution<double>(0, 1)(rng); }

  int porte(int profondeur) {
    const int id = static_cast<int>(a.portes.size());
    a.portes.push_back(Porte{tire(0, 1) == 1, {}});
    const int n = tire(profondeur == 0 ? 2 : 1, 5);
    for (int i = 0; i < n; ++i) {
      Noeud enfant{false, tire(0, a.evenements - 1)};
      if (profondeur + 1 < profondeur_max && tire_reel() < 0.5) {
        if (!finies.empty() && tire_reel() < partage)
          enfant = Noeud{true,
                         finies[static_cast<size_t>(tire(0, static_cast<int>(finies.size()) - 1))]};
        else
          enfant = Noeud{true, porte(profondeur + 1)};
      }
      a.portes[static_cast<size_t>(id)].enfants.push_back(enfant);
    }
    finies.push_back(id);
    return id;
  }
};

Arbre arbre_aleatoire(unsigned graine) {
  Generateur g;
  g.rng.seed(graine);
  g.a.evenements = g.tire(3, 60);
  g.profondeur_max = g.tire(2, 6);
  g.partage = g.tire(0, 30) / 100.0;
  g.porte(0);
  return g.a;
}

Noeud ev(int i) { return Noeud{false, i}; }
Noeud pt(int i) { return Noeud{true, i}; }

// k out of n events, as an OR of ANDs.
Arbre k_parmi_n(int k, int n) {
  Arbre a;
  a.evenements = n;
  a.portes.push_back(Porte{false, {}});
  std::function<void(int, std::vector<Noeud>)> choisit = [&](int debut, std::vector<Noeud> pris) {
    if (static_cast<int>(pris.size()) == k) {
      a.portes[0].enfants.push_back(pt(static_cast<int>(a.portes.size())));
      a.portes.push_back(Porte{true, pris});
      return;
    }
    for (int i = debut; i < n; ++i) {
      pris.push_back(ev(i));
      choisit(i + 1, pris);
      pris.pop_back();
    }
  };
  choisit(0, {});
  return a;
}

// A product of sums of events (sums of two or three, some events shared).
Arbre produit_de_sommes(int sommes) {
  Arbre a;
  a.evenements = 2 * sommes + 1;
  a.portes.push_back(Porte{true, {}});
  for (int s = 0; s < sommes; ++s) {
    a.portes[0].enfants.push_back(pt(s + 1));
    Porte p{false, {ev(2 * s), ev(2 * s + 1)}};
    if (s % 2) p.enfants.push_back(ev(2 * s + 2));
    a.portes.push_back(p);
  }
  return a;
}

// A deep chain: e0 AND (e1 OR (e2 AND (e3 OR ...))).
Arbre chaine(int longueur) {
  Arbre a;
  a.evenements = longueur + 1;
  for (int i = 0; i < longueur; ++i) {
    Porte p{i % 2 == 0, {ev(i)}};
    p.enfants.push_back(i + 1 < longueur ? pt(i + 1) : ev(longueur));
    a.portes.push_back(p);
  }
  return a;
}

// Diamonds: two branches share one sub-gate, twice over.
Arbre diamants() {
  Arbre a;
  a.evenements = 8;
  a.portes = {Porte{false, {pt(1), pt(2)}},       Porte{true, {ev(0), pt(3)}},
              Porte{true, {ev(1), pt(3), pt(4)}}, Porte{false, {ev(2), ev(3), pt(4)}},
              Porte{false, {ev(4), pt(5)}},       Porte{true, {ev(5), ev(6), ev(7)}}};
  return a;
}

// ---- Open-PSA XML ----

std::string nom_ev(int i) { return "e" + std::to_string(i); }

// Gates without repeated arguments; a gate left with one argument stands
// for that argument.
struct Resolution {
  const Arbre& a;
  std::map<int, std::vector<Noeud>> args;
  std::map<int, Noeud> remplace;

  Noeud resout(Noeud n) {
    if (!n.porte) return n;
    auto it = remplace.find(n.index);
    if (it != remplace.end()) return it->second;
    std::vector<Noeud> v;
    for (Noeud c : a.portes[static_cast<size_t>(n.index)].enfants) {
      Noeud r = resout(c);
      if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
    }
    Noeud r = v.size() == 1 ? v[0] : n;
    if (v.size() > 1) args[n.index] = v;
    remplace[n.index] = r;
    return r;
  }
};

std::string argument(Noeud n, const std::string& prefixe) {
  return n.porte ? "<gate name=\"" + prefixe + "g" + std::to_string(n.index) + "\"/>"
                 : "<basic-event name=\"" + nom_ev(n.index) + "\"/>";
}

void porte_xml(std::ostringstream& s, const std::string& nom, bool et,
               const std::vector<Noeud>& args, const std::string& prefixe) {
  const char* k = et ? "and" : "or";
  s << "<define-gate name=\"" << nom << "\"><" << k << ">";
  for (Noeud c : args) s << argument(c, prefixe);
  s << "</" << k << "></define-gate>\n";
}

// The fault tree of the tree, its top gate named prefix + "top"; "" when
// the top resolves to one event.
std::string xml_arbre(const Arbre& a, const std::string& prefixe) {
  Resolution r{a, {}, {}};
  const Noeud top = r.resout(pt(0));
  if (!top.porte) return "";
  std::ostringstream s;
  s << "<define-fault-tree name=\"" << prefixe << "T\">\n";
  porte_xml(s, prefixe + "top", a.portes[static_cast<size_t>(top.index)].et, r.args[top.index],
            prefixe);
  for (auto& [g, v] : r.args)
    porte_xml(s, prefixe + "g" + std::to_string(g), a.portes[static_cast<size_t>(g)].et, v,
              prefixe);
  s << "</define-fault-tree>\n";
  return s.str();
}

// One model of several fault trees over the events e0 to e(n-1).
std::string xml_modele(const std::string& arbres, int evenements) {
  std::ostringstream s;
  s << "<?xml version=\"1.0\"?>\n<opsa-mef>\n" << arbres << "<model-data>\n";
  for (int i = 0; i < evenements; ++i) s << "<define-basic-event name=\"" << nom_ev(i) << "\"/>\n";
  s << "</model-data>\n</opsa-mef>\n";
  return s.str();
}

// The products of each <sum-of-products> of scram's report, by its name.
std::map<std::string, Ensembles> lit_rapport(const std::string& chemin) {
  std::ifstream f(chemin);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string t = ss.str();
  std::map<std::string, Ensembles> out;
  const std::string debut = "<sum-of-products name=\"";
  for (size_t pos = t.find(debut); pos != std::string::npos; pos = t.find(debut, pos + 1)) {
    const size_t nom = pos + debut.size();
    Ensembles& produits = out[t.substr(nom, t.find('"', nom) - nom)];
    const size_t fin = t.find("</sum-of-products>", pos);
    const size_t balise = t.find('>', pos);
    if (fin == std::string::npos || t[balise - 1] == '/') continue;
    for (size_t p = t.find("<product", pos); p < fin; p = t.find("<product", p + 1)) {
      if (t.compare(p, 9, "<product ") != 0 && t.compare(p, 9, "<product>") != 0) continue;
      const size_t fin_produit = t.find("</product>", p);
      Ensemble e;
      for (size_t b = t.find("<basic-event name=\"", p); b < fin_produit;
           b = t.find("<basic-event name=\"", b)) {
        b += 19;
        e.insert(t.substr(b, t.find('"', b) - b));
      }
      produits.insert(e);
    }
  }
  return out;
}

struct Scram {
  std::string dir;
  Scram() {
    char modele[] = "/tmp/qel_scram_XXXXXX";
    dir = mkdtemp(modele);
  }
  ~Scram() {
    std::remove((dir + "/t.xml").c_str());
    std::remove((dir + "/r.xml").c_str());
    std::remove((dir + "/err").c_str());
    rmdir(dir.c_str());
  }
  // The minimal cut sets of each top of the model up to the order; false
  // when scram failed.
  bool coupes(const std::string& texte, int ordre, std::map<std::string, Ensembles>* out,
              const char* algo = "--mocus") {
    std::ofstream(dir + "/t.xml") << texte;
    ProgramRun run;
    run.stderr_path = dir + "/err";
    const ProgramExit e = run_program(
        kScram, {algo, "-l", std::to_string(ordre), "-o", dir + "/r.xml", dir + "/t.xml"}, run);
    if (e.status != 0) return false;
    *out = lit_rapport(dir + "/r.xml");
    return true;
  }
};

// ---- Polynomials ----

class Oracle : public PolyTest {
 protected:
  void SetUp() override {
    PolyTest::SetUp();
    ASSERT_EQ(polynome_cree_table_alias(&table_), qel_res_ok);
  }
  void TearDown() override { polynome_detruit_table_alias(&table_); }

  enum class Niv { Somme, Produit };

  // Appends node n to the builder's current level, of kind niv.
  void emet(Value h, Noeud n, Niv niv) {
    if (!n.porte) {
      Value a = atome(nom_ev(n.index));
      ASSERT_EQ(polynome_ajoute_atome(&h, &a), qel_res_ok);
      return;
    }
    const Porte& p = arbre_->portes[static_cast<size_t>(n.index)];
    if (partagees_.count(n.index) && rng_() % 2) {
      Value nom = atome("g" + std::to_string(n.index));
      Value answer = kFreeValue;
      ASSERT_EQ(polynome_alias(&h, &table_, &nom, &answer), qel_res_ok);
      if (answer.tag == qel_tag_long) corps_alias(answer, p);
      return;
    }
    const bool meme = (p.et && niv == Niv::Produit) || (!p.et && niv == Niv::Somme);
    if (meme && rng_() % 4) {
      for (Noeud c : p.enfants) emet(h, c, niv);
      return;
    }
    if (meme) {
      ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
    }
    ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
    for (Noeud c : p.enfants) emet(h, c, p.et ? Niv::Produit : Niv::Somme);
    ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
    if (meme) {
      ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
    }
  }
  // An alias is a product: an AND gate's children, or one bracket of an OR
  // gate's sum.
  void corps_alias(Value h, const Porte& p) {
    if (p.et) {
      for (Noeud c : p.enfants) emet(h, c, Niv::Produit);
      return;
    }
    ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
    for (Noeud c : p.enfants) emet(h, c, Niv::Somme);
    ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  }

  Value polynome(const Arbre& a, unsigned graine) {
    arbre_ = &a;
    rng_.seed(graine);
    std::map<int, int> usages;
    for (const Porte& p : a.portes)
      for (Noeud c : p.enfants)
        if (c.porte) ++usages[c.index];
    partagees_.clear();
    for (auto [g, n] : usages)
      if (n > 1) partagees_.insert(g);
    Value h = construit("[]");
    if (a.portes[0].et) {
      EXPECT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
      for (Noeud c : a.portes[0].enfants) emet(h, c, Niv::Produit);
      EXPECT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
    } else {
      for (Noeud c : a.portes[0].enfants) emet(h, c, Niv::Somme);
    }
    return h;
  }

  // Built-in 743's lists of the polynomial expanded under the limit.
  Ensembles developpe(const Arbre& a, unsigned graine, Value limite) {
    polynome_detruit_table_alias(&table_);
    table_ = kFreeValue;
    EXPECT_EQ(polynome_cree_table_alias(&table_), qel_res_ok);
    Value h = polynome(a, graine);
    Value status = kFreeValue;
    EXPECT_EQ(polynome_developpe_limite(&h, &table_, &limite, &status), qel_res_ok);
    EXPECT_EQ(nom_statut(status), "1601");
    Value l = kFreeValue, s = kFreeValue;
    EXPECT_EQ(polynome_vers_liste(&h, &l, &s), qel_res_ok);
    Ensembles out;
    u32 n = 0;
    qel_nombre_elements(&l, &n);
    for (u32 i = 0; i < n; ++i) {
      const Value& e = *cell(list_block(l)->cells[i]);
      u32 m = 0;
      qel_nombre_elements(&e, &m);
      Ensemble x;
      for (u32 j = 0; j < m; ++j) x.insert(atom_name(cell(list_block(e)->cells[j])->data));
      out.insert(x);
    }
    release_value(&l);
    polynome_detruit(&h);
    return out;
  }

  // Compares the trees with scram, all in one model: no limit and limits 0
  // to 4. Trees whose top is one event, or with too many cut sets, are left
  // out. Gives the number of trees compared.
  int compare(const std::vector<Arbre>& arbres, unsigned graine) {
    Scram scram;
    std::string modele;
    int evenements = 0;
    std::vector<std::string> prefixes(arbres.size());
    for (size_t k = 0; k < arbres.size(); ++k) {
      const std::string x = xml_arbre(arbres[k], "t" + std::to_string(k) + "_");
      if (x.empty()) continue;
      prefixes[k] = "t" + std::to_string(k) + "_";
      modele += x;
      evenements = std::max(evenements, arbres[k].evenements);
    }
    modele = xml_modele(modele, evenements);
    std::map<std::string, Ensembles> sans_limite;
    if (!scram.coupes(modele, evenements, &sans_limite)) {
      ADD_FAILURE() << "scram failed";
      return 0;
    }
    std::map<int, std::map<std::string, Ensembles>> bornes;
    for (int limite = 0; limite <= 4; ++limite)
      EXPECT_TRUE(scram.coupes(modele, limite == 0 ? 1 : limite, &bornes[limite]));
    int compares = 0;
    for (size_t k = 0; k < arbres.size(); ++k) {
      const std::string top = prefixes[k] + "top";
      if (prefixes[k].empty() || sans_limite[top].size() > kProduitsMax) continue;
      SCOPED_TRACE(top);
      ++compares;
      EXPECT_EQ(developpe(arbres[k], graine + static_cast<unsigned>(k), kFreeValue),
                sans_limite[top]);
      for (int limite = 0; limite <= 4; ++limite)
        EXPECT_EQ(developpe(arbres[k], graine + static_cast<unsigned>(k), val_entier(limite)),
                  bornes[limite][top])
            << "limit " << limite;
    }
    return compares;
  }

  const Arbre* arbre_ = nullptr;
  std::mt19937 rng_;
  std::set<int> partagees_;
  Value table_ = kFreeValue;
};

bool scram_present() { return access(kScram, X_OK) == 0; }

TEST_F(Oracle, RandomTreesGiveScramsCutSets) {
  if (!scram_present()) GTEST_SKIP() << "scram is not installed (scripts/setup installs it)";
  std::vector<Arbre> arbres;
  for (unsigned graine = 1; graine <= 50; ++graine) arbres.push_back(arbre_aleatoire(graine));
  EXPECT_GE(compare(arbres, 1), 35);
}

TEST_F(Oracle, StructuredTreesGiveScramsCutSets) {
  if (!scram_present()) GTEST_SKIP() << "scram is not installed (scripts/setup installs it)";
  const std::vector<Arbre> arbres = {
      k_parmi_n(2, 5), k_parmi_n(3, 6), produit_de_sommes(6), produit_de_sommes(9), chaine(12),
      chaine(25),      diamants()};
  EXPECT_EQ(compare(arbres, 100), static_cast<int>(arbres.size()));
}

// ---- Excluded atoms against brute force ----

// Whether the tree is true when exactly the events of the mask fail.
bool vrai(const Arbre& a, Noeud n, unsigned masque) {
  if (!n.porte) return (masque >> n.index) & 1u;
  const Porte& p = a.portes[static_cast<size_t>(n.index)];
  for (Noeud c : p.enfants)
    if (vrai(a, c, masque) != p.et) return !p.et;
  return p.et;
}

// The minimal cut sets whose count of factors outside the excluded events
// is at most the limit.
Ensembles force_brute(const Arbre& a, const std::set<int>& exclus, int limite) {
  Ensembles out;
  const unsigned total = 1u << a.evenements;
  for (unsigned m = 0; m < total; ++m) {
    if (!vrai(a, pt(0), m)) continue;
    bool minimal = true;
    for (int i = 0; i < a.evenements && minimal; ++i)
      if (((m >> i) & 1u) && vrai(a, pt(0), m & ~(1u << i))) minimal = false;
    if (!minimal) continue;
    Ensemble e;
    int compte = 0;
    for (int i = 0; i < a.evenements; ++i)
      if ((m >> i) & 1u) {
        e.insert(nom_ev(i));
        compte += exclus.count(i) ? 0 : 1;
      }
    if (compte <= limite) out.insert(e);
  }
  return out;
}

TEST_F(Oracle, ExcludedAtomsAgainstBruteForce) {
  int compares = 0;
  for (unsigned graine = 1; compares < 25 && graine < 400; ++graine) {
    Arbre a = arbre_aleatoire(graine);
    if (a.evenements > 12) continue;
    SCOPED_TRACE(graine);
    ++compares;
    std::mt19937 rng(graine);
    std::set<int> exclus;
    for (int i = 0; i < a.evenements; ++i)
      if (rng() % 3 == 0) exclus.insert(i);
    const int limite = static_cast<int>(rng() % 3) + 1;
    Value liste_exclus = kFreeValue;
    ASSERT_EQ(make_list(kCtxEngine, &liste_exclus, static_cast<u32>(exclus.size())), qel_res_ok);
    u32 k = 0;
    for (int i : exclus) *cell(list_block(liste_exclus)->cells[k++]) = atome(nom_ev(i));
    Value nombre = val_entier(limite);
    Value arg = kFreeValue;
    ASSERT_EQ(qel_liste_2(kCtxEngine, &arg, &nombre, &liste_exclus), qel_res_ok);
    EXPECT_EQ(developpe(a, graine, arg), force_brute(a, exclus, limite));
    release_value(&arg);
    release_value(&liste_exclus);
  }
  EXPECT_EQ(compares, 25);
}

}  // namespace
