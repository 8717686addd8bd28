// Row queries of table-backed classes (built-ins 2401-2403, 2405, 2406, the
// knowledge base's instance test and instance list) and the small built-ins
// 113, 2478, 2571 and 2426.
#include "database/table_rows.h"

#include <string>

#include "database/table_records.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"

namespace {

// State atoms of built-in 2403.
constexpr u32 kEtatParCle = 325, kEtatLigne = 326, kEtatAucune = 164;
// Type atoms of columns, by type number.
constexpr u32 kAtomesTypes[] = {48, 43, 45, 46, 47};
// Number of entries in kAtomesTypes; a column type number at or above it is refused.
constexpr u32 kTypes = 5;

// True when v is an atom whose data equals that of the atom in the given object-atom cell.
bool est(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && v->data == obj_atom(cellule)->data;
}

// A row counts as live when it was found by number or by a found key and is not deleted.
bool vivante(const RowLocator& loc) {
  return (loc.etat == kEtatNumero || loc.etat == kEtatCleTrouvee) && !(loc.statut & kLigneEffacee);
}

// [class, bank, row] built with the given row Value.
qel_res instance(qel_mot_contexte ctx, const RowLocator& loc, const Value* ligne, Value* out) {
  Value v = kFreeValue;
  qel_res r = qel_liste_3(ctx, &v, &loc.classe, &loc.banque_valeur, ligne);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &v, out);
  release_value(&v);
  return r;
}

// The atom is copied into a local, so unification never gets the stored cell itself.
qel_res unifie_atome(qel_mot_contexte ctx, u32 cellule, Value* out) {
  Value a = *obj_atom(cellule);
  return qel_unifie_ref(ctx, &a, out);
}

// Instance bound: reports how it names its row, along with its keys, class and bank. A deleted row
// that was found fails.
qel_res etat_lie(qel_mot_contexte ctx, Value* classe, Value* banque, Value* cles, Value* etat,
                 Value* inst) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, inst, &loc);
  if (r != qel_res_ok) return r;
  if ((loc.etat == kEtatNumero || loc.etat == kEtatCleTrouvee) && (loc.statut & kLigneEffacee))
    return qel_res_echec;
  // An instance located by key, found or not, gives its own keys and the by-key state.
  if (loc.etat == kEtatCleAbsente || loc.etat == kEtatCleTrouvee) {
    r = qel_unifie_ref(ctx, loc.cles, cles);
    if (r == qel_res_ok) r = unifie_atome(ctx, kEtatParCle, etat);
  } else if (loc.etat == kEtatNumero) {
    Value k = kFreeValue;
    if (qel_table_cles_ligne(ctx, &loc, &k) == qel_res_ok) {
      r = qel_unifie_ref(ctx, &k, cles);
      if (r == qel_res_ok) r = unifie_atome(ctx, kEtatParCle, etat);
    } else {
      r = unifie_atome(ctx, kEtatLigne, etat);
    }
    release_value(&k);
  } else {
    r = unifie_atome(ctx, kEtatAucune, etat);
  }
  // Class and bank are unified last, only after the keys and the state have matched.
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &loc.classe, classe);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &loc.banque_valeur, banque);
  return r;
}

// Instance free: builds it from the class, the bank, the keys and the requested state.
qel_res etat_libre(qel_mot_contexte ctx, Value* classe, Value* banque, Value* cles, Value* etat0,
                   Value* inst) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  const Value* etat = qel_arg(etat0);
  // A state that is not an atom, a free one for example, succeeds and leaves the instance unbound.
  if (etat->tag != qel_tag_atome) return qel_res_ok;
  // The by-key state builds [class, bank, keys] straight away, without checking that such a row
  // exists.
  if (est(etat, kEtatParCle)) return instance(ctx, loc, qel_arg(cles), inst);
  if (!est(etat, kEtatLigne)) return qel_res_mauvais_type;
  // The row state looks the keys up; a key not found fails, and a found one gives the instance
  // with the row's number.
  loc.cles = qel_arg(cles);
  r = qel_table_cherche_ligne(ctx, &loc);
  if (r != qel_res_ok) return r;
  if (loc.etat != kEtatCleTrouvee) return qel_res_echec;
  Value n = val_entier(loc.ligne);
  return instance(ctx, loc, &n, inst);
}

qel_res selection(qel_mot_contexte ctx, const RowLocator& loc, Value* out) {
  // A closed bank has no selection and fails.
  if (loc.fermee) return qel_res_echec;
  return qel_unifie_ref(ctx, qel_arg(loc.elements[kBanqueSelection]), out);
}

// The candidate name prefix+n in the namespace.
qel_res candidat(const std::string& prefixe, u32 n, i32 genre, Value* out) {
  const std::string t = prefixe + std::to_string(n);
  if (t.size() > kMaxAtomName) return qel_res_trop_long;
  char stocke[kAtomNameBuffer];
  // The first byte holds genre + 1, followed by the name and a terminating zero. For example,
  // prefix "t", n 12 and genre 0 store byte 1 and then "t12".
  stocke[0] = static_cast<char>(genre + 1);
  t.copy(stocke + 1, t.size());
  stocke[t.size() + 1] = 0;
  *out = kFreeValue;
  return intern_atom(kCtxEngine, out, stocke);
}

// The first name prefix+n (n = 1, 2, ...) in the namespace that is an
// instance of no model.
qel_res premier_libre(qel_mot_contexte ctx, const std::string& prefixe, i32 genre, Value* out) {
  for (u32 n = 1;; ++n) {
    Value modele = kFreeValue;
    qel_res r = candidat(prefixe, n, genre, out);
    if (r == qel_res_ok) r = qel_instance_de(ctx, out, &modele);
    // A candidate name that is an instance of no model (echec) ends the search with out holding
    // that name. Any other error is returned, and a name already taken moves on to the next n.
    if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  }
}

// An atom's name or a string's text can serve as a prefix; any other value gives
// qel_res_mauvais_type.
qel_res texte_prefixe(const Value* p, std::string* out) {
  if (p->tag == qel_tag_atome) {
    *out = atom_name(p->data);
    return qel_res_ok;
  }
  if (p->tag == qel_tag_chaine) {
    *out = string_text(*p);
    return qel_res_ok;
  }
  return qel_res_mauvais_type;
}

qel_res lit_type(qel_mot_contexte ctx, const ColumnRecord& c, Value* type, Value* valeurs) {
  // A stored type number outside kAtomesTypes gives qel_res_mauvaise_sorte.
  if (c.type < 0 || c.type >= static_cast<i32>(kTypes)) return qel_res_mauvaise_sorte;
  Value l = c.valeurs;
  qel_res r = qel_unifie_ref(ctx, &l, valeurs);
  return r == qel_res_ok ? unifie_atome(ctx, kAtomesTypes[c.type], type) : r;
}

qel_res fixe_type(ColumnRecord* c, const Value* type, const Value* valeurs) {
  // The type atom is checked before the value list is replaced.
  i32 t = -1;
  for (u32 k = 0; k < kTypes; ++k)
    if (est(type, kAtomesTypes[k])) t = static_cast<i32>(k);
  if (t < 0) return qel_res_mauvais_type;
  Value copie = kFreeValue;
  // The values are copied before the old ones are released, so a failed copy leaves the column
  // unchanged.
  qel_res r = copy_into_free(valeurs, &copie);
  if (r != qel_res_ok) return r;
  release_value(&c->valeurs);
  c->valeurs = copie;
  c->type = t;
  return qel_res_ok;
}

}  // namespace

// Counts the status entries without kLigneEffacee, so statuses [1, deleted, 1] give 2. A closed
// bank counts 0.
qel_res qel_table_compte_lignes(qel_mot_contexte ctx, Value* classe, Value* banque, Value* nombre) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  i32 n = 0;
  const Value* etats = qel_arg(loc.elements[kBanqueEtats]);
  for (u32 i = 0; !loc.fermee && i < qel_table_longueur(etats); ++i)
    if (!(static_cast<i32>(qel_table_element(etats, i)->data) & kLigneEffacee)) ++n;
  Value v = val_entier(n);
  return qel_unifie_ref(ctx, &v, nombre);
}

qel_res qel_table_instance_par_cle(qel_mot_contexte ctx, Value* par_ligne, Value* par_cle) {
  RowLocator loc;
  // Instance by row given: its keys are read and [class, bank, keys] is unified with par_cle.
  if (!est_libre(*qel_arg(par_ligne))) {
    qel_res r = qel_table_localise_instance(ctx, par_ligne, &loc);
    if (r != qel_res_ok) return r;
    Value cles = kFreeValue;
    r = qel_table_cles_ligne(ctx, &loc, &cles);
    if (r == qel_res_ok) r = instance(ctx, loc, &cles, par_cle);
    release_value(&cles);
    return r;
  }
  // Otherwise the by-key instance is located; it must name a live row, and its row number gives
  // the by-row instance.
  qel_res r = qel_table_localise_instance(ctx, par_cle, &loc);
  if (r != qel_res_ok) return r;
  if (!vivante(loc)) return qel_res_echec;
  Value n = val_entier(loc.ligne);
  return instance(ctx, loc, &n, par_ligne);
}

qel_res qel_table_etat_instance(qel_mot_contexte ctx, Value* classe, Value* banque, Value* cles,
                                Value* etat, Value* inst) {
  // A bound instance is decoded; a free one is built.
  if (!est_libre(*qel_arg(inst))) return etat_lie(ctx, classe, banque, cles, etat, inst);
  return etat_libre(ctx, classe, banque, cles, etat, inst);
}

qel_res qel_table_selection_instance(qel_mot_contexte ctx, Value* inst, Value* sel) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, inst, &loc);
  return r == qel_res_ok ? selection(ctx, loc, sel) : r;
}

qel_res qel_table_selection_banque(qel_mot_contexte ctx, Value* classe, Value* banque, Value* sel) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  return r == qel_res_ok ? selection(ctx, loc, sel) : r;
}

// Takes two passes: the first counts live rows to size the list, the second fills it. k moves on
// only for live rows, and each row number is the row's index in the status list.
qel_res qel_table_liste_instances_banque(qel_mot_contexte ctx, const Value* classe, i32 banque,
                                         Value* out) {
  RowLocator loc;
  Value b = val_entier(banque);
  qel_res r = qel_table_localise_banque(classe, &b, &loc);
  if (r != qel_res_ok) return r;
  const Value* etats = qel_arg(loc.elements[kBanqueEtats]);
  const u32 n = loc.fermee ? 0 : qel_table_longueur(etats);
  u32 vivantes = 0;
  for (u32 i = 0; i < n; ++i)
    if (!(static_cast<i32>(qel_table_element(etats, i)->data) & kLigneEffacee)) ++vivantes;
  Value liste = kFreeValue;
  r = make_list(ctx, &liste, vivantes);
  for (u32 i = 0, k = 0; r == qel_res_ok && i < n; ++i) {
    if (static_cast<i32>(qel_table_element(etats, i)->data) & kLigneEffacee) continue;
    Value ligne = val_long(static_cast<i32>(i));
    r = qel_liste_3(ctx, cell(list_block(liste)->cells[k++]), &loc.classe, &loc.banque_valeur,
                    &ligne);
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &liste, out);
  release_value(&liste);
  return r;
}

// Accepts only a three-element list whose first element is a class with a table descriptor.
qel_res qel_table_est_instance(qel_mot_contexte, const Value* valeur) {
  const Value* v = qel_arg(const_cast<Value*>(valeur));
  if (v->tag != qel_tag_liste || qel_table_longueur(v) != 3) return qel_res_echec;
  return qel_table_descripteur(qel_table_element(v, 0)) ? qel_res_ok : qel_res_echec;
}

qel_res qel_table_nom_libre(qel_mot_contexte ctx, Value* prefixe0, Value* nom, Value* genre0) {
  std::string prefixe;
  qel_res r = texte_prefixe(qel_arg(prefixe0), &prefixe);
  if (r != qel_res_ok) return r;
  i32 genre = 0;
  r = qel_valeur_en_entier(qel_arg(genre0), &genre, 0);
  if (r != qel_res_ok) return r;
  Value c = kFreeValue;
  r = premier_libre(ctx, prefixe, genre, &c);
  return r == qel_res_ok ? qel_unifie_ref(ctx, &c, nom) : r;
}

// Needs the class's object model and a prefix that is an atom or a string. The first free name in
// the bank's object namespace becomes an instance of the model and is returned.
qel_res qel_table_nouvel_objet(qel_mot_contexte ctx, const RowLocator* loc, Value*, Value* out) {
  const TableDescriptor* d = loc->d;
  std::string prefixe;
  if (est_libre(d->modele_objet) || texte_prefixe(&d->prefixe, &prefixe) != qel_res_ok)
    return qel_res_echec;
  // The object is made before its row (a refused object leaves no row): the
  // row is not looked at.
  Value nom = kFreeValue;
  qel_res r = premier_libre(ctx, prefixe, loc->banque_objets, &nom);
  if (r != qel_res_ok) return r;
  r = qel_instancie_modele(ctx, &nom, &d->modele_objet, 0);
  return r == qel_res_ok ? qel_unifie_ref(ctx, &nom, out) : r;
}

qel_res qel_table_type_colonne(qel_mot_contexte ctx, Value* classe, Value* type, Value* nom,
                               Value* valeurs0) {
  RowLocator loc;
  // Bank 0 is used only to reach the class's descriptor, which holds the column types.
  Value zero = val_entier(0);
  qel_res r = qel_table_localise_banque(classe, &zero, &loc);
  if (r != qel_res_ok) return r;
  i32 index = -1;
  r = qel_table_cherche_colonne(loc.d, qel_arg(nom), &index);
  if (r != qel_res_ok) return r;
  if (index < 0) return qel_res_mauvais_type;
  ColumnRecord* c = &loc.d->colonnes[index];
  const Value* valeurs = qel_arg(valeurs0);
  // Free values read the column's type and values, a list replaces them, and anything else is
  // refused.
  if (est_libre(*valeurs)) return lit_type(ctx, *c, type, valeurs0);
  if (valeurs->tag != qel_tag_liste) return qel_res_mauvais_type;
  return fixe_type(c, qel_arg(type), valeurs);
}

qel_res qel_table_drapeaux_banque(qel_mot_contexte ctx, Value* classe, Value* banque,
                                  Value* selecteur0, Value* valeur0) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  const Value* selecteur = qel_arg(selecteur0);
  Value* drapeaux = qel_arg(loc.elements[kBanqueDrapeaux]);
  // A free selector, or kObjSelLire, reads the flags, giving 0 when they are free.
  if (est_libre(*selecteur) || est(selecteur, kObjSelLire)) {
    Value v = val_long(est_libre(*drapeaux) ? 0 : static_cast<i32>(drapeaux->data));
    return qel_unifie_ref(ctx, &v, valeur0);
  }
  if (!est(selecteur, kObjSelRetirer)) return qel_res_mauvais_type;
  const Value* valeur = qel_arg(valeur0);
  // With kObjSelRetirer, a free value releases every flag.
  if (est_libre(*valeur)) {
    release_value(drapeaux);
    return qel_res_ok;
  }
  if (valeur->tag != qel_tag_entier && valeur->tag != qel_tag_reel && valeur->tag != qel_tag_long)
    return qel_res_mauvais_type;
  i32 m = 0;
  r = qel_valeur_en_long(valeur, &m, 0);
  if (r != qel_res_ok) return r;
  // A number clears its bits from bound flags: flags 11 with m 2 leave 9.
  if (!est_libre(*drapeaux)) drapeaux->data &= ~static_cast<u32>(m);
  return qel_res_ok;
}

// Takes four arguments, ignores them and always succeeds.
qel_res qel_table_rien(qel_mot_contexte, Value*, Value*, Value*, Value*) { return qel_res_ok; }
