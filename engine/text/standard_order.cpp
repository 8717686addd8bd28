// The standard order of values and the installed slot comparison.
#include "engine/text/standard_order.h"

#include "engine/text/text_compare.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Strings are ordered ignoring case and accents. ordre_atome passes options 0 instead, so a string
// and an atom can compare differently depending on which of them comes first.
constexpr u32 kTextOptionsString = kTexteSansCasse | kTexteSansAccent;

// Null until qel_installe_compare_slot stores a routine. qel_compare_slot_installe only hands it
// back.
qel_compare_slot_fn g_compare_slot = nullptr;

// ---- Small views ----

bool est_entier(u32 tag) { return tag == qel_tag_entier || tag == qel_tag_long; }
// Decimals count as numbers here, so a string, atom or list first sorts after a decimal second. An
// integer first falls to its final branch against a decimal and answers -1.
bool est_nombre(u32 tag) {
  return est_entier(tag) || tag == qel_tag_reel || tag == qel_tag_decimal;
}
bool est_texte(u32 tag) { return tag == qel_tag_chaine || tag == qel_tag_atome; }
// A long integer is read from the low 32 bits of data, the same way as a short one.
i32 entier_de(const Value& v) { return static_cast<i32>(v.data); }
double reel_de(const Value& v) { return *at<double>(v.data); }
const char* texte_de(const Value& v) {
  return v.tag == qel_tag_atome ? atom_name(v.data) : string_text(v);
}

// Unlike a plain dereference, a bad link gives nullptr. Every caller turns that into
// qel_res_mauvaise_sorte.
Value* suivi(Value* v) {
  Value* out = v;
  return deref_value(v, &out) == qel_res_ok ? out : nullptr;
}

// -1 less, 0 equal (neither less nor greater, so NaN is equal), 1 greater.
i32 ordre_reels(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }
i32 ordre_entiers(i32 x, i32 y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Maps the text outcome to -1/0/1, with kTexteEgal becoming 0.
i32 ordre_textes(const char* x, const char* y, u32 options) {
  i32 r = qel_compare_textes_resultat(x, y, options, 0);
  return r == kTextePlusGrand ? 1 : (r == kTextePlusPetit ? -1 : 0);
}

// ---- Standard order ----

// 1 with *out (-1, 0, 1) or 0 where the standard order has no answer; a bad
// reference inside a list gives its code.
qel_res ordre_standard(const Value& a, const Value& b, i32* out);

// Lexicographic order. The first element pair that is not equal decides; if all shared pairs are
// equal, the shorter list comes first. For example, [a,b] against [a,b,c] gives two zeros, then
// ordre_entiers(2, 3) = -1.
qel_res ordre_listes(const Value& a, const Value& b, i32* out) {
  u32 na = list_block(a)->count;
  u32 nb = list_block(b)->count;
  for (u32 i = 0; i < na && i < nb; ++i) {
    Value* x = suivi(cell(list_block(a)->cells[i]));
    Value* y = suivi(cell(list_block(b)->cells[i]));
    if (!x || !y) return qel_res_mauvaise_sorte;
    qel_res r = ordre_standard(*x, *y, out);
    // A failure from an element pair, such as a real against a string, stops the walk and is
    // returned as is.
    if (r != qel_res_ok || *out != 0) return r;
  }
  *out = ordre_entiers(static_cast<i32>(na), static_cast<i32>(nb));
  return qel_res_ok;
}

// Atom row of the order: any number comes before the atom, a string or atom is compared by name
// with options 0 (case and accents count), and every other kind, free Values included, comes after
// it. Every path reports qel_res_ok.
qel_res ordre_atome(const Value& a, const Value& b, i32* out) {
  if (est_nombre(b.tag)) {
    *out = 1;
  } else if (est_texte(b.tag)) {
    *out = ordre_textes(atom_name(a.data), texte_de(b), 0);
  } else {
    *out = -1;
  }
  return qel_res_ok;
}

// One row per tag of a, answering for b's tag. Reading the rows, numbers come before strings and
// atoms, and those come before lists. A free first operand equals anything. Untagged kinds fail.
qel_res ordre_standard(const Value& a, const Value& b, i32* out) {
  switch (a.tag) {
    case qel_tag_libre:
      *out = 0;
      return qel_res_ok;
    case qel_tag_entier:
    case qel_tag_long:
      // A short and a long integer compare as i32. An integer against a real is widened to double.
      if (est_entier(b.tag)) {
        *out = ordre_entiers(entier_de(a), entier_de(b));
      } else if (b.tag == qel_tag_reel) {
        *out = ordre_reels(static_cast<double>(entier_de(a)), reel_de(b));
      } else {
        *out = -1;
      }
      return qel_res_ok;
    case qel_tag_reel:
      // A real only has an answer against a short integer or a real. A long integer, decimal, text
      // or list second gives qel_res_echec.
      if (b.tag == qel_tag_entier) {
        *out = ordre_reels(reel_de(a), static_cast<double>(entier_de(b)));
      } else if (b.tag == qel_tag_reel) {
        *out = ordre_reels(reel_de(a), reel_de(b));
      } else {
        return qel_res_echec;
      }
      return qel_res_ok;
    case qel_tag_chaine:
      if (est_nombre(b.tag)) {
        *out = 1;
      } else if (est_texte(b.tag)) {
        *out = ordre_textes(string_text(a), texte_de(b), kTextOptionsString);
      } else {
        *out = -1;
      }
      return qel_res_ok;
    case qel_tag_atome:
      return ordre_atome(a, b, out);
    case qel_tag_liste:
      // A list is after numbers and texts and before everything else.
      if (b.tag == qel_tag_liste) return ordre_listes(a, b, out);
      *out = (est_nombre(b.tag) || est_texte(b.tag)) ? 1 : -1;
      return qel_res_ok;
    default:
      return qel_res_echec;
  }
}

// Unifies result with the comparison atom of an order.
qel_res repond(i32 order, Value* result) {
  // A positive order means first comes after second, so it maps to the greater cell.
  u32 k = order == 0 ? kPredefEgal : (order > 0 ? kPredefPlusGrand : kPredefPlusPetit);
  return unify(kCtxEngine, predef(k), result);
}

}  // namespace

// ---- Standard order ----

qel_res qel_compare_ordre(Value* first, Value* second, Value* result) {
  Value* a = suivi(first);
  Value* b = suivi(second);
  if (!a || !b) return qel_res_mauvaise_sorte;
  i32 order = 0;
  qel_res r = ordre_standard(*a, *b, &order);
  // A failure of the order is returned without touching result.
  return r == qel_res_ok ? repond(order, result) : r;
}

qel_res qel_compare_atome(Value* atom, Value* other, Value* result) {
  Value* a = suivi(atom);
  Value* b = suivi(other);
  if (!a || !b) return qel_res_mauvaise_sorte;
  if (a->tag != qel_tag_atome) return qel_res_mauvais_type;
  i32 order = 0;
  // The return is ignored because ordre_atome reports qel_res_ok on every path.
  ordre_atome(*a, *b, &order);
  return repond(order, result);
}

// A later call replaces the routine. Passing nullptr makes qel_compare_slot_installe answer null
// again.
void qel_installe_compare_slot(qel_compare_slot_fn fn) { g_compare_slot = fn; }

qel_compare_slot_fn qel_compare_slot_installe() { return g_compare_slot; }
