// Dereferencing, unification, copy and comparison.
#include "engine/unify.h"

// Follows a chain of references until a Value that is not a reference. Entry kind 1 jumps to the
// Value at its target address, and kind 2 to the Value held inside the entry. Any other kind stops
// the walk with *out on that reference and returns qel_res_mauvaise_sorte. Callers choose what a
// failure means: suivi gives nullptr, while follow keeps the Value it was given.
qel_res deref_value(Value* v, Value** out) {
  while (est_reference(*v)) {
    LocalEntryView* e = at<LocalEntryView>(v->data);
    if (e->kind == 1) {
      v = at<Value>(e->target);
    } else if (e->kind == 2) {
      v = &e->inner;
    } else {
      *out = v;
      return qel_res_mauvaise_sorte;
    }
  }
  *out = v;
  return qel_res_ok;
}

qel_res unify(qel_mot_contexte, const Value*, Value*) { return qel_res_non_disponible; }
// *bind is cleared before returning, so a caller that reads it sees no binding.
qel_res qel_compare_pour_unifier(qel_mot_contexte, const Value*, const Value*, u32* bind) {
  *bind = 0;
  return qel_res_non_disponible;
}
qel_res copy_into_free(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_reel(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_chaine(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_liste(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_terme(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_octets(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_decimal(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_grande_liste(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_copie_tampon_fichier(const Value*, Value*) { return qel_res_non_disponible; }
// Like qel_compare_pour_unifier, this leaves *bind at 0 along with its result.
qel_res qel_compare_ref(qel_mot_contexte, const Value*, const Value*, u32* bind) {
  *bind = 0;
  return qel_res_non_disponible;
}
qel_res qel_lie_ref(const Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_unifie_ref(qel_mot_contexte, Value*, Value*) { return qel_res_non_disponible; }
qel_res qel_unifie_deux_sens(qel_mot_contexte, Value*, Value*) { return qel_res_non_disponible; }
void qel_delie_variables(Value*) {}
qel_res qel_egalite_termes(qel_mot_contexte, const Value*, const Value*) {
  return qel_res_non_disponible;
}
qel_res qel_terme_1(Value*, const Value*, const Value*) { return qel_res_non_disponible; }
qel_res qel_terme_2(Value*, const Value*, const Value*, const Value*) {
  return qel_res_non_disponible;
}
qel_res qel_terme_3(Value*, const Value*, const Value*, const Value*, const Value*) {
  return qel_res_non_disponible;
}
