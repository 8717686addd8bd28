// Bit sets of the reduction to disjoint products: the pending terms by
// their literals, to find the terms around a given one without comparing
// it with each, and plain sets of slot numbers with a search for the next
// member.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>

namespace rel_index {

using u32 = uint32_t;
using u64 = uint64_t;
constexpr u32 kBitsMot = 64;

// A literal: a component and the state asked for it.
struct Litteral {
  u32 k;
  bool en_haut;
};

// A term as two bit masks of words: the components it fixes, and those it
// fixes up.
struct Masques {
  const u64* fixes;
  const u64* haut;
  u32 n;
  bool fixe(u32 k) const { return (fixes[k / kBitsMot] >> (k % kBitsMot)) & 1; }
  bool en_haut(u32 k) const { return (haut[k / kBitsMot] >> (k % kBitsMot)) & 1; }
};

// The terms indexed, as bit sets over term numbers, 64 numbers a row: per
// row a word of the terms indexed, then per component a word of the terms
// fixing it and a word of those fixing it up.
class Index {
 public:
  explicit Index(u32 n) : pas_(2 * static_cast<size_t>(n) + 1) {}

  void ajoute(u32 t) { pose(t, 0, true); }
  void enleve(u32 t) { pose(t, 0, false); }
  void fixe(u32 t, u32 k, bool en_haut) {
    pose(t, champ_fixe(k), true);
    pose(t, champ_fixe(k) + 1, en_haut);
  }
  // Forgets every component of a term number given anew.
  void vide(u32 t) {
    for (size_t c = 0; c < pas_; ++c) pose(t, c, false);
  }

  // The indexed terms other than `sauf` within which x lies (each of their
  // literals holds in x), holding `requis` when given: f(first number of
  // the row, word of those terms) for each row that has some, until f
  // answers true; true when it did.
  template <class F>
  bool couvrants(const Masques& x, u32 sauf, const Litteral* requis, F f) {
    exclusions(x, true, kAucun);
    return parcourt(sauf, requis, f);
  }
  // The indexed terms sharing a state with x (holding no literal opposite
  // to one of x), as couvrants does.
  template <class F>
  bool compatibles(const Masques& x, F f) {
    exclusions(x, false, kAucun);
    return parcourt(kAucun, nullptr, f);
  }
  // The indexed terms whose only literal opposite to one of x is at
  // component k, as couvrants does.
  template <class F>
  bool seul_conflit(const Masques& x, u32 k, F f) {
    exclusions(x, false, k);
    const Litteral oppose{k, !x.en_haut(k)};
    return parcourt(kAucun, &oppose, f);
  }

 private:
  static constexpr u32 kAucun = ~u32{0};

  // What rules a term out: fixing a component (x leaves it free), fixing
  // it down, or fixing it up (x fixes it the other way).
  struct Exclue {
    size_t champ;
    enum { fixe, bas, haut } sorte;
    u64 masque(const u64* l) const {
      if (sorte == fixe) return l[champ];
      return sorte == haut ? l[champ + 1] : l[champ] & ~l[champ + 1];
    }
  };

  size_t pas_;
  std::vector<u64> bits_;
  std::vector<Exclue> exclues_;

  static size_t champ_fixe(u32 k) { return 1 + 2 * static_cast<size_t>(k); }
  static u64 litteral(const u64* l, const Litteral& x) {
    const u64 f = l[champ_fixe(x.k)], h = l[champ_fixe(x.k) + 1];
    return x.en_haut ? h : f & ~h;
  }
  void pose(u32 t, size_t champ, bool oui) {
    const size_t i = (t / kBitsMot) * pas_ + champ;
    if (i >= bits_.size()) bits_.resize((t / kBitsMot + 1) * pas_, 0);
    const u64 b = u64{1} << (t % kBitsMot);
    bits_[i] = oui ? bits_[i] | b : bits_[i] & ~b;
  }
  // The components x leaves free first (when they rule out): each rules out
  // every term fixing it. Then the opposites of its literals but at `sauf`.
  void exclusions(const Masques& x, bool libres, u32 sauf) {
    exclues_.clear();
    for (u32 k = 0; libres && k < x.n; ++k)
      if (!x.fixe(k)) exclues_.push_back({champ_fixe(k), Exclue::fixe});
    for (u32 k = 0; k < x.n; ++k)
      if (x.fixe(k) && k != sauf)
        exclues_.push_back({champ_fixe(k), x.en_haut(k) ? Exclue::bas : Exclue::haut});
  }
  template <class F>
  bool parcourt(u32 sauf, const Litteral* requis, F f) {
    const size_t lignes = bits_.size() / pas_;
    for (size_t r = 0; r < lignes; ++r) {
      const u64* l = bits_.data() + r * pas_;
      u64 c = l[0];
      if (r == sauf / kBitsMot) c &= ~(u64{1} << (sauf % kBitsMot));
      if (requis) c &= litteral(l, *requis);
      for (size_t e = 0; c && e < exclues_.size(); ++e) c &= ~exclues_[e].masque(l);
      if (c && f(static_cast<u32>(r * kBitsMot), c)) return true;
    }
    return false;
  }
};

// A set of slot numbers.
class Ensemble {
 public:
  void pose(size_t i, bool oui) {
    if (i / kBitsMot >= mots_.size()) {
      if (!oui) return;
      mots_.resize(i / kBitsMot + 1, 0);
    }
    const u64 b = u64{1} << (i % kBitsMot);
    mots_[i / kBitsMot] = oui ? mots_[i / kBitsMot] | b : mots_[i / kBitsMot] & ~b;
  }
  // The first member from i on, or `fin` when there is none before it.
  size_t suivant(size_t i, size_t fin) const {
    size_t w = i / kBitsMot;
    if (w >= mots_.size()) return fin;
    u64 m = mots_[w] & (~u64{0} << (i % kBitsMot));
    while (!m) {
      if (++w >= mots_.size()) return fin;
      m = mots_[w];
    }
    const size_t s = w * kBitsMot + static_cast<size_t>(std::countr_zero(m));
    return s < fin ? s : fin;
  }

 private:
  std::vector<u64> mots_;
};

}  // namespace rel_index
