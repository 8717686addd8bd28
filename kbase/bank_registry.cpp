// The bank table, the loaded-file registry and the bank-information
// built-ins.
#include "kbase/bank_registry.h"

#include <cstring>
#include <vector>

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"

namespace {

// Highest bank number: a bank's instances live in namespace bank + 1.
constexpr i32 kBanqueMax = 254;
// Highest sub-number a save may register a file under.
constexpr i32 kSousNumeroMax = 255;

// Element k: free (kFreeValue) or the list [name, information].
std::vector<Value> g_banques(1, kFreeValue);
// Per bank, entries by sub-number; a null name marks no entry.
std::vector<std::vector<LoadedFileEntry>> g_registre;

// An unused registry slot is recognised by an empty name, which is how entree_nulle leaves it.
bool entree_vide(const LoadedFileEntry& e) { return e.name[0] == '\0'; }

LoadedFileEntry entree_nulle() {
  // Every field starts zeroed, and the stream handle is then set to the no-handle value so that
  // ferme_flux skips it.
  LoadedFileEntry e{};
  e.file = 0;
  e.context = FileContext{0, 0, 0, kKbNoHandle, 0, 0};
  return e;
}

void grandit_table(u32 n) {
  if (g_banques.size() < n) g_banques.resize(n, kFreeValue);
}

// Marks the entry used with [name, information] (copies).
qel_res fixe_entree(i32 bank, const Value* name, const Value* info) {
  Value l = kFreeValue;
  // The two-element list is built temporarily and deep-copied, and the temporary is released
  // whether or not the copy succeeds.
  qel_res r = qel_liste_2(kCtxEngine, &l, name, info);
  if (r != qel_res_ok) return r;
  Value copy = kFreeValue;
  r = copie_valeur(&l, &copy);
  release_value(&l);
  if (r != qel_res_ok) return r;
  grandit_table(static_cast<u32>(bank) + 1);
  // The previous entry's value is released before the new copy takes its place.
  release_value(&g_banques[static_cast<u32>(bank)]);
  g_banques[static_cast<u32>(bank)] = copy;
  return qel_res_ok;
}

qel_res marque_utilisee(i32 bank) {
  Value empty = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &empty, "");
  // Using the same empty string for both parts is enough to mark the entry used, because
  // qel_banque_utilisee checks only for a list tag.
  if (r == qel_res_ok) r = fixe_entree(bank, &empty, &empty);
  release_value(&empty);
  return r;
}

void ferme_flux(LoadedFileEntry* e) {
  // The stream is detached before the file is closed. Both fields are reset afterwards, so a
  // second call does nothing.
  if (e->context.handle != kKbNoHandle) qel_kb_detache_flux(e->context.handle);
  e->context.handle = kKbNoHandle;
  if (e->file) msdos_CloseFile(e->file);
  e->file = 0;
}

}  // namespace

// ---- Bank numbers ----

bool qel_numero_banque(const Value* v, i32* bank) {
  if (v->tag != qel_tag_entier && v->tag != qel_tag_long) return false;
  i32 n = static_cast<i32>(v->data);
  if (n < 0 || n > kBanqueMax) return false;
  *bank = n;
  return true;
}

qel_res qel_cherche_banque_libre(Value* bank0) {
  Value* bank = qel_arg(bank0);
  i32 n = 0;
  // A free argument searches from 1 and never picks bank 0. For example, with entries 1 and 2 used
  // in a table of size 3, the search ends at 3, and marque_utilisee then grows the table.
  if (bank->tag == qel_tag_libre) {
    n = 1;
    while (static_cast<u32>(n) < g_banques.size() &&
           g_banques[static_cast<u32>(n)].tag != qel_tag_libre)
      ++n;
    if (n > kBanqueMax) return qel_res_hors_limite;
    *bank = val_entier(n);
  } else if (!qel_numero_banque(bank, &n)) {
    // An integer outside 0 to 254 gives 7, and any other kind of value gives 10.
    return bank->tag == qel_tag_entier || bank->tag == qel_tag_long ? qel_res_hors_limite
                                                                    : qel_res_mauvais_type;
  } else if (n != 0 && qel_banque_utilisee(n)) {
    return qel_res_echec;
  }
  return marque_utilisee(n);
}

qel_res qel_libere_info_banque(i32 bank) {
  if (bank < 0 || static_cast<u32>(bank) >= g_banques.size()) return qel_res_echec;
  release_value(&g_banques[static_cast<u32>(bank)]);
  // The table keeps its size, and the released entry becomes free again.
  g_banques[static_cast<u32>(bank)] = kFreeValue;
  return qel_res_ok;
}

bool qel_banque_utilisee(i32 bank) {
  return bank >= 0 && static_cast<u32>(bank) < g_banques.size() &&
         g_banques[static_cast<u32>(bank)].tag == qel_tag_liste;
}

u32 qel_taille_table_banques() { return static_cast<u32>(g_banques.size()); }

// ---- Loaded-file registry ----

LoadedFileEntry* qel_fichier_enregistre(i32 bank, i32 sub) {
  if (bank < 0 || sub < 0 || static_cast<u32>(bank) >= g_registre.size()) return nullptr;
  std::vector<LoadedFileEntry>& v = g_registre[static_cast<u32>(bank)];
  if (static_cast<u32>(sub) >= v.size() || entree_vide(v[static_cast<u32>(sub)])) return nullptr;
  return &v[static_cast<u32>(sub)];
}

LoadedFileEntry* qel_fichier_du_lecteur(i32 bank) {
  LoadedFileEntry* e = qel_fichier_enregistre(bank, 0);
  // The fallback is tried only when sub-number 0 has no entry.
  if (e || bank < 0 || static_cast<u32>(bank) >= g_registre.size()) return e;
  LoadedFileEntry* only = nullptr;
  for (LoadedFileEntry& x : g_registre[static_cast<u32>(bank)]) {
    if (entree_vide(x)) continue;
    // A second non-empty entry makes the choice ambiguous, so no file is chosen.
    if (only) return nullptr;
    only = &x;
  }
  return only;
}

std::vector<const LoadedFileEntry*> qel_entrees_banque(i32 bank) {
  std::vector<const LoadedFileEntry*> out;
  if (bank < 0 || static_cast<u32>(bank) >= g_registre.size()) return out;
  // The returned pointers point into the registry's vectors and stay valid only until an entry is
  // added to the bank's vector or the registry is cleared.
  for (const LoadedFileEntry& e : g_registre[static_cast<u32>(bank)])
    if (!entree_vide(e)) out.push_back(&e);
  return out;
}

qel_res qel_ouvre_entree(const char* name, bool write, u32 temporary, LoadedFileEntry* e) {
  *e = entree_nulle();
  size_t n = strlen(name);
  // Names longer than kNomFichierMax (1023) bytes are refused, because the entry's buffer holds at
  // most that many bytes plus the NUL.
  if (n == 0 || n > kNomFichierMax) return qel_res_echec;
  qel_res r =
      msdos_OpenFile(name, &e->file, 0, write ? kOpenReadWrite : kOpenRead, kShareRead, nullptr);
  if (r != qel_res_ok) return r;
  KbStream s = qel_kb_flux_fichier(e->file);
  r = qel_kb_attache_flux(&s, &e->context.handle);
  if (r != qel_res_ok) {
    // The handle is reset before the cleanup, so ferme_flux closes only the file.
    e->context.handle = kKbNoHandle;
    ferme_flux(e);
    return r;
  }
  // The name is copied last, NUL included. Only an entry whose open fully succeeded has a name,
  // and only such an entry can be deleted by qel_ferme_entree.
  memcpy(e->name, name, n + 1);
  e->context.kind = kKindPortable;
  e->temporary = temporary;
  return qel_res_ok;
}

void qel_ferme_entree(LoadedFileEntry* e) {
  ferme_flux(e);
  qel_libere_table_codes(&e->context);
  // Only a temporary entry that has a name is deleted from disk, so a failed or null entry never
  // removes a file.
  if (e->temporary == 1 && e->name[0]) msdos_DeleteFile(e->name, nullptr);
  *e = entree_nulle();
}

qel_res qel_enregistre_fichier(i32 bank, i32 sub, const LoadedFileEntry& e) {
  // Banks from 0 to 254 and sub-numbers from 0 to 255 are accepted.
  if (bank < 0 || bank > kBanqueMax || sub < 0 || sub > kSousNumeroMax) return qel_res_hors_limite;
  if (g_registre.size() <= static_cast<u32>(bank)) g_registre.resize(static_cast<u32>(bank) + 1);
  std::vector<LoadedFileEntry>& v = g_registre[static_cast<u32>(bank)];
  if (v.size() <= static_cast<u32>(sub)) v.resize(static_cast<u32>(sub) + 1, entree_nulle());
  LoadedFileEntry& slot = v[static_cast<u32>(sub)];
  // An entry being replaced is closed first, which deletes its file when it was a temporary copy.
  if (!entree_vide(slot)) qel_ferme_entree(&slot);
  // From here the registry holds the entry's file and stream, and closes them when the entry is
  // forgotten, replaced or closed at exit.
  slot = e;
  return qel_res_ok;
}

qel_res qel_oublie_fichier(i32 bank, i32 sub) {
  LoadedFileEntry* e = qel_fichier_enregistre(bank, sub);
  // An absent entry is not an error.
  if (e) qel_ferme_entree(e);
  return qel_res_ok;
}

qel_res qel_ferme_fichiers_enregistres() {
  for (std::vector<LoadedFileEntry>& v : g_registre)
    for (LoadedFileEntry& e : v)
      if (!entree_vide(e)) qel_ferme_entree(&e);
  g_registre.clear();
  return qel_res_ok;
}

void qel_reset_banques() {
  // Unlike qel_ferme_fichiers_enregistres, this neither detaches streams nor frees code tables. It
  // only closes files and deletes temporary copies.
  for (std::vector<LoadedFileEntry>& v : g_registre)
    for (LoadedFileEntry& e : v) {
      if (entree_vide(e)) continue;
      if (e.file) msdos_CloseFile(e.file);
      if (e.temporary == 1) msdos_DeleteFile(e.name, nullptr);
    }
  g_registre.clear();
  // The bank table goes back to a single free bank 0, and its old values are not released.
  g_banques.assign(1, kFreeValue);
}

// ---- Built-ins ----

qel_res qel_liste_banques(qel_mot_contexte ctx, Value* out) {
  Value l = kFreeValue;
  qel_res r = qel_liste_vide(kCtxEngine, &l);
  for (u32 i = 0; r == qel_res_ok && i < g_banques.size(); ++i) {
    // Only used entries are listed, in increasing index order, so the numbers come out sorted.
    if (g_banques[i].tag != qel_tag_liste) continue;
    Value n = val_entier(static_cast<i32>(i));
    r = liste_ajoute_copie(&l, &n);
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &l, out);
  // The built list is released after the unification, whatever its result.
  release_value(&l);
  return r;
}

qel_res qel_lit_info_banque(qel_mot_contexte ctx, Value* name, Value* info, Value* bank0) {
  i32 bank = 0;
  // A bank that is not a bank number, lies beyond the table or is free simply fails.
  if (!qel_numero_banque(qel_arg(bank0), &bank) || !qel_banque_utilisee(bank)) return qel_res_echec;
  Value* e = &g_banques[static_cast<u32>(bank)];
  qel_res r = qel_unifie_ref(ctx, cell(list_block(*e)->cells[0]), name);
  e = &g_banques[static_cast<u32>(bank)];
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, cell(list_block(*e)->cells[1]), info);
  return r;
}

qel_res qel_ecrit_info_banque(qel_mot_contexte, Value* name0, Value* info, Value* bank0) {
  const Value* name = qel_arg(name0);
  i32 bank = 0;
  // The bank may be used or unused, and an existing entry is overwritten.
  if (name->tag != qel_tag_chaine || !qel_numero_banque(qel_arg(bank0), &bank))
    return qel_res_echec;
  return fixe_entree(bank, name, qel_arg(info));
}
