// Value formatting: the dispatch of built-ins 313, 314 and 315, the writers
// by value kind (F, N, E, D and H pictures), the readers by format atom and
// the conversions between number kinds.
#include "builtins/value_format.h"

#include <cmath>
#include <cstring>

#include "builtins/calendar.h"
#include "builtins/date_formats.h"
#include "builtins/labels.h"
#include "builtins/text_transforms.h"
#include "engine/scripts/reader.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/text/numbers.h"
#include "engine/text/pictures.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"

namespace {

// Category and number of the message whose text stands for the undefined value in
// qel_ecrit_valeur_format.
constexpr i32 kCategorieTextes = 10;
constexpr i32 kMessageIndefini = 1200;
constexpr u32 kPointConfigure = 0;
constexpr u32 kFormatListe = 2;  // [format, option]
// Ranges of a short and a long as reals: entier_arrondi gives the rounded number the smallest kind
// whose range holds it.
constexpr double kCourtMin = -32768.0, kCourtMax = 32767.0;
constexpr double kLongMin = -2147483648.0, kLongMax = 2147483647.0;
// Unit factors: inch, foot, mile, ounce, pound and gallon in millimetres,
// kilometres, grams, kilograms and litres. These are the rounded factors of
// the printed conversion tables that rule writers check results against
// (1.609, not the exact 1.609344): the exact definitions would make every
// converted value differ from its table in the last places.
constexpr double kFacteursUnites[] = {25.4, 304.8, 1.609, 28.3495, 0.4536, 3.7842966};

// True only when both the value and the cell are atoms with the same data; a null cell matches
// nothing.
bool est_atome(const Value& v, const Value* cellule) {
  return cellule && v.tag == qel_tag_atome && cellule->tag == qel_tag_atome &&
         cellule->data == v.data;
}
bool est_predef(const Value& v, u32 k) { return est_atome(v, predef(k)); }
bool est_objet(const Value& v, u32 k) { return est_atome(v, obj_atom(k)); }

// The scale of a decimal.
i32 echelle_de(const Value* dec) {
  DecimalAcces a{};
  qel_acces_decimal(dec, &a);
  // A scale byte of kDecimalEchelleBase + 2 gives 2, the count of digits after the point that
  // ecrit_decimal uses.
  return static_cast<i32>(a.scale_byte) - static_cast<i32>(kDecimalEchelleBase);
}

// Moves a Value built in a temporary into the result (unified when bound).
qel_res livre(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  // Unlike qel_livre_valeur, this always unifies, even with a free result, and releases tmp on
  // every outcome.
  qel_res r = qel_unifie_ref(ctx, tmp, dst);
  release_value(tmp);
  return r;
}

qel_res prepare_format(const Value* f, std::string* out) {
  if (est_libre(*f)) {
    *out = "F";
    return qel_res_ok;
  }
  if (f->tag != qel_tag_chaine) return qel_res_echec;
  const char* t = string_text(*f);
  // A string whose first letter is F, D, H or E is kept; any other text gets "F" in front, so
  // "999.99" becomes "F999.99".
  const bool lettre = t[0] == 'F' || t[0] == 'D' || t[0] == 'H' || t[0] == 'E';
  *out = lettre ? t : std::string("F") + t;
  return qel_res_ok;
}

// An F picture over a digit string: the text, or 9 when the picture asks for
// more than the writer's room.
qel_res picture_f(const char* chiffres, i32 p, char signe, double valeur, const char* image,
                  std::string* out) {
  char buf[kImageMax];
  qel_format_number_picture(kPointConfigure, chiffres, valeur, p, image, signe, buf);
  // A text that reaches the buffer's last usable byte counts as too long: 9, and nothing is
  // appended to out.
  if (strlen(buf) >= kImageMax - 1) return qel_res_trop_long;
  *out += buf;
  return qel_res_ok;
}

qel_res ecrit_entier(int64_t n, const char* prepared, std::string* out) {
  // The pictures take the magnitude's digits and the sign apart: -42 gives digits "42" and sign
  // '-'.
  const int64_t m = n < 0 ? -n : n;
  const std::string chiffres = std::to_string(m);
  const char signe = n < 0 ? '-' : '+';
  switch (prepared[0]) {
    case 'D':
    case 'H':
      return qel_format_date_time_long(static_cast<i32>(n), prepared, out);
    case 'E':
      // prepared + 1 skips the kind letter, so the label writer gets the picture alone.
      return qel_ecrit_libelle(prepared + 1, static_cast<double>(n), out);
    case 'F':
      // For a whole number the point stands after the last digit, so the point position is the
      // digit count.
      return picture_f(chiffres.c_str(), static_cast<i32>(chiffres.size()), signe,
                       static_cast<double>(m), prepared, out);
    case 'N':
      return qel_ecrit_image_n(chiffres.c_str(), "", prepared, signe, out);
    default:
      return qel_res_echec;
  }
}

qel_res ecrit_reel(double d, const char* prepared, std::string* out) {
  switch (prepared[0]) {
    case 'D':
    case 'H':
      return qel_format_date_time_reel(d, prepared, out);
    case 'E':
      return qel_ecrit_libelle(prepared + 1, d, out);
    case 'F': {
      char chiffres[kChiffresMax];
      i32 point = 0;
      char signe = '+';
      // The real is spread into digits, a point position and a sign, then shares the F writer with
      // integers.
      qel_chiffres_15(d, chiffres, &point, &signe);
      return picture_f(chiffres, point, signe, d, prepared, out);
    }
    case 'N': {
      char entier[kOsTexteChiffres], fraction[kOsTexteChiffres], signe = '+';
      // A failed split returns its own code and writes nothing.
      qel_res r = os_decoupe_double(d, entier, fraction, &signe);
      return r == qel_res_ok ? qel_ecrit_image_n(entier, fraction, prepared, signe, out) : r;
    }
    default:
      return qel_res_echec;
  }
}

qel_res ecrit_decimal(const Value* v, const char* prepared, std::string* out) {
  DecimalAcces a{};
  qel_acces_decimal(v, &a);
  const i32 echelle = static_cast<i32>(a.scale_byte) - static_cast<i32>(kDecimalEchelleBase);
  const std::string chiffres = a.digits;
  const i32 n = static_cast<i32>(chiffres.size());
  if (prepared[0] == 'E') {
    double d = 0;
    // E pictures work on the decimal's real value, not on its digits.
    qel_decimal_en_reel(v, &d);
    return qel_ecrit_libelle(prepared + 1, d, out);
  }
  // The point stands at digit count minus scale: digits "12345" at scale 2 put it at 3, i.e.
  // 123.45.
  if (prepared[0] == 'F') return picture_f(a.digits, n - echelle, a.sign, 0.0, prepared, out);
  if (prepared[0] != 'N') return qel_res_echec;
  // At scale 2, "12345" splits into "123" and "45"; when the scale is larger than the digit count
  // the fraction is padded with zeros, so "5" at scale 3 gives "0" and "005".
  std::string fraction =
      echelle > n ? std::string(echelle - n, '0') + chiffres : chiffres.substr(n - echelle);
  std::string entier = echelle >= n ? "0" : chiffres.substr(0, n - echelle);
  return qel_ecrit_image_n(entier.c_str(), fraction.c_str(), prepared, a.sign, out);
}

// The whole number of the smallest kind: a real is rounded first, by the
// option's mode (nearest for a free option), then takes the smallest kind
// that holds it; past the long range a decimal at the option's scale.
qel_res entier_arrondi(qel_mot_contexte ctx, Value* source, Value* result, Value* option) {
  // Shorts, longs and decimals are copied unchanged, whatever the option; only a real is rounded.
  if (source->tag == qel_tag_entier || source->tag == qel_tag_decimal ||
      source->tag == qel_tag_long) {
    Value tmp = kFreeValue;
    qel_res r = copy_into_free(source, &tmp);
    return r == qel_res_ok ? livre(ctx, &tmp, result) : r;
  }
  double* d = nullptr;
  if (qel_acces_reel(source, &d) != qel_res_ok) return qel_res_echec;
  const u32 mode = qel_mode_arrondi(option);
  // Nearest is ceil(x - 0.5), so halves go down: 2.5 gives 2, 2.6 gives 3, -2.5 gives -3.
  const double x = mode == qel_arrondi_proche ? std::ceil(*d - 0.5)
                   : mode == qel_arrondi_bas  ? std::floor(*d)
                   : mode == qel_arrondi_haut ? std::ceil(*d)
                                              : std::trunc(*d);
  // 70000.4 rounded to nearest gives 70000: past the short range but within the long one, so a
  // long.
  if (x >= kCourtMin && x <= kCourtMax) return qel_unifie_entier(ctx, result, static_cast<i32>(x));
  if (x >= kLongMin && x <= kLongMax) return qel_unifie_long(ctx, result, static_cast<i32>(x));
  // Past the long range the option gives the decimal's scale. A rounding atom passed as its own
  // option by qel_formate_par_atome is neither free nor an integer, so there 3e9 gives 0.
  if (!est_libre(*option) && option->tag != qel_tag_entier) return qel_res_echec;
  // The number is whole by now: a free option takes scale 0.
  Value entier = kFreeValue, tmp = kFreeValue,
        echelle = est_libre(*option) ? val_entier(0) : *option;
  // The whole number goes through a temporary real Value for the decimal constructor; that
  // temporary is released whether or not the conversion succeeds.
  qel_res r = qel_unifie_reel(ctx, &entier, x);
  if (r == qel_res_ok) r = qel_decimal_depuis_reel(ctx, &entier, &tmp, &echelle);
  release_value(&entier);
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, result);
}

qel_res vers_decimal(qel_mot_contexte ctx, Value* source, Value* result, Value* option) {
  Value tmp = kFreeValue;
  qel_res r = qel_res_echec;
  if (source->tag == qel_tag_decimal) {
    // A decimal with an option that is neither free nor a scale has no
    // result to give: 10 rather than a result left unset.
    if (!est_libre(*option) && option->tag != qel_tag_entier) return qel_res_mauvais_type;
    // A free option or the decimal's own scale needs no rescaling, only a copy.
    const bool meme = est_libre(*option) || static_cast<i32>(option->data) == echelle_de(source);
    r = meme ? copy_into_free(source, &tmp) : qel_decimal_echelle(ctx, source, &tmp, option);
  } else if (source->tag == qel_tag_entier) {
    r = qel_decimal_depuis_entier(ctx, source, &tmp, option);
  } else if (source->tag == qel_tag_long) {
    r = qel_decimal_depuis_long(ctx, source, &tmp, option);
  } else if (source->tag == qel_tag_reel) {
    r = qel_decimal_depuis_reel(ctx, source, &tmp, option);
  }
  // A source of any other kind leaves r at 0, so nothing is converted.
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, result);
}

qel_res convertit_unite(qel_mot_contexte ctx, u32 code, const Value* source, Value* result) {
  double x = 0;
  if (qel_valeur_en_reel(source, &x) != qel_res_ok) return qel_res_mauvais_type;
  // The twelve unit codes go in pairs: code / 2 picks the factor, an even code multiplies and an
  // odd one divides. With code 4, 10 gives 16.09; with code 5 it gives 10 / 1.609.
  const double f = kFacteursUnites[code / 2];
  return qel_unifie_reel(ctx, result, code % 2 == 0 ? x * f : x / f);
}

qel_res vers_nombre(qel_mot_contexte ctx, u32 cellule, Value* source, Value* result,
                    Value* option) {
  i32 n = 0;
  // The option's rounding mode goes to the conversion, and a failing conversion's code is returned
  // as it is.
  qel_res r = cellule == kFmtCourt ? qel_valeur_en_entier(source, &n, qel_mode_arrondi(option))
                                   : qel_valeur_en_long(source, &n, qel_mode_arrondi(option));
  if (r != qel_res_ok) return r;
  return cellule == kFmtCourt ? qel_unifie_entier(ctx, result, n) : qel_unifie_long(ctx, result, n);
}

qel_res lit_normalise(qel_mot_contexte ctx, u32 cellule, const char* texte, Value* value) {
  char entier[kChiffresMax], fraction[kChiffresMax];
  // Only the integer digits are converted below; the fraction digits read into fraction are not
  // used.
  qel_res r = qel_texte_vers_chiffres(ctx, texte, entier, fraction, 1);
  if (r != qel_res_ok) return r;
  i32 v = 0;
  if (cellule == kFmtCourt) {
    r = qel_texte_en_entier(ctx, entier, &v);
    return r == qel_res_ok ? qel_unifie_entier(ctx, value, v) : r;
  }
  r = qel_texte_en_long(ctx, entier, &v);
  return r == qel_res_ok ? qel_unifie_long(ctx, value, v) : r;
}

// The text of a string or an atom's name; nullptr for other kinds.
const char* texte_de(const Value* v) {
  const char* t = nullptr;
  if (v->tag == qel_tag_chaine) return string_text(*v);
  if (v->tag == qel_tag_atome && qel_nom_atome(v, &t) == qel_res_ok) return t;
  return nullptr;
}

// Atom 78: the text interned into a temporary first, then unified, so that a
// bound result is compared and never written over.
qel_res lit_atome(qel_mot_contexte ctx, const char* texte, Value* value) {
  // The length check comes before the copy into nom, the writable buffer that qel_atome_texte
  // takes.
  if (strlen(texte) > kMaxAtomName) return qel_res_trop_long;
  char nom[kAtomNameBuffer];
  strcpy(nom, texte);
  Value tmp = kFreeValue;
  qel_res r = qel_atome_texte(ctx, &tmp, nom);
  return r == qel_res_ok ? livre(ctx, &tmp, value) : r;
}

// The format atom and option of a list format [A, O] ([A] is its own option);
// an empty list names no format: 10.
qel_res atome_et_option(Value* format, Value** atome, Value** option) {
  u32 n = 0;
  qel_nombre_elements_liste(format, &n);
  if (n == 0) return qel_res_mauvais_type;
  qel_res r = deref_value(cell(qel_cellule_element(*format, 0)), atome);
  if (r != qel_res_ok) return r;
  *option = *atome;
  return n >= kFormatListe ? deref_value(cell(qel_cellule_element(*format, 1)), option) : r;
}

// [F, O]: read by F; a decimal is rescaled to O unless O is its own scale.
qel_res lit_liste(qel_mot_contexte ctx, Value* text, Value* format, Value* value) {
  Value* f = nullptr;
  Value* o = nullptr;
  qel_res r = atome_et_option(format, &f, &o);
  if (r != qel_res_ok) return r;
  Value tmp = kFreeValue;
  r = qel_lit_par_atome(ctx, text, f, &tmp);
  const bool meme_echelle =
      o->tag == qel_tag_entier && static_cast<i32>(o->data) == echelle_de(&tmp);
  // Rescaling happens only for a decimal read through a two-element list whose option is not its
  // scale: a decimal read at scale 3 with option 2 is rescaled to 2. A free option fails here (0),
  // and the rescaled decimal goes straight into value.
  if (r == qel_res_ok && tmp.tag == qel_tag_decimal && o != f && !meme_echelle) {
    r = est_libre(*o) ? qel_res_echec : qel_decimal_echelle(ctx, &tmp, value, o);
    release_value(&tmp);
    return r;
  }
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, value);
}

}  // namespace

u32 qel_mode_arrondi(const Value* option) {
  if (est_objet(*option, kObjArrondiBas)) return qel_arrondi_bas;
  if (est_objet(*option, kObjArrondiHaut)) return qel_arrondi_haut;
  if (est_objet(*option, kObjArrondiZero)) return qel_arrondi_zero;
  // Atom 286 and every other value end here, so nearest is the default mode.
  return qel_arrondi_proche;
}

qel_res qel_ecrit_par_format(const Value* v, const char* prepared, std::string* out) {
  double* d = nullptr;
  switch (v->tag) {
    case qel_tag_entier:
    case qel_tag_long:
      // Shorts and longs both reach ecrit_entier through their 32-bit data.
      return ecrit_entier(static_cast<i32>(v->data), prepared, out);
    case qel_tag_reel:
      qel_acces_reel(v, &d);
      return ecrit_reel(*d, prepared, out);
    case qel_tag_decimal:
      return ecrit_decimal(v, prepared, out);
    default:
      return qel_res_echec;
  }
}

qel_res qel_ecrit_valeur_format(qel_mot_contexte ctx, Value* value, Value* format, Value* text) {
  std::string prepared;
  qel_res r = prepare_format(format, &prepared);
  if (r != qel_res_ok) return r;
  // The format is checked before the undefined value, so a bad format gives 0 even then; otherwise
  // the undefined value is written as the message's text, whatever the format.
  if (est_predef(*value, kPredefIndefini)) {
    Value tmp = kFreeValue;
    r = qel_message_value(kCategorieTextes, kMessageIndefini, nullptr, &tmp);
    return r == qel_res_ok ? livre(ctx, &tmp, text) : r;
  }
  std::string out;
  r = qel_ecrit_par_format(value, prepared.c_str(), &out);
  if (r != qel_res_ok) return r;
  // The limit is checked on the finished text: past kTexteEcritMax the result is 9 and text is
  // left as it was.
  if (out.size() > kTexteEcritMax) return qel_res_trop_long;
  return qel_unifie_chaine(ctx, text, out.c_str());
}

qel_res qel_lit_par_atome(qel_mot_contexte ctx, const Value* text, const Value* atome,
                          Value* value) {
  const char* t = texte_de(text);
  if (!t) return qel_res_mauvais_type;
  const Value& a = *atome;
  if (est_predef(a, kFmtDecimal)) {
    // Decimal reading takes a string Value, so the text (or the atom's name) is copied into a
    // temporary string, which is released before the result is handed over.
    Value chaine = kFreeValue, tmp = kFreeValue;
    qel_res r = qel_unifie_chaine(ctx, &chaine, t);
    if (r == qel_res_ok) r = qel_decimal_depuis_texte(ctx, &chaine, &tmp);
    release_value(&chaine);
    if (r != qel_res_ok) {
      release_value(&tmp);
      return r;
    }
    return livre(ctx, &tmp, value);
  }
  if (est_predef(a, kFmtEntier) || est_predef(a, kFmtReel)) {
    // The literal reader's own routine: one reading of numbers.
    Value tmp = kFreeValue;
    // The flag asks the literal reader for a real only when the atom is the real format.
    qel_res r = qel_lit_nombre_litteral(t, est_predef(a, kFmtReel), &tmp);
    if (r != qel_res_ok) {
      release_value(&tmp);
      return r;
    }
    return livre(ctx, &tmp, value);
  }
  if (est_predef(a, kFmtDate)) return qel_lit_date_texte(ctx, t, value);
  if (est_predef(a, kFmtHeure)) return qel_lit_heure_texte(ctx, t, value);
  if (est_predef(a, kFmtCourt) || est_predef(a, kFmtLong))
    return lit_normalise(ctx, est_predef(a, kFmtCourt) ? kFmtCourt : kFmtLong, t, value);
  // Any other atom gives 0.
  return qel_res_echec;
}

qel_res qel_lit_valeur_format(qel_mot_contexte ctx, Value* text, Value* format, Value* value) {
  const char* t = texte_de(text);
  if (!t) return qel_res_mauvais_type;
  // The order matters: a list first, then atom 78, which qel_lit_par_atome does not handle, then
  // any other atom. The text's kind is checked first, so a bad text gives 10 even with a bad
  // format.
  if (format->tag == qel_tag_liste) return lit_liste(ctx, text, format, value);
  if (est_predef(*format, kFmtAtome)) return lit_atome(ctx, t, value);
  if (format->tag == qel_tag_atome) return qel_lit_par_atome(ctx, text, format, value);
  return qel_res_echec;
}

qel_res qel_formate_par_atome(qel_mot_contexte ctx, Value* source, const Value* atome,
                              Value* result, Value* option) {
  const Value& a = *atome;
  // The atoms are tried in a fixed order, and the first one that matches decides the conversion.
  if (est_predef(a, kFmtReel)) {
    double d = 0;
    qel_res r = qel_valeur_en_reel(source, &d);
    return r == qel_res_ok ? qel_unifie_reel(ctx, result, d) : r;
  }
  if (est_predef(a, kFmtCourt)) return vers_nombre(ctx, kFmtCourt, source, result, option);
  if (est_predef(a, kFmtLong)) return vers_nombre(ctx, kFmtLong, source, result, option);
  if (est_predef(a, kFmtDate)) return qel_date_valeur(ctx, source, result);
  if (est_predef(a, kFmtHeure) || est_predef(a, kFmtHeure2))
    return qel_heure_valeur(ctx, source, result);
  if (est_predef(a, kFmtLongueurMois)) return qel_longueur_mois(ctx, source, result);
  if (est_atome(a, qel_format_decimal(kFormatJourSemaine)))
    return qel_jour_semaine_atome(ctx, source, result);
  if (est_predef(a, kFmtEntier)) return entier_arrondi(ctx, source, result, option);
  if (est_predef(a, kFmtDecimal)) return vers_decimal(ctx, source, result, option);
  // A rounding atom (286 to 289) used as the format is passed as its own option, so
  // qel_mode_arrondi reads the mode from it; 286 matches no mode and gives nearest.
  for (u32 k = kObjArrondiProche; k <= kObjArrondiZero; ++k)
    if (est_objet(a, k)) return entier_arrondi(ctx, source, result, const_cast<Value*>(atome));
  // Unit atoms 331 to 342 become codes 0 to 11 for convertit_unite.
  for (u32 k = kObjUnitePremiere; k <= kObjUniteDerniere; ++k)
    if (est_objet(a, k)) return convertit_unite(ctx, k - kObjUnitePremiere, source, result);
  return qel_res_mauvais_type;
}

qel_res qel_format_value(qel_mot_contexte ctx, Value* source, Value* format, Value* result) {
  // A list format on a string always goes to the list text operations, never to reading by [atom,
  // option]. An atom is first offered to the transforms, which answer false and leave r for any
  // other atom; the text is then read.
  if (source->tag == qel_tag_chaine) {
    if (format->tag == qel_tag_liste) return qel_operation_liste_texte(ctx, source, format, result);
    qel_res r = qel_res_echec;
    if (format->tag == qel_tag_atome && qel_transforme_texte(ctx, format, source, result, &r))
      return r;
    return qel_lit_valeur_format(ctx, source, format, result);
  }
  // A free or string format always writes the value as text.
  if (est_libre(*format) || format->tag == qel_tag_chaine)
    return qel_ecrit_valeur_format(ctx, source, format, result);
  if (format->tag == qel_tag_liste) {
    Value* atome = nullptr;
    Value* option = nullptr;
    qel_res r = atome_et_option(format, &atome, &option);
    return r == qel_res_ok ? qel_formate_par_atome(ctx, source, atome, result, option) : r;
  }
  if (format->tag == qel_tag_atome) {
    // A bare atom gets a free option, which is released after the conversion.
    Value option = kFreeValue;
    qel_res r = qel_formate_par_atome(ctx, source, format, result, &option);
    release_value(&option);
    return r;
  }
  return qel_res_mauvais_type;
}
