// The atom table: record pages, the 16 sorted buckets, interning, names,
// object codes and the atom-code section.
#include "engine/values/atoms.h"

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
  r = grow_locked(used, used + 8, &h, &a);
  if (r != qel_res_ok) {
    os_unlock_free(ph);
    return r;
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

// Where a stored name is, or would go, in its bucket.
struct BucketPlace {
  bool found;
  u32 atom;
  u32 position;
};

// Binary search of a bucket array sorted in descending order of stored names.
BucketPlace search_bucket(const AtomBucket* b, const char* name) {
  const u32* arr = at<const u32>(b->array);
  auto compare = [&](u32 i) { return strcmp(atom_stored_name(arr[i]), name); };
  auto hit = [&](u32 i) { return BucketPlace{true, arr[i], i}; };
  if (b->count == 0) return BucketPlace{false, 0, 0};
  if (b->count == 1) {
    int c = compare(0);
    if (c == 0) return hit(0);
    return BucketPlace{false, 0, c > 0 ? 1u : 0u};
  }
  u32 low = 0, high = b->count - 1;
  while (low != high) {
    u32 mid = (low + high) / 2;
    int c = compare(mid);
    if (c == 0) return hit(mid);
    if (c > 0) {
      low = mid + 1;
      if (low == high) {
        int ch = compare(high);
        if (ch == 0) return hit(high);
        return BucketPlace{false, 0, ch > 0 ? mid + 2 : mid + 1};
      }
    } else {
      high = mid;
      if (mid == low) return BucketPlace{false, 0, mid};
    }
  }
  return BucketPlace{false, 0, low};  // not reached: every path above decides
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

AtomBucket* qel_seau(u32 b) { return at<AtomBucket>(g_buckets) + (b & kBucketMask); }

qel_res intern_atom(qel_mot_contexte, Value* slot, char* name) {
  if (slot->tag == qel_tag_atome) {
    strcpy(name, atom_stored_name(slot->data));
    return qel_res_ok;
  }
  if (slot->tag != qel_tag_libre) return qel_res_mauvais_type;
  qel_res r = check_name(name);
  if (r != qel_res_ok) return r;
  AtomBucket* b = qel_seau(qel_seau_nom(name));
  BucketPlace place = search_bucket(b, name);
  if (place.found) {
    *slot = val_atome(place.atom);
    return qel_res_ok;
  }
  // The array grows before the record is made, so that a refusal leaves
  // neither a record outside the table nor a name that a later intern would
  // create a second time.
  r = grow_bucket(b);
  if (r != qel_res_ok) return r;
  u32 atom = 0;
  r = qel_cree_atome(&atom, name);
  if (r != qel_res_ok) return r;
  u32* arr = at<u32>(b->array);
  memmove(arr + place.position + 1, arr + place.position, 4 * (b->count - place.position));
  arr[place.position] = atom;
  ++b->count;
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
