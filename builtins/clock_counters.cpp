// Clock, interruption polling, the on/off switch and in-place counters.
#include "builtins/clock_counters.h"

#include <climits>

#include "base/vocab.h"
#include "engine/interp/interrupt.h"
#include "engine/text/arith.h"
#include "engine/text/convert.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/clock.h"

namespace {

// The operator code that remainders passes to qel_compare_valeurs for the sum in
// remplace_par_somme.
constexpr u32 kOpAjoute = 0;
constexpr i32 kCourtMin = -32768;
constexpr i32 kCourtMax = 32767;

// Null until the system installs the clock, and null again after qel_reset_horloge_compteurs; the
// clock built-ins test it on every call.
qel_horloge_moteur_fn g_horloge = nullptr;
bool g_chrono = true;

// Both must be atoms with equal data, so a predefined cell that is not an atom matches nothing.
bool est_predef(const Value& v, u32 k) {
  return v.tag == qel_tag_atome && predef(k)->tag == qel_tag_atome && predef(k)->data == v.data;
}

// The variable replaced by the sum of itself and delta (+1 or -1), computed
// by the engine's arithmetic: a long past 32 bits gives a decimal, a
// decimal keeps its scale.
qel_res remplace_par_somme(qel_mot_contexte ctx, Value* variable, i32 delta) {
  const Value un = val_entier(delta);
  Value somme = kFreeValue;
  // On failure the partial sum is released and the variable is left untouched; the variable is
  // released and overwritten only after success.
  const qel_res r = qel_compare_valeurs(ctx, 0, kOpAjoute, variable, &un, &somme);
  if (r != qel_res_ok) {
    release_value(&somme);
    return r;
  }
  release_value(variable);
  *variable = somme;
  return qel_res_ok;
}

qel_res ajoute(qel_mot_contexte ctx, Value* variable, i32 delta) {
  switch (variable->tag) {
    case qel_tag_entier: {
      // The sum is taken in 32 bits so that leaving the short range shows: 32767 + 1 = 32768
      // becomes a long integer.
      const i32 n = static_cast<i32>(variable->data) + delta;
      *variable = n < kCourtMin || n > kCourtMax ? val_long(n) : val_entier(n);
      return qel_res_ok;
    }
    // A real is changed in place through its data block; its tag and cell stay the same.
    case qel_tag_reel:
      *at<double>(variable->data) += delta;
      return qel_res_ok;
    case qel_tag_long: {
      // A long integer past 32 bits would wrap: it becomes a decimal, as a
      // short integer past 16 bits becomes a long one.
      const i32 n = static_cast<i32>(variable->data);
      // Only these two edge values would wrap; every other long simply steps by delta.
      if ((delta > 0 && n == INT32_MAX) || (delta < 0 && n == INT32_MIN))
        return remplace_par_somme(ctx, variable, delta);
      *variable = val_long(n + delta);
      return qel_res_ok;
    }
    case qel_tag_decimal:
      return remplace_par_somme(ctx, variable, delta);
    default:
      return qel_res_mauvais_type;
  }
}

}  // namespace

void qel_installe_horloge_moteur(qel_horloge_moteur_fn fn) { g_horloge = fn; }

void qel_reset_horloge_compteurs() {
  g_horloge = nullptr;
  g_chrono = true;
}

qel_res qel_heure_systeme(int64_t* out) {
  *out = host_clock().now().seconds;
  return qel_res_ok;
}

qel_res qel_teste_interruption_n(qel_mot_contexte, Value* n) {
  i32 periode = 0;
  const qel_res r = qel_valeur_en_entier(n, &periode, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  return qel_teste_interruption(periode);
}

qel_res qel_date_heure_courante(qel_mot_contexte, Value* jour, Value* secondes) {
  if (!g_horloge) return qel_res_non_disponible;
  // The two-argument form drops the milliseconds the clock fills in.
  i32 ms = 0;
  return g_horloge(jour, secondes, &ms);
}

qel_res qel_date_heure_ms(qel_mot_contexte ctx, Value* jour, Value* secondes, Value* ms) {
  if (!g_horloge) return qel_res_non_disponible;
  i32 millis = 0;
  const qel_res r = g_horloge(jour, secondes, &millis);
  if (r != qel_res_ok) return r;
  return qel_unifie_entier(ctx, ms, millis);
}

qel_res qel_bascule_chrono(qel_mot_contexte ctx, Value* etat) {
  // A free argument only reports the switch; it does not change it.
  if (est_libre(*etat))
    return qel_unifie_ref(ctx, predef(g_chrono ? kPredefActif : kPredefInactif), etat);
  if (est_predef(*etat, kPredefActif)) {
    g_chrono = true;
    return qel_res_ok;
  }
  if (est_predef(*etat, kPredefInactif)) {
    g_chrono = false;
    return qel_res_ok;
  }
  return qel_res_mauvais_type;
}

// Both counters overwrite A1 directly through ajoute with delta +1 or -1; no reference is followed
// first.
qel_res qel_incremente(qel_mot_contexte ctx, Value* variable) { return ajoute(ctx, variable, 1); }
qel_res qel_decremente(qel_mot_contexte ctx, Value* variable) { return ajoute(ctx, variable, -1); }
