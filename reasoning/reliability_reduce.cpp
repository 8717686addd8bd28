// Built-in 440: the main term list reduced to disjoint products, with ESC
// polls and progress reports on the current output channel.
#include <algorithm>
#include <cmath>

#include "base/channels.h"
#include "engine/interp/interrupt.h"
#include "engine/text/messages.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/clock.h"
#include "kbase/objects.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_disjoint.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr u32 kIntervalleRapport = 15000;
constexpr double kCent = 100.0;

enum class SorteRapport { poids, probabilites, disponibilites };

struct Rapport {
  const Value* liste = nullptr;  // nullptr: no reports
  SorteRapport sorte = SorteRapport::poids;
  u32 dernier = 0;  // tick count of the last report
};

qel_res lit_sorte(Value* v, SorteRapport* out) {
  v = qel_arg(v);
  const NumericState* e = numerique_etat();
  if (v->tag == qel_tag_libre) {
    *out = SorteRapport::poids;
  } else if (v->tag == qel_tag_atome && v->data == e->atomes[kNaProbabilites].data) {
    *out = SorteRapport::probabilites;
  } else if (v->tag == qel_tag_atome && v->data == e->atomes[kNaDisponibilites].data) {
    *out = SorteRapport::disponibilites;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

double poids(const Termes& t) {
  double s = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) {
    const i8* v = t.terme(i);
    s += std::ldexp(1.0, static_cast<int>(std::count(v, v + t.n, 0)));
  }
  return s;
}

// The probability that the products of a list hold: with the simple
// probabilities of 1605, or with the component models in steady state.
qel_res probabilite(const Termes& t, SorteRapport sorte, double* out) {
  Literaux l;
  if (sorte == SorteRapport::probabilites) {
    l.bas.assign(t.n, 1.0);
    l.haut.assign(t.n, 1.0);
    for (u32 k = 0; k < t.n; ++k) {
      const Value* c = qel_arg(rel_cellule(kLcProbabilite, k));
      if (c->tag != qel_tag_reel) continue;
      l.bas[k] = *at<double>(c->data);
      l.haut[k] = 1.0 - l.bas[k];
    }
  } else {
    Value vide = kFreeValue;
    qel_res r = qel_liste_vide(kCtx, &vide);
    if (r == qel_res_ok) r = rel_literaux(t, {0, 0.0, false, &vide, 0}, &l);
    release_value(&vide);
    if (r != qel_res_ok) return r;
  }
  *out = 0.0;
  for (u32 i = 0; i < t.nombre(); ++i) *out += rel_probabilite_terme(l, t.terme(i), t.n);
  return qel_res_ok;
}

qel_res valeurs(const Termes& faits, const Termes& attente, SorteRapport sorte, Value* out) {
  if (sorte == SorteRapport::poids) {
    Value d = kFreeValue, p = kFreeValue;
    qel_res r = qel_unifie_reel(kCtx, &d, poids(faits));
    if (r == qel_res_ok) r = qel_unifie_reel(kCtx, &p, poids(attente));
    if (r == qel_res_ok) r = qel_liste_2(kCtx, out, &d, &p);
    release_value(&d);
    release_value(&p);
    return r;
  }
  double xd = 0, xp = 0;
  qel_res r = probabilite(faits, sorte, &xd);
  if (r == qel_res_ok) r = probabilite(attente, sorte, &xp);
  if (r != qel_res_ok) return r;
  // The share still pending, in percent of what the two lists cover (the
  // weighting xP / (2 xD + xP) / 2 read 50 % at the start).
  const double share = xd + xp == 0 ? kCent : kCent * xp / (xd + xp);
  Value v[4] = {val_long(static_cast<i32>(attente.nombre())), kFreeValue, kFreeValue, kFreeValue};
  r = qel_unifie_reel(kCtx, &v[1], xd);
  if (r == qel_res_ok) r = qel_unifie_reel(kCtx, &v[2], std::min(xd + xp, 1.0));
  if (r == qel_res_ok) r = qel_unifie_reel(kCtx, &v[3], share);
  if (r == qel_res_ok) r = qel_liste_4(kCtx, out, &v[0], &v[1], &v[2], &v[3]);
  for (Value& x : v) release_value(&x);
  return r;
}

bool du(Rapport& rp) {
  const u32 maintenant = host_clock().ticks();
  const u32 intervalle = numerique_etat()->intervalle;
  return !(rp.dernier <= maintenant && maintenant - rp.dernier <= intervalle);
}

// Writes one report line; values that cannot be computed leave the line
// out. Only an interruption of the expansion stops the reduction.
qel_res emet(Rapport& rp, const Termes& faits, const Termes& attente) {
  const u32 maintenant = host_clock().ticks();
  rp.dernier = maintenant;
  Value vals = kFreeValue, texte = kFreeValue;
  qel_res r = valeurs(faits, attente, rp.sorte, &vals);
  if (r == qel_res_ok) {
    const Value* l = rp.liste;
    Value* a = qel_arg(cell(qel_cellule_element(*l, 0)));
    Value* b = qel_arg(cell(qel_cellule_element(*l, 1)));
    r = qel_bi_texte_message(kCtx, a, b, &vals, &texte);
    if (r == qel_res_ok && texte.tag == qel_tag_chaine) {
      out_text(string_text(texte));
      out_newline();
    }
  }
  release_value(&vals);
  release_value(&texte);
  const u32 apres = host_clock().ticks();
  numerique_etat()->intervalle =
      kIntervalleRapport + (apres != maintenant ? apres - maintenant : 0);
  return r == qel_res_interruption ? r : qel_res_ok;
}

const Value* liste_rapport(Value* v) {
  v = qel_arg(v);
  u32 n = 0;
  if (v->tag != qel_tag_liste || qel_nombre_elements(v, &n) != qel_res_ok || n < 2) return nullptr;
  return v;
}

// Reduces the main list, reporting through `appel`: on success the main
// list holds the disjoint products; on ESC too, with the pending products
// in the remainder when `garde_reste`, else with nothing changed. Other
// failures release the computation.
qel_res reduit_principale(const RapportReduction& appel, bool garde_reste) {
  NumericState* e = numerique_etat();
  Termes attente, faits;
  rel_lit_termes(e->principale, static_cast<u32>(e->n), &attente);
  qel_res r = rel_reduit_disjoints(&attente, &faits, appel);
  if (r == qel_res_interruption && !garde_reste) return r;
  if (r != qel_res_ok && r != qel_res_interruption) {
    libere_calcul_numerique();
    return r;
  }
  u32 principale = 0, reste = 0;
  qel_res w = rel_ecrit_termes(faits, &principale);
  if (w == qel_res_ok && r == qel_res_interruption) w = rel_ecrit_termes(attente, &reste);
  if (w != qel_res_ok) {
    rel_libere_termes(&principale);
    libere_calcul_numerique();
    return w;
  }
  rel_libere_termes(&e->principale);
  rel_libere_termes(&e->reste);
  e->principale = principale;
  e->reste = reste;
  e->differe = 0;
  return r;
}

}  // namespace

qel_res rel_principale_disjointe() {
  return numerique_etat()->differe ? reduit_principale({}, false) : qel_res_ok;
}

qel_res numerique_reduit(Value*, Value* rapport, Value* sorte) {
  NumericState* e = numerique_etat();
  e->intervalle = kIntervalleRapport;
  const bool fait = e->drapeaux & kNumDisjoints;
  if (!fait && e->drapeaux != kNumPrepare) return qel_res_mauvaise_sorte;
  Rapport rp;
  qel_res r = lit_sorte(sorte, &rp.sorte);
  if (r != qel_res_ok || fait) return r;
  rp.liste = liste_rapport(rapport);
  // Without reports, and outside an interruptible block (where ESC may stop
  // the reduction and leave its pending products in the remainder), nothing
  // watches the reduction run: the products are made when first read, and
  // the availability and frequency of the main list are computed from the
  // terms without them (they can number millions where the terms number a
  // hundred).
  if (!rp.liste && qel_profondeur_interruptible() == 0) {
    e->differe = 1;
    e->drapeaux |= kNumDisjoints;
    return qel_res_ok;
  }
  rp.dernier = host_clock().ticks();
  RapportReduction appel;
  if (rp.liste) {
    appel.du = [&rp] { return du(rp); };
    appel.emet = [&rp](const Termes& f, const Termes& a) { return emet(rp, f, a); };
  }
  r = reduit_principale(appel, true);
  if (r == qel_res_ok || r == qel_res_interruption) e->drapeaux |= kNumDisjoints;
  return r;
}
