// Propagation over conditions and successors: forward walks A (2020) and B
// (2027), backward walks C (2021) and D (2028).
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"
#include "reasoning/fast_walk.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

bool a(const FastRecord* r, u32 bits) { return (fast_drap(r) & bits) != 0; }

bool aucun(const FastAlternative& alt, u32 bit) {
  for (const FastRecord* m : alt.membres)
    if (a(m, bit)) return false;
  return true;
}

void sans_fin(FastRecord*) {}

// Walk A runs over the bank's graph by rank (flags in the byte array `d`).
// Whether the conditions at `c` (a record's alternative count) let it be
// reached: 1 yes, 0 no, 10.
qel_res condition_a(const u32* c, const u8* d) {
  const u32 alternatives = *c++;
  for (u32 k = 0; k < alternatives; ++k) {
    const u32 tete = *c++;
    if (tete & kAltPlate) return qel_res_mauvais_type;
    const u32* fin = c + tete;
    while (c < fin && (d[*c] & kDrapAtteint)) ++c;
    if (c == fin) return qel_res_ok;
    c = fin;
  }
  return qel_res_echec;
}

// Enters the rank of link `lien` (kLienSur: its conditions hold): 1 or 10;
// *expand when its successors are to be visited.
qel_res entre_a(const FastGraphe& g, u8* d, u32 lien, bool* expand) {
  *expand = false;
  const u32 i = lien & ~kLienSur;
  if (d[i] & kDrapAtteint) return qel_res_ok;
  const u32 tete = g.liens[g.debut[i]];
  // A record without conditions slot is reached like one whose conditions
  // hold: the walk goes on through it and answers 1, where the bare walk
  // would answer 10 for a barrier or a record without successors.
  if (!(lien & kLienSur) && !(d[i] & kDrapDepart) && (tete & kFormeConditions)) {
    const qel_res c = condition_a(g.conds.data() + g.cdebut[i], d);
    if (c != qel_res_ok) return c == qel_res_echec ? qel_res_ok : c;
  }
  d[i] |= kDrapAtteint;
  *expand = !(d[i] & kDrapBarriere) && (tete & kFormeSuccesseurs);
  return qel_res_ok;
}

// A rank being expanded: the range of its successors still to visit.
struct CadreA {
  const u32* pos;
  const u32* fin;
};

CadreA successeurs_a(const FastGraphe& g, u32 lien) {
  const u32* bloc = g.liens.data() + g.debut[lien & ~kLienSur];
  return {bloc + 1, bloc + 1 + (bloc[0] & kCompte)};
}

// Walk A from one start over its bank's graph, depth first on an explicit
// stack (the order of the recursive walk).
qel_res depuis_a(FastBank* b, u32 depart, std::vector<CadreA>& pile) {
  const FastGraphe& g = b->graphe;
  u8* d = b->drapeaux.data();
  bool expand = false;
  qel_res r = entre_a(g, d, depart, &expand);
  if (r != qel_res_ok || !expand) return r;
  pile.clear();
  pile.push_back(successeurs_a(g, depart));
  while (!pile.empty()) {
    CadreA& c = pile.back();
    if (c.pos == c.fin) {
      pile.pop_back();
      continue;
    }
    const u32 lien = *c.pos++;
    if (d[lien & ~kLienSur] & kDrapAtteint) continue;  // the common case, kept inline
    r = entre_a(g, d, lien, &expand);
    if (r != qel_res_ok) return r;
    if (expand) pile.push_back(successeurs_a(g, lien));
  }
  return qel_res_ok;
}

// Walk B: every alternative has a reached member.
qel_res condition_b(const FastRecord* r) {
  if (!r->a_conditions || !r->conditions_liste) return qel_res_mauvais_type;
  for (const FastAlternative& alt : r->conditions) {
    if (!alt.liste) return qel_res_mauvais_type;
    if (!alt.membres.empty() && aucun(alt, kDrapAtteint)) return qel_res_echec;
  }
  return qel_res_ok;
}

qel_res entre_b(FastRecord* r, bool* expand) {
  *expand = false;
  if (a(r, kDrapAtteint | kDrapDonne)) return qel_res_ok;
  if (!a(r, kDrapDepart)) {
    const qel_res c = condition_b(r);
    if (c != qel_res_ok) return c == qel_res_echec ? qel_res_ok : c;
  }
  fast_drap(r) |= kDrapAtteint;
  *expand = !a(r, kDrapBarriere) && r->successeurs_liste;
  return qel_res_ok;
}

// Walk C: the one qualifying alternative of an expanded record is pushed on
// `choix`, where its frame takes it.
qel_res entre_c(FastRecord* r, bool* expand, std::vector<u32>* choix) {
  *expand = false;
  if (a(r, kDrapAtteint)) return qel_res_ok;
  fast_drap(r) |= kDrapAtteint;
  if (a(r, kDrapBarriere)) return qel_res_ok;
  if (!r->a_conditions || !r->conditions_liste) return qel_res_mauvais_type;
  u32 qualifiees = 0, premiere = 0;
  for (u32 i = 0; i < r->conditions.size() && qualifiees < 2; ++i) {
    const FastAlternative& alt = r->conditions[i];
    if (!alt.liste) return qel_res_mauvais_type;
    if (!aucun(alt, kDrapDonne)) continue;
    if (qualifiees++ == 0) premiere = i;
  }
  if (qualifiees != 1) return qel_res_ok;
  choix->push_back(premiere);
  *expand = true;
  return qel_res_ok;
}

// Walk D.
qel_res entre_d(FastRecord* r, bool* expand) {
  *expand = false;
  if (a(r, kDrapDonne | kDrapAtteint | kDrapBarriere)) return qel_res_ok;
  if (r->conditions_liste)
    for (const FastAlternative& alt : r->conditions)
      if (!alt.liste) return qel_res_mauvais_type;
  const bool depart = a(r, kDrapDepart);
  fast_drap(r) |= kDrapAtteint;
  if (depart) return qel_res_ok;
  const std::vector<FastAlternative>& c = r->conditions;
  if (!r->a_conditions || !r->conditions_liste || c.empty() ||
      (c.size() == 1 && c[0].membres.empty())) {
    fast_drap(r) |= kDrapDepart;
    return qel_res_ok;
  }
  *expand = true;
  return qel_res_ok;
}

// The next member of the alternatives of D that hold no excluded record.
FastRecord* suivant_d(FastFrame& f) {
  const std::vector<FastAlternative>& c = f.rec->conditions;
  while (f.alternative < c.size()) {
    const FastAlternative& alt = c[f.alternative];
    if (f.index == 0 && !aucun(alt, kDrapDonne)) {
      ++f.alternative;
      continue;
    }
    if (f.index < alt.membres.size()) return alt.membres[f.index++];
    ++f.alternative;
    f.index = 0;
  }
  return nullptr;
}

struct Marques {
  Value* barrieres;
  Value* exclus;
  Value* departs;
};

// Clears the flags, marks barriers 128, excluded 2 and starts 64 (in that
// order), and gives the start records.
qel_res prepare(FastBank* b, const Marques& m, std::vector<FastRecord*>* departs) {
  base_rapide_efface_drapeaux(b);
  qel_res r = m.barrieres ? fast_marque_liste(m.barrieres, kDrapBarriere) : qel_res_ok;
  if (r == qel_res_ok && m.exclus) r = fast_marque_liste(m.exclus, kDrapDonne);
  if (r == qel_res_ok) r = fast_departs(m.departs, departs);
  for (FastRecord* d : *departs) fast_drap(d) |= kDrapDepart;
  return r;
}

template <class Enter, class Next>
qel_res depuis_chaque(const std::vector<FastRecord*>& departs, Enter enter, Next next) {
  std::vector<FastFrame> pile;
  for (FastRecord* d : departs) {
    const qel_res r = fast_parcours(d, pile, enter, next, sans_fin);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res avant(Value* bank, const Marques& m, Value* out, bool exclusions) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  std::vector<FastRecord*> departs;
  if (r == qel_res_ok) r = prepare(b, m, &departs);
  if (r == qel_res_ok)
    r = exclusions ? depuis_chaque(departs, entre_b, fast_successeur_suivant)
                   : fast_propage_a(departs);
  return r == qel_res_ok ? base_rapide_resultat(b, kDrapAtteint, out) : r;
}

qel_res couples_d(FastBank* b, Value* out) {
  std::vector<Value> couples;
  qel_res r = qel_res_ok;
  pour_chaque_etat(b, [&](FastRecord* x) {
    if (!a(x, kDrapAtteint) || r != qel_res_ok) return;
    const Value inst = val_atome(x->atome);
    const Value marque = val_atome(fast_atome(a(x, kDrapDepart) ? kFaOrigine : kFaNonOrigine));
    Value couple = kFreeValue;
    r = qel_liste_2(kCtx, &couple, &inst, &marque);
    couples.push_back(couple);
  });
  if (r == qel_res_ok) r = base_rapide_liste_valeurs(couples, out);
  for (Value& c : couples) release_value(&c);
  return r;
}

}  // namespace

qel_res fast_propage_a(const std::vector<FastRecord*>& departs) {
  std::vector<CadreA> pile;
  for (FastRecord* s : departs) {
    // A start of another bank walks its own bank, where its links lead.
    base_rapide_graphe(s->proprio);
    const qel_res r = depuis_a(s->proprio, s->rang, pile);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res fast_departs(Value* list, std::vector<FastRecord*>* out) {
  return pour_chaque_element(list, [out](Value* e) -> qel_res {
    FastRecord* r = base_rapide_record(e, kFastEtats);
    if (!r) return qel_res_mauvais_type;
    out->push_back(r);
    return qel_res_ok;
  });
}

qel_res fast_marque_liste(Value* list, u32 bits) {
  return pour_chaque_element(list, [bits](Value* e) -> qel_res {
    FastRecord* r = base_rapide_record(e, kFastEtats);
    if (!r) return qel_res_mauvais_type;
    fast_drap(r) |= bits;
    return qel_res_ok;
  });
}

qel_res base_rapide_propage(qel_mot_contexte, Value* bank, Value* barriers, Value* starts,
                            Value* out) {
  return avant(bank, {barriers, nullptr, starts}, out, false);
}

qel_res base_rapide_propage_exclus(qel_mot_contexte, Value* bank, Value* starts, Value* excluded,
                                   Value* barriers, Value* out) {
  return avant(bank, {barriers, excluded, starts}, out, true);
}

qel_res base_rapide_remonte(qel_mot_contexte, Value* bank, Value* starts, Value* out,
                            Value* barriers, Value* excluded) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  std::vector<FastRecord*> departs;
  if (r == qel_res_ok) r = prepare(b, {barriers, excluded, starts}, &departs);
  // The alternative each expanded record follows, in the order of the stack.
  std::vector<u32> choix;
  auto enter = [&](FastRecord* x, bool* e) { return entre_c(x, e, &choix); };
  // A frame takes its alternative (stored + 1) on its first call.
  auto next = [&](FastFrame& f) -> FastRecord* {
    if (f.alternative == 0) {
      f.alternative = choix.back() + 1;
      choix.pop_back();
    }
    const std::vector<FastRecord*>& m = f.rec->conditions[f.alternative - 1].membres;
    return f.index < m.size() ? m[f.index++] : nullptr;
  };
  std::vector<FastFrame> pile;
  for (FastRecord* d : departs) {
    if (r != qel_res_ok) break;
    r = fast_parcours(d, pile, enter, next, sans_fin);
  }
  return r == qel_res_ok ? base_rapide_resultat(b, kDrapAtteint, out) : r;
}

qel_res base_rapide_origines(qel_mot_contexte, Value* bank, Value* start, Value* barriers,
                             Value* origins, Value* excluded, Value* out) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  base_rapide_efface_drapeaux(b);
  r = fast_marque_liste(barriers, kDrapBarriere);
  if (r == qel_res_ok) r = fast_marque_liste(excluded, kDrapDonne);
  if (r == qel_res_ok) r = fast_marque_liste(origins, kDrapDepart);
  FastRecord* d = base_rapide_record(start, kFastEtats);
  if (r == qel_res_ok && !d) r = qel_res_mauvais_type;
  std::vector<FastFrame> pile;
  if (r == qel_res_ok) r = fast_parcours(d, pile, entre_d, suivant_d, sans_fin);
  return r == qel_res_ok ? couples_d(b, out) : r;
}
