// The link method: reading, linking, unlinking and installing link slots.
#include "kbase/links.h"

#include <vector>

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/journals.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"

namespace {

// A long instance is a three-element list whose first element is a model atom carrying kFlagLong;
// a link definition of this length is also accepted by installe.
constexpr u32 kLongueurLongue = 3;
constexpr u32 kSansLien = kObjSansLien;
constexpr u32 kAucune = kJournalSansPosition;

// Linking modes.
constexpr u32 kLier = 0;
// lie_un checks both lists first and links nothing when r and t are already linked.
constexpr u32 kSiAbsent = 1;
// The numeric order matters: lie_un makes the partner-side append unique for every mode from
// kInverseUnique up, and the receiver side unique only for kDeuxUniques.
constexpr u32 kInverseUnique = 2;
constexpr u32 kDeuxUniques = 3;
// Unlinking modes.
constexpr u32 kGardeSansLien = 0;
// With this mode an emptied link slot is deleted through qel_supprime_slot_charge; with
// kGardeSansLien it is left holding the no-link atom.
constexpr u32 kSupprimeVide = 1;

// Stays in place until qel_installe_lien_base sets another function; ligne_lien reaches it only
// when an ODBC connection answers ok.
qel_res lien_sans_base(const Value*, const Value*, const Value*, const Value*, u32) {
  return qel_res_non_connecte;
}
qel_lien_base_fn g_lien_base = lien_sans_base;

// Any non-list counts as size 0, so the helpers below treat a non-list value as an empty link
// list.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
// No bounds check: callers loop under taille.
Value* elt(const Value& l, u32 i) { return qel_arg(cell(list_block(l)->cells[i])); }
bool est_sel(const Value* sel, u32 obj_cell) {
  return sel->tag == qel_tag_atome && sel->data == obj_atom(obj_cell)->data;
}
bool est_meme_atome(const Value* a, const Value* b) {
  return est_atome(a) && est_atome(b) && a->data == b->data;
}
bool est_sans_lien(const Value* v) { return est_meme_atome(v, obj_atom(kSansLien)); }

bool est_longue(const Value* v) {
  if (taille(*v) != kLongueurLongue) return false;
  const Value* m = elt(*v, 0);
  return est_atome(m) && (objet(m)->flags & kFlagLong);
}

// Identity of two linked objects: the same atom, or two long instances with
// equal elements.
bool meme_objet(const Value* a0, const Value* b0) {
  // If either side is an atom, both must be the same atom; an atom never equals a long instance.
  const Value* a = qel_arg(const_cast<Value*>(a0));
  const Value* b = qel_arg(const_cast<Value*>(b0));
  if (est_atome(a) || est_atome(b)) return est_meme_atome(a, b);
  if (!est_longue(a) || !est_longue(b)) return false;
  return qel_egalite_termes(kCtxEngine, a, b) == qel_res_ok;
}

// Linear scan using meme_objet; gives the first match or -1.
i32 position_de(const Value* list, const Value* y) {
  for (u32 i = 0; i < taille(*list); ++i)
    if (meme_objet(elt(*list, i), y)) return static_cast<i32>(i);
  return -1;
}

// The model atom of an object: an instance atom's model word, a long
// instance's first element.
qel_res modele_de(const Value* o, Value* model) {
  if (est_longue(o)) {
    *model = *elt(*o, 0);
    return qel_res_ok;
  }
  if (!est_atome(o)) return qel_res_mauvais_type;
  // An atom without a class word is not an instance and has no model to read a link definition
  // from.
  if (sans_classe(objet(o)->class_word)) return qel_res_pas_instance;
  *model = val_atome(objet(o)->class_word);
  return qel_res_ok;
}

// The inverse slot of link slot s for a partner of model mt, from the link
// definition on model mr: 0 without definition, 11 without a pair for mt.
qel_res inverse_de(const Value* mr, const Value* s, const Value* mt, Value* s2) {
  // The definition on mr's slot s is a list of pairs [partner model, inverse slot], and the first
  // pair naming mt wins: [[M1, a], [M2, b]] with mt = M2 gives b. Short pairs are skipped.
  Value* def = nullptr;
  // A missing slot or a free definition answers qel_res_echec (0).
  if (qel_get_slot(kCtxEngine, mr, s, &def) != qel_res_ok || est_libre(*def)) return qel_res_echec;
  if (def->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  for (u32 i = 0; i < taille(*def); ++i) {
    const Value* pair = elt(*def, i);
    if (taille(*pair) < 2 || !est_meme_atome(elt(*pair, 0), mt)) continue;
    *s2 = *elt(*pair, 1);
    return est_atome(s2) ? qel_res_ok : qel_res_mauvaise_sorte;
  }
  return qel_res_mauvaise_sorte;
}

// The inverse slot of a link between r and t through s.
qel_res inverse_lien(const Value* r, const Value* s, const Value* t, Value* s2) {
  // Both ends must have a model: atoms through their class word, long instances through their
  // first element.
  Value mr = kFreeValue, mt = kFreeValue;
  qel_res res = modele_de(r, &mr);
  if (res == qel_res_ok) res = modele_de(t, &mt);
  return res == qel_res_ok ? inverse_de(&mr, s, &mt, s2) : res;
}

// A copy of x's link list through s into the free out: the empty list when
// there is no cell, a free cell or the no-link atom.
qel_res lit_liens(qel_mot_contexte ctx, Value* x, Value* s, Value* out) {
  // A slot that does not exist (qel_res_echec) reads as the empty list; other reference failures
  // are passed on. The caller owns the copy and releases it.
  SlotRef ref{};
  qel_res r = qel_reference_slot(ctx, x, s, &ref);
  const Value* v = r == qel_res_ok ? qel_valeur_reference(&ref) : nullptr;
  if (r == qel_res_echec || (r == qel_res_ok && (!v || est_libre(*v) || est_sans_lien(v))))
    r = qel_liste_vide(ctx, out);
  else if (r == qel_res_ok)
    r = copie_valeur(v, out);
  qel_libere_reference_slot(&ref);
  return r;
}

// Appends y to x's list through s (not when unique and already there); *pos
// is where it went, or kAucune.
qel_res ajoute(Value* x, Value* s, const Value* y, bool unique, u32* pos) {
  *pos = kAucune;
  // A no-link atom is released so the free cell becomes an empty list, then appended to. *pos is
  // the count before the append: a two-element list puts y at 2.
  SlotRef ref{};
  qel_res r = qel_reference_slot_ecriture(x, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  if (r == qel_res_ok && !c) r = qel_res_pas_cellule;
  if (r == qel_res_ok && est_sans_lien(c)) release_value(c);
  if (r == qel_res_ok && est_libre(*c)) r = qel_liste_vide(kCtxEngine, c);
  if (r == qel_res_ok && c->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  // A unique add of a partner already present succeeds with *pos left at kAucune, so lie_un
  // journals nothing when neither side changed.
  if (r == qel_res_ok && !(unique && position_de(c, y) >= 0)) {
    u32 n = taille(*c);
    r = liste_ajoute_copie(c, y);
    if (r == qel_res_ok) *pos = n;
  }
  qel_libere_reference_slot(&ref);
  return r;
}

// Takes y out of x's list through s; *pos is where it was, or kAucune. An
// emptied slot keeps the no-link atom (mode 0) or goes (mode 1).
qel_res retire(Value* x, Value* s, const Value* y, u32 mode, u32* pos) {
  *pos = kAucune;
  // A read-only probe first: an absent slot, a missing value or the no-link atom means nothing to
  // remove, and no write reference is taken.
  SlotRef lecture{};
  qel_res r = qel_reference_slot(kCtxEngine, x, s, &lecture);
  const Value* v = r == qel_res_ok ? qel_valeur_reference(&lecture) : nullptr;
  bool rien = r == qel_res_echec || (r == qel_res_ok && (!v || est_sans_lien(v)));
  qel_libere_reference_slot(&lecture);
  if (rien) return qel_res_ok;
  if (r != qel_res_ok) return r;
  SlotRef ref{};
  r = qel_reference_slot_ecriture(x, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  if (r == qel_res_ok && !c) r = qel_res_pas_cellule;
  bool vide = false;
  // A cell holding anything but a list is treated as empty, so mode 0 replaces it with the no-link
  // atom and mode 1 deletes the slot.
  if (r == qel_res_ok && c->tag == qel_tag_liste) {
    i32 i = position_de(c, y);
    if (i >= 0) {
      liste_efface(c, static_cast<u32>(i));
      *pos = static_cast<u32>(i);
    }
    vide = taille(*c) == 0;
  } else if (r == qel_res_ok) {
    vide = true;
  }
  if (vide && mode == kGardeSansLien) {
    release_value(c);
    *c = *obj_atom(kSansLien);
  }
  qel_libere_reference_slot(&ref);
  // The slot is deleted only after the write reference is released.
  if (r == qel_res_ok && vide && mode == kSupprimeVide) r = qel_supprime_slot_charge(x, s);
  return r;
}

// The rows of a mapped receiver follow its link changes.
qel_res ligne_lien(const Value* r, const Value* s, const Value* t, const Value* s2, u32 remove) {
  // Only ODBC-flagged atom receivers with a live connection forward the change; remove is 0 for a
  // link and 1 for an unlink.
  if (!est_atome(r) || !(objet(r)->flags & kFlagOdbc) || qel_odbc_connecte() != qel_res_ok)
    return qel_res_ok;
  return g_lien_base(r, s, t, s2, remove);
}

// True when r and t are already linked through s and s2 (mode 1): the
// shorter list is searched.
qel_res deja_lie(Value* r, Value* s, Value* t, Value* s2, bool* lie) {
  *lie = false;
  // Both lists must be non-empty; the shorter one is searched: with lr of 5 and lt of 2, r is
  // looked for in lt.
  Value lr = kFreeValue, lt = kFreeValue;
  qel_res res = lit_liens(kCtxEngine, r, s, &lr);
  if (res == qel_res_ok) res = lit_liens(kCtxEngine, t, s2, &lt);
  if (res == qel_res_ok && taille(lr) > 0 && taille(lt) > 0)
    *lie = taille(lr) >= taille(lt) ? position_de(&lt, r) >= 0 : position_de(&lr, t) >= 0;
  release_value(&lr);
  release_value(&lt);
  return res;
}

// Order: inverse slot, optional presence check, append on r, append on t, one journal entry if
// either side changed, then the mapped row.
qel_res lie_un(Value* r, Value* s, Value* t, u32 mode) {
  Value s2 = kFreeValue;
  qel_res res = inverse_lien(r, s, t, &s2);
  if (res != qel_res_ok) return res;
  if (mode == kSiAbsent) {
    bool lie = false;
    res = deja_lie(r, s, t, &s2, &lie);
    if (res != qel_res_ok || lie) return res;
  }
  u32 pr = kAucune, pt = kAucune;
  res = ajoute(r, s, t, mode == kDeuxUniques, &pr);
  if (res == qel_res_ok) res = ajoute(t, &s2, r, mode >= kInverseUnique, &pt);
  if (res == qel_res_ok && (pr != kAucune || pt != kAucune))
    res = qel_journal_note_lien(kJournalAjout, r, t, pr, s, pt, &s2);
  return res == qel_res_ok ? ligne_lien(r, s, t, &s2, 0) : res;
}

// Mirror of lie_un: removal from both sides, journaled as kJournalRetrait with each side's old
// position, then the row update with remove = 1.
qel_res delie_un(Value* r, Value* s, Value* t, u32 mode) {
  // A free target has nothing linked, so unlinking it is a no-op.
  if (est_libre(*t)) return qel_res_ok;
  Value s2 = kFreeValue;
  qel_res res = inverse_lien(r, s, t, &s2);
  if (res != qel_res_ok) return res;
  u32 pr = kAucune, pt = kAucune;
  res = retire(r, s, t, mode, &pr);
  if (res == qel_res_ok) res = retire(t, &s2, r, mode, &pt);
  if (res == qel_res_ok && (pr != kAucune || pt != kAucune))
    res = qel_journal_note_lien(kJournalRetrait, r, t, pr, s, pt, &s2);
  return res == qel_res_ok ? ligne_lien(r, s, t, &s2, 1) : res;
}

using OperationCible = qel_res (*)(Value* r, Value* s, Value* t, u32 mode);

// The targets of an argument: a long instance or an atom is one, a list one
// per element. A copy is walked: the operations may change the argument's
// own cells (a list read from a link slot).
qel_res pour_chaque_cible(Value* r, Value* s, Value* a0, u32 mode, OperationCible op) {
  // Stops at the first failing target; a list element that is neither an atom nor a long instance
  // fails in modele_de with qel_res_mauvais_type.
  Value* a = qel_arg(a0);
  if (est_atome(a) || est_longue(a)) return op(r, s, a, mode);
  if (a->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value cibles = kFreeValue;
  qel_res res = copie_valeur(a, &cibles);
  for (u32 i = 0; res == qel_res_ok && i < taille(cibles); ++i)
    res = op(r, s, elt(cibles, i), mode);
  release_value(&cibles);
  return res;
}

// Removes every link of r through s.
qel_res retire_tous(Value* r, Value* s, u32 mode) {
  // The list is copied first because each delie_un changes r's own slot while it is walked.
  Value liste = kFreeValue;
  qel_res res = lit_liens(kCtxEngine, r, s, &liste);
  for (u32 i = 0; res == qel_res_ok && i < taille(liste); ++i)
    res = delie_un(r, s, elt(liste, i), mode);
  release_value(&liste);
  return res;
}

// ---- Reads ----

qel_res lit(qel_mot_contexte ctx, Value* sel, Value* r, Value* s, Value* a) {
  // A slot holding a non-list is accepted only by the query and simple-read selectors, which unify
  // the value as it is.
  Value liste = kFreeValue;
  qel_res res = lit_liens(ctx, r, s, &liste);
  if (res != qel_res_ok) return res;
  if (liste.tag != qel_tag_liste && !est_sel(sel, kObjSelRequete) &&
      !est_sel(sel, kObjSelLireSimple)) {
    release_value(&liste);
    return qel_res_mauvais_type;
  }
  // Read wants exactly one partner; count unifies the length; test checks that an atom argument is
  // in the list; the remaining reads unify the whole list.
  if (est_sel(sel, kObjSelLire))
    res = taille(liste) == 1 ? unify(ctx, elt(liste, 0), qel_arg(a)) : qel_res_echec;
  else if (est_sel(sel, kObjSelCompte))
    res = qel_unifie_entier(ctx, qel_arg(a), static_cast<i32>(taille(liste)));
  else if (est_sel(sel, kObjSelTester))
    res =
        est_atome(qel_arg(a)) && position_de(&liste, qel_arg(a)) >= 0 ? qel_res_ok : qel_res_echec;
  else
    res = unify(ctx, &liste, qel_arg(a));
  release_value(&liste);
  return res;
}

// The slot value is copied as stored, without lit_liens turning a missing or no-link value into
// the empty list.
qel_res lecture_brute(qel_mot_contexte ctx, Value* o, Value* s, Value* a) {
  if (!est_atome(o)) return qel_res_mauvais_type;
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, o, s, &c);
  return r == qel_res_ok ? qel_copie_vers(ctx, c, a) : r;
}

// Fills only a free cell; a cell that already holds a value gives qel_res_mauvaise_sorte.
qel_res remplit(qel_mot_contexte ctx, Value* o, Value* s, Value* a) {
  if (!est_atome(o)) return qel_res_mauvais_type;
  SlotRef ref{};
  qel_res r = qel_reference_slot_ecriture(o, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  if (r == qel_res_ok && !c) r = qel_res_pas_cellule;
  if (r == qel_res_ok && !est_libre(*c)) r = qel_res_mauvaise_sorte;
  if (r == qel_res_ok) r = qel_copie_pour_slot(ctx, a, c);
  qel_libere_reference_slot(&ref);
  return r;
}

// ---- Install ----

// Records [M2, S2] of the definition v on the model o's own value of s and,
// for a two-element v, attaches s2 to m2 so that the inverse is declared
// there too.
qel_res installe(qel_mot_contexte ctx, Value* o, Value* s, Value* v0) {
  // The pair of v's first two elements goes onto the list in o's slot s, taken rather than copied,
  // with the slot created when absent.
  Value* v = qel_arg(v0);
  if (taille(*v) != 2 && taille(*v) != kLongueurLongue) return qel_res_mauvais_type;
  if (!est_atome(o)) return qel_res_mauvais_type;
  Value pair = kFreeValue;
  qel_res r = qel_liste_2(kCtxEngine, &pair, elt(*v, 0), elt(*v, 1));
  Value* c = nullptr;
  u32 created = 0;
  if (r == qel_res_ok) r = qel_set_slot(o, s, &c, 1, &created);
  if (r == qel_res_ok && est_libre(*c)) r = qel_liste_vide(kCtxEngine, c);
  if (r == qel_res_ok && c->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  if (r == qel_res_ok) r = liste_ajoute_prise(c, &pair);
  release_value(&pair);
  // A three-element definition stops here: only the two-element form declares the inverse on the
  // partner model.
  if (r != qel_res_ok || taille(*v) != 2) return r;
  Value back = kFreeValue;
  // back is [o, s, s]; it is attached with the link implementation to m2's slot s2, so the partner
  // model gets the reverse link.
  r = make_list(kCtxEngine, &back, kLongueurLongue);
  if (r == qel_res_ok) {
    *elt(back, 0) = *o;
    *elt(back, 1) = *s;
    *elt(back, 2) = *s;
    Value m2 = *elt(*v, 0), s2 = *elt(*v, 1), impl = *obj_atom(kObjImplLiens);
    r = qel_attache_methode(ctx, &m2, &s2, &impl, &back);
  }
  release_value(&back);
  return r;
}

// Any selector not listed here is the write selector (the dispatcher sends only modifications): it
// drops every current link, leaving the no-link atom, then links each target with a unique
// inverse.
qel_res modifie(Value* sel, Value* r, Value* s, Value* a) {
  if (est_sel(sel, kObjSelLier)) return pour_chaque_cible(r, s, a, kLier, lie_un);
  if (est_sel(sel, kObjSelLierSiAbsent)) return pour_chaque_cible(r, s, a, kSiAbsent, lie_un);
  if (est_sel(sel, kObjSelLierUnique)) return pour_chaque_cible(r, s, a, kDeuxUniques, lie_un);
  if (est_sel(sel, kObjSelDelier)) return pour_chaque_cible(r, s, a, kSupprimeVide, delie_un);
  if (est_sel(sel, kObjSelRetirer)) return retire_tous(r, s, kSupprimeVide);
  qel_res res = retire_tous(r, s, kGardeSansLien);
  return res == qel_res_ok ? pour_chaque_cible(r, s, a, kInverseUnique, lie_un) : res;
}

// The dispatcher tests these read selectors before the modifications.
bool est_lecture(const Value* sel) {
  return est_sel(sel, kObjSelRequete) || est_sel(sel, kObjSelLireSimple) ||
         est_sel(sel, kObjSelLire) || est_sel(sel, kObjSelCompte) || est_sel(sel, kObjSelTester);
}
bool est_modification(const Value* sel) {
  return est_sel(sel, kObjSelLier) || est_sel(sel, kObjSelLierSiAbsent) ||
         est_sel(sel, kObjSelLierUnique) || est_sel(sel, kObjSelEcrire) ||
         est_sel(sel, kObjSelDelier) || est_sel(sel, kObjSelRetirer);
}

// A slot is a link slot when its method record's implementation is the link implementation atom.
bool slot_de_liens(u32 key) {
  Value k = val_atome(key);
  MethodRecord* m = qel_enregistrement_methode(&k);
  return m && est_sel(&m->implementation, kObjImplLiens);
}

}  // namespace

// Install is checked before the receiver's type, then reads, modifications, raw read and fill; any
// other selector gives qel_res_mauvais_type.
qel_res qel_liens_dispatcher(qel_mot_contexte ctx, Value* selector, Value* receiver0, Value* slot,
                             Value* argument, Value*) {
  Value* sel = qel_arg(selector);
  Value* s = qel_arg(slot);
  Value* r = qel_arg(receiver0);
  if (est_sel(sel, kObjSelInstaller)) return installe(ctx, r, s, argument);
  if (!est_atome(r) && !est_longue(r)) return qel_res_mauvais_type;
  if (est_lecture(sel)) return lit(ctx, sel, r, s, argument);
  if (est_modification(sel)) return modifie(sel, r, s, argument);
  if (sel->tag == qel_tag_atome && sel->data == qel_selecteur_lecture_brute()->data)
    return lecture_brute(ctx, r, s, argument);
  if (sel->tag == qel_tag_atome && sel->data == qel_selecteur_remplir()->data)
    return remplit(ctx, r, s, argument);
  return qel_res_mauvais_type;
}

// Each link slot of the object is emptied on both sides with mode 0, stopping at the first
// failure; the object's stored values are forgotten only when all succeed.
qel_res qel_liens_delie_objet(const Value* object) {
  if (!est_atome(object) || !objet(object)->slot_keys) return qel_res_ok;
  Value o = *object;
  SlotKeyArray* ka = at<SlotKeyArray>(objet(object)->slot_keys);
  // The keys are copied: the unlinking changes the object's slots.
  std::vector<u32> keys(ka->keys, ka->keys + ka->count);
  qel_res r = qel_res_ok;
  for (u32 key : keys) {
    if (r != qel_res_ok) break;
    if (!slot_de_liens(key)) continue;
    Value s = val_atome(key);
    r = retire_tous(&o, &s, kGardeSansLien);
  }
  return r == qel_res_ok ? qel_valeurs_oublie_objet(object) : r;
}

// slots and values are parallel lists; extra entries of the longer one are ignored. Only each
// partner's inverse list is cleaned: the instance's own values are not touched and nothing is
// journaled.
qel_res qel_liens_delie_slots(const Value* instance, const Value* slots, const Value* values, u32) {
  Value inst = *instance;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < taille(*slots) && i < taille(*values); ++i) {
    Value* s = elt(*slots, i);
    Value* v = elt(*values, i);
    if (!est_atome(s) || !slot_de_liens(s->data) || v->tag != qel_tag_liste) continue;
    for (u32 j = 0; r == qel_res_ok && j < taille(*v); ++j) {
      Value* t = elt(*v, j);
      Value s2 = kFreeValue;
      u32 pos = kAucune;
      r = inverse_lien(&inst, s, t, &s2);
      if (r == qel_res_ok) r = retire(t, &s2, &inst, kGardeSansLien, &pos);
    }
  }
  return r;
}

// Removes object from one side only, the inverse list of linked, with mode 0 and no journal entry.
qel_res qel_liens_retire(const Value* linked, const Value* inverse, const Value* object) {
  Value x = *linked, s = *inverse;
  u32 pos = kAucune;
  return retire(&x, &s, object, kGardeSansLien, &pos);
}

// nullptr puts back the not-connected fallback.
void qel_installe_lien_base(qel_lien_base_fn fn) { g_lien_base = fn ? fn : lien_sans_base; }
