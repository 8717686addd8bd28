// Small helpers of the reasoning modules: owned temporary Values, atoms of
// messages, slot reads into owned copies, and list access.
#pragma once
#include "base/value.h"

// A Value owned by a scope: released when the scope ends.
struct Tenu {
  Value v = kFreeValue;
  Tenu() = default;
  Tenu(const Tenu&) = delete;
  Tenu& operator=(const Tenu&) = delete;
  Tenu(Tenu&& o) noexcept : v(o.v) { o.v = kFreeValue; }
  Tenu& operator=(Tenu&& o) noexcept {
    const Value x = v;
    v = o.v;
    o.v = x;
    return *this;
  }
  ~Tenu();
};

// The atom of message n (category 7 below 1500, 0 from 1500): its data word.
u32 atome_message(i32 n);
inline bool est_atome_message(const Value& v, i32 n) {
  return v.tag == qel_tag_atome && v.data == atome_message(n);
}
// Reads the slot of the object into out (free before) as a copy: 1, 0 when
// the object has no such slot, or the lookup's code.
qel_res lit_slot_copie(Value* object, const Value& slot, Value* out);
// Element count of a plain list, or -1 for any other Value.
i32 nombre_elements(const Value& v);
// Element i of a plain list, dereferenced (no check).
Value* element(const Value& list, u32 i);
// The model atom of an object, 0 when it has none.
u32 modele_de(const Value& object);
// Messages of the models, kinds and atoms several routines name.
inline constexpr i32 kMsgNumerique = 547;
inline constexpr i32 kMsgNumerique2 = 2263;
inline constexpr i32 kMsgTexte = 548;
inline constexpr i32 kMsgIndefini = 1140;
inline constexpr i32 kMsgPlusInfini = 1141;
inline constexpr i32 kMsgMoinsInfini = 1142;
