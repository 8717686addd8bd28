// Day numbers, seconds of the day and the date and time text readers.
#include "platform/calendar.h"

#include <cstring>

namespace {

constexpr i32 kJoursAnneeBissextile = 366;
constexpr i32 kJoursAnneeCommune = 365;
constexpr i32 kMoisFevrier = 2;
constexpr i32 kSecondesHeure = 3600;
constexpr i32 kSecondesMinute = 60;
constexpr i32 kCourtMin = -32768;
constexpr i32 kCourtMax = 32767;
constexpr i32 kMinutesMax = 59;
constexpr i32 kJourMax = 31;
constexpr i32 kSiecle = 100;
constexpr i32 kAnneeFenetre = 1990;
constexpr i32 kAn2000 = 2000;
constexpr u32 kChampsHeure = 3;
constexpr u32 kChampsHeureMinute = 2;
constexpr u32 kChampsDate = 3;

constexpr i32 kAvant[kMoisAnnee] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr i32 kLongueur[kMoisAnnee] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Rounds toward minus infinity. For example, floor_div(-1, 4) truncates to 0, but the remainder is
// nonzero and the signs differ, so it gives -1.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool court(int64_t v) { return v >= kCourtMin && v <= kCourtMax; }

// A blank, CR or LF ends a field just as the separator does.
bool fin_champ(char c, char separateur) {
  return c == separateur || c == ' ' || c == '\r' || c == '\n';
}

// Reads up to `max` fields separated by `sep` or blanks into champs (missing
// ones stay 0); *lus gets the count. 11 for a field past max.
qel_res lit_champs(const char* text, char sep, u32 max, i32* champs, u32* lus) {
  const u32 len = static_cast<u32>(strlen(text));
  u32 pos = 0;
  *lus = 0;
  for (;;) {
    while (pos < len && text[pos] == ' ') ++pos;
    if (pos >= len) return qel_res_ok;
    // More non-blank text after max fields gives qel_res_mauvaise_sorte.
    if (*lus == max) return qel_res_mauvaise_sorte;
    qel_res r = qel_lit_champ_nombre(&pos, len, text, &champs[*lus], sep);
    if (r != qel_res_ok) return r;
    ++*lus;
  }
}

}  // namespace

qel_res qel_calendrier_mois(i32 mois, i32 annee, MoisCalendrier* out) {
  if (mois < 1 || mois > kMoisAnnee) return qel_res_mauvais_type;
  // Splits the year offset from 1900 into whole four-year cycles and a position 0..3 in the cycle;
  // position 0 is the leap year. For 1899: offset -1, cycles -1, position 3, so not leap. For
  // 2024: offset 124, cycles 31, position 0, leap.
  const int64_t ecart = int64_t{annee} - kAnneeOrigine;
  // Floor division keeps the position at 0..3 for years before 1900, which truncation would make
  // negative.
  const int64_t cycles = floor_div(ecart, 4);
  const int64_t reste = ecart - cycles * 4;
  out->bissextile = reste == 0;
  const bool apres_fevrier = out->bissextile && mois > kMoisFevrier;
  out->jours = kLongueur[mois - 1] + (out->bissextile && mois == kMoisFevrier ? 1 : 0);
  out->avant = kAvant[mois - 1] + (apres_fevrier ? 1 : 0);
  int64_t n = cycles * kJoursCycle;
  // After a cycle's leap first year come position-1 common years: for 1899, -1461 + 2*365 + 366 =
  // -365, so 1 January 1899 is day -364.
  if (reste > 0) n += (reste - 1) * kJoursAnneeCommune + kJoursAnneeBissextile;
  out->depuis_origine = n + out->avant;
  return qel_res_ok;
}

qel_res qel_numero_jour(i32 annee, i32 mois, i32 jour, int64_t* out) {
  MoisCalendrier c{};
  qel_res r = qel_calendrier_mois(mois, annee, &c);
  if (r != qel_res_ok) return r;
  // Only the upper bound is checked: a day of 0 or below is added as it stands and lands in
  // earlier months.
  if (jour > c.jours) return qel_res_echec;
  *out = c.depuis_origine + jour;
  return qel_res_ok;
}

// Walks the months subtracting their lengths. December takes any remainder, so a day past the
// year's end stays in month 12. For example, d=59 in a leap year: 59-31=28, which is below
// February's 29, so this gives 29 February.
void qel_mois_du_jour_annee(i32 d, bool bissextile, i32* mois, i32* jour) {
  i32 m = 0;
  for (;;) {
    const i32 longueur = kLongueur[m] + (bissextile && m == kMoisFevrier - 1 ? 1 : 0);
    if (d < longueur || m == kMoisAnnee - 1) break;
    d -= longueur;
    ++m;
  }
  *mois = m + 1;
  *jour = d + 1;
}

qel_res qel_annee_du_jour(int64_t n, i32* annee, i32* mois, i32* jour) {
  // n-1 makes day 1 offset 0. r is 0..1460, and its first 366 days belong to the cycle's leap
  // year. For example, n=367 gives r=366, year 1901, d=0: 1 January 1901.
  const int64_t cycles = floor_div(n - 1, kJoursCycle);
  const int64_t r = (n - 1) - cycles * kJoursCycle;
  int64_t a = kAnneeOrigine + 4 * cycles;
  int64_t d = r;
  if (r >= kJoursAnneeBissextile) {
    a += 1 + (r - kJoursAnneeBissextile) / kJoursAnneeCommune;
    d = (r - kJoursAnneeBissextile) % kJoursAnneeCommune;
  }
  // The year is checked before narrowing to i32.
  if (!court(a)) return qel_res_hors_limite;
  *annee = static_cast<i32>(a);
  // Only the cycle's first year (r < 366) is leap.
  qel_mois_du_jour_annee(static_cast<i32>(d), r < kJoursAnneeBissextile, mois, jour);
  return qel_res_ok;
}

i32 qel_jour_semaine_numero(int64_t n) {
  // Day 1 gives (1+6)%7 = 0. A negative remainder is moved into 0..6: n=-7 gives -1+7 = 6.
  const int64_t w = (n + 6) % kJoursSemaine;
  return static_cast<i32>(w < 0 ? w + kJoursSemaine : w);
}

int64_t qel_secondes_du_jour(i32 h, i32 m, i32 s) {
  return int64_t{h} * kSecondesHeure + int64_t{m} * kSecondesMinute + s;
}

qel_res qel_decompose_secondes(int64_t secondes, i32* h, i32* m, i32* s) {
  // Truncating division gives a negative time negative parts: -61 seconds gives 0 h, -1 m, -1 s.
  // Minutes and seconds stay within ±59, so only hours need the range check.
  const int64_t sec = secondes % kSecondesMinute;
  const int64_t minutes = secondes / kSecondesMinute;
  const int64_t heures = minutes / kSecondesMinute;
  if (!court(heures)) return qel_res_hors_limite;
  *h = static_cast<i32>(heures);
  *m = static_cast<i32>(minutes % kSecondesMinute);
  *s = static_cast<i32>(sec);
  return qel_res_ok;
}

qel_res qel_lit_champ_nombre(u32* pos, u32 len, const char* text, i32* valeur, char separateur) {
  int64_t v = 0;
  u32 p = *pos;
  bool chiffres = false;
  for (; p < len; ++p) {
    const char c = text[p];
    // The terminator is consumed by moving past it. An empty field before it yields 0.
    if (fin_champ(c, separateur)) {
      *pos = p + 1;
      *valeur = static_cast<i32>(v);
      return qel_res_ok;
    }
    if (c < '0' || c > '9') return qel_res_echec;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v far below int64 overflow.
    if (v > kCourtMax) return qel_res_hors_limite;
    chiffres = true;
  }
  if (!chiffres) return qel_res_echec;
  *pos = p;
  *valeur = static_cast<i32>(v);
  return qel_res_ok;
}

qel_res qel_lit_heure(const char* text, i32* h, i32* m, i32* s) {
  i32 champs[kChampsHeure] = {0, 0, 0};
  u32 lus = 0;
  qel_res r = lit_champs(text, ':', kChampsHeure, champs, &lus);
  if (r != qel_res_ok) return r;
  // Missing fields keep their 0. The hour has no upper limit.
  if (champs[1] > kMinutesMax || champs[2] > kMinutesMax) return qel_res_echec;
  *h = champs[0];
  *m = champs[1];
  *s = champs[2];
  return qel_res_ok;
}

qel_res qel_lit_heure_minute(const char* text, i32* h, i32* m) {
  i32 champs[kChampsHeureMinute] = {0, 0};
  u32 lus = 0;
  qel_res r = lit_champs(text, ':', kChampsHeureMinute, champs, &lus);
  // A third field fails with 0 here instead of 11.
  if (r == qel_res_mauvaise_sorte) return qel_res_echec;
  if (r != qel_res_ok) return r;
  if (champs[1] > kMinutesMax) return qel_res_echec;
  *h = champs[0];
  *m = champs[1];
  return qel_res_ok;
}

qel_res qel_lit_date(const char* text, i32 annee_courante, i32* jour, i32* mois, i32* annee) {
  i32 champs[kChampsDate] = {0, 0, 0};
  u32 lus = 0;
  qel_res r = lit_champs(text, '/', kChampsDate, champs, &lus);
  if (r != qel_res_ok) return r;
  if (lus < kChampsDate) return qel_res_echec;
  const i32 j = champs[0], mo = champs[1];
  i32 a = champs[2];
  if (j < 1 || j > kJourMax || mo < 1 || mo > kMoisAnnee) return qel_res_echec;
  // Two-digit years are windowed. For a current year of 2024 the limit is 34: 25 becomes 2025 and
  // 50 becomes 1950.
  if (a < kSiecle) {
    const bool siecle_suivant =
        annee_courante >= kAnneeFenetre && a < annee_courante - kAnneeFenetre;
    a += siecle_suivant ? kAn2000 : kAnneeOrigine;
  } else if (a < kAnneeOrigine) {
    return qel_res_echec;
  }
  *jour = j;
  *mois = mo;
  *annee = a;
  return qel_res_ok;
}
