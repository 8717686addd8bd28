// Stand-ins for the modules not yet in the tree: the handler that answers
// 46, the initialisers that answer 1, and the application start's names.
// When a module lands, its own definition replaces the stand-in here (the
// linker reports both until this one is deleted).
#include "system/later_modules.h"

#include <cstring>

#include "engine/registration.h"
#include "engine/values.h"
#include "host/files.h"
#include "system/engine_init.h"

namespace {

constexpr char kNomApplication[] = "pelvorn";
static_assert(sizeof kNomApplication == kNomApplicationTaille);
// The process's current directory is read with room for 255 characters.
constexpr size_t kRepertoireMax = 256;

}  // namespace

qel_res qel_predicat_indisponible(Value* const*, u32, Value*) { return qel_res_non_disponible; }

qel_res qel_datafile_register() { return qel_res_ok; }
qel_res qel_init_fichiers() { return qel_res_ok; }
qel_res qel_lzw_init() { return qel_res_ok; }
qel_res qel_init_classes_odbc() { return qel_res_ok; }
qel_res qel_sql_init_atomes() { return qel_res_ok; }
qel_res qel_enregistre_journaux() { return qel_res_ok; }
qel_res qel_template_register() { return qel_res_ok; }
qel_res qel_odbc_init() { return qel_res_ok; }
qel_res qel_odbc_end_all() { return qel_res_ok; }

// The directory is stored in application form ('\' separators).
qel_res msdos_CurrentDirectory() {
  char host[kRepertoireMax];
  char app[kRepertoireMax];
  if (!host_current_directory(host, sizeof host)) return qel_res_echec;
  if (!host_app_path(host, app, sizeof app)) return qel_res_echec;
  Value* courant = qel_valeur_courante();
  release_value(courant);
  *courant = kFreeValue;
  return qel_unifie_chaine(kCtxEngine, courant, app);
}

qel_res nom_application(char* name, char* title, u32* length, u32* visible) {
  memcpy(name, kNomApplication, sizeof kNomApplication);
  memcpy(title, kNomApplication, sizeof kNomApplication);
  *length = sizeof kNomApplication;
  *visible = 0;
  return qel_res_ok;
}

qel_res enregistre_application() { return qel_enregistre_predicats_noyau(); }

qel_res init_application() { return enregistre_application(); }
