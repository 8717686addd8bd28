// The object store's table and its answers before the knowledge base fills it.
#include "engine/interp/object_store.h"

namespace {

template <typename... Args>
qel_res absent(Args...) {
  return qel_res_non_disponible;
}

void rien_a_detruire(const Value*, u32, u32) {}

// A fresh cell on every call, so no caller can leave anything in it.
Value* cellule_absente(u32) {
  static Value cellule;
  cellule = val_entier(qel_res_non_disponible);
  return &cellule;
}

constexpr ObjectStore kAbsent = {
    .qel_get_slot = absent,
    .qel_cellule_slot_verifiee = absent,
    .qel_ecrit_slot = absent,
    .qel_instancie_modele = absent,
    .qel_detruit_objet = rien_a_detruire,
    .qel_existe_objet = absent,
    .qel_definit_modele = absent,
    .qel_ajoute_slot_modele = absent,
    .qel_liste_instances_banque = absent,
    .qel_nb_instances_longues = absent,
    .qel_indices_instances_longues = absent,
    .qel_valeur_longue_lecture = absent,
    .qel_verifie_recepteur = absent,
    .obj_atom = cellule_absente,
};

}  // namespace

constinit ObjectStore g_objets = kAbsent;

void qel_installe_objets(const ObjectStore& store) { g_objets = store; }

void qel_reset_objets() { g_objets = kAbsent; }
