// Declarations of table-backed classes, each run under an undo journal so
// that a failure anywhere, on any of the classes it touches, changes nothing.
#include "database/table_declare.h"

#include <cstring>
#include <string>
#include <vector>

#include "database/table_records.h"
#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Object-atom cells of the declarations' attributes.
enum : u32 {
  // Cells of the object atoms that the declarations' attributes are compared with through est().
  kAttrSequence = 30,
  kAttrCle3 = 31,
  kAttrNonStocke = 33,
  kAttrStocke = 34,
  kAttrDouble = 35,
  kEnteteDeclencheur = 37,
  kAttrInverse = 38,
  kAttrDual = 39,
  kTypeSousTable = 46,
  kAttrHerite = 49,
  kAttrReference = 50,
  kAttrCorrespondance = 51,
  kAttrColonne = 59,
  kAttrSimple = 64,
  kAttrSousTable = 131,
  kAttrDate = 198,
  kAttrLong = 199,
  kFormeLongue1 = 200,
  kAttrReel = 303,
  kAttrTexte = 304,
  kFormeSousTable0 = 310,
  kAttrCle = 324,
  kCleUnique1 = 325,
  kCleUnique2 = 326,
};
// The predefined atom that makes a column of SQL kind 2.
constexpr u32 kPredefEntier = 79;
// The column type given to a sub-table value column whose specification lists its allowed values.
constexpr u32 kTypeListeValeurs = 3;

// A column description is [mask, default, attributes, SQL part, object part].
constexpr u32 kColonneElements = 5;
// An SQL part has either 2 elements [name, null text] or 4, where element 3 is the sequence and
// element 2 is not read here.
constexpr u32 kSqlCourt = 2, kSqlComplet = 4;
// An object part has 1 to 3 elements: [slot, model, prefix].
constexpr u32 kObjetMax = 3;
// A sub-table description is [form, table, key 1, key 2, value columns, hooks].
constexpr u32 kSousTableElements = 6;
// A many-to-many description is [key 1, link class, key 2, other name, other class].
constexpr u32 kDualElements = 5;
// A group description is [column, SQL part, slot], and its SQL part is [SQL name, kind atom,
// values].
constexpr u32 kGroupeElements = 3;

// ---- Undo journal ----

struct Instantane {
  // The snapshot copies the descriptor's bytes only; the Values it holds are not duplicated, so
  // restaure can compare counts and free state but must not release them.
  u32 classe;
  std::vector<char> octets;  // the descriptor as it was
};
// One append to a trigger list. etait_libre tells undo to release the whole list instead of
// dropping its last element.
struct AjoutDeclencheur {
  TableDescriptor* d;
  bool lien;
  i32 index;
  bool etait_libre;
};
struct Journal {
  std::vector<Instantane> classes;
  std::vector<AjoutDeclencheur> ajouts;
  std::vector<u32> nouvelles;
};
// Set only while the outermost declaration runs. Nested declarations made by one declaration
// record into the same journal.
Journal* g_journal = nullptr;

bool est(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && v->data == obj_atom(cellule)->data;
}
// True only for a list of exactly n elements.
bool liste_de(const Value* v, u32 n) {
  return v->tag == qel_tag_liste && list_block(*v)->count == n;
}
Value* elt(const Value* v, u32 i) { return qel_table_element(v, i); }
u32 longueur(const Value* v) { return qel_table_longueur(v); }

// Notes the class before its first change in this declaration.
void note(const Value* classe) {
  // Outside a journal nothing is noted.
  if (!g_journal) return;
  for (const Instantane& s : g_journal->classes)
    if (s.classe == classe->data) return;
  // A class created in this declaration is removed whole on undo, so no snapshot is taken of it.
  for (u32 n : g_journal->nouvelles)
    if (n == classe->data) return;
  // This is called before any change to the class, so the bytes are the state before the
  // declaration.
  const TableDescriptor* d = qel_table_descripteur(classe);
  const char* p = reinterpret_cast<const char*>(d);
  g_journal->classes.push_back({classe->data, std::vector<char>(p, p + sizeof *d)});
}

void libere_colonne(ColumnRecord* c) {
  for (Value* v : {&c->nom, &c->nom_sql, &c->slot_objet, &c->defaut, &c->texte_null, &c->sequence,
                   &c->modele_objet, &c->prefixe, &c->declencheurs, &c->valeurs})
    release_value(v);
}
void libere_lien(LinkRecord* l) {
  for (Value* v : {&l->nom, &l->cible, &l->declencheurs, &l->colonne_longue, &l->slot_long})
    release_value(v);
  // The sub-table record block belongs to the link and is freed with it.
  if (l->sous_table) {
    SubTableRecord* s = at<SubTableRecord>(l->sous_table);
    for (Value* v : {&s->classe, &s->table, &s->cle1, &s->cle2, &s->liste, &s->slot})
      release_value(v);
    block_free(l->sous_table);
    l->sous_table = 0;
  }
}
void libere_groupe(GroupRecord* g) {
  for (Value* v : {&g->nom, &g->colonne, &g->nom_sql, &g->slot, &g->valeurs}) release_value(v);
}

// Puts a noted class back: the records taken since are released, the header
// Values set since are freed and the scalar fields restored.
void restaure(const Instantane& s) {
  Value c = val_atome(s.classe);
  TableDescriptor* d = qel_table_descripteur(&c);
  const TableDescriptor* a = reinterpret_cast<const TableDescriptor*>(s.octets.data());
  // Records at or past the snapshot's counts were added by the declaration and are released.
  // Records below the counts are left as they are now.
  for (i32 i = a->nb_colonnes; i < d->nb_colonnes; ++i) libere_colonne(&d->colonnes[i]);
  for (i32 i = a->nb_liens; i < d->nb_liens; ++i) libere_lien(&d->liens[i]);
  for (i32 i = a->nb_groupes; i < d->nb_groupes; ++i) libere_groupe(&d->groupes[i]);
  // The header's sequence and prefix are released only if they were free in the snapshot; a value
  // set earlier stays.
  if (est_libre(a->sequence)) release_value(&d->sequence);
  if (est_libre(a->prefixe)) release_value(&d->prefixe);
  d->nb_colonnes = a->nb_colonnes;
  d->nb_liens = a->nb_liens;
  d->nb_groupes = a->nb_groupes;
  d->masque = a->masque;
  d->sans_sous_table = a->sans_sous_table;
  d->sequence_auto = a->sequence_auto;
  d->nb_cles = a->nb_cles;
  std::memcpy(d->cles, a->cles, sizeof d->cles);
  d->colonne_correspondance = a->colonne_correspondance;
  d->colonne_reference = a->colonne_reference;
}

void annule(const Journal& j) {
  // Appends are undone newest first, so the last element of each list is always the one that the
  // entry added.
  for (auto it = j.ajouts.rbegin(); it != j.ajouts.rend(); ++it) {
    Value* l =
        it->lien ? &it->d->liens[it->index].declencheurs : &it->d->colonnes[it->index].declencheurs;
    if (it->etait_libre)
      release_value(l);
    else
      qel_efface_element_liste(l, static_cast<i32>(longueur(l)) - 1, 0);
  }
  // New classes are removed before the snapshots are restored, in the reverse of their creation
  // order.
  for (auto it = j.nouvelles.rbegin(); it != j.nouvelles.rend(); ++it) {
    Value c = val_atome(*it);
    qel_table_annule_classe(&c);
  }
  for (auto it = j.classes.rbegin(); it != j.classes.rend(); ++it) restaure(*it);
}

template <qel_res (*F)(Value*, Value*, Value*)>
qel_res sous_journal(Value* classe, Value* nom, Value* description) {
  // A nested call runs inside the outer journal, and a failure there is undone when the outermost
  // declaration fails.
  if (g_journal) return F(classe, nom, description);
  Journal j;
  g_journal = &j;
  qel_res r = F(classe, nom, description);
  // The journal is detached before undo, so the undo steps record nothing.
  g_journal = nullptr;
  if (r != qel_res_ok) annule(j);
  return r;
}

// The descriptor of a class, noted in the journal; nullptr (answer 10) when
// the class is not table-backed.
TableDescriptor* descripteur(Value* classe) {
  TableDescriptor* d = qel_table_descripteur(qel_arg(classe));
  if (d) note(qel_arg(classe));
  return d;
}

// ---- Columns ----

qel_res attribut_colonne(TableDescriptor* d, i32 index, const Value* a) {
  // Each atom sets one property of the column or descriptor; several may be given in a list and
  // apply in order.
  ColumnRecord& c = d->colonnes[index];
  if (a->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (est(a, kAttrTexte)) {
    c.sorte_sql = kSqlTexte;
  } else if (est(a, kAttrReel)) {
    c.sorte_sql = kSqlReel;
  } else if (a->data == predef(kPredefEntier)->data) {
    c.sorte_sql = kSqlEntier;
  } else if (est(a, kAttrCle3)) {
    c.sorte_sql = kSqlCle;
  } else if (est(a, kAttrSequence)) {
    c.sequence_auto = 1;
    d->sequence_auto = 1;
  } else if (est(a, kAttrCle)) {
    // Example: a key attribute on column 3 while nb_cles is 1 stores cles[1] = 3 and makes nb_cles
    // 2. Past kTableClesMax the answer is qel_res_memoire.
    if (d->nb_cles >= static_cast<i32>(kTableClesMax)) return qel_res_memoire;
    c.cle = 1;
    d->cles[d->nb_cles++] = index;
    c.sorte_sql = kSqlCle;
  } else if (est(a, kAttrHerite)) {
    c.role = kRoleHerite;
  } else if (est(a, kAttrReference)) {
    c.role = kRoleReference;
    d->colonne_reference = index;
  } else if (est(a, kAttrCorrespondance)) {
    c.role = kRoleCorrespondance;
    d->colonne_correspondance = index;
  } else if (est(a, kAttrDate)) {
    c.sorte_sql = kSqlDate;
  } else if (est(a, kAttrLong)) {
    c.sorte_sql = kSqlLong;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

qel_res attributs_colonne(TableDescriptor* d, i32 index, const Value* attrs) {
  // Attributes may be free (none), one atom, or a list; the list stops at the first failing atom.
  if (est_libre(*attrs)) return qel_res_ok;
  if (attrs->tag == qel_tag_atome) return attribut_colonne(d, index, attrs);
  if (attrs->tag != qel_tag_liste) return qel_res_mauvais_type;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < longueur(attrs); ++i)
    r = attribut_colonne(d, index, elt(attrs, i));
  return r;
}

qel_res copie(const Value* source, Value* cible) {
  // The target's previous Value is released first, so copie may overwrite a field already set.
  release_value(cible);
  return copy_into_free(source, cible);
}

qel_res partie_sql(TableDescriptor* d, ColumnRecord* c, const Value* sql) {
  // A part that is not a list, such as a free one, means the column has no SQL part.
  if (sql->tag != qel_tag_liste) return qel_res_ok;
  const u32 n = longueur(sql);
  if (n != kSqlCourt && n != kSqlComplet) return qel_res_mauvais_type;
  qel_res r = copie(elt(sql, 0), &c->nom_sql);
  if (r == qel_res_ok) r = copie(elt(sql, 1), &c->texte_null);
  if (r != qel_res_ok || n != kSqlComplet) return r;
  r = copie(elt(sql, 3), &c->sequence);
  // The descriptor keeps the first sequence declared; later columns do not replace it.
  if (r == qel_res_ok && est_libre(d->sequence)) r = copy_into_free(elt(sql, 3), &d->sequence);
  return r;
}

qel_res partie_objet(TableDescriptor* d, ColumnRecord* c, const Value* objet) {
  if (objet->tag != qel_tag_liste) return qel_res_ok;
  const u32 n = longueur(objet);
  if (n < 1 || n > kObjetMax) return qel_res_mauvais_type;
  qel_res r = copie(elt(objet, 0), &c->slot_objet);
  if (r == qel_res_ok && n > 1) r = copie(elt(objet, 1), &c->modele_objet);
  if (r != qel_res_ok || n != kObjetMax) return r;
  r = copie(elt(objet, 2), &c->prefixe);
  // As with the sequence, the first column that gives a prefix also sets the descriptor's prefix.
  if (r == qel_res_ok && est_libre(d->prefixe)) r = copy_into_free(elt(objet, 2), &d->prefixe);
  return r;
}

qel_res masque(TableDescriptor* d, ColumnRecord* c, const Value* m) {
  if (est_libre(*m)) return qel_res_ok;
  i32 n = 0;
  qel_res r = qel_valeur_en_entier(m, &n, 0);
  if (r != qel_res_ok) return r;
  c->masque = n;
  // The column keeps the whole integer, but only its low 16 bits are ORed into the descriptor's
  // mask. For example, n = 0x10005 adds 0x0005.
  d->masque |= static_cast<u32>(static_cast<u16>(n));
  return qel_res_ok;
}

qel_res colonne(Value* classe, Value* nom, Value* description) {
  TableDescriptor* d = descripteur(classe);
  if (!d) return qel_res_mauvais_type;
  // The descriptor has room for so many columns, links and groups: one more
  // answers 12 instead of writing past the records.
  if (d->nb_colonnes >= static_cast<i32>(kTableColonnesMax)) return qel_res_memoire;
  // The count is raised before the description is checked. On failure the record stays counted,
  // and the journal's restore releases it and puts the count back.
  const i32 index = d->nb_colonnes++;
  ColumnRecord* c = &d->colonnes[index];
  // memset clears the scalar fields, but the Value fields are then set explicitly to kFreeValue,
  // since an all-zero Value need not be a free one.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  for (Value* v : {&c->nom, &c->nom_sql, &c->slot_objet, &c->defaut, &c->texte_null, &c->sequence,
                   &c->modele_objet, &c->prefixe, &c->declencheurs, &c->valeurs})
    *v = kFreeValue;
  // A column with no kind attribute is of SQL kind text.
  c->sorte_sql = kSqlTexte;
  qel_res r = copy_into_free(qel_arg(nom), &c->nom);
  const Value* desc = qel_arg(description);
  if (r == qel_res_ok && !liste_de(desc, kColonneElements)) r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = masque(d, c, elt(desc, 0));
  if (r == qel_res_ok) r = copy_into_free(elt(desc, 1), &c->defaut);
  if (r == qel_res_ok) r = attributs_colonne(d, index, elt(desc, 2));
  if (r == qel_res_ok) r = partie_sql(d, c, elt(desc, 3));
  if (r == qel_res_ok) r = partie_objet(d, c, elt(desc, 4));
  return r;
}

// ---- Trigger entries ----

qel_res ajoute_declencheur(Value* classe, const Value* nom, const Value* valeur) {
  TableDescriptor* d = descripteur(classe);
  if (!d) return qel_res_mauvais_type;
  i32 index = -1;
  // The name is looked up among columns first, then among links. If both searches leave index at
  // -1, the answer is 10.
  qel_res r = qel_table_cherche_colonne(d, nom, &index);
  if (r != qel_res_ok) return r;
  bool lien = false;
  if (index < 0) {
    qel_table_cherche_lien(d, nom, &index);
    lien = true;
  }
  if (index < 0) return qel_res_mauvais_type;
  Value* l = lien ? &d->liens[index].declencheurs : &d->colonnes[index].declencheurs;
  const bool libre = est_libre(*l);
  if (libre) {
    r = qel_liste_vide(kCtxEngine, l);
    if (r != qel_res_ok) return r;
  }
  r = qel_ajoute_en_fin(l, valeur);
  if (r != qel_res_ok) {
    // A list made here is released on failure, so the column or link is left as it was.
    if (libre) release_value(l);
    return r;
  }
  // Only an append that succeeded is journaled.
  if (g_journal) g_journal->ajouts.push_back({d, lien, index, libre});
  return qel_res_ok;
}

qel_res attribut(Value* classe, Value* nom, Value* valeur) {
  return ajoute_declencheur(classe, qel_arg(nom), qel_arg(valeur));
}

// ---- Links ----

qel_res attribut_lien(LinkRecord* l, const Value* a) {
  if (est(a, kAttrNonStocke)) {
    // Order matters. [colonne, non_stocke] stays stored because value links ignore non_stocke, but
    // [non_stocke, colonne] is also stored, since colonne sets it.
    if (l->sorte != kLienValeur) l->stocke = 0;
  } else if (est(a, kAttrStocke)) {
    l->stocke = 1;
  } else if (est(a, kAttrSimple)) {
    l->sorte = kLienSimple;
  } else if (est(a, kAttrDouble)) {
    l->sorte = kLienDouble;
  } else if (est(a, kAttrInverse)) {
    l->sorte = kLienInverse;
  } else if (est(a, kAttrDual)) {
    l->sorte = kLienDual;
  } else if (est(a, kAttrColonne) || est(a, kAttrSousTable) || est(a, kAttrLong)) {
    l->sorte = est(a, kAttrColonne)     ? kLienValeur
               : est(a, kAttrSousTable) ? kLienSousTable
                                        : kLienLong;
    l->stocke = 1;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// The name of the single key column, or nullptr when the class has not
// exactly one.
const Value* cle_unique(const TableDescriptor* d) {
  // With zero or several keys there is no single key column.
  return d->nb_cles == 1 ? &d->colonnes[d->cles[0]].nom : nullptr;
}

qel_res bookkeeping_double(Value* classe, TableDescriptor* d, const LinkRecord* l) {
  const Value* t = &l->cible;
  const u32 n = longueur(t);
  // The target of a double link is a list of 1 to 3 elements.
  if (t->tag != qel_tag_liste || n < 1 || n > 3) return qel_res_mauvais_type;
  const Value* dependante = nullptr;
  if (n == 1) {
    // Without exactly one key column there is no column to depend on.
    dependante = cle_unique(d);
    if (!dependante) return qel_res_mauvais_type;
  } else {
    dependante = elt(t, 1);
    // With a 2-element target, either of the two special atoms stands for the class's single key
    // when it has one; otherwise the atom is used as the column name.
    if (n == 2 && (est(dependante, kCleUnique1) || est(dependante, kCleUnique2)) && cle_unique(d))
      dependante = cle_unique(d);
  }
  Value entree = kFreeValue;
  // The trigger entry [header, link name] goes onto the dependent column of this same class.
  qel_res r = qel_liste_2(kCtxEngine, &entree, obj_atom(kEnteteDeclencheur), &l->nom);
  if (r == qel_res_ok) r = ajoute_declencheur(classe, dependante, &entree);
  release_value(&entree);
  return r;
}

qel_res bookkeeping_inverse(Value* classe, const LinkRecord* l) {
  const Value* t = &l->cible;
  // A reverse side names the other class and the column it depends on.
  if (t->tag != qel_tag_liste || longueur(t) < 2) return qel_res_mauvais_type;
  Value paire = kFreeValue, entree = kFreeValue;
  qel_res r = qel_liste_2(kCtxEngine, &paire, qel_arg(classe), &l->nom);
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &entree, obj_atom(kEnteteDeclencheur), &paire);
  if (r == qel_res_ok) {
    // The other class must be table-backed; ajoute_declencheur then notes it in the journal before
    // appending.
    if (!qel_table_descripteur(elt(t, 0))) r = qel_res_mauvais_type;
  }
  if (r == qel_res_ok) r = ajoute_declencheur(elt(t, 0), elt(t, 1), &entree);
  release_value(&paire);
  release_value(&entree);
  return r;
}

// The target of a long link is [form atom, column, slot], and the form atom selects forme_longue 0
// or 1.
qel_res lien_long(LinkRecord* l) {
  const Value* t = &l->cible;
  if (!liste_de(t, 3)) return qel_res_mauvais_type;
  if (est(elt(t, 0), kAttrLong))
    l->forme_longue = 0;
  else if (est(elt(t, 0), kFormeLongue1))
    l->forme_longue = 1;
  else
    return qel_res_mauvais_type;
  qel_res r = copy_into_free(elt(t, 1), &l->colonne_longue);
  return r == qel_res_ok ? copy_into_free(elt(t, 2), &l->slot_long) : r;
}

qel_res sous_table(Value* classe, TableDescriptor* d, i32 index);

qel_res lien(Value* classe, Value* nom, Value* description) {
  TableDescriptor* d = descripteur(classe);
  if (!d) return qel_res_mauvais_type;
  if (d->nb_liens >= static_cast<i32>(kTableLiensMax)) return qel_res_memoire;
  const i32 index = d->nb_liens++;
  LinkRecord* l = &d->liens[index];
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  for (Value* v : {&l->nom, &l->cible, &l->declencheurs, &l->colonne_longue, &l->slot_long})
    *v = kFreeValue;
  // The link's cache cell is its own index in the descriptor.
  l->index_cache = index;
  qel_res r = copy_into_free(qel_arg(nom), &l->nom);
  const Value* desc = qel_arg(description);
  if (r == qel_res_ok && !liste_de(desc, 2)) r = qel_res_mauvais_type;
  if (r != qel_res_ok) return r;
  const Value* attrs = elt(desc, 0);
  if (attrs->tag == qel_tag_liste) {
    for (u32 i = 0; r == qel_res_ok && i < longueur(attrs); ++i)
      r = attribut_lien(l, elt(attrs, i));
  } else if (!est_libre(*attrs)) {
    r = attribut_lien(l, attrs);
  }
  if (r == qel_res_ok) r = copy_into_free(elt(desc, 1), &l->cible);
  if (r != qel_res_ok) return r;
  // Trigger bookkeeping is done only for stored double and inverse links. Sub-table and long links
  // take their extra step whatever their stored flag.
  if (l->sorte == kLienDouble && l->stocke) return bookkeeping_double(classe, d, l);
  if (l->sorte == kLienInverse && l->stocke) return bookkeeping_inverse(classe, l);
  if (l->sorte == kLienSousTable) return sous_table(classe, d, index);
  if (l->sorte == kLienLong) return lien_long(l);
  return qel_res_ok;
}

// Declares on the class the link name with [[a1, a2], target].
qel_res lien_avec(Value* classe, const Value* nom, u32 a1, u32 a2, const Value* cible) {
  Value attrs = kFreeValue, desc = kFreeValue, n = *nom;
  qel_res r = qel_liste_2(kCtxEngine, &attrs, obj_atom(a1), obj_atom(a2));
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &desc, &attrs, cible);
  if (r == qel_res_ok) r = lien(classe, &n, &desc);
  release_value(&attrs);
  release_value(&desc);
  return r;
}

// Declares on x1 the stored double link n1 with target [x2, a], then on x2 the stored inverse link
// n2 with target [x1, a]. The inverse's bookkeeping puts its trigger on column a of x1.
qel_res lien_double(Value* x1, const Value* n1, const Value* a, const Value* n2, Value* x2) {
  Value cible = kFreeValue;
  qel_res r = qel_liste_2(kCtxEngine, &cible, qel_arg(x2), a);
  if (r == qel_res_ok) r = lien_avec(x1, n1, kAttrStocke, kAttrDouble, &cible);
  release_value(&cible);
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &cible, qel_arg(x1), a);
  if (r == qel_res_ok) r = lien_avec(x2, n2, kAttrStocke, kAttrInverse, &cible);
  release_value(&cible);
  return r;
}

qel_res double_direct(Value* classe, Value* nom, Value* description) {
  const Value* d = qel_arg(description);
  if (!liste_de(d, 3)) return qel_res_mauvais_type;
  // The description is [column, other name, other class]; this class holds the double side.
  return lien_double(classe, qel_arg(nom), elt(d, 0), elt(d, 1), elt(d, 2));
}

qel_res double_inverse(Value* classe, Value* nom, Value* description) {
  const Value* d = qel_arg(description);
  if (!liste_de(d, 3)) return qel_res_mauvais_type;
  // The roles are swapped: the class named by element 2 gets the double link named by element 1,
  // and this class gets the inverse link named nom.
  return lien_double(elt(d, 2), elt(d, 1), elt(d, 0), qel_arg(nom), classe);
}

// ---- Many-to-many links ----

qel_res texte(const Value* v, std::string* out) {
  if (v->tag == qel_tag_atome) {
    *out = atom_name(v->data);
    return qel_res_ok;
  }
  if (v->tag == qel_tag_chaine) {
    *out = string_text(*v);
    return qel_res_ok;
  }
  return qel_res_mauvais_type;
}

// The atom of the texts of a, the separator and b joined.
qel_res nom_joint(const Value* a, const char* sep, const Value* b, Value* out) {
  std::string ta, tb;
  qel_res r = texte(a, &ta);
  if (r == qel_res_ok) r = texte(b, &tb);
  if (r != qel_res_ok) return r;
  const std::string t = ta + sep + tb;
  if (t.size() > kMaxAtomName) return qel_res_trop_long;
  return qel_atome_depuis_texte(out, t.c_str());
}

qel_res liste_9(const Value* const (&v)[9], Value* out) {
  return qel_liste_9(kCtxEngine, out, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

qel_res dual(Value* classe, Value* nom0, Value* description) {
  const Value* desc = qel_arg(description);
  if (!liste_de(desc, kDualElements)) return qel_res_mauvais_type;
  Value* c = qel_arg(classe);
  const Value* n = qel_arg(nom0);
  Value* k1 = elt(desc, 0);
  Value* t = elt(desc, 1);
  Value* k2 = elt(desc, 2);
  Value* n2 = elt(desc, 3);
  Value* c2 = elt(desc, 4);
  Value a = kFreeValue, b = kFreeValue, cc = kFreeValue, dd = kFreeValue;
  // Example: with n "p", c "q", n2 "r" and c2 "s", the four names are r_s, r_dual_s, p_q and
  // p_dual_q.
  qel_res r = nom_joint(n2, "_", c2, &a);
  if (r == qel_res_ok) r = nom_joint(n2, "_dual_", c2, &b);
  if (r == qel_res_ok) r = nom_joint(n, "_", c, &cc);
  if (r == qel_res_ok) r = nom_joint(n, "_dual_", c, &dd);
  // On the link class t, p_q is a double link keyed by k1 toward c2, whose inverse r_dual_s lives
  // on c2. Likewise r_s is keyed by k2 toward c, and its inverse p_dual_q lives on c.
  if (r == qel_res_ok) r = lien_double(t, &cc, k1, &b, c2);
  if (r == qel_res_ok) r = lien_double(t, &a, k2, &dd, c);
  Value cible = kFreeValue;
  // Each side then gets a non-stored dual link whose 9-element target lists both keys, the four
  // generated names, the link class and the other side.
  if (r == qel_res_ok) r = liste_9({k1, &a, &b, t, &dd, &cc, k2, n2, c2}, &cible);
  if (r == qel_res_ok) r = lien_avec(c, n, kAttrNonStocke, kAttrDual, &cible);
  release_value(&cible);
  if (r == qel_res_ok) r = liste_9({k2, &cc, &dd, t, &b, &a, k1, n, c}, &cible);
  if (r == qel_res_ok) r = lien_avec(c2, n2, kAttrNonStocke, kAttrDual, &cible);
  release_value(&cible);
  return r;
}

// ---- Sub-tables ----

qel_res declare_cle(Value* sous, const Value* nom, const Value* sql) {
  // The key column has mask 1, no default, the key attributes and the given SQL part.
  Value attrs = kFreeValue, desc = kFreeValue, un = val_entier(1), n = *nom;
  qel_res r = qel_liste_2(kCtxEngine, &attrs, obj_atom(kAttrCle3), obj_atom(kAttrCle));
  if (r == qel_res_ok)
    r = qel_liste_5(kCtxEngine, &desc, &un, &kFreeValue, &attrs, sql, &kFreeValue);
  if (r == qel_res_ok) r = colonne(sous, &n, &desc);
  release_value(&attrs);
  release_value(&desc);
  return r;
}

qel_res colonne_valeurs(Value* sous, const Value* spec) {
  // The specification is [name, attributes, values]. The column's SQL name is its own name, with
  // no null text.
  if (!liste_de(spec, 3)) return qel_res_mauvais_type;
  Value sql = kFreeValue, desc = kFreeValue, un = val_entier(1), n = *elt(spec, 0);
  qel_res r = qel_liste_2(kCtxEngine, &sql, elt(spec, 0), &kFreeValue);
  if (r == qel_res_ok)
    r = qel_liste_5(kCtxEngine, &desc, &un, &kFreeValue, elt(spec, 1), &sql, &kFreeValue);
  if (r == qel_res_ok) r = colonne(sous, &n, &desc);
  release_value(&sql);
  release_value(&desc);
  const Value* valeurs = elt(spec, 2);
  if (r != qel_res_ok || est_libre(*valeurs)) return r;
  if (valeurs->tag != qel_tag_liste) return qel_res_mauvais_type;
  TableDescriptor* d = qel_table_descripteur(qel_arg(sous));
  // colonne() has just appended this column, so it is the last record.
  ColumnRecord& c = d->colonnes[d->nb_colonnes - 1];
  c.type = static_cast<i32>(kTypeListeValeurs);
  return copie(valeurs, &c.valeurs);
}

// Makes the sub-table class table-backed, noted as new in the journal.
qel_res cree_classe(Value* sous, const Value* crochets, const Value* table,
                    const TableDescriptor* parent) {
  Value h = kFreeValue, noms = kFreeValue, libre = kFreeValue;
  // The new class is declared with hooks [hooks, free] and names [table, parent's object model].
  qel_res r = qel_liste_2(kCtxEngine, &h, crochets, &kFreeValue);
  if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &noms, table, &parent->modele_objet);
  if (r == qel_res_ok) r = qel_table_declare_classe(kCtxEngine, sous, &h, &libre, &noms, &libre);
  // Recorded as new so that undo removes the class and note() takes no snapshot of it.
  if (r == qel_res_ok && g_journal) g_journal->nouvelles.push_back(sous->data);
  release_value(&h);
  release_value(&noms);
  return r;
}

qel_res forme(const Value* f, u32 colonnes, i32* out) {
  if (est_libre(*f)) {
    *out = colonnes == 1 ? 0 : 1;
  } else if (est(f, kAttrSousTable)) {
    *out = 1;
  } else if (est(f, kFormeSousTable0)) {
    *out = 0;
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

qel_res remplit_sous_table(Value* classe, SubTableRecord* s, const Value* y,
                           const TableDescriptor* parent, const Value* nom_lien) {
  const Value* colonnes = elt(y, 4);
  // The form depends on how many value columns there are, which must be at least one.
  if (colonnes->tag != qel_tag_liste || longueur(colonnes) < 1) return qel_res_mauvais_type;
  s->colonnes = static_cast<i32>(longueur(colonnes));
  qel_res r = forme(elt(y, 0), longueur(colonnes), &s->forme);
  // The sub-table class is named class_link. For example, class "a" and link "b" give a_b.
  if (r == qel_res_ok) r = nom_joint(qel_arg(classe), "_", nom_lien, &s->classe);
  for (u32 k = 1; r == qel_res_ok && k <= 4; ++k)
    r = copy_into_free(elt(y, k), k == 1   ? &s->table
                                  : k == 2 ? &s->cle1
                                  : k == 3 ? &s->cle2
                                           : &s->liste);
  Value sous = s->classe;
  if (r == qel_res_ok) r = cree_classe(&sous, elt(y, 5), &s->table, parent);
  Value sql = kFreeValue;
  if (r == qel_res_ok)
    r = qel_liste_4(kCtxEngine, &sql, &s->cle1, &kFreeValue, &s->table, &kFreeValue);
  if (r == qel_res_ok) r = declare_cle(&sous, &s->cle1, &sql);
  release_value(&sql);
  // The second key is declared only when the description gives one.
  s->deuxieme_cle = est_libre(s->cle2) ? 0 : 1;
  if (r == qel_res_ok && s->deuxieme_cle) {
    r = qel_liste_2(kCtxEngine, &sql, &s->cle2, &kFreeValue);
    if (r == qel_res_ok) r = declare_cle(&sous, &s->cle2, &sql);
    release_value(&sql);
  }
  for (u32 i = 0; r == qel_res_ok && i < longueur(&s->liste); ++i)
    r = colonne_valeurs(&sous, elt(&s->liste, i));
  return r;
}

qel_res sous_table(Value* classe, TableDescriptor* d, i32 index) {
  d->sans_sous_table = 0;
  u32 bloc = 0;
  // The record is allocated and attached to the link before the target is checked, so on any
  // failure the journal's restore frees it through libere_lien.
  qel_res r = block_alloc(&bloc, sizeof(SubTableRecord), 1, 0);
  if (r != qel_res_ok) return r;
  SubTableRecord* s = at<SubTableRecord>(bloc);
  *s = SubTableRecord{bloc,       0,          0,          0,          kFreeValue,
                      kFreeValue, kFreeValue, kFreeValue, kFreeValue, kFreeValue};
  LinkRecord* l = &d->liens[index];
  l->sous_table = bloc;
  const Value* t = &l->cible;
  if (!liste_de(t, 2)) return qel_res_mauvais_type;
  r = copy_into_free(elt(t, 0), &s->slot);
  const Value* y = elt(t, 1);
  if (r == qel_res_ok && !liste_de(y, kSousTableElements)) r = qel_res_mauvais_type;
  return r == qel_res_ok ? remplit_sous_table(classe, s, y, d, &l->nom) : r;
}

qel_res sous_table_lien(Value* classe, Value* nom, Value* description) {
  // The description given here becomes the target of a stored sub-table link.
  return lien_avec(classe, qel_arg(nom), kAttrStocke, kAttrSousTable, qel_arg(description));
}

// ---- Groups ----

// The attribute atom of a group's kind atom, and its SQL kind.
bool sorte_groupe(const Value* a, i32* sorte) {
  // The integer predefined atom is not among these five, so a group cannot be of SQL kind 2.
  constexpr struct {
    u32 cellule;
    i32 sorte;
  } kSortes[] = {{kAttrTexte, kSqlTexte},
                 {kAttrReel, kSqlReel},
                 {kAttrCle3, kSqlCle},
                 {kAttrDate, kSqlDate},
                 {kAttrLong, kSqlLong}};
  for (const auto& s : kSortes)
    if (est(a, s.cellule)) {
      *sorte = s.sorte;
      return true;
    }
  return false;
}

qel_res groupe(Value* classe, Value* nom, Value* description);

// Declares the group's column, then the group, on a sub-table class.
qel_res groupe_sous_table(Value* sous, Value* nom, Value* desc) {
  const Value* sql = elt(desc, 1);
  // The group's column is declared on the sub-table with free mask and default, the kind atom as
  // its attribute, [SQL name, free] as its SQL part and [slot] as its object part.
  Value partie_sql = kFreeValue, partie_objet = kFreeValue, d = kFreeValue, n = *elt(desc, 0);
  qel_res r = qel_liste_2(kCtxEngine, &partie_sql, elt(sql, 0), &kFreeValue);
  if (r == qel_res_ok) r = qel_liste_1(kCtxEngine, &partie_objet, elt(desc, 2));
  if (r == qel_res_ok)
    r = qel_liste_5(kCtxEngine, &d, &kFreeValue, &kFreeValue, elt(sql, 1), &partie_sql,
                    &partie_objet);
  if (r == qel_res_ok) r = colonne(sous, &n, &d);
  release_value(&partie_sql);
  release_value(&partie_objet);
  release_value(&d);
  return r == qel_res_ok ? groupe(sous, nom, desc) : r;
}

qel_res groupe(Value* classe, Value* nom, Value* description) {
  TableDescriptor* d = descripteur(classe);
  if (!d) return qel_res_mauvais_type;
  // As with columns, the count is raised before the checks, and the journal puts it back on
  // failure.
  if (d->nb_groupes >= static_cast<i32>(kTableGroupesMax)) return qel_res_memoire;
  GroupRecord* g = &d->groupes[d->nb_groupes++];
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  for (Value* v : {&g->nom, &g->colonne, &g->nom_sql, &g->slot, &g->valeurs}) *v = kFreeValue;
  Value* desc = qel_arg(description);
  if (!liste_de(desc, kGroupeElements) || !liste_de(elt(desc, 1), kGroupeElements))
    return qel_res_mauvais_type;
  const Value* sql = elt(desc, 1);
  if (!sorte_groupe(elt(sql, 1), &g->sorte_sql)) return qel_res_mauvais_type;
  qel_res r = copy_into_free(qel_arg(nom), &g->nom);
  if (r == qel_res_ok) r = copy_into_free(elt(desc, 0), &g->colonne);
  if (r == qel_res_ok) r = copy_into_free(elt(sql, 0), &g->nom_sql);
  if (r == qel_res_ok) r = copy_into_free(elt(sql, 2), &g->valeurs);
  if (r == qel_res_ok) r = copy_into_free(elt(desc, 2), &g->slot);
  // A group declared on a class is declared again on every sub-table class of its sub-table links,
  // unless the class has none.
  for (i32 i = 0; r == qel_res_ok && !d->sans_sous_table && i < d->nb_liens; ++i) {
    if (d->liens[i].sorte != kLienSousTable || !d->liens[i].sous_table) continue;
    Value sous = at<SubTableRecord>(d->liens[i].sous_table)->classe;
    r = groupe_sous_table(&sous, nom, desc);
  }
  return r;
}

}  // namespace

// Each public declaration runs under the undo journal, so a failure leaves unchanged every class
// it touched.
qel_res qel_table_declare_colonne(Value* c, Value* n, Value* d) {
  return sous_journal<colonne>(c, n, d);
}
qel_res qel_table_declare_lien(Value* c, Value* n, Value* d) { return sous_journal<lien>(c, n, d); }
qel_res qel_table_ajoute_attribut(Value* c, Value* n, Value* d) {
  return sous_journal<attribut>(c, n, d);
}
qel_res qel_table_declare_lien_double(Value* c, Value* n, Value* d) {
  return sous_journal<double_direct>(c, n, d);
}
qel_res qel_table_declare_lien_double_inverse(Value* c, Value* n, Value* d) {
  return sous_journal<double_inverse>(c, n, d);
}
qel_res qel_table_declare_lien_dual(Value* c, Value* n, Value* d) {
  return sous_journal<dual>(c, n, d);
}
qel_res qel_table_declare_sous_table(Value* c, Value* n, Value* d) {
  return sous_journal<sous_table_lien>(c, n, d);
}
qel_res qel_table_declare_groupe(Value* c, Value* n, Value* d) {
  return sous_journal<groupe>(c, n, d);
}
