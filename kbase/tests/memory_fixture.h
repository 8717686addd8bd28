// Set-up of the tests of the knowledge base that remembers: the object model
// with the modules' hooks filled, the atoms of journals, tracking and handler
// calls named, the timer model declared, and a dump of objects' slots.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/values/native.h"
#include "kbase/journals.h"
#include "kbase/record_cache.h"
#include "kbase/stored_values.h"
#include "kbase/tests/method_fixture.h"
#include "kbase/timers.h"
#include "kbase/tracking.h"
#include "system/modules.h"

namespace kbm {

using namespace kbt;

// Object-atom cells the dictionary fill names in a full start.
inline constexpr u32 kCellulesNommees[] = {2,   3,   111, 112, 163, 164, 176,
                                           258, 259, 261, 271, 272, 295, 296};

inline void ensure_memoire() {
  ensure_kbase();
  static u32 done = 0;
  if (!premiere_fois(&done)) return;
  for (u32 c : kCellulesNommees)
    if (est_libre(*obj_atom(c))) *obj_atom(c) = atome(("cellule_" + std::to_string(c)).c_str());
  qel_installe_crochets_modules();
  Value timer = atome("minuteur");
  Value systeme = *obj_atom(kObjModeleSysteme);
  if (est_libre(systeme)) systeme = *obj_atom(kObjModeleRacine);
  Value opt = *obj_atom(kObjOptionSimple);
  ASSERT_EQ(qel_definit_modele(kCtxEngine, &timer, &systeme, &opt), qel_res_ok);
  *predef(kPredefModeleMinuterie) = timer;
  for (u32 k = 165; k <= 170; ++k) {
    *predef(k) = atome(("minuteur_slot_" + std::to_string(k)).c_str());
    ASSERT_EQ(qel_ajoute_slot_modele(predef(k), &timer), qel_res_ok);
  }
}

class MemoireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_memoire();
    remet_a_zero();
  }
};

// Sends selector (an object-atom cell or a selector Value) to a receiver for
// the stored-value method.
inline qel_res envoie(const Value* sel, Value receiver, Value slot, Value* arg) {
  return qel_valeurs_dispatcher(kCtxEngine, const_cast<Value*>(sel), &receiver, &slot, arg,
                                nullptr);
}
inline qel_res envoie(u32 sel_cell, Value receiver, Value slot, Value* arg) {
  return envoie(obj_atom(sel_cell), receiver, slot, arg);
}
inline qel_res ecrit_int(Value o, Value s, i32 n) {
  Value v = val_entier(n);
  return envoie(kObjSelEcrire, o, s, &v);
}
// The integer read through the method, or -1 when the read fails.
inline i32 lit_int(Value o, Value s) {
  Value v = kFreeValue;
  if (envoie(kObjSelLire, o, s, &v) != qel_res_ok || v.tag != qel_tag_entier) return -1;
  return static_cast<i32>(v.data);
}

inline Value liste_de(std::initializer_list<Value> vs) {
  Value l = kFreeValue;
  EXPECT_EQ(qel_liste_vide(kCtxEngine, &l), qel_res_ok);
  for (const Value& v : vs) EXPECT_EQ(liste_ajoute_copie(&l, &v), qel_res_ok);
  return l;
}

// A printable form of a Value: integers, atoms by record, lists.
inline std::string forme(const Value& v0) {
  Value v = *qel_arg(const_cast<Value*>(&v0));
  switch (v.tag) {
    case qel_tag_entier:
    case qel_tag_long:
      return std::to_string(static_cast<i32>(v.data));
    case qel_tag_atome:
      return "@" + std::to_string(v.data);
    case qel_tag_liste: {
      std::string s = "[";
      for (u32 i = 0; i < longueur(v); ++i) s += (i ? "," : "") + forme(*elt(v, i));
      return s + "]";
    }
    default:
      return est_libre(v) ? "_" : "?" + std::to_string(v.tag);
  }
}

// Every slot of every object given (instance or not), keyed by slot atom.
inline std::map<u32, std::map<u32, std::string>> depot(const std::vector<Value>& objets) {
  std::map<u32, std::map<u32, std::string>> out;
  for (const Value& o : objets) {
    auto& slots = out[o.data];
    if (!(objet(&o)->flags & kFlagInstance)) continue;
    slots[0] = "instance";
    if (!objet(&o)->slot_keys) continue;
    SlotKeyArray* ka = at<SlotKeyArray>(objet(&o)->slot_keys);
    for (u32 i = 0; i < ka->count; ++i) {
      Value k = val_atome(ka->keys[i]);
      Value* c = nullptr;
      if (qel_get_slot(kCtxEngine, &o, &k, &c) == qel_res_ok && k.data != obj_atom(7)->data)
        slots[k.data] = forme(*c);
    }
  }
  return out;
}

inline Value cellule(u32 c) { return *obj_atom(c); }

// The four counts the long-instance statistics give for bank 0 of model:
// marked, loaded, not loaded, replaced.
inline std::vector<i32> statistiques_longues(Value* model) {
  Value b = val_entier(0), v[4] = {kFreeValue, kFreeValue, kFreeValue, kFreeValue};
  EXPECT_EQ(qel_statistiques_instances_longues(kCtxEngine, model, &b, &v[0], &v[1], &v[2], &v[3]),
            qel_res_ok);
  return {static_cast<i32>(v[0].data), static_cast<i32>(v[1].data), static_cast<i32>(v[2].data),
          static_cast<i32>(v[3].data)};
}

}  // namespace kbm
