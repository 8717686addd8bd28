// The atom table: record pages, the 16 sorted buckets, interning, names,
// object codes and the atom-code section.
#include "engine/values/atoms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/memory/allocator.h"
#include "platform/os_memory.h"

namespace {

constexpr u32 kBucketMask = kAtomBuckets - 1;
constexpr u32 kRecordOffset = 4;  // the record follows the entry's first word

u32 g_buckets = 0;  // address of the 16 buckets (a locked handle)
u32 g_pages = 0;    // address of the page header (its handle is its first word)
qel_atome_message_fn g_atome_message = nullptr;

AtomPageHeader* page_header() { return at<AtomPageHeader>(g_pages); }
u32* page_pairs() { return at<u32>(g_pages + sizeof(AtomPageHeader)); }

// 1 for a stored name of a namespace byte and at most kMaxAtomName characters.
qel_res check_name(const char* stored) {
  size_t n = strnlen(stored, kAtomNameBuffer);
  if (n == 0) return qel_res_mauvaise_sorte;
  if (n > kMaxAtomName + 1) return qel_res_trop_long;
  return qel_res_ok;
}

// Resizes a locked handle keeping its first `keep` bytes. On failure the
// handle and its address are left as they were (still locked, unmoved).
qel_res grow_locked(u32 keep, u32 size, u32* handle, u32* address) {
  u32 h = *handle, a = *address;
  qel_res r = os_grow_handle(keep, size, &h, &a);
  if (r != qel_res_ok) return r;
  *handle = h;
  *address = a;
  return qel_res_ok;
}

// Adds one page of 128 free entries, chained in order.
qel_res add_page() {
  AtomPageHeader* p = page_header();
  u32 used = sizeof(AtomPageHeader) + 8 * p->pages;
  // The page comes first: when the header cannot grow, freeing it again
  // leaves the table exactly as it was.
  u32 ph = 0, pa = 0;
  qel_res r = os_alloc_lock(kAtomPageBytes, &ph, &pa);
  if (r != qel_res_ok) return r;
  u32 h = p->own_handle, a = g_pages;
  // The header's handle doubles when full: grown by one pair at a time, it
  // was copied whole at every new page.
  if (os_handle_size(h) < used + 8) {
    r = grow_locked(used, 2 * used, &h, &a);
    if (r != qel_res_ok) {
      os_unlock_free(ph);
      return r;
    }
  }
  g_pages = a;
  p = page_header();
  p->own_handle = h;
  u32* pair = page_pairs() + 2 * p->pages;
  pair[0] = ph;
  pair[1] = pa;
  ++p->pages;
  for (u32 i = 0; i < kAtomsPerPage; ++i) {
    AtomEntry* e = at<AtomEntry>(pa + i * sizeof(AtomEntry));
    e->record = 0;
    e->atom.name = i + 1 < kAtomsPerPage ? pa + (i + 1) * sizeof(AtomEntry) : p->first_free;
    e->atom.flags = 0;
  }
  p->first_free = pa;
  p->free_entries += kAtomsPerPage;
  return qel_res_ok;
}

// Takes the first free entry; *record gets its record's address.
qel_res take_entry(u32* record) {
  if (page_header()->free_entries == 0) {
    qel_res r = add_page();
    if (r != qel_res_ok) return r;
  }
  AtomPageHeader* p = page_header();
  u32 e = p->first_free;
  AtomEntry* entry = at<AtomEntry>(e);
  p->first_free = entry->atom.name;
  --p->free_entries;
  entry->record = e + kRecordOffset;
  *record = entry->record;
  return qel_res_ok;
}

// ---- Name index ----
//
// Interning finds names through an open-addressing hash index beside the
// buckets, so that a new name costs the same however many exist. The buckets
// keep their order for whoever walks them: a new atom is appended to its
// bucket's array, and the unsorted tail is merged in when the bucket is next
// handed out (qel_seau). Readers of the table outside this file only reach
// the buckets through qel_seau, so they always see sorted arrays.

// A slot of the index: the name's hash and the record; record 0 is empty.
struct IndexSlot {
  u32 hash;
  u32 atom;
};

constexpr u32 kIndexFirstCapacity = 1024;

u32 g_index = 0;         // address of the slots (a locked handle), 0 none yet
u32 g_index_handle = 0;  // its handle
u32 g_index_capacity = 0;
u32 g_index_count = 0;
// Unsorted entries at the end of each bucket's array.
u32 g_unsorted[kAtomBuckets] = {};
// What the index was built from: every bucket's handle, array and count. A
// bucket handed out through qel_seau may be rewritten by its caller (the
// start-image reader merges in atoms it creates itself); the index is then
// rebuilt before the next search.
AtomBucket g_indexed[kAtomBuckets] = {};
bool g_buckets_handed_out = false;

AtomBucket* bucket_at(u32 b) { return at<AtomBucket>(g_buckets) + (b & kBucketMask); }

u32 name_hash(const char* stored) {
  u32 h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(stored); *p; ++p)
    h = (h ^ *p) * 16777619u;
  return h;
}

IndexSlot* index_slots() { return at<IndexSlot>(g_index); }

// The record of the stored name, 0 when the index has none.
u32 index_find(const char* stored, u32 hash) {
  if (g_index == 0) return 0;
  const IndexSlot* s = index_slots();
  for (u32 i = hash & (g_index_capacity - 1);; i = (i + 1) & (g_index_capacity - 1)) {
    if (s[i].atom == 0) return 0;
    if (s[i].hash == hash && strcmp(atom_stored_name(s[i].atom), stored) == 0) return s[i].atom;
  }
}

// Adds a record the index does not hold; there is room (see index_reserve).
void index_put(u32 atom, u32 hash) {
  IndexSlot* s = index_slots();
  u32 i = hash & (g_index_capacity - 1);
  while (s[i].atom != 0) i = (i + 1) & (g_index_capacity - 1);
  s[i] = IndexSlot{hash, atom};
  ++g_index_count;
}

// Replaces the index by an empty one of `capacity` slots (a power of two);
// *old_handle, *old and *old_capacity receive the previous one, which the
// caller frees. On failure the index is as it was.
qel_res index_replace(u32 capacity, u32* old_handle, u32* old, u32* old_capacity) {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(capacity * static_cast<u32>(sizeof(IndexSlot)), &h, &a);
  if (r != qel_res_ok) return r;
  memset(at<IndexSlot>(a), 0, capacity * sizeof(IndexSlot));
  *old_handle = g_index_handle;
  *old = g_index;
  *old_capacity = g_index_capacity;
  g_index = a;
  g_index_handle = h;
  g_index_capacity = capacity;
  g_index_count = 0;
  return qel_res_ok;
}

// Makes the index `capacity` slots, moving the records it holds.
qel_res index_resize(u32 capacity) {
  u32 old_handle = 0, old = 0, old_capacity = 0;
  qel_res r = index_replace(capacity, &old_handle, &old, &old_capacity);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < old_capacity; ++i) {
    const IndexSlot s = at<IndexSlot>(old)[i];
    if (s.atom != 0) index_put(s.atom, s.hash);
  }
  if (old_handle != 0) os_unlock_free(old_handle);
  return qel_res_ok;
}

// Room for `more` records with the index at most half full.
qel_res index_reserve(u32 more) {
  u32 capacity = g_index_capacity ? g_index_capacity : kIndexFirstCapacity;
  while (2 * (static_cast<uint64_t>(g_index_count) + more) > capacity) capacity *= 2;
  if (capacity == g_index_capacity) return qel_res_ok;
  return index_resize(capacity);
}

void note_buckets_indexed() {
  for (u32 b = 0; b < kAtomBuckets; ++b) g_indexed[b] = *bucket_at(b);
  g_buckets_handed_out = false;
}

// Brings the index up to date with the buckets when one of them was handed
// out and changed since it was built.
qel_res index_current() {
  if (!g_buckets_handed_out && g_index != 0) return qel_res_ok;
  bool same = g_index != 0;
  for (u32 b = 0; b < kAtomBuckets && same; ++b) {
    const AtomBucket* now = bucket_at(b);
    same = now->handle == g_indexed[b].handle && now->array == g_indexed[b].array &&
           now->count == g_indexed[b].count;
  }
  if (same) {
    g_buckets_handed_out = false;
    return qel_res_ok;
  }
  u32 total = 0;
  for (u32 b = 0; b < kAtomBuckets; ++b) total += bucket_at(b)->count;
  u32 capacity = kIndexFirstCapacity;
  while (2 * static_cast<uint64_t>(total + 1) > capacity) capacity *= 2;
  u32 old_handle = 0, old = 0, old_capacity = 0;
  qel_res r = index_replace(capacity, &old_handle, &old, &old_capacity);
  if (r != qel_res_ok) return r;
  if (old_handle != 0) os_unlock_free(old_handle);
  for (u32 b = 0; b < kAtomBuckets; ++b) {
    const AtomBucket* bk = bucket_at(b);
    for (u32 i = 0; i < bk->count; ++i) {
      u32 atom = at<const u32>(bk->array)[i];
      index_put(atom, name_hash(atom_stored_name(atom)));
    }
  }
  note_buckets_indexed();
  return qel_res_ok;
}

// Merges the unsorted tail of bucket b into its sorted part (descending
// stored names).
void sort_bucket(u32 b) {
  if (g_unsorted[b] == 0) return;
  AtomBucket* bk = bucket_at(b);
  u32* first = at<u32>(bk->array);
  u32* middle = first + (bk->count - g_unsorted[b]);
  u32* last = first + bk->count;
  auto descending = [](u32 x, u32 y) {
    return strcmp(atom_stored_name(x), atom_stored_name(y)) > 0;
  };
  std::sort(middle, last, descending);
  std::inplace_merge(first, middle, last, descending);
  g_unsorted[b] = 0;
}

// Room for one more record address in the bucket's array. The array's
// handle grows geometrically, so interning stays cheap in large buckets.
qel_res grow_bucket(AtomBucket* b) {
  u32 size = 4 * (b->count + 1);
  if (b->handle != 0 && os_handle_size(b->handle) >= size) return qel_res_ok;
  if (b->count > 0) size = 8 * b->count;
  if (b->handle == 0) {
    u32 h = 0, a = 0;
    qel_res r = os_alloc_lock(size, &h, &a);
    if (r != qel_res_ok) return r;
    b->handle = h;
    b->array = a;
    return qel_res_ok;
  }
  return grow_locked(4 * b->count, size, &b->handle, &b->array);
}

// Interns a text of the ordinary namespace into a free slot.
qel_res intern_plain(Value* slot, const char* text) {
  size_t n = strnlen(text, kAtomNameBuffer);
  if (n > kMaxAtomName) return qel_res_trop_long;
  char stored[kAtomNameBuffer];
  stored[0] = kNamespaceOrdinary;
  memcpy(stored + 1, text, n + 1);
  return intern_atom(kCtxEngine, slot, stored);
}

bool entry_in_use(u32 entry) { return at<AtomEntry>(entry)->record == entry + kRecordOffset; }

}  // namespace

// ---- Set-up ----

void qel_reset_atomes() {
  g_atome_message = nullptr;
  g_buckets = 0;
  g_pages = 0;
  g_index = 0;
  g_index_handle = 0;
  g_index_capacity = 0;
  g_index_count = 0;
  for (u32 b = 0; b < kAtomBuckets; ++b) {
    g_unsorted[b] = 0;
    g_indexed[b] = AtomBucket{0, 0, 0};
  }
  g_buckets_handed_out = false;
}

qel_res qel_init_table_atomes() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(kAtomBuckets * sizeof(AtomBucket), &h, &a);
  if (r != qel_res_ok) return r;
  for (u32 b = 0; b < kAtomBuckets; ++b) at<AtomBucket>(a)[b] = AtomBucket{0, 0, 0};
  g_buckets = a;
  return qel_res_ok;
}

qel_res qel_init_pages_atomes() {
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(sizeof(AtomPageHeader), &h, &a);
  if (r != qel_res_ok) return r;
  *at<AtomPageHeader>(a) = AtomPageHeader{h, 0, 0, kEndAddr};
  g_pages = a;
  return qel_res_ok;
}

// ---- Interning ----

u32 qel_seau_nom(const char* stored) {
  u32 sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(stored); *p; ++p) sum += *p;
  return sum & kBucketMask;
}

AtomBucket* qel_seau(u32 b) {
  sort_bucket(b & kBucketMask);
  g_buckets_handed_out = true;
  return bucket_at(b);
}

qel_res intern_atom(qel_mot_contexte, Value* slot, char* name) {
  if (slot->tag == qel_tag_atome) {
    strcpy(name, atom_stored_name(slot->data));
    return qel_res_ok;
  }
  if (slot->tag != qel_tag_libre) return qel_res_mauvais_type;
  qel_res r = check_name(name);
  if (r != qel_res_ok) return r;
  r = index_current();
  if (r != qel_res_ok) return r;
  u32 hash = name_hash(name);
  u32 found = index_find(name, hash);
  if (found != 0) {
    *slot = val_atome(found);
    return qel_res_ok;
  }
  // The array and the index grow before the record is made, so that a
  // refusal leaves neither a record outside the table nor a name that a
  // later intern would create a second time.
  u32 bucket = qel_seau_nom(name);
  AtomBucket* b = bucket_at(bucket);
  r = grow_bucket(b);
  if (r != qel_res_ok) return r;
  g_indexed[bucket] = *b;
  r = index_reserve(1);
  if (r != qel_res_ok) return r;
  u32 atom = 0;
  r = qel_cree_atome(&atom, name);
  if (r != qel_res_ok) return r;
  b = bucket_at(bucket);
  at<u32>(b->array)[b->count] = atom;
  ++b->count;
  ++g_unsorted[bucket];
  g_indexed[bucket] = *b;
  index_put(atom, hash);
  *slot = val_atome(atom);
  return qel_res_ok;
}

qel_res qel_atome_texte(qel_mot_contexte ctx, Value* slot, char* text) {
  if (slot->tag == qel_tag_atome) return intern_atom(ctx, slot, text);
  if (slot->tag != qel_tag_libre) return qel_res_mauvais_type;
  return intern_plain(slot, text);
}

qel_res qel_atome_depuis_texte(Value* slot, const char* text) {
  set_libre(slot);
  return intern_plain(slot, text);
}

qel_res intern_message_atom(Value* slot, i32 number) {
  if (!g_atome_message) return qel_res_echec;
  i32 category = number < kMessageCategorySplit ? qel_cat_vocabulaire : qel_cat_textes;
  return g_atome_message(slot, category, number);
}

void qel_installe_atome_message(qel_atome_message_fn fn) { g_atome_message = fn; }

qel_res qel_cree_atome(u32* out, const char* stored) {
  qel_res r = check_name(stored);
  if (r != qel_res_ok) return r;
  u32 n = static_cast<u32>(strlen(stored)) + 1;
  u32 block = 0;
  r = qel_alloue_octets(static_cast<i32>(n), &block);
  if (r != qel_res_ok) return r;
  memcpy(at<char>(block), stored, n);
  u32 atom = 0;
  r = take_entry(&atom);
  if (r != qel_res_ok) {
    block_free(block);
    return r;
  }
  *atom_rec(atom) = Atom{block, 0, kNoClass, 0, kFreeValue, 0, kNoObjectCode, 0, 0, 0};
  *out = atom;
  return qel_res_ok;
}

// ---- Names ----

qel_res qel_nom_atome(const Value* v, const char** name) {
  if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
  *name = atom_name(v->data);
  return qel_res_ok;
}

qel_res qel_espace_atome(const Value* v, i32* number) {
  if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 byte = static_cast<unsigned char>(atom_stored_name(v->data)[0]);
  *number = static_cast<i16>(static_cast<u16>(byte - 1));
  return qel_res_ok;
}

// ---- Iteration ----

qel_res qel_parcourt_atomes(qel_visiteur_atome fn, void* user) {
  for (u32 p = 0; p < page_header()->pages; ++p) {
    u32 page = page_pairs()[2 * p + 1];
    for (u32 i = 0; i < kAtomsPerPage; ++i) {
      u32 entry = page + i * sizeof(AtomEntry);
      if (!entry_in_use(entry)) continue;
      qel_res r = fn(entry + kRecordOffset, user);
      if (r != qel_res_ok) return r;
    }
  }
  return qel_res_ok;
}

u32 qel_nombre_atomes() {
  const AtomPageHeader* p = page_header();
  return p->pages * kAtomsPerPage - p->free_entries;
}

// ---- Object codes and the atom-code section ----

qel_res qel_ecrit_section_atomes_avec(const AtomCodeWriter* w, i32 count) {
  qel_res r = w->tag(w->context, kAtomSectionBegin);
  if (r == qel_res_ok) r = w->integer(w->context, count);
  if (r != qel_res_ok) return r;
  r = qel_parcourt_atomes(
      [](u32 atom, void* user) -> qel_res {
        const AtomCodeWriter* wr = static_cast<const AtomCodeWriter*>(user);
        const Atom* a = atom_rec(atom);
        if (a->object_code == kNoObjectCode) return qel_res_ok;
        u32 tag = (a->flags & kAtomFlagCodeWritten) ? kAtomSectionCodeWritten : kAtomSectionCode;
        qel_res s = wr->tag(wr->context, tag);
        if (s == qel_res_ok) s = wr->integer(wr->context, static_cast<i32>(a->object_code));
        if (s == qel_res_ok) s = wr->string(wr->context, atom_name(atom));
        return s;
      },
      const_cast<AtomCodeWriter*>(w));
  if (r != qel_res_ok) return r;
  return w->tag(w->context, kAtomSectionEnd);
}

qel_res qel_efface_codes_atomes(qel_res save_result) {
  if (save_result != qel_res_ok) return qel_res_ok;
  qel_parcourt_atomes(
      [](u32 atom, void*) -> qel_res {
        Atom* a = atom_rec(atom);
        a->object_code = kNoObjectCode;
        a->flags &= ~kAtomFlagCodeWritten;
        return qel_res_ok;
      },
      nullptr);
  return qel_res_ok;
}
