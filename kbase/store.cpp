// The knowledge base's part in the interpreter: the object store's functions
// and the steps of the engine memory set-up.
#include "engine/interp/memory_steps.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

// Hands the object store's functions to the interpreter as one table through qel_installe_objets;
// each field listed here is filled with the store function of the same name.
void qel_remplit_objets() {
  qel_installe_objets({
      .qel_get_slot = qel_get_slot,
      .qel_cellule_slot_verifiee = qel_cellule_slot_verifiee,
      .qel_ecrit_slot = qel_ecrit_slot,
      .qel_instancie_modele = qel_instancie_modele,
      .qel_detruit_objet = qel_detruit_objet,
      .qel_existe_objet = qel_existe_objet,
      .qel_definit_modele = qel_definit_modele,
      .qel_ajoute_slot_modele = qel_ajoute_slot_modele,
      .qel_liste_instances_banque = qel_liste_instances_banque,
      .qel_nb_instances_longues = qel_nb_instances_longues,
      .qel_indices_instances_longues = qel_indices_instances_longues,
      .qel_valeur_longue_lecture = qel_valeur_longue_lecture,
      .qel_verifie_recepteur = qel_verifie_recepteur,
      .obj_atom = obj_atom,
  });
}

// Registers two memory set-up steps: the object table after the sorts step, then the method pool
// after the atom-pages step. qel_init_memoire runs only when both registrations succeed; otherwise
// the first failing code is returned and nothing else is done.
qel_res qel_init_memoire_objets() {
  qel_res r = qel_ajoute_etape_memoire(kEtapeApresSortes, qel_cree_table_objets);
  if (r == qel_res_ok) r = qel_ajoute_etape_memoire(kEtapeApresPagesAtomes, qel_init_pool_methodes);
  return r == qel_res_ok ? qel_init_memoire() : r;
}
