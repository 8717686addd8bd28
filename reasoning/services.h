// What the reasoning modules need from their neighbours of the same rank and
// from the start-up: the built-in library's value formatting and list
// texts, and the start-up steps of the application module. The system fills
// the table at initialisation; until it does, each entry answers qel_res_non_disponible (46).
#pragma once
#include "engine/interp/descriptor.h"

struct ReasoningServices {
  // Built-in 315: the source formatted by the format (a picture) into result.
  qel_res (*format_value)(qel_mot_contexte, Value* source, Value* format, Value* result);
  // Built-in 314: the text read by the format (a format atom) into value.
  qel_res (*lit_valeur_format)(qel_mot_contexte, Value* text, Value* format, Value* value);
  // The printed texts of a list's elements joined into out (kind 3 a string,
  // 5 an atom unless an element was a string).
  qel_res (*liste_vers_texte)(Value* list, Value* out, u32 kind);
  // Built-in 132: the joined texts of a list as an atom (a string when an
  // element is one).
  qel_res (*concatene_liste)(qel_mot_contexte, Value* list, Value* out);
  // Built-in 1719: a short integer sets the label-table bank, a free Value
  // receives the current one.
  qel_res (*parametre_format)(qel_mot_contexte, Value* bank);
  // Start-up steps of the application module: its atom tables, its keyword
  // resolver and the fast base's registrar.
  qel_res (*init_atomes_application)();
  qel_res (*init_mots_cles_application)();
  qel_res (*init_base_rapide)();
  // Built-in 134: the kind number of an atom (a bank atom's bank) or of a
  // long-instance reference, as a short integer into genre.
  qel_res (*genre_atome)(qel_mot_contexte, Value* atome, Value* genre);
};

// The one table (never null).
ReasoningServices* qel_services_raisonnement();
// The table as it is before the system fills it: every entry answers qel_res_non_disponible (46).
const ReasoningServices& qel_services_raisonnement_defaut();
