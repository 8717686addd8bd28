// The link method (object-atom cell 60): a link slot's value on an object is
// the list of objects it is linked to, and every link is kept on both sides,
// in the slot of one object and in the inverse slot of the other, the inverse
// slot being chosen by the model at the other end.
#pragma once
#include "engine/values/values.h"

// The dispatcher of the link implementation: (context, selector, receiver,
// slot, argument, result). Query, plain read, read, count, test, link,
// link-if-absent, link-both-unique, write, unlink, remove, install, raw read
// and fill; qel_res_mauvais_type (10) for any other selector or a receiver that is neither an
// instance atom nor a long instance.
qel_res qel_liens_dispatcher(qel_mot_contexte, Value* selector, Value* receiver, Value* slot,
                             Value* argument, Value* result);

// The links of an object being destroyed: every link slot of the object loses
// its links (partners' emptied lists keep the no-link atom), then its relation
// entries leave its partners. 1 or the first failing code.
qel_res qel_liens_delie_objet(const Value* object);
// The links held by the slots of a freed long instance (parallel lists of
// slot atoms and copies of their values): the instance leaves the inverse
// list of every partner. 1 or the first failing code.
qel_res qel_liens_delie_slots(const Value* instance, const Value* slots, const Value* values,
                              u32 unlink);
// Takes object out of linked's list through the inverse slot (an emptied
// list keeps the no-link atom). 1 or the reference's code.
qel_res qel_liens_retire(const Value* linked, const Value* inverse, const Value* object);

// The database side of a link of a mapped object, called while the database
// layer is connected: (object, slot, linked object, inverse slot, remove 1 to
// clear the link); the database layer picks the rows by the slots' mappings.
// The database module installs it; until then it answers 29 (not
// connected). nullptr puts the default back.
using qel_lien_base_fn = qel_res (*)(const Value* object, const Value* slot, const Value* linked,
                                     const Value* inverse, u32 remove);
void qel_installe_lien_base(qel_lien_base_fn fn);
