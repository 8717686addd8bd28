// The registry of the system's modules that are not built yet: for each one
// its name, its initialiser (none while absent), every built-in row it owns
// and the hooks of the lower layers it fills. Building a module means
// replacing its entry here: its initialiser, its handlers, its hook filler.
#pragma once
#include <span>

#include "engine/interp/descriptor.h"
#include "system/builtin_table.h"

// The handler of a built-in whose module is not in the tree: always 46.
qel_res qel_predicat_indisponible(Value* const* args, u32 count, Value* result);

// The modules of the registry, in the order of its table.
enum class ModuleId : u32 {
  SuiviChangements,       // knowledge-base change tracking
  IndexBanques,           // bank indexes
  EnregistrementsBanque,  // bank records
  BanquesFichiers,        // banks and loaded files
  OutilsFichierCompile,   // compiled-file tools
  ChargementBanques,      // loading bank files
  CacheEnregistrements,   // long-instance record cache
  RequetesMembres,        // member queries
  Sauvegarde,             // saving
  Timers,                 // timer objects and handler calls
  Repertoires,            // file, directory, ini and system built-ins
  ValeursLiens,           // stored-value and link methods
  Journaux,               // change journals
  Dde,                    // DDE server and client
  Gabarits,               // templates
  FichiersDonnees,        // numbered data files
  FichiersTexte,          // text-file objects
  Lzw,                    // LZW compression
  ReelsEtendus,           // extended-real arithmetic
  Matrices,               // matrices and vectors
  Bibliotheque,           // the built-in library's remaining groups
  ConnexionsOdbc,         // ODBC connections
  ClassesOdbc,            // ODBC-mapped classes
  ClassesTables,          // table-backed classes
  Numerique,              // the numeric reasoning module
  ListeProcessus,         // the process listing (start-up binds its interface)
};
inline constexpr u32 kModules = static_cast<u32>(ModuleId::ListeProcessus) + 1;

// A row of the engine registrars' tables that a module owns: the table marks
// it with kHandlerDuModule and takes its handler from here.
struct LigneModule {
  u32 numero;
  u32 arite;
  BuiltinHandler handler;
};

struct Module {
  const char* nom;
  // Runs the module's start-up; nullptr while the module is absent: its own
  // rows are then registered answering 46 and nothing else is done.
  qel_res (*init)();
  // Its rows in the engine registrars' tables.
  std::span<const LigneModule> lignes;
  // The rows its own registrar registers, in registration order.
  std::span<const BuiltinRow> propres;
  // Sets the lower layers' hooks it owns; nullptr when it owns none.
  void (*crochets)();
};

// The table (kModules entries, in ModuleId order).
const Module* qel_modules();
const Module& qel_module(ModuleId id);

// The handler of the table row (number, argument count) marked
// kHandlerDuModule; nullptr when no module owns it.
BuiltinHandler qel_handler_module(u32 numero, u32 arite);

// Fills every module's hooks (absent modules: their absent defaults). Run
// first by the initialisation chain, before any call through them.
void qel_installe_crochets_modules();

// The module's step of the initialisation chain: its initialiser when built;
// when absent, the initialiser is skipped (the chain does not trace its steps)
// and only its own rows are registered, answering 46. 1 or the first other
// code.
qel_res qel_demarre_module(ModuleId id);

