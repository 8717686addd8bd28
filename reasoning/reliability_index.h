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

// A set of slot numbers, with a summary of its non-empty words so that the
// search for the next member skips empty stretches.
class Ensemble {
 public:
  void pose(size_t i, bool oui) {
    const size_t w = i / kBitsMot;
    if (w >= mots_.size()) {
      if (!oui) return;
      mots_.resize(w + 1, 0);
      resume_.resize(w / kBitsMot + 1, 0);
    }
    const u64 b = u64{1} << (i % kBitsMot);
    mots_[w] = oui ? mots_[w] | b : mots_[w] & ~b;
    const u64 r = u64{1} << (w % kBitsMot);
    resume_[w / kBitsMot] = mots_[w] ? resume_[w / kBitsMot] | r : resume_[w / kBitsMot] & ~r;
  }
  // The first member from i on, or `fin` when there is none before it.
  size_t suivant(size_t i, size_t fin) const {
    size_t w = i / kBitsMot;
    if (w >= mots_.size()) return fin;
    u64 m = mots_[w] & (~u64{0} << (i % kBitsMot));
    if (!m) {
      // The next non-empty word, by the summary.
      size_t r = (w + 1) / kBitsMot;
      if (r >= resume_.size()) return fin;
      u64 x = (w + 1) % kBitsMot ? resume_[r] & (~u64{0} << ((w + 1) % kBitsMot)) : resume_[r];
      while (!x) {
        if (++r >= resume_.size()) return fin;
        x = resume_[r];
      }
      w = r * kBitsMot + static_cast<size_t>(std::countr_zero(x));
      m = mots_[w];
    }
    const size_t s = w * kBitsMot + static_cast<size_t>(std::countr_zero(m));
    return s < fin ? s : fin;
  }

 private:
  std::vector<u64> mots_;
  std::vector<u64> resume_;  // bit w: word w has a member
};

}  // namespace rel_index
