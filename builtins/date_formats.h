// Date and time pictures (D and H) and the date, time, month-length and
// weekday conversions of the value conversion built-in.
#pragma once
#include <string>

#include "engine/values/values.h"

// Modes of qel_image_date_heure.
enum : u32 { qel_mode_date = 0, qel_mode_heure = 1, qel_mode_date_heure = 2 };

// The parts a date or time picture writes.
struct PartiesDate {
  i32 annee, mois, jour, semaine, heures, minutes, secondes;
};

// Expands a date and time picture (runs of j, m, a, h, s read without case;
// other characters copied; month and weekday names from category 10) onto
// out. Mode 0 starts in date context, 1 in time context, 2 in date context.
// 1; qel_res_mauvais_type (10) for another mode.
qel_res qel_image_date_heure(u32 mode, const char* picture, const PartiesDate& p, std::string* out);

// The D and H writers of a long integer (a day number or seconds of the
// day) by the prepared format (its letter first; nothing after it takes the
// default picture). 1; 0 for a letter other than D and H; qel_res_hors_limite (7) for a part out of
// the short range.
qel_res qel_format_date_time_long(i32 n, const char* prepared, std::string* out);
// The same for a real: the whole days and the fraction as seconds (rounded
// to the nearest; a day's worth carries into the next day). 7 outside the
// long range.
qel_res qel_format_date_time_reel(double x, const char* prepared, std::string* out);

// Conversions of built-in 315, each (context, source, result):
// qel_date_valeur: [day, month, year] (a year below 100 + 1900) to a long day
// number, a number to [day, month, year] when result is a list, else to the
// long day number; qel_res_mauvais_type (10) for a list of another length or another source.
qel_res qel_date_valeur(qel_mot_contexte, Value* source, Value* result);
// qel_heure_valeur: the same with [hours, minutes, seconds] and seconds.
qel_res qel_heure_valeur(qel_mot_contexte, Value* source, Value* result);
// The days of month m of year y from [m, y], [d, m, y] or a day number, as a
// short integer; 0 for a list of another length, 10 for a bad month.
qel_res qel_longueur_mois(qel_mot_contexte, Value* source, Value* result);
// The weekday atom of a day number or of [day, month, year]; qel_res_mauvais_type (10) for another
// source or list length.
qel_res qel_jour_semaine_atome(qel_mot_contexte, Value* source, Value* result);
