// The engine's calendar: day numbers (1 January 1900 is day 1, a leap year
// every fourth year from 1900, so 1900 and 2100 are leap years as the stored
// format has them), seconds of the day, and the readers of date and time texts.
#pragma once
#include <cstdint>

#include "base/value.h"

inline constexpr i32 kAnneeOrigine = 1900;
inline constexpr i32 kJoursCycle = 1461;  // four years, the first one leap
inline constexpr i32 kSecondesJour = 86400;
inline constexpr i32 kMoisAnnee = 12;
inline constexpr i32 kJoursSemaine = 7;

// Month m (1..12) of year y: leap flag, days in the month, days before it in
// its year and days from 1 January 1900 to its first day (floor division, so
// the calendar runs on unchanged before 1900: 1896 leap, 1899 common). 1, or
// qel_res_mauvais_type (10) for a month outside 1..12.
struct MoisCalendrier {
  bool bissextile;
  i32 jours;
  i32 avant;
  int64_t depuis_origine;
};
qel_res qel_calendrier_mois(i32 mois, i32 annee, MoisCalendrier* out);

// Day number of (year, month, day) into *out (64 bits: any short year fits).
// A day of 0 or below counts back from the month's start. 1; 0 when the day
// exceeds the month's length; qel_res_mauvais_type (10) for a bad month.
qel_res qel_numero_jour(i32 annee, i32 mois, i32 jour, int64_t* out);

// Splits day number n: the inverse of qel_numero_jour for every day whose
// year lies in -32768..32767. 1; qel_res_hors_limite (7) when the year leaves that range.
qel_res qel_annee_du_jour(int64_t n, i32* annee, i32* mois, i32* jour);

// Month and day (from 1) of day d (from 0) of a year.
void qel_mois_du_jour_annee(i32 d, bool bissextile, i32* mois, i32* jour);

// Weekday of day number n, 0..6 for every n (0 a Sunday in the real calendar).
i32 qel_jour_semaine_numero(int64_t n);

// h * 3600 + m * 60 + s in 64 bits.
int64_t qel_secondes_du_jour(i32 h, i32 m, i32 s);

// Seconds into hours, minutes and seconds by truncating division. 1; qel_res_hors_limite (7) when a
// part leaves -32768..32767.
qel_res qel_decompose_secondes(int64_t secondes, i32* h, i32* m, i32* s);

// Reads one field from text[*pos..len): digits up to the separator, a blank,
// CR or LF (consumed) or the end. 1 with *pos past the field (an empty field
// ended by a separator gives 0); 0 for another character or an empty field at
// the end; qel_res_hors_limite (7) for a value past 32767.
qel_res qel_lit_champ_nombre(u32* pos, u32 len, const char* text, i32* valeur, char separateur);

// A time text "h[:m[:s]]" (':' or blanks between fields, blanks skipped):
// any hour, minutes and seconds 0..59, missing fields 0. 1; 0 for a field
// that is no number or out of range; qel_res_mauvaise_sorte (11) for a field too many; 7 past
// 32767.
qel_res qel_lit_heure(const char* text, i32* h, i32* m, i32* s);
// The same with hours and minutes only (a third field fails with 0).
qel_res qel_lit_heure_minute(const char* text, i32* h, i32* m);

// A date text "d/m/y" ('/' or blanks between fields): day 1..31, month 1..12,
// a year of 1900 on, or below 100 completed around the current year: 2000 +
// year when current >= 1990 and year < current - 1990, else 1900 + year. 1;
// 0 for a missing or bad field or a year 100..1899; qel_res_mauvaise_sorte (11) for a fourth field;
// qel_res_hors_limite (7) past 32767.
qel_res qel_lit_date(const char* text, i32 annee_courante, i32* jour, i32* mois, i32* annee);
