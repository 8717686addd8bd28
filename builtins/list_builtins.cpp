// List built-ins: appending, insertion (by index or sorted), element access
// by index or index path, search and filtering, removal, counts, resizing,
// replacement and creation of plain and large lists.
#include "builtins/list_builtins.h"

#include <cstdio>

#include "base/channels.h"
#include "builtins/compare.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/unify.h"

namespace {

// Range of an index into a plain list (read_index).
inline constexpr i32 kShortMin = -32768;
inline constexpr i32 kShortMax = 32767;
// A search answers a short integer below this index, a long integer from it on.
inline constexpr u32 kShortIndexLimit = 8000;
// Message printed when both the element and the index of 139 are free.
inline constexpr char kAppendFailure[] = "exec_append_list Probleme avec l'element";

// Plain and large lists both pass; several built-ins narrow this to qel_tag_liste.
bool is_list(const Value& v) { return v.tag == qel_tag_liste || v.tag == qel_tag_grande_liste; }
// Structures are matched by two-way unification in searches and filters, and other values by
// qel_compare_ref.
bool is_structure(const Value& v) { return is_list(v) || v.tag == qel_tag_terme; }
bool is_integer(const Value& v) { return v.tag == qel_tag_entier || v.tag == qel_tag_long; }

// 0 when the count cannot be read.
u32 count_of(const Value& list) {
  u32 n = 0;
  qel_nombre_elements_liste(&list, &n);
  return n;
}

// The raw cell at i, with references not followed.
Value* element_of(const Value& list, u32 i) { return cell(qel_cellule_element(list, i)); }

// Follows references; nullptr on a bad link (*code then holds its code).
Value* follow(Value* v, qel_res* code) {
  Value* out = nullptr;
  *code = deref_value(v, &out);
  return *code == qel_res_ok ? out : nullptr;
}

// Moves a Value built in a temporary into a free destination, or unifies it
// with a bound one (the temporary is then released).
qel_res deliver(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  // A free destination takes the Value itself and the temporary is left free, so a later release
  // of it frees nothing.
  if (est_libre(*dst)) {
    *dst = *tmp;
    *tmp = kFreeValue;
    return qel_res_ok;
  }
  qel_res r = qel_unifie_ref(ctx, tmp, dst);
  release_value(tmp);
  return r;
}

// An index as the application gives it: any number the conversion to a long
// integer accepts; for a plain list it must also fit in 16 bits (7).
qel_res read_index(const Value* v, bool plain, i32* out) {
  // Rounded to the nearest integer; a large list takes any long index.
  qel_res r = qel_valeur_en_long(v, out, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  if (plain && (*out < kShortMin || *out > kShortMax)) return qel_res_hors_limite;
  return qel_res_ok;
}

// Unifies an index or count: short for a plain list, long for a large list.
qel_res unify_number(qel_mot_contexte ctx, u32 n, bool as_long, Value* dst) {
  // n is cast to a signed 32-bit value for either width.
  Value num = as_long ? val_long(static_cast<i32>(n)) : val_entier(static_cast<i32>(n));
  return unify(ctx, &num, dst);
}

// Appends a Value to a working list by moving it into a new last cell.
qel_res append_moved(Value* list, Value* v) {
  // Grows the list by one cell, then moves *v into it and leaves *v free, so the caller's release
  // cannot free the moved content.
  qel_res r = qel_redimensionne_liste(list, 1, 0);
  if (r != qel_res_ok) return r;
  *element_of(*list, count_of(*list) - 1) = *v;
  *v = kFreeValue;
  return qel_res_ok;
}

void trace_append_failure(u32 index) {
  char field[16];
  // The index is right-aligned in ten columns, and the channel in use is restored after the line.
  snprintf(field, sizeof field, "%10u", index);
  u32 prev = out_canal_courant();
  out_canal(qel_canal_trace);
  out_text(kAppendFailure);
  out_text(": ");
  out_text(field);
  out_newline();
  out_canal(prev);
}

}  // namespace

// ---- Shared routines ----

qel_res qel_liste_ajoute(Value* list, Value* value, u32 flag) {
  if (!is_list(*list)) return qel_res_mauvais_type;
  // Inserting at the current count puts the value last.
  return qel_insere_element_liste(list, value, static_cast<i32>(count_of(*list)), flag);
}

qel_res exec_append_list(Value* list, const Value* other, u32 flag) {
  if (!is_list(*list) || !is_list(*other)) return qel_res_mauvais_type;
  u32 n = count_of(*other);
  if (n == 0) return qel_res_ok;
  // The copies go into the cells from old on. On a failed copy the list keeps its grown length and
  // the failing index is traced.
  u32 old = count_of(*list);
  qel_res r = qel_redimensionne_liste(list, static_cast<i32>(n), flag);
  if (r != qel_res_ok) return r;
  // other may be list itself: its first n elements are the ones to copy.
  for (u32 i = 0; i < n; ++i) {
    r = copy_into_free(element_of(*other, i), element_of(*list, old + i));
    if (r != qel_res_ok) {
      trace_append_failure(i);
      return r;
    }
  }
  return qel_res_ok;
}

qel_res qel_liste_vers_texte(Value* list, Value* out, u32 kind) {
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  // Built aside, so that an out Value that is (or holds) the list is released
  // only once the text is made.
  Value text = kFreeValue;
  qel_res r = qel_expand_message(1, "", &text, list, kind);
  if (r != qel_res_ok) {
    release_value(&text);
    return r;
  }
  release_value(out);
  *out = text;
  return qel_res_ok;
}

// ---- 128 ----

qel_res qel_ajoute_liste(qel_mot_contexte, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  if (!list) return r;
  if (!is_list(*list)) return qel_res_mauvais_type;
  Value* value = follow(a2, &r);
  if (!value) return r;
  // A list argument appends its elements one by one, not the list as one element.
  if (is_list(*value)) return exec_append_list(list, value, 0);
  return qel_liste_ajoute(list, value, 0);
}

// ---- 129 ----

namespace {

// Is the element at i greater than value by the criteria? (1 yes, 0 no, or
// the comparison's error code.)
qel_res greater_at(ListIterator* it, u32 i, Value* value, Value* criteria, bool* greater) {
  // Moves the iterator to i and compares its element with value by the criteria; only order 1
  // counts as greater.
  qel_res r = qel_iterateur_position(it, static_cast<i32>(i));
  if (r != qel_res_ok) return r;
  i32 order = 0;
  r = qel_compare_criteres(qel_iterateur_element(it), value, criteria, &order, 0);
  *greater = (order == 1);
  return r;
}

// Binary search of the place of value over low..high: after every element
// that compares equal to it.
qel_res qel_position_triee(ListIterator* it, Value* value, Value* criteria, i32 low, i32 high,
                           i32* out) {
  // Example: elements 1, 2, 2, 3 and value 2 over 0..3. Element 1 is not greater, so low becomes
  // 2. With high 3 <= low + 1, element 2 is not greater and low becomes 3. Element 3 is greater,
  // so the place is 3, after both 2s. An empty range (high -1) gives 0.
  while (true) {
    if (high < low) {
      *out = low;
      return qel_res_ok;
    }
    bool greater = false;
    // With one or two elements left, low is tested first; if it is not greater and a second
    // element remains, the loop goes on to test high.
    if (high <= low + 1) {
      qel_res r = greater_at(it, static_cast<u32>(low), value, criteria, &greater);
      if (r != qel_res_ok) return r;
      if (greater) {
        *out = low;
        return qel_res_ok;
      }
      if (high == low) {
        *out = low + 1;
        return qel_res_ok;
      }
      low = high;
      continue;
    }
    // Halving the distance keeps low + high from overflowing.
    i32 mid = low + (high - low) / 2;
    qel_res r = greater_at(it, static_cast<u32>(mid), value, criteria, &greater);
    if (r != qel_res_ok) return r;
    if (greater)
      high = mid - 1;
    else
      low = mid + 1;
  }
}

}  // namespace

qel_res qel_insere_element_position(Value* list, Value* value, Value* position, i32* index,
                                    u32 flag) {
  if (!is_list(*list)) return qel_res_mauvais_type;
  qel_res r = qel_res_ok;
  // A free position inserts last and only into a plain list. An atom or list position holds sort
  // criteria for a sorted insertion, and any other position is a number rounded to an index.
  // *index receives the index used.
  if (est_libre(*position)) {
    if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
    *index = static_cast<i32>(count_of(*list));
  } else if (position->tag == qel_tag_atome || is_list(*position)) {
    ListIterator it;
    r = open_list_iterator(list, &it);
    if (r == qel_res_ok)
      r = qel_position_triee(&it, value, position, 0, static_cast<i32>(count_of(*list)) - 1, index);
  } else {
    r = qel_valeur_en_entier(position, index, qel_arrondi_proche);
  }
  if (r != qel_res_ok) return r;
  return qel_insere_element_liste(list, value, *index, flag);
}

qel_res qel_insere_element(qel_mot_contexte, Value* a1, Value* a2, Value* a3) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  // Each argument is followed only when the previous one was, and r keeps the first failure.
  Value* value = list ? follow(a2, &r) : nullptr;
  Value* position = value ? follow(a3, &r) : nullptr;
  if (!position) return r;
  i32 index = 0;
  return qel_insere_element_position(list, value, position, &index, 0);
}

// ---- 132 ----

qel_res qel_concatene_liste(qel_mot_contexte, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  Value* out = list ? follow(a2, &r) : nullptr;
  if (!out) return r;
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  // The plain list becomes text of the atom kind in the second argument.
  return qel_liste_vers_texte(list, out, kTexteAtome);
}

// ---- 139 ----

namespace {

// A path copied through references, with its free indexes counted.
struct PathCopy {
  Value path = kFreeValue;
  u32 length = 0;
  u32 free_count = 0;
  // The copied path is released whichever way the user of a PathCopy returns.
  ~PathCopy() { release_value(&path); }
};

qel_res copy_path(qel_mot_contexte ctx, Value* given, PathCopy* pc) {
  // The given path is unified into a fresh Value and must be a plain list; each of its elements is
  // followed to count the free ones.
  qel_res r = qel_unifie_ref(ctx, given, &pc->path);
  if (r != qel_res_ok) return r;
  if (pc->path.tag != qel_tag_liste) return qel_res_mauvais_type;
  pc->length = count_of(pc->path);
  for (u32 i = 0; i < pc->length; ++i) {
    Value* e = follow(element_of(pc->path, i), &r);
    if (!e) return r;
    if (est_libre(*e)) ++pc->free_count;
  }
  return qel_res_ok;
}

// The index at a path position: free (*is_free), or a short integer.
qel_res path_index(const PathCopy& pc, u32 pos, bool* is_free, i32* index) {
  qel_res r = qel_res_ok;
  Value* e = follow(element_of(pc.path, pos), &r);
  if (!e) return r;
  *is_free = est_libre(*e);
  if (*is_free) return qel_res_ok;
  // A bound index is rounded to the nearest integer.
  return qel_valeur_en_entier(e, index, qel_arrondi_proche);
}

// A level the path walks into: a plain list (10 otherwise).
qel_res path_level(Value* v, Value** level) {
  qel_res r = qel_res_ok;
  *level = follow(v, &r);
  if (!*level) return r;
  return (*level)->tag == qel_tag_liste ? qel_res_ok : qel_res_mauvais_type;
}

qel_res element_at(const Value& level, i32 index, Value** out) {
  // Negative or past-the-end indexes give qel_res_hors_index.
  if (index < 0 || static_cast<u32>(index) >= count_of(level)) return qel_res_hors_index;
  *out = element_of(level, static_cast<u32>(index));
  return qel_res_ok;
}

// Builds into the free target what the path selects in level from position pos on.
qel_res qel_element_chemin(qel_mot_contexte ctx, Value* target, const PathCopy& pc, Value* level_v,
                           u32 free_left, u32 pos) {
  // When every path position left is free, the whole level is the answer. Example: path [_, 0] on
  // [[a, b], [c, d]]: position 0 is free, so a list of two is built and each element takes its
  // element 0, giving [a, c]; path [1, _] gives [c, d].
  if (free_left == pc.length - pos) return qel_unifie_ref(ctx, level_v, target);
  Value* level = nullptr;
  qel_res r = path_level(level_v, &level);
  if (r != qel_res_ok) return r;
  bool is_free = false;
  i32 index = 0;
  r = path_index(pc, pos, &is_free, &index);
  if (r != qel_res_ok) return r;
  if (is_free) --free_left;
  ++pos;
  // A bound index, or the last position, selects one element; a free index that is not last
  // spreads over every element of the level, into a new list of the same length.
  if (pos == pc.length || !is_free) {
    Value* e = nullptr;
    r = element_at(*level, index, &e);
    if (r != qel_res_ok) return r;
    if (pos == pc.length) return qel_unifie_ref(ctx, e, target);
    return qel_element_chemin(ctx, target, pc, e, free_left, pos);
  }
  u32 n = count_of(*level);
  r = make_list(ctx, target, n);
  for (u32 j = 0; j < n && r == qel_res_ok; ++j)
    r = qel_element_chemin(ctx, element_of(*target, j), pc, element_of(*level, j), free_left, pos);
  return r;
}

qel_res element_by_path(qel_mot_contexte ctx, Value* element, Value* path, Value* list) {
  PathCopy pc;
  qel_res r = copy_path(ctx, path, &pc);
  if (r != qel_res_ok) return r;
  // A free element is built in place; a bound one is built aside and then unified with it.
  if (est_libre(*element)) return qel_element_chemin(ctx, element, pc, list, pc.free_count, 0);
  Value tmp = kFreeValue;
  r = qel_element_chemin(ctx, &tmp, pc, list, pc.free_count, 0);
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &tmp, element);
  release_value(&tmp);
  return r;
}

qel_res element_by_index(qel_mot_contexte ctx, Value* element, Value* index_v, Value* list) {
  i32 index = 0;
  // A plain list limits the index to 16 bits; a large one does not.
  qel_res r = read_index(index_v, list->tag == qel_tag_liste, &index);
  if (r != qel_res_ok) return r;
  Value* e = nullptr;
  r = element_at(*list, index, &e);
  if (r != qel_res_ok) return r;
  if (est_libre(*element)) return qel_unifie_ref(ctx, e, element);
  // A list or term element unifies both ways with the list element; anything else is unified with
  // it one way.
  if (element->tag == qel_tag_liste || element->tag == qel_tag_terme)
    return qel_unifie_deux_sens(ctx, element, e);
  return qel_unifie_ref(ctx, element, e);
}

qel_res search_element(qel_mot_contexte ctx, Value* element, Value* index_v, Value* list) {
  u32 n = count_of(*list);
  // The first matching element answers. A failure (qel_res_echec) goes on to the next element, and
  // any other error stops the search.
  bool structure = is_structure(*element);
  for (u32 i = 0; i < n; ++i) {
    Value* e = element_of(*list, i);
    qel_res r = qel_res_ok;
    if (structure) {
      r = qel_unifie_deux_sens(ctx, element, e);
    } else {
      u32 bind = 0;
      r = qel_compare_ref(ctx, element, e, &bind);
    }
    // The index is short below kShortIndexLimit and long from it on, whatever the list kind.
    if (r == qel_res_ok) return unify_number(ctx, i, i >= kShortIndexLimit, index_v);
    if (r != qel_res_echec) return r;
  }
  return qel_res_echec;
}

}  // namespace

qel_res qel_element_liste(qel_mot_contexte ctx, Value* a1, Value* a2, Value* a3) {
  qel_res r = qel_res_ok;
  Value* element = follow(a1, &r);
  Value* index = element ? follow(a2, &r) : nullptr;
  Value* list = index ? follow(a3, &r) : nullptr;
  if (!list) return r;
  if (!is_list(*list)) return qel_res_mauvais_type;
  // A bound index that is a list is a path, and any other bound index is a single index. A free
  // index with a bound element searches, and both free signal kMsgDeuxLibres.
  if (!est_libre(*index)) {
    if (index->tag == qel_tag_liste) return element_by_path(ctx, element, index, list);
    return element_by_index(ctx, element, index, list);
  }
  if (!est_libre(*element)) return search_element(ctx, element, index, list);
  qel_signale(qel_cat_interpreteur, kMsgDeuxLibres);
  return qel_res_mauvais_type;
}

namespace {

// Four-argument 139 with free positions: every element matching the pattern.
qel_res filter_by_pattern(qel_mot_contexte ctx, Value* pattern, Value* list, Value* elements,
                          Value* positions) {
  // Both result lists start empty, and positions are always written as short integers.
  Value found = kFreeValue, where = kFreeValue;
  qel_res r = make_list(ctx, &found, 0);
  if (r == qel_res_ok) r = make_list(ctx, &where, 0);
  bool structure = is_structure(*pattern);
  u32 n = count_of(*list);
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) {
    Value* e = element_of(*list, i);
    Value pick = kFreeValue;
    u32 bind = 0;
    if (structure) {
      // A fresh copy of the pattern for each element, bound from the element
      // when both directions unify; the list itself is left alone.
      r = qel_unifie_ref(ctx, pattern, &pick);
      u32 back = 0;
      if (r == qel_res_ok) r = qel_compare_ref(ctx, &pick, e, &bind);
      if (r == qel_res_ok) r = qel_compare_ref(ctx, e, &pick, &back);
      if (r == qel_res_ok) r = qel_lie_ref(e, &pick);
    } else {
      r = qel_compare_ref(ctx, pattern, e, &bind);
      if (r == qel_res_ok) r = qel_unifie_ref(ctx, e, &pick);
    }
    // A non-matching element is skipped; any other error ends the loop and is returned.
    if (r == qel_res_echec) {
      release_value(&pick);
      r = qel_res_ok;
      continue;
    }
    if (r == qel_res_ok) r = append_moved(&found, &pick);
    Value idx = val_entier(static_cast<i32>(i));
    if (r == qel_res_ok) r = append_moved(&where, &idx);
    release_value(&pick);
  }
  // Each result is moved into a free argument or unified with a bound one.
  if (r == qel_res_ok) r = deliver(ctx, &found, elements);
  if (r == qel_res_ok) r = deliver(ctx, &where, positions);
  release_value(&found);
  release_value(&where);
  return r;
}

// Four-argument 139 with a list of positions: the elements at those positions.
qel_res pick_by_positions(qel_mot_contexte ctx, Value* positions, Value* list, Value* elements) {
  u32 n = count_of(*positions);
  Value picked = kFreeValue;
  qel_res r = make_list(ctx, &picked, n);
  for (u32 k = 0; k < n && r == qel_res_ok; ++k) {
    Value* pv = follow(element_of(*positions, k), &r);
    // A failed follow leaves its code in r.
    if (!pv) break;
    i32 index = 0;
    // Each position is rounded; one outside the list ends the pick with qel_res_hors_index.
    r = qel_valeur_en_entier(pv, &index, qel_arrondi_proche);
    Value* e = nullptr;
    if (r == qel_res_ok) r = element_at(*list, index, &e);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, e, element_of(picked, k));
  }
  if (r == qel_res_ok) r = deliver(ctx, &picked, elements);
  release_value(&picked);
  return r;
}

}  // namespace

qel_res qel_elements_liste_filtre(qel_mot_contexte ctx, Value* a1, Value* a2, Value* a3,
                                  Value* a4) {
  qel_res r = qel_res_ok;
  Value* pattern = follow(a1, &r);
  Value* elements = pattern ? follow(a2, &r) : nullptr;
  Value* positions = elements ? follow(a3, &r) : nullptr;
  Value* list = positions ? follow(a4, &r) : nullptr;
  if (!list) return r;
  // Only plain lists are taken, and free positions with a free pattern give qel_res_mauvais_type.
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (est_libre(*positions)) {
    if (est_libre(*pattern)) return qel_res_mauvais_type;
    return filter_by_pattern(ctx, pattern, list, elements, positions);
  }
  if (positions->tag == qel_tag_liste) return pick_by_positions(ctx, positions, list, elements);
  return qel_res_mauvais_type;
}

// ---- 140 ----

qel_res qel_position_atome(qel_mot_contexte ctx, Value* a1, Value* a2, Value* a3) {
  qel_res r = qel_res_ok;
  Value* atom = follow(a1, &r);
  Value* position = atom ? follow(a2, &r) : nullptr;
  Value* list = position ? follow(a3, &r) : nullptr;
  if (!list) return r;
  if (!is_list(*list) || atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  // Atoms are compared by their data word.
  auto is_atom = [&](u32 i, bool* yes) {
    qel_res rr = qel_res_ok;
    Value* e = follow(element_of(*list, i), &rr);
    *yes = e && e->tag == qel_tag_atome && e->data == atom->data;
    return rr;
  };
  u32 n = count_of(*list);
  bool yes = false;
  // A free position gets the first index of the atom, as a long integer for a large list; when the
  // atom is absent the call fails.
  if (est_libre(*position)) {
    for (u32 i = 0; i < n; ++i) {
      r = is_atom(i, &yes);
      if (r != qel_res_ok) return r;
      if (yes) return unify_number(ctx, i, list->tag == qel_tag_grande_liste, position);
    }
    return qel_res_echec;
  }
  // A bound position must be an integer; when it is out of range the call fails rather than giving
  // an error code.
  if (!is_integer(*position)) return qel_res_mauvais_type;
  i32 index = static_cast<i32>(position->data);
  if (index < 0 || static_cast<u32>(index) >= n) return qel_res_echec;
  r = is_atom(static_cast<u32>(index), &yes);
  if (r != qel_res_ok) return r;
  return yes ? qel_res_ok : qel_res_echec;
}

// ---- 144 ----

qel_res qel_supprime_element(qel_mot_contexte, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  Value* what = list ? follow(a2, &r) : nullptr;
  if (!what) return r;
  if (!is_list(*list)) return qel_res_mauvais_type;
  // An atom names the element to remove; an integer gives its index.
  if (what->tag == qel_tag_atome) return qel_retire_atome_liste(list, what);
  if (!is_integer(*what)) return qel_res_mauvais_type;
  return qel_efface_element_liste(list, static_cast<i32>(what->data), 0);
}

// ---- 145, 2560 ----

qel_res qel_longueur_liste(qel_mot_contexte ctx, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  Value* out = list ? follow(a2, &r) : nullptr;
  if (!out) return r;
  if (!is_list(*list)) return qel_res_mauvais_type;
  // Short for a plain list, long for a large one.
  return unify_number(ctx, count_of(*list), list->tag == qel_tag_grande_liste, out);
}

qel_res qel_taille_valeur(qel_mot_contexte ctx, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* v = follow(a1, &r);
  Value* out = v ? follow(a2, &r) : nullptr;
  if (!out) return r;
  if (v->tag == qel_tag_tampon_fichier) {
    ByteBufferView view{};
    r = qel_acces_tampon_fichier(v, &view);
    if (r != qel_res_ok) return r;
    // A file buffer answers its byte size, always as a long integer.
    return unify_number(ctx, view.size, true, out);
  }
  if (!is_list(*v)) return qel_res_mauvais_type;
  return unify_number(ctx, count_of(*v), v->tag == qel_tag_grande_liste, out);
}

// ---- 148 ----

qel_res qel_longueur_fixe(qel_mot_contexte, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* list = follow(a1, &r);
  Value* delta_v = list ? follow(a2, &r) : nullptr;
  if (!delta_v) return r;
  if (!is_list(*list)) return qel_res_mauvais_type;
  i32 delta = 0;
  // A plain list's delta is read as a short integer and a large list's as a long one. The delta
  // goes to qel_redimensionne_liste, which append_moved calls with 1 to add one cell.
  r = list->tag == qel_tag_liste ? qel_valeur_en_entier(delta_v, &delta, qel_arrondi_proche)
                                 : qel_valeur_en_long(delta_v, &delta, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  return qel_redimensionne_liste(list, delta, 0);
}

// ---- 149 ----

namespace {

// Replaces *slot by a copy of value; the copy is made first, so a value that
// lies inside the replaced one stays valid.
qel_res replace_by_copy(qel_mot_contexte ctx, Value* value, Value* slot) {
  Value copy = kFreeValue;
  qel_res r = qel_unifie_ref(ctx, value, &copy);
  if (r != qel_res_ok) {
    release_value(&copy);
    return r;
  }
  release_value(slot);
  *slot = copy;
  return qel_res_ok;
}

qel_res qel_remplace_chemin(qel_mot_contexte ctx, Value* value, const PathCopy& pc, Value* level_v,
                            u32 free_left, u32 pos) {
  qel_res r = qel_res_ok;
  Value* slot = follow(level_v, &r);
  if (!slot) return r;
  // When every remaining position is free, the whole slot is replaced.
  if (free_left == pc.length - pos) return replace_by_copy(ctx, value, slot);
  if (slot->tag != qel_tag_liste) return qel_res_mauvais_type;
  bool is_free = false;
  i32 index = 0;
  r = path_index(pc, pos, &is_free, &index);
  if (r != qel_res_ok) return r;
  if (is_free) --free_left;
  ++pos;
  if (!is_free) {
    Value* e = nullptr;
    r = element_at(*slot, index, &e);
    if (r != qel_res_ok) return r;
    if (pos == pc.length) {
      Value* target = follow(e, &r);
      return target ? replace_by_copy(ctx, value, target) : r;
    }
    return qel_remplace_chemin(ctx, value, pc, e, free_left, pos);
  }
  // A free index takes its values from a list, element j going along element j of the level, and
  // extra values are ignored. Example: path [_, 0] with value [x, y] on [[a, b], [c, d]] gives
  // [[x, b], [y, d]].
  Value* values = follow(value, &r);
  if (!values) return r;
  if (values->tag != qel_tag_liste) return qel_res_mauvais_type;
  u32 n = count_of(*slot);
  // A value list shorter than the level cannot be spread over it.
  if (count_of(*values) < n) return qel_res_hors_index;
  for (u32 j = 0; j < n && r == qel_res_ok; ++j)
    r = qel_remplace_chemin(ctx, element_of(*values, j), pc, element_of(*slot, j), free_left, pos);
  return r;
}

}  // namespace

qel_res qel_remplace_element(qel_mot_contexte ctx, Value* a1, Value* a2, Value* a3) {
  qel_res r = qel_res_ok;
  Value* value = follow(a1, &r);
  Value* where = value ? follow(a2, &r) : nullptr;
  Value* list = where ? follow(a3, &r) : nullptr;
  if (!list) return r;
  if (list->tag != qel_tag_liste) return qel_res_mauvais_type;
  // Only a short integer is taken as a single index: negative gives qel_res_hors_index and past
  // the end fails with qel_res_echec. A list is a path, and any other kind is
  // qel_res_mauvais_type.
  if (where->tag == qel_tag_entier) {
    i32 index = static_cast<i32>(where->data);
    if (index < 0) return qel_res_hors_index;
    if (static_cast<u32>(index) >= count_of(*list)) return qel_res_echec;
    Value* target = follow(element_of(*list, static_cast<u32>(index)), &r);
    return target ? replace_by_copy(ctx, value, target) : r;
  }
  if (where->tag != qel_tag_liste) return qel_res_mauvais_type;
  PathCopy pc;
  r = copy_path(ctx, where, &pc);
  if (r != qel_res_ok) return r;
  return qel_remplace_chemin(ctx, value, pc, list, pc.free_count, 0);
}

// ---- 150, 151 ----

qel_res qel_cree_liste(qel_mot_contexte ctx, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* slot = follow(a1, &r);
  Value* count = slot ? follow(a2, &r) : nullptr;
  if (!count) return r;
  if (!est_libre(*slot)) return qel_res_mauvais_type;
  i32 n = 0;
  // The length is a short integer or a list's count; a negative length is qel_res_mauvaise_sorte.
  if (count->tag == qel_tag_entier)
    n = static_cast<i32>(count->data);
  else if (count->tag == qel_tag_liste)
    n = static_cast<i32>(count_of(*count));
  else
    return qel_res_mauvais_type;
  if (n < 0) return qel_res_mauvaise_sorte;
  // A plain list holds at most kListGrowMax elements everywhere: one made
  // longer (the block would take up to kListBuildMax) could never be grown
  // or appended to afterwards.
  if (static_cast<u32>(n) > kListGrowMax) return qel_res_hors_index;
  return make_list(ctx, slot, static_cast<u32>(n));
}

qel_res qel_cree_grande_liste(qel_mot_contexte ctx, Value* a1, Value* a2) {
  qel_res r = qel_res_ok;
  Value* slot = follow(a1, &r);
  Value* count = slot ? follow(a2, &r) : nullptr;
  if (!count) return r;
  if (!est_libre(*slot)) return qel_res_mauvais_type;
  i32 n = 0;
  // Short or long integers and plain or large lists give the length; no upper limit is checked
  // here.
  if (is_integer(*count))
    n = static_cast<i32>(count->data);
  else if (is_list(*count))
    n = static_cast<i32>(count_of(*count));
  else
    return qel_res_mauvais_type;
  if (n < 0) return qel_res_mauvaise_sorte;
  return qel_unifie_grande_liste(ctx, slot, static_cast<u32>(n));
}
