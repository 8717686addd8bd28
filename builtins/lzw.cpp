// LZW compression of files: the shared pruned dictionary, the bit streams,
// the compressor and the expander of built-ins 325 and 326.
#include "builtins/lzw.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/files/files.h"
#include "host/lib_files.h"
#include "host/qel_assert.h"

namespace {

constexpr u32 kBloc = 16384;         // input blocks and output buffer
constexpr u32 kRacines = 256;        // codes of the single bytes
constexpr u32 kLargeurDepart = 8;    // first code width
constexpr u32 kLargeurMax = 32;      // widest code a stream may use
constexpr u32 kAucun = 0xFFFFFFFFu;  // no node
// Codes stop short of the widest width's control codes.
constexpr u32 kDernierCode = 0xFFFFFFF0u;
constexpr u32 kTableDepart = 1u << 12;  // first size of the child table

// ---- Dictionary ----

// Nodes live in slots that a pruned node gives back, so the memory follows
// the live dictionary, not every code ever given: on incompressible input
// nearly every code is pruned soon after it is made. Slots 0 to 255 are the
// roots, whose slot is their code.
struct Noeud {
  u32 parent;    // slot of the parent, kAucun for a root
  u32 code;      // the code the node was given
  u32 longueur;  // bytes of the node's string
  u32 enfants;   // live children
  u32 usage;     // times the node was reached past its creation
  u8 octet;      // last byte of the string
};

// Children by (parent slot, byte): open addressing with linear probing;
// removal shifts the following entries back, so no tombstones pile up.
class TableEnfants {
 public:
  TableEnfants() : cles_(kTableDepart, kVide), codes_(kTableDepart, 0) {}
  u32 cherche(u32 parent, u8 octet) const {
    const uint64_t cle = cle_de(parent, octet);
    for (size_t i = place(cle);; i = suivante(i)) {
      if (cles_[i] == kVide) return kAucun;
      if (cles_[i] == cle) return codes_[i];
    }
  }
  void pose(u32 parent, u8 octet, u32 code) {
    if (2 * (compte_ + 1) > cles_.size()) agrandit();
    insere(cle_de(parent, octet), code);
  }
  void retire(u32 parent, u8 octet) {
    const uint64_t cle = cle_de(parent, octet);
    size_t i = place(cle);
    while (cles_[i] != cle) i = suivante(i);
    cles_[i] = kVide;
    --compte_;
    for (size_t j = suivante(i); cles_[j] != kVide; j = suivante(j)) {
      const size_t k = place(cles_[j]);
      // The entry at j moves into the hole when its home does not lie in
      // the cyclic range (i, j].
      if ((j > i && (k <= i || k > j)) || (j < i && k <= i && k > j)) {
        cles_[i] = cles_[j];
        codes_[i] = codes_[j];
        cles_[j] = kVide;
        i = j;
      }
    }
  }

 private:
  static constexpr uint64_t kVide = ~uint64_t{0};
  static uint64_t cle_de(u32 parent, u8 octet) { return (uint64_t{parent} << 8) | octet; }
  size_t place(uint64_t cle) const {
    return static_cast<size_t>((cle * 0x9E3779B97F4A7C15ull) >> 20) & (cles_.size() - 1);
  }
  size_t suivante(size_t i) const { return (i + 1) & (cles_.size() - 1); }
  void insere(uint64_t cle, u32 code) {
    size_t i = place(cle);
    while (cles_[i] != kVide) i = suivante(i);
    cles_[i] = cle;
    codes_[i] = code;
    ++compte_;
  }
  void agrandit() {
    std::vector<uint64_t> cles(cles_.size() * 2, kVide);
    std::vector<u32> codes(cles.size(), 0);
    cles.swap(cles_);
    codes.swap(codes_);
    compte_ = 0;
    for (size_t i = 0; i < cles.size(); ++i)
      if (cles[i] != kVide) insere(cles[i], codes[i]);
  }
  std::vector<uint64_t> cles_;
  std::vector<u32> codes_;
  size_t compte_ = 0;
};

// The dictionary both directions build: codes below 256 are the roots, the
// others are given in order and never again. Nodes are named by their slot;
// the expander, which reads codes, also keeps the slot of every live code.
class Dictionnaire {
 public:
  explicit Dictionnaire(bool par_code) : par_code_(par_code) {
    noeuds_.reserve(kBloc);
    for (u32 b = 0; b < kRacines; ++b) {
      noeuds_.push_back(Noeud{kAucun, b, 1, 0, 0, static_cast<u8>(b)});
      if (par_code_) slots_.push_back(b);
    }
  }
  // The next code to give.
  u32 suivant() const { return prochain_; }
  // The slot of a live code, kAucun for a code never given or pruned (only
  // for a dictionary kept by code).
  u32 slot_de(u32 code) const { return code < slots_.size() ? slots_[code] : kAucun; }
  Noeud& noeud(u32 slot) { return noeuds_[slot]; }
  u32 enfant(u32 parent, u8 octet) const { return enfants_.cherche(parent, octet); }
  // Adds the child of the parent slot for octet under the next code. 1; 12
  // when the codes or the memory run out.
  qel_res ajoute(u32 parent, u8 octet) {
    if (prochain_ >= kDernierCode) return qel_res_memoire;
    const Noeud n{parent, prochain_++, noeuds_[parent].longueur + 1, 0, 0, octet};
    u32 slot = 0;
    if (libres_.empty()) {
      slot = static_cast<u32>(noeuds_.size());
      noeuds_.push_back(n);
    } else {
      slot = libres_.back();
      libres_.pop_back();
      noeuds_[slot] = n;
    }
    if (par_code_) slots_.push_back(slot);
    enfants_.pose(parent, octet, slot);
    ++noeuds_[parent].enfants;
    candidats_.push_back(slot);
    return qel_res_ok;
  }
  // Removes every node without children that was never reached again. A
  // child is made after its parent, so walking the candidates (in the order
  // they were made) downwards sees every child before its parent and a
  // parent left bare goes too. A node once reached is never removed: it
  // leaves the candidates for good, so each purge walks only the nodes no
  // string has reached yet.
  void elague() {
    for (size_t i = candidats_.size(); i-- > 0;) {
      const u32 slot = candidats_[i];
      Noeud& n = noeuds_[slot];
      if (n.usage == 0 && n.enfants != 0) continue;
      if (n.usage == 0) {
        enfants_.retire(n.parent, n.octet);
        --noeuds_[n.parent].enfants;
        if (par_code_) slots_[n.code] = kAucun;
        libres_.push_back(slot);
      }
      candidats_[i] = kAucun;
    }
    size_t k = 0;
    for (u32 slot : candidats_)
      if (slot != kAucun) candidats_[k++] = slot;
    candidats_.resize(k);
  }

 private:
  bool par_code_;
  u32 prochain_ = kRacines;
  std::vector<Noeud> noeuds_;
  std::vector<u32> libres_;  // slots of pruned nodes
  std::vector<u32> slots_;   // slot of each code given (kAucun once pruned)
  TableEnfants enfants_;
  std::vector<u32> candidats_;  // slots of live nodes never reached yet, oldest first
};

// Width w and its limit L = 2^w - 3: END, PURGE and WIDTH-UP are L, L + 1
// and L + 2.
struct Largeur {
  u32 w = kLargeurDepart;
  uint64_t fin() const { return (uint64_t{1} << w) - 3; }
  uint64_t purge() const { return fin() + 1; }
  uint64_t elargit() const { return fin() + 2; }
};

// ---- Files ----

// The source, opened for reading, and the destination, written beside its
// final name and put in place by fini().
struct Fichiers {
  msdos_handle source = 0;
  msdos_handle sortie = 0;
  std::string temporaire;
  u32 taille = 0;
  ~Fichiers() {
    if (source) msdos_CloseFile(source);
    if (sortie) msdos_CloseFile(sortie);
    if (!temporaire.empty()) host_remove_file(temporaire.c_str());
  }
  qel_res fini(const char* destination) {
    msdos_CloseFile(sortie);
    sortie = 0;
    const int err = host_replace_file(temporaire.c_str(), destination);
    if (err != 0) return qel_res_echec;
    temporaire.clear();
    return qel_res_ok;
  }
};

qel_res ouvre(const Value* source, const Value* destination, Fichiers* f, const char** cible) {
  const char* de = nullptr;
  qel_res r = qel_texte_de_valeur(source, &de);
  if (r == qel_res_ok) r = qel_texte_de_valeur(destination, cible);
  if (r != qel_res_ok) return r;
  // Writing onto the source would empty it before it is read.
  if (msdos_FileExists(de) != qel_res_ok || host_same_file(de, *cible)) return qel_res_echec;
  r = msdos_OpenFile(de, &f->source, 0, kOpenRead, kShareAll, nullptr);
  if (r == qel_res_ok) r = msdos_FileSize(f->source, &f->taille);
  if (r != qel_res_ok) return r;
  if (host_create_beside(*cible, &f->temporaire, &f->sortie) != 0) {
    f->temporaire.clear();
    return qel_res_echec;
  }
  return qel_res_ok;
}

// Output bytes through a buffer of kBloc bytes; codes packed least
// significant bit first.
class Sortie {
 public:
  explicit Sortie(msdos_handle h) : h_(h) { tampon_.reserve(2 * kBloc); }
  void code(uint64_t c, u32 w) {
    bits_ |= c << nbits_;
    nbits_ += w;
    while (nbits_ >= 8) {
      tampon_.push_back(static_cast<u8>(bits_));
      bits_ >>= 8;
      nbits_ -= 8;
    }
    if (tampon_.size() >= kBloc) vide();
  }
  void octets(const u8* p, size_t n) {
    tampon_.insert(tampon_.end(), p, p + n);
    if (tampon_.size() >= kBloc) vide();
  }
  // Writes what is buffered, the partly filled last byte included.
  qel_res termine() {
    if (nbits_ > 0) tampon_.push_back(static_cast<u8>(bits_));
    nbits_ = 0;
    vide();
    return r_;
  }
  qel_res etat() const { return r_; }

 private:
  void vide() {
    if (r_ == qel_res_ok && !tampon_.empty())
      r_ = msdos_WriteFile(tampon_.data(), static_cast<u32>(tampon_.size()), h_);
    tampon_.clear();
  }
  msdos_handle h_;
  std::vector<u8> tampon_;
  uint64_t bits_ = 0;
  u32 nbits_ = 0;
  qel_res r_ = qel_res_ok;
};

// ---- Compression ----

class Compresseur {
 public:
  explicit Compresseur(msdos_handle sortie) : out_(sortie) {}
  qel_res bloc(const u8* p, u32 n, bool dernier) {
    qel_res r = qel_res_ok;
    for (u32 i = 0; i < n && r == qel_res_ok; ++i) r = octet(p[i]);
    if (!dernier) purge_due_ = true;
    return r == qel_res_ok ? out_.etat() : r;
  }
  qel_res termine() {
    qel_res r = qel_res_ok;
    if (courant_ != kAucun) r = ecrit(dico_.noeud(courant_).code);
    if (r == qel_res_ok) out_.code(largeur_.fin(), largeur_.w);
    return r == qel_res_ok ? out_.termine() : r;
  }

 private:
  qel_res octet(u8 c) {
    if (courant_ == kAucun) {
      courant_ = c;
      return qel_res_ok;
    }
    const u32 e = dico_.enfant(courant_, c);
    if (e != kAucun) {
      ++dico_.noeud(e).usage;
      courant_ = e;
      return qel_res_ok;
    }
    qel_res r = ecrit(dico_.noeud(courant_).code);
    if (r == qel_res_ok) r = dico_.ajoute(courant_, c);
    courant_ = c;
    if (r == qel_res_ok && purge_due_) purge();
    return r;
  }
  // The code at the current width, widening first while it does not fit.
  qel_res ecrit(u32 code) {
    while (code >= largeur_.fin()) {
      if (largeur_.w == kLargeurMax) return qel_res_memoire;
      out_.code(largeur_.elargit(), largeur_.w);
      ++largeur_.w;
    }
    out_.code(code, largeur_.w);
    return qel_res_ok;
  }
  // The purge line goes to the trace file, never into a report the rules
  // are writing on the current channel.
  void purge() {
    purge_due_ = false;
    const u32 canal = out_canal_courant();
    out_canal_log();
    qel_trace_long("qel_lzw_purge next_addresse", static_cast<i32>(dico_.suivant()));
    out_canal(canal);
    out_.code(largeur_.purge(), largeur_.w);
    dico_.elague();
  }
  Dictionnaire dico_{false};
  Sortie out_;
  Largeur largeur_;
  u32 courant_ = kAucun;  // slot of the current string
  bool purge_due_ = false;
};

qel_res compresse(Fichiers* f) {
  Compresseur c(f->sortie);
  std::vector<u8> bloc(kBloc);
  qel_res r = qel_res_ok;
  for (u32 reste = f->taille; reste > 0 && r == qel_res_ok;) {
    const u32 n = reste < kBloc ? reste : kBloc;
    r = msdos_ReadFile(bloc.data(), n, f->source);
    reste -= n;
    if (r == qel_res_ok) r = c.bloc(bloc.data(), n, reste == 0);
  }
  if (r == qel_res_ok && f->taille > 0) r = c.termine();
  return r;
}

// ---- Expansion ----

// Input codes read least significant bit first, kBloc bytes at a time.
class Entree {
 public:
  Entree(msdos_handle h, u32 taille) : h_(h), reste_(taille), tampon_(kBloc) {}
  // 1 and the next w bits in *c; 33 when the input ends first; the read's
  // code when it fails.
  qel_res code(u32 w, uint64_t* c) {
    while (nbits_ < w) {
      if (pos_ == lus_) {
        const qel_res r = remplit();
        if (r != qel_res_ok) return r;
      }
      bits_ |= uint64_t{tampon_[pos_++]} << nbits_;
      nbits_ += 8;
    }
    *c = bits_ & ((uint64_t{1} << w) - 1);
    bits_ >>= w;
    nbits_ -= w;
    return qel_res_ok;
  }

 private:
  qel_res remplit() {
    if (reste_ == 0) return qel_res_format;
    lus_ = reste_ < kBloc ? reste_ : kBloc;
    pos_ = 0;
    reste_ -= lus_;
    return msdos_ReadFile(tampon_.data(), lus_, h_);
  }
  msdos_handle h_;
  u32 reste_;
  std::vector<u8> tampon_;
  u32 lus_ = 0;
  u32 pos_ = 0;
  uint64_t bits_ = 0;
  u32 nbits_ = 0;
};

class Expanseur {
 public:
  explicit Expanseur(const Fichiers& f) : in_(f.source, f.taille), out_(f.sortie) {}
  qel_res lance() {
    for (;;) {
      uint64_t c = 0;
      qel_res r = in_.code(largeur_.w, &c);
      if (r != qel_res_ok) return r;
      if (c == largeur_.fin()) return out_.termine();
      if (c == largeur_.purge()) {
        purge_due_ = true;
      } else if (c == largeur_.elargit()) {
        if (largeur_.w == kLargeurMax) return qel_res_format;
        ++largeur_.w;
      } else {
        r = chaine(static_cast<u32>(c));
        if (r == qel_res_ok) r = out_.etat();
        if (r != qel_res_ok) return r;
      }
    }
  }

 private:
  // A string code: the entry the compressor made just before it (the
  // previous string and its own first byte) may be the code itself.
  qel_res chaine(u32 code) {
    bool ajoute = false;
    if (code >= kRacines && code == dico_.suivant()) {
      if (precedent_ == kAucun) return qel_res_format;
      const qel_res r = ajoute_enfant(premier_precedent_);
      if (r != qel_res_ok) return r;
      ajoute = true;
    }
    const u32 k = dico_.slot_de(code);
    if (k == kAucun) return qel_res_format;
    if (code >= kRacines) ++dico_.noeud(k).usage;
    const u8 premier = emet(k);
    if (precedent_ != kAucun && !ajoute) {
      const qel_res r = ajoute_enfant(premier);
      if (r != qel_res_ok) return r;
    }
    if (purge_due_) {
      dico_.elague();
      purge_due_ = false;
    }
    precedent_ = k;
    premier_precedent_ = premier;
    return qel_res_ok;
  }
  // A compressor never makes a second child for one byte: such a stream is
  // not one of its streams.
  qel_res ajoute_enfant(u8 octet) {
    if (dico_.enfant(precedent_, octet) != kAucun) return qel_res_format;
    return dico_.ajoute(precedent_, octet);
  }
  // Writes the string of slot k whole (walking up through the parents) and
  // answers its first byte.
  u8 emet(u32 k) {
    chaine_.resize(dico_.noeud(k).longueur);
    for (size_t i = chaine_.size(); i-- > 0;) {
      const Noeud& n = dico_.noeud(k);
      chaine_[i] = n.octet;
      k = n.parent;
    }
    out_.octets(chaine_.data(), chaine_.size());
    return chaine_[0];
  }
  Dictionnaire dico_{true};
  Entree in_;
  Sortie out_;
  Largeur largeur_;
  std::vector<u8> chaine_;
  u32 precedent_ = kAucun;  // slot of the previous string (reached, so never pruned)
  u8 premier_precedent_ = 0;
  bool purge_due_ = false;
};

using Travail = qel_res (*)(Fichiers*);

qel_res expanse(Fichiers* f) {
  if (f->taille == 0) return qel_res_ok;
  Expanseur e(*f);
  return e.lance();
}

// Opens both files, runs the work and puts the destination in place. Memory
// exhausted anywhere in the dictionary gives 12 and no destination.
qel_res traite(const Value* source, const Value* destination, Travail travail) {
  Fichiers f;
  const char* cible = nullptr;
  qel_res r = ouvre(source, destination, &f, &cible);
  if (r != qel_res_ok) return r;
  try {
    r = travail(&f);
  } catch (const std::bad_alloc&) {
    r = qel_res_memoire;
  }
  return r == qel_res_ok ? f.fini(cible) : r;
}

}  // namespace

qel_res qel_lzw_init() {
  QEL_ASSERT(Largeur{}.fin() == 253);
  return qel_res_ok;
}

qel_res qel_lzw_compress(qel_mot_contexte, Value* source, Value* destination) {
  return traite(source, destination, compresse);
}

qel_res qel_lzw_expand(qel_mot_contexte, Value* source, Value* destination) {
  return traite(source, destination, expanse);
}
