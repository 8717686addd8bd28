// Calendar built-ins over the platform's day numbers.
#include "builtins/calendar.h"

#include "engine/text/convert.h"
#include "engine/values/unify.h"
#include "host/clock.h"
#include "platform/calendar.h"

namespace {

constexpr i32 kAnneeDefaut = 2000;

// Day numbers and seconds are computed in 64 bits; anything outside the 32-bit range is refused
// with qel_res_hors_limite rather than truncated.
qel_res unifie_long64(qel_mot_contexte ctx, int64_t n, Value* v) {
  if (n < INT32_MIN || n > INT32_MAX) return qel_res_hors_limite;
  return qel_unifie_long(ctx, v, static_cast<i32>(n));
}

// Rounds toward negative infinity: -1 / 12 gives q = 0 with remainder -1 and opposite signs, so
// the result is -1; 7 / 12 stays 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

i32 qel_annee_courante() {
  HostLocalTime t{};
  // When the host gives no local time, the year is kAnneeDefaut.
  return host_local_time(host_clock().now(), &t) ? t.year : kAnneeDefaut;
}

qel_res qel_jour_valeur(qel_mot_contexte ctx, i32 annee, i32 mois, i32 jour, Value* v) {
  int64_t n = 0;
  qel_res r = qel_numero_jour(annee, mois, jour, &n);
  return r == qel_res_ok ? unifie_long64(ctx, n, v) : r;
}

qel_res qel_secondes_valeur(qel_mot_contexte ctx, i32 h, i32 m, i32 s, Value* v) {
  return unifie_long64(ctx, qel_secondes_du_jour(h, m, s), v);
}

qel_res qel_lit_date_texte(qel_mot_contexte ctx, const char* texte, Value* v) {
  i32 j = 0, m = 0, a = 0;
  // The current year is passed for two-digit years; the reader's day, month, year order is turned
  // into year, month, day for qel_jour_valeur.
  qel_res r = qel_lit_date(texte, qel_annee_courante(), &j, &m, &a);
  return r == qel_res_ok ? qel_jour_valeur(ctx, a, m, j, v) : r;
}

qel_res qel_lit_heure_texte(qel_mot_contexte ctx, const char* texte, Value* v) {
  i32 h = 0, m = 0, s = 0;
  qel_res r = qel_lit_heure(texte, &h, &m, &s);
  return r == qel_res_ok ? qel_secondes_valeur(ctx, h, m, s, v) : r;
}

qel_res qel_decompose_date(qel_mot_contexte ctx, Value* jour, Value* annee, Value* mois, Value* j) {
  // Only a Value already tagged long is split; references are not followed.
  if (jour->tag != qel_tag_long) return qel_res_echec;
  i32 a = 0, m = 0, d = 0;
  qel_res r = qel_annee_du_jour(static_cast<i32>(jour->data), &a, &m, &d);
  if (r == qel_res_ok) r = qel_unifie_entier(ctx, annee, a);
  if (r == qel_res_ok) r = qel_unifie_entier(ctx, mois, m);
  if (r == qel_res_ok) r = qel_unifie_entier(ctx, j, d);
  return r;
}

qel_res qel_ajoute_mois(qel_mot_contexte ctx, Value* date, Value* mois) {
  i32 d = 0, k = 0;
  qel_res r = qel_valeur_en_long(date, &d, qel_arrondi_proche);
  if (r == qel_res_ok) r = qel_valeur_en_entier(mois, &k, qel_arrondi_proche);
  i32 a = 0, m = 0, j = 0;
  if (r == qel_res_ok) r = qel_annee_du_jour(d, &a, &m, &j);
  if (r != qel_res_ok) return r;
  // Floor division keeps the month in 1..12 for negative totals too.
  const int64_t t = int64_t{a} * kMoisAnnee + m + k - 1;
  // Worked example: a = 2000, m = 1, k = -1 gives t = 23999, floor_div gives 1999, and the month
  // is 23999 - 23988 + 1 = 12, December of 1999.
  const int64_t nouvelle_annee = floor_div(t, kMoisAnnee);
  // The year must fit a short integer before qel_numero_jour sees it.
  if (nouvelle_annee < INT16_MIN || nouvelle_annee > INT16_MAX) return qel_res_hors_limite;
  const i32 nouveau_mois = static_cast<i32>(t - nouvelle_annee * kMoisAnnee + 1);
  int64_t n = 0;
  // The new day number is found before A1 is touched: a day missing from the
  // new month leaves the date as it was.
  r = qel_numero_jour(static_cast<i32>(nouvelle_annee), nouveau_mois, j, &n);
  if (r != qel_res_ok) return r;
  if (n < INT32_MIN || n > INT32_MAX) return qel_res_hors_limite;
  // Only now, with n known to fit, is A1 released and rebound.
  release_value(date);
  return qel_unifie_long(ctx, date, static_cast<i32>(n));
}
