// Value: the engine's 8-byte datum (a tag and a data word), its tags, and the
// result codes every engine routine returns.
#pragma once
#include "base/vocab.h"
#include "host/arena.h"

struct Value {
  u32 tag;
  u32 data;
};
static_assert(sizeof(Value) == 8);

enum ValueTag : u32 {
  qel_tag_libre = 0,           // free (data 0xFFFFFFFF) or reference to a local entry
  qel_tag_entier = 1,          // short integer, immediate
  qel_tag_reel = 2,            // double cell of the double pool
  qel_tag_chaine = 3,          // string block
  qel_tag_liste = 4,           // list block
  qel_tag_atome = 5,           // Atom record, immediate
  qel_tag_terme = 6,           // compound-term block
  qel_tag_pointeur = 7,        // index into the native-entry table, immediate
  qel_tag_octets = 8,          // typed byte block
  qel_tag_inutilise = 9,       // never built
  qel_tag_decimal = 10,        // decimal block
  qel_tag_long = 11,           // 32-bit integer, immediate
  qel_tag_grande_liste = 12,   // large-list header
  qel_tag_tampon_fichier = 13  // byte buffer
};

// The tag of a cell that lies on the cell pool's free list.
inline constexpr u32 kCellFreeMark = 0xFFFFFFFFu;
inline constexpr u32 kUnbound = 0xFFFFFFFFu;

inline constexpr Value kFreeValue{qel_tag_libre, kUnbound};

inline bool est_libre(const Value& v) { return v.tag == qel_tag_libre && v.data == kUnbound; }
inline void set_libre(Value* v) { *v = kFreeValue; }
inline Value val_entier(i32 n) { return Value{qel_tag_entier, static_cast<u32>(n)}; }
inline Value val_long(i32 n) { return Value{qel_tag_long, static_cast<u32>(n)}; }
inline Value val_atome(u32 atom) { return Value{qel_tag_atome, atom}; }

// Result codes.
using qel_res = int;
enum : int {
  qel_res_sortie = -1,  // leave the innermost loop
  qel_res_echec = 0,    // failure, not found
  qel_res_ok = 1,
  qel_res_indecis = 2,           // term equality undecided: a free variable takes part
  qel_res_rien_demarre = 2,      // a run in which no call could be started
  qel_res_precision = 6,         // loss of precision
  qel_res_hors_limite = 7,       // outside the range
  qel_res_interruption = 8,      // user interrupt
  qel_res_trop_long = 9,         // text too long
  qel_res_mauvais_type = 10,     // wrong type
  qel_res_mauvaise_sorte = 11,   // bad value or kind
  qel_res_memoire = 12,          // out of memory, block too large, table full
  qel_res_indisponible_13 = 13,  // operation not available (built-in 477, decimals)
  qel_res_pas_slot = 14,         // not a slot atom, or slot not declared on the model
  qel_res_pas_instance = 15,     // not an instance
  qel_res_sorte_fixee = 16,      // the atom's kind is already set
  qel_res_en_usage = 16,         // long-instance record or procedure still in use
  qel_res_pas_banque = 17,       // object is not a bank
  qel_res_pas_modele = 17,       // not a model
  qel_res_modele_derive = 18,    // derived model refused
  qel_res_slot_lien = 20,        // link slot refused
  qel_res_autre_sorte = 21,      // atom of another kind where a slot atom is declared
  qel_res_double = 22,           // duplicate
  qel_res_hors_index = 23,       // index out of range
  qel_res_pas_natif = 25,        // implementation atom that is not native
  qel_res_trop_arguments = 26,   // more arguments than a call can take
  qel_res_sans_acces = 27,       // slot without access record (not a method slot)
  qel_res_odbc_absent = 28,      // database layer not loadable
  qel_res_non_connecte = 29,     // database not connected
  qel_res_pas_de_ligne = 30,     // a catalog read found no row, or a fetch failed
  qel_res_format = 33,           // bad file format
  qel_res_position = 34,         // seek or tell failed
  qel_res_echec_systeme = 35,    // system or DDE call failed
  qel_res_division_decimale = 38,
  qel_res_arithmetique = 42,
  qel_res_pas_cellule = 43,    // slot reference that names no value cell
  qel_res_non_disponible = 46  // built-in not available
};

// The context word every value routine and handler takes first; never read.
using qel_mot_contexte = u32;
inline constexpr qel_mot_contexte kCtxInterp = 1;
inline constexpr qel_mot_contexte kCtxEngine = 3;
