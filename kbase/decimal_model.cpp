// The decimal model and its two methods.
#include "kbase/decimal_model.h"

#include "engine/text/decimal.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"

qel_res qel_init_modele_decimal() {
  Value* modele = qel_format_decimal(kFormatModeleLibelles);
  qel_res r = qel_definit_modele(kCtxEngine, modele, obj_atom(kObjModeleSysteme),
                                 obj_atom(kObjOptionSimple));
  // The two slots are attached in order, and the loop stops at the first failure. A failed model
  // definition therefore attaches nothing, and r returns that failing code.
  for (u32 k : {kFormatNomTable, kFormatEntrees}) {
    if (r != qel_res_ok) break;
    Value m = *modele, slot = *qel_format_decimal(k), impl = *obj_atom(kObjImplValeurs);
    Value libre = kFreeValue;
    r = qel_attache_methode(kCtxEngine, &m, &slot, &impl, &libre);
    release_value(&libre);
  }
  return r;
}
