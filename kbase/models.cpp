// Models, instances, member lists, destruction, model definition and long
// instances.
#include "kbase/models.h"

#include "engine/interp/interp.h"
#include "engine/memory/handles.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/seams.h"

namespace {

// Ceiling on a bank's instance count, read from its counter pair, at or above which the
// index-listing built-in answers 0 without building a list.
constexpr i32 kMaxIndicesListe = 8000;
// Length of a long-instance path [model, bank, index]; also the size of the list built for an
// instance found by slot value.
constexpr u32 kElementsChemin = 3;
// Number of marker bits per long-instance record: marker arguments run from 1 to this count, and
// kLongMarqueurs is indexed from 0.
constexpr u32 kMarqueurs = 4;

// A number of tag 1, 11 or 2 as a 32-bit integer (doubles truncated).
bool entier_de(const Value* v, i32* out) {
  switch (v->tag) {
    // A short integer keeps only its low 16 bits, sign-extended, so data 0xFFFF reads as -1.
    case qel_tag_entier:
      *out = static_cast<i16>(v->data);
      return true;
    case qel_tag_long:
      *out = static_cast<i32>(v->data);
      return true;
    case qel_tag_reel:
      *out = static_cast<i32>(*at<double>(v->data));
      return true;
    default:
      return false;
  }
}

// Element i of a plain list, dereferenced.
Value* element(const Value* list, u32 i) { return qel_arg(cell(list_block(*list)->cells[i])); }

// Element count of a plain list; the Value must already be a list.
u32 nombre(const Value* list) { return list_block(*list)->count; }

// True only for a list of exactly three elements; callers check the element types themselves.
bool est_triplet(const Value* v) { return v->tag == qel_tag_liste && nombre(v) == kElementsChemin; }

// Binds a free out to the atom, compares an atom out by identity (0), 10 else.
qel_res lie_ou_compare(u32 atom, Value* out0) {
  // The out argument is dereferenced first, so a bound variable is compared through what it points
  // to.
  Value* out = qel_arg(out0);
  if (out->tag == qel_tag_libre) {
    *out = val_atome(atom);
    return qel_res_ok;
  }
  // Different atoms answer qel_res_echec (0), not an error code, so callers can treat a mismatch
  // as a plain failed test.
  if (out->tag == qel_tag_atome) return out->data == atom ? qel_res_ok : qel_res_echec;
  return qel_res_mauvais_type;
}

// The bank of a long instance's second element: free counts as 0.
bool banque_de(const Value* v, i32* bank) {
  if (v->tag == qel_tag_libre) {
    *bank = 0;
    return true;
  }
  if (!entier_de(v, bank)) return false;
  *bank = static_cast<i16>(*bank);
  return true;
}

// Bank of an instance or list of instances given to the creation.
i32 banque_creation(const Value* n) {
  // Bank 0 unless creation was given an atom or a non-empty list, whose first element supplies the
  // bank; the lookup's code is ignored.
  i32 b = 0;
  if (n->tag == qel_tag_atome) qel_banque_objet(n, &b);
  if (n->tag == qel_tag_liste && nombre(n) > 0) qel_banque_objet(element(n, 0), &b);
  return b;
}

// Connection object of a mapped model, nullptr when none.
Value* connexion(const Value* model) {
  // A zero key atom means no connection slot name is known, so no model counts as mapped.
  u32 key = qel_odbc_atome_connexion();
  if (!key) return nullptr;
  Value k = val_atome(key);
  Value* c = nullptr;
  // The answer points at the slot's own Value inside the model, not at a copy.
  return qel_get_slot(kCtxEngine, model, &k, &c) == qel_res_ok ? c : nullptr;
}

// Copies the model's kFlagOdbc onto an instance together with kFlagNonLu, and kFlagAccesNatif on
// its own; each is added only when the instance lacks it, so a second attachment adds nothing.
void herite_drapeaux(u32 inst, u32 model) {
  Value iv = val_atome(inst);
  u32 mf = atom_rec(model)->flags;
  if ((mf & kFlagOdbc) && !(atom_rec(inst)->flags & kFlagOdbc)) {
    qel_positionne_drapeau(&iv, kFlagOdbc);
    qel_positionne_drapeau(&iv, kFlagNonLu);
  }
  if ((mf & kFlagAccesNatif) && !(atom_rec(inst)->flags & kFlagAccesNatif))
    qel_positionne_drapeau(&iv, kFlagAccesNatif);
}

// ---- Long-instance storage ----

LongInstanceRecord* enregistrement(u32 array, u32 i) {
  // Record i of a paged array, reached through the element address the array layer gives.
  return at<LongInstanceRecord>(qel_element_tableau(array, i));
}
u32 taille_tableau(u32 array) { return at<PagedArrayHeader>(array)->count; }

// The [count, next] pair of a bank: 1 and both, 0 when absent, 11 malformed.
qel_res lit_paire(const Value* model, i32 bank, Value** pair) {
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c) != qel_res_ok)
    return qel_res_echec;
  // A bank is valid only as an index into the counter list: a negative bank, or one past the end,
  // reads as absent (0), not as malformed.
  if (c->tag != qel_tag_liste || bank < 0 || static_cast<u32>(bank) >= nombre(c))
    return qel_res_echec;
  Value* p = element(c, static_cast<u32>(bank));
  if (p->tag == qel_tag_libre) return qel_res_echec;
  // Both members must be longs; a short integer in either place makes the pair malformed (11).
  if (p->tag != qel_tag_liste || nombre(p) != 2 || element(p, 0)->tag != qel_tag_long ||
      element(p, 1)->tag != qel_tag_long)
    return qel_res_mauvaise_sorte;
  *pair = p;
  return qel_res_ok;
}

// The record array of a bank: 1, 0 free element or no member slot, 23 bank
// beyond the list, 10 not an array (a number that is not a live record-array
// handle among them).
qel_res tableau_de(const Value* model, i32 bank, u32* array) {
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &c) != qel_res_ok)
    return qel_res_echec;
  if (c->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (bank < 0 || static_cast<u32>(bank) >= nombre(c)) return qel_res_hors_index;
  Value* e = element(c, static_cast<u32>(bank));
  if (e->tag == qel_tag_libre) return qel_res_echec;
  // The element is a long holding a handle; resolving it checks both that the handle is live and
  // that it names a record array.
  return qel_tableau_long(e, array);
}

// A new empty record array, stored in a bank's free element as its handle.
qel_res nouveau_tableau(Value* element) {
  u32 array = 0, handle = 0;
  // Records are sized to LongInstanceRecord and the array starts with none; it grows only when an
  // index is created or a bank is prepared.
  qel_res r = qel_cree_tableau_pages(&array, sizeof(LongInstanceRecord), 0);
  if (r != qel_res_ok) return r;
  r = qel_handle_cree(kHandleTableauLong, array, &handle);
  // The array is freed when no handle can be made for it, so a failure leaves no array without an
  // owner.
  if (r != qel_res_ok) {
    qel_libere_tableau_pages(array);
    return r;
  }
  *element = val_long(static_cast<i32>(handle));
  return qel_res_ok;
}

// Resizes the record array behind a live handle; the handle follows the
// array when it moves, also when the resize fails part-way.
qel_res redimensionne(u32 handle, u32* array, u32 count) {
  qel_res r = qel_redimensionne_tableau_pages(array, count);
  qel_handle_deplace(handle, kHandleTableauLong, *array);
  return r;
}

// Grows a slot's list to n elements (new ones free).
qel_res complete_libres(Value* list, u32 n) {
  u32 count = nombre(list);
  // Only a shorter list grows; a list already n long or longer is left as it is, never trimmed.
  return count < n ? liste_agrandit(list, n - count) : qel_res_ok;
}

// First free record from start, or the array's count.
u32 premier_libre(u32 array, u32 start) {
  u32 n = taille_tableau(array);
  for (u32 i = start; i < n; ++i)
    if (!(enregistrement(array, i)->state & kLongEnUsage)) return i;
  // Answering the count means there is no hole: a creation at that index grows the array by one.
  return n;
}

// Index of a pair in a values block, -1 when absent.
i32 cherche_paire(u32 block, u32 slot) {
  // Block 0 is a record that has no slot values yet.
  if (!block) return -1;
  LongValuesBlock* vb = at<LongValuesBlock>(block);
  // Linear scan: the first pair naming the slot answers.
  for (u32 i = 0; i < vb->count; ++i)
    if (vb->pairs[i].slot == slot) return static_cast<i32>(i);
  return -1;
}

// Resolves a long instance's three elements: model atom, bank, index.
qel_res lit_chemin(const Value* l, Value** model, i32* bank, i32* index) {
  if (!est_triplet(l)) return qel_res_mauvais_type;
  *model = element(l, 0);
  if (!est_atome(*model)) return qel_res_mauvais_type;
  // A free bank reads as 0, but a free or non-numeric index is refused here.
  if (!banque_de(element(l, 1), bank)) return qel_res_mauvais_type;
  if (!entier_de(element(l, 2), index)) return qel_res_mauvais_type;
  return qel_res_ok;
}

// Parallel lists of a values block's slot atoms and copies of their values.
qel_res listes_slots(u32 block, Value* slots, Value* values) {
  // Both lists start empty; on the first failure the loop stops and the caller releases whatever
  // was built.
  qel_res r = qel_liste_vide(kCtxEngine, slots);
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, values);
  for (u32 i = 0; r == qel_res_ok && i < at<LongValuesBlock>(block)->count; ++i) {
    // The block is addressed afresh at each turn rather than through a pointer held across the
    // list appends.
    LongValuePair p = at<LongValuesBlock>(block)->pairs[i];
    Value s = val_atome(p.slot);
    r = liste_ajoute_copie(slots, &s);
    // Values are copied, so the two lists stay valid after the block's cells are freed.
    if (r == qel_res_ok) r = liste_ajoute_copie(values, cell(p.cell));
  }
  return r;
}

}  // namespace

// ---- Object identity ----

qel_res qel_tableau_long(const Value* e, u32* array) {
  // Only a long can name a record array; any other tag is a bad type (10).
  if (e->tag != qel_tag_long) return qel_res_mauvais_type;
  return qel_handle_cible(e->data, kHandleTableauLong, array);
}

qel_res qel_tableau_banque_longue(const Value* model, i32 bank, u32* array) {
  // Public form of tableau_de with its codes: 1, 0 for no member slot or a free element, 23 beyond
  // the list, 10 not a record array.
  return tableau_de(model, bank, array);
}

bool qel_tableau_long_refuse(const Value* model, i32 bank) {
  // True only for a long model whose bank element exists but does not resolve to a record array; a
  // missing member slot, a bank past the list or a free element is not refused.
  u32 array = 0;
  return est_atome(model) && (objet(model)->flags & kFlagLong) &&
         tableau_de(model, bank, &array) == qel_res_mauvais_type;
}

bool qel_instance_longue_refusee(const Value* instance) {
  // Only a three-element path is judged, with its bank read as banque_de reads it, free counting
  // as 0.
  const Value* l = qel_arg(const_cast<Value*>(instance));
  i32 bank = 0;
  return est_triplet(l) && banque_de(element(l, 1), &bank) &&
         qel_tableau_long_refuse(element(l, 0), bank);
}

u32 qel_taille_tableau_long(u32 array) { return taille_tableau(array); }

LongInstanceRecord* qel_enregistrement_long(u32 array, u32 i) { return enregistrement(array, i); }

qel_res qel_fixe_paire_longue(const Value* model, i32 bank, i32 count, i32 next) {
  // Stores [count, next] as two longs in the bank's counter element, first growing the counter
  // list with free elements up to the bank; a missing or non-list counter slot, or a negative
  // bank, gives 11.
  Value* counters = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &counters) != qel_res_ok ||
      counters->tag != qel_tag_liste || bank < 0)
    return qel_res_mauvaise_sorte;
  qel_res r = complete_libres(counters, static_cast<u32>(bank) + 1);
  if (r != qel_res_ok) return r;
  // The slot is fetched again after the growth, so the element is read from the list as it now
  // stands.
  qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &counters);
  Value* e = element(counters, static_cast<u32>(bank));
  // Any element that is not a two-element list, a free one included, is released and replaced by a
  // fresh two-element list before the longs are written.
  if (e->tag != qel_tag_liste || nombre(e) != 2) {
    release_value(e);
    r = make_list(kCtxEngine, e, 2);
    if (r != qel_res_ok) return r;
  }
  *element(e, 0) = val_long(count);
  *element(e, 1) = val_long(next);
  return qel_res_ok;
}

qel_res qel_prepare_banque_longue(const Value* model, i32 bank, i32 count, i32 next, u32 n,
                                  u32* array) {
  // Resets a bank to n zeroed records with the given counters. An existing array with any record
  // in use stops everything with qel_res_en_usage before the counters are touched; a bank whose
  // element is no array goes on.
  u32 old = 0;
  if (tableau_de(model, bank, &old) == qel_res_ok) {
    for (u32 i = 0; i < taille_tableau(old); ++i)
      if (enregistrement(old, i)->state & kLongEnUsage) return qel_res_en_usage;
  }
  qel_res r = qel_fixe_paire_longue(model, bank, count, next);
  Value* members = nullptr;
  u32 created = 0;
  // The member slot is created when absent; the created flag is not used afterwards.
  if (r == qel_res_ok) r = qel_set_slot(model, obj_atom(kObjMembres), &members, 1, &created);
  if (r == qel_res_ok && members->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  if (r == qel_res_ok) r = complete_libres(members, static_cast<u32>(bank) + 1);
  if (r != qel_res_ok) return r;
  // The member slot is fetched again after growing it, as in qel_fixe_paire_longue.
  qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &members);
  Value* slot = element(members, static_cast<u32>(bank));
  // A free bank element gets a new empty array first; the array is then resized to exactly n,
  // shrinking or growing, and every record zeroed, so no earlier record content survives.
  if (slot->tag == qel_tag_libre) r = nouveau_tableau(slot);
  if (r == qel_res_ok) r = qel_tableau_long(slot, array);
  if (r == qel_res_ok) r = redimensionne(slot->data, array, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) *enregistrement(*array, i) = {};
  return r;
}

// Empties a whole bank: each record's value cells and values block, then the array and its handle,
// leaving the member element free; the counter pair, when readable, is released and freed too. No
// unlinking, index removal or journal entry is made for records that were in use.
void qel_vide_banque_longue(const Value* model, i32 bank) {
  u32 array = 0;
  if (tableau_de(model, bank, &array) == qel_res_ok) {
    for (u32 i = 0; i < taille_tableau(array); ++i) {
      LongInstanceRecord* rec = enregistrement(array, i);
      const u32 block = rec->values;
      if (block) {
        LongValuesBlock* vb = at<LongValuesBlock>(block);
        for (u32 p = 0; p < vb->count; ++p) {
          // Each cell's Value is released before the cell itself is given back.
          release_value(cell(vb->pairs[p].cell));
          qel_libere_cellule(vb->pairs[p].cell);
        }
        block_free(block);
      }
      *enregistrement(array, i) = {};
    }
    Value* members = nullptr;
    qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &members);
    Value* e = element(members, static_cast<u32>(bank));
    // The handle is given back before the array is freed, and the member element is set free last.
    qel_handle_libere(e->data, kHandleTableauLong);
    qel_libere_tableau_pages(array);
    *e = kFreeValue;
  }
  Value* pair = nullptr;
  // The counter pair is looked up on its own, so it is cleared even when the bank had no array.
  if (lit_paire(model, bank, &pair) == qel_res_ok) {
    Value* counters = nullptr;
    qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &counters);
    release_value(element(counters, static_cast<u32>(bank)));
    *element(counters, static_cast<u32>(bank)) = kFreeValue;
  }
}

qel_res qel_banque_objet(const Value* object, i32* bank) {
  // An atom's bank comes from qel_espace_atome; a path's from its second element, free meaning 0.
  if (est_atome(object)) return qel_espace_atome(object, bank);
  if (!est_triplet(object)) return qel_res_mauvais_type;
  return banque_de(element(object, 1), bank) ? qel_res_ok : qel_res_mauvais_type;
}

qel_res qel_modele_objet(const Value* object, u32* model) {
  if (est_atome(object)) {
    // An atom's model is its class word; a class-less word makes it no instance
    // (qel_res_pas_instance).
    u32 m = objet(object)->class_word;
    if (sans_classe(m)) return qel_res_pas_instance;
    *model = m;
    return qel_res_ok;
  }
  if (!est_triplet(object)) return qel_res_mauvais_type;
  // A path's model is its first element, taken without checking the model flag.
  Value* m = element(object, 0);
  if (!est_atome(m)) return qel_res_mauvais_type;
  *model = m->data;
  return qel_res_ok;
}

// ---- Creation and attachment ----

qel_res qel_rattache_un(const Value* a, const Value* m, u32 bits) {
  // Gives atom a the class m and adds bits to its flags. An atom whose kind mask is already set is
  // refused before anything changes.
  if (!est_atome(a) || !est_atome(m)) return qel_res_mauvais_type;
  if (objet(a)->flags & kMasqueSorte) return qel_res_sorte_fixee;
  objet(a)->class_word = m->data;
  qel_res r = qel_res_ok;
  // The root model is its own parent: it takes its class word and bits only.
  if (a->data != obj_atom(kObjModeleRacine)->data || a->data != m->data) {
    // Outside the root case the atom takes the model's number; a non-model parent answers
    // qel_res_pas_modele, yet the class word and the bits are still set.
    objet(a)->number = objet(m)->number;
    if (!(objet(m)->flags & kFlagModele)) {
      r = qel_res_pas_modele;
    } else if (!(objet(m)->flags & kFlagDerive)) {
      i32 bank = 0;
      qel_banque_objet(a, &bank);
      r = qel_ajoute_slot_liste(m, obj_atom(kObjMembres), a, static_cast<u32>(bank));
    }
  }
  qel_positionne_drapeau(a, bits);
  return r;
}

qel_res qel_membres_depuis_liste(const Value* list, const Value* model) {
  // A non-list or an empty list is accepted and changes nothing.
  if (list->tag != qel_tag_liste || nombre(list) == 0) return qel_res_ok;
  i32 bank = 0;
  // The bank of the whole list is the bank of its first element.
  qel_res r = qel_banque_objet(element(list, 0), &bank);
  if (r != qel_res_ok) return r;
  // The copy is made first: the list may be the very members being replaced.
  Value copy = kFreeValue;
  r = copie_valeur(list, &copy);
  if (r != qel_res_ok) return r;
  Value* c = nullptr;
  u32 created = 0;
  r = qel_set_slot(model, obj_atom(kObjMembres), &c, 1, &created);
  if (r == qel_res_ok && c->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  // The member slot is grown to a list of lists reaching the bank; the copy then replaces that
  // bank's list outright, releasing the former one.
  if (r == qel_res_ok) r = qel_complete_liste_listes(c, static_cast<u32>(bank));
  if (r != qel_res_ok) {
    release_value(&copy);
    return r;
  }
  Value* e = cell(list_block(*c)->cells[bank]);
  release_value(e);
  *e = copy;
  return qel_res_ok;
}

qel_res qel_appelle_demon_creation(qel_mot_contexte ctx, const Value* instance,
                                   const Value* model) {
  // The demon is the Value under the model's simple-option slot; without that slot the answer is 0
  // and no call is made.
  Value* d = nullptr;
  if (qel_get_slot(ctx, model, obj_atom(kObjOptionSimple), &d) != qel_res_ok) return qel_res_echec;
  // The call gets its own Value word rather than the slot itself.
  Value demon = *d;
  Value res = kFreeValue;
  qel_res r = qel_appelle_demon(ctx, &demon, kObjSelInstaller, instance, model, &res);
  // The demon's result Value is released unused; only its code is answered.
  release_value(&res);
  return r;
}

// Attaches one atom or a list of atoms as instances of model. One atom: attach, inherit flags, run
// the creation demon when the model has kFlagDemon, then add to the bank index when
// kFlagIndexBanque. A list: each element is set up in place, the whole list becomes the bank's
// members, then the demon runs per element.
qel_res qel_rattache_instance(const Value* inst, const Value* model, u32 keep) {
  if (!est_atome(model)) return qel_res_mauvais_type;
  u32 m = model->data;
  if (inst->tag == qel_tag_atome) {
    qel_res r = qel_rattache_un(inst, model, kFlagInstance);
    if (r != qel_res_ok) return r;
    herite_drapeaux(inst->data, m);
    if (atom_rec(m)->flags & kFlagDemon) r = qel_appelle_demon_creation(kCtxEngine, inst, model);
    if (r == qel_res_ok && (atom_rec(m)->flags & kFlagIndexBanque))
      r = qel_index_ajoute(model, inst);
    return r;
  }
  if (inst->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = nombre(inst);
  for (u32 i = 0; i < n; ++i) {
    Value* e = element(inst, i);
    if (!est_atome(e)) return qel_res_mauvais_type;
    Atom* a = objet(e);
    a->number = atom_rec(m)->number;
    herite_drapeaux(e->data, m);
    if (objet(e)->flags & kMasqueSorte) return qel_res_sorte_fixee;
    qel_positionne_drapeau(e, kFlagInstance);
    objet(e)->class_word = m;
    // file_pos is zeroed unless keep is 1.
    if (keep != 1) objet(e)->file_pos = 0;
    if (atom_rec(m)->flags & kFlagIndexBanque) {
      qel_res r = qel_index_ajoute(model, e);
      if (r != qel_res_ok) return r;
    }
  }
  // The list replaces the bank's member list as a whole, instead of each element being appended as
  // qel_rattache_un does.
  qel_res r = qel_membres_depuis_liste(inst, model);
  if (r != qel_res_ok || !(atom_rec(m)->flags & kFlagDemon)) return r;
  // Demons run only after every element is attached and the member list replaced; the first
  // failing demon stops the rest.
  for (u32 i = 0; r == qel_res_ok && i < nombre(inst); ++i)
    r = qel_appelle_demon_creation(kCtxEngine, element(inst, i), model);
  return r;
}

qel_res qel_instancie_modele(qel_mot_contexte ctx, const Value* name0, const Value* model0,
                             u32 journal) {
  const Value* name = qel_arg(const_cast<Value*>(name0));
  const Value* model = qel_arg(const_cast<Value*>(model0));
  if (!est_atome(model)) return qel_res_mauvais_type;
  // A free name, or a short integer naming a bank, asks for the model's instances to be selected
  // from the connected database; with no connection or no connection object the answer is 0.
  if (name->tag == qel_tag_libre || name->tag == qel_tag_entier) {
    Value* conn = qel_odbc_connecte() == qel_res_ok ? connexion(model) : nullptr;
    if (!conn) return qel_res_echec;
    i32 bank = name->tag == qel_tag_entier ? static_cast<i16>(name->data) : 0;
    Value rows = kFreeValue, none = kFreeValue;
    qel_res r = qel_odbc_select_instances(ctx, conn, model, &none, &none, bank, &rows);
    // The selected rows are attached as one list with keep 0 and then released; the attached atoms
    // remain members of the model.
    if (r == qel_res_ok) r = qel_rattache_instance(&rows, model, 0);
    release_value(&rows);
    return r;
  }
  if (name->tag != qel_tag_atome && name->tag != qel_tag_liste) return qel_res_mauvais_type;
  qel_res r = qel_rattache_instance(name, model, 0);
  // Only a single atom carrying kFlagOdbc gets a row inserted, and only while a connection is up.
  if (r == qel_res_ok && est_atome(name) && (objet(name)->flags & kFlagOdbc) &&
      qel_odbc_connecte() == qel_res_ok) {
    Value* conn = connexion(model);
    r = conn ? qel_odbc_insert_instance(name, model, conn) : qel_res_echec;
    // Without its row the instance is not made.
    if (r != qel_res_ok) qel_detruit_objet(name, 0, 0);
    if (r == qel_res_ok) qel_efface_drapeau(name->data, kFlagNonLu);
  }
  // Creation is journalled only when journal is 1 and every step before it succeeded; the bank
  // comes from the name or its first element.
  if (r == qel_res_ok && journal == 1)
    r = qel_journal_note(name, model, kJournalCreation, nullptr, banque_creation(name));
  return r;
}

// ---- Queries ----

qel_res qel_existe_objet(qel_mot_contexte ctx, const Value* object0) {
  // An atom exists when it has kFlagInstance. A path [model, bank, index] exists when its long
  // model has a record in use at that index, or its table model reports a row state with bit 1 set
  // and bit 2 clear. Anything else that parses answers 0.
  const Value* o = qel_arg(const_cast<Value*>(object0));
  if (est_atome(o)) return (objet(o)->flags & kFlagInstance) ? qel_res_ok : qel_res_echec;
  if (!est_triplet(o)) return qel_res_mauvais_type;
  Value* m = element(o, 0);
  Value* b = element(o, 1);
  Value* x = element(o, 2);
  i32 bank = 0, index = 0;
  // The bank must be a number, free not accepted here unlike banque_de, and is cut to 16 signed
  // bits.
  if (!entier_de(b, &bank)) return qel_res_echec;
  bank = static_cast<i16>(bank);
  // The index may be a number or a list; a list suits only table rows.
  if (!entier_de(x, &index) && x->tag != qel_tag_liste) return qel_res_echec;
  if (!est_atome(m)) return qel_res_echec;
  u32 mf = objet(m)->flags;
  if (mf & kFlagLong) {
    if (x->tag == qel_tag_liste) return qel_res_echec;
    u32 array = 0;
    qel_res r = tableau_de(m, bank, &array);
    // A bank element that is no record array is passed up as 10; every other lookup failure means
    // the object does not exist.
    if (r == qel_res_mauvais_type) return r;
    if (r != qel_res_ok) return qel_res_echec;
    if (index < 0 || static_cast<u32>(index) >= taille_tableau(array)) return qel_res_echec;
    return (enregistrement(array, static_cast<u32>(index))->state & kLongEnUsage) ? qel_res_ok
                                                                                  : qel_res_echec;
  }
  if (mf & kFlagTable) {
    u32 state = 0;
    if (qel_table_etat_ligne(ctx, o, &state) != qel_res_ok) return qel_res_echec;
    // Example: a row state of 1 exists; 3, with bit 2 also set, does not.
    return ((state & 1) && !(state & 2)) ? qel_res_ok : qel_res_echec;
  }
  return qel_res_echec;
}

qel_res qel_liste_instances_banque(qel_mot_contexte ctx, const Value* model, i32 bank,
                                   Value** out) {
  // Points *out at the bank's member list inside the model, or at the shared empty list when there
  // is no member slot or the bank is out of range; the answer is a view into the slot, not a copy.
  // Derived models are refused since they keep no members.
  if (!est_atome(model)) return qel_res_mauvais_type;
  if (!(objet(model)->flags & kFlagModele)) return qel_res_pas_modele;
  if (objet(model)->flags & kFlagDerive) return qel_res_modele_derive;
  Value* c = nullptr;
  *out = obj_atom(kObjListeVide);
  if (qel_get_slot(ctx, model, obj_atom(kObjMembres), &c) != qel_res_ok) return qel_res_ok;
  if (c->tag == qel_tag_liste && bank >= 0 && static_cast<u32>(bank) < nombre(c))
    *out = cell(list_block(*c)->cells[bank]);
  return qel_res_ok;
}

qel_res qel_instances_banque(qel_mot_contexte ctx, const Value* model, i32 bank, Value* out) {
  if (!est_atome(model)) return qel_res_mauvais_type;
  u32 mf = objet(model)->flags;
  // A non-model class with kFlagTable lists its rows through the table layer; the row list is
  // unified with out and then released.
  if (!(mf & kFlagModele)) {
    if (!(mf & kFlagTable)) return qel_res_pas_modele;
    Value rows = kFreeValue;
    qel_res r = qel_table_liste_instances(ctx, model, bank, &rows);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, &rows, out);
    release_value(&rows);
    return r;
  }
  // A derived model's definition is [base, slot]: each instance of base is sent the request
  // selector on slot, must answer a list, and all answers are concatenated in order. E.g. base
  // members [a, b] answering [x] and [y, z] give [x, y, z].
  if (mf & kFlagDerive) {
    Value* def = nullptr;
    if (qel_get_slot(ctx, model, obj_atom(kObjDerive), &def) != qel_res_ok) return qel_res_echec;
    if (def->tag != qel_tag_liste || nombre(def) != 2) return qel_res_mauvaise_sorte;
    // Base and slot are taken as Value words before the recursion into base.
    Value base = *element(def, 0), slot = *element(def, 1);
    if (!est_atome(&base)) return qel_res_mauvais_type;
    Value members = kFreeValue, acc = kFreeValue;
    qel_res r = qel_instances_banque(ctx, &base, bank, &members);
    if (r == qel_res_ok) r = qel_liste_vide(ctx, &acc);
    if (r == qel_res_ok && members.tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
    for (u32 i = 0; r == qel_res_ok && i < nombre(&members); ++i) {
      Value answer = kFreeValue;
      Value receiver = *element(&members, i), sel = *obj_atom(kObjSelRequete), none = kFreeValue;
      r = send_message(ctx, &receiver, &slot, &sel, &none, &answer);
      release_value(&none);
      if (r == qel_res_ok && answer.tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
      for (u32 j = 0; r == qel_res_ok && j < nombre(&answer); ++j)
        r = liste_ajoute_copie(&acc, element(&answer, j));
      release_value(&answer);
    }
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, &acc, out);
    release_value(&members);
    release_value(&acc);
    return r;
  }
  Value* list = nullptr;
  qel_res r = qel_liste_instances_banque(ctx, model, bank, &list);
  // A plain model unifies its member list directly.
  return r == qel_res_ok ? qel_unifie_ref(ctx, list, out) : r;
}

qel_res qel_test_drapeau_21(const Value* model, u32* out) {
  if (!est_atome(model)) return qel_res_mauvais_type;
  *out = (objet(model)->flags & kFlagDetache) ? 0 : 1;
  return qel_res_ok;
}

qel_res qel_modele_parent(qel_mot_contexte, const Value* model, Value* out) {
  if (!est_atome(model)) return qel_res_mauvais_type;
  if (!(objet(model)->flags & kFlagModele)) return qel_res_pas_modele;
  // A model's parent is its class word: a free out is bound to it, an atom out is compared with
  // it.
  return lie_ou_compare(objet(model)->class_word, out);
}

qel_res qel_modele_instance(qel_mot_contexte, const Value* object0, Value* out) {
  const Value* o = qel_arg(const_cast<Value*>(object0));
  // For a path the first element must be a long or table model; no existence check is made.
  if (o->tag == qel_tag_liste) {
    if (!est_triplet(o)) return qel_res_mauvais_type;
    Value* m = element(o, 0);
    if (!est_atome(m) || !(objet(m)->flags & (kFlagLong | kFlagTable))) return qel_res_pas_modele;
    return lie_ou_compare(m->data, out);
  }
  if (!est_atome(o)) return qel_res_mauvais_type;
  if (!(objet(o)->flags & kFlagInstance)) return qel_res_pas_instance;
  return lie_ou_compare(objet(o)->class_word, out);
}

qel_res qel_unifie_modele_objet(qel_mot_contexte ctx, const Value* object, Value* out) {
  // Existence is checked first, so a path to a freed record, or an atom without kFlagInstance,
  // fails before its model is read.
  if (qel_existe_objet(ctx, object) != qel_res_ok) return qel_res_echec;
  u32 m = 0;
  qel_res r = qel_modele_objet(qel_arg(const_cast<Value*>(object)), &m);
  if (r != qel_res_ok) return r;
  Value mv = val_atome(m);
  return qel_unifie_ref(ctx, &mv, out);
}

// ---- Destruction ----

qel_res qel_retire_membre_banque(const Value* model, const Value* key, const Value* object,
                                 i32 bank) {
  Value* c = nullptr;
  // A missing slot, a non-list, a bank out of range or an object not in the list all answer 1, so
  // a second removal answers 1 again.
  if (qel_get_slot(kCtxEngine, model, key, &c) != qel_res_ok) return qel_res_ok;
  if (c->tag != qel_tag_liste || bank < 0 || static_cast<u32>(bank) >= nombre(c)) return qel_res_ok;
  Value* e = element(c, static_cast<u32>(bank));
  // The object is found by atom identity, and only its first occurrence is removed.
  i32 i = liste_index_atome(e, object->data);
  if (i >= 0) liste_efface(e, static_cast<u32>(i));
  return qel_res_ok;
}

qel_res qel_slot_inverse(const Value* model, const Value* slot, Value* inverse,
                         const Value* target) {
  // The model's link declarations are triplets [slot, inverse, target]. A declaration whose target
  // equals the given target wins; otherwise the first declaration for the slot is used. E.g. [[s,
  // i1, t1], [s, i2, t2]] with target t2 gives i2, with t3 gives i1; no declaration for the slot
  // gives 11.
  Value* decl = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjLiens), &decl) != qel_res_ok)
    return qel_res_echec;
  if (decl->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  i32 best = -1;
  for (u32 i = 0; i < nombre(decl); ++i) {
    Value* d = element(decl, i);
    if (!est_triplet(d) || !est_atome(element(d, 0)) || element(d, 0)->data != slot->data) continue;
    Value* t = element(d, 2);
    if (est_atome(t) && est_atome(target) && t->data == target->data) {
      best = static_cast<i32>(i);
      break;
    }
    if (best < 0) best = static_cast<i32>(i);
  }
  if (best < 0) return qel_res_mauvaise_sorte;
  *inverse = *element(element(decl, static_cast<u32>(best)), 1);
  return qel_res_ok;
}

namespace {

// Step 3 of destruction: removes the object from the inverse slots of the
// objects its link slots name.
qel_res delie_slots_lien(const Value* o, u32 full) {
  // The slot-key array is addressed afresh on every turn rather than through a held pointer.
  for (u32 i = 0; i < at<SlotKeyArray>(objet(o)->slot_keys)->count; ++i) {
    u32 key = at<SlotKeyArray>(objet(o)->slot_keys)->keys[i];
    // Only keys whose atom has kFlagLien are link slots; other keys, and link slots whose value is
    // not a list, are skipped.
    if (!(atom_rec(key)->flags & kFlagLien)) continue;
    Value k = val_atome(key);
    Value* c = nullptr;
    if (qel_get_slot(kCtxEngine, o, &k, &c) != qel_res_ok || c->tag != qel_tag_liste) continue;
    // A copy: the removals below may change this very list (a self-link).
    Value linked = kFreeValue;
    qel_res r = copie_valeur(c, &linked);
    // The inverse is looked up in the destroyed object's model and matched against each linked
    // object's model.
    Value om = val_atome(objet(o)->class_word);
    for (u32 j = 0; r == qel_res_ok && j < nombre(&linked); ++j) {
      Value* e = element(&linked, j);
      Value em = kFreeValue, inverse = kFreeValue;
      r = qel_modele_instance(kCtxEngine, e, &em);
      if (r == qel_res_ok) r = qel_slot_inverse(&om, &k, &inverse, &em);
      if (r == qel_res_ok)
        r = full == 1 ? qel_lien_retire(e, &inverse, o) : qel_retire_de_slot_liste(e, &inverse, o);
    }
    release_value(&linked);
    // The first failure stops the walk; inverses already removed stay removed.
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

}  // namespace

// Order matters: if full, the atom is loaded when kFlagNonLu, its destruction noted and it is
// unlinked; if unlink, its link slots are cleared; if full and mapped, its database row is
// deleted. A failure at any of these returns with the atom still an instance. Then its value, slot
// keys, file record, index entry and membership go, and its class word and flags are cleared.
void qel_detruit_objet(const Value* object0, u32 full, u32 unlink) {
  const Value* o = qel_arg(const_cast<Value*>(object0));
  if (o->tag == qel_tag_liste) {
    // A list is a long-instance path, handed on with the same options.
    qel_detruit_instance_long(o, full, unlink);
    return;
  }
  // A non-instance atom is ignored, so a second destruction does nothing.
  if (!est_atome(o) || !(objet(o)->flags & kFlagInstance)) return;
  u32 mapped = 0;
  if (full == 1) {
    // The database flag is read now, before the flags are cleared at the end.
    mapped = objet(o)->flags & kFlagOdbc;
    if ((objet(o)->flags & kFlagNonLu) && qel_charge_objet_ou_reconstruit(o) != qel_res_ok) return;
    qel_note_destruction(o);
    if (qel_delie_objet(o) != qel_res_ok) return;
  }
  if (unlink == 1 && objet(o)->slot_keys && delie_slots_lien(o, full) != qel_res_ok) return;
  // The model is captured now because the class word is cleared at the end and the journal entry
  // still needs it.
  Value model = val_atome(objet(o)->class_word);
  if (full == 1 && mapped && qel_odbc_connecte() == qel_res_ok) {
    Value* conn = connexion(&model);
    if (!conn || qel_odbc_delete_instance(o, &model, conn) != qel_res_ok) return;
  }
  qel_slots_modifies();
  Atom* a = objet(o);
  // The value is released when it is a list or when the atom has slot keys.
  if (a->value.tag == qel_tag_liste || a->slot_keys) release_value(&a->value);
  if (a->slot_keys) block_free(a->slot_keys);
  a->slot_keys = 0;
  // Only a full destruction of an unmapped atom with a file position frees its file record; a
  // mapped atom keeps it.
  if (full == 1 && !mapped && a->file_pos != 0) qel_libere_enregistrement_fichier(o);
  i32 bank = 0;
  qel_banque_objet(o, &bank);
  // A class-less atom has no model lists to leave; a failed index removal stops before the class
  // word and flags are cleared.
  if (!sans_classe(model.data)) {
    if ((objet(&model)->flags & kFlagIndexBanque) && qel_index_retire(&model, o) != qel_res_ok)
      return;
    qel_retire_membre_banque(&model, obj_atom(kObjMembres), o, bank);
  }
  a = objet(o);
  a->class_word = kSansClasse;
  a->flags = 0;
  a->file_pos = 0;
  if (full == 1) qel_journal_note(o, &model, kJournalDestruction, nullptr, bank);
}

// ---- Model definition ----

qel_res qel_lit_option_modele(const Value* option0, i32* kind, u32* stamp, u32* detached,
                              Value* value) {
  // Reads one model option into the accumulated kind, stamp, detached and value. The long and
  // stamp options are recognised only once the predefined atoms exist (g_predefinis non-zero) and
  // are atoms. A later kind option overwrites an earlier one; the detached option is a pair
  // [detache atom, value] whose value is copied into *value after the earlier one is released.
  const Value* o = qel_arg(const_cast<Value*>(option0));
  bool predefs = g_predefinis != 0;
  if (est_atome(o)) {
    if (predefs && o->data == predef(kPredefOptionLong)->data &&
        est_atome(predef(kPredefOptionLong)))
      *kind = kSorteLong;
    else if (o->data == obj_atom(kObjOptionSimple)->data)
      *kind = kSorteSimple;
    else if (o->data == obj_atom(kObjOptionDemon)->data)
      *kind = kSorteDemon;
    else if (predefs && o->data == predef(kPredefOptionEstampille)->data &&
             est_atome(predef(kPredefOptionEstampille)))
      *stamp = 1;
    else
      return qel_res_mauvais_type;
    return qel_res_ok;
  }
  if (o->tag == qel_tag_liste && nombre(o) == 2 && est_atome(element(o, 0)) &&
      element(o, 0)->data == obj_atom(kObjDetache)->data) {
    *detached = 1;
    release_value(value);
    return copie_valeur(element(o, 1), value);
  }
  return qel_res_mauvais_type;
}

// After attaching, the counter slot must hold an empty list: it is created when absent, kept when
// already an empty list, and any other Value is released and replaced by one.
qel_res qel_attache_modele(const Value* model, const Value* parent, u32 flags) {
  qel_res r = qel_rattache_un(model, parent, flags);
  if (r != qel_res_ok) return r;
  Value* c = nullptr;
  u32 created = 0;
  r = qel_set_slot(model, obj_atom(kObjCompteurs), &c, 1, &created);
  if (r != qel_res_ok || (c->tag == qel_tag_liste && nombre(c) == 0)) return r;
  release_value(c);
  return qel_liste_vide(kCtxEngine, c);
}

// Options are one atom or a list; a list is copied and read in order, stopping at the first bad
// option. A kind option is required, so a list with only the stamp or detached option is refused
// with 10.
qel_res qel_definit_modele(qel_mot_contexte, Value* model0, Value* parent0, Value* options0) {
  const Value* m = qel_arg(model0);
  const Value* p = qel_arg(parent0);
  const Value* x = qel_arg(options0);
  if (!est_atome(m) || !est_atome(p)) return qel_res_mauvais_type;
  i32 kind = kSorteAucune;
  u32 stamp = 0, detached = 0;
  Value v = kFreeValue;
  qel_res r = qel_res_ok;
  if (est_atome(x)) {
    r = qel_lit_option_modele(x, &kind, &stamp, &detached, &v);
  } else if (x->tag == qel_tag_liste) {
    Value opts = kFreeValue;
    r = copie_valeur(x, &opts);
    for (u32 i = 0; r == qel_res_ok && i < nombre(&opts); ++i)
      r = qel_lit_option_modele(element(&opts, i), &kind, &stamp, &detached, &v);
    release_value(&opts);
  } else {
    r = qel_res_mauvais_type;
  }
  if (r == qel_res_ok && kind == kSorteAucune) r = qel_res_mauvais_type;
  if (r == qel_res_ok) {
    // Long gives kFlagLong and kFlagModele, demon gives kFlagDemon and kFlagModele, simple gives
    // kFlagModele alone; stamp and detached add their own bits.
    u32 flags = kind == kSorteLong    ? (kFlagLong | kFlagModele)
                : kind == kSorteDemon ? (kFlagDemon | kFlagModele)
                                      : kFlagModele;
    if (stamp) flags += kFlagEstampille;
    if (detached) flags += kFlagDetache;
    r = qel_attache_modele(m, p, flags);
  }
  // A stamped model gets the stored-value implementation attached on the stamp slot through the
  // same path as built-in 109.
  if (r == qel_res_ok && stamp) {
    Value mv = *m, slot = *obj_atom(kObjEstampille), impl = *obj_atom(kObjImplValeurs);
    Value none = kFreeValue;
    r = qel_attache_methode(kCtxEngine, &mv, &slot, &impl, &none);
    release_value(&none);
  }
  // The detached value is written to the model's detached slot; v is released on every path.
  if (r == qel_res_ok && detached) r = qel_ecrit_slot_simple(m, obj_atom(kObjDetache), &v);
  release_value(&v);
  return r;
}

// ---- Long instances ----

qel_res qel_prochain_indice_libre(const Value* model, Value* out, i32 bank) {
  // Unifies out with the bank's next free index from its counter pair; a long model without a pair
  // for the bank answers index 0. A missing counter slot gives 0 and a malformed pair 11.
  if (!est_atome(model) || !(objet(model)->flags & kFlagLong)) return qel_res_mauvais_type;
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c) != qel_res_ok)
    return qel_res_echec;
  Value* pair = nullptr;
  qel_res r = lit_paire(model, bank, &pair);
  if (r == qel_res_echec) {
    Value zero = val_long(0);
    return qel_unifie_ref(kCtxEngine, &zero, out);
  }
  return r == qel_res_ok ? qel_unifie_ref(kCtxEngine, element(pair, 1), out) : r;
}

// Only a readable pair gives a count; otherwise *out stays 0 and 0 is answered.
qel_res qel_nb_instances_longues(const Value* model, i32 bank, i32* out) {
  Value* pair = nullptr;
  *out = 0;
  if (lit_paire(model, bank, &pair) != qel_res_ok) return qel_res_echec;
  *out = static_cast<i32>(element(pair, 0)->data);
  return qel_res_ok;
}

// Creates the long instance named by the path l = [model, bank, index]. A free index takes the
// bank's next free index; a given one must not be negative. All checks come before any change;
// then the bank's array is made or grown, the record taken, the counters updated, and the path's
// free elements bound.
qel_res qel_cree_instance_longue(Value* l0, const Value* model) {
  Value* l = qel_arg(l0);
  if (!est_triplet(l) || !est_atome(model)) return qel_res_mauvais_type;
  Value* eb = element(l, 1);
  Value* ex = element(l, 2);
  i32 bank = 0, index = 0;
  if (!banque_de(eb, &bank) || bank < 0) return qel_res_mauvais_type;
  bool free_index = ex->tag == qel_tag_libre;
  if (free_index) {
    Value next = kFreeValue;
    qel_res r = qel_prochain_indice_libre(model, &next, bank);
    if (r != qel_res_ok) return r;
    index = static_cast<i32>(next.data);
  } else if (ex->tag == qel_tag_entier || ex->tag == qel_tag_long) {
    entier_de(ex, &index);
  } else {
    return qel_res_mauvais_type;
  }
  if (index < 0) return qel_res_hors_index;
  // first is the next-free value a brand-new counter pair gets: 1 when index 0 is the one taken (a
  // free index on a bank without a pair resolves to 0), else 0 since record 0 is still free. E.g.
  // index 5 on a new bank gives the pair [1, 0].
  u32 first = (free_index || index == 0) ? 1 : 0;
  // The counter slot is checked before anything changes.
  Value* counters = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &counters) != qel_res_ok)
    return qel_res_echec;
  if (counters->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  Value* pair = nullptr;
  qel_res pr = lit_paire(model, bank, &pair);
  // A missing pair (0) is accepted and created below; a malformed one (11) stops here.
  if (pr != qel_res_ok && pr != qel_res_echec) return pr;
  Value* members = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(model, obj_atom(kObjMembres), &members, 1, &created);
  if (r == qel_res_ok && members->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  if (r == qel_res_ok) r = complete_libres(members, static_cast<u32>(bank) + 1);
  if (r != qel_res_ok) return r;
  Value* slot = element(members, static_cast<u32>(bank));
  if (slot->tag == qel_tag_libre) r = nouveau_tableau(slot);
  if (r != qel_res_ok) return r;
  const u32 handle = slot->data;
  u32 array = 0;
  r = qel_tableau_long(slot, &array);
  if (r != qel_res_ok) return r;
  u32 old = taille_tableau(array);
  // An index past the end grows the array to index + 1 and zeroes each new record: size 2 and
  // index 4 give size 5, records 2 to 4 empty.
  if (static_cast<u32>(index) >= old) {
    r = redimensionne(handle, &array, static_cast<u32>(index) + 1);
    if (r != qel_res_ok) return r;
    for (u32 i = old; i <= static_cast<u32>(index); ++i) *enregistrement(array, i) = {};
  }
  LongInstanceRecord* rec = enregistrement(array, static_cast<u32>(index));
  // A record already in use is refused with qel_res_en_usage; an array grown above stays grown.
  if (rec->state & kLongEnUsage) return qel_res_en_usage;
  *rec = LongInstanceRecord{kLongNouveau, 0, 0, 0, rec->cache_cell};
  // From here the record is reached through its address.
  u32 rec_addr = addr(rec);
  r = qel_compte_nouvel_enregistrement(model, bank, rec_addr);
  if (r != qel_res_ok) {
    // When the record cannot be counted it is marked unused again before the code is answered.
    at<LongInstanceRecord>(rec_addr)->state = 0;
    return r;
  }
  // With no pair yet, the bank gets [1, first].
  if (pr == qel_res_echec) {
    r = complete_libres(counters, static_cast<u32>(bank) + 1);
    Value* e = element(counters, static_cast<u32>(bank));
    if (r == qel_res_ok) r = make_list(kCtxEngine, e, 2);
    if (r == qel_res_ok) {
      *element(e, 0) = val_long(1);
      *element(e, 1) = val_long(static_cast<i32>(first));
    }
  } else {
    // With a pair, count rises by one; next changes only when it was the index just taken. It
    // becomes count when the array has no hole, else the first free record searched from index + 1
    // when index < count, else from 0. E.g. records 0, 2, 4 in use, pair [3, 1], creating 1: count
    // 4, size 5, search from 2 finds 3, pair [4, 3].
    i32 count = static_cast<i32>(element(pair, 0)->data) + 1;
    i32 next = static_cast<i32>(element(pair, 1)->data);
    u32 n = taille_tableau(array);
    if (next == index) {
      if (n == static_cast<u32>(count))
        next = count;
      else
        next = static_cast<i32>(premier_libre(array, index < count ? index + 1 : 0));
    }
    *element(pair, 0) = val_long(count);
    *element(pair, 1) = val_long(next);
  }
  if (r != qel_res_ok) return r;
  // A free bank is bound to the short 0 and a free index to the chosen index as a long, so the
  // caller's path names the new record.
  if (eb->tag == qel_tag_libre) *eb = val_entier(0);
  if (ex->tag == qel_tag_libre) *ex = val_long(index);
  if (objet(model)->flags & kFlagIndexBanque) r = qel_index_ajoute(model, l);
  if (r == qel_res_ok) r = qel_journal_note(l, model, kJournalCreation, nullptr, bank);
  return r;
}

namespace {

// Size a record array keeps once record index is freed: unchanged when a
// later record is in use, else the last in-use index below plus one.
u32 nouvelle_taille(u32 array, u32 index) {
  u32 n = taille_tableau(array);
  for (u32 i = index + 1; i < n; ++i)
    if (enregistrement(array, i)->state & kLongEnUsage) return n;
  // Example: size 6, index 4 freed, records 0 and 2 in use and none after 4: the backward scan
  // meets record 2 and answers 3.
  for (u32 i = index; i > 0; --i)
    if (enregistrement(array, i - 1)->state & kLongEnUsage) return i;
  return 0;
}

// Destroys one long record, then shrinks the array and the counters behind it. Each failed
// precondition returns silently: a bad path, a non-long model, no pair, a zero count, no array, an
// index out of range, or a record not in use.
void detruit_long(const Value* l, u32 journal, u32 unlink) {
  i32 bank = 0, index = 0;
  if (!banque_de(element(l, 1), &bank) || !entier_de(element(l, 2), &index)) return;
  const Value* model = element(l, 0);
  if (!est_atome(model) || !(objet(model)->flags & kFlagLong)) return;
  Value* pair = nullptr;
  if (lit_paire(model, bank, &pair) != qel_res_ok) return;
  if (element(pair, 0)->data == 0) return;
  u32 array = 0;
  if (tableau_de(model, bank, &array) != qel_res_ok) return;
  if (index < 0 || static_cast<u32>(index) >= taille_tableau(array)) return;
  u32 rec = addr(enregistrement(array, static_cast<u32>(index)));
  if (!(at<LongInstanceRecord>(rec)->state & kLongEnUsage)) return;
  qel_libere_enregistrement_long(rec, l, model, static_cast<u32>(index), bank, unlink);
  // A record still in use means the freeing stopped on a failure; array and counters then stay as
  // they were.
  if (at<LongInstanceRecord>(rec)->state & kLongEnUsage) return;
  u32 size = nouvelle_taille(array, static_cast<u32>(index));
  if (size != taille_tableau(array)) {
    Value* members = nullptr;
    qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &members);
    // After a failed resize the counters are clamped to whatever size the array now has.
    if (redimensionne(element(members, static_cast<u32>(bank))->data, &array, size) != qel_res_ok)
      size = taille_tableau(array);
  }
  // The pair is read again after the record was freed and the array resized.
  if (lit_paire(model, bank, &pair) != qel_res_ok) return;
  i32 count = static_cast<i32>(element(pair, 0)->data) - 1;
  i32 next = static_cast<i32>(element(pair, 1)->data);
  // next drops to the freed index when that is lower and never passes the new size. E.g. records 0
  // to 3 in use, pair [4, 4]: destroying 3 gives size 3 and [3, 3]; destroying 1 instead keeps
  // size 4 and gives [3, 1].
  if (next >= index) next = index;
  if (next > static_cast<i32>(size)) next = static_cast<i32>(size);
  *element(pair, 0) = val_long(count);
  *element(pair, 1) = val_long(next);
  if (journal == 1) qel_journal_note(l, model, kJournalDestruction, nullptr, bank);
}

}  // namespace

// Frees one in-use record: its cache is loaded, its slots unlinked from other objects, its index
// entry removed; then its cache cell, value cells, values block and file chain are freed and its
// words zeroed. A failure in the first three steps returns with the record still in use, which
// detruit_long checks.
void qel_libere_enregistrement_long(u32 record, const Value* instance, const Value* model,
                                    u32 index, i32 bank, u32 unlink) {
  LongInstanceRecord* rec = at<LongInstanceRecord>(record);
  if (!(rec->state & kLongEnUsage)) return;
  if (qel_charge_enregistrement_cache(model, bank, index, record) != qel_res_ok) return;
  // The record is addressed again after the cache is loaded, and again after each freeing step.
  u32 block = at<LongInstanceRecord>(record)->values;
  if (block) {
    Value slots = kFreeValue, values = kFreeValue;
    qel_res r = listes_slots(block, &slots, &values);
    if (r == qel_res_ok) r = qel_delie_slots(instance, &slots, &values, unlink);
    release_value(&slots);
    release_value(&values);
    if (r != qel_res_ok) return;
  }
  if ((objet(model)->flags & kFlagIndexBanque) && qel_index_retire(model, instance) != qel_res_ok)
    return;
  qel_libere_cellule_cache(record);
  rec = at<LongInstanceRecord>(record);
  block = rec->values;
  if (block) {
    LongValuesBlock* vb = at<LongValuesBlock>(block);
    for (u32 i = 0; i < vb->count; ++i) qel_libere_cellule(vb->pairs[i].cell);
    block_free(block);
  }
  // A non-zero file position frees the record's stored chain in that bank.
  if (rec->file_pos != 0) qel_libere_chaine_longue(model, bank, rec->file_pos);
  rec = at<LongInstanceRecord>(record);
  rec->state = 0;
  rec->values = 0;
  rec->file_pos = 0;
  // Every word but the cache cell is zeroed; state 0 is what marks the record free.
  rec->word3 = 0;
}

void qel_detruit_instance_long(const Value* l0, u32 journal, u32 unlink) {
  const Value* l1 = qel_arg(const_cast<Value*>(l0));
  if (!est_triplet(l1)) return;
  // No description of the three elements is written: they were debugging
  // lines that went to the application's standard output at every
  // destruction.
  // Worked on a copy: the given list may lie in the values being freed.
  Value l = kFreeValue;
  if (copie_valeur(l1, &l) != qel_res_ok) return;
  detruit_long(&l, journal, unlink);
  release_value(&l);
}

// Finds and loads the record of a long path. The cursor is filled before the in-use check, so a
// path to a free record answers 0 with a cursor the caller can still close; a bad path gives 10,
// an index out of range 23, and the bank lookup passes up tableau_de's codes.
qel_res qel_trouve_enregistrement_long(const Value* l0, LongCursor* cursor) {
  const Value* l = qel_arg(const_cast<Value*>(l0));
  Value* model = nullptr;
  i32 bank = 0, index = 0;
  qel_res r = lit_chemin(l, &model, &bank, &index);
  if (r != qel_res_ok) return r;
  u32 array = 0;
  r = tableau_de(model, bank, &array);
  if (r != qel_res_ok) return r;
  if (index < 0 || static_cast<u32>(index) >= taille_tableau(array)) return qel_res_hors_index;
  u32 rec = addr(enregistrement(array, static_cast<u32>(index)));
  *cursor = LongCursor{array, static_cast<u32>(index), rec};
  if (!(at<LongInstanceRecord>(rec)->state & kLongEnUsage)) return qel_res_echec;
  return qel_charge_enregistrement_cache(model, bank, static_cast<u32>(index), rec);
}

// Position of the slot's pair in a values block: 0 when absent, 10 when the slot is not an atom.
qel_res qel_cherche_cle_longue(qel_mot_contexte, u32 values_block, const Value* slot, u32* index) {
  if (!est_atome(slot)) return qel_res_mauvais_type;
  i32 i = cherche_paire(values_block, slot->data);
  if (i < 0) return qel_res_echec;
  *index = static_cast<u32>(i);
  return qel_res_ok;
}

// The record's block is read as it stands, with no loading; a record without a block answers 0.
qel_res qel_valeur_longue_cache(qel_mot_contexte ctx, u32 record, const Value* slot, Value** out) {
  u32 block = at<LongInstanceRecord>(record)->values;
  u32 i = 0;
  if (!block || qel_cherche_cle_longue(ctx, block, slot, &i) != qel_res_ok) return qel_res_echec;
  *out = cell(at<LongValuesBlock>(block)->pairs[i].cell);
  return qel_res_ok;
}

// The cursor is closed on every path, found or not.
qel_res qel_valeur_longue_lecture(qel_mot_contexte ctx, const Value* instance, const Value* slot,
                                  Value** out) {
  LongCursor cur{};
  qel_res r = qel_trouve_enregistrement_long(instance, &cur);
  if (r == qel_res_ok) r = qel_valeur_longue_cache(ctx, cur.record, slot, out);
  qel_ferme_curseur_long(&cur);
  return r;
}

// Gives the cell of slot in a long record, making an empty cell and a new pair when the slot has
// none; *created tells which. A new pair goes at the end of the block, which is made for one pair
// or grown by one.
qel_res qel_valeur_longue_ecriture(const Value* instance, const Value* slot, Value** out,
                                   u32* created) {
  if (!est_atome(slot)) return qel_res_mauvais_type;
  LongCursor cur{};
  qel_res r = qel_trouve_enregistrement_long(instance, &cur);
  if (r != qel_res_ok) {
    qel_ferme_curseur_long(&cur);
    return r;
  }
  LongInstanceRecord* rec = at<LongInstanceRecord>(cur.record);
  i32 found = cherche_paire(rec->values, slot->data);
  if (found >= 0) {
    *created = 0;
    *out = cell(at<LongValuesBlock>(rec->values)->pairs[found].cell);
    return qel_res_ok;
  }
  u32 c = 0;
  r = qel_alloue_cellule(&c);
  if (r != qel_res_ok) return r;
  u32 block = rec->values;
  u32 count = block ? at<LongValuesBlock>(block)->count : 0;
  r = block ? block_realloc(&block, sizeof(LongValuePair), static_cast<i32>(count + 1),
                            kLongValuesHeader)
            : block_alloc(&block, sizeof(LongValuePair), 1, kLongValuesHeader);
  if (r != qel_res_ok) {
    // When the block cannot grow, the new cell is given back and the record is unchanged.
    qel_libere_cellule(c);
    return r;
  }
  LongValuesBlock* vb = at<LongValuesBlock>(block);
  // The block records its own address, and the record is pointed at the block, whose address may
  // differ after the growth.
  vb->self = block;
  vb->count = count + 1;
  vb->pairs[count] = LongValuePair{slot->data, c};
  at<LongInstanceRecord>(cur.record)->values = block;
  *created = 1;
  *out = cell(c);
  return qel_res_ok;
}

// Removes one slot's pair from a long record; a slot with no pair answers 1 and changes nothing.
qel_res qel_supprime_slot_long(const Value* instance, const Value* slot, u32 journal) {
  if (!est_atome(slot)) return qel_res_mauvais_type;
  LongCursor cur{};
  qel_res r = qel_trouve_enregistrement_long(instance, &cur);
  if (r != qel_res_ok) return r;
  LongInstanceRecord* rec = at<LongInstanceRecord>(cur.record);
  i32 found = cherche_paire(rec->values, slot->data);
  if (found < 0) return qel_res_ok;
  u32 block = rec->values;
  LongValuesBlock* vb = at<LongValuesBlock>(block);
  u32 c = vb->pairs[found].cell;
  // The journal is written before the cell is freed, so it still sees the slot's last value.
  if (journal == 1) {
    i32 bank = 0;
    qel_banque_objet(qel_arg(const_cast<Value*>(instance)), &bank);
    qel_journal_note(instance, slot, kJournalSuppressionSlot, cell(c), bank);
  }
  qel_libere_cellule(c);
  vb = at<LongValuesBlock>(block);
  // Later pairs move down one place to keep the block dense: pairs [a, b, c] without b become [a,
  // c].
  for (u32 i = static_cast<u32>(found) + 1; i < vb->count; ++i) vb->pairs[i - 1] = vb->pairs[i];
  u32 count = vb->count - 1;
  // The last pair gone frees the block, and the record holds 0 again.
  if (count == 0) {
    block_free(block);
    at<LongInstanceRecord>(cur.record)->values = 0;
  } else {
    vb->count = count;
    // A failed shrink keeps the larger block, whose count already says one pair fewer.
    if (block_realloc(&block, sizeof(LongValuePair), static_cast<i32>(count), kLongValuesHeader) ==
        qel_res_ok) {
      at<LongValuesBlock>(block)->self = block;
      at<LongInstanceRecord>(cur.record)->values = block;
    }
  }
  qel_ferme_curseur_long(&cur);
  return qel_res_ok;
}

// Scans the bank's records in index order for the first in-use one whose slot value compares equal
// to a copy of value through qel_compare_ref, and binds out to its path; no match answers 0. A
// bank element that is not a record array also answers 0 here, not 10.
qel_res qel_cherche_long_par_slot(qel_mot_contexte ctx, const Value* model, i32 bank,
                                  const Value* slot, const Value* value, Value* out) {
  if (!est_atome(model) || !est_atome(slot)) return qel_res_mauvais_type;
  u32 array = 0;
  qel_res r = tableau_de(model, bank, &array);
  if (r == qel_res_mauvais_type) return qel_res_echec;
  if (r != qel_res_ok) return r;
  Value copy = kFreeValue;
  // The value is copied once before the scan, and the copy is released after the loop on every
  // outcome.
  r = copie_valeur(value, &copy);
  if (r != qel_res_ok) return r;
  r = qel_res_echec;
  for (u32 i = 0; i < taille_tableau(array); ++i) {
    LongInstanceRecord* rec = enregistrement(array, i);
    if (!(rec->state & kLongEnUsage)) continue;
    if (!rec->values) break;
    i32 p = cherche_paire(rec->values, slot->data);
    if (p < 0) continue;
    u32 bind = 0;
    Value* v = cell(at<LongValuesBlock>(rec->values)->pairs[p].cell);
    if (qel_compare_ref(ctx, &copy, v, &bind) != qel_res_ok) continue;
    Value found = kFreeValue;
    r = make_list(ctx, &found, kElementsChemin);
    // The path is [model, bank as a short, index as a long], the same shapes
    // qel_cree_instance_longue binds.
    if (r == qel_res_ok) {
      *element(&found, 0) = *model;
      *element(&found, 1) = val_entier(static_cast<i16>(bank));
      *element(&found, 2) = val_long(static_cast<i32>(i));
      r = qel_unifie_ref(ctx, &found, out);
    }
    release_value(&found);
    break;
  }
  release_value(&copy);
  return r;
}

// Unifies out with the in-use indices of a bank as longs in ascending order. A bank counting 8000
// or more instances is refused with 0 before anything is built; a bad member slot or a bank
// outside it gives 11.
qel_res qel_indices_instances_longues(qel_mot_contexte ctx, const Value* model, i32 bank,
                                      Value* out) {
  i32 count = 0;
  qel_nb_instances_longues(model, bank, &count);
  if (count >= kMaxIndicesListe) return qel_res_echec;
  Value* members = nullptr;
  if (qel_get_slot(ctx, model, obj_atom(kObjMembres), &members) != qel_res_ok ||
      members->tag != qel_tag_liste || bank < 0 || static_cast<u32>(bank) >= nombre(members))
    return qel_res_mauvaise_sorte;
  Value list = kFreeValue;
  qel_res r = qel_liste_vide(ctx, &list);
  Value* e = element(members, static_cast<u32>(bank));
  u32 array = 0;
  // Only a free element is a bank without records; any other Value that is
  // not a live record array is refused, not listed as an empty bank.
  if (r == qel_res_ok && e->tag != qel_tag_libre) r = qel_tableau_long(e, &array);
  if (r == qel_res_ok && array) {
    for (u32 i = 0; r == qel_res_ok && i < taille_tableau(array); ++i) {
      if (!(enregistrement(array, i)->state & kLongEnUsage)) continue;
      Value v = val_long(static_cast<i32>(i));
      r = liste_ajoute_copie(&list, &v);
    }
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &list, out);
  release_value(&list);
  return r;
}

// Checks that a value is a path on a long or table model. For a long model the bank element must
// be a number; a short-integer bank argument must match it in the low 16 bits, otherwise the index
// element must be a number. A table model sets *row to 1 with no further check.
qel_res qel_verifie_chemin_instance(qel_mot_contexte, const Value* value0, const Value* bank0,
                                    u32* row) {
  *row = 0;
  const Value* v = qel_arg(const_cast<Value*>(value0));
  const Value* bank = qel_arg(const_cast<Value*>(bank0));
  if (!est_triplet(v) || !est_atome(element(v, 0))) return qel_res_echec;
  u32 mf = objet(element(v, 0))->flags;
  i32 n = 0;
  if (mf & kFlagLong) {
    if (!entier_de(element(v, 1), &n)) return qel_res_echec;
    if (bank->tag == qel_tag_entier) {
      if (static_cast<i16>(n) != static_cast<i16>(bank->data)) return qel_res_echec;
    } else if (!entier_de(element(v, 2), &n)) {
      return qel_res_echec;
    }
    return qel_res_ok;
  }
  if (mf & kFlagTable) {
    *row = 1;
    return qel_res_ok;
  }
  return qel_res_echec;
}

// ---- Built-in handlers ----

qel_res qel_fixe_numero(qel_mot_contexte ctx, Value* number0, Value* object0) {
  // Sets the number of an atom, or of a list's first element, to a value within the signed 16-bit
  // range. A real is bounded on its own value: 32767.5 is refused though it would truncate to
  // 32767.
  const Value* number = qel_arg(number0);
  Value* o = qel_arg(object0);
  i32 n = 0;
  if (!entier_de(number, &n)) return qel_res_mauvais_type;
  if (number->tag == qel_tag_reel) {
    double d = *at<double>(number->data);
    if (d < -32768.0 || d > 32767.0) return qel_res_hors_limite;
  }
  if (n < -32768 || n > 32767) return qel_res_hors_limite;
  if (est_atome(o)) {
    objet(o)->number = static_cast<u32>(n);
    return qel_res_ok;
  }
  if (o->tag == qel_tag_liste && nombre(o) > 0)
    return qel_fixe_numero(ctx, number0, cell(list_block(*o)->cells[0]));
  // An empty list or any other Value is a bad type.
  return qel_res_mauvais_type;
}

// With a free model, binds the object's model: a path by checking it against its own first element
// and then unifying; an atom through qel_unifie_modele_objet. With a bound model the object must
// exist and have exactly that model; a detached model is refused with 10.
qel_res qel_instance_de(qel_mot_contexte ctx, Value* object0, Value* model0) {
  Value* o = qel_arg(object0);
  Value* m = qel_arg(model0);
  if (m->tag == qel_tag_libre) {
    if (o->tag == qel_tag_liste) {
      if (!est_triplet(o)) return qel_res_mauvais_type;
      Value first = *element(o, 0);
      // The recursion ends at once since first is now a bound model.
      qel_res r = qel_instance_de(ctx, o, &first);
      return r == qel_res_ok ? qel_unifie_ref(ctx, &first, m) : r;
    }
    if (est_atome(o)) return qel_unifie_modele_objet(ctx, o, m);
    return qel_res_mauvais_type;
  }
  if (!est_atome(m)) return qel_res_mauvais_type;
  if (objet(m)->flags & kFlagDetache) return qel_res_mauvais_type;
  qel_res r = qel_existe_objet(ctx, o);
  if (r != qel_res_ok) return r;
  u32 model = 0;
  r = qel_modele_objet(o, &model);
  if (r != qel_res_ok) return r;
  return model == m->data ? qel_res_ok : qel_res_echec;
}

qel_res qel_est_instance(qel_mot_contexte ctx, Value* object0) {
  Value* o = qel_arg(object0);
  // An atom is an instance by its flag; a path must exist under its own first element.
  if (est_atome(o)) return (objet(o)->flags & kFlagInstance) ? qel_res_ok : qel_res_echec;
  if (o->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (!est_triplet(o)) return qel_res_mauvais_type;
  Value first = *element(o, 0);
  return qel_instance_de(ctx, o, &first);
}

// An atom passes the model check of qel_instance_de and must also carry kFlagInstance; a non-empty
// list unifies its first element when that is a long or table model, with no existence check.
qel_res qel_modele(qel_mot_contexte ctx, Value* object0, Value* model0) {
  Value* o = qel_arg(object0);
  if (est_atome(o)) {
    qel_res r = qel_instance_de(ctx, o, model0);
    if (r != qel_res_ok) return r;
    return (objet(o)->flags & kFlagInstance) ? qel_res_ok : qel_res_echec;
  }
  if (o->tag != qel_tag_liste || nombre(o) == 0) return qel_res_mauvais_type;
  Value* m = element(o, 0);
  if (!est_atome(m) || !(objet(m)->flags & (kFlagLong | kFlagTable))) return qel_res_pas_modele;
  return qel_unifie_ref(ctx, m, model0);
}

// Both a model and a table-backed class count as models here.
qel_res qel_est_modele(qel_mot_contexte, Value* value0) {
  const Value* v = qel_arg(value0);
  return (est_atome(v) && (objet(v)->flags & (kFlagModele | kFlagTable))) ? qel_res_ok
                                                                          : qel_res_echec;
}

namespace {

// Bank argument of the counting built-ins: free counts as 0.
bool banque_arg(Value* b0, i32* bank) {
  // Same reading as banque_de, but the argument is dereferenced first.
  Value* b = qel_arg(b0);
  if (b->tag == qel_tag_libre) {
    *bank = 0;
    return true;
  }
  if (!entier_de(b, bank)) return false;
  *bank = static_cast<i16>(*bank);
  return true;
}

}  // namespace

// Counts a bank's instances: a long model reads the count from its counter pair (0 without one), a
// non-model table class counts its rows, any other model its member list. A detached model is
// refused.
qel_res qel_nb_instances_banque(qel_mot_contexte ctx, Value* model0, Value* bank0, Value* count) {
  const Value* m = qel_arg(model0);
  if (!est_atome(m) || (objet(m)->flags & kFlagDetache)) return qel_res_mauvais_type;
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_mauvais_type;
  u32 mf = objet(m)->flags;
  if (mf & kFlagLong) {
    Value* c = nullptr;
    if (qel_get_slot(ctx, m, obj_atom(kObjCompteurs), &c) != qel_res_ok) return qel_res_echec;
    Value* pair = nullptr;
    qel_res r = lit_paire(m, bank, &pair);
    if (r == qel_res_echec) {
      Value zero = val_long(0);
      return qel_unifie_ref(ctx, &zero, count);
    }
    return r == qel_res_ok ? qel_unifie_ref(ctx, element(pair, 0), count) : r;
  }
  if (!(mf & kFlagModele) && (mf & kFlagTable)) {
    Value rows = kFreeValue;
    qel_res r = qel_table_liste_instances(ctx, m, bank, &rows);
    // A row list that failed or is no list counts as 0, but a failing code is still answered.
    Value n = val_entier(
        r == qel_res_ok && rows.tag == qel_tag_liste ? static_cast<i32>(nombre(&rows)) : 0);
    release_value(&rows);
    return r == qel_res_ok ? qel_unifie_ref(ctx, &n, count) : r;
  }
  Value* list = nullptr;
  qel_res r = qel_liste_instances_banque(ctx, m, bank, &list);
  if (r != qel_res_ok) return r;
  Value n = val_entier(list->tag == qel_tag_liste ? static_cast<i32>(nombre(list)) : 0);
  return qel_unifie_ref(ctx, &n, count);
}

// Unifies index with the highest in-use record index; no member slot, a bank past the list, or no
// record in use all answer index 0, as does a single record at 0. A free bank element answers 0 as
// a failure.
qel_res qel_dernier_indice_banque(qel_mot_contexte ctx, Value* model0, Value* bank0, Value* index) {
  const Value* m = qel_arg(model0);
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_mauvais_type;
  if (!est_atome(m) || !(objet(m)->flags & kFlagLong)) return qel_res_mauvais_type;
  Value zero = val_long(0);
  Value* members = nullptr;
  if (qel_get_slot(ctx, m, obj_atom(kObjMembres), &members) != qel_res_ok)
    return qel_unifie_ref(ctx, &zero, index);
  if (members->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (bank < 0 || static_cast<u32>(bank) >= nombre(members))
    return qel_unifie_ref(ctx, &zero, index);
  Value* e = element(members, static_cast<u32>(bank));
  if (e->tag == qel_tag_libre) return qel_res_echec;
  u32 array = 0;
  qel_res r = qel_tableau_long(e, &array);
  if (r != qel_res_ok) return r;
  // Scanned from the top, so the first record in use is the highest.
  for (u32 i = taille_tableau(array); i > 0; --i) {
    if (enregistrement(array, i - 1)->state & kLongEnUsage) {
      Value v = val_long(static_cast<i32>(i - 1));
      return qel_unifie_ref(ctx, &v, index);
    }
  }
  return qel_unifie_ref(ctx, &zero, index);
}

// Reads or sets one of four marker bits in long records. Read tests one record and unifies value
// with the yes or no atom; write sets one record; remove sets every record of the bank. Write and
// remove need value to be the yes or no atom; the target is [model, bank, index], or [model, bank]
// for remove.
qel_res qel_marque_instances_longues(qel_mot_contexte ctx, Value* target0, Value* marker0,
                                     Value* operation0, Value* value0) {
  const Value* op = qel_arg(operation0);
  const Value* k = qel_arg(marker0);
  Value* v = qel_arg(value0);
  if (!est_atome(op)) return qel_res_mauvais_type;
  bool test = op->data == obj_atom(kObjSelLire)->data;
  bool one = op->data == obj_atom(kObjSelEcrire)->data;
  bool all = op->data == obj_atom(kObjSelRetirer)->data;
  if (!test && !one && !all) return qel_res_mauvais_type;
  i32 n = 0;
  if (!entier_de(k, &n) || n < 1 || n > static_cast<i32>(kMarqueurs)) return qel_res_mauvais_type;
  // Marker n uses kLongMarqueurs[n - 1], so marker 1 is entry 0.
  u32 bit = kLongMarqueurs[n - 1];
  bool set = false;
  if (!test) {
    if (!est_atome(v)) return qel_res_mauvais_type;
    set = v->data == obj_atom(kObjMarqueOui)->data;
    if (!set && v->data != obj_atom(kObjMarqueNon)->data) return qel_res_mauvais_type;
  }
  const Value* x = qel_arg(target0);
  if (x->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 want = all ? 2 : kElementsChemin;
  if (nombre(x) != want || !est_atome(element(x, 0))) return qel_res_mauvais_type;
  i32 bank = 0;
  if (!banque_de(element(x, 1), &bank)) return qel_res_mauvais_type;
  u32 array = 0;
  qel_res r = tableau_de(element(x, 0), bank, &array);
  if (r != qel_res_ok) return r;
  u32 first = 0, last = taille_tableau(array);
  if (!all) {
    i32 index = 0;
    if (!entier_de(element(x, 2), &index)) return qel_res_mauvais_type;
    if (index < 0 || static_cast<u32>(index) >= last) return qel_res_hors_index;
    first = static_cast<u32>(index);
    last = first + 1;
  }
  if (test) {
    bool on = enregistrement(array, first)->state & bit;
    return qel_unifie_ref(ctx, obj_atom(on ? kObjMarqueOui : kObjMarqueNon), v);
  }
  for (u32 i = first; i < last; ++i) {
    LongInstanceRecord* rec = enregistrement(array, i);
    // The bit is added or taken away only when its state differs, so the arithmetic never carries
    // into other bits.
    if (set && !(rec->state & bit)) rec->state += bit;
    if (!set && (rec->state & bit)) rec->state -= bit;
  }
  return qel_res_ok;
}

// A path whose bank array is refused answers 10, an instance that does not exist answers 1 with
// nothing done, and a model without kFlagLong or with kFlagCacheLong answers 0.
qel_res qel_decharge_instance_longue(qel_mot_contexte ctx, Value* instance0) {
  Value* l = qel_arg(instance0);
  // A bank whose record array is a forged number is refused (10), not taken
  // for a bank without that instance.
  if (qel_instance_longue_refusee(l)) return qel_res_mauvais_type;
  if (qel_existe_objet(ctx, l) != qel_res_ok) return qel_res_ok;
  const Value* m = element(l, 0);
  if (!(objet(m)->flags & kFlagLong) || (objet(m)->flags & kFlagCacheLong)) return qel_res_echec;
  return qel_decharge_longue(l);
}

// Unloads a whole bank under the same model checks; a refused bank array answers 10 before the
// unload.
qel_res qel_decharge_instances_longues(qel_mot_contexte, Value* model0, Value* bank0) {
  const Value* m = qel_arg(model0);
  if (!est_atome(m)) return qel_res_mauvais_type;
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_mauvais_type;
  if (!(objet(m)->flags & kFlagLong) || (objet(m)->flags & kFlagCacheLong)) return qel_res_echec;
  if (qel_tableau_long_refuse(m, bank)) return qel_res_mauvais_type;
  return qel_decharge_banque_longue(m, bank);
}

// Atoms of bank 0 of a model in member-list order; non-atom elements are skipped and any failure
// gives an empty vector.
std::vector<u32> qel_atomes_membres(u32 model) {
  std::vector<u32> out;
  Value mv = val_atome(model);
  Value* l = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, &mv, 0, &l) != qel_res_ok || !l ||
      l->tag != qel_tag_liste)
    return out;
  for (u32 i = 0; i < list_block(*l)->count; ++i) {
    const Value* e = cell(list_block(*l)->cells[i]);
    if (e->tag == qel_tag_atome) out.push_back(e->data);
  }
  return out;
}
