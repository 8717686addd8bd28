// Saves of a bank: complete saves through a temporary working file, updates
// in place of a registered file made on a fresh copy, and the atomic
// replacement of the named file.
#include "kbase/bank_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/durable.h"
#include "kbase/bank_index_io.h"
#include "kbase/bank_load.h"
#include "kbase/bank_longs.h"
#include "kbase/bank_records.h"
#include "kbase/journals.h"
#include "kbase/models.h"
#include "kbase/record_cache.h"
#include "kbase/slotrefs.h"

namespace {

// Format atoms 2 to 5 name versions 3 to 6.
constexpr u32 kPremierFormatSauvegarde = 2;
constexpr u32 kDernierFormatSauvegarde = 5;
constexpr u32 kEcartFormatVersion = 1;
constexpr u32 kVersionChaines = 4;       // blocks chains from this version
constexpr u32 kVersionMarqueLongue = 5;  // the 16-bit long-instance mark
constexpr u32 kVersionIndex = 6;         // the index part of model entries
constexpr u32 kVersionCommentaire = 3;   // the comment record
constexpr i32 kCompteurAbsent = 1;       // bank counter of a model without one
constexpr const char kSuffixeNouveau[] = ".~qel";
constexpr u32 kChampCodes = 0;
constexpr u32 kChampModeles = 1;
constexpr u32 kChampLibres = 2;
constexpr u32 kFormatSansSurPlace = 8;  // the option that forbids an update in place
// Fields of the section table from version 4 (direct, 4 bytes each).
constexpr i32 kPremierChamp = 7;
constexpr i32 kLargeurChamp = 4;
constexpr i32 kLargeurChampV3 = 20;

// One save under way: the file written, its cursor, and whether only the
// changes since the file was read or saved are written into it.
struct Ecriture {
  FileContext* c;
  BlockCursor* k;
  i32 bank;
  bool in_place;
  const std::vector<std::pair<u32, i32>>* destroyed;
};

u32 nombre(const Value* l) { return list_block(*l)->count; }
Value* element(const Value* l, u32 i) { return cell(list_block(*l)->cells[i]); }

// Element i of an optional parallel list, nullptr when absent or free.
const Value* parallele(const Value* l, u32 i) {
  if (!l || l->tag != qel_tag_liste || i >= nombre(l)) return nullptr;
  const Value* e = qel_arg(element(l, i));
  return e->tag == qel_tag_libre ? nullptr : e;
}

qel_res debut_chaine(FileContext* c, BlockCursor* k, i32* pos) {
  if (c->version >= kVersionChaines) return qel_bloc_debut_ecriture(c, k, pos);
  return qel_kb_position(c, pos);
}
qel_res fin_chaine(FileContext* c, BlockCursor* k) {
  return c->version >= kVersionChaines ? qel_bloc_fin_ecriture(c, k) : qel_res_ok;
}

// The model's counter for the bank as the file keeps it.
i32 compteur_banque(u32 model, i32 bank) {
  Value m = val_atome(model);
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, &m, obj_atom(kObjCompteurs), &c) != qel_res_ok)
    return kCompteurAbsent;
  if (c->tag != qel_tag_liste || static_cast<u32>(bank) >= nombre(c)) return kCompteurAbsent;
  const Value* e = element(c, static_cast<u32>(bank));
  if (e->tag != qel_tag_entier && e->tag != qel_tag_long) return kCompteurAbsent;
  return static_cast<i32>(e->data);
}

// The instances of one model to write: the given list, or all its members
// of the bank. Each must be an atom of the bank's namespace whose model is
// this one (10 otherwise).
qel_res instances_a_ecrire(u32 model, i32 bank, const Value* given, std::vector<u32>* out) {
  Value m = val_atome(model);
  const Value* list = given;
  if (!list) {
    Value* members = nullptr;
    qel_res r = qel_liste_instances_banque(kCtxEngine, &m, bank, &members);
    if (r != qel_res_ok) return r;
    list = members;
  }
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre(list); ++i) {
    const Value* e = qel_arg(element(list, i));
    i32 b = 0;
    if (!est_atome(e) || qel_banque_objet(e, &b) != qel_res_ok || b != bank ||
        objet(e)->class_word != model)
      return qel_res_mauvais_type;
    out->push_back(e->data);
  }
  return qel_res_ok;
}

// Tag 20: the slot count, the slot codes and the list of the values.
qel_res ecrit_tous_slots(FileContext* c, BlockCursor* k, u32 atom, const Value* bankv) {
  const u32 keys = atom_rec(atom)->slot_keys;
  const u32 n = keys ? at<SlotKeyArray>(keys)->count : 0;
  qel_res r = qel_ecrit_tag(c, k, kTagSlotsObjet, 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(n), 0);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value key = val_atome(at<SlotKeyArray>(atom_rec(atom)->slot_keys)->keys[i]);
    r = qel_ecrit_code_objet(c, k, &key, 0);
  }
  if (r != qel_res_ok) return r;
  Value values = n ? atom_rec(atom)->value : *obj_atom(kObjListeVide);
  return qel_ecrit_terme(c, k, &values, bankv);
}

// One tag-16 record per slot of the list the object has.
qel_res ecrit_slots_choisis(FileContext* c, BlockCursor* k, u32 atom, const Value* slots,
                            const Value* bankv) {
  if (slots->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value obj = val_atome(atom);
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < nombre(slots); ++i) {
    Value key = *qel_arg(element(slots, i));
    if (!est_atome(&key)) return qel_res_mauvais_type;
    Value* v = nullptr;
    if (qel_get_slot(kCtxEngine, &obj, &key, &v) != qel_res_ok) continue;
    Value copy = *v;
    r = qel_ecrit_tag(c, k, kTagSlotCourant, 0);
    if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, &key, 0);
    if (r == qel_res_ok) r = qel_ecrit_terme(c, k, &copy, bankv);
  }
  return r;
}

// The object chain of one instance; its position into *pos. In place, an
// instance unchanged since it was read or saved keeps its chain, and the old
// chain of a rewritten one is freed first.
qel_res ecrit_instance(const Ecriture& w, u32 atom, const Value* slots, const Value* bankv,
                       i32* pos) {
  FileContext* c = w.c;
  BlockCursor* k = w.k;
  const Atom* a = atom_rec(atom);
  const i32 old = static_cast<i32>(a->file_pos);
  if (w.in_place && old != 0 && !(a->flags & kFlagModifie)) {
    *pos = old;
    return qel_res_ok;
  }
  qel_res r = qel_res_ok;
  if (w.in_place && old != 0 && c->version >= kVersionChaines)
    r = qel_bloc_libere_chaine(c, k, old);
  if (r == qel_res_ok) r = debut_chaine(c, k, pos);
  if (r == qel_res_ok)
    r = slots ? ecrit_slots_choisis(c, k, atom, slots, bankv) : ecrit_tous_slots(c, k, atom, bankv);
  if (r == qel_res_ok) r = qel_ecrit_tag(c, k, kTagFinObjet, 0);
  if (r == qel_res_ok) r = fin_chaine(c, k);
  return r;
}

// The selection's models: atoms of models that are not derived (10).
qel_res verifie_modeles(const Value* models) {
  if (models->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre(models); ++i) {
    const Value* m = qel_arg(element(models, i));
    if (!est_atome(m)) return qel_res_mauvais_type;
    const u32 flags = objet(m)->flags;
    if (!(flags & kFlagModele) || (flags & kFlagDerive)) return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// In place: the chains of the selected models' destroyed objects go to the
// free list first, so the objects written next reuse their blocks.
qel_res libere_detruits(const Ecriture& w, const Value* models) {
  if (!w.in_place || w.c->version < kVersionChaines || !w.destroyed) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (const auto& [model, pos] : *w.destroyed)
    if (r == qel_res_ok && liste_index_atome(models, model) >= 0)
      r = qel_bloc_libere_chaine(w.c, w.k, pos);
  return r;
}

// Checks the selection's models and writes the instances of each.
qel_res ecrit_objets(const Ecriture& w, const SelectionSauvegarde& sel,
                     std::vector<ModeleEcrit>* out) {
  const Value* models = sel.models;
  qel_res r = verifie_modeles(models);
  if (r == qel_res_ok) r = libere_detruits(w, models);
  Value bankv = val_entier(w.bank);
  for (u32 i = 0; r == qel_res_ok && i < nombre(models); ++i) {
    const Value m = *qel_arg(element(models, i));
    ModeleEcrit e{m.data, (objet(&m)->flags & kFlagLong) != 0, {}, {}};
    if (e.longue && w.c->version < kVersionMarqueLongue) return qel_res_mauvaise_sorte;
    if (e.longue) {
      r = qel_ecrit_instances_longues(w.c, w.k, &m, w.bank, w.in_place, &e.positions);
    } else {
      r = instances_a_ecrire(m.data, w.bank, parallele(sel.instances, i), &e.instances);
      const Value* slots = parallele(sel.slots, i);
      for (u32 a : e.instances) {
        i32 pos = 0;
        if (r == qel_res_ok) r = ecrit_instance(w, a, slots, &bankv, &pos);
        e.positions.push_back(pos);
      }
    }
    if (r == qel_res_ok) out->push_back(std::move(e));
  }
  return r;
}

// One entry of the model section.
qel_res ecrit_entree_modele(FileContext* c, BlockCursor* k, i32 bank, const ModeleEcrit& w) {
  Value m = val_atome(w.model);
  qel_res r = qel_ecrit_code_objet(c, k, &m, 0);
  if (r == qel_res_ok && w.longue)
    return qel_ecrit_entree_modele_longue(c, k, &m, bank, w.positions);
  if (r == qel_res_ok && c->version >= kVersionMarqueLongue) r = qel_ecrit_court(c, k, 0, 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, compteur_banque(w.model, bank), 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(w.instances.size()), 0);
  for (size_t i = 0; r == qel_res_ok && i < w.instances.size(); ++i) {
    Value inst = val_atome(w.instances[i]);
    r = qel_ecrit_code_objet(c, k, &inst, 0);
    if (r == qel_res_ok) r = qel_ecrit_entier(c, k, w.positions[i], 0);
    atom_rec(w.instances[i])->flags |= kAtomFlagCodeWritten;
  }
  if (r == qel_res_ok && c->version >= kVersionIndex)
    r = qel_ecrit_index_banque(c, k, &m, bank, w.instances);
  return r;
}

qel_res ecrit_section_modeles(FileContext* c, BlockCursor* k, i32 bank,
                              const std::vector<ModeleEcrit>& ws, i32* pos) {
  qel_res r = debut_chaine(c, k, pos);
  if (r == qel_res_ok) r = qel_ecrit_tag(c, k, kTagFinSequence, 0);
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(ws.size()), 0);
  for (const ModeleEcrit& w : ws)
    if (r == qel_res_ok) r = ecrit_entree_modele(c, k, bank, w);
  if (r == qel_res_ok) r = fin_chaine(c, k);
  return r;
}

// Version 3: the per-bank value section: tag 11, the container's code and
// its record of the bank, for each container of the list that has one; then
// tag 19. 10 for a list that is neither free nor a list.
qel_res ecrit_valeurs_banque(FileContext* c, BlockCursor* k, i32 bank, const Value* valeurs,
                             i32* pos) {
  const Value* l = valeurs ? valeurs : &kFreeValue;
  if (l->tag != qel_tag_libre && l->tag != qel_tag_liste) return qel_res_mauvais_type;
  qel_res r = qel_kb_position(c, pos);
  const Value bankv = val_entier(bank);
  for (u32 i = 0; r == qel_res_ok && l->tag == qel_tag_liste && i < nombre(l); ++i) {
    const Value* object = qel_arg(element(l, i));
    const Value* v =
        est_atome(object) ? qel_conteneur_valeur(object, static_cast<u32>(bank)) : nullptr;
    if (!v) continue;
    const Value value = *v;
    r = qel_ecrit_tag(c, k, kTagValeurBanque, 0);
    if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, object, 0);
    if (r == qel_res_ok) r = qel_ecrit_terme(c, k, &value, &bankv);
  }
  return r == qel_res_ok ? qel_ecrit_tag(c, k, kTagFinValeursBanque, 0) : r;
}

qel_res ecrit_section_atomes(FileContext* c, BlockCursor* k, i32* pos) {
  qel_res r = debut_chaine(c, k, pos);
  if (r == qel_res_ok) r = qel_ecrit_section_codes(c, k);
  if (r == qel_res_ok) r = fin_chaine(c, k);
  return r;
}

qel_res ecrit_champ(FileContext* c, BlockCursor* k, i32 field_pos, i32 value) {
  qel_res r = qel_kb_va_a(c, field_pos);
  return r == qel_res_ok ? qel_ecrit_entier(c, k, value, 1) : r;
}

// ---- Layout of a written file (checked before it is published) ----

// True when a chain or record written at pos lies inside the file, past the
// section table: a whole block from version 4, at least one byte below it.
// With `grid` (a file written whole, block after block) it also starts on
// the block grid.
bool ecrit_dans_fichier(const FileContext* c, const BlockCursor* k, i32 pos, bool grid) {
  i32 size = 0;
  if (qel_kb_taille(c, &size) != qel_res_ok) return false;
  if (c->version < kVersionChaines) return pos >= k->block_base && pos < size;
  const i32 block = static_cast<i32>(kBlockBytes);
  if (pos < k->block_base || pos > size - block) return false;
  return !grid || (pos - k->block_base) % block == 0;
}

// A file written whole from version 4: nothing but whole blocks after the
// section table, no free block, and every instance chain one of them.
bool disposition_complete(const FileContext* c, const BlockCursor* k,
                          const std::vector<ModeleEcrit>& ws) {
  if (c->version < kVersionChaines) return true;
  i32 size = 0;
  if (qel_kb_taille(c, &size) != qel_res_ok || size < k->block_base) return false;
  if ((size - k->block_base) % static_cast<i32>(kBlockBytes) != 0) return false;
  if (k->free_head != kNoBlock) return false;
  for (const ModeleEcrit& w : ws) {
    if (w.longue) continue;
    if (w.positions.size() != w.instances.size()) return false;
    for (i32 pos : w.positions)
      if (!ecrit_dans_fichier(c, k, pos, true)) return false;
  }
  return true;
}

// Where the four fields of the section table lie.
void positions_champs(const FileContext* c, i32 fields[4]) {
  const i32 width = c->version >= kVersionChaines ? kLargeurChamp : kLargeurChampV3;
  for (i32 i = 0; i < 4; ++i) fields[i] = kPremierChamp + i * width;
}

// The objects, the model section, the version-3 value section, the
// atom-code section and the section fields. In place (version 4 and later)
// the old model and atom-code chains (old_fields) are freed before their new
// chains are written.
qel_res ecrit_sections(const Ecriture& w, const SelectionSauvegarde& sel, const i32 fields[4],
                       const i32 old_fields[2], std::vector<ModeleEcrit>* ws) {
  FileContext* c = w.c;
  BlockCursor* k = w.k;
  const bool frees = w.in_place && c->version >= kVersionChaines;
  i32 models_pos = 0, codes_pos = 0, values_pos = 0;
  qel_res r = ecrit_objets(w, sel, ws);
  if (r == qel_res_ok && frees) r = qel_bloc_libere_chaine(c, k, old_fields[kChampModeles]);
  if (r == qel_res_ok) r = ecrit_section_modeles(c, k, w.bank, *ws, &models_pos);
  if (r == qel_res_ok && c->version < kVersionChaines)
    r = ecrit_valeurs_banque(c, k, w.bank, sel.valeurs, &values_pos);
  if (r == qel_res_ok && frees) r = qel_bloc_libere_chaine(c, k, old_fields[kChampCodes]);
  if (r == qel_res_ok) r = ecrit_section_atomes(c, k, &codes_pos);
  if (r == qel_res_ok) r = ecrit_champ(c, k, fields[kChampCodes], codes_pos);
  if (r == qel_res_ok) r = ecrit_champ(c, k, fields[kChampModeles], models_pos);
  if (r != qel_res_ok) return r;
  // The section fields name chains this save wrote, inside the file; in
  // place, a chain appended to a file of odd size may lie off the grid.
  QEL_ASSERT(ecrit_dans_fichier(c, k, codes_pos, !w.in_place));
  QEL_ASSERT(ecrit_dans_fichier(c, k, models_pos, !w.in_place));
  if (c->version < kVersionChaines) return ecrit_champ(c, k, fields[kChampLibres], values_pos);
  return qel_ecrit_tete_libre(c, k, fields[kChampLibres]);
}

qel_res ecrit_fichier(FileContext* c, BlockCursor* k, i32 bank, u32 file_tag, const Value* comment,
                      const SelectionSauvegarde& sel, std::vector<ModeleEcrit>* ws) {
  i32 fields[4];
  qel_res r = qel_ecrit_entete(c, file_tag);
  if (r == qel_res_ok) r = qel_ecrit_entete_type(c, kKindPortable);
  if (r == qel_res_ok) r = qel_ecrit_table_sections(c, k, fields);
  if (r == qel_res_ok && c->version == kVersionCommentaire) {
    Value text = kFreeValue;
    r = comment->tag == qel_tag_chaine ? qel_res_ok : qel_unifie_chaine(kCtxEngine, &text, "");
    if (r == qel_res_ok)
      r = qel_ecrit_commentaire(c, k, comment->tag == qel_tag_chaine ? comment : &text);
    release_value(&text);
  }
  k->free_head = kNoBlock;
  const i32 none[2] = {0, 0};
  const Ecriture w{c, k, bank, false, nullptr};
  return r == qel_res_ok ? ecrit_sections(w, sel, fields, none, ws) : r;
}

// The code count of the file's atom-code section (its chain at pos).
qel_res lit_nombre_codes(FileContext* c, BlockCursor* k, i32 pos, i32* count) {
  u32 tag = 0;
  qel_res r = qel_va_lire_chaine(c, k, pos);
  if (r == qel_res_ok) r = qel_lit_tag(c, k, &tag, 0);
  if (r == qel_res_ok && tag != kTagDebutCodes) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, count, 0);
  if (r == qel_res_ok && *count < 0) r = qel_res_format;
  return r;
}

// The update in place of the copy's bytes: the first header record takes
// the new file tag; the section table, the code count and the free list are
// read; the atoms take back the file's codes (new codes are registered in
// the copy's table); then the changed objects and the sections are written,
// new chains taking freed blocks first and then the end of the file.
qel_res met_a_jour(LoadedFileEntry* work, i32 bank, u32 file_tag, const SelectionSauvegarde& sel,
                   std::vector<ModeleEcrit>* ws) {
  FileContext* c = &work->context;
  BlockCursor k;
  qel_kb_curseur_init(&k);
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0, count = 0;
  qel_res r = qel_kb_va_a(c, 0);
  if (r == qel_res_ok) r = qel_ecrit_entete(c, file_tag);
  if (r == qel_res_ok) r = qel_kb_va_a(c, 0);
  u32 tag = 0, kind = 0, layout = 0;
  if (r == qel_res_ok) r = qel_lit_entete(c, &tag);
  if (r == qel_res_ok) r = qel_lit_entete_type(c, &kind, &layout);
  if (r == qel_res_ok) r = qel_lit_table_sections(c, &k, &f1, &f2, &f3, &end);
  if (r == qel_res_ok) r = lit_nombre_codes(c, &k, f1, &count);
  if (r == qel_res_ok && c->version >= kVersionChaines) r = qel_lit_tete_libre(c, &k, f3);
  if (r != qel_res_ok) return r;
  qel_restaure_codes(c, count);
  qel_enregistrement_codes(true);
  // The first chain written without a free block goes at the end of the
  // file; below version 4 everything new is appended there.
  k.overwrite_pos = 0;
  i32 size = 0;
  if (c->version < kVersionChaines) r = qel_kb_taille(c, &size);
  if (r == qel_res_ok && c->version < kVersionChaines) r = qel_kb_va_a(c, size);
  i32 fields[4];
  positions_champs(c, fields);
  const i32 old_fields[2] = {f1, f2};
  const Ecriture w{c, &k, bank, true, &work->destroyed};
  if (r == qel_res_ok) r = ecrit_sections(w, sel, fields, old_fields, ws);
  qel_enregistrement_codes(false);
  return r;
}

// The sibling name the new file is prepared under.
bool nom_voisin(const char* named, char* out, size_t size) {
  size_t n = strlen(named);
  if (n == 0 || n + sizeof kSuffixeNouveau > size) return false;
  memcpy(out, named, n);
  memcpy(out + n, kSuffixeNouveau, sizeof kSuffixeNouveau);
  return true;
}

qel_res copie_et_synchronise(LoadedFileEntry* work, msdos_handle dest) {
  qel_res r = msdos_SeekFile(work->file, 0);
  if (r == qel_res_ok) r = msdos_CopyHandle(work->file, dest, kCopyWhole, 0, 0);
  if (r == qel_res_ok && host_file_sync(dest) != 0) r = qel_res_echec_systeme;
  return r;
}

qel_res argument_entier(const Value* v, i32* n) {
  if (v->tag == qel_tag_libre) {
    *n = 0;
    return qel_res_ok;
  }
  if (!qel_numero_banque(v, n)) return qel_res_mauvais_type;
  return qel_res_ok;
}

// The selection argument: a list of models, or [models, instances, slots].
qel_res lit_selection(const Value* lists, SelectionSauvegarde* sel) {
  if (lists->tag != qel_tag_liste) return qel_res_mauvais_type;
  *sel = SelectionSauvegarde{lists, nullptr, nullptr};
  if (nombre(lists) == 0 || qel_arg(element(lists, 0))->tag != qel_tag_liste) return qel_res_ok;
  sel->models = qel_arg(element(lists, 0));
  if (nombre(lists) > 1) sel->instances = qel_arg(element(lists, 1));
  if (nombre(lists) > 2) sel->slots = qel_arg(element(lists, 2));
  return qel_res_ok;
}

// After a save the file holds what was written: instances and records take
// their new chain positions and are no longer modified, and the destroyed
// chains of the written models are gone from the file.
void valide_ecriture(const std::vector<ModeleEcrit>& ws, i32 bank, LoadedFileEntry* work) {
  work->models.clear();
  for (const ModeleEcrit& w : ws) {
    work->models.push_back(w.model);
    Value m = val_atome(w.model);
    if (w.longue) {
      qel_valide_instances_longues(&m, bank, w.positions);
      continue;
    }
    for (size_t i = 0; i < w.instances.size(); ++i) {
      atom_rec(w.instances[i])->file_pos = static_cast<u32>(w.positions[i]);
      qel_efface_drapeau(w.instances[i], kFlagModifie);
    }
  }
  auto written = [&ws](const std::pair<u32, i32>& d) {
    return std::any_of(ws.begin(), ws.end(),
                       [&d](const ModeleEcrit& w) { return w.model == d.first; });
  };
  std::erase_if(work->destroyed, written);
}

// Opens a new temporary working file read-write as the entry.
qel_res ouvre_temporaire(LoadedFileEntry* work) {
  char name[kNomFichierMax + 1];
  host_file h = 0;
  if (host_temp_file(name, sizeof name, &h) != 0) return qel_res_echec;
  msdos_CloseFile(h);
  qel_res r = qel_ouvre_entree(name, true, 1, work);
  if (r != qel_res_ok) msdos_DeleteFile(name, nullptr);
  return r;
}

// The new working file: written whole, published under the named file.
qel_res sauve_et_publie(const char* named, i32 bank, u32 version, u32 file_tag,
                        const Value* comment, const SelectionSauvegarde& sel, LoadedFileEntry* work,
                        std::vector<ModeleEcrit>* ws) {
  qel_res r = ouvre_temporaire(work);
  if (r != qel_res_ok) return r;
  r = qel_sauve_fichier(work, bank, version, file_tag, comment, sel, ws);
  if (r == qel_res_ok) r = qel_publie_fichier(work, named);
  if (r != qel_res_ok) qel_ferme_entree(work);
  return r;
}

// The copy an update in place is made on: a new temporary file for a
// registered temporary copy, else the sibling "<registered>.~qel" (created
// exclusively, a leftover of an interrupted save removed first), holding the
// registered file's bytes and a copy of its code table.
qel_res prepare_copie(LoadedFileEntry* e, LoadedFileEntry* work) {
  qel_res r = qel_res_ok;
  if (e->temporary == 1) {
    r = ouvre_temporaire(work);
  } else {
    char sibling[kNomFichierMax + 1];
    if (!nom_voisin(e->name, sibling, sizeof sibling)) return qel_res_trop_long;
    msdos_DeleteFile(sibling, nullptr);
    if (host_create_exclusive(sibling) != 0) return qel_res_echec;
    r = qel_ouvre_entree(sibling, true, 1, work);
    if (r != qel_res_ok) msdos_DeleteFile(sibling, nullptr);
  }
  if (r != qel_res_ok) return r;
  r = msdos_SeekFile(e->file, 0);
  if (r == qel_res_ok) r = msdos_CopyHandle(e->file, work->file, kCopyWhole, 0, 0);
  if (r == qel_res_ok) r = qel_copie_table_codes(&e->context, &work->context);
  work->context.version = e->context.version;
  work->context.layout = kLayoutChained;
  work->block_base = e->block_base;
  work->destroyed = e->destroyed;
  if (r != qel_res_ok) qel_ferme_entree(work);
  return r;
}

// The updated copy becomes the registered file and the named file: a
// registered file of its own is replaced by rename (after the named file,
// when that is another one, got the copy's bytes); a registered temporary
// copy makes way for the new one. 1 or the failing code (nothing replaced).
qel_res bascule(LoadedFileEntry* e, LoadedFileEntry* work, const char* named) {
  if (host_file_sync(work->file) != 0) return qel_res_echec_systeme;
  const bool same = strcmp(named, e->name) == 0;
  qel_res r = same ? qel_res_ok : qel_publie_fichier(work, named);
  if (r != qel_res_ok || e->temporary == 1) return r;
  if (host_file_take_mode(work->file, e->name) != 0) return qel_res_echec_systeme;
  if (host_replace_durable(work->name, e->name) != 0) return qel_res_echec_systeme;
  memcpy(work->name, e->name, sizeof work->name);
  work->temporary = 0;
  return qel_res_ok;
}

// A failed update in place changed neither the registered file nor the
// named one (the copy it worked on is gone): the save answers "not saved"
// (the false atom) rather than failing, with the last file error telling
// why; a failure that came from no read, write or seek counts as a failed
// call. The registered file is never modified before the final rename, so
// the answer for a registered file that cannot be restored never arises.
qel_res echec_sur_place(qel_mot_contexte ctx, Value* result) {
  if (msdos_LastFileError() == kFileErrNone) msdos_SetFileError(kFileErrCall);
  return result ? qel_unifie_ref(ctx, obj_atom(kObjNon), result) : qel_res_ok;
}

}  // namespace

qel_res qel_version_format(const Value* format, u32* version) {
  if (!est_atome(format)) return qel_res_mauvais_type;
  for (u32 f = kPremierFormatSauvegarde; f <= kDernierFormatSauvegarde; ++f) {
    if (qel_atome_format(f)->tag == qel_tag_atome && qel_atome_format(f)->data == format->data) {
      *version = f + kEcartFormatVersion;
      return qel_res_ok;
    }
  }
  return qel_res_mauvais_type;
}

qel_res qel_sauve_fichier(LoadedFileEntry* work, i32 bank, u32 version, u32 file_tag,
                          const Value* comment, const SelectionSauvegarde& sel,
                          std::vector<ModeleEcrit>* ws) {
  FileContext* c = &work->context;
  c->version = version;
  c->kind = kKindPortable;
  c->layout = kLayoutChained;
  BlockCursor k;
  qel_kb_curseur_init(&k);
  // The codes handed out are registered in the new file's code table: the
  // long-instance records a cache unloads are read back from the file.
  qel_libere_table_codes(c);
  qel_enregistrement_codes(true);
  qel_remet_codes_a_zero();
  qel_res r = ecrit_fichier(c, &k, bank, file_tag, comment, sel, ws);
  QEL_ASSERT(r != qel_res_ok || disposition_complete(c, &k, *ws));
  qel_enregistrement_codes(false);
  work->sur_place = 0;
  // The codes hold only while one save runs; the flags of written
  // instances go with them whatever the outcome.
  qel_efface_codes_atomes(qel_res_ok);
  // Chains of the new file are read from its block 0 on.
  work->block_base = k.block_base;
  return r;
}

qel_res qel_sauve_sur_place(LoadedFileEntry* e, const char* named, i32 bank, u32 file_tag,
                            const SelectionSauvegarde& sel, LoadedFileEntry* work,
                            std::vector<ModeleEcrit>* ws) {
  qel_res r = prepare_copie(e, work);
  if (r != qel_res_ok) return r;
  r = met_a_jour(work, bank, file_tag, sel, ws);
  qel_efface_codes_atomes(qel_res_ok);
  if (r == qel_res_ok) r = bascule(e, work, named);
  if (r != qel_res_ok) qel_ferme_entree(work);
  work->sur_place = 1;
  return r;
}

qel_res qel_publie_fichier(LoadedFileEntry* work, const char* named) {
  char sibling[kNomFichierMax + 1];
  if (!nom_voisin(named, sibling, sizeof sibling)) return qel_res_trop_long;
  // A sibling left by an interrupted save is an incomplete copy: the named
  // file is whole, so the leftover goes.
  msdos_DeleteFile(sibling, nullptr);
  if (host_create_exclusive(sibling) != 0) return qel_res_echec;
  msdos_handle dest = 0;
  qel_res r = msdos_OpenFile(sibling, &dest, 0, kOpenWrite, kShareNone, nullptr);
  if (r != qel_res_ok) {
    msdos_DeleteFile(sibling, nullptr);
    return r;
  }
  r = copie_et_synchronise(work, dest);
  if (r == qel_res_ok && host_file_take_mode(dest, named) != 0) r = qel_res_echec_systeme;
  if (msdos_CloseFile(dest) != qel_res_ok && r == qel_res_ok) r = qel_res_echec_systeme;
  if (r == qel_res_ok && host_replace_durable(sibling, named) != 0) r = qel_res_echec_systeme;
  if (r != qel_res_ok) msdos_DeleteFile(sibling, nullptr);
  return r;
}

qel_res qel_charge_non_lus(i32 bank) {
  // Only the instances of the models the registered files list were
  // attached unread by a load (bit 0x100 means something else on other
  // atoms, such as a procedure whose clauses are loaded).
  std::vector<u32> atoms, longs;
  for (const LoadedFileEntry* e : qel_entrees_banque(bank)) {
    for (u32 m : e->models) {
      if (atom_rec(m)->flags & kFlagLong) {
        longs.push_back(m);
        continue;
      }
      std::vector<u32> members;
      if (instances_a_ecrire(m, bank, nullptr, &members) != qel_res_ok) continue;
      for (u32 a : members)
        if (atom_rec(a)->flags & kFlagNonLu) atoms.push_back(a);
    }
  }
  for (u32 a : atoms) {
    Value v = val_atome(a);
    qel_res r = qel_charge_objet(&v, 0);
    if (r != qel_res_ok) return r;
  }
  for (u32 m : longs) {
    Value v = val_atome(m);
    qel_charge_non_lus_longs(&v, bank, false);
  }
  return qel_res_ok;
}

qel_res qel_sauvegarde(qel_mot_contexte ctx, Value* name0, Value* format0, Value* bank0,
                       Value* sub0, Value* tag0, Value* comment0, Value* lists0, Value* option0,
                       Value* result) {
  msdos_ClearFileError();
  qel_enregistrement_codes(false);
  const Value* name = qel_arg(name0);
  const Value* tag = qel_arg(tag0);
  u32 version = 0;
  i32 bank = 0, sub = 0;
  SelectionSauvegarde sel{};
  if (name->tag != qel_tag_chaine || tag->tag != qel_tag_entier) return qel_res_mauvais_type;
  qel_res r = qel_version_format(qel_arg(format0), &version);
  if (r == qel_res_ok) r = argument_entier(qel_arg(bank0), &bank);
  if (r == qel_res_ok) r = argument_entier(qel_arg(sub0), &sub);
  if (r == qel_res_ok) r = lit_selection(qel_arg(lists0), &sel);
  if (r != qel_res_ok) return r;
  const Value* option = qel_arg(option0);
  const Value* forbid = qel_atome_format(kFormatSansSurPlace);
  const bool allowed =
      !(est_atome(option) && forbid->tag == qel_tag_atome && option->data == forbid->data);
  // The option is also the list of containers whose records of the bank a
  // version-3 file keeps (none for the atom that forbids the update in
  // place); anything else is refused there before anything is done.
  sel.valeurs = allowed ? option : obj_atom(kObjListeVide);
  if (version == kVersionCommentaire && sel.valeurs->tag != qel_tag_libre &&
      sel.valeurs->tag != qel_tag_liste)
    return qel_res_mauvais_type;
  Value bankv = val_entier(bank);
  qel_journal_commande(ctx, &bankv, obj_atom(kObjNon));
  LoadedFileEntry* e = qel_fichier_enregistre(bank, sub);
  const bool in_place = e && e->sur_place && e->context.code_table_handle != 0 && allowed &&
                        e->context.version == version && e->block_base > 0;
  const u32 file_tag = static_cast<u32>(tag->data);
  LoadedFileEntry work{};
  std::vector<ModeleEcrit> ws;
  if (in_place) {
    r = qel_sauve_sur_place(e, string_text(*name), bank, file_tag, sel, &work, &ws);
    if (r != qel_res_ok) return echec_sur_place(ctx, result);
  } else {
    // Every object still in the registered file is read first: the file is
    // closed once the new one is registered, whatever models were selected.
    if (e) r = qel_charge_non_lus(bank);
    if (r == qel_res_ok)
      r = sauve_et_publie(string_text(*name), bank, version, file_tag, qel_arg(comment0), sel,
                          &work, &ws);
  }
  if (r != qel_res_ok) return r;
  valide_ecriture(ws, bank, &work);
  // The working file replaces the registered one (a temporary copy is
  // deleted, a file of the user's only closed).
  r = qel_enregistre_fichier(bank, sub, work);
  if (r != qel_res_ok) {
    qel_ferme_entree(&work);
    return r;
  }
  return result ? qel_unifie_ref(ctx, obj_atom(kObjOui), result) : qel_res_ok;
}

qel_res qel_sauvegarde_courte(qel_mot_contexte ctx, Value* name, Value* format, Value* bank,
                              Value* tag, Value* comment, Value* lists, Value* option) {
  Value sub = val_entier(0);
  return qel_sauvegarde(ctx, name, format, bank, &sub, tag, comment, lists, option, nullptr);
}
