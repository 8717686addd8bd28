// The cache generation, RowCache blocks, row value accessors and the
// registry of open banks of table-backed classes.
#include "database/table_cache.h"

#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// The generation word used until qel_table_installe_generation points elsewhere; it starts at 1.
u32 g_generation_locale = 1;
// Every read and bump of the generation goes through this pointer, so redirecting it moves the
// counter without touching any caller.
u32* g_generation = &g_generation_locale;

// The registry is one list indexed by bank number; each element is the list of the classes
// registered under that bank.
Value* registre() { return obj_atom(kObjListeTables); }

// A block Value is a long integer whose data is the allocator handle of the block, and at<> turns
// that handle into the header address.
RowCacheHeader* bloc_de(const Value* v) { return at<RowCacheHeader>(v->data); }
// The cells start right after the 8-byte header, because every block is allocated with
// sizeof(RowCacheHeader) as its prefix.
CelluleLien* cellules(RowCacheHeader* h) { return reinterpret_cast<CelluleLien*>(h + 1); }

// Empties every cell of the bank's current link blocks that holds a cached
// value: after the generation restarts, no stamp from before may match.
void vide_cellules(Value* liste) {
  liste = qel_arg(liste);
  for (u32 i = 0; i < qel_table_longueur(liste); ++i) {
    Value* b = qel_table_element(liste, i);
    // Rows that never got a block are not long integers and are skipped.
    if (b->tag != qel_tag_long) continue;
    RowCacheHeader* h = bloc_de(b);
    for (u32 k = 0; k < h->cellules; ++k) {
      CelluleLien& c = cellules(h)[k];
      // kCelluleLue also carries bit 29, so cells filled from a fetch are emptied as well; a cell
      // with status 0 already holds nothing.
      if (!(c.statut & kCelluleCachee)) continue;
      c.statut = 0;
      release_value(&c.valeur);
    }
  }
}

// The registry walker calls this for each (class, bank) when the generation wraps. A closed bank
// has no link blocks to empty, but its free-row list is reset to an empty list in both cases.
qel_res purge_banque(const Value* classe, i32 banque) {
  RowLocator loc;
  Value b = val_entier(banque);
  qel_res r = qel_table_localise_banque(classe, &b, &loc);
  if (r != qel_res_ok) return r;
  if (!loc.fermee) vide_cellules(loc.elements[kBanqueLiens]);
  release_value(&loc.d->lignes_libres);
  return qel_liste_vide(kCtxEngine, &loc.d->lignes_libres);
}

// Checks the block list, the row range and the element kind in that order, answering
// qel_res_mauvais_type, qel_res_hors_index and qel_res_mauvaise_sorte respectively.
qel_res bloc_de_ligne(const RowLocator* loc, Value* liste, RowCacheHeader** out) {
  liste = qel_arg(liste);
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= qel_table_longueur(liste))
    return qel_res_hors_index;
  Value* b = qel_table_element(liste, static_cast<u32>(loc->ligne));
  if (b->tag != qel_tag_long) return qel_res_mauvaise_sorte;
  *out = bloc_de(b);
  return qel_res_ok;
}

// A free bank reads as 0 and a negative bank number answers qel_res_hors_index, so the registry is
// only ever indexed from 0 up.
qel_res numero_banque(Value* banque, i32* b) {
  qel_res r = qel_entier_ou_zero(qel_arg(banque), b);
  if (r != qel_res_ok) return r;
  return *b < 0 ? qel_res_hors_index : qel_res_ok;
}

}  // namespace

void qel_table_installe_generation(u32* mot) {
  // A null word puts back this module's own word. Either way the counter restarts at 1.
  g_generation = mot ? mot : &g_generation_locale;
  *g_generation = 1;
}

u32 qel_table_generation() { return *g_generation; }

// kGenerationLimite is bit 27, so the counter runs 1 … 0x7FFFFFF and stays inside the 28-bit
// status mask. The bump that reaches 0x8000000 sets it back to 1, then purges every registered
// bank so that no old stamp can equal a reused generation.
qel_res qel_table_nouvelle_generation() {
  ++*g_generation;
  if (!(*g_generation & kGenerationLimite)) return qel_res_ok;
  *g_generation = 1;
  return qel_table_parcourt_registre(purge_banque);
}

qel_res qel_table_cree_bloc_liens(const TableDescriptor* d, Value* slot) {
  u32 bloc = 0;
  const i32 n = d->nb_liens;
  // The block holds n cells of 12 bytes behind an 8-byte header. With n = 0 it is only a header.
  qel_res r = block_alloc(&bloc, sizeof(CelluleLien), n, sizeof(RowCacheHeader));
  if (r != qel_res_ok) return r;
  RowCacheHeader* h = at<RowCacheHeader>(bloc);
  // self keeps the allocator handle so that qel_table_libere_blocs_liens can free the block from
  // its header alone.
  h->self = bloc;
  h->cellules = static_cast<u32>(n);
  // Status 0 has no cached bit, so a new cell never counts as a cached value.
  for (i32 k = 0; k < n; ++k) cellules(h)[k] = CelluleLien{0, kFreeValue};
  // Whatever the slot held is released before it takes the new block.
  release_value(slot);
  *slot = val_long(static_cast<i32>(bloc));
  return qel_res_ok;
}

qel_res qel_table_libere_blocs_liens(Value* liste) {
  Value* l = qel_arg(liste);
  for (u32 i = 0; i < qel_table_longueur(l); ++i) {
    Value* b = qel_table_element(l, i);
    if (b->tag != qel_tag_long) continue;
    RowCacheHeader* h = bloc_de(b);
    for (u32 k = 0; k < h->cellules; ++k) release_value(&cellules(h)[k].valeur);
    block_free(h->self);
    *b = kFreeValue;
  }
  release_value(l);
  return qel_res_ok;
}

qel_res qel_table_copie_blocs_liens(const Value* liste0, Value* out) {
  const Value* liste = qel_arg(const_cast<Value*>(liste0));
  // A free or other non-list Value has no blocks; it is copied as a plain Value.
  if (liste->tag != qel_tag_liste) return copy_into_free(liste, out);
  const u32 n = qel_table_longueur(liste);
  qel_res r = make_list(kCtxEngine, out, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    const Value* b = qel_table_element(liste, i);
    if (b->tag != qel_tag_long) continue;
    RowCacheHeader* h = bloc_de(b);
    u32 bloc = 0;
    r = block_alloc(&bloc, sizeof(CelluleLien), static_cast<i32>(h->cellules),
                    sizeof(RowCacheHeader));
    if (r != qel_res_ok) break;
    RowCacheHeader* copie = at<RowCacheHeader>(bloc);
    copie->self = bloc;
    copie->cellules = h->cellules;
    *qel_table_element(out, i) = val_long(static_cast<i32>(bloc));
    for (u32 k = 0; k < h->cellules; ++k) {
      // Each cell first gets a free Value, so after a failed copy the cells not yet copied can
      // still be released safely by the cleanup.
      cellules(copie)[k] = CelluleLien{cellules(h)[k].statut, kFreeValue};
      if (r == qel_res_ok) r = copy_into_free(&cellules(h)[k].valeur, &cellules(copie)[k].valeur);
    }
  }
  if (r != qel_res_ok) qel_table_libere_blocs_liens(out);
  return r;
}

qel_res qel_table_cellule_lien(const RowLocator* loc, i32 index, Value* liste, CelluleLien** out) {
  // Index -1 means the link has no cache cell.
  if (index < 0) return qel_res_mauvaise_sorte;
  RowCacheHeader* h = nullptr;
  qel_res r = bloc_de_ligne(loc, liste, &h);
  if (r != qel_res_ok) return r;
  if (static_cast<u32>(index) >= h->cellules) return qel_res_hors_index;
  *out = &cellules(h)[index];
  return qel_res_ok;
}

qel_res qel_table_cellule_lien_existante(const RowLocator* loc, i32 index, Value* liste,
                                         CelluleLien** out) {
  // A free list means no row has a block yet. The answer is echec, not an error, so callers can
  // treat it as "nothing cached".
  if (est_libre(*qel_arg(liste))) return qel_res_echec;
  return qel_table_cellule_lien(loc, index, liste, out);
}

qel_res qel_table_place_valeur(const RowLocator* loc, i32 colonnes, i32 index, Value* liste0,
                               Value** out) {
  if (index < 0) return qel_res_mauvaise_sorte;
  Value* liste = qel_arg(liste0);
  // The value list is made on first use with one free element per row of the bank's row list.
  if (est_libre(*liste)) {
    const Value* lignes = qel_arg(loc->elements[kBanqueLignes]);
    if (lignes->tag != qel_tag_liste) return qel_res_mauvais_type;
    qel_res r = make_list(kCtxEngine, liste, qel_table_longueur(lignes));
    if (r != qel_res_ok) return r;
  }
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= qel_table_longueur(liste))
    return qel_res_hors_index;
  Value* ligne = qel_table_element(liste, static_cast<u32>(loc->ligne));
  // A row's value list is made on its first write, with one free element per column.
  if (est_libre(*ligne)) {
    qel_res r = make_list(kCtxEngine, ligne, static_cast<u32>(colonnes));
    if (r != qel_res_ok) return r;
  }
  if (ligne->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (static_cast<u32>(index) >= qel_table_longueur(ligne)) return qel_res_hors_index;
  *out = qel_table_element(ligne, static_cast<u32>(index));
  return qel_res_ok;
}

qel_res qel_table_valeur_colonne(const RowLocator* loc, i32 index, Value* liste0, Value** out) {
  Value* liste = qel_arg(liste0);
  // Unlike qel_table_place_valeur, a free list or a free row is reported as qel_res_mauvaise_sorte
  // instead of being created.
  if (index < 0 || est_libre(*liste)) return qel_res_mauvaise_sorte;
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= qel_table_longueur(liste))
    return qel_res_hors_index;
  Value* ligne = qel_table_element(liste, static_cast<u32>(loc->ligne));
  if (est_libre(*ligne)) return qel_res_mauvaise_sorte;
  if (ligne->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (static_cast<u32>(index) >= qel_table_longueur(ligne)) return qel_res_hors_index;
  *out = qel_table_element(ligne, static_cast<u32>(index));
  return qel_res_ok;
}

qel_res qel_table_ecrit_valeur(qel_mot_contexte ctx, Value* valeur0, Value* slot) {
  Value* valeur = qel_arg(valeur0);
  const bool libre_v = est_libre(*valeur), libre_s = est_libre(*slot);
  // Writing free over free changes nothing and keeps the generation.
  if (libre_v && libre_s) return qel_res_ok;
  if (!libre_v && !libre_s) {
    u32 lie = 0;
    qel_res r = qel_compare_pour_unifier(ctx, valeur, slot, &lie);
    // A comparison that answers 1 with a zero flag leaves the slot and the generation as they are.
    // An echec answer goes on to overwrite, and any other code is returned.
    if (r == qel_res_ok && !lie) return qel_res_ok;
    if (r != qel_res_ok && r != qel_res_echec) return r;
  }
  // The bump comes before the store, so every cell stamped with an older generation is stale once
  // the row value changes.
  qel_res r = qel_table_nouvelle_generation();
  if (r != qel_res_ok) return r;
  release_value(slot);
  return copy_into_free(valeur, slot);
}

qel_res qel_table_enregistre_banque(const Value* classe, Value* banque) {
  i32 b = 0;
  qel_res r = numero_banque(banque, &b);
  if (r != qel_res_ok) return r;
  Value* reg = registre();
  if (est_libre(*reg)) {
    r = qel_liste_vide(kCtxEngine, reg);
    if (r != qel_res_ok) return r;
  }
  const u32 n = qel_table_longueur(reg);
  if (static_cast<u32>(b) >= n) {
    // The registry grows to b + 1 elements. For example, 2 elements and bank 4 grow by 3 to 5.
    r = qel_redimensionne_liste(reg, static_cast<i32>(static_cast<u32>(b) + 1 - n), 0);
    if (r != qel_res_ok) return r;
  }
  Value* e = qel_table_element(reg, static_cast<u32>(b));
  i32 index = 0;
  Value c = *classe;
  if (e->tag == qel_tag_liste) {
    r = qel_cherche_element_liste(kCtxEngine, e, &index, &c);
    // Only echec (not found) goes on to append. A found class answers 1 and is not added twice;
    // other codes are returned.
    if (r != qel_res_echec) return r;
  }
  return qel_ajoute_en_fin(e, &c);
}

qel_res qel_table_oublie_banque(const Value* classe, Value* banque) {
  i32 b = 0;
  qel_res r = numero_banque(banque, &b);
  if (r != qel_res_ok) return r;
  Value* reg = registre();
  // A bank never registered, or with no class list, has nothing to remove and answers 1.
  if (static_cast<u32>(b) >= qel_table_longueur(reg)) return qel_res_ok;
  Value* e = qel_table_element(reg, static_cast<u32>(b));
  if (e->tag != qel_tag_liste) return qel_res_ok;
  i32 index = 0;
  Value c = *classe;
  r = qel_cherche_element_liste(kCtxEngine, e, &index, &c);
  // A class that is not registered is not an error.
  if (r == qel_res_echec) return qel_res_ok;
  return r == qel_res_ok ? qel_efface_element_liste(e, index, 0) : r;
}

qel_res qel_table_parcourt_registre(qel_pas_banque_fn fn) {
  const Value* reg = registre();
  for (u32 b = 0; b < qel_table_longueur(reg); ++b) {
    const Value* e = qel_table_element(reg, b);
    // A bank number below the highest registered one may have no element
    // yet: it is passed over.
    for (u32 i = 0; i < qel_table_longueur(e); ++i) {
      // The walk stops at fn's first answer other than 1 and returns it.
      qel_res r = fn(qel_table_element(e, i), static_cast<i32>(b));
      if (r != qel_res_ok) return r;
    }
  }
  return qel_res_ok;
}
