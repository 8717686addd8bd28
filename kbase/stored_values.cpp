// The stored-value method: single-object selectors and n-ary relations.
#include "kbase/stored_values.h"

#include <vector>

#include "engine/text/print.h"
#include "engine/text/standard_order.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/journals.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/tracking.h"

namespace {

// Category and message number of the warning that repare prints before it repairs a placeholder.
constexpr u32 kCatAvertissement = 5;
constexpr i32 kMsgReparation = 91;
// A long instance is a three-element list whose element 0 is an atom with kFlagLong (see
// est_longue).
constexpr u32 kLongueurLongue = 3;

using Chemin = std::vector<u32>;

// Default database hook: it answers qel_res_non_connecte, so a mapped write or removal stops with
// that code until qel_installe_valeur_base installs a real hook.
qel_res valeur_sans_base(qel_mot_contexte, const Value*, const Value*, const Value*, u32) {
  return qel_res_non_connecte;
}
// Never null, because qel_installe_valeur_base falls back to valeur_sans_base when given null.
qel_valeur_base_fn g_valeur_base = valeur_sans_base;

// Any non-list counts as size 0, so the size checks below treat it as empty; elt does no bounds
// check and relies on those checks.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
Value* elt(const Value& l, u32 i) { return cell(list_block(l)->cells[i]); }
// A selector matches only when it is an atom with the same data as the atom of the given object
// cell.
bool est_sel(const Value* sel, u32 obj_cell) {
  return sel->tag == qel_tag_atome && sel->data == obj_atom(obj_cell)->data;
}
bool est_meme(const Value* sel, const Value* atom) {
  return sel->tag == qel_tag_atome && atom->tag == qel_tag_atome && sel->data == atom->data;
}
// The placeholder is the predefined atom kPredefAutreObjet; est_repere looks through qel_arg
// before comparing.
const Value* repere() { return predef(kPredefAutreObjet); }
bool est_repere(const Value* v) { return est_meme(qel_arg(const_cast<Value*>(v)), repere()); }

// The flags come from the atom record of the object's class word, and are 0 for an object without
// a class.
u32 drapeaux_du_modele(const Value* atom) {
  u32 m = objet(atom)->class_word;
  return sans_classe(m) ? 0 : atom_rec(m)->flags;
}

// A long instance needs exactly three elements, and its element 0, after qel_arg, must be an atom
// flagged kFlagLong.
bool est_longue(const Value* v) {
  if (taille(*v) != kLongueurLongue) return false;
  const Value* m = qel_arg(elt(*v, 0));
  return est_atome(m) && (objet(m)->flags & kFlagLong);
}

// The receiver as a single object (an atom or a long instance), or nullptr
// for a path or another Value; *path is set for a list of two or more.
Value* objet_seul(Value* r, bool* path) {
  *path = false;
  // For example a gives a, [a] gives a, [a,b] gives nullptr with *path set, and [] or [5] gives
  // nullptr with *path false.
  if (est_atome(r) || est_longue(r)) return r;
  if (r->tag != qel_tag_liste) return nullptr;
  if (taille(*r) == 1) {
    Value* e = qel_arg(elt(*r, 0));
    return est_atome(e) || est_longue(e) ? e : nullptr;
  }
  *path = taille(*r) >= 2;
  return nullptr;
}

// ---- Demons ----

// The model's demon asked with a selector. *done is set when its answer
// ends the operation (anything but 0).
qel_res demon(qel_mot_contexte ctx, const Value* r, const Value* s, u32 selector, Value* v,
              bool* done) {
  *done = false;
  // Nothing is asked, and the caller goes on, when the model lacks kFlagDemon. The demon is found
  // in the model's kObjOptionSimple slot; if that slot cannot be read, the operation ends with
  // qel_res_echec.
  if (!(drapeaux_du_modele(r) & kFlagDemon)) return qel_res_ok;
  Value model = val_atome(objet(r)->class_word);
  Value* d = nullptr;
  if (qel_get_slot(kCtxEngine, &model, obj_atom(kObjOptionSimple), &d) != qel_res_ok) {
    *done = true;
    return qel_res_echec;
  }
  Value dv = *d;
  // The demon gets a local copy of the slot's Value, not the cell itself. A demon answering
  // qel_res_echec lets the caller go on with the plain operation.
  qel_res a = qel_appelle_demon(ctx, &dv, selector, r, s, v);
  *done = a != qel_res_echec;
  return a;
}

// ---- Single objects ----

qel_res lit_seul(qel_mot_contexte ctx, Value* o, Value* s, Value* a) {
  SlotRef ref{};
  qel_res r = qel_reference_slot(ctx, o, s, &ref);
  // The reference is released before the check below, but ref.kind is still read afterwards. Only
  // a failed read of an empty slot (kRefVide) on an atom goes to the read demon.
  if (r == qel_res_ok) r = qel_copie_vers(ctx, qel_valeur_reference(&ref), a);
  qel_libere_reference_slot(&ref);
  if (r == qel_res_echec && est_atome(o) && ref.kind == kRefVide)
    return qel_demande_demon_lecture(ctx, o, s, a);
  return r;
}

// A one-element list argument gets the value in its element, as [X] gets X bound. A list of any
// other length succeeds without reading. A free argument is unified with a fresh one-element list
// holding the value. Anything else gives qel_res_mauvais_type.
qel_res requete_seul(qel_mot_contexte ctx, Value* o, Value* s, Value* a0) {
  Value* a = qel_arg(a0);
  if (a->tag == qel_tag_liste)
    return taille(*a) == 1 ? lit_seul(ctx, o, s, elt(*a, 0)) : qel_res_ok;
  if (!est_libre(*a)) return qel_res_mauvais_type;
  Value l = kFreeValue;
  qel_res r = make_list(kCtxEngine, &l, 1);
  if (r == qel_res_ok) r = lit_seul(ctx, o, s, elt(l, 0));
  if (r == qel_res_ok) r = unify(ctx, &l, a);
  release_value(&l);
  return r;
}

// The plain write into a cell: journal note, then the value copied in before
// the old one goes (the value may be read from that very cell).
qel_res ecrit_cellule(qel_mot_contexte ctx, const Value* o, const Value* s, Value* c, u32 created,
                      Value* a) {
  // If the journal note or the copy fails, the cell keeps its old value and the code is returned.
  qel_res r = qel_journal_note_slot(o, s, kJournalSousEcriture, a, created, c);
  Value copie = kFreeValue;
  if (r == qel_res_ok) r = qel_copie_pour_slot(ctx, a, &copie);
  if (r != qel_res_ok) return r;
  release_value(c);
  *c = copie;
  return qel_res_ok;
}

// A mapped object whose row follows its slots.
bool ligne_mappee(const Value* o) {
  // Only a mapped object whose data source reports itself connected counts; otherwise writes and
  // removals stay local.
  return est_atome(o) && (objet(o)->flags & kFlagOdbc) && qel_odbc_connecte() == qel_res_ok;
}

// The order is fixed: the write demon may end the write, then the database hook may refuse it, and
// only then is the cell written. A reference that yields no cell gives qel_res_pas_cellule.
qel_res ecrit_seul(qel_mot_contexte ctx, Value* o, Value* s, Value* a) {
  if (est_atome(o)) {
    bool done = false;
    qel_res d = demon(ctx, o, s, kObjDemonEcriture, a, &done);
    if (done) return d;
  }
  if (ligne_mappee(o)) {
    qel_res d = g_valeur_base(ctx, o, s, a, 0);
    if (d != qel_res_ok) return d;
  }
  SlotRef ref{};
  qel_res r = qel_reference_slot_ecriture(o, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  if (r == qel_res_ok && !c) r = qel_res_pas_cellule;
  if (r == qel_res_ok) r = ecrit_cellule(ctx, o, s, c, ref.created, a);
  qel_libere_reference_slot(&ref);
  return r;
}

// A test only checks that a slot reference can be made; nothing is copied and no demon is asked.
qel_res teste_seul(qel_mot_contexte ctx, Value* o, Value* s) {
  SlotRef ref{};
  qel_res r = qel_reference_slot(ctx, o, s, &ref);
  qel_libere_reference_slot(&ref);
  return r;
}

// For an atom, the object is loaded and the removal demon is asked with a free value first. A slot
// that cannot be read is treated as already gone (qel_res_ok), and a mapped row goes to the hook
// with mode 1. A long instance goes straight to qel_supprime_slot. The change is noted only after
// a successful removal.
qel_res retire_seul(qel_mot_contexte ctx, Value* o, Value* s) {
  if (est_atome(o)) {
    qel_res r = qel_charge_objet(o, 0);
    if (r != qel_res_ok) return r;
    Value libre = kFreeValue;
    bool done = false;
    r = demon(ctx, o, s, kObjDemonRetrait, &libre, &done);
    release_value(&libre);
    if (done) return r;
    Value* c = nullptr;
    if (qel_get_slot(ctx, o, s, &c) != qel_res_ok) return qel_res_ok;
    if (ligne_mappee(o)) {
      r = g_valeur_base(ctx, o, s, nullptr, 1);
      if (r != qel_res_ok) return r;
    }
  }
  qel_res r = qel_supprime_slot(o, s, 1);
  return r == qel_res_ok ? qel_note_changement(o, s) : r;
}

// The raw read takes atoms only and reads the cell through qel_get_slot, with no read demon.
qel_res lecture_brute(qel_mot_contexte ctx, Value* o, Value* s, Value* a) {
  if (!est_atome(o)) return qel_res_mauvais_type;
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, o, s, &c);
  return r == qel_res_ok ? qel_copie_vers(ctx, c, a) : r;
}

// ---- Paths ----

qel_res plus_grand(u32 a, u32 b, bool* greater) {
  // *greater is true only when the standard-order comparison answers the predefined greater atom.
  Value va = val_atome(a), vb = val_atome(b), res = kFreeValue;
  qel_res r = qel_compare_ordre(&va, &vb, &res);
  if (r == qel_res_ok) *greater = est_meme(&res, predef(kPredefPlusGrand));
  release_value(&res);
  return r;
}

// The sorted form Q of a path of instance atoms: 10 for another element.
qel_res trie_chemin(const Value* path, Chemin* q) {
  // The atoms are insertion-sorted in standard order, so every ordering of the same objects gives
  // one Q: [c,a,b] becomes [a,b,c] when a<b<c.
  q->clear();
  for (u32 i = 0; i < taille(*path); ++i) {
    const Value* e = qel_arg(elt(*path, i));
    if (!est_atome(e)) return qel_res_mauvais_type;
    q->push_back(e->data);
  }
  for (size_t i = 1; i < q->size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      bool greater = false;
      qel_res r = plus_grand((*q)[j - 1], (*q)[j], &greater);
      if (r != qel_res_ok) return r;
      if (!greater) break;
      std::swap((*q)[j - 1], (*q)[j]);
    }
  }
  return qel_res_ok;
}

// True when the entry belongs to the combination Q seen from Q[k].
bool correspond(const Value* entry0, const Chemin& q, size_t k) {
  // An entry is [value, partners...], and its partners are Q without Q[k], in Q's order. So its
  // size equals |Q|. For Q=[a,b,c] and k=1, the entry [v,a,c] matches.
  const Value* entry = qel_arg(const_cast<Value*>(entry0));
  if (taille(*entry) != q.size()) return false;
  u32 j = 1;
  for (size_t i = 0; i < q.size(); ++i) {
    if (i == k) continue;
    const Value* e = qel_arg(elt(*entry, j++));
    if (!est_atome(e) || e->data != q[i]) return false;
  }
  return true;
}

// A linear scan returns the index of the first matching entry, or -1.
i32 cherche_entree(const Value* list, const Chemin& q, size_t k) {
  for (u32 i = 0; i < taille(*list); ++i)
    if (correspond(elt(*list, i), q, k)) return static_cast<i32>(i);
  return -1;
}

// Mode 0: the value cell of Q's entry in Q[0]. 0 when none, 43 when the slot
// is not a plain cell.
qel_res cherche_valeur(qel_mot_contexte ctx, const Chemin& q, Value* s, Value** out) {
  // Only Q[0] is searched; a failure to get its slot cell is passed back unchanged.
  Value o = val_atome(q[0]);
  Value* c = nullptr;
  qel_res r = qel_cellule_slot(ctx, &o, s, &c);
  if (r != qel_res_ok) return r;
  i32 i = cherche_entree(c, q, 0);
  if (i < 0) return qel_res_echec;
  *out = elt(*qel_arg(elt(*c, static_cast<u32>(i))), 0);
  return qel_res_ok;
}

// Mode 1: the value cell of Q's entry in Q[k], the entry appended when
// absent (*created set then). A partner already holding the combination's
// entry keeps it: no second entry is made for one combination.
qel_res trouve_ou_cree(const Chemin& q, size_t k, Value* s, Value** out, u32* created) {
  // A free cell is turned into an empty list first, and a cell holding anything other than a list
  // gives qel_res_mauvaise_sorte. A new entry has its partner atoms in Q order without Q[k]: for
  // Q=[a,b,c] and k=0 it is [_,b,c]. *out is then element 0 of the last entry.
  Value o = val_atome(q[k]);
  SlotRef ref{};
  qel_res r = qel_reference_slot_ecriture(&o, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  qel_libere_reference_slot(&ref);
  if (r != qel_res_ok) return r;
  if (!c) return qel_res_pas_cellule;
  if (est_libre(*c)) r = qel_liste_vide(kCtxEngine, c);
  if (r == qel_res_ok && c->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  if (r != qel_res_ok) return r;
  *created = 0;
  i32 i = cherche_entree(c, q, k);
  if (i >= 0) {
    *out = elt(*qel_arg(elt(*c, static_cast<u32>(i))), 0);
    return qel_res_ok;
  }
  Value entree = kFreeValue;
  r = make_list(kCtxEngine, &entree, static_cast<u32>(q.size()));
  for (size_t j = 0, p = 1; r == qel_res_ok && j < q.size(); ++j)
    if (j != k) *elt(entree, static_cast<u32>(p++)) = val_atome(q[j]);
  if (r == qel_res_ok) r = liste_ajoute_prise(c, &entree);
  release_value(&entree);
  if (r != qel_res_ok) return r;
  *out = elt(*elt(*c, taille(*c) - 1), 0);
  *created = 1;
  return qel_res_ok;
}

// A new list holding the atoms of Q.
qel_res liste_chemin(const Chemin& q, Value* out) {
  // The caller owns the new list and must release it.
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(q.size()));
  for (size_t i = 0; r == qel_res_ok && i < q.size(); ++i)
    *elt(*out, static_cast<u32>(i)) = val_atome(q[i]);
  return r;
}

// Mode 2: Q's entry taken out of Q[k] (the slot removed when it was the
// only one). journal: the removal noted with the old value first.
qel_res retire_de(qel_mot_contexte ctx, const Chemin& q, size_t k, Value* s, bool journal) {
  // qel_res_echec means Q[k] has no entry for the combination. A placeholder value is not
  // journaled. Taking out the last entry removes the whole slot; otherwise only that entry is
  // erased and the change is noted.
  Value o = val_atome(q[k]);
  Value* c = nullptr;
  qel_res r = qel_cellule_slot(ctx, &o, s, &c);
  if (r != qel_res_ok) return r;
  i32 i = cherche_entree(c, q, k);
  if (i < 0) return qel_res_echec;
  Value* v = elt(*qel_arg(elt(*c, static_cast<u32>(i))), 0);
  if (journal && !est_repere(v)) {
    Value path = kFreeValue;
    r = liste_chemin(q, &path);
    if (r == qel_res_ok) r = qel_journal_note_slot(&path, s, kJournalSousRetrait, nullptr, 0, v);
    release_value(&path);
    if (r != qel_res_ok) return r;
  }
  if (taille(*c) > 1) {
    liste_efface(c, static_cast<u32>(i));
    return qel_note_changement(&o, s);
  }
  return qel_supprime_slot_charge(&o, s);
}

// Placeholder repair of Q's value: the first partner's real value goes back
// to Q[0], every partner's entry gets the placeholder.
void repare(qel_mot_contexte ctx, const Chemin& q, Value* s) {
  // The warning carries the path and the slot. A partner without the slot or without the entry is
  // skipped. The first non-placeholder value in Q order is copied into Q[0], or a free value if
  // none is found, and every other partner gets the placeholder. For example, a:placeholder and
  // b:7 become a:7 and b:placeholder.
  Value path = kFreeValue;
  if (liste_chemin(q, &path) == qel_res_ok)
    qel_signale_2_valeurs(kCatAvertissement, kMsgReparation, &path, s);
  release_value(&path);
  Value trouvee = kFreeValue;
  std::vector<Value*> cellules(q.size(), nullptr);
  for (size_t k = 0; k < q.size(); ++k) {
    Value o = val_atome(q[k]);
    Value* c = nullptr;
    if (qel_cellule_slot(ctx, &o, s, &c) != qel_res_ok) continue;
    i32 i = cherche_entree(c, q, k);
    if (i < 0) continue;
    cellules[k] = elt(*qel_arg(elt(*c, static_cast<u32>(i))), 0);
    if (est_libre(trouvee) && !est_repere(cellules[k])) copie_valeur(cellules[k], &trouvee);
  }
  for (size_t k = 0; k < q.size(); ++k) {
    if (!cellules[k]) continue;
    release_value(cellules[k]);
    if (k == 0)
      copie_valeur(&trouvee, cellules[k]);
    else
      *cellules[k] = *repere();
    Value o = val_atome(q[k]);
    qel_note_changement(&o, s);
  }
  release_value(&trouvee);
}

// The value lives in Q[0]'s entry. Finding the placeholder there triggers a repair, and the entry
// is then looked up again.
qel_res lit_chemin(qel_mot_contexte ctx, const Chemin& q, Value* s, Value* a) {
  Value* v = nullptr;
  qel_res r = cherche_valeur(ctx, q, s, &v);
  if (r != qel_res_ok) return r;
  if (est_repere(v)) {
    repare(ctx, q, s);
    r = cherche_valeur(ctx, q, s, &v);
    if (r != qel_res_ok) return r;
  }
  return qel_copie_vers(ctx, v, a);
}

// The journal note names the sorted path list. Partner entries are made only when Q[0]'s entry was
// new, and each new one holds the placeholder. A new [a,b,c] gives a:[v,b,c], b:[placeholder,a,c]
// and c:[placeholder,a,b]; existing partner entries are left as they are.
qel_res ecrit_chemin(qel_mot_contexte ctx, const Chemin& q, Value* s, Value* a) {
  Value* v = nullptr;
  u32 created = 0;
  qel_res r = trouve_ou_cree(q, 0, s, &v, &created);
  Value path = kFreeValue;
  if (r == qel_res_ok) r = liste_chemin(q, &path);
  if (r == qel_res_ok) r = ecrit_cellule(ctx, &path, s, v, created, a);
  release_value(&path);
  for (size_t k = 1; r == qel_res_ok && created && k < q.size(); ++k) {
    Value* pv = nullptr;
    u32 made = 0;
    r = trouve_ou_cree(q, k, s, &pv, &made);
    if (r == qel_res_ok && made) *pv = *repere();
  }
  return r;
}

// Success means Q[0] holds an entry. A placeholder there is repaired, and the answer stays
// qel_res_ok.
qel_res teste_chemin(qel_mot_contexte ctx, const Chemin& q, Value* s) {
  Value* v = nullptr;
  qel_res r = cherche_valeur(ctx, q, s, &v);
  if (r == qel_res_ok && est_repere(v)) repare(ctx, q, s);
  return r;
}

// Any result from Q[0] other than qel_res_ok or qel_res_echec stops here, before any partner is
// touched.
qel_res retire_chemin(qel_mot_contexte ctx, const Chemin& q, Value* s) {
  qel_res r = retire_de(ctx, q, 0, s, true);
  if (r != qel_res_ok && r != qel_res_echec) return r;
  // The partners' entries go even when the first object had lost its own
  // (nothing matched there answers 1 all the same), so that no partner keeps
  // an entry of a removed combination.
  r = qel_res_ok;
  // A partner without the entry (qel_res_echec) is ignored. The first other partner error becomes
  // the result, but the remaining partners are still processed.
  for (size_t k = 1; k < q.size(); ++k) {
    qel_res p = retire_de(ctx, q, k, s, false);
    if (r == qel_res_ok && p != qel_res_echec) r = p;
  }
  return r;
}

// ---- Relation queries ----

// The value of an answering entry: its element 0, or read through the path
// of its objects when it holds the placeholder.
qel_res valeur_entree(qel_mot_contexte ctx, const Value* v, const Chemin& objets, Value* s,
                      Value* out) {
  // A placeholder is read by sorting the entry's objects plus the answering object into Q and
  // using lit_chemin, which may repair. When Q[0] has no entry, out stays free and the code is
  // qel_res_ok.
  if (!est_repere(v)) return copie_valeur(v, out);
  Chemin q;
  Value path = kFreeValue;
  qel_res r = liste_chemin(objets, &path);
  if (r == qel_res_ok) r = trie_chemin(&path, &q);
  release_value(&path);
  if (r == qel_res_ok) r = lit_chemin(ctx, q, s, out);
  return r == qel_res_echec ? qel_res_ok : r;
}

// The unknown object of an entry against the sorted known objects K: false
// when the entry has a second mismatch.
bool inconnu(const Value* entry, const Chemin& k, u32* u) {
  // A single cursor over K works because entries keep their partners in the same sorted order as
  // K. For K=[b], the entry [v,b,d] gives u=d, and [v,a,b] gives u=a.
  size_t j = 0;
  bool found = false;
  for (u32 i = 1; i < taille(*entry); ++i) {
    const Value* e = qel_arg(elt(*entry, i));
    if (!est_atome(e)) return false;
    if (j < k.size() && e->data == k[j]) {
      ++j;
      continue;
    }
    if (found) return false;
    *u = e->data;
    found = true;
  }
  return found;
}

// One answering entry of o's list into X and Y.
qel_res repond(qel_mot_contexte ctx, const Value* entry, u32 o, const Chemin& autres, Value* x_val,
               Value* s, Value* x, Value* y) {
  // The answer's X element is appended before its value; valeur_entree sorts the object list
  // itself.
  qel_res r = liste_ajoute_copie(x, x_val);
  Chemin objets = autres;
  objets.push_back(o);
  Value v = kFreeValue;
  if (r == qel_res_ok) r = valeur_entree(ctx, elt(*entry, 0), objets, s, &v);
  if (r == qel_res_ok) r = liste_ajoute_prise(y, &v);
  release_value(&v);
  return r;
}

// n counts the whole query path, which is the object, the known objects and the result variable.
// For n==2 there are no known objects, so every entry with a partner answers: [v,b] gives X
// element b and [v,b,c] gives [b,c]. Otherwise only an entry of size n with exactly one partner
// outside K answers, with that partner as X.
qel_res requete_entrees(qel_mot_contexte ctx, const Value* list, u32 o, const Chemin& k, u32 n,
                        Value* s, Value* x, Value* y) {
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < taille(*list); ++i) {
    const Value* entry = qel_arg(elt(*list, i));
    if (taille(*entry) < 2) continue;
    if (n == 2) {
      Chemin autres;
      for (u32 j = 1; j < taille(*entry); ++j) autres.push_back(qel_arg(elt(*entry, j))->data);
      Value xv = kFreeValue;
      if (autres.size() == 1)
        xv = val_atome(autres[0]);
      else
        r = copie_valeur(entry, &xv), liste_efface(&xv, 0);
      if (r == qel_res_ok) r = repond(ctx, entry, o, autres, &xv, s, x, y);
      release_value(&xv);
      continue;
    }
    u32 u = 0;
    if (taille(*entry) != n || !inconnu(entry, k, &u)) continue;
    Chemin autres = k;
    autres.push_back(u);
    Value uv = val_atome(u);
    r = repond(ctx, entry, o, autres, &uv, s, x, y);
  }
  return r;
}

// The path is [o, k1, ..., X]. The known objects between o and X are sorted into K. If o has no
// slot (qel_res_echec), X and the argument are unified with empty lists. X and Y are parallel
// lists: the i-th value belongs to the i-th answer.
qel_res requete_chemin(qel_mot_contexte ctx, Value* path, Value* s, Value* a) {
  u32 n = taille(*path);
  Value* ov = qel_arg(elt(*path, 0));
  Value* rv = elt(*path, n - 1);
  if (!est_atome(ov)) return qel_res_mauvais_type;
  Chemin k;
  Value known = kFreeValue;
  qel_res r = make_list(kCtxEngine, &known, n - 2);
  for (u32 i = 1; r == qel_res_ok && i + 1 < n; ++i)
    r = copie_valeur(elt(*path, i), elt(known, i - 1));
  if (r == qel_res_ok) r = trie_chemin(&known, &k);
  release_value(&known);
  if (r != qel_res_ok) return r;
  Value* c = nullptr;
  Value x = kFreeValue, y = kFreeValue;
  r = qel_cellule_slot(ctx, ov, s, &c);
  qel_res rl = r == qel_res_echec ? qel_res_ok : r;
  if (rl == qel_res_ok) rl = qel_liste_vide(kCtxEngine, &x);
  if (rl == qel_res_ok) rl = qel_liste_vide(kCtxEngine, &y);
  if (rl == qel_res_ok && r == qel_res_ok) rl = requete_entrees(ctx, c, ov->data, k, n, s, &x, &y);
  if (rl == qel_res_ok) rl = unify(ctx, &x, qel_arg(rv));
  if (rl == qel_res_ok) rl = unify(ctx, &y, qel_arg(a));
  release_value(&x);
  release_value(&y);
  return rl;
}

// ---- Dispatch ----

qel_res sur_chemin(qel_mot_contexte ctx, Value* sel, Value* path, Value* s, Value* a) {
  // A query, a simple read and an install are decided before sorting, because a query path ends
  // with a variable that is not an atom. A simple read of a path always fails, and an install does
  // nothing.
  if (est_sel(sel, kObjSelRequete)) return requete_chemin(ctx, path, s, a);
  if (est_sel(sel, kObjSelLireSimple)) return qel_res_echec;
  if (est_sel(sel, kObjSelInstaller)) return qel_res_ok;
  Chemin q;
  qel_res r = trie_chemin(path, &q);
  if (r != qel_res_ok) return r;
  if (est_sel(sel, kObjSelLire)) return lit_chemin(ctx, q, s, a);
  if (est_sel(sel, kObjSelEcrire) || est_meme(sel, qel_selecteur_remplir()))
    return ecrit_chemin(ctx, q, s, a);
  if (est_sel(sel, kObjSelTester)) return teste_chemin(ctx, q, s);
  if (est_sel(sel, kObjSelRetirer)) return retire_chemin(ctx, q, s);
  return qel_res_mauvais_type;
}

// Both reads go to lit_seul; a fill is handled as a write; an unknown selector gives
// qel_res_mauvais_type.
qel_res sur_objet(qel_mot_contexte ctx, Value* sel, Value* o, Value* s, Value* a) {
  if (est_sel(sel, kObjSelLire) || est_sel(sel, kObjSelLireSimple)) return lit_seul(ctx, o, s, a);
  if (est_sel(sel, kObjSelRequete)) return requete_seul(ctx, o, s, a);
  if (est_sel(sel, kObjSelEcrire) || est_meme(sel, qel_selecteur_remplir()))
    return ecrit_seul(ctx, o, s, a);
  if (est_sel(sel, kObjSelTester)) return teste_seul(ctx, o, s);
  if (est_sel(sel, kObjSelRetirer)) return retire_seul(ctx, o, s);
  if (est_sel(sel, kObjSelInstaller)) return qel_res_ok;
  if (est_meme(sel, qel_selecteur_lecture_brute())) return lecture_brute(ctx, o, s, a);
  return qel_res_mauvais_type;
}

// ---- Entries of a destroyed object ----

bool slot_de_valeurs(u32 key) {
  // A slot is a stored-value slot when its method record's implementation is kObjImplValeurs.
  Value k = val_atome(key);
  MethodRecord* m = qel_enregistrement_methode(&k);
  return m && est_sel(&m->implementation, kObjImplValeurs);
}

// The combination of an entry held by object o, sorted.
bool combinaison(const Value* entry, u32 o, Chemin* q) {
  // The combination is rebuilt from o and the entry's partners. Each partner must be an atom
  // flagged kFlagInstance, otherwise the entry is skipped; the result is sorted like any path.
  if (taille(*entry) < 2) return false;
  Value path = kFreeValue;
  if (make_list(kCtxEngine, &path, taille(*entry)) != qel_res_ok) return false;
  *elt(path, 0) = val_atome(o);
  bool ok = true;
  for (u32 i = 1; ok && i < taille(*entry); ++i) {
    const Value* e = qel_arg(elt(*entry, i));
    ok = est_atome(e) && (objet(e)->flags & kFlagInstance);
    if (ok) *elt(path, i) = *e;
  }
  ok = ok && trie_chemin(&path, q) == qel_res_ok;
  release_value(&path);
  return ok;
}

}  // namespace

// Anything that is neither an object nor a path only succeeds on install. A list (empty, or one
// non-object element) fails a simple read, and everything else gives qel_res_mauvais_type. The
// last parameter is not used.
qel_res qel_valeurs_dispatcher(qel_mot_contexte ctx, Value* selector, Value* receiver0, Value* slot,
                               Value* argument, Value*) {
  Value* sel = qel_arg(selector);
  Value* s = qel_arg(slot);
  Value* r = qel_arg(receiver0);
  bool path = false;
  Value* o = objet_seul(r, &path);
  if (o) return sur_objet(ctx, sel, o, s, argument);
  if (path) return sur_chemin(ctx, sel, r, s, argument);
  if (est_sel(sel, kObjSelInstaller)) return qel_res_ok;
  return r->tag == qel_tag_liste && est_sel(sel, kObjSelLireSimple) ? qel_res_echec
                                                                    : qel_res_mauvais_type;
}

// This is the write without a selector, routed like the dispatcher: a single object goes to
// ecrit_seul, a path is sorted first.
qel_res qel_valeurs_ecrit(qel_mot_contexte ctx, Value* receiver, Value* slot, Value* value) {
  Value* r = qel_arg(receiver);
  bool path = false;
  Value* o = objet_seul(r, &path);
  if (o) return ecrit_seul(ctx, o, qel_arg(slot), value);
  if (!path) return qel_res_mauvais_type;
  Chemin q;
  qel_res res = trie_chemin(r, &q);
  return res == qel_res_ok ? ecrit_chemin(ctx, q, qel_arg(slot), value) : res;
}

// This is the removal without a selector, with the same routing as qel_valeurs_ecrit.
qel_res qel_valeurs_retire(qel_mot_contexte ctx, Value* receiver, Value* slot) {
  Value* r = qel_arg(receiver);
  bool path = false;
  Value* o = objet_seul(r, &path);
  if (o) return retire_seul(ctx, o, qel_arg(slot));
  if (!path) return qel_res_mauvais_type;
  Chemin q;
  qel_res res = trie_chemin(r, &q);
  return res == qel_res_ok ? retire_chemin(ctx, q, qel_arg(slot)) : res;
}

// The keys are copied, and the combinations gathered before any removal, because retire_chemin
// erases entries from this same list and may delete whole slots. After the first failure, no
// further combination is removed.
qel_res qel_valeurs_oublie_objet(const Value* object) {
  if (!est_atome(object) || !objet(object)->slot_keys) return qel_res_ok;
  u32 o = object->data;
  SlotKeyArray* ka = at<SlotKeyArray>(objet(object)->slot_keys);
  std::vector<u32> keys(ka->keys, ka->keys + ka->count);
  qel_res r = qel_res_ok;
  for (u32 key : keys) {
    if (!slot_de_valeurs(key)) continue;
    Value s = val_atome(key);
    std::vector<Chemin> combis;
    Value* c = nullptr;
    if (qel_get_slot(kCtxEngine, object, &s, &c) != qel_res_ok || c->tag != qel_tag_liste) continue;
    for (u32 i = 0; i < taille(*c); ++i) {
      Chemin q;
      if (combinaison(qel_arg(elt(*c, i)), o, &q)) combis.push_back(q);
    }
    for (const Chemin& q : combis)
      if (r == qel_res_ok) r = retire_chemin(kCtxEngine, q, &s);
  }
  return r;
}

// Passing null restores the default hook that answers qel_res_non_connecte.
void qel_installe_valeur_base(qel_valeur_base_fn fn) { g_valeur_base = fn ? fn : valeur_sans_base; }
