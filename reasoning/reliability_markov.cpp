// Built-in 441 (the probability of a term list at a time under simple
// component models, or its Markov survival) and built-in 1742 (the mean
// sojourn times of the Markov model whose states are the terms).
#include <cmath>

#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"
#include "reasoning/reliability_matrices.h"
#include "reasoning/reliability_procedures.h"

namespace {

constexpr u32 kDisjoints = kNumPrepare | kNumDisjoints;
// Uniformisation: at most this much of the rate times the time per step
// (so that the Poisson weights neither underflow nor overflow), and the
// weight left out of each step's series.
constexpr double kPasMax = 20.0;
constexpr double kReste = 1e-13;

enum class Mesure { fiabilite, non_reparation, disponibilite, survie };

// A matrix of the hook table, freed with its owner.
class Matrice {
 public:
  Matrice() = default;
  Matrice(const Matrice&) = delete;
  Matrice& operator=(const Matrice&) = delete;
  ~Matrice() {
    if (m_) rel_matrices()->libere(m_);
  }
  qel_res cree(u32 lignes, u32 colonnes) { return rel_matrices()->cree(&m_, lignes, colonnes); }
  double lu(u32 r, u32 c) const { return rel_reel_lu(rel_matrices()->element(m_, r, c)); }
  void ecrit(u32 r, u32 c, double d) { rel_reel_ecrit(rel_matrices()->element(m_, r, c), d); }
  u32 id() const { return m_; }

 private:
  u32 m_ = 0;
};

class Vecteur {
 public:
  Vecteur() = default;
  Vecteur(const Vecteur&) = delete;
  Vecteur& operator=(const Vecteur&) = delete;
  ~Vecteur() { libere(); }
  qel_res cree(u32 n) { return rel_matrices()->vecteur(&v_, n); }
  void libere() {
    if (v_) rel_matrices()->libere_vecteur(v_);
    v_ = 0;
  }
  double lu(u32 i) const { return rel_reel_lu(rel_matrices()->entree(v_, i)); }
  void ecrit(u32 i, double d) { rel_reel_ecrit(rel_matrices()->entree(v_, i), d); }
  u32* adresse() { return &v_; }
  u32 id() const { return v_; }

 private:
  u32 v_ = 0;
};

qel_res lit_mesure(const Value* v0, Mesure* m) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  const NumericState* e = numerique_etat();
  if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
  const struct {
    NumAtom a;
    Mesure m;
  } kTable[] = {{kNaFiabilite, Mesure::fiabilite},
                {kNaNonReparation, Mesure::non_reparation},
                {kNaDisponibiliteT, Mesure::disponibilite},
                {kNaSurvie, Mesure::survie}};
  for (const auto& l : kTable)
    if (e->atomes[l.a].data == v->data) {
      *m = l.m;
      return qel_res_ok;
    }
  return qel_res_mauvais_type;
}

// The term list selected by an atom, an absent list being empty; 10 in
// layout 1 or for another Value.
qel_res termes_de(Value* liste, Termes* t) {
  const NumericState* e = numerique_etat();
  if (e->disposition != 0) return qel_res_mauvais_type;
  u32* l = nullptr;
  const qel_res r = rel_choisit_liste(liste, &l);
  if (r == qel_res_ok) rel_lit_termes(*l, static_cast<u32>(e->n), t);
  return r;
}

// R(j, i): the rate from term i to term j; R(i, i) minus term i's outflow.
qel_res matrice_taux(const Termes& t, Matrice* r) {
  const u32 m = t.nombre(), n = t.n;
  std::vector<double> l(n), mu(n), q(n), a(n);
  for (u32 k = 0; k < n; ++k) {
    qel_res c = rel_lit(rel_p1(k), &l[k]);
    if (c == qel_res_ok) c = rel_lit(rel_p2(k), &mu[k]);
    if (c == qel_res_ok) c = rel_lit(rel_cellule(kLcQinf, k), &q[k]);
    if (c == qel_res_ok) c = rel_lit(rel_cellule(kLcAinf, k), &a[k]);
    if (c != qel_res_ok) return c;
  }
  qel_res c = r->cree(m, m);
  for (u32 i = 0; i < m && c == qel_res_ok; ++i) {
    const i8* ti = t.terme(i);
    double sortie = 0.0;
    for (u32 k = 0; k < n; ++k) sortie += ti[k] > 0 ? l[k] : (ti[k] < 0 ? mu[k] : 0.0);
    r->ecrit(i, i, -sortie);
    for (u32 j = 0; j < m; ++j) {
      if (j == i) continue;
      const i8* tj = t.terme(j);
      u32 changes = 0, k0 = 0;
      double taux = 1.0;
      for (u32 k = 0; k < n; ++k) {
        if (ti[k] && tj[k] == -ti[k]) {
          ++changes;
          k0 = k;
        } else if (!ti[k] && tj[k]) {
          taux *= tj[k] > 0 ? a[k] : q[k];
        }
      }
      if (changes == 1) r->ecrit(j, i, taux * (ti[k0] > 0 ? l[k0] : mu[k0]));
    }
  }
  return c;
}

// y := exp(R t) y by uniformisation: exp(R h) = exp(-L h) sum (L h)^k / k!
// P^k with P = I + R / L, in steps h with L h at most kPasMax.
qel_res exponentielle(const Matrice& r, u32 m, double t, std::vector<double>* y) {
  double lambda = 0.0;
  for (u32 i = 0; i < m; ++i) lambda = std::max(lambda, -r.lu(i, i));
  if (lambda == 0.0 || t == 0.0) return qel_res_ok;
  if (!std::isfinite(lambda * t)) return qel_res_hors_limite;
  Matrice p;
  qel_res c = p.cree(m, m);
  if (c != qel_res_ok) return c;
  for (u32 i = 0; i < m; ++i)
    for (u32 j = 0; j < m; ++j) p.ecrit(j, i, (i == j ? 1.0 : 0.0) + r.lu(j, i) / lambda);
  const double pas = std::ceil(lambda * t / kPasMax);
  const double lh = lambda * t / pas;
  for (double s = 0; s < pas; ++s) {
    Vecteur x;
    c = x.cree(m);
    if (c != qel_res_ok) return c;
    for (u32 i = 0; i < m; ++i) x.ecrit(i, (*y)[i]);
    double w = std::exp(-lh), cumul = w;
    std::vector<double> somme(m);
    for (u32 i = 0; i < m; ++i) somme[i] = w * (*y)[i];
    for (double k = 1; 1.0 - cumul > kReste && k < 10 * kPasMax + 100; ++k) {
      Vecteur suivant;
      c = rel_matrices()->produit(p.id(), x.id(), suivant.adresse());
      if (c != qel_res_ok) return c;
      w *= lh / k;
      cumul += w;
      for (u32 i = 0; i < m; ++i) somme[i] += w * suivant.lu(i);
      std::swap(*x.adresse(), *suivant.adresse());
    }
    *y = somme;
  }
  return qel_res_ok;
}

qel_res survie(const Termes& t, double temps, double* out) {
  const u32 m = t.nombre();
  *out = 0.0;
  if (m == 0) return qel_res_ok;
  Matrice r;
  qel_res c = matrice_taux(t, &r);
  if (c != qel_res_ok) return c;
  std::vector<double> y(m, 0.0);
  y[0] = 1.0;
  // The state vector is carried by exp(R t) itself: the four fixed
  // Runge-Kutta steps gave values far from it (and unbounded for stiff
  // rates).
  c = exponentielle(r, m, temps, &y);
  for (const double v : y) *out += v;
  return c;
}

// The value of one component for the simple models.
qel_res valeur_composant(Mesure m, bool procedure, u32 k, const Value* exclus, double t,
                         double* out) {
  const NumericState* e = numerique_etat();
  const Value* objet = cell(qel_cellule_element(e->variables, k));
  double l = 0, mu = 0, x = 0, q = 0, a = 0;
  qel_res c = qel_res_ok;
  if (m == Mesure::fiabilite) {
    if (procedure) return rel_fiabilite_procedures(objet, exclus, t, out);
    c = rel_lit(rel_p1(k), &l);
    if (c == qel_res_ok) c = rel_lit(rel_p3(k), &x);
    *out = x * std::exp(-l * t);
  } else if (m == Mesure::non_reparation) {
    c = rel_lit(rel_p2(k), &mu);
    *out = std::exp(-mu * t);
  } else {
    if (procedure) return rel_disponibilite_composants(1, objet, exclus, true, t, 0, out);
    c = rel_lit(rel_p1(k), &l);
    if (c == qel_res_ok) c = rel_lit(rel_p2(k), &mu);
    if (c == qel_res_ok) c = rel_lit(rel_p3(k), &x);
    if (c == qel_res_ok) c = rel_lit(rel_cellule(kLcQinf, k), &q);
    if (c == qel_res_ok) c = rel_lit(rel_cellule(kLcAinf, k), &a);
    *out = a + q * x * std::exp(-(l + mu) * t);
  }
  if (c == qel_res_ok && !std::isfinite(*out)) c = qel_res_mauvais_type;
  if (c == qel_res_ok && !rel_probabilite_valide(*out)) c = qel_res_mauvaise_sorte;
  return c;
}

qel_res simple(Mesure m, const Value* sorte, const Value* exclus, const Termes& t, double temps,
               double* out) {
  const NumericState* e = numerique_etat();
  const Value* s = qel_arg(const_cast<Value*>(sorte));
  const bool procedure = s->tag == qel_tag_atome && s->data == e->atomes2[kNaProcedures].data;
  std::vector<double> l(t.n, 0.0);
  std::vector<u8> utilise(t.n, 0);
  for (u32 i = 0; i < t.nombre(); ++i)
    for (u32 k = 0; k < t.n; ++k) utilise[k] |= t.terme(i)[k] != 0;
  for (u32 k = 0; k < t.n; ++k) {
    if (!utilise[k]) continue;
    const qel_res c = valeur_composant(m, procedure, k, exclus, temps, &l[k]);
    if (c != qel_res_ok) return c;
  }
  double p = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) {
    double produit = 1.0;
    for (u32 k = 0; k < t.n; ++k) {
      const i8 b = t.terme(i)[k];
      if (!b) continue;
      const bool direct = m == Mesure::non_reparation ? b < 0 : b > 0;
      produit *= direct ? l[k] : 1.0 - l[k];
    }
    p += produit;
  }
  if (m == Mesure::disponibilite && e->signe < 0) p = 1.0 - p;
  *out = p;
  return qel_res_ok;
}

// -trace(R^-1): column i of R^-1 solved from R x = e_i with pivoting (the
// elimination without pivoting summed the inverse diagonal of the wrong
// triangle). Each solve works on a copy, the routines eliminating in place.
qel_res temps_sejour(const Matrice& r, u32 m, double* somme) {
  *somme = 0.0;
  for (u32 i = 0; i < m; ++i) {
    Matrice a;
    Vecteur v, x;
    qel_res c = a.cree(m, m);
    if (c == qel_res_ok) c = v.cree(m);
    if (c != qel_res_ok) return c;
    for (u32 p = 0; p < m; ++p)
      for (u32 q = 0; q < m; ++q) a.ecrit(p, q, r.lu(p, q));
    v.ecrit(i, 1.0);
    c = rel_matrices()->triangule(a.id(), v.id());
    if (c == qel_res_ok) c = rel_matrices()->resout(a.id(), v.id(), x.adresse());
    // After pivoting a zero on the diagonal means a singular matrix.
    if (c == qel_res_mauvaise_sorte) c = qel_res_indisponible_13;
    if (c != qel_res_ok) return c;
    *somme -= x.lu(i);
  }
  return qel_res_ok;
}

}  // namespace

qel_res numerique_evolution(Value* mesure, Value* sorte, Value* temps, Value* resultat,
                            Value* liste, Value* exclus) {
  Termes t;
  qel_res c = termes_de(liste, &t);
  if (c != qel_res_ok) return c;
  if ((numerique_etat()->drapeaux & kDisjoints) != kDisjoints) return qel_res_mauvaise_sorte;
  Mesure m{};
  c = lit_mesure(mesure, &m);
  double tt = 0, p = 0;
  if (c == qel_res_ok && qel_valeur_en_reel(qel_arg(temps), &tt) != qel_res_ok)
    c = qel_res_mauvais_type;
  if (c != qel_res_ok) return c;
  c = m == Mesure::survie ? survie(t, tt, &p) : simple(m, sorte, exclus, t, tt, &p);
  return c == qel_res_ok ? rel_unifie(resultat, p) : c;
}

qel_res numerique_survie(Value* liste, Value* somme) {
  Termes t;
  qel_res c = termes_de(liste, &t);
  if (c != qel_res_ok) return c;
  const u32 m = t.nombre();
  double s = 0.0;
  if (m > 0) {
    Matrice r;
    c = matrice_taux(t, &r);
    if (c == qel_res_ok) c = temps_sejour(r, m, &s);
  }
  return c == qel_res_ok ? rel_unifie(somme, s) : c;
}
