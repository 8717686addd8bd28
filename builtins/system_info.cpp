// The system built-ins over the host's processes, disks, recorders and
// window system.
#include "builtins/system_info.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/trace.h"
#include "base/vocab.h"
#include "builtins/file_ops.h"
#include "engine/files/start_info.h"
#include "engine/files/volumes.h"
#include "engine/memory/allocator.h"
#include "engine/memory/handles.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/numbers.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/files.h"
#include "host/proc.h"
#include "host/process.h"
#include "host/recorders.h"
#include "host/window.h"
#include "kbase/object_atoms.h"
#include "platform/wrappers.h"

namespace {

constexpr size_t kHostPathMax = 4096;
constexpr size_t kTexteMax = 256;
constexpr u32 kStyleInformation = 0x40;  // information icon, OK button
constexpr i32 kCategorieSysteme = 6;
constexpr i32 kMessageSysteme = 143;
constexpr i32 kMessagesVersion[] = {139, 140, 141, 173, 212, 142, 172, 211, 371, 372, 145};
constexpr i32 kVersionListe[] = {1, 9, 9, 3};
constexpr u32 kKilo = 1024;
constexpr u32 kCopiesAucune = 0, kCopiesMax = 2;
constexpr i32 kHasardMin = 1;

// Only two atoms with equal data match; a non-atom on either side never matches, whatever its
// data.
bool meme_atome(const Value* v, const Value* cellule) {
  return v->tag == qel_tag_atome && cellule->tag == qel_tag_atome && v->data == cellule->data;
}

// 1 shown, 0 hidden; false for another Value.
bool visibilite(Value* v, u32* flag) {
  // A free argument counts as shown. The flag is cleared before the hidden test, so any unknown
  // Value leaves it 0 and returns false.
  const Value* a = qel_argument(v);
  if (est_libre(*a) || meme_atome(a, obj_atom(kObjVisible))) {
    *flag = 1;
    return true;
  }
  *flag = 0;
  return meme_atome(a, obj_atom(kObjCache));
}

// Any backslash, slash or colon makes argv[0] a path to convert; without one it is a bare name for
// the PATH search.
bool a_separateur(const std::string& s) { return s.find_first_of("\\/:") != std::string::npos; }

// The host form of an application path; false when it does not fit.
bool hote(const std::string& app, std::string* out) {
  // The converted path must fit in kHostPathMax bytes, or host_path reports false and the start
  // fails.
  char buf[kHostPathMax];
  if (!host_path(app.c_str(), buf, sizeof buf)) return false;
  *out = buf;
  return true;
}

// Starts argv (argv[0] the program, in application form or a bare name
// looked for along PATH) in the application-form directory (may be "").
qel_res lance(std::vector<std::string> argv, const std::string& repertoire, u32* pid) {
  // An empty argument list or an empty program name fails before anything is converted or spawned.
  if (argv.empty() || argv[0].empty()) return qel_res_echec;
  const bool chemin = a_separateur(argv[0]);
  std::string programme = argv[0];
  std::string dir;
  // Only a program given with a separator is converted; a bare name goes on as it stands. An empty
  // directory stays "" and is not converted.
  if ((chemin && !hote(argv[0], &programme)) || (!repertoire.empty() && !hote(repertoire, &dir)))
    return qel_res_echec;
  // The last argument asks for the PATH search exactly when argv[0] had no separator; host_spawn
  // returning 0 is the only success.
  return host_spawn(programme.c_str(), argv, dir.c_str(), !chemin, pid) == 0 ? qel_res_ok
                                                                             : qel_res_echec;
}

qel_res lance_ligne(Value* commande, u32* pid) {
  const char* ligne = nullptr;
  qel_res r = qel_texte_argument(commande, &ligne);
  // The whole line is split and its first word becomes argv[0]; a failed text read returns that
  // read's own code.
  return r == qel_res_ok ? lance(host_split_command_line(ligne, true), "", pid) : r;
}

qel_res handle_processus(u32 pid, Value* out) {
  u32 bloc = 0;
  // The pid lives in its own allocated block of four bytes; the handle refers to that block, and
  // qel_processus_de_handle reads the pid back from it.
  qel_res r = qel_alloue_octets(sizeof(u32), &bloc);
  if (r != qel_res_ok) return r;
  *at<u32>(bloc) = pid;
  u32 h = 0;
  r = qel_handle_cree(kHandleProcessus, bloc, &h);
  if (r != qel_res_ok) return r;
  // The handle number, not the pid, is what the caller's variable receives.
  return qel_unifie_long(kCtxInterp, qel_argument(out), static_cast<i32>(h));
}

// A byte count as a long integer, or a real past 2^31 - 1.
qel_res compte(uint64_t n, Value* slot) {
  *slot = kFreeValue;
  // 2147483647 stays a long integer; 2147483648 and above become a real, so large counts lose
  // nothing to the 32-bit limit.
  if (n <= static_cast<uint64_t>(INT32_MAX))
    return qel_unifie_long(kCtxEngine, slot, static_cast<i32>(n));
  return qel_unifie_reel(kCtxEngine, slot, static_cast<double>(n));
}

qel_res chaine(const char* text, Value* slot) {
  *slot = kFreeValue;
  return qel_unifie_chaine(kCtxEngine, slot, text);
}

void libere(std::initializer_list<Value*> vs) {
  // Every slot is released, including ones still free because an earlier step failed.
  for (Value* v : vs) release_value(v);
}

qel_res info_versions(Value* out) {
  InfoDepart* info = qel_info_depart();
  // The version and Windows texts start empty, so they stay empty when no message or directory
  // fills them.
  char systeme[kTexteMax], version[kTexteMax] = "", moteur[kTexteMax], windows[kTexteMax] = "";
  qel_message_text(kCategorieSysteme, kMessageSysteme, systeme);
  const u32 code = info->code_plateforme();
  // The platform code indexes the table from 1. Code 1 takes the first message, and any code
  // outside 1 through 11 leaves the version empty.
  if (code >= 1 && code <= std::size(kMessagesVersion))
    qel_message_text(kCategorieSysteme, kMessagesVersion[code - 1], version);
  info->version(moteur);
  // No Windows directory on this host unless one is set: the empty text.
  if (!host_windows_directory(windows, sizeof windows)) windows[0] = '\0';
  HostMemoryStatus m{};
  host_memory_status(&m);
  Value s, v, e, w, k, mem, l;
  const Value libre = kFreeValue;
  qel_res r = chaine(systeme, &s);
  if (r == qel_res_ok) r = chaine(version, &v);
  if (r == qel_res_ok) r = chaine(moteur, &e);
  if (r == qel_res_ok) r = chaine(windows, &w);
  // Free physical memory plus free swap, in kilobytes: 3 GiB plus 1 GiB is 4294967296 bytes,
  // giving 4194304, still a long integer.
  if (r == qel_res_ok) r = compte((m.avail_phys + m.avail_swap) / kKilo, &k);
  mem = kFreeValue;
  l = kFreeValue;
  // The memory part is [kilobytes, _, _, _] and the answer is [system, version, engine, windows,
  // memory]. Each step runs only after the previous one succeeded.
  if (r == qel_res_ok) r = qel_liste_4(kCtxEngine, &mem, &k, &libre, &libre, &libre);
  if (r == qel_res_ok) r = qel_liste_5(kCtxEngine, &l, &s, &v, &e, &w, &mem);
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  libere({&s, &v, &e, &w, &k, &mem, &l});
  return r;
}

qel_res info_memoire(Value* out) {
  HostMemoryStatus m{};
  // Unlike the versions key, a failed memory query fails the call with the system error code.
  if (host_memory_status(&m) != 0) return qel_res_echec_systeme;
  std::string machine, user;
  host_computer_name(&machine);
  host_user_name(&user);
  Value n[5], noms[2], a = kFreeValue, b = kFreeValue, l = kFreeValue;
  const Value libre = kFreeValue;
  const uint64_t valeurs[5] = {m.load_percent, m.total_phys, m.avail_phys, m.total_swap,
                               m.avail_swap};
  qel_res r = qel_res_ok;
  // All five slots are freed first, so those never reached after a failure can still be released.
  for (u32 i = 0; i < 5; ++i) n[i] = kFreeValue;
  // Load, total and free physical memory, total and free swap, each through compte. Byte counts
  // past 2^31 - 1, such as 8 GiB, come back as reals.
  for (u32 i = 0; i < 5 && r == qel_res_ok; ++i) r = compte(valeurs[i], &n[i]);
  noms[0] = noms[1] = kFreeValue;
  // The names are given whole, however long.
  if (r == qel_res_ok) r = chaine(machine.c_str(), &noms[0]);
  if (r == qel_res_ok) r = chaine(user.c_str(), &noms[1]);
  if (r == qel_res_ok) r = qel_liste_5(kCtxEngine, &a, &n[0], &n[1], &n[2], &n[3], &n[4]);
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &b, &noms[0], &noms[1]);
  // The answer is [[the five counts], [machine, user], _, _].
  if (r == qel_res_ok) r = qel_liste_4(kCtxEngine, &l, &a, &b, &libre, &libre);
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  libere({&n[0], &n[1], &n[2], &n[3], &n[4], &noms[0], &noms[1], &a, &b, &l});
  return r;
}

qel_res info_modes(Value* out) {
  InfoDepart* info = qel_info_depart();
  Value l = kFreeValue;
  qel_res r = qel_liste_vide(kCtxEngine, &l);
  // Atoms are appended in a fixed order: batch mode, temporary copies, then the cut-menus atom
  // when menus are not active. With none of them the list is [].
  if (r == qel_res_ok && info->mode_batch()) r = qel_ajoute_en_fin(&l, predef(kPredefModeBatch));
  if (r == qel_res_ok && info->copies_temporaires())
    r = qel_ajoute_en_fin(&l, predef(kPredefCopiesTemporaires));
  if (r == qel_res_ok && !info->menus_actifs())
    r = qel_ajoute_en_fin(&l, predef(kPredefMenusCoupes));
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  release_value(&l);
  return r;
}

qel_res info_copies(Value* out) {
  const u32 copies = qel_info_depart()->copies_temporaires();
  // 0 gives [], 1 or 2 gives [the copies atom], and anything above 2 gives 10.
  if (copies > kCopiesMax) return qel_res_mauvais_type;
  Value l = kFreeValue;
  qel_res r = copies == kCopiesAucune
                  ? qel_liste_vide(kCtxEngine, &l)
                  : qel_liste_1(kCtxEngine, &l, predef(kPredefCopiesTemporaires));
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  release_value(&l);
  return r;
}

// The root a drive argument stands for: a letter or "X:..." its root, a
// drive number its root, free the working directory; a path as it stands.
qel_res info_volume(const Value* drive, Value* out) {
  const Value* d = qel_argument(const_cast<Value*>(drive));
  // Only the first character of this template is replaced for a letter or a drive number.
  char racine[kTexteMax] = "X:\\";
  Value root = kFreeValue;
  if (d->tag == qel_tag_entier || d->tag == qel_tag_long) {
    const i32 n = static_cast<i32>(d->data);
    // Drive numbers run from 1 to kDriveMax: 3 gives "C:\", while 0 fails.
    if (n < 1 || n > static_cast<i32>(kDriveMax)) return qel_res_echec;
    racine[0] = static_cast<char>('A' + n - 1);
  } else if (!est_libre(*d)) {
    const char* t = nullptr;
    qel_res r = qel_texte_de_valeur(d, &t);
    if (r != qel_res_ok) return r;
    // A text shorter than kTexteMax fits racine with its terminator, so the strcpy below stays in
    // bounds.
    if (strlen(t) >= kTexteMax) return qel_res_echec;
    // "d" and "d:" both give "d:\"; t[2] is read only after t[1] was found to be a colon. Anything
    // else, such as "E:\data", is copied whole.
    if (t[0] && (t[1] == '\0' || (t[1] == ':' && t[2] == '\0')))
      racine[0] = t[0];
    else
      strcpy(racine, t);
  }
  // For a free drive the root is left free when handed to the volume query.
  if (!est_libre(*d)) {
    qel_res r = chaine(racine, &root);
    if (r != qel_res_ok) return r;
  }
  Value serie = kFreeValue, label = kFreeValue, l = kFreeValue;
  qel_res r = msdos_GetVolumeInformation(&root, &serie, &label);
  // The query fills serial and label, but the answer lists the label first: [label, serial].
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &l, &label, &serie);
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  libere({&root, &serie, &label, &l});
  return r;
}

qel_res info_liste(const Value* key, Value* out) {
  const ListBlock* b = list_block(*key);
  // A list key must be exactly [volume atom, drive]; any other list gives 10.
  if (b->count != 2 || !meme_atome(cell(b->cells[0]), predef(kPredefVolume)))
    return qel_res_mauvais_type;
  return info_volume(cell(b->cells[1]), out);
}

qel_res info_version_liste(Value* out) {
  Value v[4], l = kFreeValue;
  // The four elements are plain integers built in place, so only the list is released.
  for (u32 i = 0; i < 4; ++i) v[i] = val_entier(kVersionListe[i]);
  qel_res r = qel_liste_4(kCtxEngine, &l, &v[0], &v[1], &v[2], &v[3]);
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  release_value(&l);
  return r;
}

qel_res info_langue(Value* out) {
  switch (qel_messages_langue()) {
    case qel_langue_francais:
      // Only French and English have answer atoms; any other message language fails with
      // qel_res_mauvaise_sorte.
      return unify(kCtxInterp, obj_atom(kObjLangue1), out);
    case qel_langue_anglais:
      return unify(kCtxInterp, obj_atom(kObjLangue2), out);
    default:
      return qel_res_mauvaise_sorte;
  }
}

qel_res info_liste_203(Value* out) {
  Value l = kFreeValue;
  qel_res r = qel_liste_1(kCtxEngine, &l, predef(kPredefReponse205));
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, out);
  release_value(&l);
  return r;
}

// Atom keys are tried in this order. A non-atom key matches none of them and falls through to 10.
qel_res info_atome(const Value* k, Value* out) {
  if (meme_atome(k, obj_atom(kObjCleReponse)))
    return unify(kCtxInterp, predef(kPredefRepondeur135), out);
  if (meme_atome(k, obj_atom(kObjCleVersion))) return info_version_liste(out);
  if (meme_atome(k, predef(kPredefVersions))) return info_versions(out);
  if (meme_atome(k, obj_atom(kObjCleLangue))) return info_langue(out);
  // This key answers with the versions atom itself, not the list info_versions builds.
  if (meme_atome(k, predef(kPredefInfoSysteme)))
    return unify(kCtxInterp, predef(kPredefVersions), out);
  if (meme_atome(k, predef(kPredefModesDepart))) return info_modes(out);
  if (meme_atome(k, obj_atom(kObjCleTicks)))
    return qel_unifie_long(kCtxInterp, out, static_cast<i32>(host_tick_count()));
  if (meme_atome(k, obj_atom(kObjMemoire))) return info_memoire(out);
  if (meme_atome(k, predef(kPredefCleListe203))) return info_liste_203(out);
  if (meme_atome(k, predef(kPredefCopiesDepart))) return info_copies(out);
  if (meme_atome(k, obj_atom(kObjCleCouleurs)))
    return unify(kCtxInterp, obj_atom(kObjCouleursSysteme), out);
  // Keys 270 and 221 have no answer: 10, as for any other atom.
  return qel_res_mauvais_type;
}

qel_res un_argument(const char* valeur, Value* out) {
  Value l = kFreeValue, s = kFreeValue;
  // A non-empty text gives [text] and an empty one gives []; in the empty case s stays free and
  // releasing it is harmless.
  qel_res r = valeur[0] ? chaine(valeur, &s) : qel_res_ok;
  if (r == qel_res_ok)
    r = valeur[0] ? qel_liste_1(kCtxEngine, &l, &s) : qel_liste_vide(kCtxEngine, &l);
  if (r == qel_res_ok) r = unify(kCtxInterp, &l, qel_argument(out));
  libere({&l, &s});
  return r;
}

// The undefined atom for a domain error or a total loss of precision; 7 for
// an overflow; the result otherwise.
qel_res resultat_calcul(qel_res r, Value* out) {
  if (r == os_calcul_domaine || r == os_calcul_perte_totale)
    return unify(kCtxInterp, predef(kPredefIndefini), out);
  return r;
}

}  // namespace

qel_res qel_lance_commande(qel_mot_contexte, Value* commande) {
  u32 pid = 0;
  // The pid of the started program is discarded: nothing of the process is kept.
  return lance_ligne(commande, &pid);
}

qel_res qel_lance_commande_fenetre(qel_mot_contexte, Value* commande, Value* vis) {
  u32 flag = 0;
  // The visibility argument is only checked: a bad value gives 10 before the command is even read.
  if (!visibilite(vis, &flag)) return qel_res_mauvais_type;
  u32 pid = 0;
  return lance_ligne(commande, &pid);
}

qel_res qel_lance_processus(qel_mot_contexte, Value* application, Value* repertoire, Value* vis) {
  const char *app = nullptr, *dir = nullptr;
  qel_res r = qel_texte_argument(application, &app);
  if (r == qel_res_ok) r = qel_texte_argument(repertoire, &dir);
  u32 flag = 0;
  // Both texts are read before the visibility is checked, and the first failure's code is the one
  // returned.
  if (r == qel_res_ok && !visibilite(vis, &flag)) r = qel_res_mauvais_type;
  u32 pid = 0;
  // The application alone makes a one-element argv, so it starts with no arguments.
  return r == qel_res_ok ? lance({app}, dir, &pid) : r;
}

qel_res qel_lance_processus_complet(qel_mot_contexte, Value* application, Value* commande,
                                    Value* repertoire, Value* vis, Value* processus) {
  u32 flag = 0;
  if (!visibilite(vis, &flag)) return qel_res_mauvais_type;
  Value* a = qel_argument(application);
  u32 pid = 0;
  qel_res r = qel_res_ok;
  if (est_libre(*a)) {
    r = lance_ligne(commande, &pid);
  } else {
    const char *app = nullptr, *ligne = nullptr, *dir = nullptr;
    // A bound application that is not a string, an atom for instance, gives 10.
    if (a->tag != qel_tag_chaine) return qel_res_mauvais_type;
    app = string_text(*a);
    r = qel_texte_argument(commande, &ligne);
    if (r == qel_res_ok) r = qel_texte_argument(repertoire, &dir);
    if (r != qel_res_ok) return r;
    // An empty argument line gives argv = [app]. Otherwise app replaces the first word: "prog -v"
    // with app "x.exe" starts ["x.exe", "-v"].
    std::vector<std::string> argv = host_split_command_line(ligne, false);
    if (argv.empty()) argv.push_back(app);
    argv[0] = app;
    r = lance(argv, dir, &pid);
  }
  // A process handle is made only after a successful start.
  return r == qel_res_ok ? handle_processus(pid, processus) : r;
}

qel_res qel_processus_de_handle(u32 handle, u32* pid) {
  u32 bloc = 0;
  // The handle must be of the process kind created in handle_processus; the pid is read from that
  // handle's block.
  qel_res r = qel_handle_cible(handle, kHandleProcessus, &bloc);
  if (r == qel_res_ok) *pid = *at<u32>(bloc);
  return r;
}

qel_res qel_espace_disque(qel_mot_contexte ctx, Value* drive, Value* out) {
  double libre = 0;
  qel_res r = msdos_DriveNumber(drive, &libre);
  return r == qel_res_ok ? qel_unifie_reel(ctx, qel_argument(out), libre) : r;
}

qel_res qel_hasard(qel_mot_contexte ctx, Value* n, Value* out) {
  i32 k = 0;
  // N is rounded to the nearest integer: 2.4 becomes 2 and is accepted, while 0.4 becomes 0 and
  // gives 10.
  qel_res r = qel_valeur_en_entier(qel_argument(n), &k, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  if (k < kHasardMin) return qel_res_mauvais_type;
  i32 tirage = 0;
  r = os_hasard(k, &tirage);
  return r == qel_res_ok ? qel_unifie_entier(ctx, qel_argument(out), tirage) : r;
}

qel_res qel_puissance(qel_mot_contexte, Value* x, Value* y, Value* out) {
  double a = 0, b = 0;
  // The exponent is converted before the base, so a bad exponent's code wins when both are bad.
  qel_res r = qel_valeur_en_reel(qel_argument(y), &b);
  if (r == qel_res_ok) r = qel_valeur_en_reel(qel_argument(x), &a);
  if (r != qel_res_ok) return r;
  Value v = kFreeValue;
  // On failure the code goes to resultat_calcul, which unifies the undefined atom for domain
  // errors and total loss of precision and returns any other code as it stands.
  r = os_pow(0, a, b, &v);
  if (r == qel_res_ok)
    r = unify(kCtxInterp, &v, qel_argument(out));
  else
    r = resultat_calcul(r, qel_argument(out));
  release_value(&v);
  return r;
}

qel_res qel_mantisse_exposant(qel_mot_contexte ctx, Value* x, Value* m, Value* e) {
  Value* a = qel_argument(x);
  // A bound A1 is split apart. The exponent is unified only after the mantissa unified.
  if (!est_libre(*a)) {
    double d = 0, mantisse = 0;
    i32 exposant = 0;
    qel_res r = qel_valeur_en_reel(a, &d);
    if (r == qel_res_ok) r = os_frexp(d, &mantisse, &exposant);
    if (r == qel_res_ok) r = qel_unifie_reel(ctx, qel_argument(m), mantisse);
    return r == qel_res_ok ? qel_unifie_entier(ctx, qel_argument(e), exposant) : r;
  }
  double mantisse = 0;
  i32 exposant = 0;
  qel_res r = qel_valeur_en_reel(qel_argument(m), &mantisse);
  // For a free A1 the mantissa is read as a real and the exponent rounded to the nearest integer;
  // the result is unified into A1 itself.
  if (r == qel_res_ok) r = qel_valeur_en_entier(qel_argument(e), &exposant, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  Value v = kFreeValue;
  r = os_ldexp(0, mantisse, exposant, &v);
  if (r == qel_res_ok)
    r = unify(kCtxInterp, &v, a);
  else
    r = resultat_calcul(r, a);
  release_value(&v);
  return r;
}

qel_res qel_joue_son(qel_mot_contexte, Value* file, Value* mode) {
  const char* t = nullptr;
  qel_res r = qel_texte_argument(file, &t);
  if (r != qel_res_ok) return r;
  // Any mode other than the synchronous atom, a free one included, plays without waiting.
  const bool sync = meme_atome(qel_argument(mode), obj_atom(kObjSonSynchrone));
  return host_play_sound(t, sync) ? qel_res_ok : qel_res_echec;
}

qel_res qel_info_systeme(qel_mot_contexte, Value* key, Value* out) {
  const Value* k = qel_argument(key);
  Value* o = qel_argument(out);
  // List keys go to the volume lookup; everything else, non-atoms included, goes to the atom keys.
  if (k->tag == qel_tag_liste) return info_liste(k, o);
  return info_atome(k, o);
}

qel_res qel_boite_message(qel_mot_contexte, Value* text) {
  // Only a batch-mode value of exactly 1 shows the box; any other value succeeds at once.
  if (qel_info_depart()->mode_batch() != 1) return qel_res_ok;
  TextHolder h{};
  qel_res r = qel_texte_ou_message(qel_argument(text), &h);
  // A text that cannot be read fails with plain 0, not with the conversion's own code.
  if (r != qel_res_ok) return qel_res_echec;
  char nom[kTexteMax];
  qel_info_depart()->nom_application(nom);
  qel_trace_texte("qel_boite_message", h.text);
  const i32 reponse = host_message_box(0, h.text, nom, kStyleInformation);
  // The text is released before the answer is tested; only the OK button makes the call succeed.
  qel_libere_texte_ou_message(&h);
  return reponse == kBoxOk ? qel_res_ok : qel_res_echec;
}

qel_res qel_arguments_commande(qel_mot_contexte, Value* c, Value* i) {
  char valeur[kTexteMax];
  qel_info_depart()->valeur_c(valeur);
  // The same buffer serves both switches. A failure on the -c value returns before the -i value is
  // read.
  qel_res r = un_argument(valeur, c);
  if (r != qel_res_ok) return r;
  qel_info_depart()->valeur_i(valeur);
  return un_argument(valeur, i);
}

qel_res qel_version_programme(qel_mot_contexte ctx, Value* out) {
  char nom[kTexteMax];
  qel_info_depart()->nom_application(nom);
  return qel_unifie_chaine(ctx, qel_argument(out), nom);
}

qel_res qel_predicat_vide(qel_mot_contexte) {
  // Whatever the platform routine does, the call succeeds.
  msdos_Nothing();
  return qel_res_ok;
}
