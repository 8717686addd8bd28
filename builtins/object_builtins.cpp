// Object-model built-ins of the built-in library.
#include "builtins/object_builtins.h"

#include "engine/atoms.h"
#include "kbase/models.h"

qel_res qel_cree_instance(qel_mot_contexte ctx, Value* name, Value* model) {
  if (model->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 attached = 0;
  qel_res r = qel_test_drapeau_21(model, &attached);
  if (r != qel_res_ok) return r;
  if (attached == 0) return qel_res_mauvais_type;
  if (atom_rec(model->data)->flags & kFlagLong) return qel_cree_instance_longue(name, model);
  return qel_instancie_modele(ctx, name, model, 1);
}
