// libFuzzer target of the start-image reader: each input is opened as the
// application's start image from memory; every script module is then
// loaded, unloaded and loaded again, unloaded, and the image closed. Module
// and procedure atoms a previous input made are reused, not remade.
#include <vector>

#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "fuzz/fuzz_support.h"
#include "kbase/models.h"
#include "kbase/start_image.h"

namespace {

// The script root lies in predefined cell 4; its instances are the modules.
constexpr u32 kScriptRootCell = 4;
constexpr u32 kLoadRounds = 2;

std::vector<u32> modules() {
  std::vector<u32> out;
  Value* l = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, predef(kScriptRootCell), 0, &l) != qel_res_ok || !l ||
      l->tag != qel_tag_liste)
    return out;
  u32 n = 0;
  qel_nombre_elements_liste(l, &n);
  for (u32 i = 0; i < n; ++i) {
    const Value* e = cell(qel_cellule_element(*l, i));
    if (e->tag == qel_tag_atome) out.push_back(e->data);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  if (!ready) __builtin_trap();
  if (size > (1u << 20)) return 0;
  const qel_res r = qel_ouvre_application_octets(data, static_cast<u32>(size), "fuzz.qvo");
  if (r == qel_res_ok && qel_chargement_a_la_demande()) {
    for (u32 m : modules()) {
      const Value module = val_atome(m);
      for (u32 round = 0; round < kLoadRounds; ++round) {
        qel_charge_procedure(&module);
        qel_decharge_procedure(&module);
      }
    }
  }
  // An absent path closes the image and turns on-demand loading off.
  qel_ouvre_application_chemin("");
  return 0;
}
