// Comparison by criteria, the stable merge sort of a list's cells, and the
// conditional filter of a list.
#include "builtins/compare.h"

#include <utility>

#include "engine/memory/allocator.h"
#include "engine/text/arith.h"
#include "engine/text/text_compare.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/seams.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxEngine;
// A condition is the list [path, operator, value], exactly three cells.
constexpr u32 kConditionParts = 3;
// The length of a [key, order] criterion and of a [function, argument] condition value.
constexpr u32 kCriterePaire = 2;

// ---- Small views ----

bool est_nombre(u32 tag) {
  return tag == qel_tag_entier || tag == qel_tag_long || tag == qel_tag_reel ||
         tag == qel_tag_decimal;
}
bool est_texte(u32 tag) { return tag == qel_tag_chaine || tag == qel_tag_atome; }

// The end of v's reference chain, or nullptr when it cannot be followed; callers answer
// qel_res_mauvaise_sorte for nullptr.
Value* suivi(Value* v) {
  Value* out = v;
  return deref_value(v, &out) == qel_res_ok ? out : nullptr;
}

bool est_atome_predef(const Value& v, u32 k) {
  const Value* p = predef(k);
  return v.tag == qel_tag_atome && p->tag == qel_tag_atome && v.data == p->data;
}

// The order of a comparison atom: 1 with *out, or 0 when it is none of them.
qel_res ordre_de_reponse(Value* answer, i32* out) {
  // After following references, maps the equal atom to 0, greater to 1 and smaller to -1.
  Value* v = suivi(answer);
  if (!v) return qel_res_echec;
  if (est_atome_predef(*v, kPredefEgal)) {
    *out = 0;
  } else if (est_atome_predef(*v, kPredefPlusGrand)) {
    *out = 1;
  } else if (est_atome_predef(*v, kPredefPlusPetit)) {
    *out = -1;
  } else {
    return qel_res_echec;
  }
  return qel_res_ok;
}

// ---- Calls of comparison routines ----

// A free cell for an answer that the interpreter may write; released after.
struct CelluleTemporaire {
  // 0 means no cell was allocated, so the destructor frees only what make obtained, and every
  // early return still releases its cells.
  u32 addr = 0;
  qel_res make() { return qel_alloue_cellule(&addr); }
  Value* v() const { return cell(addr); }
  ~CelluleTemporaire() {
    if (addr) qel_libere_cellule(addr);
  }
};

// Calls a script procedure atom or a native routine with (a, b, answer).
qel_res appelle_routine(Value* routine, Value* a, Value* b, Value* answer) {
  // A pointer Value names a native comparison routine, and a null lookup gives
  // qel_res_mauvaise_sorte; any other routine runs as a script procedure with the three arguments.
  if (routine->tag == qel_tag_pointeur) {
    auto fn = qel_native_fn<qel_res(Value*, Value*, Value*)>(routine->data, kNativeComparison);
    return fn ? fn(a, b, answer) : qel_res_mauvaise_sorte;
  }
  Value* args[] = {a, b, answer};
  return qel_lance_procedure(kCtx, routine, args, 3);
}

// One [key, order] or key criterion: 1 with *out, 0 or a code otherwise.
qel_res critere_slot(Value* first, Value* second, Value* criterion, i32* out) {
  Value* key = criterion;
  Value* order = nullptr;
  // A list criterion must have exactly two cells, key then order; an atom is a key with no order;
  // any other kind fails.
  if (criterion->tag == qel_tag_liste) {
    if (list_block(*criterion)->count != kCriterePaire) return qel_res_echec;
    key = suivi(cell(list_block(*criterion)->cells[0]));
    order = suivi(cell(list_block(*criterion)->cells[1]));
    if (!key || !order) return qel_res_mauvaise_sorte;
  } else if (criterion->tag != qel_tag_atome) {
    return qel_res_echec;
  }
  // Slot comparison goes through an installed seam; with none installed, every slot criterion
  // answers qel_res_non_disponible.
  const qel_compare_slot_fn compare_slot = qel_compare_slot_installe();
  if (!compare_slot) return qel_res_non_disponible;
  CelluleTemporaire answer;
  qel_res r = answer.make();
  if (r == qel_res_ok) r = compare_slot(first, second, key, answer.v());
  if (r == qel_res_ok) r = ordre_de_reponse(answer.v(), out);
  // The reverse-order atom flips 1 and -1, and 0 stays 0.
  if (r == qel_res_ok && order && est_atome_predef(*order, kPredefOrdreInverse)) *out = -*out;
  return r;
}

// ---- Merge sort of cell addresses ----

struct Tri {
  // cells points into the list's own block, so the sort reorders the list in place; work is
  // scratch of the same length for merging.
  u32* cells;
  u32* work;
  Value* criteria;

  // 1 with *greater set when the element of cell x sorts after that of y.
  qel_res plus_grand(u32 x, u32 y, bool* greater) {
    i32 order = 0;
    // Criteria are asked with three_way 0, which folds smaller into 0, so only strictly greater
    // causes a move and equal elements keep their order.
    qel_res r = qel_compare_criteres(cell(x), cell(y), criteria, &order, 0);
    *greater = order == 1;
    return r;
  }

  qel_res trie(u32 low, u32 high) {
    u32 n = high - low + 1;
    bool g = false;
    qel_res r = qel_res_ok;
    // Up to three elements are sorted by direct comparisons; larger ranges are split, each half is
    // sorted and the halves are merged, and the first error stops the descent.
    if (n < 2) return qel_res_ok;
    if (n == 2) {
      r = plus_grand(cells[low], cells[high], &g);
      if (r == qel_res_ok && g) std::swap(cells[low], cells[high]);
      return r;
    }
    if (n == 3) return trie_trois(low);
    // mid = low + n / 2: low = 0, high = 4 gives n = 5, mid = 2, and halves 0..1 and 2..4.
    u32 mid = low + n / 2;
    r = trie(low, mid - 1);
    if (r == qel_res_ok) r = trie(mid, high);
    if (r == qel_res_ok) r = fusionne(low, mid, high);
    return r;
  }

  // At most three comparisons: after the first, c0 is not after c1; if c1 is not after c2 the
  // order holds, otherwise c2 goes either in front of both or between them.
  qel_res trie_trois(u32 low) {
    u32* c = cells + low;
    bool g = false;
    qel_res r = plus_grand(c[0], c[1], &g);
    if (r != qel_res_ok) return r;
    if (g) std::swap(c[0], c[1]);
    r = plus_grand(c[1], c[2], &g);
    if (r != qel_res_ok || !g) return r;
    r = plus_grand(c[0], c[2], &g);
    if (r != qel_res_ok) return r;
    if (g) {
      u32 last = c[2];
      c[2] = c[1];
      c[1] = c[0];
      c[0] = last;
    } else {
      std::swap(c[1], c[2]);
    }
    return qel_res_ok;
  }

  qel_res fusionne(u32 low, u32 mid, u32 high) {
    u32 i = low, j = mid, k = 0;
    // On a tie the left run's element is taken first, which keeps the sort stable.
    while (i < mid && j <= high) {
      bool g = false;
      qel_res r = plus_grand(cells[i], cells[j], &g);
      // An error returns before the copy back, leaving this range as its two sorted halves.
      if (r != qel_res_ok) return r;
      work[k++] = g ? cells[j++] : cells[i++];
    }
    while (i < mid) work[k++] = cells[i++];
    while (j <= high) work[k++] = cells[j++];
    // k is high - low + 1 here, so every element of both runs is copied back from work.
    for (u32 m = 0; m < k; ++m) cells[low + m] = work[m];
    return qel_res_ok;
  }
};

// ---- Filter ----

// The slot value of a condition path read from the element into out: 1, 0
// when a send answers 0, or a code.
qel_res lit_chemin(Value* element, Value* path, Value* out) {
  Value* selector = obj_atom(kObjSelLire);
  // An atom path is one send straight into out; a list path sends each key to the answer of the
  // previous send, and the last answer goes into out.
  if (path->tag == qel_tag_atome) return qel_envoie_message(kCtx, element, path, selector, out);
  if (path->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*path)->count;
  if (n == 0) return qel_res_mauvais_type;
  CelluleTemporaire current, next;  // the object of the step, its answer
  qel_res r = current.make();
  if (r == qel_res_ok) r = next.make();
  Value* object = element;
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value* key = suivi(cell(list_block(*path)->cells[i]));
    if (!key) return qel_res_mauvaise_sorte;
    Value* target = (i + 1 == n) ? out : next.v();
    r = qel_envoie_message(kCtx, object, key, selector, target);
    // For path [a, b, c], element answers a into next, which becomes current; current answers b
    // the same way; current answers c into out. next is reset to free so each send writes a fresh
    // cell.
    if (r == qel_res_ok && target == next.v()) {
      release_value(current.v());
      *current.v() = *next.v();
      *next.v() = kFreeValue;
      object = current.v();
    }
  }
  return r;
}

// The engine's comparison operator of an ordering relation atom (4 >, 5 >=,
// 6 <, 7 <=); 0 for any other atom.
u32 operateur_ordre(const Value& op) {
  constexpr struct {
    u32 cell;
    u32 op;
  } kOrdres[] = {{kPredefOptPlusGrand, qel_op_superieur},
                 {kPredefOptPlusGrandEgal, qel_op_superieur_egal},
                 {kPredefOptPlusPetit, qel_op_inferieur},
                 {kPredefOptPlusPetitEgal, qel_op_inferieur_egal}};
  for (const auto& o : kOrdres)
    if (est_atome_predef(op, o.cell)) return o.op;
  return 0;
}

// An operator of a number condition: equality relations on the equality of
// terms, ordering relations by the engine's numeric comparison.
qel_res teste_egalite(qel_mot_contexte ctx, Value* op, Value* slot_value, Value* value) {
  // A free operator or the equal atom tests equality of terms, and the different atom its
  // negation; an ordering atom uses the engine's numeric comparison, whose result Value goes
  // unused.
  bool negate = false;
  if (op->tag == qel_tag_atome) {
    if (est_atome_predef(*op, kPredefOptDifferent)) {
      negate = true;
    } else if (!est_atome_predef(*op, kPredefOptEgal)) {
      const u32 ordre = operateur_ordre(*op);
      if (!ordre) return qel_res_mauvais_type;
      Value rien = kFreeValue;
      return qel_compare_valeurs(ctx, 0, ordre, slot_value, value, &rien);
    }
  } else if (op->tag != qel_tag_libre) {
    return qel_res_ok;  // an operator of another kind holds
  }
  qel_res r = qel_egalite_termes(ctx, slot_value, value);
  // With 1 for true and 0 for false, !r swaps the two for the different atom.
  if (r == qel_res_ok || r == qel_res_echec) return negate ? !r : r;
  return r;  // undecided (2) and errors end the filter with their code
}

// A comparison answer tested against the operator of a [function, arg] value.
qel_res teste_reponse(Value* op, i32 order) {
  // The boolean becomes 1 when the relation holds and 0 when it does not.
  if (op->tag == qel_tag_libre || est_atome_predef(*op, kPredefOptEgal)) return order == 0;
  if (op->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (est_atome_predef(*op, kPredefOptDifferent)) return order != 0;
  if (est_atome_predef(*op, kPredefOptPlusGrand)) return order > 0;
  if (est_atome_predef(*op, kPredefOptPlusGrandEgal)) return order >= 0;
  if (est_atome_predef(*op, kPredefOptPlusPetit)) return order < 0;
  if (est_atome_predef(*op, kPredefOptPlusPetitEgal)) return order <= 0;
  return qel_res_mauvais_type;
}

// One condition [path, operator, value] on an element: 1 true, 0 false, or
// the code that ends the filter.
qel_res condition(Value* element, Value* cond) {
  if (cond->tag != qel_tag_liste || list_block(*cond)->count != kConditionParts)
    return qel_res_mauvais_type;
  // Path, operator and value are each dereferenced; a chain that cannot be followed ends the
  // filter with qel_res_mauvaise_sorte.
  Value* path = suivi(cell(list_block(*cond)->cells[0]));
  Value* op = suivi(cell(list_block(*cond)->cells[1]));
  Value* value = suivi(cell(list_block(*cond)->cells[2]));
  if (!path || !op || !value) return qel_res_mauvaise_sorte;
  CelluleTemporaire slot_value;
  qel_res r = slot_value.make();
  // A failed read, even a send answering 0, is returned as it is, and groupes treats that 0 as a
  // false condition.
  if (r == qel_res_ok) r = lit_chemin(element, path, slot_value.v());
  if (r != qel_res_ok) return r;
  Value* sv = suivi(slot_value.v());
  if (!sv) return qel_res_mauvaise_sorte;
  // The kind of the value chooses the test: number, text, a [function, argument] pair, and
  // anything else is false.
  if (est_nombre(value->tag)) return teste_egalite(kCtx, op, sv, value);
  if (est_texte(value->tag)) {
    if (op->tag != qel_tag_libre && op->tag != qel_tag_liste && op->tag != qel_tag_atome)
      return qel_res_echec;
    CelluleTemporaire answer;
    r = answer.make();
    if (r == qel_res_ok) r = qel_compare_textes(kCtx, sv, value, op, answer.v());
    if (r != qel_res_ok) return r;  // a failed relation is false; errors end the filter
    Value* a = suivi(answer.v());
    // True unless the answer is an atom other than equal; an answer that is not an atom counts as
    // true.
    return !(a && a->tag == qel_tag_atome && !est_atome_predef(*a, kPredefEgal));
  }
  if (value->tag == qel_tag_liste && list_block(*value)->count == kCriterePaire) {
    Value* fn = suivi(cell(list_block(*value)->cells[0]));
    Value* arg = suivi(cell(list_block(*value)->cells[1]));
    if (!fn || !arg) return qel_res_mauvaise_sorte;
    CelluleTemporaire answer;
    r = answer.make();
    if (r == qel_res_ok) r = appelle_routine(fn, sv, arg, answer.v());
    if (r != qel_res_ok) return r;
    i32 order = 0;
    // The routine must answer a comparison atom; any other answer gives qel_res_mauvais_type.
    if (ordre_de_reponse(answer.v(), &order) != qel_res_ok) return qel_res_mauvais_type;
    return teste_reponse(op, order);
  }
  return qel_res_echec;
}

// Whether the groups select the element: 1 selected, 0 not, or a code.
qel_res groupes(Value* element, Value* conditions, bool some_group) {
  // Mode un groupe keeps an element when some group has all its conditions true; the other mode
  // keeps it when every group has at least one true condition. An empty group selects in the first
  // mode and rejects in the second.
  u32 n = list_block(*conditions)->count;
  for (u32 g = 0; g < n; ++g) {
    Value* group = suivi(cell(list_block(*conditions)->cells[g]));
    if (!group) return qel_res_mauvaise_sorte;
    if (group->tag != qel_tag_liste) return qel_res_mauvais_type;
    u32 m = list_block(*group)->count;
    bool stopped = false;  // mode 62: a false condition; mode 63: a true one
    for (u32 c = 0; c < m && !stopped; ++c) {
      Value* cond = suivi(cell(list_block(*group)->cells[c]));
      if (!cond) return qel_res_mauvaise_sorte;
      qel_res r = condition(element, cond);
      if (r != qel_res_ok && r != qel_res_echec) return r;
      stopped = some_group ? r == qel_res_echec : r == qel_res_ok;
    }
    if (some_group && !stopped) return qel_res_ok;
    if (!some_group && !stopped) return qel_res_echec;
  }
  // Reached after all groups, or at once when there are none: in the first mode no group held, and
  // in the second every group did.
  return some_group ? qel_res_echec : qel_res_ok;
}

// The decision for one element: 1 with *keep, or the code that ends the filter.
qel_res decide(Value* element, Value* conditions, bool some_group, bool* keep) {
  *keep = false;
  if (conditions->tag == qel_tag_liste) {
    qel_res r = groupes(element, conditions, some_group);
    if (r == qel_res_ok) *keep = true;
    // 0 from the groups is a decision, not an error: the element is dropped and the filter goes
    // on.
    return r == qel_res_echec ? qel_res_ok : r;
  }
  // Conditions of any other kind keep no element.
  if (conditions->tag != qel_tag_atome && conditions->tag != qel_tag_pointeur) return qel_res_ok;
  CelluleTemporaire decision;
  qel_res r = decision.make();
  if (r != qel_res_ok) return r;
  if (conditions->tag == qel_tag_pointeur) {
    auto fn = qel_native_fn<qel_res(Value*, Value*)>(conditions->data, kNativeOther);
    r = fn ? fn(element, decision.v()) : qel_res_mauvaise_sorte;
  } else {
    Value* args[] = {element, decision.v()};
    r = qel_lance_procedure(kCtx, conditions, args, 2);
  }
  if (r != qel_res_ok) return r;
  // Any atom in the decision cell keeps the element; a free answer or one that is not an atom
  // drops it.
  Value* d = suivi(decision.v());
  *keep = d && d->tag == qel_tag_atome;
  return qel_res_ok;
}

}  // namespace

// ---- Standard-order built-ins ----

qel_res qel_compare_types(qel_mot_contexte, Value* a1, Value* a2, Value* a3) {
  return qel_compare_ordre(a1, a2, a3);
}

qel_res qel_compare_paires(Value* first, Value* second, Value* result) {
  Value* a = suivi(first);
  Value* b = suivi(second);
  if (!a || !b) return qel_res_mauvaise_sorte;
  // Both must be lists of at least two cells; only their second cells are compared, in standard
  // order.
  if (a->tag != qel_tag_liste || b->tag != qel_tag_liste || list_block(*a)->count < 2 ||
      list_block(*b)->count < 2)
    return qel_res_echec;
  return qel_compare_ordre(cell(list_block(*a)->cells[1]), cell(list_block(*b)->cells[1]), result);
}

// ---- Criteria ----

qel_res qel_compare_criteres(Value* first, Value* second, Value* criteria, i32* order,
                             u32 three_way) {
  *order = 0;
  Value* c = suivi(criteria);
  if (!c) return qel_res_mauvaise_sorte;
  i32 o = 0;
  qel_res r = qel_res_ok;
  if (c->tag == qel_tag_atome || c->tag == qel_tag_pointeur) {
    CelluleTemporaire answer;
    r = answer.make();
    if (r == qel_res_ok) r = appelle_routine(c, first, second, answer.v());
    if (r == qel_res_ok) r = ordre_de_reponse(answer.v(), &o);
  } else if (c->tag == qel_tag_liste) {
    u32 n = list_block(*c)->count;
    // Criteria are tried in turn and the first nonzero order decides: with [k1, [k2, reverse]], k2
    // is compared, reversed, only when k1 ties.
    for (u32 i = 0; r == qel_res_ok && o == 0 && i < n; ++i) {
      Value* criterion = suivi(cell(list_block(*c)->cells[i]));
      r = criterion ? critere_slot(first, second, criterion, &o) : qel_res_mauvaise_sorte;
    }
  } else {
    return qel_res_echec;
  }
  // After a successful comparison without three_way, smaller reads as 0, so the answer tells only
  // whether first sorts after second.
  if (r != qel_res_ok) return r;
  *order = (o < 0 && !three_way) ? 0 : o;
  return qel_res_ok;
}

// ---- Sorting ----

qel_res qel_trie_criteres_liste(Value* list, Value* criteria) {
  Value* l = suivi(list);
  if (!l || l->tag != qel_tag_liste) return qel_res_echec;
  u32 n = list_block(*l)->count;
  // Fewer than two cells fails here; qel_trie_liste_criteres answers such lists without calling
  // this.
  if (n < 2) return qel_res_echec;
  u32 work = 0;
  // Scratch for the merges, n cells of u32, freed whatever the sort returns.
  qel_res r = block_alloc(&work, sizeof(u32), static_cast<i32>(n), 0);
  if (r != qel_res_ok) return r;
  Tri tri{list_block(*l)->cells, at<u32>(work), criteria};
  r = tri.trie(0, n - 1);
  block_free(work);
  return r;
}

qel_res qel_trie_liste_criteres(qel_mot_contexte, Value* a1, Value* a2, Value* a3) {
  Value* src = suivi(a1);
  Value* dst = suivi(a2);
  if (!src || !dst) return qel_res_mauvaise_sorte;
  if (src->tag != qel_tag_liste || !est_libre(*dst)) return qel_res_echec;
  // The sort then works on dst, not on A1; with fewer than two cells, dst is returned unsorted
  // with the binding's code.
  qel_res r = qel_lie_ref(src, dst);  // a copy with references followed
  if (r != qel_res_ok || list_block(*dst)->count < 2) return r;
  return qel_trie_criteres_liste(dst, a3);
}

// ---- Filter ----

qel_res qel_filtre_liste(Value* source, Value* output, Value* mode, Value* conditions) {
  Value* src = suivi(source);
  Value* m = suivi(mode);
  Value* conds = suivi(conditions);
  Value* out = suivi(output);
  if (!src || !m || !conds || !out) return qel_res_mauvaise_sorte;
  bool some_group = est_atome_predef(*m, kPredefModeUnGroupe);
  if (!some_group && !est_atome_predef(*m, kPredefModeChaqueGroupe)) return qel_res_mauvais_type;
  if (src->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = list_block(*src)->count;
  // out starts with n cells, one per source element, filled from the front.
  qel_res r = make_list(kCtx, out, n);
  if (r != qel_res_ok) return r;
  u32 kept = 0;
  for (u32 i = 0; r == qel_res_ok && i < n; ++i) {
    Value* element = cell(list_block(*src)->cells[i]);
    bool keep = false;
    r = decide(element, conds, some_group, &keep);
    if (r == qel_res_ok && keep) r = qel_lie_ref(element, cell(list_block(*out)->cells[kept++]));
  }
  // Runs after an error too, trimming out to the kept cells: n = 5 with 2 kept passes -3. An
  // earlier error code wins over the shrink's.
  qel_res shrink = qel_redimensionne_liste(out, static_cast<i32>(kept) - static_cast<i32>(n), 0);
  return r == qel_res_ok ? shrink : r;
}
