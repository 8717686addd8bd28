// Slot references, loading objects on first use, the batch preload, the stamp
// read, the slot comparison of sorts and the copies into and out of slot
// cells.
#include "kbase/slotrefs.h"

#include <cstring>

#include "engine/text/standard_order.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/seams.h"

namespace {

// ---- Seams ----

qel_res lecteur_absent(Value*) { return qel_res_non_disponible; }
// Resolves slot references on atoms and long instances, loading objects on first use through a
// seam table whose reader and database calls default to not available or not connected. A
// reference holds either a slot cell or an owned value and, for long instances, may hold a record
// cursor, so each qel_reference_slot is paired with qel_libere_reference_slot. Reads of
// database-mapped link slots fetch a pending link in place of the placeholder atom. Loading clears
// the unread flag on success, and preloading batches a list through one database select when any
// element is mapped. Copies of structures are made element by element.
qel_res odbc_charge_absent(Value*) { return qel_res_non_connecte; }
qel_res odbc_lien_absent(qel_mot_contexte, Value*, Value*, Value*) { return qel_res_non_connecte; }
qel_res odbc_select_absent(Value*, i32, Value*, Value*) { return qel_res_non_connecte; }
qel_res rien_a_noter(const Value*, const Value*) { return qel_res_ok; }

// Positional defaults: the two reader slots answer not available, the three database slots not
// connected, and the change note succeeds doing nothing.
const SlotRefSeams kSeamsDefaut = {
    lecteur_absent,   lecteur_absent,     odbc_charge_absent,
    odbc_lien_absent, odbc_select_absent, rien_a_noter,
};
// The live seam table, overwritten by the layers that provide readers and restored by
// qel_reset_references.
SlotRefSeams g_seams = kSeamsDefaut;

// ---- Helpers ----

Value* suivre(Value* v) {
  // A failed dereference gives nullptr, which callers turn into a type or sort error.
  Value* out = nullptr;
  return deref_value(v, &out) == qel_res_ok ? out : nullptr;
}
const Value* suivre(const Value* v) { return suivre(const_cast<Value*>(v)); }

// No tag check: callers must already know that the value is a plain list.
u32 nombre(const Value& list) { return list_block(list)->count; }
Value* element(const Value& list, u32 i) { return cell(list_block(list)->cells[i]); }

void efface_reference(SlotRef* r) {
  std::memset(r, 0, sizeof *r);
  // The owned value is set to the free value explicitly rather than left to the zeroed bytes.
  r->own = kFreeValue;
}

bool est_placeholder(const Value& v) {
  const Value* p = predef(kPredefAutreObjet);
  return v.tag == qel_tag_atome && p->tag == qel_tag_atome && v.data == p->data;
}

bool est_slot_de_liens(const Value* slot) {
  // A link slot is a method slot whose record's implementation is the link-implementation atom.
  if (!qel_est_slot_methode(slot)) return false;
  MethodRecord* rec = qel_enregistrement_methode(slot);
  const Value* liens = obj_atom(kObjImplLiens);
  return rec && rec->implementation.tag == qel_tag_atome && liens->tag == qel_tag_atome &&
         rec->implementation.data == liens->data;
}

// Fetches a pending link into the cell of slot S of X. In read mode an empty
// fetch removes the slot and answers 0.
qel_res complete_lien(qel_mot_contexte ctx, Value* x, Value* s, Value* c, bool lecture) {
  // Only a placeholder held by a database-mapped object in a link slot is fetched; every other
  // value is left as it is.
  if (!est_placeholder(*c) || !(objet(x)->flags & kFlagOdbc) || !est_slot_de_liens(s))
    return qel_res_ok;
  Value placeholder = *c;  // an atom: nothing to release
  *c = kFreeValue;
  qel_res r = g_seams.odbc_lit_lien(ctx, x, s, c);
  if (r != qel_res_ok) {
    // The link stays pending: a later access fetches it again.
    release_value(c);
    *c = placeholder;
    return r;
  }
  // In read mode, an empty fetched list removes the slot and answers echec (0), so the read sees
  // no value; in write mode the empty list stays.
  if (lecture && c->tag == qel_tag_liste && nombre(*c) == 0) {
    qel_supprime_slot(x, s, 0);
    return qel_res_echec;
  }
  return qel_res_ok;
}

// A short integer, or free counting as 0.
qel_res numero_banque(const Value* v, i32* bank) {
  const Value* b = suivre(v);
  if (!b) return qel_res_mauvaise_sorte;
  // A free bank counts as bank 0; a long is rejected, and an integer is read as a signed 16-bit
  // value.
  if (est_libre(*b)) {
    *bank = 0;
    return qel_res_ok;
  }
  if (b->tag != qel_tag_entier) return qel_res_mauvais_type;
  *bank = static_cast<i16>(b->data);
  return qel_res_ok;
}

// Loads the record of a long instance [model, bank, index].
qel_res charge_instance_longue(Value* x) {
  if (nombre(*x) != 3) return qel_res_mauvais_type;
  Value* model = suivre(element(*x, 0));
  Value* idx = suivre(element(*x, 2));
  i32 bank = 0;
  if (!model || model->tag != qel_tag_atome || !idx) return qel_res_mauvais_type;
  qel_res r = numero_banque(element(*x, 1), &bank);
  if (r != qel_res_ok) return r;
  // The index is an integer, read as signed 16-bit, or a long, read as 32-bit.
  if (idx->tag != qel_tag_entier && idx->tag != qel_tag_long) return qel_res_mauvais_type;
  i32 index =
      idx->tag == qel_tag_entier ? static_cast<i16>(idx->data) : static_cast<i32>(idx->data);
  Value* arrays = nullptr;
  r = qel_get_slot(kCtxEngine, model, obj_atom(kObjMembres), &arrays);
  if (r != qel_res_ok) return r;
  if (arrays->tag != qel_tag_liste || bank < 0) return qel_res_mauvais_type;
  // The model's member slot holds one entry per bank. A bank past its end, or a free entry,
  // answers echec (0).
  if (static_cast<u32>(bank) >= nombre(*arrays)) return qel_res_echec;
  Value* entry = element(*arrays, static_cast<u32>(bank));
  if (est_libre(*entry)) return qel_res_echec;
  u32 array = 0;
  r = qel_tableau_long(entry, &array);
  if (r != qel_res_ok) return r;
  PagedCursor c;
  qel_curseur_tableau(array, &c);
  // The cursor is placed on the index, and the cache hook receives the record under it; the cursor
  // is closed whether or not that succeeded.
  r = qel_curseur_position(&c, index);
  if (r == qel_res_ok)
    r = qel_charge_enregistrement_cache(model, bank, static_cast<u32>(index), c.current);
  qel_ferme_curseur(&c);
  return r;
}

// The value of slot S of object X for the comparison: 1 with *out (a copy),
// 0 when there is none.
qel_res valeur_pour_comparaison(Value* x, Value* s, Value* out) {
  SlotRef ref;
  // The stored value is tried first; when there is none or the copy fails, the object is asked
  // through the read selector.
  qel_res r = qel_reference_slot(kCtxEngine, x, s, &ref);
  if (r == qel_res_ok) {
    Value* v = qel_valeur_reference(&ref);
    r = v ? qel_copie_vers(kCtxEngine, v, out) : qel_res_echec;
    qel_libere_reference_slot(&ref);
    if (r == qel_res_ok) return r;
  } else {
    qel_libere_reference_slot(&ref);
  }
  release_value(out);
  Value result = kFreeValue;
  Value selector = *obj_atom(kObjSelLire);
  r = send_message(kCtxEngine, x, s, &selector, out, &result);
  release_value(&result);
  // A message answer that stays free counts as no value, giving echec.
  if (r == qel_res_ok && !est_libre(*out)) return qel_res_ok;
  release_value(out);
  return qel_res_echec;
}

qel_res unifie_atome_predefini(u32 k, Value* result) {
  Value a = *predef(k);
  return qel_unifie_ref(kCtxEngine, &a, result);
}

// Copy routine of a tag that is not an immediate, nullptr when none.
using Copieur = qel_res (*)(const Value*, Value*);
// Immediate tags get no copier; qel_copie_vers copies them by value before asking.
Copieur copieur_de(u32 tag) {
  switch (tag) {
    case qel_tag_reel:
      return qel_copie_reel;
    case qel_tag_chaine:
      return qel_copie_chaine;
    case qel_tag_liste:
      return qel_copie_liste;
    case qel_tag_terme:
      return qel_copie_terme;
    case qel_tag_octets:
      return qel_copie_octets;
    case qel_tag_decimal:
      return qel_copie_decimal;
    case qel_tag_grande_liste:
      return qel_copie_grande_liste;
    case qel_tag_tampon_fichier:
      return qel_copie_tampon_fichier;
    default:
      return nullptr;
  }
}

bool immediat(u32 tag) {
  return tag == qel_tag_libre || tag == qel_tag_entier || tag == qel_tag_atome ||
         tag == qel_tag_pointeur || tag == qel_tag_long;
}

// Element-wise copy of a plain list, large list or compound into a free dst.
qel_res copie_structure(const Value& src, Value* dst) {
  u32 n = 0;
  qel_res r = qel_res_ok;
  // dst takes the shape of src first: a list or large list of the same count, or a compound with
  // the same functor and arity.
  if (src.tag == qel_tag_liste) {
    n = nombre(src);
    r = make_list(kCtxEngine, dst, n);
  } else if (src.tag == qel_tag_grande_liste) {
    n = large_header(src)->count;
    r = qel_unifie_grande_liste(kCtxEngine, dst, n);
  } else {
    n = term_block(src)->arity;
    Value functor = val_atome(term_block(src)->functor);
    r = qel_unifie_terme(kCtxEngine, dst, &functor, n);
  }
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    u32 from = 0, to = 0;
    if (src.tag == qel_tag_terme) {
      from = term_block(src)->args[i];
      to = term_block(*dst)->args[i];
    } else {
      from = qel_cellule_element(src, i);
      to = qel_cellule_element(*dst, i);
    }
    // Each element is copied through qel_copie_valeur_tag, so nested structures are copied in
    // depth.
    r = qel_copie_valeur_tag(cell(from), cell(to));
  }
  // On any failure the partly built dst is released, leaving no half copy.
  if (r != qel_res_ok) release_value(dst);
  return r;
}

qel_res copie_tampon(const Value& src, Value* dst) {
  ByteBufferView from{};
  qel_res r = qel_acces_tampon_fichier(&src, &from);
  // The new buffer gets the source's size and then receives its bytes.
  if (r == qel_res_ok) r = qel_cree_tampon_fichier(dst, from.size);
  if (r != qel_res_ok) return r;
  ByteBufferView to{};
  r = qel_acces_tampon_fichier(dst, &to);
  if (r == qel_res_ok)
    std::memcpy(to.data, from.data, from.size);
  else
    release_value(dst);
  return r;
}

}  // namespace

SlotRefSeams* qel_seams_references() { return &g_seams; }

// ---- References ----

Value* qel_valeur_reference(SlotRef* r) {
  if (r->kind == kRefCellule) return cell(r->cell);
  if (r->kind == kRefValeurPropre) return &r->own;
  return nullptr;
}

qel_res qel_reference_slot(qel_mot_contexte ctx, Value* object, Value* slot, SlotRef* out) {
  efface_reference(out);
  Value* x = suivre(object);
  if (!x) return qel_res_mauvais_type;
  if (x->tag == qel_tag_liste) {
    // The cursor flag tells qel_libere_reference_slot to close the record cursor.
    out->cursor_open = 1;
    Value* c = nullptr;
    qel_res r = qel_valeur_longue_lecture(ctx, x, slot, &c);
    if (r != qel_res_ok) return r;
    out->kind = kRefCellule;
    out->cell = addr(c);
    return qel_res_ok;
  }
  if (x->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 flags = objet(x)->flags;
  // The flags are read before loading, so the native-access test below uses the flags the object
  // had then.
  if (flags & kFlagNonLu) {
    qel_res r = qel_charge_objet(x, 0);
    if (r != qel_res_ok) return r;
  }
  if (flags & kFlagAccesNatif) {
    Value model = val_atome(objet(x)->class_word);
    Value native = kFreeValue;
    // Element 1 of the model's native elements must be a pointer with a registered accessor, which
    // then fills the reference itself.
    if (qel_element_natif_modele(&model, 1, &native) != qel_res_ok) return qel_res_echec;
    auto fn = qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*, SlotRef*)>(native.data,
                                                                                 kNativeAccesseur);
    if (native.tag != qel_tag_pointeur || !fn) return qel_res_mauvais_type;
    return fn(ctx, x, slot, out);
  }
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, x, slot, &c);
  if (r != qel_res_ok) return r;
  // For a mapped object, a pending link is fetched now, and an empty one makes the read fail.
  if (objet(x)->flags & kFlagOdbc) {
    r = complete_lien(ctx, x, slot, c, true);
    if (r != qel_res_ok) return r;
  }
  out->kind = kRefCellule;
  out->cell = addr(c);
  return qel_res_ok;
}

qel_res qel_reference_slot_ecriture(Value* object, Value* slot, SlotRef* out) {
  efface_reference(out);
  Value* x = suivre(object);
  if (!x) return qel_res_mauvais_type;
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_res_ok;
  if (x->tag == qel_tag_liste) {
    out->cursor_open = 1;
    r = qel_valeur_longue_ecriture(x, slot, &c, &created);
  } else if (x->tag == qel_tag_atome) {
    // Atoms are loaded before the write; for an atom already read, this returns at once.
    r = qel_charge_objet(x, 0);
    if (r == qel_res_ok) r = qel_set_slot(x, slot, &c, 0, &created);
    if (r == qel_res_ok) r = complete_lien(kCtxEngine, x, slot, c, false);
  } else {
    return qel_res_mauvais_type;
  }
  if (r != qel_res_ok) return r;
  out->kind = kRefCellule;
  out->cell = addr(c);
  out->created = created;
  // The write reference succeeds only when the change note does, and its code is returned.
  return g_seams.note_changement(x, slot);
}

qel_res qel_cellule_slot(qel_mot_contexte ctx, Value* object, Value* slot, Value** out) {
  SlotRef ref;
  qel_res r = qel_reference_slot(ctx, object, slot, &ref);
  // A reference that holds its own value has no cell to give, so the caller gets
  // qel_res_pas_cellule.
  if (r == qel_res_ok && ref.kind != kRefCellule) r = qel_res_pas_cellule;
  if (r == qel_res_ok) *out = cell(ref.cell);
  qel_libere_reference_slot(&ref);
  return r;
}

void qel_libere_reference_slot(SlotRef* ref) {
  // The cursor is closed only when one was opened and set on an array.
  if (ref->cursor_open && ref->cursor.array) qel_ferme_curseur(&ref->cursor);
  if (ref->kind == kRefValeurPropre) release_value(&ref->own);
  efface_reference(ref);
}

qel_res qel_supprime_slot_charge(Value* object, Value* slot) {
  Value* x = suivre(object);
  if (!x) return qel_res_mauvais_type;
  qel_res r = qel_charge_objet(x, 0);
  if (r == qel_res_ok) r = qel_supprime_slot(x, slot, 0);
  if (r == qel_res_ok) r = g_seams.note_changement(x, slot);
  return r;
}

// ---- Loading ----

qel_res qel_charge_objet(Value* object, u32 mode) {
  Value* x = suivre(object);
  if (!x) return qel_res_mauvais_type;
  // Long instances have no unread flag, so their record is loaded on every call.
  if (x->tag == qel_tag_liste) return charge_instance_longue(x);
  if (x->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 flags = objet(x)->flags;
  // An object already read returns at once, so repeated loads cost nothing.
  if (!(flags & kFlagNonLu)) return qel_res_ok;
  qel_res r = qel_res_ok;
  if (flags & kFlagOdbc) {
    r = g_seams.odbc_charge_instance(x);
  } else {
    r = g_seams.lit_instance(x);
    // Only in mode 0, and only when the reader failed for a reason other than a format error, is
    // the rebuild fall-back tried.
    if (r != qel_res_ok && r != qel_res_format && mode == 0) r = g_seams.reconstruit_objet(x);
  }
  // The unread flag is cleared only on success, so a failed object is tried again at its next use.
  if (r == qel_res_ok) qel_efface_drapeau(x->data, kFlagNonLu);
  return r;
}

qel_res qel_charge_objets_liste(qel_mot_contexte, Value* model, Value* bank, Value* source,
                                Value* list) {
  i32 b = 0;
  qel_res r = numero_banque(bank, &b);
  if (r != qel_res_ok) return r;
  Value* l = suivre(list);
  if (!l || l->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = nombre(*l);
  bool non_lu = false, mappe = false;
  // The scan notes whether any element is unread and whether any element is database-mapped, read
  // or not.
  for (u32 i = 0; i < n; ++i) {
    Value* e = suivre(element(*l, i));
    if (!e || e->tag != qel_tag_atome) continue;
    u32 f = objet(e)->flags;
    if (f & kFlagNonLu) {
      non_lu = true;
      if (f & kFlagOdbc) mappe = true;
    } else if (f & kFlagOdbc) {
      mappe = true;
    }
  }
  // When every element is already read, nothing is loaded.
  if (!non_lu) return qel_res_ok;
  // The rows read clear their instances' 0x100; an instance without a row
  // stays unread.
  if (mappe) return g_seams.odbc_select_instance(model, b, source, l);
  for (u32 i = 0; i < n; ++i) {
    Value* e = suivre(element(*l, i));
    // Elements are loaded one by one; their failures are not returned, and the call answers 1.
    if (e && e->tag == qel_tag_atome) qel_charge_objet(e, 0);
  }
  return qel_res_ok;
}

qel_res qel_precharge_objets(qel_mot_contexte ctx, Value* model, Value* bank, Value* source) {
  Value* m = suivre(model);
  Value* s = suivre(source);
  i32 b = 0;
  if (!m || !s) return qel_res_mauvaise_sorte;
  qel_res r = numero_banque(bank, &b);
  if (r != qel_res_ok) return r;
  Value* list = nullptr;
  // A free source means every instance of the bank; a list [object, slot] means the list held in
  // that slot.
  if (est_libre(*s)) {
    r = qel_liste_instances_banque(ctx, m, b, &list);
  } else if (s->tag == qel_tag_liste && nombre(*s) >= 2) {
    Value* o = suivre(element(*s, 0));
    Value* k = suivre(element(*s, 1));
    if (!o || !k) return qel_res_mauvaise_sorte;
    r = qel_cellule_slot(ctx, o, k, &list);
  } else {
    return qel_res_mauvais_type;
  }
  if (r != qel_res_ok) return r;
  // The walk reads a copy: loading may change the list's owner.
  Value copie = kFreeValue;
  // The walk reads a copy of the list, as loading may change the list's owner.
  r = qel_copie_vers(ctx, list, &copie);
  if (r == qel_res_ok) r = qel_charge_objets_liste(ctx, m, bank, s, &copie);
  release_value(&copie);
  return r;
}

qel_res qel_lit_slot_charge(qel_mot_contexte ctx, Value* object, Value* date, Value* time) {
  Value* x = suivre(object);
  if (!x) return qel_res_mauvais_type;
  qel_res r = qel_charge_objet(x, 0);
  if (r != qel_res_ok) return r;
  return qel_lit_estampille(ctx, x, date, time);
}

// ---- Comparison ----

qel_res qel_compare_objets_slot(Value* a, Value* b, Value* slot, Value* result) {
  qel_res r = qel_charge_objet(a, 0);
  if (r == qel_res_ok) r = qel_charge_objet(b, 0);
  if (r != qel_res_ok) return r;
  Value* s = suivre(slot);
  if (!s) return qel_res_mauvaise_sorte;
  Value va = kFreeValue, vb = kFreeValue;
  // An object without a value sorts first. For example, a without a value gives PlusPetit even
  // when b also has none.
  if (valeur_pour_comparaison(a, s, &va) != qel_res_ok)
    return unifie_atome_predefini(kPredefPlusPetit, result);
  if (valeur_pour_comparaison(b, s, &vb) != qel_res_ok) {
    release_value(&va);
    return unifie_atome_predefini(kPredefPlusGrand, result);
  }
  // With both values present, the result is the standard order of the two copies.
  r = qel_compare_ordre(&va, &vb, result);
  release_value(&va);
  release_value(&vb);
  return r;
}

// ---- Copies ----

qel_res qel_copie_vers(qel_mot_contexte ctx, const Value* src, Value* dst) {
  // A bound destination is unified with the source instead of being overwritten.
  if (!est_libre(*dst)) return qel_unifie_ref(ctx, const_cast<Value*>(src), dst);
  if (immediat(src->tag)) {
    *dst = *src;
    return qel_res_ok;
  }
  Copieur c = copieur_de(src->tag);
  return c ? c(src, dst) : qel_res_mauvais_type;
}

qel_res qel_copie_pour_slot(qel_mot_contexte ctx, const Value* src, Value* dst) {
  if (!est_libre(*dst)) return qel_unifie_ref(ctx, const_cast<Value*>(src), dst);
  // Lists, compounds, large lists and file buffers are copied element by element or byte by byte;
  // other tags use the plain copy.
  switch (src->tag) {
    case qel_tag_liste:
    case qel_tag_terme:
    case qel_tag_grande_liste:
    case qel_tag_tampon_fichier:
      return qel_copie_valeur_tag(src, dst);
    default:
      return qel_copie_vers(ctx, src, dst);
  }
}

qel_res qel_copie_valeur_tag(const Value* src, Value* dst) {
  const Value* s = nullptr;
  {
    Value* out = nullptr;
    if (deref_value(const_cast<Value*>(src), &out) != qel_res_ok) return qel_res_mauvaise_sorte;
    s = out;
  }
  // A free or unused source copies nothing and succeeds, leaving dst as it was.
  if (s->tag == qel_tag_libre || s->tag == qel_tag_inutilise) return qel_res_ok;
  if (!est_libre(*dst)) return qel_unifie_ref(kCtxEngine, const_cast<Value*>(s), dst);
  switch (s->tag) {
    case qel_tag_entier:
    case qel_tag_atome:
    case qel_tag_pointeur:
    case qel_tag_long:
      *dst = *s;
      return qel_res_ok;
    case qel_tag_liste:
    case qel_tag_grande_liste:
    case qel_tag_terme:
      return copie_structure(*s, dst);
    case qel_tag_tampon_fichier:
      return copie_tampon(*s, dst);
    default: {
      Copieur c = copieur_de(s->tag);
      return c ? c(s, dst) : qel_res_mauvais_type;
    }
  }
}

// Restores every default seam, dropping the readers and database calls that were installed.
void qel_reset_references() { g_seams = kSeamsDefaut; }
