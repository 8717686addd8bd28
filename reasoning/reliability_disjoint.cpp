// Reduction to disjoint products on terms held as two bit masks (the
// components fixed, and those fixed up), compared a word at a time.
#include "reasoning/reliability_disjoint.h"

#include <bit>
#include <cstdint>

#include "engine/interrupt.h"

using u64 = uint64_t;

namespace {

constexpr u32 kBitsMot = 64;
constexpr i32 kPollEtape = 1;
constexpr i32 kPollComparaison = 500;
constexpr u32 kEtapesRapport = 20;

// Relation of two terms: the second lies within the first, the first within
// the second, or neither.
enum Relation { kAucune = 0, kCouvre = 1, kCouvert = 2 };

class Reduction {
 public:
  explicit Reduction(u32 n) : n_(n), w_((n + kBitsMot - 1) / kBitsMot) {}

  u32 depuis_octets(const i8* v) {
    const u32 t = nouveau();
    for (u32 k = 0; k < n_; ++k) {
      if (!v[k]) continue;
      fixe(t, k, v[k] > 0);
    }
    return t;
  }
  void vers_octets(u32 t, i8* v) const {
    for (u32 k = 0; k < n_; ++k) {
      const u64 bit = u64{1} << (k % kBitsMot);
      const u32 w = k / kBitsMot;
      v[k] = (fixes(t)[w] & bit) ? ((haut(t)[w] & bit) ? 1 : -1) : 0;
    }
  }

  std::vector<u32> attente;  // the pending list P, slots 0..last
  std::vector<u32> faits;    // the output list D

  // Runs the steps; 1, or 8 when ESC stopped them.
  qel_res reduit(const RapportReduction& rapport, Termes* a, Termes* f) {
    u32 max = 0;
    for (const u32 t : attente) max = std::max(max, libres_[t]);
    u32 etapes = 0;
    while (!attente.empty()) {
      qel_res r = qel_teste_interruption(kPollEtape);
      if (r == qel_res_ok && rapport.du && ++etapes == kEtapesRapport) {
        etapes = 0;
        if (rapport.du()) {
          exporte(a, f);
          r = rapport.emet(*f, *a);
        }
      }
      if (r != qel_res_ok) return r;
      const u32 s = choisit(&max);
      faits.push_back(attente[s]);
      attente[s] = attente.back();
      attente.pop_back();
      r = passe(faits.back());
      if (r != qel_res_ok) return r;
    }
    return qel_res_ok;
  }

  void exporte(Termes* a, Termes* f) const {
    exporte_liste(attente, a);
    exporte_liste(faits, f);
  }

 private:
  u32 n_;
  u32 w_;
  std::vector<u64> masques_;
  std::vector<u32> libres_;
  std::vector<u32> recycles_;

  u64* fixes(u32 t) { return masques_.data() + static_cast<size_t>(t) * 2 * w_; }
  u64* haut(u32 t) { return fixes(t) + w_; }
  const u64* fixes(u32 t) const { return masques_.data() + static_cast<size_t>(t) * 2 * w_; }
  const u64* haut(u32 t) const { return fixes(t) + w_; }

  u32 nouveau() {
    if (!recycles_.empty()) {
      const u32 t = recycles_.back();
      recycles_.pop_back();
      std::fill(fixes(t), fixes(t) + 2 * w_, 0);
      libres_[t] = n_;
      return t;
    }
    const u32 t = static_cast<u32>(libres_.size());
    masques_.resize(masques_.size() + 2 * static_cast<size_t>(w_), 0);
    libres_.push_back(n_);
    return t;
  }
  void libere(u32 t) { recycles_.push_back(t); }
  u32 copie(u32 t) {
    const u32 c = nouveau();
    std::copy(fixes(t), fixes(t) + 2 * w_, fixes(c));
    libres_[c] = libres_[t];
    return c;
  }
  void fixe(u32 t, u32 k, bool en_haut) {
    const u64 bit = u64{1} << (k % kBitsMot);
    const u32 w = k / kBitsMot;
    if (!(fixes(t)[w] & bit)) --libres_[t];
    fixes(t)[w] |= bit;
    haut(t)[w] = en_haut ? (haut(t)[w] | bit) : (haut(t)[w] & ~bit);
  }
  bool en_haut(u32 t, u32 k) const { return (haut(t)[k / kBitsMot] >> (k % kBitsMot)) & 1; }

  // kCouvre when every fixed position of a holds the same value in b.
  Relation compare(u32 a, u32 b) const {
    bool a_couvre = true, b_couvre = true;
    for (u32 w = 0; w < w_; ++w) {
      const u64 fa = fixes(a)[w], fb = fixes(b)[w];
      const u64 diff = haut(a)[w] ^ haut(b)[w];
      a_couvre = a_couvre && !(fa & ~fb) && !(diff & fa);
      b_couvre = b_couvre && !(fb & ~fa) && !(diff & fb);
    }
    return a_couvre ? kCouvre : (b_couvre ? kCouvert : kAucune);
  }

  // The kept term: the first with the most free positions.
  u32 choisit(u32* max) const {
    const u32 last = static_cast<u32>(attente.size()) - 1;
    while (last > 0 && *max > 0) {
      for (u32 i = 0; i <= last; ++i)
        if (libres_[attente[i]] == *max) return i;
      --*max;
    }
    return last;
  }

  // Makes every pending term disjoint from s.
  qel_res passe(u32 s) {
    size_t j = 0;
    while (j < attente.size()) {
      const qel_res r = qel_teste_interruption(kPollComparaison);
      if (r != qel_res_ok) return r;
      const u32 t = attente[j];
      bool conflit = false;
      u32 zeros = 0;
      u32 p = n_;
      for (u32 w = 0; w < w_; ++w) {
        const u64 fs = fixes(s)[w], ft = fixes(t)[w];
        conflit = conflit || (fs & ft & (haut(s)[w] ^ haut(t)[w]));
        const u64 z = fs & ~ft;
        if (z && p == n_) p = w * kBitsMot + static_cast<u32>(std::countr_zero(z));
        zeros += static_cast<u32>(std::popcount(z));
      }
      if (conflit) {
        ++j;
        continue;
      }
      if (zeros == 0) {
        libere(t);
        attente[j] = attente.back();
        attente.pop_back();
        continue;
      }
      if (zeros > 1) {
        const u32 t2 = copie(t);
        fixe(t2, p, en_haut(s, p));
        attente.push_back(t2);
        fixe(t, p, !en_haut(s, p));
        absorbe_nouveau(j);
      } else {
        fixe(t, p, !en_haut(s, p));
      }
      absorbe_change(&j);
      ++j;
    }
    return qel_res_ok;
  }

  // Removes slot i by moving the last term into it.
  void retire(size_t i) {
    attente[i] = attente.back();
    attente.pop_back();
  }

  void absorbe_change(size_t* j) {
    const u32 t = attente[*j];
    for (size_t i = 0; i < *j;) {
      const Relation rel = compare(t, attente[i]);
      if (rel == kCouvre) {
        libere(attente[i]);
        attente[i] = attente[*j - 1];
        attente[*j - 1] = t;
        retire(*j);
        --*j;
      } else if (rel == kCouvert) {
        libere(t);
        retire(*j);
        --*j;
        return;
      } else {
        ++i;
      }
    }
    for (size_t i = *j + 1; i < attente.size();) {
      const Relation rel = compare(t, attente[i]);
      if (rel == kCouvre) {
        libere(attente[i]);
        retire(i);
      } else if (rel == kCouvert) {
        libere(t);
        retire(*j);
        --*j;
        return;
      } else {
        ++i;
      }
    }
  }

  void absorbe_nouveau(size_t j) {
    const u32 t = attente.back();
    for (size_t i = j + 1; i + 1 < attente.size();) {
      const Relation rel = compare(t, attente[i]);
      if (rel == kCouvre) {
        libere(attente[i]);
        const size_t last = attente.size() - 1;
        attente[i] = attente[last - 1];
        attente[last - 1] = t;
        attente.pop_back();
      } else if (rel == kCouvert) {
        libere(t);
        attente.pop_back();
        return;
      } else {
        ++i;
      }
    }
  }

  void exporte_liste(const std::vector<u32>& l, Termes* out) const {
    out->n = n_;
    out->octets.assign(l.size() * static_cast<size_t>(n_), 0);
    for (size_t i = 0; i < l.size(); ++i) vers_octets(l[i], out->terme(static_cast<u32>(i)));
  }
};

}  // namespace

qel_res rel_reduit_disjoints(Termes* attente, Termes* faits, const RapportReduction& rapport) {
  Reduction red(attente->n);
  for (u32 i = 0; i < attente->nombre(); ++i)
    red.attente.push_back(red.depuis_octets(attente->terme(i)));
  const qel_res r = red.reduit(rapport, attente, faits);
  red.exporte(attente, faits);
  return r;
}
