// Rows of table-backed classes made, deleted and released: built-ins 2404,
// 2399, 2400 and 2497, instance destruction, and the per-bank free-row lists.
#include "database/table_rowops.h"

#include <initializer_list>
#include <string>

#include "base/trace.h"
#include "database/table_backend.h"
#include "database/table_cache.h"
#include "database/table_rows.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "engine/interp/call_object.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Selector passed to qel_table_envoie when a new instance gets a group value or its key written.
constexpr u32 kSelEcrire = 13;
// Status given when a row still marked new in a one-key class is deleted; that row's number also
// goes onto the bank's free-row list.
constexpr u32 kStatutNouvelleEffacee = kLigneNouvelle | kLigneEffacee | kLigneAEffacer;
// Status for a new row that is deleted in a class without exactly one key, and for any row that
// abandonne undoes.
constexpr u32 kStatutAbandonnee = kLigneNouvelle | kLigneEffacee | kLigneAbandonnee;
// Status for deleting a row that is not marked new.
constexpr u32 kStatutEffacee = kLigneEffacee | kLigneAEffacer;
// Only classes with exactly this many keys get keys made by the database or object bank, and only
// they reuse free rows.
constexpr i32 kUneCle = 1;

// Grows a list by one element (a free Value).
qel_res ajoute_element(Value* liste) {
  // A value that is not a list is refused rather than turned into one, so callers must make the
  // list first, as qel_table_lignes_libres does.
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  return qel_redimensionne_liste(liste, 1, 0);
}

// The group values, checked before any row is made: each a pair [group,
// value] of a group of the class. 10 otherwise.
qel_res verifie_groupes(const TableDescriptor* d, const Value* groupes) {
  // A groups argument that is not a list, a free one for example, stands for no groups and passes.
  if (groupes->tag != qel_tag_liste) return qel_res_ok;
  for (u32 i = 0; i < qel_table_longueur(groupes); ++i) {
    const Value* g = qel_table_element(groupes, i);
    // Each element must be a list of exactly two elements: the group, then its value.
    if (g->tag != qel_tag_liste || qel_table_longueur(g) != 2) return qel_res_mauvais_type;
    i32 k = -1;
    // A lookup error and a group the class does not have both give the same code.
    if (qel_table_cherche_groupe(d, qel_table_element(g, 0), &k) != qel_res_ok || k < 0)
      return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// Writes each group's value into the new instance by sending kSelEcrire to the group's column, and
// stops at the first failing send. It relies on verifie_groupes having already accepted every
// group, so the lookup's code is not checked and k always names a group.
qel_res ecrit_groupes(qel_mot_contexte ctx, const TableDescriptor* d, const Value* groupes,
                      Value* instance) {
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(groupes); ++i) {
    const Value* g = qel_table_element(groupes, i);
    i32 k = -1;
    qel_table_cherche_groupe(d, qel_table_element(g, 0), &k);
    // A group whose column value is free has nothing to write to and is skipped.
    if (est_libre(*qel_arg(const_cast<Value*>(&d->groupes[k].colonne)))) continue;
    r = qel_table_envoie(ctx, instance, &d->groupes[k].colonne, kSelEcrire,
                         qel_table_element(g, 1));
  }
  return r;
}

// Builds the list [class, bank value, row number] as the instance, unifies it with out, and then
// releases the local list whatever the unification gave.
qel_res fait_instance(qel_mot_contexte ctx, const RowLocator& loc, i32 ligne, Value* out) {
  Value inst = kFreeValue;
  qel_res r = make_list(ctx, &inst, 3);
  if (r != qel_res_ok) return r;
  *cell(list_block(inst)->cells[0]) = loc.classe;
  *cell(list_block(inst)->cells[1]) = loc.banque_valeur;
  *cell(list_block(inst)->cells[2]) = val_long(ligne);
  r = qel_unifie_ref(ctx, &inst, out);
  release_value(&inst);
  return r;
}

// Appends a row of free values with status 1 (and its link blocks).
qel_res ajoute_ligne(const RowLocator& loc) {
  // The read bank and the rows bank each grow by one element, and that element becomes a list with
  // one cell per column.
  qel_res r = qel_res_ok;
  for (u32 k : {kBanqueLues, kBanqueLignes}) {
    Value* liste = qel_banque_element(loc, k);
    if (r == qel_res_ok) r = ajoute_element(liste);
    if (r == qel_res_ok)
      r = make_list(kCtxEngine, qel_table_element(liste, qel_table_longueur(liste) - 1),
                    static_cast<u32>(loc.d->nb_colonnes));
  }
  // Link banks that are not lists are skipped; those that are lists get a fresh link block for the
  // new row.
  for (u32 k : {kBanqueLiens, kBanqueLiensEcrits}) {
    Value* liste = qel_banque_element(loc, k);
    if (r != qel_res_ok || liste->tag != qel_tag_liste) continue;
    r = ajoute_element(liste);
    if (r == qel_res_ok)
      r = qel_table_cree_bloc_liens(loc.d, qel_table_element(liste, qel_table_longueur(liste) - 1));
  }
  // The status bank grows last, so a failure earlier leaves its length unchanged. Callers undo a
  // row only when its number is below that length, so a half-built row is never marked.
  Value* etats = qel_banque_element(loc, kBanqueEtats);
  if (r == qel_res_ok) r = ajoute_element(etats);
  if (r == qel_res_ok) *qel_table_element(etats, qel_table_longueur(etats) - 1) = val_entier(1);
  return r;
}

// A reused row: its cells emptied, its values released but its key.
void reprend_ligne(const RowLocator& loc) {
  // Every link cell of the reused row in both link banks is reset to status 0 and has its value
  // released. A cell that cannot be found is skipped.
  for (u32 k : {kBanqueLiens, kBanqueLiensEcrits}) {
    if (qel_banque_element(loc, k)->tag != qel_tag_liste) continue;
    for (i32 i = 0; i < loc.d->nb_liens; ++i) {
      CelluleLien* c = nullptr;
      if (qel_table_cellule_lien(&loc, loc.d->liens[i].index_cache, loc.elements[k], &c) !=
          qel_res_ok)
        continue;
      c->statut = 0;
      release_value(&c->valeur);
    }
  }
  // Every column value of the row is released except the first key column, so the reused row keeps
  // the key it was given. Columns beyond the row's length are skipped.
  const Value* ligne =
      qel_table_element(qel_banque_element(loc, kBanqueLignes), static_cast<u32>(loc.ligne));
  for (i32 k = 0; k < loc.d->nb_colonnes; ++k)
    if (k != loc.d->cles[0] && static_cast<u32>(k) < qel_table_longueur(ligne))
      release_value(qel_table_element(ligne, static_cast<u32>(k)));
}

// 1 when the bank can take one more row; 12 (traced, naming the class and
// the bank) when it holds as many rows as a list can.
qel_res place_pour_ligne(const RowLocator& loc) {
  if (qel_table_longueur(qel_banque_element(loc, kBanqueLignes)) < kListGrowMax) return qel_res_ok;
  qel_trace_texte("table", ("bank " + std::to_string(loc.banque) + " of " +
                            qel_table_texte(loc.classe) + " holds " + std::to_string(kListGrowMax) +
                            " rows, the most a bank holds: no row is made")
                               .c_str());
  return qel_res_memoire;
}

// The key of a new row of a one-key class: made by the database (SQL bank)
// or a new mirrored object (object bank). 13 when the class has an insert
// hook for the bank's kind.
qel_res nouvelle_cle(qel_mot_contexte ctx, const RowLocator& loc, Value* cle) {
  // SQL bank: the row is inserted with no column values, and the database fills in the key column.
  if (!loc.objets) {
    if (!est_libre(loc.d->crochets[kCrochetSqlInsertion])) return qel_res_indisponible_13;
    // A refused insert is undone alone: the message's other work stays.
    RowStatement s;
    PointReprise p;
    // The statement is prepared before the recovery point is opened on the selection bank, so a
    // failed prepare opens nothing.
    qel_res r = qel_sql_insere_colonnes(&loc, {}, &s);
    if (r == qel_res_ok) r = qel_sql_point_ouvre(ctx, loc.elements[kBanqueSelection], &p);
    if (r == qel_res_ok) r = qel_sql_insere_avec_cle(ctx, &loc, &s, loc.d->cles[0], cle);
    // The point is always closed, and kept only on success. The close's code is returned only when
    // the insert worked; otherwise the insert's failure is returned.
    const qel_res f = qel_sql_point_ferme(ctx, &p, r == qel_res_ok);
    return r == qel_res_ok ? f : r;
  }
  // Object bank: the new object's name becomes the key. The other output of qel_table_nouvel_objet
  // is not used.
  if (!est_libre(loc.d->crochets[kCrochetObjetsInsertion])) return qel_res_indisponible_13;
  Value ignore = kFreeValue;
  return qel_table_nouvel_objet(ctx, &loc, &ignore, cle);
}

// Undoes the rows a failing creation made: the database's row deleted by its
// key, or the object made for it destroyed; the row discarded.
void abandonne(qel_mot_contexte ctx, RowLocator* loc, bool inseree, const Value* cle) {
  // The object made for the row is destroyed, with its name as the key.
  if (inseree && loc->objets) qel_detruit_objet(cle, 1, 1);
  // On an SQL bank a delete is run for the row. Its codes and its row count are ignored, so the
  // row's status still changes.
  if (inseree && !loc->objets) {
    RowStatement s;
    int64_t n = 0;
    if (qel_sql_delete(loc, &s) == qel_res_ok) qel_sql_execute_ligne(ctx, loc, s, &n);
  }
  // The row is marked abandoned whether or not the database row or the object was undone.
  qel_table_change_etat_ligne(loc, kStatutAbandonnee, kEtatRemplace);
}

// Appends the row's number to its bank's free-row list, which acts as a stack. For example,
// freeing row 7 when the list is [2, 5] gives [2, 5, 7], and the next prend_libre returns 7.
// Returns qel_res_memoire when the list cannot be made.
qel_res pousse_libre(const RowLocator& loc) {
  Value* l = qel_table_lignes_libres(&loc);
  if (!l) return qel_res_memoire;
  qel_res r = ajoute_element(l);
  if (r == qel_res_ok) *qel_table_element(l, qel_table_longueur(l) - 1) = val_entier(loc.ligne);
  return r;
}

// The last free row of the bank, taken from its list; -1 when none.
i32 prend_libre(const RowLocator& loc) {
  Value* l = qel_table_lignes_libres(&loc);
  const u32 n = l ? qel_table_longueur(l) : 0;
  if (n == 0) return -1;
  const i32 ligne = static_cast<i16>(qel_table_element(l, n - 1)->data);
  // The taken number is removed, so no row is handed out twice.
  qel_redimensionne_liste(l, -1, 0);
  return ligne;
}

// Declared first because libere_sous_tables and libere_banque call each other.
void libere_banque(qel_mot_contexte ctx, Value* classe, Value* banque);

// For each sub-table link that has a record, releases the bank with the same bank value in the
// sub-table's class. Nesting is followed through libere_banque. Classes flagged sans_sous_table
// skip the scan.
void libere_sous_tables(qel_mot_contexte ctx, const TableDescriptor* d, Value* banque) {
  if (d->sans_sous_table) return;
  for (i32 i = 0; i < d->nb_liens; ++i) {
    if (d->liens[i].sorte != kLienSousTable || !d->liens[i].sous_table) continue;
    Value sous = at<SubTableRecord>(d->liens[i].sous_table)->classe;
    libere_banque(ctx, &sous, banque);
  }
}

// A bank that cannot be located is left alone. Sub-tables are released first, while the link list
// of this class is still readable, then the bank's elements, its link blocks and its free-row
// list.
void libere_banque(qel_mot_contexte ctx, Value* classe, Value* banque) {
  RowLocator loc;
  if (qel_table_localise_banque(classe, banque, &loc) != qel_res_ok) return;
  libere_sous_tables(ctx, loc.d, banque);
  for (u32 k :
       {kBanqueSelection, kBanqueEtats, kBanqueLignes, kBanqueLues, kBanqueMemo, kBanqueDrapeaux})
    release_value(qel_banque_element(loc, k));
  qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiens));
  qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiensEcrits));
  // The bank's free-row numbers are dropped with its rows, so a later bank with the same number
  // never reuses them.
  qel_table_vide_lignes_libres(loc.d, loc.banque);
  // The bank is forgotten last, since this takes the locator's bank value, which the earlier steps
  // still use.
  qel_table_oublie_banque(classe, &loc.banque_valeur);
}

}  // namespace

// The descriptor holds one free-row list per bank, indexed by bank number. A whole that is not a
// list is replaced by an empty list, and it is grown so the bank's index exists. For example, a
// length of 1 and bank 3 means growing by 3 to length 4. Returns null when any step fails.
Value* qel_table_lignes_libres(const RowLocator* loc) {
  Value* toutes = &loc->d->lignes_libres;
  if (toutes->tag != qel_tag_liste) {
    release_value(toutes);
    if (qel_liste_vide(kCtxEngine, toutes) != qel_res_ok) return nullptr;
  }
  const u32 avant = qel_table_longueur(toutes);
  const u32 b = static_cast<u32>(loc->banque);
  if (b >= avant &&
      qel_redimensionne_liste(toutes, static_cast<i32>(b + 1 - avant), 0) != qel_res_ok)
    return nullptr;
  Value* l = qel_table_element(toutes, b);
  // The bank's own entry is turned into an empty list when it is not already a list.
  if (l->tag != qel_tag_liste && qel_liste_vide(kCtxEngine, l) != qel_res_ok) return nullptr;
  return l;
}

void qel_table_vide_lignes_libres(TableDescriptor* d, i32 b) {
  Value* toutes = &d->lignes_libres;
  // A negative bank, or a whole that is not a list, resets every bank's list at once.
  if (b < 0 || toutes->tag != qel_tag_liste) {
    release_value(toutes);
    qel_liste_vide(kCtxEngine, toutes);
    return;
  }
  // Only bank b's entry is released. A bank past the list's end has nothing to release.
  if (static_cast<u32>(b) < qel_table_longueur(toutes))
    release_value(qel_table_element(toutes, static_cast<u32>(b)));
}

// A free memo becomes an empty list even when the row is then refused. The memo is grown so the
// row's index exists: with length 2 and row 5 it grows by 4, to length 6.
qel_res qel_table_entree_memo(const RowLocator* loc, Value** out) {
  Value* memo = qel_banque_element(*loc, kBanqueMemo);
  if (est_libre(*memo) && qel_liste_vide(kCtxEngine, memo) != qel_res_ok) return qel_res_memoire;
  if (loc->ligne < 0) return qel_res_hors_index;
  const u32 avant = qel_table_longueur(memo);
  const u32 ligne = static_cast<u32>(loc->ligne);
  if (ligne >= avant) {
    qel_res r = qel_redimensionne_liste(memo, static_cast<i32>(ligne + 1 - avant), 0);
    if (r != qel_res_ok) return r;
  }
  *out = qel_table_element(memo, ligne);
  return qel_res_ok;
}

// The open bank a new row goes into, with the group values it is given
// checked: 0 for a closed bank.
qel_res banque_pour_ligne(Value* classe, Value* banque, const Value* groupes, RowLocator* loc) {
  qel_res r = qel_table_localise_banque(classe, banque, loc);
  if (r != qel_res_ok) return r;
  // A closed bank takes no row and fails.
  if (loc->fermee) return qel_res_echec;
  return verifie_groupes(loc->d, groupes);
}

qel_res qel_sql_cree_ligne(qel_mot_contexte ctx, Value* classe, Value* banque, Value* groupes0,
                           Value* instance) {
  RowLocator loc;
  const Value* groupes = qel_arg(groupes0);
  qel_res r = banque_pour_ligne(classe, banque, groupes, &loc);
  if (r != qel_res_ok) return r;
  // Only one-key classes take rows from the free list or have their key made here.
  const bool une_cle = loc.d->nb_cles == kUneCle;
  const i32 reprise = une_cle ? prend_libre(loc) : -1;
  Value cle = kFreeValue;
  bool inseree = false;
  // A reused row keeps its old key, so nothing is inserted, inseree stays false, and the row is
  // simply marked new again.
  if (reprise >= 0) {
    loc.ligne = reprise;
    reprend_ligne(loc);
    r = qel_table_change_etat_ligne(&loc, kLigneNouvelle, kEtatRemplace);
  } else {
    // A full bank is refused before the database makes a row for it: the
    // row would stay in the table with no instance to name it.
    r = place_pour_ligne(loc);
    // The key comes first: a refused insert or a hook (13) leaves no row.
    if (une_cle && r == qel_res_ok) r = nouvelle_cle(ctx, loc, &cle);
    // inseree is true only when a key was made. It tells abandonne to undo that database row or
    // object.
    inseree = une_cle && r == qel_res_ok;
    // The new row's number is the rows bank's length before it grows; 4 rows give row 4. It is set
    // even after a failure, so the undo check below can compare it with the status length.
    loc.ligne = static_cast<i32>(qel_table_longueur(qel_banque_element(loc, kBanqueLignes)));
    if (r == qel_res_ok) r = ajoute_ligne(loc);
  }
  // The locator now names the row by number, which is what fait_instance and the later sends
  // expect.
  loc.etat = kEtatNumero;
  Value inst = kFreeValue;
  if (r == qel_res_ok) r = fait_instance(ctx, loc, loc.ligne, &inst);
  if (r == qel_res_ok && inseree) {
    // The key is written into the instance through the key column's name.
    r = qel_table_envoie(ctx, &inst, &loc.d->colonnes[loc.d->cles[0]].nom, kSelEcrire, &cle);
    // The database made this row with that key: it is its last written copy.
    Value* lue = nullptr;
    if (r == qel_res_ok && qel_table_place_valeur(&loc, loc.d->nb_colonnes, loc.d->cles[0],
                                                  loc.elements[kBanqueLues], &lue) == qel_res_ok) {
      release_value(lue);
      copy_into_free(qel_arg(&cle), lue);
    }
    // The row's flags get the class's masque added.
    if (r == qel_res_ok) r = qel_table_drapeaux_ajoute(&loc, loc.d->masque);
  }
  if (r == qel_res_ok) r = ecrit_groupes(ctx, loc.d, groupes, &inst);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &inst, instance);
  // A row is undone only when it has a status entry. This holds for a reused row, and for a new
  // one once ajoute_ligne has grown the status bank.
  if (r != qel_res_ok && loc.ligne >= 0 &&
      static_cast<u32>(loc.ligne) < qel_table_longueur(qel_banque_element(loc, kBanqueEtats)))
    abandonne(ctx, &loc, inseree, &cle);
  // Both locals are released on every path. The caller's instance holds whatever unification put
  // there.
  release_value(&inst);
  release_value(&cle);
  return r;
}

// Follows the steps of qel_sql_cree_ligne without free rows, keys or inserts. The row number is
// fixed first, and the size check runs before anything grows.
qel_res qel_table_ajoute_ligne(qel_mot_contexte ctx, Value* classe, Value* banque, Value* groupes0,
                               Value* instance) {
  RowLocator loc;
  const Value* groupes = qel_arg(groupes0);
  qel_res r = banque_pour_ligne(classe, banque, groupes, &loc);
  if (r != qel_res_ok) return r;
  loc.ligne = static_cast<i32>(qel_table_longueur(qel_banque_element(loc, kBanqueLignes)));
  loc.etat = kEtatNumero;
  r = place_pour_ligne(loc);
  if (r != qel_res_ok) return r;
  r = ajoute_ligne(loc);
  Value inst = kFreeValue;
  if (r == qel_res_ok) r = fait_instance(ctx, loc, loc.ligne, &inst);
  if (r == qel_res_ok) r = ecrit_groupes(ctx, loc.d, groupes, &inst);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &inst, instance);
  // No key was made here, so abandonne only marks the row.
  if (r != qel_res_ok &&
      static_cast<u32>(loc.ligne) < qel_table_longueur(qel_banque_element(loc, kBanqueEtats)))
    abandonne(ctx, &loc, false, nullptr);
  release_value(&inst);
  return r;
}

qel_res qel_table_supprime_ligne(qel_mot_contexte ctx, Value* instance) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  // An instance that names no row fails.
  if (!qel_ligne_situee(loc)) return qel_res_echec;
  // A row already deleted succeeds at once, without triggers or a new generation.
  if (loc.statut & kLigneEffacee) return qel_res_ok;
  // Each column's triggers run before the status changes. The first failure stops the deletion and
  // leaves the row untouched.
  for (i32 k = 0; r == qel_res_ok && k < loc.d->nb_colonnes; ++k)
    r = qel_table_declencheurs_colonne(ctx, &loc, k, instance);
  if (r != qel_res_ok) return r;
  u32 statut = kStatutEffacee;
  // A row still marked new keeps kLigneNouvelle in its status. In a one-key class its number is
  // also pushed for reuse by qel_sql_cree_ligne.
  if (loc.statut & kLigneNouvelle) {
    statut = loc.d->nb_cles == kUneCle ? kStatutNouvelleEffacee : kStatutAbandonnee;
    if (loc.d->nb_cles == kUneCle) r = pousse_libre(loc);
  }
  if (r == qel_res_ok) r = qel_table_change_etat_ligne(&loc, statut, kEtatRemplace);
  // Success starts a new generation, and its code becomes the result.
  return r == qel_res_ok ? qel_table_nouvelle_generation() : r;
}

qel_res qel_table_libere_banque(qel_mot_contexte ctx, Value* classe, Value* banque) {
  // Always succeeds: a bank that cannot be located is simply left alone.
  libere_banque(ctx, classe, banque);
  return qel_res_ok;
}

qel_res qel_table_cellule_ligne(qel_mot_contexte ctx, Value* instance, Value* valeur0) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  if (!qel_ligne_situee(loc)) return qel_res_echec;
  Value* entree = nullptr;
  r = qel_table_entree_memo(&loc, &entree);
  if (r != qel_res_ok) return r;
  // The previous memo is released before the entry is either left cleared or given a copy.
  release_value(entree);
  const Value* valeur = qel_arg(valeur0);
  return est_libre(*valeur) ? qel_res_ok : copy_into_free(valeur, entree);
}

qel_res qel_table_detruit_instance(qel_mot_contexte ctx, Value* instance) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  // An instance with no row, or one already destroyed or deleted, succeeds without doing anything.
  if (!qel_ligne_situee(loc) || (loc.statut & (kLigneDetruite | kLigneEffacee))) return qel_res_ok;
  const Value crochet = loc.d->crochets[kCrochetDestruction];
  // Without a destroy hook, destruction is the plain deletion.
  if (est_libre(crochet)) return qel_table_supprime_ligne(ctx, instance);
  // The row is marked destroyed before the hook runs, so a destroy of the same instance made from
  // inside the hook stops at the check above.
  r = qel_table_change_etat_ligne(&loc, kLigneDetruite, kEtatPositionne);
  Value* args[1] = {instance};
  if (r == qel_res_ok) r = qel_call_object_function(ctx, &crochet, 1, args, nullptr);
  // A hook that fails with qel_res_echec does not stop the destruction.
  if (r == qel_res_echec) r = qel_res_ok;
  // The instance is located again so the status read is the one after the hook. If the hook
  // deleted the row, nothing more is done.
  if (r == qel_res_ok) r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok || (loc.statut & kLigneEffacee)) return r;
  return qel_table_supprime_ligne(ctx, instance);
}
