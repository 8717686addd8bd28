// Built-ins 449 (importance measures), 448 (five measures of a component)
// and 2165 (improvement factors).
#include <cmath>

#include "engine/interp/interrupt.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr i32 kPollTerme = 1;
constexpr u32 kDisjoints = kNumPrepare | kNumDisjoints;
constexpr double kCent = 100.0;
constexpr u32 kCellule9 = 9;
constexpr u32 kModeProcedures = 3;  // the reference run of procedure-defined components

// The measures of one time (steady state or at the time).
struct Jeu {
  double q_sys = 0;
  std::vector<double> ib, u_haut, d_haut, u_bas, d_bas, q, x;
  double somme_x = 0;
};

// The stored measures (valid while flag 64 is set): steady, and at t when
// a_temps. The system unavailability is kept with them, so that a later
// evaluation of another list does not change what they are measured by.
struct Importances {
  bool a_temps = false;
  double t = 0;
  Jeu jeux[2];
};
Importances g_imp;

bool disjoints() { return (numerique_etat()->drapeaux & kDisjoints) == kDisjoints; }

qel_res lit_temps(Value* v, bool* a_temps, double* t) {
  v = qel_arg(v);
  *a_temps = false;
  *t = 0.0;
  if (v->tag == qel_tag_libre || v->tag == qel_tag_atome) return qel_res_ok;
  if (qel_valeur_en_reel(v, t) != qel_res_ok) return qel_res_mauvais_type;
  *a_temps = true;
  return qel_res_ok;
}

qel_res vide(Value* v) { return qel_liste_vide(kCtx, v); }

// The probability of the terms given component k in state v (+1 or -1).
double conditionnee(const Termes& t, const Literaux& l, u32 k, i8 v) {
  double s = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) {
    const i8* x = t.terme(i);
    if (x[k] == -v) continue;
    double p = 1.0;
    for (u32 j = 0; j < t.n; ++j) {
      if (j == k || !x[j]) continue;
      p *= x[j] < 0 ? l.bas[j] : l.haut[j];
    }
    s += p;
  }
  return s;
}

qel_res jeu(const Termes& t, const Literaux& l, Jeu* j) {
  const NumericState* e = numerique_etat();
  const u32 n = t.n;
  double somme = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) somme += rel_probabilite_terme(l, t.terme(i), n);
  j->q_sys = e->signe < 0 ? somme : 1.0 - somme;
  for (auto* v : {&j->ib, &j->u_haut, &j->d_haut, &j->u_bas, &j->d_bas, &j->q, &j->x})
    v->assign(n, 0.0);
  j->somme_x = 0.0;
  for (u32 k = 0; k < n; ++k) {
    for (u32 i = 0; i < t.nombre(); ++i) {
      const qel_res r = qel_teste_interruption(kPollTerme);
      if (r != qel_res_ok) return r;
    }
    double uh = conditionnee(t, l, k, 1), ub = conditionnee(t, l, k, -1);
    double dh = 1.0 - uh, db = 1.0 - ub;
    if (e->signe < 0) {
      std::swap(uh, dh);
      std::swap(ub, db);
    }
    j->u_haut[k] = uh;
    j->d_haut[k] = dh;
    j->u_bas[k] = ub;
    j->d_bas[k] = db;
    j->ib[k] = uh - ub;
    j->q[k] = l.bas[k];
    double lambda = 0.0;
    const qel_res r = rel_lit(rel_p1(k), &lambda);
    if (r != qel_res_ok) return r;
    // The rate of system failures caused by component k: it fails from up
    // (its availability, not its unavailability) while critical.
    j->x[k] = lambda * l.haut[k] * j->ib[k];
    if (std::isfinite(j->x[k])) j->somme_x += j->x[k];
  }
  return qel_res_ok;
}

qel_res calcule(Value* temps) {
  bool a_temps = false;
  double t = 0;
  qel_res r = lit_temps(temps, &a_temps, &t);
  if (r != qel_res_ok) return r;
  NumericState* e = numerique_etat();
  if ((e->drapeaux & kNumImportance) && (!a_temps || (g_imp.a_temps && g_imp.t == t)))
    return qel_res_ok;
  // The measures need disjoint products: over overlapping ones the sums
  // count shared states twice.
  if (!disjoints()) return qel_res_mauvaise_sorte;
  r = rel_principale_disjointe();
  if (r != qel_res_ok) return r;
  e->drapeaux &= ~kNumImportance;
  Termes termes;
  rel_lit_termes(e->principale, static_cast<u32>(e->n), &termes);
  Value ex = kFreeValue;
  r = vide(&ex);
  if (r == qel_res_ok) r = rel_evalue_liste(1, termes, a_temps, t, &ex);
  for (u32 m = 0; m < (a_temps ? 2u : 1u) && r == qel_res_ok; ++m) {
    Literaux l;
    r = rel_literaux(termes, {m, t, false, &ex, 0}, &l);
    if (r == qel_res_ok) r = jeu(termes, l, &g_imp.jeux[m]);
  }
  release_value(&ex);
  if (r != qel_res_ok) return r;
  g_imp.a_temps = a_temps;
  g_imp.t = t;
  e->drapeaux |= kNumImportance;
  return qel_res_ok;
}

qel_res mesure(Value* v, double d) {
  v = qel_arg(v);
  return v->tag == qel_tag_libre ? rel_unifie(v, d) : qel_res_ok;
}

qel_res indefinis(Value* const* args) {
  qel_res r = qel_res_ok;
  for (u32 i = 0; i < 5 && r == qel_res_ok; ++i)
    r = unify(kCtx, predef(kPredefIndefini), qel_arg(args[i]));
  return r;
}

// The stored second-set unavailability after an evaluation in a mode.
qel_res indisponibilite(u32 mode, const Termes& t, bool a_temps, double tt, Value* ex, double* q) {
  const qel_res r = rel_evalue_liste(mode, t, a_temps, tt, ex);
  if (r != qel_res_ok) return r;
  const Value& v = numerique_etat()->resultats[a_temps ? kRsIndispo2T : kRsIndispo2];
  return rel_lit(&v, q);
}

struct Amelioration {
  u32 mode;
  u32 reference;
  bool pourcentage;
};

qel_res amelioration_de(const Value* mesure, Amelioration* a) {
  const NumericState* e = numerique_etat();
  const Value* m = qel_arg(const_cast<Value*>(mesure));
  if (m->tag != qel_tag_atome) return qel_res_mauvais_type;
  const struct {
    u32 atome;
    Amelioration a;
  } kTable[] = {{e->atomes[kNaTaux10].data, {4, 2, false}},
                {e->atomes[kNaTauxReparation].data, {5, 2, false}},
                {e->atomes[kNaEchelle10].data, {6, kModeProcedures, false}},
                {e->atomes[kNaReparation10].data, {7, kModeProcedures, false}},
                {e->atomes[kNaDisponibiliteT].data, {8, 2, true}}};
  for (const auto& l : kTable)
    if (l.atome == m->data) {
      *a = l.a;
      return qel_res_ok;
    }
  return qel_res_mauvais_type;
}

qel_res facteur(const Amelioration& a, i32 k, bool a_temps, double t, Value* exclus, double* out) {
  NumericState* e = numerique_etat();
  qel_res r = rel_principale_disjointe();
  if (r != qel_res_ok) return r;
  Termes termes;
  rel_lit_termes(e->principale, static_cast<u32>(e->n), &termes);
  double q_imp = 0, q_ref = 0;
  e->focus = k;
  r = indisponibilite(a.mode, termes, a_temps, t, exclus, &q_imp);
  e->focus = kAucunFocus;
  if (r == qel_res_ok) r = indisponibilite(a.reference, termes, a_temps, t, exclus, &q_ref);
  *out = a.pourcentage ? (q_ref - q_imp) / q_ref * kCent : q_ref / q_imp;
  return r;
}

}  // namespace

qel_res numerique_importance(Value* temps) { return calcule(temps); }

qel_res numerique_importance_temps(Value* temps, Value* composant, Value* ib, Value* critique,
                                   Value* diagnostic, Value* part, Value* reduction) {
  qel_res r = calcule(temps);
  if (r != qel_res_ok) return r;
  Value* const sorties[] = {ib, critique, diagnostic, part, reduction};
  u32 k = 0;
  const Value* c = qel_arg(composant);
  if (!rel_indice_composant(c, &k)) return indefinis(sorties);
  bool a_temps = false;
  double t = 0;
  lit_temps(temps, &a_temps, &t);
  const Jeu& j = g_imp.jeux[a_temps ? 1 : 0];
  // Criticality and diagnostic importance weigh the component by its
  // unavailability at the same time as the system's.
  r = mesure(ib, j.ib[k]);
  if (r == qel_res_ok) r = mesure(critique, j.ib[k] * j.q[k] / j.q_sys);
  if (r == qel_res_ok) r = mesure(diagnostic, j.d_bas[k] * j.q[k] / j.q_sys);
  if (r == qel_res_ok) r = mesure(part, j.x[k] / j.somme_x);
  if (r == qel_res_ok) r = mesure(reduction, j.q_sys / j.d_haut[k]);
  return r;
}

qel_res numerique_amelioration(Value* mesure_v, Value* temps, Value* objet, Value* exclus,
                               Value* resultat) {
  Amelioration a{};
  qel_res r = amelioration_de(mesure_v, &a);
  bool a_temps = false;
  double t = 0;
  if (r == qel_res_ok) r = lit_temps(temps, &a_temps, &t);
  // Procedure-defined components are evaluated at a time only: without one
  // both runs would store the same empty sum and answer a ratio of 1 (or
  // 0/0) for any improvement, so a time is required.
  if (r == qel_res_ok && a.reference == kModeProcedures && !a_temps) r = qel_res_mauvais_type;
  if (r != qel_res_ok) return r;
  if (!disjoints()) return qel_res_mauvaise_sorte;
  NumericState* e = numerique_etat();
  Value* o = qel_arg(objet);
  u32 k = 0;
  // An object that is not a component of the system changes nothing: 0.0
  // without asking it anything.
  if (!rel_indice_composant(o, &k)) return rel_unifie(resultat, 0.0);
  Value modele = kFreeValue;
  r = qel_modele(kCtx, o, &modele);
  // A letter whose object has no model is a plain component too: only an
  // object of another model is procedure-defined.
  const Value* m = qel_arg(&modele);
  const bool simple =
      r != qel_res_ok || m->tag != qel_tag_atome || m->data == e->atomes2[kNaModeleComposant].data;
  release_value(&modele);
  if (!simple) {
    Value reponse = kFreeValue;
    r = send_message(kCtx, o, &e->atomes2[kNaSelecteur573], &e->atomes2[kNaSelecteur573],
                     predef(kCellule9), &reponse);
    release_value(&reponse);
    if (r != qel_res_ok) return r;
    e->objet_focus = *o;
  }
  double valeur = 0.0;
  r = facteur(a, static_cast<i32>(k), a_temps, t, exclus, &valeur);
  e->objet_focus = kFreeValue;
  return r == qel_res_ok ? rel_unifie(resultat, valeur) : r;
}
