// Messages: numbered texts in categories, their lookup per language with a
// fallback text, '#' placeholder expansion through the channel-3 text buffer,
// the text and fixed-record message files, and the handlers of built-ins 258,
// 295 and 1944.
#pragma once
#include <cstddef>

#include "engine/values/values.h"

// ---- Categories, entries, records ----

inline constexpr u32 kMessageCategories = 16;  // slots of the message table
inline constexpr u32 kMaxEngineCategory = 12;  // highest category with an object
inline constexpr i32 kCategorieInconnue = -1;  // category number when unknown

// Record languages.
enum MessageLanguage : u32 {
  qel_langue_toutes = 0,
  qel_langue_francais = 1,
  qel_langue_anglais = 2,
  qel_langue_italien = 3,
  qel_langue_espagnol = 4
};

inline constexpr u32 kMaxRecords = 4;
// One message number of a category: up to four records, one per language.
struct MessageEntry {
  u32 number;
  u32 count;
  u32 records[kMaxRecords];  // MessageRecord addresses
};
static_assert(sizeof(MessageEntry) == 24);

// One text of a message. A record read from a text file has length 0,
// position 0xFFFFFFFF and its string in text; a compiled record keeps its
// text free until first needed and has its file length and position.
struct MessageRecord {
  u32 language;
  u32 length;
  u32 position;
  Value text;
};
static_assert(sizeof(MessageRecord) == 20);
inline constexpr u32 kPositionTexte = 0xFFFFFFFFu;

// A category table is a block {count; count MessageEntry addresses} in
// ascending message number, held by a tag-11 Value whose data word is the
// block's handle in the engine handle table (the category objects keep it in
// a slot that rules can read and rewrite, so it is never the address itself).
// release_value does not free it: use qel_libere_table_categorie. The readers
// below take a Value that is not a live table for an empty one.
inline constexpr u32 kCategoryHeader = 4;
// Most entries a category table holds (its block stays within 32755 bytes).
inline constexpr u32 kMaxEntries = 8187;

// ---- Memory set-up (steps of qel_init_memoire) ----

// Creates the two empty node pools (entries and records). 1 or the handle
// layer's code.
qel_res qel_init_pools_messages();
// Creates the message table of 16 free Values, sets table mode and installs
// the message-designator expander of the values layer. 1 or the code.
qel_res qel_init_table_messages();
// Forgets the node pools, the table, the language and every installed reader,
// hook and search function, as in a fresh process.
void qel_reset_messages();
// Installs the expander used by qel_texte_ou_message for [category, number]
// and [category, number, value] designators, and the message text source of
// intern_message_atom (done by qel_init_table_messages).
void qel_installe_expanseur_messages();

// ---- Node pools ----

// A new entry (number 0, no record) or record (free text). 1, or the handle
// layer's code when a chunk cannot be added.
qel_res qel_prend_entree_message(u32* out);
qel_res qel_prend_enregistrement_message(u32* out);
// Returns a node to its pool. The caller has released a record's text.
void qel_rend_entree_message(u32 node);
void qel_rend_enregistrement_message(u32 node);

struct MessagePoolStats {
  u32 chunks;
  u32 nodes;
  u32 free_count;
};
MessagePoolStats qel_stats_entrees_messages();
MessagePoolStats qel_stats_enregistrements_messages();

// ---- Message table and category tables ----

// Slot k of the message table (category k in table mode); nullptr above 15.
Value* qel_table_messages(u32 category);
// Makes an empty category table with room for `capacity` entries into a free
// slot. 1, 12 above kMaxEntries, or the allocator's code.
qel_res qel_cree_table_categorie(Value* slot, u32 capacity);
// Frees a category table with its entries, records and texts; the slot
// becomes free. A slot that holds no table is only set free.
void qel_libere_table_categorie(Value* table);
// Entries of a category table (0 for a slot without a table).
u32 qel_nombre_entrees(const Value* table);
MessageEntry* qel_entree_categorie(const Value* table, u32 i);
// The entry of a number by binary search; nullptr when absent.
MessageEntry* qel_trouve_entree(const Value* table, i32 number);

// ---- Engine language and lookup mode ----

// The engine language chooses among a message's records (1 French, 2 other,
// 3 Italian, 4 Spanish); the start-up sets it. 2 until set.
void qel_messages_fixe_langue(u32 langue);
u32 qel_messages_langue();

// Object mode: categories are objects of the knowledge base. The knowledge
// base installs these accessors when the interpreter's initialisation moves
// the tables into the category objects; until then, and after
// qel_messages_mode_table, lookups go through the message table.
struct CategoryObjectAccess {
  // The object of engine category n (0..12) unified into out; 10 above 12.
  qel_res (*objet_de_numero)(u32 n, Value* out);
  // Interns name and makes it a category (an object of another model gives
  // message 12/3 and 0). 1 and the atom.
  qel_res (*categorie_de_nom)(const char* name, u32* atom);
  // The category's table (slot cell 11), nullptr when absent; *numerotee
  // tells whether it has a number slot (cell 12).
  Value* (*table_de)(u32 atom, bool* numerotee);
  // Writes a table Value into slot cell 11 (the slot takes it over).
  qel_res (*ecrit_table)(u32 atom, const Value* table);
  // Removes slot cell 11 (its table already released).
  void (*retire_table)(u32 atom);
};
// Switches lookups to category objects through access (kept by pointer).
void qel_messages_mode_objet(const CategoryObjectAccess* access);
// Back to table mode (exit clean-up).
void qel_messages_mode_table();
bool qel_messages_en_mode_objet();

// Reader of compiled texts: reads `length` bytes at `position` of the file of
// a numbered category (numerotee) or of a named one into out as a string.
// Installed by the compiled-file layer; until then compiled records give qel_res_mauvaise_sorte
// (qel_res_mauvaise_sorte (11)).
using qel_lecteur_texte_fn = qel_res (*)(u32 position, u32 length, bool numerotee, Value* out);
void qel_installe_lecteur_texte_differe(qel_lecteur_texte_fn fn);

// The system hook that answers "#c" placeholders (c from '=' to 'z'): given
// the one-character string, it unifies its answer into result; 1 when it did.
// Installed by the interpreter; until then such placeholders print nothing.
using qel_crochet_message_fn = qel_res (*)(const Value* caractere, Value* result);
void qel_installe_crochet_message(qel_crochet_message_fn fn);

// ---- Lookup and texts ----

// Bytes a C message buffer must have: 250 characters, "..." and a zero.
inline constexpr u32 kMessageBuffer = 254;
inline constexpr u32 kMessageCut = 250;

// Looks number up in a category (a short integer in table mode, a category
// object in object mode) and expands its text with value (free, a plain
// list, or a single value counting as the list of it) into result as a
// string. The record kept is the only one, else the
// one of the engine language, else of every language, else English. When the
// message is absent (or its text cannot be read or expanded with 0) result
// gets the fallback text and *trouve is false; other codes (23, 12, 11, 10)
// are returned as they stand. A category whose table slot holds anything but
// a live table handle gives qel_res_mauvais_type (10).
qel_res qel_cherche_message(const Value* category, i32 number, const Value* value, Value* result,
                            bool* trouve);
// qel_cherche_message on category number n (table slot or category object).
qel_res qel_message_value(i32 category, i32 number, const Value* value, Value* result);
// The text without value into buf (kMessageBuffer bytes): a text of 251
// characters or more becomes its first 250 and "..."; missing: fallback.
void qel_message_text(i32 category, i32 number, char* buf);
// The same with value substituted.
void qel_message_text_with_value(i32 category, i32 number, const Value* value, char* buf);
// Unifies result with the object of category n; 10 above 12; in table mode
// 1 with result unchanged.
qel_res qel_message_category_atom(i32 n, Value* result);
// Fallback text into buf (size bytes, always terminated): "{name:n}" when
// category is an atom, "{???:n}" when category_number is -1, else "{c:n}".
void qel_message_fallback(const Value* category, i32 category_number, i32 number, char* buf,
                          size_t size);
// Copies text into buf (kMessageBuffer bytes), cut to 250 and "..." when it
// has 251 characters or more.
void qel_copie_texte_coupe(const char* text, char* buf);

// ---- Expansion ----

// Expands a template with value (free, or a plain list) into result, which
// is released first. Mode 0: "#1".."#9" take list elements, "#c" asks the
// system hook, "#x" prints x; mode 1: prints every element; mode 2: every
// '*' becomes the first element. Kind 0 gives an atom, 3 a string, 5 an atom
// unless mode 1 printed a string element. 1; 10 bad kind; 0 for another
// value or when the buffer cannot grow; qel_res_hors_index (23) for "#0" or "#/".
qel_res qel_expand_message(u32 mode, const char* modele, Value* result, const Value* value,
                           u32 kind);

// The channel-3 text buffer of a running expansion: bytes appended grow it by
// 256 up to 32512; beyond, only its last 16384 characters are kept. With no
// expansion running, put_char keeps nothing; text written to channel 3 then
// goes to the channel layer's capture buffer (out_capture_tampon).
void qel_window_put_char(char c);
void qel_window_write(const char* text);
struct ExpansionBuffer {
  u32 block;  // 0 when none (no expansion running, or dropped after a failed growth)
  u32 length;
  u32 capacity;
};
ExpansionBuffer qel_tampon_expansion();
// Starts a new 256-byte buffer, saving the current one into *saved (as an
// expansion does, so expansions nest).
qel_res qel_tampon_debut(ExpansionBuffer* saved);
// Ends the current buffer: a zero is appended and the block becomes a string
// Value in out (1), or 0 when the buffer was dropped; *saved is restored.
qel_res qel_tampon_fin(const ExpansionBuffer* saved, Value* out);

// ---- Compiled categories (filled by the compiled-file layer) ----

// One record as the compiled category body gives it.
struct CompiledMessageRecord {
  u32 number;
  u32 language;
  i32 length;
  u32 position;
};
// The reader a compiled-file layer provides: the record count, the count of
// distinct numbers, then each record, in file order. 1 or the reader's code.
struct CompiledCategoryReader {
  void* ctx;
  qel_res (*lit_compte)(void* ctx, u32* records, i32* distinct);
  qel_res (*lit_enregistrement)(void* ctx, CompiledMessageRecord* out);
};
// Reads one category's records into target (a message-table slot in table
// mode, the category atom's slot in object mode through ecrit_table): per
// number the record of language 0 or the engine language wins, else the
// first English one, else the first; texts stay free until first needed.
// A target in object mode is given by atom; in table mode by slot.
qel_res qel_load_string_file_kind(Value* slot, u32 category_atom, CompiledCategoryReader* reader);

// ---- Text message files ----

// Reads a text message file ("[" language number "]" text per line, lines of
// up to 1023 characters, a longer one read as several) into a new table that
// replaces the one in *slot once the whole file is read; on failure *slot is
// left as it was. Bad lines are reported on the current channel as messages
// 12/48-52 and 12/110-112 with their line number, and skipped. 1; 0 when the
// file cannot be opened ("impossible d'ouvrir le fichier: path" is written);
// the allocator's code when memory runs out.
qel_res qel_load_message_text_file(const char* path, Value* slot);
// The same from a text in memory (lines ended by LF or CR LF).
qel_res qel_load_message_text(const char* text, Value* slot);
// Loads a catalogue: a text made of sections, each opened by a line "[#c]"
// and loaded as a text message file into message category c. 1, or the
// first section's failure (qel_res_mauvaise_sorte (11) for a category without a table).
qel_res qel_charge_catalogue(const char* text);

// Search of a message file's path for mode 2 (the first search directory that
// has the file). Installed by the start sequence; until then the name is
// taken as given. 1 and the path into buf, 0 when no directory has it.
using qel_cherche_fichier_fn = qel_res (*)(const char* name, char* buf, size_t size);
void qel_installe_recherche_messages(qel_cherche_fichier_fn fn);

// Loads a text message file by category name (string or atom; ".txt" added
// unless present) into that category: message 12/46 with the path, then the
// file (12/37 after a failed load). Mode 2 only: modes 0 and 1 choose against
// compiled files, which the compiled-file layer brings (46 until then). In
// table mode the name must be that of an engine category atom (predefined
// cells 120-132); in object mode any atom becomes a category. 0 when the
// category or its file is not found; qel_res_mauvais_type (10) for a name of another tag.
qel_res qel_load_message_file(const Value* name, u32 mode);

// ---- Fixed-record message file ----

// Largest record the lookup takes.
inline constexpr u32 kMaxFixedRecord = 287;

// ---- Built-in handlers ----

// 258: loads a text message file by category name (mode 2).
qel_res qel_bi_charge_messages(qel_mot_contexte, Value* name);
// 295: (template, number, value, result): a string template expanded with
// value (a single value counts as the list of it); the atom of predefined
// cell 133: record number of the fixed-record file (the empty string while
// it is not open or a record cannot be read; qel_res_hors_index (23) for a number below 1 or past
// the file's end; 0 for a number that is not a short or long integer or a
// decimal string; qel_res_mauvais_type (10) when cells 597-599 say open but hold a file handle that
// is not open); another atom with a short integer: message (that category,
// number). 10 otherwise.
qel_res qel_bi_texte_message(qel_mot_contexte, Value* modele, Value* number, Value* value,
                             Value* result);
// 1944: opens the fixed-record message file (an application path name,
// relative ones from the current directory) and reads its header; the cells
// keep its checked host handle. 1; 0 when it cannot be opened or read; qel_res_format (33) for a
// record size of 0 or above 287 (the previous file, if any, stays in use).
qel_res qel_bi_ouvre_messages_fixes(qel_mot_contexte, Value* name);
// Closes the fixed-record message file (exit clean-up, tests).
void qel_ferme_messages_fixes();
