// Emptying a bank, its modified flag and the listing of its objects.
#include "kbase/bank_tools.h"

#include <vector>

#include "base/channels.h"
#include "engine/interp/interp.h"
#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/values/unify.h"
#include "kbase/bank_indexes.h"
#include "kbase/bank_records.h"
#include "kbase/bank_registry.h"
#include "kbase/journals.h"
#include "kbase/models.h"
#include "kbase/record_cache.h"

namespace {

// The category and message numbers are passed together to qel_message_text_with_value when the
// bank's objects are listed.
constexpr i32 kCategorieBanques = 10;
constexpr i32 kMsgObjetLu = 911;
constexpr i32 kMsgObjetModifie = 912;

u32 nombre(const Value* l) { return list_block(*l)->count; }
Value* element(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }

// *bank is set to 0 first, so it has a value on every path. A free argument selects bank 0 and
// succeeds. Anything else must be accepted by qel_numero_banque, or the result is the bad-type
// code.
qel_res banque_ou_zero(const Value* v, i32* bank) {
  *bank = 0;
  if (v->tag == qel_tag_libre) return qel_res_ok;
  return qel_numero_banque(v, bank) ? qel_res_ok : qel_res_mauvais_type;
}

// The atoms of the model's members of the bank, copied out.
qel_res membres(const Value* model, i32 bank, std::vector<u32>* out) {
  Value* l = nullptr;
  // The first element that is not an atom stops the walk with the bad-type code, and the atoms
  // pushed so far stay in out.
  qel_res r = qel_liste_instances_banque(kCtxEngine, model, bank, &l);
  if (r != qel_res_ok) return r;
  if (l->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre(l); ++i) {
    const Value* e = element(l, i);
    if (!est_atome(e)) return qel_res_mauvais_type;
    out->push_back(e->data);
  }
  return qel_res_ok;
}

// Every model of a list must be a model atom.
qel_res modeles(const Value* list, std::vector<u32>* out) {
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre(list); ++i) {
    const Value* m = qel_arg(element(list, i));
    // One element that is not a model atom fails the whole list, and the callers check this before
    // they change anything.
    if (!est_atome(m) || !(objet(m)->flags & kFlagModele)) return qel_res_mauvais_type;
    out->push_back(m->data);
  }
  return qel_res_ok;
}

// The value is released only when it is a list or the atom has slot keys; otherwise it is just
// overwritten with the free value. atom_rec is called again after release_value, so each write
// goes through a record pointer obtained after the release.
void vide_slots(u32 atom) {
  // What the interpreter keeps beside clause slots is checked against them
  // again once the generation has moved.
  qel_slots_modifies();
  Atom* a = atom_rec(atom);
  if (a->value.tag == qel_tag_liste || a->slot_keys) release_value(&a->value);
  a = atom_rec(atom);
  a->value = kFreeValue;
  if (a->slot_keys) block_free(a->slot_keys);
  // slot_keys is zeroed after the free, so the check on slot_keys above does not see the freed
  // block again.
  atom_rec(atom)->slot_keys = 0;
}

// The demon of a model with one (flag 0x200), free otherwise.
Value demon_de(const Value* model) {
  Value* d = nullptr;
  // The demon is read from the model's slot keyed by the plain-option atom and returned by copy. A
  // missing slot gives the free value, which sort_instance treats as no demon.
  if (!(objet(model)->flags & kFlagDemon) ||
      qel_get_slot(kCtxEngine, model, obj_atom(kObjOptionSimple), &d) != qel_res_ok)
    return kFreeValue;
  return *d;
}

// A demon failure (qel_res_echec) does not stop the removal; any other error returns before the
// instance is touched. After membership and slots are dropped, flags, class word and file position
// are reset, so the atom no longer carries kFlagInstance.
qel_res sort_instance(const Value* model, const Value* demon, u32 atom, i32 bank) {
  Value inst = val_atome(atom);
  if (demon->tag != qel_tag_libre) {
    Value none = kFreeValue;
    qel_res r = qel_appelle_demon(kCtxEngine, demon, kObjVidageBanque, &inst, model, &none);
    // The demon's answer is never read, but it is released whatever the result.
    release_value(&none);
    if (r != qel_res_ok && r != qel_res_echec) return r;
  }
  qel_retire_membre_banque(model, obj_atom(kObjMembres), &inst, bank);
  vide_slots(atom);
  Atom* a = atom_rec(atom);
  a->flags = 0;
  a->class_word = kSansClasse;
  a->file_pos = 0;
  return qel_res_ok;
}

// A long-instance model's bank holds a record created or changed since it
// was read or saved.
bool longs_marques(const Value* model, i32 bank) {
  u32 array = 0;
  // A model with no long array for the bank counts as unmodified. A record counts only when it is
  // both in use and marked.
  if (qel_tableau_banque_longue(model, bank, &array) != qel_res_ok) return false;
  for (u32 i = 0; i < qel_taille_tableau_long(array); ++i) {
    const u32 s = qel_enregistrement_long(array, i)->state;
    if ((s & kLongEnUsage) && (s & kLongMarque)) return true;
  }
  return false;
}

qel_res vide_modele(u32 model_atom, i32 bank) {
  const Value model = val_atome(model_atom);
  // Long-instance models are emptied through their table, record and index routines, and no demon
  // is called for them.
  if (objet(&model)->flags & kFlagLong) {
    qel_detruit_table_nslot(&model, bank);
    qel_vide_banque_longue(&model, bank);
    qel_index_libere_banque(&model, bank);
    return qel_res_ok;
  }
  const Value demon = demon_de(&model);
  std::vector<u32> atoms;
  qel_res r = membres(&model, bank, &atoms);
  // After the first error, r skips every remaining atom and the bank index is kept.
  for (u32 a : atoms)
    if (r == qel_res_ok) r = sort_instance(&model, &demon, a, bank);
  if (r == qel_res_ok) qel_index_libere_banque(&model, bank);
  return r;
}

}  // namespace

qel_res qel_vide_banque(qel_mot_contexte ctx, Value* bank0, Value* sub0, Value* models0) {
  i32 bank = 0, sub = 0;
  Value* b = qel_arg(bank0);
  // The bank must be an integer accepted by qel_numero_banque, while the sub-number may be free
  // for 0. Every argument and the whole model list are checked before the journal command, the
  // file and the models are touched.
  if (b->tag != qel_tag_entier || !qel_numero_banque(b, &bank)) return qel_res_mauvais_type;
  if (banque_ou_zero(qel_arg(sub0), &sub) != qel_res_ok) return qel_res_mauvais_type;
  std::vector<u32> models;
  qel_res r = modeles(qel_arg(models0), &models);
  if (r != qel_res_ok) return r;
  qel_journal_commande(ctx, b, obj_atom(kObjMarqueNon));
  qel_oublie_fichier(bank, sub);
  for (u32 m : models)
    if (r == qel_res_ok) r = vide_modele(m, bank);
  // The bank's values and info are released only when every model emptied without error.
  if (r == qel_res_ok) qel_efface_valeurs_banque(bank);
  if (r == qel_res_ok) qel_libere_info_banque(bank);
  return r;
}

qel_res qel_vide_banque_simple(qel_mot_contexte ctx, Value* bank, Value* models) {
  Value sub = val_entier(0);
  return qel_vide_banque(ctx, bank, &sub, models);
}

qel_res qel_banque_modifiee(qel_mot_contexte ctx, Value* models0, Value* bank0, Value* out) {
  i32 bank = 0;
  std::vector<u32> models;
  qel_res r = banque_ou_zero(qel_arg(bank0), &bank);
  if (r == qel_res_ok) r = modeles(qel_arg(models0), &models);
  if (r != qel_res_ok) return r;
  Value zero = val_entier(0);
  // A free bank argument is bound to 0, so the caller sees which bank was examined; the
  // unification result is not checked.
  if (qel_arg(bank0)->tag == qel_tag_libre) qel_unifie_ref(ctx, &zero, bank0);
  bool modified = false;
  for (u32 m : models) {
    std::vector<u32> atoms;
    Value mv = val_atome(m);
    if (objet(&mv)->flags & kFlagLong) {
      // Once modified is true, || skips the later checks, but every model's member list is still
      // fetched. Models whose members cannot be read are skipped instead of failing the call.
      modified = modified || longs_marques(&mv, bank);
      continue;
    }
    if (membres(&mv, bank, &atoms) != qel_res_ok) continue;
    for (u32 a : atoms) modified = modified || (atom_rec(a)->flags & kFlagModifie);
  }
  return qel_unifie_ref(ctx, obj_atom(modified ? kObjBanqueModifiee : kObjNon), out);
}

// Arguments are handled as in qel_banque_modifiee. Each instance gives at most two lines: one when
// kFlagNonLu is clear, one when kFlagModifie is set. Once the arguments pass, the result is ok
// even when a model's members cannot be listed.
qel_res qel_liste_objets_banque(qel_mot_contexte ctx, Value* models0, Value* bank0) {
  i32 bank = 0;
  std::vector<u32> models;
  qel_res r = banque_ou_zero(qel_arg(bank0), &bank);
  if (r == qel_res_ok) r = modeles(qel_arg(models0), &models);
  if (r != qel_res_ok) return r;
  Value zero = val_entier(0);
  if (qel_arg(bank0)->tag == qel_tag_libre) qel_unifie_ref(ctx, &zero, bank0);
  // The one buffer is refilled for each message after its previous text has been written out.
  char buf[kMessageBuffer];
  for (u32 m : models) {
    std::vector<u32> atoms;
    Value mv = val_atome(m);
    if (membres(&mv, bank, &atoms) != qel_res_ok) continue;
    for (u32 a : atoms) {
      Value inst = val_atome(a);
      const u32 flags = atom_rec(a)->flags;
      if (!(flags & kFlagNonLu)) {
        qel_message_text_with_value(kCategorieBanques, kMsgObjetLu, &inst, buf);
        out_text(buf);
        out_newline();
      }
      if (flags & kFlagModifie) {
        qel_message_text_with_value(kCategorieBanques, kMsgObjetModifie, &inst, buf);
        out_text(buf);
        out_newline();
      }
    }
  }
  return qel_res_ok;
}
