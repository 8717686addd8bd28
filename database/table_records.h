// The records of table-backed classes: the class descriptor with its columns,
// links, groups and sub-tables, the bank entries, the row locator, and the
// lookups and resolutions every operation of the family starts from.
#pragma once
#include <string>

#include "engine/values/values.h"

// Capacities of a descriptor.
inline constexpr u32 kTableColonnesMax = 100;
inline constexpr u32 kTableLiensMax = 100;
inline constexpr u32 kTableGroupesMax = 5;
inline constexpr u32 kTableClesMax = 100;

// The nine hooks, in descriptor order.
enum TableCrochet : u32 {
  kCrochetSqlRequete,
  kCrochetSqlMiseAJour,
  kCrochetSqlInsertion,
  kCrochetSqlSuppression,
  kCrochetObjetsCharge,
  kCrochetObjetsMiseAJour,
  kCrochetObjetsInsertion,
  kCrochetObjetsSuppression,
  kCrochetDestruction,
  kTableCrochets
};

// Column roles.
inline constexpr i32 kRoleSimple = 0, kRoleHerite = 1, kRoleReference = 2, kRoleCorrespondance = 3;
// Link kinds (0 until an attribute sets one).
inline constexpr i32 kLienSimple = 1, kLienDouble = 2, kLienInverse = 3, kLienDual = 4,
                     kLienValeur = 5, kLienSousTable = 6, kLienLong = 7;
// SQL kinds of columns and groups.
inline constexpr i32 kSqlReel = 0, kSqlTexte = 1, kSqlEntier = 2, kSqlCle = 3, kSqlDate = 4,
                     kSqlLong = 5;

struct ColumnRecord {
  Value nom;
  Value nom_sql;
  Value slot_objet;
  Value defaut;
  Value texte_null;
  Value sequence;
  Value modele_objet;
  Value prefixe;
  Value declencheurs;
  Value valeurs;
  i32 role;
  i32 type;
  i32 sequence_auto;
  i32 masque;
  i32 sorte_sql;
  i32 cle;
};
static_assert(sizeof(ColumnRecord) == 104);

struct LinkRecord {
  Value nom;
  Value cible;
  Value declencheurs;
  u32 sous_table;  // SubTableRecord address, 0 when none
  i32 index_cache;
  i32 sorte;
  i32 stocke;
  i32 forme_longue;
  Value colonne_longue;
  Value slot_long;
};
static_assert(sizeof(LinkRecord) == 60);

struct GroupRecord {
  Value nom;
  Value colonne;
  Value nom_sql;
  Value slot;
  Value valeurs;
  i32 sorte_sql;
};
static_assert(sizeof(GroupRecord) == 44);

struct SubTableRecord {
  u32 self;
  i32 forme;
  i32 deuxieme_cle;
  i32 colonnes;
  Value classe;
  Value table;
  Value cle1;
  Value cle2;
  Value liste;
  Value slot;
};
static_assert(sizeof(SubTableRecord) == 64);

struct TableDescriptor {
  u32 self;
  i32 nb_colonnes;
  ColumnRecord colonnes[kTableColonnesMax];
  i32 nb_liens;
  LinkRecord liens[kTableLiensMax];
  i32 nb_groupes;
  GroupRecord groupes[kTableGroupesMax];
  Value crochets[kTableCrochets];
  Value classe_base;
  Value banques;
  Value table;
  Value sequence;
  Value modele_objet;
  Value prefixe;
  Value lignes_libres;
  u32 masque;
  i32 sans_sous_table;
  i32 sequence_auto;
  i32 nb_cles;
  i32 cles[kTableClesMax];
  i32 colonne_correspondance;
  i32 colonne_reference;
};
static_assert(sizeof(TableDescriptor) < 32755);

// Elements of a bank entry (an 8-element list).
enum BankElement : u32 {
  kBanqueSelection,
  kBanqueEtats,
  kBanqueLignes,
  kBanqueLues,
  kBanqueLiens,
  kBanqueMemo,
  kBanqueDrapeaux,
  kBanqueLiensEcrits,
  kBanqueElements
};

// Row status bits.
inline constexpr u32 kLigneNouvelle = 1, kLigneEffacee = 2, kLigneAEffacer = 4,
                     kLigneAbandonnee = 8, kLigneDetruite = 16;

// Row states of a locator.
inline constexpr i32 kEtatSansLigne = 0, kEtatNumero = 1, kEtatCleAbsente = 2, kEtatCleTrouvee = 3;

// What a resolution found; filled anew for every operation (its pointers
// hold only until the bank's lists change).
struct RowLocator {
  i32 banque_objets = 0;  // n of an object bank's selection
  i32 banque = 0;
  i32 fermee = 0;
  i32 objets = 0;  // 1 for an object bank
  TableDescriptor* d = nullptr;
  Value classe = kFreeValue;
  Value banque_objets_valeur = kFreeValue;
  Value banque_valeur = kFreeValue;
  Value* elements[kBanqueElements] = {};
  i32 etat = kEtatSansLigne;
  i32 ligne = -1;
  u32 statut = 0;
  Value* cles = nullptr;
};

// True when the locator stands on a row (by number or by a key found).
inline bool qel_ligne_situee(const RowLocator& loc) {
  return loc.etat == kEtatNumero || loc.etat == kEtatCleTrouvee;
}
// Element k (kBanque...) of the located bank, followed.
Value* qel_banque_element(const RowLocator& loc, u32 k);
// The text of a string or the name of an atom, followed; empty otherwise.
std::string qel_table_texte(const Value& v);

// The descriptor of a table-backed class atom; nullptr for anything else.
TableDescriptor* qel_table_descripteur(const Value* classe);

// Built-in 2396 (class, hooks, ignored, names, base class): makes the class
// table-backed. 1; 10 for a bad argument (the class then unchanged); qel_res_memoire (12) when
// the descriptor cannot be allocated. Nothing is changed unless it answers 1.
qel_res qel_table_declare_classe(qel_mot_contexte, Value* classe, Value* crochets, Value* ignore,
                                 Value* noms, Value* base);
// Undoes built-in 2396 on a class made table-backed in a declaration that
// failed: the descriptor's Values and block are freed, the flag cleared and
// the class taken out of the member list of every table-backed class.
void qel_table_annule_classe(const Value* classe);

// Index of the first column, link or group named by the atom, -1 when none;
// 1, or qel_res_mauvais_type (10) when the name is not an atom.
qel_res qel_table_cherche_colonne(const TableDescriptor* d, const Value* nom, i32* index);
qel_res qel_table_cherche_lien(const TableDescriptor* d, const Value* nom, i32* index);
qel_res qel_table_cherche_groupe(const TableDescriptor* d, const Value* nom, i32* index);

// Fills the bank part of the locator, creating closed entries up to the bank.
// The bank Value is bound to 0 when free. 1; 10 (not a table-backed class, a
// bad selection); qel_res_hors_index (23) for a bank number below 0 or beyond the list limit.
qel_res qel_table_localise_banque(const Value* classe, Value* banque, RowLocator* loc);
// Fills the whole locator from an instance [class, bank, row or key list].
qel_res qel_table_localise_instance(qel_mot_contexte, Value* instance, RowLocator* loc);
// Searches the locator's key values among the live rows; row state 3 and the
// row number when found, else 2. 1; qel_res_mauvaise_sorte (11) for a class without key columns; 0
// for an atom key value outside its column's value list.
qel_res qel_table_cherche_ligne(qel_mot_contexte, RowLocator* loc);
// Unifies out with the key values of the locator's row (read from each key
// column); 0 when the row has none (closed bank, no key column, no row,
// deleted or out-of-range row).
qel_res qel_table_cles_ligne(qel_mot_contexte, RowLocator* loc, Value* out);
// Changes the status word of the locator's row: mode 0 sets the bits, 1
// clears them, 2 replaces the word. The locator's copy follows. 1 or the list
// step's code.
inline constexpr u32 kEtatPositionne = 0, kEtatEfface = 1, kEtatRemplace = 2;
qel_res qel_table_change_etat_ligne(RowLocator* loc, u32 bits, u32 mode);
// The knowledge base's row-state query: *state bit 0 when the instance names
// a row of its bank, bit 1 when that row is deleted. 1 or the resolution's
// code.
qel_res qel_table_etat_ligne_instance(qel_mot_contexte, const Value* instance, u32* state);

// Element i of a plain list, dereferenced; the list's length (0 for another
// Value).
Value* qel_table_element(const Value* liste, u32 i);
u32 qel_table_longueur(const Value* v);
