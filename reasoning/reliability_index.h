// Bit masks of the reduction to disjoint products: a term as the
// components it fixes and those it fixes up, and plain sets of slot numbers
// with a search for the next member.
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
