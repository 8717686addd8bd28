// The fast base: the table of compiled banks, their records, the checked
// link from an instance atom to its record, and the module's registrar.
#pragma once
#include <memory>
#include <span>
#include <vector>

#include "base/value.h"
#include "engine/interp/builtin_rows.h"

// What a record compiles.
enum FastKind : u32 {
  kFastBloc = 1,       // block (StateRecord)
  kFastFonction = 2,   // function (StateRecord)
  kFastTest = 4,       // test (TestRecord)
  kFastNumerique = 8,  // numeric test (NumericTestRecord)
  kFastGenre = 16,     // kind object (KindRecord)
  kFastEtats = kFastBloc | kFastFonction,
  kFastTests = kFastTest | kFastNumerique,
  kFastCodifies = kFastEtats | kFastTests,
};

// Flag bits of a record.
inline constexpr u32 kDrapFonction = 1;
inline constexpr u32 kDrapDonne = 2;
inline constexpr u32 kDrapDonneDouteux = 4;
inline constexpr u32 kDrapEnCours = 8;
inline constexpr u32 kDrapAtteint = 16;
inline constexpr u32 kDrapDouteux = 32;
inline constexpr u32 kDrapDepart = 64;
inline constexpr u32 kDrapBarriere = 128;

struct FastRecord;
struct FastBank;

// A compiled alternative of a conditions list: its member records, or a
// value that was not a list (the walks answer qel_res_mauvais_type (10) on it).
struct FastAlternative {
  bool liste = true;
  std::vector<FastRecord*> membres;
};

// One record. Common words first (instance atom, its bank and its rank
// there, which indexes the bank's flag and walk arrays); the fields of the
// other kinds stay at their creation values. Value fields own what they hold.
struct FastRecord {
  FastKind sorte;
  u32 atome;
  u32 banque;
  FastBank* proprio;
  u32 rang;
  // StateRecord: compiled successors (a list, or one link when the slot held
  // an atom), conditions (absent: no list), siblings and group.
  bool a_successeurs = false;
  bool successeurs_liste = false;
  std::vector<FastRecord*> successeurs;
  bool a_conditions = false;
  bool conditions_liste = false;
  std::vector<FastAlternative> conditions;
  bool a_freres = false;
  std::vector<FastRecord*> freres;
  Value groupe = kFreeValue;
  // Every codified record.
  Value codification = kFreeValue;
  double reel = 0.0;
  double reel2 = 0.0;
  i32 entier = 0;
  i32 genre = 0;  // StateRecord: 0..3; KindRecord: 0..3
  // TestRecord and NumericTestRecord.
  Value connu = kFreeValue;
  Value etat = kFreeValue;
  Value valeur = kFreeValue;
  Value autre = kFreeValue;  // tests only
  i32 resume = 0;
  i32 facilite = 0;
  // Its entry in the table of record numbers.
  u32 numero = 0;
};

using FastArray = std::vector<std::unique_ptr<FastRecord>>;

// The links of a bank's records laid out by rank for the forward walk.
// Successors: a block of `liens` from debut[rank], a head word (the
// successor count with the kForme* bits) then the successors' ranks, each
// with kLienSur when the successor has, before any alternative that is not a
// list, an alternative made of this record alone (being reached through that
// link satisfies its conditions). Conditions: a block of `conds` from
// cdebut[rank], the alternative count then each alternative's length (with
// kAltPlate when it was not a list) and members' ranks. Built from the
// records' lists once they are compiled; `pret` is cleared when a record is
// added.
struct FastGraphe {
  bool pret = false;
  std::vector<u32> etats;  // ranks of the block records, then functions
  std::vector<u32> debut;
  std::vector<u32> liens;
  std::vector<u32> cdebut;
  std::vector<u32> conds;
};
inline constexpr u32 kFormeSuccesseurs = 1u << 31;  // successors slot held a list
inline constexpr u32 kFormeConditions = 1u << 30;   // conditions slot held a list
inline constexpr u32 kCompte = kFormeConditions - 1;
inline constexpr u32 kLienSur = 1u << 31;
inline constexpr u32 kAltPlate = 1u << 31;

// A compiled bank: its five arrays in order of creation, and per rank (order
// of creation over all kinds) the flags and instance atom of each record.
struct FastBank {
  FastArray fonctions;
  FastArray blocs;
  FastArray tests;
  FastArray numeriques;
  FastArray genres;
  std::vector<u8> drapeaux;
  std::vector<u32> atomes;
  FastGraphe graphe;
};

// The flags of a record (kept in its bank's byte array).
inline u8& fast_drap(const FastRecord* r) { return r->proprio->drapeaux[r->rang]; }

// Creation values of the reals.
inline constexpr double kReel2Initial = 0.000001;

// ---- The table of compiled banks ----

// Entry N of the table, the table grown to N + 1 entries first when needed
// (new entries are empty). 10 for a negative N. Entries never move.
qel_res base_rapide_banque(i32 bank, FastBank** out);
// Banks in the table.
u32 base_rapide_nombre_banques();
// The bank number argument of a built-in (free: 0), then its entry: 1, qel_res_mauvais_type (10)
// for a value that is not a short integer or a negative number.
qel_res base_rapide_banque_arg(Value* bank, FastBank** out);

// ---- Records ----

// Appends a new record of the kind for the atom to the bank's array (a
// function's flags start at 1). The atom is not linked to it yet.
FastRecord* base_rapide_nouveau(FastBank* bank, i32 bank_number, FastKind kind, u32 atom);
// Links the instance atom to its record: its descriptor word then holds the
// record's checked number. 10 when the atom's descriptor word belongs to
// something else (a built-in, a method or a native implementation).
qel_res base_rapide_lie(FastRecord* rec);
// The live record that the atom Value designates when its kind is among
// `kinds`; nullptr for anything else (not an atom, never compiled, emptied
// by 1988, another kind, a foreign descriptor word).
FastRecord* base_rapide_record(const Value* v, u32 kinds);
// Empties the bank: values released, records freed, atoms unlinked.
void base_rapide_vide(FastBank* bank);

// Lays out the bank's graph from its records' lists when a record was
// added since the last lay-out.
void base_rapide_graphe(FastBank* b);

// Visits every block record, then every function record.
template <class F>
void pour_chaque_etat(FastBank* b, F f) {
  for (auto& r : b->blocs) f(r.get());
  for (auto& r : b->fonctions) f(r.get());
}
// Keeps only flag 1 on every block and function record.
void base_rapide_efface_drapeaux(FastBank* b);

// ---- Lists ----

// Calls f(Value*) on every element (dereferenced) of a plain or large list:
// 1, qel_res_mauvais_type (10) when the Value is not a list, or f's first code other than 1.
qel_res base_rapide_parcours(const Value* list, qel_res (*f)(void*, Value*), void* data);
template <class F>
qel_res pour_chaque_element(const Value* list, F f) {
  return base_rapide_parcours(
      list, [](void* d, Value* v) -> qel_res { return (*static_cast<F*>(d))(v); }, &f);
}
// Unifies out with a list of the atoms: a plain list up to 8000 elements, a
// large list beyond.
qel_res base_rapide_liste_atomes(const std::vector<u32>& atoms, Value* out);
// The same with copies of the Values.
qel_res base_rapide_liste_valeurs(const std::vector<Value>& values, Value* out);
// Appends a copy of the Value to a plain or large list (10 for another
// Value); a full plain list becomes a large list first.
qel_res base_rapide_ajoute(Value* list, const Value& v);
// Appends the atom unless an element already holds it, as
// qel_ajoute_atome_liste; a full plain list becomes a large list first.
qel_res base_rapide_ajoute_atome(Value* list, const Value& atom);
// The same, with the instances of the block and then function records that
// have all the bits of `mask`.
qel_res base_rapide_resultat(FastBank* b, u32 mask, Value* out);
// A state reset of a test: state 2010 with a copy of the known value, or 2011.
qel_res base_rapide_reinit_etat(FastRecord* t);

// ---- Module ----

// Registers the 25 fast-base built-ins (467, 1986 ... 2041 in their order,
// extra word 0, flag 1), stopping at the first code other than 1, then makes
// the empty table. 1 or the code.
qel_res init_base_rapide();
// Forgets every bank (the engine is being discarded: no value is released).
void base_rapide_reset();

// The module's built-ins, in registration order.
std::span<const BuiltinRow> base_rapide_lignes();
