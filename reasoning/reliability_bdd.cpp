// A reduced ordered decision diagram of the union of a term list, and the
// exact probabilities read from it. The components are ordered part by
// part: terms that share a component belong to one part, the parts follow
// the order of their first term and each part's components the order in
// which its terms first fix them. The diagram of an OR of independent parts
// is then the parts' diagrams chained, its size their sum.
#include "reasoning/reliability_bdd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "engine/interp/interrupt.h"

using u64 = uint64_t;

namespace {

constexpr u32 kFaux = 0;
constexpr u32 kVrai = 1;
constexpr u32 kSansGroupe = ~u32{0};
constexpr i32 kPollNoeuds = 500;
// The operations recurse once per level: past this many components the
// diagram is not built.
constexpr u32 kNiveauxMax = 2048;
// Nodes at most: with the tables and the probabilities, about 100 bytes
// each.
constexpr u32 kNoeudsMax = u32{1} << 22;
constexpr u32 kTableDepart = u32{1} << 12;

u64 melange(u64 x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

class Diagramme {
 public:
  explicit Diagramme(const TermesCreux& t) : t_(t) {
    ordonne();
    niveau_.assign(2, niveaux());
    bas_.assign(2, 0);
    haut_.assign(2, 0);
    table_.assign(kTableDepart, 0);
    cache_.assign(kTableDepart, {});
  }

  // The diagram of the union; 1, 8 or qel_res_hors_limite.
  qel_res construit(u32* racine) {
    *racine = kFaux;
    if (niveaux() > kNiveauxMax) return construit_par_parties(racine);
    std::vector<u32> f;
    for (u32 i = 0; i < t_.nombre() && arret_ == qel_res_ok; ++i) f.push_back(terme(i));
    *racine = union_de(&f);
    return arret_;
  }

  u32 niveaux() const { return static_cast<u32>(ordre_.size()); }
  u32 composant(u32 niveau) const { return ordre_[niveau]; }
  u32 niveau(u32 x) const { return niveau_[x]; }
  u32 bas(u32 x) const { return bas_[x]; }
  u32 haut(u32 x) const { return haut_[x]; }

 private:
  struct Entree {
    u32 a = 0, b = 0, r = 0;
  };

  const TermesCreux& t_;
  std::vector<u32> ordre_;             // level -> component
  std::vector<u32> partie_;            // term -> its part, parts in level order
  std::vector<u32> partie_composant_;  // component -> its part
  u32 parties_ = 0;
  std::vector<std::pair<u32, bool>> lits_;
  std::vector<u32> rang_;  // component -> level
  std::vector<u32> niveau_, bas_, haut_;
  std::vector<u32> table_;  // unique table: node numbers, 0 for none
  std::vector<Entree> cache_;
  u32 occupes_ = 0;
  qel_res arret_ = qel_res_ok;  // set: every operation unwinds

  // The diagram of term i.
  u32 terme(u32 i) {
    std::vector<std::pair<u32, bool>>& lits = lits_;
    lits.clear();
    for (const i32* x = t_.debut(i); x != t_.fin(i); ++x)
      lits.emplace_back(rang_[rel_composant(*x)], *x > 0);
    std::sort(lits.begin(), lits.end());
    u32 x = kVrai;
    for (auto it = lits.rbegin(); it != lits.rend() && arret_ == qel_res_ok; ++it)
      x = it->second ? noeud(it->first, kFaux, x) : noeud(it->first, x, kFaux);
    return x;
  }

  // The union of the diagrams of *f, pairwise so that no operand grows long
  // before the others.
  u32 union_de(std::vector<u32>* f) {
    while (f->size() > 1 && arret_ == qel_res_ok) {
      size_t j = 0;
      for (size_t i = 0; i + 1 < f->size(); i += 2) (*f)[j++] = ou((*f)[i], (*f)[i + 1]);
      if (f->size() % 2) (*f)[j++] = f->back();
      f->resize(j);
    }
    return arret_ == qel_res_ok && !f->empty() ? (*f)[0] : kFaux;
  }

  // Past the bound on levels the operations would recurse too deep over the
  // whole diagram; they recurse over one part at a time. Each part's union
  // is made alone and joined to the union of the parts below it, whose
  // levels all come after its own: the join descends that part only. The
  // diagram is the same (it is canonical for the order).
  qel_res construit_par_parties(u32* racine) {
    // The terms of each part, side by side in part order.
    std::vector<u32> debut(parties_ + 1, 0), termes(t_.nombre());
    for (u32 i = 0; i < t_.nombre(); ++i) {
      // A term without literals holds in every state.
      if (partie_[i] == kSansGroupe) {
        *racine = kVrai;
        return qel_res_ok;
      }
      ++debut[partie_[i] + 1];
    }
    for (u32 g = 0; g < parties_; ++g) debut[g + 1] += debut[g];
    std::vector<u32> place(debut.begin(), debut.end() - 1);
    for (u32 i = 0; i < t_.nombre(); ++i) termes[place[partie_[i]]++] = i;
    std::vector<u32> niveaux(parties_, 0);
    for (const u32 k : ordre_) ++niveaux[partie_composant_[k]];
    std::vector<u32> f;
    u32 x = kFaux;
    for (u32 g = parties_; g-- > 0 && arret_ == qel_res_ok;) {
      if (niveaux[g] > kNiveauxMax) return qel_res_hors_limite;
      f.clear();
      for (u32 j = debut[g]; j < debut[g + 1]; ++j) f.push_back(terme(termes[j]));
      x = ou(union_de(&f), x);
    }
    if (arret_ != qel_res_ok) return arret_;
    *racine = x;
    return qel_res_ok;
  }

  void ordonne() {
    const u32 n = t_.n;
    std::vector<u32> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const auto racine = [&](u32 k) {
      while (parent[k] != k) k = parent[k] = parent[parent[k]];
      return k;
    };
    for (u32 i = 0; i < t_.nombre(); ++i) {
      const i32* x = t_.debut(i);
      if (x == t_.fin(i)) continue;
      const u32 premier = rel_composant(*x);
      for (++x; x != t_.fin(i); ++x) parent[racine(rel_composant(*x))] = racine(premier);
    }
    // The components in order of first appearance, then stably by part.
    std::vector<u32> groupe(n, kSansGroupe), vus;
    rang_.assign(n, kSansGroupe);
    partie_.assign(t_.nombre(), kSansGroupe);
    partie_composant_.assign(n, kSansGroupe);
    for (u32 i = 0; i < t_.nombre(); ++i) {
      for (const i32* x = t_.debut(i); x != t_.fin(i); ++x) {
        const u32 k = rel_composant(*x);
        u32& g = groupe[racine(k)];
        if (g == kSansGroupe) g = parties_++;
        partie_[i] = g;
        partie_composant_[k] = g;
        if (rang_[k] != kSansGroupe) continue;
        rang_[k] = 0;
        vus.push_back(k);
      }
    }
    std::vector<u32> place(parties_ + 1, 0);
    for (const u32 k : vus) ++place[partie_composant_[k] + 1];
    for (u32 g = 0; g < parties_; ++g) place[g + 1] += place[g];
    ordre_.resize(vus.size());
    for (const u32 k : vus) ordre_[place[partie_composant_[k]]++] = k;
    for (u32 i = 0; i < ordre_.size(); ++i) rang_[ordre_[i]] = i;
  }

  size_t place(u32 niveau, u32 bas, u32 haut) const {
    return melange((u64{niveau} << 40) ^ (u64{bas} << 20) ^ haut ^ (u64{haut} << 44)) &
           (table_.size() - 1);
  }

  void agrandit() {
    std::vector<u32> t(table_.size() * 2, 0);
    table_.swap(t);
    for (u32 x : t) {
      if (!x) continue;
      size_t p = place(niveau_[x], bas_[x], haut_[x]);
      while (table_[p]) p = (p + 1) & (table_.size() - 1);
      table_[p] = x;
    }
    cache_.assign(table_.size(), {});
  }

  // Inlined into the union, where it is called once per step: out of line
  // the diagram's construction takes about 8 % more instructions.
  [[gnu::always_inline]] u32 noeud(u32 niveau, u32 bas, u32 haut) {
    if (bas == haut) return bas;
    size_t p = place(niveau, bas, haut);
    for (u32 x; (x = table_[p]); p = (p + 1) & (table_.size() - 1))
      if (niveau_[x] == niveau && bas_[x] == bas && haut_[x] == haut) return x;
    if (niveau_.size() >= kNoeudsMax) {
      arret_ = qel_res_hors_limite;
      return kFaux;
    }
    const u32 x = static_cast<u32>(niveau_.size());
    niveau_.push_back(niveau);
    bas_.push_back(bas);
    haut_.push_back(haut);
    table_[p] = x;
    if (++occupes_ * 2 > table_.size()) agrandit();
    return x;
  }

  u32 ou(u32 a, u32 b) {
    if (arret_ != qel_res_ok) return kFaux;
    if (a == kVrai || b == kVrai) return kVrai;
    if (a == kFaux || a == b) return b;
    if (b == kFaux) return a;
    if (a > b) std::swap(a, b);
    const size_t c = melange((u64{a} << 32) | b) & (cache_.size() - 1);
    if (cache_[c].a == a && cache_[c].b == b) return cache_[c].r;
    const qel_res r = qel_teste_interruption(kPollNoeuds);
    if (r != qel_res_ok) {
      arret_ = r;
      return kFaux;
    }
    const u32 la = niveau_[a], lb = niveau_[b], m = std::min(la, lb);
    const u32 a0 = la == m ? bas_[a] : a, a1 = la == m ? haut_[a] : a;
    const u32 b0 = lb == m ? bas_[b] : b, b1 = lb == m ? haut_[b] : b;
    const u32 x = ou(a0, b0);
    const u32 y = ou(a1, b1);
    const u32 z = noeud(m, x, y);
    // The cache may have been remade while the operands were built.
    cache_[melange((u64{a} << 32) | b) & (cache_.size() - 1)] = {a, b, z};
    return z;
  }
};

// Probabilities over the nodes reachable from the root; children are made
// before their parents, so node numbers order them bottom-up.
class Mesures {
 public:
  Mesures(const Diagramme& d, u32 racine, std::vector<long double> haut,
          std::vector<long double> bas)
      : d_(d), racine_(racine), ph_(std::move(haut)), pb_(std::move(bas)) {
    const size_t taille = std::max(racine, kVrai) + size_t{1};
    vivant_.assign(taille, 0);
    vivant_[racine] = 1;
    for (u32 x = racine; x > kVrai; --x) {
      if (!vivant_[x]) continue;
      vivant_[d.bas(x)] = vivant_[d.haut(x)] = 1;
    }
    p_.assign(taille, 0.0L);
    pn_.assign(taille, 0.0L);
    p_[kVrai] = 1.0L;
    pn_[kFaux] = 1.0L;
    for (u32 x = kVrai + 1; x <= racine; ++x) {
      if (!vivant_[x]) continue;
      const u32 l = d.niveau(x);
      p_[x] = ph_[l] * p_[d.haut(x)] + pb_[l] * p_[d.bas(x)];
      pn_[x] = ph_[l] * pn_[d.haut(x)] + pb_[l] * pn_[d.bas(x)];
    }
  }

  long double probabilite() const { return p_[racine_]; }

  // Per level, the probability of the states whose change at that level's
  // component from s leaves the union, over the probability of s there: the
  // sum over the nodes of the level of the probability of reaching the node
  // times P(child at s and not child at -s).
  qel_res critiques(i8 s, std::vector<long double>* par_niveau) {
    par_niveau->assign(d_.niveaux(), 0.0L);
    if (racine_ <= kVrai) return qel_res_ok;
    std::vector<long double> atteint(racine_ + 1, 0.0L);
    atteint[racine_] = 1.0L;
    for (u32 x = racine_; x > kVrai; --x) {
      if (!vivant_[x]) continue;
      const u32 l = d_.niveau(x);
      atteint[d_.haut(x)] += atteint[x] * ph_[l];
      atteint[d_.bas(x)] += atteint[x] * pb_[l];
      const u32 a = s > 0 ? d_.haut(x) : d_.bas(x), b = s > 0 ? d_.bas(x) : d_.haut(x);
      const long double q = et_non(a, b);
      if (arret_ != qel_res_ok) return arret_;
      (*par_niveau)[l] += atteint[x] * q;
    }
    return qel_res_ok;
  }

 private:
  const Diagramme& d_;
  u32 racine_;
  std::vector<long double> ph_, pb_, p_, pn_;
  std::vector<u8> vivant_;
  std::unordered_map<u64, long double> memo_;
  qel_res arret_ = qel_res_ok;

  // P(a and not b), by descending both diagrams together: sums of positive
  // terms only, so that a small difference keeps its precision.
  long double et_non(u32 a, u32 b) {
    if (arret_ != qel_res_ok || a == kFaux || b == kVrai || a == b) return 0.0L;
    if (b == kFaux) return p_[a];
    if (a == kVrai) return pn_[b];
    const u64 cle = (u64{a} << 32) | b;
    const auto it = memo_.find(cle);
    if (it != memo_.end()) return it->second;
    const qel_res r = qel_teste_interruption(kPollNoeuds);
    if (r != qel_res_ok) {
      arret_ = r;
      return 0.0L;
    }
    const u32 la = d_.niveau(a), lb = d_.niveau(b), m = std::min(la, lb);
    const u32 a0 = la == m ? d_.bas(a) : a, a1 = la == m ? d_.haut(a) : a;
    const u32 b0 = lb == m ? d_.bas(b) : b, b1 = lb == m ? d_.haut(b) : b;
    const long double v = ph_[m] * et_non(a1, b1) + pb_[m] * et_non(a0, b0);
    memo_.emplace(cle, v);
    return v;
  }
};

}  // namespace

namespace {

// The diagram weighs a component left free by 1 where the products weigh
// its two halves by its two literal probabilities: the routes agree only
// when these add up to 1 (a few roundings off at most) and are numbers.
bool complementaires(const TermesCreux& t, const Literaux& l) {
  constexpr double kEcart = 8 * std::numeric_limits<double>::epsilon();
  for (const i32 x : t.litteraux) {
    const u32 k = rel_composant(x);
    const double b = l.bas[k], h = l.haut[k];
    if (!std::isfinite(b) || !std::isfinite(h) || std::abs(b + h - 1.0) > kEcart) return false;
  }
  return true;
}

}  // namespace

qel_res rel_bdd_probabilite(const TermesCreux& t, const Literaux& l, double* p) {
  if (!complementaires(t, l)) return qel_res_hors_limite;
  Diagramme d(t);
  u32 racine = kFaux;
  const qel_res r = d.construit(&racine);
  if (r != qel_res_ok) return r;
  std::vector<long double> ph(d.niveaux()), pb(d.niveaux());
  for (u32 i = 0; i < d.niveaux(); ++i) {
    ph[i] = l.haut[d.composant(i)];
    pb[i] = l.bas[d.composant(i)];
  }
  *p = static_cast<double>(Mesures(d, racine, std::move(ph), std::move(pb)).probabilite());
  return qel_res_ok;
}

qel_res rel_bdd_critiques(const TermesCreux& t, const Literaux& l, i8 s,
                          std::vector<long double>* critique) {
  critique->assign(t.n, 0.0L);
  if (!complementaires(t, l)) return qel_res_hors_limite;
  Diagramme d(t);
  u32 racine = kFaux;
  qel_res r = d.construit(&racine);
  if (r != qel_res_ok) return r;
  std::vector<long double> ph(d.niveaux()), pb(d.niveaux());
  for (u32 i = 0; i < d.niveaux(); ++i) {
    const u32 k = d.composant(i);
    rel_complementaires(l.bas[k], l.haut[k], &pb[i], &ph[i]);
  }
  Mesures m(d, racine, ph, pb);
  std::vector<long double> par_niveau;
  r = m.critiques(s, &par_niveau);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < d.niveaux(); ++i)
    (*critique)[d.composant(i)] = par_niveau[i] * (s > 0 ? ph[i] : pb[i]);
  return qel_res_ok;
}
