// The second output file named by a Value.
#include "builtins/channel_files.h"

#include "base/channels.h"
#include "engine/values/values.h"

qel_res out_ouvre_fichier(const Value* path) {
  if (out_canal_courant() == qel_canal_fichier) out_ferme_fichier();
  const char* name = nullptr;
  if (qel_texte_de_valeur(path, &name) != qel_res_ok) return qel_res_mauvais_type;
  return out_ouvre_fichier_nomme(name);
}
