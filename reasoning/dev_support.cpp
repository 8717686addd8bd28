// Small helpers of the reasoning modules.
#include "reasoning/dev_support.h"

#include "engine/values/atoms.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"

// A moved-from Tenu holds kFreeValue, so this release runs once per owned value.
Tenu::~Tenu() { release_value(&v); }

u32 atome_message(i32 n) {
  // v starts free so the intern call can bind it. Only the data word is returned; the atom tag is
  // dropped.
  Value v = kFreeValue;
  intern_message_atom(&v, n);
  return v.data;
}

qel_res lit_slot_copie(Value* object, const Value& slot, Value* out) {
  // The key is copied into cle for the reference call. The reference is released on every path,
  // failures included. A slot that resolves to no value gives qel_res_echec.
  SlotRef ref{};
  Value cle = slot;
  qel_res r = qel_reference_slot(kCtxInterp, object, &cle, &ref);
  if (r == qel_res_ok) {
    const Value* v = qel_valeur_reference(&ref);
    r = v ? copy_into_free(v, out) : qel_res_echec;
  }
  qel_libere_reference_slot(&ref);
  return r;
}

i32 nombre_elements(const Value& v) {
  // -1 tells a non-list apart from an empty list, which gives 0.
  return v.tag == qel_tag_liste ? static_cast<i32>(list_block(v)->count) : -1;
}

Value* element(const Value& list, u32 i) { return qel_arg(cell(list_block(list)->cells[i])); }

u32 modele_de(const Value& object) {
  u32 m = 0;
  return qel_modele_objet(&object, &m) == qel_res_ok ? m : 0;
}
