// Values: pools, constructors, strings, accessors, release, byte buffers and
// the engine memory set-up.
#include "engine/values/values.h"

#include <cstdio>
#include <cstring>

#include "engine/memory/allocator.h"
#include "engine/memory/memory_report.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/files.h"
#include "platform/os_memory.h"

u32 qel_mode_affichage = 0;
u32 g_qel_cellules = 0;

namespace {

constexpr u32 kCellsPerChunk = 1024;
constexpr u32 kPoolChunkBytes = 8192;

// Double pool header: {own handle; chunks; free count; first free} + pairs.
struct DoublePool {
  u32 own_handle;
  u32 chunks;
  u32 free_count;
  u32 first_free;  // 0 ends
};

struct KindEntry {
  u32 kind;
  Value describer;
};
static_assert(sizeof(KindEntry) == 12);

u32 g_cells_handle = 0;
u32 g_doubles = 0;
u32 g_kinds = 0, g_kinds_handle = 0;
qel_expanseur_fn g_expanseur = nullptr;

#ifndef NDEBUG
constexpr u32 kPoisonWord = 0xDEADBEEFu;
#endif

CellPool* cells() { return at<CellPool>(g_qel_cellules); }
DoublePool* doubles() { return at<DoublePool>(g_doubles); }

qel_res grow_cells() {
  u32 chunk = 0;
  qel_res r =
      qel_pool_ajoute_chunk(&g_cells_handle, &g_qel_cellules,
                            sizeof(CellPool) + 8 * cells()->chunks, kPoolChunkBytes, &chunk);
  if (r != qel_res_ok) return r;
  CellPool* p = cells();
  ++p->chunks;
  Value* c = at<Value>(chunk);
  for (u32 i = 0; i < kCellsPerChunk; ++i)
    c[i] = Value{kCellFreeMark, i + 1 < kCellsPerChunk ? chunk + 8 * (i + 1) : p->first_free};
  p->made += kCellsPerChunk;
  p->free_count += kCellsPerChunk;
  p->first_free = chunk;
  return qel_res_ok;
}

qel_res grow_doubles() {
  if (doubles()->chunks + 1 > 0x7FFF) return qel_res_hors_limite;
  u32 h = doubles()->own_handle, chunk = 0;
  qel_res r = qel_pool_ajoute_chunk(&h, &g_doubles, sizeof(DoublePool) + 8 * doubles()->chunks,
                                    kPoolChunkBytes, &chunk);
  if (r != qel_res_ok) return r;
  DoublePool* p = doubles();
  p->own_handle = h;
  ++p->chunks;
  qel_pool_chaine(chunk, kCellsPerChunk, sizeof(double), p->first_free);
  p->first_free = chunk;
  p->free_count += kCellsPerChunk;
  return qel_res_ok;
}

KindEntry* kind_entries() { return at<KindEntry>(g_kinds + 4); }

// ---- Byte-buffer file view ----

// States of a byte buffer.
constexpr u32 kTamponMemoire = 0;
constexpr u32 kTamponFichierOuvert = 1;
constexpr u32 kTamponFichierFerme = 2;

// The buffer's temporary file name, always terminated inside its field.
const char* nom_temporaire(ByteBuffer* b) {
  b->temp_name[kTempNameBytes - 1] = '\0';
  return b->temp_name;
}

// Writes the buffer's data into a new private temporary file, closed
// afterwards; nothing is left behind when the write fails.
qel_res ecrit_temporaire(ByteBuffer* b) {
  host_file f = 0;
  if (host_temp_file(b->temp_name, kTempNameBytes, &f) != 0) return qel_res_echec_systeme;
  u32 put = 0;
  const bool written = host_file_write(f, b->data, b->size, &put) == 0 && put == b->size;
  const bool closed = host_file_close(f) == 0;
  if (written && closed) return qel_res_ok;
  host_temp_remove(b->temp_name);
  b->temp_name[0] = '\0';
  return qel_res_echec_systeme;
}

}  // namespace

// ---- Memory set-up ----

qel_res qel_init_cellules() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(CellPool), &h, &a);
  if (r != qel_res_ok) return r;
  *at<CellPool>(a) = CellPool{0, 0, 0, kEndAddr};
  g_qel_cellules = a;
  g_cells_handle = h;
  return qel_res_ok;
}

qel_res qel_init_reels() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(DoublePool), &h, &a);
  if (r != qel_res_ok) return r;
  *at<DoublePool>(a) = DoublePool{h, 0, 0, 0};
  g_doubles = a;
  return qel_res_ok;
}

qel_res qel_init_sortes() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(4, &h, &a);
  if (r != qel_res_ok) return r;
  word_at(a) = 0;
  g_kinds = a;
  g_kinds_handle = h;
  return qel_res_ok;
}

void qel_reset_valeurs() {
  qel_mode_affichage = 0;
  g_qel_cellules = g_cells_handle = 0;
  g_doubles = 0;
  g_kinds = g_kinds_handle = 0;
  g_expanseur = nullptr;
}

// ---- Pools ----

qel_res qel_alloue_cellule(u32* out) { return qel_alloue_cellules(out, 1); }

namespace {

// Out of line: the pool grows once per chunk of cells.
[[gnu::noinline]] qel_res grow_cells_to(u32 n) {
  while (cells()->free_count < n) {
    qel_res r = grow_cells();
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

}  // namespace

qel_res qel_alloue_cellules_apres_croissance(u32* out, u32 n) {
  qel_res r = grow_cells_to(n);
  if (r != qel_res_ok) return r;
  return qel_alloue_cellules(out, n);
}

namespace {

// Links an emptied cell at the head of the free list. Callers check, before
// emptying it, that the cell is not on the list already: it would be linked
// twice and handed out to two owners.
void link_free_cell(u32 c) {
  CellPool* p = cells();
  *cell(c) = Value{kCellFreeMark, p->first_free};
  p->first_free = c;
  ++p->free_count;
  QEL_ASSERT(p->free_count <= p->made);
}

// Links the n emptied cells at the head of the free list at once, the first
// at the head, so that they are handed out again in their order. The same
// check as for one cell falls to the callers.
void link_free_cells(const u32* list, u32 n) {
  CellPool* p = at_nonzero<CellPool>(g_qel_cellules);
  u32 next = p->first_free;
  for (u32 i = n; i-- > 0;) {
    *cell(list[i]) = Value{kCellFreeMark, next};
    next = list[i];
  }
  p->first_free = next;
  p->free_count += n;
  QEL_ASSERT(p->free_count <= p->made);
}

}  // namespace

void qel_libere_cellule(u32 c) {
  QEL_ASSERT(cell(c)->tag != kCellFreeMark);
  release_value(cell(c));
  link_free_cell(c);
}

qel_res qel_alloue_reel(u32* out) {
  if (doubles()->free_count == 0) {
    qel_res r = grow_doubles();
    if (r != qel_res_ok) return r;
  }
  DoublePool* p = doubles();
  u32 c = p->first_free;
  QEL_ASSERT(c != 0 && c % 4 == 0);
  p->first_free = word_at(c);
  --p->free_count;
  *out = c;
  return qel_res_ok;
}

void qel_libere_reel(u32 c) {
  DoublePool* p = doubles();
  word_at(c) = p->first_free;
#ifndef NDEBUG
  word_at(c + 4) = kPoisonWord;
#endif
  p->first_free = c;
  ++p->free_count;
  QEL_ASSERT(p->free_count <= p->chunks * kCellsPerChunk);
}

CellPoolStats qel_stats_cellules() {
  return CellPoolStats{cells()->chunks, cells()->made, cells()->free_count};
}
CellPoolStats qel_stats_reels() {
  return CellPoolStats{doubles()->chunks, doubles()->chunks * kCellsPerChunk,
                       doubles()->free_count};
}

// ---- Release ----

namespace {

bool est_structure_simple(const Value& v) {
  return v.tag == qel_tag_liste || v.tag == qel_tag_terme;
}

// The parts of a list or term block.
const u32* parts_of(const Value& v, u32* n) {
  if (v.tag == qel_tag_liste) {
    *n = list_block(v)->count;
    return list_block(v)->cells;
  }
  *n = term_block(v)->arity;
  return term_block(v)->args;
}

// Whether a last part is left to the caller's loop: a list or term whose
// own last part is a list or term again, which may continue a chain as deep
// as it is long. Any other last part is released by recursion with the
// rest: the loop still takes its own last part, if any, so the stack grows
// with the nesting of parts other than last ones, never with a chain.
bool maillon(const Value& v) {
  if (!est_structure_simple(v)) return false;
  u32 n = 0;
  const u32* parts = parts_of(v, &n);
  return n > 0 && est_structure_simple(*cell(parts[n - 1]));
}

// Releases the values of the n cells at `cells` (all but a last one that
// may continue a chain), then links the n cells free, the last first. The free
// list then hands the cells of a list out again in the list's order, ahead
// of the cells of its parts: a value made again the way it was (a list
// before its parts, or a chain from its innermost pair out) takes back the
// cells of one list as one run, in the same order, round after round. Freed
// part by part, the cells of lists and of their parts would mix on the free
// list a little more at every round, until each cell taken is a cache miss.
// Gives the value of the last cell when it is left to the caller's loop;
// else the free value.
Value release_cells(const u32* cells, u32 n) {
  if (n == 0) return kFreeValue;
  const Value last = *cell(cells[n - 1]);
  QEL_ASSERT(last.tag != kCellFreeMark);
  const bool chain = maillon(last);
  const u32 released = chain ? n - 1 : n;
  // An immediate value owns nothing, and linking the cells free below
  // overwrites it: it is left as it is.
  for (u32 i = 0; i < released; ++i) {
    Value* c = cell(cells[i]);
    QEL_ASSERT(c->tag != kCellFreeMark);
    if (!est_immediat(c->tag)) release_owned_value(c);
  }
  link_free_cells(cells, n);
  return chain ? last : kFreeValue;
}

// A link [H, T] of a chained list whose H owns nothing, released as
// release_cells and the loop below would, in the same order: true with what
// is left in *next (T where it continues a chain, else the free value).
// Its T may also own nothing, or be the empty list that ends most chains,
// released first as the recursion would. False, with nothing done, for any
// other value.
[[gnu::always_inline]] inline bool release_plain_link(const Value& cur, Value* next) {
  if (cur.tag != qel_tag_liste) return false;
  const ListBlock* lb = list_block(cur);
  if (lb->count != 2) return false;
  // Read before anything is written: the stores below may alias them.
  const u32 pair[2] = {lb->cells[0], lb->cells[1]};
  if (!est_immediat(cell(pair[0])->tag)) return false;
  const Value last = *cell(pair[1]);
  if (last.tag == qel_tag_liste) {
    const ListBlock* tail = list_block(last);
    if (tail->count == 0) {
      qel_libere_bloc(last.data);
      *next = kFreeValue;
    } else if (est_structure_simple(*cell(tail->cells[tail->count - 1]))) {
      *next = last;
    } else {
      return false;
    }
  } else if (est_immediat(last.tag)) {
    *next = kFreeValue;
  } else {
    return false;
  }
  link_free_cells(pair, 2);
  qel_libere_bloc(cur.data);
  return true;
}

// A large list or a byte buffer, released by its own module: handed a copy
// of the Value, so that the loop's own stays in registers.
[[gnu::noinline]] void release_handed_out(Value v) {
  if (v.tag == qel_tag_grande_liste)
    qel_libere_grande_liste(&v);
  else
    qel_libere_tampon_fichier(&v);
}

}  // namespace

// The last element of a list or term is released in the loop rather than by
// recursion when it continues a chain: a list of pairs [H, T] is as deep as
// it is long, and a recursive walk would use stack in proportion (a frame
// per pair, each a cold line, and an overflow for long lists). Releasing
// outer pairs before inner ones also leaves the free lists so that the next
// list built from the inside out takes back the cells of the last one in
// the order it had them.
void release_owned_value(Value* v) {
  Value cur = *v;
  *v = kFreeValue;
  for (;;) {
    // The links of a list of plain elements, the commonest value released.
    for (Value next; release_plain_link(cur, &next); cur = next)
      if (next.tag == qel_tag_libre) return;
    // Lists and compounds first: a chain goes round this loop once a link.
    if (est_structure_simple(cur)) {
      u32 n = 0;
      const u32* parts = parts_of(cur, &n);
      const Value next = release_cells(parts, n);
      qel_libere_bloc(cur.data);
      if (next.tag == qel_tag_libre) return;
      cur = next;
      continue;
    }
    switch (cur.tag) {
      case qel_tag_reel:
        qel_libere_reel(cur.data);
        break;
      case qel_tag_chaine:
      case qel_tag_octets:
      case qel_tag_decimal:
        block_free(cur.data);
        break;
      case qel_tag_grande_liste:
      case qel_tag_tampon_fichier:
        release_handed_out(cur);
        break;
      default:
        break;
    }
    return;
  }
}

// ---- Constructors ----

qel_res qel_unifie_entier(qel_mot_contexte, Value* slot, i32 n) {
  if (slot->tag == qel_tag_libre) {
    *slot = val_entier(n);
    return qel_res_ok;
  }
  return (slot->tag == qel_tag_entier && slot->data == static_cast<u32>(n)) ? qel_res_ok
                                                                            : qel_res_echec;
}

qel_res qel_unifie_long(qel_mot_contexte, Value* slot, i32 n) {
  if (slot->tag == qel_tag_libre) {
    *slot = val_long(n);
    return qel_res_ok;
  }
  return (slot->tag == qel_tag_long && slot->data == static_cast<u32>(n)) ? qel_res_ok
                                                                          : qel_res_echec;
}

qel_res qel_unifie_pointeur(qel_mot_contexte, Value* slot, u32 native) {
  if (slot->tag == qel_tag_libre) {
    *slot = Value{qel_tag_pointeur, native};
    return qel_res_ok;
  }
  return (slot->tag == qel_tag_pointeur && slot->data == native) ? qel_res_ok : qel_res_echec;
}

qel_res qel_unifie_reel(qel_mot_contexte, Value* slot, double d) {
  if (slot->tag == qel_tag_libre) {
    u32 c = 0;
    qel_res r = qel_alloue_reel(&c);
    if (r != qel_res_ok) return r;
    *at<double>(c) = d;
    *slot = Value{qel_tag_reel, c};
    return qel_res_ok;
  }
  if (slot->tag != qel_tag_reel) return qel_res_mauvais_type;
  double x = *at<double>(slot->data);
  return (x < d || x > d) ? qel_res_echec : qel_res_ok;
}

qel_res qel_unifie_chaine(qel_mot_contexte ctx, Value* slot, const char* text) {
  if (slot->tag == qel_tag_libre)
    return qel_chaine_depuis_octets(ctx, slot, static_cast<u32>(strlen(text)), text);
  if (slot->tag != qel_tag_chaine) return qel_res_echec;
  return strcmp(string_text(*slot), text) == 0 ? qel_res_ok : qel_res_echec;
}

qel_res qel_unifie_octets(qel_mot_contexte, Value* slot, u32 length, u32 kind, const void* bytes) {
  if (slot->tag == qel_tag_libre) {
    u32 b = 0;
    qel_res r = block_alloc(&b, 1, static_cast<i32>(length), kByteBlockHeader);
    if (r != qel_res_ok) return r;
    ByteBlock* bb = at<ByteBlock>(b);
    bb->length = length;
    bb->kind = kind;
    if (length) memcpy(bb->bytes, bytes, length);
    *slot = Value{qel_tag_octets, b};
    return qel_res_ok;
  }
  if (slot->tag != qel_tag_octets) return qel_res_mauvais_type;
  ByteBlock* bb = at<ByteBlock>(slot->data);
  bool same = bb->length == length && bb->kind == kind &&
              (length == 0 || memcmp(bb->bytes, bytes, length) == 0);
  return same ? qel_res_ok : qel_res_echec;
}

qel_res qel_unifie_terme(qel_mot_contexte, Value* slot, const Value* functor, u32 arity) {
  if (functor->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (slot->tag == qel_tag_terme) {
    TermBlock* tb = term_block(*slot);
    return (tb->functor == functor->data && tb->arity == arity) ? qel_res_ok : qel_res_echec;
  }
  if (slot->tag != qel_tag_libre) return qel_res_mauvais_type;
  u32 b = 0;
  qel_res r = block_alloc(&b, 4, static_cast<i32>(arity), kTermHeader);
  if (r != qel_res_ok) return r;
  TermBlock* tb = at<TermBlock>(b);
  r = qel_alloue_cellules(tb->args, arity);
  if (r != qel_res_ok) {
    block_free(b);
    return r;
  }
  tb->arity = arity;
  tb->functor = functor->data;
  *slot = Value{qel_tag_terme, b};
  return qel_res_ok;
}

// ---- Strings ----

qel_res qel_cree_chaine_vide(qel_mot_contexte, Value* slot, u32 n) {
  if (slot->tag != qel_tag_libre) return qel_res_mauvais_type;
  u32 b = 0;
  qel_res r = block_alloc(&b, 1, static_cast<i32>(n), 1);
  if (r != qel_res_ok) return r;
  *at<char>(b) = '\0';
  *slot = Value{qel_tag_chaine, b};
  return qel_res_ok;
}

qel_res qel_chaine_depuis_octets(qel_mot_contexte ctx, Value* slot, u32 n, const void* bytes) {
  if (n > kMaxString) n = kMaxString;
  qel_res r = qel_cree_chaine_vide(ctx, slot, n);
  if (r != qel_res_ok) return r;
  char* t = at<char>(slot->data);
  memcpy(t, bytes, n);
  t[n] = '\0';
  return qel_res_ok;
}

qel_res qel_longueur_chaine(qel_mot_contexte ctx, Value* s, Value* len) {
  if (s->tag != qel_tag_chaine) return qel_res_mauvais_type;
  return qel_unifie_entier(ctx, len, static_cast<i32>(strlen(string_text(*s))));
}

// ---- Text holder ----

void qel_installe_expanseur_message(qel_expanseur_fn fn) { g_expanseur = fn; }

qel_res qel_texte_ou_message(const Value* v, TextHolder* h) {
  h->source = v;
  h->temp = kFreeValue;
  h->text = nullptr;
  if (v->tag == qel_tag_chaine) {
    h->text = string_text(*v);
    return qel_res_ok;
  }
  if (v->tag == qel_tag_atome) {
    qel_res r = qel_unifie_chaine(kCtxEngine, &h->temp, atom_name(v->data));
    if (r != qel_res_ok) return r;
    h->text = string_text(h->temp);
    return qel_res_ok;
  }
  if (v->tag != qel_tag_liste) return qel_res_echec;
  ListBlock* lb = list_block(*v);
  if (lb->count != 2 && lb->count != 3) return qel_res_echec;
  Value* parts[3] = {nullptr, nullptr, nullptr};
  for (u32 i = 0; i < lb->count; ++i)
    if (deref_value(cell(lb->cells[i]), &parts[i]) != qel_res_ok) return qel_res_echec;
  auto is_int = [](const Value* x) { return x->tag == qel_tag_entier || x->tag == qel_tag_long; };
  if (!is_int(parts[0]) || !is_int(parts[1]) || !g_expanseur) return qel_res_echec;
  u32 saved = qel_mode_affichage;
  qel_mode_affichage = 3;
  qel_res r = g_expanseur(parts[0]->data, static_cast<i32>(parts[1]->data), parts[2], &h->temp);
  qel_mode_affichage = saved;
  if (r != qel_res_ok) return r;
  h->text = string_text(h->temp);
  return qel_res_ok;
}

void qel_libere_texte_ou_message(TextHolder* h) {
  if (h->source && (h->source->tag == qel_tag_liste || h->source->tag == qel_tag_atome))
    release_value(&h->temp);
}

// ---- Accessors ----

qel_res qel_texte_de_valeur(const Value* v, const char** text) {
  if (v->tag == qel_tag_chaine) {
    *text = string_text(*v);
    return qel_res_ok;
  }
  if (v->tag == qel_tag_atome) {
    *text = atom_name(v->data);
    return qel_res_ok;
  }
  return qel_res_mauvais_type;
}

qel_res qel_acces_reel(const Value* v, double** d) {
  if (v->tag != qel_tag_reel) return qel_res_mauvais_type;
  *d = at<double>(v->data);
  return qel_res_ok;
}

qel_res qel_acces_octets(const Value* v, u32* length, unsigned char** data) {
  if (v->tag != qel_tag_octets) return qel_res_mauvais_type;
  ByteBlock* bb = at<ByteBlock>(v->data);
  *length = bb->length;
  *data = bb->bytes;
  return qel_res_ok;
}

qel_res qel_acces_tampon_fichier(const Value* v, ByteBufferView* out) {
  if (v->tag != qel_tag_tampon_fichier) return qel_res_mauvais_type;
  ByteBuffer* b = at<ByteBuffer>(v->data);
  *out = ByteBufferView{b->size, b->data, b->state, b->temp_name, b->file};
  return qel_res_ok;
}

qel_res qel_change_foncteur(Value* term, const Value* atom) {
  if (term->tag != qel_tag_terme || atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  term_block(*term)->functor = atom->data;
  return qel_res_ok;
}

// ---- Byte buffers ----

qel_res qel_cree_tampon_fichier(Value* slot, u32 n) {
  if (n >= kByteBufferLimit) return qel_res_trop_long;
  u32 b = 0;
  qel_res r = block_alloc(&b, 1, static_cast<i32>(n), kByteBufferHeader);
  if (r != qel_res_ok) return r;
  ByteBuffer* bb = at<ByteBuffer>(b);
  bb->self = b;
  bb->size = n;
  bb->state = kTamponMemoire;
  bb->open_count = 0;
  bb->file = 0;
  bb->temp_name[0] = '\0';
  *slot = Value{qel_tag_tampon_fichier, b};
  return qel_res_ok;
}

void qel_libere_tampon_fichier(Value* v) {
  ByteBuffer* b = at<ByteBuffer>(v->data);
  if (b->state == kTamponFichierOuvert) host_file_close(b->file);  // a forged number closes nothing
  if (b->state == kTamponFichierOuvert || b->state == kTamponFichierFerme)
    host_temp_remove(nom_temporaire(b));
  b->state = kTamponMemoire;
  block_free(v->data);
}

qel_res qel_ouvre_vue_fichier(Value* v) {
  if (v->tag != qel_tag_tampon_fichier) return qel_res_mauvais_type;
  ByteBuffer* b = at<ByteBuffer>(v->data);
  if (b->state == kTamponFichierOuvert) {
    if (!host_file_valid(b->file)) return qel_res_mauvais_type;
    ++b->open_count;
    return qel_res_ok;
  }
  if (b->state > kTamponFichierFerme) return qel_res_mauvais_type;
  if (b->state == kTamponMemoire) {
    qel_res r = ecrit_temporaire(b);
    if (r != qel_res_ok) return r;
  }
  host_file f = 0;
  if (host_temp_reopen(nom_temporaire(b), &f) != 0) return qel_res_echec_systeme;
  b->file = f;
  b->state = kTamponFichierOuvert;
  b->open_count = 1;
  return qel_res_ok;
}

qel_res qel_ferme_vue_fichier(Value* v) {
  if (v->tag != qel_tag_tampon_fichier) return qel_res_mauvais_type;
  ByteBuffer* b = at<ByteBuffer>(v->data);
  if (b->state != kTamponFichierOuvert) return qel_res_ok;
  if (!host_file_valid(b->file)) return qel_res_mauvais_type;
  if (--b->open_count == 0) {
    host_file_close(b->file);
    b->state = kTamponFichierFerme;
  }
  return qel_res_ok;
}

qel_res qel_enregistre_sorte_octets(u32 kind, const Value* describer) {
  u32 count = word_at(g_kinds);
  for (u32 i = 0; i < count; ++i)
    if (kind_entries()[i].kind == kind) return qel_res_double;
  // The table stays locked in place until its replacement is ready: a
  // failure leaves it, and the globals naming it, as they were.
  u32 h = g_kinds_handle, a = g_kinds;
  const u32 used = 4 + sizeof(KindEntry) * count;
  qel_res r = os_grow_handle(used, used + sizeof(KindEntry), &h, &a);
  if (r != qel_res_ok) {
    qel_signale_memoire_epuisee(kEpuiseBloc);
    return r;
  }
  g_kinds_handle = h;
  g_kinds = a;
  word_at(g_kinds) = count + 1;
  kind_entries()[count].kind = kind;
  kind_entries()[count].describer = *describer;  // immediates only: a native entry
  return qel_res_ok;
}

const Value* qel_describer_sorte(u32 kind) {
  u32 count = word_at(g_kinds);
  for (u32 i = 0; i < count; ++i)
    if (kind_entries()[i].kind == kind) return &kind_entries()[i].describer;
  return nullptr;
}
