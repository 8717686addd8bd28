// Member queries, model descriptions and per-bank counters.
#include "kbase/member_queries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/seams.h"

namespace {

// The installed criteria comparison. While it is null, qel_kb_compare_criteres answers
// qel_res_non_disponible and every sort in this file fails with that code.
qel_compare_criteres_fn g_compare = nullptr;

constexpr i32 kCourtMax = 32001;  // a short counter from this value on turns long
// decrit fills five lists. l[0] and l[1] hold value and procedure slots whose entry marks them
// single, l[2] holds link slots, and l[3] and l[4] hold the other value and procedure slots
// without duplicates.
constexpr u32 kListesDescription = 5;
// An attachment entry must have at least four elements: the slot at index 0 and the single-value
// mark at index 3. classe_slots skips shorter entries.
constexpr u32 kEntreeAttachement = 4;
constexpr u32 kSorteTableBase = 40;  // object-atom cell: kind of a database-backed class

// Answers 0 for any value that is not a list, so loops over a free or atom value run zero times.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
Value* elt(const Value& l, u32 i) { return qel_arg(cell(list_block(l)->cells[i])); }
bool est_cellule(const Value* v, u32 obj_cell) {
  return est_atome(v) && v->data == obj_atom(obj_cell)->data;
}

// A bank argument: free is bank 0, a short integer gives the bank.
qel_res banque_arg(Value* v0, i32* bank) {
  Value* v = qel_arg(v0);
  if (est_libre(*v)) {
    *bank = 0;
    return qel_res_ok;
  }
  if (v->tag != qel_tag_entier) return qel_res_mauvais_type;
  *bank = static_cast<i32>(static_cast<int16_t>(v->data));
  return qel_res_ok;
}

// ---- Sorting ----

qel_res fusionne(std::vector<Value>* v, std::vector<Value>* tmp, size_t s, size_t e,
                 Value* criteria) {
  // Sorts the half-open range [s, e) by merging. A range of 0 or 1 elements is already sorted.
  if (e - s < 2) return qel_res_ok;
  size_t m = s + (e - s) / 2;
  qel_res r = fusionne(v, tmp, s, m, criteria);
  if (r == qel_res_ok) r = fusionne(v, tmp, m, e, criteria);
  size_t i = s, j = m, k = s;
  while (r == qel_res_ok && i < m && j < e) {
    i32 order = 0;
    // The right element is taken only when order > 0, so equal members keep their left-first order
    // and the sort is stable. A failing comparison stops the merge before the copy back, so v
    // keeps the same Values.
    r = qel_kb_compare_criteres(&(*v)[i], &(*v)[j], criteria, &order, 0);
    (*tmp)[k++] = order > 0 ? (*v)[j++] : (*v)[i++];
  }
  if (r != qel_res_ok) return r;
  while (i < m) (*tmp)[k++] = (*v)[i++];
  while (j < e) (*tmp)[k++] = (*v)[j++];
  for (size_t x = s; x < e; ++x) (*v)[x] = (*tmp)[x];
  return qel_res_ok;
}

// ---- Counters ----

// The counter slot's list grown to hold element bank: 0 without the slot.
qel_res element_compteur(const Value* model, u32 n, Value** out) {
  Value* c = nullptr;
  // A model without the counter slot gives qel_res_echec (0). A free slot first becomes an empty
  // list.
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c) != qel_res_ok)
    return qel_res_echec;
  if (est_libre(*c)) {
    qel_res r = qel_liste_vide(kCtxEngine, c);
    if (r != qel_res_ok) return r;
  }
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  // Grows the list so that index n exists. For example, a list of 2 elements with n = 4 grows by 4
  // + 1 - 2 = 3, to 5 elements.
  if (taille(*c) <= n) {
    qel_res r = liste_agrandit(c, n + 1 - taille(*c));
    if (r != qel_res_ok) return r;
  }
  *out = elt(*c, n);
  return qel_res_ok;
}

// The value v of a counter element and its advance in mode 0.
qel_res avance(Value* e, u32 mode, i32* v) {
  // An unused element reports 1. In naming mode it stores 2, the next value. In read mode it
  // stores 1 without consuming anything.
  if (est_libre(*e)) {
    *v = 1;
    *e = val_entier(mode == kCompteurNomme ? 2 : 1);
    return qel_res_ok;
  }
  if (e->tag != qel_tag_entier && e->tag != qel_tag_long) return qel_res_mauvais_type;
  *v = e->tag == qel_tag_entier ? static_cast<int16_t>(e->data) : static_cast<i32>(e->data);
  if (mode != kCompteurNomme) return qel_res_ok;
  // Refuses the step that would overflow the 32-bit value.
  if (*v == INT32_MAX) return qel_res_hors_limite;
  *e = (e->tag == qel_tag_entier && *v < kCourtMax) ? val_entier(*v + 1) : val_long(*v + 1);
  return qel_res_ok;
}

qel_res nomme(const char* prefix, i32 bank, i32 v, Value* out) {
  char name[kAtomNameBuffer];
  // The name is one byte bank + 1, then the prefix, then v in decimal. With bank 0, prefix "p" and
  // v 7, that is byte 1 followed by "p7". snprintf returns the untruncated length, so the check
  // below also catches names cut short by the buffer.
  int n = std::snprintf(name, sizeof name, "%c%s%d", static_cast<char>(bank + 1), prefix, v);
  if (n < 0 || static_cast<size_t>(n) > kMaxAtomName + 1) return qel_res_trop_long;
  Value atom = kFreeValue;
  qel_res r = intern_atom(kCtxEngine, &atom, name);
  return r == qel_res_ok ? unify(kCtxEngine, &atom, out) : r;
}

// ---- Sorting the members of a bank ----

// The comparison of 165: free none, an atom or native routine kept.
qel_res lit_comparaison(Value* c, bool* present) {
  *present = !est_libre(*c);
  // Free means no comparison. A list is accepted here because instances_modele treats it as
  // conditions, not as a sort.
  if (!*present || est_atome(c) || c->tag == qel_tag_pointeur || c->tag == qel_tag_liste)
    return qel_res_ok;
  return qel_res_mauvais_type;
}
qel_res lit_criteres(Value* c, bool* present) {
  *present = false;
  // A free value or an empty list means no criteria.
  if (est_libre(*c) || (c->tag == qel_tag_liste && taille(*c) == 0)) return qel_res_ok;
  if (c->tag != qel_tag_liste && !est_atome(c) && c->tag != qel_tag_pointeur)
    return qel_res_mauvais_type;
  *present = true;
  return qel_res_ok;
}

qel_res par_la_base(qel_mot_contexte ctx, Value* model, Value* order, Value* comparison,
                    Value* criteria, i32 bank, Value* out, bool* taken) {
  *taken = false;
  u32 cle = qel_odbc_atome_connexion();
  // The database path is tried only when a connection atom exists, the database answers connected,
  // and the model has a slot under that atom. Otherwise *taken stays false and the members are
  // read from memory.
  if (!cle || qel_odbc_connecte() != qel_res_ok) return qel_res_ok;
  Value k = val_atome(cle);
  Value* conn = nullptr;
  if (qel_get_slot(ctx, model, &k, &conn) != qel_res_ok) return qel_res_ok;
  *taken = true;
  Value c = *conn;
  // When no comparison is given, the order is passed in its place.
  return qel_odbc_select_instances(ctx, &c, model, est_libre(*comparison) ? order : comparison,
                                   criteria, bank, out);
}

// A list comparison holds groups of [path, operator, value] conditions: the
// members become those the groups select in the mode the order atom names. A
// free order selects by some group wholly true, the groups joined by "or" and
// their conditions by "and" as the database path writes them.
qel_res selectionne(Value* members, Value* order, Value* conditions) {
  // A free order defaults to the predefined mode kPredefModeUnGroupe.
  Value mode = est_libre(*order) ? *predef(kPredefModeUnGroupe) : *order;
  Value kept = kFreeValue;
  qel_res r = qel_filtre_conditions(members, &kept, &mode, conditions);
  // The original member list is released and replaced even when filtering fails, so the caller
  // always releases exactly one list.
  release_value(members);
  *members = kept;
  return r;
}

qel_res trie_en_memoire(std::vector<Value>* v, Value* order, Value* comparison, bool cmp,
                        Value* criteria, bool crit) {
  qel_res r = qel_res_ok;
  if (cmp) {
    // Both sorts are stable, so the criteria sort done last becomes the primary key. The
    // comparison order, reversed when the order is the reverse-order atom, only breaks ties among
    // members the criteria find equal.
    r = qel_trie_valeurs(v, comparison);
    if (r == qel_res_ok && est_atome(order) && order->data == predef(kPredefOrdreInverse)->data)
      std::reverse(v->begin(), v->end());
  }
  return r == qel_res_ok && crit ? qel_trie_valeurs(v, criteria) : r;
}

// ---- Describing a model ----

struct Description {
  Value l[kListesDescription];
};

qel_res range(Value* list, const Value* s, bool unique) {
  // With unique set, an atom already in the list is not added again. Otherwise a copy is always
  // appended.
  for (u32 i = 0; unique && i < taille(*list); ++i)
    if (est_atome(elt(*list, i)) && elt(*list, i)->data == s->data) return qel_res_ok;
  return liste_ajoute_copie(list, s);
}

// Files each attachment entry's slot by its implementation.
qel_res classe_slots(const Value* model, Description* d) {
  Value* att = nullptr;
  // A model with no attachment slot, or a non-list one, files nothing and succeeds.
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjModeleMethode), &att) != qel_res_ok)
    return qel_res_ok;
  if (att->tag != qel_tag_liste) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < taille(*att); ++i) {
    Value* e = elt(*att, i);
    // A single entry that is not a list aborts the whole classification.
    if (e->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
    if (taille(*e) < kEntreeAttachement) continue;
    Value* s = elt(*e, 0);
    MethodRecord* rec = qel_enregistrement_methode(s);
    if (!rec) continue;
    // Only the short integer 1 at index 3 counts as single. Entries without a method record, or
    // with another implementation, are skipped.
    bool un = elt(*e, 3)->tag == qel_tag_entier && elt(*e, 3)->data == 1;
    if (est_cellule(&rec->implementation, kObjImplValeurs))
      r = un ? range(&d->l[0], s, false) : range(&d->l[3], s, true);
    else if (est_cellule(&rec->implementation, kObjImplProcedure))
      r = un ? range(&d->l[1], s, false) : range(&d->l[4], s, true);
    else if (est_cellule(&rec->implementation, kObjImplLiens))
      r = range(&d->l[2], s, false);
  }
  return r;
}

// The leading members of bank 0 that are models or database-backed classes.
qel_res sous_modeles(qel_mot_contexte ctx, const Value* model, Value* sub) {
  Value* members = nullptr;
  qel_res r = qel_liste_instances_banque(ctx, model, 0, &members);
  // A failure to list the bank is treated as having no sub-models.
  if (r != qel_res_ok) return qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < taille(*members); ++i) {
    Value* m = elt(*members, i);
    // Stops at the first member that is neither a model nor a table, so only the leading run of
    // such members is collected.
    if (!est_atome(m) || !(objet(m)->flags & (kFlagModele | kFlagTable))) break;
    r = liste_ajoute_copie(sub, m);
  }
  return r;
}

qel_res decrit(qel_mot_contexte ctx, Value* model0, Value* parent, Value* kind, Value* sub,
               Description* d) {
  Value* model = qel_arg(model0);
  if (!est_atome(model)) return qel_res_mauvais_type;
  u32 f = objet(model)->flags;
  qel_res r = qel_res_ok;
  // A model reports its parent, plus the long-option atom or the model-kind atom as its kind. A
  // table reports cell 40. Any other object fails with qel_res_echec before any output is touched.
  if (f & kFlagModele) {
    r = qel_modele_parent(ctx, model, qel_arg(parent));
    Value k = *predef((f & kFlagLong) ? kPredefOptionLong : kPredefSorteModele);
    if (r == qel_res_ok) r = unify(ctx, &k, qel_arg(kind));
  } else if (f & kFlagTable) {
    r = unify(ctx, obj_atom(kSorteTableBase), qel_arg(kind));
  } else {
    return qel_res_echec;
  }
  if (r == qel_res_ok) r = qel_liste_vide(ctx, sub);
  for (Value& l : d->l)
    if (r == qel_res_ok) r = qel_liste_vide(ctx, &l);
  // Only models that are neither long nor tables look for sub-models, and slots are classified
  // only when none are found. Tables get their first three lists from the kbase hook instead.
  bool ordinaire = (f & kFlagModele) && !(f & (kFlagLong | kFlagTable));
  if (r == qel_res_ok && ordinaire) r = sous_modeles(ctx, model, sub);
  if (r == qel_res_ok && taille(*sub) == 0 && (f & kFlagModele)) r = classe_slots(model, d);
  if (r == qel_res_ok && (f & kFlagTable))
    r = qel_crochets_kbase()->table_liste_slots(model, &d->l[0], &d->l[1], &d->l[2]);
  return r;
}

void libere(Value* sub, Description* d) {
  // Called on every path, whether decrit succeeded or not, so the partly filled lists are still
  // released.
  release_value(sub);
  for (Value& l : d->l) release_value(&l);
}

}  // namespace

void qel_installe_compare_criteres(qel_compare_criteres_fn fn) { g_compare = fn; }

qel_res qel_kb_compare_criteres(Value* a, Value* b, Value* criteria, i32* order, u32 three_way) {
  *order = 0;
  return g_compare ? g_compare(a, b, criteria, order, three_way) : qel_res_non_disponible;
}

qel_res qel_trie_valeurs(std::vector<Value>* values, Value* criteria) {
  std::vector<Value> tmp(values->size());
  return fusionne(values, &tmp, 0, values->size(), criteria);
}

qel_res qel_compteur_banque(u32 mode, const Value* model, const char* prefix, Value* out,
                            i32 bank) {
  if (!est_atome(model) || (objet(model)->flags & kFlagLong) || bank < 0)
    return qel_res_mauvais_type;
  Value* e = nullptr;
  qel_res r = element_compteur(model, static_cast<u32>(bank), &e);
  if (r != qel_res_ok) return r;
  // avant keeps the element as it was, so a failed naming can undo the advance.
  Value avant = *e;
  i32 v = 0;
  r = avance(e, mode, &v);
  if (r != qel_res_ok) return r;
  // Read mode reports the value as a long integer, whatever form it is stored in.
  if (mode != kCompteurNomme) return qel_unifie_long(kCtxEngine, out, v);
  r = nomme(prefix, bank, v, out);
  // A name that cannot be made does not consume the value.
  if (r != qel_res_ok) *e = avant;
  return r;
}

qel_res qel_fixe_table_banque(qel_mot_contexte, Value* model0, Value* n0, Value* value0) {
  Value* model = qel_arg(model0);
  Value* n = qel_arg(n0);
  Value* value = qel_arg(value0);
  if (!est_atome(model) || n->tag != qel_tag_entier) return qel_res_mauvais_type;
  // The index is the short integer's payload read as signed 16 bits; a negative index is refused.
  i32 k = static_cast<int16_t>(n->data);
  if (k < 0) return qel_res_mauvais_type;
  if (value->tag != qel_tag_entier && value->tag != qel_tag_long) return qel_res_mauvais_type;
  Value* e = nullptr;
  qel_res r = element_compteur(model, static_cast<u32>(k), &e);
  if (r != qel_res_ok) return r;
  // The old element is released before the new value takes its place.
  release_value(e);
  *e = *value;
  return qel_res_ok;
}

qel_res qel_instances_modele(qel_mot_contexte ctx, Value* model0, Value* bank0, Value* order0,
                             Value* comparison0, Value* criteria0, Value* out) {
  Value* model = qel_arg(model0);
  Value* order = qel_arg(order0);
  Value* comparison = qel_arg(comparison0);
  Value* criteria = qel_arg(criteria0);
  i32 bank = 0;
  bool cmp = false, crit = false, taken = false;
  qel_res r = banque_arg(bank0, &bank);
  if (r == qel_res_ok) r = lit_comparaison(comparison, &cmp);
  if (r == qel_res_ok) r = lit_criteres(criteria, &crit);
  if (r == qel_res_ok && !est_atome(model)) r = qel_res_mauvais_type;
  // Argument errors are reported before the database is tried. When the database takes the query,
  // its result is final.
  if (r == qel_res_ok)
    r = par_la_base(ctx, model, order, comparison, criteria, bank, qel_arg(out), &taken);
  if (r != qel_res_ok || taken) return r;
  Value members = kFreeValue;
  r = qel_instances_banque(ctx, model, bank, &members);
  if (r == qel_res_ok && cmp && comparison->tag == qel_tag_liste) {
    r = selectionne(&members, order, comparison);
    // A list comparison has now been used as a filter, so cmp is cleared to keep it out of the
    // sort.
    cmp = false;
  }
  std::vector<Value> v;
  for (u32 i = 0; r == qel_res_ok && i < taille(members); ++i) v.push_back(*elt(members, i));
  // With fewer than two members there is nothing to order, so no comparison is called even if none
  // is installed.
  if (r == qel_res_ok && (cmp || crit) && v.size() > 1)
    r = trie_en_memoire(&v, order, comparison, cmp, criteria, crit);
  Value sorted = kFreeValue;
  if (r == qel_res_ok) r = qel_liste_vide(ctx, &sorted);
  for (const Value& m : v)
    if (r == qel_res_ok) r = liste_ajoute_copie(&sorted, &m);
  if (r == qel_res_ok) r = unify(ctx, &sorted, qel_arg(out));
  // Both lists are released on every path; out receives its own value through unify.
  release_value(&sorted);
  release_value(&members);
  return r;
}

qel_res qel_decrit_modele(qel_mot_contexte ctx, Value* model, Value* parent, Value* sub,
                          Value* kind, Value* l1, Value* l2, Value* l3, Value* l4, Value* l5) {
  Value s = kFreeValue;
  Description d{};
  for (Value& l : d.l) l = kFreeValue;
  // decrit leaves any unset outputs free, and the unifications below stop at the first failure.
  qel_res r = decrit(ctx, model, parent, kind, &s, &d);
  Value* outs[kListesDescription] = {l1, l2, l3, l4, l5};
  if (r == qel_res_ok) r = unify(ctx, &s, qel_arg(sub));
  for (u32 i = 0; r == qel_res_ok && i < kListesDescription; ++i)
    r = unify(ctx, &d.l[i], qel_arg(outs[i]));
  libere(&s, &d);
  return r;
}

qel_res qel_decrit_modele_court(qel_mot_contexte ctx, Value* model, Value* parent, Value* sub,
                                Value* kind, Value* la, Value* lb) {
  Value s = kFreeValue;
  Description d{};
  for (Value& l : d.l) l = kFreeValue;
  qel_res r = decrit(ctx, model, parent, kind, &s, &d);
  // The short form appends l[1] to l[0]. la is the single value slots followed by the single
  // procedure slots, lb is the link slots, and l[3] and l[4] are not reported.
  for (u32 i = 0; r == qel_res_ok && i < taille(d.l[1]); ++i)
    r = liste_ajoute_copie(&d.l[0], elt(d.l[1], i));
  if (r == qel_res_ok) r = unify(ctx, &s, qel_arg(sub));
  if (r == qel_res_ok) r = unify(ctx, &d.l[0], qel_arg(la));
  if (r == qel_res_ok) r = unify(ctx, &d.l[2], qel_arg(lb));
  libere(&s, &d);
  return r;
}
