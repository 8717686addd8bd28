// Slot references (the value cell of one slot of one object, whatever the
// object is), loading objects on first use, the batch preload (built-in 389),
// the stamp read (built-in 2143), the slot comparison of sorts, and the copies
// through which values enter and leave slot cells.
#pragma once
#include "engine/memory/allocator.h"
#include "engine/values/native.h"
#include "engine/values/values.h"

// Reference kinds.
inline constexpr u32 kRefVide = 0;
inline constexpr u32 kRefValeurPropre = 1;  // a value held in the reference itself
inline constexpr u32 kRefCellule = 2;       // a value cell of the object

// A reference lives for one operation and is released by its taker.
struct SlotRef {
  u32 kind;
  u32 cell;         // engine address of the value cell (kind 2)
  Value own;        // owned by the reference (kind 1)
  u32 cursor_open;  // 1 while the cursor on a record array is open
  u32 created;      // 1 when a writable reference has just added the cell
  PagedCursor cursor;
};
inline Value* ref_cell(const SlotRef& r) { return r.kind == kRefCellule ? cell(r.cell) : nullptr; }
// The value a reference designates (kind 1 or 2), nullptr for kind 0.
Value* qel_valeur_reference(SlotRef* r);

// A model's native slot accessor (element 1 of its override list):
// (context, object, slot, reference) -> code; fills the reference.
using qel_accesseur_slot_fn = qel_res (*)(qel_mot_contexte, Value* object, Value* slot,
                                          SlotRef* ref);

// Calls from the references into layers built later. Each field starts at a
// default that says the layer is not there; the owning module sets it.
struct SlotRefSeams {
  // Reads an unmapped object not yet read from its bank file. 33 is a record
  // of unknown kind. Default: no bank-file reader, qel_res_non_disponible (46); the object stays
  // unread.
  qel_res (*lit_instance)(Value* object);
  // Rebuilds an object that could not be read. Default: qel_res_non_disponible (46).
  qel_res (*reconstruit_objet)(Value* object);
  // Loads a mapped object's row into its slots. Default: qel_res_non_connecte (29).
  qel_res (*odbc_charge_instance)(Value* object);
  // Reads the link of a mapped object's slot into the free cell. Default: qel_res_non_connecte
  // (qel_res_non_connecte (29)).
  qel_res (*odbc_lit_lien)(qel_mot_contexte, Value* object, Value* slot, Value* cell);
  // Reads the unread mapped instances of the list from their rows: (model,
  // bank, source, list); clears 0x100 on each instance read, so that one
  // without a row stays unread (the answer is then an error). Default: qel_res_non_connecte (29).
  qel_res (*odbc_select_instance)(Value* model, i32 bank, Value* source, Value* list);
  // A slot of the object was written. Default: nothing tracked, 1.
  qel_res (*note_changement)(const Value* object, const Value* slot);
};
// The one set of seams (never null).
SlotRefSeams* qel_seams_references();
// Puts the default seams back (fresh process).
void qel_reset_references();

// Native kind of a model's slot accessor (a tag-7 Value in element 1 of the
// model's override list).
inline constexpr u32 kNativeAccesseur = kNativeOther;

// Read reference: 1, 0 (no cell), 10 (object neither list nor atom) or the
// code of a loader or accessor. The reference starts cleared.
qel_res qel_reference_slot(qel_mot_contexte, Value* object, Value* slot, SlotRef* out);
// Writable reference: the cell exists afterwards (created set when added);
// the change is noted. 1, qel_res_mauvais_type (10), or the loader's or allocator's code.
qel_res qel_reference_slot_ecriture(Value* object, Value* slot, SlotRef* out);
// Read reference reduced to its cell: 43 when the reference is not a plain
// cell (it is released then).
qel_res qel_cellule_slot(qel_mot_contexte, Value* object, Value* slot, Value** out);
// Closes the cursor when open, releases the own value of kind 1; the
// reference is cleared.
void qel_libere_reference_slot(SlotRef* ref);
// Loads the object, removes the slot without journal note, notes the change.
qel_res qel_supprime_slot_charge(Value* object, Value* slot);

// Loads an object not yet read (flag 0x100) or a long instance's record;
// mode 0 allows the rebuild fall-back. 1 for an object already loaded; qel_res_mauvais_type (10)
// for another Value; the loader's code otherwise.
qel_res qel_charge_objet(Value* object, u32 mode);
// Batch load of the not-yet-read objects of a list: a query for mapped
// objects, else one load each (single failures not reported).
qel_res qel_charge_objets_liste(qel_mot_contexte, Value* model, Value* bank, Value* source,
                                Value* list);
// Slot comparison of sorts: result is bound to the equal, greater or less atom.
qel_res qel_compare_objets_slot(Value* a, Value* b, Value* slot, Value* result);

// Copy out of a cell: a free destination receives a copy by the source's tag
// (qel_res_mauvais_type (10) for a tag that has none); a bound one is unified through references.
qel_res qel_copie_vers(qel_mot_contexte, const Value* src, Value* dst);
// Copy into a cell: as qel_copie_vers, but structures are rebuilt element by
// element so that nothing refers into the interpreter's frames.
qel_res qel_copie_pour_slot(qel_mot_contexte, const Value* src, Value* dst);
// Dereferencing copy by tag into dst (qel_res_mauvaise_sorte (11) on a bad reference); a free
// source leaves dst as it was.
qel_res qel_copie_valeur_tag(const Value* src, Value* dst);

// Built-in 389: (model, bank number or free, source free or [object, slot]).
qel_res qel_precharge_objets(qel_mot_contexte, Value* model, Value* bank, Value* source);
// Built-in 2143: (object, date, time).
qel_res qel_lit_slot_charge(qel_mot_contexte, Value* object, Value* date, Value* time);
