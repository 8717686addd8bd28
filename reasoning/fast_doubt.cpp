// Propagation with doubt through groups: built-ins 1998, 1995, 1992, 2257.
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"
#include "reasoning/fast_walk.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// Written as the whole flag byte of a test record that is the group of a reached function.
// tests_groupes then picks the bytes equal to it.
constexpr u32 kMarqueGroupe = 1;

// True when any of `bits` is set, not all of them.
bool a(const FastRecord* r, u32 bits) { return (fast_drap(r) & bits) != 0; }

// 1 when some alternative has all members reached and sure (an empty
// alternative supports), 0 when none has, 10 for an alternative that is not
// a list.
qel_res soutenu(const FastRecord* r) {
  // A record with no conditions list is never supported, so it is reached only as a start.
  // Alternatives are tried in order, so a flat alternative after a supporting one is not seen.
  // With ((A B) (C)), where A is reached and sure, B doubtful, and C reached and sure, the second
  // alternative supports.
  if (!r->a_conditions || !r->conditions_liste) return qel_res_echec;
  for (const FastAlternative& alt : r->conditions) {
    if (!alt.liste) return qel_res_mauvais_type;
    bool tient = true;
    for (const FastRecord* m : alt.membres)
      tient = tient && a(m, kDrapAtteint) && !a(m, kDrapDouteux);
    if (tient) return qel_res_ok;
  }
  return qel_res_echec;
}

// Makes R's reached, sure siblings doubtful; tells whether its successors
// are to be visited.
bool developpe(FastRecord* r) {
  for (FastRecord* s : r->freres)
    if (a(s, kDrapAtteint) && !a(s, kDrapDouteux)) fast_drap(s) |= kDrapDouteux;
  // Successors are walked only when the slot held a list. kDrapEnCours marks the record as on the
  // walk's stack until sort clears it.
  if (!r->successeurs_liste) return false;
  fast_drap(r) |= kDrapEnCours;
  return true;
}

// A record on the stack is skipped, which ends cycles, and so is a reached, sure record. A
// reached, doubtful record turns sure only when supported, then makes its siblings doubtful and is
// expanded again. An unreached record enters unsupported only when it is a start. A 10 from
// soutenu stops the walk.
qel_res entre(FastRecord* r, bool* expand) {
  *expand = false;
  if (a(r, kDrapEnCours)) return qel_res_ok;
  if (a(r, kDrapAtteint)) {
    if (!a(r, kDrapDouteux)) return qel_res_ok;
    const qel_res s = soutenu(r);
    if (s != qel_res_ok) return s == qel_res_echec ? qel_res_ok : s;
    fast_drap(r) &= ~kDrapDouteux;
    *expand = developpe(r);
    return qel_res_ok;
  }
  if (!a(r, kDrapDepart)) {
    const qel_res s = soutenu(r);
    if (s != qel_res_ok) return s == qel_res_echec ? qel_res_ok : s;
  }
  fast_drap(r) |= kDrapAtteint;
  *expand = developpe(r);
  return qel_res_ok;
}

// Clearing the stack mark on leaving lets another path enter the record again.
void sort(FastRecord* r) { fast_drap(r) &= ~kDrapEnCours; }

qel_res visite(FastRecord* d) {
  // Each start gets a fresh stack, while the flags are shared across calls.
  std::vector<FastFrame> pile;
  return fast_parcours(d, pile, entre, fast_successeur_suivant, sort);
}

// The common start: flags cleared, given 2, doubtful 4, starts 64.
qel_res prepare(Value* bank, Value* given, Value* doubtful, Value* starts, FastBank** b,
                std::vector<FastRecord*>* departs) {
  // A null `given` or `doubtful` is skipped (built-in 1998 passes both as null). The start flags
  // are set on whatever starts were read, even after a failure.
  qel_res r = base_rapide_banque_arg(bank, b);
  if (r != qel_res_ok) return r;
  base_rapide_efface_drapeaux(*b);
  if (given) r = fast_marque_liste(given, kDrapDonne);
  if (r == qel_res_ok && doubtful) r = fast_marque_liste(doubtful, kDrapDonneDouteux);
  if (r == qel_res_ok) r = fast_departs(starts, departs);
  for (FastRecord* d : *departs) fast_drap(d) |= kDrapDepart;
  return r;
}

// Resets the walk bits for a new pass. Given records start reached, and given-doubtful records
// start doubtful. kDrapDepart is left as it is, so every start of the call enters unsupported in
// every pass.
void debut_passe(FastBank* b) {
  pour_chaque_etat(b, [](FastRecord* r) {
    fast_drap(r) &= ~(kDrapEnCours | kDrapAtteint | kDrapDouteux);
    if (a(r, kDrapDonne)) fast_drap(r) |= kDrapAtteint;
    if (a(r, kDrapDonneDouteux)) fast_drap(r) |= kDrapDouteux;
  });
}

void tests_a_zero(FastBank* b) {
  // The whole flag byte of every test is cleared, so a byte equal to kMarqueGroupe can only come
  // from the current call.
  for (auto& t : b->tests) fast_drap(t.get()) = 0;
  for (auto& t : b->numeriques) fast_drap(t.get()) = 0;
}

// The slot's list cell of the instance, made holding [v] when missing; v
// appended otherwise (unless `unique` and already there).
qel_res ajoute_slot(u32 inst, FastAtome s, const Value& v, bool unique) {
  const Value o = val_atome(inst), k = val_atome(fast_atome(s));
  Value* c = nullptr;
  u32 cree = 0;
  qel_res r = qel_set_slot(&o, &k, &c, 0, &cree);
  if (r != qel_res_ok) return r;
  // A new or free cell becomes the one-element list [v].
  if (est_libre(*c)) return qel_liste_1(kCtx, c, &v);
  return unique ? base_rapide_ajoute_atome(c, v) : base_rapide_ajoute(c, v);
}

qel_res vide_slot(u32 inst, FastAtome s) {
  const Value o = val_atome(inst), k = val_atome(fast_atome(s));
  Value* c = nullptr;
  u32 cree = 0;
  const qel_res r = qel_set_slot(&o, &k, &c, 0, &cree);
  if (r != qel_res_ok) return r;
  // The old content is released before the cell is overwritten with an empty list.
  release_value(c);
  return qel_liste_vide(kCtx, c);
}

// Built-in 1992's notes for one reached record.
qel_res note_depart(FastRecord* x, const Value& depart) {
  // The start is appended to x's reached-by list, duplicates kept. Then x is added, once, to the
  // departs-of list of each atom now in that list.
  qel_res r = ajoute_slot(x->atome, kFaAtteintPar, depart, false);
  const Value o = val_atome(x->atome), k = val_atome(fast_atome(kFaAtteintPar));
  Value* c = nullptr;
  if (r == qel_res_ok) r = qel_get_slot(kCtx, &o, &k, &c);
  if (r != qel_res_ok) return r;
  // The list is copied: an element may be this very instance, whose slots
  // the loop writes.
  std::vector<u32> elements;
  r = pour_chaque_element(c, [&](Value* e) -> qel_res {
    if (e->tag != qel_tag_atome) return qel_res_mauvais_type;
    elements.push_back(e->data);
    return qel_res_ok;
  });
  for (u32 e : elements) {
    if (r != qel_res_ok) break;
    r = ajoute_slot(e, kFaDepartsDe, o, true);
  }
  return r;
}

template <class F>
qel_res chaque_atteint(FastBank* b, u32 sauf, F f) {
  std::vector<FastRecord*> atteints;
  pour_chaque_etat(b, [&](FastRecord* r) {
    if (a(r, kDrapAtteint) && !a(r, sauf)) atteints.push_back(r);
  });
  for (FastRecord* r : atteints) {
    const qel_res res = f(r);
    if (res != qel_res_ok) return res;
  }
  return qel_res_ok;
}

}  // namespace

qel_res base_rapide_propage_doute(qel_mot_contexte, Value* bank, Value* starts, Value* reached,
                                  Value* doubtful) {
  FastBank* b = nullptr;
  std::vector<FastRecord*> departs;
  qel_res r = prepare(bank, nullptr, nullptr, starts, &b, &departs);
  // Every start is walked in one pass with no reset between them, so a record reached from an
  // earlier start stays reached for the later ones.
  for (FastRecord* d : departs)
    if (r == qel_res_ok) r = visite(d);
  if (r == qel_res_ok) r = base_rapide_resultat(b, kDrapAtteint, reached);
  if (r == qel_res_ok) r = base_rapide_resultat(b, kDrapDouteux, doubtful);
  return r;
}

qel_res base_rapide_note_origines(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                  Value* starts) {
  FastBank* b = nullptr;
  std::vector<FastRecord*> departs;
  qel_res r = prepare(bank, given, doubtful, starts, &b, &departs);
  // Each start gets its own pass. Every reached record, given ones included, gets the start
  // appended to its origins slot, which is never emptied here.
  for (FastRecord* d : departs) {
    if (r != qel_res_ok) break;
    debut_passe(b);
    tests_a_zero(b);
    fast_drap(d) |= kDrapDepart;
    r = visite(d);
    const Value depart = val_atome(d->atome);
    if (r == qel_res_ok)
      r = chaque_atteint(b, 0, [&](FastRecord* x) -> qel_res {
        return ajoute_slot(x->atome, kFaOrigines, depart, false);
      });
  }
  return r;
}

qel_res base_rapide_note_departs(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                 Value* starts) {
  FastBank* b = nullptr;
  std::vector<FastRecord*> departs;
  qel_res r = prepare(bank, given, doubtful, starts, &b, &departs);
  std::vector<u32> instances;
  if (r == qel_res_ok) pour_chaque_etat(b, [&](FastRecord* x) { instances.push_back(x->atome); });
  // The reached-by slots of all blocks and functions are emptied first, so they hold only this
  // call's starts. Given records are excluded from the notes.
  for (u32 i : instances)
    if (r == qel_res_ok) r = vide_slot(i, kFaAtteintPar);
  for (FastRecord* d : departs) {
    if (r != qel_res_ok) break;
    debut_passe(b);
    r = visite(d);
    const Value depart = val_atome(d->atome);
    if (r == qel_res_ok)
      r = chaque_atteint(b, kDrapDonne,
                         [&](FastRecord* x) -> qel_res { return note_depart(x, depart); });
  }
  return r;
}

qel_res base_rapide_tests_groupes(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                  Value* starts, Value* out) {
  FastBank* b = nullptr;
  std::vector<FastRecord*> departs;
  qel_res r = prepare(bank, given, doubtful, starts, &b, &departs);
  if (r != qel_res_ok) return r;
  debut_passe(b);
  tests_a_zero(b);
  // Only the first start is walked. With no start, only the given records are reached.
  if (!departs.empty()) r = visite(departs.front());
  for (auto& f : b->fonctions) {
    if (r != qel_res_ok || !a(f.get(), kDrapAtteint) || est_libre(f->groupe)) continue;
    // The group of a reached function must be a test or numeric test record, or the call answers
    // 10. Only plain tests are listed in the result.
    FastRecord* g = base_rapide_record(&f->groupe, kFastTests);
    if (!g)
      r = qel_res_mauvais_type;
    else
      fast_drap(g) = kMarqueGroupe;
  }
  if (r != qel_res_ok) return r;
  std::vector<u32> atomes;
  for (auto& t : b->tests)
    if (fast_drap(t.get()) == kMarqueGroupe) atomes.push_back(t->atome);
  return base_rapide_liste_atomes(atomes, out);
}
