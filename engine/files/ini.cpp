// The ini reader over the file layer's line reader.
#include "engine/files/ini.h"

#include <cstring>
#include <string>

#include "engine/files/files.h"
#include "engine/files/start_info.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/files.h"
#include "host/profile.h"
#include "platform/paths.h"

namespace {

// Skipped only when it starts the very first line read; a later line starting with these bytes
// keeps them.
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kBomBytes = 3;
constexpr u32 kPaire = 2;

// The section being read: its name and its key list (free until it has one).
struct Section {
  Value nom = kFreeValue;
  // Free until a section header has been read, so a key line before any header is refused by
  // ligne_cle.
  Value cles = kFreeValue;
};

// Resets both fields to free after releasing them, so a later ferme_section adds nothing and
// releases nothing twice.
void libere(Section* s) {
  release_value(&s->nom);
  release_value(&s->cles);
  *s = Section{};
}

// Appends [a, b] (two new strings) to the list in slot.
qel_res ajoute_paire(Value* slot, const Value& a, const Value& b) {
  Value paire = kFreeValue;
  qel_res r = qel_liste_2(kCtxEngine, &paire, &a, &b);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(slot, &paire);
  // The pair is released here whether or not the append succeeded.
  release_value(&paire);
  return r;
}

// Takes exactly n bytes, so debut need not be zero-terminated; out is overwritten without release
// and must not hold a value.
qel_res chaine(const char* debut, size_t n, Value* out) {
  *out = kFreeValue;
  return qel_chaine_depuis_octets(kCtxEngine, out, static_cast<u32>(n), debut);
}

// Closes the current section: added to the list when it has a key list.
qel_res ferme_section(Section* s, Value* liste) {
  qel_res r = qel_res_ok;
  // A header with no keys still has an empty list and is added; only the never-opened state is
  // skipped.
  if (s->cles.tag != qel_tag_libre) r = ajoute_paire(liste, s->nom, s->cles);
  libere(s);
  return r;
}

// Closes the previous section first. The name runs from after '[' to the first ']', or to the line
// end when there is none: "[abc]x" gives "abc". A repeated header makes a second entry rather than
// merging.
qel_res ouvre_section(const char* ligne, Section* s, Value* liste) {
  qel_res r = ferme_section(s, liste);
  const char* nom = ligne + 1;
  const char* fin = strchr(nom, ']');
  if (r == qel_res_ok) r = chaine(nom, fin ? static_cast<size_t>(fin - nom) : strlen(nom), &s->nom);
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, &s->cles);
  return r;
}

qel_res ligne_cle(const char* ligne, Section* s) {
  // This code stops lit_lignes and becomes the result of msdos_lit_fichier_ini.
  if (s->cles.tag == qel_tag_libre) return qel_res_mauvais_type;
  const char* egal = strchr(ligne, '=');
  // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c"; a line without '='
  // gives an empty value. Nothing is trimmed.
  const size_t n = egal ? static_cast<size_t>(egal - ligne) : strlen(ligne);
  Value cle = kFreeValue, valeur = kFreeValue;
  qel_res r = chaine(ligne, n, &cle);
  if (r == qel_res_ok) r = chaine(egal ? egal + 1 : "", egal ? strlen(egal + 1) : 0, &valeur);
  if (r == qel_res_ok) r = ajoute_paire(&s->cles, cle, valeur);
  release_value(&cle);
  release_value(&valeur);
  return r;
}

// Cuts the line end the reader leaves in the buffer.
void coupe_fin(char* ligne) { ligne[strcspn(ligne, "\r\n")] = '\0'; }

qel_res lit_lignes(msdos_handle h, Value* liste) {
  Section s;
  char ligne[kIniLigne];
  const Value rien = kFreeValue;
  qel_res r = qel_res_ok;
  // premiere turns false after the first pass even when that line was skipped, so the prefix check
  // runs on one line only.
  for (bool premiere = true; r == qel_res_ok; premiere = false) {
    u32 etat = 0, pris = 0;
    // The free overflow drops the pieces of an overlong line. Any result other than 1, end of file
    // or a failing read, ends the loop and leaves r unchanged.
    const qel_res lu = msdos_ReadLine(ligne, sizeof ligne, h, &rien, &etat, &pris);
    if (lu != qel_res_ok) break;
    // A line longer than the buffer is skipped; the reading goes on.
    if (etat != kLineWhole) continue;
    coupe_fin(ligne);
    const char* t = ligne;
    if (premiere && strncmp(t, kBom, kBomBytes) == 0) t += kBomBytes;
    // Indented lines are treated as comments, so an indented key is ignored.
    if (t[0] == '\0' || t[0] == ' ' || t[0] == '\t' || t[0] == ';') continue;
    r = t[0] == '[' ? ouvre_section(t, &s, liste) : ligne_cle(t, &s);
  }
  if (r == qel_res_ok) r = ferme_section(&s, liste);
  // Still needed when r failed, to release a section left open.
  libere(&s);
  return r;
}

bool meme_chaine(const Value* a, const Value* b) {
  // Atoms never match, and the comparison is case-sensitive.
  return a->tag == qel_tag_chaine && b->tag == qel_tag_chaine &&
         strcmp(string_text(*a), string_text(*b)) == 0;
}

// The two elements of a two-element list element; false otherwise.
bool paire(const Value* e, const Value** a, const Value** b) {
  if (e->tag != qel_tag_liste || list_block(*e)->count != kPaire) return false;
  *a = cell(list_block(*e)->cells[0]);
  *b = cell(list_block(*e)->cells[1]);
  return true;
}

Value* deref(const Value* v) {
  Value* out = nullptr;
  // Falls back to v itself when dereferencing fails or gives null.
  if (deref_value(const_cast<Value*>(v), &out) != qel_res_ok || !out) return const_cast<Value*>(v);
  return out;
}

// The host's reading, on the file the system would have read.
void repli_systeme(const char* section, const char* key, char* buf, u32 size, const char* fichier) {
  char chemin[kPathBuffer];
  // A name without '\', '/' or ':' is looked up in the host's Windows directory; any other is
  // passed as it stands.
  const bool nu = strpbrk(fichier, "\\/:") == nullptr;
  char repertoire[kPathBuffer];
  if (!nu) {
    host_private_profile_string(fichier, section, key, "", buf, size);
  } else if (host_windows_directory(repertoire, sizeof repertoire)) {
    msdos_JoinPath(repertoire, fichier, chemin);
    host_private_profile_string(chemin, section, key, "", buf, size);
  } else if (size > 0) {
    buf[0] = '\0';
  }
}

}  // namespace

qel_res msdos_lit_fichier_ini(const char* fichier, Value* out) {
  release_value(out);
  *out = kFreeValue;
  // out ends as the empty list when the file cannot be opened, and the result is then 1; the open
  // error is discarded.
  qel_res r = qel_liste_vide(kCtxEngine, out);
  if (r != qel_res_ok) return r;
  char depart[kPathBuffer];
  char chemin[kPathBuffer];
  qel_info_depart()->repertoire_depart(depart);
  msdos_JoinPath(depart, fichier, chemin);
  QelErreur err;
  qel_init_erreur(&err);
  msdos_handle h = 0;
  if (chemin[0] && msdos_OpenFile(chemin, &h, 0, kOpenRead, kShareNone, &err) == qel_res_ok) {
    r = lit_lignes(h, out);
    msdos_CloseFile(h);
  }
  qel_efface_erreur(&err);
  return r;
}

qel_res msdos_ini_cherche(const Value* liste, const Value* section, const Value* key, Value* value,
                          u32* trouve) {
  *trouve = 0;
  const Value* l = deref(liste);
  if (l->tag != qel_tag_liste) return qel_res_mauvais_type;
  const ListBlock* b = list_block(*l);
  for (u32 i = 0; i < b->count; ++i) {
    const Value *nom = nullptr, *cles = nullptr;
    // A malformed entry stops the search with 10, even after sections that were skipped.
    if (!paire(cell(b->cells[i]), &nom, &cles) || cles->tag != qel_tag_liste)
      return qel_res_mauvais_type;
    if (!meme_chaine(nom, deref(section))) continue;
    const ListBlock* k = list_block(*cles);
    for (u32 j = 0; j < k->count; ++j) {
      const Value *c = nullptr, *v = nullptr;
      if (!paire(cell(k->cells[j]), &c, &v)) return qel_res_mauvais_type;
      if (!meme_chaine(c, deref(key))) continue;
      *trouve = 1;
      // *trouve stays 1 even when the unification fails.
      return unify(kCtxEngine, v, deref(value));
    }
    // Only the first section whose name matches is searched; a key found only in a later duplicate
    // section gives *trouve 0.
    return qel_res_ok;
  }
  return qel_res_ok;
}

qel_res msdos_GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* buf, u32 size, const char* fichier) {
  Value liste = kFreeValue, s = kFreeValue, k = kFreeValue, v = kFreeValue;
  qel_res r = msdos_lit_fichier_ini(fichier, &liste);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, &s, section);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, &k, key);
  u32 trouve = 0;
  if (r == qel_res_ok) r = msdos_ini_cherche(&liste, &s, &k, &v, &trouve);
  if (r == qel_res_ok && trouve) {
    const char* t = string_text(v);
    // The text must leave room for the terminator: with size 4, "abcd" fails with qel_res_echec
    // instead of being cut.
    if (strlen(t) < size)
      strcpy(buf, t);
    else
      r = qel_res_echec;
  } else if (r == qel_res_ok) {
    // One byte more than buf, so a host answer of size characters fits here and is then refused by
    // the check below rather than copied.
    std::string tampon(size + 1, '\0');
    repli_systeme(section, key, tampon.data(), size + 1, fichier);
    // An empty host answer falls back to def.
    const char* t = tampon[0] ? tampon.c_str() : def;
    if (strlen(t) < size)
      strcpy(buf, t);
    else
      r = qel_res_echec;
  }
  for (Value* x : {&liste, &s, &k, &v}) release_value(x);
  return r;
}
