// The compiled knowledge-base file: streams, field encodings, block chains,
// value records, headers, the section table, object codes and their table,
// the atom sections and deferred message texts.
#include "kbase/kbfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/files/files.h"
#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "platform/os_memory.h"

namespace {

using i64 = int64_t;

// ---- Module state ----

constexpr u32 kDefaultMemLimit = 64u << 20;
// A decimal line holds at most 11 characters, enough for "-2147483648", plus the newline byte.
constexpr u32 kDecimalLineMax = 12;  // 11 characters and byte 10
constexpr u32 kDoubleLineMax = 64;
// Portable reals are written as 15 significant digits; up to kMantissaMax digits are accepted on
// reading.
constexpr u32 kMantissaDigits = 15;
constexpr u32 kMantissaMax = 40;
constexpr u32 kMaxCodePages = 32768;
// The range of a short field: msdos_WriteShort rejects values outside it, and decimal-text
// integers are checked against it on reading.
constexpr i32 kMaxShortField = 32767;
constexpr i32 kMinShortField = -32768;
constexpr u32 kMaxDecimalDigits = 255;
constexpr u32 kDecimalBlockExtra = 4;  // count, sign, scale byte, NUL
constexpr u32 kScaleBase = 64;         // a decimal's scale byte is its scale + 64
constexpr u32 kNamespaceMax = 255;
// A bucket's atom count must stay within a short, checked before merging file entries into it.
constexpr i32 kMaxBucketCount = 32767;
constexpr u32 kCategoryBucketFirst = 0;
// File versions gate the format: from 3 the type header carries a layout byte and the section
// table has four fields, from 4 fields are binary and go through block chains, and from 5
// long-instance records exist.
constexpr i32 kFirstVersionWithLayout = 3;
constexpr i32 kFirstVersionBinary = 4;
constexpr i32 kFirstVersionLongInstance = 5;
// Before version 4 each section-table field is a 20-byte text slot, padded with spaces.
constexpr u32 kSectionFieldWidth = 20;
constexpr u32 kSectionFields = 4;
constexpr u8 kHeaderFirst = 1;
constexpr u8 kHeaderSecond = 2;

// A stream slot: its index in g_streams is the handle stored in a FileContext, and used marks it
// taken.
struct StreamSlot {
  bool used;
  KbStream stream;
};
StreamSlot g_streams[kKbMaxStreams];

// The two files kept open for the whole run (see qel_contexte_application).
FileContext g_application{3, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};
// The messages context is the one qel_lit_texte_differe reads numbered texts from; both contexts
// start unattached, with kKbNoHandle.
FileContext g_messages{4, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};

// The next object code to hand out; codes are dense from 0 upward.
i32 g_compteur_codes = 0;
// When set, each newly assigned object code is also recorded in the context's code table.
bool g_enregistre_codes = false;
// Set when an object code could not be read or resolved; the loader reads it through
// qel_code_inconnu_rencontre and clears it.
bool g_code_inconnu = false;
// The atom that stands for an object code missing from the code table.
constexpr const char* kAtomeCodeInconnu = "qel_bug";
// Atoms interned from message numbers by qel_init_fichier_compile and handed out by
// qel_atome_format.
Value g_format_atoms[kFormatAtoms];

// ---- Little-endian words ----

void put32(u8* p, i32 v) {
  // Words are stored little-endian: 0x01020304 is written as the bytes 04 03 02 01 whatever the
  // host order.
  u32 u = static_cast<u32>(v);
  p[0] = static_cast<u8>(u);
  p[1] = static_cast<u8>(u >> 8);
  p[2] = static_cast<u8>(u >> 16);
  p[3] = static_cast<u8>(u >> 24);
}
// The inverse of put32: the four bytes 04 03 02 01 read back as 0x01020304.
i32 get32(const u8* p) {
  return static_cast<i32>(static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) |
                          (static_cast<u32>(p[2]) << 16) | (static_cast<u32>(p[3]) << 24));
}

// ---- Streams ----

const KbStream* stream_of(const FileContext* c) {
  // A handle out of range or naming a detached slot gives no stream, so every I/O helper below
  // fails with its own error code instead of reaching a stale stream.
  if (c->handle >= kKbMaxStreams || !g_streams[c->handle].used) return nullptr;
  return &g_streams[c->handle].stream;
}

qel_res raw_write(const FileContext* c, const void* p, u32 n) {
  const KbStream* s = stream_of(c);
  if (!s) return kKbErrWrite;
  if (n == 0) return qel_res_ok;
  return s->write(s->self, p, n);
}

// Unlike the stream's read, this requires all n bytes: a stream that delivers fewer with success
// still turns into kKbErrShortRead here.
qel_res raw_read(const FileContext* c, void* p, u32 n) {
  const KbStream* s = stream_of(c);
  if (!s) return kKbErrShortRead;
  if (n == 0) return qel_res_ok;
  u32 got = 0;
  qel_res r = s->read(s->self, p, n, &got);
  if (r != qel_res_ok) return r;
  return got == n ? qel_res_ok : kKbErrShortRead;
}

qel_res stream_seek(const FileContext* c, i32 pos) {
  const KbStream* s = stream_of(c);
  if (!s || pos < 0) return kKbErrSeek;
  return s->seek(s->self, pos);
}
qel_res stream_tell(const FileContext* c, i32* pos) {
  const KbStream* s = stream_of(c);
  if (!s) return kKbErrSeek;
  return s->tell(s->self, pos);
}
qel_res stream_size(const FileContext* c, i32* size) {
  const KbStream* s = stream_of(c);
  if (!s) return kKbErrSeek;
  return s->size(s->self, size);
}
// Seeks to the end of the stream and returns that end position in *end.
qel_res stream_seek_end(const FileContext* c, i32* end) {
  qel_res r = stream_size(c, end);
  return r == qel_res_ok ? stream_seek(c, *end) : r;
}

// Memory file stream.
qel_res mem_read(void* self, void* buf, u32 n, u32* got) {
  // Reads at most the bytes between pos and size; a read at or past the end delivers 0 bytes with
  // success, leaving raw_read to report the shortfall.
  KbMemoire* m = static_cast<KbMemoire*>(self);
  u32 left = m->pos < m->size ? m->size - m->pos : 0;
  u32 k = n < left ? n : left;
  QEL_ASSERT(m->size <= m->capacity);
  if (k) memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  *got = k;
  return qel_res_ok;
}
// Capacity grows by doubling from 256 bytes: need 1000 from empty gives 256, 512, then 1024. Above
// 1 GiB it jumps straight to need so the doubling cannot overflow u32. Newly added bytes are
// zeroed.
qel_res mem_reserve(KbMemoire* m, u32 need) {
  if (need <= m->capacity) return qel_res_ok;
  u32 cap = m->capacity ? m->capacity : 256;
  while (cap < need) cap = cap > (1u << 30) ? need : cap * 2;
  u8* d = static_cast<u8*>(realloc(m->data, cap));
  if (!d) return kKbErrWrite;
  memset(d + m->capacity, 0, cap - m->capacity);
  m->data = d;
  m->capacity = cap;
  return qel_res_ok;
}
qel_res mem_write(void* self, const void* buf, u32 n) {
  KbMemoire* m = static_cast<KbMemoire*>(self);
  // Written this way so that pos + n is never computed past limit and cannot wrap: a write ending
  // beyond the limit fails without touching the buffer.
  if (m->pos > m->limit || n > m->limit - m->pos) return kKbErrWrite;
  u32 end = m->pos + n;
  if (mem_reserve(m, end) != qel_res_ok) return kKbErrWrite;
  QEL_ASSERT(end <= m->capacity);
  // After a seek beyond the current size, the gap up to pos is zeroed so it reads back as zeros
  // once size covers it.
  if (m->pos > m->size) memset(m->data + m->size, 0, m->pos - m->size);
  memcpy(m->data + m->pos, buf, n);
  m->pos = end;
  if (end > m->size) m->size = end;
  return qel_res_ok;
}
// Seeks may go past size up to limit; the next write fills the gap.
qel_res mem_seek(void* self, i32 pos) {
  KbMemoire* m = static_cast<KbMemoire*>(self);
  if (pos < 0 || static_cast<u32>(pos) > m->limit) return kKbErrSeek;
  m->pos = static_cast<u32>(pos);
  return qel_res_ok;
}
qel_res mem_tell(void* self, i32* pos) {
  *pos = static_cast<i32>(static_cast<KbMemoire*>(self)->pos);
  return qel_res_ok;
}
qel_res mem_size(void* self, i32* size) {
  *size = static_cast<i32>(static_cast<KbMemoire*>(self)->size);
  return qel_res_ok;
}

// Checked-file stream through the file layer, so that a failing read, write
// or seek sets the last file error: the handle is kept in the self word.
msdos_handle file_of(void* self) {
  return static_cast<msdos_handle>(reinterpret_cast<uintptr_t>(self));
}
// A read either delivers all n bytes or none: on failure got is 0, never a partial count.
qel_res file_read(void* self, void* buf, u32 n, u32* got) {
  const bool whole = msdos_ReadFile(buf, n, file_of(self)) == qel_res_ok;
  *got = whole ? n : 0;
  return whole ? qel_res_ok : kKbErrShortRead;
}
qel_res file_write(void* self, const void* buf, u32 n) {
  return msdos_WriteFile(buf, n, file_of(self)) == qel_res_ok ? qel_res_ok : kKbErrWrite;
}
qel_res file_seek(void* self, i32 pos) {
  if (pos < 0) return kKbErrSeek;
  return msdos_SeekFile(file_of(self), static_cast<u32>(pos)) == qel_res_ok ? qel_res_ok
                                                                            : kKbErrSeek;
}
qel_res file_tell(void* self, i32* pos) {
  u32 p = 0;
  if (msdos_TellFile(file_of(self), &p) != qel_res_ok || p > INT32_MAX) return kKbErrSeek;
  *pos = static_cast<i32>(p);
  return qel_res_ok;
}
// The end found by seeking there; the position is put back.
qel_res file_size(void* self, i32* size) {
  u32 end = 0;
  if (msdos_FileSize(file_of(self), &end) != qel_res_ok || end > INT32_MAX) return kKbErrSeek;
  *size = static_cast<i32>(end);
  return qel_res_ok;
}

// Read-only stream through a window of the file. A read the window does not
// hold refills it from the position when the file has the bytes; otherwise
// (a read reaching past the end, or larger than the window) it goes straight
// to the file, which reports the short read as the unbuffered stream does.
qel_res fen_lit_direct(KbFenetre* w, void* buf, u32 n) {
  if (msdos_SeekFile(w->fichier, w->pos) != qel_res_ok) return kKbErrSeek;
  return msdos_ReadFile(buf, n, w->fichier) == qel_res_ok ? qel_res_ok : kKbErrShortRead;
}
qel_res fen_read(void* self, void* buf, u32 n, u32* got) {
  KbFenetre* w = static_cast<KbFenetre*>(self);
  *got = 0;
  if (n == 0) return qel_res_ok;
  // A handle closed meanwhile fails through the file layer (error 10), as
  // without the window.
  if (!host_file_valid(w->fichier)) {
    msdos_ReadFile(buf, n, w->fichier);
    return kKbErrShortRead;
  }
  // The window serves the read only when its buffer exists, pos falls within its valid bytes and
  // all n bytes follow pos inside them; the subtractions are ordered so none can wrap.
  const bool dedans = w->octets && w->pos >= w->debut && w->pos - w->debut <= w->valides &&
                      n <= w->valides - (w->pos - w->debut);
  if (!dedans) {
    u32 taille = 0;
    if (msdos_FileSize(w->fichier, &taille) != qel_res_ok) return kKbErrSeek;
    const u32 reste = taille > w->pos ? taille - w->pos : 0;
    // Reads larger than the window, or reaching past the file's end, bypass it; the direct read
    // then reports the short read with the file layer's error.
    if (n > reste || n >= kKbFenetreOctets) {
      const qel_res r = fen_lit_direct(w, buf, n);
      if (r != qel_res_ok) return r;
      w->pos += n;
      *got = n;
      return qel_res_ok;
    }
    // The buffer is allocated on the first read that needs it and kept until
    // qel_kb_fenetre_libere.
    if (!w->octets) w->octets = static_cast<u8*>(malloc(kKbFenetreOctets));
    if (!w->octets) return kKbErrShortRead;
    const u32 k = reste < kKbFenetreOctets ? reste : kKbFenetreOctets;
    // valides is cleared before the refill so that a failed refill leaves an empty window rather
    // than stale bytes under the old start.
    w->valides = 0;
    const qel_res r = fen_lit_direct(w, w->octets, k);
    if (r != qel_res_ok) return r;
    w->debut = w->pos;
    w->valides = k;
  }
  // The bytes served lie among the window's valid ones.
  QEL_ASSERT(w->valides <= kKbFenetreOctets && w->pos >= w->debut &&
             w->pos - w->debut <= w->valides && n <= w->valides - (w->pos - w->debut));
  memcpy(buf, w->octets + (w->pos - w->debut), n);
  w->pos += n;
  *got = n;
  return qel_res_ok;
}
// A window is read-only: every write fails with kKbErrWrite.
qel_res fen_write(void*, const void*, u32) { return kKbErrWrite; }
// Only the window's own position moves; the file is sought on the next read that misses the
// window.
qel_res fen_seek(void* self, i32 pos) {
  if (pos < 0) return kKbErrSeek;
  static_cast<KbFenetre*>(self)->pos = static_cast<u32>(pos);
  return qel_res_ok;
}
qel_res fen_tell(void* self, i32* pos) {
  const u32 p = static_cast<KbFenetre*>(self)->pos;
  if (p > INT32_MAX) return kKbErrSeek;
  *pos = static_cast<i32>(p);
  return qel_res_ok;
}
qel_res fen_size(void* self, i32* size) {
  const host_file f = static_cast<KbFenetre*>(self)->fichier;
  // The file size is taken through the plain checked-file stream by passing the handle as its self
  // word.
  return file_size(reinterpret_cast<void*>(static_cast<uintptr_t>(f)), size);
}

// ---- Routing: chain or straight to the file ----

bool through_chain(const FileContext* c, u32 direct) {
  // Only portable files of version 4 or later, accessed without the direct flag, go through the
  // block chain; everything else is plain stream I/O.
  return direct == 0 && c->kind == kKindPortable &&
         static_cast<i32>(c->version) >= kFirstVersionBinary;
}

qel_res put(FileContext* c, BlockCursor* k, const void* p, u32 n, u32 direct) {
  if (!through_chain(c, direct)) return raw_write(c, p, n);
  // A chained access without a cursor has no block buffer to use, so it is reported as a format
  // error.
  return k ? qel_bloc_ecrit(c, k, p, n) : qel_res_format;
}

qel_res get(FileContext* c, BlockCursor* k, void* p, u32 n, u32 direct) {
  if (!through_chain(c, direct)) return raw_read(c, p, n);
  if (!k) return qel_res_format;
  u32 count = 0;
  qel_res r = qel_bloc_lit(c, k, p, n, &count);
  if (r != qel_res_ok) return r;
  // The chain reader returns success with a short count when the chain ends; that shortfall
  // becomes kKbErrShortRead here.
  return count == n ? qel_res_ok : kKbErrShortRead;
}

// The access mode of the compiled-file integers for a field read or written
// with the direct flag.
u32 mode_acces(const FileContext* c, u32 direct) {
  return through_chain(c, direct) ? kAccesChaine : kAccesDirect;
}

// Portable files older than version 4 store integers as decimal text lines.
bool decimal_text(const FileContext* c) {
  return c->kind == kKindPortable && static_cast<i32>(c->version) < kFirstVersionBinary;
}

qel_res put_line_number(FileContext* c, BlockCursor* k, i32 n, u32 direct) {
  char text[kDecimalLineMax + 4];
  int len = snprintf(text, sizeof text, "%d\n", n);
  return put(c, k, text, static_cast<u32>(len), direct);
}

// One line of at most max bytes before byte 10 into text (NUL-terminated).
qel_res get_line(FileContext* c, BlockCursor* k, char* text, u32 max, u32 direct) {
  // Reads one byte at a time until the newline. A line of exactly max characters is accepted when
  // its newline comes next; a longer one breaks out and fails as format. With max 11,
  // "-2147483648" followed by a newline fits.
  for (u32 i = 0; i <= max; ++i) {
    u8 ch = 0;
    qel_res r = get(c, k, &ch, 1, direct);
    if (r != qel_res_ok) return r;
    if (ch == '\n') {
      text[i] = '\0';
      return qel_res_ok;
    }
    if (i == max) break;
    text[i] = static_cast<char>(ch);
  }
  return qel_res_format;
}

// A signed decimal line within [lo, hi]: 33 for a malformed line, 7 outside.
qel_res get_line_number(FileContext* c, BlockCursor* k, i64 lo, i64 hi, i32* out, u32 direct) {
  char text[kDecimalLineMax + 1];
  qel_res r = get_line(c, k, text, kDecimalLineMax - 1, direct);
  if (r != qel_res_ok) return r;
  const char* p = text;
  bool neg = false;
  // A leading '+' is accepted as well as '-'.
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  if (*p == '\0') return qel_res_format;
  i64 v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return qel_res_format;
    v = v * 10 + (*p - '0');
    // Stopping once v passes hi + 1 keeps the sum from overflowing on long lines; hi + 1 is
    // allowed so that the lowest value passes before negation, e.g. 32768 becomes -32768 for the
    // short range.
    if (v > hi + 1) return qel_res_hors_limite;
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return qel_res_hors_limite;
  *out = static_cast<i32>(v);
  return qel_res_ok;
}

// ---- Object-code table ----

struct CodeTableHeader {
  u32 pages;
  u32 pairs[1];  // {handle, address} per page; {0, 0} until the page is used
};

// For 3 pages: 4 + 2 * 4 * 3 = 28 bytes.
u32 table_bytes(u32 pages) { return sizeof(u32) + 2 * sizeof(u32) * pages; }

// The locked table of c, nullptr when it has none. A table that a failed
// resize left unlocked (address 0) is locked again here, its address taken
// afresh; nullptr while that lock fails.
CodeTableHeader* table_of(FileContext* c) {
  return c->code_table ? at<CodeTableHeader>(c->code_table) : nullptr;
}

// Adds pages to the table; on failure the table keeps its handle, address,
// pages and entries as before the call.
qel_res grow_table(FileContext* c, u32 pages) {
  CodeTableHeader* t = table_of(c);
  if (!t) return qel_res_echec_systeme;
  // A request for no more pages than the table has is a no-op that succeeds.
  u32 old = t->pages;
  if (pages <= old) return qel_res_ok;
  if (pages > kMaxCodePages) return qel_res_hors_limite;
  u32 h = c->code_table_handle, a = c->code_table;
  // On failure os_grow_handle leaves the table as it was, locked in place.
  qel_res r = os_grow_handle(table_bytes(old), table_bytes(pages), &h, &a);
  if (r != qel_res_ok) return r;
  c->code_table_handle = h;
  c->code_table = a;
  // The table is re-fetched from the updated address after the resize instead of reusing the
  // earlier pointer.
  t = table_of(c);
  // The new pairs are zeroed so the new pages count as not yet made.
  for (u32 p = old; p < pages; ++p) t->pairs[2 * p] = t->pairs[2 * p + 1] = 0;
  t->pages = pages;
  return qel_res_ok;
}

// The address of the table word of a code, its page made when make is set.
qel_res code_word(FileContext* c, i32 code, bool make, u32** out) {
  CodeTableHeader* t = table_of(c);
  if (!t || code < 0) return qel_res_hors_index;
  // The shift by 6 selects the page and the mask the word within it: code 130 lies on page 2 at
  // word 2.
  u32 page = static_cast<u32>(code) >> 6;
  if (page >= t->pages) return qel_res_hors_index;
  if (t->pairs[2 * page + 1] == 0) {
    // Without make, a missing page is not an error: success with *out set to nullptr.
    if (!make) {
      *out = nullptr;
      return qel_res_ok;
    }
    u32 h = 0, a = 0;
    qel_res r = os_alloc_lock(kCodePageBytes, &h, &a);
    if (r != qel_res_ok) return r;
    // A fresh page is filled with 0xFF bytes before any code is placed in it.
    memset(at<u8>(a), 0xFF, kCodePageBytes);
    // The table is fetched again after the allocation instead of keeping the earlier pointer.
    t = table_of(c);
    t->pairs[2 * page] = h;
    t->pairs[2 * page + 1] = a;
  }
  *out = at<u32>(t->pairs[2 * page + 1]) + (static_cast<u32>(code) & (kCodesPerPage - 1));
  return qel_res_ok;
}

// ---- Value records ----

qel_res write_term(FileContext* c, BlockCursor* k, const Value* v, const Value* bank, u32 depth);
qel_res read_term(FileContext* c, BlockCursor* k, Value* out, const Value* bank, u32 depth);

// Both short integers and long values count, with their data taken as i32.
bool integer_value(const Value* v, i32* n) {
  if (v->tag != qel_tag_entier && v->tag != qel_tag_long) return false;
  *n = static_cast<i32>(v->data);
  return true;
}

// Record 17 when v is [model, bank, index] of a long-instance model and the
// saved bank: *done tells whether it was written.
qel_res write_long_instance(FileContext* c, BlockCursor* k, const Value* v, const Value* bank,
                            bool* done) {
  *done = false;
  // Long-instance records need both a bank and a file of version 5 or later; otherwise the value
  // is written as an ordinary list.
  if (!bank || static_cast<i32>(c->version) < kFirstVersionLongInstance) return qel_res_ok;
  if (v->tag != qel_tag_liste || list_block(*v)->count != 3) return qel_res_ok;
  u32 row = 0;
  // Only a path that qel_verifie_chemin_instance accepts for the saved bank with row 0 is written
  // as a long instance.
  if (qel_verifie_chemin_instance(kCtxEngine, v, bank, &row) != qel_res_ok || row != 0)
    return qel_res_ok;
  const Value* model = cell(list_block(*v)->cells[0]);
  i32 index = 0;
  if (model->tag != qel_tag_atome || !integer_value(cell(list_block(*v)->cells[2]), &index))
    return qel_res_ok;
  *done = true;
  qel_res r = qel_ecrit_tag(c, k, kRecordLongInstance, 0);
  if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, model, 0);
  if (r == qel_res_ok) r = qel_ecrit_entier(c, k, index, 0);
  return r;
}

qel_res write_cells(FileContext* c, BlockCursor* k, const u32* cells, u32 n, const Value* bank,
                    u32 depth) {
  for (u32 i = 0; i < n; ++i) {
    qel_res r = write_term(c, k, cell(cells[i]), bank, depth + 1);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res write_term(FileContext* c, BlockCursor* k, const Value* v, const Value* bank, u32 depth) {
  // Nesting deeper than kMaxRecordDepth is refused, which bounds the recursion through lists and
  // terms.
  if (depth > kMaxRecordDepth) return qel_res_mauvais_type;
  bool done = false;
  qel_res r = write_long_instance(c, k, v, bank, &done);
  if (r != qel_res_ok || done) return r;
  // Record tags are the value tag plus one; read_record switches on the same offset.
  u32 tag = v->tag + 1;
  switch (v->tag) {
    case qel_tag_libre: {
      // A reference is followed to its target and the target written instead; only a variable that
      // is its own target is written as a free record.
      if (est_reference(*v)) {
        Value* target = nullptr;
        r = deref_value(const_cast<Value*>(v), &target);
        if (r != qel_res_ok) return r;
        if (target != v) return write_term(c, k, target, bank, depth + 1);
      }
      r = qel_ecrit_tag(c, k, tag, 0);
      // A free record carries -1 for a reference to itself, otherwise the variable's own data
      // word.
      i32 data = est_reference(*v) ? -1 : static_cast<i32>(v->data);
      return r == qel_res_ok ? qel_ecrit_entier(c, k, data, 0) : r;
    }
    case qel_tag_entier:
      r = qel_ecrit_tag(c, k, tag, 0);
      // Integers go out as short fields, so in portable files msdos_WriteShort rejects values
      // outside -32768..32767.
      return r == qel_res_ok ? qel_ecrit_court(c, k, static_cast<i32>(v->data), 0) : r;
    case qel_tag_reel:
      r = qel_ecrit_tag(c, k, tag, 0);
      return r == qel_res_ok ? qel_ecrit_reel(c, k, *at<double>(v->data), 0) : r;
    case qel_tag_chaine:
      r = qel_ecrit_tag(c, k, tag, 0);
      return r == qel_res_ok ? qel_ecrit_chaine(c, k, string_text(*v), 0) : r;
    case qel_tag_liste: {
      u32 n = list_block(*v)->count;
      r = qel_ecrit_tag(c, k, tag, 0);
      if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(n), 0);
      // The count is written before the elements so the reader can build a list of that size and
      // fill its cells in order.
      return r == qel_res_ok ? write_cells(c, k, list_block(*v)->cells, n, bank, depth) : r;
    }
    case qel_tag_atome:
      r = qel_ecrit_tag(c, k, tag, 0);
      return r == qel_res_ok ? qel_ecrit_code_objet(c, k, v, 0) : r;
    case qel_tag_terme: {
      const TermBlock* t = term_block(*v);
      Value functor = val_atome(t->functor);
      r = qel_ecrit_tag(c, k, tag, 0);
      if (r == qel_res_ok) r = qel_ecrit_code_objet(c, k, &functor, 0);
      if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(t->arity), 0);
      // A term is written as its functor's object code, its arity, then each argument as a nested
      // record.
      return r == qel_res_ok ? write_cells(c, k, term_block(*v)->args, t->arity, bank, depth) : r;
    }
    case qel_tag_decimal: {
      DecimalView d;
      r = qel_vue_decimal(v, &d);
      if (r == qel_res_ok) r = qel_ecrit_tag(c, k, tag, 0);
      // The scale is written with kScaleBase added, e.g. scale 2 as 66; read_decimal stores that
      // byte unchanged in the decimal block.
      if (r == qel_res_ok) r = qel_ecrit_court(c, k, d.scale + static_cast<i32>(kScaleBase), 0);
      if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<u8>(d.sign), 0);
      if (r == qel_res_ok) r = qel_ecrit_court(c, k, static_cast<i32>(d.count), 0);
      return r == qel_res_ok ? qel_ecrit_octets(c, k, d.digits, d.count, 0) : r;
    }
    case qel_tag_long:
      r = qel_ecrit_tag(c, k, tag, 0);
      return r == qel_res_ok ? qel_ecrit_entier(c, k, static_cast<i32>(v->data), 0) : r;
    case qel_tag_tampon_fichier: {
      ByteBufferView b;
      r = qel_acces_tampon_fichier(v, &b);
      if (r == qel_res_ok) r = qel_ecrit_tag(c, k, tag, 0);
      // Buffers use qel_ecrit_tampon, so long buffers get the -1 length marker that
      // read_long_length expects.
      return r == qel_res_ok ? qel_ecrit_tampon(c, k, b.data, b.size, 0) : r;
    }
    default:
      return qel_res_mauvais_type;
  }
}

// The length of a long byte string.
qel_res read_long_length(FileContext* c, BlockCursor* k, i32* n) {
  // A length of -1 announces a full 32-bit length in the next field: 40000 bytes are written as -1
  // then 40000. Any negative final length is malformed.
  qel_res r = qel_lit_entier(c, k, n, 0);
  if (r == qel_res_ok && *n == -1) r = qel_lit_valeur(c, k, n, 0);
  if (r == qel_res_ok && *n < 0) r = qel_res_format;
  return r;
}

qel_res read_string_value(FileContext* c, BlockCursor* k, Value* out) {
  i32 n = 0;
  qel_res r = qel_lit_entier(c, k, &n, 0);
  if (r != qel_res_ok) return r;
  // The length is bounded by kMaxString before any allocation, so a damaged length cannot ask for
  // a huge string.
  if (n < 0 || static_cast<u32>(n) > kMaxString) return qel_res_format;
  r = qel_cree_chaine_vide(kCtxEngine, out, static_cast<u32>(n));
  if (r != qel_res_ok) return r;
  char* text = at<char>(out->data);
  r = get(c, k, text, static_cast<u32>(n), 0);
  text[n] = '\0';
  return r;
}

qel_res read_decimal(FileContext* c, BlockCursor* k, Value* out) {
  i32 scale = 0, sign = 0, n = 0;
  qel_res r = qel_lit_entier(c, k, &scale, 0);
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &sign, 0);
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &n, 0);
  if (r != qel_res_ok) return r;
  // The scale byte must fit in a byte and the sign must be an ASCII '+' or '-'.
  if (scale < 0 || scale > 255 || (sign != '+' && sign != '-')) return qel_res_format;
  if (n < 0 || static_cast<u32>(n) > kMaxDecimalDigits) return qel_res_format;
  u32 b = 0;
  // The block holds count, sign, scale, the digits and a NUL: n + 4 bytes.
  r = block_alloc(&b, 1, n + static_cast<i32>(kDecimalBlockExtra), 0);
  if (r != qel_res_ok) return r;
  u8* p = at<u8>(b);
  p[0] = static_cast<u8>(n);
  p[1] = static_cast<u8>(sign);
  p[2] = static_cast<u8>(scale);
  p[3 + n] = 0;
  *out = Value{qel_tag_decimal, b};
  r = get(c, k, p + 3, static_cast<u32>(n), 0);
  if (r != qel_res_ok) return r;
  // Only the ASCII digits '0' to '9' are accepted.
  for (i32 i = 0; i < n; ++i)
    if (p[3 + i] < '0' || p[3 + i] > '9') return qel_res_format;
  return qel_res_ok;
}

qel_res read_buffer(FileContext* c, BlockCursor* k, Value* out) {
  i32 n = 0;
  qel_res r = read_long_length(c, k, &n);
  if (r != qel_res_ok) return r;
  r = qel_cree_tampon_fichier(out, static_cast<u32>(n));
  if (r != qel_res_ok) return r;
  return get(c, k, at<ByteBuffer>(out->data)->data, static_cast<u32>(n), 0);
}

qel_res read_elements(FileContext* c, BlockCursor* k, Value* v, bool term, const Value* bank,
                      u32 depth) {
  // The list or term must already be built with its cells; each cell is filled by a nested read
  // one level deeper.
  u32 n = term ? term_block(*v)->arity : list_block(*v)->count;
  for (u32 i = 0; i < n; ++i) {
    u32 a = term ? term_block(*v)->args[i] : list_block(*v)->cells[i];
    qel_res r = read_term(c, k, cell(a), bank, depth + 1);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res read_count(FileContext* c, BlockCursor* k, u32* n) {
  i32 v = 0;
  qel_res r = qel_lit_entier(c, k, &v, 0);
  if (r != qel_res_ok) return r;
  // Bounded by kListBuildMax so a damaged count fails as format instead of allocating a huge list.
  if (v < 0 || static_cast<u32>(v) > kListBuildMax) return qel_res_format;
  *n = static_cast<u32>(v);
  return qel_res_ok;
}

qel_res read_long_instance(FileContext* c, BlockCursor* k, Value* out, const Value* bank) {
  // The bank comes from the load, not the file: a long instance read without an integer bank, or
  // from a file older than version 5, is malformed.
  if (static_cast<i32>(c->version) < kFirstVersionLongInstance || !bank ||
      bank->tag != qel_tag_entier)
    return qel_res_format;
  Value model = kFreeValue;
  i32 index = 0;
  qel_res r = qel_lit_objet(c, k, &model, 0);
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, &index, 0);
  // Rebuilds the path [model, bank, index] that write_long_instance recognised, with the loading
  // bank as its middle element.
  if (r == qel_res_ok) r = make_list(kCtxEngine, out, 3);
  if (r != qel_res_ok) return r;
  *cell(list_block(*out)->cells[0]) = model;
  *cell(list_block(*out)->cells[1]) = *bank;
  *cell(list_block(*out)->cells[2]) = val_long(index);
  return qel_res_ok;
}

qel_res read_record(FileContext* c, BlockCursor* k, u32 tag, Value* out, const Value* bank,
                    u32 depth) {
  i32 n = 0;
  qel_res r = qel_res_ok;
  switch (tag) {
    case qel_tag_libre + 1:
      r = qel_lit_valeur(c, k, &n, 0);
      if (r != qel_res_ok) return r;
      // A stored clause variable (below the arena floor) or unbound; never an
      // address, which a file cannot carry.
      if (static_cast<u32>(n) != kUnbound && static_cast<u32>(n) >= kArenaFloor)
        return qel_res_format;
      *out = Value{qel_tag_libre, static_cast<u32>(n)};
      return qel_res_ok;
    case qel_tag_entier + 1:
      r = qel_lit_entier(c, k, &n, 0);
      if (r != qel_res_ok) return r;
      // Stays in the short range even in raw files, whose integer fields are full 32-bit words.
      if (n < kMinShortField || n > kMaxShortField) return qel_res_format;
      *out = val_entier(n);
      return qel_res_ok;
    case qel_tag_reel + 1: {
      double d = 0;
      r = qel_lit_reel(c, k, &d, 0);
      return r == qel_res_ok ? qel_unifie_reel(kCtxEngine, out, d) : r;
    }
    case qel_tag_chaine + 1:
      return read_string_value(c, k, out);
    case qel_tag_liste + 1: {
      u32 count = 0;
      r = read_count(c, k, &count);
      if (r == qel_res_ok) r = make_list(kCtxEngine, out, count);
      return r == qel_res_ok ? read_elements(c, k, out, false, bank, depth) : r;
    }
    case qel_tag_atome + 1:
      return qel_lit_objet(c, k, out, 0);
    case qel_tag_terme + 1: {
      Value functor = kFreeValue;
      u32 arity = 0;
      r = qel_lit_objet(c, k, &functor, 0);
      if (r == qel_res_ok) r = read_count(c, k, &arity);
      if (r == qel_res_ok) r = qel_unifie_terme(kCtxEngine, out, &functor, arity);
      return r == qel_res_ok ? read_elements(c, k, out, true, bank, depth) : r;
    }
    case qel_tag_decimal + 1:
      return read_decimal(c, k, out);
    case qel_tag_long + 1:
      r = qel_lit_valeur(c, k, &n, 0);
      if (r == qel_res_ok) *out = val_long(n);
      return r;
    case qel_tag_tampon_fichier + 1:
      return read_buffer(c, k, out);
    case kRecordLongInstance:
      return read_long_instance(c, k, out, bank);
    default:
      return qel_res_format;
  }
}

qel_res read_term(FileContext* c, BlockCursor* k, Value* out, const Value* bank, u32 depth) {
  // Same depth bound as write_term, but exceeding it on reading is a format error.
  if (depth > kMaxRecordDepth) return qel_res_format;
  u32 tag = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 0);
  if (r != qel_res_ok) return r;
  return read_record(c, k, tag, out, bank, depth);
}

// ---- Block chains: helpers ----

// A block position of the file: past the section table, whole within the
// file and, once the block base is known, on the block grid.
qel_res check_block(const FileContext* c, const BlockCursor* k, i32 pos) {
  i32 size = 0;
  qel_res r = stream_size(c, &size);
  if (r != qel_res_ok) return r;
  // The whole block must lie inside the file: with a 100-byte file and B-byte blocks, no block may
  // start after 100 - B or before block_base.
  if (pos < k->block_base || pos > size - static_cast<i32>(kBlockBytes)) return qel_res_format;
  // The grid check applies only once block_base is known (set by the section-table reader or
  // writer); with base 100 a block must start at 100 + m * B.
  if (k->block_base > 0 && (pos - k->block_base) % static_cast<i32>(kBlockBytes) != 0)
    return qel_res_format;
  return qel_res_ok;
}

// Most blocks the file can hold (the bound of every chain walk).
qel_res block_limit(const FileContext* c, const BlockCursor* k, u32* limit) {
  i32 size = 0;
  qel_res r = stream_size(c, &size);
  if (r != qel_res_ok) return r;
  // For example, 10 whole blocks past the base give a limit of 11; the extra one tolerates a
  // partial block at the end.
  i32 span = size > k->block_base ? size - k->block_base : 0;
  *limit = static_cast<u32>(span) / kBlockBytes + 1;
  return qel_res_ok;
}

qel_res read_word_at(const FileContext* c, i32 pos, i32* out) {
  u8 w[4];
  qel_res r = stream_seek(c, pos);
  if (r == qel_res_ok) r = raw_read(c, w, 4);
  if (r == qel_res_ok) *out = get32(w);
  return r;
}

qel_res write_word_at(const FileContext* c, i32 pos, i32 v) {
  u8 w[4];
  put32(w, v);
  qel_res r = stream_seek(c, pos);
  return r == qel_res_ok ? raw_write(c, w, 4) : r;
}

// Takes the free-list head as the next block: its link becomes the head.
qel_res take_free_block(const FileContext* c, BlockCursor* k, i32* pos) {
  // Both the head and its successor are checked before the head is taken, so a damaged link is
  // found while the free list is still intact.
  i32 head = k->free_head, next = 0;
  qel_res r = check_block(c, k, head);
  if (r == qel_res_ok) r = read_word_at(c, head, &next);
  if (r == qel_res_ok && next != kNoBlock) r = check_block(c, k, next);
  if (r != qel_res_ok) return r;
  k->free_head = next;
  *pos = head;
  return qel_res_ok;
}

void clear_buffer(BlockCursor* k, bool first) {
  // Each block begins with a link word to the next block; the first block of a chain also holds,
  // at offset 4, the position of its last block, patched by qel_bloc_fin_ecriture. Both start as
  // kNoBlock and the data offset is set past these words.
  memset(k->buffer, 0, kBlockBytes);
  put32(k->buffer, kNoBlock);
  if (first) put32(k->buffer + 4, kNoBlock);
  k->offset = first ? kFirstBlockData : kBlockData;
}

// Chains a new block after the one in the buffer and writes that one.
qel_res next_block(FileContext* c, BlockCursor* k) {
  // The next block comes from the free list if it has one; otherwise it goes at the file's end
  // when the current block overwrites a reused one, or directly after the current block when the
  // chain is being appended in sequence.
  enum { kFromFreeList, kAtEnd, kFollowing } source;
  i32 next = 0, here = 0;
  qel_res r = qel_res_ok;
  if (k->free_head != kNoBlock) {
    source = kFromFreeList;
    r = take_free_block(c, k, &next);
    if (r != qel_res_ok) return r;
    // The current buffer is written back where it belongs: at its reused position if it had one,
    // otherwise appended at the end.
    r = k->overwrite_pos != kNoBlock ? stream_seek(c, k->overwrite_pos) : stream_seek_end(c, &here);
  } else if (k->overwrite_pos != kNoBlock) {
    source = kAtEnd;
    r = stream_size(c, &next);
  } else {
    source = kFollowing;
    r = stream_tell(c, &here);
    // In sequential writing the current block is about to be written at here, so the next one will
    // start right after it.
    next = here + static_cast<i32>(kBlockBytes);
  }
  if (r != qel_res_ok) return r;
  put32(k->buffer, next);
  r = raw_write(c, k->buffer, kBlockBytes);
  if (r != qel_res_ok) return r;
  k->chain_last = next;
  if (source == kFromFreeList) {
    // The block taken from the free list becomes the one being overwritten, and the stream is
    // placed on it for its own later write.
    k->overwrite_pos = next;
    r = stream_seek(c, next);
  } else if (source == kAtEnd) {
    k->overwrite_pos = kNoBlock;
    // After a reused block is written back, the stream returns to the end where the new block will
    // be appended.
    r = stream_seek_end(c, &here);
  }
  clear_buffer(k, false);
  return r;
}

// True when pos lies on the free list (walked with a bound); 33 for a list
// that leaves the file or loops.
qel_res on_free_list(const FileContext* c, const BlockCursor* k, i32 pos, bool* found) {
  *found = false;
  u32 limit = 0;
  qel_res r = block_limit(c, k, &limit);
  i32 p = k->free_head;
  for (u32 steps = 0; r == qel_res_ok && p != kNoBlock; ++steps) {
    // More steps than the file can hold blocks means the list loops.
    if (steps > limit) return qel_res_format;
    if (p == pos) {
      *found = true;
      return qel_res_ok;
    }
    r = check_block(c, k, p);
    if (r == qel_res_ok) r = read_word_at(c, p, &p);
  }
  return r;
}

// ---- Atom-code writer over a context ----

struct WriterPair {
  FileContext* c;
  BlockCursor* k;
};
qel_res writer_tag(void* ctx, u32 tag) {
  WriterPair* w = static_cast<WriterPair*>(ctx);
  return qel_ecrit_tag(w->c, w->k, tag, 0);
}
qel_res writer_integer(void* ctx, i32 n) {
  WriterPair* w = static_cast<WriterPair*>(ctx);
  return qel_ecrit_entier(w->c, w->k, n, 0);
}
qel_res writer_string(void* ctx, const char* text) {
  WriterPair* w = static_cast<WriterPair*>(ctx);
  return qel_ecrit_chaine(w->c, w->k, text, 0);
}

// ---- Start-image atom section: one bucket ----

struct FileEntry {
  i32 code;
  char name[kAtomNameBuffer];  // namespace byte 1 first
};

// Entries are read direct with a short or long field and a name, then prefixed with the ordinary
// namespace byte before comparison.
qel_res read_sorted_entry(FileContext* c, BlockCursor* k, u32 bucket, FileEntry* e,
                          const char* previous) {
  qel_res r = qel_lit_valeur(c, k, &e->code, 1);
  if (r == qel_res_ok) r = qel_lit_chaine(c, k, e->name + 1, kAtomNameBuffer - 1, 1);
  if (r == qel_res_trop_long) return qel_res_format;
  if (r != qel_res_ok) return r;
  e->name[0] = kNamespaceOrdinary;
  // Each entry must hash into the bucket being merged and sort strictly before the previous one,
  // so duplicates and out-of-order names fail as format.
  if (qel_seau_nom(e->name) != bucket) return qel_res_format;
  if (previous && strcmp(e->name, previous) >= 0) return qel_res_format;
  return qel_res_ok;
}

// Merges the file's entries of bucket b into the bucket's array (both in
// descending order). On a failure the atoms merged so far and every existing
// atom are kept, so the bucket stays whole and sorted.
qel_res merge_bucket(FileContext* c, BlockCursor* k, u32 b, i32 file_count) {
  AtomBucket* bucket = qel_seau(b);
  u32 old = bucket->count;
  // The 64-bit sum catches a total past the bucket limit even when file_count is large.
  if (static_cast<i64>(old) + file_count > kMaxBucketCount) return qel_res_hors_limite;
  u32 total = old + static_cast<u32>(file_count);
  u32 h = 0, a = 0;
  // The merged array is allocated before any entry is read, with room for every old atom and every
  // file entry (at least one word).
  qel_res r = os_alloc_lock(4 * (total ? total : 1), &h, &a);
  if (r != qel_res_ok) return r;
  u32* out = at<u32>(a);
  const u32* old_arr = bucket->array ? at<const u32>(bucket->array) : nullptr;
  u32 i = 0, n = 0;
  i32 j = 0;
  FileEntry entry, previous;
  bool have = false;
  while (r == qel_res_ok) {
    if (!have && j < file_count) {
      r = read_sorted_entry(c, k, b, &entry, j > 0 ? previous.name : nullptr);
      if (r != qel_res_ok) break;
      have = true;
    }
    // When no file entry is pending, cmp is 1 so the remaining old atoms are copied; past the old
    // array it is -1 so the file entry is taken. For example, old ["b"] and file ["c", "a"] give:
    // create c, copy b, create a.
    int cmp = !have ? 1 : (i < old ? strcmp(atom_stored_name(old_arr[i]), entry.name) : -1);
    if (i < old && cmp > 0) {
      out[n++] = old_arr[i++];
      continue;
    }
    if (!have) break;
    u32 atom = 0;
    // A file name equal to an existing atom reuses that atom rather than creating a second one.
    if (i < old && cmp == 0) {
      atom = old_arr[i++];
    } else {
      r = qel_cree_atome(&atom, entry.name);
      if (r != qel_res_ok) break;
    }
    out[n++] = atom;
    previous = entry;
    have = false;
    ++j;
    // Every merged file entry, whether new or reused, has its code placed in the context's code
    // table; a duplicate code stops the merge.
    r = qel_range_code(c, entry.code, atom);
  }
  while (i < old) out[n++] = old_arr[i++];
  if (bucket->handle) os_unlock_free(bucket->handle);
  // The bucket record is fetched again after the allocations and installs the new array even on
  // failure.
  bucket = qel_seau(b);
  bucket->handle = h;
  bucket->array = a;
  bucket->count = n;
  return r;
}

// Category bodies lie in raw files and are read direct: no cursor.
qel_res cat_count(void* ctx, u32* records, i32* distinct) {
  FileContext* c = static_cast<FileContext*>(ctx);
  i32 n = 0;
  qel_res r = qel_lit_valeur(c, nullptr, &n, 1);
  if (r == qel_res_ok) r = qel_lit_entier(c, nullptr, distinct, 1);
  if (r != qel_res_ok) return r;
  // Counts read from the category header must be non-negative.
  if (n < 0 || *distinct < 0) return qel_res_format;
  *records = static_cast<u32>(n);
  return qel_res_ok;
}

qel_res cat_record(void* ctx, CompiledMessageRecord* out) {
  FileContext* c = static_cast<FileContext*>(ctx);
  i32 number = 0, language = 0, length = 0, position = 0;
  qel_res r = qel_lit_valeur(c, nullptr, &number, 1);
  if (r == qel_res_ok) r = qel_lit_valeur(c, nullptr, &language, 1);
  if (r == qel_res_ok) r = qel_lit_entier(c, nullptr, &length, 1);
  if (r == qel_res_ok) r = qel_lit_valeur(c, nullptr, &position, 1);
  if (r != qel_res_ok) return r;
  // Negative lengths or positions are malformed; number and language are taken as unsigned without
  // further checks.
  if (length < 0 || position < 0) return qel_res_format;
  *out = CompiledMessageRecord{static_cast<u32>(number), static_cast<u32>(language), length,
                               static_cast<u32>(position)};
  return qel_res_ok;
}

}  // namespace

// ---- Streams ----

qel_res qel_kb_attache_flux(const KbStream* s, u32* handle) {
  // The first free slot is taken and its index becomes the handle; with every slot in use the
  // attach fails with qel_res_memoire.
  for (u32 h = 0; h < kKbMaxStreams; ++h) {
    if (g_streams[h].used) continue;
    // The stream descriptor is copied into the slot, so the caller's KbStream need not outlive the
    // call; whatever its self word points to still must.
    g_streams[h] = StreamSlot{true, *s};
    *handle = h;
    return qel_res_ok;
  }
  return qel_res_memoire;
}

// Out-of-range handles are ignored; the slot is only marked free, and the stream's own storage is
// left to its owner.
void qel_kb_detache_flux(u32 handle) {
  if (handle < kKbMaxStreams) g_streams[handle].used = false;
}

// A limit of 0 selects the default cap of 64 MiB on how far writes and seeks may reach.
void qel_kb_memoire_init(KbMemoire* m, u32 limit) {
  *m = KbMemoire{nullptr, 0, 0, 0, limit ? limit : kDefaultMemLimit};
}

qel_res qel_kb_memoire_depuis(KbMemoire* m, const void* bytes, u32 n) {
  qel_kb_memoire_init(m, 0);
  // The limit is raised to n when needed, so a copy of any size fits and can be rewritten in
  // place.
  if (n > m->limit) m->limit = n;
  qel_res r = mem_reserve(m, n);
  if (r != qel_res_ok) return r;
  if (n) memcpy(m->data, bytes, n);
  m->size = n;
  return qel_res_ok;
}

void qel_kb_memoire_libere(KbMemoire* m) {
  free(m->data);
  m->data = nullptr;
  m->size = m->capacity = m->pos = 0;
}

KbStream qel_kb_flux_memoire(KbMemoire* m) {
  return KbStream{m, mem_read, mem_write, mem_seek, mem_tell, mem_size};
}

KbStream qel_kb_flux_fichier(host_file f) {
  return KbStream{reinterpret_cast<void*>(static_cast<uintptr_t>(f)),
                  file_read,
                  file_write,
                  file_seek,
                  file_tell,
                  file_size};
}

// The window starts empty, with no buffer, at position 0.
void qel_kb_fenetre_init(KbFenetre* w, host_file f) { *w = KbFenetre{f, nullptr, 0, 0, 0}; }

// Only the buffer is freed; the host file stays open for its owner to close.
void qel_kb_fenetre_libere(KbFenetre* w) {
  free(w->octets);
  w->octets = nullptr;
  w->valides = 0;
}

KbStream qel_kb_flux_fenetre(KbFenetre* w) {
  return KbStream{w, fen_read, fen_write, fen_seek, fen_tell, fen_size};
}

// ---- Context and cursor ----

void qel_kb_curseur_init(BlockCursor* k) {
  // An offset equal to kBlockBytes marks the buffer as used up, so the first chained read or write
  // starts a block; every chain position starts as kNoBlock.
  memset(k, 0, sizeof *k);
  k->offset = kBlockBytes;
  k->chain_first = kNoBlock;
  k->chain_last = kNoBlock;
  k->overwrite_pos = kNoBlock;
  k->free_head = kNoBlock;
  k->block_base = 0;
  put32(k->buffer, kNoBlock);
}

FileContext* qel_contexte_application() { return &g_application; }
FileContext* qel_contexte_messages() { return &g_messages; }

void qel_reset_fichier_compile() {
  // Every stream slot is freed and the two contexts restored to their start values without closing
  // anything.
  for (StreamSlot& s : g_streams) s = StreamSlot{};
  g_application = FileContext{3, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};
  g_messages = FileContext{4, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};
  g_compteur_codes = 0;
  g_enregistre_codes = false;
  g_code_inconnu = false;
  for (Value& v : g_format_atoms) v = Value{};
}

qel_res qel_init_fichier_compile() {
  static const i32 kFormatMessages[kFormatAtoms] = {1343, 1344, 1345, 1346, 1669, 1772,
                                                    1347, 1348, 1351, 1349, 1837, 1350};
  g_compteur_codes = 0;
  g_enregistre_codes = false;
  g_code_inconnu = false;
  // Interning stops at the first failure, leaving later format atoms empty and the deferred-text
  // reader not installed.
  for (u32 i = 0; i < kFormatAtoms; ++i) {
    qel_res r = intern_message_atom(&g_format_atoms[i], kFormatMessages[i]);
    if (r != qel_res_ok) return r;
  }
  qel_installe_lecteur_texte_differe(qel_lit_texte_differe);
  return qel_res_ok;
}

// Out-of-range indexes give nullptr.
Value* qel_atome_format(u32 k) { return k < kFormatAtoms ? &g_format_atoms[k] : nullptr; }

// ---- Field writers ----

qel_res qel_ecrit_tag(FileContext* c, BlockCursor* k, u32 tag, u32 direct) {
  u8 b = static_cast<u8>(tag);
  return put(c, k, &b, 1, direct);
}

// Three encodings: a decimal line for portable files before version 4, a raw 4-byte word for
// non-portable files (written straight to the stream, cursor and direct flag ignored), otherwise a
// range-checked short through msdos_WriteShort.
qel_res qel_ecrit_court(FileContext* c, BlockCursor* k, i32 n, u32 direct) {
  if (decimal_text(c)) return put_line_number(c, k, n, direct);
  if (c->kind != kKindPortable) {
    u8 w[4];
    put32(w, n);
    return raw_write(c, w, 4);
  }
  return msdos_WriteShort(n, mode_acces(c, direct), c, k);
}

qel_res qel_ecrit_entier(FileContext* c, BlockCursor* k, i32 n, u32 direct) {
  if (decimal_text(c)) return put_line_number(c, k, n, direct);
  if (c->kind != kKindPortable) {
    u8 w[4];
    put32(w, n);
    return raw_write(c, w, 4);
  }
  // Portable files store the full 32-bit value; decimal-text files still write it as a line.
  return msdos_WriteLong(n, mode_acces(c, direct), c, k);
}

qel_res qel_ecrit_octets(FileContext* c, BlockCursor* k, const void* bytes, u32 n, u32 direct) {
  return put(c, k, bytes, n, direct);
}

// A string is its length as a short field followed by its bytes, with no NUL; longer than 32767
// bytes fails with qel_res_trop_long.
qel_res qel_ecrit_chaine(FileContext* c, BlockCursor* k, const char* text, u32 direct) {
  size_t n = strlen(text);
  if (n > static_cast<size_t>(kMaxShortField)) return qel_res_trop_long;
  qel_res r = qel_ecrit_court(c, k, static_cast<i32>(n), direct);
  return r == qel_res_ok ? put(c, k, text, static_cast<u32>(n), direct) : r;
}

qel_res qel_ecrit_tampon(FileContext* c, BlockCursor* k, const void* bytes, u32 length,
                         u32 direct) {
  if (length > static_cast<u32>(INT32_MAX)) return qel_res_hors_limite;
  qel_res r = qel_res_ok;
  // Up to 32767 bytes the length is one short field; beyond that a short -1 is followed by the
  // full length as a long.
  if (length <= static_cast<u32>(kMaxShortField)) {
    r = qel_ecrit_court(c, k, static_cast<i32>(length), direct);
  } else {
    r = qel_ecrit_court(c, k, -1, direct);
    if (r == qel_res_ok) r = qel_ecrit_entier(c, k, static_cast<i32>(length), direct);
  }
  return r == qel_res_ok ? put(c, k, bytes, length, direct) : r;
}

qel_res qel_ecrit_reel(FileContext* c, BlockCursor* k, double d, u32 direct) {
  // Non-portable files hold the double's raw bytes in host order.
  if (c->kind != kKindPortable) {
    u8 raw[sizeof(double)];
    memcpy(raw, &d, sizeof raw);
    return raw_write(c, raw, sizeof raw);
  }
  // Infinities and NaN have no portable form and are refused.
  if (!std::isfinite(d)) return qel_res_mauvais_type;
  char text[kDoubleLineMax];
  // With 14 decimals the text always has one leading digit, a point and 14 more: 1234.5 gives
  // "1.23450000000000e+03".
  snprintf(text, sizeof text, "%.*e", static_cast<int>(kMantissaDigits - 1), std::fabs(d));
  // text: d.dddddddddddddde[+-]x
  char digits[kMantissaDigits + 1];
  digits[0] = text[0];
  memcpy(digits + 1, text + 2, kMantissaDigits - 1);
  digits[kMantissaDigits] = '\0';
  // The exponent follows the 15 digits, the point and the 'e': for 1234.5, atoi("+03") gives 3.
  i32 e = atoi(text + kMantissaDigits + 2);
  qel_res r = qel_ecrit_tag(c, k, std::signbit(d) ? '-' : '+', direct);
  // The exponent is stored relative to the 15-digit integer mantissa: 3 - 14 = -11, so 1234.5 is
  // 123450000000000e-11.
  if (r == qel_res_ok) r = qel_ecrit_court(c, k, e - static_cast<i32>(kMantissaDigits - 1), direct);
  return r == qel_res_ok ? qel_ecrit_chaine(c, k, digits, direct) : r;
}

qel_res qel_ecrit_code_objet(FileContext* c, BlockCursor* k, const Value* atom, u32 direct) {
  if (atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  i32 code = 0;
  // An atom without a code gets the next one here, so writing an atom can extend the code
  // numbering.
  qel_res r = qel_code_objet(c, atom->data, &code);
  return r == qel_res_ok ? qel_ecrit_entier(c, k, code, direct) : r;
}

qel_res qel_ecrit_terme(FileContext* c, BlockCursor* k, const Value* v, const Value* bank) {
  return write_term(c, k, v, bank, 0);
}

// ---- Field readers ----

qel_res qel_lit_tag(FileContext* c, BlockCursor* k, u32* out, u32 direct) {
  u8 b = 0;
  qel_res r = get(c, k, &b, 1, direct);
  if (r == qel_res_ok) *out = b;
  return r;
}

qel_res qel_lit_entier(FileContext* c, BlockCursor* k, i32* out, u32 direct) {
  // Decimal-text files limit these fields to the short range; portable files read a short, raw
  // files a 4-byte word.
  if (decimal_text(c)) return get_line_number(c, k, kMinShortField, kMaxShortField, out, direct);
  u8 w[4] = {0, 0, 0, 0};
  if (c->kind != kKindPortable) {
    qel_res r = raw_read(c, w, 4);
    if (r == qel_res_ok) *out = get32(w);
    return r;
  }
  return msdos_ReadShort(out, mode_acces(c, direct), c, k);
}

qel_res qel_lit_valeur(FileContext* c, BlockCursor* k, i32* out, u32 direct) {
  // Same three encodings as qel_lit_entier but with the full 32-bit range.
  if (decimal_text(c)) return get_line_number(c, k, INT32_MIN, INT32_MAX, out, direct);
  if (c->kind != kKindPortable) {
    u8 w[4];
    qel_res r = raw_read(c, w, 4);
    if (r == qel_res_ok) *out = get32(w);
    return r;
  }
  return msdos_ReadLong(out, mode_acces(c, direct), c, k);
}

// ---- Compiled-file integers ----

qel_res msdos_WriteShort(i32 n, u32 mode, FileContext* c, BlockCursor* k) {
  // Only the low kOctetsCourt bytes of the little-endian word are written, so the range check
  // keeps the value recoverable: -1 is written as FF FF.
  if (n < kMinShortField || n > kMaxShortField) return qel_res_hors_limite;
  u8 w[4];
  put32(w, n);
  return put(c, k, w, kOctetsCourt, mode == kAccesDirect);
}

qel_res msdos_ReadShort(i32* out, u32 mode, FileContext* c, BlockCursor* k) {
  u8 w[kOctetsCourt] = {0, 0};
  qel_res r = get(c, k, w, kOctetsCourt, mode == kAccesDirect);
  // The two bytes are sign-extended from 16 bits: FF FF reads back as -1.
  if (r == qel_res_ok) *out = static_cast<i16>(static_cast<u16>(w[0] | (w[1] << 8)));
  return r;
}

qel_res msdos_WriteLong(i32 n, u32 mode, FileContext* c, BlockCursor* k) {
  u8 w[kOctetsLong];
  put32(w, n);
  return put(c, k, w, kOctetsLong, mode == kAccesDirect);
}

qel_res msdos_ReadLong(i32* out, u32 mode, FileContext* c, BlockCursor* k) {
  u8 w[kOctetsLong];
  qel_res r = get(c, k, w, kOctetsLong, mode == kAccesDirect);
  if (r == qel_res_ok) *out = get32(w);
  return r;
}

qel_res qel_lit_chaine(FileContext* c, BlockCursor* k, char* buffer, u32 size, u32 direct) {
  // A string must leave room for its NUL: a length of size or more fails with qel_res_trop_long
  // before any byte is read, and the buffer is cleared first.
  if (size == 0) return qel_res_trop_long;
  buffer[0] = '\0';
  i32 n = 0;
  qel_res r = qel_lit_entier(c, k, &n, direct);
  if (r != qel_res_ok) return r;
  if (n < 0) return qel_res_format;
  if (static_cast<u32>(n) >= size) return qel_res_trop_long;
  r = get(c, k, buffer, static_cast<u32>(n), direct);
  // A failed read leaves an empty string rather than a partial one.
  buffer[r == qel_res_ok ? n : 0] = '\0';
  return r;
}

qel_res qel_lit_octets(FileContext* c, BlockCursor* k, void* buffer, u32 n, u32 direct) {
  return get(c, k, buffer, n, direct);
}

qel_res qel_lit_reel(FileContext* c, BlockCursor* k, double* out, u32 direct) {
  if (c->kind != kKindPortable) {
    u8 raw[sizeof(double)];
    qel_res r = raw_read(c, raw, sizeof raw);
    if (r == qel_res_ok) memcpy(out, raw, sizeof raw);
    return r;
  }
  char text[kDoubleLineMax + 1];
  // Portable files before version 2 hold a real as a text line written with the locale's decimal
  // separator, which is turned into '.' before strtod.
  if (c->version < 2) {
    qel_res r = get_line(c, k, text, kDoubleLineMax, direct);
    if (r != qel_res_ok) return r;
    char sep = qel_separateur_decimal();
    for (char* p = text; *p; ++p)
      if (*p == sep) *p = '.';
    char* end = nullptr;
    *out = strtod(text, &end);
    return end != text && *end == '\0' ? qel_res_ok : qel_res_format;
  }
  u32 sign = 0;
  i32 e = 0;
  char digits[kMantissaMax + 1];
  qel_res r = qel_lit_tag(c, k, &sign, direct);
  if (r == qel_res_ok) r = qel_lit_entier(c, k, &e, direct);
  if (r == qel_res_ok) r = qel_lit_chaine(c, k, digits, sizeof digits, direct);
  // A mantissa too long for the buffer is a malformed field, not a length error.
  if (r == qel_res_trop_long) return qel_res_format;
  if (r != qel_res_ok) return r;
  if (sign != '+' && sign != '-') return qel_res_format;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return qel_res_format;
  // The value is rebuilt as 0.digits scaled by e + 15: for "123450000000000" and -11 this is
  // "+0.123450000000000e4", i.e. 1234.5.
  snprintf(text, sizeof text, "%c0.%se%d", static_cast<char>(sign), digits,
           e + static_cast<i32>(kMantissaDigits));
  *out = strtod(text, nullptr);
  return qel_res_ok;
}

qel_res qel_lit_objet(FileContext* c, BlockCursor* k, Value* out, u32 direct) {
  i32 code = 0;
  qel_res r = qel_lit_valeur(c, k, &code, direct);
  if (r != qel_res_ok) {
    g_code_inconnu = true;
    return r;
  }
  u32 atom = 0;
  if (qel_objet_par_code(c, code, &atom) == qel_res_ok) {
    *out = val_atome(atom);
    return qel_res_ok;
  }
  // The field was read whole, so the stream stays in step: the damaged code
  // becomes the atom "qel_bug", the flag tells the loader to report it, and
  // the load goes on. A field that could not be read is the read's error.
  g_code_inconnu = true;
  return qel_atome_depuis_texte(out, kAtomeCodeInconnu);
}

// A record that fails part way (a bad tag, a short read, a failed
// allocation) is an error, not an unbound value: the stream position is then
// somewhere inside the record, and reading on from there would take the
// record's bytes for the next fields and load garbage without a word.
qel_res qel_lit_terme(FileContext* c, BlockCursor* k, Value* out, const Value* bank) {
  *out = kFreeValue;
  // out starts unbound so a record that fails before storing anything releases nothing.
  qel_res r = read_term(c, k, out, bank, 0);
  if (r != qel_res_ok) release_value(out);
  return r;
}

bool qel_code_inconnu_rencontre() { return g_code_inconnu; }
void qel_efface_code_inconnu() { g_code_inconnu = false; }

// ---- Positions ----

qel_res qel_kb_position(const FileContext* c, i32* pos) { return stream_tell(c, pos); }
qel_res qel_kb_va_a(const FileContext* c, i32 pos) { return stream_seek(c, pos); }
qel_res qel_kb_taille(const FileContext* c, i32* size) { return stream_size(c, size); }
// ---- Block chains ----

qel_res qel_bloc_debut_ecriture(FileContext* c, BlockCursor* k, i32* first) {
  // A new chain has no last block yet and its first buffer reserves room for both header words.
  k->chain_last = kNoBlock;
  clear_buffer(k, true);
  qel_res r = qel_res_ok;
  // When the free list has a block, the chain starts by overwriting it; otherwise it starts at the
  // end of the stream, sought only if the previous chain left the stream on a reused block.
  if (k->free_head != kNoBlock) {
    i32 pos = 0;
    r = take_free_block(c, k, &pos);
    if (r == qel_res_ok) r = stream_seek(c, pos);
    if (r != qel_res_ok) return r;
    k->overwrite_pos = pos;
    k->chain_first = pos;
  } else {
    i32 end = 0;
    if (k->overwrite_pos != kNoBlock) r = stream_seek_end(c, &end);
    k->overwrite_pos = kNoBlock;
    if (r == qel_res_ok) r = stream_tell(c, &k->chain_first);
    if (r != qel_res_ok) return r;
  }
  if (first) *first = k->chain_first;
  return qel_res_ok;
}

qel_res qel_bloc_ecrit(FileContext* c, BlockCursor* k, const void* bytes, u32 n) {
  const u8* p = static_cast<const u8*>(bytes);
  for (;;) {
    QEL_ASSERT(k->offset <= kBlockBytes);
    u32 room = kBlockBytes - k->offset;
    // Strictly less than room: a write that exactly fills the block leaves the offset at the end
    // without chaining, so a new block is added only when more bytes arrive.
    if (n < room) {
      if (n) memcpy(k->buffer + k->offset, p, n);
      k->offset += n;
      return qel_res_ok;
    }
    if (room) memcpy(k->buffer + k->offset, p, room);
    p += room;
    n -= room;
    k->offset = kBlockBytes;
    if (n == 0) return qel_res_ok;
    qel_res r = next_block(c, k);
    if (r != qel_res_ok) return r;
  }
}

qel_res qel_bloc_fin_ecriture(FileContext* c, BlockCursor* k) {
  // The last buffer is written where the stream stands, which next_block or
  // qel_bloc_debut_ecriture placed on its block.
  qel_res r = raw_write(c, k->buffer, kBlockBytes);
  if (r != qel_res_ok || k->chain_last == kNoBlock) return r;
  i32 here = 0;
  r = stream_tell(c, &here);
  // For a chain of several blocks, the first block's word at offset 4 is patched with the last
  // block's position, then the stream is put back after the written data.
  if (r == qel_res_ok) r = write_word_at(c, k->chain_first + 4, k->chain_last);
  return r == qel_res_ok ? stream_seek(c, here) : r;
}

qel_res qel_bloc_debut_lecture(FileContext* c, BlockCursor* k) {
  k->offset = kBlockBytes;
  put32(k->buffer, kNoBlock);
  // blocks_read counts the blocks visited so qel_bloc_lit can stop a looping chain.
  k->blocks_read = 1;
  qel_res r = raw_read(c, k->buffer, kBlockBytes);
  if (r != qel_res_ok) {
    // A failed first read marks the buffer as having no next block, so later reads end at once
    // instead of following garbage.
    put32(k->buffer, kNoBlock);
    return r;
  }
  k->offset = kFirstBlockData;
  return qel_res_ok;
}

qel_res qel_bloc_lit(FileContext* c, BlockCursor* k, void* buffer, u32 n, u32* count) {
  u8* p = static_cast<u8*>(buffer);
  *count = 0;
  // An offset past the block is clamped so avail cannot wrap below zero.
  if (k->offset > kBlockBytes) k->offset = kBlockBytes;
  u32 avail = kBlockBytes - k->offset;
  while (n > avail) {
    if (avail) memcpy(p, k->buffer + k->offset, avail);
    p += avail;
    n -= avail;
    *count += avail;
    k->offset = kBlockBytes;
    i32 next = get32(k->buffer);
    // The end of the chain is not an error here: the count stays short and get reports the short
    // read.
    if (next == kNoBlock) return qel_res_ok;
    u32 limit = 0;
    qel_res r = block_limit(c, k, &limit);
    if (r == qel_res_ok) r = check_block(c, k, next);
    // Each block followed is counted against the file's block limit, so a chain that loops fails
    // as format.
    if (r == qel_res_ok && ++k->blocks_read > limit) r = qel_res_format;
    if (r == qel_res_ok) r = stream_seek(c, next);
    if (r == qel_res_ok) r = raw_read(c, k->buffer, kBlockBytes);
    if (r != qel_res_ok) {
      put32(k->buffer, kNoBlock);
      return r;
    }
    // Only the first block carries the last-block word; later blocks have data right after their
    // link.
    k->offset = kBlockData;
    avail = kBlockBytes - kBlockData;
  }
  QEL_ASSERT(k->offset <= kBlockBytes && n <= kBlockBytes - k->offset);
  if (n) memcpy(p, k->buffer + k->offset, n);
  k->offset += n;
  *count += n;
  return qel_res_ok;
}

qel_res qel_bloc_libere_chaine(FileContext* c, BlockCursor* k, i32 pos) {
  i32 here = 0, last = 0;
  bool listed = false;
  qel_res r = stream_tell(c, &here);
  if (r == qel_res_ok) r = check_block(c, k, pos);
  // The first block's word at offset 4 gives the chain's last block, so the whole chain is spliced
  // onto the free list in one step: the last block's link gets the old head and the chain's first
  // block becomes the head.
  if (r == qel_res_ok) r = read_word_at(c, pos + 4, &last);
  if (r == qel_res_ok && last != kNoBlock) r = check_block(c, k, last);
  // A chain already on the list would close the list into a loop.
  if (r == qel_res_ok) r = on_free_list(c, k, pos, &listed);
  if (r == qel_res_ok && !listed && last != kNoBlock) r = on_free_list(c, k, last, &listed);
  if (r == qel_res_ok && listed) r = qel_res_format;
  // A single-block chain has no last-block word, so its own link is the one set.
  if (r == qel_res_ok) r = write_word_at(c, last == kNoBlock ? pos : last, k->free_head);
  if (r == qel_res_ok) k->free_head = pos;
  // The stream position is restored even when the release fails; the release's error takes
  // precedence.
  qel_res back = stream_seek(c, here);
  return r == qel_res_ok ? back : r;
}

qel_res qel_ecrit_tete_libre(FileContext* c, BlockCursor* k, i32 field_pos) {
  i32 here = 0;
  qel_res r = stream_tell(c, &here);
  if (r == qel_res_ok) r = stream_seek(c, field_pos);
  // The head is written direct at its field in the header, outside any block chain.
  if (r == qel_res_ok) r = qel_ecrit_entier(c, k, k->free_head, 1);
  qel_res back = stream_seek(c, here);
  return r == qel_res_ok ? back : r;
}

qel_res qel_lit_tete_libre(FileContext* c, BlockCursor* k, i32 field_pos) {
  i32 here = 0, head = 0;
  qel_res r = stream_tell(c, &here);
  if (r == qel_res_ok) r = stream_seek(c, field_pos);
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, &head, 1);
  if (r == qel_res_ok) {
    i32 saved = k->free_head;
    k->free_head = head;
    bool unused = false;
    // No block can sit at kNoBlock - 1, so the walk covers the whole list and fails only when the
    // list leaves the file or loops.
    r = on_free_list(c, k, kNoBlock - 1, &unused);  // walks the whole list
    // A list that fails the walk is not adopted: the previous head stays in place.
    if (r != qel_res_ok) k->free_head = saved;
  }
  qel_res back = stream_seek(c, here);
  return r == qel_res_ok ? back : r;
}

// ---- Header records and section table ----

qel_res qel_ecrit_entete(FileContext* c, u32 file_tag) {
  // Three bytes: the first-header marker, the version (truncated to a byte) and the file tag.
  u8 rec[3] = {kHeaderFirst, static_cast<u8>(c->version), static_cast<u8>(file_tag)};
  return raw_write(c, rec, sizeof rec);
}

qel_res qel_ecrit_entete_type(FileContext* c, u32 kind) {
  u8 rec[3] = {kHeaderSecond, static_cast<u8>(kind), static_cast<u8>(c->layout)};
  // The layout byte exists only from version 3.
  u32 n = static_cast<i32>(c->version) >= kFirstVersionWithLayout ? 3 : 2;
  return raw_write(c, rec, n);
}

qel_res qel_lit_entete(FileContext* c, u32* file_tag) {
  u8 rec[3];
  qel_res r = raw_read(c, rec, sizeof rec);
  if (r != qel_res_ok) return r;
  // Unknown markers and versions above kVersionMax are refused before the version is stored in the
  // context.
  if (rec[0] != kHeaderFirst || rec[1] > kVersionMax) return qel_res_format;
  c->version = rec[1];
  *file_tag = rec[2];
  return qel_res_ok;
}

qel_res qel_lit_entete_type(FileContext* c, u32* kind, u32* layout) {
  u8 rec[3] = {0, 0, kLayoutSequential};
  u32 n = static_cast<i32>(c->version) >= kFirstVersionWithLayout ? 3 : 2;
  qel_res r = raw_read(c, rec, n);
  if (r != qel_res_ok) return r;
  if (rec[0] != kHeaderSecond) return qel_res_format;
  if (rec[1] != kKindPortable && rec[1] != kKindRaw) {
    // Some unknown kinds are reported through a loader message before failing; a zero entry means
    // no message.
    static const i32 kKindMessages[] = {0, 0, 71, 0, 73, 74, 75, 76, 91};
    if (rec[1] < sizeof kKindMessages / sizeof kKindMessages[0] && kKindMessages[rec[1]])
      qel_signale(qel_cat_chargeur, kKindMessages[rec[1]]);
    return qel_res_format;
  }
  // Files without a layout byte are sequential.
  if (n == 2) rec[2] = kLayoutSequential;
  if (rec[2] != kLayoutSequential && rec[2] != kLayoutChained) return qel_res_format;
  c->kind = rec[1];
  c->layout = rec[2];
  *kind = rec[1];
  *layout = rec[2];
  return qel_res_ok;
}

qel_res qel_ecrit_table_sections(FileContext* c, BlockCursor* k, i32 positions[4]) {
  // Positions not written stay -1, so callers can tell which fields exist.
  for (u32 i = 0; i < kSectionFields; ++i) positions[i] = -1;
  qel_res r = qel_ecrit_tag(c, k, kTagTableSections, 1);
  i32 at_field = 0;
  if (r == qel_res_ok) r = stream_tell(c, &at_field);
  if (r != qel_res_ok) return r;
  bool binary = static_cast<i32>(c->version) >= kFirstVersionBinary;
  u32 fields = static_cast<i32>(c->version) >= kFirstVersionWithLayout ? kSectionFields : 1;
  char blanks[kSectionFieldWidth];
  memset(blanks, ' ', sizeof blanks);
  for (u32 i = 0; i < fields && r == qel_res_ok; ++i) {
    positions[i] = at_field;
    // Fields are placeholders written now and filled later at the recorded positions: a zero
    // 4-byte word in binary files, 20 spaces otherwise.
    r = binary ? qel_ecrit_entier(c, k, 0, 1) : raw_write(c, blanks, sizeof blanks);
    at_field += binary ? 4 : static_cast<i32>(kSectionFieldWidth);
  }
  // Blocks start right after the table, so block positions are checked against this base.
  if (r == qel_res_ok) k->block_base = at_field;
  return r;
}

qel_res qel_lit_table_sections(FileContext* c, BlockCursor* k, i32* field1, i32* field2,
                               i32* field3_pos, i32* end) {
  u32 tag = 0;
  i32 t = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 1);
  if (r == qel_res_ok && tag != kTagTableSections) r = qel_res_format;
  if (r == qel_res_ok) r = stream_tell(c, &t);
  if (r != qel_res_ok) return r;
  *field2 = -1;
  *field3_pos = -1;
  if (static_cast<i32>(c->version) >= kFirstVersionBinary) {
    i32 unused = 0;
    r = qel_lit_valeur(c, k, field1, 1);
    if (r == qel_res_ok) r = qel_lit_valeur(c, k, field2, 1);
    // The last two binary fields are read and discarded, keeping the stream in step.
    if (r == qel_res_ok) r = qel_lit_valeur(c, k, &unused, 1);
    if (r == qel_res_ok) r = qel_lit_valeur(c, k, &unused, 1);
    *field3_pos = t + 8;
    *end = t + 16;
  } else {
    const i32 w = static_cast<i32>(kSectionFieldWidth);
    bool four = static_cast<i32>(c->version) >= kFirstVersionWithLayout;
    r = qel_lit_valeur(c, k, field1, 1);
    // Text fields are fixed-width slots padded with spaces; each read stops at its line, so the
    // stream is re-placed at the next slot's start.
    if (r == qel_res_ok && four) r = stream_seek(c, t + w);
    if (r == qel_res_ok && four) r = qel_lit_valeur(c, k, field2, 1);
    if (four) *field3_pos = t + 2 * w;
    *end = t + (four ? 4 : 1) * w;
    if (r == qel_res_ok) r = stream_seek(c, *end);
  }
  if (r == qel_res_ok) k->block_base = *end;
  return r;
}

qel_res qel_ecrit_commentaire(FileContext* c, BlockCursor* k, const Value* v) {
  // Only strings are written as comments; any other value is silently skipped with success.
  if (v->tag != qel_tag_chaine) return qel_res_ok;
  qel_res r = qel_ecrit_tag(c, k, kTagCommentaire, 0);
  return r == qel_res_ok ? qel_ecrit_chaine(c, k, string_text(*v), 0) : r;
}

// ---- Object codes ----

qel_res qel_code_objet(FileContext* c, u32 atom, i32* code) {
  Atom* a = atom_rec(atom);
  if (a->object_code != kNoObjectCode) {
    *code = static_cast<i32>(a->object_code);
    return qel_res_ok;
  }
  // The counter is bounded by the largest table a context can hold, kMaxCodePages full pages.
  if (g_compteur_codes >= static_cast<i32>(kMaxCodePages * kCodesPerPage))
    return qel_res_hors_limite;
  const i32 next = g_compteur_codes;
  // The code is recorded before the atom is marked, so a failed recording leaves the atom without
  // a code and the counter unchanged.
  if (g_enregistre_codes) {
    qel_res r = qel_enregistre_code(c, next, atom);
    if (r != qel_res_ok) return r;
  }
  atom_rec(atom)->object_code = static_cast<u32>(next);
  ++g_compteur_codes;
  *code = next;
  return qel_res_ok;
}

qel_res qel_remet_codes_a_zero() {
  // Every atom loses its code and numbering restarts from 0.
  qel_parcourt_atomes(
      [](u32 atom, void*) -> qel_res {
        atom_rec(atom)->object_code = kNoObjectCode;
        return qel_res_ok;
      },
      nullptr);
  g_compteur_codes = 0;
  return qel_res_ok;
}

qel_res qel_restaure_codes(FileContext* c, i32 n) {
  qel_remet_codes_a_zero();
  // Codes are restored only for atoms found in the table; missing codes leave gaps, yet the
  // counter still resumes at n.
  for (i32 code = 0; code < n; ++code) {
    u32 atom = 0;
    if (qel_objet_par_code(c, code, &atom) == qel_res_ok)
      atom_rec(atom)->object_code = static_cast<u32>(code);
  }
  g_compteur_codes = n > 0 ? n : 0;
  return qel_res_ok;
}

i32 qel_compteur_codes() { return g_compteur_codes; }
void qel_enregistrement_codes(bool on) { g_enregistre_codes = on; }

qel_res qel_cree_table_codes(FileContext* c, i32 n) {
  if (n < 0) return qel_res_hors_limite;
  // One page more than the highest code needs: n = 130 gives 3 pages, codes 0 to 191.
  u32 pages = (static_cast<u32>(n) >> 6) + 1;
  if (pages > kMaxCodePages) return qel_res_hors_limite;
  // Any previous table of the context is freed first, so the context holds one table at a time.
  qel_libere_table_codes(c);
  u32 h = 0, a = 0;
  qel_res r = os_alloc_lock(table_bytes(pages), &h, &a);
  if (r != qel_res_ok) return r;
  CodeTableHeader* t = at<CodeTableHeader>(a);
  t->pages = pages;
  // Every pair is zeroed, so no page is made until a code on it is placed.
  for (u32 p = 0; p < 2 * pages; ++p) t->pairs[p] = 0;
  c->code_table_handle = h;
  c->code_table = a;
  return qel_res_ok;
}

qel_res qel_range_code(FileContext* c, i32 code, u32 atom) {
  u32* w = nullptr;
  qel_res r = code_word(c, code, true, &w);
  if (r != qel_res_ok) return r;
  // A word already holding an atom means a duplicate code in the file: qel_res_mauvaise_sorte, and
  // the first atom stays.
  if (*w != kCodeFree) return qel_res_mauvaise_sorte;
  *w = atom;
  return qel_res_ok;
}

qel_res qel_enregistre_code(FileContext* c, i32 code, u32 atom) {
  if (code < 0) return qel_res_hors_index;
  u32 page = static_cast<u32>(code) >> 6;
  qel_res r = qel_res_ok;
  // A context without a table gets one sized for this code.
  if (!c->code_table_handle) r = qel_cree_table_codes(c, code);
  if (r == qel_res_ok) r = grow_table(c, page + 1);
  if (r == qel_res_ok) r = qel_range_code(c, code, atom);
  // Filling the last word of a page grows the table one page further in advance: code 63 is the
  // last of page 0, so the table grows to 2 pages.
  if (r == qel_res_ok && (static_cast<u32>(code) + 1) % kCodesPerPage == 0)
    r = grow_table(c, page + 2);
  return r;
}

qel_res qel_copie_table_codes(FileContext* from, FileContext* to) {
  const CodeTableHeader* t = table_of(from);
  if (!t) return qel_res_echec;
  const u32 pages = t->pages;
  // The target is created with the same page count: (pages - 1) * 64 gives back pages pages. Only
  // occupied codes are copied, so empty codes stay empty.
  qel_res r = qel_cree_table_codes(to, static_cast<i32>((pages - 1) * kCodesPerPage));
  for (u32 code = 0; r == qel_res_ok && code < pages * kCodesPerPage; ++code) {
    u32 atom = 0;
    if (qel_objet_par_code(from, static_cast<i32>(code), &atom) == qel_res_ok)
      r = qel_range_code(to, static_cast<i32>(code), atom);
  }
  return r;
}

void qel_libere_table_codes(FileContext* c) {
  CodeTableHeader* t = table_of(c);
  if (t) {
    // Made pages are freed before the table itself.
    for (u32 p = 0; p < t->pages; ++p)
      if (t->pairs[2 * p]) os_unlock_free(t->pairs[2 * p]);
    os_unlock_free(c->code_table_handle);
  }
  c->code_table_handle = 0;
  c->code_table = 0;
}

qel_res qel_objet_par_code(FileContext* c, i32 code, u32* atom) {
  if (code < 0) return qel_res_echec;
  u32 page = static_cast<u32>(code) >> 6;
  // Codes beyond 32767 pages are refused before the table is consulted.
  if (page > static_cast<u32>(kMaxShortField)) return qel_res_hors_limite;
  const CodeTableHeader* t = table_of(c);
  if (!t || page >= t->pages) return qel_res_echec;
  u32 pa = t->pairs[2 * page + 1];
  // A code on a page never made counts as free, and a free code gives qel_res_mauvaise_sorte.
  u32 a = pa ? at<u32>(pa)[static_cast<u32>(code) & (kCodesPerPage - 1)] : kCodeFree;
  if (a == kCodeFree) return qel_res_mauvaise_sorte;
  *atom = a;
  return qel_res_ok;
}

// ---- Atom sections ----

qel_res qel_lit_codes_atomes(FileContext* c, BlockCursor* k, i32 bank) {
  u32 tag = 0;
  i32 count = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 0);
  if (r == qel_res_ok && tag != kTagDebutCodes) r = qel_res_format;
  if (r == qel_res_ok) r = qel_lit_valeur(c, k, &count, 0);
  if (r == qel_res_ok && count < 0) r = qel_res_format;
  // The table is sized from the announced count, replacing any table the context had.
  if (r == qel_res_ok) r = qel_cree_table_codes(c, count);
  if (r != qel_res_ok) return r;
  // Bank-local names use bank + 1 as their first byte, which must fit in a byte, so only banks 0
  // to 254 can have them.
  bool bank_ok = bank >= 0 && static_cast<u32>(bank) + 1 <= kNamespaceMax;
  for (i32 i = 0; i < count; ++i) {
    r = qel_lit_tag(c, k, &tag, 0);
    if (r != qel_res_ok) return r;
    // An end tag before count entries ends the section early with success.
    if (tag == kTagFinCodes) return qel_res_ok;
    if (tag != kTagCodeAtome && tag != kTagCodeAtomeBanque) return qel_res_format;
    if (tag == kTagCodeAtomeBanque && !bank_ok) return qel_res_mauvaise_sorte;
    i32 code = 0;
    char name[kAtomNameBuffer];
    // The first byte of the name carries its namespace, ordinary or bank + 1; the file gives the
    // rest.
    name[0] = tag == kTagCodeAtome ? kNamespaceOrdinary : static_cast<char>(bank + 1);
    r = qel_lit_valeur(c, k, &code, 0);
    if (r == qel_res_ok) r = qel_lit_chaine(c, k, name + 1, kAtomNameBuffer - 1, 0);
    if (r == qel_res_trop_long) r = qel_res_format;
    Value atom = kFreeValue;
    if (r == qel_res_ok) r = intern_atom(kCtxEngine, &atom, name);
    if (r == qel_res_ok) r = qel_range_code(c, code, atom.data);
    if (r != qel_res_ok) return r;
  }
  // After count entries the end tag is still required.
  r = qel_lit_tag(c, k, &tag, 0);
  if (r == qel_res_ok && tag != kTagFinCodes) r = qel_res_format;
  return r;
}

qel_res qel_ecrit_section_codes(FileContext* c, BlockCursor* k) {
  WriterPair pair{c, k};
  // The writer callbacks write through this context and cursor with the direct flag off, so the
  // section follows the file's routing.
  AtomCodeWriter w{&pair, writer_tag, writer_integer, writer_string};
  // The current counter is passed as the number of codes to write.
  return qel_ecrit_section_atomes_avec(&w, g_compteur_codes);
}

qel_res qel_lit_codes_atomes_tries(FileContext* c, BlockCursor* k) {
  u32 tag = 0;
  qel_res r = qel_lit_tag(c, k, &tag, 1);
  if (r == qel_res_ok && tag != kTagDebutCodes) r = qel_res_format;
  i32 counts[kAtomBuckets];
  i64 sum = 0;
  for (u32 b = 0; b < kAtomBuckets && r == qel_res_ok; ++b) {
    r = qel_lit_valeur(c, k, &counts[b], 1);
    if (r == qel_res_ok && counts[b] < 0) r = qel_res_format;
    // The counts are summed in 64 bits so a sum beyond INT32_MAX is caught before the table is
    // sized.
    if (r == qel_res_ok) sum += counts[b];
  }
  if (r != qel_res_ok) return r;
  if (sum > INT32_MAX) return qel_res_hors_limite;
  r = qel_cree_table_codes(c, static_cast<i32>(sum));
  // Buckets are merged in order, each reading its own entries from the stream, so the file must
  // list them bucket by bucket.
  for (u32 b = kCategoryBucketFirst; b < kAtomBuckets && r == qel_res_ok; ++b)
    r = merge_bucket(c, k, b, counts[b]);
  if (r == qel_res_ok) r = qel_lit_tag(c, k, &tag, 1);
  if (r == qel_res_ok && tag != kTagFinCodes) r = qel_res_format;
  return r;
}

// ---- Compiled message categories and deferred texts ----

void qel_lecteur_categorie(FileContext* ctx, CompiledCategoryReader* r) {
  *r = CompiledCategoryReader{ctx, cat_count, cat_record};
}

qel_res qel_lit_texte_differe(u32 position, u32 length, bool numerotee, Value* out) {
  // Texts must fit the kMaxDeferredText stack buffer; longer ones fail with qel_res_memoire.
  if (length >= kMaxDeferredText) return qel_res_memoire;
  if (position > static_cast<u32>(INT32_MAX)) return qel_res_format;
  // Numbered texts are read from the messages file, the others from the application file; both
  // stay open for the run.
  const FileContext* c = numerotee ? &g_messages : &g_application;
  char text[kMaxDeferredText];
  qel_res r = stream_seek(c, static_cast<i32>(position));
  if (r == qel_res_ok) r = raw_read(c, text, length);
  if (r == qel_res_ok) r = qel_chaine_depuis_octets(kCtxEngine, out, length, text);
  return r;
}
