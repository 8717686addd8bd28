// Method slots: the object-model initialisation, the inert, procedure and
// delegating implementations, the method-record pool, attachment (built-ins
// 108 and 109) and message sending (built-in 116).
#include "kbase/methods.h"

#include <cstring>

#include "engine/interp/descriptor.h"
#include "engine/text/standard_order.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "platform/os_memory.h"

namespace {

// ---- Seams ----

qel_res sans_interpreteur(u32, Value* const*, u32) { return qel_res_non_disponible; }
// Default seams: each answers a fixed code, so a call made before real handlers are installed
// through qel_seams_methodes fails with that code. qel_reset_methodes copies these defaults back.
qel_res sans_gestionnaire(qel_mot_contexte, Value*, Value*, Value*, Value*) {
  return qel_res_non_disponible;
}
// Answering 0 makes send_message treat every receiver as not a table instance until a real test is
// installed.
qel_res jamais_table(qel_mot_contexte, const Value*) { return qel_res_echec; }
qel_res sql_absent(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*) {
  return qel_res_non_connecte;
}
// One default serves all eight table declarations; declare_table picks the entry by the index of
// the matching declaration cell.
qel_res declaration_absente(Value*, Value*, Value*) { return qel_res_non_connecte; }
qel_res dispatcher_absent(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*) {
  return qel_res_non_disponible;
}
// The null entry is an optional hook: qel_init_modeles_objets calls init_instances_longues only
// when it has been set.
const MethodSeams kSeamsDefaut = {
    sans_interpreteur,
    sans_gestionnaire,
    jamais_table,
    sql_absent,
    {declaration_absente, declaration_absente, declaration_absente, declaration_absente,
     declaration_absente, declaration_absente, declaration_absente, declaration_absente},
    dispatcher_absent,
    dispatcher_absent,
    nullptr,
};
// Live copy that callers edit through qel_seams_methodes; the public value and link dispatchers
// forward through it, so a replacement also takes effect for implementations attached earlier.
MethodSeams g_seams = kSeamsDefaut;

// Free until qel_init_modeles_objets interns them. qel_methode_procedure also requires the fill
// selector to be an atom, so a free selector never matches.
Value g_sel_lecture_brute = kFreeValue;  // message 1347
Value g_sel_remplir = kFreeValue;        // message 1348

// ---- Method-record pool ----

u32 g_pool = 0;  // address of the MethodPoolHeader

// The header can move when nouveau_bloc grows it, so this pointer is re-read after any growth
// rather than kept.
MethodPoolHeader* pool() { return at<MethodPoolHeader>(g_pool); }
inline constexpr u32 kBlockBytes = kMethodRecordsPerBlock * sizeof(MethodRecord);
// The header is followed by one 8-byte pair (block handle, block address) per block; for example,
// two blocks take sizeof(MethodPoolHeader) + 16 bytes.
inline u32 header_bytes(u32 blocks) { return sizeof(MethodPoolHeader) + 8 * blocks; }

// Only reached when free_left is zero, so moving next_free to the new block leaves no unused
// record behind in the previous one.
qel_res nouveau_bloc() {
  u32 bh = 0, ba = 0;
  qel_res r = os_alloc_lock(kBlockBytes, &bh, &ba);
  if (r != qel_res_ok) return r;
  u32 h = pool()->own_handle, a = g_pool;
  u32 blocks = pool()->blocks;
  // Grows the header by exactly one pair; h and a are updated in place and may name a new
  // location.
  r = os_grow_handle(header_bytes(blocks), header_bytes(blocks + 1), &h, &a);
  if (r != qel_res_ok) {
    // The pool header is untouched, still locked where it was.
    os_unlock_free(bh);
    return r;
  }
  // g_pool is updated before pool() is called again, because the old address may no longer hold
  // the header.
  g_pool = a;
  MethodPoolHeader* p = pool();
  p->own_handle = h;
  // The new pair goes at the old end of the header, that is, after the pairs of the earlier
  // blocks.
  u32* pair = at<u32>(g_pool + header_bytes(blocks));
  pair[0] = bh;
  pair[1] = ba;
  p->blocks = blocks + 1;
  p->free_left = kMethodRecordsPerBlock;
  p->next_free = ba;
  return qel_res_ok;
}

// ---- Small helpers ----

Value* suivre(Value* v) {
  // Yields nullptr when dereferencing fails; callers turn that into a type error or failure code.
  Value* out = nullptr;
  return deref_value(v, &out) == qel_res_ok ? out : nullptr;
}

// Both sides must be atoms, so a cell that is still free never matches, even against another free
// value.
bool est_cellule(const Value* v, u32 k) {
  const Value* a = obj_atom(k);
  return v->tag == qel_tag_atome && a->tag == qel_tag_atome && v->data == a->data;
}

u32 nombre(const Value& list) { return list_block(list)->count; }
// i must be below nombre(list); every caller bounds its index by the count first.
Value* element(const Value& list, u32 i) { return cell(list_block(list)->cells[i]); }

u32 drapeaux(const Value* atom) { return objet(atom)->flags; }

// Model atom of an instance atom or of a three-element list; 0 when none.
u32 modele_de(Value* object) {
  // Any non-empty list yields its first element when that element is an atom, whatever the list's
  // length. An atom whose class word is "sans classe" yields 0.
  Value* o = suivre(object);
  if (!o) return 0;
  if (o->tag == qel_tag_atome) {
    u32 c = objet(o)->class_word;
    return sans_classe(c) ? 0 : c;
  }
  if (o->tag == qel_tag_liste && nombre(*o) >= 1) {
    Value* m = suivre(element(*o, 0));
    if (m && m->tag == qel_tag_atome) return m->data;
  }
  return 0;
}

// Long-instance check: a three-element list whose first element is a
// long-instance model.
bool est_instance_longue(Value* v) {
  // Needs exactly three elements, and the first must be an atom whose flags carry kFlagLong.
  if (v->tag != qel_tag_liste || nombre(*v) != 3) return false;
  Value* m = suivre(element(*v, 0));
  return m && m->tag == qel_tag_atome && (drapeaux(m) & kFlagLong);
}

// The standard order: *greater set when a comes after b. 1 or the code.
qel_res plus_grand(Value* a, Value* b, bool* greater) {
  // The comparison answers an atom, and "greater" means it is the predefined greater-than atom.
  // The answer is released on every path, and *greater is left untouched when the comparison
  // fails.
  Value res = kFreeValue;
  qel_res r = qel_compare_ordre(a, b, &res);
  if (r == qel_res_ok)
    *greater = res.tag == qel_tag_atome && res.data == predef(kPredefPlusGrand)->data;
  release_value(&res);
  return r;
}

// Sorts n atom addresses in the standard order (insertion sort; n is small).
qel_res trie_atomes(u32* atoms, u32 n) {
  // Each element is swapped leftwards while its left neighbour is greater, so equal atoms keep
  // their order. Example with a<b<c, input [c,a,b]: i=1 swaps to [a,c,b]; i=2 swaps c and b to
  // [a,b,c], then a<b stops.
  for (u32 i = 1; i < n; ++i) {
    for (u32 j = i; j > 0; --j) {
      Value a = val_atome(atoms[j - 1]), b = val_atome(atoms[j]);
      bool greater = false;
      qel_res r = plus_grand(&a, &b, &greater);
      if (r != qel_res_ok) return r;
      if (!greater) break;
      atoms[j - 1] = b.data;
      atoms[j] = a.data;
    }
  }
  return qel_res_ok;
}

// The dispatcher of a method record, nullptr when it has none.
MethodDispatcher dispatcher_enregistrement(const Value* slot) {
  // Goes through the record's stored dispatcher value; a slot without a record or without a
  // pointer-tagged dispatcher yields nullptr.
  MethodRecord* rec = qel_enregistrement_methode(slot);
  return rec ? qel_dispatcher_de(&rec->dispatcher) : nullptr;
}

// ---- Procedure implementation ----

// Stores the procedure V for a single model O.
qel_res installe_procedure_simple(Value* o, Value* s, Value* v) {
  // An absent slot (0) or a free one gets the one-element list [V]. An existing non-empty list
  // keeps its element 0, and V is unified with it rather than replacing it.
  Value* cellp = nullptr;
  qel_res r = qel_get_slot(kCtxEngine, o, s, &cellp);
  if (r == qel_res_echec || (r == qel_res_ok && est_libre(*cellp))) {
    u32 created = 0;
    r = qel_set_slot(o, s, &cellp, 0, &created);
    if (r != qel_res_ok) return r;
    // Whatever the new cell holds is released before the list is built in it.
    release_value(cellp);
    return qel_liste_1(kCtxEngine, cellp, v);
  }
  if (r != qel_res_ok) return r;
  if (cellp->tag != qel_tag_liste || nombre(*cellp) == 0) return qel_res_mauvais_type;
  return qel_unifie_ref(kCtxEngine, v, element(*cellp, 0));
}

// Element atoms (dereferenced) of a list, at most kMaxPath. 10 for another
// element.
inline constexpr u32 kMaxPath = 64;
// *n is written before the limit check, so on 65 elements it holds 65 while the code is
// hors_limite.
qel_res atomes_de_liste(const Value& list, u32* out, u32* n) {
  *n = nombre(list);
  if (*n > kMaxPath) return qel_res_hors_limite;
  for (u32 i = 0; i < *n; ++i) {
    Value* e = suivre(element(list, i));
    if (!e || e->tag != qel_tag_atome) return qel_res_mauvais_type;
    out[i] = e->data;
  }
  return qel_res_ok;
}

// True when the entry [p, m1, ..., m(n-1)] names the sorted models but the first.
bool entree_correspond(const Value& entry, const u32* models, u32 n) {
  // An entry holds the procedure plus the n-1 models after the first. For sorted models [a,b,c],
  // the entry [P,b,c] lives in a's slot, and a is not repeated.
  if (entry.tag != qel_tag_liste || nombre(entry) != n) return false;
  for (u32 i = 1; i < n; ++i) {
    Value* e = suivre(element(entry, i));
    if (!e || e->tag != qel_tag_atome || e->data != models[i]) return false;
  }
  return true;
}

// Stores the procedure V for the path of models O (two or more).
qel_res installe_procedure_chemin(Value* o, Value* s, Value* v) {
  // The path is sorted so that any order of the same models maps to the same slot and entry: [c,a]
  // and [a,c] both use a's slot with entry [P,c].
  u32 models[kMaxPath];
  u32 n = 0;
  qel_res r = atomes_de_liste(*o, models, &n);
  if (r == qel_res_ok) r = trie_atomes(models, n);
  if (r != qel_res_ok) return r;
  Value first = val_atome(models[0]);
  Value* cellp = nullptr;
  r = qel_get_slot(kCtxEngine, &first, s, &cellp);
  // Index 0 of the slot list belongs to the single-model procedure, so path entries are searched
  // from index 1. A matching entry has its procedure replaced by a fresh copy.
  if (r == qel_res_ok && cellp->tag == qel_tag_liste) {
    for (u32 i = 1; i < nombre(*cellp); ++i) {
      Value* entry = element(*cellp, i);
      if (!entree_correspond(*entry, models, n)) continue;
      Value* p = element(*entry, 0);
      Value copie = kFreeValue;
      r = qel_copie_pour_slot(kCtxEngine, v, &copie);
      if (r != qel_res_ok) return r;
      release_value(p);
      *p = copie;
      return qel_res_ok;
    }
  } else if (r == qel_res_ok && !est_libre(*cellp)) {
    return qel_res_mauvais_type;
  } else if (r != qel_res_ok && r != qel_res_echec) {
    return r;
  }
  // A new entry [V, sorted models but the first].
  Value entry = kFreeValue;
  // Element 0 receives a copy of V, and elements 1..n-1 receive the models after the first.
  r = make_list(kCtxEngine, &entry, n);
  if (r == qel_res_ok) r = qel_copie_pour_slot(kCtxEngine, v, element(entry, 0));
  for (u32 i = 1; r == qel_res_ok && i < n; ++i) *element(entry, i) = val_atome(models[i]);
  if (r == qel_res_ok) {
    u32 created = 0;
    // Finds the slot again or creates it, since the earlier read may have answered 0.
    r = qel_set_slot(&first, s, &cellp, 0, &created);
  }
  // A free slot becomes a one-element list, keeping index 0 for the single-model procedure, so the
  // entry lands at index 1.
  if (r == qel_res_ok && est_libre(*cellp)) r = make_list(kCtxEngine, cellp, 1);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(cellp, &entry);
  // The local entry is released on every path, including after a successful append.
  release_value(&entry);
  return r;
}

// The procedure value must be bound and the slot must be an atom. An atom or a one-element list
// [a] stores for a single model; two or more elements store by path.
qel_res installe_procedure(Value* receiver, Value* s, Value* argument) {
  Value* v = suivre(argument);
  Value* o = suivre(receiver);
  if (!v || !o || est_libre(*v) || s->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (o->tag == qel_tag_atome) return installe_procedure_simple(o, s, v);
  if (o->tag != qel_tag_liste || nombre(*o) == 0) return qel_res_mauvais_type;
  if (nombre(*o) == 1) {
    Value* e = suivre(element(*o, 0));
    if (!e || e->tag != qel_tag_atome) return qel_res_mauvais_type;
    return installe_procedure_simple(e, s, v);
  }
  return installe_procedure_chemin(o, s, v);
}

// The procedure for receiver R and slot S: 1 with *proc (possibly not an
// atom, then the call answers 10), 0 when none is found, 10 for a bad value.
qel_res trouve_procedure(Value* receiver, Value* s, Value* proc) {
  *proc = kFreeValue;
  // The same receiver shapes as installation: a single atom, or a list unwrapped when it has one
  // element.
  Value* r = suivre(receiver);
  if (!r) return qel_res_mauvais_type;
  if (r->tag == qel_tag_liste && nombre(*r) == 1) r = suivre(element(*r, 0));
  if (!r) return qel_res_mauvais_type;
  if (r->tag == qel_tag_atome || est_instance_longue(r)) {
    u32 m = modele_de(r);
    // An instance without a class has no procedure: 0.
    if (!m) return qel_res_echec;
    Value model = val_atome(m);
    Value* cellp = nullptr;
    qel_res q = qel_get_slot(kCtxEngine, &model, s, &cellp);
    // Slot read codes pass through, so an absent slot answers 0.
    if (q != qel_res_ok) return q;
    if (cellp->tag != qel_tag_liste || nombre(*cellp) == 0) return qel_res_mauvais_type;
    Value* p = suivre(element(*cellp, 0));
    // A free element 0 means no procedure was installed for the model alone: 0.
    if (!p || est_libre(*p)) return qel_res_echec;
    *proc = *p;
    return qel_res_ok;
  }
  if (r->tag != qel_tag_liste) return qel_res_mauvais_type;
  // A path: the models of its elements, sorted.
  u32 n = nombre(*r);
  if (n > kMaxPath) return qel_res_hors_limite;
  u32 models[kMaxPath];
  for (u32 i = 0; i < n; ++i) {
    models[i] = modele_de(element(*r, i));
    if (!models[i]) return qel_res_ok;  // unbound procedure: the call answers 10
  }
  qel_res q = trie_atomes(models, n);
  if (q != qel_res_ok) return q;
  Value first = val_atome(models[0]);
  Value* cellp = nullptr;
  q = qel_get_slot(kCtxEngine, &first, s, &cellp);
  if (q != qel_res_ok) return q;
  if (cellp->tag != qel_tag_liste || nombre(*cellp) == 0) return qel_res_mauvais_type;
  // When no entry matches, the answer is still 1 with *proc free, so the call answers 10 rather
  // than 0.
  for (u32 i = 1; i < nombre(*cellp); ++i) {
    Value* entry = element(*cellp, i);
    if (!entree_correspond(*entry, models, n)) continue;
    Value* p = suivre(element(*entry, 0));
    if (p) *proc = *p;
    break;
  }
  return qel_res_ok;
}

// Only an atom can be called; its address goes to the interpreter seam, which answers 46 by
// default.
qel_res appelle_procedure(const Value& proc, Value* const* args, u32 count) {
  if (proc.tag != qel_tag_atome) return qel_res_mauvais_type;
  return g_seams.appel_procedure(proc.data, args, count);
}

// ---- Attachment ----

// Appends [slot, object, i, n] to the object's attachment list unless an
// equal entry is there.
qel_res note_une(Value* object, Value* slot, i32 i, i32 n) {
  // Entry [slot, object, i, n] records the object's position i in a path of n objects; a lone atom
  // is recorded as (0, 1).
  Value entry = kFreeValue;
  Value vi = val_entier(i), vn = val_entier(n);
  qel_res r = qel_liste_4(kCtxEngine, &entry, slot, object, &vi, &vn);
  Value* cellp = nullptr;
  u32 created = 0;
  if (r == qel_res_ok) r = qel_set_slot(object, obj_atom(kObjModeleMethode), &cellp, 1, &created);
  // A free attachment slot starts as an empty list; any other non-list value stops with
  // mauvaise_sorte.
  if (r == qel_res_ok && est_libre(*cellp)) r = qel_liste_vide(kCtxEngine, cellp);
  if (r == qel_res_ok && cellp->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  bool present = false;
  // An equal entry already in the list makes the append a no-op, so attaching twice records once.
  for (u32 k = 0; r == qel_res_ok && k < nombre(*cellp) && !present; ++k) {
    u32 bind = 0;
    present = qel_compare_ref(kCtxEngine, &entry, element(*cellp, k), &bind) == qel_res_ok;
  }
  if (r == qel_res_ok && !present) r = qel_ajoute_en_fin(cellp, &entry);
  release_value(&entry);
  return r;
}

// Makes a fresh slot atom a method slot of implementation impl.
qel_res cree_slot_methode(Value* slot, Value* impl) {
  // The slot atom becomes an instance of the method model before its record is allocated;
  // qel_enregistrement_methode accepts the instance flag alone, which is what lets attache_un
  // reach the dispatcher before kFlagMethode is set.
  qel_res r = qel_rattache_un(slot, obj_atom(kObjModeleMethode), kFlagInstance);
  if (r != qel_res_ok) return r;
  u32 rec_addr = 0;
  r = qel_alloue_enregistrement_methode(&rec_addr);
  if (r != qel_res_ok) return r;
  objet(slot)->descriptor = rec_addr;
  MethodRecord* rec = at<MethodRecord>(rec_addr);
  r = qel_liste_vide(kCtxEngine, &rec->vide);
  rec->implementation = *impl;
  rec->marqueur = *obj_atom(kObjMarqueurMethode);
  if (r != qel_res_ok) return r;
  // The dispatcher is the implementation atom's descriptor, which qel_attache_implementation set
  // to a native pointer. Without that flag the slot keeps its record with a free dispatcher and
  // the call answers pas_natif.
  if (!(drapeaux(impl) & kFlagImplementation)) return qel_res_pas_natif;
  rec->dispatcher = Value{qel_tag_pointeur, objet(impl)->descriptor};
  return qel_res_ok;
}

// Attaches one slot atom to O (an atom or a list of objects).
qel_res attache_un(Value* o, Value* s, Value* impl, Value* v) {
  if (s->tag != qel_tag_atome || impl->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (o->tag != qel_tag_atome && o->tag != qel_tag_liste) return qel_res_mauvais_type;
  // Every object is checked before the slot changes.
  for (u32 k = 0; o->tag == qel_tag_liste && k < nombre(*o); ++k) {
    Value* e = suivre(element(*o, k));
    if (!e || e->tag != qel_tag_atome) return qel_res_mauvais_type;
  }
  u32 flags = drapeaux(s);
  if (!(flags & kFlagMethode)) {
    // A slot atom that already has another kind cannot become a method slot.
    if (flags & kMasqueSorte) return qel_res_autre_sorte;
    qel_res r = cree_slot_methode(s, impl);
    if (r != qel_res_ok) return r;
  }
  qel_res r = qel_note_attachements(o, s);
  if (r != qel_res_ok) return r;
  MethodDispatcher d = dispatcher_enregistrement(s);
  if (!d) return qel_res_mauvais_type;
  // The install selector hands the value to the implementation; no result cell is passed.
  r = d(kCtxEngine, obj_atom(kObjSelInstaller), o, s, v, nullptr);
  // The method flag is set only when the install answers 1, so send_message treats the slot as a
  // method slot only after a successful install.
  if (r == qel_res_ok) qel_positionne_drapeau(s, kFlagMethode);
  return r;
}

qel_res declare_table(Value* o, Value* s, Value* impl, Value* v) {
  if (impl->tag != qel_tag_atome) return qel_res_mauvais_type;
  for (u32 k = 0; k < 8; ++k)
    if (est_cellule(impl, kDeclarationsTable[k])) return g_seams.declare_table[k](o, s, v);
  return qel_res_mauvais_type;
}

// The write of the stored-value implementation, which the procedure
// implementation uses for the set and fill selectors.
qel_res ecrit_comme_valeurs(qel_mot_contexte ctx, Value* r, Value* s, Value* v, Value* result) {
  // Always sends the write selector to the value implementation, whatever selector reached the
  // procedure implementation.
  return g_seams.valeurs(ctx, obj_atom(kObjSelEcrire), r, s, v, result);
}

// Stores a copy of value v in the atom's slot s (found or added).
qel_res fixe_slot(Value* o, Value* s, Value* v) {
  // The copy is made before the slot is touched and released if either step fails. The old
  // contents are released only after both succeed.
  Value* cellp = nullptr;
  u32 created = 0;
  Value copie = kFreeValue;
  qel_res r = qel_copie_pour_slot(kCtxEngine, v, &copie);
  if (r == qel_res_ok) r = qel_set_slot(o, s, &cellp, 0, &created);
  if (r != qel_res_ok) {
    release_value(&copie);
    return r;
  }
  release_value(cellp);
  *cellp = copie;
  return qel_res_ok;
}

// ---- Receiver check ----

qel_res verifie_chemin(const Value& list, Value* selector) {
  // Free elements pass only for the query selector; every bound element must be an atom flagged as
  // an instance.
  bool requete = est_cellule(selector, kObjSelRequete);
  for (u32 i = 0; i < nombre(list); ++i) {
    Value* e = suivre(element(list, i));
    if (!e) return qel_res_mauvais_type;
    if (est_libre(*e)) {
      if (!requete) return qel_res_mauvais_type;
      continue;
    }
    if (e->tag != qel_tag_atome) return qel_res_mauvais_type;
    if (!(drapeaux(e) & kFlagInstance)) return qel_res_pas_instance;
  }
  return qel_res_ok;
}

qel_res verifie(Value* r, Value* selector, u32* row) {
  if (r->tag == qel_tag_atome) {
    // A lone atom must be an instance and must have a class.
    return (drapeaux(r) & kFlagInstance) && !sans_classe(objet(r)->class_word)
               ? qel_res_ok
               : qel_res_pas_instance;
  }
  if (r->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = nombre(*r);
  if (n == 1) {
    Value* e = suivre(element(*r, 0));
    if (!e || (e->tag != qel_tag_liste && e->tag != qel_tag_atome)) return qel_res_mauvais_type;
    return verifie(e, selector, row);
  }
  // Three-element receivers: a list first passes; a table model sets *row to 1; a long model
  // passes; a triple with a non-atom after the first passes unchecked; three atoms are checked as
  // a path.
  if (n == 3) {
    Value* first = suivre(element(*r, 0));
    if (first && first->tag == qel_tag_liste) return qel_res_ok;
    if (first && first->tag == qel_tag_atome) {
      u32 f = drapeaux(first);
      if (f & kFlagTable) {
        *row = 1;
        return qel_res_ok;
      }
      if (f & kFlagLong) return qel_res_ok;
      for (u32 i = 1; i < 3; ++i) {
        Value* e = suivre(element(*r, i));
        if (!e || e->tag != qel_tag_atome) return qel_res_ok;
      }
      return verifie_chemin(*r, selector);
    }
  }
  // Here element 0 must be bound, and later free elements need the query selector. Any sub-list
  // accepts the receiver without instance checks; an empty list passes, since nothing is checked.
  bool requete = est_cellule(selector, kObjSelRequete);
  bool sous_liste = false;
  for (u32 i = 0; i < n; ++i) {
    Value* e = suivre(element(*r, i));
    if (!e) return qel_res_mauvais_type;
    if (est_libre(*e)) {
      if (i == 0 || !requete) return qel_res_mauvais_type;
    } else if (e->tag == qel_tag_liste) {
      sous_liste = true;
    } else if (e->tag != qel_tag_atome) {
      return qel_res_mauvais_type;
    }
  }
  return sous_liste ? qel_res_ok : verifie_chemin(*r, selector);
}

// Element 0 of the override list of the atom's model.
qel_res surcharge_de(Value* atom, Value* out) {
  // Element 0 of the list held in the model's delegation-implementation slot.
  Value model = val_atome(objet(atom)->class_word);
  return qel_element_natif_modele(&model, 0, out);
}

}  // namespace

// ---- Seams and selectors ----

MethodSeams* qel_seams_methodes() { return &g_seams; }
// Address of the long-instance cache array made by cree_tableau_caches; 0 until initialisation and
// after a reset.
u32 g_tableaux_cache_longs = 0;
Value* qel_selecteur_lecture_brute() { return &g_sel_lecture_brute; }
Value* qel_selecteur_remplir() { return &g_sel_remplir; }

// These wrappers are the functions registered as the value and link implementations, so the seam
// they forward to can be swapped after registration.
qel_res qel_methode_valeurs(qel_mot_contexte ctx, Value* selector, Value* receiver, Value* slot,
                            Value* argument, Value* result) {
  return g_seams.valeurs(ctx, selector, receiver, slot, argument, result);
}
qel_res qel_methode_liens(qel_mot_contexte ctx, Value* selector, Value* receiver, Value* slot,
                          Value* argument, Value* result) {
  return g_seams.liens(ctx, selector, receiver, slot, argument, result);
}

// ---- Pool ----

void qel_reset_methodes() {
  // Only the addresses are zeroed; qel_init_pool_methodes must run again before records can be
  // allocated.
  g_seams = kSeamsDefaut;
  g_sel_lecture_brute = kFreeValue;
  g_sel_remplir = kFreeValue;
  g_pool = 0;
  g_tableaux_cache_longs = 0;
}

qel_res qel_init_pool_methodes() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(MethodPoolHeader), &h, &a);
  if (r != qel_res_ok) return r;
  *at<MethodPoolHeader>(a) = MethodPoolHeader{h, 0, 0, 0};
  g_pool = a;
  return qel_res_ok;
}

qel_res qel_alloue_enregistrement_methode(u32* out) {
  // Allocation before qel_init_pool_methodes answers echec_systeme.
  if (!g_pool) return qel_res_echec_systeme;
  if (pool()->free_left == 0) {
    qel_res r = nouveau_bloc();
    if (r != qel_res_ok) return r;
  }
  // Read after any growth, since nouveau_bloc may have moved the header.
  MethodPoolHeader* p = pool();
  u32 rec = p->next_free;
  // Bump allocation: records are handed out in address order within the current block and are
  // never returned to the pool.
  p->next_free += sizeof(MethodRecord);
  --p->free_left;
  std::memset(at<MethodRecord>(rec), 0, sizeof(MethodRecord));
  MethodRecord* m = at<MethodRecord>(rec);
  // The zeroed record still gets free values in its four Value fields, which is the state
  // cree_slot_methode then fills.
  m->vide = m->implementation = m->dispatcher = m->marqueur = kFreeValue;
  *out = rec;
  return qel_res_ok;
}

MethodPoolStats qel_stats_methodes() {
  if (!g_pool) return {0, 0};
  return {pool()->blocks, pool()->free_left};
}

MethodRecord* qel_enregistrement_methode(const Value* slot) {
  if (slot->tag != qel_tag_atome) return nullptr;
  Atom* a = objet(slot);
  // Either flag is enough, so a slot whose install is still running is already found. The class
  // check rejects atoms whose descriptor means something else.
  if (!a->descriptor || !(a->flags & (kFlagMethode | kFlagInstance))) return nullptr;
  if (a->class_word != obj_atom(kObjModeleMethode)->data) return nullptr;
  return at<MethodRecord>(a->descriptor);
}

bool qel_est_slot_methode(const Value* slot) {
  return slot->tag == qel_tag_atome && (objet(slot)->flags & kFlagMethode);
}

MethodDispatcher qel_dispatcher_de(const Value* native) {
  // Non-pointer values, including a free dispatcher field, yield nullptr.
  if (native->tag != qel_tag_pointeur) return nullptr;
  return qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*)>(
      native->data, kNativeMethod);
}

Value qel_valeur_dispatcher(MethodDispatcher fn, const char* name) {
  return Value{qel_tag_pointeur, qel_native_of(kNativeMethod, fn, name)};
}

// ---- Initialisation ----

namespace {

struct CelluleMsg {
  // Object cell index whose atom is interned with the paired message number.
  u32 cell;
  i32 message;
};
// The atoms interned by the object-model initialisation, in order.
constexpr CelluleMsg kCellulesModeles[] = {
    {8, 1327},   {9, 1328},   {13, 1329},  {14, 1330},  {15, 2684},  {10, 1331},  {11, 2408},
    {12, 1332},  {16, 1333},  {18, 1781},  {19, 1782},  {17, 1334},  {20, 1335},  {21, 1336},
    {22, 1337},  {23, 1338},  {62, 1339},  {271, 1340}, {24, 1341},  {25, 1342},  {26, 2409},
    {27, 2412},  {28, 2410},  {29, 2416},  {30, 2411},  {56, 2208},  {31, 648},   {32, 2418},
    {33, 2419},  {34, 2420},  {35, 2421},  {36, 2422},  {37, 2423},  {38, 2424},  {39, 2425},
    {43, 2479},  {44, 1861},  {45, 2480},  {46, 2481},  {47, 2540},  {48, 2482},  {49, 2490},
    {50, 2491},  {51, 2492},  {52, 2493},  {53, 2494},  {54, 2495},  {55, 2496},  {193, 1595},
    {195, 2498}, {196, 2499}, {327, 35},   {97, 2029},  {328, 2508}, {329, 2509}, {330, 2510},
    {180, 2512}, {194, 1593}, {162, 2514}, {197, 2462}, {57, 1585},  {58, 1586},  {59, 1587},
    {60, 1588},  {61, 1589},  {63, 1590},  {290, 1761}, {291, 1762}, {292, 1763}, {293, 1764},
    {294, 1765},
};
// Guards the table against losing or gaining an entry unnoticed.
static_assert(sizeof(kCellulesModeles) / sizeof(kCellulesModeles[0]) == 71);

struct Implementation {
  u32 cell;
  MethodDispatcher fn;
  const char* name;
};
// Each of the five implementation atoms is given its native dispatcher during initialisation.
const Implementation kImplementations[] = {
    {kObjImplValeurs, qel_methode_valeurs, "qel_methode_valeurs"},
    {kObjImplLiens, qel_methode_liens, "qel_methode_liens"},
    {kObjImplInerte, qel_methode_inerte, "qel_methode_inerte"},
    {kObjImplProcedure, qel_methode_procedure, "qel_methode_procedure"},
    {kObjImplDelegation, qel_methode_delegation, "qel_methode_delegation"},
};

inline constexpr u32 kCacheArrayBytes = 12;

qel_res cree_tableau_caches() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(kCacheArrayBytes, &h, &a);
  if (r != qel_res_ok) return r;
  // Three words: the block's own handle, its byte size (12) and a third word starting at 0.
  word_at(a) = h;
  word_at(a + 4) = kCacheArrayBytes;
  word_at(a + 8) = 0;
  g_tableaux_cache_longs = a;
  return qel_res_ok;
}

}  // namespace

// Every step runs only if all earlier ones answered 1; the first failure is returned, and the slot
// comparison is installed last, only on full success.
qel_res qel_init_modeles_objets() {
  for (const CelluleMsg& c : kCellulesModeles) {
    qel_res r = intern_message_atom(obj_atom(c.cell), c.message);
    if (r != qel_res_ok) return r;
  }
  qel_res r = intern_message_atom(&g_sel_lecture_brute, kMsgLectureBrute);
  if (r == qel_res_ok) r = intern_message_atom(&g_sel_remplir, kMsgRemplir);
  if (r == qel_res_ok)
    r = qel_definit_modele(kCtxEngine, obj_atom(kObjModeleMethode), obj_atom(kObjModeleRacine),
                           obj_atom(kObjOptionSimple));
  // The method model is marked with the link-slot kind.
  if (r == qel_res_ok) r = qel_positionne_drapeau(obj_atom(kObjModeleMethode), kSorteSlotLien);
  for (const Implementation& impl : kImplementations) {
    if (r != qel_res_ok) return r;
    Value native = qel_valeur_dispatcher(impl.fn, impl.name);
    // Gives each implementation atom the descriptor and flag that cree_slot_methode later checks
    // when a slot is attached to it.
    r = qel_attache_implementation(obj_atom(impl.cell), &native);
  }
  if (r == qel_res_ok && g_seams.init_instances_longues) r = g_seams.init_instances_longues();
  if (r == qel_res_ok) r = cree_tableau_caches();
  if (r == qel_res_ok) qel_installe_compare_slot(qel_compare_objets_slot);
  return r;
}

qel_res qel_attache_implementation(Value* atom, const Value* native) {
  // Only an atom can take an implementation, and only from a pointer-tagged native value.
  if (atom->tag != qel_tag_atome || native->tag != qel_tag_pointeur) return qel_res_mauvais_type;
  Atom* a = objet(atom);
  // An atom that already has a kind is refused, leaving its descriptor unchanged.
  if (a->flags & kMasqueSorte) return qel_res_autre_sorte;
  a->descriptor = native->data;
  a->flags += kFlagImplementation;
  return qel_res_ok;
}

// ---- Implementations ----

qel_res qel_methode_inerte(qel_mot_contexte, Value*, Value*, Value*, Value*, Value*) {
  // Answers 1 for every selector and changes nothing.
  return qel_res_ok;
}

qel_res qel_methode_procedure(qel_mot_contexte ctx, Value* selector, Value* receiver, Value* slot,
                              Value* argument, Value* result) {
  // Install stores the procedure; set and fill are handled as plain stored-value writes. Every
  // other selector looks the procedure up first.
  if (est_cellule(selector, kObjSelInstaller)) return installe_procedure(receiver, slot, argument);
  if (est_cellule(selector, kObjSelFixer) ||
      (selector->tag == qel_tag_atome && selector->data == g_sel_remplir.data &&
       g_sel_remplir.tag == qel_tag_atome))
    return ecrit_comme_valeurs(ctx, receiver, slot, argument, result);
  Value proc = kFreeValue;
  qel_res r = trouve_procedure(receiver, slot, &proc);
  if (r != qel_res_ok) return r;
  // The call selector spreads the argument list into separate arguments, up to kMaxArguments; any
  // other selector passes (selector, receiver, slot, argument).
  if (est_cellule(selector, kObjImplProcedure)) {
    Value* list = suivre(argument);
    if (!list || list->tag != qel_tag_liste) return qel_res_mauvais_type;
    u32 n = nombre(*list);
    if (n > kMaxArguments) return qel_res_trop_arguments;
    Value* args[kMaxArguments];
    for (u32 i = 0; i < n; ++i) {
      args[i] = suivre(element(*list, i));
      // An element that fails to dereference stops the call before anything runs.
      if (!args[i]) return qel_res_mauvaise_sorte;
    }
    return appelle_procedure(proc, args, n);
  }
  Value* args[4] = {selector, receiver, slot, argument};
  return appelle_procedure(proc, args, 4);
}

qel_res qel_methode_delegation(qel_mot_contexte ctx, Value* selector, Value* receiver, Value* slot,
                               Value* argument, Value*) {
  Value* r = suivre(receiver);
  Value* v = suivre(argument);
  // Install and set store the argument atom in the receiver atom's own slot; a non-atom receiver
  // or value answers 0.
  if (!r || !v || slot->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (est_cellule(selector, kObjSelInstaller) || est_cellule(selector, kObjSelFixer)) {
    if (r->tag != qel_tag_atome || v->tag != qel_tag_atome) return qel_res_echec;
    return fixe_slot(r, slot, v);
  }
  if (est_cellule(selector, kObjSelObtenir)) {
    if (r->tag != qel_tag_atome) return qel_res_echec;
    Value* cellp = nullptr;
    if (qel_get_slot(ctx, r, slot, &cellp) != qel_res_ok) return qel_res_echec;
    // Get unifies the receiver's own slot value with the argument; an unreadable slot answers 0.
    return qel_unifie_ref(ctx, cellp, argument);
  }
  // Other selectors go to the method slot named in the model's slot of the same name, dispatched
  // with that slot as the slot argument.
  if (r->tag == qel_tag_liste && nombre(*r) == 1) r = suivre(element(*r, 0));
  if (!r || r->tag != qel_tag_atome || sans_classe(objet(r)->class_word)) return qel_res_echec;
  Value model = val_atome(objet(r)->class_word);
  Value* delegate = nullptr;
  if (qel_get_slot(ctx, &model, slot, &delegate) != qel_res_ok) return qel_res_echec;
  Value* d = suivre(delegate);
  if (!d || !qel_est_slot_methode(d)) return qel_res_mauvais_type;
  MethodDispatcher fn = dispatcher_enregistrement(d);
  if (!fn) return qel_res_mauvais_type;
  Value delegue = *d;
  Value scratch = kFreeValue;
  // The delegate's result goes into a scratch value that is released, so the caller's result cell
  // is never written.
  qel_res res = fn(ctx, selector, receiver, &delegue, argument, &scratch);
  release_value(&scratch);
  return res;
}

// ---- Receivers and dispatch ----

qel_res qel_verifie_recepteur(Value* receiver, Value*, Value* selector, u32* row) {
  *row = 0;
  Value* r = suivre(receiver);
  if (!r) return qel_res_mauvais_type;
  return verifie(r, selector, row);
}

qel_res qel_element_natif_modele(const Value* model, u32 index, Value* out) {
  // A non-atom or classless model answers 0, as do a missing, short or free entry.
  if (model->tag != qel_tag_atome || sans_classe(model->data)) return qel_res_echec;
  Value* cellp = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjImplDelegation), &cellp) != qel_res_ok)
    return qel_res_echec;
  if (cellp->tag != qel_tag_liste || nombre(*cellp) <= index) return qel_res_echec;
  Value* e = suivre(element(*cellp, index));
  if (!e || est_libre(*e)) return qel_res_echec;
  *out = *e;
  return qel_res_ok;
}

qel_res qel_cherche_dispatcher(Value* receiver, const Value* defaut, Value* out) {
  Value* r = suivre(receiver);
  if (!r) return qel_res_mauvais_type;
  // A one-element list is looked up through its single element.
  if (r->tag == qel_tag_liste && nombre(*r) == 1)
    return qel_cherche_dispatcher(element(*r, 0), defaut, out);
  if (r->tag == qel_tag_atome) {
    if (sans_classe(objet(r)->class_word)) return qel_res_mauvais_type;
    // An atom with native access takes its model's override; otherwise the default dispatcher
    // applies.
    if (drapeaux(r) & kFlagAccesNatif) return surcharge_de(r, out);
    *out = *defaut;
    return qel_res_ok;
  }
  if (r->tag == qel_tag_liste) {
    // In a path, the first element with native access decides. For [a,b] where only b has the
    // flag, b's model override is used.
    for (u32 i = 0; i < nombre(*r); ++i) {
      Value* e = suivre(element(*r, i));
      if (e && e->tag == qel_tag_atome && !sans_classe(objet(e)->class_word) &&
          (drapeaux(e) & kFlagAccesNatif))
        return surcharge_de(e, out);
    }
  }
  *out = *defaut;
  return qel_res_ok;
}

// ---- Attachment ----

qel_res qel_note_attachements(Value* object, Value* slot) {
  Value* o = suivre(object);
  if (!o) return qel_res_mauvais_type;
  // A lone atom is recorded as position 0 of 1. For [a,b], a gets [s,a,0,2] and b gets [s,b,1,2].
  if (o->tag == qel_tag_atome) return note_une(o, slot, 0, 1);
  if (o->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = nombre(*o);
  for (u32 k = 0; k < n; ++k) {
    Value* e = suivre(element(*o, k));
    if (!e || e->tag != qel_tag_atome) return qel_res_mauvais_type;
    qel_res r = note_une(e, slot, static_cast<i32>(k), static_cast<i32>(n));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res qel_attache_methode(qel_mot_contexte, Value* object, Value* slot, Value* impl,
                            Value* argument) {
  Value* o = suivre(object);
  Value* s = suivre(slot);
  Value* i = suivre(impl);
  Value* v = suivre(argument);
  // Every argument must dereference; otherwise the answer is mauvaise_sorte.
  if (!o || !s || !i || !v) return qel_res_mauvaise_sorte;
  // A table-flagged object makes this a declaration, not an attachment.
  if (o->tag == qel_tag_atome && (drapeaux(o) & kFlagTable)) return declare_table(o, s, i, v);
  if (s->tag != qel_tag_liste) return attache_un(o, s, i, v);
  if (!est_libre(*v) && v->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = nombre(*s);
  // Slots [s1,s2] pair with values [v1,v2]; extra values are ignored, too few answer
  // mauvaise_sorte, and a free value is shared by every slot.
  if (v->tag == qel_tag_liste && nombre(*v) < n) return qel_res_mauvaise_sorte;
  for (u32 k = 0; k < n; ++k) {
    Value* sk = suivre(element(*s, k));
    Value* vk = v->tag == qel_tag_liste ? suivre(element(*v, k)) : v;
    if (!sk || !vk) return qel_res_mauvaise_sorte;
    qel_res r = attache_un(o, sk, i, vk);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res qel_definit_modele_herite(qel_mot_contexte ctx, Value* model, Value* parent,
                                  Value* options) {
  // The model is defined first; the parent's attachments are then replayed onto it.
  qel_res r = qel_definit_modele(ctx, model, parent, options);
  if (r != qel_res_ok) return r;
  Value* m = suivre(model);
  Value* p = suivre(parent);
  if (!m || !p || p->tag != qel_tag_atome) return qel_res_mauvais_type;
  Value* attachments = nullptr;
  if (qel_get_slot(ctx, p, obj_atom(kObjModeleMethode), &attachments) != qel_res_ok)
    return qel_res_echec;
  if (attachments->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  // The walk reads a copy: attaching may change the parent's slots.
  Value list = kFreeValue;
  r = qel_copie_valeur_tag(attachments, &list);
  for (u32 k = 0; r == qel_res_ok && k < nombre(list); ++k) {
    Value* entry = element(list, k);
    if (entry->tag != qel_tag_liste || nombre(*entry) != 4) {
      r = qel_res_mauvaise_sorte;
      break;
    }
    Value* s = element(*entry, 0);
    Value* n = element(*entry, 3);
    // Only entries recorded for a single object (n = 1) can be inherited; a path entry stops the
    // walk.
    if (n->tag != qel_tag_entier || n->data != 1) {
      r = qel_res_indisponible_13;
      break;
    }
    Value* links = nullptr;
    // A parent slot that cannot be read is attached to the new model as a stored-value slot with a
    // free value, and the walk continues unless that fails.
    if (qel_get_slot(ctx, p, s, &links) != qel_res_ok) {
      Value libre = kFreeValue;
      r = attache_un(m, s, obj_atom(kObjImplValeurs), &libre);
      continue;
    }
    if (links->tag != qel_tag_liste) {
      r = qel_res_mauvaise_sorte;
      break;
    }
    Value pairs = kFreeValue;
    r = qel_copie_valeur_tag(links, &pairs);
    for (u32 j = 0; r == qel_res_ok && j < nombre(pairs); ++j) {
      Value* pair = element(pairs, j);
      if (pair->tag != qel_tag_liste || nombre(*pair) != 2) {
        r = qel_res_mauvaise_sorte;
        break;
      }
      Value* x = element(*pair, 0);
      Value arg = kFreeValue;
      // Each [x, y] pair becomes [m, y] when x is the parent itself, and stays [x, y] otherwise,
      // then is attached through the link implementation.
      Value xm = (x->tag == qel_tag_atome && x->data == p->data) ? *m : *x;
      r = qel_liste_2(kCtxEngine, &arg, &xm, element(*pair, 1));
      if (r == qel_res_ok) r = attache_un(m, s, obj_atom(kObjImplLiens), &arg);
      release_value(&arg);
    }
    release_value(&pairs);
  }
  // Both copies are released on every path, including after an early stop.
  release_value(&list);
  return r;
}

// ---- Sending ----

qel_res send_message(qel_mot_contexte ctx, Value* receiver, Value* slot, Value* selector,
                     Value* argument, Value* result) {
  Value* s = suivre(slot);
  Value* m = suivre(selector);
  if (!s || !m || s->tag != qel_tag_atome || m->tag != qel_tag_atome) return qel_res_mauvais_type;
  // Table instances are read through the SQL seam; its work value is released, so the caller's
  // result cell is not written on this path.
  if (g_seams.est_instance_table(ctx, receiver) == qel_res_ok) {
    Value work = kFreeValue;
    qel_res r = g_seams.sql_lit_slot(ctx, receiver, s, m, argument, &work);
    release_value(&work);
    return r;
  }
  // Slots without the method flag go to the handler seam, which answers 46 by default.
  if (!qel_est_slot_methode(s)) return g_seams.appelle_gestionnaire(ctx, receiver, s, m, argument);
  u32 row = 0;
  qel_res r = qel_verifie_recepteur(receiver, s, m, &row);
  if (r != qel_res_ok) return r;
  MethodRecord* rec = qel_enregistrement_methode(s);
  if (!rec) return qel_res_mauvais_type;
  Value d = kFreeValue;
  // The record's dispatcher is the default, replaced by a model override when the receiver has
  // native access.
  r = qel_cherche_dispatcher(receiver, &rec->dispatcher, &d);
  if (r != qel_res_ok) return r;
  MethodDispatcher fn = qel_dispatcher_de(&d);
  if (!fn) return qel_res_mauvais_type;
  // The selector and slot are passed as local copies of their dereferenced values.
  Value mv = *m, sv = *s;
  return fn(ctx, &mv, receiver, &sv, argument, result);
}
