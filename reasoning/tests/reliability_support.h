// Shared set-up of the reliability tests: a prepared computation from term
// texts ("+-0": up, down, free per component), layout-0 parameters, calls
// by catalogue name with real results, and brute-force oracles over the 2^n
// component states.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/interp/descriptor.h"
#include "reasoning/numeric_state.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"
#include "reasoning/reliability_procedures.h"
#include "reasoning/tests/reasoning_support.h"

class ReliabilityTest : public ReasoningTest {
 protected:
  // The polynomials a test leaves are freed with the engine, so that the
  // last test of a run leaves nothing behind.
  void TearDown() override {
    ReasoningTest::TearDown();
    reset_engine();
  }
  // Calls the numeric module's handler of that catalogue name directly, so
  // that its result code is seen (the interpreter turns errors into a
  // failure); other names go through the interpreter.
  static qel_res appel(const std::string& nom, std::vector<Value*> args) {
    struct Ligne {
      const char* nom;
      BuiltinHandler h;
      BuiltinHandler h5;  // the five-argument form, if any
    };
    static const Ligne kLignes[] = {
        {"numerique_prepare", qel_handler<numerique_prepare>, qel_handler<numerique_prepare_alias>},
        {"numerique_composant", qel_handler<numerique_composant>,
         qel_handler<numerique_composant_sorte>},
        {"numerique_taux", qel_handler<numerique_taux>, nullptr},
        {"numerique_probabilite", qel_handler<numerique_probabilite>, nullptr},
        {"numerique_sensibilite", qel_handler<numerique_sensibilite>, nullptr},
        {"numerique_evalue", qel_handler<numerique_evalue>, nullptr},
        {"numerique_evalue_reste", qel_handler<numerique_evalue_reste>, nullptr},
        {"numerique_evalue_temps", qel_handler<numerique_evalue_temps>, nullptr},
        {"numerique_reduit", qel_handler<numerique_reduit>, nullptr},
        {"numerique_frequence", qel_handler<numerique_frequence>, nullptr},
        {"numerique_temps_marche", qel_handler<numerique_temps_marche>, nullptr},
        {"numerique_temps_arret", qel_handler<numerique_temps_arret>, nullptr},
        {"numerique_importance", qel_handler<numerique_importance>, nullptr},
        {"numerique_importance_temps", qel_handler<numerique_importance_temps>, nullptr},
        {"numerique_amelioration", qel_handler<numerique_amelioration>, nullptr},
        {"numerique_evolution", qel_handler<numerique_evolution>, nullptr},
        {"numerique_survie", qel_handler<numerique_survie>, nullptr},
        {"numerique_composant_procedure", qel_handler<numerique_fiabilite_procedure>, nullptr},
        {"numerique_procedures", qel_handler<numerique_disponibilite_procedure>, nullptr},
        {"numerique_sous_composants", qel_handler<numerique_taux_sous_composant>, nullptr},
    };
    for (const Ligne& l : kLignes) {
      if (nom != l.nom) continue;
      Value resultat = kFreeValue;
      const BuiltinHandler h = args.size() == 5 && l.h5 ? l.h5 : l.h;
      const qel_res r = h(args.data(), static_cast<u32>(args.size()), &resultat);
      release_value(&resultat);
      return r;
    }
    return ReasoningTest::appel(nom, args);
  }

  // Installs a prepared computation of these terms with the literal sign s
  // (flags exactly 1), components c0..c(n-1).
  void installe(const std::vector<std::string>& termes, int s) {
    libere_calcul_numerique();
    NumericState* e = numerique_etat();
    const u32 n = static_cast<u32>(termes.at(0).size());
    ASSERT_EQ(qel_liste_vide(kCtxEngine, &e->variables), qel_res_ok);
    for (u32 k = 0; k < n; ++k) {
      Value a = atome("c" + std::to_string(k));
      ASSERT_EQ(qel_ajoute_en_fin(&e->variables, &a), qel_res_ok);
    }
    for (Value& v : e->composants) ASSERT_EQ(make_list(kCtxEngine, &v, n), qel_res_ok);
    e->n = static_cast<i32>(n);
    e->signe = s;
    e->banque = 0;
    Termes t;
    t.n = n;
    for (const std::string& x : termes)
      for (char c : x) t.octets.push_back(c == '+' ? 1 : (c == '-' ? -1 : 0));
    ASSERT_EQ(rel_ecrit_termes(t, &e->principale), qel_res_ok);
    e->drapeaux = kNumPrepare;
  }

  // The terms of a list as texts.
  static std::vector<std::string> textes(u32 liste) {
    Termes t;
    rel_lit_termes(liste, static_cast<u32>(numerique_etat()->n), &t);
    std::vector<std::string> out;
    for (u32 i = 0; i < t.nombre(); ++i) {
      std::string s;
      for (u32 k = 0; k < t.n; ++k) s += t.terme(i)[k] > 0 ? '+' : (t.terme(i)[k] < 0 ? '-' : '0');
      out.push_back(s);
    }
    return out;
  }

  // The main list's disjoint products, made first when 440 left them to be
  // made when read.
  static std::vector<std::string> produits() {
    EXPECT_EQ(rel_principale_disjointe(), qel_res_ok);
    return textes(numerique_etat()->principale);
  }

  // Layout 0: failure rate, repair rate and start factor of component k.
  void repairable(int k, double l, double mu, double x = 1.0) {
    ASSERT_EQ(appel("numerique_composant", {reel(k), reel(l), reel(mu), reel(x)}), qel_res_ok);
  }
  Value* reel(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, &v, d), qel_res_ok);
    return garde(v);
  }
  Value* entier(int n) { return garde(val_entier(n)); }
  Value* nom(const std::string& s) { return garde(atome(s)); }
  static double valeur(const Value* v) {
    double d = 0;
    EXPECT_EQ(rel_lit(v, &d), qel_res_ok) << forme(v);
    return d;
  }
  // Calls a built-in whose last argument receives a real.
  double mesure(const std::string& b, std::vector<Value*> args, qel_res attendu = qel_res_ok) {
    Value* r = libre();
    args.push_back(r);
    EXPECT_EQ(appel(b, args), attendu) << b;
    return attendu == qel_res_ok ? valeur(r) : NAN;
  }
  Value* principale() { return nom("liste_principale"); }
  Value* reste() { return nom("liste_reste"); }
  qel_res reduit() { return appel("numerique_reduit", {libre(), libre(), libre()}); }
};

// ---- Brute force ----

// Whether a state (bit k set: component k up) lies in one of the terms.
inline bool dans(const std::vector<std::string>& termes, u32 etat) {
  for (const std::string& t : termes) {
    bool ok = true;
    for (size_t k = 0; k < t.size() && ok; ++k) {
      const bool haut = (etat >> k) & 1;
      if ((t[k] == '+' && !haut) || (t[k] == '-' && haut)) ok = false;
    }
    if (ok) return true;
  }
  return false;
}

// The probability of a state from the components' availabilities.
inline double proba_etat(const std::vector<double>& a, u32 etat) {
  double p = 1.0;
  for (size_t k = 0; k < a.size(); ++k) p *= ((etat >> k) & 1) ? a[k] : 1.0 - a[k];
  return p;
}

using Matrice = std::vector<std::vector<double>>;

// The rate matrix of the terms by its definition: R[j][i] the rate from
// term i to term j, the diagonal minus the outflow.
inline Matrice taux(const std::vector<std::string>& t, const std::vector<double>& l,
                    const std::vector<double>& mu) {
  const size_t m = t.size(), n = l.size();
  Matrice r(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i) {
    for (size_t k = 0; k < n; ++k) r[i][i] -= t[i][k] == '+' ? l[k] : (t[i][k] == '-' ? mu[k] : 0);
    for (size_t j = 0; j < m; ++j) {
      if (i == j) continue;
      int changes = 0;
      size_t k0 = 0;
      double x = 1.0;
      for (size_t k = 0; k < n; ++k) {
        if (t[i][k] != '0' && t[j][k] != '0' && t[j][k] != t[i][k])
          ++changes, k0 = k;
        else if (t[i][k] == '0' && t[j][k] != '0')
          x *= t[j][k] == '+' ? mu[k] / (l[k] + mu[k]) : l[k] / (l[k] + mu[k]);
      }
      if (changes == 1) r[j][i] = x * (t[i][k0] == '+' ? l[k0] : mu[k0]);
    }
  }
  return r;
}

// exp(R t) e_0 summed, by scaling and squaring of a Taylor series.
inline double survie(const Matrice& r, double t) {
  const size_t m = r.size();
  int carres = 0;
  double norme = 0;
  for (const auto& l : r)
    for (double x : l) norme = std::max(norme, std::abs(x) * t);
  while (norme * m > 0.5) norme /= 2, ++carres;
  const double h = t / std::ldexp(1.0, carres);
  Matrice e(m, std::vector<double>(m, 0.0)), terme(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i) e[i][i] = terme[i][i] = 1.0;
  for (int k = 1; k < 30; ++k) {
    Matrice n(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j)
        for (size_t q = 0; q < m; ++q) n[i][j] += r[i][q] * h * terme[q][j] / k;
    terme = n;
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) e[i][j] += terme[i][j];
  }
  for (int c = 0; c < carres; ++c) {
    Matrice n(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j)
        for (size_t q = 0; q < m; ++q) n[i][j] += e[i][q] * e[q][j];
    e = n;
  }
  double s = 0;
  for (size_t i = 0; i < m; ++i) s += e[i][0];
  return s;
}

// trace(-R^-1) by Gauss-Jordan elimination.
inline double trace_inverse(Matrice a) {
  const size_t m = a.size();
  Matrice inv(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i) inv[i][i] = 1.0;
  for (size_t c = 0; c < m; ++c) {
    size_t p = c;
    for (size_t i = c; i < m; ++i)
      if (std::abs(a[i][c]) > std::abs(a[p][c])) p = i;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t j = 0; j < m; ++j) a[c][j] /= d, inv[c][j] /= d;
    for (size_t i = 0; i < m; ++i) {
      if (i == c) continue;
      const double f = a[i][c];
      for (size_t j = 0; j < m; ++j) a[i][j] -= f * a[c][j], inv[i][j] -= f * inv[c][j];
    }
  }
  double s = 0;
  for (size_t i = 0; i < m; ++i) s -= inv[i][i];
  return s;
}
