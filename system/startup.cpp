// Start-up of the program: defaults, trace file and banner, start record,
// language and decimal settings, command line, application paths, the
// initialisation chain, the start directory, the message loop and the exit
// clean-up.
#include "system/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/channels.h"
#include "base/lost_output.h"
#include "base/trace.h"
#include "database/odbc.h"
#include "engine/files/files.h"
#include "engine/interp/canaux.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/numbers.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "host/clock.h"
#include "host/durable.h"
#include "host/files.h"
#include "host/output_files.h"
#include "host/proc.h"
#include "host/settings.h"
#include "kbase/bank_registry.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/seams.h"
#include "platform/os_memory.h"
#include "platform/paths.h"
#include "system/app_start.h"
#include "system/application.h"
#include "system/engine_init.h"
#include "system/main_window.h"
#include "system/message_file.h"
#include "system/modules.h"
#include "system/processes.h"

namespace {

constexpr const char* kVersionMoteur = "2.2.0g";
// Kinds of the process-listing interface.
constexpr u32 kProcessusAucun = 0;
constexpr u32 kProcessusInstantanes = 1;
constexpr const char* kNomConfiguration = "quentrax.con";
constexpr const char* kNomRes = "RES";
constexpr const char* kExtensionTrace = ".txt";
constexpr const char* kExtensionMessages = ".qts";
constexpr const char* kExtensionImage = ".qvo";
constexpr const char* kVariableTemporaire = "QTX_REPERTOIRE_TEMPORAIRE";
constexpr const char* kVariableHome = "$HOME";
constexpr u32 kNomApplication = 16;  // buffers given to nom_application
constexpr size_t kProfilValeur = 256;
constexpr int kSortieBatchEchouee = 1;  // exit code of a batch run that ended on an error
constexpr u32 kSeparateurDefaut = ',';
constexpr u32 kGraineMasque = 0xFFFF;
constexpr u32 kBuildMasque = 0xFFFF;
constexpr u32 kFenetreInstance = 1;
constexpr u32 kAfficheNormal = 1;

// Platform codes.
enum : u32 {
  kPlateformeAucune = 0,
  kPlateforme95 = 6,
  kPlateformeNt4 = 7,
  kPlateforme98 = 8,
  kPlateforme2000 = 9,
  kPlateformeXp = 10,
  kPlateformeApresXp = 11
};

StartContext* g_ctx = nullptr;
QelGeometrie g_geometrie{};
u32 g_menus = 1;
u32 g_plateforme = kPlateformeAucune;
u32 g_tick_depart = 0;
u32 g_separateur_systeme = kSeparateurDefaut;
char g_texte_32767[8];
char g_texte_32768[8];
FILE* g_trace = nullptr;
bool g_trace_ouverte = false;

// Copies text into a field of kCheminMax bytes, cut to 255 characters.
void copie_champ(char* field, const char* text) {
  size_t n = strnlen(text, kCheminMax - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

// ---- Banner ----

u32 code_plateforme(bool etendu_ok, const HostVersion& v1, const HostVersion& v2) {
  if (etendu_ok) {
    if (v2.platform == kHostPlatformWindows) {
      if (v2.major < 4 || (v2.major == 4 && v2.minor < 1)) return kPlateforme95;
      if (v2.major == 4) return kPlateforme98;
      return v2.major == 5 ? kPlateforme2000 : kPlateformeApresXp;
    }
    if (v2.platform == kHostPlatformNt) {
      if (v2.major == 4) return kPlateformeNt4;
      if (v2.major == 5 && v2.minor == 0) return kPlateforme2000;
      if (v2.major == 5 && v2.minor == 1) return kPlateformeXp;
      return kPlateformeApresXp;
    }
    return kPlateformeAucune;
  }
  if (v1.platform == kHostPlatformWindows)
    return v1.crt_version <= 0x400 ? kPlateforme95 : kPlateforme98;
  return v1.platform == kHostPlatformNt ? kPlateformeNt4 : kPlateformeAucune;
}

const char* nom_plateforme(u32 code) {
  switch (code) {
    case kPlateforme95:
      return "WINDOWS 95";
    case kPlateformeNt4:
      return "WINDOWS NT 4.0";
    case kPlateforme98:
      return "WINDOWS 98";
    case kPlateforme2000:
      return "WINDOWS 2000";
    case kPlateformeXp:
      return "WINDOWS XP";
    case kPlateformeApresXp:
      return "Posterieur \xe0 WINDOWS XP";
    default:
      return nullptr;
  }
}

void trace_version(bool etendu_ok, const HostVersion& v1, const HostVersion& v2) {
  const HostVersion& v = etendu_ok ? v2 : v1;
  qel_trace_entier("WINDOWS version absolue", static_cast<i32>(v1.crt_version));
  qel_trace_entier("WINDOWS major version", static_cast<i32>(v.major));
  qel_trace_entier("WINDOWS minor version", static_cast<i32>(v.minor));
  if (!etendu_ok) {
    qel_trace_entier("Win32 ID", static_cast<i32>(v1.platform));
    qel_trace_texte("Win32 Comment", v1.service_pack);
    qel_trace_entier("Win32 Build number", static_cast<i32>(v1.build));
    return;
  }
  if (g_plateforme == kPlateformeNt4 || g_plateforme == kPlateforme2000 ||
      g_plateforme == kPlateformeXp) {
    qel_trace_texte("Latest Service Pack", v2.service_pack);
    qel_trace_entier("SERVICE PACK major version", static_cast<i32>(v2.sp_major));
    qel_trace_entier("SERVICE PACK minor version", static_cast<i32>(v2.sp_minor));
  } else {
    qel_trace_texte("Comment", v2.service_pack);
  }
  qel_trace_entier("Window Build number", static_cast<i32>(v2.build & kBuildMasque));
}

// ---- Command line ----

// Position of a switch's argument: two characters after its letter, or the
// end of the line when the line ends right after the letter.
size_t debut_argument(const char* ligne, size_t lettre) {
  return ligne[lettre + 1] ? lettre + 2 : lettre + 1;
}

u32 langue_de_lettre(char c) {
  switch (c) {
    case 'f':
      return qel_langue_francais;
    case 'i':
      return qel_langue_italien;
    case 's':
      return qel_langue_espagnol;
    default:
      return qel_langue_anglais;
  }
}

// -g x y w h from *pos, the character after the 'g': each number follows one
// passed-over character; the first that is not a short integer stops the
// others. *pos is left after the last number read.
bool lit_geometrie(const char* ligne, size_t* pos) {
  i32* champs[] = {&g_geometrie.x, &g_geometrie.y, &g_geometrie.largeur, &g_geometrie.hauteur};
  char texte[kCheminMax];
  for (i32* champ : champs) {
    if (ligne[*pos]) ++*pos;
    qel_lit_argument(ligne, pos, texte, sizeof texte);
    i32 n = 0;
    if (qel_texte_en_entier(kCtxEngine, texte, &n) != qel_res_ok) return false;
    *champ = n;
  }
  return true;
}

// -co and six more characters; false when the line ends within them.
bool passe_co(const char* ligne, size_t* pos) {
  constexpr size_t kLongueurCo = 8;
  for (size_t k = 0; k < kLongueurCo; ++k)
    if (!ligne[*pos + k]) return false;
  *pos += kLongueurCo;
  return true;
}

void pose_variable_env(const char* ligne, size_t* pos, const char* nom) {
  char valeur[kCheminMax];
  qel_lit_argument(ligne, pos, valeur, sizeof valeur);
  setenv(nom, valeur, 1);
}

// Handles the switch whose letter is at *pos. *pos is left where the step
// after the switch starts; false ends the scan.
bool traite_switch(const char* ligne, size_t* pos, StartContext* ctx, bool* geometrie_ok) {
  const size_t lettre = *pos;
  size_t arg = debut_argument(ligne, lettre);
  switch (ligne[lettre]) {
    case 'd':
      qel_lit_argument(ligne, &arg, ctx->repertoire_programme, kCheminMax);
      break;
    case 'g':
      if (ligne[lettre + 1] == 'd') {
        g_geometrie.mode = qel_geometrie_gd;
        return true;
      }
      g_geometrie.mode = qel_geometrie_explicite;
      arg = lettre + 1;
      if (!lit_geometrie(ligne, &arg)) *geometrie_ok = false;
      break;
    case 'l':
      qel_messages_fixe_langue(langue_de_lettre(ligne[lettre + 1]));
      return true;
    case 'b':
      ctx->batch = 1;
      qel_lit_argument(ligne, &arg, ctx->argument_batch, kCheminMax);
      break;
    case 'i':
      qel_lit_argument(ligne, &arg, ctx->valeur_i, kCheminMax);
      break;
    case 'c':
      if (ligne[lettre + 1] == 'o') {
        g_menus = 0;
        arg = lettre;
        if (!passe_co(ligne, &arg)) return false;
        break;
      }
      qel_lit_argument(ligne, &arg, ctx->valeur_c, kCheminMax);
      break;
    case 'r':
      ctx->copies_temporaires = 1;
      return true;
    case 'z':
      pose_variable_env(ligne, &arg, kVariableTemporaire);
      break;
    case 'y':
      pose_variable_env(ligne, &arg, kVariableHome);
      break;
    case 't':
      qel_lit_argument_cite(ligne, &arg, ctx->depart_force, kCheminMax);
      break;
    default:
      return true;
  }
  *pos = arg;
  return true;
}

// ---- Files ----

// The base name of the application into buf (kNomApplication bytes).
qel_res nom_base(char* buf) {
  char second[kNomApplication];
  u32 longueur = 0;
  u32 visible = 0;
  return nom_application(buf, second, &longueur, &visible);
}

qel_res copie_fichiers_temporaires(StartContext* ctx, const char* base) {
  char temp[kPathBuffer];
  if (msdos_TempDirectory(temp) != qel_res_ok) return qel_res_echec;
  copie_champ(ctx->repertoire_string, temp);
  for (const char* ext : {kExtensionMessages, kExtensionImage}) {
    std::string nom = std::string(base) + ext;
    char source[kPathBuffer];
    char destination[kPathBuffer];
    msdos_JoinPath(ctx->repertoire_programme, nom.c_str(), source);
    msdos_JoinPath(ctx->repertoire_string, nom.c_str(), destination);
    qel_res r = msdos_CopyFile(source, destination, kCopyWhole, 0, 0, nullptr);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

}  // namespace

// ---- The operating-system context ----

qel_res qel_cree_contexte_msdos() {
  u32 bloc = 0;
  qel_res r = qel_alloue_octets(static_cast<i32>(sizeof(MsdosContext)), &bloc);
  if (r != qel_res_ok) return r;
  MsdosContext* m = at<MsdosContext>(bloc);
  memset(m, 0, sizeof *m);
  for (u32 k = 0; k < kMsdosAtomes; ++k) set_libre(&m->atomes[k]);
  set_libre(&m->crochet_message);
  g_msdos_context = bloc;
  for (u32 k = 0; k < kMsdosAtomes && r == qel_res_ok; ++k)
    r = intern_message_atom(&m->atomes[k], kMessageAtomesMsdos + static_cast<i32>(k));
  if (r == qel_res_ok) r = qel_ajoute_slot_modele(&m->atomes[0], obj_atom(kObjModeleFichiers));
  if (r == qel_res_ok) r = intern_message_atom(&m->crochet_message, kMessageCrochet);
  return r;
}

namespace {

// A start-up step that failed: said in the trace, then the run ends with
// the exit code it always had (0).
int fin_demarrage(const char* quoi, qel_res code) {
  qel_trace_fin_demarrage(quoi, code);
  return 0;
}

// Without its arena the engine cannot run at all. Unlike the silent ends of
// the other start-up failures, this one is said on standard error and in the
// trace, and the run ends with a failure status rather than 0.
int sans_memoire_moteur() {
  const std::string ligne = "Pelvorn: engine memory could not be reserved (at least " +
                            std::to_string(kArenaMinSpan >> 20) + " MiB of address space needed)";
  fprintf(stderr, "%s\n", ligne.c_str());
  if (g_trace_ouverte) {
    out_text(ligne.c_str());
    out_newline();
  }
  qel_nettoie_sortie();
  return EXIT_FAILURE;
}

}  // namespace

u32 g_msdos_context = 0;

// ---- Accessors ----

StartContext* qel_contexte_depart() { return g_ctx; }
const QelGeometrie& qel_geometrie_fenetre() { return g_geometrie; }
u32 qel_menus_actifs() { return g_menus; }
u32 qel_mode_batch() { return g_ctx ? g_ctx->batch : 0; }
u32 qel_code_plateforme() { return g_plateforme; }
u32 qel_separateur_systeme() { return g_separateur_systeme; }
const char* qel_texte_32767() { return g_texte_32767; }
const char* qel_texte_32768() { return g_texte_32768; }
MsdosContext* qel_contexte_msdos() {
  return g_msdos_context ? at<MsdosContext>(g_msdos_context) : nullptr;
}

void qel_version(char* buf) { strcpy(buf, kVersionMoteur); }

qel_res msdos_LoadProcessApi() {
  MsdosContext* m = qel_contexte_msdos();
  if (!m) return qel_res_ok;
  m->sorte_processus = kProcessusAucun;
  std::vector<u32> pids;
  if (host_proc_pids(&pids) == 0 && !pids.empty()) m->sorte_processus = kProcessusInstantanes;
  return qel_res_ok;
}

void msdos_ProgramDirectory(char* buf) {
  copie_champ(buf, g_ctx ? g_ctx->repertoire_programme : "");
}
void msdos_StartDirectory(char* buf) { copie_champ(buf, g_ctx ? g_ctx->repertoire_depart : ""); }
void msdos_StringFileDirectory(char* buf) {
  copie_champ(buf, g_ctx ? g_ctx->repertoire_string : "");
}
void qel_chemin_fichier_string(char* buf) { copie_champ(buf, g_ctx ? g_ctx->fichier_string : ""); }

// ---- Steps ----

void qel_reset_demarrage() {
  if (g_trace_ouverte) fclose(g_trace);
  g_trace = nullptr;
  g_trace_ouverte = false;
  g_ctx = nullptr;
  g_geometrie = QelGeometrie{};
  g_menus = 1;
  g_plateforme = kPlateformeAucune;
  g_tick_depart = 0;
  g_separateur_systeme = kSeparateurDefaut;
  g_texte_32767[0] = '\0';
  g_texte_32768[0] = '\0';
  g_msdos_context = 0;
}

void qel_reglages_defaut() {
  g_ctx = nullptr;
  g_geometrie = QelGeometrie{};
  g_menus = 1;
  g_plateforme = kPlateformeAucune;
  g_separateur_systeme = kSeparateurDefaut;
  os_init_horloge();
  qel_installe_horloge(os_horloge_jour_secondes);
  out_canal_log();
  msdos_ClearFileError();
  os_GetTickCount(&g_tick_depart);
  strcpy(g_texte_32767, "32767");
  strcpy(g_texte_32768, "32768");
  os_init_maths();
}

qel_res qel_ouvre_trace() {
  char base[kNomApplication];
  char temp[kPathBuffer];
  char chemin[kPathBuffer];
  FILE* f = nullptr;
  chemin[0] = '\0';
  if (nom_base(base) == qel_res_ok && msdos_TempDirectory(temp) == qel_res_ok) {
    msdos_JoinPath(temp, (std::string(base) + kExtensionTrace).c_str(), chemin);
    errno = 0;
    if (chemin[0]) f = host_open_own_output(chemin);
  }
  if (!f) {
    // The trace goes to standard error instead; that it does, and why, is
    // said there first, so a run in a read-only temporary directory does
    // not leave the reader looking for a trace file that is not there.
    const int erreur = host_error_from_errno(errno);
    char hote[kPathBuffer];
    if (chemin[0] && host_path(chemin, hote, sizeof hote))
      fprintf(stderr,
              "Pelvorn: the trace %s could not be created (%s); tracing to standard error\n", hote,
              host_error_text(erreur));
    out_set_trace(stderr);
    return qel_res_echec;
  }
  g_trace = f;
  g_trace_ouverte = true;
  out_set_trace(f);
  return qel_res_ok;
}

bool qel_trace_ouverte() { return g_trace_ouverte; }

qel_res qel_version_banner() {
  HostVersion v1{};
  HostVersion v2{};
  host_version(false, &v1);
  const bool etendu_ok = host_version(true, &v2);
  g_plateforme = code_plateforme(etendu_ok, v1, v2);
  std::string ligne =
      std::string("QUENTRAX ") + kVersionMoteur + ". " + __DATE__ + " " + __TIME__ + ". ";
  out_text(ligne.c_str());
  os_graine_hasard(static_cast<u32>(host_clock().now().seconds) & kGraineMasque);
  if (const char* nom = nom_plateforme(g_plateforme)) {
    out_text(nom);
    out_newline();
  }
  trace_version(etendu_ok, v1, v2);
  return qel_res_ok;
}

qel_res qel_cree_contexte_depart() {
  u32 handle = 0;
  u32 adresse = 0;
  qel_res r = os_alloc_lock(sizeof(StartContext), &handle, &adresse);
  if (r != qel_res_ok) return r;
  StartContext* ctx = at<StartContext>(adresse);
  memset(ctx, 0, sizeof *ctx);
  ctx->handle = handle;
  g_ctx = ctx;
  char base[kNomApplication];
  r = nom_base(base);
  if (r != qel_res_ok) return r;
  char courant[kCheminMax];
  char app[kCheminMax];
  if (host_current_directory(courant, sizeof courant) && host_app_path(courant, app, sizeof app))
    copie_champ(ctx->depart_force, app);
  return qel_res_ok;
}

qel_res qel_read_intl_settings() {
  char valeur[kProfilValeur];
  host_profile_string("intl", "sLanguage", "", valeur, sizeof valeur);
  u32 langue = qel_langue_francais;
  if (valeur[0]) {
    char deux[3] = {static_cast<char>(toupper(static_cast<unsigned char>(valeur[0]))),
                    static_cast<char>(toupper(static_cast<unsigned char>(valeur[1]))), '\0'};
    if (strcmp(deux, "FR") == 0)
      langue = qel_langue_francais;
    else if (strcmp(deux, "IT") == 0)
      langue = qel_langue_italien;
    else if (strcmp(deux, "ES") == 0)
      langue = qel_langue_espagnol;
    else
      langue = qel_langue_anglais;
  }
  qel_messages_fixe_langue(langue);
  host_profile_string("intl", "sDecimal", "", valeur, sizeof valeur);
  g_separateur_systeme = valeur[0] ? static_cast<unsigned char>(valeur[0]) : kSeparateurDefaut;
  qel_fixe_separateur_decimal(static_cast<char>(g_separateur_systeme));
  return qel_res_ok;
}

void qel_repertoire_programme(const char* chemin_programme, char* out) {
  copie_champ(out, chemin_programme);
  for (size_t i = strlen(out); i-- > 1;) {
    if (out[i] == '\\' || out[i] == '/') {
      out[i] = '\0';
      return;
    }
  }
}

void qel_lit_argument(const char* ligne, size_t* pos, char* out, size_t size) {
  size_t n = 0;
  for (; ligne[*pos] && ligne[*pos] != ' '; ++*pos)
    if (n + 1 < size) out[n++] = ligne[*pos];
  out[n] = '\0';
}

void qel_lit_argument_cite(const char* ligne, size_t* pos, char* out, size_t size) {
  while (ligne[*pos] == ' ') ++*pos;
  char fin = ' ';
  if (ligne[*pos] == '\'' || ligne[*pos] == '"' || ligne[*pos] == '`') fin = ligne[(*pos)++];
  size_t n = 0;
  for (; ligne[*pos] && ligne[*pos] != fin; ++*pos)
    if (n + 1 < size) out[n++] = ligne[*pos];
  out[n] = '\0';
}

qel_res qel_analyse_ligne_commande(const char* ligne, StartContext* ctx) {
  bool geometrie_ok = true;
  size_t i = 0;
  while (ligne[i]) {
    if (ligne[i++] != '-') continue;
    if (!ligne[i]) break;
    if (!traite_switch(ligne, &i, ctx, &geometrie_ok)) break;
    if (ligne[i]) ++i;
  }
  return geometrie_ok ? qel_res_ok : qel_res_echec;
}

namespace {

// The switches whose value is the next argument (or the rest of their own,
// the character after the letter passed over as on the command-line text).
bool prend_valeur(const char* arg) {
  switch (arg[1]) {
    case 'd':
    case 'b':
    case 'i':
    case 'z':
    case 'y':
    case 't':
      return true;
    case 'c':
      return arg[2] != 'o';
    default:
      return false;
  }
}

void pose_valeur(char lettre, const char* valeur, StartContext* ctx) {
  switch (lettre) {
    case 'd':
      copie_champ(ctx->repertoire_programme, valeur);
      break;
    case 'b':
      ctx->batch = 1;
      copie_champ(ctx->argument_batch, valeur);
      break;
    case 'i':
      copie_champ(ctx->valeur_i, valeur);
      break;
    case 'c':
      copie_champ(ctx->valeur_c, valeur);
      break;
    case 'z':
      setenv(kVariableTemporaire, valeur, 1);
      break;
    case 'y':
      setenv(kVariableHome, valeur, 1);
      break;
    default:
      copie_champ(ctx->depart_force, valeur);
      break;
  }
}

}  // namespace

qel_res qel_analyse_arguments(int argc, const char* const* argv, StartContext* ctx) {
  bool geometrie_ok = true;
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    if (arg[0] != '-' || !arg[1]) continue;
    if (prend_valeur(arg)) {
      const char* valeur = arg[2] ? arg + 3 : (k + 1 < argc ? argv[++k] : "");
      pose_valeur(arg[1], valeur, ctx);
      continue;
    }
    // The other switches (-g with its numbers, -gd, -l, -r, -co) and their
    // plain words go through the command-line scan.
    std::string morceau = arg;
    for (; k + 1 < argc && argv[k + 1][0] != '-'; ++k) morceau += std::string(" ") + argv[k + 1];
    if (qel_analyse_ligne_commande(morceau.c_str(), ctx) != qel_res_ok) geometrie_ok = false;
  }
  return geometrie_ok ? qel_res_ok : qel_res_echec;
}

qel_res qel_build_module_paths(StartContext* ctx) {
  msdos_JoinPath(ctx->repertoire_programme, kNomConfiguration, ctx->configuration);
  char base[kNomApplication];
  qel_res r = nom_base(base);
  if (r != qel_res_ok) return r;
  if (ctx->copies_temporaires) {
    r = copie_fichiers_temporaires(ctx, base);
    if (r != qel_res_ok) return r;
  } else {
    copie_champ(ctx->repertoire_string, ctx->repertoire_programme);
  }
  msdos_JoinPath(ctx->repertoire_programme[0] ? ctx->repertoire_programme : ".", kNomRes,
                 ctx->repertoire_res);
  msdos_JoinPath(ctx->repertoire_string, (std::string(base) + kExtensionMessages).c_str(),
                 ctx->fichier_string);
  return qel_res_ok;
}

qel_res qel_register_main_window(u32 instance) {
  qel_res r = qel_demarre_module(ModuleId::ConnexionsOdbc);
  if (r == qel_res_ok) r = qel_init_dico();
  if (r == qel_res_ok) r = qel_init_canaux(instance);
  if (r == qel_res_ok) r = qel_cree_contexte_msdos();
  if (r == qel_res_ok) qel_fixe_crochet_message(qel_contexte_msdos()->crochet_message);
  if (r == qel_res_ok) r = qel_demarre_module(ModuleId::ListeProcessus);
  if (r == qel_res_ok && !qel_mode_batch()) r = qel_enregistre_classe_principale(instance);
  if (r == qel_res_ok) r = init_application();
  return r;
}

qel_res msdos_initialisation_repertoire_depart() {
  if (!g_ctx) return qel_res_echec;
  copie_champ(g_ctx->repertoire_depart,
              g_ctx->depart_force[0] ? g_ctx->depart_force : g_ctx->repertoire_programme);
  qel_trace_texte(
      "msdos_initialisation_repertoire_depart msdos_initialisation->msdos_repertoire_depart",
      g_ctx->repertoire_depart);
  return qel_res_ok;
}

void qel_nettoie_sortie() {
  if (g_ctx && g_ctx->copies_temporaires && g_ctx->repertoire_string[0]) {
    qel_messages_mode_table();
    qel_ferme_fichier_string();
    char base[kNomApplication];
    if (nom_base(base) == qel_res_ok) {
      char image[kPathBuffer];
      msdos_JoinPath(g_ctx->repertoire_string, (std::string(base) + kExtensionImage).c_str(),
                     image);
      msdos_DeleteFile(image, nullptr);
    }
    msdos_DeleteFile(g_ctx->fichier_string, nullptr);
  }
  // A second file still open is closed while the trace can still say that
  // it could not be written whole.
  out_ferme_sorties();
  if (g_trace_ouverte) {
    out_set_trace(nullptr);
    fclose(g_trace);
    g_trace = nullptr;
    g_trace_ouverte = false;
  }
}

// ---- Whole start-up ----

namespace {

// The arguments of the program, when the start-up has them one by one.
struct Arguments {
  int argc;
  const char* const* argv;
};

int corps_principal(const char* chemin_programme, const char* ligne, const Arguments* args,
                    u32 show) {
  qel_reglages_defaut();
  qel_ouvre_trace();
  qel_version_banner();
  if (!host_arena_init()) return sans_memoire_moteur();
  // Each start-up step that fails ends the run as before, but says in the
  // trace which step it was rather than ending without a word.
  qel_res r = qel_cree_contexte_depart();
  if (r != qel_res_ok) return fin_demarrage("the start record could not be made", r);
  StartContext* ctx = g_ctx;
  qel_read_intl_settings();
  if (chemin_programme && chemin_programme[0])
    qel_repertoire_programme(chemin_programme, ctx->repertoire_programme);
  qel_trace_texte("lpCmdLine", ligne);
  const qel_res lu = args ? qel_analyse_arguments(args->argc, args->argv, ctx)
                          : qel_analyse_ligne_commande(ligne, ctx);
  if (lu != qel_res_ok) return fin_demarrage("a value of the command line could not be read", lu);
  r = qel_init_memoire_objets();
  if (r != qel_res_ok) return fin_demarrage("the engine's memory pools could not be made", r);
  r = qel_build_module_paths(ctx);
  if (r != qel_res_ok) return fin_demarrage("the application's file paths could not be made", r);
  os_interprete_fichier_string();
  r = qel_register_main_window(kFenetreInstance);
  if (r != qel_res_ok) return fin_demarrage("the initialisation chain failed", r);
  msdos_initialisation_repertoire_depart();
  const qel_res cree = qel_create_main_window(kFenetreInstance, show);
  // A batch run never reaches the message loop's per-message step: its
  // database work is committed at its end, or rolled back when it ended on
  // an error code.
  if (ctx->batch) qel_odbc_termine(cree != qel_res_ok);
  if (cree != qel_res_ok) {
    if (!ctx->batch) qel_signale(qel_cat_interpreteur, kMsgFinApplication);
    qel_nettoie_sortie();
    // A batch run that ended on an error (out of memory above all) must not
    // look finished to the script that started it: exit 0 would report a
    // truncated run as a successful one. A rule failure of "batch" still
    // counts as success and exits 0.
    return ctx->batch ? kSortieBatchEchouee : 0;
  }
  // A batch run that an error or an interruption cut short (the trace says
  // which goal) exits as one that ended on an error, not as a finished one.
  if (ctx->batch) return qel_code_fin_batch() == qel_res_ok ? 0 : kSortieBatchEchouee;
  i32 code = 0;
  return qel_boucle_messages(&code) == qel_res_ok ? code : 0;
}

}  // namespace

namespace {

int main_commun(const char* chemin_programme, const char* ligne, const Arguments* args, u32 show) {
  os_oublie_refus_memoire();
  out_oublie_perte();
  const int code = corps_principal(chemin_programme, ligne, args, show);
  // Every end of the run closes the bank files still registered and deletes
  // the temporary working copies among them: a batch run never destroys the
  // main window, whose end would otherwise do it.
  qel_ferme_fichiers_enregistres();
  // A second file the rules left open is closed here, so a write that only
  // fails when its last buffer goes out is still seen.
  out_ferme_sorties();
  // A run that met refused memory exits non-zero even where its start-up
  // steps or its rules answered as if all went well: 0 would report a
  // truncated or degraded run (an empty report, say) as a successful one.
  // So does a run that lost output (a file it could not create or write
  // whole: a full disk, a read-only folder).
  const bool degradee = os_memoire_refusee() || out_sortie_perdue();
  return code == 0 && degradee ? kSortieBatchEchouee : code;
}

}  // namespace

int qel_main_ligne(const char* chemin_programme, const char* ligne, u32 show) {
  return main_commun(chemin_programme, ligne, nullptr, show);
}

int qel_main(int argc, char** argv) {
  // The crash tests stop the program at a chosen write through the
  // environment; without the variable nothing is armed.
  host_fault_arm_from_env();
  std::string ligne;
  for (int k = 1; k < argc; ++k) {
    if (k > 1) ligne += ' ';
    bool blanc = strchr(argv[k], ' ') != nullptr;
    if (blanc) ligne += '"';
    ligne += argv[k];
    if (blanc) ligne += '"';
  }
  char programme[kCheminMax];
  if (!host_module_file_name(programme, sizeof programme))
    copie_champ(programme, argc > 0 ? argv[0] : "");
  // On Linux each argument arrives whole: a value holding blanks (a start
  // directory, a batch argument) must not be cut by the scan of the joined
  // text, which only serves the trace.
  const Arguments args{argc, argv};
  return main_commun(programme, ligne.c_str(), &args, kAfficheNormal);
}
