// libFuzzer target of the compiled message-file loader: each input is the
// file the start record names; it is loaded into the message table, every
// text loaded is read (on first use, from the file), then the file is closed
// and the table emptied for the next input.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "system/message_file.h"
#include "system/startup.h"

namespace {

constexpr const char* kFileName = "pelvorn.qts";

bool prepare() {
  fuzz::quiet_trace();
  if (qel_init_memoire_objets() != qel_res_ok || qel_cree_contexte_depart() != qel_res_ok) return false;
  const std::string path = fuzz::Scratch::get().path(kFileName);
  if (path.size() >= kCheminMax) return false;
  strcpy(qel_contexte_depart()->fichier_string, path.c_str());
  qel_messages_fixe_langue(qel_langue_anglais);
  return true;
}

void read_every_text() {
  for (u32 k = 0; k < kMessageCategories; ++k) {
    const Value* table = qel_table_messages(k);
    const u32 n = qel_nombre_entrees(table);
    for (u32 i = 0; i < n; ++i) {
      char buf[kMessageBuffer];
      qel_message_text(static_cast<i32>(k),
                       static_cast<i32>(qel_entree_categorie(table, i)->number), buf);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  if (!ready) __builtin_trap();
  if (!fuzz::Scratch::get().write(kFileName, data, size)) return 0;
  os_interprete_fichier_string();
  read_every_text();
  qel_ferme_fichier_string();
  for (u32 k = 0; k < kMessageCategories; ++k) qel_libere_table_categorie(qel_table_messages(k));
  return 0;
}
