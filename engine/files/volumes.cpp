// Drives, free space, volume information and the engine current directory.
#include "engine/files/volumes.h"

#include <cstring>

#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/files.h"
#include "host/volumes.h"

namespace {

// For example drive 3 gives code 67, the letter C.
constexpr u32 kLettreAvantA = 64;  // drive n is the letter of code n + 64
constexpr size_t kRepertoireMax = 256;
constexpr size_t kLabelMax = 256;

Value g_valeur_courante = kFreeValue;

// Falls back to the Value itself when dereferencing fails or yields nothing.
Value* deref(const Value* v) {
  Value* out = nullptr;
  if (deref_value(const_cast<Value*>(v), &out) != qel_res_ok || !out) return const_cast<Value*>(v);
  return out;
}

qel_res unifie(const Value& constant, Value* slot) {
  return unify(kCtxEngine, &constant, deref(slot));
}

// The application path a drive number stands for.
void racine(u32 drive, char* out) {
  // Drive 0 stands for the working directory, written ".".
  if (drive == kDriveCourant) {
    strcpy(out, ".");
    return;
  }
  // Drive 3 gives "C:\": the letter, then the two characters colon and backslash.
  out[0] = static_cast<char>(drive + kLettreAvantA);
  strcpy(out + 1, ":\\");
}

// Upper or lower case gives 1 to 26 ('c' is 3); any other character gives 27, which
// msdos_DiskFreeSpace refuses with 0.
u32 lettre(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<u32>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<u32>(c - 'a' + 1);
  return kDriveMax + 1;
}

}  // namespace

qel_res msdos_DiskFreeSpace(u32 drive, double* out) {
  // Refused before any host call; drive 0 passes and means the working directory.
  if (drive > kDriveMax) return qel_res_echec;
  char root[kRepertoireMax];
  racine(drive, root);
  uint64_t bytes = 0;
  if (host_free_space(root, &bytes) != 0) return qel_res_echec_systeme;
  *out = static_cast<double>(bytes);
  return qel_res_ok;
}

qel_res msdos_DriveNumber(const Value* drive, double* out) {
  const Value* v = deref(drive);
  u32 n = kDriveMax + 1;
  // A free Value asks for the current drive, which is kDriveCourant unless the working directory
  // starts with a drive letter.
  if (v->tag == qel_tag_libre) {
    msdos_CurrentDrive(&n);
  } else if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    const i32 k = static_cast<i32>(v->data);
    // Values outside 16 bits answer 7 rather than 0.
    if (k < INT16_MIN || k > INT16_MAX) return qel_res_hors_limite;
    // Drive numbers run from 1; 0 or a negative number names no drive.
    n = k >= 1 ? static_cast<u32>(k) : kDriveMax + 1;
  } else {
    const char* text = nullptr;
    if (qel_texte_de_valeur(v, &text) != qel_res_ok) return qel_res_echec;
    n = lettre(text[0]);
  }
  return msdos_DiskFreeSpace(n, out);
}

void msdos_CurrentDrive(u32* drive) {
  char host[kRepertoireMax];
  *drive = kDriveCourant;
  if (!host_current_directory(host, sizeof host)) return;
  // A letter counts only when it is followed by a colon and lies in A..Z or a..z.
  if (host[0] && host[1] == ':' && lettre(host[0]) <= kDriveMax) *drive = lettre(host[0]);
}

qel_res msdos_GetVolumeInformation(const Value* root, Value* serial, Value* label) {
  const Value* v = deref(root);
  // A free root stands for the working directory.
  const char* path = ".";
  if (v->tag != qel_tag_libre && qel_texte_de_valeur(v, &path) != qel_res_ok)
    return qel_res_mauvais_type;
  u32 numero = 0;
  char nom[kLabelMax];
  if (host_volume_info(path, &numero, nom, sizeof nom) != 0) return qel_res_echec;
  // The serial is reinterpreted as a signed 32-bit number, so a serial above 2147483647 becomes a
  // negative long.
  qel_res r = unifie(val_long(static_cast<i32>(numero)), serial);
  // When the serial does not unify, the label is left untouched.
  if (r != qel_res_ok) return r;
  return qel_unifie_chaine(kCtxEngine, deref(label), nom);
}

Value* qel_valeur_courante() { return &g_valeur_courante; }

void qel_reset_valeur_courante() { g_valeur_courante = kFreeValue; }

qel_res msdos_CurrentDirectory() {
  // Released and made free before reading, so a failure below leaves the engine current directory
  // free rather than stale.
  release_value(&g_valeur_courante);
  g_valeur_courante = kFreeValue;
  char host[kRepertoireMax];
  char app[kRepertoireMax];
  if (!host_current_directory(host, sizeof host)) return qel_res_echec;
  // The host path is turned into application form here; a path that does not fit fails with 0.
  if (!host_app_path(host, app, sizeof app)) return qel_res_echec;
  return qel_unifie_chaine(kCtxEngine, &g_valeur_courante, app);
}
