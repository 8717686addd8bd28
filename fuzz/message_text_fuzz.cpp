// libFuzzer target of the text message-file loader: the input, after one
// selector byte, is a message file read either straight into a spare slot
// of the message table or through built-in 258 into the information
// category; every message loaded is then looked up and expanded with a value.
#include <cstring>

#include "engine/atoms.h"
#include "engine/lists.h"
#include "engine/predefined.h"
#include "engine/values.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kFileName = "messages.txt";
// A slot of the message table no engine category uses.
constexpr u32 kSpareCategory = 13;
// The engine category atoms lie in predefined cells 120..132.
constexpr u32 kCategoryCells = 120;

// The file the search of built-in 258 finds for any name.
qel_res find_input(const char*, char* buf, size_t size) {
  const std::string p = fuzz::Scratch::get().path(kFileName);
  if (p.size() >= size) return qel_res_echec;
  memcpy(buf, p.c_str(), p.size() + 1);
  return qel_res_ok;
}

// [1, "deux", trois]: a value the "#1".."#3" placeholders take.
Value make_value() {
  Value un = val_entier(1), deux = kFreeValue, trois = kFreeValue, list = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &deux, "deux");
  qel_atome_depuis_texte(&trois, "trois");
  if (qel_liste_3(kCtxEngine, &list, &un, &deux, &trois) != qel_res_ok) abort();
  release_value(&deux);
  return list;
}

bool prepare() {
  if (!fuzz::bring_up_interpreter()) return false;
  qel_installe_recherche_messages(find_input);
  return true;
}

// Looks up and expands every message of the category, with and without the
// value.
void expand_all(u32 category, const Value* value) {
  const Value* table = qel_table_messages(category);
  const u32 n = qel_nombre_entrees(table);
  for (u32 i = 0; i < n; ++i) {
    const i32 number = static_cast<i32>(qel_entree_categorie(table, i)->number);
    Value result = kFreeValue;
    qel_message_value(static_cast<i32>(category), number, value, &result);
    release_value(&result);
    char buf[kMessageBuffer];
    qel_message_text(static_cast<i32>(category), number, buf);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  static Value value = make_value();
  if (!ready) __builtin_trap();
  if (size < 1) return 0;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!scratch.write(kFileName, data + 1, size - 1)) return 0;
  u32 category = kSpareCategory;
  if (data[0] & 1) {
    category = qel_cat_information;
    Value name = *predef(kCategoryCells + category);
    qel_bi_charge_messages(kCtxEngine, &name);
  } else {
    qel_load_message_text_file(scratch.path(kFileName).c_str(), qel_table_messages(category));
  }
  expand_all(category, &value);
  qel_libere_table_categorie(qel_table_messages(category));
  return 0;
}
