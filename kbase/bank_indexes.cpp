// Bank indexes: building, keeping in step, repositioning, listing and
// searching.
#include "kbase/bank_indexes.h"

#include <algorithm>
#include <cmath>

#include "engine/memory/allocator.h"
#include "engine/memory/handles.h"
#include "engine/text/messages.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/clock.h"
#include "kbase/bank_records.h"
#include "kbase/member_queries.h"
#include "kbase/models.h"
#include "kbase/seams.h"

namespace {

constexpr u32 kElementsEntree = 3;
constexpr u32 kElementsLongue = 3;
constexpr u32 kMaxListe = 8000;
constexpr i32 kMaxPosition = 32767;
constexpr u32 kOctetsEntree = sizeof(u32);
constexpr u32 kPasProgression = 100;     // comparisons between progress checks
constexpr u32 kDelaiProgression = 1000;  // ms between progress reports
constexpr i32 kCategorieBanques = 10;
constexpr i32 kMsgProgression = 1152;

u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
Value* elt(const Value& l, u32 i) { return qel_arg(cell(list_block(l)->cells[i])); }
bool est_cellule(const Value* v, u32 obj_cell) {
  return est_atome(v) && v->data == obj_atom(obj_cell)->data;
}
bool est_longue(const Value* model) { return objet(model)->flags & kFlagLong; }

qel_res entier_arg(Value* v0, i32* n) {
  Value* v = qel_arg(v0);
  if (est_libre(*v)) {
    *n = 0;
    return qel_res_ok;
  }
  if (v->tag == qel_tag_entier)
    *n = static_cast<int16_t>(v->data);
  else if (v->tag == qel_tag_long)
    *n = static_cast<i32>(v->data);
  else
    return qel_res_mauvais_type;
  return *n < 0 ? qel_res_mauvais_type : qel_res_ok;
}

// ---- Storage ----

// The two storage shapes have a handle kind each: a block read as a paged
// array (or the reverse) would be followed to wild addresses, so a number of
// the other shape is refused like a forged one.
u32 sorte(bool longue) { return longue ? kHandleIndexLongue : kHandleIndexBanque; }

qel_res cible(const Value* storage, bool longue, u32* target) {
  if (storage->tag != qel_tag_long) return qel_res_mauvaise_sorte;
  return qel_handle_cible(storage->data, sorte(longue), target) == qel_res_ok
             ? qel_res_ok
             : qel_res_mauvaise_sorte;
}

u32* mot_ordinaire(u32 block, u32 i) { return at<u32>(block) + i; }
u32* mot_long(u32 array, u32 i) { return at<u32>(qel_element_tableau(array, i)); }

// The entries of a storage; n is the member count of an ordinary model.
qel_res lit_stockage(const Value* storage, bool longue, u32 n, std::vector<u32>* out) {
  u32 t = 0;
  qel_res r = cible(storage, longue, &t);
  if (r != qel_res_ok) return r;
  if (longue)
    n = at<PagedArrayHeader>(t)->count;
  else if (qel_capacite_bloc(t) < n * kOctetsEntree)
    return qel_res_mauvaise_sorte;
  out->resize(n);
  for (u32 i = 0; i < n; ++i) (*out)[i] = longue ? *mot_long(t, i) : *mot_ordinaire(t, i);
  return qel_res_ok;
}

void libere_stockage(Value* storage, bool longue) {
  u32 t = 0;
  if (cible(storage, longue, &t) == qel_res_ok) {
    if (longue)
      qel_libere_tableau_pages(t);
    else
      block_free(t);
    qel_handle_libere(storage->data, sorte(longue));
  }
  *storage = kFreeValue;
}

// Resizes the storage to n entries (made when free), keeping the first ones.
qel_res dimensionne(Value* storage, bool longue, u32 n) {
  u32 t = 0;
  if (cible(storage, longue, &t) != qel_res_ok) {
    *storage = kFreeValue;
    qel_res r = longue ? qel_cree_tableau_pages(&t, kOctetsEntree, n)
                       : block_alloc(&t, kOctetsEntree, static_cast<i32>(n), 0);
    u32 h = 0;
    if (r == qel_res_ok) r = qel_handle_cree(sorte(longue), t, &h);
    if (r == qel_res_ok)
      *storage = val_long(static_cast<i32>(h));
    else if (t)
      longue ? qel_libere_tableau_pages(t) : block_free(t);
    return r;
  }
  qel_res r = longue ? qel_redimensionne_tableau_pages(&t, n)
                     : block_realloc(&t, kOctetsEntree, static_cast<i32>(n), 0);
  qel_handle_deplace(storage->data, sorte(longue), t);
  return r;
}

qel_res ecrit_stockage(Value* storage, bool longue, const std::vector<u32>& v) {
  qel_res r = dimensionne(storage, longue, static_cast<u32>(v.size()));
  u32 t = 0;
  if (r == qel_res_ok) r = cible(storage, longue, &t);
  for (u32 i = 0; r == qel_res_ok && i < v.size(); ++i)
    *(longue ? mot_long(t, i) : mot_ordinaire(t, i)) = v[i];
  return r;
}

// ---- Members ----

// A bank's members as an index sees them: the member atoms of an ordinary
// model (a snapshot), the long instances [model, bank, record] built on
// demand for a long-instance model.
struct Membres {
  Value model = kFreeValue;
  i32 bank = 0;
  bool longue = false;
  std::vector<Value> atomes;
  Value paire[2] = {kFreeValue, kFreeValue};
  // The sort's progress (long-instance models): comparisons made, the
  // expected count n log2 n, and the tick count of the last report.
  u32 comparaisons = 0;
  i32 attendues = 0;
  u32 dernier_tic = 0;
  ~Membres() {
    release_value(&paire[0]);
    release_value(&paire[1]);
  }
};

qel_res prepare(const Value* model, i32 bank, Membres* m) {
  m->model = *model;
  m->bank = bank;
  m->longue = est_longue(model);
  if (m->longue) {
    qel_res r = qel_res_ok;
    for (Value& p : m->paire) {
      if (r == qel_res_ok) r = make_list(kCtxEngine, &p, kElementsLongue);
      if (r != qel_res_ok) continue;
      *elt(p, 0) = *model;
      *elt(p, 1) = val_entier(bank);
      *elt(p, 2) = val_long(0);
    }
    return r;
  }
  Value* list = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, model, bank, &list) != qel_res_ok) return qel_res_ok;
  for (u32 i = 0; i < taille(*list); ++i) m->atomes.push_back(*elt(*list, i));
  return qel_res_ok;
}

// The member behind an entry, in one of two work places.
Value* membre(Membres* m, u32 entry, u32 place) {
  if (!m->longue) return entry < m->atomes.size() ? &m->atomes[entry] : nullptr;
  *elt(m->paire[place], 2) = val_long(static_cast<i32>(entry));
  return &m->paire[place];
}

// A long sort reports its progress every 100 comparisons once more than a
// second passed since it began or since the last report (a tick count that
// went backwards counts as passed): message 10/1152 is built with [done,
// half the expected count, the expected count]; the text is not kept.
void progression(Membres* m) {
  if (!m->longue || ++m->comparaisons % kPasProgression != 0) return;
  const u32 now = host_clock().ticks();
  if (now >= m->dernier_tic && now - m->dernier_tic <= kDelaiProgression) return;
  m->dernier_tic = now;
  Value l = kFreeValue;
  if (make_list(kCtxEngine, &l, 3) != qel_res_ok) return;
  *elt(l, 0) = val_long(static_cast<i32>(m->comparaisons));
  *elt(l, 1) = val_long(m->attendues / 2);
  *elt(l, 2) = val_long(m->attendues);
  char text[kMessageBuffer];
  qel_message_text_with_value(kCategorieBanques, kMsgProgression, &l, text);
  release_value(&l);
}

void debut_progression(Membres* m, size_t n) {
  m->comparaisons = 0;
  m->dernier_tic = host_clock().ticks();
  m->attendues =
      n > 1 ? static_cast<i32>(static_cast<double>(n) * std::log10(n) / std::log10(2.0)) : 0;
}

// The order of two entries by the criteria (1 after, 0 equal, -1 before).
qel_res ordre(Membres* m, Value* criteria, u32 a, u32 b, i32* order) {
  progression(m);
  Value* x = membre(m, a, 0);
  Value* y = membre(m, b, 1);
  if (!x || !y) return qel_res_mauvaise_sorte;
  return qel_kb_compare_criteres(x, y, criteria, order, 1);
}

// The record numbers in use in a long-instance model's bank, in order.
qel_res enregistrements(const Value* model, i32 bank, std::vector<u32>* out) {
  i32 count = 0;
  qel_nb_instances_longues(model, bank, &count);
  Value* members = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &members) != qel_res_ok ||
      members->tag != qel_tag_liste || static_cast<u32>(bank) >= taille(*members))
    return qel_res_ok;
  u32 array = 0;
  if (qel_tableau_long(elt(*members, static_cast<u32>(bank)), &array) != qel_res_ok)
    return qel_res_ok;
  u32 n = at<PagedArrayHeader>(array)->count;
  for (u32 i = 0; i < n; ++i)
    if (at<LongInstanceRecord>(qel_element_tableau(array, i))->state & kLongEnUsage)
      out->push_back(i);
  return out->size() > static_cast<size_t>(count) ? qel_res_mauvaise_sorte : qel_res_ok;
}

qel_res construction_initiale(Membres* m, std::vector<u32>* v) {
  v->clear();
  if (m->longue) return enregistrements(&m->model, m->bank, v);
  for (u32 i = 0; i < m->atomes.size(); ++i) v->push_back(i);
  return qel_res_ok;
}

// Stable top-down merge sort of entries by the criteria.
qel_res trie(Membres* m, Value* criteria, std::vector<u32>* v, std::vector<u32>* tmp, size_t s,
             size_t e) {
  if (e - s < 2) return qel_res_ok;
  size_t mid = s + (e - s) / 2;
  qel_res r = trie(m, criteria, v, tmp, s, mid);
  if (r == qel_res_ok) r = trie(m, criteria, v, tmp, mid, e);
  size_t i = s, j = mid, k = s;
  while (r == qel_res_ok && i < mid && j < e) {
    i32 o = 0;
    r = ordre(m, criteria, (*v)[i], (*v)[j], &o);
    (*tmp)[k++] = o > 0 ? (*v)[j++] : (*v)[i++];
  }
  if (r != qel_res_ok) return r;
  while (i < mid) (*tmp)[k++] = (*v)[i++];
  while (j < e) (*tmp)[k++] = (*v)[j++];
  std::copy(tmp->begin() + static_cast<long>(s), tmp->begin() + static_cast<long>(e),
            v->begin() + static_cast<long>(s));
  return qel_res_ok;
}

// True when the bank still holds the members the build started from.
bool banque_inchangee(const Membres& m) {
  Membres now;
  if (prepare(&m.model, m.bank, &now) != qel_res_ok) return false;
  if (!m.longue)
    return now.atomes.size() == m.atomes.size() &&
           std::equal(m.atomes.begin(), m.atomes.end(), now.atomes.begin(),
                      [](const Value& a, const Value& b) { return a.data == b.data; });
  return true;
}

// ---- The index slot ----

// The bank's entry list; create adds the slot, grows the list and makes a
// free element the empty list. 0 without slot or element (not created).
qel_res liste_banque(const Value* model, i32 bank, bool create, Value** out) {
  Value* slot = nullptr;
  u32 created = 0;
  qel_res r = create ? qel_set_slot(model, obj_atom(kObjIndexBanque), &slot, 1, &created)
                     : qel_get_slot(kCtxEngine, model, obj_atom(kObjIndexBanque), &slot);
  if (r != qel_res_ok) return r;
  if (create && est_libre(*slot)) r = qel_liste_vide(kCtxEngine, slot);
  if (r == qel_res_ok && slot->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  if (r != qel_res_ok) return r;
  if (static_cast<u32>(bank) >= taille(*slot)) {
    if (!create) return qel_res_mauvais_type;
    r = liste_agrandit(slot, static_cast<u32>(bank) + 1 - taille(*slot));
    if (r != qel_res_ok) return r;
  }
  Value* e = elt(*slot, static_cast<u32>(bank));
  if (create && est_libre(*e)) r = qel_liste_vide(kCtxEngine, e);
  if (r == qel_res_ok && !est_libre(*e) && e->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  *out = e;
  return r;
}

qel_res verifie_entrees(const Value* list) {
  for (u32 i = 0; i < taille(*list); ++i)
    if (taille(*elt(*list, i)) != kElementsEntree) return qel_res_mauvaise_sorte;
  return qel_res_ok;
}

// The entry of the key: the last one (last) or the first; -1 when none.
i32 entree_de(const Value* list, const Value* key, bool last) {
  i32 found = -1;
  for (u32 i = 0; i < taille(*list); ++i) {
    const Value* k = elt(*elt(*list, i), 0);
    if (!est_atome(k) || k->data != key->data) continue;
    found = static_cast<i32>(i);
    if (!last) break;
  }
  return found;
}

Value* criteres(Value* entry) { return elt(*entry, 1); }
Value* stockage(Value* entry) { return elt(*entry, 2); }

// The entry of the key in the bank (the last one, as built-in 1759 uses),
// looked up again after anything that may have run rules.
Value* entree_cle(const Value* model, i32 bank, u32 key, bool last) {
  Value* list = nullptr;
  if (liste_banque(model, bank, false, &list) != qel_res_ok || est_libre(*list)) return nullptr;
  if (verifie_entrees(list) != qel_res_ok) return nullptr;
  Value k = val_atome(key);
  i32 e = entree_de(list, &k, last);
  return e >= 0 ? elt(*list, static_cast<u32>(e)) : nullptr;
}

// Builds the storage of the key's entry, sorted or not.
qel_res construit(const Value* model, i32 bank, u32 key, bool sorted) {
  Membres m;
  std::vector<u32> v;
  qel_res r = prepare(model, bank, &m);
  if (r == qel_res_ok) r = construction_initiale(&m, &v);
  if (r != qel_res_ok) return r;
  Value* entry = entree_cle(model, bank, key, true);
  if (!entry) return qel_res_mauvaise_sorte;
  if (sorted) {
    // The criteria are copied: a criteria procedure may rewrite the entry.
    Value crit = kFreeValue;
    std::vector<u32> tmp(v.size());
    r = copie_valeur(criteres(entry), &crit);
    debut_progression(&m, v.size());
    if (r == qel_res_ok) r = trie(&m, &crit, &v, &tmp, 0, v.size());
    release_value(&crit);
    if (r != qel_res_ok) return r;
    // A criteria procedure that changed the bank leaves positions that no
    // longer match the member list: the index is rebuilt unsorted and the
    // build reports it.
    if (!banque_inchangee(m)) {
      Membres now;
      prepare(model, bank, &now);
      construction_initiale(&now, &v);
      r = qel_res_mauvaise_sorte;
    }
    entry = entree_cle(model, bank, key, true);
    if (!entry) return qel_res_mauvaise_sorte;
  }
  qel_res w = ecrit_stockage(stockage(entry), m.longue, v);
  return r == qel_res_ok ? w : r;
}

// The number of entries an ordinary model's storage holds.
u32 nombre_membres(const Value* model, i32 bank) {
  Value* list = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, model, bank, &list) != qel_res_ok) return 0;
  return taille(*list);
}

// The entry (position or record number) of an instance.
qel_res entree_instance(const Value* model, const Value* instance, i32 bank, i32* e) {
  if (est_longue(model)) {
    const Value* rec = elt(*instance, 2);
    *e = static_cast<i32>(rec->data);
    return qel_res_ok;
  }
  Value* list = nullptr;
  qel_res r = qel_liste_instances_banque(kCtxEngine, model, bank, &list);
  *e = r == qel_res_ok ? liste_index_atome(list, instance->data) : -1;
  return r;
}

// ---- Repositioning ----

// The place p after which the instance goes, in [s, e].
qel_res place(Membres* m, Value* crit, const std::vector<u32>& v, u32 x, i32 s, i32 e, i32* p) {
  i32 o = 0;
  while (e - s >= 2) {
    i32 mid = (s + e) / 2;
    qel_res r = ordre(m, crit, x, v[static_cast<u32>(mid)], &o);
    if (r != qel_res_ok) return r;
    if (o <= 0)
      e = mid;
    else
      s = mid;
  }
  qel_res r = ordre(m, crit, v[static_cast<u32>(s)], x, &o);
  if (r != qel_res_ok) return r;
  if (o >= 0) {
    *p = s - 1;
    return qel_res_ok;
  }
  if (e == s) {
    *p = s;
    return qel_res_ok;
  }
  r = ordre(m, crit, v[static_cast<u32>(e)], x, &o);
  *p = o >= 0 ? s : e;
  return r;
}

// The range in which entry i must be placed; false when it is in place.
qel_res hors_place(Membres* m, Value* crit, const std::vector<u32>& v, i32 i, i32* s, i32* e,
                   bool* moved) {
  i32 n = static_cast<i32>(v.size());
  i32 c1 = 0, c2 = 0;
  *moved = false;
  if (i == 0 || i == n - 1) {
    qel_res r = i == 0
                    ? ordre(m, crit, v[0], v[1], &c1)
                    : ordre(m, crit, v[static_cast<u32>(n - 2)], v[static_cast<u32>(n - 1)], &c1);
    *moved = c1 > 0;
    *s = i == 0 ? 1 : 0;
    *e = i == 0 ? n - 1 : n - 2;
    return r;
  }
  qel_res r = ordre(m, crit, v[static_cast<u32>(i - 1)], v[static_cast<u32>(i)], &c1);
  if (r == qel_res_ok) r = ordre(m, crit, v[static_cast<u32>(i + 1)], v[static_cast<u32>(i)], &c2);
  if (r != qel_res_ok || c1 == 0 || c1 != c2) return r;
  *moved = true;
  *s = c1 > 0 ? 0 : i + 1;
  *e = c1 > 0 ? i - 1 : n - 1;
  return qel_res_ok;
}

qel_res repositionne(const Value* model, i32 bank, u32 key, i32 x) {
  bool longue = est_longue(model);
  Value* entry = entree_cle(model, bank, key, false);
  if (!entry) return qel_res_mauvaise_sorte;
  std::vector<u32> v;
  qel_res r = lit_stockage(stockage(entry), longue, nombre_membres(model, bank), &v);
  if (r != qel_res_ok || v.size() < 2) return r;
  auto it = std::find(v.begin(), v.end(), static_cast<u32>(x));
  if (it == v.end()) return qel_res_mauvaise_sorte;
  i32 i = static_cast<i32>(it - v.begin());
  Membres m;
  Value crit = kFreeValue;
  r = prepare(model, bank, &m);
  if (r == qel_res_ok) r = copie_valeur(criteres(entry), &crit);
  i32 s = 0, e = 0, p = 0;
  bool moved = false;
  if (r == qel_res_ok) r = hors_place(&m, &crit, v, i, &s, &e, &moved);
  if (r == qel_res_ok && moved) r = place(&m, &crit, v, static_cast<u32>(x), s, e, &p);
  release_value(&crit);
  if (r != qel_res_ok || !moved) return r;
  // The comparisons may have run rules that changed the index: the move is
  // made only on the entries it was computed for.
  std::vector<u32> now;
  entry = entree_cle(model, bank, key, false);
  if (!entry ||
      lit_stockage(stockage(entry), longue, nombre_membres(model, bank), &now) != qel_res_ok ||
      now != v)
    return qel_res_mauvaise_sorte;
  v.erase(v.begin() + i);
  i32 to = p >= i ? p : p + 1;
  v.insert(v.begin() + to, static_cast<u32>(x));
  return ecrit_stockage(stockage(entry), longue, v);
}

// ---- Searching ----

// The entries of an index read in place, one at a time: the storage is
// looked up again at each read, so that a comparator that changes the bank
// or the index meets a checked refusal (11), never a stale address.
struct Vue {
  Value storage;
  bool longue;
  const Value* model;
  i32 bank;
  u32 n;
  qel_res lit(i32 i, u32* e) const {
    u32 t = 0;
    if (i < 0 || cible(&storage, longue, &t) != qel_res_ok) return qel_res_mauvaise_sorte;
    u32 k = static_cast<u32>(i);
    if (longue ? k >= at<PagedArrayHeader>(t)->count
               : k >= nombre_membres(model, bank) || (k + 1) * kOctetsEntree > qel_capacite_bloc(t))
      return qel_res_mauvaise_sorte;
    *e = longue ? *mot_long(t, k) : *mot_ordinaire(t, k);
    return qel_res_ok;
  }
};

struct Recherche {
  Membres* m;
  Value* value;
  Value* comparator;
};

// -1 the member sorts before the value, 0 matches, 1 sorts after: the
// member at index position i.
qel_res compare_membre(Recherche* q, const Vue& v, i32 i, i32* o) {
  u32 entry = 0;
  if (v.lit(i, &entry) != qel_res_ok) return qel_res_mauvaise_sorte;
  Value* x = membre(q->m, entry, 0);
  if (!x) return qel_res_mauvaise_sorte;
  Value answer = kFreeValue;
  qel_res r = qel_res_mauvais_type;
  if (est_atome(q->comparator)) {
    Value* args[3] = {q->value, x, &answer};
    r = qel_lance_procedure(kCtxEngine, q->comparator, args, 3);
  } else if (q->comparator->tag == qel_tag_pointeur) {
    auto fn =
        qel_native_fn<qel_res(Value*, Value*, Value*)>(q->comparator->data, kNativeComparison);
    r = fn ? fn(q->value, x, &answer) : qel_res_mauvais_type;
  }
  Value* a = qel_arg(&answer);
  if (r == qel_res_ok) {
    i32 sens = q->m->longue ? -1 : 1;
    if (est_atome(a) && a->data == predef(kPredefEgal)->data)
      *o = 0;
    else if (est_atome(a) && a->data == predef(kPredefPlusGrand)->data)
      *o = sens;
    else if (est_atome(a) && a->data == predef(kPredefPlusPetit)->data)
      *o = -sens;
    else
      r = qel_res_echec;
  }
  release_value(&answer);
  return r;
}

// Binary search: *hit the index of a match, or -1 and *pos the place after
// which the value would go. The range shrinks at every step, whatever the
// comparator answers.
qel_res cherche(Recherche* q, const Vue& v, i32* hit, i32* pos) {
  *hit = -1;
  *pos = -1;
  if (v.n == 0) return qel_res_ok;
  i32 s = 0, e = static_cast<i32>(v.n) - 1, o = 0;
  while (e - s >= 2) {
    i32 mid = (s + e) / 2;
    qel_res r = compare_membre(q, v, mid, &o);
    if (r != qel_res_ok) return r;
    if (o == 0) {
      *hit = mid;
      return qel_res_ok;
    }
    if (o > 0)
      e = mid;
    else
      s = mid;
  }
  qel_res r = compare_membre(q, v, s, &o);
  if (r != qel_res_ok || o == 0) {
    *hit = s;
    return r;
  }
  if (o > 0 || e == s) {
    *pos = o > 0 ? s - 1 : s;
    return qel_res_ok;
  }
  r = compare_membre(q, v, e, &o);
  if (r == qel_res_ok && o == 0)
    *hit = e;
  else
    *pos = o > 0 ? s : e;
  return r;
}

// The run of matches around a hit: [*lo, *hi].
qel_res etend(Recherche* q, const Vue& v, i32 hit, i32* lo, i32* hi) {
  i32 o = 0;
  qel_res r = qel_res_ok;
  for (*lo = hit; r == qel_res_ok && *lo > 0; --*lo) {
    r = compare_membre(q, v, *lo - 1, &o);
    if (r != qel_res_ok || o != 0) break;
  }
  for (*hi = hit; r == qel_res_ok && *hi + 1 < static_cast<i32>(v.n); ++*hi) {
    r = compare_membre(q, v, *hi + 1, &o);
    if (r != qel_res_ok || o != 0) break;
  }
  return r;
}

// The members behind entries [from, from + n), at most 8000; record numbers
// instead of long instances when records is set.
qel_res liste_membres(Membres* m, const std::vector<u32>& v, size_t from, size_t n, bool records,
                      Value* out) {
  qel_res r = qel_liste_vide(kCtxEngine, out);
  for (size_t i = from; r == qel_res_ok && i < from + n && i - from < kMaxListe; ++i) {
    Value rec = val_long(static_cast<i32>(v[i]));
    Value* x = m->longue && records ? &rec : membre(m, v[i], 0);
    r = x ? liste_ajoute_copie(out, x) : qel_res_mauvaise_sorte;
  }
  return r;
}

// The index entry list of 1767 and 164: 0 or 10 without it as each says.
qel_res entrees_lecture(const Value* model, i32 bank, Value** list) {
  qel_res r = liste_banque(model, bank, false, list);
  if (r == qel_res_ok && est_libre(**list)) r = qel_res_echec;
  return r == qel_res_ok ? verifie_entrees(*list) : r;
}

qel_res mode_de(const Value* mode, u32* out) {
  for (u32 c : {kObjIndexTrie, kObjIndexNonTrie, kObjIndexSiChange, kObjIndexRetire})
    if (est_cellule(mode, c)) {
      *out = c;
      return qel_res_ok;
    }
  return qel_res_mauvais_type;
}

qel_res applique_mode(const Value* model, i32 bank, Value* list, i32 k, u32 mode, Value* crit) {
  Value* entry = elt(*list, static_cast<u32>(k));
  if (mode == kObjIndexSiChange && qel_egalite_termes(kCtxEngine, criteres(entry), crit) == 1)
    return qel_res_ok;
  release_value(criteres(entry));
  qel_res r = copie_valeur(crit, criteres(entry));
  libere_stockage(stockage(entry), est_longue(model));
  if (r != qel_res_ok) return r;
  if (mode == kObjIndexRetire) {
    liste_efface(list, static_cast<u32>(k));
    return qel_res_ok;
  }
  return construit(model, bank, elt(*entry, 0)->data, mode != kObjIndexNonTrie);
}

qel_res nouvelle_entree(const Value* model, i32 bank, Value* list, Value* key, u32 mode,
                        Value* crit) {
  Value entry = kFreeValue;
  qel_res r = make_list(kCtxEngine, &entry, kElementsEntree);
  if (r == qel_res_ok) {
    *elt(entry, 0) = *key;
    r = copie_valeur(crit, elt(entry, 1));
  }
  if (r == qel_res_ok) r = liste_ajoute_prise(list, &entry);
  release_value(&entry);
  if (r != qel_res_ok) return r;
  return construit(model, bank, key->data, mode != kObjIndexNonTrie);
}

}  // namespace

qel_res qel_index_banque(qel_mot_contexte, Value* model0, Value* bank0, Value* key0, Value* mode0,
                         Value* criteria) {
  Value* model = qel_arg(model0);
  Value* key = qel_arg(key0);
  Value* modev = qel_arg(mode0);
  if (!est_atome(model) || !est_atome(key) || !est_atome(modev)) return qel_res_mauvais_type;
  if (!(objet(model)->flags & kFlagModele)) return qel_res_pas_modele;
  objet(model)->flags |= kFlagIndexBanque;
  i32 bank = 0;
  u32 mode = 0;
  qel_res r = entier_arg(bank0, &bank);
  if (r == qel_res_ok) r = mode_de(modev, &mode);
  Value crit = kFreeValue;
  if (r == qel_res_ok) r = copie_valeur(qel_arg(criteria), &crit);
  Value* list = nullptr;
  if (r == qel_res_ok) r = liste_banque(model, bank, true, &list);
  if (r == qel_res_ok) r = verifie_entrees(list);
  if (r == qel_res_ok) {
    i32 k = entree_de(list, key, true);
    if (k >= 0)
      r = applique_mode(model, bank, list, k, mode, &crit);
    else if (mode != kObjIndexRetire)
      r = nouvelle_entree(model, bank, list, key, mode, &crit);
  }
  release_value(&crit);
  return r;
}

qel_res qel_construit_index(qel_mot_contexte, Value* instance0, Value* key0) {
  Value* instance = qel_arg(instance0);
  Value* key = qel_arg(key0);
  u32 m = 0;
  i32 bank = 0;
  qel_res r = qel_modele_objet(instance, &m);
  if (r == qel_res_ok) r = qel_banque_objet(instance, &bank);
  if (r != qel_res_ok) return r;
  Value model = val_atome(m);
  if (!(objet(&model)->flags & kFlagIndexBanque)) return qel_res_ok;
  if (!est_libre(*key) && !est_atome(key)) return qel_res_mauvais_type;
  Value* list = nullptr;
  r = liste_banque(&model, bank, false, &list);
  if (r == qel_res_echec) return qel_res_mauvais_type;
  if (r == qel_res_ok && est_libre(*list)) return qel_res_ok;
  if (r == qel_res_ok) r = verifie_entrees(list);
  i32 x = -1;
  if (r == qel_res_ok) r = entree_instance(&model, instance, bank, &x);
  if (r != qel_res_ok) return r;
  if (x < 0) return qel_res_mauvaise_sorte;
  // The keys are taken first: a criteria procedure may change the list.
  std::vector<u32> keys;
  for (u32 i = 0; i < taille(*list); ++i) keys.push_back(elt(*elt(*list, i), 0)->data);
  if (est_atome(key)) keys.assign(1, key->data);
  for (u32 k : keys) {
    if (r != qel_res_ok) break;
    r = repositionne(&model, bank, k, x);
  }
  return r;
}

qel_res qel_lit_enregistrement_ordre(qel_mot_contexte ctx, Value* model0, Value* bank0, Value* key0,
                                     Value* out) {
  Value* key = qel_arg(key0);
  if (est_libre(*key)) return qel_lit_enregistrement_banque(ctx, model0, bank0, out);
  Value* model = qel_arg(model0);
  if (!est_atome(key) || !est_atome(model) || (objet(model)->flags & kFlagDetache))
    return qel_res_mauvais_type;
  i32 bank = 0;
  qel_res r = entier_arg(bank0, &bank);
  Value* list = nullptr;
  if (r == qel_res_ok) r = liste_banque(model, bank, false, &list);
  if (r != qel_res_ok) return r;
  if (est_libre(*list)) return qel_res_ok;
  r = verifie_entrees(list);
  i32 k = r == qel_res_ok ? entree_de(list, key, false) : -1;
  if (r != qel_res_ok || k < 0) return r;
  Membres m;
  std::vector<u32> v;
  r = prepare(model, bank, &m);
  if (r == qel_res_ok)
    r = lit_stockage(stockage(elt(*list, static_cast<u32>(k))), m.longue,
                     static_cast<u32>(m.atomes.size()), &v);
  if (r == qel_res_ok && m.longue && v.size() >= kMaxListe) return qel_res_echec;
  Value l = kFreeValue;
  if (r == qel_res_ok) r = liste_membres(&m, v, 0, v.size(), true, &l);
  if (r == qel_res_ok) r = unify(ctx, &l, qel_arg(out));
  release_value(&l);
  return r;
}

qel_res qel_cherche_index(qel_mot_contexte ctx, Value* model0, Value* bank0, Value* key0,
                          Value* value, Value* comparator0, Value*, Value* first, Value* list0,
                          Value* count) {
  Value* model = qel_arg(model0);
  Value* key = qel_arg(key0);
  Value* comparator = qel_arg(comparator0);
  if (!est_atome(model) || !est_atome(key)) return qel_res_mauvais_type;
  u32 f = objet(model)->flags;
  if (f & kFlagDetache) return qel_res_mauvais_type;
  i32 bank = 0;
  if (!(f & kFlagModele) || entier_arg(bank0, &bank) != qel_res_ok) return qel_res_echec;
  if (!(f & kFlagIndexBanque)) return qel_res_ok;
  Value* list = nullptr;
  qel_res r = entrees_lecture(model, bank, &list);
  if (r == qel_res_mauvais_type) return qel_res_echec;
  i32 k = r == qel_res_ok ? entree_de(list, key, false) : -1;
  if (r != qel_res_ok) return r;
  if (k < 0) return qel_res_echec;
  if (!est_atome(comparator) && comparator->tag != qel_tag_pointeur) return qel_res_mauvais_type;
  Membres m;
  r = prepare(model, bank, &m);
  Vue v{*stockage(elt(*list, static_cast<u32>(k))), m.longue, model, bank, 0};
  u32 t = 0;
  if (r == qel_res_ok) r = cible(&v.storage, m.longue, &t);
  if (r == qel_res_ok)
    v.n = m.longue ? at<PagedArrayHeader>(t)->count : nombre_membres(model, bank);
  Recherche q{&m, qel_arg(value), comparator};
  i32 hit = -1, pos = -1, lo = 0, hi = -1;
  if (r == qel_res_ok) r = cherche(&q, v, &hit, &pos);
  if (r == qel_res_ok && hit >= 0) r = etend(&q, v, hit, &lo, &hi);
  std::vector<u32> run;
  for (i32 i = lo; r == qel_res_ok && i <= hi && run.size() < kMaxListe; ++i) {
    u32 e = 0;
    r = v.lit(i, &e);
    run.push_back(e);
  }
  Value l = kFreeValue;
  if (r == qel_res_ok) r = liste_membres(&m, run, 0, run.size(), false, &l);
  if (r == qel_res_ok) r = unify(ctx, &l, qel_arg(list0));
  if (r == qel_res_ok) r = qel_unifie_long(ctx, qel_arg(first), hit >= 0 ? lo : pos);
  if (r == qel_res_ok) r = qel_unifie_long(ctx, qel_arg(count), hi - lo + 1);
  release_value(&l);
  return r;
}

namespace {

// The bank's entry list of an instance of an indexed model; nullptr when the
// model has no index in the instance's bank.
Value* index_de_l_instance(const Value* model, const Value* instance, i32* bank) {
  if (!(objet(model)->flags & kFlagIndexBanque) || qel_banque_objet(instance, bank) != qel_res_ok)
    return nullptr;
  Value* list = nullptr;
  if (liste_banque(model, *bank, false, &list) != qel_res_ok || est_libre(*list)) return nullptr;
  return list;
}

}  // namespace

qel_res qel_index_ajoute_instance(const Value* model, const Value* instance) {
  i32 bank = 0;
  Value* list = index_de_l_instance(model, instance, &bank);
  if (!list) return qel_res_ok;
  bool longue = est_longue(model);
  i32 x = 0;
  qel_res r = entree_instance(model, instance, bank, &x);
  if (r != qel_res_ok || x < 0) return r;
  if (x > kMaxPosition && !longue) return qel_res_hors_limite;
  for (u32 i = 0; r == qel_res_ok && i < taille(*list); ++i) {
    Value* entry = elt(*list, i);
    Value* st = taille(*entry) == kElementsEntree ? stockage(entry) : nullptr;
    u32 t = 0;
    // An entry being built (no storage yet) is filled by its build.
    if (!st || cible(st, longue, &t) != qel_res_ok) continue;
    u32 n = longue ? at<PagedArrayHeader>(t)->count : static_cast<u32>(x);
    r = dimensionne(st, longue, n + 1);
    if (r == qel_res_ok && cible(st, longue, &t) == qel_res_ok)
      *(longue ? mot_long(t, n) : mot_ordinaire(t, n)) = static_cast<u32>(x);
  }
  return r;
}

qel_res qel_index_retire_instance(const Value* model, const Value* instance) {
  i32 bank = 0;
  Value* list = index_de_l_instance(model, instance, &bank);
  if (!list) return qel_res_ok;
  bool longue = est_longue(model);
  i32 x = 0;
  if (entree_instance(model, instance, bank, &x) != qel_res_ok || x < 0) return qel_res_ok;
  u32 n = nombre_membres(model, bank);
  for (u32 i = 0; i < taille(*list); ++i) {
    Value* entry = elt(*list, i);
    if (taille(*entry) != kElementsEntree) continue;
    std::vector<u32> v;
    if (lit_stockage(stockage(entry), longue, n, &v) != qel_res_ok) continue;
    auto it = std::find(v.begin(), v.end(), static_cast<u32>(x));
    if (it == v.end()) continue;
    v.erase(it);
    for (u32& e : v)
      if (!longue && e > static_cast<u32>(x)) --e;
    ecrit_stockage(stockage(entry), longue, v);
  }
  return qel_res_ok;
}

qel_res qel_index_lit_entrees(const Value* model, i32 bank, const Value* key,
                              std::vector<u32>* entries) {
  Value* list = nullptr;
  qel_res r = entrees_lecture(model, bank, &list);
  if (r != qel_res_ok) return r == qel_res_mauvais_type ? qel_res_echec : r;
  i32 k = entree_de(list, key, false);
  if (k < 0) return qel_res_echec;
  return lit_stockage(stockage(elt(*list, static_cast<u32>(k))), est_longue(model),
                      nombre_membres(model, bank), entries);
}

qel_res qel_index_fixe_entrees(const Value* model, i32 bank, const Value* key,
                               const std::vector<u32>& entries) {
  Value* list = nullptr;
  qel_res r = entrees_lecture(model, bank, &list);
  if (r != qel_res_ok) return r == qel_res_mauvais_type ? qel_res_echec : r;
  i32 k = entree_de(list, key, true);
  if (k < 0) return qel_res_echec;
  return ecrit_stockage(stockage(elt(*list, static_cast<u32>(k))), est_longue(model), entries);
}

void qel_index_libere_banque(const Value* model, i32 bank) {
  Value* list = nullptr;
  if (liste_banque(model, bank, false, &list) != qel_res_ok) return;
  if (list->tag == qel_tag_liste)
    for (u32 i = 0; i < taille(*list); ++i) {
      Value* e = elt(*list, i);
      if (e->tag == qel_tag_liste && taille(*e) == kElementsEntree)
        libere_stockage(stockage(e), est_longue(model));
    }
  release_value(list);
  *list = kFreeValue;
}

qel_res qel_index_parcours(const Value* model, i32 bank, u32 key, bool, Value* out) {
  if (!key) return qel_indices_instances_longues(kCtxEngine, model, bank, out);
  Value k = val_atome(key);
  std::vector<u32> v;
  qel_res r = qel_index_lit_entrees(model, bank, &k, &v);
  Value l = kFreeValue;
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, &l);
  for (u32 e : v) {
    Value n = val_long(static_cast<i32>(e));
    if (r == qel_res_ok) r = liste_ajoute_copie(&l, &n);
  }
  if (r == qel_res_ok) r = qel_unifie_ref(kCtxEngine, &l, out);
  release_value(&l);
  return r;
}
