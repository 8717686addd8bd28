// Built-in 443 (frequency of leaving the states of a term list) and
// built-ins 445 and 444 (mean up-time and down-time integrals).
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/interp/interrupt.h"
#include "engine/text/messages.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_bdd.h"
#include "reasoning/reliability_core.h"

using u64 = uint64_t;

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr i32 kCategorieInfo = 10;
constexpr i32 kMessageTermes = 1151;
constexpr i32 kMessageFrequence = 1158;
constexpr i32 kMessageInterrompu = 1159;
constexpr i32 kPollFrequence = 50;
constexpr i32 kPollTerme = 1;
constexpr u32 kTermesMessage = 250;
// Literals expanded per term: 2^20 entries at most.
constexpr u32 kDeveloppesMax = 20;

constexpr u32 kDisjoints = kNumPrepare | kNumDisjoints;

bool disjoints() { return (numerique_etat()->drapeaux & kDisjoints) == kDisjoints; }

void information(i32 numero, const Value* valeurs) {
  Value texte = kFreeValue;
  qel_message_value(kCategorieInfo, numero, valeurs, &texte);
  release_value(&texte);
}

// ---- 443 ----

// Inside: some other term holds every state of x. Overlap: some other term
// shares a state with x.
void examine(const Termes& t, u32 saute, const std::vector<i8>& x, bool* dedans, bool* recouvre) {
  *dedans = *recouvre = false;
  for (u32 j = 0; j < t.nombre(); ++j) {
    if (j == saute) continue;
    const i8* v = t.terme(j);
    bool conflit = false, contient = true;
    for (u32 k = 0; k < t.n; ++k) {
      if (!v[k]) continue;
      if (x[k] == -v[k]) conflit = true;
      if (x[k] != v[k]) contient = false;
    }
    if (!conflit) *recouvre = true;
    if (contient) {
      *dedans = true;
      return;
    }
  }
}

// The probability of the states of term i from which a change of component
// k leaves every term, by depth-first splitting of the changed piece.
qel_res critiques(const Termes& t, u32 i, u32 k, i8 s, const Literaux& l,
                  const std::vector<u8>& utilise, double* somme) {
  std::vector<std::vector<i8>> pile;
  pile.emplace_back(t.terme(i), t.terme(i) + t.n);
  pile.back()[k] = static_cast<i8>(-s);
  *somme = 0.0;
  while (!pile.empty()) {
    const qel_res r = qel_teste_interruption(kPollFrequence);
    if (r != qel_res_ok) return r;
    std::vector<i8>& x = pile.back();
    bool dedans = false, recouvre = false;
    examine(t, i, x, &dedans, &recouvre);
    if (dedans) {
      pile.pop_back();
    } else if (recouvre) {
      // Split at the first free position of a component the terms use: the
      // others tell no term apart, and their literal probabilities are not
      // known.
      u32 p = 0;
      while (p < t.n && (x[p] || !utilise[p])) ++p;
      if (p == t.n) {
        pile.pop_back();
        continue;
      }
      x[p] = -1;
      std::vector<i8> autre = x;
      autre[p] = 1;
      pile.push_back(std::move(autre));
    } else {
      x[k] = s;
      *somme += rel_probabilite_terme(l, x.data(), t.n);
      pile.pop_back();
    }
  }
  return qel_res_ok;
}

// The frequency over disjoint products by pairs of products. For component
// k, the states of the list at s whose change at k leaves it are those of
// the products T_i with T_i[k] = s, less the states whose change lands in
// another product T_j. As the products are disjoint, such a T_j has
// T_j[k] = -s and conflicts with T_i at k only (a product free at k would
// share the state itself with T_i), and the pieces T_i with T_j's other
// literals are disjoint. So the probability is the sum of the P(T_i) less
// the sum over those pairs, with no splitting of the changed products over
// the free components (which grows exponentially with the products).
//
// The sums are kept in long double, and the larger of a component's two
// literal probabilities is taken as 1 minus the smaller, so that the
// difference keeps its precision when it is small against the sums.
class Paires {
 public:
  Paires(const Termes& t, const Literaux& l, i8 s)
      : t_(t), s_(s), w_((t.n + kBits - 1) / kBits), bas_(t.n), haut_(t.n) {
    for (u32 k = 0; k < t.n; ++k) rel_complementaires(l.bas[k], l.haut[k], &bas_[k], &haut_[k]);
    const u32 m = t.nombre();
    fixes_.assign(static_cast<size_t>(m) * w_, 0);
    hauts_.assign(static_cast<size_t>(m) * w_, 0);
    p_.assign(m, 1.0L);
    for (u32 i = 0; i < m; ++i) {
      const i8* v = t.terme(i);
      for (u32 k = 0; k < t.n; ++k) {
        if (!v[k]) continue;
        const u64 b = u64{1} << (k % kBits);
        fixes_[i * w_ + k / kBits] |= b;
        if (v[k] > 0) hauts_[i * w_ + k / kBits] |= b;
        p_[i] *= v[k] > 0 ? haut_[k] : bas_[k];
      }
    }
  }

  // The probability per component k of the states at s that its change
  // takes out of the list, in *critique. 1; 8 when interrupted; 0 when two
  // products share a state (the pairs do not describe the list then).
  qel_res calcule(std::vector<long double>* critique) {
    const u32 m = t_.nombre();
    critique->assign(t_.n, 0.0L);
    for (u32 i = 0; i < m; ++i) {
      const i8* v = t_.terme(i);
      for (u32 k = 0; k < t_.n; ++k)
        if (v[k] == s_) (*critique)[k] += p_[i];
    }
    for (u32 i = 0; i < m; ++i) {
      const qel_res r = qel_teste_interruption(kPollFrequence);
      if (r != qel_res_ok) return r;
      for (u32 j = i + 1; j < m; ++j) {
        u32 conflits = 0, k = 0;
        for (u32 x = 0; x < w_ && conflits < 2; ++x) {
          const u64 c =
              fixes_[i * w_ + x] & fixes_[j * w_ + x] & (hauts_[i * w_ + x] ^ hauts_[j * w_ + x]);
          if (!c) continue;
          conflits += static_cast<u32>(std::popcount(c));
          k = x * kBits + static_cast<u32>(std::countr_zero(c));
        }
        if (conflits == 0) return qel_res_echec;
        if (conflits > 1) continue;
        // The piece of the product at s whose change at k lands in the other.
        const bool i_a_s = t_.terme(i)[k] == s_;
        const u32 a = i_a_s ? i : j, b = i_a_s ? j : i;
        (*critique)[k] -= p_[a] * autres(b, a);
      }
    }
    return qel_res_ok;
  }

 private:
  static constexpr u32 kBits = 64;
  const Termes& t_;
  i8 s_;
  u32 w_;
  std::vector<long double> bas_, haut_, p_;
  std::vector<u64> fixes_, hauts_;

  // The probability of the literals of b at the components a leaves free.
  long double autres(u32 b, u32 a) const {
    long double p = 1.0L;
    for (u32 x = 0; x < w_; ++x) {
      for (u64 c = fixes_[b * w_ + x] & ~fixes_[a * w_ + x]; c; c &= c - 1) {
        const u32 k = x * kBits + static_cast<u32>(std::countr_zero(c));
        p *= (hauts_[b * w_ + x] >> (k % kBits)) & 1 ? haut_[k] : bas_[k];
      }
    }
    return p;
  }
};

qel_res taux_changement(u32 k, i32 s, double* taux) {
  // With s = -1 the change is a repair: its rate is P2 in either layout.
  return s > 0 ? rel_lit(rel_p1(k), taux) : rel_taux_reparation(k, taux);
}

qel_res frequence(const Termes& t, double* f) {
  const NumericState* e = numerique_etat();
  const i8 s = static_cast<i8>(e->signe);
  Value vide = kFreeValue;
  qel_res r = qel_liste_vide(kCtx, &vide);
  Literaux l;
  if (r == qel_res_ok) r = rel_literaux(t, {0, 0.0, false, &vide, 0}, &l);
  release_value(&vide);
  std::vector<u8> utilise(t.n, 0), a_s(t.n, 0);
  for (u32 i = 0; i < t.nombre(); ++i)
    for (u32 k = 0; k < t.n; ++k) {
      utilise[k] |= t.terme(i)[k] != 0;
      a_s[k] |= t.terme(i)[k] == s;
    }
  *f = 0.0;
  std::vector<long double> critique;
  if (r == qel_res_ok) r = Paires(t, l, s).calcule(&critique);
  if (r == qel_res_ok) {
    // Every component some product holds at s weighs its sum by its rate,
    // an empty sum included (0 times an infinite rate is undefined).
    long double somme = 0.0L;
    for (u32 k = 0; k < t.n && r == qel_res_ok; ++k) {
      if (!a_s[k]) continue;
      double taux = 0.0;
      r = taux_changement(k, s, &taux);
      somme += critique[k] * taux;
    }
    *f = static_cast<double>(somme);
    return r;
  }
  if (r != qel_res_echec) return r;
  // Overlapping products (a remainder list): the changed products are split.
  r = qel_res_ok;
  for (u32 i = 0; i < t.nombre() && r == qel_res_ok; ++i) {
    for (u32 k = 0; k < t.n && r == qel_res_ok; ++k) {
      r = qel_teste_interruption(kPollFrequence);
      if (r != qel_res_ok || t.terme(i)[k] != s) continue;
      double somme = 0.0, taux = 0.0;
      r = critiques(t, i, k, s, l, utilise, &somme);
      if (r == qel_res_ok) r = taux_changement(k, s, &taux);
      if (r == qel_res_ok) *f += somme * taux;
    }
  }
  return r;
}

// The frequency of a main list whose disjoint products are still to be
// made. For a list of disjoint products the sum over products and pairs
// above is, per component k, the probability of the states of the union
// with k at s whose change at k leaves the union: a property of the union
// alone, read here from the decision diagram of the terms. A component the
// terms fix at s but no product does has no such state, so with finite
// rates the sums agree; where this route cannot answer (a rate that is no
// finite number, literal probabilities the products might not read, a
// diagram past its bound) the products are made and summed as above.
qel_res frequence_differee(double* f) {
  NumericState* e = numerique_etat();
  const i8 s = static_cast<i8>(e->signe);
  TermesCreux c;
  rel_lit_termes_creux(e->principale, static_cast<u32>(e->n), &c);
  const u32 n = c.n;
  Value vide = kFreeValue;
  qel_res r = qel_liste_vide(kCtx, &vide);
  Literaux l;
  if (r == qel_res_ok) r = rel_literaux_creux(c, {0, 0.0, false, &vide, 0}, &l);
  release_value(&vide);
  std::vector<double> taux(n, 0.0);
  std::vector<u8> a_s(n, 0);
  for (const i32 x : c.litteraux) a_s[rel_composant(x)] |= (x > 0 ? 1 : -1) == s;
  for (u32 k = 0; k < n && r == qel_res_ok; ++k) {
    if (!a_s[k]) continue;
    if (taux_changement(k, s, &taux[k]) != qel_res_ok || !std::isfinite(taux[k]))
      r = qel_res_hors_limite;
  }
  std::vector<long double> critique;
  if (r == qel_res_ok) r = rel_bdd_critiques(c, l, s, &critique);
  if (r == qel_res_ok) {
    long double somme = 0.0L;
    for (u32 k = 0; k < n; ++k)
      if (a_s[k]) somme += critique[k] * taux[k];
    *f = static_cast<double>(somme);
    return r;
  }
  if (r == qel_res_interruption) return r;
  r = rel_principale_disjointe();
  if (r != qel_res_ok) return r;
  Termes t;
  rel_lit_termes(e->principale, static_cast<u32>(e->n), &t);
  return frequence(t, f);
}

// ---- 445 and 444 ----

// The integral over [0, inf) of the probability of the list's states for
// components that fail once (up = +1 literals are the base) or are repaired
// once (base = -1 literals).
qel_res integrale(const Termes& t, bool reparation, double* out) {
  const i8 base = reparation ? -1 : 1;
  std::vector<double> taux(t.n, 0.0);
  std::vector<u8> lu(t.n, 0);
  double total = 0.0;
  u32 sans_base = 0;
  std::vector<double> exposants;
  for (u32 i = 0; i < t.nombre(); ++i) {
    qel_res r = qel_teste_interruption(kPollTerme);
    if (r != qel_res_ok) return r;
    const i8* v = t.terme(i);
    double b = 0.0;
    exposants.assign(1, 0.0);
    for (u32 k = 0; k < t.n; ++k) {
      if (!v[k]) continue;
      if (!lu[k]) {
        r = reparation ? rel_taux_reparation(k, &taux[k]) : rel_lit(rel_p1(k), &taux[k]);
        if (r != qel_res_ok) return r;
        lu[k] = 1;
      }
      if (v[k] == base) {
        b += taux[k];
        continue;
      }
      // Every literal is expanded: leaving some out would integrate another
      // function. Past 2^20 entries the term is refused.
      if (exposants.size() >= (size_t{1} << kDeveloppesMax)) return qel_res_hors_limite;
      const size_t c = exposants.size();
      for (size_t j = 0; j < c; ++j) exposants.push_back(exposants[j] + taux[k]);
    }
    if (b == 0.0) ++sans_base;
    for (size_t j = 0; j < exposants.size(); ++j) {
      const double x = b + exposants[j];
      if (x == 0.0) continue;
      const bool pair = std::popcount(j) % 2 == 0;
      total += pair ? 1.0 / x : -1.0 / x;
    }
    if (i > 0 && i % kTermesMessage == 0) {
      Value a = val_long(static_cast<i32>(i)), n = val_long(static_cast<i32>(t.nombre()));
      Value l = kFreeValue;
      if (qel_liste_2(kCtx, &l, &a, &n) == qel_res_ok) information(kMessageTermes, &l);
      release_value(&l);
    }
  }
  // A term without base literals holds forever once reached, so the
  // probability has no finite integral; what is finite is the mean time
  // until the states are reached, the integral of 1 - P, whatever the
  // order of the terms. Two such terms overlap: no meaning, undefined.
  if (sans_base == 1) total = -total;
  if (sans_base > 1) total = std::nan("");
  *out = total;
  return qel_res_ok;
}

qel_res temps_moyen(Value* liste, Value* valeur, bool reparation) {
  u32* l = nullptr;
  qel_res r = rel_choisit_liste(liste, &l);
  if (r != qel_res_ok) return r;
  if (!disjoints()) return qel_res_mauvaise_sorte;
  NumericState* e = numerique_etat();
  const bool reste = l == &e->reste;
  const u32 drapeau = reparation ? kNumTempsArret : kNumTempsMarche;
  Value& stocke = e->resultats[reparation ? kRsTempsArret : kRsTempsMarche];
  if (reste && (e->drapeaux & drapeau)) return unify(kCtx, &stocke, qel_arg(valeur));
  Termes t;
  rel_lit_termes(*l, static_cast<u32>(e->n), &t);
  double d = 0.0;
  r = integrale(t, reparation, &d);
  if (r != qel_res_ok) return r;
  r = rel_unifie(valeur, d);
  if (r == qel_res_ok && reste && rel_pose(&stocke, d) == qel_res_ok) e->drapeaux |= drapeau;
  return r;
}

}  // namespace

qel_res numerique_frequence(Value* liste, Value* valeur) {
  if (!disjoints()) return qel_res_mauvaise_sorte;
  information(kMessageFrequence, nullptr);
  NumericState* e = numerique_etat();
  u32* l = nullptr;
  qel_res r = rel_choisit_liste_differee(liste, &l);
  if (r != qel_res_ok) return r;
  // Only the main list's frequency is kept, and only once complete: the
  // remainder's is computed at each call, and an interrupted or failed sum
  // is never answered later as the frequency.
  const bool principale = l == &e->principale;
  if (principale && (e->drapeaux & kNumFrequence))
    return unify(kCtx, &e->resultats[kRsFrequence], qel_arg(valeur));
  double f = 0.0;
  if (principale && e->differe) {
    r = frequence_differee(&f);
  } else {
    Termes t;
    rel_lit_termes(*l, static_cast<u32>(e->n), &t);
    r = frequence(t, &f);
  }
  if (r == qel_res_interruption) information(kMessageInterrompu, nullptr);
  if (r != qel_res_ok) return r;
  if (principale && rel_pose(&e->resultats[kRsFrequence], f) == qel_res_ok)
    e->drapeaux |= kNumFrequence;
  return rel_unifie(valeur, f);
}

qel_res numerique_temps_marche(Value* liste, Value* valeur) {
  return temps_moyen(liste, valeur, false);
}

qel_res numerique_temps_arret(Value* liste, Value* valeur) {
  return temps_moyen(liste, valeur, true);
}
