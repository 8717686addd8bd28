// Label pictures over label tables, N pictures, the label-table bank and the
// picture builder.
#include "builtins/labels.h"

#include <cstring>

#include "builtins/value_format.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/text/pictures.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/member_search.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// The object atom of the picture kind D.
constexpr u32 kObjSorteD = 198;
// Category and number of the message whose text qel_ecrit_libelle appends when no entry of the
// table answers; the message is expanded with a free value.
constexpr i32 kCategorieTextes = 10;
constexpr i32 kMessageSansLibelle = 1100;
// An entry that is a list of this many elements, the first a number, is a threshold carrying its
// own label in the second element.
constexpr u32 kPaire = 2;
// N picture positions.
constexpr size_t kImageNMin = 8;
// Indexes into the N picture text. Index 0 is its letter, and the unit text runs from kPosUnite to
// the end, so kImageNMin is the shortest picture that has every position.
constexpr u32 kPosSigne = 1, kPosFraction = 2, kPosPoint = 3, kPosGroupes = 4, kPosSeparateur = 5,
              kPosOrdre = 6, kPosEspace = 7, kPosUnite = 8;
// A fraction position character c with kFractionBase <= c <= kFractionMax rounds the fraction to c
// - kFractionBase digits, 0 to 26; '-' keeps the fraction digits as given.
constexpr char kFractionBase = 64;
constexpr char kFractionMax = 90;
// Digits per group when the integer part is grouped.
constexpr size_t kGroupe = 3;
// Description of an F picture: nine elements.
constexpr u32 kDescription = 9;
// Indexes of the nine description elements, in the order liste_description builds them and
// construit_f reads them.
enum : u32 { dAuto, dOptEnt, dReqEnt, dOptFrac, dReqFrac, dExp, dMaj, dFixe, dValExp };

bool est_texte(const Value& v) { return v.tag == qel_tag_chaine || v.tag == qel_tag_atome; }
bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}
// False when c is null, so a missing format or object atom never matches.
bool meme_atome(const Value& v, const Value* c) {
  return c && v.tag == qel_tag_atome && c->tag == qel_tag_atome && v.data == c->data;
}

// The element at i with references followed; nullptr when following fails.
Value* element(const Value& liste, u32 i) {
  Value* e = nullptr;
  return deref_value(cell(qel_cellule_element(liste, i)), &e) == qel_res_ok ? e : nullptr;
}

// Appends to *out and never replaces it. Any kind other than a string or an atom gives
// qel_res_mauvais_type and leaves *out as it was.
qel_res texte_valeur(const Value* v, std::string* out) {
  const char* t = nullptr;
  if (v->tag == qel_tag_chaine)
    t = string_text(*v);
  else if (v->tag != qel_tag_atome || qel_nom_atome(v, &t) != qel_res_ok)
    return qel_res_mauvais_type;
  *out += t;
  return qel_res_ok;
}

// Finds the label table named nom in the label-table bank: 1 and *table.
qel_res cherche_table(const char* nom, Value* table) {
  // All three format cells must exist; a missing one gives qel_res_echec, which the caller treats
  // as no table of that name.
  Value* modele = qel_format_decimal(kFormatModeleLibelles);
  Value* slot = qel_format_decimal(kFormatNomTable);
  Value* banque = qel_format_decimal(kFormatBanqueLibelles);
  if (!modele || !slot || !banque) return qel_res_echec;
  Value bank = *banque;
  Value nom_v = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &nom_v, nom);
  if (r == qel_res_ok)
    r = qel_cherche_instance_par_slot(kCtxEngine, modele, &bank, slot, &nom_v, table);
  release_value(&nom_v);
  // The name is first tried as a string. Only when no instance matches (qel_res_echec) and the
  // name fits an atom is it tried again as an atom. Any other error, or a name longer than
  // kMaxAtomName, is returned as it stands.
  if (r != qel_res_echec || strlen(nom) > kMaxAtomName) return r;
  r = qel_atome_depuis_texte(&nom_v, nom);
  return r == qel_res_ok
             ? qel_cherche_instance_par_slot(kCtxEngine, modele, &bank, slot, &nom_v, table)
             : r;
}

// Walks the entries; *reponse gets the answering entry (nullptr for none).
qel_res parcourt(const Value& entrees, double v, Value** reponse, bool* paire) {
  // n stays 0 when the count cannot be read, and then no entry answers.
  u32 n = 0;
  qel_nombre_elements_liste(&entrees, &n);
  Value* tenu = nullptr;
  *paire = false;
  for (u32 i = 0; i < n; ++i) {
    Value* e = element(entrees, i);
    if (!e) return qel_res_mauvaise_sorte;
    // A text entry becomes the held label, replacing any earlier one.
    if (est_texte(*e)) {
      tenu = e;
      continue;
    }
    u32 k = 0;
    const bool est_paire = e->tag == qel_tag_liste &&
                           qel_nombre_elements_liste(e, &k) == qel_res_ok && k == kPaire &&
                           element(*e, 0) && est_nombre(*element(*e, 0));
    double seuil = 0;
    if (!est_nombre(*e) && !est_paire) {
      // An entry that is neither text, a number nor a pair is skipped, unless it is the last
      // entry, which makes the walk fail with qel_res_mauvais_type.
      if (i + 1 == n) return qel_res_mauvais_type;
      continue;
    }
    qel_valeur_en_reel(est_paire ? element(*e, 0) : e, &seuil);
    // The first threshold above v ends the walk, and the label held then answers. Example: entries
    // "low", 10, "mid", 20, "high" with v = 15: "low" is held, 10 drops it, "mid" is held, and 20
    // stops the walk, so "mid" answers; v = 5 gives "low" and v = 25 gives "high".
    if (seuil > v) break;
    // A threshold at or below v drops the held label: only text after it can answer.
    tenu = nullptr;
    // A pair whose threshold equals v answers at once with its second element, whatever its kind;
    // *paire lets the caller tell this answer from a held label.
    if (est_paire && seuil == v) {
      *reponse = element(*e, 1);
      *paire = true;
      return qel_res_ok;
    }
  }
  *reponse = tenu;
  return qel_res_ok;
}

void groupe(std::string* entier, char sep) {
  std::string g;
  const size_t n = entier->size();
  for (size_t i = 0; i < n; ++i) {
    // A separator goes before each digit, except the first, whose count of digits left (itself
    // included) is a multiple of kGroupe: "1234567" with ',' gives "1,234,567".
    if (i > 0 && (n - i) % kGroupe == 0) g.push_back(sep);
    g.push_back((*entier)[i]);
  }
  *entier = g;
}

// True for the empty string as well.
bool tout_zero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

qel_res compte(const Value* v, i32* out) {
  // Counts are rounded to the nearest integer and may not be negative (qel_res_hors_limite).
  qel_res r = qel_valeur_en_entier(v, out, qel_arrondi_proche);
  if (r == qel_res_ok && *out < 0) return qel_res_hors_limite;
  return r;
}

qel_res construit_f(const Value* description, std::string* image) {
  u32 n = 0;
  if (description->tag != qel_tag_liste ||
      qel_nombre_elements_liste(description, &n) != qel_res_ok || n != kDescription)
    return qel_res_mauvais_type;
  Value* e[kDescription];
  for (u32 i = 0; i < kDescription; ++i)
    if (!(e[i] = element(*description, i))) return qel_res_mauvaise_sorte;
  const Value* oui = obj_atom(kObjMarqueOui);
  const Value* non = obj_atom(kObjMarqueNon);
  image->assign(1, 'F');
  // Any value of the automatic element other than the no atom gives just "F", and the counts are
  // then not read.
  if (!meme_atome(*e[dAuto], non)) return qel_res_ok;
  i32 c[kDescription] = {};
  for (u32 i : {dOptEnt, dReqEnt, dOptFrac, dReqFrac}) {
    qel_res r = compte(e[i], &c[i]);
    if (r != qel_res_ok) return r;
  }
  // The exponent value may be negative, so it does not go through compte.
  qel_res r = qel_valeur_en_entier(e[dValExp], &c[dValExp], qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  // Summed in 64 bits, so four large counts cannot wrap before the comparison.
  if (static_cast<uint64_t>(c[dOptEnt]) + c[dReqEnt] + c[dOptFrac] + c[dReqFrac] > kMaxString)
    return qel_res_trop_long;
  *image += c[dOptEnt] + c[dReqEnt] == 0
                ? std::string("#")
                : std::string(c[dOptEnt], '#') + std::string(c[dReqEnt], '0');
  // Required fraction zeros come before optional ones. Example: counts 2, 1, 1, 2 (optional and
  // required integer, optional and required fraction), exponent yes, capital not yes, fixed yes
  // and value 3 give "F##0.00#e3". With no integer counts the integer part is a single "#".
  if (c[dOptFrac] || c[dReqFrac])
    *image += "." + std::string(c[dReqFrac], '0') + std::string(c[dOptFrac], '#');
  // Only the yes atom adds an exponent. Then a fixed element equal to the no atom writes "##", and
  // any other value writes the exponent value in decimal.
  if (meme_atome(*e[dExp], oui)) {
    image->push_back(meme_atome(*e[dMaj], oui) ? 'E' : 'e');
    *image += meme_atome(*e[dFixe], non) ? std::string("##") : std::to_string(c[dValExp]);
  }
  return qel_res_ok;
}

qel_res construit(Value* image, Value* sorte, Value* description) {
  std::string texte;
  qel_res r = qel_res_mauvais_type;
  // The F kind builds its picture from the nine-element description. The D, H and E kinds put
  // their letter before the description's text (a string or an atom's name). Any other kind atom
  // is qel_res_mauvais_type.
  if (meme_atome(*sorte, qel_format_decimal(kFormatSorteF))) {
    r = construit_f(description, &texte);
  } else {
    const char lettre = meme_atome(*sorte, obj_atom(kObjSorteD))                ? 'D'
                        : meme_atome(*sorte, qel_format_decimal(kFormatSorteH)) ? 'H'
                        : meme_atome(*sorte, qel_format_decimal(kFormatSorteE)) ? 'E'
                                                                                : 0;
    if (!lettre) return qel_res_mauvais_type;
    texte.push_back(lettre);
    r = texte_valeur(description, &texte);
  }
  if (r != qel_res_ok) return r;
  if (texte.size() > kMaxString) return qel_res_trop_long;
  return qel_unifie_chaine(kCtxEngine, image, texte.c_str());
}

qel_res liste_description(const ParsedPicture* p, Value* out) {
  // With no parsed picture (an empty picture text), the description says automatic (yes) with zero
  // counts. Otherwise automatic is no and the counts come from the parse, with the exponent value
  // taking the sign of its sign character.
  const Value oui = *obj_atom(kObjMarqueOui), non = *obj_atom(kObjMarqueNon);
  Value v[kDescription] = {
      p ? non : oui,
      val_entier(p ? p->int_optional : 0),
      val_entier(p ? p->int_required : 0),
      val_entier(p ? p->frac_optional : 0),
      val_entier(p ? p->frac_required : 0),
      p && p->exp_letter ? oui : non,
      p && p->exp_letter == 'E' ? oui : non,
      p && !p->exp_free ? oui : non,
      val_entier(p ? (p->exp_sign_char == '-' ? -p->exp_value : p->exp_value) : 0)};
  return qel_liste_9(kCtxEngine, out, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]);
}

qel_res decrit(const char* texte, Value* sorte, Value* description) {
  Value s = kFreeValue, d = kFreeValue;
  qel_res r = qel_res_ok;
  // An empty text has c == 0 and takes the F branch without parsing.
  const char c = texte[0];
  if (c == 'D' || c == 'E' || c == 'H') {
    s = c == 'D' ? *obj_atom(kObjSorteD)
                 : *qel_format_decimal(c == 'E' ? kFormatSorteE : kFormatSorteH);
    r = qel_unifie_chaine(kCtxEngine, &d, texte + 1);
  } else {
    s = *qel_format_decimal(kFormatSorteF);
    ParsedPicture p{};
    // The F branch puts an F letter in front of the text and parses it, passing '+' to the parser.
    const std::string image = std::string("F") + texte;
    if (c) qel_analyse_picture(image.c_str(), '+', &p);
    r = liste_description(c ? &p : nullptr, &d);
  }
  // The kind is unified first; a failure there leaves the description argument alone.
  if (r == qel_res_ok) r = qel_unifie_ref(kCtxEngine, &s, sorte);
  if (r == qel_res_ok) r = qel_unifie_ref(kCtxEngine, &d, description);
  release_value(&d);
  return r;
}

}  // namespace

qel_res qel_ecrit_libelle(const char* nom, double valeur, std::string* out) {
  Value table = kFreeValue;
  // qel_res_echec means no table of that name, and the value is then written by the plain F
  // picture.
  qel_res r = cherche_table(nom, &table);
  if (r == qel_res_echec) {
    Value reel = kFreeValue;
    r = qel_unifie_reel(kCtxEngine, &reel, valeur);
    if (r == qel_res_ok) r = qel_ecrit_par_format(&reel, "F", out);
    release_value(&reel);
    return r;
  }
  if (r != qel_res_ok) return r;
  // The entry list is a method slot of the model: it is read through its
  // method, not as a declared slot.
  Value entrees = kFreeValue;
  Value resultat = kFreeValue;
  // The entries are read by sending the read selector for the entries slot to the table; the
  // method's result Value is released unused.
  r = send_message(kCtxEngine, &table, qel_format_decimal(kFormatEntrees), obj_atom(kObjSelLire),
                   &entrees, &resultat);
  release_value(&resultat);
  Value* reponse = nullptr;
  bool paire = false;
  // An entries value that is not a plain list leaves r at 1 with no answer, so the no-label
  // message is written.
  if (r == qel_res_ok && entrees.tag == qel_tag_liste)
    r = parcourt(entrees, valeur, &reponse, &paire);
  if (r == qel_res_ok && reponse) {
    r = texte_valeur(reponse, out);
    // A pair's label keeps its own error code; a held label's failure becomes
    // qel_res_mauvaise_sorte.
    if (r != qel_res_ok && !paire) r = qel_res_mauvaise_sorte;
  } else if (r == qel_res_ok || r == qel_res_echec) {
    // No answering entry, or a failed read of the entries (qel_res_echec), appends the text of
    // message 10/1100 and succeeds; other errors from the walk are returned.
    char buf[kMessageBuffer + 2];
    const Value libre = kFreeValue;
    qel_message_text_with_value(kCategorieTextes, kMessageSansLibelle, &libre, buf);
    *out += buf;
    r = qel_res_ok;
  }
  release_value(&entrees);
  return r;
}

qel_res qel_ecrit_image_n(const char* entier, const char* fraction, const char* image, char signe,
                          std::string* out) {
  // A picture shorter than its eight positions is refused: nothing is read
  // past its end.
  if (strlen(image) < kImageNMin) return qel_res_echec;
  // Both digit strings must leave room in their kChiffresMax buffers, so the strcpy calls stay
  // inside them.
  if (strlen(entier) >= kChiffresMax - 1 || strlen(fraction) >= kChiffresMax - 1)
    return qel_res_trop_long;
  char ent[kChiffresMax], frac[kChiffresMax];
  strcpy(ent, entier);
  strcpy(frac, fraction);
  const char f = image[kPosFraction];
  if (f >= kFractionBase && f <= kFractionMax)
    qel_arrondit_fraction(ent, frac, f - kFractionBase);
  else if (f != '-')
    return qel_res_echec;
  std::string e = ent, q;
  // '+' groups the integer digits with the character at kPosSeparateur, '-' leaves them as they
  // are, and anything else fails.
  const char g = image[kPosGroupes];
  if (g == '+')
    groupe(&e, image[kPosSeparateur]);
  else if (g != '-')
    return qel_res_echec;
  // The unit is the rest of the picture from kPosUnite. The space position is read only when a
  // unit is present: ' ' puts a space between unit and number, '-' drops the unit, and '+' joins
  // them with no space.
  std::string unite = image + kPosUnite, espace;
  if (!unite.empty()) {
    const char s = image[kPosEspace];
    if (s == ' ')
      espace = " ";
    else if (s == '-')
      unite.clear();
    else if (s != '+')
      return qel_res_echec;
  }
  q = e;
  // The point character is written only when fraction digits remain.
  if (frac[0]) q += std::string(1, image[kPosPoint]) + frac;
  // A negative number rounded to zero shows no sign, as F pictures do.
  const bool negatif = signe == '-' && !(tout_zero(ent) && tout_zero(frac));
  std::string m;
  bool parentheses = false;
  // The sign position is read only for a negative result: '-' writes a minus, 'r' wraps the whole
  // text in parentheses, and 'R' writes no mark.
  if (negatif) {
    const char st = image[kPosSigne];
    if (st == '-')
      m = "-";
    else if (st == 'r')
      parentheses = true;
    else if (st != 'R')
      return qel_res_echec;
  }
  std::string texte;
  // The order position picks one of six layouts of minus, number, space and unit. Example: picture
  // "N--.+,0 kg" with digits "1234" and "5" and sign '-' gives "-1,234.5 kg".
  switch (image[kPosOrdre]) {
    case '0':
      texte = m + q + espace + unite;
      break;
    case '1':
      texte = m + unite + espace + q;
      break;
    case '2':
      texte = q + m + espace + unite;
      break;
    case '3':
      texte = q + espace + unite + m;
      break;
    case '4':
      texte = unite + espace + m + q;
      break;
    case '5':
      texte = unite + espace + q + m;
      break;
    default:
      return qel_res_echec;
  }
  *out += parentheses ? "(" + texte + ")" : texte;
  return qel_res_ok;
}

qel_res qel_parametre_format(qel_mot_contexte ctx, Value* banque) {
  Value* cellule = qel_format_decimal(kFormatBanqueLibelles);
  if (!cellule) return qel_res_echec;
  // A free argument is unified with the current bank setting; a bound integer replaces it, and the
  // old value is released first.
  if (est_libre(*banque)) return qel_unifie_ref(ctx, cellule, banque);
  if (banque->tag != qel_tag_entier) return qel_res_mauvais_type;
  release_value(cellule);
  *cellule = *banque;
  return qel_res_ok;
}

qel_res qel_construit_format(qel_mot_contexte, Value*, Value* image, Value* sorte,
                             Value* description) {
  // The first argument is not used. A free picture is built from kind and description, a string
  // picture is split into them, and any other picture is qel_res_mauvais_type.
  if (est_libre(*image)) return construit(image, sorte, description);
  if (image->tag != qel_tag_chaine) return qel_res_mauvais_type;
  return decrit(string_text(*image), sorte, description);
}
