// Descriptors of table-backed classes (built-in 2396), the lookups of their
// columns, links and groups, and the resolution of banks and instances.
#include "database/table_records.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Bit 0x01 lies outside this mask, so an atom that carries only that bit can still be declared
// table-backed.
constexpr u32 kDrapeauxExclus = 0xFE;  // bits 0x02..0x80: the class is something else already
// Each hook group that is not free is a list of four, copied into crochets[i * 4 + k]. Group 1,
// element 2 lands in slot 6 (kCrochetObjetsInsertion), and the two groups fill slots 0 to 7.
constexpr u32 kCrochetsSql = 4;
constexpr u32 kFormesCrochets = 2, kFormesCrochetsMax = 3;
constexpr u32 kNomsElements = 2;

// The value is not followed through references here, so callers pass an already dereferenced
// Value. It is true only for a list with exactly n cells.
bool liste_de(const Value* v, u32 n) {
  return v->tag == qel_tag_liste && list_block(*v)->count == n;
}

// The memset zeroes the counts and arrays. Every descriptor-level Value is then set free
// explicitly, so later copy_into_free and release_value calls see free Values, and -1 marks a key
// slot or special column as none.
void initialise(TableDescriptor* d, u32 self) {
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->self = self;
  for (Value* v : {&d->classe_base, &d->banques, &d->table, &d->sequence, &d->modele_objet,
                   &d->prefixe, &d->lignes_libres})
    *v = kFreeValue;
  for (Value& v : d->crochets) v = kFreeValue;
  d->sans_sous_table = 1;
  for (i32& k : d->cles) k = -1;
  d->colonne_correspondance = d->colonne_reference = -1;
}

// Hooks given as free, or [sql, objects] / [sql, objects, destroy].
bool crochets_valides(const Value* h) {
  if (est_libre(*h)) return true;
  if (h->tag != qel_tag_liste) return false;
  const u32 n = list_block(*h)->count;
  // Only the two- and three-element forms are accepted.
  if (n != kFormesCrochets && n != kFormesCrochetsMax) return false;
  // Each of the first two elements is either free or a four-element list; the four elements
  // themselves are not inspected.
  for (u32 i = 0; i < kFormesCrochets; ++i) {
    const Value* e = qel_table_element(h, i);
    if (!est_libre(*e) && !liste_de(e, kCrochetsSql)) return false;
  }
  // The optional third element, the destruction hook, must be free or an atom.
  if (n == kFormesCrochetsMax) {
    const Value* e = qel_table_element(h, 2);
    if (!est_libre(*e) && e->tag != qel_tag_atome) return false;
  }
  return true;
}

qel_res copie_crochets(TableDescriptor* d, const Value* h) {
  if (est_libre(*h)) return qel_res_ok;
  qel_res r = qel_res_ok;
  // The loop stops at the first failing copy and leaves earlier copies in place; the declaration
  // then releases them through libere_descripteur.
  for (u32 i = 0; r == qel_res_ok && i < kFormesCrochets; ++i) {
    const Value* e = qel_table_element(h, i);
    // A free group leaves its four slots free.
    for (u32 k = 0; r == qel_res_ok && !est_libre(*e) && k < kCrochetsSql; ++k)
      r = copy_into_free(qel_table_element(e, k), &d->crochets[i * kCrochetsSql + k]);
  }
  // h is a list here, because a free h returned above and the declaration validated its shape
  // first.
  if (r == qel_res_ok && list_block(*h)->count == kFormesCrochetsMax)
    r = copy_into_free(qel_table_element(h, 2), &d->crochets[kCrochetDestruction]);
  return r;
}

qel_res copie_noms(TableDescriptor* d, const Value* noms) {
  // Anything but a list leaves table and modele_objet free; the declaration has already refused a
  // list whose length is not two.
  if (noms->tag != qel_tag_liste) return qel_res_ok;
  qel_res r = copy_into_free(qel_table_element(noms, 0), &d->table);
  return r == qel_res_ok ? copy_into_free(qel_table_element(noms, 1), &d->modele_objet) : r;
}

void libere_sous_table(u32 adresse) {
  // Address 0 means the link has no sub-table.
  if (!adresse) return;
  SubTableRecord* s = at<SubTableRecord>(adresse);
  for (Value* v : {&s->classe, &s->table, &s->cle1, &s->cle2, &s->liste, &s->slot})
    release_value(v);
  block_free(adresse);
}

// Releases every Value the descriptor owns (its banks' row caches aside).
void libere_descripteur(TableDescriptor* d) {
  // Only the first nb_colonnes, nb_liens and nb_groupes records are released. The descriptor block
  // itself is not freed, so the caller must still block_free d->self.
  for (i32 i = 0; i < d->nb_colonnes; ++i) {
    ColumnRecord& c = d->colonnes[i];
    for (Value* v : {&c.nom, &c.nom_sql, &c.slot_objet, &c.defaut, &c.texte_null, &c.sequence,
                     &c.modele_objet, &c.prefixe, &c.declencheurs, &c.valeurs})
      release_value(v);
  }
  for (i32 i = 0; i < d->nb_liens; ++i) {
    LinkRecord& l = d->liens[i];
    for (Value* v : {&l.nom, &l.cible, &l.declencheurs, &l.colonne_longue, &l.slot_long})
      release_value(v);
    libere_sous_table(l.sous_table);
  }
  for (i32 i = 0; i < d->nb_groupes; ++i) {
    GroupRecord& g = d->groupes[i];
    for (Value* v : {&g.nom, &g.colonne, &g.nom_sql, &g.slot, &g.valeurs}) release_value(v);
  }
  for (Value& v : d->crochets) release_value(&v);
  for (Value* v : {&d->classe_base, &d->banques, &d->table, &d->sequence, &d->modele_objet,
                   &d->prefixe, &d->lignes_libres})
    release_value(v);
}

// The member list (bank 0) of every table-backed class.
Value* liste_classes() {
  Value* membres = nullptr;
  // Returns nullptr when the slot cannot be read or holds no list elements, since
  // qel_table_longueur gives 0 for a non-list.
  if (qel_get_slot(kCtxEngine, obj_atom(kObjModeleBase), obj_atom(kObjMembres), &membres) !=
          qel_res_ok ||
      qel_table_longueur(membres) == 0)
    return nullptr;
  return qel_table_element(membres, 0);
}

qel_res cherche_nom(const Value* nom, i32 n, const Value* (*nom_de)(i32, const void*),
                    const void* d, i32* index) {
  *index = -1;
  if (nom->tag != qel_tag_atome) return qel_res_mauvais_type;
  for (i32 i = 0; i < n; ++i) {
    const Value* v = nom_de(i, d);
    // Atoms compare by identity, non-atom entries are skipped, and the first match wins, so a
    // duplicate name always resolves to its earliest entry.
    if (v->tag == qel_tag_atome && v->data == nom->data) {
      *index = i;
      return qel_res_ok;
    }
  }
  // A missing name still answers ok; only index tells it apart.
  return qel_res_ok;
}

// Lengthens the bank list up to and including bank b, each new entry a list
// of eight free Values.
qel_res etend_banques(TableDescriptor* d, u32 b) {
  if (est_libre(d->banques)) {
    qel_res r = qel_liste_vide(kCtxEngine, &d->banques);
    if (r != qel_res_ok) return r;
  }
  const u32 avant = qel_table_longueur(&d->banques);
  if (b < avant) return qel_res_ok;
  // With two banks present and b = 4, the list grows by 3 cells, and banks 2, 3 and 4 are each
  // made a list of kBanqueElements cells.
  qel_res r = qel_redimensionne_liste(&d->banques, static_cast<i32>(b + 1 - avant), 0);
  for (u32 i = avant; r == qel_res_ok && i <= b; ++i)
    r = make_list(kCtxEngine, cell(list_block(d->banques)->cells[i]), kBanqueElements);
  return r;
}

qel_res lit_selection(RowLocator* loc) {
  Value* s = qel_arg(loc->elements[kBanqueSelection]);
  // A free selection marks the bank closed; new entries made by etend_banques start that way.
  if (est_libre(*s)) {
    loc->fermee = 1;
    return qel_res_ok;
  }
  // A bound non-list selection leaves an open bank that is not an object bank.
  if (s->tag != qel_tag_liste) return qel_res_ok;
  // Only the second element, an integer, is read: it becomes the object bank number. The first
  // element is not used here.
  if (list_block(*s)->count != kNomsElements) return qel_res_mauvais_type;
  i32 n = 0;
  qel_res r = qel_valeur_en_entier(qel_table_element(s, 1), &n, 0);
  if (r != qel_res_ok) return r;
  loc->objets = 1;
  loc->banque_objets = n;
  loc->banque_objets_valeur = val_entier(n);
  return qel_res_ok;
}

// Row number of a bank's row list element i: its row values list.
u32 nombre_lignes(const RowLocator* loc) {
  // Gives 0 when the rows element is not a list.
  return qel_table_longueur(qel_arg(loc->elements[kBanqueLignes]));
}

// The key values copied, atoms of enumerated key columns replaced by their
// position (SQL banks).
qel_res cles_recherchees(qel_mot_contexte ctx, const RowLocator* loc, Value* out) {
  qel_res r = copy_into_free(qel_arg(loc->cles), out);
  // Object banks keep their key values exactly as given.
  if (r != qel_res_ok || loc->objets) return r;
  // Three key columns given two values converts only the first two.
  const u32 n = std::min<u32>(qel_table_longueur(out), static_cast<u32>(loc->d->nb_cles));
  for (u32 k = 0; r == qel_res_ok && k < n; ++k) {
    const ColumnRecord& c = loc->d->colonnes[loc->d->cles[k]];
    Value* v = qel_table_element(out, k);
    // Only atom values in enumerated columns, those whose valeurs is a list, are converted.
    if (c.valeurs.tag != qel_tag_liste || v->tag != qel_tag_atome) continue;
    i32 position = 0;
    r = qel_cherche_element_liste(ctx, &c.valeurs, &position, v);
    // An atom missing from the value list leaves r failing, which ends the loop and is returned to
    // the search.
    if (r == qel_res_ok) *v = val_entier(position);
  }
  return r;
}

bool ligne_correspond(qel_mot_contexte ctx, const TableDescriptor* d, const Value* ligne,
                      const Value* cles) {
  // Fewer key values than key columns never match.
  if (ligne->tag != qel_tag_liste || qel_table_longueur(cles) < static_cast<u32>(d->nb_cles))
    return false;
  for (i32 k = 0; k < d->nb_cles; ++k) {
    const u32 colonne = static_cast<u32>(d->cles[k]);
    // A row too short to hold a key column never matches.
    if (colonne >= qel_table_longueur(ligne)) return false;
    u32 lie = 0;
    // The row matches only if the comparison answers ok for every key; any other code rejects it.
    if (qel_compare_pour_unifier(ctx, qel_table_element(ligne, colonne),
                                 qel_table_element(cles, static_cast<u32>(k)), &lie) != qel_res_ok)
      return false;
  }
  return true;
}

u32 statut_ligne(const RowLocator* loc, u32 i) {
  const Value* etats = qel_arg(loc->elements[kBanqueEtats]);
  // A row with no entry in the states list reads as status 0.
  if (i >= qel_table_longueur(etats)) return 0;
  return static_cast<u32>(static_cast<i32>(qel_table_element(etats, i)->data));
}

}  // namespace

Value* qel_table_element(const Value* liste, u32 i) {
  // i must be below the list's count; no bound is checked here.
  return qel_arg(cell(list_block(*liste)->cells[i]));
}
u32 qel_table_longueur(const Value* v) {
  return v->tag == qel_tag_liste ? list_block(*v)->count : 0;
}

Value* qel_banque_element(const RowLocator& loc, u32 k) { return qel_arg(loc.elements[k]); }

std::string qel_table_texte(const Value& v0) {
  // The const_cast only lets qel_arg follow references; the value is not modified.
  const Value* v = qel_arg(const_cast<Value*>(&v0));
  if (v->tag == qel_tag_chaine) return string_text(*v);
  if (v->tag == qel_tag_atome) return atom_name(v->data);
  return {};
}

TableDescriptor* qel_table_descripteur(const Value* classe) {
  if (classe->tag != qel_tag_atome) return nullptr;
  const Atom* a = atom_rec(classe->data);
  // Returns nullptr both when the table flag is unset and when the descriptor address is 0.
  if (!(a->flags & kFlagTable) || !a->descriptor) return nullptr;
  return at<TableDescriptor>(a->descriptor);
}

qel_res qel_table_declare_classe(qel_mot_contexte, Value* classe0, Value* crochets0, Value*,
                                 Value* noms0, Value* base0) {
  const Value* classe = qel_arg(classe0);
  const Value* crochets = qel_arg(crochets0);
  const Value* noms = qel_arg(noms0);
  // Everything is checked before the class changes: a refused or failed
  // declaration leaves the class as it was (the flag is set last).
  if (classe->tag != qel_tag_atome || (atom_rec(classe->data)->flags & kDrapeauxExclus))
    return qel_res_mauvais_type;
  if (!crochets_valides(crochets)) return qel_res_mauvais_type;
  // Names may be absent or non-list, but a list must have exactly two elements.
  if (noms->tag == qel_tag_liste && list_block(*noms)->count != kNomsElements)
    return qel_res_mauvais_type;
  u32 bloc = 0;
  qel_res r = block_alloc(&bloc, sizeof(TableDescriptor), 1, 0);
  if (r != qel_res_ok) return r;
  TableDescriptor* d = at<TableDescriptor>(bloc);
  initialise(d, bloc);
  r = qel_liste_vide(kCtxEngine, &d->banques);
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, &d->lignes_libres);
  if (r == qel_res_ok) r = copie_crochets(d, crochets);
  if (r == qel_res_ok) r = copy_into_free(qel_arg(base0), &d->classe_base);
  if (r == qel_res_ok) r = copie_noms(d, noms);
  // Adding the class to the member list is the last step that can fail, so a failure here still
  // leaves the atom untouched.
  if (r == qel_res_ok)
    r = qel_ajoute_slot_liste(obj_atom(kObjModeleBase), obj_atom(kObjMembres), classe, 0);
  // On any failure, every Value copied so far is released and the block freed.
  if (r != qel_res_ok) {
    libere_descripteur(d);
    block_free(bloc);
    return r;
  }
  // The descriptor address is stored before the flag, so qel_table_descripteur never sees the flag
  // set without a descriptor.
  atom_rec(classe->data)->descriptor = bloc;
  qel_positionne_drapeau(classe, kFlagTable);
  return qel_res_ok;
}

void qel_table_annule_classe(const Value* classe) {
  TableDescriptor* d = qel_table_descripteur(classe);
  // A class that is not table-backed is left alone.
  if (!d) return;
  libere_descripteur(d);
  // d->self is still readable because libere_descripteur does not touch it.
  block_free(d->self);
  atom_rec(classe->data)->descriptor = 0;
  qel_efface_drapeau(classe->data, kFlagTable);
  if (Value* l = liste_classes()) qel_retire_atome_liste(l, classe);
}

qel_res qel_table_cherche_colonne(const TableDescriptor* d, const Value* nom, i32* index) {
  // Capture-less lambdas convert to the function pointer, and each returns the nom field of record
  // i.
  return cherche_nom(
      nom, d->nb_colonnes,
      [](i32 i, const void* p) { return &static_cast<const TableDescriptor*>(p)->colonnes[i].nom; },
      d, index);
}
qel_res qel_table_cherche_lien(const TableDescriptor* d, const Value* nom, i32* index) {
  return cherche_nom(
      nom, d->nb_liens,
      [](i32 i, const void* p) { return &static_cast<const TableDescriptor*>(p)->liens[i].nom; }, d,
      index);
}
qel_res qel_table_cherche_groupe(const TableDescriptor* d, const Value* nom, i32* index) {
  return cherche_nom(
      nom, d->nb_groupes,
      [](i32 i, const void* p) { return &static_cast<const TableDescriptor*>(p)->groupes[i].nom; },
      d, index);
}

qel_res qel_table_localise_banque(const Value* classe0, Value* banque, RowLocator* loc) {
  *loc = RowLocator{};
  i32 b = 0;
  qel_res r = qel_entier_ou_zero(qel_arg(banque), &b);
  if (r != qel_res_ok) return r;
  loc->banque = b;
  loc->banque_valeur = val_entier(b);
  const Value* classe = qel_arg(const_cast<Value*>(classe0));
  loc->classe = *classe;
  TableDescriptor* d = qel_table_descripteur(classe);
  // The bank value is already recorded when the class check fails.
  if (!d) return qel_res_mauvais_type;
  loc->d = d;
  // b = -1 or b >= kListGrowMax is refused before the bank list grows.
  if (b < 0 || static_cast<u32>(b) >= kListGrowMax) return qel_res_hors_index;
  // Resolving bank 5 of a fresh class creates entries 0 to 5.
  r = etend_banques(d, static_cast<u32>(b));
  if (r != qel_res_ok) return r;
  Value* entree = qel_table_element(&d->banques, static_cast<u32>(b));
  // An entry overwritten with anything but an eight-element list is refused.
  if (!liste_de(entree, kBanqueElements)) return qel_res_mauvaise_sorte;
  // Cells are stored rather than values, and every reader follows them with qel_arg, so bindings
  // made after resolution are seen.
  for (u32 k = 0; k < kBanqueElements; ++k) loc->elements[k] = cell(list_block(*entree)->cells[k]);
  return lit_selection(loc);
}

qel_res qel_table_localise_instance(qel_mot_contexte ctx, Value* instance0, RowLocator* loc) {
  Value* instance = qel_arg(instance0);
  // An instance must be a list of exactly three elements: class, bank and row.
  if (!liste_de(instance, 3)) return qel_res_mauvais_type;
  qel_res r = qel_table_localise_banque(qel_table_element(instance, 0),
                                        qel_table_element(instance, 1), loc);
  if (r != qel_res_ok) return r;
  Value* ligne = qel_table_element(instance, 2);
  if (ligne->tag == qel_tag_liste) {
    loc->cles = ligne;
    r = qel_table_cherche_ligne(ctx, loc);
    if (r != qel_res_ok) return r;
  } else if (!loc->fermee) {
    i32 n = 0;
    r = qel_valeur_en_long(ligne, &n, 0);
    // Any conversion failure is reported as a type error, whatever its own code was.
    if (r != qel_res_ok) return qel_res_mauvais_type;
    loc->etat = kEtatNumero;
    loc->ligne = n;
  }
  // An out-of-range row steps the state down by one: kEtatNumero (1) becomes kEtatSansLigne (0),
  // and kEtatCleTrouvee (3) becomes kEtatCleAbsente (2).
  if (loc->etat == kEtatNumero || loc->etat == kEtatCleTrouvee) {
    if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= nombre_lignes(loc))
      --loc->etat;
    else
      loc->statut = statut_ligne(loc, static_cast<u32>(loc->ligne));
  }
  return qel_res_ok;
}

qel_res qel_table_cherche_ligne(qel_mot_contexte ctx, RowLocator* loc) {
  // A closed bank answers ok with the key absent and ligne unchanged.
  loc->etat = kEtatCleAbsente;
  if (loc->fermee) return qel_res_ok;
  loc->ligne = -1;
  // A class without key columns fails with the state already set to absent.
  if (loc->d->nb_cles == 0) return qel_res_mauvaise_sorte;
  Value cles = kFreeValue;
  // If the key conversion fails, the loop never runs and its code is returned; the copy is
  // released either way.
  qel_res r = cles_recherchees(ctx, loc, &cles);
  const Value* lignes = qel_arg(loc->elements[kBanqueLignes]);
  const u32 n = qel_table_longueur(lignes);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    // Deleted rows are skipped, so the first live row whose keys match wins.
    if (statut_ligne(loc, i) & kLigneEffacee) continue;
    // Each key is compared with its own column, wherever it was declared.
    if (ligne_correspond(ctx, loc->d, qel_table_element(lignes, i), &cles)) {
      loc->ligne = static_cast<i32>(i);
      loc->etat = kEtatCleTrouvee;
      break;
    }
  }
  release_value(&cles);
  return r;
}

qel_res qel_table_cles_ligne(qel_mot_contexte ctx, RowLocator* loc, Value* out) {
  if (loc->fermee || loc->d->nb_cles == 0 || loc->etat == kEtatSansLigne) return qel_res_echec;
  // A key search that found nothing answers with the searched keys themselves.
  if (loc->etat == kEtatCleAbsente) return qel_unifie_ref(ctx, loc->cles, out);
  // A row found by its key values answers its own keys, as a numbered row.
  if ((loc->statut & kLigneEffacee) || loc->ligne < 0 ||
      static_cast<u32>(loc->ligne) >= nombre_lignes(loc))
    return qel_res_echec;
  const Value* ligne =
      qel_table_element(qel_arg(loc->elements[kBanqueLignes]), static_cast<u32>(loc->ligne));
  Value cles = kFreeValue;
  // A key column beyond the row's length leaves its cell in the fresh list free.
  qel_res r = make_list(ctx, &cles, static_cast<u32>(loc->d->nb_cles));
  for (i32 k = 0; r == qel_res_ok && k < loc->d->nb_cles; ++k) {
    const u32 colonne = static_cast<u32>(loc->d->cles[k]);
    if (colonne < qel_table_longueur(ligne))
      r = copy_into_free(qel_table_element(ligne, colonne),
                         cell(list_block(cles)->cells[static_cast<u32>(k)]));
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &cles, out);
  // The temporary list is released whether unification succeeded or not.
  release_value(&cles);
  return r;
}

qel_res qel_table_change_etat_ligne(RowLocator* loc, u32 bits, u32 mode) {
  Value* etats = qel_arg(loc->elements[kBanqueEtats]);
  if (etats->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= qel_table_longueur(etats))
    return qel_res_hors_index;
  Value* e = qel_table_element(etats, static_cast<u32>(loc->ligne));
  const u32 avant = static_cast<u32>(static_cast<i32>(e->data));
  // With avant 5 and bits 4, mode kEtatEfface gives 1, kEtatPositionne with bits 2 gives 7, and
  // kEtatRemplace gives bits.
  const u32 apres = mode == kEtatPositionne ? (avant | bits)
                    : mode == kEtatEfface   ? (avant & ~bits)
                                            : bits;
  release_value(e);
  *e = val_entier(static_cast<i32>(static_cast<i16>(apres)));
  loc->statut = apres;
  return qel_res_ok;
}

qel_res qel_table_etat_ligne_instance(qel_mot_contexte ctx, const Value* instance, u32* state) {
  *state = 0;
  RowLocator loc;
  // A local copy gives the resolution the non-const pointer it takes. *state stays 0 on failure
  // and for an unlocated row.
  Value copie = *instance;
  qel_res r = qel_table_localise_instance(ctx, &copie, &loc);
  if (r != qel_res_ok) return r;
  if (loc.etat == kEtatNumero || loc.etat == kEtatCleTrouvee)
    *state = 1u | ((loc.statut & kLigneEffacee) ? 2u : 0u);
  return qel_res_ok;
}
