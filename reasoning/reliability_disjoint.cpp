// Reduction to disjoint products on terms held as two bit masks (the
// components fixed, and those fixed up). A pass finds the terms sharing a
// state with the kept one, and absorption the terms covering a changed one,
// without comparing every pending term: through the terms each pending term
// may share a state with (a list kept per term while the lists stay small)
// and the terms holding each literal. The slots move exactly as a
// comparison of each pending term would move them.
#include "reasoning/reliability_disjoint.h"

#include <bit>
#include <cstdint>
#include <unordered_map>

#include "engine/interp/interrupt.h"
#include "reasoning/reliability_index.h"

using rel_index::Ensemble;
using rel_index::kBitsMot;
using rel_index::Litteral;
using rel_index::Masques;
using u64 = uint64_t;

namespace {

constexpr i32 kPollEtape = 1;
constexpr i32 kPollComparaison = 500;
constexpr u32 kEtapesRapport = 20;
constexpr u32 kHorsListe = ~u32{0};
// Entries of the lists of terms that may share a state with a term: past
// this many per pending term (and a floor), every pending term is taken as
// one that may, and the lists are dropped (those of a series system hold
// every pair).
constexpr size_t kProchesParTerme = 64;
constexpr size_t kProchesPlancher = 4096;
// A changed term with at most this many such terms is compared with them;
// one with more, through the terms holding the literal it gained.
constexpr size_t kProchesDirects = 128;

// Relation of two terms: the second lies within the first, the first within
// the second, or neither.
enum Relation { kAucune = 0, kCouvre = 1, kCouvert = 2 };

// The pending terms that may cover another pending term are marked: only
// they can, since a term that is changed only gains literals and a pending
// term it lies within is then found and removes it. While none is marked, a
// term that a pass changed by fixing a literal can lie only within terms
// holding that literal (it lay within none before), so within terms that
// share the states of the kept term S but at one component: a split term
// (S's literal added) only within terms sharing S's states, which the pass
// has still to compare; a changed one (the opposite of S's literal at p)
// only within terms whose sole conflict with S is at p.
//
// A term covering another shares its states, so the terms that may share a
// state with a term are the only ones that may cover it. Those lists hold
// every pending term sharing a state with their term, and possibly others:
// a term only gains literals and so shares fewer states, and a split term
// shares states only with terms that shared one with the term it was split
// from. Entries of terms no longer pending, or no longer sharing a state,
// are dropped when met.
class Reduction {
 public:
  explicit Reduction(u32 n) : n_(n), w_((n + kBitsMot - 1) / kBitsMot) {}

  void ajoute(const i8* v) {
    const u32 t = nouveau();
    for (u32 k = 0; k < n_; ++k) {
      if (!v[k]) continue;
      fixe(t, k, v[k] > 0);
    }
    pousse(t);
  }
  // Marks the terms that cover another of the starting list, and lists the
  // pairs sharing a state.
  void marque_couvrants() {
    for (size_t i = 0; i < attente_.size(); ++i) {
      for (size_t j = i + 1; j < attente_.size(); ++j) {
        const u32 a = attente_[i], b = attente_[j];
        if (conflit(a, b)) continue;
        if (compare(a, b) == kCouvre) marque(a, true);
        if (compare(b, a) == kCouvre) marque(b, true);
        if (!sans_listes_) {
          proches_[a].push_back(b);
          proches_[b].push_back(a);
          entrees_ += 2;
          if (trop_de_proches()) abandonne_listes();
        }
      }
    }
  }

  // Runs the steps; 1, or 8 when ESC stopped them.
  qel_res reduit(const RapportReduction& rapport, Termes* a, Termes* f) {
    u32 max = 0;
    for (const u32 t : attente_) max = std::max(max, libres_[t]);
    u32 etapes = 0;
    while (!attente_.empty()) {
      qel_res r = qel_teste_interruption(kPollEtape);
      if (r == qel_res_ok && rapport.du && ++etapes == kEtapesRapport) {
        etapes = 0;
        if (rapport.du()) {
          exporte(a, f);
          r = rapport.emet(*f, *a);
        }
      }
      if (r != qel_res_ok) return r;
      const size_t s = choisit(&max);
      const u32 garde = attente_[s];
      sort(garde);
      faits_.insert(faits_.end(), fixes(garde), fixes(garde) + 2 * w_);
      ++produits_;
      retire(s);
      r = passe(garde);
      // The kept term's number is given anew: the numbers stay within the
      // pending terms' count, and so do the rows of the index.
      recycles_.push_back(garde);
      if (r != qel_res_ok) return r;
    }
    return qel_res_ok;
  }

  void exporte(Termes* a, Termes* f) const {
    a->n = n_;
    a->octets.assign(attente_.size() * static_cast<size_t>(n_), 0);
    for (size_t i = 0; i < attente_.size(); ++i)
      vers_octets(masques(attente_[i]), a->terme(static_cast<u32>(i)));
    f->n = n_;
    f->octets.assign(produits_ * static_cast<size_t>(n_), 0);
    for (size_t i = 0; i < produits_; ++i) {
      const u64* m = faits_.data() + i * 2 * w_;
      vers_octets({m, m + w_, n_}, f->terme(static_cast<u32>(i)));
    }
  }

 private:
  u32 n_;
  u32 w_;
  std::vector<u64> masques_;
  std::vector<u32> libres_;
  std::vector<u32> recycles_;
  std::vector<u32> attente_;  // the pending list P, slots 0..last
  std::vector<u64> faits_;    // the output list D, the masks of its terms
  // Its count: a system without components has terms of no words.
  size_t produits_ = 0;
  // Per term: its slot in P (kHorsListe when not pending), whether it may
  // cover another pending term, whether the pass still has to compare it.
  std::vector<u32> slot_;
  std::vector<u8> couvrant_;
  std::vector<u8> a_comparer_;
  u32 couvrants_ = 0;  // pending terms marked as covering
  // Per term, the terms that may share a state with it (see above), while
  // their entries stay few (trop_de_proches); then none is kept.
  std::vector<std::vector<u32>> proches_;
  size_t entrees_ = 0;
  bool sans_listes_ = false;
  // Per literal (2k + up), the terms that gained it, some since freed or
  // given anew: dropped when met. Made when first needed (empty before).
  std::vector<std::vector<u32>> postings_;
  std::vector<u32> vu_;  // per term, the search that last found it
  u32 recherche_ = 0;
  Ensemble slots_a_comparer_;
  std::vector<Ensemble> slots_par_libres_;  // the slots by free count
  std::vector<u32> libres_du_slot_;         // the free count a slot is under
  bool bloc_ = false;                       // inside an interruptible block
  // The pass: the terms sharing S's states at its start and split since,
  // and per component p (made in the pass numbered in voisins_faits_) the
  // terms whose sole conflict with S is at p.
  u32 passe_ = 0;
  u32 garde_ = 0;
  std::vector<u32> compatibles_;
  // The terms whose sole conflict with S is at p, by one of their literals
  // at a component S leaves free, so that a changed term is compared only
  // with those whose literal it holds: a term covering it holds none it
  // lacks.
  struct Voisins {
    std::vector<u32> sans;                                   // no such literal
    std::unordered_map<u32, std::vector<u32>> par_litteral;  // 2k + up
    std::vector<u64> bas, haut;  // the components of the non-empty groups
  };
  std::vector<Voisins> voisins_;
  std::vector<u32> voisins_faits_;
  // Numbers given anew to another term while in a group of this pass: their
  // literal no longer tells, they are compared with every changed term.
  std::vector<u32> redonnes_;
  std::vector<u32> groupe_passe_;  // the pass in which a number was grouped

  u64* fixes(u32 t) { return masques_.data() + static_cast<size_t>(t) * 2 * w_; }
  u64* haut(u32 t) { return fixes(t) + w_; }
  const u64* fixes(u32 t) const { return masques_.data() + static_cast<size_t>(t) * 2 * w_; }
  const u64* haut(u32 t) const { return fixes(t) + w_; }
  Masques masques(u32 t) const { return {fixes(t), haut(t), n_}; }
  bool en_haut(u32 t, u32 k) const { return masques(t).en_haut(k); }

  // ---- Slots ----

  // Puts term t in slot i (its free count as it is now).
  void place(size_t i, u32 t) {
    attente_[i] = t;
    slot_[t] = static_cast<u32>(i);
    slots_a_comparer_.pose(i, a_comparer_[t]);
    if (libres_du_slot_.size() <= i) libres_du_slot_.resize(i + 1, kHorsListe);
    if (libres_du_slot_[i] != kHorsListe) slots_par_libres_[libres_du_slot_[i]].pose(i, false);
    slots_par_libres_[libres_[t]].pose(i, true);
    libres_du_slot_[i] = libres_[t];
  }
  void pousse(u32 t) {
    attente_.push_back(t);
    place(attente_.size() - 1, t);
  }
  // Removes slot i by moving the last term into it.
  void retire(size_t i) {
    const size_t last = attente_.size() - 1;
    if (i != last) place(i, attente_[last]);
    slots_a_comparer_.pose(last, false);
    slots_par_libres_[libres_du_slot_[last]].pose(last, false);
    libres_du_slot_[last] = kHorsListe;
    attente_.pop_back();
  }

  // ---- Terms ----

  void marque(u32 t, bool oui) {
    if (couvrant_[t] == oui) return;
    couvrant_[t] = oui;
    couvrants_ = oui ? couvrants_ + 1 : couvrants_ - 1;
  }
  u32 nouveau() {
    if (!recycles_.empty()) {
      const u32 t = recycles_.back();
      recycles_.pop_back();
      if (groupe_passe_[t] == passe_) redonnes_.push_back(t);
      std::fill(fixes(t), fixes(t) + 2 * w_, 0);
      libres_[t] = n_;
      oublie_proches(t);
      return t;
    }
    const u32 t = static_cast<u32>(libres_.size());
    masques_.resize(masques_.size() + 2 * static_cast<size_t>(w_), 0);
    libres_.push_back(n_);
    groupe_passe_.push_back(0);
    if (!sans_listes_) proches_.emplace_back();
    vu_.push_back(0);
    slot_.push_back(kHorsListe);
    couvrant_.push_back(0);
    a_comparer_.push_back(0);
    if (slots_par_libres_.empty()) slots_par_libres_.resize(n_ + 1);
    return t;
  }
  // A pending term leaves the index and the marks (kept, or freed).
  void sort(u32 t) {
    marque(t, false);
    a_comparer_[t] = 0;
    slot_[t] = kHorsListe;
  }
  void libere(u32 t) {
    sort(t);
    oublie_proches(t);
    recycles_.push_back(t);
  }
  u32 copie(u32 t) {
    const u32 c = nouveau();
    for (u32 k = 0; k < n_; ++k)
      if (masques(t).fixe(k)) fixe(c, k, en_haut(t, k));
    marque(c, couvrant_[t]);
    return c;
  }
  // The split term c of t (both pending, c now holding one literal more):
  // it may share a state only with those t shared one with before.
  void relie_copie(u32 c, u32 t) {
    if (sans_listes_) return;
    std::vector<u32>& l = proches_[t];
    size_t garde = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      const u32 u = l[i];
      if (slot_[u] == kHorsListe || u == t || conflit(u, t)) continue;
      l[garde++] = u;
      if (conflit(u, c)) continue;
      proches_[c].push_back(u);
      proches_[u].push_back(c);
      entrees_ += 2;
    }
    entrees_ -= l.size() - garde;
    l.resize(garde);
    if (trop_de_proches()) abandonne_listes();
  }
  bool trop_de_proches() const {
    return entrees_ > kProchesPlancher + kProchesParTerme * attente_.size();
  }
  void oublie_proches(u32 t) {
    if (sans_listes_) return;
    entrees_ -= proches_[t].size();
    proches_[t].clear();
    proches_[t].shrink_to_fit();
  }
  void abandonne_listes() {
    sans_listes_ = true;
    proches_.clear();
    proches_.shrink_to_fit();
    entrees_ = 0;
  }
  // Calls f for each pending term other than t that may share a state with
  // it, until f answers true; true when it did.
  template <class F>
  bool proches(u32 t, F f) {
    if (sans_listes_) {
      for (const u32 u : attente_)
        if (u != t && f(u)) return true;
      return false;
    }
    std::vector<u32>& l = proches_[t];
    size_t garde = 0;
    bool fini = false;
    for (size_t i = 0; i < l.size(); ++i) {
      const u32 u = l[i];
      if (fini) {
        l[garde++] = u;
        continue;
      }
      if (slot_[u] == kHorsListe || u == t || conflit(u, t)) continue;
      l[garde++] = u;
      fini = f(u);
    }
    entrees_ -= l.size() - garde;
    l.resize(garde);
    return fini;
  }
  // Fixes component k of t; a pending term keeps its slot.
  void fixe(u32 t, u32 k, bool en_haut) {
    const u64 bit = u64{1} << (k % kBitsMot);
    const u32 w = k / kBitsMot;
    if (!(fixes(t)[w] & bit)) --libres_[t];
    fixes(t)[w] |= bit;
    haut(t)[w] = en_haut ? (haut(t)[w] | bit) : (haut(t)[w] & ~bit);
    if (!postings_.empty()) postings_[2 * static_cast<size_t>(k) + (en_haut ? 1 : 0)].push_back(t);
    if (slot_[t] != kHorsListe) place(slot_[t], t);
  }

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

  // True when a and b hold opposite literals somewhere.
  bool conflit(u32 a, u32 b) const {
    for (u32 w = 0; w < w_; ++w)
      if (fixes(a)[w] & fixes(b)[w] & (haut(a)[w] ^ haut(b)[w])) return true;
    return false;
  }

  // True when a pending term u other than t covers t.
  bool couvre(u32 u, u32 t) const {
    return u != t && slot_[u] != kHorsListe && compare(u, t) == kCouvre;
  }
  // True when a pending term other than t covers t, which just gained the
  // literal l (while some term is marked, any pending term may).
  bool couvert(u32 t, Litteral l) {
    const auto couvre_t = [this, t](u32 u) { return compare(u, t) == kCouvre; };
    if (couvrants_ || (!sans_listes_ && proches_[t].size() <= kProchesDirects))
      return proches(t, couvre_t);
    if (l.en_haut == en_haut(garde_, l.k)) {
      for (const u32 u : compatibles_)
        if (a_comparer_[u] && couvre(u, t)) return true;
      return false;
    }
    const Voisins& v = voisins(l.k);
    for (const u32 u : v.sans)
      if (couvre(u, t)) return true;
    for (const u32 u : redonnes_)
      if (couvre(u, t)) return true;
    for (u32 w = 0; w < w_; ++w) {
      const u64 f = fixes(t)[w], h = haut(t)[w];
      for (int up = 0; up < 2; ++up) {
        for (u64 c = f & (up ? h & v.haut[w] : ~h & v.bas[w]); c; c &= c - 1) {
          const u32 k = w * kBitsMot + static_cast<u32>(std::countr_zero(c));
          for (const u32 u : v.par_litteral.at(2 * k + static_cast<u32>(up)))
            if (couvre(u, t)) return true;
        }
      }
    }
    return false;
  }
  // The terms whose sole conflict with S is at p, found once a pass.
  const Voisins& voisins(u32 p) {
    if (voisins_.empty()) {
      voisins_.resize(n_);
      voisins_faits_.assign(n_, 0);
    }
    Voisins& v = voisins_[p];
    if (voisins_faits_[p] == passe_) return v;
    voisins_faits_[p] = passe_;
    v.sans.clear();
    v.par_litteral.clear();
    v.bas.assign(w_, 0);
    v.haut.assign(w_, 0);
    // They hold the opposite of S's literal at p.
    const bool oppose = !en_haut(garde_, p);
    if (postings_.empty()) {
      postings_.resize(2 * static_cast<size_t>(n_));
      for (const u32 t : attente_)
        for (u32 k = 0; k < n_; ++k)
          if (masques(t).fixe(k))
            postings_[2 * static_cast<size_t>(k) + en_haut(t, k)].push_back(t);
    }
    std::vector<u32>& l = postings_[2 * static_cast<size_t>(p) + (oppose ? 1 : 0)];
    ++recherche_;
    size_t garde = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      const u32 t = l[i];
      if (slot_[t] == kHorsListe || !masques(t).fixe(p) || en_haut(t, p) != oppose) continue;
      if (vu_[t] == recherche_) continue;
      vu_[t] = recherche_;
      l[garde++] = t;
      if (seul_conflit(t, p)) groupe(&v, t);
    }
    l.resize(garde);
    return v;
  }
  // True when t conflicts with S at p only.
  bool seul_conflit(u32 t, u32 p) const {
    const u64 bit = u64{1} << (p % kBitsMot);
    for (u32 w = 0; w < w_; ++w) {
      u64 c = fixes(t)[w] & fixes(garde_)[w] & (haut(t)[w] ^ haut(garde_)[w]);
      if (w == p / kBitsMot) c &= ~bit;
      if (c) return false;
    }
    return true;
  }
  // Puts t in the group of its last literal at a component S leaves free
  // (the literals it shares with S are shared by most of the group).
  void groupe(Voisins* v, u32 t) {
    groupe_passe_[t] = passe_;
    for (u32 w = w_; w-- > 0;) {
      const u64 f = fixes(t)[w] & ~fixes(garde_)[w];
      if (!f) continue;
      const u32 b = kBitsMot - 1 - static_cast<u32>(std::countl_zero(f));
      const u32 k = w * kBitsMot + b;
      const bool up = (haut(t)[w] >> b) & 1;
      (up ? v->haut : v->bas)[w] |= u64{1} << b;
      v->par_litteral[2 * k + (up ? 1 : 0)].push_back(t);
      return;
    }
    v->sans.push_back(t);
  }
  // A term changed at p now conflicts with S there only.
  void ajoute_voisin(u32 t, u32 p) {
    if (!voisins_.empty() && voisins_faits_[p] == passe_) groupe(&voisins_[p], t);
  }

  // The slot of the kept term: the first with the most free positions.
  size_t choisit(u32* max) const {
    const size_t last = attente_.size() - 1;
    while (last > 0 && *max > 0) {
      const size_t i = slots_par_libres_[*max].suivant(0, attente_.size());
      if (i < attente_.size()) return i;
      --*max;
    }
    return last;
  }

  // ---- The comparison pass ----

  // Where term t stands against the kept term s: free at one or several
  // of its fixed positions (p the first), or at none.
  struct Ecart {
    u32 zeros = 0;  // 0, 1, or 2 for several
    u32 p = 0;
  };
  Ecart ecart(u32 s, u32 t) const {
    Ecart e;
    for (u32 w = 0; w < w_; ++w) {
      const u64 z = fixes(s)[w] & ~fixes(t)[w];
      if (!z) continue;
      if (e.zeros == 0) e.p = w * kBitsMot + static_cast<u32>(std::countr_zero(z));
      e.zeros = e.zeros == 0 && !(z & (z - 1)) ? 1 : 2;
    }
    return e;
  }

  // Polls ESC for the comparisons of the slots from j to `a` (not
  // included), as comparing each would: inside an interruptible block only,
  // outside of which a poll answers 1 and counts nothing.
  qel_res compte(size_t j, size_t a) const {
    if (!bloc_) return qel_res_ok;
    for (size_t i = j; i < a; ++i) {
      const qel_res r = qel_teste_interruption(kPollComparaison);
      if (r != qel_res_ok) return r;
    }
    return qel_res_ok;
  }

  // Makes every pending term disjoint from s: the terms sharing a state
  // with s are compared in slot order; the others are left as they are.
  qel_res passe(u32 s) {
    ++passe_;
    garde_ = s;
    redonnes_.clear();
    bloc_ = qel_profondeur_interruptible() > 0;
    compatibles_.clear();
    proches(s, [this, s](u32 t) {
      if (a_comparer_[t] || conflit(s, t)) return false;
      a_comparer_[t] = 1;
      slots_a_comparer_.pose(slot_[t], true);
      compatibles_.push_back(t);
      return false;
    });
    // Its list is of no use once kept.
    oublie_proches(s);
    size_t j = 0;
    while (j < attente_.size()) {
      const size_t suivant = slots_a_comparer_.suivant(j, attente_.size());
      qel_res r = compte(j, std::min(suivant + 1, attente_.size()));
      if (r != qel_res_ok) return r;
      j = suivant;
      if (j == attente_.size()) break;
      const u32 t = attente_[j];
      a_comparer_[t] = 0;
      slots_a_comparer_.pose(j, false);
      const Ecart e = ecart(s, t);
      if (e.zeros == 0) {
        libere(t);
        retire(j);
        continue;
      }
      const bool haut_s = en_haut(s, e.p);
      if (e.zeros > 1) {
        const u32 t2 = copie(t);
        fixe(t2, e.p, haut_s);
        relie_copie(t2, t);
        a_comparer_[t2] = 1;
        compatibles_.push_back(t2);
        pousse(t2);
        fixe(t, e.p, !haut_s);
        absorbe_nouveau(j, {e.p, haut_s});
      } else {
        fixe(t, e.p, !haut_s);
      }
      absorbe_change(&j, {e.p, !haut_s});
      ++j;
    }
    return qel_res_ok;
  }

  // ---- Absorption ----

  // The changed term at slot j: freed when a pending term covers it. Only a
  // marked term can cover pending ones; it is compared slot by slot.
  void absorbe_change(size_t* j, Litteral l) {
    const u32 t = attente_[*j];
    if (couvrant_[t]) {
      if (absorbe_change_marque(j)) {
        marque(t, false);
        ajoute_voisin(t, l.k);
      }
      return;
    }
    if (!couvert(t, l)) {
      ajoute_voisin(t, l.k);
      return;
    }
    libere(t);
    retire(*j);
    --*j;
  }

  // The comparison slot by slot; true when the term is kept.
  bool absorbe_change_marque(size_t* j) {
    const u32 t = attente_[*j];
    for (size_t i = 0; i < *j;) {
      const Relation rel = compare(t, attente_[i]);
      if (rel == kCouvre) {
        libere(attente_[i]);
        if (i != *j - 1) place(i, attente_[*j - 1]);
        place(*j - 1, t);
        retire(*j);
        --*j;
      } else if (rel == kCouvert) {
        libere(t);
        retire(*j);
        --*j;
        return false;
      } else {
        ++i;
      }
    }
    for (size_t i = *j + 1; i < attente_.size();) {
      const Relation rel = compare(t, attente_[i]);
      if (rel == kCouvre) {
        libere(attente_[i]);
        retire(i);
      } else if (rel == kCouvert) {
        libere(t);
        retire(*j);
        --*j;
        return false;
      } else {
        ++i;
      }
    }
    return true;
  }

  // The new term at the last slot, split from the one at slot j: the terms
  // before j are disjoint from the kept term and the one at j from the new
  // term, so only a term after j can cover it.
  void absorbe_nouveau(size_t j, Litteral l) {
    const u32 t = attente_.back();
    if (couvrant_[t]) {
      if (absorbe_nouveau_marque(j)) marque(t, false);
      return;
    }
    if (!couvert(t, l)) return;
    libere(t);
    retire(attente_.size() - 1);
  }

  bool absorbe_nouveau_marque(size_t j) {
    const u32 t = attente_.back();
    for (size_t i = j + 1; i + 1 < attente_.size();) {
      const Relation rel = compare(t, attente_[i]);
      if (rel == kCouvre) {
        libere(attente_[i]);
        const size_t last = attente_.size() - 1;
        if (i != last - 1) place(i, attente_[last - 1]);
        place(last - 1, t);
        retire(last);
      } else if (rel == kCouvert) {
        libere(t);
        retire(attente_.size() - 1);
        return false;
      } else {
        ++i;
      }
    }
    return true;
  }

  static void vers_octets(const Masques& m, i8* v) {
    for (u32 k = 0; k < m.n; ++k) v[k] = m.fixe(k) ? (m.en_haut(k) ? 1 : -1) : 0;
  }
};

}  // namespace

qel_res rel_reduit_disjoints(Termes* attente, Termes* faits, const RapportReduction& rapport) {
  Reduction red(attente->n);
  for (u32 i = 0; i < attente->nombre(); ++i) red.ajoute(attente->terme(i));
  red.marque_couvrants();
  const qel_res r = red.reduit(rapport, attente, faits);
  red.exporte(attente, faits);
  return r;
}
