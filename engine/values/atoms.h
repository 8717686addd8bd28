// Atoms: interned names, which are also the objects of the knowledge base.
// Records live in pages of 128 entries and are never freed; the table has 16
// buckets, each an array of record addresses sorted in descending order of
// stored names and searched by binary search.
#pragma once
#include "engine/values/values.h"

// The 44-byte atom record.
struct Atom {
  u32 name;  // name block: namespace byte (namespace + 1), characters, NUL
  u32 number;
  u32 class_word;   // model, parent or owner script; 0xFFFFFFFF none
  u32 slot_keys;    // SlotKeyArray
  Value value;      // slot values, a built-in's handler or a construct's entry
  u32 flags;        // ObjectFlags
  u32 object_code;  // 0xFFFFFFFF none
  u32 file_pos;
  u32 word9;
  u32 descriptor;  // BuiltinDescriptor
};
static_assert(sizeof(Atom) == 44);

inline Atom* atom_rec(u32 a) { return at<Atom>(a); }
// Stored name, namespace byte first.
inline const char* atom_stored_name(u32 a) { return at<const char>(atom_rec(a)->name); }
// Name without the namespace byte.
inline const char* atom_name(u32 a) { return atom_stored_name(a) + 1; }

// ---- Storage layout ----

inline constexpr u32 kNoClass = 0xFFFFFFFFu;
inline constexpr u32 kNoObjectCode = 0xFFFFFFFFu;
// Names hold at most this many characters (namespace byte and NUL aside).
inline constexpr u32 kMaxAtomName = 254;
// Room for a stored name: namespace byte, kMaxAtomName characters, NUL.
inline constexpr u32 kAtomNameBuffer = kMaxAtomName + 2;
// Namespace byte of the ordinary namespace 0.
inline constexpr char kNamespaceOrdinary = 1;

// A page entry: the address of the record that follows, then the record. A
// free entry has word 0 = 0, its record's name word links to the next free
// entry (0xFFFFFFFF ends) and its flag word is 0.
struct AtomEntry {
  u32 record;
  Atom atom;
};
static_assert(sizeof(AtomEntry) == 48);
inline constexpr u32 kAtomsPerPage = 128;
inline constexpr u32 kAtomPageBytes = kAtomsPerPage * sizeof(AtomEntry);  // 6144

// Page header, in a memory handle of its own, followed by one
// {memory handle, address} pair per page.
struct AtomPageHeader {
  u32 own_handle;
  u32 pages;
  u32 free_entries;
  u32 first_free;  // entry address, 0xFFFFFFFF none
};
static_assert(sizeof(AtomPageHeader) == 16);

// A bucket: the memory handle of its array, the count, the array's address.
struct AtomBucket {
  u32 handle;
  u32 count;
  u32 array;  // count record addresses, descending stored names
};
static_assert(sizeof(AtomBucket) == 12);
inline constexpr u32 kAtomBuckets = 16;

// ---- Set-up (steps of the engine memory set-up, in this order) ----

// The 16 empty buckets (one 192-byte handle). 1 or the handle layer's code.
qel_res qel_init_table_atomes();
// The empty page header. 1 or the handle layer's code.
qel_res qel_init_pages_atomes();
// Forgets the buckets, the page header and the message text source (fresh
// process).
void qel_reset_atomes();

// ---- Interning ----

// Bucket of a stored name: the sum of its bytes (namespace byte included) AND 15.
u32 qel_seau_nom(const char* stored);

// A free slot (tag 0) receives the atom of the stored name `name` (namespace
// byte first), found or created; a slot holding an atom instead copies that
// atom's stored name, NUL included, into `name` (room for kAtomNameBuffer
// bytes). 1; 10 for a slot of any other tag; qel_res_trop_long (9) for a name longer than
// kMaxAtomName characters; qel_res_mauvaise_sorte (11) for a name without a namespace byte; or the
// allocator's code (9, 12, 35), the slot then left free and the table as it
// was.
qel_res intern_atom(qel_mot_contexte, Value* slot, char* name);
// As intern_atom with the text in the ordinary namespace (byte 1 put in
// front). A slot holding an atom copies its stored name, namespace byte
// first, into `text` (room for kAtomNameBuffer bytes).
qel_res qel_atome_texte(qel_mot_contexte, Value* slot, char* text);
// Resets the slot to free, then interns the text in the ordinary namespace.
qel_res qel_atome_depuis_texte(Value* slot, const char* text);
// Resets the slot to free, then interns the text of message `number` (of
// category 7 below 1500, of category 0 from 1500 on). 1 or interning's code;
// 0 while no message text source is installed.
qel_res intern_message_atom(Value* slot, i32 number);
// Interns the text of a message of a category into the slot, as
// qel_atome_depuis_texte does. The message module installs it when it makes
// its table (the message catalogue sits above the atom table, which reaches
// it only through this); nullptr uninstalls it.
using qel_atome_message_fn = qel_res (*)(Value* slot, i32 category, i32 number);
void qel_installe_atome_message(qel_atome_message_fn fn);

// A new record, out of the table: an entry taken from the pages, initialised
// (class and object code 0xFFFFFFFF, free value, other words 0) and given a
// new name block holding the stored name. 1, 9 for a name too long, qel_res_mauvaise_sorte (11)
// without a namespace byte, or the allocator's code (nothing taken then).
qel_res qel_cree_atome(u32* out, const char* stored);

// ---- Names ----

// The name after the namespace byte; qel_res_mauvais_type (10) when the Value is not an atom.
qel_res qel_nom_atome(const Value* v, const char** name);
// The namespace number (first name byte minus 1, as a signed 16-bit number);
// qel_res_mauvais_type (10) when the Value is not an atom.
qel_res qel_espace_atome(const Value* v, i32* number);
// (The printable name, qel_nom_atome_affichable, belongs to engine/text/print.h.)

// ---- Object codes and the atom-code section ----

// The record writers the atom-code section is written through; each answers
// 1 or its write code.
struct AtomCodeWriter {
  void* context;
  qel_res (*tag)(void* context, u32 tag);
  qel_res (*integer)(void* context, i32 n);
  qel_res (*string)(void* context, const char* text);
};
// Record tags of the section.
inline constexpr u32 kAtomSectionBegin = 4;
inline constexpr u32 kAtomSectionCode = 1;
inline constexpr u32 kAtomSectionCodeWritten = 2;
inline constexpr u32 kAtomSectionEnd = 5;
// Writes the section: tag 4, the count, then for every atom with an object
// code, pages and entries in order: tag 2 (flag 0x1000 set) or 1, the code,
// the name without its namespace byte; then tag 5. 1 or the first write code.
qel_res qel_ecrit_section_atomes_avec(const AtomCodeWriter* w, i32 count);
// When save_result is 1, every atom's object code becomes 0xFFFFFFFF and its
// flag 0x1000 is cleared; otherwise nothing changes. Always 1.
qel_res qel_efface_codes_atomes(qel_res save_result);

// ---- Iteration and figures ----

// Calls fn on every atom, pages and entries in order, stopping at the first
// answer other than 1 and returning it; 1 when all were visited.
using qel_visiteur_atome = qel_res (*)(u32 atom, void* user);
qel_res qel_parcourt_atomes(qel_visiteur_atome fn, void* user);
// Records handed out by the pages (tabled or not).
u32 qel_nombre_atomes();
// Bucket b (0..15) of the table; the start-image reader builds arrays through
// it.
AtomBucket* qel_seau(u32 b);
// Record address at position i of bucket b (no bound check).
inline u32 qel_seau_atome(u32 b, u32 i) { return at<u32>(qel_seau(b)->array)[i]; }
