// Objects and slots: the slot store, checked access with demons, list-valued
// slots, stamps, the raw slot built-ins and the base objects.
#include "kbase/objects.h"

#include "base/channels.h"
#include "engine/interp/interp.h"
#include "engine/memory/allocator.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/seams.h"

// Stores an atom's slots as two parallel arrays: a key array (slot_keys) and the atom's value
// list, where the value of key i sits in list cell i, so every add or remove shifts both in step.
// The primitive get, set and remove work on these arrays directly. The checked operations first
// require an instance object and a slot key, then a slot declared by the model. When the model
// carries the demon flag, writes and missing reads go through its demon. List-valued slots, the
// [day, seconds] stamp, a recursive footprint estimate and the raw built-ins sit on the same
// store. qel_init_base builds the base objects in a fixed order.
const CelluleMessage kCellulesBase[] = {
    {1, 1234},   {2, 1230},   {3, 1229},   {4, 1228},   {5, 1231},   {6, 1232},   {7, 1233},
    {40, 2427},  {64, 1235},  {65, 1236},  {66, 2123},  {101, 1237}, {102, 1238}, {103, 1239},
    {104, 1240}, {105, 1241}, {106, 1242}, {107, 1243}, {108, 1244}, {109, 1245}, {110, 1246},
    {198, 1721}, {199, 2521}, {200, 2527}, {272, 1247}, {273, 1248}, {275, 1249}, {276, 1250},
    {283, 1251}, {284, 1252}, {285, 1253}};
// Entry count derived from the table's byte size, so the init loop follows any edit of the table.
const u32 kNombreCellulesBase = sizeof(kCellulesBase) / sizeof(kCellulesBase[0]);

namespace {

// Fixed part of an object's footprint and the sizes of built-in 2256.
constexpr u32 kTailleObjet = 48;
// Byte costs charged by qel_taille_donnee: a real 16; a string its length plus 9; a list or term a
// header plus 4 per element plus the elements themselves; anything else 8.
constexpr u32 kTailleReel = 16;
constexpr u32 kTailleChaine = 9;
constexpr u32 kTailleListe = 12;
constexpr u32 kTailleTerme = 16;
constexpr u32 kTailleAutre = 8;
// Context word passed to the write demon from a checked write.
constexpr qel_mot_contexte kCtxDemon = 4;

using DemonFn = qel_res (*)(qel_mot_contexte, Value*, Value*, Value*, Value*);

// The atom's key array; callers use it only when slot_keys is set, or test the result for null
// before reading the count.
SlotKeyArray* cles(u32 atom) { return at<SlotKeyArray>(atom_rec(atom)->slot_keys); }

// Index of the key in the object's key array, -1 when absent.
i32 cherche_cle(u32 atom, u32 key) {
  SlotKeyArray* k = cles(atom);
  if (!k) return -1;
  // A linear scan that returns the first match; ajoute_slot is reached only after a lookup has
  // failed, so a key appears once per object.
  for (u32 i = 0; i < k->count; ++i)
    if (k->keys[i] == key) return static_cast<i32>(i);
  return -1;
}

// Value of slot i: cell i of the atom's value list, which runs in step with the key array.
Value* cellule_valeur(u32 atom, u32 i) { return cell(list_block(atom_rec(atom)->value)->cells[i]); }

// The cell of the object's slot of that key, nullptr when it has none: one
// walk of the key array beside the value list.
inline Value* cellule_de_cle(u32 atom, u32 key) {
  const Atom* a = atom_rec(atom);
  const SlotKeyArray* k = at<SlotKeyArray>(a->slot_keys);
  if (!k) return nullptr;
  // A single pass returns the matching value cell directly, without a separate index lookup.
  for (u32 i = 0; i < k->count; ++i)
    if (k->keys[i] == key) return cell(list_block(a->value)->cells[i]);
  return nullptr;
}

// Flags of the object's model, 0 when it has none.
u32 drapeaux_modele(u32 atom) {
  // class_word names the model atom; sans_classe tells when it names none.
  u32 m = atom_rec(atom)->class_word;
  return sans_classe(m) ? 0 : atom_rec(m)->flags;
}

// Appends a slot (the object has none of that key). See qel_set_slot.
qel_res ajoute_slot(u32 atom, u32 key, Value** out, u32 empty_list) {
  Atom* a = atom_rec(atom);
  // An atom with no key array must hold a free value, which becomes a fresh empty list; an atom
  // with keys must already hold a list. Otherwise the call fails with qel_res_echec.
  bool fresh = a->slot_keys == 0;
  if (fresh ? a->value.tag != qel_tag_libre : a->value.tag != qel_tag_liste) return qel_res_echec;
  // New slot count: 1 for the first slot, else one past the current count. For example, three keys
  // give 4 and the new key goes to index 3.
  u32 count = fresh ? 1 : cles(atom)->count + 1;
  if (fresh) {
    qel_res r = qel_liste_vide(kCtxEngine, &a->value);
    if (r != qel_res_ok) return r;
  }
  // The value list is grown first. a is fetched again below before the key array is stored, since
  // allocations happen in between.
  qel_res r = liste_agrandit(&atom_rec(atom)->value, 1);
  u32 k = atom_rec(atom)->slot_keys;
  if (r == qel_res_ok) {
    // The key array gets count 4-byte entries after kSlotKeyHeader. If that fails, the cell just
    // added is erased, so the list and the key array keep the same length.
    r = fresh ? block_alloc(&k, 4, static_cast<i32>(count), kSlotKeyHeader)
              : block_realloc(&k, 4, static_cast<i32>(count), kSlotKeyHeader);
    if (r != qel_res_ok) liste_efface(&atom_rec(atom)->value, count - 1);
  }
  // For a first slot, the empty list made for it is released again before the error is returned.
  if (r != qel_res_ok) {
    if (fresh) release_value(&atom_rec(atom)->value);
    return r;
  }
  a = atom_rec(atom);
  a->slot_keys = k;
  SlotKeyArray* ka = at<SlotKeyArray>(k);
  ka->count = count;
  ka->keys[count - 1] = key;
  Value* c = cellule_valeur(atom, count - 1);
  // empty_list 1 makes the new cell an empty list; otherwise the cell is returned as
  // qel_alloue_cellule gave it.
  if (empty_list == 1) {
    r = qel_liste_vide(kCtxEngine, c);
    if (r != qel_res_ok) return r;
  }
  *out = c;
  return qel_res_ok;
}

}  // namespace

// Calls a demon with (selector, object, key, value). The selector is the atom in object-table cell
// selector_cell, and selector, object and key are passed as copies of their Value words; only
// value is shared with the caller. An atom demon runs as a procedure and a pointer demon as a
// native handler. Anything else, or a pointer with no native handler, gives
// qel_res_mauvaise_sorte.
qel_res qel_appelle_demon(qel_mot_contexte ctx, const Value* demon, u32 selector_cell,
                          const Value* object, const Value* key, Value* value) {
  Value sel = *obj_atom(selector_cell), obj = *object, k = *key;
  if (demon->tag == qel_tag_atome) {
    Value* args[4] = {&sel, &obj, &k, value};
    return qel_lance_procedure(ctx, demon, args, 4);
  }
  if (demon->tag == qel_tag_pointeur) {
    DemonFn fn = qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*, Value*, Value*)>(
        demon->data, kNativeHandler);
    if (!fn) return qel_res_mauvaise_sorte;
    return fn(ctx, &sel, &obj, &k, value);
  }
  return qel_res_mauvaise_sorte;
}

// Follows references to the value they end on. When dereferencing fails the argument itself comes
// back, so the result is never null.
Value* qel_arg(Value* v) {
  Value* d = v;
  return deref_value(v, &d) == qel_res_ok ? d : v;
}

namespace {

// The model's demon value, nullptr when it has none.
Value* demon_du_modele(u32 atom) {
  // The demon lives in the model's kObjOptionSimple slot, the same slot qel_fixe_demon writes.
  u32 m = atom_rec(atom)->class_word;
  if (sans_classe(m)) return nullptr;
  Value mv = val_atome(m);
  Value* d = nullptr;
  return qel_get_slot(kCtxEngine, &mv, obj_atom(kObjOptionSimple), &d) == qel_res_ok ? d : nullptr;
}

// Checks shared by the checked operations.
qel_res verifie(const Value* object, const Value* key) {
  // Both must be atoms (else mauvais_type) before the flag test, because qel_verifie_instance_slot
  // reads the atom records without testing the tags.
  if (!est_atome(object) || !est_atome(key)) return qel_res_mauvais_type;
  return qel_verifie_instance_slot(object, key);
}

// See remplace_valeur: a value that is not a plain scalar.
[[gnu::noinline]] qel_res remplace_par_copie(Value* c, const Value* value) {
  // The copy is made into a temporary before the old value is released, so value may point inside
  // the cell's current value. If the copy fails, the cell is unchanged.
  Value tmp = kFreeValue;
  qel_res r = copie_valeur(value, &tmp);
  if (r != qel_res_ok) return r;
  release_value(c);
  *c = tmp;
  return qel_res_ok;
}

// Replaces the cell's value by a dereferenced copy of value; the copy is made
// before the old value goes, so value may lie inside it.
inline qel_res remplace_valeur(Value* c, const Value* value) {
  // Scalars need no deep copy. The value is read into a local first, because value may be c itself
  // and releasing c would lose it.
  if (qel_scalaire_simple(value->tag)) {
    const Value v = *value;  // value may be c itself
    release_value(c);
    *c = v;
    return qel_res_ok;
  }
  return remplace_par_copie(c, value);
}

// Prints the init failure on the output channel and hands back the code unchanged, so callers can
// return it directly.
qel_res base_echoue(qel_res r) {
  out_text("---> base error");
  out_text(": ");
  out_text("qel_init_base fail");
  out_newline();
  return r;
}

}  // namespace

// ---- Plain-list helpers ----

qel_res liste_agrandit(Value* list, u32 n) {
  // Adds n new cells at the end. If count + n exceeds kListGrowMax, the result is
  // qel_res_hors_index and nothing changes.
  u32 count = list_block(*list)->count;
  if (count + n > kListGrowMax) return qel_res_hors_index;
  u32 b = list->data;
  // The index block is resized to hold count + n entries first. Cells are then allocated one at a
  // time, and the count is raised after each, so the count never covers an unallocated cell.
  qel_res r = block_realloc(&b, 4, static_cast<i32>(count + n), kListHeader);
  if (r != qel_res_ok) return r;
  list->data = b;
  for (u32 i = 0; i < n; ++i) {
    u32 c = 0;
    r = qel_alloue_cellule(&c);
    // On a failed cell allocation, the cells added by this call are erased from the end back. For
    // example, count 5 and i 2 erase indexes 6 then 5, leaving 5 cells.
    if (r != qel_res_ok) {
      for (u32 j = count + i; j > count; --j) liste_efface(list, j - 1);
      return r;
    }
    ListBlock* lb = list_block(*list);
    lb->cells[count + i] = c;
    lb->count = count + i + 1;
  }
  return qel_res_ok;
}

void liste_efface(Value* list, u32 i) {
  // Removes element i (which must be below the count): later indexes shift down one, the cell is
  // freed and the index block shrinks. If the shrink fails, the old block stays with the lowered
  // count.
  ListBlock* lb = list_block(*list);
  u32 c = lb->cells[i];
  for (u32 j = i + 1; j < lb->count; ++j) lb->cells[j - 1] = lb->cells[j];
  u32 count = --lb->count;
  qel_libere_cellule(c);
  u32 b = list->data;
  if (block_realloc(&b, 4, static_cast<i32>(count), kListHeader) == qel_res_ok) list->data = b;
}

// Position of the first element that is that atom. Gives -1 when the atom is absent or the value
// is not a list; elements are compared as stored, without dereferencing.
i32 liste_index_atome(const Value* list, u32 atom) {
  if (list->tag != qel_tag_liste) return -1;
  ListBlock* lb = list_block(*list);
  for (u32 i = 0; i < lb->count; ++i) {
    const Value* e = cell(lb->cells[i]);
    if (e->tag == qel_tag_atome && e->data == atom) return static_cast<i32>(i);
  }
  return -1;
}

// dst starts free and is filled by qel_lie_ref; on failure any partial copy is released.
qel_res copie_valeur(const Value* src, Value* dst) {
  *dst = kFreeValue;
  qel_res r = qel_lie_ref(src, dst);
  if (r != qel_res_ok) release_value(dst);
  return r;
}

// liste_ajoute_prise moves the copy into the new cell and leaves tmp free. The release afterwards
// only matters on the failure path, where tmp still holds the copy.
qel_res liste_ajoute_copie(Value* list, const Value* value) {
  Value tmp = kFreeValue;
  qel_res r = copie_valeur(value, &tmp);
  if (r != qel_res_ok) return r;
  r = liste_ajoute_prise(list, &tmp);
  release_value(&tmp);
  return r;
}

// Moves value into a new last cell. The list takes ownership and value is left free, so the caller
// must not release what it held.
qel_res liste_ajoute_prise(Value* list, Value* value) {
  qel_res r = liste_agrandit(list, 1);
  if (r != qel_res_ok) return r;
  *cell(list_block(*list)->cells[list_block(*list)->count - 1]) = *value;
  *value = kFreeValue;
  return qel_res_ok;
}

// ---- Flags ----

qel_res qel_positionne_drapeau(const Value* atom, u32 bits) {
  // The bits are added only when none of them is set, and then += acts as |=. With some of them
  // already set, the flags stay as they are; for example, flags 1 with bits 3 stays 1.
  if (!est_atome(atom)) return qel_res_mauvais_type;
  Atom* a = objet(atom);
  if ((a->flags & bits) == 0) a->flags += bits;
  return qel_res_ok;
}

qel_res qel_drapeaux_objet(const Value* atom, u32* out) {
  if (!est_atome(atom)) return qel_res_mauvais_type;
  *out = objet(atom)->flags;
  return qel_res_ok;
}

// Subtracting flags & bits clears exactly those bits that are set and leaves every other bit as it
// is.
void qel_efface_drapeau(u32 atom, u32 bits) {
  Atom* a = atom_rec(atom);
  if (a->flags & bits) a->flags -= a->flags & bits;
}

// ---- Primitive slot store ----

qel_res qel_get_slot(qel_mot_contexte, const Value* object, const Value* key, Value** out) {
  // Only atoms have slots here. A missing key gives qel_res_echec and leaves out untouched.
  if (!est_atome(object) || !est_atome(key)) return qel_res_mauvais_type;
  Value* c = cellule_de_cle(object->data, key->data);
  if (!c) return qel_res_echec;
  *out = c;
  return qel_res_ok;
}

namespace {

// See qel_set_slot; inline where a slot is written on every call.
inline qel_res trouve_ou_ajoute(const Value* object, const Value* key, Value** out, u32 empty_list,
                                u32* created) {
  // qel_slots_modifies is signalled before the lookup, even when the slot already exists.
  if (!est_atome(object) || !est_atome(key)) return qel_res_mauvais_type;
  qel_slots_modifies();
  u32 atom = object->data, k = key->data;
  if (Value* c = cellule_de_cle(atom, k)) {
    *out = c;
    *created = 0;
    return qel_res_ok;
  }
  qel_res r = ajoute_slot(atom, k, out, empty_list);
  if (r == qel_res_ok) *created = 1;
  return r;
}

}  // namespace

// Finds or adds the slot's cell. created is 1 only for an added slot, and empty_list 1 makes an
// added cell an empty list.
qel_res qel_set_slot(const Value* object, const Value* key, Value** out, u32 empty_list,
                     u32* created) {
  return trouve_ou_ajoute(object, key, out, empty_list, created);
}

qel_res qel_supprime_slot(const Value* object, const Value* key, u32 journal) {
  // A list object is a long instance and goes to qel_supprime_slot_long. Removing an absent key
  // succeeds and does nothing.
  if (object->tag == qel_tag_liste) return qel_supprime_slot_long(object, key, journal);
  if (!est_atome(object) || !est_atome(key)) return qel_res_mauvais_type;
  u32 atom = object->data;
  i32 found = cherche_cle(atom, key->data);
  if (found < 0) return qel_res_ok;
  qel_slots_modifies();
  u32 i = static_cast<u32>(found);
  SlotKeyArray* ka = cles(atom);
  // The key is removed first, then the value cell at the same index, which keeps both arrays in
  // step. With journal 1 the old value is noted while its cell still exists, under the object's
  // bank, which starts at 0.
  for (u32 j = i + 1; j < ka->count; ++j) ka->keys[j - 1] = ka->keys[j];
  u32 count = --ka->count;
  if (journal == 1) {
    i32 bank = 0;
    qel_banque_objet(object, &bank);
    qel_journal_note(object, key, kJournalSuppressionSlot, cellule_valeur(atom, i), bank);
  }
  liste_efface(&atom_rec(atom)->value, i);
  // The key array shrinks to the new count; if the shrink fails, the old block is kept.
  u32 k = atom_rec(atom)->slot_keys;
  if (block_realloc(&k, 4, static_cast<i32>(count), kSlotKeyHeader) == qel_res_ok)
    atom_rec(atom)->slot_keys = k;
  return qel_res_ok;
}

// ---- Checked operations ----

qel_res qel_verifie_instance_slot(const Value* object, const Value* key) {
  // Precondition: both are atoms (see verifie). An object without the instance flag gives
  // pas_instance before the key is examined.
  if (!(objet(object)->flags & kFlagInstance)) return qel_res_pas_instance;
  if (!(objet(key)->flags & kFlagSlot)) return qel_res_pas_slot;
  return qel_res_ok;
}

qel_res qel_verifie_slot_declare(const Value* object, const Value* key) {
  // A slot counts as declared when the key atom appears in the list held in the model's kObjSlots
  // slot, the list qel_ajoute_slot_modele extends. A classless object, or a model without that
  // slot, gives pas_slot.
  u32 m = objet(object)->class_word;
  if (sans_classe(m)) return qel_res_pas_slot;
  Value mv = val_atome(m);
  Value* decl = nullptr;
  if (qel_get_slot(kCtxEngine, &mv, obj_atom(kObjSlots), &decl) != qel_res_ok)
    return qel_res_pas_slot;
  return liste_index_atome(decl, key->data) >= 0 ? qel_res_ok : qel_res_pas_slot;
}

namespace {

// See qel_ecrit_slot_simple; inline in the raw write, which runs it on
// every call.
[[gnu::always_inline]] inline qel_res ecrit_simple(const Value* object, const Value* key,
                                                   const Value* value) {
  // Finds or adds the slot with no empty list, then replaces its value with a copy.
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = trouve_ou_ajoute(object, key, &c, 0, &created);
  if (r != qel_res_ok) return r;
  return remplace_valeur(c, value);
}

}  // namespace

qel_res qel_ecrit_slot_simple(const Value* object, const Value* key, const Value* value) {
  return ecrit_simple(object, key, value);
}

qel_res qel_ecrit_slot(const Value* object, const Value* key, const Value* value) {
  // Checks run in order: atoms, instance and slot flags, then the declaration. Only after that
  // does the model's demon flag choose the path.
  qel_res r = verifie(object, key);
  if (r == qel_res_ok) r = qel_verifie_slot_declare(object, key);
  if (r != qel_res_ok) return r;
  if (!(drapeaux_modele(object->data) & kFlagDemon))
    return qel_ecrit_slot_simple(object, key, value);
  // A demon-flagged model with no demon fails. The demon gets copies of the demon and value words;
  // a qel_res_echec answer leads to a plain write, and any other answer is returned as it is.
  Value* demon = demon_du_modele(object->data);
  if (!demon) return qel_res_echec;
  Value d = *demon;
  Value v = *value;
  r = qel_appelle_demon(kCtxDemon, &d, kObjDemonEcriture, object, key, &v);
  if (r == qel_res_echec) return qel_ecrit_slot_simple(object, key, value);
  return r;
}

qel_res qel_demande_demon_lecture(qel_mot_contexte ctx, const Value* object, const Value* key,
                                  Value* out) {
  // Used when a slot is missing. The read demon fills a fresh free value, which is unified with
  // out and then released. Without the demon flag or a demon, the call fails.
  if (!(drapeaux_modele(object->data) & kFlagDemon)) return qel_res_echec;
  Value* demon = demon_du_modele(object->data);
  if (!demon) return qel_res_echec;
  Value d = *demon;
  Value res = kFreeValue;
  qel_res r = qel_appelle_demon(ctx, &d, kObjDemonLecture, object, key, &res);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &res, out);
  release_value(&res);
  return r;
}

// A stored slot wins: the demon is asked only when qel_get_slot finds no cell.
qel_res qel_lit_slot(qel_mot_contexte ctx, const Value* object, const Value* key, Value* out) {
  qel_res r = verifie(object, key);
  if (r != qel_res_ok) return r;
  Value* c = nullptr;
  if (qel_get_slot(ctx, object, key, &c) == qel_res_ok) return qel_unifie_ref(ctx, c, out);
  return qel_demande_demon_lecture(ctx, object, key, out);
}

// After the checks, the slot is removed without journaling.
qel_res qel_retire_slot(const Value* object, const Value* key) {
  qel_res r = verifie(object, key);
  return r == qel_res_ok ? qel_supprime_slot(object, key, 0) : r;
}

// After the checks, 1 when the slot is stored and qel_res_echec when it is not; a demon is never
// asked.
qel_res qel_a_slot(qel_mot_contexte ctx, const Value* object, const Value* key) {
  qel_res r = verifie(object, key);
  if (r != qel_res_ok) return r;
  Value* c = nullptr;
  return qel_get_slot(ctx, object, key, &c);
}

qel_res qel_cellule_slot_verifiee(qel_mot_contexte ctx, const Value* object, const Value* key,
                                  Value** out) {
  qel_res r = verifie(object, key);
  return r == qel_res_ok ? qel_get_slot(ctx, object, key, out) : r;
}

// ---- List-valued slots ----

qel_res qel_ajoute_slot_modele(const Value* slot, const Value* model) {
  // Declares a slot on a model. A slot atom with no kind bits first gets kFlagSlot, one with other
  // kind bits gives autre_sorte, and the slot enters the model's kObjSlots list once.
  if (!est_atome(slot) || !est_atome(model)) return qel_res_mauvais_type;
  u32 kind = objet(slot)->flags & kMasqueSorte;
  if (kind != 0 && !(kind & kFlagSlot)) return qel_res_autre_sorte;
  if (!(objet(model)->flags & kFlagModele)) return qel_res_pas_modele;
  if (kind == 0) qel_positionne_drapeau(slot, kFlagSlot);
  return qel_ajoute_a_slot_liste(model, obj_atom(kObjSlots), slot);
}

// Merges atoms into the list in the object's key slot, adding only those not already present. A
// free slot takes a copy of a given list as it is, duplicates included, or a one-element list of
// the given atom. A slot holding a non-list gives mauvaise_sorte.
qel_res qel_ajoute_a_slot_liste(const Value* object, const Value* key, const Value* atoms) {
  if (!est_atome(object) || !est_atome(key)) return qel_res_mauvais_type;
  if (atoms->tag != qel_tag_atome && atoms->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(object, key, &c, 0, &created);
  if (r != qel_res_ok) return r;
  if (c->tag == qel_tag_libre) {
    if (atoms->tag == qel_tag_liste) return copie_valeur(atoms, c);
    r = qel_liste_vide(kCtxEngine, c);
    return r == qel_res_ok ? liste_ajoute_copie(c, atoms) : r;
  }
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  if (atoms->tag == qel_tag_atome) {
    return liste_index_atome(c, atoms->data) >= 0 ? qel_res_ok : liste_ajoute_copie(c, atoms);
  }
  // Each element of the given list (it may be the slot's own list).
  u32 n = list_block(*atoms)->count;
  // n is fixed before the loop, so when atoms is the slot's own list the appended copies are not
  // walked again. Each element is fetched afresh through list_block because the appends reallocate
  // the index block.
  for (u32 i = 0; i < n; ++i) {
    Value e = *qel_arg(cell(list_block(*atoms)->cells[i]));
    // Only atoms are tested for presence; any other element is copied in, even when an equal one
    // is already there.
    if (e.tag == qel_tag_atome && liste_index_atome(c, e.data) >= 0) continue;
    r = liste_ajoute_copie(c, &e);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Makes the slot an empty list when it is absent, then erases the atom's first occurrence. An
// absent atom still succeeds, and key is type-checked by qel_set_slot.
qel_res qel_retire_de_slot_liste(const Value* object, const Value* key, const Value* atom) {
  if (!est_atome(object) || !est_atome(atom)) return qel_res_mauvais_type;
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(object, key, &c, 1, &created);
  if (r != qel_res_ok) return r;
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  i32 i = liste_index_atome(c, atom->data);
  if (i >= 0) liste_efface(c, static_cast<u32>(i));
  return qel_res_ok;
}

// Pads the list with empty-list elements until index n exists. For example, count 2 and n 4 add
// three cells, indexes 2 to 4; n below the count changes nothing.
qel_res qel_complete_liste_listes(Value* list, u32 n) {
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 count = list_block(*list)->count;
  if (n < count) return qel_res_ok;
  qel_res r = liste_agrandit(list, n + 1 - count);
  for (u32 i = count; r == qel_res_ok && i <= n; ++i)
    r = qel_liste_vide(kCtxEngine, cell(list_block(*list)->cells[i]));
  return r;
}

// Appends a copy of value to sublist i of the key's list of lists, creating the outer list and
// padding it up to i. A free element becomes an empty list, and any other non-list gives
// mauvaise_sorte.
qel_res qel_ajoute_slot_liste(const Value* model, const Value* key, const Value* value, u32 i) {
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(model, key, &c, 1, &created);
  if (r != qel_res_ok) return r;
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  r = qel_complete_liste_listes(c, i);
  if (r != qel_res_ok) return r;
  Value* e = cell(list_block(*c)->cells[i]);
  if (e->tag == qel_tag_libre) r = qel_liste_vide(kCtxEngine, e);
  if (r != qel_res_ok) return r;
  if (e->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  return liste_ajoute_copie(e, value);
}

// Cell n of the list in the key's slot, growing the list so that n exists. A free slot becomes a
// list of n + 1 elements, a shorter list gains the missing cells, and other values give
// mauvaise_sorte. The new cells are not initialized here.
qel_res qel_cellule_element_slot(const Value* object, u32 n, const Value* key, Value** out) {
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(object, key, &c, 0, &created);
  if (r != qel_res_ok) return r;
  if (c->tag == qel_tag_libre) {
    r = make_list(kCtxEngine, c, n + 1);
  } else if (c->tag == qel_tag_liste) {
    u32 count = list_block(*c)->count;
    if (count <= n) r = liste_agrandit(c, n + 1 - count);
  } else {
    r = qel_res_mauvaise_sorte;
  }
  if (r != qel_res_ok) return r;
  *out = cell(list_block(*c)->cells[n]);
  return qel_res_ok;
}

// Read-only counterpart that never creates or grows anything; an index n at or past the count
// gives qel_res_echec.
qel_res qel_element_slot(qel_mot_contexte ctx, const Value* object, u32 n, const Value* key,
                         Value** out) {
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, object, key, &c);
  if (r != qel_res_ok) return r;
  if (c->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  if (list_block(*c)->count <= n) return qel_res_echec;
  *out = cell(list_block(*c)->cells[n]);
  return qel_res_ok;
}

// ---- Stamp ----

qel_res qel_estampille_objet(const Value* object) {
  // Succeeds without doing anything for a non-atom, or for an object whose model lacks
  // kFlagEstampille.
  if (!est_atome(object) || !(drapeaux_modele(object->data) & kFlagEstampille)) return qel_res_ok;
  i32 day = 0, seconds = 0;
  qel_res r = qel_horloge_jour_secondes(&day, &seconds);
  if (r != qel_res_ok) return r;
  Value stamp = kFreeValue;
  // The stamp [day, seconds] is built before the slot is touched, so a failure leaves the old
  // stamp; if the slot cannot be made, the new list is released.
  r = make_list(kCtxEngine, &stamp, 2);
  if (r != qel_res_ok) return r;
  *cell(list_block(stamp)->cells[0]) = val_long(day);
  *cell(list_block(stamp)->cells[1]) = val_long(seconds);
  Value* c = nullptr;
  u32 created = 0;
  r = qel_set_slot(object, obj_atom(kObjEstampille), &c, 0, &created);
  if (r != qel_res_ok) {
    release_value(&stamp);
    return r;
  }
  // The old value is released and the new list moved in without a copy; the slot owns it from here
  // on.
  release_value(c);
  *c = stamp;
  return qel_res_ok;
}

// A model without the stamp flag fails. With no stamp slot, both day and seconds unify with the
// kObjSansEstampille atom; a stamp that is not a two-element list gives mauvaise_sorte.
qel_res qel_lit_estampille(qel_mot_contexte ctx, const Value* object, Value* day, Value* seconds) {
  if (!est_atome(object)) return qel_res_mauvais_type;
  if (!(drapeaux_modele(object->data) & kFlagEstampille)) return qel_res_echec;
  Value* c = nullptr;
  if (qel_get_slot(ctx, object, obj_atom(kObjEstampille), &c) != qel_res_ok) {
    qel_res r = qel_unifie_ref(ctx, obj_atom(kObjSansEstampille), day);
    return r == qel_res_ok ? qel_unifie_ref(ctx, obj_atom(kObjSansEstampille), seconds) : r;
  }
  if (c->tag != qel_tag_liste || list_block(*c)->count != 2) return qel_res_mauvaise_sorte;
  qel_res r = qel_unifie_ref(ctx, cell(list_block(*c)->cells[0]), day);
  return r == qel_res_ok ? qel_unifie_ref(ctx, cell(list_block(*c)->cells[1]), seconds) : r;
}

// ---- Memory footprint ----

u32 qel_taille_donnee(const Value* v) {
  // Estimated bytes, recursive over lists and terms. For example, a list of a real and a
  // 3-character string costs 12 + 4*2 + 16 + (3 + 9) = 48.
  switch (v->tag) {
    case qel_tag_reel:
      return kTailleReel;
    case qel_tag_chaine:
      return static_cast<u32>(__builtin_strlen(string_text(*v))) + kTailleChaine;
    case qel_tag_liste: {
      u32 n = list_block(*v)->count, s = kTailleListe + 4 * n;
      for (u32 i = 0; i < n; ++i) s += qel_taille_donnee(cell(list_block(*v)->cells[i]));
      return s;
    }
    case qel_tag_terme: {
      u32 n = term_block(*v)->arity, s = kTailleTerme + 4 * n;
      for (u32 i = 0; i < n; ++i) s += qel_taille_donnee(cell(term_block(*v)->args[i]));
      return s;
    }
    default:
      return kTailleAutre;
  }
}

// ---- Built-in handlers ----

namespace {

// An instance not yet read from its bank file is read before a raw access:
// a raw write into the empty slots of an unread instance would be replaced
// by the file's slots when it is read, and a raw read would miss them.
qel_res lit_si_non_lu(const Value* o) {
  // Only instances flagged as not yet read are loaded; every other atom passes through untouched.
  const u32 flags = objet(o)->flags;
  if (!(flags & kFlagInstance) || !(flags & kFlagNonLu)) return qel_res_ok;
  return qel_charge_objet_ou_reconstruit(o);
}

}  // namespace

qel_res qel_ecrit_slot_brut(qel_mot_contexte, Value* object, Value* slot, Value* value) {
  // Raw write: beyond both being atoms, there is no instance, declaration or demon check. A failed
  // load stops the call before anything is written.
  const Value* o = qel_arg(object);
  const Value* s = qel_arg(slot);
  if (!est_atome(o) || !est_atome(s)) return qel_res_mauvais_type;
  qel_res r = lit_si_non_lu(o);
  if (r == qel_res_ok) r = ecrit_simple(o, s, qel_arg(value));
  // The instance changed: the next save of its bank must write it (an
  // update in place rewrites only instances marked so).
  if (r == qel_res_ok && (objet(o)->flags & kFlagInstance)) objet(o)->flags |= kFlagModifie;
  return r;
}

qel_res qel_lit_slot_brut(qel_mot_contexte ctx, Value* object, Value* slot, Value* value) {
  const Value* o = qel_arg(object);
  const Value* s = qel_arg(slot);
  if (!est_atome(o) || !est_atome(s)) return qel_res_mauvais_type;
  const qel_res r = lit_si_non_lu(o);
  if (r != qel_res_ok) return r;
  // Reads the stored cell directly. No demon is asked, so a missing slot fails.
  Value* c = cellule_de_cle(o->data, s->data);
  return c ? qel_unifie_ref(ctx, c, value) : qel_res_echec;
}

// Writes the kObjOptionSimple slot without checks; demon_du_modele reads that slot of an object's
// model as its demon.
qel_res qel_fixe_demon(qel_mot_contexte, Value* object, Value* value) {
  const Value* o = qel_arg(object);
  if (!est_atome(o)) return qel_res_mauvais_type;
  return qel_ecrit_slot_simple(o, obj_atom(kObjOptionSimple), qel_arg(value));
}

// Reads a slot stored on the model itself. A non-model gives pas_modele and a link-flagged slot
// gives slot_lien.
qel_res qel_lit_slot_modele(qel_mot_contexte ctx, Value* slot, Value* model, Value* value) {
  const Value* s = qel_arg(slot);
  const Value* m = qel_arg(model);
  if (!est_atome(s) || !est_atome(m)) return qel_res_mauvais_type;
  if (!(objet(m)->flags & kFlagModele)) return qel_res_pas_modele;
  if (objet(s)->flags & kFlagLien) return qel_res_slot_lien;
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, m, s, &c);
  return r == qel_res_ok ? qel_unifie_ref(ctx, c, value) : r;
}

// Size is 48 plus the value list's size plus, when keys exist, kSlotKeyHeader and 4 per key. List
// gets one [key, size] pair per slot. For example, one slot holding a real gives 48 + (12 + 4 +
// 16) + kSlotKeyHeader + 4. A non-atom gives 0 and the empty list.
qel_res qel_taille_objet(qel_mot_contexte ctx, Value* object, Value* size, Value* list) {
  const Value* o = qel_arg(object);
  Value result = kFreeValue;
  qel_res r = qel_liste_vide(ctx, &result);
  if (r != qel_res_ok) return r;
  i32 total = 0;
  if (est_atome(o)) {
    if (objet(o)->flags & kFlagNonLu) qel_charge_objet_ou_reconstruit(o);
    u32 atom = o->data;
    SlotKeyArray* ka = cles(atom);
    u32 n = ka ? ka->count : 0;
    total = static_cast<i32>(kTailleObjet + qel_taille_donnee(&atom_rec(atom)->value) +
                             (ka ? kSlotKeyHeader + 4 * n : 0));
    for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
      Value pair = kFreeValue;
      r = make_list(ctx, &pair, 2);
      if (r != qel_res_ok) break;
      *cell(list_block(pair)->cells[0]) = val_atome(cles(atom)->keys[i]);
      *cell(list_block(pair)->cells[1]) =
          val_entier(static_cast<i32>(qel_taille_donnee(cellule_valeur(atom, i))));
      // Each pair moves into result. On failure the loop stops, and the partial list is released
      // without being unified.
      r = liste_ajoute_prise(&result, &pair);
    }
  }
  // list is unified before size, and result is released on every path.
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &result, list);
  release_value(&result);
  if (r != qel_res_ok) return r;
  Value sz = val_entier(total);
  return qel_unifie_ref(ctx, &sz, size);
}

// ---- Base objects ----

qel_res qel_init_base() {
  // Order matters: the table must exist before the message atoms are interned into its cells, and
  // those atoms before flags and models are set on them. Any failure prints the base error and
  // returns its code.
  qel_remplit_objets();
  qel_res r = qel_cree_table_objets();
  for (u32 i = 0; r == qel_res_ok && i < kNombreCellulesBase; ++i)
    r = intern_message_atom(obj_atom(kCellulesBase[i].cell), kCellulesBase[i].message);
  if (r != qel_res_ok) return base_echoue(r);
  // The members, slots and links atoms get kSorteSlotLien; the counters atom gets only kFlagSlot.
  for (u32 c : {kObjMembres, kObjSlots, kObjLiens})
    qel_positionne_drapeau(obj_atom(c), kSorteSlotLien);
  qel_positionne_drapeau(obj_atom(kObjCompteurs), kFlagSlot);
  // Each model is defined after its parent: kObjModeleRacine is its own parent, kObjModeleBase and
  // kObjModeleSysteme come under it, and kObjModeleRappel and kObjConteneur come under
  // kObjModeleSysteme. Each gets the simple option.
  const u32 models[][2] = {{kObjModeleRacine, kObjModeleRacine},
                           {kObjModeleBase, kObjModeleRacine},
                           {kObjModeleSysteme, kObjModeleRacine},
                           {kObjModeleRappel, kObjModeleSysteme},
                           {kObjConteneur, kObjModeleSysteme}};
  for (const auto& m : models) {
    Value option = *obj_atom(kObjOptionSimple);
    r = qel_definit_modele(kCtxEngine, obj_atom(m[0]), obj_atom(m[1]), &option);
    if (r != qel_res_ok) return base_echoue(r);
  }
  // Last step: kObjListeEnregistrements is declared a slot of kObjConteneur, which the loop above
  // has defined by then.
  r = qel_ajoute_slot_modele(obj_atom(kObjListeEnregistrements), obj_atom(kObjConteneur));
  return r == qel_res_ok ? r : base_echoue(r);
}
