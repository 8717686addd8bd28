// Value: the engine's 8-byte datum (a tag and a data word) and its tags; the
// result codes every engine routine returns are named in base/codes.h.
#pragma once
#include "base/codes.h"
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

// The context word every value routine and handler takes first; never read.
using qel_mot_contexte = u32;
inline constexpr qel_mot_contexte kCtxInterp = 1;
inline constexpr qel_mot_contexte kCtxEngine = 3;
