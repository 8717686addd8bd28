// Bank change tracking: definitions, change tables, changed flags and the
// change entry point.
#include "kbase/tracking.h"

#include <initializer_list>

#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/seams.h"

namespace {

// Tracking kinds and the column count of their tables.
constexpr u32 kSorteObjets = 0;
constexpr u32 kSorteModifies = 1;
constexpr u32 kSorteSlots = 2;
constexpr u32 kSorteDetail = 3;
// Indexed by kind. Every kind has the models, created and destroyed columns. Kinds 1 and 2 add
// column 3, which holds the modified objects or the written slots. Kind 3 adds columns 4 and 5,
// the objects and the slot list of each.
constexpr u32 kColonnes[] = {3, 4, 4, 6};
// Columns of a change table.
constexpr u32 kColModeles = 0;
// Every column is a list kept the same length as column 0: entry p of each column belongs to the
// model at position p of column 0.
constexpr u32 kColCrees = 1;
constexpr u32 kColDetruits = 2;
constexpr u32 kColModifs = 3;
constexpr u32 kColObjets = 4;
constexpr u32 kColSlotsObjet = 5;
// Object-atom cells of the kind atoms and of the yes and no answers.
constexpr u32 kObjSorteObjets = 2;
constexpr u32 kObjSorteModifies = 3;
constexpr u32 kObjReponseOui = 176;
constexpr u32 kObjReponseNon = 258;

// Any non-list, a free cell included, counts as length 0, so element_banque yields nullptr on a
// list that was never made.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
// No bounds check; callers first test the index against taille.
Value* elt(const Value& l, u32 i) { return cell(list_block(l)->cells[i]); }

// Each of the three lists is indexed by bank number.
Value* definitions() { return predef(kPredefChangeDefs); }
Value* tables() { return predef(kPredefChangeTables); }
Value* drapeaux() { return predef(kPredefChangedFlags); }

// Element bank of a list, nullptr when the list is shorter.
Value* element_banque(Value* list, i32 bank) {
  // A bank of 5 on a three-element list gives nullptr, and so does any negative bank.
  if (bank < 0 || static_cast<u32>(bank) >= taille(*list)) return nullptr;
  return elt(*list, static_cast<u32>(bank));
}

// The bank argument: free is 0, a short integer itself; false otherwise.
bool banque_arg(Value* v, i32* bank) {
  // A negative integer is refused as well as a non-integer.
  Value* b = qel_arg(v);
  if (est_libre(*b)) {
    *bank = 0;
    return true;
  }
  if (b->tag != qel_tag_entier) return false;
  *bank = static_cast<i32>(b->data);
  return *bank >= 0;
}

// Grows the three lists to hold element bank.
qel_res agrandit_listes(i32 bank) {
  // A free list is first made empty, then grown until index bank exists. For bank 2 on a
  // one-element list, it grows by 2 to length 3. A non-list stops the loop with
  // qel_res_mauvais_type, leaving the later lists untouched.
  for (Value* l : {definitions(), tables(), drapeaux()}) {
    qel_res r = qel_res_ok;
    if (est_libre(*l)) r = qel_liste_vide(kCtxEngine, l);
    if (r == qel_res_ok && l->tag != qel_tag_liste) r = qel_res_mauvais_type;
    u32 n = static_cast<u32>(bank) + 1;
    if (r == qel_res_ok && taille(*l) < n) r = liste_agrandit(l, n - taille(*l));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Adds the atom to the list unless it is there (identity).
qel_res ajoute_unique(Value* list, const Value* atom) {
  // Atoms match by their data, so a second change of the same atom adds nothing and each list
  // holds it at most once.
  if (liste_index_atome(list, atom->data) >= 0) return qel_res_ok;
  return liste_ajoute_copie(list, atom);
}
void retire(Value* list, const Value* atom) {
  i32 i = liste_index_atome(list, atom->data);
  // Removes a single entry, which is enough because ajoute_unique never adds a duplicate.
  if (i >= 0) liste_efface(list, static_cast<u32>(i));
}

// The kind of a definition [kind, filter]: 10 not a list, 11 not a pair or
// not a kind.
qel_res sorte_definition(const Value* def, u32* kind) {
  if (def->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (taille(*def) != 2) return qel_res_mauvaise_sorte;
  const Value* k = elt(*def, 0);
  // Only kinds 0 to 3 are accepted, which keeps kColonnes indexing in range.
  if (k->tag != qel_tag_entier || k->data > kSorteDetail) return qel_res_mauvaise_sorte;
  *kind = k->data;
  return qel_res_ok;
}

// A new table of the kind's columns, each the empty list.
qel_res cree_table(Value* table, u32 kind) {
  // Kind 3 gives a list of six empty lists, and kind 0 a list of three.
  qel_res r = qel_liste_vide(kCtxEngine, table);
  for (u32 i = 0; r == qel_res_ok && i < kColonnes[kind]; ++i) {
    Value vide = kFreeValue;
    r = qel_liste_vide(kCtxEngine, &vide);
    if (r == qel_res_ok) r = liste_ajoute_prise(table, &vide);
  }
  return r;
}

// The model's row in the table, appended when absent.
qel_res position_modele(Value* table, u32 kind, const Value* model, u32* p) {
  // A table whose column count does not match the definition's kind is refused rather than indexed
  // past its end.
  if (taille(*table) != kColonnes[kind]) return qel_res_mauvaise_sorte;
  Value* modeles = elt(*table, kColModeles);
  i32 i = liste_index_atome(modeles, model->data);
  if (i >= 0) {
    *p = static_cast<u32>(i);
    return qel_res_ok;
  }
  *p = taille(*modeles);
  qel_res r = liste_ajoute_copie(modeles, model);
  for (u32 c = 1; r == qel_res_ok && c < kColonnes[kind]; ++c) {
    Value vide = kFreeValue;
    r = qel_liste_vide(kCtxEngine, &vide);
    if (r == qel_res_ok) r = liste_ajoute_prise(elt(*table, c), &vide);
  }
  return r;
}

// Row p of column c, itself a list.
Value* colonne(Value* table, u32 c, u32 p) { return elt(*elt(*table, c), p); }

// Kind 3: the slot (when an atom) on the object's row of columns 4 and 5.
qel_res entre_slot_objet(Value* table, u32 p, const Value* object, const Value* slot) {
  // Columns 4 and 5 are parallel inside the row: the object at index q in column 4 owns the slot
  // list at index q in column 5.
  Value* objets = colonne(table, kColObjets, p);
  Value* listes = colonne(table, kColSlotsObjet, p);
  i32 q = liste_index_atome(objets, object->data);
  if (q >= 0) {
    Value* slots = elt(*listes, static_cast<u32>(q));
    return slot->tag == qel_tag_atome ? ajoute_unique(slots, slot) : qel_res_ok;
  }
  // The slot list is appended before the object, so both columns grow together. A non-atom slot
  // still gives the object an empty list.
  Value slots = kFreeValue;
  qel_res r = qel_liste_vide(kCtxEngine, &slots);
  if (r == qel_res_ok && slot->tag == qel_tag_atome) r = liste_ajoute_copie(&slots, slot);
  if (r == qel_res_ok) r = liste_ajoute_prise(listes, &slots);
  if (r == qel_res_ok) r = liste_ajoute_copie(objets, object);
  // On an error before the append, this frees the list built here.
  release_value(&slots);
  return r;
}

qel_res entre_ecriture(Value* table, u32 kind, u32 p, const Value* object, const Value* slot) {
  // Kind 0 records nothing on a write. Kind 1 records the object. Kind 2 records the slot. Kind 3
  // records the slot in column 3 and under the object.
  switch (kind) {
    case kSorteModifies:
      return ajoute_unique(colonne(table, kColModifs, p), object);
    case kSorteSlots:
      return slot->tag == qel_tag_atome ? ajoute_unique(colonne(table, kColModifs, p), slot)
                                        : qel_res_ok;
    case kSorteDetail: {
      qel_res r = qel_res_ok;
      if (slot->tag == qel_tag_atome) r = ajoute_unique(colonne(table, kColModifs, p), slot);
      return r == qel_res_ok ? entre_slot_objet(table, p, object, slot) : r;
    }
    default:
      return qel_res_ok;
  }
}

qel_res entre_destruction(Value* table, u32 kind, u32 p, const Value* object) {
  // Every kind lists the destroyed object. Kind 1 also drops it from the modified objects, and
  // kind 3 drops its object entry and slot list at the same index so columns 4 and 5 stay aligned.
  qel_res r = ajoute_unique(colonne(table, kColDetruits, p), object);
  if (kind == kSorteModifies) retire(colonne(table, kColModifs, p), object);
  if (kind == kSorteDetail) {
    Value* objets = colonne(table, kColObjets, p);
    i32 q = liste_index_atome(objets, object->data);
    if (q >= 0) {
      liste_efface(objets, static_cast<u32>(q));
      liste_efface(colonne(table, kColSlotsObjet, p), static_cast<u32>(q));
    }
  }
  return r;
}

// Steps 3 to 5 for an atom of bank b and model m.
qel_res entre_dans_table(u32 mode, i32 bank, const Value* model, const Value* object,
                         const Value* slot) {
  // A bank beyond the definitions, or with a free one, is untracked and succeeds without a table.
  Value* def = element_banque(definitions(), bank);
  if (!def || est_libre(*def)) return qel_res_ok;
  u32 kind = 0;
  qel_res r = sorte_definition(def, &kind);
  Value* table = element_banque(tables(), bank);
  if (r == qel_res_ok && !table) r = qel_res_mauvaise_sorte;
  // The table is built lazily on the first change after the definition.
  if (r == qel_res_ok && est_libre(*table)) r = cree_table(table, kind);
  u32 p = 0;
  if (r == qel_res_ok) r = position_modele(table, kind, model, &p);
  if (r != qel_res_ok) return r;
  if (mode == kSuiviEcriture) return entre_ecriture(table, kind, p, object, slot);
  if (mode == kSuiviDestruction) return entre_destruction(table, kind, p, object);
  // Any mode other than write or destruction is a creation, recorded in column 1.
  return ajoute_unique(colonne(table, kColCrees, p), object);
}

// Step 6: the changed flag goes up for a model the filter names.
qel_res leve_drapeau(i32 bank, const Value* model) {
  Value* flag = element_banque(drapeaux(), bank);
  Value* def = element_banque(definitions(), bank);
  // Once raised, the flag is left alone. Because the caller runs this only after entre_dans_table
  // succeeded, a list definition here has already passed sorte_definition and has two elements.
  if (!flag || !est_libre(*flag) || !def || def->tag != qel_tag_liste) return qel_res_ok;
  const Value* filtre = qel_arg(elt(*def, 1));
  if (est_libre(*filtre)) return qel_res_ok;
  // A non-free filter must be a pair whose first element is the list of models to watch.
  if (filtre->tag != qel_tag_liste || taille(*filtre) != 2) return qel_res_mauvais_type;
  const Value* modeles = qel_arg(elt(*filtre, 0));
  if (modeles->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (liste_index_atome(modeles, model->data) >= 0) *flag = *obj_atom(kObjReponseOui);
  return qel_res_ok;
}

// Step 1: a long instance's record is marked modified.
qel_res marque_longue(const Value* l) {
  // A long instance is a three-element list headed by a model atom carrying kFlagLong. Anything
  // else is ignored without error.
  if (taille(*l) != 3) return qel_res_mauvais_type;
  const Value* model = qel_arg(elt(*l, 0));
  if (!est_atome(model) || !(objet(model)->flags & kFlagLong)) return qel_res_ok;
  LongCursor cur{};
  // An instance without a record is ignored.
  if (qel_trouve_enregistrement_long(l, &cur) != qel_res_ok) return qel_res_ok;
  LongInstanceRecord* rec = at<LongInstanceRecord>(cur.record);
  // kLongMarque makes the record count only on its first change. If the object's bank is not set,
  // bank 0 is used.
  if (rec->state & kLongMarque) return qel_res_ok;
  rec->state |= kLongMarque;
  i32 bank = 0;
  qel_banque_objet(l, &bank);
  return qel_compte_nouvel_enregistrement(model, bank, cur.record);
}

// Releases element bank of a list (made free); nothing beyond its end.
void libere_element(Value* list, i32 bank) {
  Value* e = element_banque(list, bank);
  if (e) release_value(e);
}

// The table and the model's row in it for reading: 23 beyond the lists, 10
// for a table that is not a list, 0 for an absent model.
qel_res ligne_modele(i32 bank, const Value* model, Value** table, u32* p) {
  *table = element_banque(tables(), bank);
  // Bank beyond the list gives qel_res_hors_index. No table yet, a non-atom model or an absent
  // model gives qel_res_echec.
  if (!*table) return qel_res_hors_index;
  if (est_libre(**table)) return qel_res_echec;
  if ((*table)->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (!est_atome(model)) return qel_res_echec;
  i32 i = liste_index_atome(elt(**table, kColModeles), model->data);
  if (i < 0) return qel_res_echec;
  *p = static_cast<u32>(i);
  return qel_res_ok;
}

// Unifies out with a fresh empty list and then releases that temporary.
qel_res unifie_vide(Value* out) {
  Value vide = kFreeValue;
  qel_res r = qel_liste_vide(kCtxEngine, &vide);
  if (r == qel_res_ok) r = unify(kCtxInterp, &vide, out);
  release_value(&vide);
  return r;
}

u32 sorte_banque(i32 bank) {
  u32 kind = kSorteObjets;
  Value* def = element_banque(definitions(), bank);
  // Stays kind 0 for an undefined bank or a malformed definition, because sorte_definition writes
  // kind only on success.
  if (def && !est_libre(*def)) sorte_definition(def, &kind);
  return kind;
}

}  // namespace

qel_res qel_suit_changement(u32 mode, const Value* object0, const Value* slot0) {
  // qel_arg takes a non-const pointer, so the const is cast away. A missing slot is read as the
  // free value, which no slot branch accepts as an atom.
  const Value* x = qel_arg(const_cast<Value*>(object0));
  const Value* s = slot0 ? qel_arg(const_cast<Value*>(slot0)) : &kFreeValue;
  // A list object only marks its long-instance record; it gets no table entry, flag or stamp.
  if (x->tag == qel_tag_liste) return marque_longue(x);
  if (!est_atome(x)) return qel_res_mauvais_type;
  // The modified flag is set on writes and creations but not on destruction.
  if (mode != kSuiviDestruction && !(objet(x)->flags & kFlagModifie))
    objet(x)->flags |= kFlagModifie;
  u32 m = objet(x)->class_word;
  // A classless atom keeps the flag but is neither tracked nor stamped.
  if (sans_classe(m)) return qel_res_ok;
  Value model = val_atome(m);
  i32 bank = 0;
  qel_banque_objet(x, &bank);
  // The table entry comes first; the changed flag and the stamp follow only if it succeeded, and a
  // destroyed object is never stamped.
  qel_res r = entre_dans_table(mode, bank, &model, x, s);
  if (r == qel_res_ok) r = leve_drapeau(bank, &model);
  if (r == qel_res_ok && mode != kSuiviDestruction) r = qel_estampille_objet(x);
  return r;
}

qel_res qel_note_changement(const Value* object, const Value* slot) {
  return qel_suit_changement(kSuiviEcriture, object, slot);
}
void qel_note_destruction_suivie(const Value* object) {
  qel_suit_changement(kSuiviDestruction, object, nullptr);
}
qel_res qel_note_creation(const Value* object) {
  return qel_suit_changement(kSuiviCreation, object, nullptr);
}

qel_res qel_definit_suivi(qel_mot_contexte, Value* bank0, Value* kind0, Value* filter) {
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_echec;
  qel_res r = agrandit_listes(bank);
  if (r != qel_res_ok) return r;
  Value* def = element_banque(definitions(), bank);
  // The old definition is released before the kind is checked, so an unknown kind leaves the bank
  // undefined.
  release_value(def);
  const Value* k = qel_arg(kind0);
  i32 kind = -1;
  // A list kind means kind 3. Otherwise one of three atoms selects kind 0, 1 or 2.
  if (k->tag == qel_tag_liste) kind = kSorteDetail;
  if (est_atome(k) && k->data == obj_atom(kObjSorteObjets)->data) kind = kSorteObjets;
  if (est_atome(k) && k->data == obj_atom(kObjSorteModifies)->data) kind = kSorteModifies;
  if (est_atome(k) && k->data == obj_atom(kObjImplValeurs)->data) kind = kSorteSlots;
  if (kind < 0) return qel_res_mauvais_type;
  Value k_val = val_entier(kind);
  r = qel_liste_2(kCtxEngine, def, &k_val, qel_arg(filter));
  if (r != qel_res_ok) return r;
  Value libre = kFreeValue;
  // Table shape depends on kind, so the old table is dropped and the next change builds one with
  // the right columns. Passing a free x also clears the changed flag.
  return qel_efface_suivi(kCtxEngine, bank0, &libre);
}

qel_res qel_banque_changee(qel_mot_contexte ctx, Value* bank0, Value* answer) {
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_echec;
  Value* flag = element_banque(drapeaux(), bank);
  // A bank beyond the flag list answers no.
  bool oui = flag && !est_libre(*flag);
  return unify(ctx, obj_atom(oui ? kObjReponseOui : kObjReponseNon), answer);
}

qel_res qel_changements_modele(qel_mot_contexte ctx, Value* bank0, Value* model, Value* objects,
                               Value* slots) {
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_echec;
  Value* table = nullptr;
  u32 p = 0;
  qel_res r = ligne_modele(bank, qel_arg(model), &table, &p);
  if (r != qel_res_ok) return r;
  // Kind 1 gives column 3 as objects and no slots. Kind 2 gives no objects and column 3 as slots.
  // Kind 3 gives column 4 as objects and column 3 as slots. Kind 0 gives two empty lists.
  switch (sorte_banque(bank)) {
    case kSorteModifies:
      r = unify(ctx, colonne(table, kColModifs, p), objects);
      return r == qel_res_ok ? unifie_vide(slots) : r;
    case kSorteSlots:
      r = unifie_vide(objects);
      return r == qel_res_ok ? unify(ctx, colonne(table, kColModifs, p), slots) : r;
    case kSorteDetail:
      r = unify(ctx, colonne(table, kColObjets, p), objects);
      return r == qel_res_ok ? unify(ctx, colonne(table, kColModifs, p), slots) : r;
    default:
      r = unifie_vide(objects);
      return r == qel_res_ok ? unifie_vide(slots) : r;
  }
}

qel_res qel_creations_modele(qel_mot_contexte ctx, Value* bank0, Value* model, Value* created,
                             Value* deleted) {
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_echec;
  Value* table = nullptr;
  u32 p = 0;
  qel_res r = ligne_modele(bank, qel_arg(model), &table, &p);
  // The created and destroyed columns exist in every kind.
  if (r == qel_res_ok) r = unify(ctx, colonne(table, kColCrees, p), created);
  if (r == qel_res_ok) r = unify(ctx, colonne(table, kColDetruits, p), deleted);
  return r;
}

qel_res qel_slots_changes_objet(qel_mot_contexte ctx, Value* object0, Value* slots) {
  const Value* x = qel_arg(object0);
  if (!est_atome(x)) return qel_res_mauvais_type;
  u32 m = objet(x)->class_word;
  if (sans_classe(m)) return qel_res_pas_instance;
  i32 bank = 0;
  qel_banque_objet(x, &bank);
  // A bank not of kind 3 answers the empty list rather than failing.
  if (sorte_banque(bank) != kSorteDetail) return unifie_vide(slots);
  Value model = val_atome(m);
  Value* table = nullptr;
  u32 p = 0;
  qel_res r = ligne_modele(bank, &model, &table, &p);
  if (r != qel_res_ok) return r;
  i32 q = liste_index_atome(colonne(table, kColObjets, p), x->data);
  // An object with no entry in its model's row fails.
  if (q < 0) return qel_res_echec;
  return unify(ctx, elt(*colonne(table, kColSlotsObjet, p), static_cast<u32>(q)), slots);
}

qel_res qel_efface_suivi(qel_mot_contexte, Value* bank0, Value* x) {
  i32 bank = 0;
  if (!banque_arg(bank0, &bank)) return qel_res_echec;
  // Only a bank beyond the table list is an error; a bank with no table yet succeeds.
  if (!element_banque(tables(), bank)) return qel_res_hors_index;
  libere_element(tables(), bank);
  // A non-free x keeps the changed flag.
  if (est_libre(*qel_arg(x))) libere_element(drapeaux(), bank);
  return qel_res_ok;
}
