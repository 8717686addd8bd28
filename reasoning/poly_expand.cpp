// Expansion of polynomials into minimal sums of products: entry, limit,
// constant folding, normalisation, compaction, sums and products.
#include "reasoning/poly_expand.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/qel_assert.h"
#include "reasoning/poly_module.h"
#include "reasoning/poly_print.h"
#include "reasoning/poly_products.h"

namespace {

// Levels up to this size look for repeated atoms by a plain scan.
constexpr i32 kScanSimple = 16;

bool tout_atomes(PolynomialRecord* p) {
  for (i32 i = 0; i < p->count; ++i)
    if (p->term(i).kind != kTermeAtome) return false;
  return true;
}

// Whether the product p holds the atom key.
bool contient(PolynomialRecord* p, i64 cle) {
  for (i32 i = 0; i < p->count; ++i)
    if (cle_terme(p->term(i)) == cle) return true;
  return false;
}

// Whether the sorted factors of x all occur among the sorted factors of y.
bool inclus(PolynomialRecord* x, PolynomialRecord* y) {
  if (x->count > y->count) return false;
  i32 j = 0;
  for (i32 i = 0; i < x->count; ++i) {
    const i64 f = cle_terme(x->term(i));
    while (j < y->count && cle_terme(y->term(j)) < f) ++j;
    if (j == y->count || cle_terme(y->term(j)) != f) return false;
    ++j;
  }
  return true;
}

i32 taille(const PolynomialTerm& t) { return t.kind == kTermeAtome ? 1 : t.sub->count; }

// Absorption of products as sets: an atom is the set of itself, a bracket
// the set of its factors; x absorbs y when x is contained in y. An atom and
// a one-factor bracket of it are the same set.
bool absorbe(const PolynomialTerm& x, const PolynomialTerm& y) {
  if (x.kind == kTermeAtome)
    return y.kind == kTermeAtome ? cle_terme(x) == cle_terme(y) : contient(y.sub, cle_terme(x));
  if (y.kind == kTermeAtome)
    return x.sub->count == 0 || (x.sub->count == 1 && cle_terme(x.sub->term(0)) == cle_terme(y));
  return inclus(x.sub, y.sub);
}

void retire(PolynomialTerm& t) { t.kind = t.kind == kTermeCrochet ? kTermeRetire : kTermeVide; }

// Whether a term of the context is contained in the one-atom product of f.
bool contexte_absorbe(const Contexte& d, const PolynomialTerm& f) {
  for (const PolynomialTerm& x : d)
    if ((x.kind == kTermeAtome || x.kind == kTermeCrochet) && absorbe(x, f)) return true;
  return false;
}

// The context of the sums inside a product: the outer context, then the
// terms of the sum under way (borrowed).
Contexte contexte(const Contexte& c, PolynomialRecord* t) {
  Contexte d = c;
  d.reserve(c.size() + static_cast<size_t>(t->count));
  for (i32 i = 0; i < t->count; ++i) d.push_back(t->term(i));
  return d;
}

// Adds the atom or product t to the new sum s unless over the limit or
// absorbed by the context or by s; t absorbs the terms of s it is contained
// in. An added term is moved: its old slot becomes empty.
qel_res ajoute_produit(const Contexte& c, PolynomialRecord* s, PolynomialTerm& t) {
  if (t.kind != kTermeAtome && t.kind != kTermeCrochet) return qel_res_mauvaise_sorte;
  if (t.kind == kTermeCrochet && polynome_depasse_limite(t.sub)) return qel_res_ok;
  for (const PolynomialTerm& x : c)
    if ((x.kind == kTermeAtome || x.kind == kTermeCrochet) && absorbe(x, t)) return qel_res_ok;
  bool absorbe_t = false;
  bool retires = false;
  const i32 n = taille(t);
  for (i32 j = 0; j < s->count && !absorbe_t; ++j) {
    PolynomialTerm& y = s->term(j);
    if (y.kind != kTermeAtome && y.kind != kTermeCrochet) continue;
    if (absorbe(y, t)) {
      absorbe_t = true;
    } else if (n < taille(y) && absorbe(t, y)) {
      retire(y);
      retires = true;
    }
  }
  qel_res r = qel_res_ok;
  if (!absorbe_t) {
    r = polynome_agrandit(s, s->count + 1);
    if (r == qel_res_ok) {
      s->term(s->count - 1) = t;
      t = PolynomialTerm{};
    }
  }
  if (retires && r == qel_res_ok) r = polynome_compacte(s);
  return r;
}

// The terms of a new sum with their products, absorbing both ways.
struct SommeIndexee {
  std::vector<PolynomialTerm> termes;
  std::vector<Produit> produits;
  std::vector<char> vivants;

  void ajoute(PolynomialTerm& t) {
    if (t.kind == kTermeCrochet && polynome_depasse_limite(t.sub)) return;
    Produit p = produit_terme(t);
    for (size_t j = 0; j < produits.size(); ++j) {
      if (!vivants[j]) continue;
      const Produit& y = produits[j];
      if (y.cles.size() <= p.cles.size() && produit_inclus(y, p)) return;
      if (p.cles.size() < y.cles.size() && produit_inclus(p, y)) vivants[j] = 0;
    }
    termes.push_back(t);
    produits.push_back(std::move(p));
    vivants.push_back(1);
    t = PolynomialTerm{};
  }

  // Writes the terms kept into s (whose old terms are all here) and frees
  // the sub-polynomials of the others, and of those s has no room for.
  qel_res ecrit(PolynomialRecord* s) {
    size_t n = 0;
    for (size_t j = 0; j < termes.size(); ++j) {
      if (vivants[j])
        termes[n++] = termes[j];
      else if (termes[j].kind == kTermeCrochet)
        polynome_supprime(termes[j].sub);
    }
    const qel_res r = polynome_agrandit(s, static_cast<i32>(n));
    const size_t place = r == qel_res_ok ? n : static_cast<size_t>(s->count);
    for (size_t j = 0; j < n; ++j) {
      if (j < place)
        s->term(static_cast<i32>(j)) = termes[j];
      else if (termes[j].kind == kTermeCrochet)
        polynome_supprime(termes[j].sub);
    }
    return r;
  }
};

// Adds the terms of the expanded sum b to the new sum s, as
// ajoute_produit does against an empty context, comparing products by their
// keys and signatures.
qel_res fusionne_somme(PolynomialRecord* s, PolynomialRecord* b) {
  if (b->count == 0) return qel_res_ok;
  if (s->count == 0) {
    polynome_echange(s, b);
    return qel_res_ok;
  }
  SommeIndexee somme;
  for (i32 i = 0; i < s->count; ++i) {
    somme.termes.push_back(s->term(i));
    somme.produits.push_back(produit_terme(s->term(i)));
    somme.vivants.push_back(1);
  }
  qel_res r = qel_res_ok;
  for (i32 i = 0; i < b->count && r == qel_res_ok; ++i) {
    PolynomialTerm& t = b->term(i);
    if (t.kind != kTermeAtome && t.kind != kTermeCrochet) {
      r = qel_res_mauvaise_sorte;
      break;
    }
    somme.ajoute(t);
    r = polynome_poll();
  }
  const qel_res e = somme.ecrit(s);
  return r == qel_res_ok ? e : r;
}

// A reference standing in a sum is read as the one-factor product of it.
qel_res enveloppe_references(PolynomialRecord* p) {
  for (i32 i = 0; i < p->count; ++i) {
    PolynomialTerm& t = p->term(i);
    if (t.kind != kTermeAlias) continue;
    PolynomialRecord* produit = nullptr;
    const qel_res r = polynome_alloue(&produit, 1);
    if (r != qel_res_ok) return r;
    produit->term(0) = t;
    produit->link = p;
    t = PolynomialTerm{kTermeCrochet, 0, false, produit};
  }
  return qel_res_ok;
}

// Puts atoms ahead of brackets and all-atom products ahead of the other
// brackets, so that absorption meets the small terms first.
qel_res ordonne_termes(PolynomialRecord* p) {
  const i32 n = p->count;
  bool second = false;
  bool fini = false;
  for (i32 i = 0; i < n - 1 && !fini; ++i) {
    if (p->term(i).kind != kTermeCrochet) continue;
    i32 pur = -1;
    bool arret = false;
    for (i32 j = i + 1; j < n && !arret; ++j) {
      PolynomialTerm& b = p->term(i);
      PolynomialTerm& u = p->term(j);
      if (u.kind == kTermeAtome) {
        std::swap(b, u);
        arret = true;
      } else if (u.kind == kTermeCrochet) {
        if (pur < 0) pur = tout_atomes(b.sub) ? 1 : 0;
        if (second && pur) {
          arret = true;
        } else if (!pur && tout_atomes(u.sub)) {
          std::swap(b.sub, u.sub);
          arret = second;
          pur = 1;
        }
      } else {
        return qel_res_mauvaise_sorte;
      }
    }
    if (!arret) {
      fini = second;
      second = true;
    }
  }
  return qel_res_ok;
}

// Replaces the content of product t's sub-polynomial by the partial sum.
qel_res ecrit_somme(PolynomialTerm& t, const SommeProduits& somme) {
  PolynomialRecord* s = nullptr;
  qel_res r = produits_vers_polynome(somme, &s);
  if (r != qel_res_ok) return r;
  polynome_echange(t.sub, s);
  polynome_supprime(s);
  return qel_res_ok;
}

// Multiplies the partial sum by the factor f (an atom or an expanded sum).
qel_res multiplie(SommeProduits& partielle, PolynomialTerm& f, const Contexte& d,
                  AliasTable* table) {
  if (f.kind == kTermeAtome) return produits_croise_atome(partielle, cle_terme(f));
  if (f.kind != kTermeCrochet) return qel_res_mauvaise_sorte;
  const qel_res r = polynome_developpe_somme(d, f.sub, table);
  if (r != qel_res_ok) return r;
  return produits_croise_somme(partielle, produits_depuis_somme(f.sub));
}

// The first factor of a product of several: the partial sum it starts, or
// *absorbe when the product is absorbed by the context.
qel_res premier_facteur(PolynomialTerm& f0, const Contexte& d, AliasTable* table,
                        SommeProduits* partielle, bool* absorbe_ctx) {
  if (f0.kind == kTermeAtome) {
    *absorbe_ctx = contexte_absorbe(d, f0);
    if (!*absorbe_ctx) partielle->push_back(produit_atome(cle_terme(f0)));
    f0 = PolynomialTerm{};
    return qel_res_ok;
  }
  if (f0.kind != kTermeCrochet) return qel_res_mauvais_type;
  const qel_res r = polynome_developpe_somme(d, f0.sub, table);
  if (r != qel_res_ok) return r;
  *partielle = produits_depuis_somme(f0.sub);
  return qel_res_ok;
}

// Multiplies out a product of several factors held by t (its old
// sub-polynomial b, already taken off t).
qel_res developpe_plusieurs(PolynomialTerm& t, PolynomialRecord* b, const Contexte& d,
                            AliasTable* table) {
  SommeProduits partielle;
  bool absorbe_ctx = false;
  qel_res r = premier_facteur(b->term(0), d, table, &partielle, &absorbe_ctx);
  for (i32 i = 1; i < b->count && r == qel_res_ok && !absorbe_ctx && !partielle.empty(); ++i) {
    PolynomialTerm& f = b->term(i);
    // A later factor standing alone in the context absorbs the whole
    // product, as a first one does (instead of ending the expansion).
    if (f.kind == kTermeAtome && contexte_absorbe(d, f)) {
      absorbe_ctx = true;
      break;
    }
    r = multiplie(partielle, f, d, table);
    if (r == qel_res_ok) r = polynome_poll();
  }
  if (absorbe_ctx) partielle.clear();
  if (r == qel_res_ok) r = ecrit_somme(t, partielle);
  return r;
}

// Multiplies out the product t (a bracket holding sums or references):
// afterwards t is an atom, or a bracket whose sub-polynomial is the
// product's expanded sum.
qel_res developpe_produit(AliasTable* table, const Contexte& c, PolynomialRecord* s,
                          PolynomialTerm& t) {
  PolynomialRecord* b = t.sub;
  qel_res r = polynome_substitue_alias(b, table);
  if (r != qel_res_ok) return r;
  if (b->count == 0) return qel_res_mauvaise_sorte;
  PolynomialTerm& f = b->term(0);
  if (b->count == 1 && f.kind == kTermeAtome) {
    t = PolynomialTerm{kTermeAtome, f.data, f.nombre, nullptr};
    polynome_supprime(b);
    return qel_res_ok;
  }
  if (b->count == 1 && f.kind != kTermeCrochet) return qel_res_mauvaise_sorte;
  const Contexte d = contexte(c, s);
  if (b->count == 1) {
    t.sub = f.sub;
    f = PolynomialTerm{};
    polynome_supprime(b);
    return polynome_developpe_somme(d, t.sub, table);
  }
  PolynomialRecord* somme = nullptr;
  r = polynome_alloue(&somme, 0);
  if (r != qel_res_ok) return r;
  t.sub = somme;
  r = developpe_plusieurs(t, b, d, table);
  polynome_supprime(b);
  return r;
}

qel_res developpe_terme(const Contexte& c, PolynomialRecord* s, PolynomialTerm& t,
                        AliasTable* table) {
  if (t.kind == kTermeAtome) return ajoute_produit(c, s, t);
  if (t.kind != kTermeCrochet) return qel_res_ok;
  if (t.sub->count == 0 || tout_atomes(t.sub)) return ajoute_produit(c, s, t);
  const qel_res r = developpe_produit(table, c, s, t);
  if (r != qel_res_ok) return r;
  if (t.kind == kTermeAtome) return ajoute_produit(c, s, t);
  return fusionne_somme(s, t.sub);
}

// Replaces every reference to alias k, at any depth, by the constant.
void remplace_reference(PolynomialRecord* p, u32 k, i32 constante) {
  for (i32 i = 0; i < p->count; ++i) {
    PolynomialTerm& t = p->term(i);
    if (t.kind == kTermeAlias && t.data == k) t.kind = constante;
    if (t.kind == kTermeCrochet) remplace_reference(t.sub, k, constante);
  }
}

// The constant alias e stands for, found by folding its product (an empty
// product is the constant true); 0 when it is not constant.
qel_res constante_alias(AliasEntry& e, PolynomialRecord* p) {
  if (p->count > 0) e.constante = 0;
  if (e.constante) return qel_res_ok;
  if (p->count == 0) {
    e.constante = kTermeVrai;
    return qel_res_ok;
  }
  i32 pli = kPliAucun;
  const qel_res r = polynome_plie_constantes(Niveau::Produit, p, &pli);
  if (pli == kPliAbsorbant) e.constante = kTermeFaux;
  if (pli == kPliNeutre) e.constante = kTermeVrai;
  return r;
}

// Folds the constants through the main polynomial and the aliases: each
// alias found constant has its references replaced by its constant, once.
qel_res propage_constantes(PolynomialRecord* main, AliasTable* table, i32* resultat) {
  std::vector<bool> fait(table->entries.size(), false);
  for (;;) {
    qel_res r = polynome_plie_constantes(Niveau::Somme, main, resultat);
    if (r != qel_res_ok || *resultat != kPliAucun) return r;
    size_t k = 0;
    for (; k < table->entries.size(); ++k) {
      AliasEntry& e = table->entries[k];
      PolynomialRecord* p = nullptr;
      if (fait[k] || alias_polynome(e, &p) != qel_res_ok) continue;
      r = constante_alias(e, p);
      if (r != qel_res_ok) return r;
      if (e.constante) break;
    }
    if (k == table->entries.size()) return qel_res_ok;
    fait[k] = true;
    const i32 constante = table->entries[k].constante;
    remplace_reference(main, static_cast<u32>(k), constante);
    for (AliasEntry& e : table->entries) {
      PolynomialRecord* p = nullptr;
      if (alias_polynome(e, &p) == qel_res_ok)
        remplace_reference(p, static_cast<u32>(k), constante);
    }
  }
}

// Folding of one term of a level (step of polynome_plie_constantes).
struct EtatPli {
  bool absorbant_vu = false;
  bool neutre_retire = false;
  int contenu = 0;  // 0 none, 1 only neutral, 2 real
};
constexpr int kContenuNeutre = 1;
constexpr int kContenuReel = 2;

qel_res plie_terme(Niveau niveau, PolynomialTerm& t, EtatPli& e) {
  const i32 absorbant = niveau == Niveau::Somme ? kTermeVrai : kTermeFaux;
  const i32 neutre = niveau == Niveau::Somme ? kTermeFaux : kTermeVrai;
  auto retire_neutre = [&e, &t] {
    t = PolynomialTerm{};
    e.neutre_retire = true;
    if (e.contenu == 0) e.contenu = kContenuNeutre;
  };
  if (t.kind == kTermeAtome || t.kind == kTermeAlias) {
    e.contenu = kContenuReel;
  } else if (t.kind == absorbant) {
    e.absorbant_vu = true;
    e.contenu = kContenuReel;
  } else if (t.kind == neutre) {
    retire_neutre();
  } else if (t.kind == kTermeCrochet) {
    i32 sous = kPliAucun;
    const Niveau autre = niveau == Niveau::Somme ? Niveau::Produit : Niveau::Somme;
    const qel_res r = polynome_plie_constantes(autre, t.sub, &sous);
    if (r != qel_res_ok) return r;
    if (sous == kPliAucun) {
      e.contenu = kContenuReel;
    } else {
      polynome_supprime(t.sub);
      if (sous == kPliAbsorbant) {
        retire_neutre();
      } else {
        t = PolynomialTerm{absorbant, 0, false, nullptr};
        e.absorbant_vu = true;
        e.contenu = kContenuReel;
      }
    }
  }
  return qel_res_ok;
}

}  // namespace

bool polynome_depasse_limite(const PolynomialRecord* p) {
  const PolynomialState& etat = polynome_etat();
  if (etat.limite == kSansLimite) return false;
  auto* q = const_cast<PolynomialRecord*>(p);
  i32 n = 0;
  for (i32 i = 0; i < q->count; ++i) {
    const PolynomialTerm& t = q->term(i);
    if (t.kind == kTermeAtome &&
        std::find(etat.exclus.begin(), etat.exclus.end(), t.data) != etat.exclus.end())
      continue;
    ++n;
  }
  return n > etat.limite;
}

qel_res polynome_compacte(PolynomialRecord* p) {
  i32 garde = 0;
  for (i32 i = 0; i < p->count; ++i) {
    PolynomialTerm t = p->term(i);
    if (t.kind >= kTermeAtome) {
      if (garde != i) p->term(garde) = t;
      ++garde;
    } else if (t.kind == kTermeRetire && t.sub) {
      polynome_supprime(t.sub);
    }
  }
  return garde == p->count ? qel_res_ok : polynome_agrandit(p, garde);
}

qel_res polynome_plie_constantes(Niveau niveau, PolynomialRecord* p, i32* resultat) {
  *resultat = kPliAucun;
  if (p->count == 0) return qel_res_ok;
  EtatPli e;
  for (i32 i = 0; i < p->count; ++i) {
    const qel_res r = plie_terme(niveau, p->term(i), e);
    if (r != qel_res_ok) return r;
  }
  if (e.absorbant_vu || e.contenu == kContenuNeutre) {
    *resultat = e.absorbant_vu ? kPliAbsorbant : kPliNeutre;
    polynome_libere(p);
    return qel_res_ok;
  }
  return e.neutre_retire ? polynome_compacte(p) : qel_res_ok;
}

qel_res polynome_normalise(PolynomialRecord* p) {
  bool marque = false;
  std::unordered_map<i64, i32> vus;
  for (i32 i = 0; i < p->count; ++i) {
    PolynomialTerm& t = p->term(i);
    if (t.kind == kTermeCrochet) {
      // Inside first, so that a bracket left empty by it goes too.
      const qel_res r = polynome_normalise(t.sub);
      if (r != qel_res_ok) return r;
      if (t.sub->count == 0) {
        t.kind = kTermeRetire;
        marque = true;
      }
    } else if (t.kind == kTermeAtome) {
      const i64 cle = cle_terme(t);
      if (p->count <= kScanSimple) {
        for (i32 j = 0; j < i; ++j) {
          PolynomialTerm& u = p->term(j);
          if (u.kind == kTermeAtome && cle_terme(u) == cle) {
            u.kind = kTermeVide;
            marque = true;
            break;
          }
        }
      } else {
        auto [it, nouveau] = vus.emplace(cle, i);
        if (!nouveau) {
          p->term(it->second).kind = kTermeVide;
          it->second = i;
          marque = true;
        }
      }
    } else if (t.kind < kTermeAtome) {
      marque = true;
    }
  }
  if (marque) {
    const qel_res r = polynome_compacte(p);
    if (r != qel_res_ok) return r;
  }
  return tout_atomes(p) ? polynome_trie(p, TriMode::Atomes) : qel_res_ok;
}

qel_res polynome_developpe_somme(const Contexte& c, PolynomialRecord* p, AliasTable* table) {
  qel_res r = enveloppe_references(p);
  if (r == qel_res_ok && p->count > 1) r = ordonne_termes(p);
  if (r != qel_res_ok) return r;
  PolynomialRecord* s = nullptr;
  r = polynome_alloue(&s, 0);
  if (r != qel_res_ok) return r;
  for (i32 i = 0; i < p->count && r == qel_res_ok; ++i) {
    r = developpe_terme(c, s, p->term(i), table);
    if (r == qel_res_ok) r = polynome_poll();
  }
  if (r == qel_res_ok) polynome_echange(p, s);
  polynome_supprime(s);
  return r;
}

qel_res polynome_developpe(PolynomialRecord* root, AliasTable* table, Value* status, i32 limit) {
  PolynomialState& etat = polynome_etat();
  etat.limite = limit == 0 ? 1 : limit;
  root->link = root;
  i32 pli = kPliAucun;
  qel_res r = table ? propage_constantes(root, table, &pli)
                    : polynome_plie_constantes(Niveau::Somme, root, &pli);
  if (r == qel_res_ok && pli == kPliAucun && table) r = polynome_compte_occurrences(root, table);
  if (r == qel_res_ok && pli == kPliAucun) r = polynome_normalise(root);
  if (r == qel_res_ok && pli == kPliAucun && table) {
    for (AliasEntry& e : table->entries) {
      PolynomialRecord* p = nullptr;
      if (alias_polynome(e, &p) == qel_res_ok && r == qel_res_ok) r = polynome_normalise(p);
    }
  }
  if (r != qel_res_ok) return r;
  if (pli == kPliAbsorbant) return unify(kCtxInterp, &polynome_atome(kPolyToujoursVrai), status);
  if (pli == kPliNeutre) return unify(kCtxInterp, &polynome_atome(kPolyToujoursFaux), status);
  r = polynome_developpe_somme(Contexte{}, root, table);
  root->link = root;
  if (r != qel_res_ok) return r;
  return unify(kCtxInterp, &polynome_atome(kPolyDeveloppe), status);
}

namespace {

// The limit argument of 462: free (none), a number, or [limit, excluded atoms].
qel_res lit_limite(Value* limit, i32* out) {
  PolynomialState& etat = polynome_etat();
  *out = kSansLimite;
  if (est_libre(*limit)) return qel_res_ok;
  const Value* nombre = limit;
  if (limit->tag == qel_tag_liste) {
    u32 n = 0;
    qel_nombre_elements(limit, &n);
    constexpr u32 kElementsLimite = 2;
    if (n != kElementsLimite) return qel_res_mauvais_type;
    Value* premier = nullptr;
    Value* second = nullptr;
    qel_res r = deref_value(cell(list_block(*limit)->cells[0]), &premier);
    if (r == qel_res_ok) r = deref_value(cell(list_block(*limit)->cells[1]), &second);
    if (r != qel_res_ok) return r;
    if (second->tag != qel_tag_liste) return qel_res_mauvais_type;
    u32 m = 0;
    qel_nombre_elements(second, &m);
    for (u32 i = 0; i < m; ++i) {
      Value* x = nullptr;
      r = deref_value(cell(list_block(*second)->cells[i]), &x);
      if (r != qel_res_ok) return r;
      etat.exclus.push_back(x->data);
    }
    nombre = premier;
  }
  i32 n = 0;
  const qel_res r = qel_valeur_en_entier(nombre, &n, 0);
  if (r != qel_res_ok) return r;
  // A limit below "none" has no meaning; it is refused as a bad argument.
  if (n < kSansLimite) return qel_res_mauvais_type;
  *out = n;
  return qel_res_ok;
}

}  // namespace

qel_res polynome_developpe_limite(Value* handle, Value* table, Value* limit, Value* status) {
  PolynomialState& etat = polynome_etat();
  etat.exclus.clear();
  i32 n = kSansLimite;
  qel_res r = lit_limite(limit, &n);
  PolynomialRecord* root = nullptr;
  AliasTable* aliases = nullptr;
  if (r == qel_res_ok) r = polynome_de_handle(handle, &root);
  if (r == qel_res_ok && !est_libre(*table)) r = alias_de_handle(table, &aliases);
  if (r == qel_res_ok) r = polynome_developpe(root, aliases, status, n);
  etat.exclus.clear();
  etat.limite = kSansLimite;
  return r;
}
