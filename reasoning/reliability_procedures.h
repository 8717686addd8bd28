// Procedure-defined components: sub-components whose Weibull shape and
// scale, test interval and repair rate come from the application's script
// procedures, renewed at every test; built-ins 2099, 2110 and 2111.
#pragma once
#include "base/value.h"

// The unavailability (mode 0) or availability (mode 1) at time t of the
// component object whose slot of message 574 lists its sub-components,
// those of the excluded list left out; with renouvellement the time runs
// from each sub-component's last test. code is the sensitivity code of the
// component (5: scale x 10 for the focused object's sub-components, 7:
// repair rate x 10). 1 or the first failing code (procedures, slot, 10).
qel_res rel_disponibilite_composants(u32 mode, const Value* objet, const Value* exclus,
                                     bool renouvellement, double t, u32 code, double* out);
// The reliability of the component object at t: the product over its
// sub-components of exp(-(t'/eta)^beta), t' the time since the last test.
qel_res rel_fiabilite_procedures(const Value* objet, const Value* exclus, double t, double* out);

// Built-in 2099: the reliability of a procedure-defined component (kind
// atom of message 2100) or exp(-lambda t) for any other kind atom.
qel_res numerique_fiabilite_procedure(Value* sorte, Value* objet, Value* exclus, Value* taux,
                                      Value* temps, Value* fiabilite);
// Built-in 2110: the availability of a procedure-defined component at t.
qel_res numerique_disponibilite_procedure(Value* objet, Value* exclus, Value* temps, Value* dispo);
// Built-in 2111: the hazard rate of one sub-component at t.
qel_res numerique_taux_sous_composant(Value* sous, Value* temps, Value* taux);
