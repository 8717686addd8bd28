// libFuzzer target of lines and field layouts: the first byte picks a fixed
// layout and a read format, the rest is a file read line by line through a
// file object (built-ins 362 and 363) and split again as a text (367).
#include <vector>

#include "builtins/field_layouts.h"
#include "builtins/text_files.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "fuzz/fuzz_support.h"
#include "kbase/object_atoms.h"

namespace {

constexpr const char* kFileName = "lines.txt";
constexpr u32 kLinesMax = 64;
// Format atoms: short, long, real, text, raw, packed, lower, date, time,
// byte, double, atom.
constexpr u32 kFormats[] = {90, 89, 80, 84, 171, 172, 173, 138, 140, 180, 183, 78};
constexpr u32 kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr u32 kFieldsMax = 4;
constexpr i16 kRecordSizes[] = {0, 1, 8, 40};

// A layout of up to four fields picked by the selector's bits, some with
// columns.
Value layout(uint8_t selector) {
  const u32 n = 1 + selector % kFieldsMax;
  Value l = kFreeValue;
  if (make_list(kCtxEngine, &l, n) != qel_res_ok) __builtin_trap();
  for (u32 i = 0; i < n; ++i) {
    const Value f = *predef(kFormats[(selector + i * 5) % kFormatCount]);
    Value* c = cell(list_block(l)->cells[i]);
    if (selector & (0x10 << (i % 4))) {
      Value p = val_entier(static_cast<i32>(i * 3)), w = val_entier(static_cast<i32>(i * 3 + 5));
      if (qel_liste_3(kCtxEngine, c, &f, &p, &w) != qel_res_ok) __builtin_trap();
    } else {
      *c = f;
    }
  }
  return l;
}

Value format(uint8_t selector) {
  if (selector & 0x80) return val_entier(kRecordSizes[selector % 4]);
  return kFreeValue;
}

void lit_lignes(const Value* object, Value* l, uint8_t selector) {
  for (u32 k = 0; k < kLinesMax; ++k) {
    Value values = kFreeValue, status = kFreeValue, split = kFreeValue, again = kFreeValue;
    Value fmt = format(selector);
    const qel_res r = qel_fichier_lit_ligne(kCtxInterp, const_cast<Value*>(object), l, &values,
                                            &status, &split, &fmt);
    const bool fin =
        r != qel_res_ok || (status.tag == qel_tag_atome && status.data == obj_atom(164)->data);
    Value split2 = kFreeValue;
    if (!fin) qel_decoupe_ligne(kCtxInterp, l, &again, &split2);
    release_value(&values);
    release_value(&again);
    if (fin) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!ready || size == 0 || !scratch.write(kFileName, data + 1, size - 1)) return 0;
  Value l = layout(data[0]);
  Value object = kFreeValue, name = kFreeValue;
  if (qel_atome_depuis_texte(&object, "fuzz_lignes") != qel_res_ok ||
      qel_unifie_chaine(kCtxEngine, &name, scratch.path(kFileName).c_str()) != qel_res_ok)
    __builtin_trap();
  if (qel_fichier_ouvre(kCtxInterp, &object, &name, predef(kPredefLecture)) == qel_res_ok) {
    lit_lignes(&object, &l, data[0]);
    qel_fichier_ferme(kCtxInterp, &object);
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Value t = kFreeValue, values = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &t, text.c_str()) == qel_res_ok)
    qel_decoupe_chaine_separateur(kCtxInterp, &t, &l, &values);
  release_value(&t);
  release_value(&values);
  release_value(&name);
  release_value(&l);
  return 0;
}
