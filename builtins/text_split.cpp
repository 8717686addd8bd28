// Built-in 1636: a text split into strings.
#include "builtins/text_split.h"

#include <string>
#include <vector>

#include "builtins/text_values.h"
#include "builtins/value_format.h"
#include "engine/values/predefined.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Caractere splits at one byte and keeps empty parts. Blancs splits at spaces and drops empty
// parts. Jetons splits at every non-identifier byte and keeps that byte as a part.
enum class Coupe { Caractere, Blancs, Jetons };
// No byte has this code: a separator outside 0..255 splits nowhere.
constexpr i32 kAucunOctet = -1;

bool identificateur(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

void sans_espaces_fin(std::string* s) {
  while (!s->empty() && s->back() == ' ') s->pop_back();
}

// The separator's mode and character; false for a Value of another kind.
bool lit_separateur(const Value* s, Coupe* mode, i32* code) {
  *mode = Coupe::Caractere;
  // A short integer is taken as its low 16 bits, signed. A value outside 0..255 becomes
  // kAucunOctet, so no byte splits the text.
  if (s->tag == qel_tag_entier) {
    *code = static_cast<i16>(s->data);
    if (*code < 0 || *code > 255) *code = kAucunOctet;
    return true;
  }
  if (s->tag == qel_tag_chaine) {
    *code = static_cast<unsigned char>(string_text(*s)[0]);
    return true;
  }
  if (s->tag != qel_tag_atome) return false;
  *code = ' ';
  if (s->data == obj_atom(kObjMots)->data) {
    *mode = Coupe::Blancs;
    return true;
  }
  if (s->data == predef(kFmtIdentificateur)->data) {
    *mode = Coupe::Jetons;
    return true;
  }
  return false;
}

std::vector<std::string> coupe(const char* text, Coupe mode, i32 code) {
  std::vector<std::string> parts;
  std::string part;
  auto ferme = [&] {
    sans_espaces_fin(&part);
    // Trailing spaces are cut first, so a part made only of spaces counts as empty: kept in
    // Caractere mode, dropped in the others. With ',' on "a,b ," the parts are "a", "b" and "".
    if (mode == Coupe::Caractere || !part.empty()) parts.push_back(part);
    part.clear();
  };
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool separe = mode == Coupe::Jetons ? !identificateur(c) : c == code;
    if (!separe) {
      part.push_back(*p);
      continue;
    }
    ferme();
    // In token mode the separating byte itself becomes a part, spaces included, so "x+y" gives
    // "x", "+", "y".
    if (mode == Coupe::Jetons) parts.emplace_back(1, *p);
  }
  // The last part is closed at the end of the text, so Caractere mode always yields at least one
  // part.
  ferme();
  return parts;
}

}  // namespace

qel_res qel_decoupe_texte(qel_mot_contexte ctx, Value* text, Value* separator, Value* parts) {
  Coupe mode = Coupe::Caractere;
  i32 code = 0;
  // The separator is checked before the text, so a bad separator answers wrong-type whatever the
  // text is.
  if (!lit_separateur(qel_arg(separator), &mode, &code)) return qel_res_mauvais_type;
  const char* t = nullptr;
  qel_res r = qel_texte_de_valeur(qel_arg(text), &t);
  if (r != qel_res_ok) return r;
  Value liste = kFreeValue;
  r = qel_liste_de_textes(coupe(t, mode, code), &liste);
  return r == qel_res_ok ? qel_livre_valeur(ctx, &liste, qel_arg(parts)) : r;
}
