// Rows of object banks written to the knowledge-base objects they mirror,
// each object's slots noted before its first change so that a failing bank
// write puts them back, and destructions held until every row is written.
#include "database/table_objects.h"

#include <algorithm>

#include "engine/interp/interp.h"
#include "engine/memory/allocator.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kCles1 = 1, kCles2 = 2;

ObjetsEcrits* g_courant = nullptr;

// The row's value of column k in element liste (2 current, 3 last written).
const Value* valeur(const RowLocator& loc, u32 liste, i32 k) {
  const Value* lignes = qel_banque_element(loc, liste);
  const u32 ligne = static_cast<u32>(loc.ligne);
  if (ligne >= qel_table_longueur(lignes)) return &kFreeValue;
  const Value* l = qel_table_element(lignes, ligne);
  return static_cast<u32>(k) < qel_table_longueur(l) ? qel_table_element(l, static_cast<u32>(k))
                                                     : &kFreeValue;
}

bool participe(const ColumnRecord& c) {
  return !est_libre(*qel_arg(const_cast<Value*>(&c.slot_objet)));
}
bool est_cle(const TableDescriptor* d, i32 k) {
  return std::find(d->cles, d->cles + d->nb_cles, k) != d->cles + d->nb_cles;
}
bool contient(const std::vector<i32>& cols, i32 k) {
  return std::find(cols.begin(), cols.end(), k) != cols.end();
}

// Every atom of a Value, lists walked.
void atomes(const Value* v0, std::vector<const Value*>* out) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (v->tag == qel_tag_atome) out->push_back(v);
  for (u32 i = 0; i < qel_table_longueur(v); ++i) atomes(qel_table_element(v, i), out);
}

// Notes the objects a message may change: the receiver's atoms, those the
// slot holds on them now (links and relations lose them), and those of the
// value (they gain them).
qel_res note_message(qel_mot_contexte ctx, const Value* recepteur, const Value* slot,
                     const Value* v) {
  if (!g_courant) return qel_res_ok;
  std::vector<const Value*> objets;
  atomes(recepteur, &objets);
  const size_t n = objets.size();
  for (size_t i = 0; i < n; ++i) {
    Value* c = nullptr;
    if (qel_get_slot(ctx, objets[i], slot, &c) == qel_res_ok) atomes(c, &objets);
  }
  if (v) atomes(v, &objets);
  for (const Value* o : objets) {
    qel_res r = g_courant->note(o);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// One message to an object or pair. A plain slot (no method) of an object is
// written and read as it stands, as the bank's loading reads it.
qel_res envoie(qel_mot_contexte ctx, Value* recepteur, const Value* slot, u32 sel, Value* v) {
  qel_res r = note_message(ctx, recepteur, slot, v);
  if (r != qel_res_ok) return r;
  Value s = *slot, libre = kFreeValue, res = kFreeValue;
  if (recepteur->tag == qel_tag_atome && !qel_est_slot_methode(&s)) {
    switch (sel) {
      case kObjSelEcrire:
        return qel_ecrit_slot(recepteur, &s, v);
      case kObjSelRetirer:
        return qel_retire_slot(recepteur, &s);
      case kObjSelLierUnique:
        return qel_ajoute_a_slot_liste(recepteur, &s, v);
      case kObjSelDelier:
        return qel_retire_de_slot_liste(recepteur, &s, v);
      default:
        return qel_res_mauvais_type;
    }
  }
  r = send_message(ctx, recepteur, &s, obj_atom(sel), v ? v : &libre, &res);
  release_value(&res);
  release_value(&libre);
  return r;
}

// The value of a slot, for a path: 0 when absent.
qel_res lit(qel_mot_contexte ctx, Value* objet, const Value* slot, Value* out) {
  Value s = *slot, res = kFreeValue;
  if (objet->tag == qel_tag_atome && !qel_est_slot_methode(&s)) {
    Value* c = nullptr;
    qel_res r = qel_get_slot(ctx, objet, &s, &c);
    return r == qel_res_ok ? copy_into_free(qel_arg(c), out) : r;
  }
  qel_res r = send_message(ctx, objet, &s, obj_atom(kObjSelLire), out, &res);
  release_value(&res);
  return r;
}

// Writes (bound value) or clears (free) the column's object slot on the
// receiver; a path of slots is followed to the object of its last slot.
qel_res ecrit_slot(qel_mot_contexte ctx, const Value* recepteur, const ColumnRecord& c,
                   const Value* v) {
  const Value* slot = qel_arg(const_cast<Value*>(&c.slot_objet));
  Value objet = kFreeValue, copie = kFreeValue;
  qel_res r = copy_into_free(recepteur, &objet);
  const Value* dernier = slot;
  if (slot->tag == qel_tag_liste) {
    const u32 n = qel_table_longueur(slot);
    for (u32 i = 0; r == qel_res_ok && i + 1 < n; ++i) {
      Value suivant = kFreeValue;
      r = lit(ctx, &objet, qel_table_element(slot, i), &suivant);
      release_value(&objet);
      objet = suivant;
    }
    dernier = n ? qel_table_element(slot, n - 1) : slot;
  }
  if (r == qel_res_ok && dernier->tag != qel_tag_atome) r = qel_res_mauvais_type;
  // A path that reaches no object has nothing to clear.
  if (r == qel_res_echec && est_libre(*qel_arg(const_cast<Value*>(v)))) {
    release_value(&objet);
    return qel_res_ok;
  }
  if (r == qel_res_ok) r = copy_into_free(qel_arg(const_cast<Value*>(v)), &copie);
  if (r == qel_res_ok)
    r = est_libre(copie) ? envoie(ctx, &objet, dernier, kObjSelRetirer, nullptr)
                         : envoie(ctx, &objet, dernier, kObjSelEcrire, &copie);
  release_value(&copie);
  release_value(&objet);
  return r;
}

// Writes the listed non-key columns (all of them when tout) to the receiver;
// free values are cleared unless only bound ones are asked.
qel_res ecrit_colonnes(qel_mot_contexte ctx, const RowLocator& loc, const Value* recepteur,
                       const std::vector<i32>& cols, bool tout, bool libres) {
  qel_res r = qel_res_ok;
  for (i32 k = 0; r == qel_res_ok && k < loc.d->nb_colonnes; ++k) {
    const ColumnRecord& c = loc.d->colonnes[k];
    if (est_cle(loc.d, k) || !participe(c) || (!tout && !contient(cols, k))) continue;
    const Value* v = qel_arg(const_cast<Value*>(valeur(loc, kBanqueLignes, k)));
    if (est_libre(*v) && !libres) continue;
    r = ecrit_slot(ctx, recepteur, c, v);
  }
  return r;
}

// The pair [k0, k1] of the row's keys in element liste; 11 for a free key.
qel_res paire(qel_mot_contexte ctx, const RowLocator& loc, u32 liste, Value* out) {
  const Value* k0 = qel_arg(const_cast<Value*>(valeur(loc, liste, loc.d->cles[0])));
  const Value* k1 = qel_arg(const_cast<Value*>(valeur(loc, liste, loc.d->cles[1])));
  if (est_libre(*k0) || est_libre(*k1)) return qel_res_mauvaise_sorte;
  return qel_liste_2(ctx, out, k0, k1);
}

// The slot of k0 that lists the k1 of its pairs.
const Value* slot_paires(const RowLocator& loc) {
  return qel_arg(const_cast<Value*>(&loc.d->colonnes[loc.d->cles[0]].slot_objet));
}

qel_res relie_paire(qel_mot_contexte ctx, const RowLocator& loc, Value* p, u32 sel) {
  Value k0 = kFreeValue, k1 = kFreeValue;
  qel_res r = copy_into_free(qel_table_element(p, 0), &k0);
  if (r == qel_res_ok) r = copy_into_free(qel_table_element(p, 1), &k1);
  if (r == qel_res_ok) r = envoie(ctx, &k0, slot_paires(loc), sel, &k1);
  release_value(&k0);
  release_value(&k1);
  return r;
}

qel_res insere_paire(qel_mot_contexte ctx, const RowLocator& loc, Value* p) {
  qel_res r = relie_paire(ctx, loc, p, kObjSelLierUnique);
  return r == qel_res_ok ? ecrit_colonnes(ctx, loc, p, {}, true, false) : r;
}

// A pair already unlinked counts as deleted.
qel_res detruit_paire(qel_mot_contexte ctx, const RowLocator& loc, Value* p) {
  qel_res r = relie_paire(ctx, loc, p, kObjSelDelier);
  if (r == qel_res_echec) r = qel_res_ok;
  for (i32 k = 0; r == qel_res_ok && k < loc.d->nb_colonnes; ++k) {
    const ColumnRecord& c = loc.d->colonnes[k];
    if (!est_cle(loc.d, k) && participe(c)) r = ecrit_slot(ctx, p, c, &kFreeValue);
  }
  return r;
}

// The row's pair as last written (the current one for a row never written).
qel_res paire_ecrite(qel_mot_contexte ctx, const RowLocator& loc, Value* out) {
  qel_res r = paire(ctx, loc, kBanqueLues, out);
  return r == qel_res_mauvaise_sorte ? paire(ctx, loc, kBanqueLignes, out) : r;
}

qel_res ecrit_deux_cles(qel_mot_contexte ctx, const RowLocator& loc, const std::vector<i32>& cols) {
  Value p = kFreeValue, ancienne = kFreeValue;
  qel_res r = paire(ctx, loc, kBanqueLignes, &p);
  const bool deplacee = contient(cols, loc.d->cles[0]) || contient(cols, loc.d->cles[1]);
  if (r == qel_res_ok && !deplacee) r = ecrit_colonnes(ctx, loc, &p, cols, false, true);
  // A changed key moves the pair: the old one goes, the new one is made.
  if (r == qel_res_ok && deplacee) r = paire(ctx, loc, kBanqueLues, &ancienne);
  if (r == qel_res_ok && deplacee) r = detruit_paire(ctx, loc, &ancienne);
  if (r == qel_res_ok && deplacee) r = insere_paire(ctx, loc, &p);
  release_value(&p);
  release_value(&ancienne);
  return r;
}

qel_res detruit_objet(qel_mot_contexte ctx, const Value* o) {
  if (qel_existe_objet(ctx, o) != qel_res_ok) return qel_res_ok;
  qel_detruit_objet(o, 1, 1);
  return qel_existe_objet(ctx, o) == qel_res_ok ? qel_res_echec : qel_res_ok;
}

}  // namespace

// ---- The record of a bank write ----

struct ObjetsEcrits::Etat {
  u32 atome;
  Value valeurs;
  bool avec_cles;
  std::vector<u32> cles;
};

ObjetsEcrits::ObjetsEcrits() : avant_(g_courant) { g_courant = this; }

ObjetsEcrits::~ObjetsEcrits() {
  g_courant = avant_;
  for (Etat* e : etats_) {
    release_value(&e->valeurs);
    delete e;
  }
  for (Value& v : a_detruire_) release_value(&v);
}

qel_res ObjetsEcrits::note(const Value* objet) {
  for (const Etat* e : etats_)
    if (e->atome == objet->data) return qel_res_ok;
  const Atom* a = atom_rec(objet->data);
  // An atom whose value is neither free nor a list takes no slots.
  if (a->value.tag != qel_tag_libre && a->value.tag != qel_tag_liste) return qel_res_ok;
  auto* e = new Etat{objet->data, kFreeValue, a->slot_keys != 0, {}};
  if (a->slot_keys) {
    const SlotKeyArray* k = at<SlotKeyArray>(a->slot_keys);
    e->cles.assign(k->keys, k->keys + k->count);
  }
  qel_res r = a->value.tag == qel_tag_liste ? copy_into_free(&a->value, &e->valeurs) : qel_res_ok;
  if (r != qel_res_ok) {
    delete e;
    return r;
  }
  etats_.push_back(e);
  return qel_res_ok;
}

qel_res ObjetsEcrits::detruit_plus_tard(const Value* objet) {
  a_detruire_.push_back(kFreeValue);
  return copy_into_free(objet, &a_detruire_.back());
}

qel_res ObjetsEcrits::valide() {
  for (Value& v : a_detruire_) {
    qel_res r = detruit_objet(kCtxEngine, &v);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

void ObjetsEcrits::annule() {
  if (!etats_.empty()) qel_slots_modifies();
  for (Etat* e : etats_) {
    Atom* a = atom_rec(e->atome);
    if (a->value.tag == qel_tag_liste) release_value(&a->value);
    a->value = e->valeurs;
    e->valeurs = kFreeValue;
    u32 k = a->slot_keys;
    if (!e->avec_cles) {
      if (k) block_free(k);
      atom_rec(e->atome)->slot_keys = 0;
      continue;
    }
    const i32 n = static_cast<i32>(std::max<size_t>(e->cles.size(), 1));
    if ((k ? block_realloc(&k, 4, n, kSlotKeyHeader) : block_alloc(&k, 4, n, kSlotKeyHeader)) !=
        qel_res_ok)
      continue;
    atom_rec(e->atome)->slot_keys = k;
    SlotKeyArray* ka = at<SlotKeyArray>(k);
    ka->count = static_cast<u32>(e->cles.size());
    std::copy(e->cles.begin(), e->cles.end(), ka->keys);
  }
}

// ---- Rows ----

qel_res qel_table_objet_ecrit(qel_mot_contexte ctx, const RowLocator* loc,
                              const std::vector<i32>& cols) {
  if (loc->d->nb_cles == static_cast<i32>(kCles2)) return ecrit_deux_cles(ctx, *loc, cols);
  if (loc->d->nb_cles != static_cast<i32>(kCles1)) return qel_res_mauvais_type;
  const i32 cle = loc->d->cles[0];
  Value objet = kFreeValue;
  qel_res r = copy_into_free(qel_arg(const_cast<Value*>(valeur(*loc, kBanqueLignes, cle))), &objet);
  if (r == qel_res_ok && est_libre(objet)) r = qel_res_mauvaise_sorte;
  // A row whose key changed mirrors another object: every column goes to it.
  if (r == qel_res_ok) r = ecrit_colonnes(ctx, *loc, &objet, cols, contient(cols, cle), true);
  release_value(&objet);
  return r;
}

qel_res qel_table_objet_insere(qel_mot_contexte ctx, const RowLocator* loc) {
  if (loc->d->nb_cles != static_cast<i32>(kCles2)) return qel_res_mauvais_type;
  Value p = kFreeValue;
  qel_res r = paire(ctx, *loc, kBanqueLignes, &p);
  if (r == qel_res_ok) r = insere_paire(ctx, *loc, &p);
  release_value(&p);
  return r;
}

qel_res qel_table_objet_detruit(qel_mot_contexte ctx, const RowLocator* loc) {
  if (loc->d->nb_cles == static_cast<i32>(kCles2)) {
    Value p = kFreeValue;
    qel_res r = paire_ecrite(ctx, *loc, &p);
    // A pair with a free key was never made: nothing to delete.
    if (r == qel_res_mauvaise_sorte) return qel_res_ok;
    if (r == qel_res_ok) r = detruit_paire(ctx, *loc, &p);
    release_value(&p);
    return r;
  }
  if (loc->d->nb_cles != static_cast<i32>(kCles1)) return qel_res_mauvais_type;
  const i32 cle = loc->d->cles[0];
  const Value* o = qel_arg(const_cast<Value*>(valeur(*loc, kBanqueLues, cle)));
  if (est_libre(*o)) o = qel_arg(const_cast<Value*>(valeur(*loc, kBanqueLignes, cle)));
  if (est_libre(*o)) return qel_res_ok;
  return g_courant ? g_courant->detruit_plus_tard(o) : detruit_objet(ctx, o);
}
