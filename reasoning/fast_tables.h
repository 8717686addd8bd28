// The application module's atom tables (FastBaseAtoms, ApplicationAtoms),
// the term reader's keyword resolver and built-in 475.
#pragma once
#include "base/value.h"

// The atoms the fast base names, each the atom of a message.
enum FastAtome : u32 {
  kFaModeleBloc,         // 557
  kFaModeleFonction,     // 556
  kFaModeleTest,         // 558
  kFaModeleNumerique,    // 559
  kFaModeleGenre,        // 2035
  kFaSuccesseurs,        // 572
  kFaConditions,         // 569
  kFaGroupe,             // 573
  kFaMembres,            // 574
  kFaGenre,              // 567
  kFaCodificationSlot,   // 535
  kFaListeGenres,        // 2036
  kFaGenreObjet,         // 2037
  kFaGenre1,             // 2038
  kFaGenre0,             // 2039
  kFaGenre3,             // 2214
  kFaSource571,          // 571
  kFaSource2080,         // 2080
  kFaSource564,          // 564
  kFaSource2081,         // 2081
  kFaSource566,          // 566
  kFaSelecteurFacilite,  // 547
  kFaSelecteurCodif,     // 548
  kFaLit,                // 1328
  kFaEcrit,              // 1329
  kFaEfface,             // 1335
  kFaCategorie0,         // 1270
  kFaCategorie1,         // 1271
  kFaCategorieSuspendu,  // 1274
  kFaCategorieInconnu,   // 1275
  kFaOrigine,            // 2029
  kFaNonOrigine,         // 2030
  kFaSansValeur,         // 2031
  kFaCodification,       // 563
  kFaConnu,              // 2010
  kFaInconnu,            // 2011
  kFaReel,               // 2012
  kFaEtat,               // 2013
  kFaEntier,             // 2014
  kFaAutre,              // 2015
  kFaDonne,              // 2017
  kFaSuspendu,           // 2019
  kFaEtatGenre1,         // 2023
  kFaEtatGenre2,         // 2024
  kFaEtatGenre0,         // 2025
  kFaEtatGenre3,         // 2026
  kFaResume,             // 2040
  kFaFacilite,           // 2164
  kFaReel2,              // 665
  kFaDepartsDe,          // 1993
  kFaAtteintPar,         // 1994
  kFaOrigines,           // 1996
  kFaTestsGroupe,        // 576
  kFaChefs,              // 575
  kFaDependants,         // 577
  kFaListe578,           // 578
  kFaEnfants,            // 580
  kFaCount
};

// The atom (data word) of the cell; valid once init_atomes_application ran.
u32 fast_atome(FastAtome a);
inline bool est_fast_atome(const Value& v, FastAtome a) {
  return v.tag == qel_tag_atome && v.data == fast_atome(a);
}
// The message number that names the cell.
i32 fast_message(FastAtome a);

// Allocates and fills FastBaseAtoms and ApplicationAtoms (and the fast base's
// own atom cells). 1 or the allocator's or interning's code.
qel_res init_atomes_application();
// Sets the five header sizes of FastBaseAtoms to 8 (init_base_rapide). 1; qel_res_memoire (12)
// when the tables do not exist.
qel_res fast_fixe_tailles();
// Appends mot_cle_application to the term reader's keyword callbacks, then
// registers built-in 475 (6 arguments, extra 0, flag 1).
qel_res init_mots_cles_application();
// The keyword resolver: 1 with the value replaced by the keyword's atom, 0
// when no keyword matches the text, or a failure code.
qel_res mot_cle_application(qel_mot_contexte, const char* text, Value* value);
// Built-in 475 (selector, table number, third, object, fifth, out).
qel_res developpe_par_table(qel_mot_contexte, Value* sel, Value* table, Value* third, Value* object,
                            Value* fifth, Value* out);
// The atom Value of ApplicationAtoms' cell for message n, free when the
// table does not hold it (tests).
Value application_atome(i32 message);
// The FastBaseAtoms' five header sizes (tests).
const u32* fast_tailles();

// Forgets the tables (the engine is being discarded).
void fast_tables_reset();
