// libFuzzer target of the fixed-record message file (built-ins 1944 and
// 295): each input is opened as that file, its first records and one past
// its end are looked up and expanded, and the file is closed again.
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/values.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kFileName = "fixed.msg";
// The atom that designates the fixed-record file in built-in 295.
constexpr u32 kFixedFileCell = 133;
constexpr i32 kRecordsTried = 8;
constexpr i32 kFarRecord = 100000;

bool prepare() {
  if (!fuzz::bring_up_interpreter()) return false;
  if (predef(kFixedFileCell)->tag != qel_tag_atome)
    return qel_atome_depuis_texte(predef(kFixedFileCell), "fichier_messages") == qel_res_ok;
  return true;
}

// ["monde"]: the value a '*' of a record takes.
Value make_value() {
  Value monde = kFreeValue, list = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &monde, "monde");
  if (qel_liste_1(kCtxEngine, &list, &monde) != qel_res_ok) abort();
  release_value(&monde);
  return list;
}

void look_up(Value number, Value* value) {
  Value result = kFreeValue;
  qel_bi_texte_message(kCtxEngine, predef(kFixedFileCell), &number, value, &result);
  release_value(&result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  static Value value = make_value();
  if (!ready) __builtin_trap();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!scratch.write(kFileName, data, size)) return 0;
  Value path = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &path, scratch.path(kFileName).c_str()) != qel_res_ok) return 0;
  if (qel_bi_ouvre_messages_fixes(kCtxEngine, &path) == qel_res_ok) {
    for (i32 n = 0; n <= kRecordsTried; ++n) look_up(val_entier(n), &value);
    look_up(val_long(kFarRecord), &value);
  }
  qel_ferme_messages_fixes();
  release_value(&path);
  return 0;
}
