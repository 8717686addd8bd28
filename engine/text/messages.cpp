// Messages: node pools, category tables, lookup, fallback texts, expansion
// through the channel-3 buffer, text and compiled category loaders, the
// fixed-record message file and the message built-ins.
#include "engine/text/messages.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/memory/allocator.h"
#include "engine/memory/handles.h"
#include "engine/text/convert.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/files.h"
#include "platform/os_memory.h"

namespace {

// ---- Node pools ----

constexpr u32 kNodesPerChunk = 1024;
// Marks the end of a pool's free list. A node's first word holds the address of the next free
// node, so this value can never be mistaken for a node address.
constexpr u32 kEndOfList = 0xFFFFFFFFu;

// Pool header (20 bytes) in a handle of its own, followed by one
// {handle, address} pair per chunk.
struct NodePool {
  // Handle of the block that holds this header and its chunk table. agrandit_pool rewrites it
  // because adding a chunk can hand back a different handle.
  u32 own_handle;
  // Number of chunks added so far. The {handle, address} pair table after the header has 8 bytes
  // per chunk, so it ends at 20 + 8 × chunks.
  u32 chunks;
  // Nodes created over all chunks (1024 per chunk), whether free or in use.
  u32 nodes;
  // Nodes on the free list. When it is 0, prend_noeud adds a chunk before taking a node.
  u32 free_count;
  u32 free_head;  // kEndOfList ends
};
static_assert(sizeof(NodePool) == 20);

// Addresses of the two pool headers. They stay 0 until qel_init_pools_messages runs, and
// qel_reset_messages sets them back to 0.
u32 g_pool_entrees = 0;
u32 g_pool_enregistrements = 0;

// Allocates and locks an empty header: no chunks, no nodes, and free_head set to kEndOfList. Nodes
// only appear with the first agrandit_pool. The pool's address is written only on success.
qel_res cree_pool(u32* pool) {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(NodePool), &h, &a);
  if (r != qel_res_ok) return r;
  *at<NodePool>(a) = NodePool{h, 0, 0, 0, kEndOfList};
  *pool = a;
  return qel_res_ok;
}

// Adds one chunk of 1024 nodes of node_size bytes. A pool of message entries grows 1024 entries at
// a time.
qel_res agrandit_pool(u32* pool, u32 node_size) {
  u32 h = at<NodePool>(*pool)->own_handle, chunk = 0;
  // The header may move, so the pool address goes in by pointer and is read back afterwards. The
  // third argument is the current byte size of header plus pair table, where the new chunk's pair
  // is placed.
  qel_res r = qel_pool_ajoute_chunk(&h, pool, sizeof(NodePool) + 8 * at<NodePool>(*pool)->chunks,
                                    kNodesPerChunk * node_size, &chunk);
  if (r != qel_res_ok) return r;
  NodePool* p = at<NodePool>(*pool);
  p->own_handle = h;
  ++p->chunks;
  // The new chunk's nodes are linked ahead of the current free head, and the chunk's first node
  // becomes the head. Nodes that were already free stay reachable after the new ones.
  qel_pool_chaine(chunk, kNodesPerChunk, node_size, p->free_head);
  p->free_head = chunk;
  p->nodes += kNodesPerChunk;
  p->free_count += kNodesPerChunk;
  return qel_res_ok;
}

// Pops the free list head. The next free node's address is kept in the node's first word, which is
// read before the caller overwrites the node with its contents. Nodes are taken last-returned
// first.
qel_res prend_noeud(u32* pool, u32 node_size, u32* out) {
  if (at<NodePool>(*pool)->free_count == 0) {
    qel_res r = agrandit_pool(pool, node_size);
    if (r != qel_res_ok) return r;
  }
  NodePool* p = at<NodePool>(*pool);
  u32 n = p->free_head;
  // Reads the link before the node is handed out. Both qel_prend_* functions then overwrite the
  // whole node.
  p->free_head = word_at(n);
  --p->free_count;
  *out = n;
  return qel_res_ok;
}

// Pushes a node back on the free list by writing the old head into its first word. The node's
// contents, including a record's text Value, must already be released by the caller.
void rend_noeud(u32 pool, u32 node) {
  NodePool* p = at<NodePool>(pool);
  word_at(node) = p->free_head;
  p->free_head = node;
  ++p->free_count;
}

// A pool that was never created (address 0) reports all-zero counts instead of being read.
MessagePoolStats stats_pool(u32 pool) {
  if (!pool) return {};
  const NodePool* p = at<NodePool>(pool);
  return {p->chunks, p->nodes, p->free_count};
}

// ---- Module state ----

u32 g_table_messages = 0;  // 16 Values
// Engine language used by choisit_enregistrement and by the compiled loader to pick a record. It
// starts as English and goes back to English on reset.
u32 g_langue = qel_langue_anglais;
// Non-null switches lookup to object mode. Categories are then atoms resolved through these
// callbacks, and the numbered table at g_table_messages is not used.
const CategoryObjectAccess* g_objets = nullptr;
// Fetches a record's deferred text from its position and length. Without it, records loaded from
// compiled categories cannot be expanded.
qel_lecteur_texte_fn g_lecteur = nullptr;
// Answers the "#c" placeholders (c from '=' to 'z') during mode-0 expansion. Without it those
// placeholders print nothing.
qel_crochet_message_fn g_crochet = nullptr;
// Resolves a message file name to a path for qel_load_message_file. Without it, the name is
// checked with host_stat and used as it is.
qel_cherche_fichier_fn g_recherche = nullptr;
// The expansion buffer in use. A zero block means no expansion is running, and then
// qel_window_put_char drops every character.
ExpansionBuffer g_tampon = {0, 0, 0};

// The expansion buffer starts at 256 bytes and grows 256 bytes at a time, up to 32512 bytes (127
// steps).
constexpr u32 kTamponInitial = 256;
constexpr u32 kTamponPas = 256;
constexpr u32 kTamponMax = 32512;
// Once the buffer is at its maximum, only the last 16384 characters are kept each time it
// overflows.
constexpr u32 kTamponGarde = 16384;
// Deferred texts of 1024 bytes or more are refused with qel_res_memoire before the reader is
// called.
constexpr u32 kTexteDiffereMax = 1024;
constexpr size_t kCheminHoteMax = 4096;  // a message file's host path name

// A category table block: the count of entries, then the addresses of MessageEntry nodes in
// ascending message number. The block is reached through a handle whose number the table Value
// holds as a long.
struct CategoryBlock {
  u32 count;
  u32 entries[1];
};

// The block of a category table; nullptr when the Value is not a live
// category-table handle (a rule may have rewritten the slot that holds it).
CategoryBlock* bloc_categorie(const Value* table) {
  u32 b = 0;
  if (!table || table->tag != qel_tag_long ||
      qel_handle_cible(table->data, kHandleTableCategorie, &b) != qel_res_ok)
    return nullptr;
  return at<CategoryBlock>(b);
}
bool est_table(const Value* v) { return bloc_categorie(v) != nullptr; }

// Gives the free Value for nullptr. If dereferencing fails or yields nothing, it gives the Value
// itself, so callers always get something to read.
const Value* deref_const(const Value* v) {
  if (!v) return &kFreeValue;
  Value* out = nullptr;
  if (deref_value(const_cast<Value*>(v), &out) != qel_res_ok || !out) return v;
  return out;
}

// The engine category number of an atom (predefined cells 120..132), or -1.
i32 numero_de_categorie_atome(u32 atom) {
  // Linear scan over the kMaxEngineCategory + 1 predefined category cells. The atom's index is its
  // engine category number. Before the predefined table exists, every atom is unknown.
  if (!g_predefinis) return kCategorieInconnue;
  for (u32 k = 0; k <= kMaxEngineCategory; ++k) {
    const Value* c = predef(kPredefCategories + k);
    if (c->tag == qel_tag_atome && c->data == atom) return static_cast<i32>(k);
  }
  return kCategorieInconnue;
}

// ---- Record choice and texts ----

// The record answered for an entry: the only one; else the engine
// language's, every language's, English, the first.
MessageRecord* choisit_enregistrement(const MessageEntry* e) {
  if (e->count == 0) return nullptr;
  if (e->count == 1) return at<MessageRecord>(e->records[0]);
  // Example: engine language Italian, records e and f. No Italian record and no every-language
  // record exist, so the English one is chosen. With records f and s, none of the three languages
  // matches, and the first record is returned.
  const u32 order[] = {g_langue, qel_langue_toutes, qel_langue_anglais};
  for (u32 lang : order)
    for (u32 i = 0; i < e->count; ++i)
      if (at<MessageRecord>(e->records[i])->language == lang)
        return at<MessageRecord>(e->records[i]);
  return at<MessageRecord>(e->records[0]);
}

// Texts from text files are stored at load time. Compiled records keep a free text until first
// use, when the reader fills it in from the record's position and length; the text is then kept in
// the record for later lookups.
qel_res lit_texte(MessageRecord* rec, bool numerotee) {
  if (!est_libre(rec->text)) return qel_res_ok;
  // Position 0 or kPositionTexte means the record has no file text to fetch. A free text there is
  // reported as a wrong kind instead of being read.
  if (rec->position == 0 || rec->position == kPositionTexte) return qel_res_mauvaise_sorte;
  if (rec->length >= kTexteDiffereMax) return qel_res_memoire;
  if (!g_lecteur) return qel_res_non_disponible;
  Value t = kFreeValue;
  // numerotee comes from the category's object in object mode and is true in table mode. On
  // failure, the partly built Value is released so the record's text stays free.
  qel_res r = g_lecteur(rec->position, rec->length, numerotee, &t);
  if (r != qel_res_ok) {
    release_value(&t);
    return r;
  }
  rec->text = t;
  return qel_res_ok;
}

// Unifies a string result built in temp with result: a free result takes
// temp over; a bound one is compared and temp released.
qel_res unifie_resultat(Value* temp, Value* result) {
  // Follows result's bindings so the string lands in the variable's final slot. If dereferencing
  // fails, result itself is used.
  Value* slot = result;
  if (deref_value(result, &slot) != qel_res_ok || !slot) slot = result;
  if (slot->tag == qel_tag_libre) {
    *slot = *temp;
    *temp = kFreeValue;
    return qel_res_ok;
  }
  bool same = false;
  // Only two strings with the same text, or two atoms with the same atom number, match. A bound
  // slot of any other tag makes the unification fail, and temp is released in every case.
  if (slot->tag == temp->tag && (temp->tag == qel_tag_chaine))
    same = strcmp(string_text(*slot), string_text(*temp)) == 0;
  else if (slot->tag == temp->tag && temp->tag == qel_tag_atome)
    same = slot->data == temp->data;
  release_value(temp);
  return same ? qel_res_ok : qel_res_echec;
}

// ---- Channel-3 buffer ----

void puit_tampon(const char* text, size_t n) {
  // Sink installed for channel 3. Outside an expansion, text goes to the capture buffer instead of
  // being lost.
  if (!g_tampon.block) {
    // No expansion running: the text goes where channel 3 goes by default.
    out_capture_tampon().append(text, n);
    return;
  }
  // During an expansion, each character goes through qel_window_put_char, so printing a
  // placeholder's value grows the same buffer as the template's own characters.
  for (size_t i = 0; i < n; ++i) qel_window_put_char(text[i]);
}

// ---- Expansion ----

bool est_liste(const Value* v) { return v->tag == qel_tag_liste; }

const Value* element(const Value* list, u32 i) {
  return deref_const(cell(list_block(*list)->cells[i]));
}

void affiche_element(const Value* list, u32 i) { qel_affiche_valeur(element(list, i), 0); }

// "#c" with c from '=' to 'z': the hook's answer, printed when it succeeds.
void demande_crochet(char c) {
  // Without an installed hook, the placeholder produces no output.
  if (!g_crochet) return;
  char s[2] = {c, '\0'};
  Value car = kFreeValue, rep = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &car, s) != qel_res_ok) return;
  // The hook runs with the log channel selected and the caller's channel restored afterwards. Only
  // its answer is printed into the expansion, and only when it returns qel_res_ok.
  u32 canal = out_canal_courant();
  out_canal_log();
  qel_res r = g_crochet(&car, &rep);
  out_canal(canal);
  if (r == qel_res_ok) qel_affiche_valeur(deref_const(&rep), 0);
  release_value(&car);
  release_value(&rep);
}

// Mode 0: characters are copied, and '#' introduces a placeholder. "#1".."#9" print list element
// 0..8, and an index past the list's end prints nothing. A '#' at the very end is dropped. "##"
// prints one '#'.
qel_res developpe_mode0(const char* m, const Value* value) {
  const bool liste = est_liste(value);
  for (const char* p = m; *p; ++p) {
    if (*p != '#') {
      qel_window_put_char(*p);
      continue;
    }
    const char c = *++p;
    if (c == '\0') break;
    // With a list value, "#0" and "#/" give index -1 and -2 and end the expansion with
    // qel_res_hors_index. Without a list, digits other than those are printed as they are.
    if (liste && c >= '/' && c <= '9') {
      const i32 index = c - '1';
      if (index < 0) return qel_res_hors_index;
      if (static_cast<u32>(index) < list_block(*value)->count) affiche_element(value, index);
    } else if (c >= '=' && c <= 'z') {
      // Letters and the characters '=' to '@', '[' to '`' are sent to the hook. This check comes
      // after the digit test, so a digit is never given to the hook.
      demande_crochet(c);
    } else {
      qel_window_put_char(c);
    }
  }
  return qel_res_ok;
}

// Mode 1 ignores the template and prints each list element in turn. It returns true if any element
// is a string, which keeps a kind-5 expansion from becoming an atom.
bool developpe_mode1(const Value* value) {
  bool chaine = false;
  if (!est_liste(value)) return chaine;
  for (u32 i = 0; i < list_block(*value)->count; ++i) {
    if (element(value, i)->tag == qel_tag_chaine) chaine = true;
    affiche_element(value, i);
  }
  return chaine;
}

// Mode 2: each '*' is replaced by the first list element. With no element, the '*' is dropped. No
// other character is special.
void developpe_mode2(const char* m, const Value* value) {
  const bool premier = est_liste(value) && list_block(*value)->count > 0;
  for (const char* p = m; *p; ++p) {
    if (*p != '*')
      qel_window_put_char(*p);
    else if (premier)
      affiche_element(value, 0);
  }
}

// Expands a message's template with its value into a string result. The
// value is free, the list of the placeholders' values, or a single value
// (an instance, a number), which counts as the one-element list of it: the
// expansion proper takes only the first two forms, and a text asked for with
// one value would otherwise come back as the fallback text.
qel_res developpe_valeur(u32 mode, const char* modele, Value* result, const Value* value) {
  // Example: template "Value: #1" with value 42. 42 is neither free nor a list, so it is wrapped
  // in the list [42]. "#1" then prints 42, and the wrapping list is released afterwards.
  const Value* v = deref_const(value);
  if (est_libre(*v) || est_liste(v)) return qel_expand_message(mode, modele, result, v, 3);
  Value liste = kFreeValue;
  qel_res r = qel_liste_1(kCtxEngine, &liste, v);
  if (r == qel_res_ok) r = qel_expand_message(mode, modele, result, &liste, 3);
  release_value(&liste);
  return r;
}

// Turns a string result into an atom in place.
qel_res en_atome(Value* result) {
  // Takes the string out of the slot first, so the slot is free for the new atom. The string is
  // released after the atom has been made from its text.
  Value s = *result;
  *result = kFreeValue;
  qel_res r = qel_atome_depuis_texte(result, string_text(s));
  release_value(&s);
  return r;
}

// ---- Category tables ----

// Appends an entry to a table grown as needed; *capacity follows the block.
qel_res ajoute_entree(Value* table, u32* capacity, u32 number, MessageEntry** out) {
  // The table must be a live category table. Callers pass only tables they just created with
  // qel_cree_table_categorie.
  CategoryBlock* b = bloc_categorie(table);
  if (b->count >= *capacity) {
    if (*capacity >= kMaxEntries) return qel_res_memoire;
    // Growth: 16, 32, 64… entries, capped at kMaxEntries. A full table at that cap gives
    // qel_res_memoire. The moved block is recorded under the same handle number, so the table
    // Value stays valid.
    u32 cap = *capacity < 16 ? 16 : *capacity * 2;
    if (cap > kMaxEntries) cap = kMaxEntries;
    u32 blk = addr(b);
    qel_res r = block_realloc(&blk, 4, static_cast<i32>(cap), kCategoryHeader);
    if (r != qel_res_ok) return r;
    qel_handle_deplace(table->data, kHandleTableCategorie, blk);
    *capacity = cap;
    b = bloc_categorie(table);
  }
  // The entry is taken before it is appended. On failure the table is left unchanged.
  u32 e = 0;
  qel_res r = qel_prend_entree_message(&e);
  if (r != qel_res_ok) return r;
  // The block is looked up again through the handle after the node allocation, so it is not
  // assumed to stay in place across that allocation.
  b = bloc_categorie(table);
  MessageEntry* me = at<MessageEntry>(e);
  me->number = number;
  me->count = 0;
  b->entries[b->count++] = e;
  *out = me;
  return qel_res_ok;
}

// A record with text (text files) gets its string now. A record with nullptr text (compiled files)
// keeps a free text for lit_texte to load later from language, length and position.
qel_res ajoute_enregistrement(MessageEntry* e, u32 language, u32 length, u32 position,
                              const char* text) {
  u32 rec = 0;
  // The entry's address is saved before the allocation and the entry is rebuilt from it
  // afterwards. If the string cannot be made, the record node goes back to its pool and the entry
  // is unchanged.
  const u32 ea = addr(e);
  qel_res r = qel_prend_enregistrement_message(&rec);
  if (r != qel_res_ok) return r;
  MessageRecord* m = at<MessageRecord>(rec);
  m->language = language;
  m->length = length;
  m->position = position;
  if (text) {
    r = qel_unifie_chaine(kCtxEngine, &at<MessageRecord>(rec)->text, text);
    if (r != qel_res_ok) {
      qel_rend_enregistrement_message(rec);
      return r;
    }
  }
  MessageEntry* me = at<MessageEntry>(ea);
  me->records[me->count++] = rec;
  return qel_res_ok;
}

// Replaces the table in slot with table (the old one is freed).
void remplace_table(Value* slot, Value* table) {
  // The old table's entries, records and texts are all freed before the slot takes over the new
  // one. The source Value is left free, so the table has a single owner.
  qel_libere_table_categorie(slot);
  *slot = *table;
  *table = kFreeValue;
}

// ---- Text message files ----

constexpr size_t kLigneMax = 1024;  // 1023 characters and the zero

// Source of lines: a stdio stream or a text in memory, cut as fgets cuts.
struct SourceLignes {
  FILE* f;
  const char* p;
  // Returns one line per call, as fgets does: at most 1023 characters, with the newline kept when
  // it fits. It returns false at the end of the text or stream.
  bool suivante(char* buf) {
    if (f) return fgets(buf, kLigneMax, f) != nullptr;
    if (!p || !*p) return false;
    size_t n = 0;
    // A line longer than 1023 characters arrives in pieces, and charge_lignes counts and parses
    // each piece as a line of its own.
    while (p[n] && n < kLigneMax - 1) {
      buf[n] = p[n];
      if (p[n++] == '\n') break;
    }
    buf[n] = '\0';
    p += n;
    return true;
  }
};

// Language letter after '[': '@' for every language, then French, English, Italian, Spanish. Any
// other character gives -1, which the parser reports as kMsgLangue.
i32 langue_de(char c) {
  switch (c) {
    case '@':
      return qel_langue_toutes;
    case 'f':
      return qel_langue_francais;
    case 'e':
      return qel_langue_anglais;
    case 'i':
      return qel_langue_italien;
    case 's':
      return qel_langue_espagnol;
    default:
      return -1;
  }
}

// A parsed line. text points into the line buffer just after ']', so it is only valid until the
// next line is read.
struct LigneMessage {
  u32 language;
  u32 number;
  const char* text;
};

constexpr u32 kNumeroMax = 0x7FFFFFFFu;

// 0 when the line is well formed, else the loader message number.
i32 analyse_ligne(const char* l, LigneMessage* out) {
  // Line form: '[', language letter, decimal number, ']', text. Example: "[f12]Bonjour" gives
  // French, number 12 and the text "Bonjour". "[f]x" gives number 0 and is refused.
  if (l[0] != '[') return kMsgCrochetAttendu;
  const i32 lang = langue_de(l[1]);
  if (lang < 0) return kMsgLangue;
  u32 n = 0;
  const char* p = l + 2;
  // A missing ']' runs into the terminating zero, which is not a digit, so the line is reported as
  // kMsgNumero instead of being read past its end.
  for (; *p != ']'; ++p) {
    if (*p < '0' || *p > '9') return kMsgNumero;
    const u32 d = static_cast<u32>(*p - '0');
    // Overflow guard. A number that would pass 2147483647 is refused before it is multiplied, so
    // "[e2147483648]" gives kMsgNumero.
    if (n > (kNumeroMax - d) / 10) return kMsgNumero;
    n = n * 10 + d;
  }
  if (n == 0) return kMsgNumero;
  *out = LigneMessage{static_cast<u32>(lang), n, p + 1};
  return 0;
}

// 0 when the line's message was added (or memory ran out: *r says), else the
// loader message number.
i32 ajoute_ligne(Value* table, u32* capacity, const LigneMessage& m, qel_res* r) {
  // Lines must come in ascending number order. A larger number opens a new entry, an equal one
  // adds a language to the last entry, and a smaller one is reported as kMsgOrdre.
  CategoryBlock* b = bloc_categorie(table);
  MessageEntry* last = b->count ? at<MessageEntry>(b->entries[b->count - 1]) : nullptr;
  // The comparison is only with the last entry, which keeps the table sorted for the binary search
  // in qel_trouve_entree.
  if (last && m.number < last->number) return kMsgOrdre;
  if (!last || m.number > last->number) {
    MessageEntry* e = nullptr;
    *r = ajoute_entree(table, capacity, m.number, &e);
    if (*r == qel_res_ok) *r = ajoute_enregistrement(e, m.language, 0, kPositionTexte, m.text);
    return 0;
  }
  // An every-language record ('@') may only be the first record of its number. It cannot join
  // records already there, and no language can be added after it.
  if (m.language == qel_langue_toutes) return kMsgLangueToutes;
  for (u32 i = 0; i < last->count; ++i) {
    const u32 l = at<MessageRecord>(last->records[i])->language;
    if (l == m.language || l == qel_langue_toutes) return kMsgLangueDouble;
  }
  // No more than kMaxRecords language records per number. The next one is refused with
  // kMsgCinquieme.
  if (last->count >= kMaxRecords) return kMsgCinquieme;
  *r = ajoute_enregistrement(last, m.language, 0, kPositionTexte, m.text);
  return 0;
}

// Builds a whole new table and puts it in the slot only when loading ends without an allocation
// failure. On such a failure the slot keeps its previous table.
qel_res charge_lignes(SourceLignes src, Value* slot) {
  Value table = kFreeValue;
  u32 capacity = 16;
  qel_res r = qel_cree_table_categorie(&table, capacity);
  if (r != qel_res_ok) return r;
  char buf[kLigneMax];
  i32 ligne = 0;
  while (r == qel_res_ok && src.suivante(buf)) {
    ++ligne;
    // Trailing CR and LF are removed, so CRLF files parse like LF files, and lines that become
    // empty are skipped without a report.
    size_t n = strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
    if (n == 0) continue;
    LigneMessage m{};
    i32 erreur = analyse_ligne(buf, &m);
    if (erreur == 0) erreur = ajoute_ligne(&table, &capacity, m, &r);
    // A malformed line is reported with its line number and skipped. Loading goes on, so one bad
    // line does not discard the file.
    if (erreur != 0) qel_signale_entier(qel_cat_chargeur, erreur, ligne);
  }
  // Only failures stored in r (allocation errors) stop the loop and discard the partly built
  // table.
  if (r != qel_res_ok) {
    qel_libere_table_categorie(&table);
    return r;
  }
  remplace_table(slot, &table);
  return qel_res_ok;
}

// ---- Fixed-record message file ----

constexpr u32 kEnteteFixe = 16;

// The file is reached only through a checked host handle: the cells hold its
// number, which every use validates, never a descriptor.
struct EtatFixe {
  // A host file handle from host_file_open. Every use goes through the host_file calls, which
  // check it.
  host_file fichier;
  u32 entete;
  u32 offset;
  u32 taille;
};
static_assert(sizeof(EtatFixe) == 16);

// The open/closed flag is the data word of a predefined cell. It is readable only after the
// predefined table exists, which fixe_ouvert checks first.
u32& drapeau_fixe() { return predef(kPredefEtatFichierFixe)->data; }
constexpr u32 kFixeFerme = 0;
constexpr u32 kFixeOuvert = 1;
bool fixe_ouvert() { return g_predefinis && drapeau_fixe() == kFixeOuvert; }
// The state lives in the block of another predefined cell. qel_bi_ouvre_messages_fixes creates the
// predefined table before writing here.
EtatFixe* etat_fixe() { return at<EtatFixe>(addr(predef(kPredefFichierFixe))); }
// The cells describe an open file whose handle is no longer (or never was)
// one of ours.
bool etat_fixe_force() { return fixe_ouvert() && !host_file_valid(etat_fixe()->fichier); }

// OEM (code page 850) to ANSI (code page 1252), byte by byte; a byte without
// an equivalent is kept.
unsigned char oem_en_ansi(unsigned char c) {
  // Built once per process. Every byte keeps its own value unless iconv converts it to exactly one
  // byte. If the conversion cannot be opened, the table stays the identity.
  static unsigned char table[256];
  static bool prete = false;
  if (!prete) {
    for (u32 i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    iconv_t cd = iconv_open("CP1252", "CP850");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (u32 i = 128; i < 256; ++i) {
        char in = static_cast<char>(i), outc = 0;
        char* ip = &in;
        char* op = &outc;
        size_t il = 1, ol = 1;
        // Bytes 0–127 are not converted. A byte that fails, or that would need more than one
        // output byte, keeps its OEM value.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0)
          table[i] = static_cast<unsigned char>(outc);
        // Resets the converter's shift state between bytes, so each byte is converted on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
      iconv_close(cd);
    }
    prete = true;
  }
  return table[c];
}

// The record number of 295: short, long, or a string read as a decimal.
qel_res numero_enregistrement(const Value* v, i32* n) {
  // Short and long integers are taken as they are. A string is parsed as a decimal long. Any other
  // tag fails.
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    *n = static_cast<i32>(v->data);
    return qel_res_ok;
  }
  if (v->tag == qel_tag_chaine) return qel_texte_en_long(kCtxEngine, string_text(*v), n);
  return qel_res_echec;
}

// Used when the fixed file is closed or a record cannot be read: the lookup then unifies the empty
// string instead of failing.
qel_res unifie_vide(Value* result) {
  Value t = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &t, "");
  if (r != qel_res_ok) return r;
  return unifie_resultat(&t, result);
}

// Text of record n into text (room for kMaxFixedRecord bytes). 1, 23 for a
// number below 1 or a record past the end of the file, 0 when unreadable.
qel_res lit_enregistrement_fixe(i32 n, char* text) {
  // The state is copied first, so the reads below use one consistent snapshot of the cells.
  const EtatFixe e = *etat_fixe();
  if (n < 1) return qel_res_hors_index;
  // A size the header check did not let through is not read into rec.
  if (e.taille == 0 || e.taille > kMaxFixedRecord) return qel_res_mauvais_type;
  unsigned char rec[kMaxFixedRecord];
  // Records are numbered from 1. Example: offset 16, record size 80, n = 3 gives position 16 + 80
  // × 2 = 176. int64_t keeps large n from wrapping.
  const int64_t pos = static_cast<int64_t>(e.offset) + static_cast<int64_t>(e.taille) * (n - 1);
  u32 lu = 0;
  if (host_file_seek(e.fichier, pos, kHostSeekSet, nullptr) != 0 ||
      host_file_read(e.fichier, rec, e.taille, &lu) != 0)
    return qel_res_echec;
  // A short read means the record lies past the end of the file, and it is reported like a number
  // below 1.
  if (lu != e.taille) return qel_res_hors_index;
  // Trailing spaces are trimmed, down to at least one byte. The record's first byte is skipped and
  // the rest converted from OEM, so an 80-byte record gives at most 79 characters and the zero.
  u32 fin = e.taille;
  while (fin > 1 && rec[fin - 1] == ' ') --fin;
  u32 k = 0;
  for (u32 i = 1; i < fin; ++i) text[k++] = static_cast<char>(oem_en_ansi(rec[i]));
  text[k] = '\0';
  return qel_res_ok;
}

// Departure: the lookup answers the empty string on any failure, but cells
// that name no handle of ours (forged or stale) give 10, as every checked
// handle does, instead of passing for a missing record.
qel_res cherche_fixe(const Value* number, const Value* value, Value* result) {
  // Cells that say open but hold no valid handle give 10 before anything is read.
  if (etat_fixe_force()) return qel_res_mauvais_type;
  if (!fixe_ouvert()) return unifie_vide(result);
  i32 n = 0;
  if (numero_enregistrement(number, &n) != qel_res_ok) return qel_res_echec;
  char text[kMaxFixedRecord];
  qel_res r = lit_enregistrement_fixe(n, text);
  // An out-of-range number or an invalid size is returned as it is. A read failure or a failed
  // expansion falls through to the empty string.
  if (r == qel_res_hors_index || r == qel_res_mauvais_type) return r;
  Value t = kFreeValue;
  // The record is expanded in mode 2, so each '*' in it takes the value's first element.
  if (r == qel_res_ok) r = developpe_valeur(2, text, &t, value);
  if (r != qel_res_ok) {
    release_value(&t);
    return unifie_vide(result);
  }
  return unifie_resultat(&t, result);
}

// ---- Designators ----

qel_res expanseur(u32 category, i32 number, const Value* arg, Value* out) {
  // Installed as the engine's message expander. A null argument becomes the free Value, so the
  // message is expanded with no value.
  return qel_message_value(static_cast<i32>(category), number, arg ? arg : &kFreeValue, out);
}

// Installed as the engine's message-to-atom hook. It uses the fallback text when the message is
// not found.
qel_res atome_de_message(Value* slot, i32 category, i32 number) {
  char text[kMessageBuffer];
  qel_message_text(category, number, text);
  return qel_atome_depuis_texte(slot, text);
}

}  // namespace

// ---- Memory set-up ----

qel_res qel_init_pools_messages() {
  // If the second pool cannot be created, the first one stays allocated and g_pool_enregistrements
  // stays 0.
  qel_res r = cree_pool(&g_pool_entrees);
  if (r != qel_res_ok) return r;
  return cree_pool(&g_pool_enregistrements);
}

// Only forgets addresses and hooks. It frees nothing, so it is meant for a fresh process where the
// old memory is gone.
void qel_reset_messages() {
  g_pool_entrees = 0;
  g_pool_enregistrements = 0;
  g_table_messages = 0;
  g_langue = qel_langue_anglais;
  g_objets = nullptr;
  g_lecteur = nullptr;
  g_crochet = nullptr;
  g_recherche = nullptr;
  g_tampon = ExpansionBuffer{0, 0, 0};
}

// Makes the per-category slots, all free, and installs the channel-3 sink and the expander hooks.
// Until then, qel_table_messages gives nullptr for every category.
qel_res qel_init_table_messages() {
  u32 b = 0;
  qel_res r = qel_alloue_octets(static_cast<i32>(kMessageCategories * sizeof(Value)), &b);
  if (r != qel_res_ok) return r;
  for (u32 k = 0; k < kMessageCategories; ++k) at<Value>(b)[k] = kFreeValue;
  g_table_messages = b;
  g_objets = nullptr;
  g_tampon = ExpansionBuffer{0, 0, 0};
  out_set_sink_tampon(puit_tampon);
  qel_installe_expanseur_messages();
  return qel_res_ok;
}

// Registers both hooks together, so message expansion and message atoms use this module's lookup.
void qel_installe_expanseur_messages() {
  qel_installe_expanseur_message(expanseur);
  qel_installe_atome_message(atome_de_message);
}

// ---- Node pools ----

qel_res qel_prend_entree_message(u32* out) {
  // The node is cleared after it is taken: number 0, no records, and all four record slots zero.
  qel_res r = prend_noeud(&g_pool_entrees, sizeof(MessageEntry), out);
  if (r == qel_res_ok) *at<MessageEntry>(*out) = MessageEntry{0, 0, {0, 0, 0, 0}};
  return r;
}

// A fresh record has language, length and position 0 and a free text. lit_texte refuses such a
// record because of position 0.
qel_res qel_prend_enregistrement_message(u32* out) {
  qel_res r = prend_noeud(&g_pool_enregistrements, sizeof(MessageRecord), out);
  if (r == qel_res_ok) *at<MessageRecord>(*out) = MessageRecord{0, 0, 0, kFreeValue};
  return r;
}

// The caller releases record texts first. qel_libere_table_categorie does so before it returns
// each node.
void qel_rend_entree_message(u32 node) { rend_noeud(g_pool_entrees, node); }
void qel_rend_enregistrement_message(u32 node) { rend_noeud(g_pool_enregistrements, node); }
MessagePoolStats qel_stats_entrees_messages() { return stats_pool(g_pool_entrees); }
MessagePoolStats qel_stats_enregistrements_messages() { return stats_pool(g_pool_enregistrements); }

// ---- Message table and category tables ----

Value* qel_table_messages(u32 category) {
  // nullptr before the table exists or for a number past its size, which callers treat as an
  // unknown category.
  if (!g_table_messages || category >= kMessageCategories) return nullptr;
  return at<Value>(g_table_messages) + category;
}

// The block holds a count of 0 and room for capacity entries. The slot gets the handle number as a
// long, which bloc_categorie later checks. A failed handle frees the block.
qel_res qel_cree_table_categorie(Value* slot, u32 capacity) {
  if (capacity > kMaxEntries) return qel_res_memoire;
  u32 b = 0, handle = 0;
  qel_res r = block_alloc(&b, 4, static_cast<i32>(capacity), kCategoryHeader);
  if (r != qel_res_ok) return r;
  word_at(b) = 0;
  r = qel_handle_cree(kHandleTableCategorie, b, &handle);
  if (r != qel_res_ok) {
    block_free(b);
    return r;
  }
  *slot = val_long(static_cast<i32>(handle));
  return qel_res_ok;
}

// A Value that is not a live table is only set free. Nothing is released through it.
void qel_libere_table_categorie(Value* table) {
  if (CategoryBlock* b = bloc_categorie(table)) {
    for (u32 i = 0; i < b->count; ++i) {
      MessageEntry* e = at<MessageEntry>(b->entries[i]);
      for (u32 k = 0; k < e->count; ++k) {
        release_value(&at<MessageRecord>(e->records[k])->text);
        qel_rend_enregistrement_message(e->records[k]);
      }
      qel_rend_entree_message(b->entries[i]);
    }
    block_free(addr(b));
    qel_handle_libere(table->data, kHandleTableCategorie);
  }
  *table = kFreeValue;
}

// An invalid table counts as empty, so the lookups built on it find nothing.
u32 qel_nombre_entrees(const Value* table) {
  const CategoryBlock* b = bloc_categorie(table);
  return b ? b->count : 0;
}

MessageEntry* qel_entree_categorie(const Value* table, u32 i) {
  if (i >= qel_nombre_entrees(table)) return nullptr;
  return at<MessageEntry>(bloc_categorie(table)->entries[i]);
}

// Binary search over entries sorted by ascending number. Numbers are compared as unsigned, so a
// negative number matches no entry.
MessageEntry* qel_trouve_entree(const Value* table, i32 number) {
  const u32 count = qel_nombre_entrees(table);
  if (count == 0) return nullptr;
  const u32 wanted = static_cast<u32>(number);
  const u32* e = bloc_categorie(table)->entries;
  u32 low = 0, high = count - 1;
  // Example: numbers 5, 9, 12, looking for 12. mid 1 (9) moves low to 1. Then mid 1 again, and
  // low==mid moves low to high (2). The loop stops and e[2] matches. Looking for 7 ends on 9 and
  // gives nullptr.
  while (low != high) {
    const u32 mid = (low + high) / 2;
    const u32 n = at<MessageEntry>(e[mid])->number;
    // When a bound equals mid, it jumps to the other bound instead, which shrinks the range so the
    // loop ends on a single index.
    if (n > wanted)
      high = high == mid ? low : mid;
    else if (n < wanted)
      low = low == mid ? high : mid;
    else
      return at<MessageEntry>(e[mid]);
  }
  MessageEntry* last = at<MessageEntry>(e[low]);
  return last->number == wanted ? last : nullptr;
}

// ---- Engine language and lookup mode ----

void qel_messages_fixe_langue(u32 langue) { g_langue = langue; }
u32 qel_messages_langue() { return g_langue; }
void qel_messages_mode_objet(const CategoryObjectAccess* access) { g_objets = access; }
void qel_messages_mode_table() { g_objets = nullptr; }
bool qel_messages_en_mode_objet() { return g_objets != nullptr; }
void qel_installe_lecteur_texte_differe(qel_lecteur_texte_fn fn) { g_lecteur = fn; }
void qel_installe_crochet_message(qel_crochet_message_fn fn) { g_crochet = fn; }

// ---- Lookup and texts ----

qel_res qel_cherche_message(const Value* category, i32 number, const Value* value, Value* result,
                            bool* trouve) {
  *trouve = false;
  // In object mode the category must be an atom whose object gives the table and its numerotee
  // flag. In table mode a short, a long or a category atom selects a numbered slot.
  const Value* cat = deref_const(category);
  const Value* table = nullptr;
  bool numerotee = true;
  i32 numero_cat = kCategorieInconnue;
  if (g_objets) {
    if (cat->tag == qel_tag_atome) table = g_objets->table_de(cat->data, &numerotee);
  } else {
    if (cat->tag == qel_tag_entier || cat->tag == qel_tag_long)
      numero_cat = static_cast<i32>(cat->data);
    else if (cat->tag == qel_tag_atome)
      numero_cat = numero_de_categorie_atome(cat->data);
    if (numero_cat >= 0) table = qel_table_messages(static_cast<u32>(numero_cat));
  }
  qel_res r = qel_res_echec;
  // A table slot holding anything but a live table (a rule can rewrite it) is
  // refused rather than followed.
  if (table && !est_libre(*table) && !est_table(table)) return qel_res_mauvais_type;
  // A free slot or an absent table gives no entry, and the lookup goes on to the fallback text.
  const MessageEntry* e = table ? qel_trouve_entree(table, number) : nullptr;
  // Text not found, a text that is not a string, or an expansion failure all give qel_res_echec at
  // this point. Other codes from lit_texte or the expansion are returned as they are.
  if (e && e->count > 0) {
    MessageRecord* rec = choisit_enregistrement(e);
    r = lit_texte(rec, numerotee);
    if (r == qel_res_ok && rec->text.tag != qel_tag_chaine) r = qel_res_echec;
    if (r == qel_res_ok) {
      // The text block may move while expanding only if released; copy it.
      std::string modele = string_text(rec->text);
      // The copy lets the expansion run on text that does not depend on the record's string block.
      r = developpe_valeur(0, modele.c_str(), result, value);
    }
  }
  if (r == qel_res_ok) {
    *trouve = true;
    return r;
  }
  // Only a plain failure turns into the fallback. Any other error code is returned without a text.
  if (r != qel_res_echec) return r;
  if (cat->tag == qel_tag_entier || cat->tag == qel_tag_long)
    numero_cat = static_cast<i32>(cat->data);
  char buf[kMessageBuffer];
  qel_message_fallback(cat, numero_cat, number, buf, sizeof buf);
  release_value(result);
  return qel_unifie_chaine(kCtxEngine, result, buf);
}

// A category number becomes a short integer in table mode. In object mode it becomes the
// category's object, and a number outside 0..kMaxEngineCategory gives the fallback at once.
qel_res qel_message_value(i32 category, i32 number, const Value* value, Value* result) {
  Value cat = val_entier(category);
  // Without an object for the number, the fallback uses the free Value, so it shows the number:
  // "{5:2}".
  if (g_objets) {
    cat = kFreeValue;
    if (category < 0 || category > static_cast<i32>(kMaxEngineCategory) ||
        g_objets->objet_de_numero(static_cast<u32>(category), &cat) != qel_res_ok) {
      char buf[kMessageBuffer];
      qel_message_fallback(&kFreeValue, category, number, buf, sizeof buf);
      release_value(result);
      return qel_unifie_chaine(kCtxEngine, result, buf);
    }
  }
  bool trouve = false;
  return qel_cherche_message(&cat, number, value, result, &trouve);
}

void qel_message_text(i32 category, i32 number, char* buf) {
  qel_message_text_with_value(category, number, &kFreeValue, buf);
}

// buf must hold kMessageBuffer bytes. A found text is cut to kMessageCut characters plus "...",
// and anything else gives the fallback, so buf always ends with a zero.
void qel_message_text_with_value(i32 category, i32 number, const Value* value, char* buf) {
  Value t = kFreeValue;
  if (qel_message_value(category, number, value, &t) == qel_res_ok && t.tag == qel_tag_chaine)
    qel_copie_texte_coupe(string_text(t), buf);
  else
    qel_message_fallback(&kFreeValue, category, number, buf, kMessageBuffer);
  release_value(&t);
}

// In table mode nothing is done and result is left as it was.
qel_res qel_message_category_atom(i32 n, Value* result) {
  if (!g_objets) return qel_res_ok;
  if (n < 0 || n > static_cast<i32>(kMaxEngineCategory)) return qel_res_mauvais_type;
  return g_objets->objet_de_numero(static_cast<u32>(n), result);
}

void qel_message_fallback(const Value* category, i32 category_number, i32 number, char* buf,
                          size_t size) {
  if (size == 0) return;
  const Value* cat = deref_const(category);
  if (cat->tag == qel_tag_atome && atom_rec(cat->data) && atom_rec(cat->data)->name)
    snprintf(buf, size, "{%s:%i}", atom_name(cat->data), number);
  else if (category_number == kCategorieInconnue)
    snprintf(buf, size, "{???:%i}", number);
  else
    snprintf(buf, size, "{%i:%i}", category_number, number);
}

// buf needs kMessageCut + 4 bytes. A longer text keeps its first kMessageCut characters followed
// by "..." and the zero.
void qel_copie_texte_coupe(const char* text, char* buf) {
  const size_t n = strlen(text);
  if (n > kMessageCut) {
    memcpy(buf, text, kMessageCut);
    memcpy(buf + kMessageCut, "...", 4);
  } else {
    memcpy(buf, text, n + 1);
  }
}

// ---- Expansion ----

qel_res qel_expand_message(u32 mode, const char* modele, Value* result, const Value* value,
                           u32 kind) {
  // kind 0 makes the result an atom, kind 3 a string, and kind 5 an atom unless mode 1 met a
  // string element. Any other kind is refused before result is touched.
  if (kind != 0 && kind != 3 && kind != 5) return qel_res_mauvais_type;
  release_value(result);
  const Value* v = deref_const(value);
  // The result is released first, so it is left free on every later failure.
  if (!est_libre(*v) && !est_liste(v)) return qel_res_echec;
  if (mode > 2) return qel_res_mauvaise_sorte;
  qel_res r = qel_res_ok;
  bool chaine = false;
  // Mode 1 with no values gives the template itself as the result, without using the buffer.
  if (mode == 1 && est_libre(*v)) {
    r = qel_unifie_chaine(kCtxEngine, result, modele);
  } else {
    // The running buffer is saved and a new one started, so an expansion that prints a nested
    // message does not mix into the outer text. The window channel and display mode 3 are set only
    // for this expansion.
    ExpansionBuffer saved;
    qel_tampon_debut(&saved);
    u32 canal = 0;
    out_canal_fenetre(&canal);
    const u32 mode_affichage = qel_mode_affichage;
    qel_mode_affichage = 3;
    if (mode == 0)
      r = developpe_mode0(modele, v);
    else if (mode == 1)
      chaine = developpe_mode1(v);
    else
      developpe_mode2(modele, v);
    qel_mode_affichage = mode_affichage;
    out_canal(canal);
    // A buffer dropped after a failed growth gives qel_res_echec. On success result owns the
    // buffer block as its string.
    if (qel_tampon_fin(&saved, result) != qel_res_ok) return qel_res_echec;
  }
  if (r != qel_res_ok) return r;
  // A mode-0 error is returned after the buffer has been closed, so the outer buffer is restored
  // either way.
  if (kind == 0 || (kind == 5 && !chaine)) return en_atome(result);
  return qel_res_ok;
}

// Counts the character first and then stores it at index length − 1. When the new length passes
// the capacity, the block is first grown, or cut back to its tail.
void qel_window_put_char(char c) {
  if (!g_tampon.block) return;
  ++g_tampon.length;
  if (g_tampon.length > g_tampon.capacity) {
    // Below 32512 bytes the capacity grows by 256. At the limit, the last 16384 characters move to
    // the front and the length becomes 16385. Example: at length 32513 the bytes 16128..32511 are
    // kept, and the new character lands at 16384.
    if (g_tampon.capacity < kTamponMax) {
      g_tampon.capacity += kTamponPas;
    } else {
      char* b = at<char>(g_tampon.block);
      memmove(b, b + (g_tampon.length - 1) - kTamponGarde, kTamponGarde);
      g_tampon.length = kTamponGarde + 1;
      g_tampon.capacity = kTamponGarde + kTamponPas;
    }
    u32 blk = g_tampon.block;
    // If growing fails, the block is freed and the buffer dropped. Later characters of this
    // expansion are then discarded, and qel_tampon_fin reports failure.
    if (block_realloc(&blk, 1, static_cast<i32>(g_tampon.capacity), 0) != qel_res_ok) {
      block_free(g_tampon.block);
      g_tampon = ExpansionBuffer{0, 0, 0};
      return;
    }
    g_tampon.block = blk;
  }
  at<char>(g_tampon.block)[g_tampon.length - 1] = c;
}

void qel_window_write(const char* text) {
  for (const char* p = text; *p; ++p) qel_window_put_char(*p);
}

ExpansionBuffer qel_tampon_expansion() { return g_tampon; }

// The caller must keep saved and hand it to qel_tampon_fin, which puts the previous buffer back. A
// failed allocation leaves no buffer, so output is dropped until then.
qel_res qel_tampon_debut(ExpansionBuffer* saved) {
  *saved = g_tampon;
  out_set_sink_tampon(puit_tampon);
  u32 b = 0;
  qel_res r = block_alloc(&b, 1, static_cast<i32>(kTamponInitial), 0);
  g_tampon = r == qel_res_ok ? ExpansionBuffer{b, 0, kTamponInitial} : ExpansionBuffer{0, 0, 0};
  return r;
}

// Ends the text with a zero through the normal growth path. The block becomes out's string and is
// no longer owned by the buffer state.
qel_res qel_tampon_fin(const ExpansionBuffer* saved, Value* out) {
  qel_window_put_char('\0');
  qel_res r = qel_res_echec;
  if (g_tampon.block) {
    *out = Value{qel_tag_chaine, g_tampon.block};
    r = qel_res_ok;
  }
  // Puts the outer expansion's buffer back, whether or not this one produced a string.
  g_tampon = *saved;
  return r;
}

// ---- Compiled categories ----

qel_res qel_load_string_file_kind(Value* slot, u32 category_atom, CompiledCategoryReader* reader) {
  // The reader first gives the record count and the number of distinct message numbers. The table
  // is sized to the second, and each number keeps a single record.
  u32 records = 0;
  i32 distinct = 0;
  qel_res r = reader->lit_compte(reader->ctx, &records, &distinct);
  if (r != qel_res_ok) return r;
  // A negative count, or more distinct numbers than a table can hold, is refused before any
  // allocation.
  if (distinct < 0 || static_cast<u32>(distinct) > kMaxEntries) return qel_res_format;
  Value table = kFreeValue;
  u32 capacity = static_cast<u32>(distinct);
  r = qel_cree_table_categorie(&table, capacity);
  if (r != qel_res_ok) return r;
  MessageEntry* e = nullptr;
  // etat 0: no preferred record yet. 1: the English record is held. 2: a final record (the engine
  // language or every language) is held, and later records of the number are skipped.
  u32 etat = 0;
  for (u32 i = 0; i < records && r == qel_res_ok; ++i) {
    CompiledMessageRecord m{};
    r = reader->lit_enregistrement(reader->ctx, &m);
    if (r != qel_res_ok) break;
    // Records of one number must be adjacent. A new number smaller than the previous one, or one
    // past the announced count, ends the load with qel_res_format.
    if (!e || m.number != e->number) {
      // Numbers come grouped and ascending, no more than announced.
      CategoryBlock* b = bloc_categorie(&table);
      if ((e && m.number < e->number) || b->count >= capacity) {
        r = qel_res_format;
        break;
      }
      r = ajoute_entree(&table, &capacity, m.number, &e);
      etat = 0;
      if (r != qel_res_ok) break;
    }
    // Example with Italian as the engine language and records f, e, @ for one number: f is stored
    // (etat 0), e replaces it (etat 1), and @ replaces e (etat 2).
    if (etat == 2) continue;
    // Every-language and engine-language records are final. English is the fallback preference,
    // and any other language is kept only while nothing else has been seen.
    const bool finale = m.language == qel_langue_toutes || m.language == g_langue;
    const u32 len = static_cast<u32>(m.length);
    // The first record is stored whatever its language, so every entry has a text source. Its text
    // stays free until lit_texte reads it from length and position.
    if (e->count == 0) {
      r = ajoute_enregistrement(e, m.language, len, m.position, nullptr);
      if (finale || m.language == qel_langue_anglais) etat = 2;
    } else if (finale || (etat == 0 && m.language == qel_langue_anglais)) {
      // A better record overwrites the single stored one in place, with its text set free again.
      MessageRecord* rec = at<MessageRecord>(e->records[0]);
      *rec = MessageRecord{m.language, len, m.position, kFreeValue};
      etat = finale ? 2 : 1;
    }
  }
  if (r != qel_res_ok) {
    qel_libere_table_categorie(&table);
    return r;
  }
  // In object mode the table goes to the category's object and slot is ignored. If that write
  // fails, the table is freed.
  if (g_objets) {
    r = g_objets->ecrit_table(category_atom, &table);
    if (r != qel_res_ok) qel_libere_table_categorie(&table);
    return r;
  }
  // In table mode a slot is required, and without one the built table is discarded.
  if (!slot) {
    qel_libere_table_categorie(&table);
    return qel_res_mauvaise_sorte;
  }
  remplace_table(slot, &table);
  return qel_res_ok;
}

// ---- Text message files ----

qel_res qel_load_message_text_file(const char* path, Value* slot) {
  // path is the application's name ('\' separators, "X:" drives).
  char hote[kCheminHoteMax];
  // host_path turns the application's name into a host path. A name it cannot convert is reported
  // as a file that cannot be opened.
  FILE* f = host_path(path, hote, sizeof hote) ? fopen(hote, "r") : nullptr;
  if (!f) {
    qel_trace_texte("impossible d'ouvrir le fichier", path);
    return qel_res_echec;
  }
  qel_res r = charge_lignes(SourceLignes{f, nullptr}, slot);
  fclose(f);
  return r;
}

// Loads from text in memory with the same line rules and error reports as a file.
qel_res qel_load_message_text(const char* text, Value* slot) {
  return charge_lignes(SourceLignes{nullptr, text}, slot);
}

// Splits a catalogue at lines starting with "[#n". Each section's lines are loaded into category
// n's slot. Lines before the first header are ignored.
qel_res qel_charge_catalogue(const char* text) {
  std::string section;
  i32 category = -1;
  // Loads the section collected so far. A category past the table's size gives
  // qel_res_mauvaise_sorte and stops the catalogue.
  auto flush = [&]() -> qel_res {
    if (category < 0) return qel_res_ok;
    Value* slot = qel_table_messages(static_cast<u32>(category));
    return slot ? qel_load_message_text(section.c_str(), slot) : qel_res_mauvaise_sorte;
  };
  for (const char* p = text; *p;) {
    const char* end = strchr(p, '\n');
    std::string line(p, end ? end : p + strlen(p));
    p = end ? end + 1 : p + line.size();
    if (line.rfind("[#", 0) == 0) {
      qel_res r = flush();
      if (r != qel_res_ok) return r;
      // atoi stops at the first non-digit, so "[#3]" gives category 3. A negative number makes the
      // following lines ignored until the next header.
      category = atoi(line.c_str() + 2);
      section.clear();
    } else if (category >= 0) {
      section += line + "\n";
    }
  }
  return flush();
}

void qel_installe_recherche_messages(qel_cherche_fichier_fn fn) { g_recherche = fn; }

// Only mode 2 is handled, and other modes give qel_res_non_disponible. The name must be a text,
// and ".txt" is appended when missing: "erreurs" becomes "erreurs.txt".
qel_res qel_load_message_file(const Value* name, u32 mode) {
  const char* nom = nullptr;
  if (qel_texte_de_valeur(deref_const(name), &nom) != qel_res_ok) return qel_res_mauvais_type;
  if (mode != 2) return qel_res_non_disponible;
  std::string fichier = nom;
  const std::string ext = ".txt";
  if (fichier.size() < ext.size() || fichier.compare(fichier.size() - ext.size(), ext.size(), ext))
    fichier += ext;
  // The category: any atom in object mode, an engine category in table mode.
  u32 atome = 0;
  Value* slot = nullptr;
  if (g_objets) {
    qel_res r = g_objets->categorie_de_nom(nom, &atome);
    if (r != qel_res_ok) return r;
  } else {
    // In table mode the name as given must equal a predefined category atom's name, and that
    // category's slot takes the table. Any other name fails.
    for (u32 k = 0; g_predefinis && k <= kMaxEngineCategory && !slot; ++k) {
      const Value* c = predef(kPredefCategories + k);
      if (c->tag == qel_tag_atome && strcmp(atom_name(c->data), nom) == 0)
        slot = qel_table_messages(k);
    }
    if (!slot) return qel_res_echec;
  }
  char chemin[1024];
  // With a search hook, the hook gives the path. Without one, the file name must exist as it is
  // and fit in 1024 bytes.
  if (g_recherche) {
    if (g_recherche(fichier.c_str(), chemin, sizeof chemin) != qel_res_ok) return qel_res_echec;
  } else {
    HostStat st{};
    if (host_stat(fichier.c_str(), &st) != 0 || fichier.size() >= sizeof chemin)
      return qel_res_echec;
    memcpy(chemin, fichier.c_str(), fichier.size() + 1);
  }
  // The path is reported before loading, and a failed load adds a second report at the end.
  qel_signale_texte(qel_cat_chargeur, kMsgFichierCharge, chemin);
  Value table = kFreeValue;
  // In object mode the file loads into a local table, and the category's old table is freed and
  // removed only after the new one has loaded.
  qel_res r = qel_load_message_text_file(chemin, slot ? slot : &table);
  if (r == qel_res_ok && g_objets) {
    bool numerotee = false;
    if (Value* ancienne = g_objets->table_de(atome, &numerotee)) {
      qel_libere_table_categorie(ancienne);
      g_objets->retire_table(atome);
    }
    r = g_objets->ecrit_table(atome, &table);
    if (r != qel_res_ok) qel_libere_table_categorie(&table);
  }
  if (r != qel_res_ok) qel_signale(qel_cat_chargeur, kMsgEchecChargement);
  return r;
}

// ---- Built-in handlers ----

qel_res qel_bi_charge_messages(qel_mot_contexte, Value* name) {
  // Built-in form of qel_load_message_file, always in mode 2.
  return qel_load_message_file(name, 2);
}

qel_res qel_bi_texte_message(qel_mot_contexte, Value* modele, Value* number, Value* value,
                             Value* result) {
  // A string first argument is itself the template and is expanded in mode 0 with the value. An
  // atom names a category, or the fixed message file.
  const Value* m = deref_const(modele);
  const Value* n = deref_const(number);
  Value t = kFreeValue;
  if (m->tag == qel_tag_chaine) {
    std::string texte = string_text(*m);
    qel_res r = developpe_valeur(0, texte.c_str(), &t, value);
    if (r != qel_res_ok) {
      release_value(&t);
      return r;
    }
    return unifie_resultat(&t, result);
  }
  if (m->tag != qel_tag_atome) return qel_res_mauvais_type;
  // The predefined fixed-messages atom sends the lookup to the record file, where the number may
  // also be a long or a digit string.
  if (g_predefinis && predef(kPredefMessagesFixes)->tag == qel_tag_atome &&
      predef(kPredefMessagesFixes)->data == m->data)
    return cherche_fixe(n, deref_const(value), result);
  // A category lookup needs a short integer number, and a long is refused.
  if (n->tag != qel_tag_entier) return qel_res_mauvais_type;
  bool trouve = false;
  qel_res r = qel_cherche_message(m, static_cast<i32>(n->data), value, &t, &trouve);
  if (r != qel_res_ok) {
    release_value(&t);
    return r;
  }
  return unifie_resultat(&t, result);
}

// Opens the file before closing any file already open, so a failed open or a bad header leaves the
// previous file in use.
qel_res qel_bi_ouvre_messages_fixes(qel_mot_contexte, Value* name) {
  const char* nom = nullptr;
  if (qel_texte_de_valeur(deref_const(name), &nom) != qel_res_ok) return qel_res_mauvais_type;
  // The state lives in predefined cells, so they must exist before the cells are written.
  qel_res r = qel_cree_table_predefinis();
  if (r != qel_res_ok) return r;
  // The name is in application form ('\' or '/', "X:" drives), relative
  // names from the current directory.
  host_file f = 0;
  // The file is opened for reading of an existing file only, with read and write sharing.
  if (host_file_open(nom, kHostRead, kHostOpenExisting, kHostShareRead | kHostShareWrite, &f) != 0)
    return qel_res_echec;
  unsigned char h[kEnteteFixe];
  u32 lu = 0;
  if (host_file_read(f, h, sizeof h, &lu) != 0 || lu != sizeof h) {
    host_file_close(f);
    return qel_res_echec;
  }
  EtatFixe e{f, 0, 0, 0};
  memcpy(&e.entete, h, 4);
  // Offset and record size are little-endian 16-bit numbers at header bytes 4–7. Example: bytes 10
  // 00 50 00 give offset 16 and size 80. The first four bytes are kept as they are.
  e.offset = static_cast<u32>(h[4] | (h[5] << 8));
  e.taille = static_cast<u32>(h[6] | (h[7] << 8));
  // A record size of 0 or more than kMaxFixedRecord is refused here, so lit_enregistrement_fixe
  // never reads more than its buffer holds.
  if (e.taille == 0 || e.taille > kMaxFixedRecord) {
    host_file_close(f);
    return qel_res_format;
  }
  // The old file is closed only after the new one has passed every check. Then the new state and
  // the open flag are written.
  qel_ferme_messages_fixes();
  *etat_fixe() = e;
  drapeau_fixe() = kFixeOuvert;
  return qel_res_ok;
}

// A handle in the cells that is not ours is refused by the close, so nothing
// but the file this module opened is ever closed.
void qel_ferme_messages_fixes() {
  // Nothing is done when the flag says closed. Afterwards the cells are cleared, so a second close
  // does nothing.
  if (!fixe_ouvert()) return;
  host_file_close(etat_fixe()->fichier);
  drapeau_fixe() = kFixeFerme;
  *etat_fixe() = EtatFixe{0, 0, 0, 0};
}
