// Text comparison with options, occurrences of a character or substring, and
// the dissimilarity of two texts.
#include "engine/text/text_compare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/text/chartables.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

using uchar = unsigned char;

constexpr uchar kJoker = '*';
// Passed by qel_distance_textes. It lowers the threshold by one, and it skips the doubled-length
// shortcut, so the letters are counted.
constexpr i32 kSansTolerance = -1;
// Floor of the threshold before the tolerance is added.
constexpr i32 kSeuilMinimal = 5;
constexpr u32 kLettres = 26;
constexpr i32 kCourtMin = -32768, kCourtMax = 32767;
// The four mutually exclusive modes. Choosing one through kModeOptions clears the other three.
constexpr u32 kModes = kTexteJoker | kTexteSousChaine | kTexteApproche | kTextePrefixe;

const uchar* bytes(const char* t) { return reinterpret_cast<const uchar*>(t); }

// The atom of a predefined cell, or 0 when the table or the cell holds none.
u32 predef_atom(u32 k) {
  // With no predefined table loaded, no option atom can match, and the relation-0 answer fails
  // with qel_res_mauvaise_sorte.
  if (!g_predefinis) return 0;
  const Value* v = predef(k);
  return v->tag == qel_tag_atome ? v->data : 0;
}

bool is_predef_atom(const Value* v, u32 k) {
  return v->tag == qel_tag_atome && v->data == predef_atom(k);
}

// Follows references; a bad link leaves the Value as given.
Value* follow(Value* v) {
  Value* out = v;
  // On a bad link the original Value is returned, so callers go on to reject it by its reference
  // tag.
  return deref_value(v, &out) == qel_res_ok ? out : v;
}

// Unifies a slot with an atom: a free slot is bound, an atom must be the same.
qel_res unify_atom(Value* slot, u32 atom) {
  Value* v = follow(slot);
  if (v->tag == qel_tag_libre) {
    *v = val_atome(atom);
    return qel_res_ok;
  }
  return (v->tag == qel_tag_atome && v->data == atom) ? qel_res_ok : qel_res_echec;
}

// Unifies a slot with a short integer; 7 when n leaves 16 bits.
qel_res unify_short(Value* slot, i32 n) {
  // For example, a count of 40000 gives qel_res_hors_limite instead of being unified.
  if (n < kCourtMin || n > kCourtMax) return qel_res_hors_limite;
  return qel_unifie_entier(kCtxEngine, follow(slot), n);
}

// A short integer, long integer or real read as a short integer (a real
// rounded to the nearest, halves down); 7 outside 16 bits, 10 otherwise.
qel_res short_of(const Value* v, i32* out) {
  double d = 0;
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    d = static_cast<i32>(v->data);
  } else if (v->tag == qel_tag_reel) {
    double* p = nullptr;
    qel_acces_reel(v, &p);
    // ceil(x - 0.5) sends halves down: 2.5 gives 2, 2.6 gives 3, and -2.5 gives -3.
    d = std::ceil(*p - 0.5);
  } else {
    return qel_res_mauvais_type;
  }
  // Written as a negated range test so that a NaN also ends in qel_res_hors_limite.
  if (!(d >= kCourtMin && d <= kCourtMax)) return qel_res_hors_limite;
  *out = static_cast<i32>(d);
  return qel_res_ok;
}

// The text of a string or an atom's name; 10 for other Values.
qel_res text_of(const Value* v, const char** text) {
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

// ---- Modes ----

i32 compare_plain(const uchar* t1, const uchar* t2, u32 options) {
  bool prefix = options & kTextePrefixe;
  for (;; ++t1, ++t2) {
    if (prefix && (*t1 == 0 || *t2 == 0)) return kTexteEgal;
    i32 s = qel_compare_caracteres(*t1, *t2, options);
    if (s != kTexteContinue) return s;
  }
}

// True when the n characters of t1 agree with those at t2.
bool agrees(const uchar* t1, const uchar* t2, size_t n, u32 options) {
  for (size_t i = 0; i < n; ++i)
    if (qel_compare_caracteres(t1[i], t2[i], options) != kTexteContinue) return false;
  return true;
}

// An empty first text occurs in any text. The cost is at most the product of the two lengths.
bool occurs_in(const uchar* t1, const uchar* t2, u32 options) {
  size_t l1 = strlen(reinterpret_cast<const char*>(t1));
  size_t l2 = strlen(reinterpret_cast<const char*>(t2));
  if (l1 == 0) return true;
  for (size_t start = 0; start + l1 <= l2; ++start)
    if (agrees(t1, t2 + start, l1, options)) return true;
  return false;
}

// Pattern p, which begins with '*', against the rest of the text s: each '*'
// matches any run of characters (the empty run included); the other pattern
// characters must agree with the character step. Only the latest '*' is ever
// retried, so the cost is at most the product of the two lengths.
bool glob(const uchar* p, const uchar* s, u32 options) {
  const uchar* star_p = nullptr;
  const uchar* star_s = nullptr;
  while (*s) {
    if (*p == kJoker) {
      while (*p == kJoker) ++p;
      // Trailing stars match whatever text is left.
      if (*p == 0) return true;
      star_p = p;
      star_s = s;
      continue;
    }
    if (*p && qel_compare_caracteres(*p, *s, options) == kTexteContinue) {
      ++p;
      ++s;
      continue;
    }
    if (!star_p) return false;
    // Backtrack: the latest star absorbs one more character of the text and the pattern resumes
    // just after that star.
    p = star_p;
    s = ++star_s;
  }
  while (*p == kJoker) ++p;
  return *p == 0;
}

// Wildcard matching. Before the first '*' a difference decides the order as
// the character step does; after it, a failed match answers greater. A text
// that ends at a '*' matches only when the rest of the pattern is '*' alone.
i32 compare_wildcard(const uchar* p, const uchar* s, u32 options) {
  // A pattern with no '*' is a plain comparison, because the character step returns at the first
  // end. For example, "ab*d" against "abxxd" matches "ab" here, and glob("*d", "xxd") then answers
  // equal.
  while (*p != kJoker) {
    i32 r = qel_compare_caracteres(*p, *s, options);
    if (r != kTexteContinue) return r;
    ++p;
    ++s;
  }
  return glob(p, s, options) ? kTexteEgal : kTextePlusGrand;
}

// ---- Options of built-in 147 ----

struct RelationOption {
  u32 cell;
  u32 relation;
};
constexpr RelationOption kRelations[] = {
    {kPredefOptEgal, kRelationEgal},           {kPredefOptDifferent, kRelationDifferent},
    {kPredefOptPlusGrand, kRelationPlusGrand}, {kPredefOptPlusGrandEgal, kRelationPlusGrandEgal},
    {kPredefOptPlusPetit, kRelationPlusPetit}, {kPredefOptPlusPetitEgal, kRelationPlusPetitEgal},
};

// set is OR-ed into the option word after clear is removed. Case and accent options clear nothing,
// so they combine with any mode.
struct ModeOption {
  u32 cell;
  u32 set;
  u32 clear;
};
constexpr ModeOption kModeOptions[] = {
    {kPredefOptSansCasse, kTexteSansCasse, 0},
    {kPredefOptSansAccent, kTexteSansAccent, 0},
    {kPredefOptJoker, kTexteJoker, kModes & ~kTexteJoker},
    {kPredefOptApproche, kTexteApproche, kModes & ~kTexteApproche},
    {kPredefOptSousChaine, kTexteSousChaine, kModes & ~kTexteSousChaine},
    {kPredefOptPrefixe, kTextePrefixe, kModes & ~kTextePrefixe},
};

// A relation atom stores its relation code in the word. A mode atom adjusts only its own bits.
qel_res apply_atom_option(const Value* opt, u32* word, i32* tolerance) {
  for (const RelationOption& r : kRelations)
    if (is_predef_atom(opt, r.cell)) {
      *word = r.relation;
      return qel_res_ok;
    }
  for (const ModeOption& m : kModeOptions)
    if (is_predef_atom(opt, m.cell)) {
      *word = (*word & ~m.clear) | m.set;
      // The bare approximate atom means tolerance 0. The [approximate, N] list form sets N
      // instead.
      if (m.cell == kPredefOptApproche) *tolerance = 0;
      return qel_res_ok;
    }
  return qel_res_mauvais_type;
}

// [approximate, N]: the approximate mode with tolerance N; 10 for another list.
qel_res apply_tolerance_option(Value* opt, u32* word, i32* tolerance) {
  const ListBlock* lb = list_block(*opt);
  if (lb->count != 2) return qel_res_mauvais_type;
  if (!is_predef_atom(follow(cell(lb->cells[0])), kPredefOptApproche)) return qel_res_mauvais_type;
  i32 n = 0;
  qel_res r = short_of(follow(cell(lb->cells[1])), &n);
  if (r != qel_res_ok) return r;
  *word = (*word & ~(kTexteJoker | kTexteSousChaine)) | kTexteApproche;
  *tolerance = n;
  return qel_res_ok;
}

qel_res apply_option(Value* opt, u32* word, i32* tolerance) {
  if (opt->tag == qel_tag_atome) return apply_atom_option(opt, word, tolerance);
  if (opt->tag == qel_tag_liste) return apply_tolerance_option(opt, word, tolerance);
  return qel_res_mauvais_type;
}

// Starts from word 0 (relation 0, plain dictionary order), so an empty list answers a comparison
// atom. A list is applied element by element, and the first bad option stops with its code.
qel_res read_options(Value* a3, u32* word, i32* tolerance) {
  *word = 0;
  *tolerance = 0;
  if (a3->tag == qel_tag_atome) return apply_atom_option(a3, word, tolerance);
  if (a3->tag != qel_tag_liste) return qel_res_mauvais_type;
  const ListBlock* lb = list_block(*a3);
  for (u32 i = 0; i < lb->count; ++i) {
    qel_res r = apply_option(follow(cell(lb->cells[i])), word, tolerance);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Each byte goes through the case table and then the accent table. Only results from 'A' to 'Z'
// are counted. The caller zeroes counts.
void count_letters(const uchar* t, i32 counts[kLettres]) {
  for (; *t; ++t) {
    u32 c = kTableAccents[kTableMajuscules[*t]];
    if (c >= 'A' && c <= 'Z') ++counts[c - 'A'];
  }
}

}  // namespace

i32 qel_compare_caracteres(unsigned char c1, unsigned char c2, u32 options) {
  // A text's end comes before any character, and two ends are equal.
  if (c1 == 0) return c2 == 0 ? kTexteEgal : kTextePlusPetit;
  if (c2 == 0) return kTextePlusGrand;
  if (c1 == c2) return kTexteContinue;
  u32 f1 = kTablePliage[c1], f2 = kTablePliage[c2];
  bool sans_casse = options & kTexteSansCasse, sans_accent = options & kTexteSansAccent;
  if (sans_casse && sans_accent) {
    if (f1 == f2) return kTexteContinue;
  } else if (sans_casse) {
    if (kTableMajuscules[c1] == kTableMajuscules[c2]) return kTexteContinue;
  } else if (sans_accent) {
    if (kTableAccents[c1] == kTableAccents[c2]) return kTexteContinue;
  }
  // When the bytes differ and the chosen folding does not equate them, the folded values decide.
  // If those tie, the raw byte codes decide.
  if (f1 != f2) return f1 < f2 ? kTextePlusPetit : kTextePlusGrand;
  return c1 <= c2 ? kTextePlusPetit : kTextePlusGrand;
}

void qel_distance_seuil(const char* text1, const char* text2, i32 n, i32* distance,
                        i32* threshold) {
  i32 l1 = static_cast<i32>(strlen(text1)), l2 = static_cast<i32>(strlen(text2));
  i32 diff = std::abs(l1 - l2);
  i32 longest = l1 > l2 ? l1 : l2;
  // Threshold = max(2*(longest/3), 5) + n. With lengths 9 and 6 and n = 0, it is 6. The doubled
  // difference 6 is not above it, so letters are counted, starting the distance at 6.
  i32 seuil = (longest / 3) * 2;
  if (seuil < kSeuilMinimal) seuil = kSeuilMinimal;
  seuil += n;
  *threshold = seuil;
  // The doubled length difference, when it exceeds the threshold, is the whole distance. With no
  // tolerance, the difference stays undoubled.
  if (n != kSansTolerance) {
    diff *= 2;
    if (diff > seuil) {
      *distance = diff;
      return;
    }
  }
  i32 c1[kLettres] = {}, c2[kLettres] = {};
  count_letters(bytes(text1), c1);
  count_letters(bytes(text2), c2);
  i32 d = diff;
  // The distance adds, for each of the 26 letters, how far apart its counts are in the two texts.
  for (u32 i = 0; i < kLettres; ++i) d += std::abs(c1[i] - c2[i]);
  *distance = d;
}

i32 qel_compare_textes_resultat(const char* text1, const char* text2, u32 options, i32 tolerance) {
  const uchar* t1 = bytes(text1);
  const uchar* t2 = bytes(text2);
  // Mode precedence is substring, then wildcard, then approximate. Prefix is applied inside
  // compare_plain. A substring that does not occur, or a distance above the threshold, falls back
  // to the plain order.
  if (options & kTexteSousChaine) {
    if (occurs_in(t1, t2, options)) return kTexteEgal;
    return compare_plain(t1, t2, options);
  }
  if (options & kTexteJoker) return compare_wildcard(t1, t2, options);
  if (options & kTexteApproche) {
    i32 distance = 0, threshold = 0;
    qel_distance_seuil(text1, text2, tolerance, &distance, &threshold);
    if (distance <= threshold) return kTexteEgal;
  }
  return compare_plain(t1, t2, options);
}

qel_res qel_compare_textes_options(qel_mot_contexte, const char* text1, const char* text2,
                                   u32 options, i32 tolerance, Value* result) {
  u32 relation = options & kTexteRelation;
  // Within the four relation bits, only 0 and 4..9 are accepted, so 1..3 and 10..15 give
  // qel_res_mauvaise_sorte.
  if (relation != kRelationAtome &&
      (relation < kRelationPlusGrand || relation > kRelationDifferent))
    return qel_res_mauvaise_sorte;
  i32 o = qel_compare_textes_resultat(text1, text2, options, tolerance);
  auto holds = [](bool b) { return b ? qel_res_ok : qel_res_echec; };
  switch (relation) {
    case kRelationPlusGrand:
      return holds(o == kTextePlusGrand);
    case kRelationPlusGrandEgal:
      return holds(o != kTextePlusPetit);
    case kRelationPlusPetit:
      return holds(o == kTextePlusPetit);
    case kRelationPlusPetitEgal:
      return holds(o != kTextePlusGrand);
    case kRelationEgal:
      return holds(o == kTexteEgal);
    case kRelationDifferent:
      return holds(o != kTexteEgal);
    default:
      break;
  }
  u32 cell_of = o == kTexteEgal        ? kPredefEgal
                : o == kTextePlusGrand ? kPredefPlusGrand
                                       : kPredefPlusPetit;
  u32 atom = predef_atom(cell_of);
  if (!atom) return qel_res_mauvaise_sorte;
  // A bound result must already be the same atom, or the call fails with qel_res_echec.
  return unify_atom(result, atom);
}

// Both texts are read before the options, so a bad a1 or a2 is reported even when a3 is also
// wrong.
qel_res qel_compare_textes(qel_mot_contexte ctx, Value* a1, Value* a2, Value* a3, Value* a4) {
  const char* t1 = nullptr;
  const char* t2 = nullptr;
  qel_res r = text_of(follow(a1), &t1);
  if (r == qel_res_ok) r = text_of(follow(a2), &t2);
  if (r != qel_res_ok) return r;
  u32 word = 0;
  i32 tolerance = 0;
  r = read_options(follow(a3), &word, &tolerance);
  if (r != qel_res_ok) return r;
  return qel_compare_textes_options(ctx, t1, t2, word, tolerance, a4);
}

qel_res qel_compte_occurrences(qel_mot_contexte, Value* a1, Value* a2, Value* a3) {
  const char* text = nullptr;
  qel_res r = text_of(follow(a1), &text);
  if (r != qel_res_ok) return r;
  const uchar* t = bytes(text);
  Value* what = follow(a2);
  i32 count = 0;
  if (what->tag == qel_tag_chaine) {
    const char* sub = string_text(*what);
    size_t ls = strlen(sub), lt = strlen(text);
    // A one-character string counts exact bytes, ignoring case and accent options. A longer string
    // counts overlapping matches ("aa" in "aaa" gives 2). An empty string, or one longer than the
    // text, gives 0.
    if (ls == 1) {
      for (; *t; ++t) count += *t == static_cast<uchar>(sub[0]);
    } else if (ls > 1 && ls <= lt) {
      for (size_t i = 0; i + ls <= lt; ++i) count += memcmp(text + i, sub, ls) == 0;
    }
  } else {
    i32 code = 0;
    r = short_of(what, &code);
    if (r != qel_res_ok) return r;
    // The code is compared with unsigned bytes, so a code outside 0..255 passes the 16-bit check
    // but counts nothing.
    for (; *t; ++t) count += static_cast<i32>(*t) == code;
  }
  return unify_short(a3, count);
}

qel_res qel_distance_textes(qel_mot_contexte, Value* a1, Value* a2, Value* a3) {
  Value* v1 = follow(a1);
  Value* v2 = follow(a2);
  // Only strings are accepted here; an atom gives qel_res_mauvais_type, unlike built-in 147.
  if (v1->tag != qel_tag_chaine || v2->tag != qel_tag_chaine) return qel_res_mauvais_type;
  i32 distance = 0, threshold = 0;
  qel_distance_seuil(string_text(*v1), string_text(*v2), kSansTolerance, &distance, &threshold);
  return unify_short(a3, distance);
}
