// Component parameters (439, 1700, 1605), one component model (2343) and the
// evaluations of a term list (442, 1606, 1683).
#include <cmath>

#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_bdd.h"
#include "reasoning/reliability_core.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr i32 kSorteParDefaut = -1;
constexpr i32 kSorteReparable = 2;
constexpr u32 kArrondiProche = qel_arrondi_proche;

qel_res indice(Value* v, u32* k) {
  i32 i = 0;
  const qel_res r = qel_valeur_en_entier(qel_arg(v), &i, kArrondiProche);
  if (r != qel_res_ok) return r;
  if (i < 0) return qel_res_hors_index;
  if (i >= numerique_etat()->n) return qel_res_mauvais_type;
  *k = static_cast<u32>(i);
  return qel_res_ok;
}

// Unifies a parameter into a cell: a number as a real, an extended-real
// atom as it is; 10 for anything else.
qel_res range(Value* cellule, Value* p) {
  p = qel_arg(p);
  double d = 0;
  const qel_res r = rel_lit(p, &d);
  if (r != qel_res_ok) return r;
  if (p->tag == qel_tag_atome) return unify(kCtx, p, cellule);
  return qel_unifie_reel(kCtx, cellule, d);
}

// A rate below 0 (minus infinity included); anything else, a Value that is
// no extended real too, is left to the storing step.
bool negatif(Value* p) {
  double d = 0;
  return rel_lit(p, &d) == qel_res_ok && d < 0;
}

qel_res derive(u32 k) {
  double l = 0, m = 0;
  qel_res r = rel_lit(rel_p1(k), &l);
  if (r == qel_res_ok) r = rel_lit(rel_p2(k), &m);
  if (r != qel_res_ok) return r;
  double q = 0, a = 0;
  if (std::isinf(l) && l > 0 && std::isfinite(m)) {
    q = 1.0;
    a = 0.0;
  } else if (std::isinf(m) && m > 0 && std::isfinite(l)) {
    // An infinite repair rate repairs at once: always up (the quotient
    // would leave the availability undefined).
    q = 0.0;
    a = 1.0;
  } else {
    q = l / (l + m);
    a = m / (l + m);
  }
  r = rel_unifie(rel_cellule(kLcQinf, k), q);
  return r == qel_res_ok ? rel_unifie(rel_cellule(kLcAinf, k), a) : r;
}

qel_res indefini(ListeComposant l, u32 k) {
  return unify(kCtx, predef(kPredefIndefini), rel_cellule(l, k));
}

qel_res declare(Value* vk, i32 sorte, Value* p1, Value* p2, Value* p3) {
  u32 k = 0;
  qel_res r = indice(vk, &k);
  if (r != qel_res_ok) return r;
  const bool couche1 = numerique_etat()->disposition == 1;
  const bool repare = !couche1 || sorte == kSorteReparable;
  // A negative rate describes no component: its steady values would lie
  // outside [0, 1] (an infinite availability for -1 and 1). Refused before
  // anything is stored, so that the component keeps its earlier values.
  if (repare && (negatif(p1) || negatif(p2))) return qel_res_mauvaise_sorte;
  r = range(rel_cellule(kLcParam1, k), p1);
  if (r == qel_res_ok) r = qel_unifie_entier(kCtx, rel_cellule(kLcSorte, k), sorte);
  if (r == qel_res_ok) r = range(rel_cellule(couche1 ? kLcParam2 : kLcParam3, k), p3);
  if (r == qel_res_ok) r = range(rel_cellule(couche1 ? kLcParam3 : kLcParam2, k), p2);
  if (r != qel_res_ok) return r;
  rel_parametres_changes();
  if (repare) return derive(k);
  r = indefini(kLcQinf, k);
  return r == qel_res_ok ? indefini(kLcAinf, k) : r;
}

qel_res lie(ListeComposant l, u32 k, double d) {
  Value* c = rel_cellule(l, k);
  release_value(c);
  return rel_unifie(c, d);
}

qel_res unifie_liste_dispo(Value* dispo) {
  return unify(kCtx, &numerique_etat()->resultats[kRsDispo], qel_arg(dispo));
}

}  // namespace

qel_res numerique_composant(Value* k, Value* p1, Value* p2, Value* p3) {
  return declare(k, kSorteParDefaut, p1, p2, p3);
}

qel_res numerique_composant_sorte(Value* k, Value* sorte, Value* p1, Value* p2, Value* p3) {
  i32 s = 0;
  qel_res r = qel_valeur_en_entier(qel_arg(sorte), &s, kArrondiProche);
  return r == qel_res_ok ? declare(k, s, p1, p2, p3) : r;
}

qel_res numerique_taux(Value* vk, Value* vq) {
  u32 k = 0;
  double q = 0;
  qel_res r = indice(vk, &k);
  if (r == qel_res_ok) r = rel_lit(vq, &q);
  if (r != qel_res_ok) return r;
  // A probability above 1 or below 0 would give an availability outside
  // [0, 1]: refused.
  if (!rel_probabilite_valide(q)) return qel_res_mauvaise_sorte;
  const double nan = std::nan("");
  r = lie(kLcParam1, k, nan);
  if (r == qel_res_ok) r = lie(kLcParam3, k, nan);
  if (r == qel_res_ok) {
    release_value(rel_cellule(kLcSorte, k));
    r = qel_unifie_entier(kCtx, rel_cellule(kLcSorte, k), kSorteParDefaut);
  }
  if (r == qel_res_ok) r = lie(kLcParam2, k, nan);
  if (r == qel_res_ok) r = lie(kLcQinf, k, q);
  if (r == qel_res_ok) r = lie(kLcAinf, k, 1.0 - q);
  rel_parametres_changes();
  return r;
}

qel_res numerique_probabilite(Value* vk, Value* vp) {
  u32 k = 0;
  double p = 0;
  qel_res r = indice(vk, &k);
  if (r != qel_res_ok) return r;
  if (qel_valeur_en_reel(qel_arg(vp), &p) != qel_res_ok) return qel_res_mauvais_type;
  return lie(kLcProbabilite, k, p);
}

qel_res numerique_sensibilite(Value* sorte, Value* temps, Value* p1, Value* p2, Value* p3, Value* a,
                              Value* q) {
  i32 s = 0;
  qel_res r = qel_valeur_en_entier(qel_arg(sorte), &s, kArrondiProche);
  if (r != qel_res_ok) return r;
  const Value* t = qel_arg(temps);
  bool a_temps = true;
  double td = 0;
  if (t->tag == qel_tag_atome) {
    if (t->data != predef(kPredefPlusInfini)->data) {
      r = unify(kCtx, predef(kPredefIndefini), qel_arg(a));
      return unify(kCtx, predef(kPredefIndefini), qel_arg(q));
    }
    a_temps = false;
  } else if (qel_valeur_en_reel(t, &td) != qel_res_ok) {
    return qel_res_mauvais_type;
  }
  double qd = 0, ad = 0;
  r = rel_evalue_composant({s, qel_arg(p1), qel_arg(p2), qel_arg(p3)}, false, -1, 0, a_temps, td,
                           &qd, &ad);
  if (r == qel_res_ok) r = rel_unifie(a, ad);
  return r == qel_res_ok ? rel_unifie(q, qd) : r;
}

namespace {

// The steady availability of a main list whose disjoint products are still
// to be made: the probability of the union of its terms, read from their
// decision diagram, is the sum over those products up to roundings. Where
// that route cannot answer (parameters the products might not read, a
// diagram past its bound), the products are made and summed.
qel_res evalue_differee(const Value* vide) {
  NumericState* e = numerique_etat();
  TermesCreux c;
  rel_lit_termes_creux(e->principale, static_cast<u32>(e->n), &c);
  Literaux l;
  double s = 0.0;
  qel_res r = rel_literaux_creux(c, {0, 0.0, false, vide, 0}, &l);
  if (r == qel_res_ok) r = rel_bdd_probabilite(c, l, &s);
  if (r == qel_res_ok) return rel_pose_disponibilite(s);
  if (r == qel_res_interruption) return r;
  r = rel_principale_disjointe();
  if (r != qel_res_ok) return r;
  Termes t;
  rel_lit_termes(e->principale, static_cast<u32>(e->n), &t);
  return rel_evalue_liste(1, t, false, 0.0, vide);
}

}  // namespace

qel_res numerique_evalue(Value* liste, Value* dispo) {
  u32* l = nullptr;
  qel_res r = rel_choisit_liste_differee(liste, &l);
  if (r != qel_res_ok) return r;
  NumericState* e = numerique_etat();
  Value vide = kFreeValue;
  r = qel_liste_vide(kCtx, &vide);
  if (r == qel_res_ok && l == &e->principale && e->differe) {
    r = evalue_differee(&vide);
  } else if (r == qel_res_ok) {
    Termes t;
    // An absent remainder is an empty list.
    rel_lit_termes(*l, static_cast<u32>(e->n), &t);
    r = rel_evalue_liste(1, t, false, 0.0, &vide);
  }
  release_value(&vide);
  return r == qel_res_ok ? unifie_liste_dispo(dispo) : r;
}

qel_res numerique_evalue_reste(Value* liste, Value* somme) {
  const NumericState* e = numerique_etat();
  if ((e->drapeaux & (kNumPrepare | kNumDisjoints)) != (kNumPrepare | kNumDisjoints))
    return qel_res_mauvaise_sorte;
  u32* l = nullptr;
  qel_res r = rel_choisit_liste(liste, &l);
  if (r != qel_res_ok) return r;
  Termes t;
  rel_lit_termes(*l, static_cast<u32>(e->n), &t);
  std::vector<double> p(t.n, 0.0);
  std::vector<u8> lu(t.n, 0);
  double s = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) {
    double produit = 1.0;
    for (u32 k = 0; k < t.n; ++k) {
      const i8 b = t.terme(i)[k];
      if (!b) continue;
      if (!lu[k]) {
        const Value* c = qel_arg(rel_cellule(kLcProbabilite, k));
        if (c->tag != qel_tag_reel) return qel_res_mauvais_type;
        p[k] = *at<double>(c->data);
        lu[k] = 1;
      }
      produit *= b < 0 ? p[k] : 1.0 - p[k];
    }
    s += produit;
  }
  return qel_unifie_reel(kCtx, qel_arg(somme), s);
}

qel_res numerique_evalue_temps(Value* liste, Value* ratio) {
  u32* l = nullptr;
  // The ratio reads the parameters only, never the products.
  qel_res r = rel_choisit_liste_differee(liste, &l);
  if (r != qel_res_ok) return r;
  const NumericState* e = numerique_etat();
  if (l == &numerique_etat()->reste) return qel_unifie_reel(kCtx, qel_arg(ratio), 0.0);
  double s1 = 0.0, s2 = 0.0;
  for (i32 k = 0; k < e->n; ++k) {
    double lambda = 0, mu = 0;
    r = rel_lit(rel_p1(static_cast<u32>(k)), &lambda);
    // The repair rate is P2 in either layout (in layout 1 the second list
    // holds P3).
    if (r == qel_res_ok) r = rel_taux_reparation(static_cast<u32>(k), &mu);
    if (r != qel_res_ok) return r;
    s1 += lambda;
    s2 += lambda / mu;
  }
  return rel_unifie(ratio, s2 / s1);
}
