// The file and directory built-ins over the msdos_ file layer.
#include "builtins/file_ops.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/vocab.h"
#include "builtins/value_format.h"
#include "engine/files/files.h"
#include "engine/files/ini.h"
#include "engine/files/start_info.h"
#include "engine/files/volumes.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/recorders.h"
#include "kbase/object_atoms.h"
#include "platform/paths.h"

namespace {

// Sizes below this go out as short integers and sizes from it up as long integers: a file of 32766
// bytes gives a short integer, one of 32767 bytes a long one.
constexpr i32 kCourtMax = 32767;  // sizes from here on are long integers
// Room for an ini value of 255 characters plus its terminating NUL; the whole array is handed to
// the profile read as its size.
constexpr u32 kProfilRoom = 256;  // an ini value of at most 255 characters
// The pattern used when the listing's pattern argument is free.
constexpr const char* kToutFichier = "*.*";

// Backslash and slash both count as separators everywhere in this file.
bool separateur(char c) { return c == '\\' || c == '/'; }

// A root keeps its separator: "\" and "C:\".
bool est_racine(const std::string& p) { return p.size() == 1 || (p.size() == 3 && p[1] == ':'); }

// The path without one trailing separator, unless it is a root.
std::string sans_separateur(const char* path) {
  // Only one separator is removed: "C:\work\" becomes "C:\work", "C:\work\\" becomes "C:\work\",
  // and "C:\" and "\" come back unchanged.
  std::string p = path;
  if (!p.empty() && separateur(p.back()) && !est_racine(p)) p.pop_back();
  return p;
}

// The slot is dereferenced first, so a bound reference argument is unified through to the Value it
// stands for.
qel_res unifie_chaine(Value* slot, const char* text) {
  return qel_unifie_chaine(kCtxInterp, qel_argument(slot), text);
}

// repertoire is one of the start-information callbacks and fills dir. When it yields an empty
// directory, the path is returned alone, still limited to kMsdosMaxPath characters.
qel_res chemin_sous(void (*repertoire)(char*), Value* path, Value* out) {
  const char* p = nullptr;
  qel_res r = qel_texte_argument(path, &p);
  if (r != qel_res_ok) return r;
  char dir[kPathBuffer];
  char joint[kPathBuffer];
  repertoire(dir);
  if (dir[0] == '\0') {
    if (strlen(p) > kMsdosMaxPath) return qel_res_echec;
    return unifie_chaine(out, p);
  }
  msdos_JoinPath(dir, p, joint);
  // A join too long comes back empty: that is a failure, not the empty path.
  if (joint[0] == '\0') return qel_res_echec;
  return unifie_chaine(out, joint);
}

// Like qel_texte_argument, but a text longer than kMsdosMaxPath fails with qel_res_echec; any
// other error code passes through unchanged.
qel_res texte_court(Value* v, const char** text) {
  qel_res r = qel_texte_argument(v, text);
  if (r == qel_res_ok && strlen(*text) > kMsdosMaxPath) return qel_res_echec;
  return r;
}

// The copy mode an atom stands for; false for any other Value.
bool mode_copie(const Value* v, u32* mode) {
  // Each entry pairs an object atom cell with a copy mode. A Value matches when it is an atom with
  // the same data as the cell's atom.
  static const struct {
    u32 cellule;
    u32 mode;
  } kModes[] = {{kObjModeCopie, kCopyWhole},
                {kObjModeDeplace, kCopyMove},
                {kObjModeAjoute, kCopyAppend},
                {kObjModePartie, kCopyPart}};
  if (v->tag != qel_tag_atome) return false;
  for (const auto& m : kModes)
    if (obj_atom(m.cellule)->tag == qel_tag_atome && obj_atom(m.cellule)->data == v->data) {
      *mode = m.mode;
      return true;
    }
  return false;
}

// Reads the whole file into a new byte buffer in slot.
qel_res lit_tout(const char* path, Value* slot) {
  // Opens for reading with full sharing, sizes the file and creates a buffer of exactly that size,
  // refusing sizes of kByteBufferLimit or more with qel_res_trop_long, then reads it all in. The
  // handle is closed on every path after a successful open. On a later failure the created buffer
  // is released and slot is reset to free, so a caller never keeps a half-read buffer.
  msdos_handle h = 0;
  qel_res r = msdos_OpenFile(path, &h, 0, kOpenRead, kShareAll, nullptr);
  if (r != qel_res_ok) return r;
  u32 taille = 0;
  r = msdos_FileSize(h, &taille);
  if (r == qel_res_ok)
    r = taille < kByteBufferLimit ? qel_cree_tampon_fichier(slot, taille) : qel_res_trop_long;
  ByteBufferView vue{};
  if (r == qel_res_ok) r = qel_acces_tampon_fichier(slot, &vue);
  // An empty file gets its zero-size buffer with no read at all.
  if (r == qel_res_ok && taille > 0) r = msdos_ReadFile(vue.data, taille, h);
  msdos_CloseFile(h);
  if (r != qel_res_ok && slot->tag == qel_tag_tampon_fichier) {
    qel_libere_tampon_fichier(slot);
    *slot = kFreeValue;
  }
  return r;
}

// The directory to list and the name pattern, split from dir + pattern.
struct Recherche {
  std::string repertoire;
  std::string motif;
};
// Joins dir and pattern, adding a backslash unless dir is empty or already ends in a separator,
// and then splits the result at its last separator. For example "C:\data" and "sub\*.c" give
// directory "C:\data\sub\" and pattern "*.c", while an empty dir with "*.*" gives directory "" and
// pattern "*.*". It returns false when the joined text is longer than kMsdosMaxPath.
bool recherche(const char* dir, const char* pattern, Recherche* out) {
  std::string full = dir;
  if (!full.empty() && !separateur(full.back())) full += '\\';
  full += pattern;
  if (full.size() > kMsdosMaxPath) return false;
  const size_t cut = full.find_last_of("\\/");
  out->repertoire = cut == std::string::npos ? "" : full.substr(0, cut + 1);
  out->motif = cut == std::string::npos ? full : full.substr(cut + 1);
  return true;
}

// The name is built in the engine context into a temporary, appended to the end of list, and the
// temporary is released whether or not the append succeeded.
qel_res ajoute_nom(Value* list, const std::string& name) {
  Value s = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &s, name.c_str());
  if (r == qel_res_ok) r = qel_ajoute_en_fin(list, &s);
  release_value(&s);
  return r;
}

// A free dir is bound to the engine current directory, which must then be a string, or the call
// fails. A bound dir must itself be a string, and any other kind fails with qel_res_echec rather
// than qel_res_mauvais_type.
qel_res texte_repertoire(Value* dir, const char** text) {
  Value* d = qel_argument(dir);
  if (est_libre(*d)) {
    const Value* courant = qel_valeur_courante();
    if (courant->tag != qel_tag_chaine) return qel_res_echec;
    qel_res r = unify(kCtxInterp, courant, d);
    if (r != qel_res_ok) return r;
    *text = string_text(*courant);
    return qel_res_ok;
  }
  if (d->tag != qel_tag_chaine) return qel_res_echec;
  *text = string_text(*d);
  return qel_res_ok;
}

}  // namespace

// When dereferencing fails or yields nothing, v itself is returned, so callers always get a usable
// pointer.
Value* qel_argument(Value* v) {
  Value* out = nullptr;
  if (deref_value(v, &out) != qel_res_ok || !out) return v;
  return out;
}

qel_res qel_texte_argument(const Value* v, const char** text) {
  return qel_texte_de_valeur(qel_argument(const_cast<Value*>(v)), text);
}

// The new string is fully built before the old current directory is released. A failed build
// therefore leaves the previous current directory in place.
qel_res qel_repertoire_courant(qel_mot_contexte ctx, Value* a1) {
  Value* v = qel_argument(a1);
  Value* courant = qel_valeur_courante();
  if (est_libre(*v)) return unify(ctx, courant, v);
  if (v->tag != qel_tag_chaine) return qel_res_mauvais_type;
  const std::string nouveau = sans_separateur(string_text(*v));
  Value s = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &s, nouveau.c_str());
  if (r != qel_res_ok) return r;
  release_value(courant);
  *courant = s;
  return qel_res_ok;
}

qel_res qel_chemin_depart(qel_mot_contexte, Value* path, Value* out) {
  return chemin_sous(qel_info_depart()->repertoire_depart, path, out);
}

qel_res qel_chemin_programme(qel_mot_contexte, Value* path, Value* out) {
  return chemin_sous(qel_info_depart()->repertoire_programme, path, out);
}

// With path free this works as a join: both parts must be strings. An empty join from non-empty
// parts means the result was too long, while two empty parts give the empty path.
qel_res qel_decoupe_chemin(qel_mot_contexte, Value* path, Value* dir, Value* name) {
  Value* p = qel_argument(path);
  char a[kPathBuffer];
  char b[kPathBuffer];
  if (est_libre(*p)) {
    Value* d = qel_argument(dir);
    Value* n = qel_argument(name);
    if (d->tag != qel_tag_chaine || n->tag != qel_tag_chaine) return qel_res_mauvais_type;
    msdos_JoinPath(string_text(*d), string_text(*n), a);
    if (a[0] == '\0' && (string_text(*d)[0] || string_text(*n)[0])) return qel_res_echec;
    return unifie_chaine(p, a);
  }
  // In split mode dir is unified first, and name is only tried when that unification succeeds.
  const char* t = nullptr;
  qel_res r = texte_court(p, &t);
  if (r != qel_res_ok) return r;
  msdos_SplitPath(t, b, a);
  r = unifie_chaine(dir, a);
  return r == qel_res_ok ? unifie_chaine(name, b) : r;
}

qel_res qel_fichier_existe(qel_mot_contexte, Value* path) {
  const char* t = nullptr;
  qel_res r = texte_court(path, &t);
  // The trailing separator is stripped here and in the deletion and creation calls below, so
  // "C:\dir\" tests "C:\dir".
  return r == qel_res_ok ? msdos_FileExists(sans_separateur(t).c_str()) : r;
}

qel_res qel_supprime_fichier_raison(qel_mot_contexte, Value* path, QelErreur* err) {
  const char* t = nullptr;
  qel_res r = texte_court(path, &t);
  return r == qel_res_ok ? msdos_DeleteFile(sans_separateur(t).c_str(), err) : r;
}

qel_res qel_supprime_fichier(qel_mot_contexte ctx, Value* path) {
  return qel_supprime_fichier_raison(ctx, path, nullptr);
}

qel_res qel_cree_repertoire(qel_mot_contexte, Value* path) {
  const char* t = nullptr;
  qel_res r = texte_court(path, &t);
  return r == qel_res_ok ? msdos_CreateDirectory(sans_separateur(t).c_str()) : r;
}

qel_res qel_lit_profil(qel_mot_contexte, Value* file, Value* section, Value* key, Value* value) {
  const char *f = nullptr, *s = nullptr, *k = nullptr;
  // Only the file name is length-checked; the section and key texts go straight to the profile
  // read with an empty default.
  qel_res r = texte_court(file, &f);
  if (r == qel_res_ok) r = qel_texte_argument(section, &s);
  if (r == qel_res_ok) r = qel_texte_argument(key, &k);
  char tampon[kProfilRoom];
  if (r == qel_res_ok) r = msdos_GetPrivateProfileString(s, k, "", tampon, sizeof tampon, f);
  return r == qel_res_ok ? unifie_chaine(value, tampon) : r;
}

qel_res qel_date_fichier(qel_mot_contexte ctx, Value* path, Value* date, Value* time) {
  const char* t = nullptr;
  qel_res r = texte_court(path, &t);
  if (r != qel_res_ok) return r;
  Value* d = qel_argument(date);
  Value* h = qel_argument(time);
  // Both free reads the date and time. Otherwise each argument goes through the predefined date
  // and time conversions before the file's stamp is set, and both temporaries are released
  // whatever the outcome.
  if (est_libre(*d) && est_libre(*h)) return msdos_GetFileDateTime(t, d, h);
  Value jour = kFreeValue, secondes = kFreeValue;
  r = qel_format_value(ctx, d, predef(kPredefConversionDate), &jour);
  if (r == qel_res_ok) r = qel_format_value(ctx, h, predef(kPredefConversionHeure), &secondes);
  if (r == qel_res_ok) r = msdos_SetFileDateTime(t, &jour, &secondes);
  release_value(&jour);
  release_value(&secondes);
  return r;
}

qel_res qel_taille_fichier(qel_mot_contexte ctx, Value* path, Value* size) {
  const char* t = nullptr;
  qel_res r = texte_court(path, &t);
  if (r != qel_res_ok) return r;
  // The status gives the whole 64-bit size: a file of 2^31 bytes or more
  // has no long integer, so it answers 7 rather than a clamped size.
  HostStat st{};
  if (host_stat(sans_separateur(t).c_str(), &st) != 0) return qel_res_echec;
  if (st.size > static_cast<uint64_t>(INT32_MAX)) return qel_res_hors_limite;
  const i32 n = static_cast<i32>(st.size);
  // For example, 40000 bytes is unified as a long integer and 100 bytes as a short one.
  return n < kCourtMax ? qel_unifie_entier(ctx, qel_argument(size), n)
                       : qel_unifie_long(ctx, qel_argument(size), n);
}

qel_res qel_deplace_fichier(qel_mot_contexte, Value* source, Value* destination) {
  const char *a = nullptr, *b = nullptr;
  qel_res r = texte_court(source, &a);
  if (r == qel_res_ok) r = texte_court(destination, &b);
  return r == qel_res_ok ? msdos_CopyFile(a, b, kCopyMove, 0, 0, nullptr) : r;
}

qel_res qel_concatene_fichiers(qel_mot_contexte, Value* destination, Value* sources, Value* sizes) {
  const char* d = nullptr;
  qel_res r = texte_court(destination, &d);
  if (r != qel_res_ok) return r;
  Value copie = kFreeValue;
  // The sources list is copied into a free Value first, so the checks below and the concatenation
  // work on the same list.
  r = copy_into_free(qel_argument(sources), &copie);
  if (r == qel_res_ok && copie.tag != qel_tag_liste) r = qel_res_mauvais_type;
  for (u32 i = 0; r == qel_res_ok && i < list_block(copie)->count; ++i) {
    const char* s = nullptr;
    r = qel_texte_argument(cell(list_block(copie)->cells[i]), &s);
    HostStat st{};
    // Writing onto one of its own sources would truncate it before it is
    // read: refused before anything is opened.
    if (r == qel_res_ok && (strcmp(s, d) == 0 || host_same_file(s, d))) r = qel_res_echec;
    // The sizes are long integers: a source of 2^31 bytes or more has none.
    if (r == qel_res_ok && host_stat(s, &st) == 0 && st.size > static_cast<uint64_t>(INT32_MAX))
      r = qel_res_hors_limite;
  }
  if (r == qel_res_ok)
    r = msdos_ConcatFiles(qel_argument(destination), &copie, qel_argument(sizes));
  release_value(&copie);
  return r;
}

qel_res qel_copie_fichier_valeurs(qel_mot_contexte, Value* source, Value* destination,
                                  QelErreur* err) {
  const char *a = nullptr, *b = nullptr;
  qel_res r = texte_court(source, &a);
  if (r == qel_res_ok) r = texte_court(destination, &b);
  return r == qel_res_ok ? msdos_CopyFile(a, b, kCopyWhole, 0, 0, err) : r;
}

qel_res qel_copie_fichier(qel_mot_contexte ctx, Value* source, Value* destination) {
  return qel_copie_fichier_valeurs(ctx, source, destination, nullptr);
}

qel_res qel_copie_fichier_mode(qel_mot_contexte, Value* source, Value* destination, Value* mode,
                               Value* start, Value* length) {
  u32 m = 0;
  // The mode is checked before either path, so a bad mode answers 10 even when the paths are also
  // wrong.
  if (!mode_copie(qel_argument(mode), &m)) return qel_res_mauvais_type;
  const char *a = nullptr, *b = nullptr;
  qel_res r = texte_court(source, &a);
  if (r == qel_res_ok) r = texte_court(destination, &b);
  i32 debut = 0, n = 0;
  // Only the part mode reads start and length, rounded to the nearest integer. The other modes
  // pass 0 and 0, and a negative start or length fails.
  if (r == qel_res_ok && m == kCopyPart) {
    r = qel_valeur_en_long(qel_argument(start), &debut, qel_arrondi_proche);
    if (r == qel_res_ok) r = qel_valeur_en_long(qel_argument(length), &n, qel_arrondi_proche);
    if (r == qel_res_ok && (debut < 0 || n < 0)) r = qel_res_echec;
  }
  if (r != qel_res_ok) return r;
  return msdos_CopyFile(a, b, m, static_cast<u32>(debut), static_cast<u32>(n), nullptr);
}

qel_res qel_repertoire_temporaire(qel_mot_contexte, Value* out) {
  char dir[kPathBuffer];
  qel_res r = msdos_TempDirectory(dir);
  return r == qel_res_ok ? unifie_chaine(out, dir) : r;
}

qel_res qel_nom_fichier_temporaire(qel_mot_contexte ctx, Value* out) {
  Value nom = kFreeValue;
  qel_res r = msdos_TempFileName(&nom);
  if (r == qel_res_ok) r = unify(ctx, &nom, qel_argument(out));
  release_value(&nom);
  return r;
}

qel_res qel_lit_fichier_binaire(qel_mot_contexte ctx, Value* file, Value* buffer) {
  const char* t = nullptr;
  qel_res r = texte_court(file, &t);
  if (r != qel_res_ok) return r;
  Value* b = qel_argument(buffer);
  // A free buffer argument receives the file directly.
  if (est_libre(*b)) return lit_tout(t, b);
  // A bound argument of another kind succeeds without the file being read; only the path length
  // has been checked at that point.
  if (b->tag != qel_tag_tampon_fichier) return qel_res_ok;
  Value tampon = kFreeValue;
  // For a bound buffer the file is read into a temporary, unified with it, and the temporary is
  // then released.
  r = lit_tout(t, &tampon);
  if (r == qel_res_ok) r = unify(ctx, &tampon, b);
  if (tampon.tag == qel_tag_tampon_fichier) qel_libere_tampon_fichier(&tampon);
  return r;
}

qel_res qel_liste_repertoire(qel_mot_contexte ctx, Value* dir, Value* pattern, Value* files,
                             Value* dirs) {
  Value* f = qel_argument(files);
  Value* d = qel_argument(dirs);
  // Both result lists are first unified with empty lists, so a directory with no matches succeeds
  // with two empty lists.
  qel_res r = qel_liste_vide(ctx, f);
  if (r == qel_res_ok) r = qel_liste_vide(ctx, d);
  const char* repertoire = nullptr;
  if (r == qel_res_ok) r = texte_repertoire(dir, &repertoire);
  if (r != qel_res_ok) return r;
  Value* p = qel_argument(pattern);
  if (!est_libre(*p) && p->tag != qel_tag_chaine) return qel_res_echec;
  Recherche q;
  if (!recherche(repertoire, est_libre(*p) ? kToutFichier : string_text(*p), &q))
    return qel_res_echec;
  std::vector<HostDirEntry> entrees;
  const int e = host_list_directory(q.repertoire.c_str(), &entrees);
  // A missing directory is a plain failure, while any other listing error becomes
  // qel_res_echec_systeme.
  if (e == kHostErrPathNotFound) return qel_res_echec;
  if (e != 0) return qel_res_echec_systeme;
  for (const HostDirEntry& x : entrees) {
    // The loop stops at the first failed append, and names already added stay in their lists.
    if (r != qel_res_ok) break;
    if (host_wildcard_match(q.motif.c_str(), x.name.c_str()))
      r = ajoute_nom(x.is_dir ? d : f, x.name);
  }
  return r;
}

qel_res qel_reglage_date_heure(qel_mot_contexte) {
  // Its outcome is ignored, and the call always answers success.
  host_open_clock_settings();
  return qel_res_ok;
}
