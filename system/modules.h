// The registry of the system's modules: for each one its name, its start-up
// and the hooks of the lower layers it fills. A module's built-ins are not
// here: each module declares them in its own table of rows
// (engine/interp/builtin_rows.h), which system/builtin_table.cpp gathers.
#pragma once
#include "base/value.h"

// The modules of the registry, in the order of its table.
enum class ModuleId : u32 {
  SuiviChangements,      // knowledge-base change tracking
  IndexBanques,          // bank indexes
  BanquesFichiers,       // banks and loaded files
  ChargementBanques,     // loading bank files
  CacheEnregistrements,  // long-instance record cache
  RequetesMembres,       // member queries
  Timers,                // timer objects and handler calls
  Repertoires,           // file, directory, ini and system built-ins
  ValeursLiens,          // stored-value and link methods
  Journaux,              // change journals
  Dde,                   // DDE server and client
  Gabarits,              // templates
  FichiersDonnees,       // numbered data files
  FichiersTexte,         // text-file objects
  Lzw,                   // LZW compression
  Bibliotheque,          // the built-in library's remaining groups
  ConnexionsOdbc,        // ODBC connections
  ClassesOdbc,           // ODBC-mapped classes
  ClassesTables,         // table-backed classes
  Numerique,             // the numeric reasoning module
  ListeProcessus,        // the process listing (start-up binds its interface)
};
inline constexpr u32 kModules = static_cast<u32>(ModuleId::ListeProcessus) + 1;

struct Module {
  const char* nom;
  // Runs the module's start-up; nullptr when it has nothing to start.
  qel_res (*init)();
  // Sets the lower layers' hooks it owns; nullptr when it owns none.
  void (*crochets)();
};

// The table (kModules entries, in ModuleId order).
const Module* qel_modules();
const Module& qel_module(ModuleId id);

// Fills every module's hooks. Run
// first by the initialisation chain, before any call through them.
void qel_installe_crochets_modules();

// The module's step of the initialisation chain: its start-up, if any. 1 or
// the first other code.
qel_res qel_demarre_module(ModuleId id);
