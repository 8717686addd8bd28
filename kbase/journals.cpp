// Change journals: the per-bank table, the notes, the commands, the replay
// and the printing.
#include "kbase/journals.h"

#include <array>
#include <vector>

#include "engine/interp/builtin_rows.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/stored_values.h"
#include "kbase/tracking.h"

namespace {

// Journal states.
constexpr u32 kEteint = 0;
// qel_journal_commande indexes kEtats by state, so Eteint, Arme and Enregistre must stay 0, 1 and
// 2. On arms a journal, record moves it from armed to recording, close and discard bring it back
// to armed, and off switches it off.
constexpr u32 kArme = 1;
constexpr u32 kEnregistre = 2;
// Directions of the saved group.
constexpr u32 kEnVigueur = 0;
// In force means only undo can replay the saved group; undone means only redo can.
constexpr u32 kDefait = 1;
// Entry kinds.
constexpr u32 kEntreeSlot = 1;
constexpr u32 kEntreeLienAjoute = 2;
constexpr u32 kEntreeLienRetire = 3;
constexpr u32 kEntreeCreation = 4;
constexpr u32 kEntreeDestruction = 5;
// Slot entry flags.
constexpr u32 kSansNouvelle = 0x1;
constexpr u32 kSansAncienne = 0x2;
// Object-atom cells of the commands, states, answers and directions.
constexpr u32 kObjRecord = 111;
constexpr u32 kObjClose = 112;
constexpr u32 kObjOn = 163;
constexpr u32 kObjOff = 164;
constexpr u32 kObjRejoue = 258;
constexpr u32 kObjDiscard = 259;
constexpr u32 kObjSansTable = 261;
constexpr u32 kObjUndo = 295;
constexpr u32 kObjRedo = 296;
constexpr i32 kMsgUndo = 1871;
constexpr i32 kMsgRedo = 1872;
// Printing: category and messages.
constexpr u32 kCatImpression = 10;
constexpr i32 kMsgSansTable = 1250;
constexpr i32 kMsgEteint = 1251;
constexpr i32 kMsgArme = 1252;
constexpr i32 kMsgEnregistre = 1253;
constexpr i32 kMsgNombre = 1254;
constexpr i32 kMsgSlot = 1255;
constexpr i32 kMsgAncienne = 1256;
constexpr i32 kMsgNouvelle = 1257;
constexpr i32 kMsgSansAncienne = 1258;
constexpr i32 kMsgSansNouvelle = 1259;
constexpr i32 kMsgLienAjoute = 1260;
constexpr i32 kMsgPositionR = 1261;
constexpr i32 kMsgPositionT = 1262;
constexpr i32 kMsgLienRetire = 1263;
constexpr i32 kMsgCreation = 1264;
constexpr i32 kMsgDestruction = 1265;
// A list object of exactly this many elements takes its bank from its second element (see
// banque_note).
constexpr u32 kLongueurLongue = 3;

// One entry; every Value is a copy owned by the entry. Slot entries use a
// (object), b (slot), nouvelle, ancienne and flags; link entries a (R), b (t),
// s, s2, pos_r and pos_t; object entries a (object) and b (model).
struct Entree {
  u32 kind = 0;
  Value a = kFreeValue;
  Value b = kFreeValue;
  u32 flags = 0;
  Value nouvelle = kFreeValue;
  Value ancienne = kFreeValue;
  Value s = kFreeValue;
  Value s2 = kFreeValue;
  // A link side whose position stays kJournalSansPosition is passed over when it is replayed.
  u32 pos_r = kJournalSansPosition;
  u32 pos_t = kJournalSansPosition;
};

// courante collects notes while recording. Close turns them into sauvee, the single group that
// undo and redo replay. a_sauvee is set only by a close that had notes, and cleared by decharge.
struct Journal {
  u32 etat = kEteint;
  u32 direction = kEnVigueur;
  std::vector<Entree> courante;
  std::vector<Entree> sauvee;
  bool a_sauvee = false;
};

// While g_table is false, notes return at once and the state query answers kObjSansTable. It
// becomes true on the first command atom and false again only in qel_reset_journaux.
bool g_table = false;
std::array<Journal, kJournalBanques> g_journaux;

void libere_entree(Entree* e) {
  // All six Values are released whatever the kind; fields a kind does not use keep their
  // kFreeValue default.
  for (Value* v : {&e->a, &e->b, &e->nouvelle, &e->ancienne, &e->s, &e->s2}) release_value(v);
}
void libere_liste(std::vector<Entree>* l) {
  // Entree has no destructor, so clear alone would not release the entries' Values.
  for (Entree& e : *l) libere_entree(&e);
  l->clear();
}

// taille gives 0 for a non-list, so loops over it do nothing; elt checks neither tag nor index.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
Value* elt(const Value& l, u32 i) { return cell(list_block(l)->cells[i]); }
bool est_cellule(const Value* v, u32 c) {
  return v->tag == qel_tag_atome && v->data == obj_atom(c)->data;
}

// Bank of an element of a list object: a list its second element, an atom
// its namespace number; *autre set for any other Value.
qel_res banque_element(const Value* v0, i32* bank, bool* autre) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  *autre = false;
  // A list of fewer than two elements falls through to the other-kind case.
  if (v->tag == qel_tag_liste && taille(*v) >= 2) {
    const Value* b = qel_arg(elt(*v, 1));
    *bank = static_cast<i32>(b->data);
    return qel_res_ok;
  }
  if (est_atome(v)) return qel_banque_objet(v, bank);
  *autre = true;
  return qel_res_ok;
}

// The bank of a note's object. lien: link and object notes (10 for an
// element of another kind, 11 for slot notes).
qel_res banque_note(const Value* o0, bool lien, i32* bank) {
  // An atom takes its namespace bank, and an empty list or a non-list fails. A list of
  // kLongueurLongue elements uses its second element, falling back to that element's raw data for
  // another kind. Any other list looks at its first element.
  const Value* o = qel_arg(const_cast<Value*>(o0));
  if (est_atome(o)) return qel_banque_objet(o, bank);
  if (o->tag != qel_tag_liste || taille(*o) == 0) return qel_res_mauvais_type;
  bool autre = false;
  if (taille(*o) == kLongueurLongue) {
    qel_res r = banque_element(elt(*o, 1), bank, &autre);
    if (autre) *bank = static_cast<i32>(qel_arg(elt(*o, 1))->data);
    return r;
  }
  qel_res r = banque_element(elt(*o, 0), bank, &autre);
  if (autre) return lien ? qel_res_mauvais_type : qel_res_mauvaise_sorte;
  return r;
}

// The journal that records notes of the bank, nullptr when none does.
Journal* enregistreur(i32 bank) {
  // Only a journal that is recording gets notes. A missing table or a bank outside
  // 0..kJournalBanques-1 gives nullptr, and the note callers then return without adding an entry.
  if (!g_table || bank < 0 || bank >= static_cast<i32>(kJournalBanques)) return nullptr;
  Journal* j = &g_journaux[static_cast<u32>(bank)];
  return j->etat == kEnregistre ? j : nullptr;
}

qel_res copie(const Value* src, Value* dst) {
  // A null source leaves dst at its kFreeValue and succeeds, as when the hook passes no new value.
  return src ? copie_valeur(qel_arg(const_cast<Value*>(src)), dst) : qel_res_ok;
}

// Fills a slot entry; *garde false when an unchanged write leaves none.
qel_res remplit_slot(Entree* e, u32 sub, const Value* n, u32 created, const Value* c, bool* garde) {
  *garde = true;
  // A created slot records only the new value, and a removal records only the old cell. Otherwise
  // both are kept, unless the new value compares with the old one with bind left at 0; then no
  // entry is kept.
  if (created == 1) {
    e->flags = kSansAncienne;
    return copie(n, &e->nouvelle);
  }
  if (sub == kJournalSousRetrait) {
    e->flags = kSansNouvelle;
    return copie(c, &e->ancienne);
  }
  // The new value is copied first because the comparison reads e->nouvelle; the caller releases it
  // if the entry is dropped.
  qel_res r = copie(n, &e->nouvelle);
  if (r != qel_res_ok) return r;
  u32 bind = 0;
  qel_res cmp = qel_compare_pour_unifier(kCtxEngine, &e->nouvelle, c, &bind);
  if (cmp == qel_res_ok && bind == 0) {
    *garde = false;
    return qel_res_ok;
  }
  return copie(c, &e->ancienne);
}

// The Entree is copied into the vector and its Values now belong to the journal, so callers do not
// release e after this.
void ajoute(Journal* j, Entree* e) { j->courante.push_back(*e); }

// ---- Replay ----

bool instance_vivante(const Value* v0) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  // An atom is live while kFlagInstance is set, which sort_instance clears. A list is checked by
  // qel_est_instance on a local copy.
  if (est_atome(v)) return objet(v)->flags & kFlagInstance;
  if (v->tag != qel_tag_liste) return false;
  Value x = *v;
  return qel_est_instance(kCtxEngine, &x) == qel_res_ok;
}

// An object still exists: an instance atom, a long instance in use, or a
// list of such instances.
bool toujours_la(const Value* v0) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (instance_vivante(v)) return true;
  // An empty list never counts as present.
  if (v->tag != qel_tag_liste || taille(*v) == 0) return false;
  for (u32 i = 0; i < taille(*v); ++i)
    if (!instance_vivante(elt(*v, i))) return false;
  return true;
}

// Objects a replay did not re-create because they exist again (made anew
// after the group): their other entries are passed over, so the replay does
// not write the group's values onto an object that is no longer the one
// recorded.
struct Rejeu {
  std::vector<u32> ecartes;
  bool ecarte(const Value* v0) const {
    const Value* v = qel_arg(const_cast<Value*>(v0));
    // A list is set aside when any of its elements, searched recursively, is a set-aside atom.
    if (v->tag == qel_tag_liste)
      for (u32 i = 0; i < taille(*v); ++i)
        if (ecarte(elt(*v, i))) return true;
    for (u32 a : ecartes)
      if (est_atome(v) && v->data == a) return true;
    return false;
  }
};

qel_res rejoue_slot(Entree* e, bool retirer, Value* valeur, const Rejeu& rj) {
  // Entries on objects that are gone or set aside are skipped as successes, so the rest of the
  // group still replays. retirer removes the slot on the side the entry lacks: kSansAncienne on
  // undo, kSansNouvelle on redo.
  if (!toujours_la(&e->a) || rj.ecarte(&e->a)) return qel_res_ok;
  if (retirer) return qel_valeurs_retire(kCtxEngine, &e->a, &e->b);
  return qel_valeurs_ecrit(kCtxEngine, &e->a, &e->b, valeur);
}

// Inserts y into x's list slot s at position p (appended beyond the end).
qel_res rejoue_ajout_lien(Value* x, Value* s, Value* y, u32 p) {
  // A free cell becomes a one-element list, a non-list cell is an error, and y is not added twice.
  // For a 3-element list, p up to 3 is inserted through qel_insere_element_liste and p 4 appends a
  // copy. The slot reference is released on every path.
  if (p == kJournalSansPosition) return qel_res_ok;
  SlotRef ref{};
  qel_res r = qel_reference_slot_ecriture(x, s, &ref);
  Value* c = r == qel_res_ok ? ref_cell(ref) : nullptr;
  if (r == qel_res_ok && !c) r = qel_res_pas_cellule;
  if (r == qel_res_ok) {
    if (est_libre(*c))
      r = qel_liste_1(kCtxEngine, c, y);
    else if (c->tag != qel_tag_liste)
      r = qel_res_mauvaise_sorte;
    else if (liste_index_atome(c, y->data) < 0)
      r = p <= taille(*c) ? qel_insere_element_liste(c, y, static_cast<i32>(p), 0)
                          : liste_ajoute_copie(c, y);
  }
  qel_libere_reference_slot(&ref);
  return r;
}

// Takes y out of x's list slot s; an emptied list removes the slot.
qel_res rejoue_retrait_lien(Value* x, Value* s, Value* y, u32 p) {
  if (p == kJournalSansPosition) return qel_res_ok;
  Value* c = nullptr;
  // A missing slot or an absent y is not an error. The change is reported after any removal, even
  // when nothing was taken out.
  if (qel_get_slot(kCtxEngine, x, s, &c) != qel_res_ok) return qel_res_ok;
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  i32 i = liste_index_atome(c, y->data);
  if (i >= 0) liste_efface(c, static_cast<u32>(i));
  if (taille(*c) == 0) qel_supprime_slot(x, s, 0);
  return qel_note_changement(x, s);
}

qel_res lie(Entree* e, bool ajout) {
  // a's slot s gains or loses b at pos_r, then b's slot s2 gains or loses a at pos_t. The second
  // side is skipped when the first fails.
  if (ajout) {
    qel_res r = rejoue_ajout_lien(&e->a, &e->s, &e->b, e->pos_r);
    return r == qel_res_ok ? rejoue_ajout_lien(&e->b, &e->s2, &e->a, e->pos_t) : r;
  }
  qel_res r = rejoue_retrait_lien(&e->a, &e->s, &e->b, e->pos_r);
  return r == qel_res_ok ? rejoue_retrait_lien(&e->b, &e->s2, &e->a, e->pos_t) : r;
}

qel_res detruit(Entree* e) {
  // The destroy result is ignored, so the replay goes on whatever it returns.
  qel_detruit_objet(&e->a, 1, 1);
  return qel_res_ok;
}

qel_res recree(Entree* e, Rejeu* rj) {
  Value* o = qel_arg(&e->a);
  // An object that exists already is not made again; an atom one goes into rj, so the group's
  // later entries on it are skipped. A list is re-created as a long instance of model b, an atom
  // by instantiating the model.
  if (toujours_la(o)) {
    if (est_atome(o)) rj->ecartes.push_back(o->data);
    return qel_res_ok;
  }
  if (o->tag == qel_tag_liste) return qel_cree_instance_longue(o, &e->b);
  return qel_instancie_modele(kCtxEngine, o, &e->b, 0);
}

qel_res rejoue_entree(Entree* e, bool undo, Rejeu* rj) {
  // Undo plays an entry backwards: a slot gets its old side, an added link is removed and a
  // creation is destroyed. Redo plays it as recorded. Unknown kinds are ignored.
  switch (e->kind) {
    case kEntreeSlot:
      if (undo) return rejoue_slot(e, e->flags & kSansAncienne, &e->ancienne, *rj);
      return rejoue_slot(e, e->flags & kSansNouvelle, &e->nouvelle, *rj);
    case kEntreeLienAjoute:
      return lie(e, !undo);
    case kEntreeLienRetire:
      return lie(e, undo);
    case kEntreeCreation:
      return undo ? detruit(e) : recree(e, rj);
    case kEntreeDestruction:
      return undo ? recree(e, rj) : detruit(e);
    default:
      return qel_res_ok;
  }
}

qel_res rejoue_groupe(Journal* j, bool undo) {
  Rejeu rj;
  std::vector<Entree>& l = j->sauvee;
  qel_res r = qel_res_ok;
  // Undo walks from the last entry to the first, so later changes are reversed before earlier
  // ones; a group of 3 is visited 2, 1, 0. The first failure stops the walk.
  for (size_t i = 0; r == qel_res_ok && i < l.size(); ++i)
    r = rejoue_entree(&l[undo ? l.size() - 1 - i : i], undo, &rj);
  return r;
}

// ---- Commands ----

void cree_table() {
  if (g_table) return;
  // The journals are reset only when the table is first made, and later calls keep them.
  for (Journal& j : g_journaux) j = Journal{};
  g_table = true;
}

void decharge(Journal* j) {
  libere_liste(&j->courante);
  libere_liste(&j->sauvee);
  j->a_sauvee = false;
}

qel_res commande(Journal* j, const Value* x) {
  if (est_cellule(x, kObjOn)) {
    // decharge must come first, because overwriting with Journal{} drops the vectors without
    // releasing their Values.
    decharge(j);
    *j = Journal{};
    j->etat = kArme;
  } else if (est_cellule(x, kObjOff)) {
    decharge(j);
    j->etat = kEteint;
  } else if (est_cellule(x, kObjRecord)) {
    // Record takes effect only from the armed state.
    if (j->etat == kArme) j->etat = kEnregistre;
  } else if (est_cellule(x, kObjClose)) {
    // A close with no current notes changes nothing, so the previous saved group survives.
    if (j->etat != kEteint && !j->courante.empty()) {
      // The old group is released before the swap, which leaves courante empty for the next group.
      libere_liste(&j->sauvee);
      j->sauvee.swap(j->courante);
      j->a_sauvee = true;
      j->etat = kArme;
      j->direction = kEnVigueur;
    }
  } else if (est_cellule(x, kObjDiscard)) {
    // Discard drops the current notes and leaves the saved group untouched.
    if (j->etat != kEteint) {
      libere_liste(&j->courante);
      j->etat = kArme;
    }
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// The bank argument: free is 0; 10 for another kind, 23 beyond the table.
qel_res banque_arg(Value* v, u32* bank) {
  const Value* b = qel_arg(v);
  if (est_libre(*b)) {
    *bank = 0;
    return qel_res_ok;
  }
  if (b->tag != qel_tag_entier) return qel_res_mauvais_type;
  i32 n = static_cast<i32>(b->data);
  if (n < 0 || n >= static_cast<i32>(kJournalBanques)) return qel_res_hors_index;
  *bank = static_cast<u32>(n);
  return qel_res_ok;
}

// ---- Printing ----

void affiche_entree(const Entree& e) {
  // Slot entries print slot and object, then the new and the old side, or a message for a missing
  // side. Link entries print both slots, both objects and both positions cast to i32. Object
  // entries print object and model.
  switch (e.kind) {
    case kEntreeSlot:
      qel_signale_2_valeurs(kCatImpression, kMsgSlot, &e.b, &e.a);
      if (e.flags & kSansNouvelle)
        qel_signale(kCatImpression, kMsgSansNouvelle);
      else
        report_message(kCatImpression, kMsgNouvelle, &e.nouvelle);
      if (e.flags & kSansAncienne)
        qel_signale(kCatImpression, kMsgSansAncienne);
      else
        report_message(kCatImpression, kMsgAncienne, &e.ancienne);
      return;
    case kEntreeLienAjoute:
    case kEntreeLienRetire:
      qel_signale_4_valeurs(kCatImpression,
                            e.kind == kEntreeLienAjoute ? kMsgLienAjoute : kMsgLienRetire, &e.s,
                            &e.s2, &e.a, &e.b);
      qel_signale_long(kCatImpression, kMsgPositionR, static_cast<i32>(e.pos_r));
      qel_signale_long(kCatImpression, kMsgPositionT, static_cast<i32>(e.pos_t));
      return;
    default:
      qel_signale_2_valeurs(kCatImpression,
                            e.kind == kEntreeCreation ? kMsgCreation : kMsgDestruction, &e.a, &e.b);
  }
}

}  // namespace

qel_res qel_journal_note_slot(const Value* object, const Value* slot, u32 sub,
                              const Value* new_value, u32 created, const Value* old_cell) {
  // Slot notes use banque_note without lien, so an odd first list element gives
  // qel_res_mauvaise_sorte. With no recording journal, the call returns ok and adds nothing. A
  // partly built entry is released on failure or when remplit_slot drops it.
  if (!g_table) return qel_res_ok;
  i32 bank = 0;
  qel_res r = banque_note(object, false, &bank);
  Journal* j = r == qel_res_ok ? enregistreur(bank) : nullptr;
  if (!j) return r;
  Entree e{};
  e.kind = kEntreeSlot;
  bool garde = true;
  r = copie(object, &e.a);
  if (r == qel_res_ok) r = copie(slot, &e.b);
  if (r == qel_res_ok) r = remplit_slot(&e, sub, new_value, created, old_cell, &garde);
  if (r != qel_res_ok || !garde) {
    libere_entree(&e);
    return r;
  }
  ajoute(j, &e);
  return qel_res_ok;
}

qel_res qel_journal_note_lien(u32 mode, const Value* r0, const Value* t, u32 pos_r, const Value* s,
                              u32 pos_t, const Value* s2) {
  if (!g_table) return qel_res_ok;
  i32 bank = 0;
  // The bank comes from r0 alone. Any mode other than kJournalAjout is recorded as a removed link.
  qel_res r = banque_note(r0, true, &bank);
  Journal* j = r == qel_res_ok ? enregistreur(bank) : nullptr;
  if (!j) return r;
  Entree e{};
  e.kind = mode == kJournalAjout ? kEntreeLienAjoute : kEntreeLienRetire;
  e.pos_r = pos_r;
  e.pos_t = pos_t;
  r = copie(r0, &e.a);
  if (r == qel_res_ok) r = copie(t, &e.b);
  if (r == qel_res_ok) r = copie(s, &e.s);
  if (r == qel_res_ok) r = copie(s2, &e.s2);
  if (r != qel_res_ok) {
    libere_entree(&e);
    return r;
  }
  ajoute(j, &e);
  return qel_res_ok;
}

qel_res qel_journal_note_objet(u32 mode, const Value* object, const Value* model) {
  if (!g_table) return qel_res_ok;
  i32 bank = 0;
  qel_res r = banque_note(object, true, &bank);
  Journal* j = r == qel_res_ok ? enregistreur(bank) : nullptr;
  if (!j) return r;
  Entree e{};
  // Any mode other than kJournalAjout records a destruction, and key-as-model is stored in b for
  // re-creation.
  e.kind = mode == kJournalAjout ? kEntreeCreation : kEntreeDestruction;
  r = copie(object, &e.a);
  if (r == qel_res_ok) r = copie(model, &e.b);
  if (r != qel_res_ok) {
    libere_entree(&e);
    return r;
  }
  ajoute(j, &e);
  return qel_res_ok;
}

qel_res qel_journal_crochet(const Value* object, const Value* key, u32 kind, const Value* value,
                            i32) {
  // A slot deletion is noted as a removal with value as the old cell. A creation reaches
  // qel_note_creation only when its note succeeded. Other kinds and the last argument are ignored.
  switch (kind) {
    case kJournalSuppressionSlot:
      return qel_journal_note_slot(object, key, kJournalSousRetrait, nullptr, 0, value);
    case kJournalCreation: {
      qel_res r = qel_journal_note_objet(kJournalAjout, object, key);
      return r == qel_res_ok ? qel_note_creation(object) : r;
    }
    case kJournalDestruction:
      return qel_journal_note_objet(kJournalRetrait, object, key);
    default:
      return qel_res_ok;
  }
}

void qel_journal_avant_destruction(const Value* object) {
  i32 bank = 0;
  // Each slot is noted as removed. When this runs ahead of the destruction note, undo, walking
  // backwards, re-creates the object before these entries put its slots back.
  if (!g_table || !est_atome(object) || qel_banque_objet(object, &bank) != qel_res_ok ||
      !enregistreur(bank) || !objet(object)->slot_keys)
    return;
  SlotKeyArray* ka = at<SlotKeyArray>(objet(object)->slot_keys);
  // The keys are copied out, so the loop does not walk the object's key block while notes are
  // added.
  std::vector<u32> keys(ka->keys, ka->keys + ka->count);
  for (u32 key : keys) {
    Value k = val_atome(key);
    Value* c = nullptr;
    if (qel_get_slot(kCtxEngine, object, &k, &c) == qel_res_ok)
      qel_journal_note_slot(object, &k, kJournalSousRetrait, nullptr, 0, c);
  }
}

qel_res qel_journal_commande(qel_mot_contexte ctx, Value* bank0, Value* command) {
  u32 bank = 0;
  qel_res r = banque_arg(bank0, &bank);
  if (r != qel_res_ok) return r;
  Value* x = qel_arg(command);
  // A free command is a query bound to the state cell, or kObjSansTable before any table exists,
  // and it never creates the table. Any atom creates the table first, so even an unknown atom
  // leaves it made.
  if (est_libre(*x)) {
    u32 c = kObjSansTable;
    if (g_table) {
      constexpr u32 kEtats[] = {kObjOff, kObjOn, kObjRecord};
      c = kEtats[g_journaux[bank].etat];
    }
    return unify(ctx, obj_atom(c), x);
  }
  if (!est_atome(x)) return qel_res_mauvais_type;
  cree_table();
  return commande(&g_journaux[bank], x);
}

qel_res qel_journal_affiche(qel_mot_contexte, Value* bank0) {
  u32 bank = 0;
  // A bad bank argument prints nothing and still succeeds. Only the saved group is printed, not
  // the notes being recorded.
  if (banque_arg(bank0, &bank) != qel_res_ok) return qel_res_ok;
  if (!g_table) {
    qel_signale(kCatImpression, kMsgSansTable);
    return qel_res_ok;
  }
  const Journal& j = g_journaux[bank];
  i32 b = static_cast<i32>(bank);
  if (j.etat == kEteint) {
    qel_signale_entier(kCatImpression, kMsgEteint, b);
    return qel_res_ok;
  }
  qel_signale_entier(kCatImpression, j.etat == kArme ? kMsgArme : kMsgEnregistre, b);
  qel_signale_entier(kCatImpression, kMsgNombre, static_cast<i32>(j.sauvee.size()));
  for (const Entree& e : j.sauvee) affiche_entree(e);
  return qel_res_ok;
}

qel_res qel_journal_rejoue(qel_mot_contexte ctx, Value* bank0, Value* direction, Value* result) {
  bool rejoue = false;
  qel_res r = qel_res_ok;
  // Without a table, nothing is checked and the result is the discard cell.
  if (g_table) {
    u32 bank = 0;
    r = banque_arg(bank0, &bank);
    if (r != qel_res_ok) return r;
    const Value* d = qel_arg(direction);
    bool undo = est_cellule(d, kObjUndo);
    if (!undo && !est_cellule(d, kObjRedo)) return qel_res_mauvais_type;
    Journal* j = &g_journaux[bank];
    // A recording journal first drops its current notes and returns to armed.
    if (j->etat == kEnregistre) commande(j, obj_atom(kObjDiscard));
    // After a close, undo replays and sets kDefait. A second undo finds the direction undone and
    // binds the discard cell, and redo then replays forwards. The direction flips before the
    // replay, so a failed replay still counts as done.
    bool sens = undo ? j->direction == kEnVigueur : j->direction == kDefait;
    if (j->etat == kArme && j->a_sauvee && sens) {
      j->direction = undo ? kDefait : kEnVigueur;
      rejoue = !j->sauvee.empty();
      r = rejoue_groupe(j, undo);
    }
  }
  if (r != qel_res_ok) return r;
  return unify(ctx, obj_atom(rejoue ? kObjRejoue : kObjDiscard), result);
}

qel_res qel_journaux_demarrent(qel_mot_contexte) {
  if (!g_table) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (Journal& j : g_journaux)
    if (r == qel_res_ok && j.etat == kArme) r = commande(&j, obj_atom(kObjRecord));
  return r;
}

qel_res qel_journaux_ferment(qel_mot_contexte) {
  if (!g_table) return qel_res_ok;
  for (Journal& j : g_journaux)
    if (j.etat == kEnregistre) commande(&j, obj_atom(kObjClose));
  return qel_res_ok;
}

namespace {

// The journal built-ins: the first three are registered in a chain, the last
// two whatever came before.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<qel_journal_commande, 2>(1868), qel_ligne<qel_journal_affiche, 1>(1869),
    qel_ligne<qel_journal_rejoue, 3>(1870),   qel_ligne<qel_journaux_demarrent, 0>(2266),
    qel_ligne<qel_journaux_ferment, 0>(2267),
};
// The first rows of kLignes go to qel_enregistre_lignes as one call, so reordering the rows
// changes which ones are chained.
constexpr size_t kLignesEnChaine = 3;

}  // namespace

qel_res qel_enregistre_journaux() {
  // The undo and redo atoms are interned before any row is registered; a failure there registers
  // no built-ins.
  qel_res r = intern_message_atom(obj_atom(kObjUndo), kMsgUndo);
  if (r == qel_res_ok) r = intern_message_atom(obj_atom(kObjRedo), kMsgRedo);
  if (r != qel_res_ok) return r;
  const std::span<const BuiltinRow> lignes(kLignes);
  qel_enregistre_lignes(lignes.first(kLignesEnChaine));
  for (const BuiltinRow& l : lignes.subspan(kLignesEnChaine)) qel_enregistre_ligne(l);
  return qel_res_ok;
}

void qel_reset_journaux() {
  // The engine memory the entries' Values lived in is gone: they are dropped,
  // not released.
  for (Journal& j : g_journaux) j = Journal{};
  // From here, notes are ignored until a command atom makes the table again.
  g_table = false;
}
