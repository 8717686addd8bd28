// Clause selection, one-way head matching and the body copies of
// recursive activations.
#include <bit>
#include <cstring>

#include "engine/interp/clause_index.h"
#include "engine/interp/constructs.h"
#include "engine/interp/interp.h"
#include "engine/interp/locals.h"
#include "engine/interp/object_store.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"

namespace {

// A frame's argument and a table's entry, never at address 0 here.
inline Value* arg_of(const CallFrame* f, u32 i) { return at_nonzero<Value>(f->arguments[i]); }
inline LocalEntry* entry_of(u32 table, u32 i) { return at_nonzero<LocalEntry>(table) + i; }

// Resets the table for a candidate clause: its first `heads` entries become
// unbound head variables, the rest not live.
void reset_entries(CallFrame* f, u32 heads) {
  if (!f->variables_locales) return;
  const u32 table = f->variables_locales;
  const u32 n = f->nb_variables;
  // The arena never moves: the entries' address is worked out once.
  LocalEntry* e = entry_of(table, 0);
  for (u32 i = 0; i < n; ++i) {
    if (e[i].kind == kLocalOwn) release_value(&e[i].inner);
    e[i] = LocalEntry{i < heads ? kLocalByRef : kLocalUnbound, i, 0, kFreeValue};
  }
}

// True when every entry of the frame's table is unbound with its own number
// in place: what reset_entries(f, 0) leaves.
[[maybe_unused]] bool entries_clean(const CallFrame* f) {
  for (u32 i = 0; i < f->nb_variables; ++i) {
    const LocalEntry* e = entry_of(f->variables_locales, i);
    if (e->kind != kLocalUnbound || e->word1 != i || e->target != 0 ||
        e->inner.tag != kFreeValue.tag || e->inner.data != kFreeValue.data)
      return false;
  }
  return true;
}

// The first `heads` entries of the frame's table marked as head variables,
// what they are marked before a head is matched.
void mark_heads(CallFrame* f, u32 heads) {
  const u32 n = heads < f->nb_variables ? heads : f->nb_variables;
  LocalEntry* e = entry_of(f->variables_locales, 0);
  for (u32 i = 0; i < n; ++i) e[i].kind = kLocalByRef;
}

// reset_entries over a table known clean: only the head entries change.
void reset_clean_entries(CallFrame* f, u32 heads) {
  QEL_ASSERT(entries_clean(f));
  mark_heads(f, heads);
}

qel_res read_slot(u32 proc, u32 cell_index, Value** out) {
  Value obj = val_atome(proc);
  return qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(cell_index), out);
}

// Slot generation: moves on at every slot write. A copy known equal to the
// stored body at the current generation, of a body whose goals cannot write
// into it, still equals it.
constexpr u32 kFirstGeneration = 1;
u32 g_generation = kFirstGeneration;
// Set when stored bodies may change in place without a slot write.
bool g_always_check = false;

// The cells of a procedure's heads, counts and bodies slots, with the code
// each read gave.
// (Left unset where declared: clause_cells writes every field of the one
// it reads into.)
struct ClauseCells {
  Value* heads;
  Value* counts;
  Value* bodies;
  qel_res heads_res;
  qel_res counts_res;
  qel_res bodies_res;
};

// The clause cells read through the object store at one generation. The
// cells stay where they are until the procedure's slot list or key array is
// reallocated, emptied or replaced, and every path that does so moves the
// generation; the list and key blocks and the instance flag are compared as
// well, so that a cell is never taken from a list that is not the
// procedure's own at this moment. Values written into the cells in place
// (through a reference) are read afresh at each call: only where the cells
// are is kept.
// What a clause's first head argument tells before its head is matched.
enum class First : u32 {
  kDiffers,   // cannot match the call's first argument
  kMatch,     // to be matched with the rest of the head
  kEqual,     // the same short integer or atom: matches, binding nothing
  kElements,  // a list of the same length, a compound of the same functor
              // and arity: only their elements are left to match
};

// A first argument's key: its tag, its word (a short or long integer's, an
// atom's, a pointer's), a list's length or a compound's functor, and its
// count of parts (a list's length, a compound's arity, else 0). Two first
// arguments of a tag that has keys match by first_argument as their keys
// are equal.
struct ArgKey {
  u32 tag;
  u32 word;
  u32 count;
};

// Tags of head keys that are no argument's: a head first_argument lets
// through whatever the call's first argument, and one it compares itself.
constexpr u32 kKeyAny = 0xFFFFFFFFu;
constexpr u32 kKeyRead = 0xFFFFFFFEu;

// Procedures of this many clauses at most have their heads' keys kept.
constexpr u32 kKeyedClauses = 4;
static_assert(kKeyedClauses < kClausesIndexees, "a keyed procedure is never indexed");

// The arity kept for a head no call with arguments matches: not a compound
// of the procedure's functor.
constexpr u32 kNoArity = 0xFFFFFFFFu;

// The entries of this many head variables at most are kept with a head's
// keys; kNoSlots where they are not.
constexpr u32 kHeadSlots = 12;
constexpr u32 kNoSlots = 0xFFFFFFFFu;

struct KeptCopies;
KeptCopies& kept_for(u32 body);

// What a choice reads of one clause of a keyed procedure: its head's first
// argument key, what first_argument finds for a call's first argument of an
// equal key and the argument's parts, the count n of the head's numbered
// variables where they are 0 .. n-1, each named once, else kNotDense (see
// head_variables), the head, its arity and argument cells (see kNoArity),
// and, for the clauses a choice tries, the clause's head count (its word in
// the counts list), its stored body (see stored_body) and the body's entry
// of kept copies (see kept_for; nullptr for no body); and, for a head
// whose numbered variables are dense (not kNotDense), the entries its match
// binds (see head_slots).
struct KeyedClause {
  ArgKey key;
  First equal;
  u32 variables;
  u32 head_count;
  u32 arity;
  const u32* parts;
  const u32* args;
  const Value* head;
  const Value* body;
  KeptCopies* copies;
  u32 slots_count;
  u8 slots[kHeadSlots];
  u32 index;  // the clause's place in the heads list
};

// A keyed procedure: the clauses of its heads list block `block` of `count`
// heads, of which a choice tries the first `clauses` (the heads and counts
// lists' shorter count). Kept beside the clause cells at their generation
// and read from them: the heads, counts and bodies lists of a procedure
// change only by a slot write, which moves the generation, or in place once
// a reference into a procedure slot is handed out, which forgets them
// (forget_head_keys) and sets g_always_check, under which none are read.
// Only where a stored body lies is kept, never what it holds.
struct HeadKeys {
  u32 block;  // 0: not read
  u32 count;
  u32 clauses;
  KeyedClause clause[kKeyedClauses];
};

struct KeptClauseCells {
  u32 proc = 0;  // 0: empty
  u32 generation = 0;
  u32 values = 0;  // the atom's slot list block
  u32 keys = 0;    // its key array
  ClauseCells cells{};
  HeadKeys heads{};  // block 0: not read
};
constexpr u32 kKeptClauseCells = 256;
KeptClauseCells g_clause_cells[kKeptClauseCells];

bool clause_cells_current(const KeptClauseCells& k, u32 proc) {
  if (k.proc != proc || k.generation != g_generation) return false;
  const Atom* a = at_nonzero<Atom>(proc);
  // The three words compared at once.
  const u32 differ =
      (a->value.tag ^ qel_tag_liste) | (a->value.data ^ k.values) | (a->slot_keys ^ k.keys);
  return differ == 0 && (a->flags & kFlagInstance);
}

// The procedure's clause cells, read once per generation; kept only when
// its heads and bodies slots were found (a procedure of one clause may have
// no counts slot). The kept ones are handed out where they are current,
// else those read into *out; nothing during a clause choice changes them.
[[gnu::noinline]] const ClauseCells& read_clause_cells(u32 proc, KeptClauseCells& k,
                                                       ClauseCells* out) {
  *out = ClauseCells{};
  out->heads_res = read_slot(proc, kPredefSlotTetes, &out->heads);
  out->counts_res = read_slot(proc, kPredefSlotNombres, &out->counts);
  out->bodies_res = read_slot(proc, kPredefSlotCorps, &out->bodies);
  if (out->heads_res != qel_res_ok || out->bodies_res != qel_res_ok) return *out;
  const Atom* a = atom_rec(proc);
  k = KeptClauseCells{proc, g_generation, a->value.data, a->slot_keys, *out};
  // Kept only where the check above will find it current.
  if (!clause_cells_current(k, proc)) k = KeptClauseCells{};
  return *out;
}

// (*kept: the kept record the cells are handed out from, nullptr for
// those read into *out.)
inline const ClauseCells& clause_cells(u32 proc, ClauseCells* out, KeptClauseCells** kept) {
  KeptClauseCells& k = g_clause_cells[proc % kKeptClauseCells];
  if (clause_cells_current(k, proc)) {
    *kept = &k;
    return k.cells;
  }
  *kept = nullptr;
  return read_clause_cells(proc, k, out);
}

// A head entry of a clean table bound by reference to `actual`.
inline void bind_fresh(LocalEntry* e, Value* actual) {
  QEL_ASSERT(e->target == 0);
  e->kind = kLocalByRef;
  e->target = addr_nonzero(actual);
}

// Head matching of a variable pattern: what qel_unifie_argument_tete does
// for one, inline in the loops over a head's arguments and elements.
// kFresh: the table is clean and the head names each of its numbered
// variables once (see head_variables), so that the variable's entry is
// still unbound.
template <bool kFresh = false>
inline qel_res match_variable(Value* actual, const Value* pattern, u32 table) {
  // The anonymous variable lies above the arena floor with linked variables:
  // one test leaves the numbered ones.
  static_assert(kAnonymous >= kArenaFloor);
  if (pattern->data >= kArenaFloor) [[unlikely]]
    return pattern->data == kAnonymous ? qel_res_ok : qel_res_echec;
  if (!kFresh && !table) return qel_res_echec;
  LocalEntry* e = entry_of(table, pattern->data);
  if constexpr (kFresh) {
    bind_fresh(e, actual);
    return qel_res_ok;
  }
  if (e->target != 0) return qel_res_echec;
  e->kind = kLocalByRef;
  e->target = addr_nonzero(actual);
  return qel_res_ok;
}

template <bool kFresh = false>
inline qel_res match_argument(Value* actual, const Value* pattern, u32 table) {
  return pattern->tag == qel_tag_libre ? match_variable<kFresh>(actual, pattern, table)
                                       : qel_unifie_argument_tete(actual, pattern, table);
}

// The n parts of a list or compound matched one by one, inline where a
// head's first argument is matched.
template <bool kFresh = false>
[[gnu::always_inline]] inline qel_res match_parts(const u32* actual, const u32* pattern, u32 n,
                                                  u32 table) {
  for (u32 i = 0; i < n; ++i) {
    Value* a = nullptr;
    if (deref_value(cell(actual[i]), &a) != qel_res_ok) return qel_res_echec;
    if (match_argument<kFresh>(a, cell(pattern[i]), table) != qel_res_ok) return qel_res_echec;
  }
  return qel_res_ok;
}

qel_res match_elements(const u32* actual, const u32* pattern, u32 n, u32 table) {
  return match_parts(actual, pattern, n, table);
}

// What first_argument found, with the parts left to match for kElements
// (the call's and the head's, n of each), which head matching takes as
// they are.
struct FirstArgument {
  First kind;
  u32 n = 0;
  const u32* actual = nullptr;
  const u32* pattern = nullptr;
};

// kDiffers when the clause's first head argument cannot match the call's
// first argument: a constant of another tag or another short integer, long
// integer, atom or pointer, a list of another length, a compound of another
// functor or arity. The clause is passed over without resetting the table,
// and the same first matching clause is chosen.
inline FirstArgument first_argument(const CallFrame* f, const Value* head) {
  if (head->tag != qel_tag_terme || f->nb_arguments == 0) return {First::kMatch};
  const Value* p = cell(term_block(*head)->args[0]);
  if (p->tag == qel_tag_libre) return {First::kMatch};
  const Value* a = arg_of(f, 0);
  if (a->tag != p->tag) return {First::kDiffers};
  switch (p->tag) {
    case qel_tag_entier:
    case qel_tag_atome:
      return {a->data != p->data ? First::kDiffers : First::kEqual};
    case qel_tag_long:
    case qel_tag_pointeur:
      return {a->data != p->data ? First::kDiffers : First::kMatch};
    case qel_tag_liste: {
      const ListBlock* al = list_block(*a);
      const ListBlock* pl = list_block(*p);
      if (al->count != pl->count) return {First::kDiffers};
      return {First::kElements, pl->count, al->cells, pl->cells};
    }
    case qel_tag_terme: {
      const TermBlock* ta = term_block(*a);
      const TermBlock* tp = term_block(*p);
      if (ta->functor != tp->functor || ta->arity != tp->arity) return {First::kDiffers};
      return {First::kElements, tp->arity, ta->args, tp->args};
    }
    default:
      return {First::kMatch};
  }
}

// The key of the call's first argument `a`, with its parts (a list's or a
// compound's).
inline ArgKey argument_key(const Value* a, const u32** parts) {
  if (a->tag == qel_tag_liste) {
    *parts = list_block(*a)->cells;
    return {a->tag, list_block(*a)->count, list_block(*a)->count};
  }
  if (a->tag == qel_tag_terme) {
    *parts = term_block(*a)->args;
    return {a->tag, term_block(*a)->functor, term_block(*a)->arity};
  }
  // (The word of a tag no head key has is never compared.)
  return {a->tag, a->data, 0};
}

// The key of a stored head's first argument, what first_argument finds
// for a call's first argument of an equal key, and the argument's parts.
ArgKey head_key(const Value* head, First* equal, const u32** parts) {
  *equal = First::kMatch;
  *parts = nullptr;
  if (head->tag != qel_tag_terme) return {kKeyAny, 0, 0};
  if (term_block(*head)->arity == 0) return {kKeyRead, 0, 0};
  const Value* p = cell(term_block(*head)->args[0]);
  switch (p->tag) {
    case qel_tag_libre:
      return {kKeyAny, 0, 0};
    case qel_tag_entier:
    case qel_tag_atome:
      *equal = First::kEqual;
      return {p->tag, p->data, 0};
    case qel_tag_long:
    case qel_tag_pointeur:
      return {p->tag, p->data, 0};
    case qel_tag_liste:
      *equal = First::kElements;
      *parts = list_block(*p)->cells;
      return {p->tag, list_block(*p)->count, list_block(*p)->count};
    case qel_tag_terme:
      *equal = First::kElements;
      *parts = term_block(*p)->args;
      return {p->tag, term_block(*p)->functor, term_block(*p)->arity};
    default:
      return {kKeyRead, 0, 0};
  }
}

constexpr u32 kNotDense = 0xFFFFFFFFu;
constexpr u32 kDenseVariables = 64;

// Adds the numbered variables of a head pattern to *seen: false when one is
// named twice or numbered past the mask.
bool add_head_variables(const Value* v, uint64_t* seen) {
  switch (v->tag) {
    case qel_tag_libre: {
      if (v->data >= kArenaFloor) return true;  // anonymous or linked: binds nothing
      if (v->data >= kDenseVariables) return false;
      const uint64_t bit = uint64_t{1} << v->data;
      if (*seen & bit) return false;
      *seen |= bit;
      return true;
    }
    case qel_tag_liste: {
      const ListBlock* lb = list_block(*v);
      for (u32 i = 0; i < lb->count; ++i)
        if (!add_head_variables(cell(lb->cells[i]), seen)) return false;
      return true;
    }
    case qel_tag_terme: {
      const TermBlock* tb = term_block(*v);
      for (u32 i = 0; i < tb->arity; ++i)
        if (!add_head_variables(cell(tb->args[i]), seen)) return false;
      return true;
    }
    default:
      return true;
  }
}

// n where the head's numbered variables are 0 .. n-1, each named once, else
// kNotDense. A head matched whole binds each of them once, by reference:
// a match that succeeds leaves its first n entries as the head marking
// (mark_heads) followed by the match would.
u32 head_variables(const Value* head) {
  uint64_t seen = 0;
  if (!add_head_variables(head, &seen)) return kNotDense;
  if (seen & (seen + 1)) return kNotDense;
  return static_cast<u32>(std::popcount(seen));
}

// The stored body of clause i (-1: the procedure's one body), nullptr when
// the bodies slot holds none there.
const Value* stored_body(const ClauseCells& cells, i32 i) {
  if (cells.bodies_res != qel_res_ok) return nullptr;
  if (i < 0) return cells.bodies;
  if (cells.bodies->tag != qel_tag_liste || static_cast<u32>(i) >= list_block(*cells.bodies)->count)
    return nullptr;
  return cell(list_block(*cells.bodies)->cells[i]);
}

// Adds the entry of a numbered variable to the clause's slots: false for
// any other pattern, or past kHeadSlots.
bool add_slot(KeyedClause& c, const Value* pattern) {
  if (pattern->tag != qel_tag_libre || pattern->data >= kArenaFloor || c.slots_count == kHeadSlots)
    return false;
  c.slots[c.slots_count++] = static_cast<u8>(pattern->data);
  return true;
}

// The entries a match of the clause's dense head binds where the call's
// first argument has its key (first_argument finding c.equal): the first
// argument's parts (kElements) or the first argument (kMatch), then the
// other arguments, where each is a numbered variable; else kNoSlots.
void head_slots(KeyedClause& c) {
  c.slots_count = 0;
  bool all = c.arity != kNoArity && c.variables != kNotDense;
  if (all && c.equal == First::kElements)
    for (u32 j = 0; all && j < c.key.count; ++j) all = add_slot(c, cell(c.parts[j]));
  const u32 from = c.equal == First::kMatch ? 0 : 1;
  for (u32 i = from; all && i < c.arity; ++i) all = add_slot(c, cell(c.args[i]));
  if (!all) c.slots_count = kNoSlots;
}

// The keys of the procedure's clauses read from its cells, whose heads and
// counts slots hold lists, the heads list of kKeyedClauses heads at most.
void read_keys(HeadKeys& k, const ClauseCells& cells, u32 proc) {
  const ListBlock* hl = list_block(*cells.heads);
  const ListBlock* cl = list_block(*cells.counts);
  QEL_ASSERT(hl->count <= kKeyedClauses);
  k.block = cells.heads->data;
  k.count = hl->count;
  k.clauses = hl->count < cl->count ? hl->count : cl->count;
  for (u32 i = 0; i < hl->count; ++i) {
    KeyedClause& c = k.clause[i];
    c.index = i;
    c.head = cell(hl->cells[i]);
    c.key = head_key(c.head, &c.equal, &c.parts);
    c.variables = head_variables(c.head);
    const bool own = c.head->tag == qel_tag_terme && term_block(*c.head)->functor == proc;
    c.arity = own ? term_block(*c.head)->arity : kNoArity;
    c.args = own ? term_block(*c.head)->args : nullptr;
    c.head_count = i < k.clauses ? cell(cl->cells[i])->data : 0;
    c.body = i < k.clauses ? stored_body(cells, static_cast<i32>(i)) : nullptr;
    c.copies = c.body ? &kept_for(addr_nonzero(c.body)) : nullptr;
    head_slots(c);
  }
}

// True when the kept keys are those the cells give now (Debug: what the
// generation and forget_head_keys guarantee).
[[maybe_unused]] bool keys_current(const HeadKeys& k, const ClauseCells& cells, u32 proc) {
  if (cells.heads_res != qel_res_ok || cells.counts_res != qel_res_ok ||
      cells.heads->tag != qel_tag_liste || cells.counts->tag != qel_tag_liste ||
      list_block(*cells.heads)->count > kKeyedClauses)
    return false;
  HeadKeys now{};
  read_keys(now, cells, proc);
  if (now.block != k.block || now.count != k.count || now.clauses != k.clauses) return false;
  for (u32 i = 0; i < k.count; ++i) {
    const KeyedClause& a = k.clause[i];
    const KeyedClause& b = now.clause[i];
    if (a.key.tag != b.key.tag || a.key.word != b.key.word || a.key.count != b.key.count ||
        a.equal != b.equal || a.variables != b.variables || a.head_count != b.head_count ||
        a.arity != b.arity || a.parts != b.parts || a.args != b.args || a.head != b.head ||
        a.body != b.body || a.copies != b.copies || a.slots_count != b.slots_count ||
        a.index != b.index)
      return false;
    for (u32 j = 0; a.slots_count != kNoSlots && j < a.slots_count; ++j)
      if (a.slots[j] != b.slots[j]) return false;
  }
  return true;
}

// The keys of the procedure's clauses, read from its current clause cells
// `kept` (nullptr: not kept), whose heads and counts slots hold lists;
// nullptr where they are not kept: too many clauses, or stored heads that
// may change in place.
[[gnu::noinline]] const HeadKeys* read_head_keys(KeptClauseCells* kept, u32 proc) {
  if (!kept || list_block(*kept->cells.heads)->count > kKeyedClauses || g_always_check)
    return nullptr;
  read_keys(kept->heads, kept->cells, proc);
  return &kept->heads;
}

// The kept keys of current clause cells `kept` (nullptr: not kept), read
// at their generation; nullptr where none are. Their record being current
// proves them current: kept keys never outlive their generation nor the
// setting of g_always_check (see HeadKeys).
inline const HeadKeys* kept_keys(const KeptClauseCells* kept, u32 proc) {
  if (!kept || kept->heads.block == 0) return nullptr;
  QEL_ASSERT(keys_current(kept->heads, kept->cells, proc));
  return &kept->heads;
}

// Body copies of ended recursive activations, kept for the next activation
// that selects the same stored body, each with the private table its
// variables point into (so that taking a copy relinks nothing: the new
// activation moves onto that table). A kept copy is used again only when it
// still equals the stored body (a literal changed in place through a
// reference makes it differ, and it is released). Direct-mapped by the
// stored body's address; up to 64 copies per body, so that a recursion
// that many levels deep (a list of that length) finds one at each level.
constexpr u32 kKeptBodies = 64;
constexpr u32 kCopiesPerBody = 64;
constexpr u32 kEntryBytes = sizeof(LocalEntry);

struct KeptCopies {
  u32 body;     // address of the stored body Value, 0 for none
  u32 entries;  // entry count of the kept tables
  u32 count;
  // The goals of the stored body that may change a copy of it (see
  // open_goals), worked out at the generation `looked` (0: not since).
  u32 looked;
  uint64_t open;
  // The variables named once in the body's last goal (qel_variables_uniques
  // over the stored goal and the procedure's table), worked out at the
  // generation `last_known` (0: not known), with the stored goal and the
  // table they were worked out over.
  u32 last_known;
  uint64_t last_once;
  u32 last_goal;
  u32 last_table;
  Value copy[kCopiesPerBody];
  u32 table[kCopiesPerBody];  // the emptied table the copy's variables point into
  u32 known[kCopiesPerBody];  // generation at which the copy equalled the stored body
};

KeptCopies g_kept[kKeptBodies];
// The kept copies whose next table steer_table last moved a frame onto.
KeptCopies* g_steered_copies = nullptr;

KeptCopies& kept_for(u32 body) { return g_kept[(body / sizeof(Value)) % kKeptBodies]; }

void release_kept(KeptCopies& k) {
  for (u32 i = 0; i < k.count; ++i) {
    release_value(&k.copy[i]);
    qel_rend_table_privee(k.table[i], k.entries);
  }
  k = KeptCopies{};
}

// Empties an entry that keeps the copies of another body or table size and
// gives it to the copies of `stored` with tables of n entries.
[[gnu::noinline]] void take_over_kept(KeptCopies& k, u32 stored, u32 n) {
  release_kept(k);
  k.body = stored;
  k.entries = n;
}

bool same_blocks(const Value* stored, const Value* copy, u32 table);

// True when the copy equals the stored body, its clause variables pointing
// at the same entries of `table`. Inline for the tags whose Values hold all
// there is to compare.
[[gnu::always_inline]] inline bool same_body(const Value* stored, const Value* copy, u32 table) {
  const u32 tag = stored->tag;
  if (tag != copy->tag) return false;
  if (tag == qel_tag_libre) {
    if (!table || !est_variable_liee(*stored)) return stored->data == copy->data;
    return copy->data == table + kEntryBytes * at_nonzero<LocalEntry>(stored->data)->word1;
  }
  if (qel_scalaire_simple(tag)) return stored->data == copy->data;
  return same_blocks(stored, copy, table);
}

bool same_parts(const u32* stored, const u32* copy, u32 n, u32 table) {
  for (u32 i = 0; i < n; ++i)
    if (!same_body(cell(stored[i]), cell(copy[i]), table)) return false;
  return true;
}

// same_body for Values of one tag that hold a block.
bool same_blocks(const Value* stored, const Value* copy, u32 table) {
  switch (stored->tag) {
    case qel_tag_chaine:
      return strcmp(string_text(*stored), string_text(*copy)) == 0;
    case qel_tag_liste: {
      const ListBlock* a = list_block(*stored);
      const ListBlock* b = list_block(*copy);
      return a->count == b->count && same_parts(a->cells, b->cells, a->count, table);
    }
    case qel_tag_terme: {
      const TermBlock* a = term_block(*stored);
      const TermBlock* b = term_block(*copy);
      return a->functor == b->functor && a->arity == b->arity &&
             same_parts(a->args, b->args, a->arity, table);
    }
    default:
      return false;  // other literals are copied afresh
  }
}

// True when every tag-0 Value in v is a clause variable in linked form (no
// anonymous variable or free cell a unification could write into).
bool only_linked_variables(const Value* v) {
  switch (v->tag) {
    case qel_tag_libre:
      return est_variable_liee(*v);
    case qel_tag_liste: {
      const ListBlock* lb = list_block(*v);
      for (u32 i = 0; i < lb->count; ++i)
        if (!only_linked_variables(cell(lb->cells[i]))) return false;
      return true;
    }
    case qel_tag_terme: {
      const TermBlock* tb = term_block(*v);
      for (u32 i = 0; i < tb->arity; ++i)
        if (!only_linked_variables(cell(tb->args[i]))) return false;
      return true;
    }
    default:
      return true;
  }
}

// Entry states of the constructs that only read their arguments or bind
// the entries their variables lead to, copying what they bind: unify,
// assignment, the unification tests and the comparisons.
enum : u32 {
  kEtatUnifie = 11,
  kEtatAffecte = 15,
  kEtatEgal = 19,
  kEtatDifferent = 20,
  kEtatComparePremier = 21,
  kEtatCompareDernier = 24
};

// A goal that cannot write into the body it belongs to nor hand anyone a
// reference into it: a call whose arguments are all clause variables (the
// callee receives the values their entries lead to), or one of the
// constructs above (assignment to a variable) over linked variables only.
// Every other construct, or a call with a literal argument, may.
bool goal_sealed(const Value* g) {
  if (g->tag == qel_tag_atome) return true;
  if (g->tag != qel_tag_terme) return false;
  const TermBlock* tb = term_block(*g);
  if (!(atom_rec(tb->functor)->flags & kFlagConstruction)) {
    for (u32 i = 0; i < tb->arity; ++i)
      if (!est_variable_liee(*cell(tb->args[i]))) return false;
    return true;
  }
  const u32 state = qel_etat_entree_construction(tb->functor, tb->arity);
  const bool reads_or_copies = state == kEtatUnifie || state == kEtatEgal ||
                               state == kEtatDifferent ||
                               (state >= kEtatComparePremier && state <= kEtatCompareDernier) ||
                               (state == kEtatAffecte && est_variable_liee(*cell(tb->args[0])));
  return reads_or_copies && only_linked_variables(g);
}

// True when no goal of the stored body can change a copy of it.
[[gnu::noinline]] bool body_sealed(const Value* stored) {
  if (stored->tag != qel_tag_liste) return goal_sealed(stored);
  const ListBlock* lb = list_block(*stored);
  for (u32 i = 0; i < lb->count; ++i)
    if (!goal_sealed(cell(lb->cells[i]))) return false;
  return true;
}

// Every goal of a body counted as open.
constexpr uint64_t kAllGoals = ~uint64_t{0};

// The goals of the stored body that are not sealed (goal_sealed): bit i for
// goal i of a list, bit 0 for a body of one goal that is no list; every bit
// for a list of more than 64 goals with one of them open. A sealed goal of
// a copy cannot change: neither it nor any other goal hands out a
// reference into its cells.
[[gnu::noinline]] uint64_t open_goals(const Value* stored) {
  constexpr u32 kMaskBits = 64;
  if (stored->tag != qel_tag_liste) return goal_sealed(stored) ? 0 : 1;
  const ListBlock* lb = list_block(*stored);
  if (lb->count > kMaskBits) return body_sealed(stored) ? 0 : kAllGoals;
  uint64_t open = 0;
  for (u32 i = 0; i < lb->count; ++i)
    if (!goal_sealed(cell(lb->cells[i]))) open |= uint64_t{1} << i;
  return open;
}

// The open goals of the stored body at this generation, worked out once
// per generation (an open body as often as a sealed one).
inline uint64_t open_now(KeptCopies& k, const Value* stored) {
  if (k.looked != g_generation) {
    k.open = open_goals(stored);
    k.looked = g_generation;
  }
  return k.open;
}

// True when the body's goals cannot change a copy of it at this generation.
inline bool sealed_now(KeptCopies& k, const Value* stored) { return open_now(k, stored) == 0; }

// True when every clause variable in v is an entry of `table` (n entries)
// that holds its own number: a copy relinked to another table then names
// the same entries, so that what is worked out over v holds for the copy.
bool linked_to_own_entries(const Value* v, u32 table, u32 n) {
  switch (v->tag) {
    case qel_tag_libre: {
      if (!est_variable_liee(*v)) return true;
      if (v->data < table || v->data >= table + n * kEntryBytes) return false;
      const u32 i = (v->data - table) / kEntryBytes;
      return v->data == table + i * kEntryBytes && at_nonzero<LocalEntry>(v->data)->word1 == i;
    }
    case qel_tag_liste: {
      const ListBlock* lb = list_block(*v);
      for (u32 i = 0; i < lb->count; ++i)
        if (!linked_to_own_entries(cell(lb->cells[i]), table, n)) return false;
      return true;
    }
    case qel_tag_terme: {
      const TermBlock* tb = term_block(*v);
      for (u32 i = 0; i < tb->arity; ++i)
        if (!linked_to_own_entries(cell(tb->args[i]), table, n)) return false;
      return true;
    }
    default:
      return true;
  }
}

// True when the kept copy i (`copy`, its variables pointing into `table`)
// still equals the stored body. A copy known equal to it at this
// generation can only differ in its open goals: only they are compared.
bool still_equal(KeptCopies& k, u32 i, const Value* stored, const Value* copy, u32 table) {
  // Generations only move on: none recorded lies ahead of the current one.
  QEL_ASSERT(g_always_check || k.known[i] <= g_generation);
  if (g_always_check || k.known[i] != g_generation) return same_body(stored, copy, table);
  uint64_t open = open_now(k, stored);
  if (open == 0) return true;
  if (open == kAllGoals || stored->tag != qel_tag_liste) return same_body(stored, copy, table);
  const ListBlock* a = list_block(*stored);
  if (copy->tag != qel_tag_liste || list_block(*copy)->count != a->count) return false;
  const ListBlock* b = list_block(*copy);
  for (; open; open &= open - 1) {
    const u32 g = static_cast<u32>(std::countr_zero(open));
    if (!same_body(cell(a->cells[g]), cell(b->cells[g]), table)) return false;
  }
  return true;
}

// Gives the frame a kept copy of the stored body when one still equals it,
// and moves the frame onto the copy's table.
bool reuse_kept_copy(const Value* stored, CallFrame* f) {
  // A frame steer_table left on a kept copy's table has that copy's entry
  // at hand: the copy is on top of it.
  const bool steered = f->travail1[kMotTableCopieGardee] != 0;
  KeptCopies& k = steered ? *g_steered_copies : kept_for(addr_nonzero(stored));
  QEL_ASSERT(k.count <= kCopiesPerBody);
  QEL_ASSERT(!steered || (k.body == addr_nonzero(stored) && k.entries == f->nb_variables &&
                          k.count > 0 && k.table[k.count - 1] == f->variables_locales));
  if (!steered && (k.body != addr_nonzero(stored) || k.entries != f->nb_variables)) return false;
  while (k.count > 0) {
    const u32 i = --k.count;
    Value* copy = &k.copy[i];
    const u32 table = k.table[i];
    if (still_equal(k, i, stored, copy, table)) {
      // (Mostly the table the head was matched into: see steer_table.)
      if (table && table != f->variables_locales) qel_change_table_privee(f, table);
      f->copie_clause = *copy;
      *copy = kFreeValue;
      return true;
    }
    release_value(copy);
    // The head may have been matched into this copy's table (see
    // steer_table): the frame keeps it as its private table then.
    if (table != f->variables_locales) qel_rend_table_privee(table, k.entries);
  }
  return false;
}

// A part of a stored body held whole in its Value (a variable, a word
// scalar) copied into the free dst, a clause variable pointed at the same
// entry of `table` (none when 0): false, dst untouched, for any other part.
[[gnu::always_inline]] inline bool copy_leaf(const Value* src, Value* dst, u32 table) {
  // src read once: the compiler cannot take dst apart from it.
  Value v = *src;
  if (v.tag == qel_tag_libre) {
    if (table && est_variable_liee(v))
      v.data = table + kEntryBytes * at_nonzero<LocalEntry>(v.data)->word1;
  } else if (!qel_scalaire_simple(v.tag)) {
    return false;
  } else {
    QEL_ASSERT(dst->tag == qel_tag_libre);
  }
  *dst = v;
  return true;
}

[[gnu::always_inline]] inline qel_res copy_block_relinked(const Value* src, Value* dst, u32 table);

// The parts of src copied into the parts of the new dst; dst released again
// when a part cannot be copied.
qel_res copy_parts_relinked(const u32* src, const u32* dst_parts, u32 n, Value* dst, u32 table) {
  for (u32 i = 0; i < n; ++i) {
    const Value* s = cell(src[i]);
    Value* d = cell(dst_parts[i]);
    if (copy_leaf(s, d, table)) continue;
    const qel_res r = copy_block_relinked(s, d, table);
    if (r != qel_res_ok) {
      release_value(dst);
      return r;
    }
  }
  return qel_res_ok;
}

// copy_relinked for a Value that holds a block.
[[gnu::always_inline]] inline qel_res copy_block_relinked(const Value* src, Value* dst, u32 table) {
  switch (src->tag) {
    case qel_tag_liste: {
      const u32 n = list_block(*src)->count;
      qel_res r = make_list(kCtxEngine, dst, n);
      if (r != qel_res_ok) return r;
      return copy_parts_relinked(list_block(*src)->cells, list_block(*dst)->cells, n, dst, table);
    }
    case qel_tag_terme: {
      const Value functor = val_atome(term_block(*src)->functor);
      const u32 n = term_block(*src)->arity;
      qel_res r = qel_unifie_terme(kCtxEngine, dst, &functor, n);
      if (r != qel_res_ok) return r;
      return copy_parts_relinked(term_block(*src)->args, term_block(*dst)->args, n, dst, table);
    }
    default:
      return copy_into_free(src, dst);
  }
}

// Copy of a stored body into the free dst in one walk, its clause variables
// pointed at the same entries of `table` (none when 0): what a copy followed
// by a relinking walk gives, built in the same order. In line in its
// callers, the block copy in line in the walk over parts: a copy calls out
// only to build a block and to walk its parts.
[[gnu::always_inline]] inline qel_res copy_relinked(const Value* src, Value* dst, u32 table) {
  if (copy_leaf(src, dst, table)) return qel_res_ok;
  return copy_block_relinked(src, dst, table);
}

// Frames that run their stored body goal by goal (qel_corps_but_par_but)
// are chained from the top one down through a word of their reserve: the
// frame index + 1 of the next one, 0 ending the chain. Frames end in the
// order they were pushed, so the chain's head is always the last to end.
constexpr u32 kMotChainePrecedent = 0;
u32 g_goal_by_goal_top = 0;

// True when a stored body is worth running goal by goal and no goal of it can
// write into its copy or hand out a reference into it at this generation.
bool runs_goal_by_goal(const Value* stored, const CallFrame* f) {
  if (g_always_check || stored->tag != qel_tag_liste || list_block(*stored)->count < 2)
    return false;
  KeptCopies& k = kept_for(addr_nonzero(stored));
  if (k.body != addr_nonzero(stored) || k.entries != f->nb_variables) {
    if (k.count != 0) return body_sealed(stored);
    // An entry with no copies is taken over: the end of this activation
    // takes it over too (qel_garde_copie_corps).
    k = KeptCopies{};
    k.body = addr_nonzero(stored);
    k.entries = f->nb_variables;
  }
  return sealed_now(k, stored);
}

// The body a recursive activation runs where no kept copy equals the stored
// body: the stored body itself goal by goal, or a new copy relinked to its
// table; nullptr when the copy cannot be made.
[[gnu::noinline]] const Value* new_body(const Value* stored, CallFrame* f) {
  const i32 top = qel_sommet_cadre();
  if (top >= 0 && qel_adresse_cadre(top) == f && runs_goal_by_goal(stored, f)) {
    f->reserve[kMotChainePrecedent] = g_goal_by_goal_top;
    g_goal_by_goal_top = static_cast<u32>(top) + 1;
    return stored;
  }
  if (copy_relinked(stored, &f->copie_clause, f->variables_locales) != qel_res_ok) return nullptr;
  return &f->copie_clause;
}

// The body a recursive activation runs (see new_body), nullptr when none.
const Value* copy_body(const Value* stored, CallFrame* f) {
  f->travail1[kMotCorpsStocke] = addr_nonzero(stored);
  f->travail1[kMotGenerationCopie] = g_generation;
  if (reuse_kept_copy(stored, f)) return &f->copie_clause;
  return new_body(stored, f);
}

// True while the stored body a goal-by-goal frame runs is still the one it
// selected: neither moved to another generation nor open to changes in place.
bool stored_body_current(const CallFrame* f) {
  return !g_always_check && f->travail1[kMotGenerationCopie] == g_generation;
}

// A goal-by-goal frame moves onto a copy of the goals it has still to run,
// before its stored body may change. The goals already ended are left free
// in that copy (nothing goes back to them); the goal under way keeps its
// copy, moved into the list whole, since its callee holds the addresses of
// its argument cells. On failure the frame is left as it was: its next step
// finds the stored body no longer current and ends it with kFrameNoBody.
qel_res run_on_own_copy(CallFrame* f) {
  const ListBlock* stored = list_block(*at<Value>(f->corps_clause));
  const u32 n = stored->count;
  const u32 started = f->indice_but;
  QEL_ASSERT(started <= n);
  Value copy = kFreeValue;
  qel_res r = make_list(kCtxEngine, &copy, n);
  for (u32 j = started; r == qel_res_ok && j < n; ++j)
    r = copy_relinked(cell(stored->cells[j]), cell(list_block(copy)->cells[j]),
                      f->variables_locales);
  if (r != qel_res_ok) {
    release_value(&copy);
    return r;
  }
  if (started > 0) *cell(list_block(copy)->cells[started - 1]) = f->copie_clause;
  f->copie_clause = copy;
  f->corps_clause = addr_nonzero(&f->copie_clause);
  // No longer a copy of the stored body: never kept for another activation.
  f->travail1[kMotCorpsStocke] = 0;
  r = open_list_iterator(&f->copie_clause, &f->iterateur_buts);
  QEL_ASSERT(r == qel_res_ok);
  for (u32 j = 0; j < started; ++j) qel_iterateur_suivant(&f->iterateur_buts);
  return qel_res_ok;
}

// Every goal-by-goal frame onto its own copy: a stored body may change next.
void stop_goal_by_goal() {
  u32 i = g_goal_by_goal_top;
  g_goal_by_goal_top = 0;
  // The chain only holds frames on the stack, each below the one before.
  while (i != 0 && static_cast<i32>(i) - 1 <= qel_sommet_cadre()) {
    CallFrame* f = qel_adresse_cadre(static_cast<i32>(i) - 1);
    const u32 next = f->reserve[kMotChainePrecedent];
    if (qel_corps_but_par_but(f) && stored_body_current(f)) run_on_own_copy(f);
    QEL_ASSERT(next < i);
    // Never walks round: a chain that does not go down ends here.
    if (next >= i) break;
    i = next;
  }
}

// At the end of a goal-by-goal frame: unchained, its last goal's copy
// released, and a whole copy of the stored body made in its place where the
// keeping below would keep it, so that the next activations of the body
// find kept copies as they do after activations that copied it whole.
// Out of line: most frames that end run a copy.
[[gnu::noinline]] void end_goal_by_goal(CallFrame* f) {
  const i32 top = qel_sommet_cadre();
  QEL_ASSERT(qel_adresse_cadre(top) == f);
  if (g_goal_by_goal_top == static_cast<u32>(top) + 1)
    g_goal_by_goal_top = f->reserve[kMotChainePrecedent];
  release_value(&f->copie_clause);
  const u32 stored = f->travail1[kMotCorpsStocke];
  const u32 table = f->nb_variables ? f->handle_variables : 0;
  const bool private_table = table != 0 && table == f->variables_locales;
  if (!stored_body_current(f) || (f->nb_variables && !private_table)) return;
  const KeptCopies& k = kept_for(stored);
  if (k.body == stored && k.entries == f->nb_variables && k.count == kCopiesPerBody) return;
  if (copy_relinked(at<Value>(stored), &f->copie_clause, f->variables_locales) != qel_res_ok)
    release_value(&f->copie_clause);
}

}  // namespace

ButNonCopie g_qel_but_non_copie;

namespace {

// A call of a procedure whose arguments are all clause variables: its
// callee is given the Values the variables' entries lead to, never the
// goal's own cells, so that it can be started from the stored goal.
bool call_of_variables(const Value* g) {
  if (g->tag != qel_tag_terme) return false;
  const TermBlock* tb = term_block(*g);
  constexpr u32 kKinds = kFlagDescripteur | kFlagNatif | kFlagConstruction;
  if (tb->arity == 0 || tb->arity > kMaxArguments ||
      (atom_rec(tb->functor)->flags & kKinds) != kFlagDescripteur)
    return false;
  for (u32 i = 0; i < tb->arity; ++i)
    if (!est_variable_liee(*cell(tb->args[i]))) return false;
  return true;
}

}  // namespace

qel_res qel_prend_but_suivant(CallFrame* f, Value** goal) {
  QEL_ASSERT(qel_corps_but_par_but(f));
  release_value(&f->copie_clause);
  // Checked before the stored list is read: a body that changed without its
  // goals being kept may be gone.
  if (!stored_body_current(f)) return kFrameNoBody;
  const Value* stored_goal = qel_iterateur_element(&f->iterateur_buts);
  if (f->variables_locales != 0 && call_of_variables(stored_goal)) {
    // Handed out uncopied: its start reads each variable's entry in the
    // frame's table, which is where a copy's variables would point.
    g_qel_but_non_copie = ButNonCopie{term_block(*stored_goal)->args, f, f->variables_locales};
    ++f->indice_but;
    qel_iterateur_suivant(&f->iterateur_buts);
    *goal = const_cast<Value*>(stored_goal);
    return qel_res_ok;
  }
  if (copy_relinked(stored_goal, &f->copie_clause, f->variables_locales) != qel_res_ok)
    return kFrameNoBody;
  ++f->indice_but;
  qel_iterateur_suivant(&f->iterateur_buts);
  *goal = &f->copie_clause;
  return qel_res_ok;
}

namespace {

// Keeps the frame's copy of its stored body with its emptied table, or
// releases the copy where it cannot be kept.
void keep_copy(CallFrame* f) {
  const u32 stored = f->travail1[kMotCorpsStocke];
  const u32 n = f->nb_variables;
  const u32 handle = f->handle_variables;
  // A frame with variables keeps its copy with its own private table only.
  const bool own_table = n == 0 || (handle != 0 && handle == f->variables_locales);
  if (f->copie_clause.tag == qel_tag_libre || stored == 0 || !own_table) {
    release_value(&f->copie_clause);
    return;
  }
  KeptCopies& k = kept_for(stored);
  if (k.body != stored || k.entries != n) [[unlikely]] {
    take_over_kept(k, stored, n);
    keep_copy(f);
    return;
  }
  const u32 count = k.count;
  if (count == kCopiesPerBody) {
    release_value(&f->copie_clause);
    return;
  }
  const u32 table = n ? handle : 0;
  k.copy[count] = f->copie_clause;
  k.table[count] = table;
  k.known[count] = f->travail1[kMotGenerationCopie];
  k.count = count + 1;
  f->copie_clause = kFreeValue;
  f->handle_variables = 0;
  // Emptied once the copy is kept: releasing the table's own values reads
  // and writes no kept copy, and nothing else is released between.
  qel_vide_table(table, n);
}

}  // namespace

void qel_garde_copie_corps(CallFrame* f) {
  // (A frame whose clause choice failed has neither.)
  if (f->travail1[kMotCorpsStocke] != 0 && qel_corps_but_par_but(f)) [[unlikely]]
    end_goal_by_goal(f);
  keep_copy(f);
}

namespace {

// Works out the variables named once in the last goal of the stored body
// (see KeptCopies::last_once) at this generation; false when they cannot be
// known from the stored goal.
[[gnu::noinline]] bool work_out_last_once(const CallFrame* f, KeptCopies& k, const Value* body) {
  const u32 n = f->nb_variables;
  const Value* last = body;
  if (body->tag == qel_tag_liste) {
    const ListBlock* lb = list_block(*body);
    last = lb->count ? cell(lb->cells[lb->count - 1]) : nullptr;
  }
  const BuiltinDescriptor* d = qel_descripteur(f->atome_appele);
  const u32 table = d ? d->handle_variables_locales : 0;
  if (!last || !table || d->nb_variable_libre != n || !linked_to_own_entries(last, table, n))
    return false;
  k.last_once = qel_variables_uniques(const_cast<Value*>(last), table, n);
  k.last_known = g_generation;
  k.last_goal = addr_nonzero(last);
  k.last_table = table;
  return true;
}

uint64_t last_once_walked(const CallFrame* f, Value* goal) {
  return qel_variables_uniques(goal, f->variables_locales, f->nb_variables);
}

// qel_variables_uniques_dernier_but where the variables named once in the
// last goal of `body` are not known at this generation: worked out when the
// body is sealed, else walked in the goal.
[[gnu::noinline]] uint64_t last_once_learnt(const CallFrame* f, Value* goal, u32 body,
                                            bool in_place) {
  KeptCopies& k = kept_for(body);
  const Value* stored = at_nonzero<Value>(body);
  if (k.body != body || k.entries != f->nb_variables || !sealed_now(k, stored) ||
      (k.last_known != g_generation && !work_out_last_once(f, k, stored)))
    return last_once_walked(f, goal);
  if (in_place && (k.last_goal != addr_nonzero(goal) || k.last_table != f->variables_locales))
    return last_once_walked(f, goal);
  QEL_ASSERT(k.last_once == last_once_walked(f, goal));
  return k.last_once;
}

}  // namespace

uint64_t qel_variables_uniques_dernier_but(const CallFrame* f, Value* goal) {
  if (g_always_check) return last_once_walked(f, goal);
  // What is known of a stored body's last goal holds for the frame's last
  // goal where that is the stored goal itself, read in place by a first
  // activation (checked below against the goal and table it was worked out
  // over), or the last goal of a copy of the stored body, or of the stored
  // body run goal by goal, made or found equal to it at this generation: the
  // earlier goals of a sealed body cannot have changed it.
  const u32 stored = f->travail1[kMotCorpsStocke];
  const bool on_copy = f->corps_clause == addr_nonzero(&f->copie_clause);
  const bool in_place = stored == 0;
  u32 body = stored;
  if (in_place) {
    if (on_copy || f->corps_clause == 0) return last_once_walked(f, goal);
    body = f->corps_clause;
  } else if ((!on_copy && f->corps_clause != stored) ||
             f->travail1[kMotGenerationCopie] != g_generation) {
    return last_once_walked(f, goal);
  }
  // Known at this generation only for a body found sealed at it.
  const KeptCopies& k = kept_for(body);
  if (k.last_known != g_generation || k.body != body || k.entries != f->nb_variables ||
      (in_place && (k.last_goal != addr_nonzero(goal) || k.last_table != f->variables_locales)))
    return last_once_learnt(f, goal, body, in_place);
  QEL_ASSERT(k.last_once == last_once_walked(f, goal));
  return k.last_once;
}

void qel_oublie_copies_corps() {
  for (KeptCopies& k : g_kept) release_kept(k);
  for (KeptClauseCells& c : g_clause_cells) c = KeptClauseCells{};
  qel_oublie_index_clauses();
  qel_oublie_tables_privees();
}

namespace {

// Heads keyed no longer once stored heads may change in place.
void forget_head_keys() {
  for (KeptClauseCells& c : g_clause_cells) c.heads = HeadKeys{};
}

}  // namespace

void qel_slots_modifies() {
  if (g_goal_by_goal_top) stop_goal_by_goal();
  // A generation that wraps round could meet a copy's old one again.
  if (++g_generation == 0) {
    g_always_check = true;
    for (KeptClauseCells& c : g_clause_cells) c = KeptClauseCells{};
  }
}

u32 qel_generation_slots() { return g_generation; }

void qel_reference_slot_procedure() {
  if (g_goal_by_goal_top) stop_goal_by_goal();
  // Once set, no keys are read again (read_head_keys).
  if (!g_always_check) forget_head_keys();
  g_always_check = true;
}

void qel_reset_copies_corps() {
  for (KeptCopies& k : g_kept) k = KeptCopies{};
  for (KeptClauseCells& c : g_clause_cells) c = KeptClauseCells{};
  qel_oublie_index_clauses();
  g_generation = kFirstGeneration;
  g_always_check = false;
  g_goal_by_goal_top = 0;
  g_qel_but_non_copie = ButNonCopie{};
  g_steered_copies = nullptr;
  qel_reset_tables_privees();
}

qel_res qel_unifie_argument_tete(Value* actual, const Value* pattern, u32 table) {
  switch (pattern->tag) {
    case qel_tag_libre:
      return match_variable(actual, pattern, table);
    case qel_tag_liste: {
      if (actual->tag != qel_tag_liste) return qel_res_echec;
      ListBlock* a = list_block(*actual);
      ListBlock* p = list_block(*pattern);
      if (a->count != p->count) return qel_res_echec;
      return match_elements(a->cells, p->cells, p->count, table);
    }
    case qel_tag_terme: {
      if (actual->tag != qel_tag_terme) return qel_res_echec;
      TermBlock* a = term_block(*actual);
      TermBlock* p = term_block(*pattern);
      if (a->functor != p->functor || a->arity != p->arity) return qel_res_echec;
      return match_elements(a->args, p->args, p->arity, table);
    }
    default: {
      if (actual->tag != pattern->tag) return qel_res_echec;
      // Short integers and atoms of the same tag are equal when their words are.
      if (pattern->tag == qel_tag_entier || pattern->tag == qel_tag_atome)
        return actual->data == pattern->data ? qel_res_ok : qel_res_echec;
      u32 bind = 0;
      return qel_compare_pour_unifier(kCtxEngine, pattern, actual, &bind) == qel_res_ok
                 ? qel_res_ok
                 : qel_res_echec;
    }
  }
}

namespace {

// The frame's arguments matched with the head arguments `args` of a head
// of the called procedure's functor and the call's arity, the first one
// already compared by first_argument (`first` is not kDiffers): what it
// found is not compared again (kFresh: see match_variable).
template <bool kFresh = false>
inline qel_res match_arguments(CallFrame* f, const u32* args, const FirstArgument& first) {
  const u32 table = f->variables_locales;
  const u32 n = f->nb_arguments;
  u32 i = 0;
  if (first.kind == First::kEqual) {
    i = 1;
  } else if (first.kind == First::kElements) {
    if (match_parts<kFresh>(first.actual, first.pattern, first.n, table) != qel_res_ok)
      return qel_res_echec;
    i = 1;
  }
  for (; i < n; ++i)
    if (match_argument<kFresh>(arg_of(f, i), cell(args[i]), table) != qel_res_ok)
      return qel_res_echec;
  return qel_res_ok;
}

// qel_unifie_tete, the head's first argument already compared by
// first_argument (see match_arguments).
inline qel_res match_head(CallFrame* f, const Value* head, const FirstArgument& first) {
  if (head->tag == qel_tag_atome)
    return (head->data == f->atome_appele && f->nb_arguments == 0) ? qel_res_ok : qel_res_echec;
  if (head->tag != qel_tag_terme) return qel_res_echec;
  const TermBlock* tb = term_block(*head);
  if (tb->functor != f->atome_appele || tb->arity != f->nb_arguments) return qel_res_echec;
  return match_arguments(f, tb->args, first);
}

}  // namespace

qel_res qel_unifie_tete(CallFrame* f, const Value* head) {
  return match_head(f, head, {First::kMatch});
}

namespace {

// The table of the copy of `body` that reuse_kept_copy would take next, 0
// when there is none for an activation with the frame's table size (k: the
// body's entry of kept copies, see copies_for).
u32 next_kept_table(const Value* body, KeptCopies* k, const CallFrame* f, KeptCopies** copies) {
  if (!body) return 0;
  QEL_ASSERT(k == &kept_for(addr_nonzero(body)));
  if (k->body != addr_nonzero(body) || k->entries != f->nb_variables || k->count == 0) return 0;
  *copies = k;
  return k->table[k->count - 1];
}

// The entry of kept copies of `body` (nullptr: none), as steer_table takes it.
KeptCopies* copies_for(const Value* body) { return body ? &kept_for(addr_nonzero(body)) : nullptr; }

// Where the frame is on a table when steer_table wants another one for it
// (0: any table of the pool): false when it stays, on a table of the pool
// where no kept copy is wanted; else the table it leaves is emptied, given
// back where it came from the pool.
[[gnu::noinline]] bool leave_table(CallFrame* f, u32 wanted) {
  // The pool table taken for the activation, or a kept copy's table
  // steered to for an earlier candidate.
  const bool current_from_pool = !f->travail1[kMotTableCopieGardee];
  if (wanted == 0 && current_from_pool) return false;
  reset_entries(f, 0);
  if (current_from_pool) qel_rend_table_privee(f->variables_locales, f->nb_variables);
  return true;
}

// Before a recursive activation matches the head of a clause, its table
// becomes the emptied table of the kept copy of that clause's body which
// the body step will take, so that a matching head leaves the bindings
// where the copy's variables point and nothing is moved (reuse_kept_copy
// finds the copy on the frame's table). Where the body has no kept copy
// the frame is on a table of the pool. A kept copy's table the frame
// leaves is emptied first: head matching binds entries by reference only.
// (k: the body's entry of kept copies, see copies_for.)
inline qel_res steer_table(CallFrame* f, const Value* body, KeptCopies* k) {
  KeptCopies* copies = nullptr;
  const u32 wanted = next_kept_table(body, k, f, &copies);
  const u32 current = f->variables_locales;
  if (wanted == current && wanted != 0) {
    g_steered_copies = copies;
    return qel_res_ok;
  }
  // `current` is 0 at the first candidate, or after a failed take.
  if (current != 0 && !leave_table(f, wanted)) return qel_res_ok;
  // (A frame starts on no table: the first candidate takes one.)
  if (wanted == 0) {
    f->variables_locales = f->handle_variables = 0;
    f->travail1[kMotTableCopieGardee] = 0;
    return qel_table_privee(f);
  }
  f->variables_locales = f->handle_variables = wanted;
  f->travail1[kMotTableCopieGardee] = 1;
  g_steered_copies = copies;
  return qel_res_ok;
}

// After a selection that failed, the frame leaves a kept copy's table it
// was steered to, emptied (its end then gives no table back).
void unsteer_after_failure(CallFrame* f) {
  if (!f->travail1[kMotTableCopieGardee]) return;
  reset_entries(f, 0);
  f->variables_locales = f->handle_variables = 0;
  f->travail1[kMotTableCopieGardee] = 0;
}

// A choice among the clauses of a procedure of several: its heads and
// counts lists.
struct Choice {
  CallFrame* f;
  const ClauseCells& cells;
  const ListBlock* heads;
  const ListBlock* counts;
  // A recursive activation, given its table by steer_table candidate by
  // candidate; it starts without one.
  bool steered;
  // The frame's table is one a recursive activation has just been given,
  // clean: the candidate tried on it needs no reset of every entry.
  bool clean;
  // The stored body of the last candidate steered to (see stored_body).
  const Value* body;
};

// steer_table for a candidate clause of stored body `body` (k as there);
// *clean is set where the frame is given another table.
inline qel_res steer_candidate(CallFrame* f, const Value* body, KeptCopies* k, bool* clean) {
  const u32 before = f->variables_locales;
  const qel_res r = steer_table(f, body, k);
  if (r == qel_res_ok && f->variables_locales != before) *clean = true;
  return r;
}

// Tries clause i (`first` what first_argument found for it): 1 when it
// matches, 0 when not, or the code of a table that could not be taken.
[[gnu::always_inline]] inline qel_res try_clause(Choice& c, u32 i, const FirstArgument& first,
                                                 i32* index) {
  CallFrame* f = c.f;
  if (c.steered) {
    c.body = stored_body(c.cells, static_cast<i32>(i));
    const qel_res sr = steer_candidate(f, c.body, copies_for(c.body), &c.clean);
    if (sr != qel_res_ok) return sr;
  }
  const u32 heads = cell(c.counts->cells[i])->data;
  f->nb_variables_tete = heads;
  if (c.clean)
    reset_clean_entries(f, heads);
  else
    reset_entries(f, heads);
  c.clean = false;
  if (match_head(f, cell(c.heads->cells[i]), first) != qel_res_ok) return qel_res_echec;
  *index = static_cast<i32>(i);
  return qel_res_ok;
}

// match_arguments<true> for a head whose slots are kept: each entry bound
// to what it is matched with.
inline qel_res bind_slots(CallFrame* f, const KeyedClause& k, const FirstArgument& first) {
  LocalEntry* e = entry_of(f->variables_locales, 0);
  const u32 n = f->nb_arguments;
  u32 s = 0;
  if (first.kind == First::kElements) {
    for (; s < first.n; ++s) {
      Value* a = nullptr;
      if (deref_value(cell(first.actual[s]), &a) != qel_res_ok) return qel_res_echec;
      bind_fresh(&e[k.slots[s]], a);
    }
  }
  for (u32 i = first.kind == First::kMatch ? 0 : 1; i < n; ++i, ++s)
    bind_fresh(&e[k.slots[s]], arg_of(f, i));
  QEL_ASSERT(s == k.slots_count);
  return qel_res_ok;
}

// try_clause for clause k of a keyed procedure, read from its keys (*clean
// as Choice::clean).
[[gnu::always_inline]] inline qel_res try_keyed(CallFrame* f, const KeyedClause& k,
                                                const FirstArgument& first, bool steered,
                                                bool* clean) {
  if (steered) {
    const qel_res sr = steer_candidate(f, k.body, k.copies, clean);
    if (sr != qel_res_ok) return sr;
  }
  const u32 heads = k.head_count;
  f->nb_variables_tete = heads;
  // On a clean table, a head that binds each of its head entries once marks
  // them as it matches; one that fails is marked after.
  const bool marked_by_match = *clean && k.variables == heads;
  if (marked_by_match)
    QEL_ASSERT(entries_clean(f));
  else if (*clean)
    reset_clean_entries(f, heads);
  else
    reset_entries(f, heads);
  *clean = false;
  if (k.arity != f->nb_arguments) {
    if (marked_by_match) mark_heads(f, heads);
    return qel_res_echec;
  }
  if (marked_by_match) {
    const qel_res r = k.slots_count != kNoSlots && first.kind == k.equal
                          ? bind_slots(f, k, first)
                          : match_arguments<true>(f, k.args, first);
    if (r == qel_res_ok) return qel_res_ok;
    mark_heads(f, heads);
    return qel_res_echec;
  }
  return match_arguments(f, k.args, first);
}

// The choice among the clauses of a keyed procedure, called with arguments:
// each head's first argument compared by its key, what first_argument finds
// for it (*body the stored body of the clause chosen).
[[gnu::always_inline]] inline qel_res select_keyed(CallFrame* f, const HeadKeys& keys, bool steered,
                                                   i32* index, const Value** body) {
  const u32* parts = nullptr;
  const ArgKey a = argument_key(arg_of(f, 0), &parts);
  bool clean = false;
  const KeyedClause* const end = keys.clause + keys.clauses;
  for (const KeyedClause* c = keys.clause; c != end; ++c) {
    const KeyedClause& k = *c;
    FirstArgument first{First::kMatch};
    // (No argument's tag is kKeyAny or kKeyRead.)
    if (k.key.tag == a.tag) {
      if (k.key.word != a.word || k.key.count != a.count) continue;
      first = {k.equal, k.key.count, parts, k.parts};
    } else if (k.key.tag == kKeyRead) {
      first = first_argument(f, k.head);
      if (first.kind == First::kDiffers) continue;
    } else if (k.key.tag != kKeyAny) {
      continue;
    }
    const qel_res r = try_keyed(f, k, first, steered, &clean);
    if (r == qel_res_echec) continue;
    if (r == qel_res_ok) {
      *index = static_cast<i32>(k.index);
      *body = k.body;
    }
    return r;
  }
  return qel_res_echec;
}

// The choice among the first n clauses in the order of the candidates the
// index gave (*body as select_steered sets it).
[[gnu::noinline]] qel_res select_indexed(Choice c, const ClauseCandidates& cand, u32 n, i32* index,
                                         const Value** body) {
  // The two ascending lists merged: the clauses the walk of every head
  // would try, in its order.
  for (u32 k = 0, a = 0; k < cand.nb_keyed || a < cand.nb_any;) {
    const bool keyed = a == cand.nb_any || (k < cand.nb_keyed && cand.keyed[k] < cand.any[a]);
    const u32 i = keyed ? cand.keyed[k++] : cand.any[a++];
    if (i >= n) break;
    const qel_res r = try_clause(c, i, {First::kMatch}, index);
    if (r != qel_res_echec) {
      if (c.steered) *body = c.body;
      return r;
    }
  }
  return qel_res_echec;
}

// The procedure's one clause: its table reset and its head matched (*body
// as select_steered sets it).
[[gnu::noinline]] qel_res select_only(CallFrame* f, const ClauseCells& cells, bool steered,
                                      i32* index, const Value** body) {
  const Value* heads = cells.heads;
  *index = -1;
  if (heads->tag != qel_tag_atome && heads->tag != qel_tag_terme) return qel_res_echec;
  const u32 heads_count = heads->tag == qel_tag_atome ? 0 : f->nb_variables_tete;
  if (steered) {
    // The only candidate: the table it is given is clean.
    *body = stored_body(cells, -1);
    const qel_res r = steer_table(f, *body, copies_for(*body));
    if (r != qel_res_ok) return r;
    reset_clean_entries(f, heads_count);
  } else {
    reset_entries(f, heads_count);
  }
  return heads->tag == qel_tag_atome ? qel_res_ok : qel_unifie_tete(f, heads);
}

// The clause choice where no keys are kept (see select_steered): the
// stored lists read, and the keys read where they can be kept.
[[gnu::noinline]] qel_res select_read(CallFrame* f, const ClauseCells& cells, KeptClauseCells* kept,
                                      bool steered, i32* index, const Value** body) {
  Value* heads = cells.heads;
  qel_res r = cells.heads_res;
  if (r != qel_res_ok) return r;
  if (heads->tag != qel_tag_liste) return select_only(f, cells, steered, index, body);
  Value* counts = cells.counts;
  r = cells.counts_res;
  if (r != qel_res_ok) return r;
  if (counts->tag != qel_tag_liste) return qel_res_echec;
  Choice c{f, cells, list_block(*heads), list_block(*counts), steered, false, nullptr};
  const u32 n = c.heads->count < c.counts->count ? c.heads->count : c.counts->count;
  ClauseCandidates cand;
  if (n >= kClausesIndexees && f->nb_arguments > 0 &&
      qel_candidats_clauses(f->atome_appele, heads, arg_of(f, 0), g_always_check ? 0 : g_generation,
                            &cand))
    return select_indexed(c, cand, n, index, body);
  if (f->nb_arguments > 0) {
    if (const HeadKeys* keys = read_head_keys(kept, f->atome_appele))
      return select_keyed(f, *keys, steered, index, body);
  }
  for (u32 i = 0; i < n; ++i) {
    const FirstArgument first = first_argument(f, cell(c.heads->cells[i]));
    if (first.kind == First::kDiffers) continue;
    r = try_clause(c, i, first, index);
    if (r != qel_res_echec) {
      if (steered) *body = c.body;
      return r;
    }
  }
  return qel_res_echec;
}

// The clause choice (`kept`: the kept record of the cells, or nullptr).
// *body is set to the stored body of the clause chosen where its keys are
// kept or a recursive activation was steered to it, else left as it is.
[[gnu::always_inline]] inline qel_res select_steered(CallFrame* f, const ClauseCells& cells,
                                                     KeptClauseCells* kept, i32* index,
                                                     const Value** body) {
  const bool steered = f->activation > 1 && f->nb_variables > 0;
  QEL_ASSERT(!steered || f->variables_locales == 0);
  if (f->nb_arguments > 0) {
    if (const HeadKeys* keys = kept_keys(kept, f->atome_appele))
      return select_keyed(f, *keys, steered, index, body);
  }
  return select_read(f, cells, kept, steered, index, body);
}

// Inline in both callers: the clause choice of every call goes through it.
[[gnu::always_inline]] inline qel_res select_clause(CallFrame* f, const ClauseCells& cells,
                                                    KeptClauseCells* kept, i32* index,
                                                    const Value** body) {
  f->travail1[kMotTableCopieGardee] = 0;
  const qel_res r = select_steered(f, cells, kept, index, body);
  if (r != qel_res_ok) unsteer_after_failure(f);
  return r;
}

}  // namespace

qel_res qel_selectionne_clause(CallFrame* f, i32* index) {
  ClauseCells read;
  KeptClauseCells* kept = nullptr;
  const ClauseCells& cells = clause_cells(f->atome_appele, &read, &kept);
  const Value* body = nullptr;
  return select_clause(f, cells, kept, index, &body);
}

void qel_choisit_clause(CallFrame* f) {
  f->copie_clause = kFreeValue;
  f->travail1[kMotCorpsStocke] = 0;
  f->corps_clause = 0;
  f->drapeaux |= kFrameClauseState;
  i32 index = -1;
  ClauseCells read;
  KeptClauseCells* kept = nullptr;
  const ClauseCells& cells = clause_cells(f->atome_appele, &read, &kept);
  const Value* body = nullptr;
  if (select_clause(f, cells, kept, &index, &body) != qel_res_ok) {
    f->resultat = kFrameNoClause;
    return;
  }
  if (!body) body = stored_body(cells, index);
  if (!body) {
    f->resultat = kFrameNoBody;
    return;
  }
  const Value* run = body;
  if (f->activation > 1) {
    run = copy_body(body, f);
    if (!run) {
      f->resultat = kFrameNoBody;
      return;
    }
  }
  f->corps_clause = addr_nonzero(run);
  f->etat = kEtatDebutCorps;
}
