// A small term notation for the built-in tests: atoms, short integers (L: a
// long integer), reals (with a '.' or an exponent), D1.50 decimals,
// "strings", _ free Values, [lists] and f(compounds); and the same notation
// written back from a Value (<...> for a large list, R for a real, @k: for an
// atom of namespace k).
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/tests/support.h"
#include "engine/text/decimal.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"

namespace term_notation {

// Context word passed to each unification and list-building call the reader makes.
inline constexpr qel_mot_contexte kNotationCtx = kCtxInterp;

// A recursive-descent reader over NUL-terminated text; p always points at the next unread
// character, and each read moves it past one whole item.
struct Reader {
  const char* p;

  Value read() {
    blanks();
    Value v = kFreeValue;
    if (*p == '[') {
      ++p;
      fill_list(&v, items(']'));
    } else if (*p == '_') {
      ++p;
    } else if (*p == '"') {
      std::string s;
      // Strings have no escapes: everything up to the next '"' is taken.
      for (++p; *p != '"'; ++p) s += *p;
      ++p;
      EXPECT_EQ(qel_unifie_chaine(kNotationCtx, &v, s.c_str()), qel_res_ok);
    } else if (*p == 'D') {
      decimal(&v);
    } else if (*p == 'L' || *p == '-' || isdigit(static_cast<unsigned char>(*p))) {
      number(&v);
    } else {
      // Anything else is read as a name of letters and digits, becoming a compound when '('
      // follows.
      atom_or_compound(&v);
    }
    return v;
  }

  void blanks() {
    while (*p == ' ') ++p;
  }

  // D1.50 is read as the text "1.50" and converted by qel_decimal_depuis_texte; the temporary
  // string Value is then released.
  void decimal(Value* v) {
    Value texte = kFreeValue;
    std::string s;
    for (++p; *p == '-' || *p == '.' || isdigit(static_cast<unsigned char>(*p)); ++p) s += *p;
    EXPECT_EQ(qel_unifie_chaine(kNotationCtx, &texte, s.c_str()), qel_res_ok);
    EXPECT_EQ(qel_decimal_depuis_texte(kNotationCtx, &texte, v), qel_res_ok);
    release_value(&texte);
  }

  void number(Value* v) {
    const bool as_long = *p == 'L';
    if (as_long) ++p;
    char* end = nullptr;
    const double d = strtod(p, &end);
    // A number counts as real when its text contains '.' or 'e': 3 and L3 are integers, while 3.0
    // and 1e5 are reals, and a leading L makes no difference to a real.
    const bool real =
        std::string(p, static_cast<size_t>(end - p)).find_first_of(".e") != std::string::npos;
    p = end;
    if (real)
      EXPECT_EQ(qel_unifie_reel(kNotationCtx, v, d), qel_res_ok);
    else
      *v = as_long ? val_long(static_cast<i32>(d)) : val_entier(static_cast<i32>(d));
  }

  void atom_or_compound(Value* v) {
    std::string name;
    while (isalnum(static_cast<unsigned char>(*p))) name += *p++;
    EXPECT_EQ(qel_atome_depuis_texte(v, name.c_str()), qel_res_ok);
    if (*p != '(') return;
    ++p;
    // The functor atom is kept before v is reset to free for qel_unifie_terme; the parsed
    // arguments are then copied into the new term's cells.
    Value functor = *v;
    std::vector<Value> args = items(')');
    *v = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kNotationCtx, v, &functor, static_cast<u32>(args.size())),
              qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i) *cell(term_block(*v)->args[i]) = args[i];
  }

  // Reads items until the closing character, skipping blanks and commas between them, then steps
  // past it; "[]" gives no items.
  std::vector<Value> items(char close) {
    std::vector<Value> out;
    blanks();
    while (*p != close) {
      out.push_back(read());
      while (*p == ' ' || *p == ',') ++p;
    }
    ++p;
    return out;
  }

  static void fill_list(Value* v, const std::vector<Value>& xs) {
    EXPECT_EQ(make_list(kNotationCtx, v, static_cast<u32>(xs.size())), qel_res_ok);
    for (size_t i = 0; i < xs.size(); ++i) *cell(list_block(*v)->cells[i]) = xs[i];
  }
};

// The Value of a text of the notation.
inline Value lit(const char* text) { return Reader{text}.read(); }

// The notation of a Value.
inline std::string show(const Value& v) {
  // Each tag has its own form; reals print with %.17g, which gives enough digits to tell any two
  // doubles apart.
  switch (v.tag) {
    case qel_tag_libre:
      return "_";
    case qel_tag_entier:
      return std::to_string(static_cast<i32>(v.data));
    case qel_tag_long:
      return "L" + std::to_string(static_cast<i32>(v.data));
    case qel_tag_reel: {
      char buf[64];
      snprintf(buf, sizeof buf, "%.17g", *at<double>(v.data));
      return std::string("R") + buf;
    }
    case qel_tag_decimal: {
      char buf[kTexteDecimalMax];
      qel_texte_decimal(&v, buf);
      return std::string("D") + buf;
    }
    case qel_tag_atome: {
      i32 kind = 0;
      qel_espace_atome(&v, &kind);
      // Atoms of namespace 0 print bare; the rest print as @k:name.
      return (kind ? "@" + std::to_string(kind) + ":" : std::string()) + atom_name(v.data);
    }
    case qel_tag_chaine:
      return std::string("\"") + string_text(v) + "\"";
    case qel_tag_terme: {
      std::string out = std::string(atom_name(term_block(v)->functor)) + "(";
      for (u32 i = 0; i < term_block(v)->arity; ++i)
        out += (i ? ", " : "") + show(*cell(term_block(v)->args[i]));
      return out + ")";
    }
    case qel_tag_liste:
    // Both list kinds are walked by element index; a small list prints in brackets, a large one in
    // angle brackets.
    case qel_tag_grande_liste: {
      u32 n = 0;
      qel_nombre_elements_liste(&v, &n);
      std::string out = v.tag == qel_tag_liste ? "[" : "<";
      for (u32 i = 0; i < n; ++i) out += (i ? ", " : "") + show(*cell(qel_cellule_element(v, i)));
      return out + (v.tag == qel_tag_liste ? "]" : ">");
    }
    default:
      // Any other tag prints as "?".
      return "?";
  }
}

}  // namespace term_notation
