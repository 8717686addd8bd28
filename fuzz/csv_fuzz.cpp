// libFuzzer target of the comma-separated import: each input is a file
// imported by built-in 306, and the records it gives are exported by
// built-in 341.
#include "builtins/csv_files.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kInputName = "table.csv";
constexpr const char* kExportName = "export.txt";
constexpr u32 kPredefPc = 144;

Value chaine(const std::string& s) {
  Value v = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &v, s.c_str()) != qel_res_ok) __builtin_trap();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!ready || !scratch.write(kInputName, data, size)) return 0;
  Value name = chaine(scratch.path(kInputName));
  Value header = kFreeValue, records = kFreeValue;
  const qel_res r = qel_lit_fichier_delimite(kCtxInterp, &name, &header, &records);
  if (r == qel_res_ok && records.tag == qel_tag_liste) {
    Value out = chaine(scratch.path(kExportName));
    qel_ecrit_fichier_pc_mac(kCtxInterp, &out, predef(kPredefPc), &records);
    release_value(&out);
  }
  release_value(&header);
  release_value(&records);
  release_value(&name);
  return 0;
}
