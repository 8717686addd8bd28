// The product list and the cross products of a product expansion.
#include "reasoning/poly_products.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "reasoning/poly_expand.h"
#include "reasoning/poly_module.h"

namespace {

constexpr u64 kMelange = 0x9E3779B97F4A7C15ull;
constexpr u32 kBitsSignature = 58;  // 64 - 6: the top six bits pick one of 64

u64 bit_signature(i64 cle) {
  return 1ull << ((static_cast<u64>(cle) * kMelange) >> kBitsSignature);
}

void signe(Produit& p) {
  p.signature = 0;
  for (i64 c : p.cles) p.signature |= bit_signature(c);
}

// The union of two products.
Produit reunion(const Produit& a, const Produit& b) {
  Produit n;
  n.cles.reserve(a.cles.size() + b.cles.size());
  std::set_union(a.cles.begin(), a.cles.end(), b.cles.begin(), b.cles.end(),
                 std::back_inserter(n.cles));
  n.signature = a.signature | b.signature;
  return n;
}

Produit avec_atome(const Produit& a, i64 cle) {
  Produit n;
  n.cles.reserve(a.cles.size() + 1);
  auto pos = std::lower_bound(a.cles.begin(), a.cles.end(), cle);
  n.cles.assign(a.cles.begin(), pos);
  if (pos == a.cles.end() || *pos != cle) n.cles.push_back(cle);
  n.cles.insert(n.cles.end(), pos, a.cles.end());
  n.signature = a.signature | bit_signature(cle);
  return n;
}

// A set of products none of which contains another. A product offered is
// dropped when over the limit or contained in a listed one; otherwise the
// listed products that contain it go and it is listed. Handed out newest
// first. Since the listed products never contain one another, the outcome
// depends only on which listed products contain or are contained in the one
// offered, so two indexes find those without scanning the whole list: every
// product is listed under each of its atoms (a product containing the one
// offered is under all of the offered one's atoms, so the rarest one's list
// suffices), and once more under one anchor atom, its rarest when listed (a
// product contained in the one offered has its anchor among the offered
// one's atoms). Lists drop the products gone as they are read.
class ListeProduits {
 public:
  void offre(Produit&& n) {
    if (produit_depasse_limite(n)) return;
    if (n.cles.empty()) {
      offre_vide(std::move(n));
      return;
    }
    if (vide_ || contient_un_inclus(n)) return;
    retire_contenants(n);
    liste(std::move(n));
  }

  SommeProduits sortie() {
    SommeProduits s;
    s.reserve(items_.size() - morts_);
    for (size_t i = items_.size(); i-- > 0;)
      if (vivants_[i]) s.push_back(std::move(items_[i]));
    return s;
  }

 private:
  // A listed product under an atom, with what rules most candidates out.
  struct Entree {
    u64 signature;
    u32 id;
    u32 taille;
  };
  using Index = std::unordered_map<i64, std::vector<Entree>>;

  // The empty product is in every other: it stays alone.
  void offre_vide(Produit&& n) {
    if (vide_) return;
    for (size_t i = 0; i < items_.size(); ++i) tue(static_cast<u32>(i));
    occurrences_.clear();
    ancres_.clear();
    vide_ = true;
    items_.push_back(std::move(n));
    vivants_.push_back(1);
  }

  bool contient_un_inclus(const Produit& n) {
    for (i64 c : n.cles) {
      auto it = ancres_.find(c);
      if (it == ancres_.end()) continue;
      for (const Entree& e : it->second)
        if (vivants_[e.id] && e.taille <= n.cles.size() && (e.signature & ~n.signature) == 0 &&
            produit_inclus(items_[e.id], n))
          return true;
    }
    return false;
  }

  void retire_contenants(const Produit& n) {
    std::vector<Entree>* rare = nullptr;
    for (i64 c : n.cles) {
      auto it = occurrences_.find(c);
      if (it == occurrences_.end()) return;
      if (rare == nullptr || it->second.size() < rare->size()) rare = &it->second;
    }
    balaie(*rare, [&](const Entree& e) {
      return n.cles.size() < e.taille && (n.signature & ~e.signature) == 0 &&
             produit_inclus(n, items_[e.id]);
    });
  }

  void liste(Produit&& n) {
    const Entree e{n.signature, static_cast<u32>(items_.size()), static_cast<u32>(n.cles.size())};
    i64 ancre = n.cles.front();
    size_t rarete = SIZE_MAX;
    for (i64 c : n.cles) {
      std::vector<Entree>& l = occurrences_[c];
      if (l.size() < rarete) {
        rarete = l.size();
        ancre = c;
      }
      l.push_back(e);
    }
    ancres_[ancre].push_back(e);
    items_.push_back(std::move(n));
    vivants_.push_back(1);
  }

  // Reads a list, dropping the products gone and those `tuer` says to drop.
  template <class F>
  void balaie(std::vector<Entree>& l, F tuer) {
    size_t garde = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      const Entree e = l[i];
      if (!vivants_[e.id]) continue;
      if (tuer(e)) {
        tue(e.id);
        continue;
      }
      l[garde++] = e;
    }
    l.resize(garde);
  }

  void tue(u32 id) {
    if (!vivants_[id]) return;
    vivants_[id] = 0;
    items_[id].cles = {};
    ++morts_;
  }

  std::vector<Produit> items_;
  std::vector<char> vivants_;
  size_t morts_ = 0;
  bool vide_ = false;
  Index occurrences_;
  Index ancres_;
};

// The direct products of p and q: a term of one contained in a term of the
// other decides their product, which absorbs every other product of the
// larger one. Those terms leave p and q; the decided products are returned.
SommeProduits produits_directs(SommeProduits& p, SommeProduits& q) {
  SommeProduits r;
  std::vector<char> p_pris(p.size(), 0);
  std::vector<char> q_pris(q.size(), 0);
  for (size_t i = 0; i < q.size(); ++i) {
    const Produit& qi = q[i];
    for (size_t j = 0; j < p.size(); ++j) {
      if (p_pris[j]) continue;
      const Produit& pj = p[j];
      if (qi.cles.size() <= pj.cles.size() && produit_inclus(qi, pj)) {
        r.push_back(pj);
        p_pris[j] = 1;
        if (qi.cles.size() == pj.cles.size()) {
          q_pris[i] = 1;
          break;
        }
      } else if (pj.cles.size() < qi.cles.size() && produit_inclus(pj, qi)) {
        r.push_back(qi);
        q_pris[i] = 1;
        break;
      }
    }
  }
  auto garde = [](SommeProduits& s, const std::vector<char>& pris) {
    size_t k = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (pris[i]) continue;
      if (k != i) s[k] = std::move(s[i]);
      ++k;
    }
    s.resize(k);
  };
  garde(p, p_pris);
  garde(q, q_pris);
  return r;
}

}  // namespace

Produit produit_atome(i64 cle) {
  Produit p;
  p.cles.push_back(cle);
  signe(p);
  return p;
}

Produit produit_terme(const PolynomialTerm& t) {
  Produit p;
  if (t.kind == kTermeAtome) {
    p.cles.push_back(cle_terme(t));
  } else if (t.kind == kTermeCrochet) {
    for (i32 j = 0; j < t.sub->count; ++j) p.cles.push_back(cle_terme(t.sub->term(j)));
    std::sort(p.cles.begin(), p.cles.end());
    p.cles.erase(std::unique(p.cles.begin(), p.cles.end()), p.cles.end());
  }
  signe(p);
  return p;
}

SommeProduits produits_depuis_somme(PolynomialRecord* somme) {
  SommeProduits s;
  s.reserve(static_cast<size_t>(somme->count));
  for (i32 i = 0; i < somme->count; ++i) {
    const PolynomialTerm& t = somme->term(i);
    if (t.kind == kTermeAtome || t.kind == kTermeCrochet) s.push_back(produit_terme(t));
  }
  return s;
}

bool produit_inclus(const Produit& a, const Produit& b) {
  if (a.cles.size() > b.cles.size() || (a.signature & ~b.signature)) return false;
  return std::includes(b.cles.begin(), b.cles.end(), a.cles.begin(), a.cles.end());
}

bool produit_depasse_limite(const Produit& p) {
  const PolynomialState& etat = polynome_etat();
  if (etat.limite == kSansLimite) return false;
  i32 n = 0;
  for (i64 c : p.cles) {
    const u32 data = static_cast<u32>(static_cast<i32>(c >> 1));
    if (std::find(etat.exclus.begin(), etat.exclus.end(), data) == etat.exclus.end()) ++n;
  }
  return n > etat.limite;
}

qel_res produits_croise_atome(SommeProduits& partielle, i64 cle) {
  ListeProduits liste;
  for (const Produit& p : partielle)
    if (!produit_depasse_limite(p)) liste.offre(avec_atome(p, cle));
  partielle = liste.sortie();
  return polynome_poll();
}

qel_res produits_croise_somme(SommeProduits& partielle, SommeProduits q) {
  SommeProduits r = produits_directs(partielle, q);
  if (partielle.empty() || q.empty()) {
    partielle = std::move(r);
    return qel_res_ok;
  }
  ListeProduits liste;
  for (Produit& x : r) liste.offre(std::move(x));
  for (const Produit& p : partielle) {
    if (produit_depasse_limite(p)) continue;
    for (const Produit& x : q)
      if (!produit_depasse_limite(x)) liste.offre(reunion(p, x));
    const qel_res res = polynome_poll();
    if (res != qel_res_ok) return res;
  }
  partielle = liste.sortie();
  return polynome_poll();
}

qel_res produits_vers_polynome(const SommeProduits& somme, PolynomialRecord** out) {
  PolynomialRecord* s = nullptr;
  qel_res r = polynome_alloue(&s, static_cast<i32>(somme.size()));
  if (r != qel_res_ok) return r;
  for (size_t i = 0; i < somme.size() && r == qel_res_ok; ++i) {
    const Produit& p = somme[i];
    PolynomialRecord* sub = nullptr;
    r = polynome_alloue(&sub, static_cast<i32>(p.cles.size()));
    if (r != qel_res_ok) break;
    for (size_t j = 0; j < p.cles.size(); ++j) {
      const i64 c = p.cles[j];
      sub->term(static_cast<i32>(j)) = PolynomialTerm{
          kTermeAtome, static_cast<u32>(static_cast<i32>(c >> 1)), (c & 1) != 0, nullptr};
    }
    sub->link = s;
    s->term(static_cast<i32>(i)) = PolynomialTerm{kTermeCrochet, 0, false, sub};
  }
  if (r != qel_res_ok) {
    polynome_supprime(s);
    return r;
  }
  *out = s;
  return qel_res_ok;
}
