// libFuzzer target of the text message-file loader: the input, after one
// selector byte, is a message file read either straight into a table of its
// own, whose every text is expanded with a value, or through built-in 258
// into the information category object, whose every message is then looked
// up and expanded as the running system does.
#include <cstring>

#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/values.h"
#include "fuzz/fuzz_support.h"
#include "kbase/objects.h"

namespace {

constexpr const char* kFileName = "messages.txt";
// The engine category objects lie in predefined cells 120..132, their
// message table in the slot named by cell 11.
constexpr u32 kCategoryCells = 120;
constexpr u32 kTableSlotCell = 11;
// Expansion modes: placeholders, every element, '*' for the first.
constexpr u32 kExpansionModes = 3;
constexpr u32 kStringKind = 3;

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

// Every text of a table read from a text file, expanded in every mode.
void expand_texts(const Value* table, const Value* value) {
  const u32 n = qel_nombre_entrees(table);
  for (u32 i = 0; i < n; ++i) {
    const MessageEntry* e = qel_entree_categorie(table, i);
    for (u32 k = 0; k < e->count; ++k) {
      const char* text = nullptr;
      if (qel_texte_de_valeur(&at<MessageRecord>(e->records[k])->text, &text) != qel_res_ok)
        continue;
      for (u32 mode = 0; mode < kExpansionModes; ++mode) {
        Value result = kFreeValue;
        qel_expand_message(mode, text, &result, value, kStringKind);
        release_value(&result);
      }
    }
  }
}

void direct(const Value* value) {
  Value table = kFreeValue;
  if (qel_load_message_text_file(fuzz::Scratch::get().path(kFileName).c_str(), &table) ==
      qel_res_ok)
    expand_texts(&table, value);
  qel_libere_table_categorie(&table);
}

// Built-in 258, then every message of the category looked up by number; the
// category's table is removed afterwards, so no input sees another's.
void through_builtin(const Value* value) {
  Value* object = predef(kCategoryCells + qel_cat_information);
  qel_bi_charge_messages(kCtxEngine, object);
  Value* table = nullptr;
  if (qel_get_slot(kCtxEngine, object, predef(kTableSlotCell), &table) != qel_res_ok) return;
  const u32 n = qel_nombre_entrees(table);
  for (u32 i = 0; i < n; ++i) {
    const i32 number = static_cast<i32>(qel_entree_categorie(table, i)->number);
    Value result = kFreeValue;
    qel_message_value(qel_cat_information, number, value, &result);
    release_value(&result);
    char buf[kMessageBuffer];
    qel_message_text(qel_cat_information, number, buf);
  }
  qel_libere_table_categorie(table);
  qel_supprime_slot(object, predef(kTableSlotCell), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  static Value value = make_value();
  if (!ready) __builtin_trap();
  if (size < 1 || !fuzz::Scratch::get().write(kFileName, data + 1, size - 1)) return 0;
  if (data[0] & 1)
    through_builtin(&value);
  else
    direct(&value);
  return 0;
}
