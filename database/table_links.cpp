// Sub-table and long-value links: the sub-rows gathered for a row, the cells
// that hold them and the long values, the long-value statements, and the
// long values a bank write carries to the table or the mirrored object.
#include "database/table_links.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/trace.h"
#include "database/table_backend.h"
#include "database/table_cache.h"
#include "database/table_slots.h"
#include "database/table_sql.h"
#include "database/table_sync.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kSelLire = 9, kSelEcrire = 13, kSelEfface = 20;
constexpr u32 kAtomeAbsent = 345;
constexpr i32 kFormeOctets = 0;
constexpr i32 kUneCle = 1;
constexpr u32 kPaire = 2;

const Value* marqueur() { return obj_atom(kAtomeAbsent); }
bool atome_lie(const Value* v) { return qel_arg(const_cast<Value*>(v))->tag == qel_tag_atome; }

qel_res unifie(qel_mot_contexte ctx, const Value* v, Value* out) {
  return qel_unifie_ref(ctx, const_cast<Value*>(v), out);
}

// ---- Cells ----

// A bank opened without a query keeps no cells yet: one block per row is
// made in elements 4 and 7 for a link that is written.
qel_res assure_cellules(const RowLocator& loc) {
  const u32 n = qel_table_longueur(qel_banque_element(loc, kBanqueLignes));
  for (u32 k : {kBanqueLiens, kBanqueLiensEcrits}) {
    Value* liste = qel_banque_element(loc, k);
    if (liste->tag == qel_tag_liste) continue;
    release_value(liste);
    qel_res r = make_list(kCtxEngine, liste, n);
    for (u32 i = 0; r == qel_res_ok && i < n; ++i)
      r = qel_table_cree_bloc_liens(loc.d, qel_table_element(liste, i));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res cellule_ecrite(const RowLocator& loc, const LinkRecord& l, CelluleLien** c) {
  qel_res r = assure_cellules(loc);
  return r == qel_res_ok
             ? qel_table_cellule_lien(&loc, l.index_cache, loc.elements[kBanqueLiens], c)
             : r;
}

// The cell of the link in a block list, nullptr when the bank keeps none.
CelluleLien* cellule_de(const RowLocator& loc, const LinkRecord& l, u32 liste) {
  CelluleLien* c = nullptr;
  return qel_table_cellule_lien_existante(&loc, l.index_cache, loc.elements[liste], &c) ==
                 qel_res_ok
             ? c
             : nullptr;
}

// Replaces the cell's value by a copy of v.
qel_res remplace(CelluleLien* c, const Value* v) {
  Value copie = kFreeValue;
  qel_res r = copy_into_free(qel_arg(const_cast<Value*>(v)), &copie);
  if (r != qel_res_ok) return r;
  release_value(&c->valeur);
  c->valeur = copie;
  return qel_res_ok;
}

// Puts [flag, v] into the row's sub-table cell.
qel_res garde_sous_table(CelluleLien* c, i32 drapeau, const Value* v) {
  Value paire = kFreeValue, d = val_entier(drapeau);
  qel_res r = qel_liste_2(kCtxEngine, &paire, &d, qel_arg(const_cast<Value*>(v)));
  if (r != qel_res_ok) return r;
  release_value(&c->valeur);
  c->valeur = paire;
  return qel_res_ok;
}

// ---- Sub-tables ----

const SubTableRecord* sous_table(const LinkRecord& l) {
  return l.sous_table ? at<SubTableRecord>(l.sous_table) : nullptr;
}

// This row's value of its class's first key column; 11 without key column.
qel_res premiere_cle(const RowLocator& loc, const Value** out) {
  if (loc.d->nb_cles < 1) return qel_res_mauvaise_sorte;
  Value* v = nullptr;
  qel_res r = qel_table_valeur_colonne(&loc, loc.d->cles[0], loc.elements[kBanqueLignes], &v);
  if (r == qel_res_ok) *out = qel_arg(v);
  return r;
}

qel_res position_de(const Value* v, u32* p) {
  if (v->tag != qel_tag_entier && v->tag != qel_tag_long) return qel_res_mauvaise_sorte;
  const i32 n = v->tag == qel_tag_entier ? static_cast<i16>(v->data) : static_cast<i32>(v->data);
  if (n < 0 || n >= kPositionsMax) return qel_res_mauvaise_sorte;
  *p = static_cast<u32>(n);
  return qel_res_ok;
}

// The value columns of sub-row i, read as the read selector reads them (a
// column without value stays free).
qel_res champs(qel_mot_contexte ctx, const RowLocator& sous, const SubTableRecord& s, u32 i,
               Value* out) {
  Value inst = kFreeValue;
  const Value ligne = val_long(static_cast<i32>(i));
  qel_res r = qel_liste_3(ctx, &inst, &sous.classe, &sous.banque_valeur, &ligne);
  if (r == qel_res_ok) r = make_list(ctx, out, static_cast<u32>(s.colonnes));
  const i32 debut = 1 + s.deuxieme_cle;
  for (i32 j = 0; r == qel_res_ok && j < s.colonnes; ++j) {
    r = qel_table_lit_colonne(ctx, &inst, debut + j, cell(list_block(*out)->cells[j]));
    if (r == qel_res_echec) r = qel_res_ok;
  }
  release_value(&inst);
  return r;
}

// Owned sub-rows by position, released unless handed over.
struct SousLignes {
  std::vector<Value> v;
  SousLignes() = default;
  SousLignes(const SousLignes&) = delete;
  SousLignes& operator=(const SousLignes&) = delete;
  ~SousLignes() {
    for (Value& x : v) release_value(&x);
  }
};

// The live sub-rows whose first column holds the key. *ouverte false for a
// closed sub-table bank (0 then).
qel_res lit_sous_lignes(qel_mot_contexte ctx, const RowLocator& loc, const SubTableRecord& s,
                        const Value* cle, Value* out, bool* ouverte) {
  RowLocator sous;
  Value classe = s.classe, banque = loc.banque_valeur;
  qel_res r = qel_table_localise_banque(&classe, &banque, &sous);
  *ouverte = r == qel_res_ok && !sous.fermee;
  if (!*ouverte) return r == qel_res_ok ? qel_res_echec : r;
  SousLignes res;
  const Value* lignes = qel_banque_element(sous, kBanqueLignes);
  const Value* etats = qel_banque_element(sous, kBanqueEtats);
  for (u32 i = 0; i < qel_table_longueur(lignes); ++i) {
    // Deleted sub-rows are gone, whether or not the deletion was written.
    if (i < qel_table_longueur(etats) && (qel_table_element(etats, i)->data & kLigneEffacee))
      continue;
    const Value* ligne = qel_table_element(lignes, i);
    if (qel_table_longueur(ligne) < 1 || est_libre(*qel_table_element(ligne, 0))) continue;
    u32 lie = 0;
    r = qel_compare_pour_unifier(ctx, qel_table_element(ligne, 0), cle, &lie);
    if (r == qel_res_echec) continue;
    if (r != qel_res_ok) return r;
    u32 p = static_cast<u32>(res.v.size());
    if (s.deuxieme_cle) {
      const Value* pos = qel_table_longueur(ligne) > 1 ? qel_table_element(ligne, 1) : &kFreeValue;
      r = position_de(qel_arg(const_cast<Value*>(pos)), &p);
      if (r != qel_res_ok) return r;
    }
    if (p >= res.v.size()) res.v.resize(p + 1, kFreeValue);
    release_value(&res.v[p]);
    r = champs(ctx, sous, s, i, &res.v[p]);
    if (r != qel_res_ok) return r;
  }
  r = make_list(ctx, out, static_cast<u32>(res.v.size()));
  for (size_t i = 0; r == qel_res_ok && i < res.v.size(); ++i) {
    *cell(list_block(*out)->cells[i]) = res.v[i];
    res.v[i] = kFreeValue;
  }
  return r;
}

// The sub-table slot of the row's mirrored object; 0 when it holds nothing.
qel_res lit_objet(qel_mot_contexte ctx, const SubTableRecord& s, const Value* cle, Value* out) {
  Value objet = *cle;
  qel_res r = qel_table_message_objet(ctx, &objet, &s.slot, kSelLire, out);
  if (r == qel_res_ok && est_libre(*qel_arg(out))) r = qel_res_echec;
  return r;
}

// A sub-table value: free, or a list of sub-rows, each a list of at most the
// column count of values; positions end at 7999.
qel_res verifie_sous_lignes(const SubTableRecord& s, const Value* v) {
  if (est_libre(*v)) return qel_res_ok;
  if (v->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; i < qel_table_longueur(v); ++i) {
    const Value* ligne = qel_table_element(v, i);
    if (ligne->tag != qel_tag_liste || qel_table_longueur(ligne) > static_cast<u32>(s.colonnes))
      return qel_res_mauvais_type;
  }
  if (s.deuxieme_cle && qel_table_longueur(v) > static_cast<u32>(kPositionsMax))
    return qel_res_mauvaise_sorte;
  return qel_res_ok;
}

// ---- Long values ----

// The value a long-value statement binds: NULL for free or an atom; bytes
// for a buffer, or for a string on a link of bytes; text for a string on a
// link of text.
qel_res valeur_liee(const LinkRecord& l, const Value* v0, Value* out) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (est_libre(*v) || v->tag == qel_tag_atome) return qel_res_ok;
  const bool octets = l.forme_longue == kFormeOctets;
  if (v->tag == qel_tag_tampon_fichier)
    return octets ? copy_into_free(v, out) : qel_res_mauvais_type;
  if (v->tag != qel_tag_chaine) return qel_res_mauvais_type;
  if (!octets) return copy_into_free(v, out);
  const std::string t = string_text(*v);
  qel_res r = qel_cree_tampon_fichier(out, static_cast<u32>(t.size()));
  ByteBufferView vue{};
  if (r == qel_res_ok) r = qel_acces_tampon_fichier(out, &vue);
  if (r == qel_res_ok && !t.empty()) std::memcpy(vue.data, t.data(), t.size());
  return r;
}

// The mirrored object's long-value slot: read, or written (cleared for a
// free value or an atom).
qel_res objet_lit_long(qel_mot_contexte ctx, const RowLocator& loc, const LinkRecord& l,
                       Value* out) {
  Value cle = kFreeValue;
  qel_res r = qel_table_cle_ligne(&loc, &cle);
  if (r == qel_res_ok) r = qel_table_message_objet(ctx, &cle, &l.slot_long, kSelLire, out);
  if (r == qel_res_ok && est_libre(*qel_arg(out))) r = qel_res_echec;
  release_value(&cle);
  return r;
}

qel_res objet_ecrit_long(qel_mot_contexte ctx, const RowLocator& loc, const LinkRecord& l,
                         Value* v) {
  if (loc.d->nb_cles != kUneCle) return qel_res_mauvaise_sorte;
  Value cle = kFreeValue;
  const bool efface = est_libre(*qel_arg(v)) || atome_lie(v);
  qel_res r = qel_table_cle_ligne(&loc, &cle);
  if (r == qel_res_ok)
    r = qel_table_message_objet(ctx, &cle, &l.slot_long, efface ? kSelEfface : kSelEcrire, v);
  release_value(&cle);
  return r;
}

qel_res lit_long(qel_mot_contexte ctx, const RowLocator& loc, const LinkRecord& l, Value* out) {
  if (loc.objets) return objet_lit_long(ctx, loc, l, out);
  const u32 tag = l.forme_longue == kFormeOctets ? qel_tag_tampon_fichier : qel_tag_chaine;
  return qel_sql_select_ligne(ctx, &loc, &l.colonne_longue, tag, out);
}

// Kind 7 is changed when the two cells differ: a value, the absent-value
// marker (cleared, or read as NULL) and a free cell (neither read nor
// written) are three states. Taking the marker and a free cell as the same
// would leave a value cleared before it was ever read in its table. Kind 5
// is changed when, with a status, one is free and the other not, or both
// differ.
qel_res differe(qel_mot_contexte ctx, const LinkRecord& l, const CelluleLien& a,
                const CelluleLien& b, bool* change) {
  *change = a.statut != b.statut;
  if (*change) return qel_res_ok;
  const Value* x = qel_arg(const_cast<Value*>(&a.valeur));
  const Value* y = qel_arg(const_cast<Value*>(&b.valeur));
  if (l.sorte == kLienLong) {
    const bool marque_x = x->tag == qel_tag_atome, marque_y = y->tag == qel_tag_atome;
    if (marque_x || marque_y) {
      *change = marque_x != marque_y;
      return qel_res_ok;
    }
  } else if (a.statut == 0) {
    return qel_res_ok;
  }
  if (est_libre(*x) || est_libre(*y)) {
    *change = est_libre(*x) != est_libre(*y);
    return qel_res_ok;
  }
  u32 lie = 0;
  qel_res r = qel_compare_pour_unifier(ctx, x, y, &lie);
  if (r != qel_res_ok && r != qel_res_echec) return r;
  *change = r == qel_res_echec || lie;
  return qel_res_ok;
}

qel_res ecrit_long(qel_mot_contexte ctx, const RowLocator& loc, const LinkRecord& l,
                   const Value* valeur) {
  Value v = kFreeValue;
  if (!atome_lie(valeur)) {
    qel_res r = copy_into_free(qel_arg(const_cast<Value*>(valeur)), &v);
    if (r != qel_res_ok) return r;
  }
  qel_res r =
      loc.objets ? objet_ecrit_long(ctx, loc, l, &v) : qel_sql_update_long(ctx, &loc, l, &v);
  release_value(&v);
  return r == qel_res_ok ? qel_table_drapeaux_ajoute(&loc, loc.d->masque) : r;
}

}  // namespace

qel_res qel_table_message_objet(qel_mot_contexte ctx, Value* objet, const Value* slot0, u32 sel,
                                Value* valeur) {
  Value slot = *qel_arg(const_cast<Value*>(slot0));
  if (qel_est_slot_methode(&slot) || qel_arg(objet)->tag != qel_tag_atome) {
    Value res = kFreeValue;
    qel_res r = send_message(ctx, objet, &slot, obj_atom(sel), valeur, &res);
    release_value(&res);
    return r;
  }
  switch (sel) {
    case kSelLire:
      return qel_lit_slot(ctx, objet, &slot, valeur);
    case kSelEcrire:
      return qel_ecrit_slot(objet, &slot, qel_arg(valeur));
    case kSelEfface:
      return qel_retire_slot(objet, &slot);
    default:
      return qel_res_mauvais_type;
  }
}

qel_res qel_sql_update_long(qel_mot_contexte ctx, const RowLocator* loc, const LinkRecord& l,
                            const Value* valeur) {
  if (loc->d->nb_cles != kUneCle) return qel_res_mauvaise_sorte;
  RowStatement s;
  s.valeurs.push_back(kFreeValue);
  qel_res r = valeur_liee(l, valeur, &s.valeurs.back());
  if (r != qel_res_ok || est_libre(*qel_arg(&loc->d->table))) return r;
  std::string table, colonne;
  const Value* source = loc->elements[kBanqueSelection];
  r = qel_sql_nom_table(ctx, source, loc->d->table, &table);
  if (r == qel_res_ok)
    r = qel_sql_nom_colonne(ctx, source, loc->d->table, l.colonne_longue, &colonne);
  if (r != qel_res_ok) return r;
  s.texte = "UPDATE " + table + " SET " + colonne + "=?";
  r = qel_sql_condition_cle(loc, &s);
  int64_t n = 0;
  if (r == qel_res_ok) r = qel_sql_execute_ligne(ctx, loc, s, &n);
  if (r == qel_res_ok && n != 1) {
    qel_trace_texte("table", "a long-value update changed no row or several");
    r = qel_res_echec;
  }
  return r;
}

qel_res qel_sql_select_ligne(qel_mot_contexte ctx, const RowLocator* loc, const Value* colonne,
                             u32 tag, Value* out) {
  if (loc->d->nb_cles != kUneCle) return qel_res_mauvaise_sorte;
  if (est_libre(*qel_arg(&loc->d->table))) return qel_res_echec;
  RowStatement s;
  std::string table, nom;
  const Value* source = loc->elements[kBanqueSelection];
  qel_res r = qel_sql_nom_table(ctx, source, loc->d->table, &table);
  if (r == qel_res_ok) r = qel_sql_nom_colonne(ctx, source, loc->d->table, *colonne, &nom);
  if (r != qel_res_ok) return r;
  s.texte = "SELECT " + nom + " FROM " + table;
  r = qel_sql_condition_cle(loc, &s);
  return r == qel_res_ok ? qel_sql_lit_valeur(ctx, loc->elements[kBanqueSelection], s.texte,
                                              s.parametres(), tag, out)
                         : r;
}

qel_res qel_lien_cellule(qel_mot_contexte ctx, const LinkRecord& l, bool tous,
                         const Value* cellule0, Value* out) {
  const Value* cellule = qel_arg(const_cast<Value*>(cellule0));
  if (tous) return qel_res_echec;
  if (l.sorte == kLienSousTable) {
    if (cellule->tag != qel_tag_liste || qel_table_longueur(cellule) != kPaire)
      return qel_res_mauvaise_sorte;
    const Value* v = qel_arg(qel_table_element(cellule, 1));
    return est_libre(*v) ? qel_res_echec : unifie(ctx, v, out);
  }
  return cellule->tag == qel_tag_atome ? qel_res_echec : unifie(ctx, cellule, out);
}

qel_res qel_lien_lit_sous_table(qel_mot_contexte ctx, RowLocator* loc, const LinkRecord& l,
                                Value* out) {
  const SubTableRecord* s = sous_table(l);
  const Value* cle = nullptr;
  qel_res r = s ? premiere_cle(*loc, &cle) : qel_res_mauvaise_sorte;
  if (r != qel_res_ok) return r;
  // A row without its key yet has no sub-rows; nothing is kept for it.
  if (est_libre(*cle)) return qel_res_echec;
  Value res = kFreeValue;
  bool ouverte = true;
  r = loc->objets ? lit_objet(ctx, *s, cle, &res)
                  : lit_sous_lignes(ctx, *loc, *s, cle, &res, &ouverte);
  if (ouverte && (r == qel_res_ok || r == qel_res_echec)) {
    CelluleLien* c = cellule_de(*loc, l, kBanqueLiens);
    const qel_res g = c ? garde_sous_table(c, kSousTableLue, &res) : qel_res_ok;
    if (g != qel_res_ok) r = g;
  }
  if (r == qel_res_ok) r = unifie(ctx, &res, out);
  release_value(&res);
  return r;
}

qel_res qel_lien_ecrit_sous_table(qel_mot_contexte, RowLocator* loc, const LinkRecord& l,
                                  const Value* valeur0, u32 mode) {
  const SubTableRecord* s = sous_table(l);
  if (!s || (mode != kSousTableEcrit && mode != kSousTableEfface)) return qel_res_mauvaise_sorte;
  const Value* valeur =
      mode == kSousTableEcrit ? qel_arg(const_cast<Value*>(valeur0)) : &kFreeValue;
  qel_res r = verifie_sous_lignes(*s, valeur);
  CelluleLien* c = nullptr;
  if (r == qel_res_ok) r = cellule_ecrite(*loc, l, &c);
  return r == qel_res_ok ? garde_sous_table(c, kSousTableEcrite, valeur) : r;
}

qel_res qel_lien_lit_long(qel_mot_contexte ctx, RowLocator* loc, const LinkRecord& l, Value* out) {
  CelluleLien* c = cellule_de(*loc, l, kBanqueLiens);
  if (c && !est_libre(*qel_arg(&c->valeur)))
    return qel_lien_cellule(ctx, l, false, &c->valeur, out);
  Value lu = kFreeValue;
  qel_res r = lit_long(ctx, *loc, l, &lu);
  // NULL is kept as the marker: the value is known to be absent.
  const Value* garde = r == qel_res_ok && !est_libre(lu) ? &lu : marqueur();
  CelluleLien* ecrite = cellule_de(*loc, l, kBanqueLiensEcrits);
  for (CelluleLien* x : {c, ecrite}) {
    if (!x) continue;
    if (r == qel_res_ok) {
      const qel_res g = remplace(x, garde);
      if (g != qel_res_ok) r = g;
    } else {
      release_value(&x->valeur);
    }
  }
  if (r == qel_res_ok) r = est_libre(lu) ? qel_res_echec : unifie(ctx, &lu, out);
  if (r != qel_res_ok) unifie(ctx, marqueur(), out);
  release_value(&lu);
  return r;
}

qel_res qel_lien_ecrit_long(qel_mot_contexte ctx, RowLocator* loc, const LinkRecord& l,
                            const Value* valeur0) {
  const Value* valeur = qel_arg(const_cast<Value*>(valeur0));
  Value verifiee = kFreeValue;
  qel_res r = valeur_liee(l, valeur, &verifiee);
  release_value(&verifiee);
  CelluleLien* c = nullptr;
  if (r == qel_res_ok) r = cellule_ecrite(*loc, l, &c);
  if (r != qel_res_ok) return r;
  if (c->valeur.tag == qel_tag_atome) c->valeur = kFreeValue;
  if (!est_libre(*valeur) && !atome_lie(valeur))
    return qel_table_ecrit_valeur(ctx, const_cast<Value*>(valeur), &c->valeur);
  release_value(&c->valeur);
  c->valeur = *marqueur();
  return qel_res_ok;
}

qel_res qel_lien_efface_long(RowLocator* loc, const LinkRecord& l) {
  CelluleLien* c = cellule_de(*loc, l, kBanqueLiens);
  if (!c) return qel_res_ok;
  release_value(&c->valeur);
  c->valeur = *marqueur();
  return qel_res_ok;
}

qel_res qel_table_ecrit_liens(qel_mot_contexte ctx, const RowLocator* loc, bool* ecrit) {
  qel_res r = qel_res_ok;
  for (i32 i = 0; r == qel_res_ok && i < loc->d->nb_liens; ++i) {
    const LinkRecord& l = loc->d->liens[i];
    if (l.sorte != kLienValeur && l.sorte != kLienLong) continue;
    CelluleLien* cur = cellule_de(*loc, l, kBanqueLiens);
    CelluleLien* avant = cellule_de(*loc, l, kBanqueLiensEcrits);
    if (!cur || !avant) continue;
    bool change = false;
    r = differe(ctx, l, *cur, *avant, &change);
    if (r != qel_res_ok || !change) continue;
    avant->statut = cur->statut;
    r = remplace(avant, &cur->valeur);
    if (r != qel_res_ok || l.sorte != kLienLong) continue;
    r = ecrit_long(ctx, *loc, l, &cur->valeur);
    if (r == qel_res_ok) *ecrit = true;
  }
  return r;
}
