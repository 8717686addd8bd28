// Byte-wise text transforms and the list operations on texts.
#include "builtins/text_transforms.h"

#include <string>

#include "builtins/list_builtins.h"
#include "builtins/value_format.h"
#include "engine/text/chartables.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"

namespace {

constexpr unsigned char kCR = '\r', kBlanc = ' ';
constexpr unsigned char kPremierImprimable = 32;
constexpr unsigned char kHaut = 128;
constexpr u32 kLatin1Min = 160, kLatin1Fin = 256;
constexpr char kRemplacement = '.';
constexpr unsigned char kCedille = 231;
constexpr unsigned char kVoyellesBase[] = {224, 232, 236, 242, 249};  // a e i o u
constexpr char kVoyelles[] = "aeiou";
constexpr char kCodesAccent[] = "ABCH";
// Upper bound of the width operation; larger widths answer wrong-type.
constexpr i32 kLargeurMax = 16000;
// NumberFormatAtoms cells of the list operations.
constexpr u32 kCelluleGauche = 3, kCelluleDroite = 4, kCelluleCentre = 5, kCelluleLargeur = 6,
              kCelluleSousChaine = 7, kCelluleCode = 8;
constexpr u32 kDeux = 2, kTrois = 3;
constexpr u32 kBaseHexa = 16;

bool est_predef(const Value& v, u32 k) {
  // Both the Value and the predefined cell must be atoms, so a non-atom with equal data never
  // matches.
  return v.tag == qel_tag_atome && predef(k)->tag == qel_tag_atome && predef(k)->data == v.data;
}
bool est_format(const Value& v, u32 k) {
  const Value* c = qel_format_decimal(k);
  // A null cell from qel_format_decimal matches nothing.
  return c && v.tag == qel_tag_atome && c->tag == qel_tag_atome && c->data == v.data;
}
bool lettre_majuscule(u32 c) { return c >= 'A' && c <= 'Z'; }
bool chiffre(u32 c) { return c >= '0' && c <= '9'; }
bool alnum(u32 c) { return chiffre(c) || lettre_majuscule(c) || (c >= 'a' && c <= 'z'); }

using Transforme = qel_res (*)(const std::string&, std::string*);

qel_res majuscules(const std::string& s, std::string* o) {
  // One output byte is produced per input byte, so the length is kept.
  for (unsigned char c : s) o->push_back(static_cast<char>(qel_majuscule(qel_sans_accent(c))));
  return qel_res_ok;
}

qel_res minuscules(const std::string& s, std::string* o) {
  // A–Z become a–z directly. Other bytes are lowered only when qel_majuscule maps them to an A–Z
  // letter, and are otherwise copied.
  for (unsigned char c : s) {
    const u32 u = qel_majuscule(c);
    if (lettre_majuscule(c))
      o->push_back(static_cast<char>(c + 32));
    else if (lettre_majuscule(u))
      o->push_back(static_cast<char>(u + 32));
    else
      o->push_back(static_cast<char>(c));
  }
  return qel_res_ok;
}

qel_res initiales(const std::string& s, std::string* o) {
  // A word starts at the text's start and after any byte that, once unaccented, is neither letter
  // nor digit. Its first byte is given uppercased.
  bool debut = true;
  for (unsigned char c : s) {
    const u32 m = qel_sans_accent(c), u = qel_majuscule(static_cast<unsigned char>(m));
    if (!chiffre(u) && !lettre_majuscule(u)) {
      o->push_back(static_cast<char>(c));
      debut = true;
    } else if (debut) {
      o->push_back(static_cast<char>(u));
      debut = false;
    } else {
      // Inside a word, letters that unaccent to A–Z are lowered. Other bytes, lowercase ASCII
      // letters among them, keep their original byte.
      o->push_back(static_cast<char>(lettre_majuscule(m) ? m + 32 : c));
    }
  }
  return qel_res_ok;
}

// Decodes one pair: A, B, C or H before a vowel adds 0, 1, 2 or 3 to that vowel's base, so "Be"
// gives 233. K before c gives kCedille, and a leading blank gives the second byte. Any other first
// byte gives itself only when the second is blank.
unsigned char paire_accent(unsigned char c, unsigned char d) {
  if (c == kBlanc) return d;
  for (u32 k = 0; kCodesAccent[k]; ++k)
    if (c == kCodesAccent[k]) {
      for (u32 v = 0; kVoyelles[v]; ++v)
        if (d == kVoyelles[v]) return static_cast<unsigned char>(kVoyellesBase[v] + k);
      return d;
    }
  if (c == 'K') return d == 'c' ? kCedille : d;
  return d == kBlanc ? c : d;
}

qel_res accents(const std::string& s, std::string* o) {
  // Bytes are read in pairs, so the output is half as long, and an odd last byte is dropped.
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    o->push_back(static_cast<char>(
        paire_accent(static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i + 1]))));
  return qel_res_ok;
}

void html_octet(unsigned char c, std::string* o) {
  switch (c) {
    case '<':
      *o += "&lt;";
      return;
    case '>':
      *o += "&gt;";
      return;
    case '&':
      *o += "&amp;";
      return;
    case '"':
      *o += "&quot;";
      return;
    case kCR:
      *o += "<BR>";
      return;
    default:
      break;
  }
  // Bytes from 128 up become numeric references, so 233 gives "&#233;". Control bytes other than
  // CR are dropped.
  if (c >= kHaut)
    *o += "&#" + std::to_string(c) + ";";
  else if (c >= kPremierImprimable)
    o->push_back(static_cast<char>(c));
}

qel_res html(const std::string& s, std::string* o) {
  for (unsigned char c : s) html_octet(c, o);
  return qel_res_ok;
}

qel_res html_sans_controles(const std::string& s, std::string* o) {
  // Trailing CR and LF bytes are cut, then leading bytes below 32, before the same escaping as
  // html.
  size_t fin = s.size();
  while (fin > 0 && (s[fin - 1] == '\r' || s[fin - 1] == '\n')) --fin;
  size_t i = 0;
  while (i < fin && static_cast<unsigned char>(s[i]) < kPremierImprimable) ++i;
  for (; i < fin; ++i) html_octet(static_cast<unsigned char>(s[i]), o);
  return qel_res_ok;
}

// -1 marks a byte that is no hexadecimal digit.
i32 hexa(unsigned char c) {
  if (chiffre(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// URL decoding: small hexadecimal letters count as capitals; a '%' before
// anything but two hexadecimal digits is copied; an escape of the byte 0
// cannot be held by a text and answers 11.
qel_res url(const std::string& s, std::string* o) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      o->push_back(' ');
      continue;
    }
    if (c != '%') {
      o->push_back(c);
      continue;
    }
    // The break ends the whole decode, so the trailing '%' and the single byte that may follow it
    // are both dropped.
    if (i + 2 >= s.size()) break;  // a '%' without two following characters gives nothing
    const i32 a = hexa(static_cast<unsigned char>(s[i + 1])),
              b = hexa(static_cast<unsigned char>(s[i + 2]));
    if (a < 0 || b < 0) {
      o->push_back(c);
      continue;
    }
    // "%41" gives 4*16+1 = 65, and i += 2 then skips the two digits.
    const i32 octet = a * static_cast<i32>(kBaseHexa) + b;
    if (octet == 0) return qel_res_mauvaise_sorte;
    o->push_back(static_cast<char>(octet));
    i += 2;
  }
  return qel_res_ok;
}

qel_res quote(const std::string& s, std::string* o) {
  for (char c : s) {
    // CR becomes <BR>, and a single quote and a backslash are each doubled. Every other byte is
    // copied.
    if (c == '\r')
      *o += "<BR>";
    else if (c == '\'')
      *o += "''";
    else if (c == '\\')
      *o += "\\\\";
    else
      o->push_back(c);
  }
  return qel_res_ok;
}

qel_res retours_ligne(const std::string& s, std::string* o) {
  static constexpr char kBalise[] = "<BR>";
  static constexpr size_t kBaliseLongueur = sizeof(kBalise) - 1;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the exact upper-case "<BR>" is recognised. The index skips its last three bytes because
    // the loop adds one more.
    if (s.compare(i, kBaliseLongueur, kBalise) == 0) {
      o->push_back('\r');
      i += kBaliseLongueur - 1;
    } else {
      o->push_back(s[i]);
    }
  }
  return qel_res_ok;
}

qel_res sans_retours_debut(const std::string& s, std::string* o) {
  // A text of only CR and LF bytes, or an empty one, gives an empty result.
  const size_t i = s.find_first_not_of("\r\n");
  if (i != std::string::npos) *o = s.substr(i);
  return qel_res_ok;
}

qel_res identificateur(const std::string& s, std::string* o) {
  // A leading digit gets a 'b' prefix, and any non-alphanumeric byte becomes '_': "2a-b" gives
  // "b2a_b".
  if (!s.empty() && chiffre(static_cast<unsigned char>(s[0]))) o->push_back('b');
  for (unsigned char c : s) {
    const u32 m = qel_sans_accent(c);
    o->push_back(alnum(m) ? static_cast<char>(m) : '_');
  }
  return qel_res_ok;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// UTF-8 to Latin-1: only 10xxxxxx bytes continue a sequence; a bad byte, a
// cut sequence or a code point outside Latin-1's printable range gives '.',
// never a NUL.
qel_res utf8(const std::string& s, std::string* o) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < kHaut) {
      o->push_back(static_cast<char>(c));
      continue;
    }
    // Lead 110xxxxx expects one continuation, 1110xxxx two and 11110xxx three. Anything else, a
    // stray continuation included, expects none and gives '.'.
    u32 suite = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    // The mask keeps the lead's payload bits: 0x1F for one continuation, 0x0F for two, 0x07 for
    // three.
    u32 point = c & (0x3F >> suite);
    u32 lus = 0;
    // Reading stops at the first non-continuation byte, which is left for the next round.
    while (lus < suite && i < s.size() && continuation(static_cast<unsigned char>(s[i]))) {
      point = (point << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
      ++lus;
    }
    // Only complete two-byte sequences in 160..255 pass: C3 A9 gives 3<<6 | 0x29 = 233.
    const bool latin1 = suite == 1 && lus == 1 && point >= kLatin1Min && point < kLatin1Fin;
    o->push_back(latin1 ? static_cast<char>(point) : kRemplacement);
  }
  return qel_res_ok;
}

struct Entree {
  u32 cellule;
  Transforme f;
};
constexpr Entree kTransformes[] = {{kFmtMajuscules, majuscules},
                                   {kFmtMinuscules, minuscules},
                                   {kFmtAccents, accents},
                                   {kFmtInitiales, initiales},
                                   {kFmtHtml, html},
                                   {kFmtUrl, url},
                                   {kFmtQuote, quote},
                                   {kFmtRetoursLigne, retours_ligne},
                                   {kFmtSansRetoursDebut, sans_retours_debut},
                                   {kFmtHtmlSansControles, html_sans_controles},
                                   {kFmtIdentificateur, identificateur},
                                   {kFmtUtf8, utf8}};

qel_res livre_texte(qel_mot_contexte ctx, const std::string& t, Value* result) {
  // Texts longer than kMaxString answer a memory failure before any string is built.
  if (t.size() > kMaxString) return qel_res_memoire;
  Value tmp = kFreeValue;
  qel_res r = qel_chaine_depuis_octets(ctx, &tmp, static_cast<u32>(t.size()), t.data());
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &tmp, result);
  // The temporary string is released on every path after unification.
  release_value(&tmp);
  return r;
}

qel_res lignes(qel_mot_contexte ctx, const std::string& s, Value* result) {
  Value liste = kFreeValue;
  qel_res r = qel_liste_vide(ctx, &liste);
  size_t i = 0;
  // Lines end at CR or LF, and a CR-LF or LF-CR pair is one break, while two equal bytes are two:
  // "a\r\rb" gives "a", "", "b". A final break adds no empty line, and an empty text gives an
  // empty list.
  while (r == qel_res_ok && i < s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
    Value ligne = kFreeValue;
    r = qel_chaine_depuis_octets(ctx, &ligne, static_cast<u32>(j - i), s.data() + i);
    if (r == qel_res_ok) r = qel_liste_ajoute(&liste, &ligne, 0);
    release_value(&ligne);
    if (j < s.size() && j + 1 < s.size() && s[j + 1] != s[j] &&
        (s[j + 1] == '\r' || s[j + 1] == '\n'))
      ++j;
    i = j + 1;
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &liste, result);
  release_value(&liste);
  return r;
}

qel_res court(const Value* v, i32* out) { return qel_valeur_en_entier(v, out, qel_arrondi_proche); }

Value* element(const Value& liste, u32 i) {
  Value* e = nullptr;
  return deref_value(cell(qel_cellule_element(liste, i)), &e) == qel_res_ok ? e : nullptr;
}

qel_res sous_chaine(qel_mot_contexte ctx, const std::string& s, const Value& f, u32 n,
                    Value* result) {
  // Bounds are inclusive byte indexes, and without a third element the end is the last byte. For
  // "hello", [_, 1, 3] gives "ell" and [_, 1] gives "ello".
  i32 debut = 0, fin = static_cast<i32>(s.size()) - 1;
  qel_res r = court(element(f, 1), &debut);
  if (r == qel_res_ok && n == kTrois) r = court(element(f, 2), &fin);
  if (r != qel_res_ok) return r;
  // Negative bounds answer wrong-type. With an empty text and no end given, fin is -1 and also
  // answers wrong-type.
  if (debut < 0 || fin < 0) return qel_res_mauvais_type;
  // An end past the text stops at its last byte.
  if (fin >= static_cast<i32>(s.size())) fin = static_cast<i32>(s.size()) - 1;
  // A start after the end gives the empty string.
  const std::string t = debut > fin ? std::string() : s.substr(debut, fin - debut + 1);
  return livre_texte(ctx, t, result);
}

qel_res code_octet(qel_mot_contexte ctx, const std::string& s, const Value& f, Value* result) {
  i32 i = 0;
  qel_res r = court(element(f, 1), &i);
  if (r != qel_res_ok) return r;
  // The index must lie inside the text. The byte is unified as an unsigned code 0..255.
  if (i < 0 || i >= static_cast<i32>(s.size())) return qel_res_mauvais_type;
  return qel_unifie_entier(ctx, result, static_cast<unsigned char>(s[i]));
}

qel_res largeur(qel_mot_contexte ctx, const std::string& s, const Value& f, Value* result) {
  i32 w = 0;
  qel_res r = court(element(f, 1), &w);
  if (r != qel_res_ok) return r;
  if (w < 0 || w > kLargeurMax) return qel_res_mauvais_type;
  const Value& a = *element(f, 2);
  const size_t n = static_cast<size_t>(w);
  // A text at least as wide as the width is cut to it, and the alignment atom is not checked in
  // that case.
  if (s.size() >= n) return livre_texte(ctx, s.substr(0, n), result);
  const size_t blancs = n - s.size();
  size_t avant = 0;
  // The gauche cell puts all blanks before the text, centre puts half of them before (rounded
  // down), and droite puts them all after. "ab" at width 5 centred gives " ab  ".
  if (est_format(a, kCelluleGauche))
    avant = blancs;
  else if (est_format(a, kCelluleCentre))
    avant = blancs / 2;
  else if (!est_format(a, kCelluleDroite))
    return qel_res_mauvais_type;
  return livre_texte(ctx, std::string(avant, ' ') + s + std::string(blancs - avant, ' '), result);
}

}  // namespace

bool qel_transforme_texte(qel_mot_contexte ctx, const Value* atome, Value* source, Value* result,
                          qel_res* r) {
  // false leaves *r untouched and means the atom names no transform here. true means *r holds the
  // outcome.
  if (atome->tag != qel_tag_atome) return false;
  const std::string s = string_text(*source);
  const Value* lignes_atome = obj_atom(kObjLignes);
  // The lines atom is checked before the table and yields a list of strings rather than one
  // string.
  if (lignes_atome->tag == qel_tag_atome && lignes_atome->data == atome->data) {
    *r = lignes(ctx, s, result);
    return true;
  }
  const Value* mots = obj_atom(kObjMots);
  if (mots->tag == qel_tag_atome && mots->data == atome->data) {
    *r = qel_res_non_disponible;
    return true;
  }
  for (const Entree& e : kTransformes) {
    // The first table entry whose predefined cell matches is applied, and its string is delivered
    // only when the transform succeeded.
    if (!est_predef(*atome, e.cellule)) continue;
    std::string out;
    *r = e.f(s, &out);
    if (*r == qel_res_ok) *r = livre_texte(ctx, out, result);
    return true;
  }
  return false;
}

qel_res qel_operation_liste_texte(qel_mot_contexte ctx, Value* source, Value* format,
                                  Value* result) {
  u32 n = 0;
  qel_nombre_elements_liste(format, &n);
  Value* tete = n ? element(*format, 0) : nullptr;
  // An empty format has no head and answers wrong-type.
  if (!tete) return qel_res_mauvais_type;
  const std::string s = string_text(*source);
  // The head atom chooses the operation, and the list length must fit it: substring with 2 or 3
  // elements, code with 2, width with 3. Any other shape answers wrong-type.
  if (est_format(*tete, kCelluleSousChaine) && (n == kDeux || n == kTrois))
    return sous_chaine(ctx, s, *format, n, result);
  if (est_format(*tete, kCelluleCode) && n == kDeux) return code_octet(ctx, s, *format, result);
  if (est_format(*tete, kCelluleLargeur) && n == kTrois) return largeur(ctx, s, *format, result);
  return qel_res_mauvais_type;
}
