// Expansion of fault trees into minimal cut sets: layered trees of 50 to 500
// events (alternating OR and AND gates, fan-in 2 to 4, about 15% shared
// gates and 15% repeated events, fixed seeds), built as polynomials and
// expanded with built-in 462, against scram's ZBDD and MOCUS analyses of the
// same trees as Open-PSA XML (their own calculation time from the report),
// in the same run. The products are checked identical before timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_startup.h"
#include "engine/tests/rule_builder.h"
#include "reasoning/poly_alias.h"
#include "reasoning/poly_expand.h"
#include "reasoning/poly_module.h"

extern char** environ;

namespace {

using Ensemble = std::set<std::string>;
using Ensembles = std::set<Ensemble>;

// When porte is true, index points into Arbre::portes; otherwise it is an event number.
struct Noeud {
  bool porte;
  int index;
};
// et marks an AND gate; false is OR.
struct Porte {
  bool et;
  std::vector<Noeud> enfants;
};
struct Arbre {
  // The number of event numbers handed out, which names e0 to e(evenements-1).
  int evenements = 0;
  std::vector<Porte> portes;  // 0 is the top
};

// A layered tree over n events: each gate shares out its budget of leaves
// among 2 to 4 children of the other kind; a budget of one is an event.
struct Couches {
  // Event numbers come from suivant, and finies lists finished gates by kind: OR gates in
  // finies[0], AND gates in finies[1].
  std::mt19937 rng;
  Arbre a;
  int suivant = 0;
  std::vector<std::vector<int>> finies{{}, {}};
  static constexpr double kPartage = 0.15, kRepete = 0.15;

  double reel() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  int entier(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // The first leaf is always new. Later ones repeat an earlier event 15% of the time, and every
  // time once suivant reaches evenements, so numbers never exceed the cap.
  Noeud feuille() {
    if (suivant > 0 && (suivant >= a.evenements || reel() < kRepete))
      return Noeud{false, entier(0, suivant - 1)};
    return Noeud{false, suivant++};
  }

  // A gate takes min(budget, 2..4) children and shares its budget evenly, the first budget % k
  // getting one more: budget 10 with k = 3 gives 4, 3, 3. A share of one stays a leaf.
  int porte(int budget, bool et) {
    const int id = static_cast<int>(a.portes.size());
    a.portes.push_back(Porte{et, {}});
    const int k = std::min(budget, entier(2, 4));
    for (int i = 0; i < k; ++i) {
      const int part = budget / k + (i < budget % k ? 1 : 0);
      Noeud n = feuille();
      std::vector<int>& memes = finies[et ? 0 : 1];
      // A child with a share above one becomes a gate of the other kind: 15% of the time an
      // already finished gate is reused, otherwise a new one is built recursively.
      if (part > 1 && !memes.empty() && reel() < kPartage)
        n = Noeud{true, memes[static_cast<size_t>(entier(0, static_cast<int>(memes.size()) - 1))]};
      else if (part > 1)
        n = Noeud{true, porte(part, !et)};
      a.portes[static_cast<size_t>(id)].enfants.push_back(n);
    }
    // A gate joins finies only after all its children, so a shared gate is always complete and can
    // never be its own ancestor.
    finies[et ? 1 : 0].push_back(id);
    return id;
  }
};

// Gate 0 is the top, an OR gate with budget n; evenements caps new numbers at n during the build
// and is then set to the count actually used.
Arbre arbre(int n, unsigned graine) {
  Couches c;
  c.rng.seed(graine);
  c.a.evenements = n;
  c.porte(n, false);
  c.a.evenements = c.suivant;
  return c.a;
}

// Event i is named "e" followed by i, e.g. e7.
std::string nom_ev(int i) { return "e" + std::to_string(i); }

// ---- Open-PSA XML (no repeated argument; one-argument gates replaced) ----

struct Xml {
  // args holds each surviving gate's deduplicated arguments; remplace memoizes what every gate
  // resolved to, so shared gates are resolved once.
  const Arbre& a;
  std::map<int, std::vector<Noeud>> args;
  std::map<int, Noeud> remplace;

  // Children are resolved first and duplicates dropped. A gate left with one argument is replaced
  // by it: an OR of e3 and e3 becomes e3 and gets no define-gate.
  Noeud resout(Noeud n) {
    if (!n.porte) return n;
    if (auto it = remplace.find(n.index); it != remplace.end()) return it->second;
    std::vector<Noeud> v;
    for (Noeud c : a.portes[static_cast<size_t>(n.index)].enfants) {
      Noeud r = resout(c);
      bool vu = false;
      for (Noeud x : v) vu |= x.porte == r.porte && x.index == r.index;
      if (!vu) v.push_back(r);
    }
    Noeud r = v.size() == 1 ? v[0] : n;
    if (v.size() > 1) args[n.index] = v;
    remplace[n.index] = r;
    return r;
  }

  std::string texte() {
    const Noeud top = resout(Noeud{true, 0});
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<opsa-mef>\n<define-fault-tree name=\"T\">\n";
    // args is ordered by gate index, and the gate the top resolves to is written as "top".
    for (auto& [g, v] : args) {
      const char* k = a.portes[static_cast<size_t>(g)].et ? "and" : "or";
      s << "<define-gate name=\"" << (g == top.index ? std::string("top") : "g" + std::to_string(g))
        << "\"><" << k << ">";
      for (Noeud c : v)
        s << (c.porte ? "<gate name=\"g" + std::to_string(c.index) + "\"/>"
                      : "<basic-event name=\"" + nom_ev(c.index) + "\"/>");
      s << "</" << k << "></define-gate>\n";
    }
    s << "</define-fault-tree>\n<model-data>\n";
    // Every event number is declared, from 0 to evenements-1.
    for (int i = 0; i < a.evenements; ++i)
      s << "<define-basic-event name=\"" << nom_ev(i) << "\"/>\n";
    s << "</model-data>\n</opsa-mef>\n";
    return s.str();
  }
};

std::string work_dir() {
  static std::string dir = bench_dossier("qel-poly");
  return dir;
}

// Runs a program to its end; its wall time in seconds, or -1.
double lance(std::vector<std::string> argv) {
  int status = 0;
  const double t =
      bench_lance(std::move(argv), {.sortie = "/dev/null", .erreur = "/dev/null"}, &status);
  if (t < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return t;
}

struct Rapport {
  Ensembles produits;
  double calcul = -1;  // seconds, from <calculation-time><products>
  // The wall time of the whole scram process, including start-up.
  double processus = -1;
};

// Every call reuses the same t.xml and r.xml in the work directory, with -l as the maximum product
// order.
Rapport scram(const std::string& xml, const char* algo, int ordre) {
  const std::string entree = work_dir() + "/t.xml", sortie = work_dir() + "/r.xml";
  std::ofstream(entree) << xml;
  Rapport r;
  r.processus = lance({"/usr/bin/scram", algo, "-l", std::to_string(ordre), "-o", sortie, entree});
  std::ifstream f(sortie);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string t = ss.str();
  const size_t calc = t.find("<products>", t.find("<calculation-time"));
  // "<products>" is 10 characters long, so stod reads the number right after the tag. When no
  // report was read, calcul stays -1.
  if (calc != std::string::npos) r.calcul = std::stod(t.substr(calc + 10));
  const size_t fin = t.find("</sum-of-products>");
  // Each product before the end of the sum of products becomes one set of event names; 19 skips
  // the text `<basic-event name="` up to the name.
  for (size_t p = t.find("<product "); p < fin; p = t.find("<product ", p + 1)) {
    const size_t fp = t.find("</product>", p);
    Ensemble e;
    for (size_t b = t.find("<basic-event name=\"", p); b < fp;
         b = t.find("<basic-event name=\"", b)) {
      b += 19;
      e.insert(t.substr(b, t.find('"', b) - b));
    }
    r.produits.insert(e);
  }
  return r;
}

// ---- Our build and expansion ----

bool pret() {
  // Evaluated once: the system must start and the polynomial state initialize.
  static const bool ok = bench_demarre_systeme() && polynome_init_etat() == qel_res_ok;
  return ok;
}

// emet writes the tree into polynomial h. Events become atoms; a gate of the current kind is
// flattened into it; any other gate opens a bracket whose contents are emitted in that gate's
// kind.
struct Construction {
  const Arbre& a;
  std::vector<Value> atomes;
  Value h = kFreeValue;

  void emet(Noeud n, bool produit) {
    if (!n.porte) {
      polynome_ajoute_atome(&h, &atomes[static_cast<size_t>(n.index)]);
      return;
    }
    const Porte& p = a.portes[static_cast<size_t>(n.index)];
    if (p.et == produit) {
      for (Noeud c : p.enfants) emet(c, produit);
      return;
    }
    polynome_ouvre_crochet(&h);
    for (Noeud c : p.enfants) emet(c, p.et);
    polynome_ferme_crochet(&h);
  }
};

// Builds the tree as a polynomial and expands it; the products when asked.
qel_res developpe(const Arbre& a, const std::vector<Value>& atomes, int limite, Ensembles* out) {
  Construction c{a, atomes};
  polynome_cree(&c.h);
  for (Noeud n : a.portes[0].enfants) c.emet(n, false);
  Value table = kFreeValue, arg = limite < 0 ? kFreeValue : val_entier(limite), status = kFreeValue;
  const qel_res r = polynome_developpe_limite(&c.h, &table, &arg, &status);
  // An atom term becomes a one-name set and a bracket term the set of its sub-terms' names.
  if (out) {
    PolynomialRecord* p = nullptr;
    polynome_de_handle(&c.h, &p);
    for (i32 i = 0; p && i < p->count; ++i) {
      const PolynomialTerm& t = p->term(i);
      Ensemble e;
      if (t.kind == kTermeAtome) e.insert(atom_name(t.data));
      for (i32 j = 0; t.kind == kTermeCrochet && j < t.sub->count; ++j)
        e.insert(atom_name(t.sub->term(j).data));
      out->insert(e);
    }
  }
  // The polynomial is destroyed each call, so every timed iteration rebuilds it and the build
  // counts in the time.
  polynome_detruit(&c.h);
  return r;
}

// Built once per (events, limit) pair. identique is true only when our products equal both the
// ZBDD and the MOCUS products.
struct Cas {
  int evenements;
  int limite;  // -1: none
  Arbre arbre;
  std::string xml;
  std::vector<Value> atomes;
  size_t produits = 0;
  bool verifie = false;
  bool identique = false;
};

// The seed is n, so the three 500-event cases share one tree and differ only in limit. With no
// limit, scram gets the event count as its order, which no product can exceed.
Cas& cas(int n, int limite) {
  static std::map<std::pair<int, int>, Cas> tous;
  Cas& c = tous[{n, limite}];
  if (c.verifie) return c;
  c.evenements = n;
  c.limite = limite;
  c.arbre = arbre(n, static_cast<unsigned>(n));
  c.xml = Xml{c.arbre, {}, {}}.texte();
  for (int i = 0; i < c.arbre.evenements; ++i) {
    Value v = kFreeValue;
    qel_atome_depuis_texte(&v, nom_ev(i).c_str());
    c.atomes.push_back(v);
  }
  Ensembles nous;
  developpe(c.arbre, c.atomes, limite, &nous);
  const Rapport z = scram(c.xml, "--zbdd", limite < 0 ? c.arbre.evenements : limite);
  const Rapport m = scram(c.xml, "--mocus", limite < 0 ? c.arbre.evenements : limite);
  c.identique = nous == z.produits && nous == m.produits;
  c.produits = nous.size();
  c.verifie = true;
  return c;
}

// Uses the library's automatic iteration count; the check against scram ran once, in cas, before
// any timing.
void BM_Pelvorn462(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!c.identique) return state.SkipWithError("products differ from scram's");
  for (auto _ : state) benchmark::DoNotOptimize(developpe(c.arbre, c.atomes, c.limite, nullptr));
  state.counters["products"] = static_cast<double>(c.produits);
}

// Each iteration reruns scram and reports either scram's own calculation time or, when processus
// is set, the wall time of its whole process.
void scram_calcul(benchmark::State& state, const char* algo, bool processus) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!c.identique) return state.SkipWithError("products differ from scram's");
  for (auto _ : state) {
    const Rapport r = scram(c.xml, algo, c.limite < 0 ? c.arbre.evenements : c.limite);
    if (r.calcul < 0) return state.SkipWithError("scram did not run");
    state.SetIterationTime(processus ? r.processus : r.calcul);
  }
  state.counters["products"] = static_cast<double>(c.produits);
}

// ---- Whole processes: a batch script against scram ----

// A rule script that builds the tree's polynomial with the builder, expands
// it under the limit, lists it and prints the number of products.
std::string script(const Arbre& a, int limite) {
  std::vector<std::string> buts;
  std::function<void(Noeud, bool)> emet = [&](Noeud n, bool produit) {
    if (!n.porte) {
      buts.push_back("polynome_ajoute_atome(P, " + nom_ev(n.index) + ")");
      return;
    }
    const Porte& p = a.portes[static_cast<size_t>(n.index)];
    if (p.et == produit) {
      for (Noeud c : p.enfants) emet(c, produit);
      return;
    }
    buts.push_back("polynome_ouvre_crochet(P)");
    for (Noeud c : p.enfants) emet(c, p.et);
    buts.push_back("polynome_ferme_crochet(P)");
  };
  for (Noeud n : a.portes[0].enfants) emet(n, false);
  constexpr size_t kButsParClause = 40;
  std::ostringstream s;
  s << "batch(_) :-\n    polynome_cree(P),\n    b0(P),\n    polynome_developpe_limite(P, _, "
    << (limite < 0 ? std::string("_") : std::to_string(limite))
    << ", _),\n    polynome_vers_liste(P, L, _),\n    longueur_liste(L, N),\n"
       "    affiche_texte_valeur(\"produits\", N),\n    polynome_detruit(P).\n";
  for (size_t debut = 0, k = 0; debut < buts.size(); debut += kButsParClause, ++k) {
    s << "b" << k << "(P) :-\n";
    for (size_t i = debut; i < std::min(buts.size(), debut + kButsParClause); ++i)
      s << "    " << buts[i] << ",\n";
    s << "    b" << k + 1 << "(P).\n";
    if (debut + kButsParClause >= buts.size()) s << "b" << k + 1 << "(_).\n";
  }
  return s.str();
}

// The directory of the case's compiled script, made once.
std::string application(Cas& c) {
  const std::string dir =
      work_dir() + "/app" + std::to_string(c.evenements) + "_" + std::to_string(c.limite);
  if (access((dir + "/pelvorn.qvo").c_str(), R_OK) == 0) return dir;
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/arbre.txt") << script(c.arbre, c.limite);
  lance({QEL_QVO_TOOL, QEL_CATALOGUE, dir + "/pelvorn.qvo", dir + "/arbre.txt"});
  lance({"/bin/cp", std::string(QEL_PROLOG_APP_DIR) + "/pelvorn.qts", dir});
  return dir;
}

void BM_PelvornProcess(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!c.identique) return state.SkipWithError("products differ from scram's");
  const std::string dir = application(c);
  // The trace checked below is read from the work directory, which TMPDIR is set to here. A run
  // counts only if it exits 0 and its trace contains "produits: ".
  setenv("TMPDIR", work_dir().c_str(), 1);
  for (auto _ : state) {
    const double t = lance({QEL_PELVORN_BINARY, "-d", dir, "-b", "x"});
    std::ifstream trace(work_dir() + "/pelvorn.txt");
    const std::string texte((std::istreambuf_iterator<char>(trace)), {});
    if (t < 0 || texte.find("produits: ") == std::string::npos)
      return state.SkipWithError("Pelvorn did not run the script");
    state.SetIterationTime(t);
  }
  state.counters["products"] = static_cast<double>(c.produits);
}

void BM_ScramZbdd(benchmark::State& s) { scram_calcul(s, "--zbdd", false); }
void BM_ScramMocus(benchmark::State& s) { scram_calcul(s, "--mocus", false); }
// The same ZBDD run timed as a whole process, for comparison with the batch script's process.
void BM_ScramZbddProcess(benchmark::State& s) { scram_calcul(s, "--zbdd", true); }

constexpr int kRepetitions = 5;

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each case's benchmarks one after the other, ours first.
const bool kEnregistres = [] {
  // 50, 100 and 200 events run without a limit; 500 events run with product orders limited to 6, 8
  // and 10.
  const std::pair<int, int> cas_[] = {{50, -1}, {100, -1}, {200, -1},
                                      {500, 6}, {500, 8},  {500, 10}};
  const std::pair<const char*, void (*)(benchmark::State&)> familles[] = {
      {"Pelvorn462", BM_Pelvorn462},
      {"ScramZbdd", BM_ScramZbdd},
      {"ScramMocus", BM_ScramMocus},
      {"PelvornProcess", BM_PelvornProcess},
      {"ScramZbddProcess", BM_ScramZbddProcess}};
  for (auto [n, l] : cas_)
    for (auto [nom, f] : familles) {
      auto* b = benchmark::RegisterBenchmark(nom, f)
                    ->Args({n, l})
                    ->Repetitions(kRepetitions)
                    ->ComputeStatistics("min", minimum)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMillisecond);
      // Every benchmark except the in-process one reports manual time, with one iteration per
      // repetition.
      if (f != BM_Pelvorn462) b->UseManualTime()->Iterations(1);
    }
  return true;
}();

}  // namespace
