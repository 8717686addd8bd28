// Polynomial printing, list conversions, atom list and substitution, sorting.
#include "reasoning/poly_print.h"

#include <algorithm>
#include <vector>

#include "base/channels.h"
#include "engine/text/print.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "reasoning/poly_expand.h"
#include "reasoning/poly_module.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr u32 kFlagImpression = 0;

// The Value an atom term stands for: its atom, or its number (always in
// number mode, and in atom mode for a term that holds a number).
Value valeur_terme(const PolynomialTerm& t, ModeImpression mode) {
  // Atom mode only changes terms whose nombre flag is off, so a number term prints the same in
  // both modes; the data word is read as a signed 32-bit integer.
  return mode == ModeImpression::Atomes && !t.nombre ? val_atome(t.data)
                                                     : val_long(static_cast<i32>(t.data));
}

// Each kind has its own mark: an empty term prints "#", a bracket recurses through
// polynome_imprime inside "[" and "]", and the two constants print as ET and OU.
void imprime_terme(ModeImpression mode, const PolynomialTerm& t) {
  switch (t.kind) {
    case kTermeVide:
      out_text("#");
      break;
    case kTermeAtome: {
      const Value v = valeur_terme(t, mode);
      qel_affiche_valeur(&v, kFlagImpression);
      break;
    }
    case kTermeCrochet:
      out_text("[");
      polynome_imprime(mode, t.sub);
      out_text("]");
      break;
    // An alias always prints as "@" and its index as a number, whatever the mode.
    case kTermeAlias: {
      out_text("@");
      const Value v = val_long(static_cast<i32>(t.data));
      qel_affiche_valeur(&v, kFlagImpression);
      break;
    }
    case kTermeVrai:
      out_text("ET");
      break;
    case kTermeFaux:
      out_text("OU");
      break;
    // Any kind not handled above, such as kTermeRetire, prints as "?".
    default:
      out_text("?");
  }
}

// Builds in *slot (free) the list of the atoms or numbers of a product.
qel_res liste_facteurs(PolynomialRecord* p, ModeImpression mode, qel_res pas_atome, Value* slot) {
  // The size check comes before make_list, so an oversized bracket allocates nothing.
  if (p->count > kListeMax) return qel_res_memoire;
  qel_res r = make_list(kCtx, slot, static_cast<u32>(p->count));
  for (i32 j = 0; j < p->count && r == qel_res_ok; ++j) {
    const PolynomialTerm& f = p->term(j);
    // The caller picks the error for a non-atom factor: vers_liste passes qel_res_mauvais_type,
    // polynome_developpe_liste passes qel_res_mauvaise_sorte.
    if (f.kind != kTermeAtome) return pas_atome;
    *cell(list_block(*slot)->cells[j]) = valeur_terme(f, mode);
  }
  return r;
}

// The list of lists of the first n terms of p, built into *slot (free).
qel_res liste_de_listes(PolynomialRecord* p, i32 n, ModeImpression mode, qel_res pas_atome,
                        Value* slot) {
  // n must not exceed p->count; callers cap it at kListeMax. For the terms a and [b,c], the result
  // is [[a],[b,c]].
  qel_res r = make_list(kCtx, slot, static_cast<u32>(n));
  for (i32 i = 0; i < n && r == qel_res_ok; ++i) {
    const PolynomialTerm& t = p->term(i);
    Value* e = cell(list_block(*slot)->cells[i]);
    if (t.kind == kTermeAtome) {
      const Value v = valeur_terme(t, mode);
      // A top-level atom becomes a one-element list, so it reads back as an atom term through
      // terme_depuis_element.
      r = qel_liste_1(kCtx, e, &v);
    } else if (t.kind == kTermeCrochet) {
      r = liste_facteurs(t.sub, mode, pas_atome, e);
    } else {
      // An alias, constant or empty term at top level gives qel_res_mauvaise_sorte, whatever
      // pas_atome says.
      r = qel_res_mauvaise_sorte;
    }
  }
  return r;
}

// Unifies out with the list built by fill into a temporary, which is freed.
template <class F>
qel_res unifie_construit(Value* out, F fill) {
  // tmp starts free so that fill can build into it, and it is released in every case, including
  // when fill fails part way.
  Value tmp = kFreeValue;
  qel_res r = fill(&tmp);
  // out is unified only with a fully built list; on a failed fill it is left as it was.
  if (r == qel_res_ok) r = unify(kCtx, &tmp, out);
  release_value(&tmp);
  return r;
}

// The status is unified before the list is built. A polynomial of 8001 terms gives the lists of
// its first 8000 terms and kPolyListeTronquee; 8000 or fewer terms give all of them and
// kPolyDeveloppe.
qel_res vers_liste(Value* handle, Value* list, Value* status, ModeImpression mode) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_de_handle(handle, &p);
  if (r != qel_res_ok) return r;
  const bool coupe = p->count > kListeMax;
  const i32 n = coupe ? kListeMax : p->count;
  r = unify(kCtx, &polynome_atome(coupe ? kPolyListeTronquee : kPolyDeveloppe), status);
  if (r != qel_res_ok) return r;
  return unifie_construit(
      list, [&](Value* tmp) { return liste_de_listes(p, n, mode, qel_res_mauvais_type, tmp); });
}

// The term an element of an input list gives: an atom, or a number.
qel_res terme_depuis_valeur(const Value* v, PolynomialTerm* t) {
  // Only an atom-tagged value is accepted, and its term gets nombre off, so it prints as an atom
  // in atom mode.
  if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
  *t = PolynomialTerm{kTermeAtome, v->data, false, nullptr};
  return qel_res_ok;
}

// The i-th element of a plain list, dereferenced.
qel_res element(const Value* list, u32 i, Value** out) {
  // No bounds check: list must be a list and i must be below its element count.
  return deref_value(cell(list_block(*list)->cells[i]), out);
}

// One element of the input list of polynome_depuis_liste as term t.
qel_res terme_depuis_element(const Value* e, PolynomialRecord* parent, PolynomialTerm* t) {
  // A one-element list such as [a] gives a plain atom term. Any other length, including zero,
  // gives a bracket of that many atom terms, so [] gives an empty bracket.
  u32 k = 0;
  if (e->tag != qel_tag_liste || qel_nombre_elements(e, &k) != qel_res_ok)
    return qel_res_mauvais_type;
  Value* x = nullptr;
  if (k == 1) {
    qel_res r = element(e, 0, &x);
    return r == qel_res_ok ? terme_depuis_valeur(x, t) : r;
  }
  PolynomialRecord* sub = nullptr;
  qel_res r = polynome_alloue(&sub, static_cast<i32>(k));
  for (u32 j = 0; j < k && r == qel_res_ok; ++j) {
    r = element(e, j, &x);
    if (r == qel_res_ok) r = terme_depuis_valeur(x, &sub->term(static_cast<i32>(j)));
  }
  if (r != qel_res_ok) {
    // sub is still null when polynome_alloue refused the size; otherwise it is freed along with
    // the atoms already written.
    if (sub) polynome_supprime(sub);
    return r;
  }
  // A fresh record links to itself, so the bracket's record is pointed at the polynomial that will
  // hold it.
  sub->link = parent;
  *t = PolynomialTerm{kTermeCrochet, 0, false, sub};
  return qel_res_ok;
}

// The index of the first key that stands for the term (the same atom, or an
// integer of the same value for a number term); 0 when absent.
qel_res index_cle(const Value* keys, const PolynomialTerm& t, u32* index) {
  // The scan is linear and stops at the first match, so with a duplicate key only the first
  // occurrence counts.
  u32 n = 0;
  if (keys->tag != qel_tag_liste || qel_nombre_elements(keys, &n) != qel_res_ok)
    return qel_res_mauvais_type;
  for (u32 i = 0; i < n; ++i) {
    Value* k = nullptr;
    const qel_res r = element(keys, i, &k);
    if (r != qel_res_ok) return r;
    const bool entier = k->tag == qel_tag_entier || k->tag == qel_tag_long;
    // The key's kind must match the term's nombre flag: an atom key never matches a number term,
    // even when the data words are equal.
    if (t.nombre ? entier && k->data == t.data : k->tag == qel_tag_atome && k->data == t.data) {
      *index = i;
      return qel_res_ok;
    }
  }
  // When no key matches, the result is qel_res_echec and *index is left untouched.
  return qel_res_echec;
}

// Replaces one atom term by the value of the key it stands for.
qel_res substitue_terme(PolynomialTerm& t, const Value* keys, const Value* values) {
  // Keys and values pair by position. With keys [a,b], values [x] and the term b, the index is 1,
  // which is not below 1, so the result is qel_res_hors_index.
  if (t.kind != kTermeAtome) return qel_res_mauvaise_sorte;
  u32 i = 0;
  qel_res r = index_cle(keys, t, &i);
  if (r != qel_res_ok) return r;
  u32 n = 0;
  if (values->tag != qel_tag_liste || qel_nombre_elements(values, &n) != qel_res_ok)
    return qel_res_mauvais_type;
  if (i >= n) return qel_res_hors_index;
  Value* v = nullptr;
  r = element(values, i, &v);
  if (r != qel_res_ok) return r;
  // Only an atom or an integer can stand in an atom term.
  if (v->tag != qel_tag_atome && v->tag != qel_tag_entier && v->tag != qel_tag_long)
    return qel_res_mauvais_type;
  t.data = v->data;
  // The term stays an atom term, but its nombre flag now follows the new value, so an integer
  // substituted for an atom prints as a number.
  t.nombre = v->tag != qel_tag_atome;
  return qel_res_ok;
}

// Appends to atoms the atom terms of p not listed yet.
qel_res note_atome(const PolynomialTerm& t, std::vector<PolynomialTerm>* atomes) {
  // Entries are equal when both the data word and the nombre flag match; any non-atom term, such
  // as a bracket inside a bracket, stops the listing.
  if (t.kind != kTermeAtome) return qel_res_mauvaise_sorte;
  for (const PolynomialTerm& a : *atomes)
    if (a.data == t.data && a.nombre == t.nombre) return qel_res_ok;
  // At most kListeMax distinct atoms are kept; one more gives qel_res_hors_index.
  if (atomes->size() >= static_cast<size_t>(kListeMax)) return qel_res_hors_index;
  atomes->push_back(t);
  return qel_res_ok;
}

}  // namespace

qel_res polynome_trie(PolynomialRecord* p, TriMode mode) {
  // With fewer than two terms nothing is checked or moved, even in atom mode.
  if (p->count < 2) return qel_res_ok;
  std::vector<PolynomialTerm> termes;
  termes.reserve(static_cast<size_t>(p->count));
  for (i32 i = 0; i < p->count; ++i) {
    const PolynomialTerm& t = p->term(i);
    // Every term is checked before any term is moved, so a failure leaves p unchanged.
    if (mode == TriMode::Atomes && t.kind != kTermeAtome) return qel_res_mauvaise_sorte;
    termes.push_back(t);
  }
  auto cle = [mode](const PolynomialTerm& t) -> i64 {
    if (mode == TriMode::Atomes) return cle_terme(t);
    // For the size mode, the terms [a,b,c], x and [d,e] have keys 3, 1 and 2, and sort to x,
    // [d,e], [a,b,c]; equal keys keep their original order.
    return t.kind == kTermeCrochet ? t.sub->count : 1;
  };
  std::stable_sort(
      termes.begin(), termes.end(),
      [&cle](const PolynomialTerm& a, const PolynomialTerm& b) { return cle(a) < cle(b); });
  // The terms are copied back by value, so each bracket's sub record moves with its term and its
  // ownership does not change.
  for (i32 i = 0; i < p->count; ++i) p->term(i) = termes[static_cast<size_t>(i)];
  return qel_res_ok;
}

void polynome_imprime(ModeImpression mode, PolynomialRecord* p) {
  for (i32 i = 0; i < p->count; ++i) {
    if (i > 0) out_text(",");
    imprime_terme(mode, p->term(i));
  }
}

// Prints "label: [terms]" and a newline; in atom mode, the terms a and [b,c] print as "label:
// [a,[b,c]]".
qel_res polynome_affiche(Value* mode, Value* label, Value* handle) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_de_handle(handle, &p);
  if (r != qel_res_ok) return r;
  TextHolder texte{};
  // The handle is checked first, so a bad handle returns before there is any text to release.
  r = qel_texte_ou_message(label, &texte);
  if (r != qel_res_ok) return r;
  const Value& atomes = polynome_atome(kPolyModeAtomes);
  ModeImpression m = ModeImpression::Nombres;
  // The mode atom selects atom mode, and an unbound mode selects number mode; any other value is
  // refused, after the text is released.
  if (mode->tag == atomes.tag && mode->data == atomes.data) {
    m = ModeImpression::Atomes;
  } else if (!est_libre(*mode)) {
    qel_libere_texte_ou_message(&texte);
    return qel_res_mauvais_type;
  }
  out_text(texte.text);
  out_text(": [");
  polynome_imprime(m, p);
  out_text("]");
  out_newline();
  qel_libere_texte_ou_message(&texte);
  return qel_res_ok;
}

qel_res polynome_vers_liste(Value* handle, Value* list, Value* status) {
  return vers_liste(handle, list, status, ModeImpression::Atomes);
}

// The fourth argument is ignored.
qel_res polynome_vers_liste_nombres(Value* handle, Value* list, Value* status, Value*) {
  return vers_liste(handle, list, status, ModeImpression::Nombres);
}

// Each element is converted straight into p's term slot. On failure, p is freed along with the
// brackets already built under it.
qel_res polynome_depuis_liste(const Value* list, bool enveloppe, PolynomialRecord** out) {
  u32 n = 0;
  if (list->tag != qel_tag_liste || qel_nombre_elements(list, &n) != qel_res_ok)
    return qel_res_mauvais_type;
  if (n > static_cast<u32>(kListeMax)) return qel_res_memoire;
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_alloue(&p, static_cast<i32>(n));
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) {
    Value* e = nullptr;
    r = element(list, i, &e);
    if (r == qel_res_ok) r = terme_depuis_element(e, p, &p->term(static_cast<i32>(i)));
  }
  PolynomialRecord* racine = nullptr;
  // The wrapping root is allocated only after every element has succeeded.
  if (r == qel_res_ok && enveloppe) r = polynome_alloue(&racine, 1);
  if (r != qel_res_ok) {
    if (p) polynome_supprime(p);
    return r;
  }
  if (enveloppe) {
    p->link = racine;
    racine->term(0) = PolynomialTerm{kTermeCrochet, 0, false, p};
    p = racine;
  }
  *out = p;
  return qel_res_ok;
}

// The input is wrapped so that the whole list is one bracket. The expansion runs on p in place,
// and its result is read back from p.
qel_res polynome_developpe_liste(Value* in, Value* out) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_depuis_liste(in, true, &p);
  if (r != qel_res_ok) return r;
  // Excluded atoms left over from an earlier expansion are cleared, so they cannot affect this
  // one.
  polynome_etat().exclus.clear();
  Value status = kFreeValue;
  r = polynome_developpe(p, nullptr, &status, kSansLimite);
  if (r == qel_res_ok &&
      !(status.tag == qel_tag_atome && status.data == polynome_atome(kPolyDeveloppe).data))
    r = qel_res_mauvaise_sorte;
  // Unlike vers_liste, an oversized result is refused rather than truncated.
  if (r == qel_res_ok && p->count > kListeMax) r = qel_res_memoire;
  if (r == qel_res_ok) {
    r = unifie_construit(out, [&](Value* tmp) {
      return liste_de_listes(p, p->count, ModeImpression::Atomes, qel_res_mauvaise_sorte, tmp);
    });
  }
  // Reached on every path after the build: the limit is put back to none and the record is freed,
  // whatever the result.
  polynome_etat().limite = kSansLimite;
  polynome_supprime(p);
  return r;
}

qel_res polynome_trie_taille(Value* handle) {
  PolynomialRecord* p = nullptr;
  const qel_res r = polynome_de_handle(handle, &p);
  return r == qel_res_ok ? polynome_trie(p, TriMode::Taille) : r;
}

// Searches the top level and one level of brackets, keeping atoms in order of first appearance:
// the terms a, [b,a], c give [a,b,c].
qel_res polynome_liste_atomes(Value* handle, Value* out) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_de_handle(handle, &p);
  if (r != qel_res_ok) return r;
  std::vector<PolynomialTerm> atomes;
  for (i32 i = 0; i < p->count && r == qel_res_ok; ++i) {
    const PolynomialTerm& t = p->term(i);
    if (t.kind == kTermeCrochet) {
      for (i32 j = 0; j < t.sub->count && r == qel_res_ok; ++j)
        r = note_atome(t.sub->term(j), &atomes);
    } else {
      r = note_atome(t, &atomes);
    }
  }
  if (r != qel_res_ok) return r;
  return unifie_construit(out, [&](Value* tmp) {
    qel_res res = make_list(kCtx, tmp, static_cast<u32>(atomes.size()));
    for (size_t i = 0; i < atomes.size() && res == qel_res_ok; ++i)
      *cell(list_block(*tmp)->cells[i]) = valeur_terme(atomes[i], ModeImpression::Atomes);
    return res;
  });
}

// Stops at the first failing term, and the terms already replaced stay replaced.
qel_res polynome_substitue_atomes(Value* handle, Value* keys, Value* values) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_de_handle(handle, &p);
  if (r != qel_res_ok) return r;
  for (i32 i = 0; i < p->count && r == qel_res_ok; ++i) {
    PolynomialTerm& t = p->term(i);
    if (t.kind == kTermeCrochet) {
      for (i32 j = 0; j < t.sub->count && r == qel_res_ok; ++j)
        r = substitue_terme(t.sub->term(j), keys, values);
    } else {
      r = substitue_terme(t, keys, values);
    }
  }
  return r;
}
