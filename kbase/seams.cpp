// The hook table of the object model's calls into the layers around it, with
// its defaults, and the services of the layers below.
#include "kbase/seams.h"

#include "engine/interp/call_object.h"
#include "engine/values/lists.h"
#include "kbase/methods.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"

namespace {

// Supplies the object model's hook table with defaults that report each outer layer as absent. The
// recording, tracking, unlinking, repair, indexing and cache hooks succeed and do nothing. The
// database hooks answer 0 or not connected, the filter answers not available, and link removal
// falls back to a plain removal from the list slot. The table lives in one mutable copy that
// qel_crochets_kbase hands out for other layers to overwrite, while the constant defaults stay
// readable. The engine clock is one installable function pointer, and the remaining functions
// forward to the object loader, the interpreter and the message send.
qel_res rien_a_noter(const Value*, const Value*, u32, const Value*, i32) { return qel_res_ok; }
void rien_a_suivre(const Value*) {}
qel_res rien_a_delier(const Value*) { return qel_res_ok; }
qel_res aucun_slot_a_delier(const Value*, const Value*, const Value*, u32) { return qel_res_ok; }
qel_res retrait_simple(const Value* linked, const Value* inverse, const Value* object) {
  return qel_retire_de_slot_liste(linked, inverse, object);
}
qel_res rien_a_reparer(i32, const Value*, const Value*) { return qel_res_ok; }
qel_res aucun_enregistrement_a_reparer(i32, const Value*, u32) { return qel_res_ok; }
void aucun_enregistrement(const Value*) {}
void aucune_chaine(const Value*, i32, u32) {}
qel_res aucun_index(const Value*, const Value*) { return qel_res_ok; }
qel_res aucun_cache(const Value*, i32, u32) { return qel_res_ok; }
qel_res valeurs_en_memoire(const Value*, i32, u32, u32) { return qel_res_ok; }
void aucune_cellule(u32) {}
qel_res rien_a_decharger(const Value*) { return qel_res_ok; }
qel_res banque_sans_rien_a_decharger(const Value*, i32) { return qel_res_ok; }
// Answers echec (0), so the database layer reads as not connected.
qel_res non_connecte() { return qel_res_echec; }
u32 aucune_classe_connexion() { return 0; }
qel_res select_sans_base(qel_mot_contexte, const Value*, const Value*, const Value*, const Value*,
                         i32, Value*) {
  return qel_res_non_connecte;
}
qel_res ligne_sans_base(const Value*, const Value*, const Value*) { return qel_res_non_connecte; }
qel_res aucune_ligne(qel_mot_contexte, const Value*, u32* state) {
  *state = 0;
  return qel_res_ok;
}
// Without a table layer, the instance list is the empty list rather than an error.
qel_res aucune_instance(qel_mot_contexte ctx, const Value*, i32, Value* out) {
  return qel_liste_vide(ctx, out);
}
qel_res aucun_filtre(Value*, Value*, Value*, Value*) { return qel_res_non_disponible; }
qel_res aucun_slot_table(const Value*, Value*, Value*, Value*) { return qel_res_ok; }

// Positional initialisation: the order must follow the fields of KbaseHooks. aucun_index fills
// both index slots and ligne_sans_base both insert and delete.
constexpr KbaseHooks kDefauts = {
    rien_a_noter,
    rien_a_suivre,
    rien_a_delier,
    aucun_slot_a_delier,
    retrait_simple,
    rien_a_reparer,
    aucun_enregistrement_a_reparer,
    aucun_enregistrement,
    aucune_chaine,
    aucun_index,
    aucun_index,
    aucun_cache,
    valeurs_en_memoire,
    aucune_cellule,
    rien_a_decharger,
    banque_sans_rien_a_decharger,
    non_connecte,
    aucune_classe_connexion,
    select_sans_base,
    ligne_sans_base,
    ligne_sans_base,
    aucune_ligne,
    aucune_instance,
    aucun_filtre,
    aucun_slot_table,
};

// The one live table. A layer restores a slot by copying it from qel_crochets_kbase_defaut.
KbaseHooks g_crochets = kDefauts;
qel_horloge_fn g_horloge = nullptr;

}  // namespace

KbaseHooks* qel_crochets_kbase() { return &g_crochets; }
const KbaseHooks& qel_crochets_kbase_defaut() { return kDefauts; }

void qel_installe_horloge(qel_horloge_fn fn) { g_horloge = fn; }

// Both outputs are zeroed first, so without a clock the caller sees day 0, second 0 and
// qel_res_non_disponible.
qel_res qel_horloge_jour_secondes(i32* day, i32* seconds) {
  *day = *seconds = 0;
  return g_horloge ? g_horloge(day, seconds) : qel_res_non_disponible;
}

qel_res qel_charge_objet_ou_reconstruit(const Value* object) {
  // qel_charge_objet needs a non-const value; it dereferences the copy, and for an atom clears the
  // unread flag on the object the value names.
  Value o = *object;
  return qel_charge_objet(&o, 0);
}

qel_res qel_lance_procedure(qel_mot_contexte ctx, const Value* procedure, Value* const* args,
                            u32 count) {
  return qel_call_object_function(ctx, procedure, count, args, nullptr);
}

qel_res qel_envoie_message(qel_mot_contexte ctx, const Value* object, const Value* slot,
                           const Value* selector, Value* result) {
  // Selectors answer through their argument, as send_message(O, S, Sel, V)
  // gives V to a rule: the answer cell goes there.
  Value o = *object, s = *slot, sel = *selector, unused = kFreeValue;
  // The answer goes to result; the last output of send_message is not needed and is released here.
  qel_res r = send_message(ctx, &o, &s, &sel, result, &unused);
  release_value(&unused);
  return r;
}
