// Link traversal and key-tree built-ins.
#include "reasoning/links.h"

#include <algorithm>
#include <vector>

#include "engine/interp/call_object.h"
#include "engine/text/convert.h"
#include "engine/text/standard_order.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// Message numbers that slot() turns into slot-name atoms; 1087 is the key that marks a value entry
// in a key tree, and 1100 is the atom a comparison answers for equal lists.
constexpr i32 kMsgCondition = 569;
constexpr i32 kMsgLien = 572;
constexpr i32 kMsgDefinitions = 605;
constexpr i32 kMsgMarqueValeur = 1087;
constexpr i32 kMsgEgal = 1100;
// Argument count passed to an atom action: the value reached, then data.
constexpr u32 kArgsAction = 2;
// Elements of the lists the comparator orders (0-based).
constexpr u32 kCle1 = 2;
constexpr u32 kCle2 = 3;
constexpr u32 kCle3 = 4;
// Lists shorter than this have no element 4 (kCle3), so the comparator refuses them.
constexpr i32 kLongueurComparee = 5;
// Bounds of a signed 16-bit integer, used by en_court and the running total.
constexpr i32 kCourtMin = -32768;
constexpr i32 kCourtMax = 32767;

// Registry of native-entry data words that applique may call; a function-local static, filled by
// liens_enregistre_action and emptied by liens_reset.
std::vector<u32>& actions_connues() {
  static std::vector<u32> v;
  return v;
}

// 1 when the atom is in the list, 0 when not; 10 when the list is not a plain
// list or the value not an atom.
qel_res dans(const Value& list, const Value& v) {
  // The found position is discarded; only the 1/0 answer matters here.
  if (list.tag != qel_tag_liste || v.tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 index = 0;
  return qel_index_atome_liste(kCtx, &list, &index, &v);
}

Value slot(i32 message) { return val_atome(atome_message(message)); }

// ---- Built-in 417 ----

// Whether every product of the condition holds an accepted atom: 1 yes, 0
// no, 10 for an element that is not an atom. Every product is examined.
qel_res condition_acceptee(const Value& condition, const Value& accepted) {
  // Example: condition [[a,b],[c]] with accepted [b] holds for the first product, fails for the
  // second and answers 0, but only after [c] has also been checked for a type error.
  if (condition.tag != qel_tag_liste) return qel_res_mauvais_type;
  qel_res verdict = qel_res_ok;
  for (i32 i = 0, n = nombre_elements(condition); i < n; ++i) {
    const Value& produit = *element(condition, static_cast<u32>(i));
    if (produit.tag != qel_tag_liste) return qel_res_mauvais_type;
    bool tient = false;
    for (i32 j = 0, m = nombre_elements(produit); j < m; ++j) {
      Value* a = nullptr;
      if (deref_value(element(produit, static_cast<u32>(j)), &a) != qel_res_ok ||
          a->tag != qel_tag_atome)
        return qel_res_mauvais_type;
      const qel_res r = dans(accepted, *a);
      // Any answer other than 1 or 0 from the lookup, such as 10 for a non-list accepted value, is
      // passed up at once.
      if (r != qel_res_ok && r != qel_res_echec) return r;
      tient = tient || r == qel_res_ok;
    }
    if (!tient) verdict = qel_res_echec;
  }
  return verdict;
}

// An object that is itself in the accepted list is accepted; one with no condition slot (lookup
// answers 0) is accepted too; otherwise its condition decides.
qel_res acceptee(Value* o, const Value& accepted) {
  qel_res r = dans(accepted, *o);
  if (r != qel_res_echec) return r;
  Tenu condition;
  r = lit_slot_copie(o, slot(kMsgCondition), &condition.v);
  if (r == qel_res_echec) return qel_res_ok;
  return r == qel_res_ok ? condition_acceptee(condition.v, accepted) : r;
}

// ---- Built-in 419 ----

// Whether every product of p is contained in some product of q.
qel_res couvre_produits(const Value& p, const Value& q) {
  // Example: p [[a]] and q [[a,b]] answer 1; p [[a,b]] and q [[a]] answer 0 because b is missing.
  // An empty product is contained in any q that has at least one product, but never in an empty q.
  if (p.tag != qel_tag_liste || q.tag != qel_tag_liste) return qel_res_mauvais_type;
  for (i32 i = 0, n = nombre_elements(p); i < n; ++i) {
    const Value& pp = *element(p, static_cast<u32>(i));
    bool contenu = false;
    for (i32 j = 0, m = nombre_elements(q); j < m && !contenu; ++j) {
      const Value& qq = *element(q, static_cast<u32>(j));
      contenu = true;
      for (i32 k = 0, l = nombre_elements(pp); k < l && contenu; ++k) {
        const qel_res r = dans(qq, *element(pp, static_cast<u32>(k)));
        if (r != qel_res_ok && r != qel_res_echec) return r;
        contenu = r == qel_res_ok;
      }
    }
    if (!contenu) return qel_res_echec;
  }
  return qel_res_ok;
}

// ---- Actions and key trees ----

qel_res applique(Value* action, Value* v, Value* data, bool* fait) {
  *fait = true;
  // A free action binds the value to data; an atom action is called as an object function; a
  // registered native-entry value is called directly. Any other action leaves fait false and
  // answers 1 without doing anything.
  if (est_libre(*action)) return unify(kCtx, v, data);
  if (action->tag == qel_tag_atome) {
    Value* args[] = {v, data};
    return qel_call_object_function(kCtx, action, kArgsAction, args, nullptr);
  }
  const std::vector<u32>& connues = actions_connues();
  if (action->tag == qel_tag_pointeur &&
      std::find(connues.begin(), connues.end(), action->data) != connues.end())
    return qel_native_fn<qel_res(qel_mot_contexte, Value*, Value*)>(action->data, kNativeOther)(
        kCtx, v, data);
  *fait = false;
  return qel_res_ok;
}

// The key of an entry (a two-element list), or nullptr for a malformed one.
Value* cle(const Value& entree) {
  // Entries are [key, value] pairs; a shorter list has no key.
  if (nombre_elements(entree) < 2) return nullptr;
  Value* k = nullptr;
  return deref_value(element(entree, 0), &k) == qel_res_ok ? k : nullptr;
}

// A list of copies of the keys after position i.
qel_res reste(const Value& keys, i32 i, Value* out) {
  // out starts as a fresh empty list. Example: keys [a,b,c] with i 0 give [b,c].
  qel_res r = qel_liste_vide(kCtx, out);
  for (i32 j = i + 1, n = nombre_elements(keys); j < n && r == qel_res_ok; ++j) {
    Value* k = nullptr;
    r = deref_value(element(keys, static_cast<u32>(j)), &k);
    if (r == qel_res_ok) r = qel_ajoute_en_fin(out, k);
  }
  return r;
}

// A tree is a list whose element 0 is the node's own [key, value] entry and whose later elements
// are [key, subtree] children. An empty path answers for the node's own value; otherwise the first
// child whose key is the same atom as the path's head is followed with the rest of the path.
qel_res chemin(Value* tree, Value* path, Value* data, Value* action) {
  if (tree->tag != qel_tag_liste || path->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (nombre_elements(*path) == 0) {
    if (nombre_elements(*tree) == 0) return qel_res_echec;
    const Value& entree = *element(*tree, 0);
    if (nombre_elements(entree) < 2) return qel_res_mauvais_type;
    Value* v = nullptr;
    qel_res r = deref_value(element(entree, 1), &v);
    if (r != qel_res_ok) return r;
    if (est_libre(*v)) return qel_res_echec;
    bool fait = false;
    return applique(action, v, data, &fait);
  }
  Value* k = nullptr;
  qel_res r = deref_value(element(*path, 0), &k);
  if (r != qel_res_ok) return r;
  for (i32 i = 1, n = nombre_elements(*tree); i < n; ++i) {
    const Value& entree = *element(*tree, static_cast<u32>(i));
    if (entree.tag != qel_tag_liste) return qel_res_mauvais_type;
    const Value* c = cle(entree);
    // Only atom path keys can ever match, so a path whose head is not an atom leads nowhere and
    // answers 0.
    if (!c || c->tag != k->tag || c->data != k->data || k->tag != qel_tag_atome) continue;
    Tenu suite;
    if ((r = reste(*path, 0, &suite.v)) != qel_res_ok) return r;
    Value* sous = nullptr;
    if ((r = deref_value(element(entree, 1), &sous)) != qel_res_ok) return r;
    // Only the first matching child is tried; a failure below it is not retried on later children
    // with the same key.
    return chemin(sous, &suite.v, data, action);
  }
  return qel_res_echec;
}

qel_res parcours(Value* tree, Value* keys, Value* data, Value* action) {
  if (tree->tag != qel_tag_liste || keys->tag != qel_tag_liste) return qel_res_mauvais_type;
  const Value marque = slot(kMsgMarqueValeur);
  qel_res r = qel_res_ok;
  // The loop stops at the first result other than 1, including 0 from an action, which is then
  // returned.
  for (i32 i = 0, n = nombre_elements(*tree); i < n && r == qel_res_ok; ++i) {
    const Value& entree = *element(*tree, static_cast<u32>(i));
    Value* k = entree.tag == qel_tag_liste ? cle(entree) : nullptr;
    if (!k) return qel_res_mauvais_type;
    Value* v = nullptr;
    if ((r = deref_value(element(entree, 1), &v)) != qel_res_ok) return r;
    // A marker entry holds a node's value: a bound value gets the action, and once the key list is
    // used up the walk of this level ends at the first such entry.
    if (k->tag == qel_tag_atome && k->data == marque.data) {
      bool fait = false;
      if (!est_libre(*v)) r = applique(action, v, data, &fait);
      if (r == qel_res_ok && nombre_elements(*keys) == 0) return qel_res_ok;
      continue;
    }
    if (k->tag != qel_tag_atome) return qel_res_mauvais_type;
    u32 position = 0;
    r = qel_index_atome_liste(kCtx, keys, &position, k);
    // A key missing from the list skips its whole subtree. Example: keys [a,c] enter child a, then
    // inside it skip child b and enter child c with keys [].
    if (r == qel_res_echec) {
      r = qel_res_ok;
      continue;
    }
    if (r != qel_res_ok) return r;
    Tenu suite;
    // Keys up to and including the match are consumed, so later levels must match keys further
    // along, which keeps the order.
    r = reste(*keys, static_cast<i32>(position), &suite.v);
    if (r == qel_res_ok) r = parcours(v, &suite.v, data, action);
  }
  return r;
}

// A number as a short integer (reals rounded to the nearest): 1, 7 outside
// 16 bits, 10 for a value that is no number.
qel_res en_court(const Value& v, i32* out) {
  double d = 0;
  if (qel_valeur_en_reel(&v, &d) != qel_res_ok) return qel_res_mauvais_type;
  // Rounds half away from zero before truncation: 2.5 gives 3 and -2.5 gives -3.
  const double arrondi = d < 0 ? d - 0.5 : d + 0.5;
  // Example: 32767.4 rounds to 32767 and is kept; 32767.5 rounds to 32768 and answers 7.
  if (arrondi <= kCourtMin - 1 || arrondi >= kCourtMax + 1) return qel_res_hors_limite;
  *out = static_cast<i32>(arrondi);
  return qel_res_ok;
}

qel_res cumule_valeur_chemin(qel_mot_contexte, Value* v, Value* data) {
  v = qel_arg(v);
  data = qel_arg(data);
  if (nombre_elements(*data) < 2) return qel_res_mauvais_type;
  Value *path = nullptr, *total = nullptr;
  qel_res r = deref_value(element(*data, 0), &path);
  if (r == qel_res_ok) r = deref_value(element(*data, 1), &total);
  if (r != qel_res_ok) return r;
  Tenu x;
  Value libre = kFreeValue;
  // A free action makes chemin bind x to the value found at the path.
  if ((r = chemin(v, path, &x.v, &libre)) != qel_res_ok) return r;
  i32 a = 0, b = 0;
  if ((r = en_court(x.v, &a)) != qel_res_ok || (r = en_court(*total, &b)) != qel_res_ok) return r;
  // A sum outside 16 bits is refused and the old total kept.
  if (a + b < kCourtMin || a + b > kCourtMax) return qel_res_hors_limite;
  // The old total is released only after the sum is known to fit, then rebound to the sum; both
  // parts are 16-bit, so a + b cannot overflow i32.
  release_value(total);
  return qel_unifie_entier(kCtx, total, a + b);
}

qel_res collecte_cles_arbre(qel_mot_contexte ctx, Value* v, Value* acc) {
  v = qel_arg(v);
  acc = qel_arg(acc);
  // A free accumulator becomes an empty list on the first call; recursive calls pass the same
  // list.
  qel_res r = est_libre(*acc) ? qel_liste_vide(kCtx, acc) : qel_res_ok;
  if (r != qel_res_ok) return r;
  if (v->tag != qel_tag_liste) return qel_res_mauvais_type;
  // Element 0 is the node's own entry and is skipped, as in chemin; only child keys are collected.
  for (i32 i = 1, n = nombre_elements(*v); i < n && r == qel_res_ok; ++i) {
    const Value& entree = *element(*v, static_cast<u32>(i));
    Value* k = entree.tag == qel_tag_liste ? cle(entree) : nullptr;
    if (!k) return qel_res_mauvais_type;
    // A key that is not an atom makes dans answer 10, which ends the walk.
    r = dans(*acc, *k);
    if (r == qel_res_echec) r = qel_ajoute_en_fin(acc, k);
    Value* sous = nullptr;
    if (r == qel_res_ok) r = deref_value(element(entree, 1), &sous);
    if (r == qel_res_ok) r = collecte_cles_arbre(ctx, sous, acc);
  }
  return r;
}

qel_res compare_listes_345(Value* a, Value* b, Value* result) {
  if (nombre_elements(*a) < kLongueurComparee || nombre_elements(*b) < kLongueurComparee)
    return qel_res_mauvais_type;
  const u32 egal = atome_message(kMsgEgal);
  // Element 2 compares b against a, so larger values sort first; elements 3 and 4 then compare a
  // against b and only break ties while the answer is the equal atom.
  qel_res r = qel_compare_ordre(element(*b, kCle1), element(*a, kCle1), result);
  for (u32 k : {kCle2, kCle3}) {
    if (r != qel_res_ok || result->tag != qel_tag_atome || result->data != egal) break;
    // The previous answer is released before the same cell receives the next comparison.
    release_value(result);
    r = qel_compare_ordre(element(*a, k), element(*b, k), result);
  }
  return r;
}

// Unifies out with the native-entry value (never overwriting a bound cell).
qel_res donne_natif(Value* out, u32 index) {
  // A bound out holding a different value makes the unification fail rather than overwrite it.
  const Value v{qel_tag_pointeur, index};
  return unify(kCtx, &v, out);
}

}  // namespace

qel_res collecte_liens(qel_mot_contexte ctx, Value* o, Value* accepted, Value* collected,
                       Value* excluded, Value* stop) {
  o = qel_arg(o);
  accepted = qel_arg(accepted);
  collected = qel_arg(collected);
  excluded = qel_arg(excluded);
  stop = qel_arg(stop);
  // Objects already collected or excluded answer 1 without being visited again; this, together
  // with appending before following links, stops cycles.
  qel_res r = dans(*collected, *o);
  if (r == qel_res_echec) r = dans(*excluded, *o);
  if (r != qel_res_echec) return r == qel_res_ok ? qel_res_ok : r;
  // An object that is not accepted answers 1 but is neither collected nor followed.
  if ((r = acceptee(o, *accepted)) != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  if ((r = qel_ajoute_en_fin(collected, o)) != qel_res_ok) return r;
  // A stop object stays collected, but its links are not followed.
  r = dans(*stop, *o);
  if (r != qel_res_echec) return r;
  Tenu liens;
  r = lit_slot_copie(o, slot(kMsgLien), &liens.v);
  // An object without a link slot ends this branch with 1.
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  if (liens.v.tag != qel_tag_liste) return qel_res_mauvais_type;
  for (i32 i = 0, n = nombre_elements(liens.v); i < n && r == qel_res_ok; ++i) {
    Value* suivant = nullptr;
    r = deref_value(element(liens.v, static_cast<u32>(i)), &suivant);
    if (r == qel_res_ok) r = collecte_liens(ctx, suivant, accepted, collected, excluded, stop);
  }
  return r;
}

qel_res donne_comparateur_listes(qel_mot_contexte, Value* out) {
  out = qel_arg(out);
  return donne_natif(out,
                     qel_native_of(kNativeComparison, compare_listes_345, "compare_listes_345"));
}

qel_res cherche_definition_equivalente(qel_mot_contexte, Value* o, Value* candidates,
                                       Value* found) {
  o = qel_arg(o);
  candidates = qel_arg(candidates);
  found = qel_arg(found);
  Tenu condition;
  // An object with no condition answers 1 and leaves found untouched.
  qel_res r = lit_slot_copie(o, slot(kMsgCondition), &condition.v);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  if (candidates->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (i32 i = 0, n = nombre_elements(*candidates); i < n; ++i) {
    Value* k = nullptr;
    if ((r = deref_value(element(*candidates, static_cast<u32>(i)), &k)) != qel_res_ok) return r;
    Tenu defs, autre;
    // A candidate without a definitions slot ends the search with the lookup's 0.
    if ((r = lit_slot_copie(k, slot(kMsgDefinitions), &defs.v)) != qel_res_ok) return r;
    if (nombre_elements(defs.v) < 1) continue;
    r = lit_slot_copie(element(defs.v, 0), slot(kMsgCondition), &autre.v);
    if (r == qel_res_echec) continue;
    if (r != qel_res_ok) return r;
    const i32 na = nombre_elements(condition.v), nb = nombre_elements(autre.v);
    // A negative count is taken as a value that is not a list.
    if (na < 0 || nb < 0) return qel_res_mauvais_type;
    // Equal product counts are required before the costlier two-way containment test.
    if (na != nb) continue;
    r = couvre_produits(condition.v, autre.v);
    if (r == qel_res_ok) r = couvre_produits(autre.v, condition.v);
    // Equivalence is containment both ways; the first such candidate is bound to found, and the
    // unification's answer is returned.
    if (r == qel_res_ok) return unify(kCtx, k, found);
    if (r != qel_res_echec) return r;
  }
  return qel_res_ok;
}

qel_res cherche_chemin_arbre(qel_mot_contexte, Value* tree, Value* path, Value* data,
                             Value* action) {
  tree = qel_arg(tree);
  path = qel_arg(path);
  data = qel_arg(data);
  action = qel_arg(action);
  return chemin(tree, path, data, action);
}

qel_res donne_cumul_chemin(qel_mot_contexte, Value* out) {
  out = qel_arg(out);
  // Registering the action lets applique call it when a rule passes this value back to built-in
  // 420 or 423.
  return donne_natif(out, liens_enregistre_action(cumule_valeur_chemin, "cumule_valeur_chemin"));
}

qel_res donne_collecte_cles(qel_mot_contexte, Value* out) {
  out = qel_arg(out);
  return donne_natif(out, liens_enregistre_action(collecte_cles_arbre, "collecte_cles_arbre"));
}

qel_res parcours_arbre_cles(qel_mot_contexte, Value* tree, Value* keys, Value* data,
                            Value* action) {
  tree = qel_arg(tree);
  keys = qel_arg(keys);
  data = qel_arg(data);
  action = qel_arg(action);
  return parcours(tree, keys, data, action);
}

u32 liens_enregistre_action(lien_action_fn fn, const char* name) {
  const u32 i = qel_native_of(kNativeOther, fn, name);
  std::vector<u32>& connues = actions_connues();
  // Each data word appears at most once in the registry, however often it is registered.
  if (std::find(connues.begin(), connues.end(), i) == connues.end()) connues.push_back(i);
  return i;
}

// After this, native-entry values handed out earlier are no longer called: applique answers 1 for
// them and does nothing.
void liens_reset() { actions_connues().clear(); }
