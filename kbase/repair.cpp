// Repair of links and relations after a bank was loaded.
#include "kbase/repair.h"

#include <vector>

#include "engine/text/print.h"
#include "engine/text/standard_order.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/slotrefs.h"
#include "kbase/tracking.h"

namespace {

// Walks the method attachment entries of an instance's model and repairs each slot they name. For
// link slots, a value that is not a list is reset to one. Partners that are missing, in another
// bank or unloadable are dropped, and each kept partner's inverse list gets the instance. For
// relation slots, each entry is checked against the other instances it names, missing mirror
// entries are added and invalid entries removed. Every repair is reported with a category-5
// message and noted as a change. Both repair loops erase in place and look the slot cell up again
// on every pass.
constexpr u32 kCatReparation = 5;
constexpr i32 kMsgInverseAjoute = 82;
constexpr i32 kMsgEntreeAjoutee = 83;
constexpr i32 kMsgEntreeInvalide = 86;
constexpr i32 kMsgAutreBanque = 87;
constexpr i32 kMsgPartenaireAbsent = 88;
constexpr i32 kMsgNonListe = 90;
// A long instance is the three-element list [model, bank, record], as built in
// qel_reparation_instance_longue.
constexpr u32 kElementsLongue = 3;
// Attachment entries shorter than this are skipped, since repare_slot reads elements 0 and 3.
constexpr u32 kEntreeAttachement = 4;
// An instance carrying any of these bits is not a simple instance, so relation entries naming it
// are not repairable.
constexpr u32 kBitsNonSimples =
    kFlagModele | kFlagSlot | kFlagLien | kFlagMethode | kFlagImplementation;

// A non-list counts as empty, so every loop bounded by taille does nothing on a value that is not
// a list.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
Value* elt(const Value& l, u32 i) { return qel_arg(cell(list_block(l)->cells[i])); }
bool est_cellule(const Value* v, u32 obj_cell) {
  return est_atome(v) && v->data == obj_atom(obj_cell)->data;
}
bool est_meme_atome(const Value* a, const Value* b) {
  return est_atome(a) && est_atome(b) && a->data == b->data;
}
// The placeholder atom that opens each relation entry added by qel_repare_nslot_nslot; entries
// starting with it are not repairable.
const Value* repere() { return predef(kPredefAutreObjet); }

// The value cell of slot s of x (an atom or a long instance); create adds it
// (free). 0 when absent and not created.
qel_res cellule_de(const Value* x, const Value* s, bool create, Value** c) {
  u32 created = 0;
  // Atoms use the object's own slots; any other value is taken as a long instance whose cells live
  // in its record.
  if (est_atome(x))
    return create ? qel_set_slot(x, s, c, 0, &created) : qel_get_slot(kCtxEngine, x, s, c);
  return create ? qel_valeur_longue_ecriture(x, s, c, &created)
                : qel_valeur_longue_lecture(kCtxEngine, x, s, c);
}

// A value that is not a list becomes the empty list, reported naming owner
// when report is set.
qel_res remet_liste(Value* c, const Value* owner, bool report) {
  if (c->tag == qel_tag_liste) return qel_res_ok;
  if (report) report_message(kCatReparation, kMsgNonListe, owner);
  // The old value is released before the cell is reused as the empty list.
  release_value(c);
  return qel_liste_vide(kCtxEngine, c);
}

bool meme_objet(const Value* a, const Value* b) {
  // Atoms compare by identity; two long instances compare by term equality, so [m, 1, 7] matches
  // another [m, 1, 7].
  if (est_atome(a) || est_atome(b)) return est_meme_atome(a, b);
  return qel_egalite_termes(kCtxEngine, a, b) == qel_res_ok;
}

// The inverse slot of a partner of model me in the definition list (its
// pairs reset to lists when they are not); 11 without a pair.
qel_res inverse_de(Value* def, const Value* model, u32 me, Value* s2) {
  for (u32 i = 0; i < taille(*def); ++i) {
    Value* pair = elt(*def, i);
    qel_res r = remet_liste(pair, model, true);
    if (r != qel_res_ok) return r;
    // A pair [k, s2] matches when k is an atom whose data equals me, the partner's class word;
    // pairs shorter than two elements are passed over after their reset.
    if (taille(*pair) >= 2 && est_atome(elt(*pair, 0)) && elt(*pair, 0)->data == me) {
      *s2 = *elt(*pair, 1);
      return qel_res_ok;
    }
  }
  return qel_res_mauvaise_sorte;
}

// The partner e of x keeps x in its inverse list through s2.
qel_res complete_inverse(const Value* x, const Value* s, const Value* s2, Value* e) {
  Value* c = nullptr;
  qel_res r = cellule_de(e, s2, true, &c);
  // A free inverse cell becomes an empty list without a report; only a non-list value is reported,
  // by remet_liste.
  if (r == qel_res_ok && est_libre(*c)) r = qel_liste_vide(kCtxEngine, c);
  if (r == qel_res_ok) r = remet_liste(c, x, true);
  if (r != qel_res_ok) return r;
  // When x is already in the inverse list, nothing is written or reported, so running the repair
  // twice adds no duplicate.
  for (u32 i = 0; i < taille(*c); ++i)
    if (meme_objet(elt(*c, i), x)) return qel_res_ok;
  r = liste_ajoute_copie(c, x);
  if (r == qel_res_ok) r = qel_note_changement(e, s2);
  if (r == qel_res_ok) qel_signale_4_valeurs(kCatReparation, kMsgInverseAjoute, x, s, s2, e);
  return r;
}

// Decides on element e of x's list: *drop with the message to give, or the
// inverse completed.
qel_res examine_partenaire(i32 bank, const Value* x, const Value* model, const Value* s, Value* e,
                           i32* drop) {
  *drop = 0;
  // A list element is a long-instance partner: it is kept and its inverse is not checked.
  if (e->tag == qel_tag_liste) return qel_res_ok;
  if (!est_atome(e) || qel_existe_objet(kCtxEngine, e) != qel_res_ok) {
    *drop = kMsgPartenaireAbsent;
    return qel_res_ok;
  }
  i32 ns = 0;
  // The atom's space number must equal bank; a partner from another bank is dropped with message
  // 87 and left untouched.
  qel_espace_atome(e, &ns);
  if (ns != bank) {
    *drop = kMsgAutreBanque;
    return qel_res_ok;
  }
  // qel_charge_objet takes a non-const value, so the element is loaded through a local copy.
  Value partner = *e;
  if (qel_charge_objet(&partner, 0) != qel_res_ok) {
    *drop = kMsgPartenaireAbsent;
    return qel_res_ok;
  }
  Value* def = nullptr;
  // A missing definition returns echec, and qel_repare_liens stops its loop on it.
  if (qel_get_slot(kCtxEngine, model, s, &def) != qel_res_ok) return qel_res_echec;
  Value s2 = kFreeValue;
  // The partner's class word selects the inverse slot; no matching pair gives
  // qel_res_mauvaise_sorte, which also ends the caller's loop.
  qel_res r = inverse_de(def, model, objet(&partner)->class_word, &s2);
  return r == qel_res_ok ? complete_inverse(x, s, &s2, &partner) : r;
}

// The model's definition of s: 0 without one, reset when not a list.
qel_res definition(const Value* model, const Value* s) {
  Value* def = nullptr;
  if (qel_get_slot(kCtxEngine, model, s, &def) != qel_res_ok || est_libre(*def))
    return qel_res_echec;
  return remet_liste(def, model, true);
}

// ---- Relations ----

bool instance_simple(const Value* v) {
  if (!est_atome(v)) return false;
  u32 f = objet(v)->flags;
  // The instance bit must be set and none of the model, slot, link, method or implementation bits.
  return (f & kFlagInstance) && !(f & kBitsNonSimples);
}

// The sorted path of an entry held by x: x, then the entry's elements 1 on.
qel_res chemin_trie(const Value* x, const Value* entry, std::vector<Value>* path) {
  path->assign(1, *x);
  for (u32 i = 1; i < taille(*entry); ++i) path->push_back(*elt(*entry, i));
  // Insertion sort by the standard order, swapping while the left value is greater. For example,
  // path [c, b, a] becomes [b, c, a] and then [a, b, c].
  for (size_t i = 1; i < path->size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      Value a = (*path)[j - 1], b = (*path)[j], res = kFreeValue;
      qel_res r = qel_compare_ordre(&a, &b, &res);
      bool apres = est_atome(&res) && res.data == predef(kPredefPlusGrand)->data;
      release_value(&res);
      if (r != qel_res_ok) return r;
      if (!apres) break;
      std::swap((*path)[j - 1], (*path)[j]);
    }
  }
  return qel_res_ok;
}

bool repairable(const Value* entry) {
  const Value* v = elt(*entry, 0);
  // Element 0 is not checked against the path; it only has to differ from the placeholder and,
  // when an atom, be a simple instance.
  if (est_meme_atome(v, repere()) || (est_atome(v) && !instance_simple(v))) return false;
  for (u32 i = 1; i < taille(*entry); ++i)
    if (est_atome(elt(*entry, i)) && !instance_simple(elt(*entry, i))) return false;
  return true;
}

// True when o's list holds the entry of the path seen from o.
bool a_entree(const Value* list, const std::vector<Value>& path, const Value* o) {
  for (u32 i = 0; i < taille(*list); ++i) {
    const Value* e = elt(*list, i);
    // For example, with path [a, b, c] and o = b, this looks for an entry of three elements whose
    // elements 1 and 2 are a and c; element 0 is not compared.
    if (taille(*e) != path.size()) continue;
    u32 j = 1;
    bool egal = true;
    for (const Value& p : path) {
      if (meme_objet(&p, o)) continue;
      egal = egal && qel_egalite_termes(kCtxEngine, elt(*e, j++), &p) == qel_res_ok;
    }
    if (egal) return true;
  }
  return false;
}

qel_res liste_de(const std::vector<Value>& v, const Value* skip, Value* out) {
  qel_res r = qel_liste_vide(kCtxEngine, out);
  for (const Value& x : v)
    if (r == qel_res_ok && !(skip && meme_objet(&x, skip))) r = liste_ajoute_copie(out, &x);
  return r;
}

// Whether entry of x is valid, the partners' missing entries added.
qel_res entree_valide(const Value* x, const Value* s, const Value* entry, bool* valid) {
  *valid = false;
  // Entries that are not lists or have fewer than two elements are invalid.
  if (entry->tag != qel_tag_liste || taille(*entry) < 2) return qel_res_ok;
  std::vector<Value> path;
  qel_res r = chemin_trie(x, entry, &path);
  if (r != qel_res_ok) return r;
  bool ok_repair = repairable(entry);
  // Path elements after the first in sorted order are checked; long instances in the path are not
  // checked.
  for (size_t k = 1; k < path.size(); ++k) {
    Value o = path[k];
    if (!est_atome(&o)) continue;
    // A named instance that does not exist or cannot be loaded makes the entry invalid.
    if (qel_existe_objet(kCtxEngine, &o) != qel_res_ok || qel_charge_objet(&o, 0) != qel_res_ok)
      return qel_res_ok;
    Value* c = nullptr;
    bool present = cellule_de(&o, s, false, &c) == qel_res_ok;
    // The partner's value is reset to a list without a report, unlike the reset of x's own slot.
    if (present) remet_liste(c, &o, false);
    if (present && a_entree(c, path, &o)) continue;
    // A partner lacking its mirror entry is only completed when every atom of the entry is a
    // simple instance; otherwise the entry is invalid.
    if (!ok_repair) return qel_res_ok;
    Value p = kFreeValue;
    r = liste_de(path, nullptr, &p);
    if (r == qel_res_ok) r = qel_repare_nslot_nslot(&o, &p, s);
    release_value(&p);
  }
  *valid = true;
  return qel_res_ok;
}

qel_res repare_slot(i32 bank, const Value* model, const Value* x, const Value* entry) {
  // Element 0 of the entry is the slot and element 3 is read below; shorter entries are ignored.
  if (taille(*entry) < kEntreeAttachement) return qel_res_ok;
  const Value* s = elt(*entry, 0);
  MethodRecord* rec = qel_enregistrement_methode(s);
  if (!rec) return qel_res_ok;
  // Slots implemented by the link implementation are repaired as links, whatever element 3 holds.
  if (est_cellule(&rec->implementation, kObjImplLiens)) return qel_repare_liens(bank, model, x, s);
  const Value* n = elt(*entry, 3);
  // Element 3 must be an integer or long whose low 16 bits, read as a signed value, are at least
  // 2, or the value slot is not repaired as a relation.
  bool plusieurs =
      (n->tag == qel_tag_entier || n->tag == qel_tag_long) && static_cast<int16_t>(n->data) >= 2;
  if (est_cellule(&rec->implementation, kObjImplValeurs) && plusieurs)
    return qel_repare_relations(x, s);
  return qel_res_ok;
}

qel_res repare_objet(i32 bank, const Value* model, const Value* x) {
  Value* att = nullptr;
  // A model without an attachment list, or with a non-list value there, has nothing to repair.
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjModeleMethode), &att) != qel_res_ok ||
      att->tag != qel_tag_liste)
    return qel_res_ok;
  // The entries are copied: the repairs may attach nothing, but they write
  // slots of the model (definitions reset to lists).
  Value copie = kFreeValue;
  qel_res r = copie_valeur(att, &copie);
  // The walk stops at the first entry whose repair fails and returns that code.
  for (u32 i = 0; r == qel_res_ok && i < taille(copie); ++i)
    r = repare_slot(bank, model, x, elt(copie, i));
  release_value(&copie);
  return r;
}

}  // namespace

qel_res qel_repare_liens(i32 bank, const Value* model, const Value* x, const Value* s) {
  Value* c = nullptr;
  // An absent or free link slot has nothing to repair.
  if (cellule_de(x, s, false, &c) != qel_res_ok || est_libre(*c)) return qel_res_ok;
  // The no-link atom of an emptied link slot means no links: nothing to
  // repair, and no reset to report.
  if (est_cellule(c, kObjSansLien)) return qel_res_ok;
  qel_res r = remet_liste(c, x, true);
  if (r == qel_res_ok) r = definition(model, s);
  // The cell is looked up again on each pass and before the erase, because examine_partenaire
  // writes other objects' slots in between.
  for (u32 i = 0; r == qel_res_ok;) {
    if (cellule_de(x, s, false, &c) != qel_res_ok || i >= taille(*c)) break;
    Value e = *elt(*c, i);
    i32 drop = 0;
    r = examine_partenaire(bank, x, model, s, &e, &drop);
    // On failure i moves on and the loop condition ends the walk with that code.
    if (r != qel_res_ok || !drop) {
      ++i;
      continue;
    }
    qel_signale_3_valeurs(kCatReparation, drop, x, s, &e);
    cellule_de(x, s, false, &c);
    // After the erase, i is not advanced, so the element that moved into position i is examined
    // next.
    liste_efface(c, i);
    r = qel_note_changement(x, s);
  }
  return r;
}

qel_res qel_repare_relations(const Value* x, const Value* s) {
  Value* c = nullptr;
  if (cellule_de(x, s, false, &c) != qel_res_ok || est_libre(*c)) return qel_res_ok;
  qel_res r = remet_liste(c, x, false);
  for (u32 i = 0; r == qel_res_ok;) {
    if (cellule_de(x, s, false, &c) != qel_res_ok || i >= taille(*c)) break;
    Value entry = kFreeValue;
    // The entry is copied so that it can still be reported after it is erased from the cell.
    r = copie_valeur(elt(*c, i), &entry);
    bool valid = false;
    if (r == qel_res_ok) r = entree_valide(x, s, &entry, &valid);
    if (r == qel_res_ok && !valid) {
      qel_signale_3_valeurs(kCatReparation, kMsgEntreeInvalide, x, s, &entry);
      cellule_de(x, s, false, &c);
      // The invalid entry is erased in place and i stays put for the element that moved into its
      // position.
      liste_efface(c, i);
      r = qel_note_changement(x, s);
    } else {
      ++i;
    }
    release_value(&entry);
  }
  return r;
}

qel_res qel_repare_nslot_nslot(const Value* o, const Value* path, const Value* s) {
  qel_decrit_valeur("qel_repare_nslot_nslot Instance", o);
  qel_decrit_valeur("qel_repare_nslot_nslot Instances_nslots_triees", path);
  qel_decrit_valeur("qel_repare_nslot_nslot NSlot", s);
  // The new entry is the placeholder followed by the path without o. For example, path [a, b, c]
  // with o = b gives [placeholder, a, c].
  std::vector<Value> entree(1, *repere());
  for (u32 i = 0; i < taille(*path); ++i)
    if (!meme_objet(elt(*path, i), o)) entree.push_back(*elt(*path, i));
  Value entry = kFreeValue;
  qel_res r = liste_de(entree, nullptr, &entry);
  Value* c = nullptr;
  if (r == qel_res_ok) r = cellule_de(o, s, true, &c);
  // A free cell becomes an empty list before the entry is added.
  if (r == qel_res_ok && est_libre(*c)) r = qel_liste_vide(kCtxEngine, c);
  if (r == qel_res_ok && c->tag == qel_tag_liste) r = liste_ajoute_prise(c, &entry);
  release_value(&entry);
  if (r == qel_res_ok) qel_note_changement(o, s);
  if (r == qel_res_ok) qel_signale_3_valeurs(kCatReparation, kMsgEntreeAjoutee, o, path, s);
  return qel_res_ok;
}

qel_res qel_reparation_instance(i32 bank, const Value* model, const Value* instance) {
  return repare_objet(bank, model, instance);
}

qel_res qel_reparation_instance_longue(i32 bank, const Value* model, u32 record) {
  Value l = kFreeValue;
  // The list's three cells are filled as model, bank (integer) and record (long), the
  // long-instance shape that cellule_de and qel_charge_objet read.
  qel_res r = make_list(kCtxEngine, &l, kElementsLongue);
  if (r == qel_res_ok) {
    *elt(l, 0) = *model;
    *elt(l, 1) = val_entier(bank);
    *elt(l, 2) = val_long(static_cast<i32>(record));
    // The list is released after the repair, including when the repair fails.
    r = repare_objet(bank, model, &l);
  }
  release_value(&l);
  return r;
}
