// Extended reals as doubles, flat and sparse term lists, component
// parameters and the component models of the numeric module.
#include "reasoning/reliability_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/interp/interrupt.h"
#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/qel_assert.h"
#include "kbase/objects.h"
#include "reasoning/reliability_procedures.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// Rounding allowed around [0, 1] before a probability is refused.
constexpr double kTolerance = 1e-12;
// Below this product of rate and time a first-order form is used.
constexpr double kPetit = 1e-7;
// Factor of the sensitivity codes: a focused component's failure rate is divided by it, its repair
// rate multiplied by it, or its final Q divided by it.
constexpr double kDix = 10.0;
// Cell width of the paged arrays of term lists, each cell holding one u32 vector address.
constexpr u32 kCellule = 4;
// Passed to qel_teste_interruption on every term that somme_liste sums.
constexpr i32 kPollListe = 500;

// Sensitivity codes.
constexpr u32 kCodeTaux = 2;
// Multiplies the focused component's repair rate by kDix.
constexpr u32 kCodeReparation = 3;
// Divides the focused component's Q by kDix in rel_evalue_composant, only on an outer (not inner)
// evaluation.
constexpr u32 kCodeQ = 9;

// A probability within rounding of [0, 1] brought into it.
double borne(double p) { return std::isnan(p) ? p : std::clamp(p, 0.0, 1.0); }

// Atoms match by their data word, so any non-atom Value never matches.
bool est_predef(const Value* v, u32 k) {
  const Value* p = predef(k);
  return v->tag == qel_tag_atome && v->data == p->data;
}

// Rates after the sensitivity code of a focused component.
struct Taux {
  bool focus;
  u32 code;
  // Only a focused component with code kCodeTaux changes: a rate of 0.5 becomes 0.05. Any other
  // code, or no focus, leaves the rate as it is.
  double echec(double l) const { return focus && code == kCodeTaux ? l / kDix : l; }
  double reparation(double m) const { return focus && code == kCodeReparation ? m * kDix : m; }
};

// Steady unavailability and availability of a repairable component, with
// the limits of an infinite rate.
void stationnaire(double l, double m, double* q, double* a) {
  // Example: l = 1, m = 3 gives q = 0.25, a = 0.75. Both rates infinite reach the ratio branch and
  // give NaN.
  if (std::isinf(l) && l > 0 && std::isfinite(m)) {
    *q = 1.0;
    *a = 0.0;
  } else if (std::isinf(m) && m > 0 && std::isfinite(l)) {
    *q = 0.0;
    *a = 1.0;
  } else {
    *q = l / (l + m);
    *a = m / (l + m);
  }
}

// The default kind: non-repairable, A(0) = a0.
void non_reparable(double l, double a0, bool a_temps, double t, double* q, double* a) {
  // Without a time the steady state of a component that is never repaired is down.
  if (!a_temps) {
    *q = 1.0;
    *a = 0.0;
    return;
  }
  // For a small product with a0 = 1, q is taken as lt to avoid the cancellation of 1 - exp(-lt).
  // Example: l = 1e-9, t = 10 gives lt = 1e-8 < kPetit, so q = 1e-8. A non-finite lt gives a NaN
  // q.
  const double lt = l * t;
  *a = a0 * std::exp(-lt);
  if (!std::isfinite(lt))
    *q = std::nan("");
  else
    *q = lt < kPetit && a0 == 1.0 ? lt : 1.0 - *a;
}

// Reads P1, P2, P3 in order and stops at the first failure, leaving the later outputs unwritten.
qel_res lit3(const Modele& m, double* p1, double* p2, double* p3) {
  qel_res r = rel_lit(m.p1, p1);
  if (r == qel_res_ok) r = rel_lit(m.p2, p2);
  if (r == qel_res_ok) r = rel_lit(m.p3, p3);
  return r;
}

// Periodically tested component: P1 is the rate, P2 the test period and P3 (which must be finite)
// the first test time. Without a time, a is the mean of exp over one period. Example: x = l·tt =
// 0.1 gives a ≈ 0.9516 and q ≈ 0.0484. Below kPetit the series x/2 - x²/6 is used instead.
qel_res periodique(const Modele& m, const Taux& tx, bool a_temps, double t, double* q, double* a) {
  double l = 0, tt = 0, theta = 0;
  qel_res r = rel_lit(m.p3, &theta);
  if (r == qel_res_ok && !std::isfinite(theta)) r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = rel_lit(m.p1, &l);
  if (r == qel_res_ok) r = rel_lit(m.p2, &tt);
  if (r != qel_res_ok) return r;
  l = tx.echec(l);
  if (!a_temps) {
    const double x = l * tt;
    if (x >= kPetit) {
      *a = (1.0 - std::exp(-x)) / x;
      *q = 1.0 - *a;
    } else {
      *q = x / 2.0 - x * x / 6.0;
      *a = 1.0 - *q;
    }
    return qel_res_ok;
  }
  // Before the first test the component has run since 0. After it, the time since the last test is
  // used. Example: theta = 5, tt = 10, t = 27 gives reste = 2. At t = 25, reste is 0 and is taken
  // as the full period 10.
  if (!std::isfinite(t)) return qel_res_mauvais_type;
  double reste = t;
  if (theta < t) {
    reste = std::fmod(t - theta, tt);
    // A zero or infinite period makes fmod NaN, and both outputs are then undefined.
    if (std::isnan(reste)) {
      *q = *a = std::nan("");
      return qel_res_ok;
    }
    if (t != 0 && reste == 0) reste = tt;
  }
  non_reparable(l, 1.0, true, reste, q, a);
  return qel_res_ok;
}

// Element i of a list Value, dereferenced. Gives qel_res_hors_index past the end and
// qel_res_mauvais_type when the Value is no list.
qel_res element_reel(const Value* liste, u32 i, const Value** out) {
  Value* l = qel_arg(const_cast<Value*>(liste));
  u32 n = 0;
  if (qel_nombre_elements(l, &n) != qel_res_ok) return qel_res_mauvais_type;
  if (i >= n) return qel_res_hors_index;
  *out = qel_arg(cell(qel_cellule_element(*l, i)));
  return qel_res_ok;
}

// Any conversion failure is reported as qel_res_mauvais_type.
qel_res en_reel(const Value* v, double* d) {
  qel_res r = qel_valeur_en_reel(qel_arg(const_cast<Value*>(v)), d);
  return r == qel_res_ok ? r : qel_res_mauvais_type;
}

// P1 is the inner kind, rounded to the nearest integer. An inner kind of 9 gives NaN rather than
// nesting. P2 is the list [t1, t2] and P3 the three inner parameters. The inner model always runs
// at time u, with inner true, so that kCodeQ is applied once, by the outer call.
qel_res phase(const Modele& m, i32 k, u32 code, bool a_temps, double t, double* q, double* a) {
  i32 inner_sorte = 0;
  qel_res r =
      qel_valeur_en_entier(qel_arg(const_cast<Value*>(m.p1)), &inner_sorte, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  if (inner_sorte == 9) {
    *q = *a = std::nan("");
    return qel_res_ok;
  }
  const Value *v1 = nullptr, *v2 = nullptr;
  const Value* p[3] = {};
  double t1 = 0, t2 = 0;
  r = element_reel(m.p2, 0, &v1);
  if (r == qel_res_ok) r = element_reel(m.p2, 1, &v2);
  for (u32 i = 0; i < 3 && r == qel_res_ok; ++i) r = element_reel(m.p3, i, &p[i]);
  if (r == qel_res_ok) r = en_reel(v1, &t1);
  if (r == qel_res_ok) r = en_reel(v2, &t2);
  if (r != qel_res_ok) return r;
  double u = t2;
  // With a time, u is the time spent in the window, held at t2 past it. Example: t1 = 2, t2 = 8
  // gives u = 3 at t = 5 and u = 8 at t = 10. Without a time, u is t2.
  if (a_temps) {
    if (!std::isfinite(t)) return qel_res_mauvais_type;
    u = t <= t1 ? 0.0 : (t < t2 ? t - t1 : t2);
  }
  const Modele interne{inner_sorte, p[0], p[1], p[2]};
  return rel_evalue_composant(interne, true, k, code, true, u, q, a);
}

// Kind -1 (a free kind cell) and every unlisted kind fall to the default, non-repairable model.
qel_res par_sorte(const Modele& m, const Taux& tx, bool a_temps, double t, double* q, double* a) {
  double p1 = 0, p2 = 0, p3 = 0;
  switch (m.sorte) {
    // Kind 1: Q is P1 itself.
    case 1: {
      const qel_res r = rel_lit(m.p1, q);
      *a = 1.0 - *q;
      return r;
    }
    // Kinds 2 and 3 take the steady state from the rates. Kind 3 stays steady even with a time.
    case 2:
    case 3: {
      qel_res r = rel_lit(m.p1, &p1);
      if (r == qel_res_ok) r = rel_lit(m.p2, &p2);
      if (r != qel_res_ok) return r;
      double qi = 0, ai = 0;
      stationnaire(tx.echec(p1), tx.reparation(p2), &qi, &ai);
      *q = qi;
      *a = ai;
      // Kind 2 at time t moves from its initial Q (P3) toward the steady Q. Example: l = 1, m = 3,
      // P3 = 0 gives q = 0.25·(1 - e^(-4t)).
      if (m.sorte == 3 || !a_temps) return qel_res_ok;
      r = rel_lit(m.p3, &p3);
      if (r != qel_res_ok) return r;
      const double e = std::exp(-(tx.echec(p1) + tx.reparation(p2)) * t);
      *q = qi * (1.0 - e) + p3 * e;
      *a = 1.0 - *q;
      return qel_res_ok;
    }
    // Kind 4: P1 is the scale, P2 the shape and P3 the location. In steady state the component is
    // down.
    case 4: {
      const qel_res r = lit3(m, &p1, &p2, &p3);
      if (r != qel_res_ok) return r;
      if (!a_temps) {
        *q = 1.0;
        *a = 0.0;
      } else {
        // Before its location the part has not begun to wear: it is up, as
        // the Weibull law with a location says (the bare formula would give
        // a power of a negative time).
        *a = t <= p3 ? 1.0 : std::exp(-std::pow((t - p3) / p1, p2));
        *q = 1.0 - *a;
      }
      return qel_res_ok;
    }
    case 5:
      return periodique(m, tx, a_temps, t, q, a);
    case 6:
      *q = *a = std::nan("");
      return qel_res_ok;
    // Kind 7 ignores the time: a = exp(-l·P2) - P3. Example: l = 0.1, P2 = 2, P3 = 0.01 gives a ≈
    // 0.8087.
    case 7: {
      const qel_res r = lit3(m, &p1, &p2, &p3);
      *a = std::exp(-tx.echec(p1) * p2) - p3;
      *q = 1.0 - *a;
      return r;
    }
    // Kind 8 ignores the time. P1 is scaled as a repair rate and q = exp(-P1·P2).
    case 8: {
      qel_res r = rel_lit(m.p1, &p1);
      if (r == qel_res_ok) r = rel_lit(m.p2, &p2);
      *q = std::exp(-tx.reparation(p1) * p2);
      *a = 1.0 - *q;
      return r;
    }
    // Default: P1 is the failure rate and P2 the availability at time 0.
    default: {
      qel_res r = rel_lit(m.p1, &p1);
      if (r == qel_res_ok) r = rel_lit(m.p2, &p2);
      if (r == qel_res_ok) non_reparable(tx.echec(p1), p2, a_temps, t, q, a);
      return r;
    }
  }
}

}  // namespace

// ---- Extended reals ----

qel_res rel_lit(const Value* v0, double* out) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  // Only the three predefined atoms are read. Any other atom, like any Value that is not a real,
  // gives qel_res_mauvais_type.
  if (v->tag == qel_tag_atome) {
    if (est_predef(v, kPredefIndefini))
      *out = std::nan("");
    else if (est_predef(v, kPredefPlusInfini))
      *out = INFINITY;
    else if (est_predef(v, kPredefMoinsInfini))
      *out = -INFINITY;
    else
      return qel_res_mauvais_type;
    return qel_res_ok;
  }
  const qel_res r = qel_valeur_en_reel(v, out);
  return r == qel_res_ok ? r : qel_res_mauvais_type;
}

qel_res rel_unifie(Value* slot, double d) {
  slot = qel_arg(slot);
  // A finite d binds a real. NaN binds the undefined atom, and an infinite d binds the infinity
  // atom of its sign.
  if (std::isfinite(d)) return qel_unifie_reel(kCtx, slot, d);
  const u32 k = std::isnan(d) ? kPredefIndefini : (d > 0 ? kPredefPlusInfini : kPredefMoinsInfini);
  return unify(kCtx, predef(k), slot);
}

qel_res rel_pose(Value* stored, double d) {
  // The old binding is released first so that the slot can take the new value.
  release_value(stored);
  return rel_unifie(stored, d);
}

bool rel_probabilite_valide(double d) {
  // Example: -1e-13 passes and is later clamped to 0, while 1.1 is refused. NaN always passes.
  return std::isnan(d) || (d >= -kTolerance && d <= 1.0 + kTolerance);
}

// ---- Term lists ----

namespace {

// A TermVector: a header word, then the term flat (n bytes) when the
// header is kPlat, else as its header's count of sparse literals. A vector
// of n bytes per term made every list cost terms x components (a series of
// 10 000 components took 100 MB and most of a second to prepare); the
// vectors never leave this module, and every reader below gives the same
// terms in the same order whichever form a vector has.
constexpr u32 kPlat = 0x80000000u;
// Size of the header word and of each sparse literal.
constexpr u32 kMot = 4;

// The header is read by memcpy, with no alignment assumed.
u32 en_tete(u32 vecteur) {
  u32 h = 0;
  memcpy(&h, at<u8>(vecteur), kMot);
  return h;
}

// Appends a vector for a term of m literals, given flat (octets) or sparse
// (lits), to the paged array; flat when n bytes are no more than the
// literals' words.
qel_res ajoute_vecteur(u32 tableau, u32 n, u32 m, const i8* octets, const i32* lits) {
  // Flat when the term's bytes are no more than its literal words. Example: n = 10, m = 3 gives 10
  // <= 12, so flat. n = 100, m = 3 gives a sparse body of 12 bytes. The kPlat header keeps its
  // high bit clear of any literal count.
  const bool plat = n <= kMot * m;
  const u32 corps = plat ? n : kMot * m;
  u32 vecteur = 0;
  const qel_res r = block_alloc(&vecteur, 1, static_cast<i32>(kMot + corps), 0);
  if (r != qel_res_ok) return r;
  u8* p = at<u8>(vecteur);
  const u32 h = plat ? kPlat : m;
  memcpy(p, &h, kMot);
  i8* o = reinterpret_cast<i8*>(p + kMot);
  if (plat && octets) {
    memcpy(o, octets, n);
  } else if (plat) {
    memset(o, 0, n);
    for (u32 j = 0; j < m; ++j) {
      QEL_ASSERT(lits[j] != 0 && rel_composant(lits[j]) < n);
      o[rel_composant(lits[j])] = lits[j] > 0 ? 1 : -1;
    }
  } else if (lits) {
    memcpy(o, lits, corps);
  } else {
    // Sparse from bytes: the scan by increasing k keeps the literals in component order, as
    // TermesCreux requires.
    u32 j = 0;
    for (u32 k = 0; k < n; ++k) {
      if (!octets[k]) continue;
      const i32 x = octets[k] > 0 ? static_cast<i32>(k + 1) : -static_cast<i32>(k + 1);
      memcpy(o + kMot * j++, &x, kMot);
    }
  }
  // The address goes into the next free cell, then the count grows; ecrit sized the array for
  // every term.
  PagedArrayHeader* t = at<PagedArrayHeader>(tableau);
  *at<u32>(qel_element_tableau(tableau, t->count)) = vecteur;
  ++t->count;
  return qel_res_ok;
}

// Makes a list of `count` vectors, term i added by ajoute(tableau, i).
template <class Ajoute>
qel_res ecrit(u32 count, u32* liste, Ajoute ajoute) {
  *liste = 0;
  u32 tableau = 0;
  // An empty list still gets an array with room for one cell.
  qel_res r = qel_cree_tableau_pages(&tableau, kCellule, count ? count : 1);
  if (r != qel_res_ok) return r;
  // The count is reset because ajoute_vecteur appends at the current count.
  at<PagedArrayHeader>(tableau)->count = 0;
  for (u32 i = 0; i < count && r == qel_res_ok; ++i) r = ajoute(tableau, i);
  // On failure the vectors already appended and the array are freed, and *liste stays 0.
  if (r != qel_res_ok) {
    rel_libere_termes(&tableau);
    return r;
  }
  *liste = tableau;
  return qel_res_ok;
}

}  // namespace

// A zero list reads as no terms while keeping n. The resize zero-fills, so a sparse vector only
// needs to set its literals.
void rel_lit_termes(u32 liste, u32 n, Termes* out) {
  out->n = n;
  out->octets.clear();
  if (!liste) return;
  const u32 count = at<PagedArrayHeader>(liste)->count;
  out->octets.resize(static_cast<size_t>(count) * n);
  for (u32 i = 0; i < count; ++i) {
    const u32 vecteur = *at<u32>(qel_element_tableau(liste, i));
    const u32 h = en_tete(vecteur);
    const u8* corps = at<u8>(vecteur) + kMot;
    i8* v = out->terme(i);
    if (h == kPlat) {
      if (n) memcpy(v, corps, n);
      continue;
    }
    for (u32 j = 0; j < h; ++j) {
      i32 x = 0;
      memcpy(&x, corps + kMot * j, kMot);
      QEL_ASSERT(x != 0 && rel_composant(x) < n);
      v[rel_composant(x)] = x > 0 ? 1 : -1;
    }
  }
}

// Flat vectors are turned into literals by increasing component. Sparse vectors are copied as
// stored, and ferme closes each term.
void rel_lit_termes_creux(u32 liste, u32 n, TermesCreux* out) {
  out->n = n;
  out->debuts.assign(1, 0);
  out->litteraux.clear();
  if (!liste) return;
  const u32 count = at<PagedArrayHeader>(liste)->count;
  out->debuts.reserve(static_cast<size_t>(count) + 1);
  for (u32 i = 0; i < count; ++i) {
    const u32 vecteur = *at<u32>(qel_element_tableau(liste, i));
    const u32 h = en_tete(vecteur);
    const u8* corps = at<u8>(vecteur) + kMot;
    if (h == kPlat) {
      const i8* v = reinterpret_cast<const i8*>(corps);
      for (u32 k = 0; k < n; ++k)
        if (v[k])
          out->litteraux.push_back(v[k] > 0 ? static_cast<i32>(k + 1) : -static_cast<i32>(k + 1));
    } else {
      const size_t d = out->litteraux.size();
      out->litteraux.resize(d + h);
      if (h) memcpy(out->litteraux.data() + d, corps, kMot * h);
    }
    out->ferme();
  }
}

qel_res rel_ecrit_termes(const Termes& t, u32* liste) {
  return ecrit(t.nombre(), liste, [&t](u32 tableau, u32 i) {
    const i8* v = t.terme(i);
    // m, the count of nonzero bytes, decides the stored form.
    const u32 m = static_cast<u32>(t.n - std::count(v, v + t.n, 0));
    return ajoute_vecteur(tableau, t.n, m, v, nullptr);
  });
}

qel_res rel_ecrit_termes_creux(const TermesCreux& t, u32* liste) {
  return ecrit(t.nombre(), liste, [&t](u32 tableau, u32 i) {
    const u32 m = static_cast<u32>(t.fin(i) - t.debut(i));
    return ajoute_vecteur(tableau, t.n, m, nullptr, t.debut(i));
  });
}

// Zero cells are skipped, and the array is freed after its vectors.
void rel_libere_termes(u32* liste) {
  if (!*liste) return;
  const u32 n = at<PagedArrayHeader>(*liste)->count;
  for (u32 i = 0; i < n; ++i) {
    const u32 vecteur = *at<u32>(qel_element_tableau(*liste, i));
    if (vecteur) block_free(vecteur);
  }
  qel_libere_tableau_pages(*liste);
  *liste = 0;
}

// Only the main list has its disjoint products made. The remainder list returns at once.
qel_res rel_choisit_liste(const Value* atome, u32** liste) {
  const qel_res r = rel_choisit_liste_differee(atome, liste);
  if (r != qel_res_ok || *liste != &numerique_etat()->principale) return r;
  return rel_principale_disjointe();
}

qel_res rel_choisit_liste_differee(const Value* atome, u32** liste) {
  const Value* v = qel_arg(const_cast<Value*>(atome));
  NumericState* e = numerique_etat();
  if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (v->data == e->atomes[kNaListePrincipale].data) {
    *liste = &e->principale;
  } else if (v->data == e->atomes[kNaListeReste].data) {
    *liste = &e->reste;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// ---- Components ----

bool rel_indice_composant(const Value* atome, u32* k) {
  // The atom is tested as given, not dereferenced. A linear scan returns the first matching
  // variable.
  const NumericState* e = numerique_etat();
  u32 n = 0;
  if (atome->tag != qel_tag_atome || qel_nombre_elements_liste(&e->variables, &n) != qel_res_ok)
    return false;
  for (u32 i = 0; i < n; ++i) {
    const Value* v = qel_arg(cell(qel_cellule_element(e->variables, i)));
    if (v->tag == qel_tag_atome && v->data == atome->data) {
      *k = i;
      return true;
    }
  }
  return false;
}

Value* rel_cellule(ListeComposant l, u32 k) {
  return cell(qel_cellule_element(numerique_etat()->composants[l], k));
}
Value* rel_p1(u32 k) { return rel_cellule(kLcParam1, k); }
// A nonzero layout swaps where P2 and P3 are stored: in layout 1, P2 is read from kLcParam3.
Value* rel_p2(u32 k) {
  return rel_cellule(numerique_etat()->disposition ? kLcParam3 : kLcParam2, k);
}
Value* rel_p3(u32 k) {
  return rel_cellule(numerique_etat()->disposition ? kLcParam2 : kLcParam3, k);
}

// Goes through rel_p2, so it follows the layout.
qel_res rel_taux_reparation(u32 k, double* mu) { return rel_lit(rel_p2(k), mu); }

void rel_parametres_changes() {
  NumericState* e = numerique_etat();
  // Four measure flags are cleared, and three stored result Values are released.
  constexpr u32 kMesures = kNumFrequence | kNumTempsMarche | kNumTempsArret | kNumImportance;
  e->drapeaux &= ~kMesures;
  release_value(&e->resultats[kRsFrequence]);
  release_value(&e->resultats[kRsTempsMarche]);
  release_value(&e->resultats[kRsTempsArret]);
}

qel_res rel_evalue_composant(const Modele& m, bool inner, i32 k, u32 code, bool a_temps, double t,
                             double* q, double* a) {
  const NumericState* e = numerique_etat();
  // Focus needs a real index equal to the focused one; k = -1 never matches.
  const bool focus = k >= 0 && k == e->focus;
  const Taux tx{focus, code};
  qel_res r =
      m.sorte == 9 ? phase(m, k, code, a_temps, t, q, a) : par_sorte(m, tx, a_temps, t, q, a);
  if (r != qel_res_ok) return r;
  // Skipped on inner calls so a phase model's Q is divided once. For example, 0.2 becomes 0.02
  // with a = 0.98.
  if (focus && code == kCodeQ && !inner) {
    *q = *q / kDix;
    *a = 1.0 - *q;
  }
  // Parameters that put a probability outside [0, 1] (a kind-7 offset
  // above its exponential, a fixed probability above 1) describe no
  // component: they are refused rather than answered.
  if (!rel_probabilite_valide(*q) || !rel_probabilite_valide(*a)) return qel_res_mauvaise_sorte;
  *q = borne(*q);
  *a = borne(*a);
  return qel_res_ok;
}

namespace {

// An unbound kind cell reads as -1, which par_sorte treats as the default kind.
qel_res sorte_de(u32 k, i32* sorte) {
  const Value* v = qel_arg(rel_cellule(kLcSorte, k));
  if (v->tag == qel_tag_libre) {
    *sorte = -1;
    return qel_res_ok;
  }
  return qel_valeur_en_entier(v, sorte, qel_arrondi_proche);
}

// What 1700 leaves: the default kind, an undefined failure rate and a Q
// that is a number (439 in layout 1 leaves Q undefined but for kind 2).
bool probabilite_fixee(u32 k, i32 sorte) {
  // The kind cell must be unbound, P1 must read as NaN, and the stored Q must be a real.
  double l = 0;
  const Value* q = qel_arg(rel_cellule(kLcQinf, k));
  return sorte == -1 && rel_lit(rel_p1(k), &l) == qel_res_ok && std::isnan(l) &&
         q->tag == qel_tag_reel;
}

// A literal pair of a plain component in layout 0.
qel_res plain_couche0(u32 k, const Evaluation& ev, double* bas, double* haut) {
  // Stored steady Q and A are used. The rates are read only when the component is focused with a
  // nonzero code, or when a time is asked. P3 is read only for a time.
  const NumericState* e = numerique_etat();
  double l = 0, m = 0, x = 0, qi = 0, ai = 0;
  qel_res r = rel_lit(rel_cellule(kLcQinf, k), &qi);
  if (r == qel_res_ok) r = rel_lit(rel_cellule(kLcAinf, k), &ai);
  if (r != qel_res_ok) return r;
  const bool focus = ev.code != 0 && static_cast<i32>(k) == e->focus;
  if (focus || ev.mode_temps == 1) {
    r = rel_lit(rel_p1(k), &l);
    if (r == qel_res_ok) r = rel_lit(rel_p2(k), &m);
    if (r == qel_res_ok && ev.mode_temps == 1) r = rel_lit(rel_p3(k), &x);
    if (r != qel_res_ok) return r;
  }
  if (focus) {
    const Taux tx{true, ev.code};
    l = tx.echec(l);
    m = tx.reparation(m);
    stationnaire(l, m, &qi, &ai);
  }
  double transitoire = 0.0;
  // The transient is skipped when a rate is infinite. Example: qi = 0.25, x = 1, l + m = 4, t = 0
  // gives bas = 0 and haut = 0.5.
  if (ev.mode_temps == 1 && std::isfinite(l) && std::isfinite(m))
    transitoire = qi * x * std::exp(-(l + m) * ev.t);
  *bas = qi - transitoire;
  *haut = ai + transitoire;
  return qel_res_ok;
}

qel_res composant(u32 k, const Evaluation& ev, double* bas, double* haut) {
  const NumericState* e = numerique_etat();
  // Layout 1 evaluates the component models. Layout 0 uses stored values, or the procedures when
  // ev.procedure is set.
  if (e->disposition == 1) {
    i32 sorte = 0;
    const qel_res r = sorte_de(k, &sorte);
    if (r != qel_res_ok) return r;
    Modele m{sorte, rel_p1(k), rel_p2(k), rel_p3(k)};
    // A component given a fixed probability (1700) keeps the default kind,
    // which this layout reads as non-repairable: always down in steady
    // state. It is read as the fixed-probability kind with its stored Q,
    // as in layout 0.
    if (probabilite_fixee(k, sorte)) m = {1, rel_cellule(kLcQinf, k), m.p2, m.p3};
    // The steady-state pass uses the steady rows of the models (time 0
    // would be the state at start, not the steady state).
    return rel_evalue_composant(m, false, static_cast<i32>(k), ev.code, ev.mode_temps == 1, ev.t,
                                bas, haut);
  }
  // Procedure path: index 0 fills bas and index 1 fills haut. Only the focused component gets the
  // code, and focus here does not need a nonzero code.
  if (!ev.procedure) return plain_couche0(k, ev, bas, haut);
  const Value* objet = cell(qel_cellule_element(e->variables, k));
  const bool focus = static_cast<i32>(k) == e->focus;
  const u32 code = focus ? ev.code : 0;
  qel_res r =
      rel_disponibilite_composants(0, objet, ev.exclus, ev.mode_temps == 1, ev.t, code, bas);
  if (r == qel_res_ok)
    r = rel_disponibilite_composants(1, objet, ev.exclus, ev.mode_temps == 1, ev.t, code, haut);
  return r;
}

}  // namespace

namespace {

// The literal probabilities of the components marked used.
qel_res literaux_utilises(const std::vector<u8>& utilise, const Evaluation& ev, Literaux* out) {
  // Unused components keep 1.0 on both sides, which leaves every product unchanged. The first
  // failing component stops the fill.
  const u32 n = static_cast<u32>(utilise.size());
  out->bas.assign(n, 1.0);
  out->haut.assign(n, 1.0);
  for (u32 k = 0; k < n; ++k) {
    if (!utilise[k]) continue;
    const qel_res r = composant(k, ev, &out->bas[k], &out->haut[k]);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

}  // namespace

// Every term is scanned across all n components to mark the components in use.
qel_res rel_literaux(const Termes& termes, const Evaluation& ev, Literaux* out) {
  const u32 n = termes.n;
  std::vector<u8> utilise(n, 0);
  for (u32 i = 0; i < termes.nombre(); ++i)
    for (u32 k = 0; k < n; ++k)
      if (termes.terme(i)[k]) utilise[k] = 1;
  return literaux_utilises(utilise, ev, out);
}

qel_res rel_literaux_creux(const TermesCreux& termes, const Evaluation& ev, Literaux* out) {
  std::vector<u8> utilise(termes.n, 0);
  // Each literal marks its component.
  for (const i32 x : termes.litteraux) utilise[rel_composant(x)] = 1;
  return literaux_utilises(utilise, ev, out);
}

void rel_complementaires(double bas, double haut, long double* b, long double* h) {
  // Example: bas = 1e-20, haut = 1.0 gives b = 1e-20 and h = 1 - 1e-20 in long double, keeping the
  // small side exact.
  if (bas <= haut) {
    *b = bas;
    *h = 1.0L - *b;
  } else {
    *h = haut;
    *b = 1.0L - *h;
  }
}

double rel_probabilite_terme(const Literaux& l, const i8* terme, u32 n) {
  double p = 1.0;
  for (u32 k = 0; k < n; ++k) {
    if (terme[k] < 0) p *= l.bas[k];
    if (terme[k] > 0) p *= l.haut[k];
  }
  return p;
}

namespace {

// Indexed by mode, with entry 0 unused. Modes 1 to 3 apply no code. Modes 4, 5 and 8 give
// kCodeTaux, kCodeReparation and kCodeQ.
constexpr u32 kCodesModes[] = {0, 0, 0, 0, 2, 3, 5, 7, 9};

// The sum adds the term probabilities, so it equals the list's probability only when the terms
// exclude one another.
qel_res somme_liste(const Termes& termes, const Evaluation& ev, double* s) {
  Literaux l;
  qel_res r = rel_literaux(termes, ev, &l);
  if (r != qel_res_ok) return r;
  *s = 0.0;
  for (u32 i = 0; i < termes.nombre(); ++i) {
    *s += rel_probabilite_terme(l, termes.terme(i), termes.n);
    r = qel_teste_interruption(kPollListe);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// The availability and unavailability of a probability sum by the sign.
qel_res pose_paire(Value* dispo, Value* indispo, double s) {
  // A negative sign means s sums failure: s = 0.02 stores availability 0.98 and unavailability
  // 0.02.
  const bool panne = numerique_etat()->signe < 0;
  const qel_res r = rel_pose(dispo, panne ? 1.0 - s : s);
  return r == qel_res_ok ? rel_pose(indispo, panne ? s : 1.0 - s) : r;
}

}  // namespace

qel_res rel_evalue_liste(u32 mode, const Termes& termes, bool a_temps, double t,
                         const Value* exclus) {
  // Modes 3, 6 and 7 use procedures and have no steady pass, so s0 stays 0.0 when stored. The
  // timed pass uses time mode 1.
  if (mode < 1 || mode > 8) return qel_res_mauvaise_sorte;
  const bool procedure = mode == 3 || mode == 6 || mode == 7;
  NumericState* e = numerique_etat();
  double s0 = 0.0, s1 = 0.0;
  qel_res r = qel_res_ok;
  if (!procedure) r = somme_liste(termes, {0, 0.0, false, exclus, kCodesModes[mode]}, &s0);
  if (r == qel_res_ok && a_temps)
    r = somme_liste(termes, {1, t, procedure, exclus, kCodesModes[mode]}, &s1);
  if (r != qel_res_ok) return r;
  const bool premier = mode == 1;
  // Mode 1 writes the first set of results, every other mode the second.
  const u32 d = premier ? kRsDispo : kRsDispo2, q = premier ? kRsIndispo : kRsIndispo2;
  const u32 dt = premier ? kRsDispoT : kRsDispo2T, qt = premier ? kRsIndispoT : kRsIndispo2T;
  r = pose_paire(&e->resultats[d], &e->resultats[q], s0);
  if (r == qel_res_ok && a_temps) r = pose_paire(&e->resultats[dt], &e->resultats[qt], s1);
  return r;
}

// Writes only the steady pair of the first set, following the sign as pose_paire does.
qel_res rel_pose_disponibilite(double s) {
  NumericState* e = numerique_etat();
  return pose_paire(&e->resultats[kRsDispo], &e->resultats[kRsIndispo], s);
}
