// The application's identity and the reasoning modules' start-up:
// nom_application, enregistre_application and the init_application chain.
#pragma once
#include "base/value.h"

// Room the two name buffers of nom_application must have.
inline constexpr u32 kNomApplicationTaille = 8;
// Copies the application base name "pelvorn" with its zero into both buffers
// (each at least kNomApplicationTaille bytes), sets *length to 8 and
// *visible to 0 (the main window starts hidden). Always 1.
qel_res nom_application(char* name, char* title, u32* length, u32* visible);
// The registrar of the reasoning modules: the polynomial module, the numeric
// module, the fast base, built-ins 417 to 423, then the engine core's
// registrar; each step only when the earlier ones answered 1. 1 or the first
// other code (the built-ins registered before it stay registered).
qel_res enregistre_application();
// The application's start chain: the list module, the application atom
// tables, the keyword resolver, then enregistre_application; each step only
// when the previous one answered 1. 1 or the first other code.
qel_res init_application();

// Forgets the reasoning modules' state (the engine is being discarded).
void raisonnement_reset();
