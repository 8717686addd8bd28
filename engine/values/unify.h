// Dereferencing, unification, copy and comparison of Values.
#pragma once
#include <cstdint>

#include "engine/values/values.h"

// Local-variable entry (20 bytes) as references see it: kind 1, the bound
// Value is elsewhere (word 2 points to it); kind 2, the Value lies in words 3-4.
struct LocalEntryView {
  u32 kind;
  u32 word1;
  u32 target;
  Value inner;
};
static_assert(sizeof(LocalEntryView) == 20);

inline constexpr u32 kEntryUnbound = 0;  // a clause variable met unbound
inline constexpr u32 kEntryByReference = 1;
inline constexpr u32 kEntryOwnValue = 2;

// A reference points to a local-variable entry, which lies in engine memory;
// a clause variable in stored form (tag 0 with its number, below the arena
// floor) is no reference and dereferences to itself.
inline bool est_reference(const Value& v) {
  return v.tag == qel_tag_libre && v.data != kUnbound && v.data >= kArenaFloor;
}

// An integer, long, atom or native Value: a copy of it is the Value itself
// (no block behind it to copy or release); two of one tag are equal when
// their words are. One bit test.
inline bool qel_scalaire_simple(u32 tag) {
  constexpr u32 kScalars = (1u << qel_tag_entier) | (1u << qel_tag_long) | (1u << qel_tag_atome) |
                           (1u << qel_tag_pointeur);
  return tag < 32 && ((kScalars >> tag) & 1u);
}

// Follows references to the first Value that is not one. 1, or qel_res_mauvaise_sorte (11) when an
// entry's kind is neither 1 nor 2, or a kind-1 entry has no target (*out then
// designates where the walk stopped).
qel_res qel_suit_references(Value* v, Value** out);
inline qel_res deref_value(Value* v, Value** out) {
  if (!est_reference(*v)) {
    *out = v;
    return qel_res_ok;
  }
  // The common cases inline: a variable owning its value, or standing for
  // a Value that is no reference.
  LocalEntryView* e = at<LocalEntryView>(v->data);
  if (e->kind == kEntryOwnValue && !est_reference(e->inner)) {
    *out = &e->inner;
    return qel_res_ok;
  }
  // A by-reference entry always has its target once its head matched; one
  // without (a head count naming an entry the head does not bind) is left
  // to the walk, which refuses it.
  if (e->kind == kEntryByReference && e->target != 0) {
    Value* t = at_nonzero<Value>(e->target);
    if (!est_reference(*t)) {
      *out = t;
      return qel_res_ok;
    }
  }
  return qel_suit_references(v, out);
}

// ---- One-way unification (no dereferencing) ----

// Compares a with b and, when b (or free parts of b) must take parts of a,
// copies them in. A free a matches anything and stays free. 1 match, 0 no
// match, or the copy's error code.
qel_res unify(qel_mot_contexte, const Value* a, Value* b);
// The tag-level test behind unify: 1 match, 0 no match; *bind is set to 1 when
// the match needs free parts of b to receive parts of a. Nothing is written.
qel_res qel_compare_pour_unifier(qel_mot_contexte, const Value* a, const Value* b, u32* bind);
// Deep copy of src into a free dst, or element by element into the free parts
// of a list, compound or large-list dst of the same shape (qel_res_mauvais_type (10) when src has
// another tag). A dst of any other tag is left alone (1). 11 for a source tag
// that cannot be copied; constructor codes otherwise.
qel_res copy_into_free(const Value* src, Value* dst);

// Numeric order of two numbers at least one of which is a decimal, answered
// as qel_ordre_decimal does (1 and *order -1, 0 or +1; 0 for a pair it cannot
// order). Unification and term equality compare a decimal with another
// number through it; the decimal arithmetic lies above unification and
// installs it during the engine memory set-up. While none is installed such
// a pair never matches.
using qel_ordre_decimal_fn = qel_res (*)(const Value* a, const Value* b, i32* order);
void qel_installe_ordre_decimal(qel_ordre_decimal_fn fn);

// Tag-wise copy helpers: each builds into a free dst (a bound dst is tested as
// its constructor's rule says).
qel_res qel_copie_reel(const Value* src, Value* dst);
qel_res qel_copie_chaine(const Value* src, Value* dst);
qel_res qel_copie_liste(const Value* src, Value* dst);
qel_res qel_copie_terme(const Value* src, Value* dst);
qel_res qel_copie_octets(const Value* src, Value* dst);
qel_res qel_copie_decimal(const Value* src, Value* dst);
qel_res qel_copie_grande_liste(const Value* src, Value* dst);
qel_res qel_copie_tampon_fichier(const Value* src, Value* dst);

// ---- Moves out of dying locals ----

// While a window is open, a copy whose source is a clause variable of
// `table` (n entries) named in `mask` (bit i for entry i), holding a value of
// its own, hands that value over instead of copying it, when the copy would
// have given the same value: the entry is left holding the free value. The
// caller opens a window only where the variable is read no more before its
// table is released. One window at a time; closing forgets it.
// Something that may change values in place is about to run: a goal, a
// built-in or a construct step. What a two-way unify learnt about the value
// it built is used by the next window only when no step started between.
// Steps started so far (64 bits: never wraps round).
extern uint64_t g_qel_etapes;
inline void qel_nouvelle_etape() { ++g_qel_etapes; }

// The open window: entries [table, end) of the table, those of `mask` still
// free to move; proof_usable when the kept proof held at the opening. Open
// and close are in line: one window per last goal of a clause body.
struct QelFenetreDeplacements {
  u32 table;
  u32 end;
  uint64_t mask;
  bool proof_usable;
};
extern QelFenetreDeplacements g_qel_deplacements;
// Moves a copy took and has not yet carried out or dropped.
extern u32 g_qel_deplacements_en_attente;
// Step of the kept proof: it holds while no step has started since.
extern uint64_t g_qel_etape_preuve;

inline void qel_ouvre_deplacements(u32 table, u32 n, uint64_t mask) {
  // Moves are carried out or dropped by the unify that took them.
  QEL_ASSERT(g_qel_deplacements_en_attente == 0);
  g_qel_deplacements = QelFenetreDeplacements{table, table + n * u32{sizeof(LocalEntryView)}, mask,
                                              g_qel_etape_preuve == g_qel_etapes};
}

inline void qel_ferme_deplacements() {
  g_qel_deplacements = QelFenetreDeplacements{};
  g_qel_deplacements_en_attente = 0;
}

// ---- Reference-level family (both sides dereferenced) ----

// Reference-level test: 1 match, 0 no match, 11 bad reference; *bind as for
// qel_compare_pour_unifier. Nothing is written.
qel_res qel_compare_ref(qel_mot_contexte, const Value* a, const Value* b, u32* bind);
// Binds the free parts of (dereferenced) b from (dereferenced) a. 1 when
// something matched, 0 when the two cannot match (a structure against another
// tag included), or a copy's error code.
qel_res qel_lie_ref(const Value* a, Value* b);
// qel_compare_ref, then qel_lie_ref when a binding is needed.
qel_res qel_unifie_ref(qel_mot_contexte, Value* a, Value* b);
// Two-way unification: free parts of either side are bound from the other.
// Two free Values stay unlinked (1).
qel_res qel_unifie_deux_sens(qel_mot_contexte, Value* a, Value* b);
// qel_unifie_deux_sens of a free Value (dst, followed and unbound) with a
// list written in place (list, no reference), whose parts are read as they
// stand: the same result, moves and kept proof.
qel_res qel_unifie_liste_ecrite(Value* dst, const Value* list);
// The same when no part of the list is a structure written in place or a
// reference to an unbound entry (a clause variable whose activation comes
// first): true, with the result in *out. False, with nothing done,
// otherwise. Parts that each stand for a plain scalar, the last one perhaps
// for a list or compound its variable hands over, are built in one pass.
bool qel_unifie_liste_directe(Value* dst, const Value* list, qel_res* out);
// Every tag-0 Value inside v (through lists and compounds, not large lists)
// becomes the unbound free value.
void qel_delie_variables(Value* v);
// Equality without binding: 1 equal, 0 different, 2 undecided because a free
// variable takes part; qel_res_mauvaise_sorte (11) for a bad reference.
qel_res qel_egalite_termes(qel_mot_contexte, const Value* a, const Value* b);

// ---- Compound builders ----

// The slot unified with a compound of the functor (an atom Value) and arity 1,
// 2 or 3 (qel_unifie_terme), then a deep copy of each given Value put into its
// argument. The given Values stay with the caller.
qel_res qel_terme_1(Value* slot, const Value* functor, const Value* a);
qel_res qel_terme_2(Value* slot, const Value* functor, const Value* a, const Value* b);
qel_res qel_terme_3(Value* slot, const Value* functor, const Value* a, const Value* b,
                    const Value* c);
