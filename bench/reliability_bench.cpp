// Reliability of fault trees: seeded trees of 30, 45, 60 and 100 components
// (an OR of AND gates of two to four components) and an OR of four
// independent 25-component blocks, prepared (438), reduced to disjoint
// products (440) and evaluated (442, and 443 in the runs so named), against
// scram's calculation time for the products and the probability of the
// same trees as Open-PSA XML, in the same run. The probabilities are
// checked equal to scram's before timing, and every timed run checks that
// it gives the same probability (and frequency) again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_startup.h"
#include "engine/memory/allocator.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"
#include "reasoning/numeric_state.h"
#include "reasoning/poly_module.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"

extern char** environ;

namespace {

struct Arbre {
  int n;
  std::vector<std::vector<int>> coupes;
  std::vector<double> q;
};

// Products are drawn until the tree has the wanted number of cut sets.
Arbre arbre(int n, int coupes, unsigned graine) {
  std::mt19937 g(graine);
  Arbre a{n, {}, {}};
  for (int k = 0; k < n; ++k) a.q.push_back(std::uniform_real_distribution<double>(0.01, 0.2)(g));
  for (int i = 0; i < coupes; ++i) {
    std::vector<int> p;
    const int taille = 2 + static_cast<int>(g() % 3);
    while (static_cast<int>(p.size()) < taille) {
      const int k = static_cast<int>(g() % static_cast<unsigned>(n));
      if (std::find(p.begin(), p.end(), k) == p.end()) p.push_back(k);
    }
    a.coupes.push_back(p);
  }
  return a;
}

std::string nom(int k) { return "e" + std::to_string(k); }

std::string xml(const Arbre& a) {
  std::ostringstream s;
  s.precision(17);
  s << "<?xml version=\"1.0\"?>\n<opsa-mef>\n<define-fault-tree name=\"F\">\n"
       "<define-gate name=\"top\"><or>";
  // A cut set of one component is the component itself (scram refuses an
  // AND of one).
  for (const auto& p : a.coupes) {
    if (p.size() > 1) s << "<and>";
    for (int k : p) s << "<basic-event name=\"" << nom(k) << "\"/>";
    if (p.size() > 1) s << "</and>";
  }
  s << "</or></define-gate>\n</define-fault-tree>\n<model-data>\n";
  for (int k = 0; k < a.n; ++k)
    s << "<define-basic-event name=\"" << nom(k) << "\"><float value=\"" << a.q[k]
      << "\"/></define-basic-event>\n";
  s << "</model-data>\n</opsa-mef>\n";
  return s.str();
}

std::string dossier() {
  static const std::string d = [] {
    std::string t = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qel-rel-XXXXXX";
    return std::string(mkdtemp(t.data()));
  }();
  return d;
}

struct Scram {
  double probabilite = -1;
  double calcul = -1;  // products + probability, seconds
};

Scram scram(const std::string& texte) {
  const std::string entree = dossier() + "/t.xml", sortie = dossier() + "/r.xml";
  std::ofstream(entree) << texte;
  std::vector<std::string> argv = {"/usr/bin/scram", "--probability", "true", "-o", sortie, entree};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Scram r;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream f(sortie);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string t = ss.str();
  const auto lit = [&](const std::string& balise) {
    const size_t p = t.find("<" + balise + ">", t.find("<calculation-time"));
    return p == std::string::npos ? -1.0 : std::stod(t.substr(p + balise.size() + 2));
  };
  r.calcul = lit("products") + lit("probability");
  const size_t p = t.find("probability=\"", t.find("<sum-of-products"));
  if (p != std::string::npos) r.probabilite = std::stod(t.substr(p + 13));
  return r;
}

// Times scram's products and probability on the tree in each run.
void temps_scram(benchmark::State& state, const std::string& xml) {
  for (auto _ : state) {
    const Scram s = scram(xml);
    if (s.calcul < 0) return state.SkipWithError("scram did not run");
    state.SetIterationTime(s.calcul);
  }
}

bool pret() {
  static const bool ok = bench_demarre_systeme() && polynome_init_etat() == qel_res_ok &&
                         init_module_numerique() == qel_res_ok;
  return ok;
}

// The tree's polynomial, into *h.
void polynome_de(const Arbre& a, Value* h) {
  polynome_cree(h);
  for (const auto& p : a.coupes) {
    polynome_ouvre_crochet(h);
    for (int k : p) {
      Value x = kFreeValue;
      qel_atome_depuis_texte(&x, nom(k).c_str());
      polynome_ajoute_atome(h, &x);
    }
    polynome_ferme_crochet(h);
  }
}

// Prepares the polynomial of the tree (438) with its fixed probabilities.
bool prepare_polynome(const Arbre& a, Value* h) {
  Value vars = kFreeValue;
  NumericState* e = numerique_etat();
  const bool ok = numerique_prepare(&e->atomes[kNaSigneMoins], h, &vars) == qel_res_ok;
  release_value(&vars);
  if (!ok) return false;
  const Value* l = &e->variables;
  for (i32 i = 0; i < e->n; ++i) {
    const Value* x = cell(qel_cellule_element(*l, static_cast<u32>(i)));
    const int k = std::stoi(atom_name(x->data) + 1);
    Value ik = val_entier(i), qk = kFreeValue;
    qel_unifie_reel(kCtxEngine, &qk, a.q[k]);
    numerique_taux(&ik, &qk);
    release_value(&qk);
  }
  return true;
}

// Makes the tree's polynomial and prepares it; the polynomial's handle in
// *h.
bool prepare(const Arbre& a, Value* h) {
  polynome_de(a, h);
  return prepare_polynome(a, h);
}

// 438 + 440 + 442 (and 443 when asked): the unavailability.
double calcule(const Arbre& a, double* frequence = nullptr) {
  Value h = kFreeValue, dispo = kFreeValue, vide = kFreeValue;
  NumericState* e = numerique_etat();
  double q = NAN;
  if (prepare(a, &h)) {
    if (numerique_reduit(&vide, &vide, &vide) == qel_res_ok &&
        numerique_evalue(&e->atomes[kNaListePrincipale], &dispo) == qel_res_ok)
      q = 1.0 - *at<double>(dispo.data);
    if (frequence) {
      // Repair rates of 1, so that the frequency is defined.
      for (i32 i = 0; i < e->n; ++i) {
        Value ik = val_entier(i), l = kFreeValue, mu = kFreeValue, x = kFreeValue;
        const int k = std::stoi(atom_name(cell(qel_cellule_element(e->variables, i))->data) + 1);
        release_value(rel_cellule(kLcParam1, static_cast<u32>(i)));
        release_value(rel_cellule(kLcParam2, static_cast<u32>(i)));
        release_value(rel_cellule(kLcParam3, static_cast<u32>(i)));
        release_value(rel_cellule(kLcQinf, static_cast<u32>(i)));
        release_value(rel_cellule(kLcAinf, static_cast<u32>(i)));
        qel_unifie_reel(kCtxEngine, &l, a.q[k] / (1 - a.q[k]));
        qel_unifie_reel(kCtxEngine, &mu, 1.0);
        qel_unifie_reel(kCtxEngine, &x, 1.0);
        numerique_composant(&ik, &l, &mu, &x);
      }
      Value f = kFreeValue;
      if (numerique_frequence(&e->atomes[kNaListePrincipale], &f) == qel_res_ok)
        *frequence = *at<double>(f.data);
      release_value(&f);
    }
  }
  release_value(&dispo);
  numerique_libere(&h);
  return q;
}

// The number of disjoint products of the tree (made as a rule reading them
// would make them), for the record; not timed.
size_t produits_disjoints(const Arbre& a) {
  Value h = kFreeValue, vide = kFreeValue;
  size_t d = 0;
  if (prepare(a, &h) && numerique_reduit(&vide, &vide, &vide) == qel_res_ok &&
      rel_principale_disjointe() == qel_res_ok)
    d = at<PagedArrayHeader>(numerique_etat()->principale)->count;
  numerique_libere(&h);
  return d;
}

struct Cas {
  Arbre arbre;
  std::string xml;
  size_t disjoints = 0;  // 0: not counted
  double nous = NAN;
  double frequence = NAN;
  bool identique = false;
};

// Tree sizes: components and cut sets, chosen so that the seeded trees give
// about 1 000 to 70 000 disjoint products (1 099, 34 342, 69 807 and
// 54 329). The count grows steeply with the cut sets, the more so as the
// components are many: 45 components with 70 cut sets give 930 497
// products, 100 components with 15 cut sets 705 714.
Cas& cas(int n) {
  static std::map<int, Cas> tous;
  if (tous.count(n)) return tous[n];
  static const std::map<int, int> kCoupes = {{30, 21}, {45, 31}, {60, 23}, {100, 12}};
  Cas& c = tous[n];
  c.arbre = arbre(n, kCoupes.at(n), static_cast<unsigned>(n));
  c.xml = xml(c.arbre);
  c.nous = calcule(c.arbre, &c.frequence);
  c.disjoints = produits_disjoints(c.arbre);
  const Scram s = scram(c.xml);
  c.identique = std::abs(c.nous - s.probabilite) <= 1e-5 * std::max(1.0, s.probabilite);
  return c;
}

// One timed run of 438 + 440 + 442 (+ 443), checked against the first.
void mesure(benchmark::State& state, const Cas& c, bool frequence) {
  for (auto _ : state) {
    double f = NAN;
    const double q = calcule(c.arbre, frequence ? &f : nullptr);
    if (q != c.nous || (frequence && f != c.frequence))
      return state.SkipWithError("another result");
  }
  if (c.disjoints) state.counters["disjoint"] = static_cast<double>(c.disjoints);
}

void BM_Pelvorn438_440_442(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)));
  if (!c.identique) return state.SkipWithError("probability differs from scram's");
  mesure(state, c, false);
}

void BM_Pelvorn438_440_442_443(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)));
  if (!c.identique) return state.SkipWithError("probability differs from scram's");
  mesure(state, c, true);
}

void BM_Scram(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Cas& c = cas(static_cast<int>(state.range(0)));
  if (!c.identique) return state.SkipWithError("probability differs from scram's");
  temps_scram(state, c.xml);
}

// 438 + 440 + 442 + 443 on a tree of 29 components and 52 cut sets.
void BM_Frequence29(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  static const Arbre a = arbre(29, 52, 29);
  double premiere = NAN;
  calcule(a, &premiere);
  if (!std::isfinite(premiere)) return state.SkipWithError("no frequency");
  for (auto _ : state) {
    double f = NAN;
    calcule(a, &f);
    if (f != premiere) return state.SkipWithError("another frequency");
  }
}

// Series systems: n components, any of them down fails the system (one cut
// set per component), and wide ORs of n / 2 independent pairs (a cut set of
// two components each), against scram. Their cut sets are as many as
// their components, or half as many: 438 and 442 should grow with them.
Arbre serie(int n) {
  Arbre a{n, {}, {}};
  for (int k = 0; k < n; ++k) {
    a.coupes.push_back({k});
    a.q.push_back(0.001);
  }
  return a;
}

Arbre paires(int n) {
  Arbre a{n, {}, {}};
  std::mt19937 g(static_cast<unsigned>(n));
  for (int k = 0; k < n; ++k) a.q.push_back(std::uniform_real_distribution<double>(0.01, 0.2)(g));
  for (int k = 0; k + 1 < n; k += 2) a.coupes.push_back({k, k + 1});
  return a;
}

// The exact unavailability: 1 minus the product of the cut sets' chances
// of not all failing (they share no component).
double exacte(const Arbre& a) {
  long double haut = 1.0L;
  for (const auto& p : a.coupes) {
    long double tous = 1.0L;
    for (int k : p) tous *= a.q[static_cast<size_t>(k)];
    haut *= 1.0L - tous;
  }
  return static_cast<double>(1.0L - haut);
}

// Range 0: the components; range 1: 0 for a series system, 1 for pairs.
struct Large {
  Arbre arbre;
  std::string xml;
  double attendu = NAN;
  bool identique = false;
};
const Large& large(int n, bool pairs) {
  static std::map<std::pair<int, bool>, Large> tous;
  const auto cle = std::make_pair(n, pairs);
  if (tous.count(cle)) return tous[cle];
  Large& c = tous[cle];
  c.arbre = pairs ? paires(n) : serie(n);
  c.xml = xml(c.arbre);
  c.attendu = exacte(c.arbre);
  const Scram s = scram(c.xml);
  c.identique = std::abs(c.attendu - s.probabilite) <= 1e-5 * c.attendu;
  return c;
}

// 438 alone on the series or pairs.
void BM_Large438(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  const Large& c = large(static_cast<int>(state.range(0)), state.range(1) != 0);
  Value h = kFreeValue;
  polynome_de(c.arbre, &h);
  const i32 n = static_cast<i32>(c.arbre.n);
  for (auto _ : state) {
    Value vars = kFreeValue;
    const qel_res r = numerique_prepare(&numerique_etat()->atomes[kNaSigneMoins], &h, &vars);
    release_value(&vars);
    const i32 composants = numerique_etat()->n;
    libere_calcul_numerique();
    if (r != qel_res_ok || composants != n) {
      numerique_libere(&h);
      return state.SkipWithError("not prepared");
    }
  }
  numerique_libere(&h);
}

// 438 + 440 + 442 (the polynomial made in each run, as calcule does).
void BM_Large_Pelvorn(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  const Large& c = large(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!c.identique) return state.SkipWithError("scram's probability differs");
  for (auto _ : state) {
    const double q = calcule(c.arbre);
    if (!(std::abs(q - c.attendu) <= 1e-12 * c.attendu))
      return state.SkipWithError("another result");
  }
}

void BM_Large_Scram(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  const Large& c = large(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!c.identique) return state.SkipWithError("scram's probability differs");
  temps_scram(state, c.xml);
}

// An OR of four independent blocks of 25 components (33, 33, 32 and 32 cut
// sets), against scram. The disjoint products multiply with the blocks: one
// block gives 2 594, two blocks 2 565 731, four more than memory holds; the
// availability and frequency are computed without them.
constexpr int kBlocs = 4;
const Cas& blocs() {
  static Cas c = [] {
    Cas x;
    x.arbre.n = 25 * kBlocs;
    for (int b = 0; b < kBlocs; ++b) {
      const Arbre p = arbre(25, b < 2 ? 33 : 32, static_cast<unsigned>(100 + b));
      for (auto coupe : p.coupes) {
        for (int& k : coupe) k += 25 * b;
        x.arbre.coupes.push_back(coupe);
      }
      x.arbre.q.insert(x.arbre.q.end(), p.q.begin(), p.q.end());
    }
    x.xml = xml(x.arbre);
    x.nous = calcule(x.arbre, &x.frequence);
    const Scram s = scram(x.xml);
    x.identique = std::abs(x.nous - s.probabilite) <= 1e-5 * std::max(1.0, s.probabilite);
    return x;
  }();
  return c;
}

void BM_Blocs_Pelvorn(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  const Cas& c = blocs();
  if (!c.identique) return state.SkipWithError("probability differs from scram's");
  mesure(state, c, state.range(0) != 0);
}

void BM_Blocs_Scram(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  const Cas& c = blocs();
  if (!c.identique) return state.SkipWithError("probability differs from scram's");
  temps_scram(state, c.xml);
}

// 438 (with 1700 for every component) on ORs of independent 25-component blocks: 4, 40 and 400
// blocks (100 to 10 000 components, 130 to 13 000 cut sets), so that its
// growth with the cut sets shows.
void BM_Prepare438(benchmark::State& state) {
  if (!pret()) return state.SkipWithError("engine");
  Arbre a;
  a.n = 25 * static_cast<int>(state.range(0));
  for (int b = 0; b < state.range(0); ++b) {
    const Arbre p = arbre(25, 33, static_cast<unsigned>(100 + b));
    for (auto coupe : p.coupes) {
      for (int& k : coupe) k += 25 * b;
      a.coupes.push_back(coupe);
    }
    a.q.insert(a.q.end(), p.q.begin(), p.q.end());
  }
  std::vector<char> utilise(static_cast<size_t>(a.n), 0);
  for (const auto& coupe : a.coupes)
    for (int k : coupe) utilise[static_cast<size_t>(k)] = 1;
  const i32 composants = static_cast<i32>(std::count(utilise.begin(), utilise.end(), 1));
  Value h = kFreeValue;
  polynome_de(a, &h);
  for (auto _ : state) {
    const bool ok = prepare_polynome(a, &h);
    const i32 n = numerique_etat()->n;
    libere_calcul_numerique();
    if (!ok || n != composants) {
      numerique_libere(&h);
      return state.SkipWithError("not prepared");
    }
  }
  numerique_libere(&h);
  state.counters["cut_sets"] = static_cast<double>(a.coupes.size());
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Prepare438)
    ->Arg(4)
    ->Arg(40)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Frequence29)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", minimum);
// Run with --benchmark_filter=Large --benchmark_enable_random_interleaving=true
// to interleave the peers.
void larges(benchmark::internal::Benchmark* b) {
  for (int pairs : {0, 1})
    for (int n : {1000, 4000, 10000}) b->Args({n, pairs});
  b->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(7)
      ->ComputeStatistics("min", minimum);
}
BENCHMARK(BM_Large438)->Apply(larges);
BENCHMARK(BM_Large_Pelvorn)->Apply(larges);
BENCHMARK(BM_Large_Scram)->Apply(larges)->UseManualTime();
BENCHMARK(BM_Blocs_Pelvorn)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", minimum);
// scram spends about two minutes on the products of the four blocks: three
// single runs.
BENCHMARK(BM_Blocs_Scram)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", minimum);

// Run with --benchmark_enable_random_interleaving=true to interleave the
// peers; the repetitions give the minimum and the median.
void tailles(benchmark::internal::Benchmark* b) {
  for (int n : {30, 45, 60, 100}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", minimum);
}
BENCHMARK(BM_Pelvorn438_440_442)->Apply(tailles);
BENCHMARK(BM_Pelvorn438_440_442_443)->Apply(tailles);
BENCHMARK(BM_Scram)->Apply(tailles)->UseManualTime();

}  // namespace
