// Descriptions of table-backed classes and instances: the slot lists of the
// model description, and the lines of category 3 printed for a class's
// mapping and for an instance's row.
#include "database/table_describe.h"

#include <iterator>

#include "database/table_cache.h"
#include "database/table_records.h"
#include "database/table_slots.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/lists.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kCategorie = 3;
// Messages of category 3.
constexpr i32 kColonnes = 192, kColonne = 193, kLiens = 194, kLien = 195, kPremierCrochet = 196,
              kCrochets = 204, kClasseSequence = 205, kClasse = 206, kTable = 207, kSequence = 208,
              kModele = 209, kPrefixe = 210, kLienStocke = 211, kColonneSequence = 212,
              kColonneCle = 213, kDefaut = 214, kNomSql = 215, kSlotObjet = 216, kTexteNull = 217,
              kVideLien = 218, kVideLienDe = 219, kDeclencheur = 220, kInstanceSql = 228,
              kInstanceObjets = 229, kBanque = 230, kNouvelle = 231, kEffacee = 232,
              kAbandonnee = 233, kAEffacer = 234, kNomsTags = 235, kBanqueObjets = 254;
// Message of each link kind 0..7.
constexpr i32 kSortesLiens[] = {226, 225, 221, 222, 223, 224, 253, 255};
// Tag names: 235 + tag for tags 0 to 8, then 256 (tag 9), 244 to 246 (tags
// 10 to 12) and 257 (tag 13).
constexpr i32 kTagInutilise = 256, kTagTampon = 257, kTagDecimal = 244;
constexpr u32 kTagsDirects = 9;
// Line kinds of a value and their messages.
constexpr i32 kLigneValeur = 0, kLigneDefaut = 1, kLigneLue = 2, kLigneSans = 3, kLigneCache = 4;
// Indexed by the line kinds above: value prints 248, default 247, read 250, none 249 and cache
// 251.
constexpr i32 kMessagesLignes[] = {248, 247, 250, 249, 251};
// Selector 9 reads one value through qel_table_envoie and 10 reads every value. Atom 37 is
// compared with each trigger entry's head to recognise link entries.
constexpr u32 kSelLire = 9, kSelLireTout = 10, kDeclencheurLien = 37;

// Prints the message with v only when v, taken through qel_arg, is bound, so unset optional
// settings produce no line at all.
void si_lie(const Value& v, i32 message) {
  if (!est_libre(*qel_arg(const_cast<Value*>(&v)))) report_message(kCategorie, message, &v);
}

// Tags 0 to 8 map to 235 + tag, so tag 2 gives 237. Tags 9 and 13 are matched by name. Any other
// tag is taken as an offset from the decimal tag onto 244, so the decimal tag itself gives 244.
i32 message_tag(u32 tag) {
  if (tag < kTagsDirects) return kNomsTags + static_cast<i32>(tag);
  if (tag == qel_tag_inutilise) return kTagInutilise;
  if (tag == qel_tag_tampon_fichier) return kTagTampon;
  return kTagDecimal + static_cast<i32>(tag - qel_tag_decimal);
}

// The message comes from the line kind, and the line shows number, name, tag text and value. The
// tag's text is looked up first, and if that lookup fails nothing is printed for this line.
void affiche_valeur(i32 genre, const Value* v0, const Value& nom, i32 numero) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  Value tag = kFreeValue, n = val_entier(numero);
  if (qel_message_value(kCategorie, message_tag(v->tag), nullptr, &tag) != qel_res_ok) return;
  qel_signale_4_valeurs(kCategorie, kMessagesLignes[genre], &n, &nom, &tag, v);
  release_value(&tag);
}

// Only two-element entries (head, target) are shown; other shapes are skipped. A link entry whose
// target is a two-element list prints message 219 with element 1 before element 0. Any other link
// target prints 218 if bound, and non-link entries print 220 if bound.
void affiche_declencheurs(const ColumnRecord& c) {
  const Value* l = qel_arg(const_cast<Value*>(&c.declencheurs));
  for (u32 i = 0; i < qel_table_longueur(l); ++i) {
    const Value* t = qel_table_element(l, i);
    if (qel_table_longueur(t) != 2) continue;
    const Value* tete = qel_table_element(t, 0);
    const Value* quoi = qel_table_element(t, 1);
    const Value* atome = obj_atom(kDeclencheurLien);
    const bool lien = tete->tag == qel_tag_atome && tete->data == atome->data;
    if (lien && quoi->tag == qel_tag_liste && qel_table_longueur(quoi) == 2)
      qel_signale_2_valeurs(kCategorie, kVideLienDe, qel_table_element(quoi, 1),
                            qel_table_element(quoi, 0));
    else
      si_lie(*quoi, lien ? kVideLien : kDeclencheur);
  }
}

// Columns are numbered from 1 in the output. A sequence column uses 212 even when it is also a
// key; a key column uses 213, and any other column uses 193.
void affiche_colonne(const TableDescriptor* d, i32 k) {
  const ColumnRecord& c = d->colonnes[k];
  Value n = val_entier(k + 1);
  const i32 m = c.sequence_auto ? kColonneSequence : c.cle ? kColonneCle : kColonne;
  qel_signale_2_valeurs(kCategorie, m, &n, &c.nom);
  si_lie(c.defaut, kDefaut);
  si_lie(c.nom_sql, kNomSql);
  si_lie(c.slot_objet, kSlotObjet);
  si_lie(c.texte_null, kTexteNull);
  affiche_declencheurs(c);
}

// One column of an instance: its row value by value kind, or its default.
void affiche_colonne_instance(const RowLocator& loc, i32 k) {
  const ColumnRecord& c = loc.d->colonnes[k];
  Value* v = nullptr;
  // When the row value cannot be fetched, this column prints nothing.
  if (qel_table_valeur_colonne(&loc, k, loc.elements[kBanqueLignes], &v) != qel_res_ok) return;
  // An unset row value falls back to the column's default: kind 1 when a default is bound,
  // otherwise kind 3.
  if (est_libre(*v)) {
    affiche_valeur(est_libre(c.defaut) ? kLigneSans : kLigneDefaut, &c.defaut, c.nom, k + 1);
    return;
  }
  // A bound value is shown as rules see it: the read converts it by the
  // column's value kind (enumerations, bit masks, dates).
  Value lu = kFreeValue, inst = kFreeValue;
  // The read needs the instance as a list (class, bank, row number). If that list cannot be built,
  // the column prints nothing.
  if (make_list(kCtxEngine, &inst, 3) == qel_res_ok) {
    *cell(list_block(inst)->cells[0]) = loc.classe;
    *cell(list_block(inst)->cells[1]) = loc.banque_valeur;
    *cell(list_block(inst)->cells[2]) = val_long(loc.ligne);
    // A deleted row answers no read: its stored value is shown.
    const qel_res r = qel_table_envoie(kCtxEngine, &inst, &c.nom, kSelLire, &lu);
    // Any other failure prints nothing. On a deleted row, a failed read shows the raw stored value
    // instead of the converted one.
    if (r == qel_res_ok || (r == qel_res_echec && (loc.statut & kLigneEffacee)))
      affiche_valeur(kLigneValeur, r == qel_res_ok ? &lu : v, c.nom, k + 1);
  }
  release_value(&lu);
  release_value(&inst);
}

void affiche_lien(const RowLocator& loc, i32 l, Value* instance) {
  const LinkRecord& lien = loc.d->liens[l];
  CelluleLien* c = nullptr;
  // A stored link whose cache cell exists and is bound is shown from the cache as kind 4, and no
  // read is sent.
  if (lien.stocke &&
      qel_table_cellule_lien_existante(&loc, lien.index_cache, loc.elements[kBanqueLiens], &c) ==
          qel_res_ok &&
      !est_libre(*qel_arg(&c->valeur))) {
    affiche_valeur(kLigneCache, &c->valeur, lien.nom, l + 1);
    return;
  }
  // Double, inverse and dual links may hold several values, so they are read with selector 10;
  // every other kind is read with 9.
  const bool tous =
      lien.sorte == kLienDouble || lien.sorte == kLienInverse || lien.sorte == kLienDual;
  Value lu = kFreeValue;
  const qel_res r =
      qel_table_envoie(kCtxEngine, instance, &lien.nom, tous ? kSelLireTout : kSelLire, &lu);
  if (r == qel_res_ok) affiche_valeur(kLigneLue, &lu, lien.nom, l + 1);
  // A failed read prints a kind 3 line; other error codes print nothing.
  if (r == qel_res_echec) affiche_valeur(kLigneSans, &kFreeValue, lien.nom, l + 1);
  release_value(&lu);
}

// The new and deleted flags are tested separately, so one row can print both 231 and a deletion
// line. To-delete takes precedence over abandoned, which takes precedence over plain deleted.
void affiche_statut(u32 statut) {
  if (statut & kLigneNouvelle) qel_signale(kCategorie, kNouvelle);
  if (!(statut & kLigneEffacee)) return;
  qel_signale(kCategorie, (statut & kLigneAEffacer)     ? kAEffacer
                          : (statut & kLigneAbandonnee) ? kAbandonnee
                                                        : kEffacee);
}

// The list is created on first use when the slot is free, and then a copy of the name is appended.
// An error from either step is returned.
qel_res ajoute(Value* liste0, const Value* nom) {
  Value* liste = qel_arg(liste0);
  if (est_libre(*liste)) {
    qel_res r = qel_liste_vide(kCtxEngine, liste);
    if (r != qel_res_ok) return r;
  }
  return liste_ajoute_copie(liste, nom);
}

}  // namespace

// A class without a descriptor answers ok and leaves all three lists untouched. Both loops stop at
// the first error and return it, keeping the names already appended.
qel_res qel_table_liste_slots(const Value* classe, Value* valeurs, Value* procedures,
                              Value* liens) {
  const TableDescriptor* d = qel_table_descripteur(qel_arg(const_cast<Value*>(classe)));
  if (!d) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (i32 k = 0; r == qel_res_ok && k < d->nb_colonnes; ++k)
    r = ajoute(valeurs, &d->colonnes[k].nom);
  for (i32 l = 0; r == qel_res_ok && l < d->nb_liens; ++l) {
    const i32 s = d->liens[l].sorte;
    // Double and value links are listed as values; simple, sub-table and long links as procedures;
    // inverse and dual links as links. Any other kind is listed nowhere.
    Value* cible = (s == kLienDouble || s == kLienValeur)                        ? valeurs
                   : (s == kLienSimple || s == kLienSousTable || s == kLienLong) ? procedures
                   : (s == kLienInverse || s == kLienDual)                       ? liens
                                                                                 : nullptr;
    if (cible) r = ajoute(cible, &d->liens[l].nom);
  }
  return r;
}

// Sequence and prefix are printed only for auto-sequence classes. A class without a descriptor
// prints nothing.
void qel_sql_decrit_classe(const Value* classe) {
  const TableDescriptor* d = qel_table_descripteur(qel_arg(const_cast<Value*>(classe)));
  if (!d) return;
  qel_signale(kCategorie, d->sequence_auto ? kClasseSequence : kClasse);
  si_lie(d->table, kTable);
  if (d->sequence_auto) si_lie(d->sequence, kSequence);
  si_lie(d->modele_objet, kModele);
  if (d->sequence_auto) si_lie(d->prefixe, kPrefixe);
  qel_signale(kCategorie, kCrochets);
  // Hooks below kCrochetDestruction use messages counted up from 196, so hook 2 uses 198; unset
  // hooks print nothing.
  for (i32 h = 0; h < static_cast<i32>(kCrochetDestruction); ++h)
    si_lie(d->crochets[h], kPremierCrochet + h);
  qel_signale(kCategorie, kColonnes);
  for (i32 k = 0; k < d->nb_colonnes; ++k) affiche_colonne(d, k);
  qel_signale(kCategorie, kLiens);
  for (i32 l = 0; l < d->nb_liens; ++l) {
    Value n = val_entier(l + 1);
    qel_signale_2_valeurs(kCategorie, d->liens[l].stocke ? kLienStocke : kLien, &n,
                          &d->liens[l].nom);
    const i32 s = d->liens[l].sorte;
    // A link kind outside 0 to 7 still gets its numbered line, but no kind line.
    if (s >= 0 && s < static_cast<i32>(std::size(kSortesLiens)))
      qel_signale(kCategorie, kSortesLiens[s]);
  }
}

void qel_table_decrit_instance(const Value* instance0) {
  Value instance = *qel_arg(const_cast<Value*>(instance0));
  RowLocator loc;
  // An instance that cannot be located prints nothing at all.
  if (qel_table_localise_instance(kCtxEngine, &instance, &loc) != qel_res_ok) return;
  if (loc.objets) {
    qel_signale(kCategorie, kInstanceObjets);
    report_message(kCategorie, kBanqueObjets, &loc.banque_objets_valeur);
  } else {
    qel_signale(kCategorie, kInstanceSql);
  }
  report_message(kCategorie, kBanque, &loc.banque_valeur);
  // Status, columns and links are printed only when the row was found by number or by key;
  // otherwise only the bank lines appear.
  const bool ligne = loc.etat == kEtatNumero || loc.etat == kEtatCleTrouvee;
  if (!ligne) return;
  affiche_statut(loc.statut);
  qel_signale(kCategorie, kColonnes);
  for (i32 k = 0; k < loc.d->nb_colonnes; ++k) affiche_colonne_instance(loc, k);
  // A deleted row shows its columns but none of its links.
  if (loc.statut & kLigneEffacee) return;
  qel_signale(kCategorie, kLiens);
  // Each link is read through the same instance value that was located above.
  for (i32 l = 0; l < loc.d->nb_liens; ++l) affiche_lien(loc, l, &instance);
}
