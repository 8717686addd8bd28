// The application's name and its start chain: the application's registrar and
// the reasoning modules' steps.
#pragma once
#include "base/value.h"

// Room the two name buffers of nom_application must have.
inline constexpr u32 kNomApplicationTaille = 8;
// Copies the application base name "pelvorn" with its zero into both buffers
// (each at least kNomApplicationTaille bytes), sets *length to 8 and
// *visible to 0 (the main window starts hidden). Always 1.
qel_res nom_application(char* name, char* title, u32* length, u32* visible);
// The application's start chain: its module registrar (enregistre_application);
// 1 or its first other result.
qel_res init_application();
// The registrar of the application's built-ins: runs the polynomial module's
// registrar init_module_polynome, the engine core's registrar
// qel_enregistre_predicats_noyau, then the numeric reasoning module's step of
// the module registry; 1 or the first other result.
qel_res enregistre_application();
