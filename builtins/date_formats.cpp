// D and H pictures and the date and time conversions over the calendar.
#include "builtins/date_formats.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "builtins/calendar.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/text/numbers.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "platform/calendar.h"

namespace {

constexpr i32 kCategorieTextes = 10;
constexpr i32 kNomsSemaineCourts = 820;  // jjj: 820 + weekday, Sunday first
constexpr i32 kNomsSemaineLongs = 810;   // jjjj: 810 + weekday
constexpr i32 kNomsMoisCourts = 789;     // mmm: 789 + month
constexpr i32 kNomsMoisLongs = 749;      // mmmm: 749 + month
constexpr i32 kCentaine = 100;
constexpr i32 kDixaine = 10;
constexpr u32 kCourt = 1, kDeux = 2, kTrois = 3, kQuatre = 4;
constexpr u32 kPartiesListe = 3;
constexpr u32 kPartiesMoisAnnee = 2;
constexpr char kImageDate[] = "j/m/aaaa";
constexpr char kImageHeureEntier[] = "h:m:s";
constexpr char kImageHeureReel[] = "h/m/s";
// NumberFormatAtoms cells of the weekday atoms: 24 for weekday 0, 18..23 for
// weekdays 1..6.

// Appends v, two digits when `pris` is 2 (a '0' before a value below 10);
// gives `pris`, the letters used.
u32 nombre(std::string* out, i32 v, u32 pris) {
  // Pads only for `pris` 2 and a value from 0 to 9, so 7 gives "07" while a negative value or a
  // width of 1 or 4 is written as it is; the width returned is the width asked, not the number of
  // digits written.
  if (pris == kDeux && v >= 0 && v < kDixaine) out->push_back('0');
  *out += std::to_string(v);
  return pris;
}

// Appends the text of message 10/numero; gives `pris`.
u32 message(std::string* out, i32 numero, u32 pris) {
  char buf[kMessageBuffer + 2];
  qel_message_text(kCategorieTextes, numero, buf);
  *out += buf;
  return pris;
}

// Caps the width of the two-digit parts: a run of three letters takes 2, and the caller writes the
// leftover letter as a second value, so "hhh" at 9 o'clock writes "099".
u32 un_ou_deux(u32 n) { return n >= kDeux ? kDeux : kCourt; }

// Writes one run of a letter (at most its longest form); returns the count
// of letters used.
u32 ecrit_run(char c, u32 n, bool* date, const PartiesDate& p, std::string* out) {
  // Only j, a, h and s name their part directly; they also set *date, which the letter m reads
  // below to choose month or minutes, so "j/m" writes the month and "h:m" the minutes.
  switch (c) {
    case 'j':
      *date = true;
      // Day and month names stop at four letters, so "jjjjj" writes the long weekday name and then
      // the day with one digit.
      if (n >= kQuatre) return message(out, kNomsSemaineLongs + p.semaine, kQuatre);
      if (n == kTrois) return message(out, kNomsSemaineCourts + p.semaine, kTrois);
      return nombre(out, p.jour, n);
    case 'a':
      *date = true;
      if (n >= kQuatre) return nombre(out, p.annee, kQuatre);
      return nombre(out, p.annee % kCentaine, un_ou_deux(n));
    case 'h':
      *date = false;
      return nombre(out, p.heures, un_ou_deux(n));
    case 's':
      *date = false;
      return nombre(out, p.secondes, un_ou_deux(n));
    default:
      break;
  }
  if (!*date) return nombre(out, p.minutes, un_ou_deux(n));
  if (n >= kQuatre) return message(out, kNomsMoisLongs + p.mois, kQuatre);
  if (n == kTrois) return message(out, kNomsMoisCourts + p.mois, kTrois);
  return nombre(out, p.mois, n);
}

// Expects a lower-case letter; the caller folds case first.
bool lettre_image(char c) { return c == 'j' || c == 'm' || c == 'a' || c == 'h' || c == 's'; }

// The weekday is set from the day number even when the year conversion fails.
qel_res parties_jour(int64_t n, PartiesDate* p) {
  p->semaine = qel_jour_semaine_numero(n);
  return qel_annee_du_jour(n, &p->annee, &p->mois, &p->jour);
}

const char* image_de(const char* prepared, const char* defaut) {
  // The prepared format is its letter followed by an optional picture; the letter alone, as "D",
  // takes the default.
  return prepared[0] && prepared[1] ? prepared + 1 : defaut;
}

// Moves a Value built in a temporary into the result (unified when bound).
qel_res livre(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  // tmp is released whether or not unification succeeded.
  qel_res r = qel_unifie_ref(ctx, tmp, dst);
  release_value(tmp);
  return r;
}

// Reads the three short parts of a list source (nearest rounding).
qel_res trois_parties(const Value* liste, i32 parts[kPartiesListe]) {
  u32 n = 0;
  qel_nombre_elements_liste(liste, &n);
  // Only a list of exactly three parts is taken; each part is dereferenced and rounded to the
  // nearest short integer.
  if (n != kPartiesListe) return qel_res_mauvais_type;
  for (u32 i = 0; i < kPartiesListe; ++i) {
    Value* e = nullptr;
    qel_res r = deref_value(cell(qel_cellule_element(*liste, i)), &e);
    if (r == qel_res_ok) r = qel_valeur_en_entier(e, &parts[i], qel_arrondi_proche);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res liste_trois(qel_mot_contexte ctx, i32 a, i32 b, i32 c, Value* result) {
  Value va = val_entier(a), vb = val_entier(b), vc = val_entier(c), tmp = kFreeValue;
  qel_res r = qel_liste_3(ctx, &tmp, &va, &vb, &vc);
  return r == qel_res_ok ? livre(ctx, &tmp, result) : r;
}

// The day number of a date source: a three-part list or a number.
qel_res jour_de_source(const Value* source, int64_t* n) {
  if (source->tag == qel_tag_liste) {
    i32 p[kPartiesListe];
    qel_res r = trois_parties(source, p);
    if (r != qel_res_ok) return r;
    // The list is [day, month, year] but the calendar takes year, month, day, so the order is
    // reversed; a year below 100 is moved by kAnneeOrigine.
    if (p[2] < kCentaine) p[2] += kAnneeOrigine;
    return qel_numero_jour(p[2], p[1], p[0], n);
  }
  i32 d = 0;
  // Any source that is not a list is read as a long rounded to the nearest, its code passed on
  // unchanged.
  qel_res r = qel_valeur_en_long(source, &d, qel_arrondi_proche);
  *n = d;
  return r;
}

}  // namespace

qel_res qel_image_date_heure(u32 mode, const char* picture, const PartiesDate& p,
                             std::string* out) {
  if (mode > qel_mode_date_heure) return qel_res_mauvais_type;
  // Modes 0 and 2 start in date context, so a leading m is a month; mode 1 starts in time context.
  bool date = mode != qel_mode_heure;
  for (const char* s = picture; *s;) {
    // Characters that are not picture letters are copied with their own case.
    const char c = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
    if (!lettre_image(c)) {
      out->push_back(*s++);
      continue;
    }
    u32 n = 0;
    while (tolower(static_cast<unsigned char>(s[n])) == c) ++n;
    while (n > 0) {
      const u32 pris = ecrit_run(c, n, &date, p, out);
      s += pris;
      n -= pris;
    }
  }
  return qel_res_ok;
}

qel_res qel_format_date_time_long(i32 n, const char* prepared, std::string* out) {
  // Year 0, 1 January and weekday 0 remain for an H picture that names a date letter.
  PartiesDate p{0, 1, 1, 0, 0, 0, 0};
  if (prepared[0] == 'D') {
    qel_res r = parties_jour(n, &p);
    return r == qel_res_ok
               ? qel_image_date_heure(qel_mode_date, image_de(prepared, kImageDate), p, out)
               : r;
  }
  if (prepared[0] != 'H') return qel_res_echec;
  qel_res r = qel_decompose_secondes(n, &p.heures, &p.minutes, &p.secondes);
  if (r != qel_res_ok) return r;
  return qel_image_date_heure(qel_mode_heure, image_de(prepared, kImageHeureEntier), p, out);
}

qel_res qel_format_date_time_reel(double x, const char* prepared, std::string* out) {
  i32 jour = 0, secondes = 0;
  // Whole days are taken by rounding down, so -0.25 gives day -1 and the fraction 0.75 of a day,
  // and 10.5 gives day 10 at 12:00:00.
  qel_res r = os_double_vers_long(x, &jour, os_arrondi_bas);
  if (r != qel_res_ok) return r;
  r = os_double_vers_long((x - jour) * kSecondesJour, &secondes, os_arrondi_proche);
  if (r != qel_res_ok) return r;
  int64_t n = jour;
  // A fraction that rounds to a whole day is midnight of the next day, never
  // the 24th hour of this one.
  if (secondes >= kSecondesJour) {
    secondes -= kSecondesJour;
    ++n;
  }
  PartiesDate p{};
  r = parties_jour(n, &p);
  if (r == qel_res_ok) r = qel_decompose_secondes(secondes, &p.heures, &p.minutes, &p.secondes);
  if (r != qel_res_ok) return r;
  // Unlike the long writer, any letter other than H takes the date picture; in "h/m/s" the m
  // follows h and so writes minutes.
  const char* defaut = prepared[0] == 'H' ? kImageHeureReel : kImageDate;
  return qel_image_date_heure(qel_mode_date_heure, image_de(prepared, defaut), p, out);
}

qel_res qel_date_valeur(qel_mot_contexte ctx, Value* source, Value* result) {
  if (source->tag == qel_tag_liste) {
    i32 p[kPartiesListe];
    qel_res r = trois_parties(source, p);
    if (r != qel_res_ok) return r;
    if (p[2] < kCentaine) p[2] += kAnneeOrigine;
    return qel_jour_valeur(ctx, p[2], p[1], p[0], result);
  }
  i32 d = 0;
  qel_res r = qel_valeur_en_long(source, &d, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  // Only a list already in result asks for the parts; any other result is unified with the long
  // day number.
  if (result->tag != qel_tag_liste) return qel_unifie_long(ctx, result, d);
  i32 a = 0, m = 0, j = 0;
  r = qel_annee_du_jour(d, &a, &m, &j);
  return r == qel_res_ok ? liste_trois(ctx, j, m, a, result) : r;
}

qel_res qel_heure_valeur(qel_mot_contexte ctx, Value* source, Value* result) {
  if (source->tag == qel_tag_liste) {
    i32 p[kPartiesListe];
    qel_res r = trois_parties(source, p);
    // Hours, minutes and seconds are passed in list order with no adjustment like the year's.
    return r == qel_res_ok ? qel_secondes_valeur(ctx, p[0], p[1], p[2], result) : r;
  }
  i32 s = 0;
  qel_res r = qel_valeur_en_long(source, &s, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  if (result->tag != qel_tag_liste) return qel_unifie_long(ctx, result, s);
  i32 h = 0, m = 0, sec = 0;
  r = qel_decompose_secondes(s, &h, &m, &sec);
  return r == qel_res_ok ? liste_trois(ctx, h, m, sec, result) : r;
}

qel_res qel_longueur_mois(qel_mot_contexte ctx, Value* source, Value* result) {
  i32 mois = 0, annee = 0;
  if (source->tag == qel_tag_liste) {
    u32 n = 0;
    qel_nombre_elements_liste(source, &n);
    // [m, y] starts at element 0 and [d, m, y] at element 1, so the day is skipped and month and
    // year are always the last two.
    if (n != kPartiesMoisAnnee && n != kPartiesListe) return qel_res_echec;
    const u32 premier = n - kPartiesMoisAnnee;
    i32 p[kPartiesMoisAnnee];
    for (u32 i = 0; i < kPartiesMoisAnnee; ++i) {
      Value* e = nullptr;
      qel_res r = deref_value(cell(qel_cellule_element(*source, premier + i)), &e);
      if (r == qel_res_ok) r = qel_valeur_en_entier(e, &p[i], qel_arrondi_proche);
      if (r != qel_res_ok) return r;
    }
    mois = p[0];
    annee = p[1] < kCentaine ? p[1] + kAnneeOrigine : p[1];
  } else {
    i32 d = 0, j = 0;
    qel_res r = qel_valeur_en_long(source, &d, qel_arrondi_proche);
    // For a day number, the month and year holding that day are used.
    if (r == qel_res_ok) r = qel_annee_du_jour(d, &annee, &mois, &j);
    if (r != qel_res_ok) return r;
  }
  MoisCalendrier c{};
  qel_res r = qel_calendrier_mois(mois, annee, &c);
  return r == qel_res_ok ? qel_unifie_entier(ctx, result, c.jours) : r;
}

qel_res qel_jour_semaine_atome(qel_mot_contexte ctx, Value* source, Value* result) {
  int64_t n = 0;
  qel_res r = jour_de_source(source, &n);
  if (r != qel_res_ok) return r;
  const i32 w = qel_jour_semaine_numero(n);
  // Weekday 0 (Sunday) takes its own cell; weekdays 1 to 6 take consecutive cells from
  // kFormatLundi.
  Value* atome = qel_format_decimal(w == 0 ? kFormatDimanche : kFormatLundi + w - 1);
  if (!atome) return qel_res_mauvaise_sorte;
  // The table's atom is unified from a copy and is not released, unlike the temporaries that livre
  // handles.
  Value tmp = *atome;
  return qel_unifie_ref(ctx, &tmp, result);
}
