// The compiled knowledge-base file: its context, the raw and portable
// encodings of fields, chains of 128-byte blocks with their free list, value
// records, header records, the section table, object codes with their table,
// the atom sections and deferred message texts; the reader and writer
// primitives every compiled-file operation goes through.
#pragma once
#include "engine/text/messages.h"
#include "engine/values/values.h"
#include "host/files.h"

// ---- Byte streams ----

// What a FileContext's handle designates: a byte stream with a position.
// read gives the bytes it could read in *got (a short count is no error for
// the stream; the primitives turn it into one); seek is absolute; size is
// the current end. Each answers 1 or its own failure code.
struct KbStream {
  void* self;
  qel_res (*read)(void* self, void* buf, u32 n, u32* got);
  qel_res (*write)(void* self, const void* buf, u32 n);
  qel_res (*seek)(void* self, i32 pos);
  qel_res (*tell)(void* self, i32* pos);
  qel_res (*size)(void* self, i32* size);
};

// Failure codes of the built-in streams and the primitives over them.
inline constexpr qel_res kKbErrShortRead = qel_res_format;     // the data ends early
inline constexpr qel_res kKbErrSeek = qel_res_position;        // seek or tell refused
inline constexpr qel_res kKbErrWrite = qel_res_echec_systeme;  // write refused or short
inline constexpr u32 kKbNoHandle = 0xFFFFFFFFu;
inline constexpr u32 kKbMaxStreams = 16;

// Registers a stream (copied) and gives its handle (0 to 15). 12 when the
// table is full.
qel_res qel_kb_attache_flux(const KbStream* s, u32* handle);
// Forgets a handle (the stream itself is closed by its owner).
void qel_kb_detache_flux(u32 handle);

// A growable memory file: the stream reads and writes data[0..size), writes
// past the end extend it (capacity grows by malloc/realloc, never in the
// engine arena). The owner frees data with qel_kb_memoire_libere.
struct KbMemoire {
  u8* data;
  u32 size;
  u32 capacity;
  u32 pos;
  u32 limit;  // most bytes the file may hold (writes beyond give kKbErrWrite)
};
// Empty memory file with the given byte limit (0 = 64 MiB).
void qel_kb_memoire_init(KbMemoire* m, u32 limit);
// A memory file holding a copy of n bytes.
qel_res qel_kb_memoire_depuis(KbMemoire* m, const void* bytes, u32 n);
void qel_kb_memoire_libere(KbMemoire* m);
// The stream over a memory file (m must outlive it).
KbStream qel_kb_flux_memoire(KbMemoire* m);
// The stream over an open checked file handle (stored in the stream; its
// owner closes it). A handle closed meanwhile makes every call fail.
KbStream qel_kb_flux_fichier(host_file f);

// A read-only stream over an open checked file handle through a window of
// kKbFenetreOctets bytes: the small field reads of a compiled file kept open
// for the run (start image, message file) are served from the window, and a
// read outside it refills the window at the position, so that a load costs a
// few large reads instead of one per field. Seeks only move the position.
// Bytes written to the file by anyone while they sit in the window are not
// seen: such files are read only. Writes are refused. The owner closes the
// handle and frees the window with qel_kb_fenetre_libere.
inline constexpr u32 kKbFenetreOctets = 64u * 1024;
struct KbFenetre {
  host_file fichier;
  u8* octets;   // kKbFenetreOctets bytes (malloc), nullptr until the first fill
  u32 debut;    // file offset of octets[0]
  u32 valides;  // bytes of the window read from the file
  u32 pos;      // the stream's position
};
void qel_kb_fenetre_init(KbFenetre* w, host_file f);
void qel_kb_fenetre_libere(KbFenetre* w);
// The stream over the window (w must outlive it).
KbStream qel_kb_flux_fenetre(KbFenetre* w);

// ---- Context and cursor ----

inline constexpr u32 kKindPortable = 1;  // saved banks
inline constexpr u32 kKindRaw = 3;       // start image, message file
inline constexpr u32 kLayoutSequential = 1;
inline constexpr u32 kLayoutChained = 2;
inline constexpr u32 kVersionMax = 6;

// The open compiled file. Six words, in this order.
struct FileContext {
  u32 version;            // format version (2 to 6)
  u32 kind;               // kKindPortable or kKindRaw
  u32 layout;             // kLayoutChained or kLayoutSequential
  u32 handle;             // stream handle, kKbNoHandle when none
  u32 code_table_handle;  // memory handle of the ObjectCodeTable, 0 when none
  u32 code_table;         // its locked address
};
static_assert(sizeof(FileContext) == 24);

inline constexpr u32 kBlockBytes = 128;
inline constexpr u32 kFirstBlockData = 8;  // first block: next and last words
inline constexpr u32 kBlockData = 4;       // other blocks: next word
inline constexpr i32 kNoBlock = -1;

// A block buffer with its offset and the bookkeeping of the chain being
// written or read. Invariant: kBlockData <= offset <= kBlockBytes once a
// chain is started.
struct BlockCursor {
  u8 buffer[kBlockBytes];
  u32 offset;
  i32 chain_first;    // first block of the chain being written
  i32 chain_last;     // last block chained so far, kNoBlock while one block
  i32 overwrite_pos;  // block now in the buffer when it overwrites one, else kNoBlock
  i32 free_head;      // head of the free-block list, kNoBlock when empty
  i32 block_base;     // position of block 0 (end of the section table)
  u32 blocks_read;    // blocks followed by the chain being read (loop check)
};
// A cursor with no chain, an empty free list and block base 0.
void qel_kb_curseur_init(BlockCursor* k);

// Every primitive works on the FileContext it is given and, where the data
// may go through a block chain, on the BlockCursor it is given: there is no
// implicit current file. A cursor may be nullptr for transfers that go
// straight to the file (direct, or a raw file); a chained transfer without
// one answers qel_res_format.
//
// The two files the system keeps open for the whole run have one place
// each: the application context (the start image, filled by its opening)
// and the message-file context (the compiled message file). Deferred texts
// are read through them; nothing else reads a context it was not given.
FileContext* qel_contexte_application();
FileContext* qel_contexte_messages();

// Engine start: the object-code counter, registration switch and
// unmapped-code flag cleared; the twelve format atoms interned (messages
// 1343, 1344, 1345, 1346, 1669, 1772, 1347, 1348, 1351, 1349, 1837, 1350
// into cells 0 to 11); the deferred-text reader installed in the message
// module. 1 or interning's code.
qel_res qel_init_fichier_compile();
// Forgets the stream slots, the file contexts, the cursor, the code counter
// and the format atoms, as in a fresh process (no stream is closed).
void qel_reset_fichier_compile();
inline constexpr u32 kFormatAtoms = 12;
// Cell k (0..11) of the format atoms; nullptr beyond.
Value* qel_atome_format(u32 k);

// ---- Record tags ----

enum RecordTag : u32 {
  kTagCodeAtome = 1,
  kTagCodeAtomeBanque = 2,
  kTagFinSequence = 3,
  kTagDebutCodes = 4,
  kTagFinCodes = 5,
  kTagSlot = 6,
  kTagInstance = 7,
  kTagTableSections = 8,
  kTagCommentaire = 9,
  kTagProcedure = 10,
  kTagValeurBanque = 11,
  kTagCompteurBanque = 12,
  kTagSectionPrincipale = 13,
  kTagPresection = 14,
  kTagObjetCourant = 15,
  kTagSlotCourant = 16,
  kTagFinObjet = 18,
  kTagFinValeursBanque = 19,
  kTagSlotsObjet = 20
};
// Value records: the ValueTag plus one; record 17 is a long instance of the
// bank being saved (version 5 and later).
inline constexpr u32 kRecordLongInstance = 17;
// Deepest nesting of lists and compounds a value record may have.
inline constexpr u32 kMaxRecordDepth = 2000;

// ---- Field primitives ----
// Each works on the context c and cursor k. direct = 1 writes or reads
// straight at the file position; from version 4 a portable file otherwise
// goes through the block chain of the cursor. A raw file (kind other than
// 1) is read and written direct in every version. All answer 1, the
// stream's failure (kKbErr*), qel_res_format (33) for bad data, qel_res_hors_limite (7) for a
// number that does not fit.

qel_res qel_ecrit_tag(FileContext* c, BlockCursor* k, u32 tag, u32 direct);
// 16-bit field: 4 raw bytes; kind 1 below version 4 a decimal line; kind 1
// from version 4 two bytes (7 outside -32768..32767).
qel_res qel_ecrit_court(FileContext* c, BlockCursor* k, i32 n, u32 direct);
// 32-bit field: 4 bytes, or a decimal line (kind 1 below version 4).
qel_res qel_ecrit_entier(FileContext* c, BlockCursor* k, i32 n, u32 direct);
// A 16-bit length and the bytes (9 when longer than 32767).
qel_res qel_ecrit_chaine(FileContext* c, BlockCursor* k, const char* text, u32 direct);
// A long byte string: 16-bit length up to 32767, else -1 and a 32-bit length.
qel_res qel_ecrit_tampon(FileContext* c, BlockCursor* k, const void* bytes, u32 length, u32 direct);
qel_res qel_ecrit_octets(FileContext* c, BlockCursor* k, const void* bytes, u32 n, u32 direct);
// 8 raw bytes; kind 1: sign byte, 16-bit exponent, 15-digit mantissa string
// (qel_res_mauvais_type (10) for an infinite or undefined double, which that text cannot carry).
qel_res qel_ecrit_reel(FileContext* c, BlockCursor* k, double d, u32 direct);
// The atom's object code as a 32-bit field, assigned on first use; qel_res_mauvais_type (10) when
// the value is not an atom.
qel_res qel_ecrit_code_objet(FileContext* c, BlockCursor* k, const Value* atom, u32 direct);
// One value record, recursively (through the chain). bank (a short integer
// Value, or nullptr) serves record 17. 10 for a value that cannot be written
// (native address, typed byte block, reserved tag, large list, too deep).
qel_res qel_ecrit_terme(FileContext* c, BlockCursor* k, const Value* v, const Value* bank);

qel_res qel_lit_tag(FileContext* c, BlockCursor* k, u32* out, u32 direct);
// A 16-bit field, sign-extended (raw: the 4 bytes as a signed number).
qel_res qel_lit_entier(FileContext* c, BlockCursor* k, i32* out, u32 direct);
// A 32-bit field.
qel_res qel_lit_valeur(FileContext* c, BlockCursor* k, i32* out, u32 direct);
// A string into buffer (size bytes, NUL added): qel_res_format (33) for a negative length, 9
// when it does not fit (nothing is read past the length field then).
qel_res qel_lit_chaine(FileContext* c, BlockCursor* k, char* buffer, u32 size, u32 direct);
qel_res qel_lit_octets(FileContext* c, BlockCursor* k, void* buffer, u32 n, u32 direct);
qel_res qel_lit_reel(FileContext* c, BlockCursor* k, double* out, u32 direct);
// An object code looked up in the code table into a free *out as an atom.
// A code missing from the table sets the unmapped-code flag and gives the
// atom "qel_bug" (1); a field that cannot be read sets the flag and answers
// the read's code (out stays free).
qel_res qel_lit_objet(FileContext* c, BlockCursor* k, Value* out, u32 direct);
// One value record into a free *out; unknown codes inside become "qel_bug"
// (see qel_lit_objet). Any other failure (bad tag 33, short read,
// allocation) leaves *out free, releases what was built and answers the
// code. bank serves record 17 (short integer Value or nullptr).
qel_res qel_lit_terme(FileContext* c, BlockCursor* k, Value* out, const Value* bank);

// ---- Compiled-file integers ----

// Access modes of the four transfers below: straight at the context's handle,
// or through the chained 128-byte blocks of the cursor.
enum : u32 { kAccesChaine = 0, kAccesDirect = 1 };
inline constexpr u32 kOctetsCourt = 2;  // bytes of a short integer field
inline constexpr u32 kOctetsLong = 4;   // bytes of a long integer field

// A short integer as two bytes, least significant first: 1; qel_res_hors_limite (7) outside
// -32768..32767 (nothing written); the failing write's code.
qel_res msdos_WriteShort(i32 n, u32 mode, FileContext* c, BlockCursor* k);
// Two bytes read and sign-extended into *out: 1, or the failing read's code
// (qel_res_format (33) for fewer bytes than asked).
qel_res msdos_ReadShort(i32* out, u32 mode, FileContext* c, BlockCursor* k);
// A long integer as four bytes, least significant first: 1 or the write's code.
qel_res msdos_WriteLong(i32 n, u32 mode, FileContext* c, BlockCursor* k);
// Four bytes read into *out: 1, or the failing read's code.
qel_res msdos_ReadLong(i32* out, u32 mode, FileContext* c, BlockCursor* k);

// The unmapped-code flag: set by qel_lit_objet on an unknown code.
bool qel_code_inconnu_rencontre();
void qel_efface_code_inconnu();

// ---- File positions (the context's stream) ----

qel_res qel_kb_position(const FileContext* c, i32* pos);
qel_res qel_kb_va_a(const FileContext* c, i32 pos);
qel_res qel_kb_taille(const FileContext* c, i32* size);

// ---- Block chains (version 4 and later) ----

// Starts a chain: its first block is the free-list head when there is one,
// else appended at the file's end. *first (may be nullptr) gets its position.
qel_res qel_bloc_debut_ecriture(FileContext* c, BlockCursor* k, i32* first);
// Appends n bytes to the chain; a block is chained only when more data comes
// after a full one.
qel_res qel_bloc_ecrit(FileContext* c, BlockCursor* k, const void* bytes, u32 n);
// Writes the block in the buffer and, for a chain of several blocks, the
// last block's position into the first block's second word.
qel_res qel_bloc_fin_ecriture(FileContext* c, BlockCursor* k);
// Reads the block at the current position (offset 8).
qel_res qel_bloc_debut_lecture(FileContext* c, BlockCursor* k);
// Reads up to n bytes; *count gets the bytes read (short at the chain's end).
// qel_res_format (33) when a next-block word is not a block of the file or the chain loops.
qel_res qel_bloc_lit(FileContext* c, BlockCursor* k, void* buffer, u32 n, u32* count);
// Puts the whole chain starting at pos onto the free list (33 for a position
// or last-block word that is not a block of the file). The file position is
// put back.
qel_res qel_bloc_libere_chaine(FileContext* c, BlockCursor* k, i32 pos);
// The free-list head to/from the 32-bit field at field_pos (direct). Reading
// checks every block of the list (33 for a bad position or a loop).
qel_res qel_ecrit_tete_libre(FileContext* c, BlockCursor* k, i32 field_pos);
qel_res qel_lit_tete_libre(FileContext* c, BlockCursor* k, i32 field_pos);

// ---- Header records and section table (direct) ----

// 1, version, file tag.
qel_res qel_ecrit_entete(FileContext* c, u32 file_tag);
// 2, kind, layout (the layout byte from version 3).
qel_res qel_ecrit_entete_type(FileContext* c, u32 kind);
// First record: 33 unless it starts with 1 or when the version is above 6;
// the version goes into the context.
qel_res qel_lit_entete(FileContext* c, u32* file_tag);
// Second record: 33 unless it starts with 2; a kind other than 1 and 3
// prints message 12/71, 73, 74, 75, 76 or 91 (kinds 2, 4 to 8) and gives qel_res_format (33);
// a layout other than 1 or 2 gives qel_res_format (33). Kind and layout go into the context.
qel_res qel_lit_entete_type(FileContext* c, u32* kind, u32* layout);
// The section table needs the cursor: its end is the cursor's block base.
// Tag 8 and four empty fields; positions[k] gets field k+1's position (-1
// for fields a version below 3 does not have).
qel_res qel_ecrit_table_sections(FileContext* c, BlockCursor* k, i32 positions[4]);
// Reads the table: fields 1 and 2 (field 2 is -1 below version 3), the
// position of field 3 and of the table's end, which becomes the cursor's
// block base.
qel_res qel_lit_table_sections(FileContext* c, BlockCursor* k, i32* field1, i32* field2,
                               i32* field3_pos, i32* end);
// Tag 9 and the string when v is a string; nothing for another tag.
qel_res qel_ecrit_commentaire(FileContext* c, BlockCursor* k, const Value* v);

// ---- Object codes ----

// Code of an atom, assigned from the counter on first use (and registered in
// c's code table while registration is on).
qel_res qel_code_objet(FileContext* c, u32 atom, i32* code);
// Every atom's code cleared, the counter set to 0.
qel_res qel_remet_codes_a_zero();
// Every atom's code cleared, then the atoms of c's code table's codes
// 0..n-1 take their code back; the counter becomes n.
qel_res qel_restaure_codes(FileContext* c, i32 n);
// The counter (codes handed out so far).
i32 qel_compteur_codes();
// Registration of new codes in the code table (in-place saves only).
void qel_enregistrement_codes(bool on);

// ObjectCodeTable: {page count; {handle, address} per page}; a page holds 64
// atom addresses (-1 free) in a 260-byte handle.
inline constexpr u32 kCodesPerPage = 64;
inline constexpr u32 kCodePageBytes = 260;
inline constexpr u32 kCodeFree = 0xFFFFFFFFu;
// The code table of c for codes 0..n-1 ((n >> 6) + 1 pages,
// 7 beyond 32768 pages or for a negative n); an old table is freed first.
qel_res qel_cree_table_codes(FileContext* c, i32 n);
// Stores atom under code: 23 for a code outside the table, 11 when taken.
qel_res qel_range_code(FileContext* c, i32 code, u32 atom);
// As qel_range_code, adding a page after the last code of a page.
qel_res qel_enregistre_code(FileContext* c, i32 code, u32 atom);
// A copy of from's code table (same pages and codes) as to's table. 1; 0
// when from has none; the allocator's code.
qel_res qel_copie_table_codes(FileContext* from, FileContext* to);
void qel_libere_table_codes(FileContext* c);
// Lookup: qel_res_hors_limite (7) when page or entry leave 16 bits, 0 when outside the table, 11
// for a free entry, else 1 and the atom. Growing the table can fail in a way
// that leaves it unlocked; each of these locks it again before use (its
// pages and entries are kept).
qel_res qel_objet_par_code(FileContext* c, i32 code, u32* atom);

// ---- Atom sections ----

// A bank file's atom-code section at the current position (through the
// chain from version 4; the caller starts reading the chain): tag 4, count,
// entries (tag 1 ordinary namespace, tag 2 the namespace of bank, code,
// name), tag 5. Creates the code table. 33 for a bad tag or layout, 11 for a
// code registered twice or a bank beyond 254.
qel_res qel_lit_codes_atomes(FileContext* c, BlockCursor* k, i32 bank);
// Writes the atom-code section of the codes handed out so far through c
// (not direct).
qel_res qel_ecrit_section_codes(FileContext* c, BlockCursor* k);
// The start image's atom section (direct): tag 4, sixteen bucket counts,
// each bucket's entries in descending name order merged into the atom table,
// tag 5. 33 for a bad tag, an entry of another bucket or out of order; qel_res_hors_limite (7) for
// a bucket beyond 32767 atoms; qel_res_mauvaise_sorte (11) for a code registered twice.
qel_res qel_lit_codes_atomes_tries(FileContext* c, BlockCursor* k);

// ---- Compiled message categories and deferred texts ----

// A category-body reader over the context (direct): fills r for
// qel_load_string_file_kind. ctx must outlive the reader.
void qel_lecteur_categorie(FileContext* ctx, CompiledCategoryReader* r);
// Longest deferred text, exclusive.
inline constexpr u32 kMaxDeferredText = 1024;
// Reads length bytes at position of the message file (numerotee) or of the
// start image into a free *out as a string; qel_res_memoire (12) for 1024 bytes or more. It
// reads through the message-file or application context.
qel_res qel_lit_texte_differe(u32 position, u32 length, bool numerotee, Value* out);
