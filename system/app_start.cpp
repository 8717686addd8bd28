// The application start, its globals, the search along the search
// directories, the text-or-compiled choice and built-ins 256, 343 and 344.
#include "system/app_start.h"

#include <cstring>
#include <string>

#include "engine/atoms.h"
#include "engine/call_object.h"
#include "engine/descriptor.h"
#include "engine/files.h"
#include "engine/lists.h"
#include "engine/unify.h"
#include "engine/values.h"
#include "kbase/models.h"
#include "kbase/start_image.h"
#include "platform/paths.h"
#include "system/application.h"
#include "system/startup.h"

namespace {

constexpr char kRepertoireCourant[] = ".";
constexpr char kLecteur = ':';  // a name "X:..." names its drive: taken as it is

Value g_nom = kFreeValue;          // the application name (a string)
Value g_repertoires = kFreeValue;  // the search-directory list
Value g_banques = kFreeValue;      // the start-bank list (nothing adds to it)

void remet_libre(Value* v) {
  release_value(v);
  *v = kFreeValue;
}

// Copies text into out (kPathBuffer bytes), cut to 255 characters.
void copie_chemin(char* out, const char* text) {
  size_t n = strnlen(text, kPathBuffer - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// True when the file or directory exists; its modification time into *mtime.
bool existe(const char* chemin, u32* mtime) {
  u32 zero = 0, taille = 0, t = 0;
  if (msdos_FileInfo(chemin, &t, &zero, &taille) != qel_res_ok) return false;
  if (mtime) *mtime = t;
  return true;
}

// The first directory of the list dirs holding the file nom: the joined path
// into out and its modification time. 1 found; 0 when no directory holds it
// (also for an empty or free list); 10 for a list of another kind or an
// element that is not a text.
qel_res cherche_le_long(const Value* dirs, const char* nom, char* out, u32* mtime) {
  if (est_libre(*dirs)) return qel_res_echec;
  ListIterator it{};
  qel_res r = open_list_iterator(dirs, &it);
  if (r != qel_res_ok) return r;
  while (it.current) {
    Value* element = cell(it.current);
    Value* d = nullptr;
    r = deref_value(element, &d);
    if (r != qel_res_ok) return r;
    const char* repertoire = nullptr;
    r = qel_texte_de_valeur(d, &repertoire);
    if (r != qel_res_ok) return r;
    msdos_JoinPath(repertoire, nom, out);
    if (out[0] && existe(out, mtime)) return qel_res_ok;
    if (qel_iterateur_suivant(&it) != qel_res_ok) break;
  }
  out[0] = '\0';
  return qel_res_echec;
}

// Runs the procedure atom with the arguments and a temporary result; a
// failure (0) counts as success.
qel_res lance(const Value* procedure, u32 count, Value* const* args) {
  qel_res r = qel_call_object_function(kCtxEngine, procedure, count, args, nullptr);
  return r == qel_res_echec ? qel_res_ok : r;
}

// The start procedures: "initialise_led" when defined and
// "initialise_application"; in batch mode "batch" with the batch argument.
qel_res lance_procedures_depart(u32 batch, const char* argument_batch) {
  if (!batch) {
    qel_res r = qel_lance_si_definie(kProcInitialiseLed);
    if (r != qel_res_ok) return r;
    Value procedure = kFreeValue;
    r = qel_atome_depuis_texte(&procedure, kProcInitialiseApplication);
    return r == qel_res_ok ? lance(&procedure, 0, nullptr) : r;
  }
  Value procedure = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&procedure, kProcBatch);
  if (r != qel_res_ok) return r;
  Value argument = kFreeValue;
  r = qel_unifie_chaine(kCtxEngine, &argument, argument_batch ? argument_batch : "");
  if (r != qel_res_ok) return r;
  Value* args[] = {&argument};
  r = lance(&procedure, 1, args);
  release_value(&argument);
  return r;
}

// The globals made afresh: name from nom_application, search directories
// ["."], no start bank.
qel_res prepare_globales() {
  qel_reinitialise_application();
  qel_res r = qel_liste_vide(kCtxEngine, &g_repertoires);
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, &g_banques);
  if (r != qel_res_ok) return r;
  char nom[kNomApplicationTaille + 1] = {};
  char titre[kNomApplicationTaille + 1] = {};
  u32 longueur = 0, visible = 0;
  r = nom_application(nom, titre, &longueur, &visible);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, &g_nom, nom);
  if (r != qel_res_ok) return r;
  remet_libre(&g_repertoires);
  Value courant = kFreeValue;
  r = qel_unifie_chaine(kCtxEngine, &courant, kRepertoireCourant);
  if (r == qel_res_ok) r = qel_liste_1(kCtxEngine, &g_repertoires, &courant);
  release_value(&courant);
  return r;
}

// Built-ins 343 (si_defini false) and 344 (true).
qel_res appelle_avec_liste(qel_mot_contexte ctx, Value* fonction0, Value* arguments0,
                           bool si_defini) {
  Value* fonction = nullptr;
  Value* arguments = nullptr;
  qel_res r = deref_value(fonction0, &fonction);
  if (r == qel_res_ok) r = deref_value(arguments0, &arguments);
  if (r != qel_res_ok) return r;
  if (fonction->tag != qel_tag_atome || arguments->tag != qel_tag_liste) return qel_res_echec;
  const ListBlock* liste = list_block(*arguments);
  const u32 n = liste->count;
  if (n > kMaxArguments) return qel_res_echec;
  Value* args[kMaxArguments] = {};
  for (u32 i = 0; i < n; ++i) {
    r = deref_value(cell(liste->cells[i]), &args[i]);
    if (r != qel_res_ok) return r;
  }
  if (si_defini) {
    r = qel_existe_objet(kCtxEngine, fonction);
    if (r != qel_res_ok) return r;
  }
  return qel_call_object_function(ctx, fonction, n, args, nullptr);
}

}  // namespace

// ---- Application globals ----

Value* qel_valeur_nom_application() { return &g_nom; }
Value* qel_repertoires_recherche() { return &g_repertoires; }
Value* qel_banques_depart() { return &g_banques; }

void qel_reinitialise_application() {
  remet_libre(&g_nom);
  remet_libre(&g_repertoires);
  remet_libre(&g_banques);
}

void qel_reset_application() {
  g_nom = kFreeValue;
  g_repertoires = kFreeValue;
  g_banques = kFreeValue;
}

// ---- Start ----

qel_res qel_start_application(const char*, u32 batch, const char* argument_batch) {
  qel_res r = prepare_globales();
  if (r == qel_res_ok) r = qel_ouvre_application();
  if (r == qel_res_ok) r = lance_procedures_depart(batch, argument_batch);
  return r;
}

bool qel_procedure_definie(const Value* atome) {
  return atome->tag == qel_tag_atome && qel_existe_objet(kCtxEngine, atome) == qel_res_ok;
}

qel_res qel_lance_si_definie(const char* nom) {
  Value procedure = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&procedure, nom);
  if (r != qel_res_ok) return r;
  return qel_procedure_definie(&procedure) ? lance(&procedure, 0, nullptr) : qel_res_ok;
}

qel_res qel_lance_barre_outil() { return qel_lance_si_definie(kProcBarreOutil); }

// ---- Files ----

qel_res qel_chemin_image_depart(char* out) {
  out[0] = '\0';
  if (g_nom.tag != qel_tag_chaine) return qel_res_mauvais_type;
  char repertoire[kPathBuffer];
  msdos_StringFileDirectory(repertoire);
  std::string nom = std::string(string_text(g_nom)) + kExtensionImageDepart;
  return msdos_JoinPath(repertoire, nom.c_str(), out);
}

qel_res qel_find_in_search_dirs(u32, const Value* dirs, const Value* name, char* out) {
  out[0] = '\0';
  const char* nom = nullptr;
  qel_res r = qel_texte_de_valeur(name, &nom);
  if (r != qel_res_ok) return r;
  if (nom[0] && nom[1] == kLecteur) {
    copie_chemin(out, nom);
    return qel_res_ok;
  }
  u32 n = 0;
  if (est_libre(*dirs) || (qel_nombre_elements_liste(dirs, &n) == qel_res_ok && n == 0)) {
    copie_chemin(out, nom);
    return existe(out, nullptr) ? qel_res_ok : qel_res_echec;
  }
  return cherche_le_long(dirs, nom, out, nullptr);
}

qel_res qel_choisit_texte_ou_compile(const char* texte, const char* compile, const Value* dirs,
                                     char* out, u32* kind) {
  out[0] = '\0';
  char chemin_texte[kPathBuffer];
  u32 t_texte = 0, t_compile = 0;
  const qel_res trouve = cherche_le_long(dirs, texte, chemin_texte, &t_texte);
  if (trouve != qel_res_ok && trouve != qel_res_echec) return qel_res_echec;
  const bool a_texte = trouve == qel_res_ok;
  const bool a_compile = existe(compile, &t_compile);
  if (a_texte && (!a_compile || t_texte > t_compile)) {
    copie_chemin(out, chemin_texte);
    *kind = qel_choix_texte;
    return qel_res_ok;
  }
  if (!a_compile) return qel_res_echec;
  copie_chemin(out, compile);
  *kind = a_texte ? qel_choix_compile : qel_choix_compile_seul;
  return qel_res_ok;
}

// ---- Built-ins ----

qel_res qel_charge_banques_depart(qel_mot_contexte) {
  // Nothing adds to the start-bank list: there is never a bank to load.
  return qel_res_echec;
}

qel_res qel_appelle_fonction_objet(qel_mot_contexte ctx, Value* fonction, Value* arguments) {
  return appelle_avec_liste(ctx, fonction, arguments, false);
}

qel_res qel_appelle_fonction_objet_si_defini(qel_mot_contexte ctx, Value* fonction,
                                             Value* arguments) {
  return appelle_avec_liste(ctx, fonction, arguments, true);
}
