// Registration of native built-ins and the engine core's registrar.
#include "engine/interp/registration.h"

#include <iterator>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/canaux.h"
#include "engine/interp/object_store.h"
#include "engine/memory/allocator.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// The registrar sets only the first Values of this block: one per message atom, then
// kSerialFreeCells free ones.
constexpr u32 kSerialAtomBlockBytes = 1164;
// Message numbers interned in order: cell i of the serial block holds the atom of entry i.
constexpr i32 kSerialAtomMessages[] = {865, 866, 867, 868, 869, 870, 871, 872, 873, 874, 875, 1754};
constexpr u32 kSerialFreeCells = 5;

// Arena address of the serial atom block; 0 before the core registrar runs and after
// qel_reset_enregistrement.
u32 g_serial_atoms = 0;

// The handler becomes an index in the native table, carried as the word of a pointer-tagged Value.
u32 native_index(BuiltinHandler h, const char* name) {
  return qel_native_of(kNativeHandler, h, name);
}

// The value slot a registration gives: one handler, or the list of two.
qel_res handler_value(BuiltinHandler h1, BuiltinHandler h2, u32 c2, const char* name, Value* out) {
  // kNoSecondCount marks a single-count registration: the value is one pointer; otherwise a
  // two-cell list, cell 0 for h1 and cell 1 for h2.
  if (c2 == kNoSecondCount) {
    *out = Value{qel_tag_pointeur, native_index(h1, name)};
    return qel_res_ok;
  }
  qel_res r = make_list(kCtxEngine, out, 2);
  if (r != qel_res_ok) return r;
  *cell(list_block(*out)->cells[0]) = Value{qel_tag_pointeur, native_index(h1, name)};
  *cell(list_block(*out)->cells[1]) = Value{qel_tag_pointeur, native_index(h2, name)};
  return qel_res_ok;
}

qel_res always_13(Value* const*, u32, Value*) { return qel_res_indisponible_13; }
qel_res does_nothing(Value* const*, u32, Value*) { return qel_res_ok; }

constexpr BuiltinRow kLignesNoyau[] = {qel_ligne_brute(477, 1, always_13),
                                       qel_ligne_brute(478, 8, does_nothing),
                                       qel_ligne_brute(479, 0, does_nothing)};

}  // namespace

qel_res make_builtin_descriptor(const char* name, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                                u32 c2, Value* out, i32 extra, u32 flag) {
  // Uses the atom's own name text rather than the caller's, which for numbered built-ins is a
  // stack buffer.
  qel_res r = qel_atome_depuis_texte(out, name);
  if (r != qel_res_ok) return r;
  Atom* a = atom_rec(out->data);
  const char* stable_name = atom_name(out->data);
  Value wanted = kFreeValue;
  r = handler_value(h1, h2, c2, stable_name, &wanted);
  if (r != qel_res_ok) return r;
  // A bound value means an earlier registration: only the handler values are compared, and the new
  // value is released either way.
  if (!est_libre(a->value)) {
    // Already registered: the same handler(s) agree, others refuse, and the
    // first registration is left as it was.
    u32 bind = 0;
    r = qel_compare_pour_unifier(kCtxEngine, &wanted, &a->value, &bind);
    release_value(&wanted);
    return r == qel_res_ok ? qel_res_ok : qel_res_echec;
  }
  // The name is made an instance of the built-in model before the descriptor is allocated; each
  // failure past this point releases the handler value.
  r = qel_objets().qel_instancie_modele(kCtxEngine, out, predef(kPredefModeleIntegre), 0);
  if (r != qel_res_ok) {
    release_value(&wanted);
    return r;
  }
  u32 d = 0;
  r = qel_alloue_octets(sizeof(BuiltinDescriptor), &d);
  if (r != qel_res_ok) {
    release_value(&wanted);
    return r;
  }
  *at<BuiltinDescriptor>(d) =
      BuiltinDescriptor{c1, c2, 0, 0, 0, 0, 0, 0, 0, kFreeValue, 1, static_cast<u32>(extra)};
  a = atom_rec(out->data);
  a->flags |= kFlagDescripteur | kFlagNatif;
  if (extra == -1) a->flags |= kFlagEffaceErreur;
  if (flag == 0) a->flags |= kFlagResultat;
  a->descriptor = d;
  a->value = wanted;
  return qel_res_ok;
}

qel_res register_named_builtin(const char* name, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                               u32 c2, i32 extra, u32 flag) {
  Value v = kFreeValue;
  qel_res r = make_builtin_descriptor(name, h1, h2, c1, c2, &v, extra, flag);
  // Only the result code is wanted here, so the atom Value left by the descriptor step is
  // released.
  release_value(&v);
  return r;
}

qel_res register_builtin_two_arities(u32 number, BuiltinHandler h1, BuiltinHandler h2, u32 c1,
                                     u32 c2, i32 extra, u32 flag) {
  char name[kMessageBuffer];
  i32 n = static_cast<i32>(number);
  // The category depends on the number: below kMessageCategorySplit from the vocabulary, else from
  // the texts.
  qel_message_text(n < kMessageCategorySplit ? qel_cat_vocabulaire : qel_cat_textes, n, name);
  return register_named_builtin(name, h1, h2, c1, c2, extra, flag);
}

qel_res register_builtin(u32 number, BuiltinHandler h, u32 count, i32 extra, u32 flag) {
  return register_builtin_two_arities(number, h, nullptr, count, kNoSecondCount, extra, flag);
}

void qel_reset_enregistrement() { g_serial_atoms = 0; }

qel_res qel_enregistre_predicats_noyau() {
  u32 b = 0;
  // The block is recorded before interning, so a failed intern leaves g_serial_atoms on a partly
  // filled block.
  qel_res r = qel_alloue_octets(kSerialAtomBlockBytes, &b);
  if (r != qel_res_ok) return r;
  g_serial_atoms = b;
  Value* cells = at<Value>(b);
  u32 n = std::size(kSerialAtomMessages);
  // Every cell is made free before any intern, so a failure part-way leaves no cell unset.
  for (u32 i = 0; i < n + kSerialFreeCells; ++i) cells[i] = kFreeValue;
  for (u32 i = 0; i < n; ++i) {
    r = intern_message_atom(&at<Value>(g_serial_atoms)[i], kSerialAtomMessages[i]);
    if (r != qel_res_ok) return r;
  }
  // Order kept: atoms, then the three core rows, then the serial built-ins.
  if ((r = qel_enregistre_lignes(kLignesNoyau)) != qel_res_ok) return r;
  return qel_register_serial_builtins();
}

qel_res qel_enregistre_echelle_decimal() {
  static constexpr BuiltinRow kLignes[] = {qel_ligne<qel_echelle_decimal, 2>(451, 208)};
  return qel_enregistre_lignes(kLignes);
}
