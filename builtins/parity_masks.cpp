// Parity, list extremes, unique names and bit masks.
#include "builtins/parity_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/vocab.h"
#include "engine/text/arith.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Largest whole real whose parity is taken.
constexpr double kReelPariteMax = 1e14;
constexpr u32 kBitsMasque = 32;
// Flags written for a free A2.
constexpr i32 kCompteDefaut = 31;

bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

bool est_predef(const Value& v, u32 k) {
  return v.tag == qel_tag_atome && predef(k)->tag == qel_tag_atome && predef(k)->data == v.data;
}

// The parity of a decimal: 1 and *impair, or 0 for a nonzero fraction digit.
// Scale digits missing from the digit text are leading zeros: 0.00 is the
// digit 0 at scale 2, an even zero.
qel_res parite_decimal(const Value* v, bool* impair) {
  DecimalView d{};
  qel_vue_decimal(v, &d);
  const u32 echelle = d.scale > 0 ? static_cast<u32>(d.scale) : 0;
  const u32 fraction = std::min(echelle, d.count);
  for (u32 i = d.count - fraction; i < d.count; ++i)
    if (d.digits[i] != '0') return qel_res_echec;
  const u32 entiers = d.count - fraction;
  *impair = entiers > 0 && ((d.digits[entiers - 1] - '0') & 1);
  return qel_res_ok;
}

qel_res parite_reel(double x, bool* impair) {
  if (!(std::fabs(x) <= kReelPariteMax) || x != std::ceil(x)) return qel_res_echec;
  *impair = x != 2 * std::ceil(x / 2);
  return qel_res_ok;
}

// The text of a string or an atom's name; nullptr for other Values.
const char* texte_nom(const Value& v) {
  if (v.tag == qel_tag_chaine) return string_text(v);
  if (v.tag == qel_tag_atome) return atom_name(v.data);
  return nullptr;
}

// Is a string or atom of that text in the list? Other elements never match.
qel_res texte_present(const Value* liste, const char* texte, bool* present) {
  ListIterator it{};
  qel_res r = open_list_iterator(liste, &it);
  if (r != qel_res_ok) return r;
  *present = false;
  for (Value* e = qel_iterateur_element(&it); e && !*present;
       e = qel_iterateur_suivant(&it) == qel_res_ok ? qel_iterateur_element(&it) : nullptr) {
    Value* v = nullptr;
    r = deref_value(e, &v);
    if (r != qel_res_ok) return r;
    const char* t = texte_nom(*v);
    *present = t && strcmp(t, texte) == 0;
  }
  return qel_res_ok;
}

// The base of a unique name: the text without its trailing digits, unless
// it is made only of digits.
std::string base_nom(const char* texte) {
  size_t n = strlen(texte);
  while (n > 0 && texte[n - 1] >= '0' && texte[n - 1] <= '9') --n;
  return n == 0 ? std::string(texte) : std::string(texte, n);
}

// A new list of copies of the given Values unified with dst.
qel_res liste_de(qel_mot_contexte ctx, const std::vector<Value>& elements, Value* dst) {
  Value tmp = kFreeValue;
  qel_res r = make_list(ctx, &tmp, static_cast<u32>(elements.size()));
  for (size_t i = 0; r == qel_res_ok && i < elements.size(); ++i)
    r = copy_into_free(&elements[i], cell(list_block(tmp)->cells[i]));
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &tmp, dst);
  release_value(&tmp);
  return r;
}

// Mask to list: flags, or the selected elements of the list A2.
qel_res masque_vers_liste(qel_mot_contexte ctx, u32 masque, Value* compte, Value* liste) {
  i32 n = kCompteDefaut;
  const bool choix = compte->tag == qel_tag_liste;
  if (compte->tag == qel_tag_grande_liste) return qel_res_mauvais_type;
  if (choix) {
    n = static_cast<i32>(list_block(*compte)->count);
  } else if (!est_libre(*compte)) {
    const qel_res r = qel_valeur_en_entier(compte, &n, qel_arrondi_proche);
    if (r != qel_res_ok) return r;
  }
  // No plain list holds more: a longer one is refused before it is built.
  if (n > static_cast<i32>(kListGrowMax)) return qel_res_hors_index;
  std::vector<Value> elements;
  for (i32 i = 0; i < n; ++i) {
    const bool pose = (masque >> (static_cast<u32>(i) % kBitsMasque)) & 1u;
    if (!choix) {
      elements.push_back(val_entier(pose ? 1 : 0));
      continue;
    }
    Value* e = nullptr;
    const qel_res r = deref_value(cell(list_block(*compte)->cells[i]), &e);
    if (r != qel_res_ok) return r;
    if (pose) elements.push_back(*e);
  }
  return liste_de(ctx, elements, liste);
}

// The bit of one element of A3: its flag, or its position in the list A2.
qel_res bit_element(qel_mot_contexte ctx, Value* choix, u32 i, Value* e, u32* masque) {
  if (!choix) {
    i32 drapeau = 0;
    const qel_res r = qel_valeur_en_entier(e, &drapeau, qel_arrondi_proche);
    if (r != qel_res_ok) return r;
    if (drapeau != 0) *masque |= 1u << i;
    return qel_res_ok;
  }
  // A free element would be filled from the list instead of looked up.
  if (est_libre(*e)) return qel_res_mauvais_type;
  i32 position = 0;
  const qel_res r = qel_cherche_element_liste(ctx, choix, &position, e);
  if (r == qel_res_echec) return qel_res_mauvais_type;
  if (r != qel_res_ok) return r;
  // A position of 32 or more would shift past the mask's width: it takes
  // the bit of its position mod 32, as the other direction reads it.
  *masque |= 1u << (static_cast<u32>(position) % kBitsMasque);
  return qel_res_ok;
}

// List to mask.
qel_res liste_vers_masque(qel_mot_contexte ctx, Value* masque, Value* compte, Value* liste) {
  if (liste->tag != qel_tag_liste) return qel_res_mauvais_type;
  const u32 n = list_block(*liste)->count;
  Value* choix = compte->tag == qel_tag_liste ? compte : nullptr;
  if (n >= kBitsMasque || (choix && n > list_block(*choix)->count)) return qel_res_mauvais_type;
  u32 m = 0;
  for (u32 i = 0; i < n; ++i) {
    Value* e = nullptr;
    qel_res r = deref_value(cell(list_block(*liste)->cells[i]), &e);
    if (r == qel_res_ok) r = bit_element(ctx, choix, i, e, &m);
    if (r != qel_res_ok) return r;
  }
  return qel_unifie_long(ctx, masque, static_cast<i32>(m));
}

}  // namespace

qel_res qel_parite(qel_mot_contexte ctx, Value* nombre, Value* resultat) {
  bool impair = false;
  qel_res r = qel_res_ok;
  switch (nombre->tag) {
    case qel_tag_entier:
    case qel_tag_long:
      impair = static_cast<i32>(nombre->data) % 2 != 0;
      break;
    case qel_tag_reel:
      r = parite_reel(*at<double>(nombre->data), &impair);
      break;
    case qel_tag_decimal:
      r = parite_decimal(nombre, &impair);
      break;
    case qel_tag_atome:
      if (est_predef(*nombre, kPredefIndefini) || est_predef(*nombre, kPredefPlusInfini) ||
          est_predef(*nombre, kPredefMoinsInfini))
        return qel_res_echec;
      return qel_res_mauvais_type;
    default:
      return qel_res_mauvais_type;
  }
  if (r != qel_res_ok) return r;
  return qel_unifie_ref(ctx, predef(impair ? kPredefImpair : kPredefPair), resultat);
}

qel_res qel_extremum_liste(qel_mot_contexte ctx, u32 code, Value* liste, Value* resultat) {
  ListIterator it{};
  if (open_list_iterator(liste, &it) != qel_res_ok) return qel_res_mauvais_type;
  Value* meilleur = nullptr;
  for (Value* e = qel_iterateur_element(&it); e;
       e = qel_iterateur_suivant(&it) == qel_res_ok ? qel_iterateur_element(&it) : nullptr) {
    Value* v = nullptr;
    qel_res r = deref_value(e, &v);
    if (r != qel_res_ok) return r;
    if (!est_nombre(*v)) return qel_res_mauvais_type;
    if (!meilleur) {
      meilleur = v;
      continue;
    }
    Value rien = kFreeValue;
    r = qel_compare_valeurs(ctx, 0, code, meilleur, v, &rien);
    if (r == qel_res_ok)
      meilleur = v;
    else if (r != qel_res_echec)
      return r;
  }
  if (!meilleur) return qel_res_echec;
  return qel_unifie_ref(ctx, meilleur, resultat);
}

qel_res qel_minimum_liste(qel_mot_contexte ctx, Value* liste, Value* resultat) {
  return qel_extremum_liste(ctx, kExtremumMinimum, liste, resultat);
}

qel_res qel_maximum_liste(qel_mot_contexte ctx, Value* liste, Value* resultat) {
  return qel_extremum_liste(ctx, kExtremumMaximum, liste, resultat);
}

qel_res qel_nom_unique(qel_mot_contexte ctx, Value* nom, Value* noms, Value* resultat) {
  if (noms->tag != qel_tag_liste && noms->tag != qel_tag_grande_liste) return qel_res_mauvais_type;
  const char* texte = texte_nom(*nom);
  bool present = false;
  if (!texte) {
    if (noms->tag != qel_tag_liste || est_libre(*nom)) return qel_res_mauvais_type;
    i32 index = 0;
    const qel_res r = qel_cherche_element_liste(ctx, noms, &index, nom);
    if (r == qel_res_ok) return qel_res_mauvais_type;
    if (r != qel_res_echec) return r;
    return qel_unifie_ref(ctx, nom, resultat);
  }
  qel_res r = texte_present(noms, texte, &present);
  if (r != qel_res_ok) return r;
  if (!present) return qel_unifie_ref(ctx, nom, resultat);
  const std::string base = base_nom(texte);
  std::string candidat;
  for (u32 k = 2; present; ++k) {
    candidat = base + std::to_string(k);
    r = texte_present(noms, candidat.c_str(), &present);
    if (r != qel_res_ok) return r;
  }
  return qel_unifie_chaine(ctx, resultat, candidat.c_str());
}

qel_res qel_masque_liste(qel_mot_contexte ctx, Value* masque, Value* compte, Value* liste) {
  if (est_libre(*masque)) return liste_vers_masque(ctx, masque, compte, liste);
  i32 m = 0;
  const qel_res r = qel_valeur_en_long(masque, &m, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  return masque_vers_liste(ctx, static_cast<u32>(m), compte, liste);
}
