// Values of every tag: the cell and double pools, constructors and
// unify-with-constant, strings, accessors, release, byte blocks and byte
// buffers, and the engine memory set-up.
#pragma once
#include "base/value.h"

// ---- Block layouts ----

// List (tag 4): {count; count cell addresses}.
struct ListBlock {
  u32 count;
  u32 cells[1];
};
inline constexpr u32 kListHeader = 4;
// Compound term (tag 6): {arity; functor atom; arity cell addresses}.
struct TermBlock {
  u32 arity;
  u32 functor;
  u32 args[1];
};
inline constexpr u32 kTermHeader = 8;
// Typed byte block (tag 8): {length; kind; bytes}.
struct ByteBlock {
  u32 length;
  u32 kind;
  unsigned char bytes[1];
};
inline constexpr u32 kByteBlockHeader = 8;
// Byte buffer (tag 13): 286 bytes of header, then the data.
inline constexpr u32 kTempNameBytes = 264;
struct ByteBuffer {
  u32 self;
  u32 size;
  u32 state;  // 0 memory only, 1 temporary file open, 2 written and closed
  u32 open_count;
  u32 file;  // checked host file handle of the open temporary file, never a descriptor
  char temp_name[kTempNameBytes];
  u8 reserved[2];  // the header is 286 bytes
  unsigned char data[1];
} __attribute__((packed));
inline constexpr u32 kByteBufferHeader = 286;
static_assert(__builtin_offsetof(ByteBuffer, data) == kByteBufferHeader);
inline constexpr u32 kByteBufferLimit = 32757;
inline constexpr u32 kMaxString = 32754;

// Cell access. A cell address, and the block of a list or compound, is
// never 0 (the engine's most frequent operation goes without at's null test).
inline Value* cell(u32 a) { return at_nonzero<Value>(a); }
inline ListBlock* list_block(const Value& v) { return at_nonzero<ListBlock>(v.data); }
inline TermBlock* term_block(const Value& v) { return at_nonzero<TermBlock>(v.data); }
inline const char* string_text(const Value& v) { return at<const char>(v.data); }

// ---- Memory set-up ----

// The value pools' own steps of the engine memory set-up, which runs them in
// its order (qel_init_memoire): the cell pool, the double pool and the
// byte-block kind table. 1 or the handle layer's code.
qel_res qel_init_cellules();
qel_res qel_init_reels();
qel_res qel_init_sortes();
// Forgets the pools made by the set-up and the print mode, as before it ran
// in a fresh process (the storage itself goes with host_mem_reset).
void qel_reset_valeurs();
// Print mode of the printer (0 to 4).
extern u32 qel_mode_affichage;

// ---- Pools ----

qel_res qel_alloue_cellule(u32* out);
// Cell pool header: {chunks; cells made; free count; first free} + pairs.
struct CellPool {
  u32 chunks;
  u32 made;
  u32 free_count;
  u32 first_free;  // 0xFFFFFFFF ends
};
// Engine address of the cell pool header.
extern u32 g_qel_cellules;
// qel_alloue_cellules when the pool has fewer than n cells left: it grows first.
qel_res qel_alloue_cellules_apres_croissance(u32* out, u32 n);
// Takes n cells of the pool p, which holds n at least, into out[0..n-1],
// each the free value, in the free list's order.
[[gnu::always_inline]] inline void qel_prend_cellules(CellPool* p, u32* out, u32 n) {
  QEL_ASSERT(p->free_count >= n);
  u32 c = p->first_free;
  for (u32 i = 0; i < n; ++i) {
    Value* v = cell(c);
    // Every cell on the free list carries the free mark.
    QEL_ASSERT(c != kEndAddr && v->tag == kCellFreeMark);
    const u32 next = v->data;
    *v = kFreeValue;
    out[i] = c;
    c = next;
  }
  p->first_free = c;
  p->free_count -= n;
}
// Takes n cells at once into out[0..n-1], each the free value, in the free
// list's order. When the pool cannot grow enough, the code and none taken.
// Inline: the cells of every list and compound made come from here; the
// growth of the pool stays out of line.
inline qel_res qel_alloue_cellules(u32* out, u32 n) {
  CellPool* p = at_nonzero<CellPool>(g_qel_cellules);
  if (p->free_count < n) [[unlikely]]
    return qel_alloue_cellules_apres_croissance(out, n);
  qel_prend_cellules(p, out, n);
  return qel_res_ok;
}
void qel_libere_cellule(u32 c);
qel_res qel_alloue_reel(u32* out);
void qel_libere_reel(u32 c);

struct CellPoolStats {
  u32 chunks;
  u32 made;
  u32 free_count;
};
CellPoolStats qel_stats_cellules();
CellPoolStats qel_stats_reels();

// ---- Release ----

// Frees what the Value owns, recursively, and sets it free. An immediate
// Value (free, integer, atom, native) owns nothing: it is only set free.
void release_owned_value(Value* v);
// Whether a Value of that tag owns nothing.
inline bool est_immediat(u32 tag) {
  constexpr u32 kImmediateTags = (1u << qel_tag_libre) | (1u << qel_tag_entier) |
                                 (1u << qel_tag_atome) | (1u << qel_tag_pointeur) |
                                 (1u << qel_tag_inutilise) | (1u << qel_tag_long);
  return tag < 32 && ((kImmediateTags >> tag) & 1u);
}
inline void release_value(Value* v) {
  if (est_immediat(v->tag))
    *v = kFreeValue;
  else
    release_owned_value(v);
}

// ---- Constructors and unify-with-constant ----

qel_res qel_unifie_entier(qel_mot_contexte, Value* slot, i32 n);
qel_res qel_unifie_long(qel_mot_contexte, Value* slot, i32 n);
qel_res qel_unifie_pointeur(qel_mot_contexte, Value* slot, u32 native);
qel_res qel_unifie_reel(qel_mot_contexte, Value* slot, double d);
qel_res qel_unifie_chaine(qel_mot_contexte, Value* slot, const char* text);
qel_res qel_unifie_octets(qel_mot_contexte, Value* slot, u32 length, u32 kind, const void* bytes);
// A compound of the functor (an atom Value, else qel_res_mauvais_type (10)) and arity with new free
// arguments; a bound compound matches on functor and arity alone.
qel_res qel_unifie_terme(qel_mot_contexte, Value* slot, const Value* functor, u32 arity);

// ---- Strings ----

qel_res qel_cree_chaine_vide(qel_mot_contexte, Value* slot, u32 n);
qel_res qel_chaine_depuis_octets(qel_mot_contexte, Value* slot, u32 n, const void* bytes);
// Built-in 146: (string, length).
qel_res qel_longueur_chaine(qel_mot_contexte, Value* s, Value* len);

// ---- Text holder ----

struct TextHolder {
  const char* text;
  const Value* source;
  Value temp;
};
// The text of a string, an atom (name without its namespace byte), or a
// message designator [category, number] / [category, number, value].
qel_res qel_texte_ou_message(const Value* v, TextHolder* h);
void qel_libere_texte_ou_message(TextHolder* h);

// Expansion of a message designator into a new string Value; installed by the
// message module. Until it is, designators give 0.
using qel_expanseur_fn = qel_res (*)(u32 category, i32 number, const Value* arg, Value* out);
void qel_installe_expanseur_message(qel_expanseur_fn fn);

// ---- Accessors (qel_res_mauvais_type (10) for another tag) ----

qel_res qel_texte_de_valeur(const Value* v, const char** text);
qel_res qel_acces_reel(const Value* v, double** d);
qel_res qel_acces_octets(const Value* v, u32* length, unsigned char** data);
struct ByteBufferView {
  u32 size;
  unsigned char* data;
  u32 state;
  const char* temp_name;
  u32 file;  // a checked host file handle (host_file), valid in state 1
};
qel_res qel_acces_tampon_fichier(const Value* v, ByteBufferView* out);
qel_res qel_change_foncteur(Value* term, const Value* atom);

// ---- Byte buffers and kinds ----

qel_res qel_cree_tampon_fichier(Value* slot, u32 n);
void qel_libere_tampon_fichier(Value* v);
// File view of a buffer: the first opening writes its data to a private
// temporary file and reopens it for reading; closes count down.
qel_res qel_ouvre_vue_fichier(Value* v);
qel_res qel_ferme_vue_fichier(Value* v);
qel_res qel_enregistre_sorte_octets(u32 kind, const Value* describer);
// The describer registered for a kind, or nullptr.
const Value* qel_describer_sorte(u32 kind);
