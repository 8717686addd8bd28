// Numbered data files: slots of open files and their header lines.
#include "builtins/data_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/files.h"
#include "engine/files/volumes.h"
#include "engine/interp/builtin_rows.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"

namespace {

constexpr i32 kMsgIdentite = 2204;
// The order matches kLettres: the atom of message 2207, for instance, maps to 'D'.
constexpr i32 kMsgTypes[] = {2206, 2207, 2208};  // types C, D and L
constexpr char kLettres[] = {'C', 'D', 'L'};
constexpr u32 kCategorieNom = 10;
constexpr i32 kMsgNomDefaut = 1320;
constexpr u32 kNumeroIdentite = 2205;
constexpr u32 kNumeroOuvre = 2209;
constexpr const char* kVolumeSysteme = "c:\\";
constexpr size_t kEnteteMax = 64;

struct Slot {
  // Tells whether fichier holds a handle that must be closed.
  bool ouvert;
  char chemin[kMsdosMaxPath + 1];
  msdos_handle fichier;
};

struct Module {
  // Slot 0 holds the identity atom, and slots 1 to 3 hold the type atoms in kLettres order.
  Value atomes[1 + std::size(kMsgTypes)];
  Slot slots[kDataFileSlots];
  // A high-water mark: it rises to n + 1 when slot n is opened and falls back to 0 only in
  // ferme_slots.
  u32 compte;  // slots 0 .. compte - 1 exist
  qel_repertoire_depart_fn repertoire;
};
Module g_module{};

// Runs at registration, so registering again closes every file opened before.
void ferme_slots() {
  for (u32 i = 0; i < g_module.compte; ++i) {
    Slot& s = g_module.slots[i];
    if (s.ouvert) msdos_CloseFile(s.fichier);
    s = Slot{};
  }
  g_module.compte = 0;
}

// The letter of a type atom, or 0.
char lettre(const Value* type) {
  if (type->tag != qel_tag_atome) return 0;
  for (size_t i = 0; i < std::size(kMsgTypes); ++i)
    if (g_module.atomes[1 + i].tag == qel_tag_atome && g_module.atomes[1 + i].data == type->data)
      return kLettres[i];
  return 0;
}

// The slot's path: the given string, or the default name in the start
// directory. 9 when it does not fit the slot's 255 characters (a cut path
// would name another file).
qel_res chemin_du_slot(const Value* chemin, i32 numero, char* out) {
  std::string texte;
  if (chemin->tag == qel_tag_chaine) {
    texte = string_text(*chemin);
  } else if (chemin->tag == qel_tag_libre) {
    Value n = kFreeValue;
    qel_unifie_entier(kCtxEngine, &n, numero);
    char nom[kMessageBuffer];
    // The default name is message 1320 with the slot number inserted. It is appended to the start
    // directory, with a backslash added unless the directory already ends in a separator. Without
    // a directory routine the bare name is used.
    qel_message_text_with_value(kCategorieNom, kMsgNomDefaut, &n, nom);
    texte = g_module.repertoire ? g_module.repertoire() : "";
    if (!texte.empty() && texte.back() != '\\' && texte.back() != '/') texte += '\\';
    texte += nom;
  } else {
    return qel_res_mauvais_type;
  }
  // Failing here instead of cutting the path keeps the slot from naming a different file; the copy
  // below needs kMsdosMaxPath + 1 bytes.
  if (texte.size() > kMsdosMaxPath) return qel_res_trop_long;
  memcpy(out, texte.c_str(), texte.size() + 1);
  return qel_res_ok;
}

// The three header lines, built whole once the volume answered: a failing
// query writes nothing, and the file stays empty.
qel_res ecrit_entete(msdos_handle h, char type) {
  Value racine = kFreeValue;
  Value serie = kFreeValue;
  Value etiquette = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &racine, kVolumeSysteme);
  if (r == qel_res_ok) r = msdos_GetVolumeInformation(&racine, &serie, &etiquette);
  // The serial number is read before serie is released. A value that does not fit in i32 prints as
  // negative.
  const i32 numero = static_cast<i32>(serie.data);
  const bool lu = r == qel_res_ok && serie.tag == qel_tag_long;
  release_value(&racine);
  release_value(&serie);
  release_value(&etiquette);
  // A successful query whose serial is not a long still fails, with 0.
  if (!lu) return r == qel_res_ok ? qel_res_echec : r;
  char entete[kEnteteMax];
  // For type 'D' and serial 12345 the header is "VE:1\r\nTY:D\r\nID:12345\r\n". The longest
  // possible header is 28 bytes, well below kEnteteMax.
  const int n = snprintf(entete, sizeof entete, "VE:1\r\nTY:%c\r\nID:%d\r\n", type, numero);
  return msdos_WriteFile(entete, static_cast<u32>(n), h);
}

qel_res ouvre_slot(Slot* s, const char* chemin, char type) {
  // Reopening a slot first closes the file it held.
  if (s->ouvert) msdos_CloseFile(s->fichier);
  *s = Slot{};
  memcpy(s->chemin, chemin, strlen(chemin) + 1);
  qel_res r = msdos_OpenFile(s->chemin, &s->fichier, 1, kOpenReadWrite, kShareAll, nullptr);
  if (r != qel_res_ok) return r;
  // The slot is marked open before the seek, so a later failure still leaves the handle known and
  // closable.
  s->ouvert = true;
  u32 fin = 0;
  r = msdos_SeekEndFile(s->fichier);
  if (r == qel_res_ok) r = msdos_TellFile(s->fichier, &fin);
  // Only an empty file gets the header. An existing file keeps its content, and the cursor stays
  // at its end, so later writes append.
  if (r == qel_res_ok && fin == 0) r = ecrit_entete(s->fichier, type);
  return r;
}

}  // namespace

void qel_datafile_installe_repertoire(qel_repertoire_depart_fn fn) { g_module.repertoire = fn; }

namespace {

constexpr BuiltinRow kLignes[] = {qel_ligne<qel_datafile_identite, 1>(kNumeroIdentite),
                                  qel_ligne<qel_datafile_ouvre, 3>(kNumeroOuvre)};

}  // namespace

qel_res qel_datafile_register() {
  ferme_slots();
  intern_message_atom(&g_module.atomes[0], kMsgIdentite);
  for (size_t i = 0; i < std::size(kMsgTypes); ++i)
    intern_message_atom(&g_module.atomes[1 + i], kMsgTypes[i]);
  return qel_enregistre_lignes(kLignes);
}

qel_res qel_datafile_identite(qel_mot_contexte ctx, Value* result) {
  return qel_liste_1(ctx, result, &g_module.atomes[0]);
}

qel_res qel_datafile_ouvre(qel_mot_contexte, Value* numero, Value* type, Value* chemin) {
  i32 n = 0;
  qel_res r = qel_entier_ou_zero(numero, &n);
  if (r != qel_res_ok) return r;
  const char l = lettre(type);
  if (l == 0) return qel_res_mauvais_type;
  // A negative number has no slot: it would index before the table.
  if (n < 0) return qel_res_mauvaise_sorte;
  // Numbers past the slot table answer the memory code.
  if (static_cast<u32>(n) >= kDataFileSlots) return qel_res_memoire;
  char texte[kMsdosMaxPath + 1];
  r = chemin_du_slot(chemin, n, texte);
  if (r != qel_res_ok) return r;
  // compte is raised before the open, so a slot whose open failed still counts. qel_datafile_write
  // then finds it closed and answers 0.
  if (g_module.compte <= static_cast<u32>(n)) g_module.compte = static_cast<u32>(n) + 1;
  return ouvre_slot(&g_module.slots[n], texte, l);
}

qel_res qel_datafile_write(i32 numero, const char* texte, u32 n) {
  if (numero < 0 || static_cast<u32>(numero) >= g_module.compte) return qel_res_mauvaise_sorte;
  const Slot& s = g_module.slots[numero];
  if (!s.ouvert) return qel_res_echec;
  // Zero bytes succeed without touching the file.
  return n == 0 ? qel_res_ok : msdos_WriteFile(texte, n, s.fichier);
}
