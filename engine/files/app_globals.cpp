// The application globals, the search along the search directories and the
// text-or-compiled choice.
#include "engine/files/app_globals.h"

#include <cstring>

#include "engine/files/files.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "platform/paths.h"

namespace {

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

// ---- Files ----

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
