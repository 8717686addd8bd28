// The library's globals that outlive the application object: the trace
// settings, the cache of the library's directory and the last outcomes of
// the generic families.
#pragma once
#include <string>

#include "libs/serveur/frame.h"

struct TraceSettings {
  ModeTrace mode = ModeTrace::kAucune;
  std::string fichier;  // the trace file in FILE mode
};

// The last outcome of the iConnect or iLocal family; before any execution
// its return code is 10, a code outside the server library's table.
struct DernierRetour {
  static constexpr long kAucuneExecution = 10;
  long code_retour = kAucuneExecution;
  std::string code_serveur;
  std::string niveau;
};

extern TraceSettings g_oTrace;
extern DernierRetour g_oDernierRetourConnect;
extern std::string g_szRepertoireDll;
extern DernierRetour g_oDernierRetourLocal;
