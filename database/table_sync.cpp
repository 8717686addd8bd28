// Rows of table-backed classes written to their tables: the statement of
// each row chosen by its status (DELETE, INSERT or UPDATE, or the class's
// hook), the sub-rows and association rows of a deleted owner, and the
// savepoint that makes each call all or nothing on every connection.
#include "database/table_sync.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/trace.h"
#include "database/odbc.h"
#include "database/table_backend.h"
#include "database/table_cache.h"
#include "database/table_links.h"
#include "database/table_objects.h"
#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "engine/interp/call_object.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kSelLire = 9, kSelEcrire = 13, kSelEfface = 20;
constexpr i32 kUneCle = 1;
// Outcomes of one row.
constexpr i32 kRienEcrit = 0, kColonnesEcrites = 1, kLigneSupprimee = 2, kLigneInseree = 3;
// Bank elements a call may change, saved before it; the link blocks are
// saved as blocks of their own.
constexpr u32 kSauves[] = {kBanqueEtats, kBanqueLignes, kBanqueLues, kBanqueDrapeaux};
constexpr u32 kBlocs[] = {kBanqueLiens, kBanqueLiensEcrits};

// ---- The call's transaction ----

// One call of 2398 or 2574: a savepoint on every connection it writes to,
// and a copy of every bank it may change.
class Lot {
 public:
  explicit Lot(qel_mot_contexte ctx) : ctx_(ctx) {}
  Lot(const Lot&) = delete;
  Lot& operator=(const Lot&) = delete;
  ~Lot() {
    for (Copie& c : copies_) {
      for (Value& v : c.valeurs) release_value(&v);
      for (Value& b : c.blocs) qel_table_libere_blocs_liens(&b);
    }
  }
  // Saves the bank (once) and opens the savepoint on its connection.
  qel_res prend(const RowLocator& loc) {
    for (const Copie& c : copies_)
      if (c.classe.data == loc.classe.data && c.banque == loc.banque) return qel_res_ok;
    copies_.push_back(Copie{loc.classe, loc.banque, {}, {kFreeValue, kFreeValue}});
    for (u32 k : kSauves) {
      copies_.back().valeurs.push_back(kFreeValue);
      qel_res r = copy_into_free(qel_banque_element(loc, k), &copies_.back().valeurs.back());
      if (r != qel_res_ok) return r;
    }
    for (size_t i = 0; i < std::size(kBlocs); ++i) {
      qel_res r =
          qel_table_copie_blocs_liens(qel_banque_element(loc, kBlocs[i]), &copies_.back().blocs[i]);
      if (r != qel_res_ok) return r;
    }
    return loc.objets ? qel_res_ok : point(qel_banque_element(loc, kBanqueSelection));
  }
  // Success: the objects of deleted rows destroyed, the savepoints released.
  qel_res valide() {
    qel_res r = objets_.valide();
    if (r != qel_res_ok) return r;
    for (PointReprise& p : points_) {
      qel_res f = qel_sql_point_ferme(ctx_, &p, true);
      if (r == qel_res_ok) r = f;
    }
    return r;
  }
  // Failure: every connection back to its savepoint, every object and bank
  // to its copy.
  void annule() {
    for (PointReprise& p : points_) qel_sql_point_ferme(ctx_, &p, false);
    objets_.annule();
    for (Copie& c : copies_) {
      RowLocator loc;
      Value b = val_entier(c.banque);
      if (qel_table_localise_banque(&c.classe, &b, &loc) != qel_res_ok) continue;
      for (size_t i = 0; i < std::size(kSauves); ++i) {
        release_value(qel_banque_element(loc, kSauves[i]));
        *qel_banque_element(loc, kSauves[i]) = c.valeurs[i];
        c.valeurs[i] = kFreeValue;
      }
      for (size_t i = 0; i < std::size(kBlocs); ++i) {
        qel_table_libere_blocs_liens(qel_banque_element(loc, kBlocs[i]));
        *qel_banque_element(loc, kBlocs[i]) = c.blocs[i];
        c.blocs[i] = kFreeValue;
      }
    }
  }

 private:
  struct Copie {
    Value classe;
    i32 banque;
    std::vector<Value> valeurs;
    Value blocs[std::size(kBlocs)];
  };
  qel_res point(const Value* source) {
    if (source->tag != qel_tag_atome) return qel_res_ok;
    for (const PointReprise& p : points_)
      if (p.source.data == source->data) return qel_res_ok;
    points_.emplace_back();
    return qel_sql_point_ouvre(ctx_, source, &points_.back());
  }
  qel_mot_contexte ctx_;
  std::vector<Copie> copies_;
  std::vector<PointReprise> points_;
  ObjetsEcrits objets_;
};

// ---- Statements ----

qel_res appelle(qel_mot_contexte ctx, const Value& crochet, std::initializer_list<Value*> a) {
  std::vector<Value*> args(a);
  return qel_call_object_function(ctx, &crochet, static_cast<u32>(args.size()), args.data(),
                                  nullptr);
}

// A hook's statement text, run as it stands: `attendu` rows, or any count
// when attendu is negative.
qel_res execute_texte(qel_mot_contexte ctx, const RowLocator& loc, const Value& texte,
                      int64_t attendu) {
  const Value* t = qel_arg(const_cast<Value*>(&texte));
  if (t->tag != qel_tag_chaine) return qel_res_mauvais_type;
  int64_t n = 0;
  qel_res r = qel_sql_execute_compte(ctx, loc.elements[kBanqueSelection], string_text(*t), {}, &n);
  return r == qel_res_ok && attendu >= 0 && n != attendu ? qel_res_echec : r;
}

qel_res execute_instruction(qel_mot_contexte ctx, const RowLocator& loc, const RowStatement& s,
                            int64_t attendu) {
  int64_t n = 0;
  qel_res r = qel_sql_execute_ligne(ctx, &loc, s, &n);
  return r == qel_res_ok && attendu >= 0 && n != attendu ? qel_res_echec : r;
}

// The changed columns as the list hooks receive: their names.
qel_res liste_colonnes(qel_mot_contexte ctx, const RowLocator& loc, const std::vector<i32>& cols,
                       Value* out) {
  qel_res r = make_list(ctx, out, static_cast<u32>(cols.size()));
  for (size_t i = 0; r == qel_res_ok && i < cols.size(); ++i)
    *cell(list_block(*out)->cells[i]) = loc.d->colonnes[cols[i]].nom;
  return r;
}

// An object bank's row: its hook (class, instance, extra) or its mirrored
// object or pair deleted.
qel_res supprime_objet(qel_mot_contexte ctx, const RowLocator& loc, Value* instance, Value* extra) {
  const Value& crochet = loc.d->crochets[kCrochetObjetsSuppression];
  if (est_libre(crochet)) return qel_table_objet_detruit(ctx, &loc);
  Value classe = loc.classe;
  return appelle(ctx, crochet, {&classe, instance, extra});
}

// A delete touching no row is done: the row is gone either way.
qel_res supprime(qel_mot_contexte ctx, const RowLocator& loc, Value* instance, Value* extra) {
  if (loc.objets) return supprime_objet(ctx, loc, instance, extra);
  const Value& crochet = loc.d->crochets[kCrochetSqlSuppression];
  if (!est_libre(crochet)) {
    Value texte = kFreeValue, classe = loc.classe;
    qel_res r = appelle(ctx, crochet, {&classe, instance, extra, &texte});
    if (r == qel_res_ok) r = execute_texte(ctx, loc, texte, -1);
    release_value(&texte);
    return r;
  }
  RowStatement s;
  qel_res r = qel_sql_delete(&loc, &s);
  return r == qel_res_ok ? execute_instruction(ctx, loc, s, -1) : r;
}

// The object-bank hooks of inserts and updates answer 0 for a row written
// but not to be taken as refreshed: its change stays pending.
qel_res reponse_crochet_objets(qel_res r, bool* rafraichie) {
  if (r != qel_res_echec) return r;
  *rafraichie = false;
  return qel_res_ok;
}

// An object bank's new row: its hook (class, instance, columns, extra, key),
// whose key, when it gives one, goes to the first key column of a class fed
// by a sequence; or the pair made.
qel_res insere_objet(qel_mot_contexte ctx, RowLocator* loc, Value* instance, Value* extra,
                     const std::vector<i32>& cols, bool* rafraichie) {
  const Value& crochet = loc->d->crochets[kCrochetObjetsInsertion];
  if (est_libre(crochet)) return qel_table_objet_insere(ctx, loc);
  Value classe = loc->classe, noms = kFreeValue, cle = kFreeValue;
  qel_res r = liste_colonnes(ctx, *loc, cols, &noms);
  if (r == qel_res_ok)
    r = reponse_crochet_objets(appelle(ctx, crochet, {&classe, instance, &noms, extra, &cle}),
                               rafraichie);
  if (r == qel_res_ok && loc->d->sequence_auto && loc->d->nb_cles > 0 && !est_libre(*qel_arg(&cle)))
    r = qel_table_envoie(ctx, instance, &loc->d->colonnes[loc->d->cles[0]].nom, kSelEcrire, &cle);
  release_value(&noms);
  release_value(&cle);
  return r;
}

qel_res insere(qel_mot_contexte ctx, RowLocator* loc, Value* instance, Value* extra,
               const std::vector<i32>& cols, bool* rafraichie) {
  if (loc->objets) return insere_objet(ctx, loc, instance, extra, cols, rafraichie);
  const Value& crochet = loc->d->crochets[kCrochetSqlInsertion];
  if (!est_libre(crochet)) {
    Value texte = kFreeValue, classe = loc->classe, noms = kFreeValue;
    qel_res r = liste_colonnes(ctx, *loc, cols, &noms);
    if (r == qel_res_ok) r = appelle(ctx, crochet, {&classe, instance, &noms, extra, &texte});
    if (r == qel_res_ok) r = execute_texte(ctx, *loc, texte, 1);
    release_value(&texte);
    release_value(&noms);
    return r;
  }
  // A new row needs its whole key, unless the database makes it.
  const i32 premiere = loc->d->nb_cles > 0 ? loc->d->cles[0] : -1;
  const bool sequence = loc->d->sequence_auto && premiere >= 0;
  for (i32 j = sequence ? 1 : 0; j < loc->d->nb_cles; ++j) {
    Value* v = nullptr;
    if (qel_table_valeur_colonne(loc, loc->d->cles[j], loc->elements[kBanqueLignes], &v) !=
            qel_res_ok ||
        est_libre(*v))
      return qel_res_mauvaise_sorte;
  }
  RowStatement s;
  qel_res r = qel_sql_insere_colonnes(loc, cols, &s);
  if (r != qel_res_ok) return r;
  if (!sequence) return execute_instruction(ctx, *loc, s, 1);
  Value cle = kFreeValue;
  r = qel_sql_insere_avec_cle(ctx, loc, &s, premiere, &cle);
  if (r == qel_res_ok)
    r = qel_table_envoie(ctx, instance, &loc->d->colonnes[premiere].nom, kSelEcrire, &cle);
  release_value(&cle);
  return r;
}

// An object bank's changed row: its hook (class, instance, columns, extra)
// or the columns written to the mirrored object or pair.
qel_res met_a_jour_objet(qel_mot_contexte ctx, const RowLocator& loc, Value* instance, Value* extra,
                         const std::vector<i32>& cols, bool* rafraichie) {
  const Value& crochet = loc.d->crochets[kCrochetObjetsMiseAJour];
  if (est_libre(crochet)) return qel_table_objet_ecrit(ctx, &loc, cols);
  Value classe = loc.classe, noms = kFreeValue;
  qel_res r = liste_colonnes(ctx, loc, cols, &noms);
  if (r == qel_res_ok)
    r = reponse_crochet_objets(appelle(ctx, crochet, {&classe, instance, &noms, extra}),
                               rafraichie);
  release_value(&noms);
  return r;
}

// An update touching no row or several fails; an empty one runs nothing.
qel_res met_a_jour(qel_mot_contexte ctx, const RowLocator& loc, Value* instance, Value* extra,
                   const std::vector<i32>& cols, bool* rafraichie) {
  if (cols.empty()) return qel_res_ok;
  if (loc.objets) return met_a_jour_objet(ctx, loc, instance, extra, cols, rafraichie);
  const Value& crochet = loc.d->crochets[kCrochetSqlMiseAJour];
  if (!est_libre(crochet)) {
    Value texte = kFreeValue, classe = loc.classe, noms = kFreeValue;
    qel_res r = liste_colonnes(ctx, loc, cols, &noms);
    if (r == qel_res_ok) r = appelle(ctx, crochet, {&classe, instance, &noms, extra, &texte});
    if (r == qel_res_ok) r = execute_texte(ctx, loc, texte, 1);
    release_value(&texte);
    release_value(&noms);
    return r;
  }
  RowStatement s;
  qel_res r = qel_sql_update(&loc, cols, &s);
  return r == qel_res_ok ? execute_instruction(ctx, loc, s, 1) : r;
}

// ---- Rows that go with a deleted owner ----

// Rows of a loaded bank whose column equals the key are marked deleted: the
// database's rows were deleted in the same transaction.
void marque_effacees(qel_mot_contexte ctx, const RowLocator& loc, i32 colonne, const Value* cle) {
  const Value* lignes = qel_banque_element(loc, kBanqueLignes);
  for (u32 i = 0; i < qel_table_longueur(lignes); ++i) {
    const Value* ligne = qel_table_element(lignes, i);
    u32 lie = 0;
    if (static_cast<u32>(colonne) >= qel_table_longueur(ligne) ||
        qel_compare_pour_unifier(ctx, qel_table_element(ligne, static_cast<u32>(colonne)), cle,
                                 &lie) != qel_res_ok)
      continue;
    RowLocator l = loc;
    l.ligne = static_cast<i32>(i);
    qel_table_change_etat_ligne(&l, kLigneEffacee, kEtatRemplace);
  }
}

// Deletes by key the rows of another class whose column designates the
// owner, in the database and in the loaded bank. A class without table or
// column is passed over.
qel_res supprime_dependants(qel_mot_contexte ctx, Lot* lot, const RowLocator& owner,
                            const Value* classe, i32 colonne, const Value* cle) {
  RowLocator loc;
  Value banque = owner.banque_valeur;
  qel_res r = qel_table_localise_banque(classe, &banque, &loc);
  if (r != qel_res_ok || colonne < 0 || est_libre(*qel_arg(&loc.d->table)) ||
      est_libre(*qel_arg(&loc.d->colonnes[colonne].nom_sql)))
    return r == qel_res_mauvais_type ? qel_res_ok : r;
  if (!loc.fermee) {
    r = lot->prend(loc);
    if (r != qel_res_ok) return r;
    marque_effacees(ctx, loc, colonne, cle);
  }
  RowStatement s;
  std::string table, nom;
  const Value* source = owner.elements[kBanqueSelection];
  r = qel_sql_nom_table(ctx, source, loc.d->table, &table);
  if (r == qel_res_ok)
    r = qel_sql_nom_colonne(ctx, source, loc.d->table, loc.d->colonnes[colonne].nom_sql, &nom);
  if (r != qel_res_ok) return r;
  s.texte = "DELETE FROM " + table + " WHERE " + nom + "=?";
  s.valeurs.push_back(kFreeValue);
  r = copy_into_free(cle, &s.valeurs.back());
  int64_t n = 0;
  if (r == qel_res_ok)
    r = qel_sql_execute_compte(ctx, owner.elements[kBanqueSelection], s.texte, s.parametres(), &n);
  return r;
}

// A copy of the row's value of its first key column (current values); free
// for a class without key column.
qel_res premiere_cle(const RowLocator& loc, Value* out) {
  if (loc.d->nb_cles < 1) return qel_res_ok;
  Value* v = nullptr;
  qel_res r = qel_table_valeur_colonne(&loc, loc.d->cles[0], loc.elements[kBanqueLignes], &v);
  return r == qel_res_ok ? copy_into_free(qel_arg(v), out) : r;
}

// The sub-rows (first column, which holds the owner's first key) and
// association rows (the column of their link back) of the owner.
qel_res supprime_orphelins(qel_mot_contexte ctx, Lot* lot, const RowLocator& loc) {
  if (loc.objets) return qel_res_ok;
  Value cle = kFreeValue;
  qel_res r = premiere_cle(loc, &cle);
  if (r != qel_res_ok || est_libre(cle)) return qel_res_ok;
  for (i32 i = 0; r == qel_res_ok && i < loc.d->nb_liens; ++i) {
    const LinkRecord& l = loc.d->liens[i];
    if (l.sorte == kLienSousTable && l.sous_table) {
      const Value classe = at<SubTableRecord>(l.sous_table)->classe;
      r = supprime_dependants(ctx, lot, loc, &classe, 0, &cle);
    } else if (l.sorte == kLienDual && loc.d->nb_cles == kUneCle &&
               qel_table_longueur(qel_arg(const_cast<Value*>(&l.cible))) == 9) {
      const Value* c = qel_arg(const_cast<Value*>(&l.cible));
      const Value* classe = qel_table_element(c, 3);
      const TableDescriptor* d = qel_table_descripteur(classe);
      i32 colonne = -1;
      // The association class's link back to this class names the column.
      for (u32 e : {1u, 5u}) {
        i32 lien = -1;
        if (!d || qel_table_cherche_lien(d, qel_table_element(c, e), &lien) != qel_res_ok ||
            lien < 0)
          continue;
        const Value* cible = qel_arg(const_cast<Value*>(&d->liens[lien].cible));
        if (qel_table_longueur(cible) == 2 && qel_table_element(cible, 0)->data == loc.classe.data)
          qel_table_cherche_colonne(d, qel_table_element(cible, 1), &colonne);
      }
      r = supprime_dependants(ctx, lot, loc, classe, colonne, &cle);
    }
  }
  release_value(&cle);
  return r;
}

// ---- One row ----

qel_res ecrit_ligne(qel_mot_contexte ctx, Lot* lot, RowLocator* loc, Value* instance, Value* extra,
                    i32* issue, bool sous_ligne = false);

// ---- Sub-tables ----

// The owner's group values as a new sub-row takes them: [group, value] for
// each group of the owner's class whose column the owner has (free where it
// holds no value).
qel_res groupes_proprietaire(qel_mot_contexte ctx, const RowLocator& loc, Value* instance,
                             Value* out) {
  qel_res r = qel_liste_vide(ctx, out);
  for (i32 g = 0; r == qel_res_ok && g < loc.d->nb_groupes; ++g) {
    const GroupRecord& gr = loc.d->groupes[g];
    i32 k = -1;
    if (qel_table_cherche_colonne(loc.d, qel_arg(const_cast<Value*>(&gr.colonne)), &k) !=
            qel_res_ok ||
        k < 0)
      continue;
    Value v = kFreeValue, paire = kFreeValue;
    r = qel_table_envoie(ctx, instance, &gr.colonne, kSelLire, &v);
    if (r == qel_res_echec) r = qel_res_ok;
    if (r == qel_res_ok) r = qel_liste_2(ctx, &paire, &gr.nom, qel_arg(&v));
    if (r == qel_res_ok) r = qel_ajoute_en_fin(out, &paire);
    release_value(&v);
    release_value(&paire);
  }
  return r;
}

// One sub-row made in the sub-table bank: the owner's key in its first
// column, its position in the second when it has one, its values after;
// then inserted, whatever the sub-table's key count (the sub-rows of an
// owner share its key, so none is made in the table before its values are
// known).
qel_res insere_sous_ligne(qel_mot_contexte ctx, Lot* lot, const SubTableRecord& s, Value* banque,
                          Value* groupes, Value* cle, i32 position, const Value* valeurs) {
  Value classe = s.classe, inst = kFreeValue, extra = kFreeValue, pos = val_entier(position);
  qel_res r = qel_table_ajoute_ligne(ctx, &classe, banque, groupes, &inst);
  if (r == qel_res_ok) r = qel_table_ecrit_colonne(ctx, &inst, 0, cle);
  if (r == qel_res_ok && s.deuxieme_cle) r = qel_table_ecrit_colonne(ctx, &inst, 1, &pos);
  const i32 debut = 1 + s.deuxieme_cle;
  for (u32 j = 0; r == qel_res_ok && j < qel_table_longueur(valeurs); ++j)
    r = qel_table_ecrit_colonne(ctx, &inst, debut + static_cast<i32>(j),
                                qel_table_element(valeurs, j));
  RowLocator sl;
  if (r == qel_res_ok) r = qel_table_localise_instance(ctx, &inst, &sl);
  i32 issue = kRienEcrit;
  if (r == qel_res_ok) r = ecrit_ligne(ctx, lot, &sl, &inst, &extra, &issue, true);
  release_value(&inst);
  return r;
}

qel_res reecrit_sous_lignes(qel_mot_contexte ctx, Lot* lot, const RowLocator& loc, Value* instance,
                            const SubTableRecord& s, Value* cle, const Value* valeurs) {
  Value classe = s.classe, banque = loc.banque_valeur;
  RowLocator sous;
  qel_res r = qel_table_localise_banque(&classe, &banque, &sous);
  if (r == qel_res_ok && !sous.fermee) r = lot->prend(sous);
  if (r == qel_res_ok) r = supprime_dependants(ctx, lot, loc, &classe, 0, cle);
  if (r != qel_res_ok || est_libre(*valeurs)) return r;
  Value groupes = kFreeValue;
  r = groupes_proprietaire(ctx, loc, instance, &groupes);
  for (u32 p = 0; r == qel_res_ok && p < qel_table_longueur(valeurs); ++p)
    r = insere_sous_ligne(ctx, lot, s, &banque, &groupes, cle, static_cast<i32>(p),
                          qel_table_element(valeurs, p));
  release_value(&groupes);
  return r;
}

// On an object bank the values go whole into the slot of the mirrored object.
qel_res reecrit_objet(qel_mot_contexte ctx, const SubTableRecord& s, Value* cle,
                      const Value* valeurs) {
  Value libre = kFreeValue, v = *valeurs;
  // A slot that holds nothing yet has nothing to clear.
  qel_res r = qel_table_message_objet(ctx, cle, &s.slot, kSelEfface, &libre);
  if (r == qel_res_echec) r = qel_res_ok;
  if (r == qel_res_ok && !est_libre(v))
    r = qel_table_message_objet(ctx, cle, &s.slot, kSelEcrire, &v);
  return r;
}

// The sub-table pass of a written row: a cell [0, values] (written or
// cleared since the sub-rows were read) has the owner's sub-rows replaced by
// the values. The cell is then emptied: the next read gathers the sub-rows
// as written, and the next write finds nothing to do. Any other cell is left
// alone. 11 for a cell of another shape or an owner without key column.
qel_res passe_sous_table(qel_mot_contexte ctx, Lot* lot, const RowLocator& loc, const LinkRecord& l,
                         Value* instance, bool* change) {
  CelluleLien* c = nullptr;
  qel_res r = qel_table_cellule_lien_existante(&loc, l.index_cache, loc.elements[kBanqueLiens], &c);
  if (r != qel_res_ok || est_libre(*qel_arg(&c->valeur)))
    return r == qel_res_echec ? qel_res_ok : r;
  const Value* v = qel_arg(&c->valeur);
  if (v->tag != qel_tag_liste || qel_table_longueur(v) != 2) return qel_res_mauvaise_sorte;
  const Value* drapeau = qel_arg(qel_table_element(v, 0));
  if ((drapeau->tag != qel_tag_entier && drapeau->tag != qel_tag_long) ||
      drapeau->data != static_cast<u32>(kSousTableEcrite))
    return qel_res_ok;
  if (loc.d->nb_cles < 1) return qel_res_mauvaise_sorte;
  Value cle = kFreeValue, valeurs = kFreeValue;
  r = premiere_cle(loc, &cle);
  if (r == qel_res_ok) r = copy_into_free(qel_arg(qel_table_element(v, 1)), &valeurs);
  const SubTableRecord& s = *at<SubTableRecord>(l.sous_table);
  if (r == qel_res_ok)
    r = loc.objets ? reecrit_objet(ctx, s, &cle, &valeurs)
                   : reecrit_sous_lignes(ctx, lot, loc, instance, s, &cle, &valeurs);
  // The cell is found again: the sub-rows' writes may have moved the lists.
  RowLocator apres;
  if (r == qel_res_ok) r = qel_table_localise_instance(ctx, instance, &apres);
  if (r == qel_res_ok)
    r = qel_table_cellule_lien(&apres, l.index_cache, apres.elements[kBanqueLiens], &c);
  if (r == qel_res_ok) {
    release_value(&c->valeur);
    *change = true;
  }
  release_value(&cle);
  release_value(&valeurs);
  return r;
}

qel_res passe_sous_tables(qel_mot_contexte ctx, Lot* lot, const RowLocator& loc, Value* instance,
                          bool* change) {
  qel_res r = qel_res_ok;
  for (i32 i = 0; r == qel_res_ok && !loc.d->sans_sous_table && i < loc.d->nb_liens; ++i)
    if (loc.d->liens[i].sorte == kLienSousTable && loc.d->liens[i].sous_table)
      r = passe_sous_table(ctx, lot, loc, loc.d->liens[i], instance, change);
  return r;
}

// On an object bank the key columns name the object or pair, slot or not.
bool participe(const RowLocator& loc, const ColumnRecord& c) {
  if (loc.objets && c.cle) return true;
  return !est_libre(*qel_arg(const_cast<Value*>(loc.objets ? &c.slot_objet : &c.nom_sql)));
}

qel_res colonnes_changees(qel_mot_contexte ctx, const RowLocator& loc, std::vector<i32>* out,
                          u32* masque) {
  const Value* cur =
      qel_table_element(qel_banque_element(loc, kBanqueLignes), static_cast<u32>(loc.ligne));
  const Value* lues = qel_banque_element(loc, kBanqueLues);
  const Value* avant = static_cast<u32>(loc.ligne) < qel_table_longueur(lues)
                           ? qel_table_element(lues, static_cast<u32>(loc.ligne))
                           : nullptr;
  for (i32 k = 0; k < loc.d->nb_colonnes; ++k) {
    const ColumnRecord& c = loc.d->colonnes[k];
    if (!participe(loc, c) || static_cast<u32>(k) >= qel_table_longueur(cur)) continue;
    const Value* v = qel_table_element(cur, static_cast<u32>(k));
    bool change = !est_libre(*v);
    if (!(loc.statut & kLigneNouvelle)) {
      const Value* a = avant && static_cast<u32>(k) < qel_table_longueur(avant)
                           ? qel_table_element(avant, static_cast<u32>(k))
                           : &kFreeValue;
      if (est_libre(*v) || est_libre(*a)) {
        change = est_libre(*v) != est_libre(*a);
      } else {
        u32 lie = 0;
        qel_res r = qel_compare_pour_unifier(ctx, v, a, &lie);
        if (r != qel_res_ok && r != qel_res_echec) return r;
        change = r == qel_res_echec || lie;
      }
    }
    if (!change) continue;
    out->push_back(k);
    *masque |= static_cast<u32>(c.masque);
  }
  return qel_res_ok;
}

// The last written copy of the row becomes its current values.
qel_res copie_ecrite(const RowLocator& loc) {
  Value* lues = qel_banque_element(loc, kBanqueLues);
  const u32 ligne = static_cast<u32>(loc.ligne);
  const u32 avant = qel_table_longueur(lues);
  qel_res r = ligne >= avant ? qel_redimensionne_liste(lues, static_cast<i32>(ligne + 1 - avant), 0)
                             : qel_res_ok;
  if (r != qel_res_ok) return r;
  Value* dest = qel_table_element(lues, ligne);
  release_value(dest);
  return copy_into_free(qel_table_element(qel_banque_element(loc, kBanqueLignes), ligne), dest);
}

bool a_liens_ecrits(const TableDescriptor* d) {
  for (i32 i = 0; i < d->nb_liens; ++i)
    if (d->liens[i].sorte >= kLienValeur && d->liens[i].sorte <= kLienLong) return true;
  return false;
}

// The row's long values and sub-tables, after its columns: a long value
// needs the row in its table, and the sub-rows the owner's key as written.
qel_res ecrit_liens(qel_mot_contexte ctx, Lot* lot, RowLocator* loc, Value* instance, i32* issue) {
  if (!a_liens_ecrits(loc->d)) return qel_res_ok;
  bool change = false;
  qel_res r = qel_table_localise_instance(ctx, instance, loc);
  if (r == qel_res_ok) r = qel_table_ecrit_liens(ctx, loc, &change);
  if (r == qel_res_ok) r = qel_table_localise_instance(ctx, instance, loc);
  if (r == qel_res_ok) r = passe_sous_tables(ctx, lot, *loc, instance, &change);
  if (change && *issue == kRienEcrit) *issue = kColonnesEcrites;
  return r;
}

// Says which row was not written and the columns it was to write, so that a
// value its column cannot hold can be found (the row stays pending).
void trace_refus(const RowLocator& loc, const std::vector<i32>& cols, qel_res r) {
  std::string t = "row " + std::to_string(loc.ligne) + " of bank " + std::to_string(loc.banque) +
                  " of " + qel_table_texte(loc.classe) + " not written (" + std::to_string(r) +
                  "); its columns:";
  for (i32 k : cols) t += " " + qel_table_texte(loc.d->colonnes[k].nom);
  qel_trace_texte("table", t.c_str());
}

// A sub-row is inserted when it is new, whatever its class's key count.
qel_res ecrit_ligne(qel_mot_contexte ctx, Lot* lot, RowLocator* loc, Value* instance, Value* extra,
                    i32* issue, bool sous_ligne) {
  std::vector<i32> cols;
  u32 masque = 0;
  qel_res r = colonnes_changees(ctx, *loc, &cols, &masque);
  if (r != qel_res_ok) return r;
  const bool nouvelle = loc->statut & kLigneNouvelle;
  // A new row of a class whose rows are not made at their creation is
  // inserted even when all its columns are free.
  const bool insertion = nouvelle && (sous_ligne || loc->d->nb_cles != kUneCle);
  bool rafraichie = true;
  if (!cols.empty() || insertion) {
    r = insertion ? insere(ctx, loc, instance, extra, cols, &rafraichie)
                  : met_a_jour(ctx, *loc, instance, extra, cols, &rafraichie);
    if (r != qel_res_ok) {
      trace_refus(*loc, cols, r);
      return r;
    }
    *issue = kColonnesEcrites;
  }
  if (!cols.empty() || nouvelle) {
    r = qel_table_localise_instance(ctx, instance, loc);
    if (r == qel_res_ok && rafraichie) r = copie_ecrite(*loc);
    if (r == qel_res_ok) r = qel_table_drapeaux_ajoute(loc, masque);
    if (r == qel_res_ok && nouvelle) {
      r = qel_table_change_etat_ligne(loc, kLigneNouvelle, kEtatEfface);
      *issue = kLigneInseree;
    }
  }
  return r == qel_res_ok ? ecrit_liens(ctx, lot, loc, instance, issue) : r;
}

qel_res synchronise_ligne(qel_mot_contexte ctx, Lot* lot, Value* instance, Value* extra,
                          i32* issue) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok || !qel_ligne_situee(loc)) return r;
  if (loc.statut & kLigneAEffacer) {
    r = supprime_orphelins(ctx, lot, loc);
    if (r == qel_res_ok) r = qel_table_localise_instance(ctx, instance, &loc);
    if (r == qel_res_ok) r = supprime(ctx, loc, instance, extra);
    if (r == qel_res_ok) r = qel_table_change_etat_ligne(&loc, kLigneAEffacer, kEtatEfface);
    if (r == qel_res_ok) r = qel_table_drapeaux_ajoute(&loc, loc.d->masque);
    if (r == qel_res_ok) *issue = kLigneSupprimee;
    return r;
  }
  if (loc.statut & (kLigneAbandonnee | kLigneEffacee))
    return qel_table_change_etat_ligne(&loc, kLigneEffacee, kEtatRemplace);
  return ecrit_ligne(ctx, lot, &loc, instance, extra, issue);
}

qel_res synchronise_banque(qel_mot_contexte ctx, Lot* lot, Value* classe, Value* banque,
                           Value* extra, bool* ecrit) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok || loc.fermee) return r;
  r = lot->prend(loc);
  const u32 n = qel_table_longueur(qel_banque_element(loc, kBanqueLignes));
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value inst = kFreeValue;
    r = make_list(ctx, &inst, 3);
    if (r != qel_res_ok) break;
    *cell(list_block(inst)->cells[0]) = loc.classe;
    *cell(list_block(inst)->cells[1]) = loc.banque_valeur;
    *cell(list_block(inst)->cells[2]) = val_long(static_cast<i32>(i));
    i32 issue = kRienEcrit;
    r = synchronise_ligne(ctx, lot, &inst, extra, &issue);
    if (issue != kRienEcrit) *ecrit = true;
    release_value(&inst);
  }
  return r;
}

qel_res fin_lot(Lot* lot, qel_res r) {
  if (r == qel_res_ok) return lot->valide();
  lot->annule();
  return r;
}

// 2574's walk over the registry, with one call's transaction.
Lot* g_lot = nullptr;
qel_mot_contexte g_ctx = 0;

qel_res synchronise_enregistree(const Value* classe, i32 b) {
  Value c = *classe, banque = val_entier(b), extra = kFreeValue;
  bool ecrit = false;
  qel_res r = synchronise_banque(g_ctx, g_lot, &c, &banque, &extra, &ecrit);
  release_value(&extra);
  RowLocator loc;
  if (r == qel_res_ok && qel_table_localise_banque(&c, &banque, &loc) == qel_res_ok)
    qel_table_vide_lignes_libres(loc.d, b);
  return r;
}

qel_res annule_enregistree(const Value* classe, i32 b) {
  Value c = *classe, banque = val_entier(b);
  return qel_table_annule_banque(g_ctx, &c, &banque);
}

// ---- Rollback ----

// Copies the row's last written link cells into its current ones.
void reprend_cellules(const RowLocator& loc) {
  if (qel_banque_element(loc, kBanqueLiens)->tag != qel_tag_liste) return;
  for (i32 i = 0; i < loc.d->nb_liens; ++i) {
    CelluleLien *cur = nullptr, *ecrite = nullptr;
    const i32 idx = loc.d->liens[i].index_cache;
    if (qel_table_cellule_lien(&loc, idx, loc.elements[kBanqueLiens], &cur) != qel_res_ok ||
        qel_table_cellule_lien(&loc, idx, loc.elements[kBanqueLiensEcrits], &ecrite) != qel_res_ok)
      continue;
    cur->statut = ecrite->statut;
    release_value(&cur->valeur);
    copy_into_free(&ecrite->valeur, &cur->valeur);
  }
}

// Only rows that were inserted are deleted: those of one-key classes, made
// in the database at their creation; a failing delete leaves the row new.
qel_res annule_ligne(qel_mot_contexte ctx, Value* instance) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok || !qel_ligne_situee(loc)) return r;
  if (loc.statut & kLigneNouvelle) {
    if (loc.d->nb_cles == kUneCle && !(loc.statut & kLigneAbandonnee)) {
      Value extra = kFreeValue;
      r = supprime(ctx, loc, instance, &extra);
      release_value(&extra);
      if (r != qel_res_ok) return r;
    }
    return qel_table_change_etat_ligne(&loc, kLigneEffacee, kEtatRemplace);
  }
  if (loc.statut & kLigneAEffacer) r = qel_table_change_etat_ligne(&loc, 0, kEtatRemplace);
  if (r == qel_res_ok && !(loc.statut & kLigneEffacee)) {
    Value* cur =
        qel_table_element(qel_banque_element(loc, kBanqueLignes), static_cast<u32>(loc.ligne));
    const Value* lues = qel_banque_element(loc, kBanqueLues);
    if (static_cast<u32>(loc.ligne) < qel_table_longueur(lues)) {
      Value copie = kFreeValue;
      r = copy_into_free(qel_table_element(lues, static_cast<u32>(loc.ligne)), &copie);
      if (r == qel_res_ok) {
        release_value(cur);
        *cur = copie;
      }
    }
    reprend_cellules(loc);
  }
  return r;
}

}  // namespace

qel_res qel_table_drapeaux_ajoute(const RowLocator* loc, u32 bits) {
  Value* f = qel_banque_element(*loc, kBanqueDrapeaux);
  if (est_libre(*f)) *f = val_long(0);
  f->data |= bits;
  return qel_res_ok;
}

qel_res qel_table_synchronise_banque(qel_mot_contexte ctx, Value* classe, Value* banque,
                                     Value* extra, Value* ecrit) {
  Lot lot(ctx);
  bool fait = false;
  qel_res r = fin_lot(&lot, synchronise_banque(ctx, &lot, classe, banque, extra, &fait));
  if (r != qel_res_ok) return r;
  RowLocator loc;
  if (qel_table_localise_banque(classe, banque, &loc) == qel_res_ok && !loc.fermee)
    qel_table_vide_lignes_libres(loc.d, loc.banque);
  Value v = val_entier(fait ? 1 : 0);
  return qel_unifie_ref(ctx, &v, ecrit);
}

qel_res qel_table_synchronise_tout(qel_mot_contexte ctx) {
  Lot lot(ctx);
  g_lot = &lot;
  g_ctx = ctx;
  qel_res r = qel_table_parcourt_registre(synchronise_enregistree);
  g_lot = nullptr;
  return fin_lot(&lot, r);
}

qel_res qel_table_purge_tout(qel_mot_contexte ctx) {
  g_ctx = ctx;
  return qel_table_parcourt_registre(annule_enregistree);
}

qel_res qel_table_annule_banque(qel_mot_contexte ctx, Value* classe, Value* banque) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  const u32 n = loc.fermee ? 0 : qel_table_longueur(qel_banque_element(loc, kBanqueLignes));
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value inst = kFreeValue;
    r = make_list(ctx, &inst, 3);
    if (r != qel_res_ok) break;
    *cell(list_block(inst)->cells[0]) = loc.classe;
    *cell(list_block(inst)->cells[1]) = loc.banque_valeur;
    *cell(list_block(inst)->cells[2]) = val_long(static_cast<i32>(i));
    r = annule_ligne(ctx, &inst);
    release_value(&inst);
  }
  if (r == qel_res_ok) qel_table_vide_lignes_libres(loc.d, loc.banque);
  return r;
}
