// Reading bank files: the cheap load, the lazy read of one instance, the
// rebuild of an instance that cannot be read and the bank-loading built-ins.
#include "kbase/bank_load.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/interp/construct_bodies.h"
#include "engine/interp/interp.h"
#include "engine/text/print.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/files.h"
#include "kbase/bank_index_io.h"
#include "kbase/bank_longs.h"
#include "kbase/bank_records.h"
#include "kbase/bank_save.h"
#include "kbase/journals.h"
#include "kbase/models.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"

namespace {

constexpr u32 kVersionMin = 2;      // the oldest bank files
constexpr u32 kVersionModeles = 3;  // the model section from this version
// From version 4, sections are read through block chains, and positions are checked against block
// boundaries; files of version 4 and later must use the chained layout or lit_fichier refuses
// them.
constexpr u32 kVersionChaines = 4;
// From version 5, each model entry carries a mark before its counter; older files read as mark 0,
// and a mark of kMarqueLongue hands the entry to the long-instance reader.
constexpr u32 kVersionMarqueLongue = 5;
// From version 6, each model entry ends with its saved indexes, read by qel_lit_index_banque after
// the instances.
constexpr u32 kVersionIndex = 6;
// The format atom that, given as the load option, asks for a temporary copy of the file;
// qel_charge_banque_defaut always passes it.
constexpr u32 kFormatCopieTemporaire = 10;
constexpr i32 kMarqueLongue = 1;
// Appended to a bank file's name to get the sibling that qel_annule_sauvegarde_interrompue deletes
// before a load; its sizeof counts the terminating zero.
constexpr const char kSuffixeNouveau[] = ".~qel";
// Size of the text buffers for comments and short names: 255 characters plus the terminating zero.
constexpr u32 kNomSortieMax = 255;

// Count and i-th element of a list value, with no bound check: callers keep i below nombre.
u32 nombre(const Value* l) { return list_block(*l)->count; }
Value* element(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }

bool position_valide(const FileContext* c, i32 base, i32 pos) {
  return qel_position_chaine_valide(c, base, pos);
}
qel_res va_lire(FileContext* c, BlockCursor* k, i32 pos) { return qel_va_lire_chaine(c, k, pos); }

// An object code that must name a known atom.
qel_res lit_atome_connu(FileContext* c, BlockCursor* k, Value* out) {
  // The unknown-code flag is cleared first so that only this read can set it, and cleared again
  // afterwards so it does not leak into a caller's later check.
  qel_efface_code_inconnu();
  qel_res r = qel_lit_objet(c, k, out, 0);
  // A read that succeeded but met an unknown code, or gave something other than an atom, becomes
  // qel_res_format.
  if (r == qel_res_ok && (qel_code_inconnu_rencontre() || !est_atome(out))) r = qel_res_format;
  qel_efface_code_inconnu();
  return r;
}

// The model's counter for the bank (model objects only).
qel_res fixe_compteur(const Value* model, i32 bank, i32 counter) {
  // Non-model objects, and models whose counter slot is missing or not a list, are accepted
  // without keeping the counter.
  if (!(objet(model)->flags & kFlagModele)) return qel_res_ok;
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c) != qel_res_ok ||
      c->tag != qel_tag_liste)
    return qel_res_ok;
  qel_res r = qel_res_ok;
  // Grows the counter list one element at a time until index bank exists: bank 3 with 2 elements
  // grows twice, to 4. The slot is looked up again after each growth so the test always reads the
  // slot's current list.
  while (r == qel_res_ok && nombre(c) <= static_cast<u32>(bank)) {
    r = liste_agrandit(c, 1);
    qel_get_slot(kCtxEngine, model, obj_atom(kObjCompteurs), &c);
  }
  if (r != qel_res_ok) return r;
  Value* e = element(c, static_cast<u32>(bank));
  // An element holding anything other than free or an integer is left untouched; a free or integer
  // element is overwritten with the counter.
  if (e->tag != qel_tag_libre && e->tag != qel_tag_entier) return qel_res_ok;
  *e = val_entier(counter);
  return qel_res_ok;
}

// The instances of an ordinary model's entry: codes and chain positions.
qel_res lit_instances(FileContext* c, BlockCursor* k, i32 base, i32 bank, const Value* model,
                      u32 n) {
  // Instances are gathered into one list and attached to the model in one call; the (atom,
  // position) pairs are kept aside so they can be flagged unread afterwards.
  Value list = kFreeValue;
  qel_res r = qel_liste_vide(kCtxEngine, &list);
  std::vector<std::pair<u32, i32>> read;
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value inst = kFreeValue;
    i32 pos = 0, b = -1;
    r = lit_atome_connu(c, k, &inst);
    // Only the chained layout stores a chain position after each instance code; in the older
    // layout pos stays 0.
    if (r == qel_res_ok && c->layout == kLayoutChained) r = qel_lit_valeur(c, k, &pos, 0);
    if (r == qel_res_ok && c->layout == kLayoutChained && !position_valide(c, base, pos))
      r = qel_res_format;
    // Each instance must already belong to the bank being loaded; one from another bank makes the
    // file malformed.
    if (r == qel_res_ok && (qel_banque_objet(&inst, &b) != qel_res_ok || b != bank))
      r = qel_res_format;
    if (r == qel_res_ok) r = liste_ajoute_copie(&list, &inst);
    // The pair is pushed even after a failure, but the function then returns before the marking
    // loop, so such pairs are never used.
    read.emplace_back(inst.data, pos);
  }
  // The list is released whether or not attaching succeeded.
  if (r == qel_res_ok) r = qel_rattache_instance(&list, model, 1);
  release_value(&list);
  if (r != qel_res_ok) return r;
  // The older layout has no chains: its objects are read whole at load.
  if (c->layout != kLayoutChained) return qel_res_ok;
  // Each instance remembers where its chain starts and is flagged unread, so that qel_lit_instance
  // reads its slots when they are first needed.
  for (const auto& [atom, pos] : read) {
    atom_rec(atom)->file_pos = static_cast<u32>(pos);
    atom_rec(atom)->flags |= kFlagNonLu;
  }
  return qel_res_ok;
}

// One model entry: the model atom, a mark from version 5, then either a long-instance entry or the
// counter, instance count, instances and, from version 6, the saved indexes. A model that passes
// the check is appended to models before the rest of its entry is read.
qel_res lit_entree_modele(FileContext* c, BlockCursor* k, i32 base, i32 bank,
                          std::vector<u32>* models) {
  Value model = kFreeValue;
  i32 mark = 0, counter = 0, n = 0;
  qel_res r = lit_atome_connu(c, k, &model);
  if (r == qel_res_ok && !(objet(&model)->flags & kFlagModele)) r = qel_res_format;
  if (r == qel_res_ok) models->push_back(model.data);
  if (r == qel_res_ok && c->version >= kVersionMarqueLongue) r = qel_lit_entier(c, k, &mark, 0);
  if (r != qel_res_ok) return r;
  const bool longue = objet(&model)->flags & kFlagLong;
  // A long mark on an ordinary model is qel_res_mauvaise_sorte rather than a format error; any
  // other nonzero mark is a format error.
  if (mark == kMarqueLongue)
    return longue ? qel_lit_entree_modele_longue(c, k, base, &model, bank) : qel_res_mauvaise_sorte;
  if (mark != 0) return qel_res_format;
  r = qel_lit_entier(c, k, &counter, 0);
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &n, 0);
  if (r == qel_res_ok && n < 0) r = qel_res_format;
  // An ordinary entry for a model that now keeps long instances is accepted only with a count of
  // zero.
  if (r == qel_res_ok && longue && n != 0) r = qel_res_mauvaise_sorte;
  // A file written before the model kept long instances: an empty bank.
  u32 array = 0;
  if (r == qel_res_ok && longue) r = qel_prepare_banque_longue(&model, bank, 0, 0, 0, &array);
  if (r == qel_res_ok && !longue) r = fixe_compteur(&model, bank, counter);
  if (r == qel_res_ok && !longue) r = lit_instances(c, k, base, bank, &model, static_cast<u32>(n));
  // The index reader receives n as both counts; for a long model n is 0 here.
  if (r == qel_res_ok && c->version >= kVersionIndex)
    r = qel_lit_index_banque(c, k, &model, bank, static_cast<u32>(n), static_cast<u32>(n));
  return r;
}

// The model section opens with an end-of-sequence tag and then the entry count; a negative count
// is malformed, and the first failing entry stops the loop.
qel_res lit_section_modeles(FileContext* c, BlockCursor* k, i32 base, i32 bank,
                            std::vector<u32>* models) {
  u32 tag = 0;
  i32 count = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 0);
  if (r == qel_res_ok && tag != kTagFinSequence) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &count, 0);
  if (r == qel_res_ok && count < 0) r = qel_res_format;
  for (i32 i = 0; r == qel_res_ok && i < count; ++i)
    r = lit_entree_modele(c, k, base, bank, models);
  return r;
}

// Version 3 ends with its comment record.
qel_res lit_commentaire(FileContext* c, BlockCursor* k, i32 end, Value* comment) {
  u32 tag = 0;
  char text[kNomSortieMax + 1];
  // Seeks to the section end, where the optional comment record sits; any other tag there is no
  // error and leaves comment unbound.
  qel_res r = qel_kb_va_a(c, end);
  if (r == qel_res_ok) r = qel_lit_tag(c, k, &tag, 1);
  if (r == qel_res_ok && tag != kTagCommentaire) return qel_res_ok;
  if (r == qel_res_ok) r = qel_lit_chaine(c, k, text, sizeof text, 1);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtxEngine, comment, text);
  return r;
}

// Forward declarations: lit_slot_objet and lit_sequence call these two before their definitions
// below.
qel_res lit_slot_courant(FileContext* c, BlockCursor* k, Value* object);
qel_res lit_slots_objet(FileContext* c, BlockCursor* k, Value* object);

// Tag 6: an object, one of its slots and the value.
qel_res lit_slot_objet(FileContext* c, BlockCursor* k) {
  Value object = kFreeValue;
  qel_res r = qel_lit_objet(c, k, &object, 0);
  // Unlike lit_atome_connu, this read does not check for unknown codes: only the atom form is
  // required.
  if (r == qel_res_ok && !est_atome(&object)) r = qel_res_format;
  return r == qel_res_ok ? lit_slot_courant(c, k, &object) : r;
}

// Tag 7: an object made an instance of a model (once: an instance the model
// section attached already stays as it is).
qel_res lit_instance_modele(FileContext* c, BlockCursor* k, i32 bank, std::vector<u32>* models) {
  Value object = kFreeValue, model = kFreeValue;
  qel_res r = lit_atome_connu(c, k, &object);
  if (r == qel_res_ok) r = lit_atome_connu(c, k, &model);
  if (r != qel_res_ok) return r;
  i32 b = -1;
  // The model must be an ordinary model, not a long one, and the object must live in the bank
  // being loaded.
  if (!(objet(&model)->flags & kFlagModele) || (objet(&model)->flags & kFlagLong) ||
      qel_banque_objet(&object, &b) != qel_res_ok || b != bank)
    return qel_res_format;
  // Models are listed once each, whether they were met here or in the model section.
  if (std::find(models->begin(), models->end(), model.data) == models->end())
    models->push_back(model.data);
  // An object whose class is already this model is left as it is; any other object is made an
  // instance of it.
  if (objet(&object)->class_word == model.data) return qel_res_ok;
  return qel_instancie_modele(kCtxEngine, &object, &model, 0);
}

// Tag 11: an object's value for the bank (its numbered record of the bank).
qel_res lit_valeur_banque(FileContext* c, BlockCursor* k, i32 bank) {
  // The bank number is passed as an integer value, the form qel_banque_ecrit takes for its record
  // number.
  Value object = kFreeValue, v = kFreeValue, n = val_entier(bank);
  qel_res r = lit_atome_connu(c, k, &object);
  if (r == qel_res_ok) r = qel_lit_terme(c, k, &v, nullptr);
  if (r == qel_res_ok) r = qel_banque_ecrit(kCtxEngine, &object, &n, &v);
  // The read term is released after the write; after a failed read, v is still free.
  release_value(&v);
  return r;
}

// Tag 12: a model's counter for the bank.
qel_res lit_compteur(FileContext* c, BlockCursor* k, i32 bank) {
  Value model = kFreeValue;
  i32 counter = 0;
  qel_res r = lit_atome_connu(c, k, &model);
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &counter, 0);
  return r == qel_res_ok ? fixe_compteur(&model, bank, counter) : r;
}

qel_res lit_objet_courant(FileContext* c, BlockCursor* k, Value* current) {
  *current = kFreeValue;
  qel_res r = lit_atome_connu(c, k, current);
  if (r == qel_res_ok && !(objet(current)->flags & kFlagInstance)) r = qel_res_format;
  return r;
}

// The older layout's records after the section table, up to tag 3: slot
// records, instance records, the comment, per-bank values and counters, and
// the current object with its slots. A tag-10 record would make an instance
// of the default model, which this system never gives: it is read and
// passed over.
qel_res lit_sequence(FileContext* c, BlockCursor* k, i32 end, i32 bank, Value* comment,
                     std::vector<u32>* models) {
  Value current = kFreeValue, ignored = kFreeValue;
  char text[kNomSortieMax + 1];
  // Reading starts at the section end; each record is consumed whole, and an unknown tag ends the
  // read with qel_res_format.
  qel_res r = qel_kb_va_a(c, end);
  while (r == qel_res_ok) {
    u32 tag = 0;
    r = qel_lit_tag(c, k, &tag, 0);
    if (r != qel_res_ok || tag == kTagFinSequence) return r;
    // Tags 16 and 20 need a current object set earlier by its own record; without one they are
    // malformed.
    if (tag == kTagSlot)
      r = lit_slot_objet(c, k);
    else if (tag == kTagInstance)
      r = lit_instance_modele(c, k, bank, models);
    else if (tag == kTagCommentaire)
      r = qel_lit_chaine(c, k, text, sizeof text, 0);
    else if (tag == kTagProcedure)
      r = qel_lit_objet(c, k, &ignored, 0);
    else if (tag == kTagValeurBanque)
      r = lit_valeur_banque(c, k, bank);
    else if (tag == kTagCompteurBanque)
      r = lit_compteur(c, k, bank);
    else if (tag == kTagObjetCourant)
      r = lit_objet_courant(c, k, &current);
    else if (tag == kTagSlotCourant || tag == kTagSlotsObjet)
      r = !est_atome(&current)     ? qel_res_format
          : tag == kTagSlotCourant ? lit_slot_courant(c, k, &current)
                                   : lit_slots_objet(c, k, &current);
    else
      r = qel_res_format;
    // Only the first comment record binds comment; later ones are read and dropped, since comment
    // is no longer free.
    if (r == qel_res_ok && tag == kTagCommentaire && comment->tag == qel_tag_libre)
      r = qel_unifie_chaine(kCtxEngine, comment, text);
  }
  return r;
}

// Reads the header, the section table, the atom codes and, from version 3, the model section.
// Files of version 4 and later stop there; older chained files then read their trailing comment,
// and older unchained ones their whole record sequence.
qel_res lit_fichier(LoadedFileEntry* e, i32 bank, Value* comment, u32* file_tag) {
  FileContext* c = &e->context;
  BlockCursor k;
  qel_kb_curseur_init(&k);
  u32 kind = 0, layout = 0;
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0;
  qel_res r = qel_lit_entete(c, file_tag);
  if (r == qel_res_ok) r = qel_lit_entete_type(c, &kind, &layout);
  // Chains (version 4 and later) come with the chained layout only.
  if (r == qel_res_ok && (kind != kKindPortable || c->version < kVersionMin ||
                          (layout != kLayoutChained && c->version >= kVersionChaines)))
    r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_table_sections(c, &k, &f1, &f2, &f3, &end);
  if (r != qel_res_ok) return r;
  // The section end becomes the block base against which chain positions are checked later.
  e->block_base = end;
  r = va_lire(c, &k, f1);
  if (r == qel_res_ok) r = qel_lit_codes_atomes(c, &k, bank);
  if (r == qel_res_ok && c->version >= kVersionModeles) r = va_lire(c, &k, f2);
  if (r == qel_res_ok && c->version >= kVersionModeles)
    r = lit_section_modeles(c, &k, end, bank, &e->models);
  // Version 4 and later files end here: their objects are read from their chains only when needed.
  if (r != qel_res_ok || c->version >= kVersionChaines) return r;
  if (layout == kLayoutChained) return lit_commentaire(c, &k, end, comment);
  return lit_sequence(c, &k, end, bank, comment, &e->models);
}

// Tag 16: one slot record appended to the object (a slot it has already
// takes the newer value).
qel_res lit_slot_courant(FileContext* c, BlockCursor* k, Value* object) {
  Value key = kFreeValue, v = kFreeValue;
  qel_res r = qel_lit_objet(c, k, &key, 0);
  if (r == qel_res_ok && !est_atome(&key)) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_terme(c, k, &v, nullptr);
  if (r != qel_res_ok) return r;
  Value* slot = nullptr;
  u32 created = 0;
  // qel_set_slot gives the slot, new or existing; its old content is released and the read value
  // moves in, so v is released only on failure.
  r = qel_set_slot(object, &key, &slot, 0, &created);
  if (r == qel_res_ok) {
    release_value(slot);
    *slot = v;
  } else {
    release_value(&v);
  }
  return r;
}

// Writes the object and the value that carried an unknown code to the diagnostic output; reading
// goes on.
void signale_objet_foire(const Value* object, const char* what, const Value* v) {
  qel_decrit_valeur("Objet foire Instance", object);
  qel_decrit_valeur(what, v);
}

// Tag 20: the slot count, the slot atoms and the list of their values.
qel_res lit_slots_objet(FileContext* c, BlockCursor* k, Value* object) {
  i32 n = 0;
  qel_res r = qel_lit_entier(c, k, &n, 0);
  if (r == qel_res_ok && n < 0) r = qel_res_format;
  std::vector<Value> keys;
  for (i32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value key = kFreeValue;
    qel_efface_code_inconnu();
    r = qel_lit_objet(c, k, &key, 0);
    // An unknown code in a slot key is reported but is not fatal; the key is still kept when it is
    // an atom.
    if (r == qel_res_ok && qel_code_inconnu_rencontre())
      signale_objet_foire(object, "Objet foire Slot_local", &key);
    if (r == qel_res_ok && !est_atome(&key)) r = qel_res_format;
    // Keys are pushed even after a failure; the value loop below then does not run.
    keys.push_back(key);
  }
  Value values = kFreeValue;
  qel_efface_code_inconnu();
  if (r == qel_res_ok) r = qel_lit_terme(c, k, &values, nullptr);
  if (r == qel_res_ok && qel_code_inconnu_rencontre())
    signale_objet_foire(object, "Objet foire &reference->valeurs", &values);
  qel_efface_code_inconnu();
  // The values must form a list with one element per key: 3 keys need a 3-element list, otherwise
  // the record is malformed.
  if (r == qel_res_ok && (values.tag != qel_tag_liste || nombre(&values) != keys.size()))
    r = qel_res_format;
  for (u32 i = 0; r == qel_res_ok && i < keys.size(); ++i) {
    Value* slot = nullptr;
    u32 created = 0;
    Value copy = kFreeValue;
    // Each value is copied out of the list, because the list itself is released at the end.
    r = copie_valeur(element(&values, i), &copy);
    if (r == qel_res_ok) r = qel_set_slot(object, &keys[i], &slot, 0, &created);
    if (r == qel_res_ok) {
      release_value(slot);
      *slot = copy;
    } else {
      release_value(&copy);
    }
  }
  release_value(&values);
  return r;
}

// Reads an object's chain: any number of tag 16 slot records, ended by the object-end tag or by a
// single tag 20 record, which ends the chain by itself. bad_tag is set only for an unexpected tag,
// so qel_lit_instance can tell that case from a broken chain.
qel_res lit_enregistrements(FileContext* c, BlockCursor* k, Value* object, bool* bad_tag) {
  for (;;) {
    u32 tag = 0;
    qel_res r = qel_lit_tag(c, k, &tag, 0);
    if (r != qel_res_ok) return r;
    if (tag == kTagFinObjet) return qel_res_ok;
    if (tag == kTagSlotsObjet) return lit_slots_objet(c, k, object);
    *bad_tag = tag != kTagSlotCourant;
    if (*bad_tag) return qel_res_format;
    r = lit_slot_courant(c, k, object);
    if (r != qel_res_ok) return r;
  }
}

// The slots and values of an object go (no keys, values free).
void vide_slots(u32 atom) {
  // What the interpreter keeps beside clause slots is checked against them
  // again once the generation has moved.
  qel_slots_modifies();
  Atom* a = atom_rec(atom);
  // The value is released only when it is a list or the atom has slot keys; otherwise it is simply
  // overwritten with free.
  if (a->value.tag == qel_tag_liste || a->slot_keys) release_value(&a->value);
  a = atom_rec(atom);
  a->value = kFreeValue;
  // The key block is freed and its handle cleared, so the atom ends with no keys.
  if (a->slot_keys) block_free(a->slot_keys);
  atom_rec(atom)->slot_keys = 0;
}

// The last component of a file name up to its first dot.
void nom_court(const char* path, char* out, size_t size) {
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') start = p + 1;
  size_t n = 0;
  while (start[n] && start[n] != '.' && n + 1 < size) ++n;
  memcpy(out, start, n);
  out[n] = '\0';
}

// Bank argument of a load: a number (the table grows, a used entry is not
// refused) or free (bound to the first free number).
qel_res banque_chargement(Value* bank0, i32* bank) {
  Value* v = qel_arg(bank0);
  // A free bank argument is bound to a free bank number, which is then read back into bank.
  if (v->tag == qel_tag_libre) {
    qel_res r = qel_cherche_banque_libre(v);
    if (r == qel_res_ok) qel_numero_banque(qel_arg(bank0), bank);
    return r;
  }
  if (!qel_numero_banque(v, bank)) return qel_res_mauvais_type;
  // A number naming a used bank is kept as given; any other number is passed to
  // qel_cherche_banque_libre.
  if (qel_banque_utilisee(*bank)) return qel_res_ok;
  return qel_cherche_banque_libre(v);
}

// The option of a load: a temporary copy or the file itself, and the
// sub-number.
qel_res lit_option(const Value* option, bool* copy, i32* sub) {
  *sub = 0;
  // An atom option asks for a temporary copy only when it is the format atom, with sub-number 0;
  // any other atom loads the file itself. A number option means a copy with that sub-number;
  // anything else is qel_res_mauvais_type.
  if (est_atome(option)) {
    const Value* temp = qel_atome_format(kFormatCopieTemporaire);
    *copy = temp->tag == qel_tag_atome && temp->data == option->data;
    return qel_res_ok;
  }
  *copy = true;
  return qel_numero_banque(option, sub) ? qel_res_ok : qel_res_mauvais_type;
}

// The working file of a load: the named file itself, or a new temporary
// copy of it.
qel_res prepare_travail(const char* named, bool copy, char* working, size_t size) {
  if (!copy) {
    // A name of size characters or more would leave no room for the terminating zero.
    if (strlen(named) >= size) return qel_res_trop_long;
    strcpy(working, named);
    return qel_res_ok;
  }
  host_file h = 0;
  // The temporary file is made only to reserve a name: it is closed at once, then overwritten by
  // the whole copy, and deleted if the copy fails.
  if (host_temp_file(working, size, &h) != 0) return qel_res_echec;
  msdos_CloseFile(h);
  qel_res r = msdos_CopyFile(named, working, kCopyWhole, 0, 0, nullptr);
  if (r != qel_res_ok) msdos_DeleteFile(working, nullptr);
  return r;
}

qel_res unifie_nom(qel_mot_contexte ctx, const char* named, Value* comment, Value* out) {
  // The name output is the file's comment when one was read as a string, and otherwise the short
  // name of the file.
  if (comment->tag == qel_tag_chaine) return qel_unifie_ref(ctx, comment, out);
  char text[kNomSortieMax + 1];
  nom_court(named, text, sizeof text);
  Value v = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &v, text);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &v, out);
  release_value(&v);
  return r;
}

// The atoms of the model's members of the bank, copied out.
std::vector<u32> membres(const Value* model, i32 bank) {
  std::vector<u32> out;
  Value* l = nullptr;
  // A missing member list, or one that is not a list, gives an empty vector. The atoms are copied
  // out because lit_membres removes members while it walks them.
  if (qel_liste_instances_banque(kCtxEngine, model, bank, &l) != qel_res_ok ||
      l->tag != qel_tag_liste)
    return out;
  for (u32 i = 0; i < nombre(l); ++i)
    if (est_atome(element(l, i))) out.push_back(element(l, i)->data);
  return out;
}

// Reads the members not yet read; one that cannot be read leaves the bank.
qel_res lit_membres(const Value* model, i32 bank) {
  if (!(objet(model)->flags & kFlagModele)) return qel_res_pas_modele;
  // Long-instance models hand the whole job to the long-instance loader.
  if (objet(model)->flags & kFlagLong) return qel_charge_non_lus_longs(model, bank, true);
  for (u32 a : membres(model, bank)) {
    if (!(atom_rec(a)->flags & kFlagNonLu)) continue;
    Value v = val_atome(a);
    // A member that fails to load is removed from the model's members, its slots are emptied and
    // its record becomes classless, unflagged and without a file position.
    if (qel_charge_objet(&v, 1) == qel_res_ok) continue;
    qel_retire_membre_banque(model, obj_atom(kObjMembres), &v, bank);
    vide_slots(a);
    Atom* rec = atom_rec(a);
    rec->class_word = kSansClasse;
    rec->flags = 0;
    rec->file_pos = 0;
  }
  return qel_res_ok;
}

qel_res repare_longs(const Value* model, i32 bank) {
  u32 array = 0;
  // A model without a long array for the bank has nothing to repair.
  if (qel_tableau_banque_longue(model, bank, &array) != qel_res_ok) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < qel_taille_tableau_long(array); ++i) {
    // Only records in use are repaired. The array is looked up again after each pass and its size
    // re-read, so the loop follows the bank's current array.
    if (qel_enregistrement_long(array, i)->state & kLongEnUsage)
      r = qel_repare_instance_longue(bank, model, i);
    qel_tableau_banque_longue(model, bank, &array);
  }
  return r;
}

qel_res repare_membres(const Value* model, i32 bank) {
  if (objet(model)->flags & kFlagLong) return repare_longs(model, bank);
  // Every ordinary member is visited, but repair stops at the first failure, which is returned.
  qel_res r = qel_res_ok;
  for (u32 a : membres(model, bank)) {
    Value v = val_atome(a);
    if (r == qel_res_ok) r = qel_repare_instance(bank, model, &v);
  }
  return r;
}

}  // namespace

bool qel_position_chaine_valide(const FileContext* c, i32 base, i32 pos) {
  i32 size = 0;
  // Position 0 and positions at or past the file end are refused.
  if (pos <= 0 || qel_kb_taille(c, &size) != qel_res_ok || pos >= size) return false;
  if (c->version < kVersionChaines) return true;
  // From version 4, a position must also fall on a block boundary counted from base and leave room
  // for a whole block: with block size B, base+2B is valid only when base+3B is within the file
  // size.
  return pos >= base && (pos - base) % static_cast<i32>(kBlockBytes) == 0 &&
         pos + static_cast<i32>(kBlockBytes) <= size;
}

qel_res qel_va_lire_chaine(FileContext* c, BlockCursor* k, i32 pos) {
  qel_res r = qel_kb_va_a(c, pos);
  // From version 4, seeking also starts block-chained reading with the cursor; older files are
  // read straight from the position.
  if (r == qel_res_ok && c->version >= kVersionChaines) r = qel_bloc_debut_lecture(c, k);
  return r;
}

qel_res qel_charge_fichier_banque(const char* working, u32 temporary, i32 bank, i32 sub,
                                  Value* comment, u32* file_tag) {
  // Opens the working file and reads it into the bank; chained files then stay registered for the
  // bank and sub-number, so their instances can be read later.
  LoadedFileEntry e{};
  qel_res r = qel_ouvre_entree(working, false, temporary, &e);
  if (r != qel_res_ok) return r;
  r = lit_fichier(&e, bank, comment, file_tag);
  // A file of the older layout was read whole: nothing stays registered.
  if (r == qel_res_ok && e.context.layout != kLayoutChained) {
    qel_oublie_fichier(bank, sub);
    // temporary is cleared before closing, so the working file is deleted here, and only when it
    // was a temporary copy.
    e.temporary = 0;
    qel_ferme_entree(&e);
    if (temporary == 1) msdos_DeleteFile(working, nullptr);
    return qel_res_ok;
  }
  e.sur_place = 1;
  if (r == qel_res_ok) r = qel_enregistre_fichier(bank, sub, e);
  if (r != qel_res_ok) {
    // The working copy stays for the caller to delete.
    e.temporary = 0;
    qel_ferme_entree(&e);
  }
  return r;
}

// qel_res_echec when no file is registered for the object's bank; qel_res_position when its stored
// position is not valid.
qel_res qel_lit_instance(Value* object0) {
  Value* object = qel_arg(object0);
  i32 bank = 0;
  if (!est_atome(object) || qel_banque_objet(object, &bank) != qel_res_ok)
    return qel_res_mauvais_type;
  LoadedFileEntry* e = qel_fichier_du_lecteur(bank);
  if (!e) return qel_res_echec;
  FileContext* c = &e->context;
  BlockCursor k;
  qel_kb_curseur_init(&k);
  // The cursor's block base is the file's section end, as it was at load.
  k.block_base = e->block_base;
  const i32 pos = static_cast<i32>(objet(object)->file_pos);
  if (!position_valide(c, e->block_base, pos)) return qel_res_position;
  bool bad_tag = false;
  qel_res r = va_lire(c, &k, pos);
  if (r == qel_res_ok) r = lit_enregistrements(c, &k, object, &bad_tag);
  // The unread flag is cleared only after the whole chain has been read.
  if (r == qel_res_ok) qel_efface_drapeau(object->data, kFlagNonLu);
  // Only an unexpected record is 33 (no rebuild); a chain that breaks or
  // ends early is the file's damage, which the rebuild answers.
  if (r == qel_res_format && !bad_tag) r = qel_res_position;
  return r;
}

qel_res qel_reconstruit_objet(Value* object0) {
  // An instance that cannot be read is marked read, its slots are emptied and it is repaired from
  // its model when it has one. A change to the empty list is then noted, and the reconstruction
  // procedure is called when a system procedure exists.
  Value* object = qel_arg(object0);
  if (!est_atome(object)) return qel_res_mauvais_type;
  qel_decrit_valeur("qel_reconstruit_objet l'objet", object);
  qel_efface_drapeau(object->data, kFlagNonLu);
  vide_slots(object->data);
  i32 bank = 0;
  qel_banque_objet(object, &bank);
  const u32 model = objet(object)->class_word;
  if (!sans_classe(model)) {
    Value m = val_atome(model);
    // The repair's result does not change the answer.
    qel_repare_instance(bank, &m, object);
  }
  qel_seams_references()->note_changement(object, obj_atom(kObjListeVide));
  if (!est_atome(predef(kPredefProcedureSysteme))) return qel_res_ok;  // no system hook
  Value none = kFreeValue;
  qel_res r =
      qel_appelle_procedure_systeme(kCtxEngine, predef(kPredefReconstruction), object, &none);
  // A failing reconstruction procedure still counts as success; any other code is returned.
  return r == qel_res_echec ? qel_res_ok : r;
}

void qel_oublie_position_fichier(const Value* object) {
  if (!est_atome(object)) return;
  i32 bank = 0;
  const u32 pos = objet(object)->file_pos;
  // Position 0 means no chain, so nothing is noted; the position is cleared in every case.
  if (pos != 0 && qel_banque_objet(object, &bank) == qel_res_ok) {
    Value model = val_atome(objet(object)->class_word);
    qel_note_chaine_detruite(&model, bank, pos);
  }
  objet(object)->file_pos = 0;
}

void qel_note_chaine_detruite(const Value* model, i32 bank, u32 pos) {
  LoadedFileEntry* e = qel_fichier_du_lecteur(bank);
  // The (model, position) pair is recorded only when a file is registered for the bank and the
  // model is an atom.
  if (e && est_atome(model)) e->destroyed.emplace_back(model->data, static_cast<i32>(pos));
}

void qel_annule_sauvegarde_interrompue(const char* name) {
  char sibling[kNomFichierMax + 1];
  size_t n = strlen(name);
  // Does nothing when the name is empty, or when the name plus the suffix and its zero would not
  // fit.
  if (n == 0 || n + sizeof kSuffixeNouveau > sizeof sibling) return;
  memcpy(sibling, name, n);
  // Copying sizeof of the suffix brings its terminating zero along.
  memcpy(sibling + n, kSuffixeNouveau, sizeof kSuffixeNouveau);
  msdos_DeleteFile(sibling, nullptr);
}

qel_res qel_charge_banque(qel_mot_contexte ctx, Value* name0, Value* bank0, Value* option0,
                          Value* out_name, Value* out_tag) {
  msdos_ClearFileError();
  i32 bank = 0, sub = 0;
  bool copy = true;
  qel_res r = banque_chargement(bank0, &bank);
  if (r != qel_res_ok) return r;
  Value bankv = val_entier(bank);
  qel_journal_commande(ctx, &bankv, obj_atom(kObjMarqueNon));
  const Value* name = qel_arg(name0);
  if (name->tag != qel_tag_chaine) return qel_res_ok;
  r = lit_option(qel_arg(option0), &copy, &sub);
  if (r != qel_res_ok) return r;
  char named[kNomFichierMax + 1];
  if (strlen(string_text(*name)) > kNomFichierMax) return qel_res_trop_long;
  strcpy(named, string_text(*name));
  qel_annule_sauvegarde_interrompue(named);
  // A file registered for the bank goes when this one is registered: what
  // it still holds is read first.
  if (qel_fichier_enregistre(bank, sub)) r = qel_charge_non_lus(bank);
  // The working name is the file itself or the temporary copy made from it.
  char working[kNomFichierMax + 1];
  if (r == qel_res_ok) r = prepare_travail(named, copy, working, sizeof working);
  if (r != qel_res_ok) return r;
  Value comment = kFreeValue;
  u32 tag = 0;
  r = qel_charge_fichier_banque(working, copy ? 1 : 0, bank, sub, &comment, &tag);
  // A failed load removes the temporary copy here, because qel_charge_fichier_banque leaves it in
  // place on failure.
  if (r != qel_res_ok && copy) msdos_DeleteFile(working, nullptr);
  // The tag is taken as a signed 16-bit value, so 0xFFFF gives -1.
  Value tagv = val_entier(static_cast<i32>(static_cast<i16>(tag)));
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &tagv, out_tag);
  if (r == qel_res_ok) r = unifie_nom(ctx, named, &comment, out_name);
  release_value(&comment);
  return r;
}

qel_res qel_charge_banque_defaut(qel_mot_contexte ctx, Value* name, Value* bank, Value* out_name) {
  // The same load, with the temporary-copy option and the file tag discarded.
  Value option = *qel_atome_format(kFormatCopieTemporaire);
  Value tag = kFreeValue;
  return qel_charge_banque(ctx, name, bank, &option, out_name, &tag);
}

qel_res qel_charge_objets_banque(qel_mot_contexte, Value* models0, Value* bank0) {
  // Two passes over a copy of the model list: first every model's unread members are read, then
  // every model's members are repaired. The first failure stops both passes, and a free bank
  // argument stands for bank 0.
  const Value* models = qel_arg(models0);
  i32 bank = 0;
  const Value* b = qel_arg(bank0);
  if (b->tag != qel_tag_libre && !qel_numero_banque(b, &bank)) return qel_res_mauvais_type;
  if (models->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value copy = kFreeValue;
  qel_res r = copie_valeur(models, &copy);
  for (u32 i = 0; r == qel_res_ok && i < nombre(&copy); ++i) {
    const Value* m = qel_arg(element(&copy, i));
    r = est_atome(m) ? lit_membres(m, bank) : qel_res_mauvais_type;
  }
  for (u32 i = 0; r == qel_res_ok && i < nombre(&copy); ++i)
    r = repare_membres(qel_arg(element(&copy, i)), bank);
  release_value(&copy);
  return r;
}
