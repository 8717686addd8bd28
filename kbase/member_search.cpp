// Search of a model's members by slot value.
#include "kbase/member_search.h"

#include <vector>

#include "base/vocab.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Reads the member's slot into value: 1 when it matches.
qel_res lit_membre(qel_mot_contexte ctx, Value* membre, Value* slot, bool methode, Value* value) {
  // A plain slot is read into value directly. A method slot is sent the read selector with value
  // as its argument, its result is released, and only the returned code decides whether the member
  // matches.
  if (!methode) return qel_lit_slot(ctx, membre, slot, value);
  Value resultat = kFreeValue;
  qel_res r = send_message(ctx, membre, slot, obj_atom(kObjSelLire), value, &resultat);
  release_value(&resultat);
  return r;
}

}  // namespace

qel_res qel_cherche_instance_par_slot(qel_mot_contexte ctx, Value* model, Value* bank, Value* slot,
                                      Value* value, Value* out) {
  // The model must be an atom that passes qel_test_drapeau_21. Long models answer
  // qel_res_non_disponible.
  if (model->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 attache = 0;
  qel_res r = qel_test_drapeau_21(model, &attache);
  if (r != qel_res_ok) return r;
  if (!attache) return qel_res_mauvais_type;
  if (!est_libre(*bank) && bank->tag != qel_tag_entier) return qel_res_mauvais_type;
  const i32 b = est_libre(*bank) ? 0 : static_cast<i32>(bank->data);
  u32 drapeaux = 0;
  qel_drapeaux_objet(model, &drapeaux);
  if (drapeaux & kFlagLong) return qel_res_non_disponible;
  u32 drapeaux_slot = 0;
  const bool methode = slot->tag == qel_tag_atome &&
                       qel_drapeaux_objet(slot, &drapeaux_slot) == qel_res_ok &&
                       (drapeaux_slot & kFlagMethode);
  Value* liste = nullptr;
  r = qel_liste_instances_banque(ctx, model, b, &liste);
  if (r != qel_res_ok) return r;
  // The members are taken first: a read may run methods that change the list.
  std::vector<Value> membres;
  u32 n = 0;
  qel_nombre_elements_liste(liste, &n);
  // The members are copied before any read, so the loop below never walks the live list.
  for (u32 i = 0; i < n; ++i) membres.push_back(*cell(qel_cellule_element(*liste, i)));
  for (Value& m : membres) {
    r = lit_membre(ctx, &m, slot, methode, value);
    // The first member whose read succeeds is unified with out. qel_res_echec moves on to the next
    // member, and any other code ends the search. An empty bank gives qel_res_echec.
    if (r == qel_res_ok) return qel_unifie_ref(ctx, &m, out);
    if (r != qel_res_echec) return r;
  }
  return qel_res_echec;
}
