// Polynomial records: storage, cursor and the registry of live handles.
#include "reasoning/polynomial.h"

#include <utility>

#include "engine/memory/handles.h"
#include "host/qel_assert.h"

namespace {

// Chunks needed for n terms.
i32 chunks_pour(i32 n) { return (n + kTermesParChunk - 1) / kTermesParChunk; }

// Size of chunk k of a record of n terms.
i32 taille_chunk(i32 n, i32 k) {
  // The last chunk holds the remainder: with a chunk size of C and 2C+3 terms, chunks 0 and 1 hold
  // C terms each and chunk 2 holds 3.
  const i32 reste = n - k * kTermesParChunk;
  return reste < kTermesParChunk ? reste : kTermesParChunk;
}

// Lays the record's chunks out for n terms, keeping the content of the terms
// that stay; new terms are empty.
void dispose_chunks(PolynomialRecord* p, i32 n) {
  // Resizing keeps the terms already in place, drops the chunks beyond k, and fills new slots with
  // empty terms; storage can move, so pointers into it may not stay valid.
  const i32 k = chunks_pour(n);
  p->chunks.resize(static_cast<size_t>(k));
  for (i32 c = 0; c < k; ++c)
    p->chunks[static_cast<size_t>(c)].resize(static_cast<size_t>(taille_chunk(n, c)));
}

// The registry of polynomials that rules hold: slot i holds the record whose
// handle's target is i + 1.
struct Registre {
  std::vector<PolynomialRecord*> records;
  // handles[i] is the engine handle issued for records[i]; libres holds the free slots, reused
  // last-freed first, and vivants counts the occupied slots.
  std::vector<u32> handles;
  std::vector<u32> libres;
  u32 vivants = 0;
  // Polynomials still held by rules at exit are freed with the registry,
  // like every other object a rule made; only C++ memory is touched here
  // (the handle table dies with the engine arena).
  ~Registre() { vide(); }
  // Deletes the records and their sub records, but leaves the engine handles as they are.
  void vide() {
    for (PolynomialRecord* p : records)
      if (p) polynome_supprime(p);
    records.clear();
    handles.clear();
    libres.clear();
    vivants = 0;
  }
};
Registre& registre() {
  static Registre r;
  return r;
}

}  // namespace

// Up to kTermesParChunk terms are stored inline, and more are stored in chunks. A size needing
// more than kChunksMax chunks fails with qel_res_memoire before anything is allocated, and *out is
// left unset.
qel_res polynome_alloue(PolynomialRecord** out, i32 n) {
  QEL_ASSERT(n >= 0);
  if (chunks_pour(n) > kChunksMax) return qel_res_memoire;
  auto* p = new PolynomialRecord;
  p->link = p;
  if (n > kTermesParChunk) {
    p->chunked = true;
    dispose_chunks(p, n);
  } else {
    p->inline_terms.resize(static_cast<size_t>(n));
  }
  p->count = n;
  *out = p;
  return qel_res_ok;
}

// Grows or shrinks the record. Once chunked, a record stays chunked even when it shrinks, and the
// cursor is reset because the storage may have moved.
qel_res polynome_agrandit(PolynomialRecord* p, i32 m) {
  QEL_ASSERT(m >= 0);
  if (m == p->count) return qel_res_ok;
  if (chunks_pour(m) > kChunksMax) return qel_res_memoire;
  if (!p->chunked && m <= kTermesParChunk) {
    p->inline_terms.resize(static_cast<size_t>(m));
  } else {
    if (!p->chunked) {
      std::vector<PolynomialTerm> premier = std::move(p->inline_terms);
      p->inline_terms.clear();
      p->chunks.clear();
      // An empty inline vector is not pushed, so dispose_chunks creates chunk 0 itself.
      if (!premier.empty()) p->chunks.push_back(std::move(premier));
      p->chunked = true;
    }
    dispose_chunks(p, m);
  }
  p->count = m;
  p->cursor_index = p->cursor_chunk = p->cursor_offset = 0;
  p->cursor = nullptr;
  return qel_res_ok;
}

// Frees the sub records of bracket and removed terms; the record itself stays, empty and
// unchunked.
void polynome_libere(PolynomialRecord* p) {
  for (i32 i = 0; i < p->count; ++i) {
    PolynomialTerm& t = p->term(i);
    if ((t.kind == kTermeCrochet || t.kind == kTermeRetire) && t.sub) polynome_supprime(t.sub);
    t = PolynomialTerm{};
  }
  p->inline_terms.clear();
  p->chunks.clear();
  p->chunked = false;
  p->count = 0;
  p->cursor = nullptr;
  p->cursor_index = p->cursor_chunk = p->cursor_offset = 0;
}

void polynome_supprime(PolynomialRecord* p) {
  polynome_libere(p);
  delete p;
}

// Only the counts and term storage are swapped; each record keeps its own link.
void polynome_echange(PolynomialRecord* a, PolynomialRecord* b) {
  std::swap(a->count, b->count);
  std::swap(a->chunked, b->chunked);
  std::swap(a->inline_terms, b->inline_terms);
  std::swap(a->chunks, b->chunks);
  polynome_rembobine(a);
  polynome_rembobine(b);
}

void polynome_rembobine(PolynomialRecord* p) {
  p->cursor_index = 0;
  p->cursor_chunk = p->cursor_offset = 0;
  if (p->count > 0) p->cursor = &p->term(0);
}

// In a chunked record, index C+2 with a chunk size of C maps to chunk 1, offset 2.
qel_res polynome_positionne(PolynomialRecord* p, i32 i) {
  if (i < 0 || i >= p->count) return qel_res_hors_index;
  p->cursor_index = i;
  p->cursor_chunk = p->chunked ? i / kTermesParChunk : 0;
  p->cursor_offset = p->chunked ? i % kTermesParChunk : i;
  p->cursor = &p->term(i);
  return qel_res_ok;
}

// On the last term, the cursor stays where it is.
void polynome_suivant(PolynomialRecord* p) {
  if (p->cursor_index < p->count - 1) polynome_positionne(p, p->cursor_index + 1);
}

qel_res polynome_ouvre(const Value* handle, PolynomialRecord** out) {
  const qel_res r = polynome_de_handle(handle, out);
  if (r == qel_res_ok) polynome_rembobine(*out);
  return r;
}

qel_res polynome_ouvre_cellule(PolynomialRecord* p, PolynomialRecord** out) {
  polynome_rembobine(p);
  *out = p;
  return qel_res_ok;
}

qel_res polynome_ouvre_compte(PolynomialRecord* p, i32* count, PolynomialTerm** cursor) {
  polynome_rembobine(p);
  *count = p->count;
  *cursor = p->cursor;
  return qel_res_ok;
}

void polynome_ferme(const Value*) {}

// A freed slot is reused first. The handle's target is the slot plus one, so target 0 never names
// a record. If handle creation fails, the slot is kept as free.
qel_res polynome_enregistre(PolynomialRecord* p, u32* handle) {
  Registre& r = registre();
  u32 slot = 0;
  if (!r.libres.empty()) {
    slot = r.libres.back();
  } else {
    slot = static_cast<u32>(r.records.size());
    r.records.push_back(nullptr);
    r.handles.push_back(0);
  }
  const qel_res res = qel_handle_cree(kHandlePolynome, slot + 1, handle);
  if (res != qel_res_ok) {
    if (r.libres.empty() || r.libres.back() != slot) r.libres.push_back(slot);
    return res;
  }
  if (!r.libres.empty() && r.libres.back() == slot) r.libres.pop_back();
  r.records[slot] = p;
  r.handles[slot] = *handle;
  ++r.vivants;
  return qel_res_ok;
}

// Every failure, whether a wrong tag, a wrong handle kind, a target out of range or an empty slot,
// gives qel_res_mauvais_type.
qel_res polynome_de_handle(const Value* handle, PolynomialRecord** out) {
  if (handle->tag != qel_tag_long) return qel_res_mauvais_type;
  u32 cible = 0;
  if (qel_handle_cible(handle->data, kHandlePolynome, &cible) != qel_res_ok)
    return qel_res_mauvais_type;
  Registre& r = registre();
  if (cible == 0 || cible > r.records.size() || !r.records[cible - 1]) return qel_res_mauvais_type;
  *out = r.records[cible - 1];
  return qel_res_ok;
}

// A handle that is not a long, or that names no polynomial, is ignored. Otherwise the record is
// freed, its slot is made free for reuse, and the handle is released.
void polynome_efface(const Value* handle) {
  if (handle->tag != qel_tag_long) return;
  u32 cible = 0;
  if (qel_handle_cible(handle->data, kHandlePolynome, &cible) != qel_res_ok) return;
  Registre& r = registre();
  QEL_ASSERT(cible > 0 && cible <= r.records.size() && r.records[cible - 1]);
  polynome_supprime(r.records[cible - 1]);
  r.records[cible - 1] = nullptr;
  r.handles[cible - 1] = 0;
  r.libres.push_back(cible - 1);
  qel_handle_libere(handle->data, kHandlePolynome);
  --r.vivants;
}

u32 polynome_nombre_vivants() { return registre().vivants; }

void polynome_reset_registre() { registre().vide(); }
