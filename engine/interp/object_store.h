// What the interpreter asks of the knowledge base (slots, models and
// instances, long instances, message receivers, the object-atom cells),
// reached through one table that the knowledge base fills when it starts.
#pragma once
#include "base/value.h"

// The knowledge base's functions the interpreter calls, under their own
// names; each behaves as the function of that name does.
struct ObjectStore {
  qel_res (*qel_get_slot)(qel_mot_contexte, const Value* object, const Value* key, Value** out);
  qel_res (*qel_cellule_slot_verifiee)(qel_mot_contexte, const Value* object, const Value* key,
                                       Value** out);
  qel_res (*qel_ecrit_slot)(const Value* object, const Value* key, const Value* value);
  qel_res (*qel_instancie_modele)(qel_mot_contexte, const Value* name, const Value* model,
                                  u32 journal);
  void (*qel_detruit_objet)(const Value* object, u32 full, u32 unlink);
  qel_res (*qel_existe_objet)(qel_mot_contexte, const Value* object);
  qel_res (*qel_definit_modele)(qel_mot_contexte, Value* model, Value* parent, Value* options);
  qel_res (*qel_ajoute_slot_modele)(const Value* slot, const Value* model);
  qel_res (*qel_liste_instances_banque)(qel_mot_contexte, const Value* model, i32 bank,
                                        Value** out);
  qel_res (*qel_nb_instances_longues)(const Value* model, i32 bank, i32* out);
  qel_res (*qel_indices_instances_longues)(qel_mot_contexte, const Value* model, i32 bank,
                                           Value* out);
  qel_res (*qel_valeur_longue_lecture)(qel_mot_contexte, const Value* instance, const Value* slot,
                                       Value** out);
  qel_res (*qel_verifie_recepteur)(Value* receiver, Value* slot, Value* selector, u32* row);
  // Cell k of the object-atom table.
  Value* (*obj_atom)(u32 k);
};

// The table in use. Until the knowledge base fills it, every function answers
// qel_res_non_disponible (46) and does nothing, qel_detruit_objet does nothing, and obj_atom gives
// a cell holding the short integer 46, which names no object.
extern ObjectStore g_objets;
inline const ObjectStore& qel_objets() { return g_objets; }

// Fills the table; every entry must be set.
void qel_installe_objets(const ObjectStore& store);
// Puts back the answers of an unfilled table: the state of a fresh process.
void qel_reset_objets();
