// Calendar built-ins and their Value-level routines: day numbers and seconds
// as long integers, date and time texts read into them, built-ins 270 (split
// a day number) and 338 (add months to a date).
#pragma once
#include "engine/values/values.h"

// The current local year (for the two-digit years of date texts).
i32 qel_annee_courante();

// Unifies v with the day number of (year, month, day) as a long integer. 1;
// 0 when the day exceeds the month's length; qel_res_mauvais_type (10) for a bad month;
// qel_res_hors_limite (7) when the day number leaves 32 bits.
qel_res qel_jour_valeur(qel_mot_contexte, i32 annee, i32 mois, i32 jour, Value* v);
// Unifies v with h * 3600 + m * 60 + s as a long integer (7 past 32 bits).
qel_res qel_secondes_valeur(qel_mot_contexte, i32 h, i32 m, i32 s, Value* v);

// A date (time) text read into a long day number (seconds) unified with v;
// the readers' codes otherwise (platform/calendar.h).
qel_res qel_lit_date_texte(qel_mot_contexte, const char* texte, Value* v);
qel_res qel_lit_heure_texte(qel_mot_contexte, const char* texte, Value* v);

// Built-in 270: A1 a long-integer day number (anything else 0) split into
// year, month and day unified with A2, A3, A4 as short integers; qel_res_hors_limite (7) for a
// year outside the short range.
qel_res qel_decompose_date(qel_mot_contexte, Value* jour, Value* annee, Value* mois, Value* j);

// Built-in 338: the date A1 (a day number) moved by A2 months, replacing A1.
// 0 when the day does not exist in the new month; A1 is then left as it was.
// qel_res_hors_limite (7) for a year outside the short range; the conversions' codes otherwise.
qel_res qel_ajoute_mois(qel_mot_contexte, Value* date, Value* mois);
