// Built-in 467: the truth walk over the knowledge base's slots (conditions,
// successors, group and members), on banks compiled or not.
#include <vector>

#include "engine/values/lists.h"
#include "kbase/models.h"
#include "reasoning/dev_support.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

struct Ensembles {
  Value* donnes;
  Value* chemin;
  Value* forces;
  Value* vrais;
  Value* exclus;
};

bool dans(const Value* list, u32 atom) {
  const Value v = val_atome(atom);
  u32 index = 0;
  return list->tag == qel_tag_liste && qel_index_atome_liste(kCtx, list, &index, &v) == qel_res_ok;
}

// The slot of the instance read into an owned copy: 1, 0 when absent.
qel_res lit(u32 atom, FastAtome s, Tenu* out) {
  Value o = val_atome(atom);
  return lit_slot_copie(&o, val_atome(fast_atome(s)), &out->v);
}

// Some alternative of x's conditions holds: all members true, none
// excluded, and (with `chemin`) none on the path. An empty one holds.
qel_res soutenu(u32 x, const Ensembles& e, bool chemin, bool* out) {
  *out = false;
  Tenu c;
  qel_res r = lit(x, kFaConditions, &c);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  return pour_chaque_element(&c.v, [&](Value* alt) -> qel_res {
    bool tient = true;
    const qel_res res = pour_chaque_element(alt, [&](Value* m) -> qel_res {
      if (m->tag != qel_tag_atome) return qel_res_mauvais_type;
      tient = tient && dans(e.vrais, m->data) && !dans(e.exclus, m->data) &&
              !(chemin && dans(e.chemin, m->data));
      return qel_res_ok;
    });
    *out = *out || tient;
    return res;
  });
}

qel_res ajoute(Value* list, u32 atom) {
  const Value v = val_atome(atom);
  return qel_ajoute_en_fin(list, &v);
}

// Step 4: the true members of x's group that x now excludes.
qel_res exclut_groupe(u32 x, const Ensembles& e) {
  Tenu g;
  qel_res r = lit(x, kFaGroupe, &g);
  if (r != qel_res_ok) return r;
  if (g.v.tag != qel_tag_liste) return qel_res_mauvais_type;
  // An empty group slot names no group object: as an absent slot, 0.
  if (nombre_elements(g.v) == 0) return qel_res_echec;
  const Value* objet = element(g.v, 0);
  if (objet->tag != qel_tag_atome) return qel_res_mauvais_type;
  Tenu membres;
  r = lit(objet->data, kFaMembres, &membres);
  if (r != qel_res_ok || dans(e.exclus, x)) return r;
  return pour_chaque_element(&membres.v, [&](Value* m) -> qel_res {
    if (m->tag != qel_tag_atome) return qel_res_mauvais_type;
    if (m->data == x || !dans(e.vrais, m->data)) return qel_res_ok;
    bool s = false;
    qel_res res = soutenu(m->data, e, false, &s);
    if (res != qel_res_ok) return res;
    bool ajouter = !dans(e.donnes, m->data) && !s;
    if (!ajouter && dans(e.forces, m->data)) ajouter = true;
    if (!ajouter && dans(e.chemin, m->data)) {
      res = soutenu(m->data, e, true, &s);
      ajouter = res == qel_res_ok && !s;
    }
    return res == qel_res_ok && ajouter ? ajoute(e.exclus, m->data) : res;
  });
}

// Steps 1 to 4 on x: 1 with *suite when the walk goes on to x's successors.
qel_res pas(u32 x, const Ensembles& e, bool* suite) {
  *suite = false;
  if (dans(e.chemin, x)) return qel_res_ok;
  bool s = false;
  qel_res r = qel_res_ok;
  if (!dans(e.vrais, x)) {
    if (!dans(e.donnes, x)) r = soutenu(x, e, false, &s);
    if (r != qel_res_ok || !(dans(e.donnes, x) || s)) return r;
    r = ajoute(e.vrais, x);
  } else {
    if (!dans(e.exclus, x)) return qel_res_ok;
    r = soutenu(x, e, false, &s);
    if (r != qel_res_ok || !s) return r;
    const Value v = val_atome(x);
    r = qel_retire_atome_liste(e.exclus, &v);
  }
  if (r != qel_res_ok) return r;
  const Value inst = val_atome(x);
  u32 modele = 0;
  const bool test =
      qel_modele_objet(&inst, &modele) == qel_res_ok && modele == fast_atome(kFaModeleTest);
  if (!test) r = exclut_groupe(x, e);
  *suite = r == qel_res_ok;
  return r;
}

struct Cadre {
  u32 atome;
  std::vector<u32> successeurs;
  size_t i;
};

// x's successors, when it has the slot: pushed as a frame, x on the path.
qel_res empile(u32 x, const Ensembles& e, std::vector<Cadre>* pile) {
  Tenu s;
  qel_res r = lit(x, kFaSuccesseurs, &s);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  Cadre c{x, {}, 0};
  r = pour_chaque_element(&s.v, [&](Value* v) -> qel_res {
    if (v->tag != qel_tag_atome) return qel_res_mauvais_type;
    c.successeurs.push_back(v->data);
    return qel_res_ok;
  });
  if (r == qel_res_ok) r = ajoute(e.chemin, x);
  if (r == qel_res_ok) pile->push_back(std::move(c));
  return r;
}

qel_res etape(u32 x, const Ensembles& e, std::vector<Cadre>* pile) {
  bool suite = false;
  const qel_res r = pas(x, e, &suite);
  return r == qel_res_ok && suite ? empile(x, e, pile) : r;
}

}  // namespace

qel_res verite_slots(qel_mot_contexte, Value* x, Value*, Value*, Value* given, Value* path,
                     Value* forced, Value* truths, Value* excluded) {
  if (x->tag != qel_tag_atome) return qel_res_mauvais_type;
  for (Value* l : {given, path, forced, truths, excluded})
    if (l->tag != qel_tag_liste) return qel_res_mauvais_type;
  const Ensembles e{given, path, forced, truths, excluded};
  std::vector<Cadre> pile;
  qel_res r = etape(x->data, e, &pile);
  while (r == qel_res_ok && !pile.empty()) {
    Cadre& c = pile.back();
    if (c.i == c.successeurs.size()) {
      pile.pop_back();
      r = qel_efface_element_liste(path, nombre_elements(*path) - 1, 0);
      continue;
    }
    r = etape(c.successeurs[c.i++], e, &pile);
  }
  return r;
}
