// The frame's globals, in this order. They are constant-initialised, so
// they are there before the application object is made at load, and they
// are destroyed after it, in the reverse order.
#include "libs/serveur/globals.h"

constinit TraceSettings g_oTrace;
constinit DernierRetour g_oDernierRetourConnect;
constinit std::string g_szRepertoireDll;
constinit DernierRetour g_oDernierRetourLocal;
