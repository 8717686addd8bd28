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

// Puts a node in a slot a pruned node gave back, else in a new one; its slot.
template <class N>
u32 loge(std::vector<N>& noeuds, std::vector<u32>& libres, const N& n) {
  if (libres.empty()) {
    noeuds.push_back(n);
    return static_cast<u32>(noeuds.size() - 1);
  }
  const u32 slot = libres.back();
  libres.pop_back();
  noeuds[slot] = n;
  return slot;
}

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
    return static_cast<size_t>((cle * 0x9E3779B97F4A7C15ull) >> decalage_);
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
    --decalage_;
    compte_ = 0;
    for (size_t i = 0; i < cles.size(); ++i)
      if (cles[i] != kVide) insere(cles[i], codes[i]);
  }
  std::vector<uint64_t> cles_;
  std::vector<u32> codes_;
  size_t compte_ = 0;
  u32 decalage_ = 64 - 12;  // 64 - log2 of the table size
};

// The compressor's dictionary: codes below 256 are the roots, the others
// are given in order and never again. Nodes are named by their slot.
class Dictionnaire {
 public:
  Dictionnaire() {
    noeuds_.reserve(kBloc);
    for (u32 b = 0; b < kRacines; ++b)
      noeuds_.push_back(Noeud{kAucun, b, 1, 0, 0, static_cast<u8>(b)});
  }
  // The next code to give.
  u32 suivant() const { return prochain_; }
  Noeud& noeud(u32 slot) { return noeuds_[slot]; }
  u32 enfant(u32 parent, u8 octet) const { return enfants_.cherche(parent, octet); }
  // Adds the child of the parent slot for octet under the next code. 1; 12
  // when the codes or the memory run out.
  qel_res ajoute(u32 parent, u8 octet) {
    if (prochain_ >= kDernierCode) return qel_res_memoire;
    const Noeud n{parent, prochain_++, noeuds_[parent].longueur + 1, 0, 0, octet};
    const u32 slot = loge(noeuds_, libres_, n);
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
  u32 prochain_ = kRacines;
  std::vector<Noeud> noeuds_;
  std::vector<u32> libres_;  // slots of pruned nodes
  TableEnfants enfants_;
  std::vector<u32> candidats_;  // slots of live nodes never reached yet, oldest first
};

// The expander's copy of the same dictionary, kept by code. The expander
// never looks a child up by byte: it only has to refuse a second child for
// one byte, which the parent's set of child bytes answers in the node it has
// just written, and pruning clears that set in the parent it already visits.
// So the only table beside the nodes is the slot of every code given.
struct NoeudCode {
  u32 parent;           // slot of the parent, kAucun for a root
  u32 code;             // the code the node was given
  u32 longueur;         // bytes of the node's string
  u8 octet;             // last byte of the string
  bool atteint;         // emitted past its creation: never pruned
  uint64_t enfants[4];  // bytes of the live children
  bool a_enfant(u8 b) const { return (enfants[b >> 6] >> (b & 63)) & 1; }
  bool sans_enfant() const { return (enfants[0] | enfants[1] | enfants[2] | enfants[3]) == 0; }
};

class DictionnaireCodes {
 public:
  DictionnaireCodes() {
    noeuds_.reserve(kBloc);
    slots_.reserve(kBloc);
    for (u32 b = 0; b < kRacines; ++b) {
      noeuds_.push_back(NoeudCode{kAucun, b, 1, static_cast<u8>(b), false, {}});
      slots_.push_back(b);
    }
  }
  u32 suivant() const { return prochain_; }
  // The slot of a live code, kAucun for a code never given or pruned.
  u32 slot_de(u32 code) const { return code < slots_.size() ? slots_[code] : kAucun; }
  NoeudCode& noeud(u32 slot) { return noeuds_[slot]; }
  // Adds the child of the parent slot for octet under the next code. 1; 33
  // when the parent has a child for that byte already (no compressor makes
  // a second one); 12 when the codes or the memory run out.
  qel_res ajoute(u32 parent, u8 octet) {
    NoeudCode& p = noeuds_[parent];
    if (p.a_enfant(octet)) return qel_res_format;
    if (prochain_ >= kDernierCode) return qel_res_memoire;
    p.enfants[octet >> 6] |= uint64_t{1} << (octet & 63);
    const NoeudCode n{parent, prochain_++, p.longueur + 1, octet, false, {}};
    const u32 slot = loge(noeuds_, libres_, n);
    slots_.push_back(slot);
    candidats_.push_back(slot);
    return qel_res_ok;
  }
  // The same purge as the compressor's: every node without children that
  // was never reached again goes, children before their parents.
  void elague() {
    // Kept candidates move to the end, in their order; w never passes i.
    size_t w = candidats_.size();
    for (size_t i = candidats_.size(); i-- > 0;) {
      const u32 slot = candidats_[i];
      NoeudCode& n = noeuds_[slot];
      if (n.atteint) continue;
      if (!n.sans_enfant()) {
        candidats_[--w] = slot;
        continue;
      }
      noeuds_[n.parent].enfants[n.octet >> 6] &= ~(uint64_t{1} << (n.octet & 63));
      slots_[n.code] = kAucun;
      libres_.push_back(slot);
    }
    candidats_.erase(candidats_.begin(), candidats_.begin() + static_cast<std::ptrdiff_t>(w));
  }

 private:
  u32 prochain_ = kRacines;
  std::vector<NoeudCode> noeuds_;
  std::vector<u32> libres_;     // slots of pruned nodes
  std::vector<u32> slots_;      // slot of each code given (kAucun once pruned)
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
  // Every call leaves fewer than kBloc bytes buffered, so a code (at most 5
  // bytes) or a string of up to kBloc bytes always fits in the buffer.
  explicit Sortie(msdos_handle h) : h_(h), tampon_(2 * kBloc) {}
  void code(uint64_t c, u32 w) {
    bits_ |= c << nbits_;
    nbits_ += w;
    while (nbits_ >= 8) {
      tampon_[n_++] = static_cast<u8>(bits_);
      bits_ >>= 8;
      nbits_ -= 8;
    }
    if (n_ >= kBloc) vide();
  }
  // Room for n bytes that the caller fills whole before avance(n); null
  // when n is past kBloc.
  u8* place(size_t n) { return n <= kBloc ? tampon_.data() + n_ : nullptr; }
  void avance(size_t n) {
    n_ += n;
    if (n_ >= kBloc) vide();
  }
  // n bytes too many for place(): written after what is buffered.
  void octets(const u8* p, size_t n) {
    vide();
    if (r_ == qel_res_ok) r_ = msdos_WriteFile(p, static_cast<u32>(n), h_);
  }
  // Writes what is buffered, the partly filled last byte included.
  qel_res termine() {
    if (nbits_ > 0) tampon_[n_++] = static_cast<u8>(bits_);
    nbits_ = 0;
    vide();
    return r_;
  }
  qel_res etat() const { return r_; }

 private:
  void vide() {
    if (r_ == qel_res_ok && n_ > 0) r_ = msdos_WriteFile(tampon_.data(), n_, h_);
    n_ = 0;
  }
  msdos_handle h_;
  std::vector<u8> tampon_;
  u32 n_ = 0;  // bytes buffered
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
  Dictionnaire dico_;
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
    if (code >= kRacines) dico_.noeud(k).atteint = true;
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
  qel_res ajoute_enfant(u8 octet) { return dico_.ajoute(precedent_, octet); }
  // Writes the string of slot k whole (walking up through the parents) and
  // answers its first byte.
  u8 emet(u32 k) {
    const size_t n = dico_.noeud(k).longueur;
    u8* o = out_.place(n);
    if (o == nullptr) {
      chaine_.resize(n);
      o = chaine_.data();
    }
    for (size_t i = n; i-- > 0;) {
      const NoeudCode& e = dico_.noeud(k);
      o[i] = e.octet;
      k = e.parent;
    }
    const u8 premier = o[0];
    if (o == chaine_.data()) {
      out_.octets(o, n);
    } else {
      out_.avance(n);
    }
    return premier;
  }
  DictionnaireCodes dico_;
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
