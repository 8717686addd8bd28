// What the program's start-up knows and the lower layers read: the start and
// program directories, the start switches and the process-interface kind.
// The start-up fills the table during the initialisation chain; until then
// every entry answers as a program started with nothing ("" and 0).
#pragma once
#include "base/value.h"

struct InfoDepart {
  // Each copies a directory into out (at least 256 bytes), "" when none.
  void (*repertoire_depart)(char* out);
  void (*repertoire_programme)(char* out);
  // The values of the -c and -i switches ("" when absent) into out.
  void (*valeur_c)(char* out);
  void (*valeur_i)(char* out);
  u32 (*mode_batch)();          // 1 with -b
  u32 (*copies_temporaires)();  // the start record's copy flag (0, 1, 2)
  u32 (*menus_actifs)();        // 0 when -co switched menus and bars off
  u32 (*sorte_processus)();     // 0 none, 1 toolhelp-shaped, 2 PSAPI-shaped
  u32 (*code_plateforme)();     // the version code set at start
  // The application base name, and the engine version text, into out.
  void (*nom_application)(char* out);
  void (*version)(char* out);
};

// The table; callers read through it, the start-up writes it.
InfoDepart* qel_info_depart();
// Back to the answers of a program started with nothing.
void qel_reset_info_depart();
