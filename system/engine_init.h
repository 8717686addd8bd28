// The engine's start-up: the object-atom dictionary, the chain of module
// initialisers (qel_init_dico) and the system-colours answer.
#pragma once
#include "base/value.h"

// The object-atom record (kbase/object_atoms.h) is 347 Value cells followed by
// the start values of the table-backed classes.
inline constexpr u32 kDicoCellules = 347;
struct ObjectAtomTail {
  u32 mot_0;         // 0 at start
  Value atome_2582;  // atom of message 2582
  Value atome_2583;  // atom of message 2583
  u32 mot_8;         // 8 at start
  u32 mot_1;         // 1 at start
};
static_assert(sizeof(ObjectAtomTail) == 28);
static_assert(kDicoCellules * sizeof(Value) + sizeof(ObjectAtomTail) == 2804);
// The tail of the object-atom record (the record must exist).
ObjectAtomTail* qel_queue_dico();

// A run of dictionary cells filled in step from a run of messages.
struct DicoPlage {
  u16 cellule;
  u16 message;
  u16 nombre;
};
// The runs that qel_init_dico interns into the cells, in order (*n runs);
// together with the two Values of the tail they make kDicoAtomes atoms.
const DicoPlage* qel_plages_dico(u32* n);
inline constexpr u32 kDicoAtomes = 238;

// Fills the object-atom dictionary, then runs the engine's module
// initialisers in order, each only while the previous ones answered 1 (the
// interpreter initialisation among them, with the engine registrars). Writes
// "Fin de qel_init_dico" and the result to the trace (after "---> dico error"
// on failure). 1, or the code of the first failing step.
qel_res qel_init_dico();

// The engine always draws with the system colours: stores 1.
void qel_couleurs_systeme(u32* out);
