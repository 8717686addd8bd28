// Object-model built-ins of the built-in library.
#pragma once
#include "base/value.h"

// Built-in 110 (name, model): makes an instance of the model. The model must
// be an atom that is not detached (else 10); a model keeping long instances
// gets a long instance [model, bank, index] for the reference, any other the
// atom as an instance (its creation journaled). The knowledge base's code.
qel_res qel_cree_instance(qel_mot_contexte, Value* name, Value* model);
