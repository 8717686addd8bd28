// Per-procedure indexes of clauses by the key of their first head argument.
#include "engine/interp/clause_index.h"

#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/values/lists.h"

namespace {

// What a first argument is matched by before its head is tried: its tag
// with its immediate datum, a list's length, or a compound's functor and
// arity. Two arguments whose keys differ cannot match; two whose keys are
// equal may.
struct Key {
  u32 tag;
  u32 a;
  u32 b;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((k.tag * kMul1) ^ (k.a * kMul2) ^ (uint64_t{k.b} << 32));
  }
};

// Tags of the keys of head arguments that no key is made of: one that
// matches every argument (a variable), and one that matches no keyed
// argument (a literal of another tag, compared in full only with its own).
constexpr u32 kKeyAny = 0xFFFFFFFFu;
constexpr u32 kKeyNone = 0xFFFFFFFEu;

// The key of a call's dereferenced argument; false when none is made.
bool argument_key(const Value* v, Key* k) {
  switch (v->tag) {
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_atome:
    case qel_tag_pointeur:
      *k = Key{v->tag, v->data, 0};
      return true;
    case qel_tag_liste:
      *k = Key{v->tag, list_block(*v)->count, 0};
      return true;
    case qel_tag_terme:
      *k = Key{v->tag, term_block(*v)->functor, term_block(*v)->arity};
      return true;
    default:
      return false;
  }
}

// The key of a stored head's first argument.
Key head_key(const Value* head) {
  if (head->tag != qel_tag_terme || term_block(*head)->arity == 0) return Key{kKeyAny, 0, 0};
  const Value* p = cell(term_block(*head)->args[0]);
  if (p->tag == qel_tag_libre) return Key{kKeyAny, 0, 0};
  Key k{};
  return argument_key(p, &k) ? k : Key{kKeyNone, 0, 0};
}

struct ProcIndex {
  u32 heads_block = 0;    // the heads list's block when built
  u32 generation = 0;     // slot generation at which it was last found current
  std::vector<Key> keys;  // per clause, to check the index against the heads
  std::unordered_map<Key, std::vector<u32>, KeyHash> by_key;
  std::vector<u32> any;
};

std::unordered_map<u32, ProcIndex> g_indexes;

// True when the index was built from heads equal, as far as keys go, to
// these.
bool still_current(const ProcIndex& x, const Value* heads) {
  const ListBlock* hl = list_block(*heads);
  if (x.heads_block != heads->data || x.keys.size() != hl->count) return false;
  for (u32 i = 0; i < hl->count; ++i)
    if (!(head_key(cell(hl->cells[i])) == x.keys[i])) return false;
  return true;
}

void build(ProcIndex& x, const Value* heads) {
  const ListBlock* hl = list_block(*heads);
  x.heads_block = heads->data;
  x.keys.clear();
  x.by_key.clear();
  x.any.clear();
  x.keys.reserve(hl->count);
  for (u32 i = 0; i < hl->count; ++i) {
    const Key k = head_key(cell(hl->cells[i]));
    x.keys.push_back(k);
    if (k.tag == kKeyAny)
      x.any.push_back(i);
    else if (k.tag != kKeyNone)
      x.by_key[k].push_back(i);
  }
}

}  // namespace

bool qel_candidats_clauses(u32 proc, const Value* heads, const Value* first, u32 generation,
                           ClauseCandidates* out) {
  Key key{};
  if (generation == 0 || heads->tag != qel_tag_liste ||
      list_block(*heads)->count < kClausesIndexees || !argument_key(first, &key))
    return false;
  try {
    ProcIndex& x = g_indexes[proc];
    if (x.generation != generation) {
      if (!still_current(x, heads)) build(x, heads);
      x.generation = generation;
    }
    *out = ClauseCandidates{};
    if (auto it = x.by_key.find(key); it != x.by_key.end()) {
      out->keyed = it->second.data();
      out->nb_keyed = static_cast<u32>(it->second.size());
    }
    out->any = x.any.data();
    out->nb_any = static_cast<u32>(x.any.size());
    return true;
  } catch (const std::bad_alloc&) {
    // Without memory for the index the heads are walked as before.
    g_indexes.erase(proc);
    return false;
  }
}

void qel_oublie_index_clauses() { g_indexes.clear(); }
