// libFuzzer target of the dBASE reader: each input is a table file read by
// built-in 2105 and by built-in 2106 flat and in chunks; any answer is
// fine, a crash or a read outside a record is not.
#include "builtins/dbase_files.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kTableName = "table.dbf";
constexpr i32 kChunk = 7;

void lit(Value* name, Value chunk) {
  Value sel = kFreeValue, first = kFreeValue, last = kFreeValue, out = kFreeValue;
  qel_dbf_lit(kCtxInterp, name, &chunk, &sel, &first, &last, &out);
  release_value(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!ready || !scratch.write(kTableName, data, size)) return 0;
  Value name = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &name, scratch.path(kTableName).c_str()) != qel_res_ok)
    __builtin_trap();
  Value fields = kFreeValue, header = kFreeValue;
  qel_dbf_selection_3(kCtxInterp, &name, &fields, &header);
  release_value(&fields);
  release_value(&header);
  lit(&name, kFreeValue);
  lit(&name, val_entier(kChunk));
  release_value(&name);
  return 0;
}
