// Text-file objects: the class, the module state and the built-ins that
// open, close, position and copy file objects.
#include "builtins/text_files.h"

#include <array>
#include <vector>

#include "engine/interp/canaux.h"
#include "engine/interp/construct_bodies.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Messages naming the atoms of the module's table, by cell.
constexpr i32 kMessagesAtomes[kFichAtomes] = {796,  797,  798,  800,  799,  1619, 1620,
                                              1621, 1622, 1818, 1819, 2115, 2323, 1820,
                                              2116, 2360, 2324, 2356, 2357, 1821, 2359};
// Message whose atom is interned into the predefined cell kPredefSansRetoursDebut at start-up,
// beside the module's own table.
constexpr i32 kMsgSansRetoursDebut = 2358;
constexpr u32 kPredefSansRetoursDebut = 190;
constexpr u32 kObjOptionModeleSimple = 64;
constexpr u32 kObjModeleObjet = 273;
// Start-up value of the field separator, code 32. qel_init_fichiers restores it by rebuilding the
// whole state.
constexpr i32 kSeparateurInitial = ' ';

// A file this module opened, and the object it was opened for.
struct FichierOuvert {
  // Host handle returned by msdos_OpenFile, and the number written into the object's handle slot.
  msdos_handle poignee;
  // Data word of the object atom the file was opened for.
  u32 objet;
};

// All module state sits in this one global. qel_init_fichiers resets it as a whole, so a restart
// drops every recorded open file.
struct EtatFichiers {
  // Atoms interned from kMessagesAtomes, indexed by the kFich cell constants. They stay free until
  // start-up.
  std::array<Value, kFichAtomes> atomes{};
  i32 separateur = kSeparateurInitial;
  // Line buffer handed out by qel_tampon_lecture, kTamponLigne bytes long.
  std::array<char, kTamponLigne> lecture{};
  // The handle slot is a rule-visible number and the engine's own files
  // (the message file, the trace) share the host's file table: a number is
  // used only when this module opened it for that very object.
  std::vector<FichierOuvert> ouverts;
};
EtatFichiers g_etat;

// A handle counts only when both the number and the owning object match, so a number copied into
// another object's slot is refused.
bool est_ouvert_pour(msdos_handle h, u32 objet) {
  for (const FichierOuvert& f : g_etat.ouverts)
    if (f.poignee == h && f.objet == objet) return true;
  return false;
}
// Drops every record of that handle whatever its object. It runs before the host close, so a
// number the host later reuses cannot match a stale record.
void oublie_ouvert(msdos_handle h) {
  std::erase_if(g_etat.ouverts, [h](const FichierOuvert& f) { return f.poignee == h; });
}

const Value* atome(u32 k) { return &g_etat.atomes[k]; }
// Mode atoms are compared by data word against the predefined cell, and a non-atom never matches.
bool est_mode(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && v->data == predef(cellule)->data;
}

// Opens the file by the mode atom. 0 for another mode or a refused open.
qel_res ouvre_selon_mode(const char* chemin, const Value* mode, msdos_handle* h) {
  // Starts as failure, so an atom that is none of the read, write and append cells falls through
  // to the failing return.
  qel_res r = qel_res_echec;
  if (est_mode(mode, kPredefLecture)) {
    r = msdos_OpenFile(chemin, h, 0, kOpenRead, kShareAll, nullptr);
  } else if (est_mode(mode, kPredefEcriture)) {
    r = msdos_OpenFile(chemin, h, 1, kOpenWrite, kShareRead, nullptr);
  } else if (est_mode(mode, kPredefAjout)) {
    r = msdos_OpenFile(chemin, h, 1, kOpenReadWrite, kShareRead, nullptr);
    // Append opens for read and write and then seeks to the end. A failed seek closes the file, so
    // no unrecorded handle stays open.
    if (r == qel_res_ok && msdos_SeekEndFile(*h) != qel_res_ok) {
      msdos_CloseFile(*h);
      r = qel_res_echec;
    }
  }
  // A zero handle is treated as a failed open even when the host answered success.
  return r == qel_res_ok && *h != 0 ? qel_res_ok : qel_res_echec;
}

// Step 1 of an open: the object becomes a closed file object of the mode.
qel_res prepare_objet(const Value* o, const Value* mode) {
  if (!est_atome(o)) return qel_res_mauvais_type;
  qel_res r = qel_res_ok;
  // An atom that is not yet an instance becomes one of the file class. An instance is probed for
  // its handle slot, whose presence means it is open.
  if (!(objet(o)->flags & kFlagInstance)) {
    r = qel_instancie_modele(kCtxEngine, o, atome(kFichClasse), 0);
  } else {
    Value* c = nullptr;
    r = qel_get_slot(kCtxEngine, o, atome(kFichSlotPoignee), &c);
    // A found handle slot means the object is open already, and the answer is 0.
    if (r == qel_res_ok) return qel_res_echec;  // open already
    // Only the lookup's failure code, meaning there is no slot, lets the open go on. Any other
    // code passes back unchanged.
    if (r != qel_res_echec) return r;
    r = qel_res_ok;
  }
  // The mode slot is written here, before any file is opened. The handle slot is written by
  // ouvre_objet only after the open succeeds.
  return r == qel_res_ok ? qel_ecrit_slot_simple(o, atome(kFichSlotMode), mode) : r;
}

// The object is prepared, the file opened and the handle slot written. Only then is the pair
// recorded, so a handle is recorded only after its slot exists.
qel_res ouvre_objet(const Value* o, const Value* nom, const Value* mode) {
  qel_res r = prepare_objet(o, mode);
  if (r != qel_res_ok) return r;
  if (nom->tag != qel_tag_chaine) return qel_res_mauvais_type;
  msdos_handle h = 0;
  r = ouvre_selon_mode(string_text(*nom), mode, &h);
  if (r != qel_res_ok) return r;
  // The handle is stored as a long integer, the tag qel_fichier_ouvert requires when reading it
  // back.
  const Value poignee = val_long(static_cast<i32>(h));
  r = qel_ecrit_slot_simple(o, atome(kFichSlotPoignee), &poignee);
  if (r == qel_res_ok) {
    g_etat.ouverts.push_back(FichierOuvert{h, o->data});
  } else {
    // When the slot cannot be written, the file is closed here, because no slot or record would
    // lead to it again.
    msdos_CloseFile(h);
  }
  return r;
}

// A handle slot this module did not fill is refused (10) and nothing is
// closed: it may name a file of the engine or of another object.
qel_res ferme_objet(const Value* o) {
  msdos_handle h = 0;
  u32 mode = 0;
  // A value that is no atom cannot be a file object and is answered with success, like a closed
  // one.
  if (!est_atome(o)) return qel_res_ok;
  const qel_res r = qel_fichier_ouvert(o, &h, &mode);
  // Wrong-type means the slot holds a number not recorded for this object. It is refused and no
  // host file is touched.
  if (r == qel_res_mauvais_type) return r;
  // Any other failure, such as a missing handle slot, is the closed state and succeeds unchanged.
  if (r != qel_res_ok) return qel_res_ok;
  // The record is dropped before the host close. Removing the handle slot last returns the object
  // to the closed state that prepare_objet expects.
  oublie_ouvert(h);
  msdos_CloseFile(h);
  return qel_supprime_slot(o, atome(kFichSlotPoignee), 0);
}

// The default object a mode atom selects; nullptr for another Value.
const Value* objet_defaut(const Value* mode) {
  // Read selects the default input object. Write and append share the default output object.
  if (est_mode(mode, kPredefLecture)) return atome(kFichEntreeDefaut);
  if (est_mode(mode, kPredefEcriture) || est_mode(mode, kPredefAjout))
    return atome(kFichSortieDefaut);
  return nullptr;
}

qel_res ouvre_defaut(const Value* nom, const Value* mode) {
  const Value* o = objet_defaut(mode);
  // A mode atom outside the three answers 0 without touching any object.
  return o ? ouvre_objet(o, nom, mode) : qel_res_echec;
}
qel_res ferme_defaut(const Value* mode) {
  const Value* o = objet_defaut(mode);
  // Closing uses the same selection as opening, so closing with the append atom closes the object
  // that a write opened.
  return o ? ferme_objet(o) : qel_res_echec;
}

// Overlong lines read into a file object: its bytes go to the object's file.
qel_res ecrit_dans_objet(u32 atom, const void* octets, u32 n) {
  // The atom number is wrapped in a Value so the same handle-and-mode check as the built-ins
  // applies.
  const Value o = val_atome(atom);
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(&o, &h, &mode);
  if (r != qel_res_ok) return r;
  // Bytes go out only to a write or append file. A read object answers 0 and nothing is written.
  return qel_mode_ecriture(mode) ? msdos_WriteFile(octets, n, h) : qel_res_echec;
}

qel_res interne_atomes() {
  // Each of the kFichAtomes cells gets the atom named by the message at the same index.
  for (u32 k = 0; k < kFichAtomes; ++k) intern_message_atom(&g_etat.atomes[k], kMessagesAtomes[k]);
  intern_message_atom(predef(kPredefSansRetoursDebut), kMsgSansRetoursDebut);
  // Any cell left without an atom tag is reported as a memory failure, which stops start-up.
  for (const Value& v : g_etat.atomes)
    if (v.tag != qel_tag_atome) return qel_res_memoire;
  return qel_res_ok;
}

qel_res objet_defaut_ferme(u32 k, u32 mode) {
  // A default object becomes an instance with its mode slot set but no handle slot, which is the
  // closed state.
  qel_res r = qel_instancie_modele(kCtxEngine, atome(k), atome(kFichClasse), 0);
  return r == qel_res_ok ? qel_ecrit_slot_simple(atome(k), atome(kFichSlotMode), predef(mode)) : r;
}

}  // namespace

qel_res qel_init_fichiers() {
  // Rebuilding the state resets the separator, empties the open-file records and clears the atom
  // table before interning.
  g_etat = EtatFichiers{};
  qel_res r = interne_atomes();
  // The class atom is copied into a local, which is passed both to define the model and to each
  // slot addition.
  Value classe = *atome(kFichClasse);
  if (r == qel_res_ok)
    r = qel_definit_modele(kCtxEngine, &classe, obj_atom(kObjModeleObjet),
                           obj_atom(kObjOptionModeleSimple));
  // Each step runs only when all earlier ones succeeded, so the first failing code is the one
  // returned.
  if (r == qel_res_ok) r = qel_ajoute_slot_modele(atome(kFichSlotMode), &classe);
  if (r == qel_res_ok) r = qel_ajoute_slot_modele(atome(kFichSlotPoignee), &classe);
  // Default input is made closed in read mode, and default output closed in write mode.
  if (r == qel_res_ok) r = objet_defaut_ferme(kFichEntreeDefaut, kPredefLecture);
  if (r == qel_res_ok) r = objet_defaut_ferme(kFichSortieDefaut, kPredefEcriture);
  if (r == qel_res_ok) {
    // The callbacks are installed last, only after the class and both default objects exist.
    qel_installe_fichiers_defaut(ouvre_defaut, ferme_defaut);
    msdos_installe_ecrivain_objet_fichier(ecrit_dans_objet);
  }
  return r;
}

const Value* qel_atome_fichiers(u32 k) { return atome(k); }
// Compares a data word, as qel_fichier_ouvert writes into its mode output, against the write and
// append cells.
bool qel_mode_ecriture(u32 mode) {
  return mode == predef(kPredefEcriture)->data || mode == predef(kPredefAjout)->data;
}
i32 qel_separateur_champs() { return g_etat.separateur; }
char* qel_tampon_lecture() { return g_etat.lecture.data(); }

qel_res qel_fichier_ouvert(const Value* object, msdos_handle* h, u32* mode) {
  Value* c = nullptr;
  // A failing slot lookup, such as for a missing handle slot, passes its code back unchanged.
  qel_res r = qel_get_slot(kCtxEngine, object, atome(kFichSlotPoignee), &c);
  if (r != qel_res_ok) return r;
  const Value* p = qel_arg(c);
  // The slot must hold a long, the object must be an atom, and the pair must be in the open-file
  // records. Otherwise the answer is wrong-type, returned before *h is written.
  if (p->tag != qel_tag_long || !est_atome(object) || !est_ouvert_pour(p->data, object->data))
    return qel_res_mauvais_type;
  *h = p->data;
  // A missing or non-atom mode slot gives mode 0 rather than failing the call.
  Value* m = nullptr;
  *mode = qel_get_slot(kCtxEngine, object, atome(kFichSlotMode), &m) == qel_res_ok &&
                  qel_arg(m)->tag == qel_tag_atome
              ? qel_arg(m)->data
              : 0;
  return qel_res_ok;
}

qel_res qel_fichier_ouvre(qel_mot_contexte, Value* object, Value* name, Value* mode) {
  return ouvre_objet(qel_arg(object), qel_arg(name), qel_arg(mode));
}

qel_res qel_fichier_ferme(qel_mot_contexte, Value* object) { return ferme_objet(qel_arg(object)); }

qel_res qel_fichier_deplace(qel_mot_contexte, Value* object, Value* position) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(qel_arg(object), &h, &mode);
  if (r != qel_res_ok) return r;
  i32 p = 0;
  // The position is rounded to the nearest integer, and a value that does not convert answers
  // wrong-type. Otherwise the seek's own code is returned.
  if (qel_valeur_en_long(qel_arg(position), &p, qel_arrondi_proche) != qel_res_ok)
    return qel_res_mauvais_type;
  return msdos_SeekFile(h, static_cast<u32>(p));
}

qel_res qel_fichier_position(qel_mot_contexte ctx, Value* object, Value* position) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(qel_arg(object), &h, &mode);
  u32 p = 0;
  // The position is queried only for a valid open object and is unified as a long.
  if (r == qel_res_ok) r = msdos_TellFile(h, &p);
  return r == qel_res_ok ? qel_unifie_long(ctx, qel_arg(position), static_cast<i32>(p)) : r;
}

qel_res qel_fichier_ouvre_defaut(qel_mot_contexte, Value* name, Value* mode) {
  const Value* m = qel_arg(mode);
  // A mode that is not an atom answers 0 before objet_defaut is consulted.
  if (m->tag != qel_tag_atome) return qel_res_echec;
  return ouvre_defaut(qel_arg(name), m);
}

qel_res qel_fichier_ferme_defaut(qel_mot_contexte, Value* mode) {
  const Value* m = qel_arg(mode);
  if (m->tag != qel_tag_atome) return qel_res_echec;
  return ferme_defaut(m);
}

qel_res qel_fichier_separateur(qel_mot_contexte ctx, Value* separator) {
  Value* s = qel_arg(separator);
  // A free argument reads the separator, and anything bound writes it.
  if (est_libre(*s)) return qel_unifie_entier(ctx, s, g_etat.separateur);
  if (s->tag != qel_tag_entier && s->tag != qel_tag_long) return qel_res_mauvais_type;
  i32 n = 0;
  // Integers and longs are converted with rounding to nearest. The separator changes only when the
  // conversion succeeds; otherwise its code is returned.
  qel_res r = qel_valeur_en_entier(s, &n, qel_arrondi_proche);
  if (r == qel_res_ok) g_etat.separateur = n;
  return r;
}

qel_res qel_fichier_copie_contenu(qel_mot_contexte, Value* object, Value* source) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(qel_arg(object), &h, &mode);
  if (r != qel_res_ok) return r;
  // Only a write or append object can take the copy.
  if (!qel_mode_ecriture(mode)) return qel_res_echec;
  const char* nom = nullptr;
  if (qel_texte_de_valeur(qel_arg(source), &nom) != qel_res_ok) return qel_res_mauvais_type;
  msdos_handle s = 0;
  // The source is opened read-only with full sharing.
  r = msdos_OpenFile(nom, &s, 0, kOpenRead, kShareAll, qel_erreur_partagee());
  if (r != qel_res_ok) return r;
  // The source handle is closed whatever the copy answered, and the copy's code is returned.
  r = msdos_CopyHandle(s, h, kCopyWhole, 0, 0);
  msdos_CloseFile(s);
  return r;
}

qel_res qel_fichier_ajoute_fichier(qel_mot_contexte, Value* object, Value* length,
                                   Value* destination) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(qel_arg(object), &h, &mode);
  if (r != qel_res_ok) return r;
  // Only a read object can supply the part.
  if (mode != predef(kPredefLecture)->data) return qel_res_echec;
  i32 n = 0;
  if (qel_valeur_en_long(qel_arg(length), &n, qel_arrondi_proche) != qel_res_ok || n < 0)
    return qel_res_mauvais_type;
  const char* nom = nullptr;
  if (qel_texte_de_valeur(qel_arg(destination), &nom) != qel_res_ok) return qel_res_mauvais_type;
  u32 ici = 0;
  // The part starts at the object's current position.
  r = msdos_TellFile(h, &ici);
  msdos_handle d = 0;
  if (r == qel_res_ok)
    r = msdos_OpenFile(nom, &d, 1, kOpenReadWrite, kShareAll, qel_erreur_partagee());
  // A failed position query or destination open returns before anything is copied, with no
  // destination handle left open.
  if (r != qel_res_ok) return r;
  // The part is copied from the current position, which then moves on.
  r = msdos_CopyHandle(h, d, kCopyPart, ici, static_cast<u32>(n));
  // Only the destination is closed, and the object's handle stays open for further reads.
  msdos_CloseFile(d);
  return r;
}
