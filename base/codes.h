// Result codes: every code an engine routine, a built-in handler or a call
// frame answers is named here and nowhere else. Contracts elsewhere name a
// code as "name (number)" so that the number a rule sees stays readable.
#pragma once

using qel_res = int;
enum : int {
  qel_res_sortie = -1,  // leave the innermost loop
  qel_res_echec = 0,    // failure, not found
  qel_res_ok = 1,
  qel_res_indecis = 2,           // term equality undecided: a free variable takes part
  qel_res_rien_demarre = 2,      // a run in which no call could be started
  qel_res_precision = 6,         // loss of precision
  qel_res_hors_limite = 7,       // outside the range
  qel_res_interruption = 8,      // user interrupt
  qel_res_trop_long = 9,         // text too long
  qel_res_mauvais_type = 10,     // wrong type
  qel_res_mauvaise_sorte = 11,   // bad value or kind
  qel_res_memoire = 12,          // out of memory, block too large, table full
  qel_res_indisponible_13 = 13,  // operation not available (built-in 477, decimals)
  qel_res_pas_slot = 14,         // not a slot atom, or slot not declared on the model
  qel_res_pas_instance = 15,     // not an instance
  qel_res_sorte_fixee = 16,      // the atom's kind is already set
  qel_res_en_usage = 16,         // long-instance record or procedure still in use
  qel_res_pas_banque = 17,       // object is not a bank
  qel_res_pas_modele = 17,       // not a model
  qel_res_modele_derive = 18,    // derived model refused
  qel_res_slot_lien = 20,        // link slot refused
  qel_res_autre_sorte = 21,      // atom of another kind where a slot atom is declared
  qel_res_double = 22,           // duplicate
  qel_res_hors_index = 23,       // index out of range
  qel_res_pas_natif = 25,        // implementation atom that is not native
  qel_res_trop_arguments = 26,   // more arguments than a call can take
  qel_res_sans_acces = 27,       // slot without access record (not a method slot)
  qel_res_odbc_absent = 28,      // database layer not loadable
  qel_res_non_connecte = 29,     // database not connected
  qel_res_pas_de_ligne = 30,     // a catalog read found no row, or a fetch failed
  qel_res_format = 33,           // bad file format
  qel_res_position = 34,         // seek or tell failed
  qel_res_echec_systeme = 35,    // system or DDE call failed
  qel_res_division_decimale = 38,
  qel_res_arithmetique = 42,
  qel_res_pas_cellule = 43,    // slot reference that names no value cell
  qel_res_non_disponible = 46  // built-in not available
};

// Results a call frame can carry besides the codes above.
enum : int {
  kFrameNoModule = 2,   // procedure has no owner module
  kFrameBadCount = 3,   // wrong argument count, inconsistent descriptor
  kFrameNotLoaded = 4,  // clauses could not be loaded
  kFrameNoClause = 5,   // no clause applies (handed on as 0)
  kFrameNoBody = 6,     // the selected clause could not be fetched (an error, as 6 is)
  kFrameBreak = qel_res_sortie
};

// The error codes: what a native call always, and an ended frame while the
// error switch is on, hands its caller as plain failure; also the codes a
// built-in leaves in the shared last-error record.
constexpr bool qel_code_erreur(qel_res r) {
  return r == qel_res_precision || (r >= qel_res_mauvais_type && r <= qel_res_non_disponible);
}
static_assert(static_cast<int>(kFrameNoBody) == qel_res_precision && qel_code_erreur(kFrameNoBody));
