// Default bodies of the object model's calls into the layers around it.
#include "kbase/seams.h"

#include "engine/call_object.h"
#include "engine/lists.h"
#include "host/clock.h"
#include "kbase/methods.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"

namespace {
constexpr int64_t kSecondsPerDay = 86400;
}  // namespace

qel_res qel_journal_note(const Value*, const Value*, u32, const Value*, i32) { return qel_res_ok; }

void qel_note_destruction(const Value*) {}

void qel_horloge_jour_secondes(i32* day, i32* seconds) {
  int64_t s = host_clock().now().seconds;
  int64_t d = s / kSecondsPerDay, r = s % kSecondsPerDay;
  if (r < 0) {
    r += kSecondsPerDay;
    --d;
  }
  *day = static_cast<i32>(d);
  *seconds = static_cast<i32>(r);
}

qel_res qel_delie_objet(const Value*) { return qel_res_ok; }
qel_res qel_delie_slots(const Value*, const Value*, const Value*, u32) { return qel_res_ok; }
qel_res qel_lien_retire(const Value* linked, const Value* inverse, const Value* object) {
  return qel_retire_de_slot_liste(linked, inverse, object);
}

qel_res qel_charge_objet(const Value* object) {
  Value o = *object;
  return qel_charge_objet(&o, 0);
}
void qel_libere_enregistrement_fichier(const Value*) {}

qel_res qel_index_ajoute(const Value*, const Value*) { return qel_res_ok; }
qel_res qel_index_retire(const Value*, const Value*) { return qel_res_ok; }

qel_res qel_compte_nouvel_enregistrement(const Value*, i32, u32) { return qel_res_ok; }
qel_res qel_charge_enregistrement_cache(u32) { return qel_res_ok; }
void qel_libere_cellule_cache(u32) {}
qel_res qel_decharge_longue(const Value*) { return qel_res_ok; }
qel_res qel_decharge_banque_longue(const Value*, i32) { return qel_res_ok; }

qel_res qel_odbc_connecte() { return qel_res_echec; }
u32 qel_odbc_atome_connexion() { return 0; }
qel_res qel_odbc_select_instances(qel_mot_contexte, const Value*, const Value*, const Value*,
                                  const Value*, i32, Value*) {
  return qel_res_non_connecte;
}
qel_res qel_odbc_insert_instance(const Value*, const Value*, const Value*) {
  return qel_res_non_connecte;
}
qel_res qel_odbc_delete_instance(const Value*, const Value*, const Value*) {
  return qel_res_non_connecte;
}
qel_res qel_table_etat_ligne(qel_mot_contexte, const Value*, u32* state) {
  *state = 0;
  return qel_res_ok;
}
qel_res qel_table_liste_instances(qel_mot_contexte ctx, const Value*, i32, Value* out) {
  return qel_liste_vide(ctx, out);
}

qel_res qel_call_object_function(qel_mot_contexte ctx, const Value* procedure, Value* const* args,
                                 u32 count) {
  return qel_call_object_function(ctx, procedure, count, args, nullptr);
}

qel_res qel_envoie_message(qel_mot_contexte ctx, const Value* object, const Value* slot,
                           const Value* selector, Value* result) {
  Value o = *object, s = *slot, sel = *selector, none = kFreeValue;
  qel_res r = send_message(ctx, &o, &s, &sel, &none, result);
  release_value(&none);
  return r;
}
