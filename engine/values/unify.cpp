// Dereferencing, unification, copy and comparison.
#include "engine/values/unify.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/channels.h"
#include "engine/memory/allocator.h"
#include "engine/values/lists.h"

uint64_t g_qel_etapes = 0;
QelFenetreDeplacements g_qel_deplacements{};
u32 g_qel_deplacements_en_attente = 0;
uint64_t g_qel_etape_preuve = 0;

namespace {

qel_ordre_decimal_fn g_ordre_decimal = nullptr;

constexpr qel_mot_contexte kCtx = kCtxEngine;
constexpr u8 kScaleBias = 64;
constexpr u32 kDecimalOverhead = 4;  // count, sign, scale byte, NUL

// ---- Small views ----

bool est_nombre(u32 tag) {
  return tag == qel_tag_entier || tag == qel_tag_long || tag == qel_tag_reel ||
         tag == qel_tag_decimal;
}
bool est_entier(u32 tag) { return tag == qel_tag_entier || tag == qel_tag_long; }
bool est_liste(u32 tag) { return tag == qel_tag_liste || tag == qel_tag_grande_liste; }
bool est_structure(u32 tag) { return est_liste(tag) || tag == qel_tag_terme; }

i32 entier_de(const Value& v) { return static_cast<i32>(v.data); }
double reel_de(const Value& v) { return *at<double>(v.data); }

// Decimal block: {u8 count; u8 sign; u8 scale + 64; digits; NUL}.
struct DecimalView {
  u32 count;
  char sign;
  u8 scale_byte;
  const char* digits;
};
DecimalView decimal_de(const Value& v) {
  const unsigned char* p = at<unsigned char>(v.data);
  return DecimalView{p[0], static_cast<char>(p[1]), p[2], reinterpret_cast<const char*>(p + 3)};
}

// Number of elements of a list, large list or compound.
u32 nombre_parties(const Value& v) {
  switch (v.tag) {
    case qel_tag_liste:
      return list_block(v)->count;
    case qel_tag_terme:
      return term_block(v)->arity;
    case qel_tag_grande_liste:
      return large_header(v)->count;
    default:
      return 0;
  }
}
// Element i of a list, large list or compound.
Value* partie(const Value& v, u32 i) {
  switch (v.tag) {
    case qel_tag_liste:
      return cell(list_block(v)->cells[i]);
    case qel_tag_terme:
      return cell(term_block(v)->args[i]);
    default:
      return cell(*large_slot(v, i));
  }
}
// A large list of another layout cannot be walked.
bool parcourable(const Value& v) {
  return v.tag != qel_tag_grande_liste || large_header(v)->layout == 0;
}

qel_res deref_c(const Value* v, const Value** out) {
  Value* o = nullptr;
  qel_res r = deref_value(const_cast<Value*>(v), &o);
  *out = o;
  return r;
}

// ---- Numbers ----

bool reels_egaux(double x, double y) { return !(x < y) && !(x > y); }

// The decimal's value as a double: sign, integer digits, '.', fraction digits.
double decimal_en_double(const DecimalView& d) {
  u32 scale = d.scale_byte >= kScaleBias ? d.scale_byte - kScaleBias : 0;
  std::string t(1, d.sign == '-' ? '-' : '+');
  if (d.count > scale) {
    t.append(d.digits, d.count - scale);
  } else {
    t.push_back('0');
  }
  t.push_back('.');
  if (scale > d.count) t.append(scale - d.count, '0');
  t.append(d.digits + (d.count > scale ? d.count - scale : 0), d.count < scale ? d.count : scale);
  return strtod(t.c_str(), nullptr);
}

// Numeric equality of two numbers at least one of which is a decimal: the
// decimal comparison, which ignores leading zero digits, treats -0 as 0 and
// aligns scales.
bool decimal_egal(const Value& a, const Value& b) {
  i32 order = 0;
  return g_ordre_decimal && g_ordre_decimal(&a, &b, &order) == qel_res_ok && order == 0;
}

// Two decimals are the same decimal when they have the same scale byte and
// the same value (1.5 and 1.50 differ; 0.92 written 092 or 92 does not).
bool decimaux_identiques(const Value& a, const Value& b) {
  return decimal_de(a).scale_byte == decimal_de(b).scale_byte && decimal_egal(a, b);
}

// Numeric match of two numbers for unification: 1 or 0.
qel_res compare_nombres(const Value& a, const Value& b) {
  if (est_entier(a.tag) && est_entier(b.tag)) return entier_de(a) == entier_de(b);
  if (a.tag == qel_tag_decimal && b.tag == qel_tag_decimal) return decimaux_identiques(a, b);
  // An integer brought to the decimal's scale compares by value.
  if ((est_entier(a.tag) && b.tag == qel_tag_decimal) ||
      (a.tag == qel_tag_decimal && est_entier(b.tag)))
    return decimal_egal(a, b);
  auto as_double = [](const Value& v) {
    if (v.tag == qel_tag_reel) return reel_de(v);
    if (v.tag == qel_tag_decimal) return decimal_en_double(decimal_de(v));
    return static_cast<double>(entier_de(v));
  };
  return reels_egaux(as_double(a), as_double(b));
}

// Equality of two numbers for qel_egalite_termes: 1 or 0.
qel_res egalite_nombres(const Value& a, const Value& b) {
  if (a.tag != qel_tag_decimal && b.tag != qel_tag_decimal) return compare_nombres(a, b);
  return decimal_egal(a, b);
}

// ---- Tag-level comparison of same-tag Values ----

qel_res compare_parties(const Value& a, const Value& b, u32* bind) {
  if (!parcourable(a) || !parcourable(b)) return qel_res_mauvaise_sorte;
  u32 n = nombre_parties(a);
  if (n != nombre_parties(b)) return qel_res_echec;
  qel_res result = qel_res_ok;
  for (u32 i = 0; i < n; ++i) {
    u32 f = 0;
    qel_res r = qel_compare_pour_unifier(kCtx, partie(a, i), partie(b, i), &f);
    if (r == qel_res_echec) return qel_res_echec;
    if (r != qel_res_ok) result = r;
    if (f) *bind = 1;
  }
  return result;
}

qel_res compare_meme_tag(const Value& a, const Value& b, u32* bind) {
  switch (a.tag) {
    case qel_tag_chaine:
      return strcmp(string_text(a), string_text(b)) == 0;
    case qel_tag_atome:
    case qel_tag_pointeur:
      return a.data == b.data;
    case qel_tag_octets: {
      const ByteBlock* x = at<ByteBlock>(a.data);
      const ByteBlock* y = at<ByteBlock>(b.data);
      return x->length == y->length && x->kind == y->kind &&
             memcmp(x->bytes, y->bytes, x->length) == 0;
    }
    case qel_tag_liste:
    case qel_tag_grande_liste:
      return compare_parties(a, b, bind);
    case qel_tag_terme:
      if (term_block(a)->functor != term_block(b)->functor) return qel_res_echec;
      return compare_parties(a, b, bind);
    case qel_tag_tampon_fichier: {
      const ByteBuffer* x = at<ByteBuffer>(a.data);
      const ByteBuffer* y = at<ByteBuffer>(b.data);
      return x->size == y->size && memcmp(x->data, y->data, x->size) == 0;
    }
    case qel_tag_inutilise:
      return qel_res_ok;
    default:
      return qel_res_echec;
  }
}

// ---- Copies ----

// Runs a build into dst; when dst was free and the build fails, whatever was
// built is released so that dst is free again.
template <class F>
qel_res construit(Value* dst, F build) {
  bool was_free = dst->tag == qel_tag_libre;
  qel_res r = build();
  if (r != qel_res_ok && was_free && dst->tag != qel_tag_libre) release_value(dst);
  return r;
}

// Copies each part of src into the matching part of dst, in order.
qel_res copie_parties(const Value& src, const Value& dst) {
  if (!parcourable(src) || !parcourable(dst)) return qel_res_mauvaise_sorte;
  u32 n = nombre_parties(src);
  u32 m = nombre_parties(dst);
  if (m < n) n = m;
  for (u32 i = 0; i < n; ++i) {
    qel_res r = copy_into_free(partie(src, i), partie(dst, i));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Nesting a bound copy goes no deeper than this: past it the copy stops with
// qel_res_memoire and a trace line instead of running the C stack out (the
// copy recurses once per level). A depth limit rather than an iterative copy
// keeps the build-on-failure release below unchanged; since every rule
// binding copies through here, no rule can build a deeper value either.
constexpr u32 kCopyDepthMax = 10000;
constexpr const char* kCopyTooDeep = "copie: imbrication trop profonde";

void trace_copy_too_deep() {
  char field[16];
  snprintf(field, sizeof field, "%10u", kCopyDepthMax);
  u32 prev = out_canal_courant();
  out_canal(qel_canal_trace);
  out_text(kCopyTooDeep);
  out_text(": ");
  out_text(field);
  out_newline();
  out_canal(prev);
}

// Dereferencing copy of the bound src into the free dst: the result holds no
// reference to a local entry; a free part of src leaves its part of dst free.
[[gnu::always_inline]] inline qel_res copie_deref(const Value* src, Value* dst, u32 depth);

qel_res copie_deref_parties(const Value& src, Value* dst, u32 depth) {
  u32 n = nombre_parties(src);
  qel_res r;
  if (src.tag == qel_tag_liste) {
    r = make_list(kCtx, dst, n);
    if (r != qel_res_ok) return r;
    // Neither block moves while the parts are copied: the copies write into
    // the cells, not the blocks, and moves are carried out afterwards.
    const u32* from = list_block(src)->cells;
    const u32* to = list_block(*dst)->cells;
    for (u32 i = 0; i < n; ++i) {
      r = copie_deref(cell(from[i]), cell(to[i]), depth + 1);
      if (r != qel_res_ok) return r;
    }
    return qel_res_ok;
  }
  if (src.tag == qel_tag_grande_liste) {
    r = qel_unifie_grande_liste(kCtx, dst, n);
  } else {
    Value functor = val_atome(term_block(src)->functor);
    r = qel_unifie_terme(kCtx, dst, &functor, n);
  }
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = copie_deref(partie(src, i), partie(*dst, i), depth + 1);
  return r;
}

// ---- Moves ----

constexpr u32 kEntryBytes = sizeof(LocalEntryView);
constexpr u32 kMaskBits = 64;

// A part the dereferencing copy would reproduce exactly: an unbound value
// (left free), a clause variable in stored form or a plain scalar.
bool scalar_kept_as_is(const Value& v) {
  switch (v.tag) {
    case qel_tag_libre:
      return v.data == kUnbound || v.data < kArenaFloor;
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_atome:
    case qel_tag_pointeur:
      return true;
    default:
      return false;
  }
}

// What a walk or a kept proof tells of a value a copy would reproduce: the
// deepest nesting its structures reach (counted from where the copy met it)
// and whether it holds no free part.
struct ShapeFacts {
  u32 deepest;
  bool ground;
};

bool moves_like_copy(const Value& v, u32 depth, const Value* dst, ShapeFacts* facts);

// True when the dereferencing copy of v, started at `depth`, would give a
// value equal to v itself without failing (no reference inside, no part the
// copy leaves out or rebuilds otherwise, no nesting past the copy's limit,
// no list longer than a list can be built) and dst lies nowhere inside v.
// The last part is followed in the loop, so a chained list costs no stack.
// *facts gathers the deepest nesting met and whether a free part was seen.
bool moves_like_copy(const Value& v, u32 depth, const Value* dst, ShapeFacts* facts) {
  const Value* cur = &v;
  for (;;) {
    if (cur->tag != qel_tag_liste && cur->tag != qel_tag_terme) return false;
    if (depth >= kCopyDepthMax) return false;
    if (depth > facts->deepest) facts->deepest = depth;
    const u32 n = nombre_parties(*cur);
    if (cur->tag == qel_tag_liste && n > kListBuildMax) return false;
    const Value* next = nullptr;
    for (u32 i = 0; i < n; ++i) {
      const Value* p = partie(*cur, i);
      if (p == dst) return false;
      if (p->tag == qel_tag_liste || p->tag == qel_tag_terme) {
        if (i + 1 == n)
          next = p;
        else if (!moves_like_copy(*p, depth + 1, dst, facts))
          return false;
      } else if (!scalar_kept_as_is(*p)) {
        return false;
      } else if (p->tag == qel_tag_libre) {
        facts->ground = false;
      }
    }
    if (!next) return true;
    cur = next;
    ++depth;
  }
}

// A proof kept from the two-way unify that built a value: the value (tag and
// block) holds only lists, compounds and plain scalars, no free part, and its
// structures nest `height` levels. A value changes in place only while a
// goal, a built-in or a construct step runs, and each of those starts a new
// step; so the proof holds for as long as no step has started since the
// one that built the value (the unify reading it being the only one) and
// the allocator still watches its block (neither freed nor resized, so no
// other value can have been made at its address). It spares the walk over
// a value handed down a recursion level by level, as a list built from the
// tail up is.
struct KeptProof {
  u32 tag;
  u32 block;
  u32 height;
};
KeptProof g_proof{};

// What the current two-way unify's copy built: false as soon as a part is
// anything but a list, a compound or a plain scalar, or is left free.
struct CopySummary {
  bool clean;
  u32 deepest;
};
CopySummary g_copy{};

void note_structure(u32 depth) {
  if (depth > g_copy.deepest) g_copy.deepest = depth;
}

// The kept proof, when it holds for v met at `depth` in the open window.
[[gnu::always_inline]] inline bool proof_kept(const Value& v, u32 depth, ShapeFacts* facts) {
  if (!g_qel_deplacements.proof_usable || v.tag != g_proof.tag || v.data != g_proof.block ||
      !qel_bloc_surveille(v.data) || depth + g_proof.height > kCopyDepthMax)
    return false;
  *facts = ShapeFacts{depth + g_proof.height - 1, true};
  return true;
}

// A move waits until the whole copy it belongs to has succeeded: until then
// the variable still holds its value for any other part that reads it
// (through a reference, say), and a copy that fails releases what it built
// without the value having left the variable.
struct PendingMove {
  Value* dst;
  Value* owned;
};
constexpr u32 kPendingMax = 8;
PendingMove g_pending[kPendingMax];

// True when the entry at address e is one the open window still lets move:
// its bit of the mask in *index.
[[gnu::always_inline]] inline bool entree_mourante(u32 e, u32* index) {
  if (e < g_qel_deplacements.table || e >= g_qel_deplacements.end ||
      (e - g_qel_deplacements.table) % kEntryBytes != 0)
    return false;
  *index = (e - g_qel_deplacements.table) / kEntryBytes;
  return *index < kMaskBits && ((g_qel_deplacements.mask >> *index) & 1u);
}

// Takes the move of the value owned by the clause variable src into the
// free dst when the open window allows it and a copy would give the same
// value; dst stays free until the moves are carried out, unless `at_once`
// (nothing of the copy is left to fail or to read the variable): the value
// then goes over at once.
template <bool at_once = false>
bool move_if_dying(const Value* src, Value* dst, u32 depth) {
  if (!g_qel_deplacements.mask || (!at_once && g_qel_deplacements_en_attente == kPendingMax) ||
      !est_reference(*src) || !est_libre(*dst))
    return false;
  const u32 e = src->data;
  u32 index = 0;
  if (!entree_mourante(e, &index)) return false;
  LocalEntryView* entry = at<LocalEntryView>(e);
  if (entry->kind != kEntryOwnValue) return false;
  Value* v = &entry->inner;
  if (v == dst) return false;
  ShapeFacts facts{depth, true};
  if (!proof_kept(*v, depth, &facts) && !moves_like_copy(*v, depth, dst, &facts)) return false;
  if constexpr (at_once) {
    *dst = *v;
    *v = kFreeValue;
  } else {
    g_pending[g_qel_deplacements_en_attente++] = PendingMove{dst, v};
  }
  g_qel_deplacements.mask &= ~(uint64_t{1} << index);
  note_structure(facts.deepest);
  if (!facts.ground) g_copy.clean = false;
  return true;
}

// Carries out the moves taken by a copy that succeeded, or forgets them
// (their destinations were released with the failed copy).
qel_res finish_moves(qel_res r) {
  QEL_ASSERT(g_qel_deplacements_en_attente <= kPendingMax);
  if (r == qel_res_ok)
    for (u32 i = 0; i < g_qel_deplacements_en_attente; ++i) {
      // A destination stays free until its move is carried out: overwriting
      // a bound one would lose what it owns.
      QEL_ASSERT(est_libre(*g_pending[i].dst));
      *g_pending[i].dst = *g_pending[i].owned;
      *g_pending[i].owned = kFreeValue;
    }
  g_qel_deplacements_en_attente = 0;
  return r;
}

// Keeps the proof of a list or compound (tag, block) built clean, its
// structures nesting `height` levels.
[[gnu::always_inline]] inline void keep_structure_proof(u32 tag, u32 block, u32 height) {
  g_proof = KeptProof{tag, block, height};
  g_qel_etape_preuve = g_qel_etapes;
  qel_surveille_bloc(block);
}

// Parts a one-look build of a list takes at most (see copie_liste_courte,
// liste_directe).
constexpr u32 kPartsAtOneLook = 8;

// The end of a one-look build of the list `block`, made clean, its
// structures nesting `deepest` levels below it: the copy's summary and kept
// proof as the general build leaves them.
[[gnu::always_inline]] inline bool one_look_built(u32 block, u32 deepest, qel_res* out) {
  g_copy = CopySummary{true, deepest};
  // No move waits: a one-look build carries out at once the one it takes,
  // and every unify carries out or drops those it takes.
  QEL_ASSERT(g_qel_deplacements_en_attente == 0);
  *out = qel_res_ok;
  keep_structure_proof(qel_tag_liste, block, deepest + 1);
  return true;
}

// Keeps the proof of the value a clean copy (moves carried out) built in dst.
void keep_proof(const Value& dst) {
  if (!g_copy.clean || (dst.tag != qel_tag_liste && dst.tag != qel_tag_terme)) return;
  keep_structure_proof(dst.tag, dst.data, g_copy.deepest + 1);
}

// copie_deref past its commonest case: src followed to s (r the follow's
// result).
[[gnu::noinline]] qel_res copie_deref_suite(const Value* src, const Value* s, qel_res r, Value* dst,
                                            u32 depth) {
  if (move_if_dying(src, dst, depth)) return qel_res_ok;
  if (r != qel_res_ok) return r;
  // An unbound variable binds nothing; a clause variable in stored form is
  // data and is copied as it stands.
  if (est_libre(*s) || s->tag == qel_tag_inutilise) {
    g_copy.clean = false;
    return qel_res_ok;
  }
  if (!est_structure(s->tag)) {
    if (!qel_scalaire_simple(s->tag)) g_copy.clean = false;
    return copy_into_free(s, dst);
  }
  if (!parcourable(*s)) return qel_res_mauvaise_sorte;
  if (s->tag == qel_tag_grande_liste) g_copy.clean = false;
  note_structure(depth);
  if (depth >= kCopyDepthMax) {
    trace_copy_too_deep();
    return qel_res_memoire;
  }
  return construit(dst, [&] { return copie_deref_parties(*s, dst, depth); });
}

qel_res copie_deref(const Value* src, Value* dst, u32 depth) {
  const Value* s = nullptr;
  const qel_res r = deref_c(src, &s);
  // A plain scalar is copied as itself, and no move takes one.
  if (r == qel_res_ok && qel_scalaire_simple(s->tag) && dst->tag == qel_tag_libre) {
    *dst = *s;
    return qel_res_ok;
  }
  return copie_deref_suite(src, s, r, dst, depth);
}

// ---- Reference-level helpers ----

qel_res compare_ref_parties(const Value& a, const Value& b, u32* bind) {
  if (!parcourable(a) || !parcourable(b)) return qel_res_mauvaise_sorte;
  u32 n = nombre_parties(a);
  if (n != nombre_parties(b)) return qel_res_echec;
  for (u32 i = 0; i < n; ++i) {
    u32 f = 0;
    qel_res r = qel_compare_ref(kCtx, partie(a, i), partie(b, i), &f);
    if (r != qel_res_ok) return r;
    if (f) *bind = 1;
  }
  return qel_res_ok;
}

qel_res lie_ref_parties(const Value& a, const Value& b) {
  if (!parcourable(a) || !parcourable(b)) return qel_res_mauvaise_sorte;
  u32 n = nombre_parties(a);
  if (n != nombre_parties(b)) return qel_res_echec;
  if (a.tag == qel_tag_terme && term_block(a)->functor != term_block(b)->functor)
    return qel_res_echec;
  for (u32 i = 0; i < n; ++i) {
    qel_res r = qel_lie_ref(partie(a, i), partie(b, i));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Result of qel_egalite_termes over the parts of two lists.
qel_res egalite_parties(const Value& a, const Value& b) {
  u32 n = nombre_parties(a);
  if (n != nombre_parties(b)) return qel_res_echec;
  qel_res result = qel_res_ok;
  for (u32 i = 0; i < n; ++i) {
    qel_res r = qel_egalite_termes(kCtx, partie(a, i), partie(b, i));
    if (r == qel_res_ok) continue;
    if (r == qel_res_indecis) {
      result = qel_res_indecis;
      continue;
    }
    return r;
  }
  return result;
}

}  // namespace

// ---- Dereferencing ----

qel_res qel_suit_references(Value* v, Value** out) {
  while (est_reference(*v)) {
    LocalEntryView* e = at<LocalEntryView>(v->data);
    if (e->kind == kEntryByReference && e->target != 0) {
      v = at_nonzero<Value>(e->target);
    } else if (e->kind == kEntryOwnValue) {
      v = &e->inner;
    } else {
      *out = v;
      return qel_res_mauvaise_sorte;
    }
  }
  *out = v;
  return qel_res_ok;
}

// ---- One-way unification ----

qel_res unify(qel_mot_contexte ctx, const Value* a, Value* b) {
  u32 bind = 0;
  qel_res r = qel_compare_pour_unifier(ctx, a, b, &bind);
  if (r == qel_res_ok && bind) r = copy_into_free(a, b);
  return r;
}

qel_res qel_compare_pour_unifier(qel_mot_contexte, const Value* a, const Value* b, u32* bind) {
  *bind = 0;
  if (b->tag == qel_tag_libre) {
    if (!(a->tag == qel_tag_libre && a->data == b->data)) *bind = 1;
    return qel_res_ok;
  }
  if (a->tag == qel_tag_libre) return qel_res_ok;
  if (est_nombre(a->tag)) return est_nombre(b->tag) ? compare_nombres(*a, *b) : qel_res_echec;
  if (a->tag != b->tag) return qel_res_echec;
  return compare_meme_tag(*a, *b, bind);
}

qel_res copy_into_free(const Value* src, Value* dst) {
  if (dst->tag == qel_tag_libre) {
    switch (src->tag) {
      case qel_tag_libre:
      case qel_tag_entier:
      case qel_tag_atome:
      case qel_tag_pointeur:
      case qel_tag_long:
        *dst = *src;
        return qel_res_ok;
      case qel_tag_reel:
        return qel_copie_reel(src, dst);
      case qel_tag_chaine:
        return qel_copie_chaine(src, dst);
      case qel_tag_liste:
        return qel_copie_liste(src, dst);
      case qel_tag_terme:
        return qel_copie_terme(src, dst);
      case qel_tag_octets:
        return qel_copie_octets(src, dst);
      case qel_tag_decimal:
        return qel_copie_decimal(src, dst);
      case qel_tag_grande_liste:
        return qel_copie_grande_liste(src, dst);
      case qel_tag_tampon_fichier:
        return qel_copie_tampon_fichier(src, dst);
      default:
        return qel_res_mauvaise_sorte;
    }
  }
  if (est_structure(dst->tag)) {
    bool same_shape = dst->tag == qel_tag_terme ? src->tag == qel_tag_terme : est_liste(src->tag);
    if (!same_shape) return qel_res_mauvais_type;
    return copie_parties(*src, *dst);
  }
  return qel_res_ok;
}

qel_res qel_copie_reel(const Value* src, Value* dst) {
  return qel_unifie_reel(kCtx, dst, reel_de(*src));
}

qel_res qel_copie_chaine(const Value* src, Value* dst) {
  return qel_unifie_chaine(kCtx, dst, string_text(*src));
}

qel_res qel_copie_liste(const Value* src, Value* dst) {
  return construit(dst, [&] {
    qel_res r = make_list(kCtx, dst, list_block(*src)->count);
    return r == qel_res_ok ? copie_parties(*src, *dst) : r;
  });
}

qel_res qel_copie_terme(const Value* src, Value* dst) {
  return construit(dst, [&] {
    Value functor = val_atome(term_block(*src)->functor);
    qel_res r = qel_unifie_terme(kCtx, dst, &functor, term_block(*src)->arity);
    return r == qel_res_ok ? copie_parties(*src, *dst) : r;
  });
}

qel_res qel_copie_octets(const Value* src, Value* dst) {
  const ByteBlock* bb = at<ByteBlock>(src->data);
  return qel_unifie_octets(kCtx, dst, bb->length, bb->kind, bb->bytes);
}

void qel_installe_ordre_decimal(qel_ordre_decimal_fn fn) { g_ordre_decimal = fn; }

qel_res qel_copie_decimal(const Value* src, Value* dst) {
  DecimalView d = decimal_de(*src);
  if (dst->tag == qel_tag_decimal) return decimaux_identiques(*src, *dst);
  if (dst->tag != qel_tag_libre) return qel_res_echec;
  u32 bytes = d.count + kDecimalOverhead;
  u32 b = 0;
  qel_res r = block_alloc(&b, 1, static_cast<i32>(bytes), 0);
  if (r != qel_res_ok) return r;
  memcpy(at<unsigned char>(b), at<unsigned char>(src->data), bytes);
  *dst = Value{qel_tag_decimal, b};
  return qel_res_ok;
}

qel_res qel_copie_grande_liste(const Value* src, Value* dst) {
  if (!parcourable(*src)) return qel_res_mauvaise_sorte;
  return construit(dst, [&] {
    qel_res r = qel_unifie_grande_liste(kCtx, dst, large_header(*src)->count);
    return r == qel_res_ok ? copie_parties(*src, *dst) : r;
  });
}

qel_res qel_copie_tampon_fichier(const Value* src, Value* dst) {
  const ByteBuffer* s = at<ByteBuffer>(src->data);
  if (dst->tag == qel_tag_tampon_fichier) {
    const ByteBuffer* d = at<ByteBuffer>(dst->data);
    return d->size == s->size && memcmp(d->data, s->data, s->size) == 0;
  }
  if (dst->tag != qel_tag_libre) return qel_res_mauvais_type;
  qel_res r = qel_cree_tampon_fichier(dst, s->size);
  if (r != qel_res_ok) return r;
  memcpy(at<ByteBuffer>(dst->data)->data, at<ByteBuffer>(src->data)->data, s->size);
  return qel_res_ok;
}

// ---- Reference-level family ----

qel_res qel_compare_ref(qel_mot_contexte ctx, const Value* a0, const Value* b0, u32* bind) {
  *bind = 0;
  const Value* a = nullptr;
  const Value* b = nullptr;
  qel_res r = deref_c(a0, &a);
  if (r == qel_res_ok) r = deref_c(b0, &b);
  if (r != qel_res_ok) return r;
  bool a_free = est_libre(*a);
  if (b->tag == qel_tag_libre) {
    if (!a_free) *bind = 1;
    return qel_res_ok;
  }
  if (a_free) return qel_res_ok;
  if (est_nombre(b->tag)) return est_nombre(a->tag) ? compare_nombres(*a, *b) : qel_res_echec;
  if (est_structure(b->tag)) {
    if (a->tag != b->tag) return qel_res_echec;
    if (b->tag == qel_tag_terme && term_block(*a)->functor != term_block(*b)->functor)
      return qel_res_echec;
    return compare_ref_parties(*a, *b, bind);
  }
  if (a->tag != b->tag) return qel_res_echec;
  return qel_compare_pour_unifier(ctx, a, b, bind);
}

qel_res qel_lie_ref(const Value* a0, Value* b0) {
  const Value* a = nullptr;
  Value* b = nullptr;
  qel_res r = deref_c(a0, &a);
  if (r == qel_res_ok) r = deref_value(b0, &b);
  if (r != qel_res_ok) return r;
  bool a_free = est_libre(*a);
  if (b->tag == qel_tag_libre) {
    if (a_free) return qel_res_ok;
    if (move_if_dying(a0, b, 0)) return qel_res_ok;
    return copie_deref(a, b, 0);
  }
  if (a_free) return qel_res_ok;
  if (est_nombre(b->tag)) return est_nombre(a->tag) ? compare_nombres(*a, *b) : qel_res_echec;
  if (est_structure(b->tag)) {
    // A structure against another tag binds nothing: no match.
    if (a->tag != b->tag) return qel_res_echec;
    return lie_ref_parties(*a, *b);
  }
  if (a->tag != b->tag) return qel_res_echec;
  u32 bind = 0;
  return qel_compare_pour_unifier(kCtx, a, b, &bind);
}

qel_res qel_unifie_ref(qel_mot_contexte ctx, Value* a, Value* b) {
  // A plain scalar held in place (no reference, so no move can take it) into
  // a free b: the comparison would bind and the copy give the Value itself.
  if (!est_reference(*a) && qel_scalaire_simple(a->tag)) {
    Value* d = nullptr;
    if (deref_value(b, &d) == qel_res_ok && d->tag == qel_tag_libre) {
      *d = *a;
      return qel_res_ok;
    }
  }
  u32 bind = 0;
  qel_res r = qel_compare_ref(ctx, a, b, &bind);
  if (r == qel_res_ok && bind) r = qel_lie_ref(a, b);
  return r;
}

namespace {

// Two bound structures: each binds the other's free parts in turn.
qel_res deux_sens_structures(qel_mot_contexte ctx, Value* a, Value* b) {
  u32 bind_ab = 0;
  u32 bind_ba = 0;
  qel_res r = qel_compare_ref(ctx, a, b, &bind_ab);
  if (r != qel_res_ok) return r;
  r = qel_compare_ref(ctx, b, a, &bind_ba);
  if (r != qel_res_ok) return r;
  if (!bind_ab && !bind_ba) return qel_res_ok;
  r = qel_lie_ref(a, b);
  if (r == qel_res_ok) r = qel_lie_ref(b, a);
  return r;
}

// The plain scalar the part p leads to, which the dereferencing copy copies
// as itself (no move takes one); nullptr when p leads elsewhere.
[[gnu::always_inline]] inline const Value* scalaire_suivi(const Value* p) {
  const Value* s = nullptr;
  return deref_c(p, &s) == qel_res_ok && qel_scalaire_simple(s->tag) ? s : nullptr;
}

// Blocks free in the pool of size class k.
[[gnu::always_inline]] inline u32 blocs_libres(u32 k) {
  return at_nonzero<ClassPool>(g_qel_pools[k])->free_count;
}

// copie_liste_courte over the n parts of lb, in line so that the commonest
// count is worked out with n known.
[[gnu::always_inline]] inline bool copie_courte(const ListBlock* lb, const u32 n, Value* dst,
                                                qel_res* out) {
  const Value* scalars[kPartsAtOneLook];
  u32 empties = 0;
  for (u32 i = 0; i < n; ++i) {
    const Value* p = cell(lb->cells[i]);
    scalars[i] = scalaire_suivi(p);
    if (scalars[i]) continue;
    if (p->tag != qel_tag_liste || list_block(*p)->count != 0) return false;
    ++empties;
  }
  // No pool grows, so no take fails: the list's class pool holds its block
  // (and the empty lists' when they share the class), the empty lists'
  // pool theirs, the cell pool the list's cells.
  const u32 k = qel_classe_taille(4 * n + kListHeader);
  const u32 k_empty = qel_classe_taille(kListHeader);
  if (blocs_libres(k) < 1 + (k == k_empty ? empties : 0) || blocs_libres(k_empty) < empties ||
      at_nonzero<CellPool>(g_qel_cellules)->free_count < n)
    return false;
  const bool made = qel_liste_libre_sans_croissance(dst, n);
  QEL_ASSERT(made);
  const u32 block = dst->data;
  // Neither block moves while the parts are copied (see
  // copie_deref_parties).
  const u32* to = list_block(*dst)->cells;
  for (u32 i = 0; i < n; ++i) {
    Value* q = cell(to[i]);
    if (scalars[i]) {
      *q = *scalars[i];
    } else {
      const bool empty_made = qel_liste_libre_sans_croissance(q, 0);
      QEL_ASSERT(empty_made);
    }
  }
  return one_look_built(block, empties ? 1 : 0, out);
}

// copie_deref of the list s into the free dst, where each part of s (at most
// kPartsAtOneLook) leads to a plain scalar or is the empty list written in
// place, as a chained list's end is: the copy then takes no other turn (no
// move, no free part, nothing below the empty lists) and makes the same
// blocks and cells in the same order. Everything, the pools' room included,
// is checked before anything is written: false with nothing done otherwise.
[[gnu::noinline]] bool copie_liste_courte(const Value& s, Value* dst, qel_res* out) {
  const ListBlock* lb = list_block(s);
  const u32 n = lb->count;
  if (n > kPartsAtOneLook) return false;
  // A chained list's link, the commonest by far, worked out with n known.
  return n == 2 ? copie_courte(lb, 2, dst, out) : copie_courte(lb, n, dst, out);
}

}  // namespace

qel_res qel_unifie_deux_sens(qel_mot_contexte ctx, Value* a0, Value* b0) {
  Value* a = nullptr;
  Value* b = nullptr;
  qel_res r = deref_value(a0, &a);
  if (r == qel_res_ok) r = deref_value(b0, &b);
  if (r != qel_res_ok) return r;
  bool a_free = a->tag == qel_tag_libre;
  bool b_free = b->tag == qel_tag_libre;
  if (a_free && b_free) return qel_res_ok;
  // The bound side is passed as written, so that a clause variable owning
  // its value can hand it over (the reference-level routines follow it).
  if (a_free || b_free) {
    // The free side only receives: the reference-level test would find
    // nothing to compare and ask for the binding, so the binding is made at
    // once, the bound side handing its value over when it may.
    Value* dst = a_free ? a : b;
    const Value* src = a_free ? b : a;
    // A plain scalar is copied as itself; no move takes one.
    if (qel_scalaire_simple(src->tag)) {
      *dst = *src;
      return qel_res_ok;
    }
    const Value* src0 = a_free ? b0 : a0;
    // A list the bound side stands for without owning it (a variable owning
    // it may hand it over) and whose parts take no turn: copied at one look.
    if (src->tag == qel_tag_liste &&
        (!est_reference(*src0) || at<LocalEntryView>(src0->data)->kind != kEntryOwnValue) &&
        copie_liste_courte(*src, dst, &r))
      return r;
    g_copy = CopySummary{true, 0};
    r = est_reference(*src0) && move_if_dying(src0, dst, 0) ? qel_res_ok : copie_deref(src, dst, 0);
    r = finish_moves(r);
    if (r == qel_res_ok) keep_proof(*dst);
    return r;
  }
  if (!est_structure(b->tag)) return qel_unifie_ref(ctx, b, a);
  // Both sides bound: each binds the other's free parts in turn, so a value
  // handed over by the first pass would be read again by the second. No
  // moves here.
  const QelFenetreDeplacements window = g_qel_deplacements;
  g_qel_deplacements.mask = 0;
  r = deux_sens_structures(ctx, a, b);
  g_qel_deplacements = window;
  return r;
}

[[gnu::noinline]] qel_res qel_unifie_liste_ecrite(Value* dst, const Value* list) {
  QEL_ASSERT(est_libre(*dst) && list->tag == qel_tag_liste);
  // What qel_unifie_deux_sens does for this pair, without the turns the
  // general copy takes before it reaches the parts.
  g_copy = CopySummary{true, 0};
  const u32 n = list_block(*list)->count;
  qel_res r = n <= kListClassMax ? qel_liste_libre(dst, n) : make_list(kCtx, dst, n);
  if (r == qel_res_ok) {
    // Neither block moves while the parts are copied (see
    // copie_deref_parties).
    const u32* from = list_block(*list)->cells;
    const u32* to = list_block(*dst)->cells;
    for (u32 i = 0; i < n; ++i) {
      const Value* p = cell(from[i]);
      Value* q = cell(to[i]);
      if (qel_scalaire_simple(p->tag)) {
        *q = *p;
        continue;
      }
      // A variable owning a structure is offered the move first, as the
      // copy would offer it once it has followed the variable.
      if (est_reference(*p)) {
        const LocalEntryView* e = at<LocalEntryView>(p->data);
        // The last part is the copy's last step: its move goes over at once.
        if (e->kind == kEntryOwnValue &&
            (e->inner.tag == qel_tag_liste || e->inner.tag == qel_tag_terme) &&
            (i + 1 == n ? move_if_dying<true>(p, q, 1) : move_if_dying(p, q, 1)))
          continue;
      }
      r = copie_deref(p, q, 1);
      if (r != qel_res_ok) {
        release_value(dst);
        break;
      }
    }
  }
  r = finish_moves(r);
  if (r == qel_res_ok) keep_proof(*dst);
  return r;
}

namespace {

// The plain scalar a part p of a written list stands for (p itself, or what
// its clause variable owns or stands for), in *s: false when p stands for
// anything else.
[[gnu::always_inline]] inline bool scalaire_de(const Value* p, const Value** s) {
  if (!qel_scalaire_simple(p->tag)) {
    if (!est_reference(*p)) return false;
    const LocalEntryView* e = at_nonzero<LocalEntryView>(p->data);
    if (e->kind == kEntryOwnValue)
      p = &e->inner;
    else if (e->kind == kEntryByReference && e->target != 0)
      p = at_nonzero<Value>(e->target);
    else
      return false;
    if (!qel_scalaire_simple(p->tag)) return false;
  }
  *s = p;
  return true;
}

// qel_unifie_liste_directe over the n parts of lb, in line so that the
// commonest count is worked out with n known.
[[gnu::always_inline]] inline bool liste_directe(Value* dst, const Value* list, const ListBlock* lb,
                                                 const u32 n, qel_res* out) {
  // One look at each part: the plain scalar it stands for, or the clause
  // variable owning a list or compound that the last part may hand over.
  // Anything else leaves the build to the general one.
  const Value* scalars[kPartsAtOneLook];
  bool plain = n <= kPartsAtOneLook;
  LocalEntryView* last = nullptr;
  for (u32 i = 0; i < n; ++i) {
    const Value* p = cell(lb->cells[i]);
    const Value* s = nullptr;
    if (!scalaire_de(p, &s)) {
      if (p->tag == qel_tag_liste || p->tag == qel_tag_terme) return false;
      if (est_reference(*p)) {
        LocalEntryView* e = at_nonzero<LocalEntryView>(p->data);
        if (e->kind == kEntryUnbound) return false;
        if (e->kind == kEntryOwnValue && i + 1 == n &&
            (e->inner.tag == qel_tag_liste || e->inner.tag == qel_tag_terme))
          last = e;
      }
    }
    if (s && plain)
      scalars[i] = s;
    else if (!s && !last)
      plain = false;
  }
  // The last part's move is decided before anything is written. The general
  // build decides it once dst holds the new list, refusing it when the walk
  // meets the new cell: that is, when dst lies inside the value.
  u32 index = 0;
  ShapeFacts facts{1, true};
  if (!plain ||
      (last &&
       (!g_qel_deplacements.mask || !entree_mourante(cell(lb->cells[n - 1])->data, &index) ||
        (!proof_kept(last->inner, 1, &facts) && !moves_like_copy(last->inner, 1, dst, &facts))))) {
    *out = qel_unifie_liste_ecrite(dst, list);
    return true;
  }
  const qel_res r = qel_liste_libre(dst, n);
  if (r != qel_res_ok) {
    g_copy = CopySummary{true, 0};
    *out = finish_moves(r);
    return true;
  }
  const u32* to = list_block(*dst)->cells;
  const u32 copied = last ? n - 1 : n;
  for (u32 i = 0; i < copied; ++i) *cell(to[i]) = *scalars[i];
  if (last) {
    // The copy's last step: the move goes over at once.
    *cell(to[n - 1]) = last->inner;
    last->inner = kFreeValue;
    g_qel_deplacements.mask &= ~(uint64_t{1} << index);
    g_copy = CopySummary{facts.ground, facts.deepest};
  } else {
    g_copy = CopySummary{true, 0};
  }
  *out = finish_moves(qel_res_ok);
  keep_proof(*dst);
  return true;
}

[[gnu::noinline]] bool liste_directe_generale(Value* dst, const Value* list, const ListBlock* lb,
                                              qel_res* out) {
  const u32 n = lb->count;
  return n == 2 ? liste_directe(dst, list, lb, 2, out) : liste_directe(dst, list, lb, n, out);
}

// liste_directe for the link [H, T] of a chained list where no part of it
// can take another turn: H stands for a plain scalar; T stands for one, or
// is a variable of the window handing over its value under the kept proof
// (which names a list or compound only); both pools have room as they
// stand. The same build, moves and kept proof; false with nothing done
// otherwise.
[[gnu::always_inline]] inline bool lien_direct(Value* dst, const ListBlock* lb, qel_res* out) {
  const Value* head = nullptr;
  Value tail;
  if (!scalaire_de(cell(lb->cells[0]), &head)) return false;
  const Value* t = cell(lb->cells[1]);
  LocalEntryView* owner = nullptr;
  u32 index = 0;
  ShapeFacts facts{0, true};
  const Value* tail_at = nullptr;
  if (scalaire_de(t, &tail_at)) {
    tail = *tail_at;
  } else {
    if (!est_reference(*t)) return false;
    owner = at_nonzero<LocalEntryView>(t->data);
    if (owner->kind != kEntryOwnValue || !entree_mourante(t->data, &index) ||
        !proof_kept(owner->inner, 1, &facts))
      return false;
  }
  if (!qel_liste_libre_sans_croissance(dst, 2)) return false;
  const u32 block = dst->data;
  const u32* to = list_block(*dst)->cells;
  *cell(to[0]) = *head;
  if (owner) {
    // The copy's last step: the move goes over at once.
    *cell(to[1]) = owner->inner;
    owner->inner = kFreeValue;
    g_qel_deplacements.mask &= ~(uint64_t{1} << index);
  } else {
    *cell(to[1]) = tail;
  }
  return one_look_built(block, facts.deepest, out);
}

}  // namespace

bool qel_unifie_liste_directe(Value* dst, const Value* list, qel_res* out) {
  QEL_ASSERT(est_libre(*dst) && list->tag == qel_tag_liste);
  const ListBlock* lb = list_block(*list);
  // A list of two, the chained list's link, is the commonest by far.
  if (lb->count == 2 && lien_direct(dst, lb, out)) return true;
  return liste_directe_generale(dst, list, lb, out);
}

void qel_delie_variables(Value* v) {
  if (v->tag == qel_tag_libre) {
    v->data = kUnbound;
  } else if (v->tag == qel_tag_liste || v->tag == qel_tag_terme) {
    u32 n = nombre_parties(*v);
    for (u32 i = 0; i < n; ++i) qel_delie_variables(partie(*v, i));
  }
}

qel_res qel_egalite_termes(qel_mot_contexte ctx, const Value* a0, const Value* b0) {
  const Value* a = nullptr;
  const Value* b = nullptr;
  qel_res r = deref_c(a0, &a);
  if (r == qel_res_ok) r = deref_c(b0, &b);
  if (r != qel_res_ok) return r;
  if (a->tag == qel_tag_libre) return qel_res_indecis;
  if (est_nombre(a->tag)) {
    if (b->tag == qel_tag_libre) return qel_res_indecis;
    return est_nombre(b->tag) ? egalite_nombres(*a, *b) : qel_res_echec;
  }
  if (a->tag == qel_tag_liste) {
    // A free b may still become this list: undecided, like a free a.
    if (b->tag == qel_tag_libre) return qel_res_indecis;
    if (b->tag != qel_tag_liste) return qel_res_echec;
    return egalite_parties(*a, *b);
  }
  u32 bind = 0;
  r = qel_compare_ref(ctx, a, b, &bind);
  return (r == qel_res_ok && bind) ? qel_res_indecis : r;
}

// ---- Compound builders ----

namespace {

// The slot unified with a compound of the functor and the given arguments. A
// free slot gets copies of them; a bound compound must match them.
qel_res terme_n(Value* slot, const Value* functor, const Value* const* args, u32 n) {
  return construit(slot, [&] {
    qel_res r = qel_unifie_terme(kCtx, slot, functor, n);
    for (u32 i = 0; r == qel_res_ok && i < n; ++i) r = unify(kCtx, args[i], partie(*slot, i));
    return r;
  });
}

}  // namespace

qel_res qel_terme_1(Value* slot, const Value* functor, const Value* a) {
  const Value* args[] = {a};
  return terme_n(slot, functor, args, 1);
}

qel_res qel_terme_2(Value* slot, const Value* functor, const Value* a, const Value* b) {
  const Value* args[] = {a, b};
  return terme_n(slot, functor, args, 2);
}

qel_res qel_terme_3(Value* slot, const Value* functor, const Value* a, const Value* b,
                    const Value* c) {
  const Value* args[] = {a, b, c};
  return terme_n(slot, functor, args, 3);
}
