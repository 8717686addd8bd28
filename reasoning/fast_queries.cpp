// Group exclusion (2022), test queries (2032, 2033, 2041) and the
// slot-level truth walk (467).
#include <algorithm>
#include <set>

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"
#include "reasoning/fast_walk.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// The barrier bit, reused here to mark the value records of given or suspended tests.
constexpr u32 kMarque = kDrapBarriere;
// Highest genre regle_groupe accepts; genre 3 also has its own rule in considere.
constexpr i32 kGenreMax = 3;

bool a(const FastRecord* r, u32 bits) { return (fast_drap(r) & bits) != 0; }

// The slot's value cell of an atom, dereferenced: 1, 0 when absent, or 10.
qel_res cellule(const Value* o, FastAtome s, Value** out) {
  const Value k = val_atome(fast_atome(s));
  Value* c = nullptr;
  const qel_res r = qel_get_slot(kCtx, o, &k, &c);
  // qel_res_echec from the lookup passes through unchanged; callers read it as an absent slot.
  return r == qel_res_ok ? deref_value(c, out) : r;
}

// f on every element of the element's slot 576 (none when absent).
template <class F>
qel_res chaque_test_576(Value* element, F f) {
  Value* l = nullptr;
  const qel_res r = cellule(element, kFaTestsGroupe, &l);
  // An absent slot is treated as an empty list.
  if (r == qel_res_echec) return qel_res_ok;
  return r == qel_res_ok ? pour_chaque_element(l, f) : r;
}

// 2022: the record of the value of a test in state 2017 or 2019 gets 128.
qel_res marque_valeur(Value* test) {
  const FastRecord* t = base_rapide_record(test, kFastTests);
  if (!t) return qel_res_mauvais_type;
  // Tests in any state other than given or suspended are skipped without error.
  if (!est_fast_atome(t->etat, kFaDonne) && !est_fast_atome(t->etat, kFaSuspendu))
    return qel_res_ok;
  // The value of such a test must be a state record; otherwise qel_res_mauvais_type.
  FastRecord* v = base_rapide_record(&t->valeur, kFastEtats);
  if (!v) return qel_res_mauvais_type;
  fast_drap(v) |= kMarque;
  return qel_res_ok;
}

// Genre 0 considers only members of nonzero genre, genre 3 only genres 0 and 1, and genres 1 and 2
// any; e.g. genre 3 against genre 2 gives false.
bool considere(i32 genre, i32 autre) {
  if (genre == 0) return autre != 0;
  if (genre == kGenreMax) return autre == 0 || autre == 1;
  return true;
}

qel_res regle_groupe(FastRecord* r) {
  const FastRecord* g = base_rapide_record(&r->groupe, kFastTests);
  // The record's group must be a test record, and genres above 3 are rejected.
  if (!g || r->genre > kGenreMax) return qel_res_mauvais_type;
  Value* membres = nullptr;
  const qel_res res = cellule(&r->groupe, kFaMembres, &membres);
  // A group without a members slot returns qel_res_echec to the caller.
  if (res != qel_res_ok) return res;
  return pour_chaque_element(membres, [&](Value* m) -> qel_res {
    // The marked record itself is skipped among its group's members.
    if (m->tag == qel_tag_atome && m->data == r->atome) return qel_res_ok;
    FastRecord* x = base_rapide_record(m, kFastEtats);
    if (!x) return qel_res_mauvais_type;
    // A member is reached when its genre is considered, it is not itself marked, and the group's
    // known value is free or names that member.
    if (considere(r->genre, x->genre) && !a(x, kMarque) &&
        (est_libre(g->connu) || (g->connu.tag == qel_tag_atome && g->connu.data == x->atome)))
      fast_drap(x) |= kDrapAtteint;
    return qel_res_ok;
  });
}

// The result category of a test record.
qel_res categorie(const FastRecord* t, FastAtome* out) {
  const Value &e = t->etat, &v = t->valeur;
  // Non-atom state or value, unknown or known state, or no value all give the unknown category.
  if (e.tag != qel_tag_atome || v.tag != qel_tag_atome || est_fast_atome(e, kFaInconnu) ||
      est_fast_atome(v, kFaSansValeur) || est_fast_atome(e, kFaConnu)) {
    *out = kFaCategorieInconnu;
    return qel_res_ok;
  }
  if (est_fast_atome(e, kFaSuspendu)) {
    *out = kFaCategorieSuspendu;
    return qel_res_ok;
  }
  const FastRecord* x = base_rapide_record(&v, kFastEtats);
  if (!x) return qel_res_mauvais_type;
  *out = x->genre == 0 ? kFaCategorie0 : kFaCategorie1;
  return qel_res_ok;
}

// ---- 2041 ----

// Marks the leaves of the tree of slot 580 under the root. A node met again
// on its own path is a cycle: 11.
qel_res feuilles(Value* root) {
  // One inner node on the stack: its atom, its children as atoms, and the index of the next child
  // to enter.
  struct Noeud {
    u32 atome;
    std::vector<u32> enfants;
    size_t i;
  };
  std::vector<Noeud> pile;
  // Atoms on the current path only: a node is erased when its frame pops, so a node reached along
  // two separate branches is no cycle.
  std::set<u32> chemin;
  auto entre = [&](Value* x) -> qel_res {
    if (x->tag != qel_tag_atome) return qel_res_mauvais_type;
    if (chemin.count(x->data)) return qel_res_mauvaise_sorte;
    Value* l = nullptr;
    qel_res r = cellule(x, kFaEnfants, &l);
    // An empty children list is handled like an absent slot: the node is a leaf.
    if (r == qel_res_ok && nombre_elements(*l) == 0) r = qel_res_echec;
    if (r == qel_res_echec) {
      // A leaf must be a test record, and it is flagged reached.
      FastRecord* f = base_rapide_record(x, kFastTests);
      if (!f) return qel_res_mauvais_type;
      fast_drap(f) |= kDrapAtteint;
      return qel_res_ok;
    }
    if (r != qel_res_ok) return r;
    Noeud n{x->data, {}, 0};
    r = pour_chaque_element(l, [&](Value* e) -> qel_res {
      if (e->tag != qel_tag_atome) return qel_res_mauvais_type;
      n.enfants.push_back(e->data);
      return qel_res_ok;
    });
    if (r != qel_res_ok) return r;
    // Only inner nodes join the path and the stack.
    chemin.insert(n.atome);
    pile.push_back(std::move(n));
    return qel_res_ok;
  };
  qel_res r = entre(root);
  // The walk stops at the first non-ok result, such as qel_res_mauvaise_sorte for a cycle.
  while (r == qel_res_ok && !pile.empty()) {
    Noeud& n = pile.back();
    if (n.i == n.enfants.size()) {
      chemin.erase(n.atome);
      pile.pop_back();
      continue;
    }
    Value e = val_atome(n.enfants[n.i++]);
    r = entre(&e);
  }
  return r;
}

qel_res ajoute(Value* list, u32 atom) { return base_rapide_ajoute(list, val_atome(atom)); }

// X of slot 578: a dependant when its slot 575's first instance is not a leaf.
qel_res dependant(Value* x, std::vector<u32>* dependants) {
  FastRecord* r = base_rapide_record(x, kFastTests);
  if (!r) return qel_res_mauvais_type;
  // kDrapAtteint doubles as a visited mark here, so each X is judged only once.
  if (a(r, kDrapAtteint)) return qel_res_ok;
  fast_drap(r) |= kDrapAtteint;
  Value* l = nullptr;
  const qel_res res = cellule(x, kFaChefs, &l);
  if (res == qel_res_echec) return qel_res_ok;
  if (res != qel_res_ok) return res;
  // An empty slot 575 names no first instance: X is then no dependant.
  if (nombre_elements(*l) <= 0) return qel_res_ok;
  const FastRecord* premier = base_rapide_record(element(*l, 0), kFastTests);
  if (!premier) return qel_res_mauvais_type;
  if (!a(premier, kDrapAtteint)) dependants->push_back(x->data);
  return qel_res_ok;
}

qel_res en_attente(Value* y, std::vector<u32>* pending) {
  FastRecord* r = base_rapide_record(y, kFastTests);
  if (!r) return qel_res_mauvais_type;
  // kDrapDouteux is the visited mark for this pass, separate from the reached flag.
  if (a(r, kDrapDouteux)) return qel_res_ok;
  fast_drap(r) |= kDrapDouteux;
  Value* l = nullptr;
  qel_res res = cellule(y, kFaDependants, &l);
  if (res == qel_res_echec) return qel_res_ok;
  bool attend = false;
  if (res == qel_res_ok)
    res = pour_chaque_element(l, [&](Value* e) -> qel_res {
      const FastRecord* d = base_rapide_record(e, kFastTests);
      if (!d) return qel_res_mauvais_type;
      // Y waits when any of its dependants is not reached; the loop still runs to the end so that
      // a bad element is reported.
      attend = attend || !a(d, kDrapAtteint);
      return qel_res_ok;
    });
  if (res == qel_res_ok && attend) pending->push_back(y->data);
  return res;
}

}  // namespace

qel_res base_rapide_exclusion_groupes(qel_mot_contexte, Value* bank, Value* tests, Value* groups,
                                      Value* out) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  // Clears every flag first, then marks values of the groups, the tests in their slots, and the
  // listed tests.
  base_rapide_efface_drapeaux(b);
  r = pour_chaque_element(groups, [](Value* g) -> qel_res {
    const qel_res res = marque_valeur(g);
    return res == qel_res_ok ? chaque_test_576(g, marque_valeur) : res;
  });
  if (r == qel_res_ok) r = pour_chaque_element(tests, marque_valeur);
  std::vector<FastRecord*> marques;
  // Marked records are gathered in their own pass before any group rule runs.
  pour_chaque_etat(b, [&](FastRecord* x) {
    if (a(x, kMarque)) marques.push_back(x);
  });
  for (FastRecord* x : marques)
    if (r == qel_res_ok) r = regle_groupe(x);
  // The output is type-checked only after the flags have been changed.
  if (r == qel_res_ok && out->tag != qel_tag_liste) r = qel_res_mauvais_type;
  std::vector<u32> atteints;
  pour_chaque_etat(b, [&](FastRecord* x) {
    if (a(x, kDrapAtteint)) atteints.push_back(x->atome);
  });
  for (u32 x : atteints)
    if (r == qel_res_ok) r = ajoute(out, x);
  return r;
}

qel_res base_rapide_categorie_test(qel_mot_contexte, Value* test, Value* category, Value* value) {
  const FastRecord* t = base_rapide_record(test, kFastTests);
  if (!t) return qel_res_mauvais_type;
  // The test's value is unified first; if that fails, no category is computed.
  qel_res r = unify(kCtx, &t->valeur, value);
  FastAtome c = kFaCategorieInconnu;
  if (r == qel_res_ok) r = categorie(t, &c);
  if (r != qel_res_ok) return r;
  const Value v = val_atome(fast_atome(c));
  return unify(kCtx, &v, category);
}

qel_res base_rapide_tests_a_faire(qel_mot_contexte, Value* bank, Value* groups, Value* done,
                                  Value* out) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  std::vector<u32> l;
  // Only test and numeric flags are cleared; state records keep theirs.
  for (auto& t : b->tests) fast_drap(t.get()) = 0;
  for (auto& t : b->numeriques) fast_drap(t.get()) = 0;
  r = pour_chaque_element(done, [](Value* t) -> qel_res {
    FastRecord* x = base_rapide_record(t, kFastTests);
    if (!x) return qel_res_mauvais_type;
    fast_drap(x) |= kDrapAtteint;
    return qel_res_ok;
  });
  if (r == qel_res_ok)
    r = pour_chaque_element(groups, [&](Value* g) -> qel_res {
      return chaque_test_576(g, [&](Value* t) -> qel_res {
        const FastRecord* x = base_rapide_record(t, kFastTests);
        if (!x) return qel_res_mauvais_type;
        FastAtome c = kFaCategorieInconnu;
        if (a(x, kDrapAtteint)) return qel_res_ok;
        const qel_res res = categorie(x, &c);
        // Suspended tests are left out, while unknown categories are listed; a test in the slots
        // of two groups is listed once per group, since listing does not mark it.
        if (res != qel_res_ok || c == kFaCategorieSuspendu) return res;
        l.push_back(x->atome);
        return qel_res_ok;
      });
    });
  return r == qel_res_ok ? base_rapide_liste_atomes(l, out) : r;
}

qel_res base_rapide_feuilles(qel_mot_contexte, Value* bank, Value* root, Value* out,
                             Value* dependants, Value* pending) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  for (auto& t : b->tests) fast_drap(t.get()) = 0;
  for (auto& t : b->numeriques) fast_drap(t.get()) = 0;
  // A failed or cyclic leaf walk skips the loop but still leaves its marks.
  r = feuilles(root);
  std::vector<u32> listes[3];
  std::vector<FastRecord*> feuilles_num;
  for (auto& t : b->numeriques)
    if (a(t.get(), kDrapAtteint)) feuilles_num.push_back(t.get());
  for (FastRecord* n : feuilles_num) {
    if (r != qel_res_ok) break;
    Value inst = val_atome(n->atome);
    listes[0].push_back(n->atome);
    Value* l = nullptr;
    qel_res c = cellule(&inst, kFaListe578, &l);
    if (c == qel_res_ok)
      c = pour_chaque_element(l, [&](Value* x) -> qel_res { return dependant(x, &listes[1]); });
    // The group-tests slot is read even when the dependants slot is absent.
    if (c == qel_res_ok || c == qel_res_echec) c = cellule(&inst, kFaTestsGroupe, &l);
    if (c == qel_res_ok)
      c = pour_chaque_element(l, [&](Value* y) -> qel_res { return en_attente(y, &listes[2]); });
    // An absent slot at the last step leaves the result as it was.
    if (c != qel_res_echec) r = c;
  }
  if (r == qel_res_ok) r = base_rapide_liste_atomes(listes[0], out);
  if (r == qel_res_ok) r = base_rapide_liste_atomes(listes[1], dependants);
  if (r == qel_res_ok) r = base_rapide_liste_atomes(listes[2], pending);
  return r;
}
