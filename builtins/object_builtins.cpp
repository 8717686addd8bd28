// Object-model built-ins of the built-in library.
#include "builtins/object_builtins.h"

#include <string>

#include "builtins/compare.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"
#include "kbase/bank_registry.h"
#include "kbase/file_names.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "kbase/start_image.h"

// Each check returns before the next runs: a non-atom model, a table-backed one, a failing
// attachment test or an attachment of zero all end the call, and only then does the long flag
// choose how the instance is built.
qel_res qel_cree_instance(qel_mot_contexte ctx, Value* name, Value* model) {
  if (model->tag != qel_tag_atome) return qel_res_mauvais_type;
  // A table-backed class has rows, not instances: refused before the atom
  // is touched.
  if (atom_rec(model->data)->flags & kFlagTable) return qel_res_mauvais_type;
  u32 attached = 0;
  // The test's own failure code is passed back unchanged; only the value it writes decides whether
  // the model counts as attached.
  qel_res r = qel_test_drapeau_21(model, &attached);
  if (r != qel_res_ok) return r;
  if (attached == 0) return qel_res_mauvais_type;
  if (atom_rec(model->data)->flags & kFlagLong) return qel_cree_instance_longue(name, model);
  return qel_instancie_modele(ctx, name, model, 1);
}

namespace {

// kTriPaires is the object-atom cell that the sort option is compared with; kPaire is both the
// length of a [_, criteria] option and the smallest count worth sorting.
constexpr u32 kTriPaires = 161;
constexpr u32 kPaire = 2;

// Null until qel_objets_installe_destruction_table is called; while it is null, destroying a table
// row answers qel_res_non_disponible.
qel_destruction_table_fn g_destruction_table = nullptr;

Value* element(const Value& liste, u32 i) { return qel_arg(cell(list_block(liste)->cells[i])); }
u32 longueur(const Value& v) { return v.tag == qel_tag_liste ? list_block(v)->count : 0; }

// The objects of built-in 271, as a list of their own.
qel_res objets_de(qel_mot_contexte ctx, Value* objets, Value* bank0, Value* out) {
  // A given list of objects is copied as is, and the bank argument is not looked at.
  if (objets->tag == qel_tag_liste) return copy_into_free(objets, out);
  if (objets->tag != qel_tag_atome) return qel_res_mauvais_type;
  Value* bank = qel_arg(bank0);
  i32 b = 0;
  // A free bank is bound to 0, and bank 0 is used.
  if (est_libre(*bank)) {
    Value zero = val_entier(0);
    qel_res r = qel_unifie_ref(ctx, &zero, bank0);
    if (r != qel_res_ok) return r;
  } else if (bank->tag == qel_tag_entier) {
    // Only the low 16 bits count, read as signed: a bank of 65535 becomes -1.
    b = static_cast<i16>(bank->data);
  } else {
    return qel_res_mauvais_type;
  }
  // Members, computed members and table rows alike: the list is a copy, so
  // that messages run during the walk cannot change it under it.
  return qel_instances_banque(ctx, objets, b, out);
}

// A free sort means no sorting; the atom of cell 161 selects the native pair comparison; a list of
// exactly two selects its second element as the criteria. A list of any other length is accepted
// but sorts nothing.
qel_res criteres_de(const Value* sort, Value* criteres, bool* trie) {
  *trie = false;
  if (est_libre(*sort)) return qel_res_ok;
  if (sort->tag == qel_tag_atome) {
    const Value* paires = obj_atom(kTriPaires);
    if (paires->tag != qel_tag_atome || paires->data != sort->data) return qel_res_mauvais_type;
    static const u32 kNatif = qel_native_of(kNativeComparison, qel_compare_paires, "paires");
    *criteres = Value{qel_tag_pointeur, kNatif};
    *trie = true;
    return qel_res_ok;
  }
  if (sort->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (longueur(*sort) != kPaire) return qel_res_ok;
  *criteres = *element(*sort, 1);
  *trie = true;
  return qel_res_ok;
}

// The read message returns the slot value in v, which is unified with out; both temporaries are
// released whether the send succeeded or not.
qel_res lit_slot(qel_mot_contexte ctx, Value* objet, Value* cle, Value* out) {
  Value v = kFreeValue, resultat = kFreeValue;
  qel_res r = send_message(ctx, objet, cle, obj_atom(kObjSelLire), &v, &resultat);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &v, out);
  release_value(&v);
  release_value(&resultat);
  return r;
}

// With trie, each destination cell is first replaced by a new [object, free] pair and the value is
// read into the pair's second cell, so the later sort sees pairs.
qel_res lit_tous(qel_mot_contexte ctx, const Value& objets, Value* cle, Value* valeurs, bool trie) {
  qel_res premier = qel_res_ok;
  for (u32 i = 0; i < longueur(objets); ++i) {
    Value* objet = element(objets, i);
    Value* dest = element(*valeurs, i);
    if (trie) {
      Value paire = kFreeValue, libre = kFreeValue;
      qel_res r = qel_liste_2(ctx, &paire, objet, &libre);
      if (r != qel_res_ok) return r;
      release_value(dest);
      *dest = paire;
      dest = element(paire, 1);
    }
    qel_res r = lit_slot(ctx, objet, cle, dest);
    // A failed read leaves its cell free and is not reported; the first other error is kept while
    // the walk goes on over the remaining objects.
    if (r != qel_res_ok && r != qel_res_echec && premier == qel_res_ok) premier = r;
  }
  return premier;
}

}  // namespace

void qel_objets_installe_destruction_table(qel_destruction_table_fn fn) {
  g_destruction_table = fn;
}

qel_res qel_detruit_instance(qel_mot_contexte ctx, Value* instance) {
  // ok routes to the table path, echec means an ordinary object, and any other code is returned as
  // is.
  qel_res r = qel_seams_methodes()->est_instance_table(ctx, instance);
  if (r == qel_res_ok)
    return g_destruction_table ? g_destruction_table(ctx, instance) : qel_res_non_disponible;
  if (r != qel_res_echec) return r;
  qel_detruit_objet(instance, 1, 1);
  // The knowledge base stops silently at a failing step: an object still
  // there was not destroyed, which is not reported as done. A long instance
  // whose bank's record-array number is forged cannot be looked up at all:
  // 10, not success.
  if (qel_instance_longue_refusee(instance)) return qel_res_mauvais_type;
  return qel_existe_objet(ctx, instance) == qel_res_ok ? qel_res_echec : qel_res_ok;
}

qel_res qel_banque_libre(qel_mot_contexte, Value* bank) { return qel_cherche_banque_libre(bank); }

qel_res qel_oublie_procedure(qel_mot_contexte ctx, Value* name0) {
  const Value* name = qel_arg(name0);
  std::string texte;
  if (name->tag == qel_tag_chaine)
    texte = string_text(*name);
  else if (name->tag == qel_tag_atome)
    texte = atom_name(name->data);
  else
    return qel_res_echec;
  std::string module = qel_nom_fichier_cr(texte);
  Value atome = kFreeValue;
  qel_res r = intern_atom(ctx, &atome, module.data());
  return r == qel_res_ok ? qel_decharge_procedure(&atome) : r;
}

qel_res qel_affecte_slots(qel_mot_contexte ctx, Value* objets0, Value* bank, Value* key,
                          Value* values0, Value* sort0) {
  Value criteres = kFreeValue;
  bool trie = false;
  // The sort option is parsed before the objects are copied, so a bad option returns with no copy
  // to release.
  qel_res r = criteres_de(qel_arg(sort0), &criteres, &trie);
  if (r != qel_res_ok) return r;
  Value objets = kFreeValue;
  r = objets_de(ctx, qel_arg(objets0), bank, &objets);
  if (r != qel_res_ok) return r;
  const u32 n = longueur(objets);
  Value* values = qel_arg(values0);
  Value nouvelles = kFreeValue;
  if (est_libre(*values)) {
    r = make_list(ctx, &nouvelles, n);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, &nouvelles, values0);
    // Read again after unification, since values0 is now bound to the new list.
    values = qel_arg(values0);
  } else if (values->tag != qel_tag_liste || trie || longueur(*values) != n) {
    r = qel_res_echec;
  }
  if (r == qel_res_ok) r = lit_tous(ctx, objets, qel_arg(key), values, trie);
  if (r == qel_res_ok && trie && n >= kPaire) r = qel_trie_criteres_liste(values, &criteres);
  release_value(&nouvelles);
  release_value(&objets);
  return r;
}
