// The bank built-ins that empty a bank and look at its state: 265, 266,
// 308 and 352.
#pragma once
#include "engine/values/values.h"

// 266: (bank short integer, sub-number, models) closes the bank's
// registered file (deleting a temporary working copy), takes every instance
// of the models out of the bank (the model's demon told first), frees the
// models' bank indexes of the bank and releases the bank's entry. 1; qel_res_mauvais_type (10) for
// a bad bank or model list; qel_res_non_disponible (46) for a long-instance model (its records are
// kept by the long-instance module); the demon's failure.
qel_res qel_vide_banque(qel_mot_contexte, Value* bank, Value* sub, Value* models);
// 265: (bank, models) 266 with sub-number 0.
qel_res qel_vide_banque_simple(qel_mot_contexte, Value* bank, Value* models);
// 308: (models, bank or free for 0, out) object-atom cell 176 when an
// instance of the models in the bank is modified (flag 0x4000), else 259.
qel_res qel_banque_modifiee(qel_mot_contexte, Value* models, Value* bank, Value* out);
// 352: (models, bank or free for 0) for each instance of the models in the
// bank: message 10/911 with the instance when it has been read, 10/912 when
// it is modified, on the current output channel.
qel_res qel_liste_objets_banque(qel_mot_contexte, Value* models, Value* bank);
