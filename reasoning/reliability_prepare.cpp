// Built-in 438: a Boolean polynomial of component letters made into the
// numeric module's variable list, per-component lists and main term list.
#include <algorithm>
#include <unordered_map>

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "reasoning/polynomial.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

// The per-component lists in the order they are made.
constexpr ListeComposant kOrdreListes[] = {kLcProbabilite, kLcParam1, kLcParam3, kLcSorte,
                                           kLcParam2,      kLcQinf,   kLcAinf};

struct Preparation {
  const Value* l4;
  const Value* l5;
  // Signed indexes (k + 1, or -(k + 1) for an aliased letter) of each
  // product; products of one letter hold one index.
  std::vector<std::vector<i32>> produits;
  // The components' atoms in order of first appearance, and their indexes.
  std::vector<u32> atomes;
  std::unordered_map<u32, u32> indices;
};

// The signed index of a letter, its component appended to the variable
// list when new.
qel_res indice_variable(const PolynomialTerm& lettre, Preparation& p, i32* out) {
  NumericState* e = numerique_etat();
  if (lettre.nombre) return qel_res_mauvais_type;
  Value atome = val_atome(lettre.data);
  bool alias = false;
  u32 j = 0;
  qel_res r = qel_index_atome_liste(kCtx, p.l4, &j, &atome);
  if (r == qel_res_ok) {
    const Value* l5 = qel_arg(const_cast<Value*>(p.l5));
    u32 n5 = 0;
    r = qel_nombre_elements(l5, &n5);
    if (r != qel_res_ok) return r;
    if (j >= n5) return qel_res_hors_index;
    const Value* remplace = qel_arg(cell(qel_cellule_element(*l5, j)));
    atome = val_atome(remplace->data);
    alias = true;
  } else if (r != qel_res_echec) {
    return r;
  }
  const auto [place, nouveau] =
      p.indices.try_emplace(atome.data, static_cast<u32>(p.atomes.size()));
  const u32 k = place->second;
  if (nouveau) p.atomes.push_back(atome.data);
  if (e->banque == -1) {
    i32 banque = -1;
    if (qel_banque_objet(&atome, &banque) == qel_res_ok) e->banque = banque;
  }
  const i32 indice = static_cast<i32>(k) + 1;
  *out = alias ? -indice : indice;
  return qel_res_ok;
}

qel_res produit(PolynomialRecord* sous, Preparation& p) {
  std::vector<i32> indices;
  qel_res r = qel_res_ok;
  for (i32 i = 0; i < sous->count && r == qel_res_ok; ++i) {
    const PolynomialTerm& f = sous->term(i);
    if (f.kind == kTermeVide || f.kind == kTermeRetire) continue;
    if (f.kind != kTermeAtome) return qel_res_mauvaise_sorte;
    i32 x = 0;
    r = indice_variable(f, p, &x);
    indices.push_back(x);
  }
  p.produits.push_back(indices);
  return r;
}

qel_res parcourt(const Value* poly, Preparation& p) {
  PolynomialRecord* racine = nullptr;
  qel_res r = polynome_curseur(poly, &racine);
  for (i32 i = 0; r == qel_res_ok && i < racine->count; ++i) {
    const PolynomialTerm& t = racine->term(i);
    if (t.kind == kTermeVide || t.kind == kTermeRetire) continue;
    if (t.kind == kTermeCrochet) {
      r = produit(t.sub, p);
    } else if (t.kind == kTermeAtome) {
      i32 x = 0;
      r = indice_variable(t, p, &x);
      p.produits.push_back({x});
    } else {
      r = qel_res_mauvaise_sorte;
    }
  }
  if (racine) polynome_ferme_curseur(poly);
  return r;
}

// The terms: a plain letter of component k gives the literal s at k, an
// aliased one -s. A letter repeated in a product is kept once.
void compile_termes(const Preparation& p, u32 n, i32 s, TermesCreux* t) {
  t->n = n;
  t->debuts.assign(1, 0);
  t->litteraux.clear();
  // Without components the flat form of a term has no byte, and a list of
  // such terms no term: none is kept, so that every reader sees the same
  // list.
  if (n == 0) return;
  std::vector<i32> lits;
  for (const std::vector<i32>& indices : p.produits) {
    lits.clear();
    for (const i32 x : indices) lits.push_back(x * s);
    std::sort(lits.begin(), lits.end(), [](i32 a, i32 b) {
      return rel_composant(a) != rel_composant(b) ? rel_composant(a) < rel_composant(b) : a < b;
    });
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    // A product that asks for a component both up and down holds no
    // state: it is left out (keeping the later letter would add states
    // the polynomial does not have).
    bool vide = false;
    for (size_t j = 1; j < lits.size() && !vide; ++j)
      vide = rel_composant(lits[j]) == rel_composant(lits[j - 1]);
    if (vide) continue;
    t->litteraux.insert(t->litteraux.end(), lits.begin(), lits.end());
    t->ferme();
  }
}

// A list of n free cells: a plain list up to 8000 elements, a large list
// beyond, so that a system of more components can be prepared.
qel_res liste_de(Value* slot, u32 n) {
  return n <= kListGrowMax ? make_list(kCtx, slot, n) : qel_unifie_grande_liste(kCtx, slot, n);
}

// The variable list: the components' atoms in order.
qel_res liste_variables(const Preparation& p) {
  NumericState* e = numerique_etat();
  const u32 n = static_cast<u32>(p.atomes.size());
  qel_res r = liste_de(&e->variables, n);
  for (u32 k = 0; k < n && r == qel_res_ok; ++k) {
    const Value a = val_atome(p.atomes[k]);
    r = copy_into_free(&a, cell(qel_cellule_element(e->variables, k)));
  }
  return r;
}

qel_res listes_composants(u32 n) {
  NumericState* e = numerique_etat();
  for (ListeComposant l : kOrdreListes) {
    const qel_res r = liste_de(&e->composants[l], n);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

}  // namespace

qel_res numerique_prepare_alias(Value* signe, Value* poly, Value* variables, Value* l4, Value* l5) {
  NumericState* e = numerique_etat();
  release_value(&e->variables);
  for (Value& v : e->composants) release_value(&v);
  e->banque = -1;
  libere_calcul_numerique();
  const Value* s = qel_arg(signe);
  if (s->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (s->data == e->atomes[kNaSignePlus].data) {
    e->signe = 1;
  } else if (s->data == e->atomes[kNaSigneMoins].data) {
    e->signe = -1;
  } else {
    return qel_res_mauvais_type;
  }
  const Value *a4 = qel_arg(l4), *a5 = qel_arg(l5);
  if (a4->tag != qel_tag_liste || a5->tag != qel_tag_liste) return qel_res_mauvais_type;
  // The polynomial is read, never rewritten: it stays usable by its own
  // module and by a later preparation.
  Preparation p{a4, a5, {}, {}, {}};
  qel_res r = parcourt(qel_arg(poly), p);
  if (r != qel_res_ok) return r;
  const u32 n = static_cast<u32>(p.atomes.size());
  r = liste_variables(p);
  if (r == qel_res_ok) r = listes_composants(n);
  if (r != qel_res_ok) return r;
  e->n = static_cast<i32>(n);
  r = qel_unifie_ref(kCtx, &e->variables, qel_arg(variables));
  if (r != qel_res_ok) return r;
  TermesCreux t;
  compile_termes(p, n, e->signe, &t);
  r = rel_ecrit_termes_creux(t, &e->principale);
  if (r == qel_res_ok) e->drapeaux = kNumPrepare;
  return r;
}

qel_res numerique_prepare(Value* signe, Value* poly, Value* variables) {
  Value vide = kFreeValue;
  qel_res r = qel_liste_vide(kCtx, &vide);
  if (r == qel_res_ok) r = numerique_prepare_alias(signe, poly, variables, &vide, &vide);
  release_value(&vide);
  return r;
}
