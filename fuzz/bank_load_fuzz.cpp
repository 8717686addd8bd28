// libFuzzer target of the bank-file loader and its lazy readers: each input
// is loaded as a bank file into bank 1, every instance of the fuzz model and
// every record of the long-instance fuzz model is read from it, then the
// bank is emptied and its file closed.
#include <vector>

#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "fuzz/fuzz_support.h"
#include "kbase/bank_load.h"
#include "kbase/bank_longs.h"
#include "kbase/bank_registry.h"
#include "kbase/bank_tools.h"
#include "kbase/kbfile.h"
#include "kbase/models.h"

namespace {

constexpr i32 kBanque = 1;

// A model the seed files save, made once with its slot "fzs".
Value definit(const char* name, const Value& option) {
  Value model = kFreeValue, root = *obj_atom(kObjModeleRacine), opt = option, slot = kFreeValue;
  qel_atome_depuis_texte(&model, name);
  qel_definit_modele(kCtxEngine, &model, &root, &opt);
  qel_atome_depuis_texte(&slot, "fzs");
  qel_ajoute_slot_modele(&slot, &model);
  return model;
}
Value modele_fuzz() {
  static const Value model = definit("fzm", *obj_atom(kObjOptionSimple));
  return model;
}
Value modele_long() {
  static const Value model = definit("fzl", *predef(kPredefOptionLong));
  return model;
}

std::vector<u32> membres(const Value* model) {
  std::vector<u32> out;
  Value* l = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, model, kBanque, &l) != qel_res_ok ||
      l->tag != qel_tag_liste)
    return out;
  for (u32 i = 0; i < list_block(*l)->count; ++i) {
    const Value* e = cell(list_block(*l)->cells[i]);
    if (e->tag == qel_tag_atome) out.push_back(e->data);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready =
      fuzz::bring_up_interpreter() && qel_init_fichier_compile() == qel_res_ok;
  if (!ready) __builtin_trap();
  if (size > (1u << 20)) return 0;
  fuzz::Scratch& s = fuzz::Scratch::get();
  if (!s.write("banque.qkb", data, size)) return 0;
  Value model = modele_fuzz(), longs = modele_long();
  Value comment = kFreeValue;
  u32 tag = 0;
  const std::string path = s.path("banque.qkb");
  if (qel_charge_fichier_banque(path.c_str(), 0, kBanque, 0, &comment, &tag) == qel_res_ok) {
    for (u32 a : membres(&model)) {
      Value inst = val_atome(a);
      qel_lit_instance(&inst);
    }
    qel_charge_non_lus_longs(&longs, kBanque, false);
  }
  release_value(&comment);
  Value bank = val_entier(kBanque), models = kFreeValue;
  qel_liste_2(kCtxEngine, &models, &model, &longs);
  qel_vide_banque_simple(kCtxEngine, &bank, &models);
  release_value(&models);
  qel_oublie_fichier(kBanque, 0);
  return 0;
}
