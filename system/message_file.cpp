// The compiled message file: opened through the file layer, read through the
// compiled-file primitives into the message table, kept open for the texts
// read on first use, closed at exit or before a new load.
#include "system/message_file.h"

#include "base/trace.h"
#include "engine/files/files.h"
#include "engine/text/messages.h"
#include "kbase/kbfile.h"
#include "system/startup.h"

namespace {

constexpr u32 kVersionContexte = 4;  // the context of an opened message file

constexpr const char* kLabelOuverture[] = {"STARTING: Loading string file",
                                           "INITIALISATION: Chargement du fichier de message"};
constexpr const char* kLabelVersion[] = {"STARTING: Bad .qts version",
                                         "INITIALISATION: Mauvaise version de .qts"};
constexpr const char* kLabelFonction = "os_interprete_fichier_string";
constexpr const char* kLabelAlerte = "INITIALISATION <alerte>";
constexpr const char* kTexteAlerte = "Probleme lors du chargement du fichier de message d'erreur";

// The open message file: its file-layer handle (0 when none) and the stream
// handle of the compiled-file layer that designates it (kKbNoHandle when none).
msdos_handle g_fichier = 0;
u32 g_flux = kKbNoHandle;
// The file's reads go through a window: the table is read field by field
// and the texts on first use.
KbFenetre g_fenetre{};

// Opens path and makes it the message-file context (version 4, raw), the
// compiled file the loader reads and the texts are read from later. 1, or 0
// when it cannot be opened or registered.
qel_res ouvre(const char* chemin) {
  msdos_handle h = 0;
  if (msdos_OpenFile(chemin, &h, 0, kOpenRead, kShareAll, nullptr) != qel_res_ok)
    return qel_res_echec;
  qel_kb_fenetre_init(&g_fenetre, h);
  const KbStream flux = qel_kb_flux_fenetre(&g_fenetre);
  u32 handle = kKbNoHandle;
  if (qel_kb_attache_flux(&flux, &handle) != qel_res_ok) {
    msdos_CloseFile(h);
    return qel_res_echec;
  }
  g_fichier = h;
  g_flux = handle;
  *qel_contexte_messages() = FileContext{kVersionContexte, kKindRaw, kLayoutChained, handle, 0, 0};
  return qel_res_ok;
}

// Reads the category table at the file's position into the message table
// (a raw file: every read direct, no cursor).
qel_res lit_categories(FileContext* f) {
  i32 n = 0;
  qel_res r = qel_lit_entier(f, nullptr, &n, 1);
  if (r == qel_res_ok && n < 0) r = qel_res_format;
  for (i32 i = 0; i < n && r == qel_res_ok; ++i) {
    i32 categorie = 0;
    r = qel_lit_entier(f, nullptr, &categorie, 1);
    if (r != qel_res_ok) break;
    if (categorie < 0 || static_cast<u32>(categorie) >= kMessageCategories) {
      r = qel_res_format;
      break;
    }
    CompiledCategoryReader lecteur;
    qel_lecteur_categorie(f, &lecteur);
    r = qel_load_string_file_kind(qel_table_messages(static_cast<u32>(categorie)), 0, &lecteur);
  }
  return r;
}

// Steps 2 to 7 of the load: 1 when the file is loaded and stays open.
qel_res charge(const char* chemin, u32 francais) {
  if (qel_messages_en_mode_objet()) return qel_res_echec;
  if (ouvre(chemin) != qel_res_ok) return qel_res_echec;
  FileContext* f = qel_contexte_messages();
  i32 version = 0;
  qel_res r = qel_lit_entier(f, nullptr, &version, 1);
  if (r == qel_res_ok && version != kFormatFichierString) {
    qel_trace_texte(kLabelVersion[francais], chemin);
    r = qel_res_echec;
  }
  i32 table = 0;
  if (r == qel_res_ok) r = qel_lit_valeur(f, nullptr, &table, 1);
  if (r == qel_res_ok && qel_kb_va_a(f, table) != qel_res_ok) r = qel_res_echec;
  if (r == qel_res_ok) r = lit_categories(f);
  if (r != qel_res_ok) {
    qel_ferme_fichier_string();
    return r;
  }
  // Texts are read on first use, through the message-file context.
  qel_installe_lecteur_texte_differe(qel_lit_texte_differe);
  return qel_res_ok;
}

}  // namespace

qel_res os_interprete_fichier_string() {
  const u32 francais = qel_messages_langue() == qel_langue_francais ? 1 : 0;
  char chemin[kCheminMax];
  qel_chemin_fichier_string(chemin);
  qel_trace_texte(kLabelOuverture[francais], chemin);
  qel_trace_texte(kLabelFonction, chemin);
  qel_ferme_fichier_string();
  if (charge(chemin, francais) != qel_res_ok) qel_trace_texte(kLabelAlerte, kTexteAlerte);
  return qel_res_ok;
}

void qel_ferme_fichier_string() {
  if (g_flux == kKbNoHandle) return;
  FileContext* messages = qel_contexte_messages();
  if (messages->handle == g_flux) messages->handle = kKbNoHandle;
  qel_kb_detache_flux(g_flux);
  msdos_CloseFile(g_fichier);
  qel_kb_fenetre_libere(&g_fenetre);
  g_flux = kKbNoHandle;
  g_fichier = 0;
}

void qel_reset_fichier_string() {
  qel_kb_fenetre_libere(&g_fenetre);
  g_fichier = 0;
  g_flux = kKbNoHandle;
}
