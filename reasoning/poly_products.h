// Products and partial sums of a product expansion: the product list that
// keeps a set of products none of which contains another, the direct and
// cross products, and the conversions to and from polynomials.
#pragma once
#include <vector>

#include "base/value.h"
#include "reasoning/polynomial.h"

// A product: the ordering keys of its atoms (cle_terme), ascending, no key
// twice, and a 64-bit signature of them for quick containment refusals.
struct Produit {
  std::vector<i64> cles;
  u64 signature = 0;
};

// A partial sum: products in the order the product list hands them out.
using SommeProduits = std::vector<Produit>;

// The one-atom product of the key.
Produit produit_atome(i64 cle);
// The product of an atom term, or of a bracket of atoms.
Produit produit_terme(const PolynomialTerm& t);
// The products of an expanded sum (atoms and brackets of atoms).
SommeProduits produits_depuis_somme(PolynomialRecord* somme);
// Whether a's atoms all occur in b.
bool produit_inclus(const Produit& a, const Produit& b);
// Whether a product has more counted factors than the running limit allows.
bool produit_depasse_limite(const Produit& p);

// Multiplies the partial sum by the atom: every product with the atom added,
// over-limit and absorbed ones dropped, newest first. 1 or the poll's 8.
qel_res produits_croise_atome(SommeProduits& partielle, i64 cle);
// Multiplies the partial sum by the expanded sum q: the direct products (a
// term of one contained in a term of the other) first, then the cross
// products of the rest through the product list. 1 or the poll's 8.
qel_res produits_croise_somme(SommeProduits& partielle, SommeProduits q);
// A new polynomial holding one bracket per product, in order.
qel_res produits_vers_polynome(const SommeProduits& somme, PolynomialRecord** out);
