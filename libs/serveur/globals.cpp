// The frame's globals, built in this order before the application object
// is made at load, and destroyed in the reverse order after it is gone.
#include "libs/serveur/globals.h"

// Built before every constructor of default priority.
#define SERVEUR_FRAME_GLOBAL __attribute__((init_priority(200)))

TraceSettings g_oTrace SERVEUR_FRAME_GLOBAL;
DernierRetour g_oDernierRetourConnect SERVEUR_FRAME_GLOBAL;
std::string g_szRepertoireDll SERVEUR_FRAME_GLOBAL;
DernierRetour g_oDernierRetourLocal SERVEUR_FRAME_GLOBAL;
