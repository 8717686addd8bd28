// Procedure-defined components: parameters from script procedures, Weibull
// hazard, reliability and availability with renewal at every test.
#include "reasoning/reliability_procedures.h"

#include <cmath>

#include "engine/interp/call_object.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "reasoning/reliability_core.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr double kDix = 10.0;
constexpr u32 kCodeEchelle = 5;
constexpr u32 kCodeReparation = 7;
constexpr u32 kProcedures = 4;
constexpr double kLongMax = 2147483647.0;

struct Sous {
  double beta = 0, eta = 0, intervalle = 0, mu = 0;
  double t_prime = 0;  // time since the last test
};

qel_res appelle(u32 i, const Value* c, double* out) {
  NumericState* e = numerique_etat();
  Value resultat = kFreeValue;
  Value* args[2] = {const_cast<Value*>(c), &resultat};
  qel_res r = qel_call_object_function(kCtx, &e->atomes2[kNaProcedure2101 + i], 2, args, nullptr);
  if (r == qel_res_ok && qel_valeur_en_reel(qel_arg(&resultat), out) != qel_res_ok)
    r = qel_res_mauvais_type;
  release_value(&resultat);
  return r;
}

bool meme_atome(const Value* a, const Value* b) {
  const Value* x = qel_arg(const_cast<Value*>(a));
  return x->tag == qel_tag_atome && b->tag == qel_tag_atome && x->data == b->data;
}

// Whether the scale of sub-component c of the component `objet` (nullptr
// when none) is improved: with no focused object, for the focused
// sub-component, and for every sub-component of the focused component
// itself. (Built-in 2165 focuses the component object: read as the
// sub-component alone, its improvement would never apply and answer 1.)
bool echelle_visee(const Value* objet, const Value* c) {
  const NumericState* e = numerique_etat();
  const Value* focus = qel_arg(const_cast<Value*>(&e->objet_focus));
  if (focus->tag != qel_tag_atome) return true;
  return meme_atome(c, focus) || (objet && meme_atome(objet, focus));
}

// The four parameters of a sub-component and, with renewal, the time since
// its last test.
qel_res parametres(const Value* objet, const Value* c, double t, bool renouvellement, u32 code,
                   Sous* s) {
  double p[kProcedures] = {};
  for (u32 i = 0; i < kProcedures; ++i) {
    const qel_res r = appelle(i, c, &p[i]);
    if (r != qel_res_ok) return r;
  }
  s->beta = p[0];
  s->eta = code == kCodeEchelle && echelle_visee(objet, c) ? p[1] * kDix : p[1];
  s->intervalle = p[2];
  s->mu = code == kCodeReparation ? p[3] * kDix : p[3];
  s->t_prime = t;
  if (renouvellement && t > s->intervalle) {
    const double cycles = std::floor(t / s->intervalle);
    if (!(cycles >= -kLongMax - 1 && cycles <= kLongMax)) return qel_res_hors_limite;
    s->t_prime = t - cycles * s->intervalle;
  }
  return qel_res_ok;
}

double hasard(const Sous& s) {
  if (s.eta == 0) return INFINITY;
  return s.beta / s.eta * std::pow(s.t_prime / s.eta, s.beta - 1.0);
}

// The availability of one sub-component: up at start, failing at the
// hazard rate h, repaired at mu.
double disponibilite(const Sous& s, double h) {
  if (std::isnan(h)) return h;
  // An infinite hazard (a scale of 0) fails the part at once, and a part
  // that neither fails nor is repaired stays up: the limits of the formula,
  // where the quotients would answer an infinity as a probability.
  if (std::isinf(h)) return s.t_prime > 0 ? 0.0 : 1.0;
  const double somme = h + s.mu;
  if (somme == 0) return 1.0;
  const double e = std::exp(-somme * s.t_prime);
  return s.mu / somme + h / somme * e;
}

qel_res exclu(const Value* exclus, const Value* c, bool* oui) {
  const Value* l = qel_arg(const_cast<Value*>(exclus));
  if (l->tag != qel_tag_liste) return qel_res_mauvais_type;
  i32 index = 0;
  const qel_res r = qel_cherche_element_liste(kCtx, l, &index, qel_arg(const_cast<Value*>(c)));
  if (r != qel_res_ok && r != qel_res_echec) return r;
  *oui = r == qel_res_ok;
  return qel_res_ok;
}

// Calls f on every sub-component of the object not excluded, until it
// answers something other than 1.
template <class F>
qel_res pour_chaque(const Value* objet, const Value* exclus, F f) {
  NumericState* e = numerique_etat();
  Value* liste = nullptr;
  qel_res r = qel_cellule_slot(kCtx, qel_arg(const_cast<Value*>(objet)),
                               &e->atomes2[kNaSousComposants], &liste);
  if (r != qel_res_ok) return r;
  liste = qel_arg(liste);
  u32 n = 0;
  r = qel_nombre_elements(liste, &n);
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) {
    const Value* c = cell(qel_cellule_element(*liste, i));
    bool oui = false;
    r = exclu(exclus, c, &oui);
    if (r == qel_res_ok && !oui) r = f(c);
  }
  return r;
}

qel_res temps_reel(Value* temps, double* t) {
  return qel_valeur_en_reel(qel_arg(temps), t) == qel_res_ok ? qel_res_ok : qel_res_mauvais_type;
}

}  // namespace

qel_res rel_disponibilite_composants(u32 mode, const Value* objet, const Value* exclus,
                                     bool renouvellement, double t, u32 code, double* out) {
  double produit = 1.0;
  const qel_res r = pour_chaque(objet, exclus, [&](const Value* c) -> qel_res {
    Sous s;
    const qel_res rp = parametres(objet, c, t, renouvellement, code, &s);
    if (rp == qel_res_ok) produit *= disponibilite(s, hasard(s));
    return rp;
  });
  // The component is down when any of its sub-components is: the
  // unavailability is the complement of the product of availabilities, not
  // the product of unavailabilities.
  *out = mode == 1 ? produit : 1.0 - produit;
  return r;
}

qel_res rel_fiabilite_procedures(const Value* objet, const Value* exclus, double t, double* out) {
  double produit = 1.0;
  const qel_res r = pour_chaque(objet, exclus, [&](const Value* c) -> qel_res {
    Sous s;
    const qel_res rp = parametres(objet, c, t, true, 0, &s);
    if (rp != qel_res_ok) return rp;
    // A scale of 0 fails the part at once: reliability 0 once time runs.
    if (s.eta == 0)
      produit *= s.t_prime > 0 ? 0.0 : 1.0;
    else
      produit *= std::exp(-std::pow(s.t_prime / s.eta, s.beta));
    return qel_res_ok;
  });
  *out = produit;
  return r;
}

qel_res numerique_fiabilite_procedure(Value* sorte, Value* objet, Value* exclus, Value* taux,
                                      Value* temps, Value* fiabilite) {
  const Value* s = qel_arg(sorte);
  const NumericState* e = numerique_etat();
  if (s->tag != qel_tag_atome) return qel_res_mauvais_type;
  double t = 0, l = 0, out = 0;
  qel_res r = temps_reel(temps, &t);
  if (r != qel_res_ok) return r;
  if (s->data == e->atomes2[kNaProcedures].data) {
    r = rel_fiabilite_procedures(objet, exclus, t, &out);
  } else {
    r = temps_reel(taux, &l);
    out = std::exp(-l * t);
  }
  return r == qel_res_ok ? rel_unifie(fiabilite, out) : r;
}

qel_res numerique_disponibilite_procedure(Value* objet, Value* exclus, Value* temps, Value* dispo) {
  double t = 0, out = 0;
  qel_res r = temps_reel(temps, &t);
  if (r == qel_res_ok) r = rel_disponibilite_composants(1, objet, exclus, true, t, 0, &out);
  return r == qel_res_ok ? rel_unifie(dispo, out) : r;
}

qel_res numerique_taux_sous_composant(Value* sous, Value* temps, Value* taux) {
  double t = 0;
  qel_res r = temps_reel(temps, &t);
  Sous s;
  if (r == qel_res_ok) r = parametres(nullptr, sous, t, true, 0, &s);
  return r == qel_res_ok ? rel_unifie(taux, hasard(s)) : r;
}
